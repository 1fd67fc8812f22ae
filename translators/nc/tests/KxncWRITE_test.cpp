/*
 * Tests the curve text writer by reading its output back and measuring it. Parse turns the text
 * into records of number rows, one record for an arc or polyline header, and both tests work on
 * those records. The first test builds a model in memory, hands it to the writer through the
 * current-model holder and checks counts and distances. The second runs the program on a corpus
 * file at two tolerances and compares the point totals. The fixture gives them a scratch folder
 * and resets the global message stream and model holder afterwards.
 */
#include "translators/nc/KxncWRITE.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/tests/KxrunPROGRAM.h"
#include "geometry/KxbsplARC.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "model/tests/KxtestBREP.h"
#include "platform/tests/KxcorpusDIR.h"

namespace
{

namespace fs = std::filesystem;

// The tests count on five rows for an arc, in this order: centre, normal, radius, start, end. A
// polyline has one row per point.
struct RECORD {
    bool arc = false;
    std::vector<std::vector<double>> values; // points, or the radius as a one-value row
};

// Brackets and commas become blanks, then numbers are read until one fails to parse: "(1, 2.5, 0)"
// gives {1, 2.5, 0}, and a blank line gives an empty row.
std::vector<double> ParsePoint(const std::string& line)
{
    std::vector<double> v;
    std::string s = line;
    for (char& ch : s)
        if (ch == '(' || ch == ')' || ch == ',')
            ch = ' ';
    std::istringstream in(s);
    double x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// The first line goes to unitLine. A header opens a record and the lines below it add rows to that
// record; lines ahead of the first header are dropped. A file that does not open gives no records,
// so the tests also check that the counts are not zero.
std::vector<RECORD> Parse(const fs::path& p, std::string& unitLine)
{
    std::ifstream in(p);
    std::vector<RECORD> out;
    std::string line;
    std::getline(in, unitLine);
    while (std::getline(in, line)) {
        if (line.rfind("CirArc = ", 0) == 0 || line.rfind("Polyline = ", 0) == 0) {
            out.push_back({line[0] == 'C', {}});
            continue;
        }
        if (!out.empty())
            out.back().values.push_back(ParsePoint(line));
    }
    return out;
}

double SegDist(const double* p, const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0, t = 0.0;
    KxPtSegDistance(a.data(), b.data(), p, 0.0, &d, &t, nullptr);
    return d;
}

class NcTextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        // The process id keeps test processes that run side by side out of each other's folder.
        dir = fs::temp_directory_path() / ("qr_nc_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The model belongs to the test body, which has ended by now, so the holder must not go on
        // pointing at it.
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    std::ostringstream messages;
    fs::path dir;
};

} // namespace

TEST_F(NcTextTest, CurvesAndPlacedBodyEdgesWithinTheTolerance)
{
    kxtest::Cube cube;
    KxdbMODEL& model = cube.model;
    // The cube placed twice through one group.
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    g->AddEnt(cube.body);
    // The group holds the body from here on. Left in the model's own table, it would also stand
    // there unplaced, beside its two placements.
    model.ReleaseEnt(cube.body);
    (new KxdbINSTANCE(g.get(), &model, nullptr))->SetXform(std::make_unique<KxviewMATRIX>(100.0, 0.0, 0.0));
    (new KxdbINSTANCE(g.get(), &model, nullptr))->SetXform(std::make_unique<KxviewMATRIX>(200.0, 0.0, 0.0));
    // A wavy free curve and a full circle.
    KxrPTR<KxgeomBSPLcrv> wave(kxtest::MakeCrv(3, {0, 0, 0, 0, 1, 2, 2, 2, 2},
                                               {0, 0, 0, 10, 20, 0, 20, -20, 5, 30, 10, 0, 40, 0, 0}));
    new KxdbTOPbsplCRV(wave.get(), &model);
    const double C[3] = {5, 5, 5}, S[3] = {8, 5, 5}, A[3] = {0, 0, 1};
    new KxdbTOPbsplCRV(KxBsplCircArc(C, S, A, 2.0 * std::numbers::pi).get(), &model);
    // KxNcWriteFile is given no model, so the one to write reaches it through the holder.
    KxResetModelHolder(&model);

    const double tol = 0.01;
    const fs::path out = dir / "curves.txt";
    ASSERT_TRUE(KxNcWriteFile(KxGlobalIoContext(), tol, out.u16string()).OkP());
    std::string unit;
    const std::vector<RECORD> recs = Parse(out, unit);
    EXPECT_EQ(unit.rfind("# Unit= ", 0), 0u);

    int arcs = 0, edges[2] = {0, 0};
    const std::vector<double>* wavePts = nullptr;
    std::vector<std::vector<double>> waveLine;
    for (const RECORD& r : recs) {
        if (r.arc) {
            ++arcs;
            ASSERT_EQ(r.values.size(), 5u);
            // The start point (8, 5, 5) lies 3 from the centre (5, 5, 5).
            EXPECT_NEAR(r.values[2][0], 3.0, 1e-9);
            EXPECT_EQ(r.values[3], r.values[4]); // a full circle: start = end
            continue;
        }
        // Cube edges are two-point lines, told apart by the x of their first point: 100 up to 200
        // is the first placement, 200 and above the second. What is left over is taken as the wavy
        // curve.
        if (r.values.size() == 2 && r.values[0][0] >= 100.0) {
            ++edges[r.values[0][0] >= 200.0 ? 1 : 0];
            continue;
        }
        waveLine = r.values;
        wavePts = &waveLine.front();
    }
    EXPECT_EQ(arcs, 1);
    EXPECT_EQ(edges[0], 12); // every edge once, per placement
    EXPECT_EQ(edges[1], 12);
    ASSERT_NE(wavePts, nullptr);
    // More than ten points show that the curve was really subdivided and not written as its poles
    // or a chord.
    ASSERT_GT(waveLine.size(), 10u);
    // Every point of the curve lies within the tolerance of the polyline.
    for (int k = 0; k <= 2000; ++k) {
        double p[3];
        // The knots run from 0 to 2, so k = 0 and k = 2000 hit the two ends and k = 1000 the inner
        // knot at 1.
        wave->EvalDerivs(2.0 * k / 2000.0, 0, p, false, false);
        double best = 1e300;
        for (size_t i = 0; i + 1 < waveLine.size(); ++i)
            best = std::min(best, SegDist(p, waveLine[i], waveLine[i + 1]));
        // The factor leaves a thousandth of the tolerance for rounding: the limit is 0.01001.
        EXPECT_LT(best, tol * 1.001) << k;
    }
}

TEST_F(NcTextTest, CommandLineRunOfACorpusFile)
{
    KX_REQUIRE_CORPUS("step/cadquery_red_cube_blue_cylinder.step");
    const std::string input = KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step").string();
    size_t points[2] = {0, 0};
    const double tolerances[2] = {0.1, 0.001};
    for (int run = 0; run < 2; ++run) {
        const fs::path out = dir / ("curves" + std::to_string(run) + ".txt");
        KxrunOPTIONS o;
        o.workDir = dir;
        // std::to_string writes six decimals, so the tolerances go out as 0.100000 and 0.001000;
        // one below a millionth could not be passed this way.
        const KxrunRESULT r = KxRunProgram(
            {"-console", "-i", input, "-ncTol", std::to_string(tolerances[run]), "-o", out.string()}, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string unit;
        const std::vector<RECORD> recs = Parse(out, unit);
        EXPECT_EQ(unit.rfind("# Unit= ", 0), 0u);
        int arcs = 0, lines = 0;
        for (const RECORD& rec : recs) {
            if (!rec.arc) {
                ++lines;
                // Arcs are left out of the total, as they have five rows at either tolerance.
                points[run] += rec.values.size();
                continue;
            }
            ++arcs;
            ASSERT_EQ(rec.values.size(), 5u);
            // Start and end lie on the circle: in its plane, at its radius from the centre.
            const std::vector<double>& c = rec.values[0];
            const std::vector<double>& n = rec.values[1];
            const double radius = rec.values[2][0];
            for (int e : {3, 4}) {
                const std::vector<double>& p = rec.values[static_cast<size_t>(e)];
                const double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
                // The offset from the centre has no part along the normal when the point is in the
                // plane. The allowance grows with the radius: 1e-9 up to radius 1, 5e-8 at radius
                // 50.
                EXPECT_NEAR(d[0] * n[0] + d[1] * n[1] + d[2] * n[2], 0.0, 1e-9 * std::max(1.0, radius));
                EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), radius,
                            1e-9 * std::max(1.0, radius));
            }
        }
        EXPECT_GT(arcs, 0);
        EXPECT_GT(lines, 0);
    }
    // A finer tolerance never gives fewer points.
    EXPECT_GE(points[1], points[0]);
}
