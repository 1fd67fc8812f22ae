#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kxtest;

namespace
{

// Every use of the loop ends where the next one starts, in 3D and (with pcurves) in (u, v).
void ExpectClosedLoop(const KxdbLOOP& loop, const char* what)
{
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop.Ring());
    while (KxdbEDGEuse* eu = it.NextItem()) {
        KxdbEDGEuse* next = eu->GetNextInLoop();
        EXPECT_EQ(eu->EndVtx(), next->StartVtx()) << what;
        if (eu->HasPcurvesP() && next->HasPcurvesP()) {
            double p[2], q[2];
            eu->PcurveEndPt(p);
            next->PcurveStartPt(q);
            EXPECT_NEAR(p[0], q[0], 1e-9) << what;
            EXPECT_NEAR(p[1], q[1], 1e-9) << what;
        }
    }
}

// The surface point of each use's pcurve at its middle lies on the edge curve there.
void ExpectPcurvesOnEdges(const KxdbLOOP& loop, const KxgeomBSPLsrf& srf)
{
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop.Ring());
    while (KxdbEDGEuse* eu = it.NextItem()) {
        const KxgeomBSPLcrv* c = eu->GetEdge()->Crv();
        const double t = 0.5 * (c->RangeStart() + c->RangeEnd());
        double uv[2], s[3], x[3];
        Kxtolerances tol;
        ASSERT_EQ(eu->CrvParamToUv(t, tol, uv), 0);
        srf.EvalDerivsUV(uv, 0, s, nullptr, false);
        c->EvalDerivs(t, 0, x, false, false);
        EXPECT_NEAR(std::hypot(s[0] - x[0], s[1] - x[1], s[2] - x[2]), 0.0, 1e-9);
    }
}

// A unit square face with its natural loop, sizes taken as absolute.
struct UnitSquare {
    KxdbMODEL model;
    Kxtolerances tol;
    KxtolSIZEscope size{tol, 1.0};
    KxrPTR<KxdbFACE> face{KxdbFACE::NewFromSrf(Plane(1.0).get(), tol, model.NameTable())};
};

int EdgeCount(const KxdbBODY& body)
{
    int32_t free = 0;
    return body.CountEdges(free);
}

} // namespace

TEST(EdgeSplit, ParametersInAnyOrderOnAFaceWithPcurves)
{
    for (const std::vector<double>& fractions :
         {std::vector<double>{0.25, 0.75}, std::vector<double>{0.75, 0.25}}) {
        KxdbMODEL model;
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> srf = Plane(2.0);
        KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
        KxdbLOOP* loop = face->FirstLoop();
        KxdbEDGE* edge = loop->Ring().Head()->item->GetEdge();
        const KxgeomBSPLcrv* c = edge->Crv();
        std::vector<double> t;
        for (double f : fractions)
            t.push_back(c->RangeStart() + f * (c->RangeEnd() - c->RangeStart()));
        std::vector<KxdbVERTEX*> vertices;
        std::vector<KxdbEDGE*> edges;
        EXPECT_TRUE(edge->SplitAtParams(t, &model, tol, &vertices, &edges));
        EXPECT_EQ(vertices.size(), 2u);
        EXPECT_EQ(edges.size(), 3u);
        EXPECT_EQ(loop->EuCount(), 6);
        EXPECT_NEAR(vertices[0]->Point()[0], 0.5, 1e-12);
        EXPECT_NEAR(vertices[1]->Point()[0], 1.5, 1e-12);
        ExpectClosedLoop(*loop, "plane");
        ExpectPcurvesOnEdges(*loop, *srf);
    }
}

// A use whose pcurve stops short of its edge cannot have it cut where the edge is split: the
// pieces get pcurves of their own that still lie on their edges and close the loop.
TEST(EdgeSplit, PiecesOfAPcurveCutPastItsEndAreProjectedAgain)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf = Plane(2.0);
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
    KxdbLOOP* loop = face->FirstLoop();
    KxdbEDGEuse* eu = loop->Ring().Head()->item;
    KxdbEDGE* edge = eu->GetEdge();
    const KxgeomBSPLcrv* c = edge->Crv();
    const double a = c->RangeStart(), b = c->RangeEnd();
    double start[3] = {0, 0, 0}, mid[3] = {0, 0, 0};
    eu->PcurveStartPt(start);
    ASSERT_EQ(eu->CrvParamToUv(0.5 * (a + b), tol, mid), 0);
    eu->FreePcurves();
    eu->AddPcurve(KxBsplLineSeg(start, mid, 1, 2).get());
    eu->ReparamPcurves();
    // Three quarters along the use.
    const double t = eu->Sense() == 0 ? a + 0.75 * (b - a) : a + 0.25 * (b - a);
    EXPECT_TRUE(edge->SplitAtParams({t}, &model, tol));
    EXPECT_EQ(loop->EuCount(), 5);
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
    while (KxdbEDGEuse* u = it.NextItem())
        EXPECT_TRUE(u->HasPcurvesP());
    ExpectClosedLoop(*loop, "stale pcurve");
    ExpectPcurvesOnEdges(*loop, *srf);
}

TEST(EdgeSplit, BothUsesOfAClosedBodyStayInLoopOrder)
{
    Cube cube;
    KxdbEDGE* edge = cube.edges.begin()->second.get();
    ASSERT_NE(edge->RepEu()->GetPartner(), nullptr);
    EXPECT_NE(edge->RepEu()->Sense(), edge->RepEu()->GetPartner()->Sense());
    Kxtolerances tol;
    EXPECT_TRUE(edge->SplitAtParams({0.5, 0.2, 0.8}, &cube.model, tol));
    EXPECT_EQ(EdgeCount(*cube.body), 15);
    int32_t free = -1;
    cube.body->CountEdges(free);
    EXPECT_EQ(free, 0);
    for (const auto& f : cube.faces)
        ExpectClosedLoop(*f->FirstLoop(), "cube");
}

TEST(EdgeSplit, ParameterAtTheStartChangesNothing)
{
    Cube cube;
    KxdbEDGE* edge = cube.edges.begin()->second.get();
    Kxtolerances tol;
    EXPECT_FALSE(edge->SplitAtParams({edge->Crv()->RangeStart()}, &cube.model, tol));
    EXPECT_EQ(EdgeCount(*cube.body), 12);
}

TEST(LoopSplit, AtAPoint)
{
    struct CASE {
        const char* name;
        double p[3];
        bool split;
        int uses;
    } cases[] = {
        {"at a vertex", {0, 0, 0}, false, 4},
        {"on an edge", {0.5, 0, 0}, true, 5},
        {"off the edges", {0.5, 0.5, 0}, false, 4},
    };
    for (const CASE& c : cases) {
        UnitSquare sq;
        KxdbMODEL& model = sq.model;
        Kxtolerances& tol = sq.tol;
        KxdbLOOP* loop = sq.face->FirstLoop();
        EXPECT_EQ(loop->SplitAtPt(c.p, &model, 1e-6, tol), c.split) << c.name;
        EXPECT_EQ(loop->EuCount(), c.uses) << c.name;
        ExpectClosedLoop(*loop, c.name);
    }
}

TEST(LoopSplit, AtCrossingCurves)
{
    struct CASE {
        const char* name;
        double angleDeg;
        bool strict, answer;
        int uses;
    } cases[] = {
        {"steep, strict", 45, true, false, 6},
        {"grazing, strict", 30, true, true, 4},
        {"grazing, not strict", 30, false, false, 6},
    };
    for (const CASE& c : cases) {
        UnitSquare sq;
        KxdbMODEL& model = sq.model;
        Kxtolerances& tol = sq.tol;
        KxdbLOOP* loop = sq.face->FirstLoop();
        // A line from below the square crossing the bottom side at the angle and leaving
        // through the right side at its complement.
        const double a = c.angleDeg * M_PI / 180.0;
        const double x0 = 0.7 - 0.3 / std::tan(a);
        const double p0[3] = {x0, -0.3, 0}, p1[3] = {x0 + 1.5 * std::cos(a), -0.3 + 1.5 * std::sin(a), 0};
        KxrPTR<KxgeomBSPLcrv> cut = KxBsplLineSeg(p0, p1, 1, 3);
        EXPECT_EQ(loop->SplitAtCrvs(1, *cut, nullptr, &model, c.strict, tol), c.answer) << c.name;
        EXPECT_EQ(loop->EuCount(), c.uses) << c.name;
        ExpectClosedLoop(*loop, c.name);
    }
}
