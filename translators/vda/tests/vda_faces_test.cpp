// Bodies of real files written as VDA-FS by the program and read back from the parameter-space
// curves of their boundaries (CONS): every face comes back, and no two boundary curves of a face
// cross in its parameters. The pcurves are written within what the loop's size asks in space, so
// narrow slots keep their sides apart (pcurves replaced within the body's tolerance crossed). The
// reader replaces them within what the surface's fastest stretch asks, and no arc piece of what it
// makes turns further than a quarter turn.
#include <gtest/gtest.h>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "measure/KxfaceINTEG.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/vda/KxvdaREAD.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct FACESfile {
    const char* file; // in the corpus
    int faces;        // faces written and read back
    double area;      // the faces' area in the original (the independent checker's figure)
};

// An AP203 sphere (faces closed on themselves, with seams and poles); an AP203 part with round
// holes through cylinders and planes; a plate of many holes and a C-shaped slot 0.001 wide; an
// assembly of parts placed more than once, with faces on closed rational surfaces whose own seam
// edge lies half a turn from the surface's seam, and a plane ring 50 wide at a radius of 20,000
// cut by a slit; a sphere face with three holes; a trimmed surface whose v span of 0.5 in a range of
// 759 covers a third of it (its pcurves replaced within a share of the whole range came back
// crossing and 19 % too large; the original's figure is that of its IGES pcurves).
const FACESfile kFiles[] = {
    {"step/meshkit_sphere.stp", 2, 1256.6370614359175},
    {"step/gmsh_component8.step", 21, 6365.476392318882},
    {"step/occtdata_bug27453_165-174_piattello.stp", 313, 81197.93181498168},
    {"step/occtdata_as1_motor.step", 383, 185179504027.4672},
    {"step/occtdata_bug32596_abc_0_13.step", 99, 7212.328689486147},
    {"iges/occtdata_bug23591_VZ-387.igs", 1, 167435.70424687225},
};

constexpr int kSamples = 400;
using POLY = std::vector<std::array<double, 2>>;

POLY Sampled(const KxgeomBSPLcrv& c)
{
    POLY p;
    const double a = c.RangeStart(), b = c.RangeEnd();
    for (int i = 0; i <= kSamples; ++i) {
        double x[3] = {0, 0, 0};
        c.EvalDerivs(a + (b - a) * i / kSamples, 0, x, i == kSamples, false);
        p.push_back({x[0], x[1]});
    }
    return p;
}

double Cross(const std::array<double, 2>& o, const std::array<double, 2>& a, const std::array<double, 2>& b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The control legs of a degree-2 pcurve that turn further than a quarter turn (and a little): an
// arc piece that long runs very unevenly in its parameter.
int LongArcs(const KxgeomBSPLcrv& c)
{
    if (c.Degree() != 2)
        return 0;
    int count = 0;
    for (int i = 1; i < c.N(); ++i) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            c.GetCtlpt(i - 1 + k, p[k]);
        const double a[2] = {p[1][0] - p[0][0], p[1][1] - p[0][1]},
                     b[2] = {p[2][0] - p[1][0], p[2][1] - p[1][1]};
        const double la = std::hypot(a[0], a[1]), lb = std::hypot(b[0], b[1]);
        if (la > 0.0 && lb > 0.0 && a[0] * b[0] + a[1] * b[1] < -0.1 * la * lb)
            ++count;
    }
    return count;
}

// Whether two polylines cross properly (touching ends left aside).
bool CrossP(const POLY& p, const POLY& q)
{
    for (size_t i = 0; i + 1 < p.size(); ++i)
        for (size_t j = 0; j + 1 < q.size(); ++j) {
            const double d1 = Cross(q[j], q[j + 1], p[i]), d2 = Cross(q[j], q[j + 1], p[i + 1]);
            const double d3 = Cross(p[i], p[i + 1], q[j]), d4 = Cross(p[i], p[i + 1], q[j + 1]);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
                return true;
        }
    return false;
}

bool BoxesMeetP(const POLY& p, const POLY& q)
{
    const auto box = [](const POLY& r) {
        std::array<double, 4> b = {r[0][0], r[0][1], r[0][0], r[0][1]};
        for (const auto& x : r)
            b = {std::min(b[0], x[0]), std::min(b[1], x[1]), std::max(b[2], x[0]), std::max(b[3], x[1])};
        return b;
    };
    const auto a = box(p), b = box(q);
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

// The boundary curves of the faces read from a written file: the faces, their area, the pairs of a
// face's pcurves that cross (neighbours in a loop left aside) and their arc pieces turning too far.
void Read(const std::string& path, int& faces, double& area, int& crossings, int& longArcs)
{
    KxGetTransOptions().TrimPrimary = 2;
    auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    KxResetModelHolder(model.get());
    KxreadRESULT read;
    KxpendingNAMES names;
    EXPECT_TRUE(
        KxVdaReadFile(KxGlobalIoContext(), *model, std::u16string(path.begin(), path.end()), read, names)
            .OkP());
    KxResetTransOptions();
    faces = crossings = longArcs = 0;
    area = 0.0;
    double size = 0.0;
    model->GetSize(size);
    for (int32_t i = 0; i < model->TableCount(); ++i) {
        KxdbTOPent* e = model->EntAt(i);
        if (!e || e->TypeCode() != KxdbTypeBody)
            continue;
        Kxtolerances tol;
        const KxintegMESH mesh(static_cast<KxdbBODY&>(*e), tol, false);
        for (KxdbFACE* f : KxBodyFaces(static_cast<KxdbBODY&>(*e))) {
            ++faces;
            double a = 0.0;
            KxFaceIntegral(*f, size, nullptr, 0, &a, mesh, tol);
            area += a;
            struct USE {
                POLY poly;
                size_t loop, at, of;
            };
            std::vector<USE> uses;
            size_t loop = 0;
            for (KxdbLOOP* l : KxFaceLoops(*f)) {
                std::vector<KxdbEDGEuse*> list;
                for (KxdbEDGEuse* eu : KxLoopUses(*l))
                    if (!eu->DegenerateP())
                        list.push_back(eu);
                for (size_t k = 0; k < list.size(); ++k)
                    if (KxrPTR<KxgeomBSPLcrv> pc = list[k]->JoinedPcurve()) {
                        uses.push_back({Sampled(*pc), loop, k, list.size()});
                        longArcs += LongArcs(*pc);
                    }
                ++loop;
            }
            for (size_t x = 0; x < uses.size(); ++x)
                for (size_t y = x + 1; y < uses.size(); ++y) {
                    const USE &u = uses[x], &v = uses[y];
                    if (u.loop == v.loop &&
                        (u.of < 4 || (u.at + 1) % u.of == v.at || (v.at + 1) % v.of == u.at))
                        continue;
                    if (BoxesMeetP(u.poly, v.poly) && CrossP(u.poly, v.poly))
                        ++crossings;
                }
        }
    }
    KxResetModelHolder(nullptr);
}

class VdaFaces : public KxmsgCAPTUREtest
{
  protected:
    void SetUp() override
    {
        KX_REQUIRE_PROGRAM();
        KxmsgCAPTUREtest::SetUp();
        KxResetTransOptions();
    }
};

TEST_F(VdaFaces, BoundariesKeepApartWhenReadBack)
{
    for (const FACESfile& f : kFiles) {
        SCOPED_TRACE(f.file);
        KX_REQUIRE_CORPUS(f.file);
        const kxwritecli::TempDIR dir("qr_vdafaces");
        ASSERT_FALSE(dir.path.empty());
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT run =
            KxRunProgram({"-console", "-i", KxCorpusPath(f.file).string(), "-o", "out.vda"}, o);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("left out"), std::string::npos) << run.out;
        int faces = 0, crossings = 0, longArcs = 0;
        double area = 0.0;
        Read((dir.path / "out.vda").string(), faces, area, crossings, longArcs);
        EXPECT_EQ(faces, f.faces);
        EXPECT_EQ(crossings, 0);
        EXPECT_EQ(longArcs, 0);
        // The writer replaces rational geometry within its tolerance.
        EXPECT_NEAR(area, f.area, 1e-3 * f.area);
    }
}

} // namespace
