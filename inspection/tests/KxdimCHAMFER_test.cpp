// The chamfer and fillet dimension on small prisms: the section across the picked blend face,
// its legs and radius, the refusals, and the corner rule alone.
#include "inspection/KxdimCHAMFER.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxsrfBDRYstat.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/KxoperREGISTRY.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxpickPOINT.h"
#include "inspection/tests/KxdimTEST.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdimGENinfo.h"
#include "model/KxdrawPATH.h"
#include "foundation/KxviewMATRIX.h"
#include "platform/KxwideTEXT.h"
#include "inspection/tests/KxchamferFIXTURE.h"

namespace
{

using kxchamfertest::Prism;
using kxchamfertest::Side;

constexpr double kH = 5.0;

// The square [0, 10]^2 whose corner at (10, 10) is cut by a chamfer (arc false) or rounded by a
// fillet of radius r; the blend is side 2.
std::vector<Side> Blended(double r, bool arc, bool skewed = false)
{
    return {{0, 0}, {10, 0}, {10, 10 - r, arc, 10 - r, 10 - r, skewed}, {10 - r, 10}, {0, 10}};
}

class ChamferDim : public KxdimTEST
{
  protected:
    // Picks the face at the middle of its parameter box (along the path, placed by its transform)
    // and runs the command.
    void Run(KxdbFACE* face, const KxdrawPATH* path = nullptr)
    {
        const KxgeomBSPLsrf* srf = face->GetSurface();
        KxchamferDIM op;
        auto* item = new KxpickFACEpt(face, path, face->GetSurface());
        item->param[0] = 0.5 * (srf->RangeStart(0) + srf->RangeEnd(0));
        item->param[1] = 0.5 * (srf->RangeStart(1) + srf->RangeEnd(1));
        srf->EvalDerivs(item->param[0], item->param[1], 0, item->point, nullptr, false);
        if (const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(path))
            xf->XformPt(item->point);
        Put(op, 0, item);
        EXPECT_FALSE(op.Execute());
    }
    // A row of a table on a model of its own: the model made current, the message text and the
    // cosmetics emptied.
    void Fresh(KxdbMODEL& m)
    {
        KxResetModelHolder(&m);
        KxClearDispItems();
        KxGetDispItems().textScale = 1.0 / 18.0;
        text.str("");
    }
    static double ValueOf(KxdbDIMENSION& d)
    {
        int32_t kind = -1;
        return KxAttriFindKind(d.Attributes(), "lndim", kind).d;
    }
};

} // namespace

TEST_F(ChamferDim, LegsAndRadiusOfBlends)
{
    struct Row {
        const char* what;
        double leg;
        bool fillet;
        std::vector<std::string> texts;
        bool skewed = false;
    };
    const Row rows[] = {
        {"45-degree chamfer of leg 2", 2.0, false, {"2.00", "2.00"}},
        {"fillet of radius 2", 2.0, true, {"2.00", "2.00", "R 2.00"}},
        {"45-degree chamfer of leg 3", 3.0, false, {"3.00", "3.00"}},
        // The iso-lines through the pick run from one side edge to the other at different
        // heights: the section comes from the two nearest edges.
        {"chamfer whose parameter lines run askew", 2.0, false, {"2.00", "2.00"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KxdbMODEL m;
        Fresh(m);
        {
            Prism prism(m, Blended(row.leg, row.fillet, row.skewed), kH);
            Run(prism.sideFaces[2]);
            const std::vector<KxdbDIMENSION*> dims = DimsOf(m);
            ASSERT_EQ(dims.size(), row.texts.size()) << Out();
            for (size_t k = 0; k < dims.size(); ++k)
                EXPECT_EQ(TextOf(*dims[k]), row.texts[k]);
            for (size_t k = 0; k < 2; ++k) {
                KxdbDIMENSION& leg = *dims[k];
                EXPECT_EQ(leg.Subtype(), KxdbDIMENSION::Linear);
                EXPECT_NEAR(ValueOf(leg), row.leg, 1e-6);
                ASSERT_NE(leg.GenInfo(), nullptr);
                const KxdimGENinfo& gen = *leg.GenInfo();
                EXPECT_EQ(gen.KindCode(), KxdimGENinfo::Chamfer);
                ASSERT_EQ(gen.vectors.size(), 9u);
                // The corner is the square's corner at the pick's height; the normal is vertical.
                EXPECT_NEAR(gen.vectors[3], 10, 1e-6);
                EXPECT_NEAR(gen.vectors[4], 10, 1e-6);
                EXPECT_NEAR(gen.vectors[5], kH / 2, 1e-6);
                EXPECT_NEAR(std::fabs(gen.vectors[8]), 1, 1e-9);
                // The leg runs along a side of the square toward the corner.
                const double* E = gen.vectors.data();
                EXPECT_NEAR(std::min(std::fabs(E[0] - 10), std::fabs(E[1] - 10)), 0, 1e-6);
                for (int i = 0; i < 3; ++i)
                    EXPECT_DOUBLE_EQ(gen.placement[0][i], E[i]);
            }
            if (row.fillet) {
                KxdbDIMENSION& rad = *dims[2];
                EXPECT_EQ(rad.Subtype(), KxdbDIMENSION::Radius);
                EXPECT_NEAR(ValueOf(rad), row.leg, 1e-6);
                ASSERT_NE(rad.GenInfo(), nullptr);
                EXPECT_EQ(rad.GenInfo()->KindCode(), KxdimGENinfo::Radius);
                ASSERT_FALSE(rad.GenInfo()->bytes.empty());
                EXPECT_EQ(rad.GenInfo()->bytes[0], 1); // a true arc
                // Placed five arrow lengths outside the picked point, away from the centre.
                const double* ray = rad.GenInfo()->placement[0];
                const double c = 10 - row.leg;
                EXPECT_GT(std::hypot(ray[0] - c, ray[1] - c), row.leg + 1e-3);
            }
            EXPECT_EQ(Cosmetics(), 2); // the picked point and the corner leader
        }
        Fresh(model);
    }
}

TEST_F(ChamferDim, NearlyTangentOrOppositeNeighboursAreRefused)
{
    struct Row {
        const char* what;
        std::vector<Side> profile;
        int face;
    };
    const Row rows[] = {
        // The faces beside the blend turn by ten degrees; their sections meet close by.
        {"nearly tangent",
         {{0, 0},
          {10, 0},
          {10, 5},
          {10.2, 6},
          {10.2 + 4 * std::sin(M_PI / 18), 6 + 4 * std::cos(M_PI / 18)},
          {0, 10}},
         2},
        // A thin wall: the faces beside its end face look opposite ways, and so do top and bottom.
        {"opposite", {{0, 0}, {10, 0}, {10, 0.5}, {0, 0.5}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KxdbMODEL m;
        Fresh(m);
        {
            Prism prism(m, row.profile, kH);
            Run(prism.sideFaces[size_t(row.face)]);
            EXPECT_TRUE(DimsOf(m).empty());
            EXPECT_NE(Out().find("寸法を作成できません"), std::string::npos) << Out();
            EXPECT_EQ(Cosmetics(), 1); // the picked point stays
        }
        Fresh(model);
    }
}

TEST_F(ChamferDim, PlanarChamferByItsNearestEdges)
{
    Prism prism(model, Blended(2, false), kH);
    KxdbFACE* face = prism.sideFaces[2];
    const KxgeomBSPLsrf* srf = face->GetSurface();
    const double uv[2] = {0.5 * srf->RangeEnd(0), 0.5 * srf->RangeEnd(1)};
    EXPECT_TRUE(srf->GetSrfBdryStat(KxGetTolerances()).planar);
    KxchamferCROSSING c[2];
    ASSERT_TRUE(KxchamferDIM::NearestLoopEdges(*face, uv, c));
    // The two vertical sides of the chamfer (the second and fourth use), at the pick's height.
    EXPECT_EQ(std::min(c[0].index, c[1].index), 1);
    EXPECT_EQ(std::max(c[0].index, c[1].index), 3);
    for (const KxchamferCROSSING& x : c)
        EXPECT_NEAR(x.uv[1], uv[1], 1e-6);
    KxchamferSECTION s;
    ASSERT_TRUE(KxchamferDIM::SectionByNearestEdges(*face, nullptr, uv, s));
    EXPECT_NEAR(s.K[0], 10, 1e-6);
    EXPECT_NEAR(s.K[1], 10, 1e-6);
    EXPECT_NEAR(s.K[2], kH / 2, 1e-6);
    // The iso-lines give the same section, across u.
    KxchamferSECTION t;
    ASSERT_TRUE(KxchamferDIM::SectionByIsoLines(*face, nullptr, uv, t));
    EXPECT_EQ(t.side, 0);
    EXPECT_NEAR(std::hypot(t.K[0] - 10, t.K[1] - 10), 0, 1e-6);
}

TEST_F(ChamferDim, LegDimensionIsLaidOutAgainFromItsRecord)
{
    Prism prism(model, Blended(2, false), kH);
    Run(prism.sideFaces[2]);
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 2u);
    auto* leg = dynamic_cast<KxdbLINEARdimension*>(dims[0]);
    ASSERT_NE(leg, nullptr);
    const double p1 = leg->leaders[0].points.Count() > 0 ? leg->leaders[0].points.Data()[0] : 0.0;
    leg->texts.Clear();
    leg->leaders[0] = KxleaderREC();
    KxRegenerateDim(*leg->GenInfo(), *leg);
    EXPECT_EQ(TextOf(*leg), "2.00");
    ASSERT_GT(leg->leaders[0].points.Count(), 0);
    EXPECT_DOUBLE_EQ(leg->leaders[0].points.Data()[0], p1);
    EXPECT_EQ(leg->witnessCount, 2);
}

TEST(ChamferCorner, NormalsAndLines)
{
    const double eps = 1e-6, reach = 100;
    const double E1[3] = {10, 8, 0}, E2[3] = {8, 10, 0};
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    auto unit = [](double deg, double* out) {
        out[0] = std::cos(deg * M_PI / 180);
        out[1] = std::sin(deg * M_PI / 180);
        out[2] = 0;
    };
    double K[3];
    ASSERT_TRUE(KxChamferCorner(E1, x, E2, y, eps, reach, K));
    EXPECT_NEAR(K[0], 10, 1e-12);
    EXPECT_NEAR(K[1], 10, 1e-12);
    // The signs of the normals do not matter.
    const double mx[3] = {-1, 0, 0};
    ASSERT_TRUE(KxChamferCorner(E1, mx, E2, y, eps, reach, K));
    EXPECT_NEAR(K[0], 10, 1e-12);

    struct Row {
        const char* what;
        double degrees; // of the second normal from the x axis
        bool made;
    };
    const Row rows[] = {
        {"16 degrees apart", 16, true},   {"14 degrees apart", 14, false},   {"parallel", 0, false},
        {"164 degrees apart", 164, true}, {"166 degrees apart", 166, false}, {"opposite", 180, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        double g[3];
        unit(row.degrees, g);
        // E2 on the line through (10, 10) along the second face.
        double e2[3];
        const double t[3] = {-g[1], g[0], 0};
        for (int i = 0; i < 3; ++i)
            e2[i] = (i < 2 ? 10.0 : 0.0) + 0.5 * t[i];
        EXPECT_EQ(KxChamferCorner(E1, x, e2, g, eps, reach, K), row.made);
    }

    // Lines that pass each other: the leg ends at different heights.
    const double high[3] = {8, 10, 1};
    EXPECT_FALSE(KxChamferCorner(E1, x, high, y, eps, reach, K));
    // A corner beyond the model's reach.
    EXPECT_FALSE(KxChamferCorner(E1, x, E2, y, eps, 1.5, K));
}

TEST_F(ChamferDim, CommandIsOnTheDimensionMenu)
{
    EXPECT_EQ(KxDimensionCommandOfMenu(33169), 63000);
    std::unique_ptr<Kxoper> op = KxCreateOperByID(63000);
    ASSERT_NE(op, nullptr);
    EXPECT_NE(dynamic_cast<KxchamferDIM*>(op.get()), nullptr);
    EXPECT_EQ(op->opId, 63000);
}

// A chamfer made as a face of its own: its edges are free, so the faces beyond them are the
// square's sides that come nearest to the boundary points.
TEST_F(ChamferDim, AFreeChamferFindsTheFacesOfAnotherBody)
{
    Prism square(model, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kH);
    KxdbFACE* chamfer = kxchamfertest::Sheet(model, {10, 8, 0}, {-2, 2, 0}, {0, 0, kH});
    Run(chamfer);
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 2u) << Out();
    for (KxdbDIMENSION* d : dims) {
        EXPECT_EQ(TextOf(*d), "2.00");
        ASSERT_NE(d->GenInfo(), nullptr);
        EXPECT_NEAR(d->GenInfo()->vectors[3], 10, 1e-6);
        EXPECT_NEAR(d->GenInfo()->vectors[4], 10, 1e-6);
    }
}

// The nearest face: within its box widened by the tolerance and within twice the tolerance of
// it, the face itself left out.
TEST_F(ChamferDim, NearestFaceOfTheModel)
{
    Prism square(model, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kH);
    KxdbFACE* east = square.sideFaces[1]; // x = 10
    const double eps = 1e-4;
    struct Row {
        const char* what;
        double p[3];
        const KxdbFACE* self;
        bool found;
    };
    const Row rows[] = {
        {"on the face", {10, 4, 2}, nullptr, true},
        {"just off it", {10 + 0.5 * eps, 4, 2}, nullptr, true},
        // Farther off than the face's box widened by the tolerance.
        {"off its box", {10 + 1.5 * eps, 4, 2}, nullptr, false},
        // Past the square's corner edge, off the boxes of both faces that meet there.
        {"beyond its edge", {10, 10 + 3 * eps, 2}, nullptr, false},
        {"the face left out", {10, 4, 2}, east, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KxgeomBSPLsrf* srf = nullptr;
        double uv[2] = {-1, -1};
        ASSERT_EQ(KxNearestFaceInModel(model, row.self, row.p, eps, srf, uv), row.found);
        if (!row.found)
            continue;
        EXPECT_EQ(srf, east->GetSurface());
        double q[3];
        srf->EvalDerivs(uv[0], uv[1], 0, q, nullptr, false);
        EXPECT_NEAR(q[1], 4, 1e-6);
        EXPECT_NEAR(q[2], 2, 1e-6);
    }
}

// A fillet picked in an assembly: the legs, the corner and the radius's centre stand where the
// assembly's placement puts the part.
TEST_F(ChamferDim, APickInAnAssemblyIsDimensionedWherePlaced)
{
    Prism prism(model, Blended(2, true), kH);
    auto* group = new KxdbINSTgroup(model.NameTable(), u"G"); // the instance counts it
    group->AddEnt(prism.body);
    auto* assembly = new KxdbINSTANCE(group, &model, u"A"); // the model's table holds it
    const KxviewMATRIX turn(M_PI / 2, 2);
    assembly->Transform(turn);
    assembly->Transform(KxviewMATRIX(100, 0, 0));
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    path->Append(assembly);
    Run(prism.sideFaces[2], path.get());
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 3u) << Out();
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(path.get());
    ASSERT_TRUE(xf);
    double K[3] = {10, 10, kH / 2}, C[3] = {8, 8, kH / 2};
    xf->XformPt(K);
    xf->XformPt(C);
    for (int k = 0; k < 2; ++k) {
        ASSERT_NE(dims[size_t(k)]->GenInfo(), nullptr);
        const std::vector<double>& v = dims[size_t(k)]->GenInfo()->vectors;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[size_t(3 + i)], K[i], 1e-6);
        EXPECT_NEAR(std::hypot(v[0] - K[0], v[1] - K[1]), 2, 1e-6);
    }
    ASSERT_NE(dims[2]->GenInfo(), nullptr);
    const std::vector<double>& r = dims[2]->GenInfo()->vectors;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[size_t(i)], C[i], 1e-6);
    EXPECT_NEAR(std::fabs(r[5]), 1, 1e-9); // the axis stays vertical
}

// The leg layout: the dimension line on the leg, reading left to right on the screen, a tick at
// each end, the text where the view ray passes the leg (inside between a tenth and nine tenths,
// on a leg long enough beside the text and the arrows).
TEST_F(ChamferDim, LegLayout)
{
    KxdimLAYOUT sizes;
    KxDimLayoutInit(sizes, -1);
    const double h = sizes.textHeight;
    struct Row {
        const char* what;
        double E[3];
        double rayPoint[3];
        double reading; // the text's x axis along x: +1 or -1
        bool inside;
    };
    const Row rows[] = {
        {"ray through the leg end", {40, 0, 0}, {40, 0, 50}, 1, false},
        {"ray through the middle", {40, 0, 0}, {20, 3, 50}, 1, true},
        {"leg to the left", {-40, 0, 0}, {-20, 3, 50}, 1, true},
        {"ray near the corner", {40, 0, 0}, {2, 3, 50}, 1, false},
        {"leg up the screen", {0, 40, 0}, {3, 20, 50}, 0, true},
    };
    const double K[3] = {0, 0, 0}, B[3] = {0, 0, -1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KxscreenRAY ray;
        std::copy_n(row.rayPoint, 3, ray.point);
        KxrPTR<KxdbLINEARdimension> dim = KxBuildChamferLegDim(&model, row.E, K, B, ray, nullptr, -1);
        ASSERT_TRUE(dim);
        ASSERT_EQ(dim->texts.Count(), 1);
        EXPECT_EQ(TextOf(*dim), "40.00");
        const KxtextBLOCK& t = dim->texts[0];
        if (row.reading != 0)
            EXPECT_NEAR(t.frame.xAxis[0], row.reading, 1e-12);
        // The text lies in the section's plane, facing the viewer.
        double n[3];
        KxCrossProduct(n, t.frame.xAxis, t.frame.yAxis);
        EXPECT_NEAR(n[2], 1, 1e-12);
        // Where along the leg the text begins: between the ends when inside.
        const double length = 40;
        double along = 0;
        for (int i = 0; i < 3; ++i)
            along += (t.frame.origin[i] - K[i]) * row.E[i] / length;
        EXPECT_EQ(along > 0 && along < length, row.inside) << along;
        // The ticks across the leg at its end and at the corner, half the offset either side.
        ASSERT_EQ(dim->witnessCount, 2);
        const double offset = std::min(h, length / 2);
        for (int k = 0; k < 2; ++k) {
            const KxwitnessREC& w = dim->witness[k];
            ASSERT_EQ(w.PointCount(), 3);
            EXPECT_NEAR(w.Pt(1)[1], -offset / 2, 1e-12);
            EXPECT_NEAR(w.Pt(2)[1], offset / 2, 1e-12);
            const double* at = k == 0 ? row.E : K;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(w.placement.At(i, 3), at[i], 1e-12);
        }
    }
    // No leg: no dimension.
    KxscreenRAY ray;
    EXPECT_FALSE(KxBuildChamferLegDim(&model, K, K, B, ray, nullptr, -1));
}

// A blend that is no circle: the legs still meet at the corner, and the radius shown is the
// radius of curvature at the pick ("Rc"), larger than the circle's at the blend's flatter middle.
TEST_F(ChamferDim, AnEllipticBlendShowsItsRadiusOfCurvature)
{
    std::vector<Side> profile = Blended(2, true);
    profile[2].weight = 0.4;
    Prism prism(model, profile, kH);
    Run(prism.sideFaces[2]);
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 3u) << Out();
    EXPECT_EQ(TextOf(*dims[0]), "2.00");
    EXPECT_EQ(TextOf(*dims[1]), "2.00");
    EXPECT_EQ(TextOf(*dims[2]).rfind("Rc ", 0), 0u) << TextOf(*dims[2]);
    EXPECT_GT(ValueOf(*dims[2]), 2.1);
    ASSERT_NE(dims[2]->GenInfo(), nullptr);
    ASSERT_FALSE(dims[2]->GenInfo()->bytes.empty());
    EXPECT_EQ(dims[2]->GenInfo()->bytes[0], 0);
}
