// The Dimension menu's parallel distances on picks made by hand: which distance each pair of
// features gives, the information line that says so, and the dimension that lays it out.
#include "inspection/KxdimPARALLEL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/KxoperREGISTRY.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxargMETHOD.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdimGENinfo.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"
#include "inspection/tests/KxdimTEST.h"

namespace
{

constexpr double kPi = std::numbers::pi;

class ParallelDim : public KxdimTEST
{
  protected:
    // A point pick at p with parameters (a, b); its mark shown as the point method shows it.
    static KxpickENTpt* Pick(KxdbENTITY* e, const double* p, int kind, double a, double b = 0)
    {
        KxAppendCosmetic(new KxcosmeticPOINT(p));
        return PointPick(e, p, kind, a, b);
    }
    static void PutPlane(Kxoper& op, std::vector<double> o, std::vector<double> n)
    {
        Put(op, 0, new KxdblaryARGitem(std::move(o)));
        Put(op, 0, new KxdblaryARGitem(std::move(n)));
    }
    // A click at (x, z) of a view along -y with z up.
    static void Click(Kxoper& op, int arg, double x, double z)
    {
        Put(op, arg, new KxdblaryARGitem({x, 50, z, 0, -1, 0, 0, 0, 1, 0, 0}));
    }
    KxdbTOPbsplSRF* Plane(double z)
    {
        const double O[3] = {0, 0, z}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        KxgeomBOX box(3);
        const double lo[3] = {-10, -10, z}, hi[3] = {10, 10, z};
        box.AddPt(lo);
        box.AddPt(hi);
        return new KxdbTOPbsplSRF(KxPlaneBsplSrfOverBox(O, U, V, box).get(), &model);
    }
    // A pick in the middle of a plane made by Plane.
    KxpickENTpt* PlanePick(KxdbTOPbsplSRF* s)
    {
        const KxgeomBSPLsrf& g = *s->Srf();
        const double u = 0.5 * (g.RangeStart(0) + g.RangeEnd(0)), v = 0.5 * (g.RangeStart(1) + g.RangeEnd(1));
        double p[3], n[3];
        int kind = 0;
        g.UnitNormal(u, v, p, n, kind, nullptr);
        return Pick(s, p, 32, u, v);
    }
    // A circular arc about the z axis at height z from angle a0 over sweep, picked at fraction f.
    KxpickENTpt* ArcPick(double z, double r, double a0, double sweep, double f)
    {
        const double C[3] = {0, 0, z}, S[3] = {r * std::cos(a0), r * std::sin(a0), z}, A[3] = {0, 0, 1};
        KxrPTR<KxgeomBSPLcrv> arc = KxBsplCircArc(C, S, A, sweep);
        KxdbTOPbsplCRV* crv = Curve(arc);
        const double t = arc->RangeStart() + f * (arc->RangeEnd() - arc->RangeStart());
        double pt[6];
        KxCrvTangentDir(*arc, t, pt, false);
        return Pick(crv, pt, 4, t);
    }
    KxpickENTpt* LinePick(const double* a, const double* b, double f)
    {
        KxdbTOPbsplCRV* crv = Curve(KxBsplLineSeg(a, b, 1, 3));
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = a[k] + f * (b[k] - a[k]);
        return Pick(crv, p, 4, f);
    }
    // The first line of string id was written.
    bool Said(int32_t id) const
    {
        const std::string s = KxU16ToUtf8(KxLoadString(id));
        return Out().find(s.substr(0, s.find('\n'))) != std::string::npos;
    }
};

struct EXPECTED {
    int32_t info;    // the information line, 0 for none
    int32_t genKind; // the generation record's kind
    double value;
};

void Check(const std::vector<KxdbDIMENSION*>& dims, double value, int32_t genKind)
{
    ASSERT_EQ(dims.size(), 1u);
    int32_t kind = -1;
    const KxattriVALUE a = KxAttriFindKind(dims[0]->Attributes(), "lndim", kind);
    ASSERT_FALSE(a.AbsentP());
    EXPECT_NEAR(a.d, value, 1e-6);
    ASSERT_NE(dims[0]->GenInfo(), nullptr);
    EXPECT_EQ(dims[0]->GenInfo()->KindCode(), genKind);
    EXPECT_EQ(dims[0]->Subtype(), KxdbDIMENSION::Linear);
    // The generation record lays the dimension out again as it was made.
    KxdbDIMENSION& d = *dims[0];
    const KxgeomBOX before = d.GetBox(true, nullptr);
    const std::u16string text(d.texts[0].text.Data());
    KxRegenerateDim(*d.GenInfo(), d);
    const KxgeomBOX after = d.GetBox(true, nullptr);
    EXPECT_EQ(std::u16string(d.texts[0].text.Data()), text);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(after.min[k], before.min[k], 1e-9);
        EXPECT_NEAR(after.max[k], before.max[k], 1e-9);
    }
}

} // namespace

// Two curves: the tangent lines first, then a curve against the other's plane, then the two
// planes; the measured graphics give way to the dimension.
TEST_F(ParallelDim, TwoCurvesInTheOrderTangentCurvePlanePlane)
{
    struct CASE {
        const char* name;
        std::function<void(Kxoper&)> picks;
        EXPECTED expected;
    };
    const double a0[3] = {0, 0, 0}, a1[3] = {10, 0, 0}, b0[3] = {8, 0, 3}, b1[3] = {-2, 0, 3};
    const double l0[3] = {-1, -1, 4}, l1[3] = {1, 1, 4};
    const std::vector<CASE> cases = {
        {"coplanar straight edges",
         [&](Kxoper& op) {
             Put(op, 0, LinePick(a0, a1, 0.5));
             Put(op, 0, LinePick(b0, b1, 0.5));
         },
         {62633, KxdimGENinfo::CrvTangent, 3.0}},
        // The quarter arc from 0 to 90 degrees has no tangent along (1, 1, 0): only the line's distance
        // from the arc's plane remains.
        {"arc and a line in a parallel plane",
         [&](Kxoper& op) {
             Put(op, 0, ArcPick(0, 2, 0, kPi / 2, 0.5));
             Put(op, 0, LinePick(l0, l1, 0.25));
         },
         {62634, KxdimGENinfo::CrvSrfParallel, 4.0}},
        // Concentric circles 2 apart: the search finds the parallel tangent on the second.
        {"circles in parallel planes",
         [&](Kxoper& op) {
             Put(op, 0, ArcPick(0, 1, 0, 2 * kPi, 0.25));
             Put(op, 0, ArcPick(2, 3, 0, 2 * kPi, 0.2));
         },
         {62633, KxdimGENinfo::CrvTangent, std::sqrt(4.0 + 4.0)}},
        // The second arc (90 to 180 degrees) has no tangent parallel to the first's at 45 degrees.
        {"arcs in parallel planes without a parallel tangent",
         [&](Kxoper& op) {
             Put(op, 0, ArcPick(0, 1, 0, kPi / 2, 0.5));
             Put(op, 0, ArcPick(2, 3, kPi / 2, kPi / 2, 0.5));
         },
         {62635, KxdimGENinfo::SrfParallel, 2.0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (KxdbDIMENSION* d : Dims())
            model.DeleteEnt(d);
        KxClearDispItems();
        text.str("");
        KxcrvPARALdistDIM op;
        c.picks(op);
        Click(op, 1, 20, 1);
        EXPECT_FALSE(op.Execute());
        Check(Dims(), c.expected.value, c.expected.genKind);
        EXPECT_TRUE(Said(c.expected.info)) << Out();
        // Only the two pick marks stay.
        EXPECT_EQ(Cosmetics(), 2) << Out();
    }
}

TEST_F(ParallelDim, SurfacesAndPlanes)
{
    // Two parallel planar surfaces: at the picked points, along the first one's normal.
    {
        KxsrfPARALdistDIM op;
        Put(op, 0, PlanePick(Plane(0)));
        Put(op, 0, PlanePick(Plane(3)));
        Click(op, 1, 15, 1);
        op.Execute();
        Check(Dims(), 3.0, KxdimGENinfo::SrfParallel);
        const auto* gen = Dims()[0]->GenInfo();
        ASSERT_EQ(gen->vectors.size(), 9u);
        EXPECT_NEAR(std::fabs(gen->vectors[8]), 1.0, 1e-9); // the first normal
    }
    // A plane and a cylinder face: the cylinder's pick moves to its top line first.
    {
        for (KxdbDIMENSION* d : Dims())
            model.DeleteEnt(d);
        KxClearDispItems();
        const double C[3] = {0, 0, 5}, D[3] = {1, 0, 0}, R[3] = {0, 1, 0};
        KxgeomBOX axial(3);
        const double lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
        axial.AddPt(lo);
        axial.AddPt(hi);
        KxrPTR<KxgeomBSPLsrf> cyl = KxCylBsplSrf(2.0, C, D, R, axial, false);
        ASSERT_TRUE(cyl);
        auto* surface = new KxdbTOPbsplSRF(cyl.get(), &model);
        double uv[2] = {0, 0}, p[3], n[3];
        bool found = false;
        for (int i = 0; i < 200 && !found; ++i) {
            uv[0] = cyl->RangeStart(0) + (cyl->RangeEnd(0) - cyl->RangeStart(0)) * i / 200.0;
            uv[1] = 0.5 * (cyl->RangeStart(1) + cyl->RangeEnd(1));
            int kind = 0;
            cyl->UnitNormal(uv[0], uv[1], p, n, kind, nullptr);
            found = n[2] > 0.65 && n[2] < 0.85;
        }
        ASSERT_TRUE(found);
        KxsrfplPARALdistDIM op;
        PutPlane(op, {0, 0, 0}, {0, 0, 1});
        Put(op, 1, Pick(surface, p, 32, uv[0], uv[1]));
        Click(op, 2, 15, 1);
        op.Execute();
        Check(Dims(), 7.0, KxdimGENinfo::SrfParallel);
        ASSERT_EQ(Cosmetics(), 1);
        auto* mark = dynamic_cast<KxcosmeticPOINT*>((*KxGetDispItems().cosmetics)[0]);
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR(mark->point[2], 7.0, 1e-6);
    }
}

TEST_F(ParallelDim, CurvesAgainstSurfacesAndPlanes)
{
    struct CASE {
        const char* name;
        bool plane; // the plane command, else the surface one
        bool circle;
        EXPECTED expected;
    };
    const double e0[3] = {-1, 2, 3}, e1[3] = {4, 5, 3};
    for (const CASE& c :
         {CASE{"surface and a parallel edge", false, false, {62629, KxdimGENinfo::CrvSrfParallel, 3}},
          CASE{"surface and a circle above it", false, true, {62630, KxdimGENinfo::SrfParallel, 4}},
          CASE{"plane and a parallel edge", true, false, {62637, KxdimGENinfo::CrvSrfParallel, 3}},
          CASE{"plane and a circle above it", true, true, {62638, KxdimGENinfo::SrfParallel, 4}}}) {
        SCOPED_TRACE(c.name);
        for (KxdbDIMENSION* d : Dims())
            model.DeleteEnt(d);
        KxClearDispItems();
        text.str("");
        std::unique_ptr<Kxoper> op;
        if (c.plane) {
            op = std::make_unique<KxcrvplPARALdistDIM>();
            PutPlane(*op, {0, 0, 0}, {0, 0, 1});
        } else {
            op = std::make_unique<KxcrvsrfPARALdistDIM>();
            Put(*op, 0, PlanePick(Plane(0)));
        }
        Put(*op, 1, c.circle ? ArcPick(4, 1, 0, 2 * kPi, 0.1) : LinePick(e0, e1, 0.3));
        Click(*op, 2, 15, 1);
        const int32_t marks = Cosmetics();
        op->Execute();
        Check(Dims(), c.expected.value, c.expected.genKind);
        EXPECT_TRUE(Said(c.expected.info)) << Out();
        EXPECT_EQ(Cosmetics(), marks) << Out();
    }
}

// The value is the point's distance from the plane, wherever the plane's origin lies and
// wherever the click is.
TEST_F(ParallelDim, APointAndAPlane)
{
    struct CASE {
        std::vector<double> origin;
        double z, clickX, expected;
    };
    for (const CASE& c : {CASE{{0, 0, 0}, 3, 10, 3}, CASE{{5, -4, 1}, -2, -7, 3}, CASE{{2, 2, 2}, 2, 0, 0}}) {
        for (KxdbDIMENSION* d : Dims())
            model.DeleteEnt(d);
        KxpntplPARALdistDIM op;
        PutPlane(op, c.origin, {0, 0, 2});
        Put(op, 1, VertexItem(1, 2, c.z));
        Click(op, 2, c.clickX, 5);
        op.Execute();
        Check(Dims(), c.expected, KxdimGENinfo::SrfParallel);
    }
}

// Degenerate or unparallel picks make no dimension; the two-curve command says so.
TEST_F(ParallelDim, NoParallelDistanceMakesNoDimension)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {10, 0, 0}, b0[3] = {0, 0, 3}, b1[3] = {0, 10, 3};
    KxcrvPARALdistDIM op;
    Put(op, 0, LinePick(a0, a1, 0.5));
    Put(op, 0, LinePick(b0, b1, 0.5));
    Click(op, 1, 20, 1);
    op.Execute();
    EXPECT_TRUE(Dims().empty());
    EXPECT_TRUE(Said(62636)) << Out();

    text.str("");
    KxsrfPARALdistDIM planes;
    Put(planes, 0, PlanePick(Plane(0)));
    Put(planes, 0, VertexItem(0, 0, 0));
    Click(planes, 1, 20, 1);
    planes.Execute();
    EXPECT_TRUE(Dims().empty());
    EXPECT_TRUE(Said(62608)) << Out();
}

TEST_F(ParallelDim, TheMenuReachesTheSixCommands)
{
    int found = 0;
    for (const KxmenuCMD& m : KxDimensionMenuItems()) {
        if (std::string(m.submenu) != "平行距離")
            continue;
        ++found;
        std::unique_ptr<Kxoper> op = KxCreateOperByID(KxDimensionCommandOfMenu(m.menuId));
        ASSERT_NE(op, nullptr) << m.caption;
        EXPECT_EQ(op->opId, 61317 + found - 1) << m.caption;
    }
    EXPECT_EQ(found, 6);
}
