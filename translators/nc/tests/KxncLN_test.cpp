/*
 * Tests the NC reader by comparing the curves it makes with expected ones. Programs in memory go
 * through Read, which runs KxNcReadStream on the fixture's model and reduces each curve entity to
 * a Curve; the tests on status, a missing file and the corpus read from disk instead. The
 * fixture's tests share its model, its entity list and the captured messages, and loops over cases
 * call NewModel before each program. An arc is told from a path of straight pieces by its curve
 * being rational.
 */
#include "translators/nc/KxncLN.h"
#include "translators/nc/KxncREAD.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/Kxcolor.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// One curve as the tests see it.
struct Curve {
    int colour = 0; // palette index
    int font = 0;
    // The number in the source tag: the N word of a block or else its line in the program, and -1
    // for a path begun by the program's first rapid or feed mode.
    int ncEnt = 0;
    int points = 0; // control points
    bool rational = false;
    double start[3] = {0, 0, 0};
    double end[3] = {0, 0, 0};
    // Borrowed from the entity; it is valid only while the fixture's ents holds that entity, so
    // not after NewModel.
    const KxgeomBSPLcrv* crv = nullptr;
};

// Holds the model, the entities read into it and the text of the messages for one test.
class NcRead : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&messages); }
    void TearDown() override
    {
        // The entities go before the model they were made in. Left to the destructor the order
        // would be the reverse, since model is declared after ents.
        ents.clear();
        model.reset();
        // The global stream writes into this fixture's messages, so it is reset before that member
        // is destroyed.
        KxResetMsgStream();
    }

    // Reads the program; the curves in the order made.
    std::vector<Curve> Read(const std::string& program, bool expectOk = true)
    {
        std::istringstream in(program);
        const bool ok = KxNcReadStream(KxGlobalIoContext(), *model, in, u"test.nc", ents);
        EXPECT_EQ(ok, expectOk) << program << "\n" << messages.str();
        std::vector<Curve> out;
        for (const auto& e : ents) {
            auto* ce = dynamic_cast<KxdbTOPbsplCRV*>(e.get());
            if (!ce)
                continue;
            Curve c;
            c.colour = KxPaletteIndex(ce->GetColor());
            c.font = ce->LineFont();
            int node = 0;
            // The call also fills c.ncEnt; it is more than a check.
            EXPECT_EQ(ce->GetSourceTag(c.ncEnt, node), KxSourceNc);
            c.crv = ce->Crv();
            // N() is the highest control point index, so a single segment has N() of 1 and two
            // points.
            c.points = c.crv->N() + 1;
            c.rational = !c.crv->NonrationalP();
            c.crv->StartPt(c.start);
            c.crv->EndPt(c.end);
            out.push_back(c);
        }
        return out;
    }
    int ModelCurves() const
    {
        // Counts in the model's own table, not in ents, so a curve that the reader dropped from
        // its output but left in the model still shows. Empty slots are skipped.
        int n = 0;
        for (int32_t i = 0; i < model->TableCount(); ++i)
            n += model->EntAt(i) && model->EntAt(i)->TypeCode() == KxdbTypeCurve ? 1 : 0;
        return n;
    }
    // The point at parameter fraction s of the curve's range.
    static void PointAt(const KxgeomBSPLcrv& c, double s, double* p)
    {
        // A fraction of 0 is the start and 1 the end; derivative order 0 asks for the point alone.
        c.EvalDerivs(c.RangeStart() + s * (c.RangeEnd() - c.RangeStart()), 0, p, false, false);
    }

    void NewModel()
    {
        // Released first, while the old model still exists. The messages are not cleared here: a
        // test that searches them case by case must do that itself.
        ents.clear();
        model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    }

    std::ostringstream messages;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
};

void ExpectPoint(const double* got, const double (&want)[3], const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-9) << what << " coordinate " << k;
}

// Paths, their kinds and numbers: colour (palette), font, "NcEnt", control points, end point.
TEST_F(NcRead, PathsTheirKindsAndNumbers)
{
    struct Want {
        int colour, font, ncEnt, points;
        // Incremental words add to the last position: "G91 G1 X1 Y1", "X1", "Z-2" pass (1,1,0) and
        // (2,1,0) and end at (2,1,-2), four points with the origin.
        double end[3];
    };
    // Colour 3 with font 2 marks a rapid path, 2 with 1 a feed path or arc, 4 with 1 drilling. A
    // change of mode ends a path and the next begins at its end: "G0 X10", "G1 X20", "X30", "G0
    // X0" give a rapid of two points, a feed path through 10, 20 and 30, and a rapid back.
    const struct {
        const char* what;
        const char* program;
        std::vector<Want> curves;
    } cases[] = {
        {"no motion mode: no curve", "X10 Y10 Z5\nN5 X1 Y2\n", {}},
        {"the first rapid path starts at the origin with -1",
         "G0 X10 Y10 Z5\n",
         {{3, 2, -1, 2, {10, 10, 5}}}},
        {"targets wait for a motion mode", "X10\nG1 Y3\n", {{2, 1, -1, 2, {10, 3, 0}}}},
        {"rapid, feed, rapid",
         "G0 X10\nG1 X20\nX30\nG0 X0\n",
         {{3, 2, -1, 2, {10, 0, 0}}, {2, 1, 2, 3, {30, 0, 0}}, {3, 2, 4, 2, {0, 0, 0}}}},
        {"a repeated target adds no point", "G1 X5\nX5\nX5 Y0\n", {{2, 1, -1, 2, {5, 0, 0}}}},
        {"a feed path that never leaves its start", "G1 X0 Y0 Z0\nX0\n", {}},
        {"a word after a comment is ignored", "G1 X1 (comment) Y2\n", {{2, 1, -1, 2, {1, 0, 0}}}},
        {"comments, markers and block delete",
         "%\n(header)\n/G1 X9\nG1 X2 % Y4\n",
         {{2, 1, -1, 2, {2, 0, 0}}}},
        {"lower case words and N numbers",
         "n10 g0 x1\nn20 g1 y1\n",
         {{3, 2, -1, 2, {1, 0, 0}}, {2, 1, 20, 2, {1, 1, 0}}}},
        {"line numbers count blank and comment lines",
         "G0 X1\n\n(c)\nG1 X2\n",
         {{3, 2, -1, 2, {1, 0, 0}}, {2, 1, 4, 2, {2, 0, 0}}}},
        {"CR LF and CR line ends",
         "G0 X1\r\n\r\nG1 X2\rX3\r\n",
         {{3, 2, -1, 2, {1, 0, 0}}, {2, 1, 3, 3, {3, 0, 0}}}},
        {"other words and stray characters are stepped over",
         "G1 F200 S1000 T1 M3 X4 ;* P2 Y1\n",
         {{2, 1, -1, 2, {4, 1, 0}}}},
        {"G01 reads as 1, blanks before the number", "G 01 X3\n", {{2, 1, -1, 2, {3, 0, 0}}}},
        {"G80 is a rapid", "G1 X1\nG80 X2\n", {{2, 1, -1, 2, {1, 0, 0}}, {3, 2, 2, 2, {2, 0, 0}}}},
        {"incremental distances", "G91 G1 X1 Y1\nX1\nZ-2\n", {{2, 1, -1, 4, {2, 1, -2}}}},
        {"back to absolute", "G91 G1 X1\nG90 X5\n", {{2, 1, -1, 3, {5, 0, 0}}}},
        {"drilling cycle: across, plunge, retract",
         "G0 Z2\nG81 X10 Y10 Z-5\n",
         {{3, 2, -1, 2, {0, 0, 2}}, {4, 1, 2, 4, {10, 10, 2}}}},
        {"drilling in place: plunge and retract",
         "G0 Z2\nG81 X0 Y0 Z-5\n",
         {{3, 2, -1, 2, {0, 0, 2}}, {4, 1, 2, 3, {0, 0, 2}}}},
        {"a depth alone draws nothing", "G81 Z-5\n", {}},
        {"the current position after drilling",
         "G0 Z2\nG81 X10 Y10 Z-5\nG1 X20\n",
         {{3, 2, -1, 2, {0, 0, 2}}, {4, 1, 2, 4, {10, 10, 2}}, {2, 1, 2, 2, {20, 10, 2}}}},
        {"a drilling block without Z only moves",
         "G0 Z2\nG81 X10 Y10 Z-5\nX20\nG1 Y0\n",
         {{3, 2, -1, 2, {0, 0, 2}}, {4, 1, 2, 4, {10, 10, 2}}, {2, 1, 2, 2, {20, 0, 2}}}},
        {"an arc block without centre words is a segment", "G2 X10\n", {{2, 1, 1, 2, {10, 0, 0}}}},
        {"a radius word is passed over: a segment",
         "G0 X1\nG3 X10 Y0 R20\n",
         {{3, 2, -1, 2, {1, 0, 0}}, {2, 1, 2, 2, {10, 0, 0}}}},
        {"a feed after an arc keeps the arc's number",
         "G2 X10 Y0 I5 J0\nG1 X20\nG0 X0\n",
         {{2, 1, 1, 5, {10, 0, 0}}, {2, 1, 1, 2, {20, 0, 0}}, {3, 2, 3, 2, {0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        NewModel();
        const std::vector<Curve> got = Read(c.program);
        // Must stop the test on a mismatch, because the loop below indexes c.curves by the size of
        // got.
        ASSERT_EQ(got.size(), c.curves.size()) << c.what << "\n" << messages.str();
        for (size_t i = 0; i < got.size(); ++i) {
            const Want& w = c.curves[i];
            EXPECT_EQ(got[i].colour, w.colour) << c.what << " curve " << i;
            EXPECT_EQ(got[i].font, w.font) << c.what << " curve " << i;
            EXPECT_EQ(got[i].ncEnt, w.ncEnt) << c.what << " curve " << i;
            // The number of control points listed for an arc is not compared; for arcs only the
            // style, number and end point count here.
            if (!got[i].rational)
                EXPECT_EQ(got[i].points, w.points) << c.what << " curve " << i;
            ExpectPoint(got[i].end, w.end, std::string(c.what) + " curve " + std::to_string(i));
        }
    }
}

TEST_F(NcRead, DrillingPathPoints)
{
    const std::vector<Curve> got = Read("G0 Z2\nG81 X10 Y10 Z-5\n");
    ASSERT_EQ(got.size(), 2u);
    // The path starts where the rapid ended, crosses at that height, plunges to -5 and comes back
    // to 2, the height held before the drilling block.
    const double want[4][3] = {{0, 0, 2}, {10, 10, 2}, {10, 10, -5}, {10, 10, 2}};
    ASSERT_EQ(got[1].points, 4);
    for (int i = 0; i < 4; ++i) {
        double p[3];
        got[1].crv->GetCtlpt(i, p);
        ExpectPoint(p, want[i], "drill point " + std::to_string(i));
    }
}

TEST_F(NcRead, RadiusWordIsNamedWithItsLine)
{
    Read("G0 X1\n\nG2 X10 Y0 R20\n");
    EXPECT_NE(messages.str().find("(R)"), std::string::npos) << messages.str();
    EXPECT_NE(messages.str().find("3"), std::string::npos) << messages.str();
    EXPECT_NE(messages.str().find("G2 X10 Y0 R20"), std::string::npos) << messages.str();
}

// The arc rules: I, J and K are the centre in absolute mode and offsets in incremental mode;
// the plane follows the centre words given; G2 turns clockwise seen from the positive axis.
TEST_F(NcRead, ArcRules)
{
    const struct {
        const char* what;
        const char* program;
        double centre[3];
        // From the origin to (10,0,0) about (5,0,0), clockwise seen from +Z runs through (5,5,0),
        // so the side is +Y. Clockwise seen from +Y runs through (5,0,-5), so the side is -Z.
        double side[3]; // the middle of the arc lies on this side of the chord
        double end[3];
    } cases[] = {
        {"G2 about Z, clockwise from +Z", "G2 X10 Y0 I5 J0\n", {5, 0, 0}, {0, 1, 0}, {10, 0, 0}},
        {"G3 about Z", "G3 X10 Y0 I5 J0\n", {5, 0, 0}, {0, -1, 0}, {10, 0, 0}},
        {"absolute centre", "G0 X10\nG2 X20 Y0 I15 J0\n", {15, 0, 0}, {0, 1, 0}, {20, 0, 0}},
        {"incremental centre", "G0 X10\nG91 G2 X10 Y0 I5 J0\n", {15, 0, 0}, {0, 1, 0}, {20, 0, 0}},
        {"centre values are kept between blocks",
         "G2 X10 Y0 I5 J0\nG0 X0\nG2 X10 Y0 I5\n",
         {5, 0, 0},
         {0, 0, -1},
         {10, 0, 0}},
        {"I without J: about Y", "G2 X10 Z0 I5 K0\n", {5, 0, 0}, {0, 0, -1}, {10, 0, 0}},
        {"I and K under G18: about Y", "G18 G3 X10 I5 K0\n", {5, 0, 0}, {0, 0, 1}, {10, 0, 0}},
        {"J and K: about X", "G2 Y10 Z0 J5 K0\n", {0, 5, 0}, {0, 0, 1}, {0, 10, 0}},
        {"K alone: about X", "G0 Y-10\nG3 Y10 K0\n", {0, 0, 0}, {0, 0, -1}, {0, 10, 0}},
        {"G17 does not make an I K block turn about Z",
         "G17 G2 X10 I5 K0\n",
         {5, 0, 0},
         {0, 0, -1},
         {10, 0, 0}},
    };
    for (const auto& c : cases) {
        NewModel();
        const std::vector<Curve> got = Read(c.program);
        const Curve* arc = nullptr;
        // Takes the last rational curve, so in a program with two arcs the second one is examined.
        for (const Curve& g : got)
            arc = g.rational ? &g : arc;
        ASSERT_NE(arc, nullptr) << c.what << "\n" << messages.str();
        EXPECT_EQ(arc->colour, 2) << c.what;
        EXPECT_EQ(arc->font, 1) << c.what;
        ExpectPoint(arc->end, c.end, c.what);
        // Points along the arc keep the start's radius about the centre and bulge to the side.
        double start[3];
        arc->crv->StartPt(start);
        // The radius is measured from the curve's real start to the expected centre; a start or
        // centre taken wrongly then fails the midpoint check below.
        const double r = std::hypot(start[0] - c.centre[0], start[1] - c.centre[1], start[2] - c.centre[2]);
        double mid[3];
        PointAt(*arc->crv, 0.5, mid);
        double chordMid[3];
        for (int k = 0; k < 3; ++k)
            chordMid[k] = 0.5 * (start[k] + c.end[k]);
        double bulge = 0;
        // The offset of the arc's middle from the chord's middle, measured along the expected
        // side. For the first case the middles are (5,5,0) and (5,0,0), which gives 5.
        for (int k = 0; k < 3; ++k)
            bulge += (mid[k] - chordMid[k]) * c.side[k];
        // A straight segment would give 0 and an arc turning the wrong way a negative value.
        EXPECT_GT(bulge, 0.1) << c.what;
        EXPECT_NEAR(std::hypot(mid[0] - c.centre[0], mid[1] - c.centre[1], mid[2] - c.centre[2]), r, 1e-6)
            << c.what;
    }
}

TEST_F(NcRead, FullCircleAndHelix)
{
    // The target equals the current position, (10,0), and the centre is the origin; this must give
    // a whole turn, not an arc of no length.
    std::vector<Curve> got = Read("G0 X10\nG3 X10 Y0 I0 J0\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1].rational);
    EXPECT_TRUE(got[1].crv->ClosedP());
    // The quarter point is looked at because the ends of a closed curve coincide and tell nothing
    // about its radius.
    double q[3];
    PointAt(*got[1].crv, 0.25, q);
    EXPECT_NEAR(std::hypot(q[0], q[1], q[2]), 10.0, 1e-6);

    NewModel();
    // A half turn of radius 5 about (5,0) that climbs from z 0 to 4 on the way.
    got = Read("G2 X10 Y0 Z4 I5 J0\n");
    ASSERT_EQ(got.size(), 1u);
    const KxgeomBSPLcrv& h = *got[0].crv;
    const double end[3] = {10, 0, 4};
    ExpectPoint(got[0].end, end, "helix end");
    EXPECT_NEAR(got[0].start[2], 0.0, 1e-12);
    double mid[3];
    PointAt(h, 0.5, mid);
    // The wide range asks only that the height changes along the way, not that it is linear in the
    // parameter.
    EXPECT_GT(mid[2], 0.5);
    EXPECT_LT(mid[2], 3.5);
    EXPECT_NEAR(std::hypot(mid[0] - 5.0, mid[1]), 5.0, 1e-6);
}

TEST_F(NcRead, RampAxisCoordFollowsThePolygonLength)
{
    // The polygon's sides are 1 and 3 long, 4 in all. Ramped from 2 to 6, the middle point lies a
    // quarter of the way and gets 2 + 4 * 1/4 = 3.
    const double pts[9] = {0, 0, 0, 1, 0, 0, 1, 3, 0};
    KxrPTR<KxgeomBSPLcrv> c = KxBsplPolyline(pts, 3, 3, 3);
    KxNcRampAxisCoord(*c, 2.0, 6.0, 2);
    double p[3];
    c->GetCtlpt(0, p);
    EXPECT_DOUBLE_EQ(p[2], 2.0);
    c->GetCtlpt(1, p);
    EXPECT_DOUBLE_EQ(p[2], 3.0);
    c->GetCtlpt(2, p);
    EXPECT_DOUBLE_EQ(p[2], 6.0);
    // A polygon of no length is left alone.
    const double same[6] = {1, 1, 1, 1, 1, 1};
    KxrPTR<KxgeomBSPLcrv> d = KxBsplPolyline(same, 2, 3, 3);
    // The builder may return null for two equal points, and then there is nothing to ramp.
    if (d) {
        KxNcRampAxisCoord(*d, 5.0, 9.0, 2);
        d->GetCtlpt(1, p);
        EXPECT_DOUBLE_EQ(p[2], 1.0);
    }
}

TEST_F(NcRead, Units)
{
    const struct {
        const char* what;
        int modelBase; // 0: no unit yet
        const char* program;
        // In the model's unit: one inch ends at 25.4 in a millimetre model, and 25.4 millimetres
        // end at 1 in an inch model. A unit word counts for the path collected before it too, so
        // "G1 X1" followed by G70 also ends at 25.4.
        double endX;
        int modelUnitBase;
    } cases[] = {
        {"inches into millimetres", KxlenUNIT::kMeters, "G20\nG1 X1\n", 25.4, KxlenUNIT::kMeters},
        {"a path collected before the unit word", KxlenUNIT::kMeters, "G1 X1\nG70\n", 25.4,
         KxlenUNIT::kMeters},
        {"millimetres into millimetres", KxlenUNIT::kMeters, "G21\nG1 X1\n", 1.0, KxlenUNIT::kMeters},
        {"a model without a unit takes the program's", 0, "G20\nG1 X1\n", 1.0, KxlenUNIT::kInches},
        {"millimetres into inches", KxlenUNIT::kInches, "G71\nG1 X25.4\n", 1.0, KxlenUNIT::kInches},
    };
    for (const auto& c : cases) {
        NewModel();
        // The metre base stands for a millimetre model here, so it needs the milli prefix; the
        // other bases are set plain.
        if (c.modelBase == KxlenUNIT::kMeters)
            model->SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        else if (c.modelBase)
            model->SetUnit(KxlenUNIT(c.modelBase));
        const std::vector<Curve> got = Read(c.program);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_NEAR(got[0].end[0], c.endX, 1e-9) << c.what;
        // A model that has a unit keeps it and the coordinates are converted; only one without a
        // unit takes over the program's, with the numbers unchanged.
        EXPECT_EQ(model->Unit().base, c.modelUnitBase) << c.what;
    }
}

// A G word without a number fails the read, and the curves made before it go.
TEST_F(NcRead, GWordWithoutNumberLeavesNoCurve)
{
    // The bare G stands after finished curves of several kinds, at the end of a block that has a
    // move, and as the only word.
    for (const char* program :
         {"G0 X5\nG1 X10\nG2 X20 Y0 I15 J0\nG X3\nG1 X0\n", "G1 X1\nG0 X2 G\n", "G\n"}) {
        NewModel();
        messages.str("");
        const std::vector<Curve> got = Read(program, false);
        EXPECT_TRUE(got.empty()) << program;
        // An empty list is not enough: curves already made must also be gone from the model's
        // table.
        EXPECT_EQ(ModelCurves(), 0) << program;
        EXPECT_NE(messages.str().find("[エラー]"), std::string::npos) << messages.str();
    }
}

TEST_F(NcRead, NumbersThatCannotBeReadAreIgnored)
{
    // A letter without a number, and a number beyond the range of double.
    const std::vector<Curve> got = Read("G1 X Y2\nX1e999 Y3\nG91 X1e308\nX1e308\n");
    ASSERT_EQ(got.size(), 1u) << messages.str();
    // Only the unreadable word is dropped, not its block, so Y2 and Y3 still count and y ends at
    // 3. The last two moves would add up to 2e308, more than a double holds. The x value is not
    // compared.
    const double end[3] = {1e308, 3, 0};
    EXPECT_EQ(got[0].end[1], end[1]);
    EXPECT_NE(messages.str().find("beyond"), std::string::npos) << messages.str();
}

// Numbers are read in the "C" locale, also when the process runs in one whose decimal mark is a
// comma (made here from the locale sources of Debian's "locales", which the set-up installs).
TEST_F(NcRead, NumbersInTheCLocaleWhateverTheProcessLocale)
{
    namespace fs = std::filesystem;
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("qr_nc_locale_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // Without the locale sources this step fails and the test stops here, before the process
    // locale is touched.
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ::setenv("LOCPATH", dir.c_str(), 1);
    // Must come after LOCPATH is set, since the C library looks there for the locale just built.
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ASSERT_NE(set, nullptr);
    // Shows that the comma locale is really in force; otherwise the read below would prove
    // nothing.
    EXPECT_EQ(std::atof("1.5"), 1.0); // the process's own reading stops at the point
    const std::vector<Curve> got = Read("G1 X1.5 Y-2.25e1 Z.5\n");
    // Put back before the result is asserted: ASSERT_EQ leaves the test at once, and the comma
    // locale would stay on for later tests.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::error_code ec;
    fs::remove_all(dir, ec);
    ASSERT_EQ(got.size(), 1u);
    // Covers a plain fraction, a sign with an exponent (-2.25e1 is -22.5) and a number without a
    // digit before its point.
    const double end[3] = {1.5, -22.5, 0.5};
    ExpectPoint(got[0].end, end, "read in the C locale");
}

TEST_F(NcRead, LongLineIsCutWithAWarning)
{
    // The blanks push Y9 past the 2047 characters named in the warning, so the word is lost with
    // the rest of the line. The next line must read normally again.
    std::string program = "G1 X1 " + std::string(3000, ' ') + "Y9\nX2\n";
    const std::vector<Curve> got = Read(program);
    ASSERT_EQ(got.size(), 1u);
    // If Y9 had been read, y would be 9 here.
    const double end[3] = {2, 0, 0};
    ExpectPoint(got[0].end, end, "after the long line");
    EXPECT_NE(messages.str().find("2047"), std::string::npos) << messages.str();
}

// The status of the read through the file type table's entry: a program has no end mark, so
// only an open '%' tape mark without its closing one, or an unended last line whose last word
// does not read, is a cut; a program that gives no curve converts nothing.
TEST_F(NcRead, StatusOfTheRead)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qr_nc_status_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string cutLine = "[エラー]:NC: the file is cut short; what came before the cut is kept: ";
    const std::string nothingLine = "[エラー]:Nothing could be converted from the geometry of the file: ";
    const struct {
        const char* what;
        std::string text;
        // Whether the read gave a model. It is apart from the status: a program cut short still
        // gives one.
        bool ok;
        // A cut in "G1 X2 Y" costs only the last word, so X2 still makes the second curve. A cut
        // that leaves a bare G fails the read instead, with no curves, yet the message about the
        // cut is given there too.
        KxioSTATUS status;
        size_t curves;
        const std::string* line; // a line the messages hold (null: no error line)
    } cases[] = {
        {"whole", "G0 X1\nG1 X2 Y3\nM30\n", true, KxioSTATUS::Whole, 2, nullptr},
        {"last line without its end", "G0 X1\nG1 X2 Y3", true, KxioSTATUS::Whole, 2, nullptr},
        {"tape marks", "%\nG0 X1\nG1 X2\nM30\n%\n", true, KxioSTATUS::Whole, 2, nullptr},
        {"tape marks, last one unended", "%\nG0 X1\nG1 X2\n%", true, KxioSTATUS::Whole, 2, nullptr},
        {"a '%' after the first block", "G0 X1\n%\nG1 X2\n", true, KxioSTATUS::Whole, 2, nullptr},
        {"a move cut after its letter", "G0 X1\nG1 X2 Y", true, KxioSTATUS::CutShort, 2, &cutLine},
        {"a move cut after its sign", "G0 X1\nG1 X2 Y-", true, KxioSTATUS::CutShort, 2, &cutLine},
        {"a feed word cut after its letter", "G0 X1\nG1 X2 F", true, KxioSTATUS::CutShort, 2, &cutLine},
        {"the closing tape mark missing", "%\nG0 X1\nG1 X2\n", true, KxioSTATUS::CutShort, 2, &cutLine},
        {"cut inside a G word", "G0 X1\nG", false, KxioSTATUS::Failed, 0, &cutLine},
        {"no motion", "G21 G90\nM30\n", false, KxioSTATUS::NothingConverted, 0, &nothingLine},
        {"comments only", "(nothing here)\n", false, KxioSTATUS::NothingConverted, 0, &nothingLine},
        {"empty", "", false, KxioSTATUS::NothingConverted, 0, &nothingLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewModel();
        // Lines from an earlier case would otherwise satisfy the search for c.line or spoil the
        // check that there is no error.
        messages.str("");
        const fs::path file = dir / "status.nc";
        // The temporary stream closes at the end of this statement, so the text is complete on
        // disk before the reader opens it. Binary mode keeps the line ends exactly as given.
        std::ofstream(file, std::ios::binary) << c.text;
        KxreadRESULT result;
        EXPECT_EQ(
            KxReadGaveModelP(KxNcReadFile(KxGlobalIoContext(), *model, KxUtf8ToU16(file.string()), result)),
            c.ok)
            << messages.str();
        EXPECT_EQ(result.io.status, c.status)
            << KxU16ToUtf8(KxIoStatusText(result.io.status)) << messages.str();
        EXPECT_EQ(result.newEnts.size(), c.curves) << messages.str();
        if (c.line) {
            EXPECT_NE(messages.str().find(*c.line), std::string::npos) << messages.str();
        } else {
            EXPECT_EQ(messages.str().find("[エラー]"), std::string::npos) << messages.str();
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(NcRead, MissingFile)
{
    std::vector<KxrPTR<KxdbTOPent>> out;
    // Called without a status pointer, which the signature allows.
    EXPECT_FALSE(KxNcReadCurves(KxGlobalIoContext(), *model, u"/nonexistent/folder/x.nc", out));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(messages.str().find("を開けません"), std::string::npos) << messages.str();
}

// Every program of the corpus reads; what each one gives.
TEST_F(NcRead, Corpus)
{
    KX_REQUIRE_CORPUS("nc");
    const struct {
        const char* file;
        // The four counts add up to the length of ncEnts: in the last case 10 + 6 + 3 + 0 = 19
        // curves and 19 numbers.
        int rapid, straight, arcs, drills; // straight: feed paths and segments
        std::vector<int> ncEnts;           // in the order made
        int unitBase;                      // the model's unit afterwards (0: none)
    } cases[] = {
        {"nc/cncjs_arc-r.nc", 1, 4, 0, 0, {3, 4, 4, 7, 8}, 0},
        {"nc/cncjs_arc-yz-plane.nc", 0, 2, 2, 0, {-1, 3, 3, 5}, 0},
        {"nc/cncjs_one-inch-circle.nc", 2, 2, 4, 0, {-1, 5, 6, 7, 8, 9, 9, 11}, KxlenUNIT::kInches},
        {"nc/linuxcnc_3dtest.ngc",
         10,
         6,
         3,
         0,
         {-1, 104, 104, 109, 113, 116, 120, 122, 122, 127, 131, 134, 137, 139, 139, 144, 148, 151, 154},
         KxlenUNIT::kInches},
    };
    for (const auto& c : cases) {
        NewModel();
        messages.str("");
        std::vector<KxrPTR<KxdbTOPent>> out;
        ASSERT_TRUE(
            KxNcReadCurves(KxGlobalIoContext(), *model, KxUtf8ToU16(KxCorpusPath(c.file).string()), out))
            << c.file << "\n"
            << messages.str();
        int rapid = 0, straight = 0, arcs = 0, drills = 0;
        std::vector<int> numbers;
        for (const auto& e : out) {
            auto* ce = dynamic_cast<KxdbTOPbsplCRV*>(e.get());
            // Stops the test here, because the pointer is used on the next lines.
            ASSERT_NE(ce, nullptr);
            int n = 0, node = 0;
            ASSERT_EQ(ce->GetSourceTag(n, node), KxSourceNc);
            numbers.push_back(n);
            const int colour = KxPaletteIndex(ce->GetColor());
            // Sorted by the same colours and fonts as in the table of paths. Colour 2 is split by
            // the curve itself: rational counts as an arc, anything else as straight, so an arc
            // block drawn as a segment lands under straight.
            if (colour == 3 && ce->LineFont() == 2)
                ++rapid;
            else if (colour == 4)
                ++drills;
            else if (colour == 2 && ce->LineFont() == 1)
                ++(ce->Crv()->NonrationalP() ? straight : arcs);
            else
                ADD_FAILURE() << c.file << ": a curve of colour " << colour << " and font " << ce->LineFont();
        }
        EXPECT_EQ(rapid, c.rapid) << c.file;
        EXPECT_EQ(straight, c.straight) << c.file;
        EXPECT_EQ(arcs, c.arcs) << c.file;
        EXPECT_EQ(drills, c.drills) << c.file;
        EXPECT_EQ(numbers, c.ncEnts) << c.file;
        // NewModel leaves the unit unset, so a base found here was taken from the program.
        EXPECT_EQ(model->Unit().base, c.unitBase) << c.file;
    }
}

} // namespace
