// Edge measures against the faces (gap through the pcurves, distance by projection, tangency of
// the two faces) and the stitching steps: merging a free edge into another, collapsing an edge.
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kxtest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

double Dist(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A unit square face (origin O, sides along U and V) with its natural loop and pcurves.
KxrPTR<KxdbFACE> Square(const double* O, const double* U, const double* V, Kxtolerances& tol,
                        KxdbMODEL& model)
{
    KxrPTR<KxgeomBSPLsrf> s = KxgeomBSPLsrf::MakeRectangle(O, 1.0, U, 1.0, V);
    return KxdbFACE::NewFromSrf(s.get(), tol, model.NameTable());
}

// The edge of the face whose curve passes nearest to p at its middle.
KxdbEDGE* EdgeNear(KxdbFACE& face, const double* p)
{
    KxdbEDGE* best = nullptr;
    double bestDist = 1e300;
    KxtopoWALK walk(face);
    while (KxdbEDGE* e = walk.NextEdge()) {
        const KxgeomBSPLcrv* c = e->Crv();
        double m[3];
        c->EvalDerivs(0.5 * (c->RangeStart() + c->RangeEnd()), 0, m, false, false);
        if (Dist(m, p) < bestDist) {
            bestDist = Dist(m, p);
            best = e;
        }
    }
    return best;
}

// The edge's curve replaced by a copy moved by d at its start and by d + tilt at its end,
// linearly along the parameter in between (through the Greville abscissae).
void MoveCrv(KxdbEDGE& e, const double* d, const double* tilt)
{
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(*e.Crv()));
    const int p = c->Knots().degree;
    const double a = c->RangeStart(), b = c->RangeEnd();
    for (int i = 0; i <= c->Knots().n; ++i) {
        double g = 0.0;
        for (int k = 1; k <= p; ++k)
            g += c->Knots().knots[i + k];
        g = p > 0 ? g / p : a;
        const double f = (g - a) / (b - a);
        double* P = c->Ctlpts() + static_cast<size_t>(i) * static_cast<size_t>(c->Stride());
        for (int k = 0; k < 3; ++k)
            P[k] += d[k] + f * tilt[k];
    }
    e.SetCrv(c.get());
}

// The square in the plane z = 0 from (0, 0) to (1, 1), the one face of a body.
struct ONEface {
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face;
    KxrPTR<KxdbBODY> body;
    ONEface()
    {
        const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        face = Square(O, U, V, tol, model);
        body.reset(new KxdbBODY(face.get(), &model));
    }
};

} // namespace

// The gap through the pcurves and the distance by projection of one square face's edge along
// y = 0 and of the seam of a full cylinder, moved off their surfaces by known amounts.
TEST(KxdbEDGEmeasure, GapAndDistanceOfMovedEdges)
{
    struct CASE {
        const char* name;
        bool cylinder;
        double move[3], tilt[3];
        int uses;
        bool dropPcurves;
        double gap, dist;
    };
    // Tilted by h at the end the curve rises linearly; the last sample (6/7) gives 6h/7, the end
    // itself is never sampled.
    const CASE cases[] = {
        {"on the surface", false, {0, 0, 0}, {0, 0, 0}, KxdbEDGE::kRepUse, false, 0.0, 0.0},
        {"lifted by 0.01", false, {0, 0, 0.01}, {0, 0, 0}, KxdbEDGE::kRepUse, false, 0.01, 0.01},
        {"lifted, both uses of a free edge",
         false,
         {0, 0, 0.01},
         {0, 0, 0},
         KxdbEDGE::kBothUses,
         false,
         0.01,
         0.01},
        {"tilted by 0.07", false, {0, 0, 0}, {0, 0, 0.07}, KxdbEDGE::kRepUse, false, 0.06, 0.06},
        {"partner of a free edge", false, {0, 0, 0.01}, {0, 0, 0}, KxdbEDGE::kPartnerUse, false, -1.0, -1.0},
        {"without pcurves", false, {0, 0, 0.01}, {0, 0, 0}, KxdbEDGE::kRepUse, true, -1.0, -1.0},
        {"cylinder seam pushed out by 0.02",
         true,
         {0.02, 0, 0},
         {0, 0, 0},
         KxdbEDGE::kPartnerUse,
         false,
         0.02,
         0.02},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxdbMODEL model;
        Kxtolerances tol;
        KxrPTR<KxdbFACE> face;
        double near[3];
        if (c.cylinder) {
            const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {1, 0, 0}, P1[3] = {1, 0, 1};
            face = KxdbFACE::NewFromSrf(KxRevolveLineFull(O, D, P0, P1).get(), tol, model.NameTable());
            near[0] = 1, near[1] = 0, near[2] = 0.5;
        } else {
            const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
            face = Square(O, U, V, tol, model);
            near[0] = 0.5, near[1] = 0, near[2] = 0;
        }
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
        KxdbEDGE* e = EdgeNear(*face, near);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->SeamP(), c.cylinder);
        MoveCrv(*e, c.move, c.tilt);
        if (c.dropPcurves)
            e->RepEu()->FreePcurves();
        EXPECT_NEAR(e->MaxSrfGap(c.uses, tol), c.gap, 1e-9);
        EXPECT_NEAR(e->MaxSrfDist(c.uses, tol), c.dist, 1e-7);
    }
}

// A "splSense" and "splPscs" on a use stand for its sense and pcurves while the gap is measured
// and are put back afterwards.
TEST(KxdbEDGEmeasure, GapTakesTheSplitStandIns)
{
    ONEface one;
    Kxtolerances& tol = one.tol;
    const double near[3] = {0.5, 0, 0};
    KxdbEDGE* e = EdgeNear(*one.face, near);
    KxdbEDGEuse* eu = e->RepEu();
    // Pcurves of a line 0.25 into the face: the gap to them is 0.25.
    KxpcurveLIST standIn;
    double a[2], b[2];
    eu->PcurveStartPt(a);
    eu->PcurveEndPt(b);
    const double A[3] = {a[0], a[1] + 0.25, 0}, B[3] = {b[0], b[1] + 0.25, 0};
    KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(A, B, 1, 2);
    const KxgeomBSPLcrv* own = eu->Pcurves().Head()->item;
    const double a0 = own->RangeStart(), a1 = own->RangeEnd();
    line->SetKnots(std::vector<double>{a0, a0, a1, a1});
    standIn.Append(line.get());
    KxAttriAdd(eu->Attributes(), "splPscs", KxattriPointer, KxattriVALUE::Pointer(&standIn));
    EXPECT_NEAR(e->MaxSrfGap(KxdbEDGE::kRepUse, tol), 0.25, 1e-9);
    EXPECT_EQ(eu->Pcurves().Head()->item, own);
    EXPECT_EQ(standIn.Head()->item, line.get());
    KxAttriRemove(eu->Attributes(), "splPscs");
    EXPECT_NEAR(e->MaxSrfGap(KxdbEDGE::kRepUse, tol), 0.0, 1e-12);
}

namespace
{

// Square A in the plane z = 0 from (0, 0) to (1, 1); square B from its edge x = 1 on, turned
// about that edge by angle degrees; B's edge merged into A's.
struct TWOfaces {
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> a, b;
    KxrPTR<KxdbBODY> body;
    KxdbEDGE* edgeA = nullptr;
    KxdbEDGE* edgeB = nullptr;
    bool flip = false;

    explicit TWOfaces(double angle)
    {
        const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        const double r = angle * kPi / 180.0;
        const double OB[3] = {1, 0, 0}, UB[3] = {std::cos(r), 0, std::sin(r)};
        a = Square(O, U, V, tol, model);
        b = Square(OB, UB, V, tol, model);
        body.reset(new KxdbBODY(a.get(), &model));
        KxdbSHELL* shell = body->Shells().Head()->item;
        shell->AddFace(b.get(), false);
        const double mid[3] = {1, 0.5, 0};
        edgeA = EdgeNear(*a, mid);
        edgeB = EdgeNear(*b, mid);
        double s1[3], s2[3];
        edgeA->Crv()->StartPt(s1);
        edgeB->Crv()->StartPt(s2);
        flip = Dist(s1, s2) > 0.5;
    }
};

} // namespace

TEST(KxdbEDGEmeasure, MergeIntoPairsTheUses)
{
    struct CASE {
        const char* name;
        double angle;
        bool keep;
        bool tangent;
    };
    const CASE cases[] = {
        {"coplanar, pcurves kept", 0.0, true, true},
        {"kinked by half a degree", 0.5, true, true},
        {"kinked by two degrees", 2.0, true, false},
        {"folded square, pcurves kept", 90.0, true, false},
        {"folded square, pcurves dropped", 90.0, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TWOfaces t(c.angle);
        ASSERT_TRUE(t.edgeA->FreeP());
        ASSERT_TRUE(t.edgeB->FreeP());
        KxrPTR<KxdbEDGEuse> u(t.edgeB->RepEu());
        const int32_t sense = u->Sense();
        KxrPTR<KxdbEDGE> keepB(t.edgeB);
        EXPECT_EQ(t.edgeB->MergeInto(t.flip, t.edgeA, c.keep), t.edgeA);
        // The use moved: the merged edge has two uses, paired, the old edge none.
        EXPECT_EQ(t.edgeB->RepEu(), nullptr);
        EXPECT_EQ(u->GetEdge(), t.edgeA);
        EXPECT_EQ(t.edgeA->RepEu()->GetPartner(), u.get());
        EXPECT_EQ(u->GetPartner(), t.edgeA->RepEu());
        EXPECT_FALSE(t.edgeA->FreeP());
        EXPECT_EQ(u->Sense(), t.flip ? 1 - sense : sense);
        // The loop of B still runs the same way: the use starts where its predecessor ends.
        EXPECT_LT(Dist(u->StartVtx()->Point(), u->GetPrevInLoop()->EndVtx()->Point()), 1e-12);
        EXPECT_EQ(u->HasPcurvesP(), c.keep);
        if (c.keep)
            EXPECT_NEAR(t.edgeA->MaxSrfGap(KxdbEDGE::kBothUses, t.tol), 0.0, 1e-9);
        else
            EXPECT_EQ(t.edgeA->MaxSrfGap(KxdbEDGE::kPartnerUse, t.tol), -1.0);
        double d = -5.0;
        EXPECT_EQ(t.edgeA->TangentFacesP(d, t.tol), c.tangent);
        if (c.keep)
            EXPECT_NEAR(d, 0.0, 1e-9);
        else
            EXPECT_EQ(d, -5.0); // a use without pcurves answers at once
    }
}

TEST(KxdbEDGEmeasure, MergeIntoRefusesAnEdgeThatIsNotFree)
{
    TWOfaces t(0.0);
    t.edgeB->MergeInto(t.flip, t.edgeA, true);
    // Square C's edge cannot join the edge A and B already share.
    const double O[3] = {1, 0, 0}, U[3] = {0, 0, 1}, V[3] = {0, 1, 0};
    KxrPTR<KxdbFACE> c = Square(O, U, V, t.tol, t.model);
    const double mid[3] = {1, 0.5, 0};
    KxdbEDGE* edgeC = EdgeNear(*c, mid);
    KxdbEDGEuse* pair = t.edgeA->RepEu()->GetPartner();
    EXPECT_EQ(edgeC->MergeInto(false, t.edgeA, true), t.edgeA);
    EXPECT_EQ(t.edgeA->RepEu()->GetPartner(), pair);
    EXPECT_NE(edgeC->RepEu(), nullptr);
}

namespace
{

// Faces whose one loop is a single use of an edge from a vertex back to itself.
struct SLIVERS {
    KxdbMODEL model;
    KxrPTR<KxdbVERTEX> v;
    KxrPTR<KxdbEDGE> e;
    KxrPTR<KxdbBODY> body;
    KxrPTR<KxdbSHELL> shell;
    std::vector<KxrPTR<KxdbFACE>> faces;
    std::vector<KxrPTR<KxdbLOOP>> loops;

    explicit SLIVERS(int uses)
    {
        KxnameTABLE* t = model.NameTable();
        const double p[3] = {0.5, 0.5, 0};
        v.reset(new KxdbVERTEX(p, t));
        e.reset(new KxdbEDGE(v.get(), v.get(), Line(p, p).get(), t));
        body.reset(new KxdbBODY(&model));
        shell.reset(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
        for (int i = 0; i < uses; ++i) {
            loops.emplace_back(new KxdbLOOP(t));
            Use(e.get(), loops.back().get(), i == 0, t);
            faces.emplace_back(new KxdbFACE(Plane().get(), t, nullptr, loops.back().get()));
            shell->AddFace(faces.back().get(), false);
        }
    }
};

} // namespace

TEST(KxdbEDGEmeasure, CollapseRemovesSliverFaces)
{
    for (int uses : {1, 2}) {
        for (bool report : {false, true}) {
            SCOPED_TRACE(std::to_string(uses) + (report ? " uses, reported" : " uses"));
            std::ostringstream messages;
            KxGetMsgStream() = KxmsgSTREAM(&messages);
            SLIVERS s(uses);
            // The representative's loop first, then its partner's.
            std::vector<KxdbLOOP*> order;
            for (KxdbEDGEuse* eu : s.e->Uses())
                order.push_back(eu->GetLoop());
            ASSERT_EQ(order.size(), size_t(uses));
            KxdbEDGE::KxcollapseOUT out;
            s.e->Collapse(out, report);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(out.loops[i].get(), i < uses ? order[size_t(i)] : nullptr);
                EXPECT_EQ(out.faces[i].get(), i < uses ? order[size_t(i)]->GetFace() : nullptr);
            }
            EXPECT_EQ(s.shell->Faces().Length(), 0);
            for (const auto& f : s.faces)
                EXPECT_EQ(f->GetShell(), nullptr);
            // A sliver keeps its use: the loop goes with its face.
            EXPECT_EQ(s.loops[0]->RealEuCount(), 1);
            const std::string text = messages.str();
            size_t lines = 0;
            for (size_t at = text.find("Removed sliver face "); at != std::string::npos;
                 at = text.find("Removed sliver face ", at + 1))
                ++lines;
            EXPECT_EQ(lines, report ? size_t(uses) : 0u);
            KxResetMsgStream();
        }
    }
}

TEST(KxdbEDGEmeasure, CollapseTakesAnInnerSliverLoopOutOfItsFace)
{
    Kxtolerances tol;
    SLIVERS s(1);
    // The sliver loop becomes the second loop of a square face.
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxdbFACE> square = Square(O, U, V, tol, s.model);
    s.shell->RemoveFace(s.faces[0].get());
    s.faces[0]->RemoveLoop(s.loops[0].get());
    square->AddLoop(s.loops[0].get());
    s.shell->AddFace(square.get(), false);
    ASSERT_EQ(square->Loops().Length(), 2);
    KxdbEDGE::KxcollapseOUT out;
    s.e->Collapse(out);
    EXPECT_EQ(out.faces[0].get(), nullptr);
    EXPECT_EQ(out.loops[0].get(), s.loops[0].get());
    EXPECT_EQ(square->Loops().Length(), 1);
    EXPECT_EQ(square->GetShell(), s.shell.get());
}

// Collapsing an edge whose loops keep other uses merges its vertices and leaves loops that
// still close.
TEST(KxdbEDGEmeasure, CollapseMergesTheVertices)
{
    struct CASE {
        const char* name;
        bool cube; // else one free square
    };
    for (const CASE& c : {CASE{"free edge of a square", false}, CASE{"edge of a closed cube", true}}) {
        SCOPED_TRACE(c.name);
        Kxtolerances tol;
        std::unique_ptr<Cube> cube;
        std::unique_ptr<ONEface> square;
        KxdbEDGE* e = nullptr;
        KxdbBODY* body = nullptr;
        if (c.cube) {
            cube = std::make_unique<Cube>();
            body = cube->body;
            e = cube->edges[{0, 1}].get();
        } else {
            square = std::make_unique<ONEface>();
            body = square->body.get();
            const double near[3] = {0.5, 0, 0};
            e = EdgeNear(*square->face, near);
        }
        const int32_t vertices = body->CountVertices();
        std::vector<KxdbLOOP*> loops;
        for (KxdbEDGEuse* eu : e->Uses())
            loops.push_back(eu->GetLoop());
        KxrPTR<KxdbVERTEX> survivor(e->EndVtx());
        KxrPTR<KxdbVERTEX> gone(e->StartVtx());
        KxdbEDGE::KxcollapseOUT out;
        e->Collapse(out);
        EXPECT_EQ(out.faces[0].get(), nullptr);
        EXPECT_EQ(out.loops[0].get(), nullptr);
        EXPECT_EQ(body->CountVertices(), vertices - 1);
        EXPECT_EQ(gone->Edges().Length(), 0);
        for (KxdbLOOP* l : loops) {
            EXPECT_EQ(l->RealEuCount(), 3);
            KxpLiter<KxdbEDGEuse*, KxeuRING> it(l->Ring());
            while (KxdbEDGEuse* eu = it.NextItem())
                EXPECT_EQ(eu->EndVtx(), eu->GetNextInLoop()->StartVtx());
        }
    }
}

TEST(KxdbEDGEmeasure, CollapseOfAnUnusedEdgeMergesItsEnds)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    const double a[3] = {0, 0, 0}, b[3] = {1e-9, 0, 0};
    KxrPTR<KxdbVERTEX> s(new KxdbVERTEX(a, t)), e(new KxdbVERTEX(b, t));
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(s.get(), e.get(), Line(a, b).get(), t));
    KxdbEDGE::KxcollapseOUT out;
    edge->Collapse(out);
    EXPECT_EQ(edge->StartVtx(), e.get());
    EXPECT_EQ(edge->EndVtx(), e.get());
    EXPECT_EQ(s->Edges().Length(), 0);
}
