#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnRECORD.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using namespace kxtest;

// A surface from a net whose u index runs fastest.
KxrPTR<KxgeomBSPLsrf> Srf(int du, int dv, const std::vector<double>& uk, const std::vector<double>& vk,
                          const std::vector<double>& net, int32_t kind)
{
    const int nu = int(uk.size()) - du - 2;
    const int nv = int(vk.size()) - dv - 2;
    KxrPTR<KxgeomBSPLsrf> s(new KxgeomBSPLsrf(nu, nv, du, dv, true, {}, false, false, kind));
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().data(), uk.data(), sizeof(double) * uk.size());
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 1).Values().data(), vk.data(), sizeof(double) * vk.size());
    std::memcpy(s->Net(), net.data(), sizeof(double) * net.size());
    return s;
}

// Polygonal surface of revolution about z: rows of (radius, z), eight sides
// around, u closed (the last column repeats the first).
KxrPTR<KxgeomBSPLsrf> Revolved(const std::vector<std::array<double, 2>>& rows, int dv, int32_t kind)
{
    std::vector<double> uk{0};
    for (int i = 0; i <= 8; ++i)
        uk.push_back(i);
    uk.push_back(8);
    std::vector<double> net;
    for (const auto& r : rows)
        for (int i = 0; i <= 8; ++i) {
            const double a = (i % 8) * M_PI / 4.0;
            net.insert(net.end(), {r[0] * std::cos(a), r[0] * std::sin(a), r[1]});
        }
    std::vector<double> vk(size_t(dv + 1), 0.0);
    const int nv = int(rows.size()) - 1;
    for (int j = 1; j <= nv - dv; ++j)
        vk.push_back(j);
    vk.insert(vk.end(), size_t(dv + 1), double(nv - dv + 1));
    return Srf(1, dv, uk, vk, net, kind);
}

TEST(KxdbBREP, CubeHasSixFacesTwelveEdgesEightVerticesAndPartneredUses)
{
    Cube c;
    int32_t freeCount = -1;
    EXPECT_EQ(c.body->FaceCount(), 6);
    EXPECT_EQ(c.body->CountEdges(freeCount), 12);
    EXPECT_EQ(freeCount, 0);
    EXPECT_EQ(c.body->CountVertices(), 8);
    EXPECT_EQ(c.body->CountEdgeUses(), 24);
    EXPECT_TRUE(c.body->AllShellsClosedP());
    // The last face closed the shell, and the one-shell body with it.
    EXPECT_EQ(c.body->Shells().Head()->item->kind, KxdbSHELL::kClosed);
    EXPECT_EQ(c.body->kind, KxdbBODY::kClosed);
    for (auto& [key, e] : c.edges) {
        KxdbEDGEuse *a = nullptr, *b = nullptr;
        ASSERT_NE(e->GetEuPair(a, b), nullptr);
        EXPECT_EQ(b->GetPartner(), a);
        EXPECT_NE(a->Sense(), b->Sense());
        EXPECT_NE(a->GetFace(), b->GetFace());
        EXPECT_FALSE(e->FreeP());
        EXPECT_FALSE(e->SeamP());
        EXPECT_FALSE(e->NonManifoldP());
    }
    // Every visited byte is back to 0.
    for (auto& [key, e] : c.edges)
        EXPECT_EQ(e->visited, 0);
    for (auto& vx : c.v)
        EXPECT_EQ(vx->visited, 0);
}

TEST(KxdbBREP, WalkMarksAreClearedWhenTheWalkerLeavesByAnException)
{
    Cube c;
    auto firstThree = [&] {
        KxtopoWALK walk(*c.body);
        for (int i = 0; i < 3; ++i) {
            walk.NextEdge();
            walk.NextVtx();
        }
        throw std::runtime_error("stop");
    };
    EXPECT_THROW(firstThree(), std::runtime_error);
    for (auto& [key, e] : c.edges)
        EXPECT_EQ(e->visited, 0);
    for (auto& vx : c.v)
        EXPECT_EQ(vx->visited, 0);
}

TEST(KxdbBREP, TrimmedSquareFaceHasFourFreeEdges)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane(2.0).get(), tol, model.NameTable()));
    KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), nullptr));
    int32_t freeCount = 0;
    EXPECT_EQ(body->CountEdges(freeCount), 4);
    EXPECT_EQ(freeCount, 4);
    EXPECT_EQ(body->kind, KxdbBODY::kOpen);
    EXPECT_FALSE(body->AllShellsClosedP());
    std::vector<KxdbEDGE*> free;
    body->CollectFreeEdges(free);
    EXPECT_EQ(free.size(), 4u);
    EXPECT_EQ(body->SingleFace(), face.get());
}

struct NaturalCase {
    const char* what;
    KxrPTR<KxgeomBSPLsrf> (*make)();
    int vertices, edges, uses, degenerate, seams;
};

const NaturalCase kNatural[] = {
    {"plane", [] { return Plane(); }, 4, 4, 4, 0, 0},
    {"cylinder",
     [] {
         return Revolved({{1, 0}, {1, 1}}, 1, 2);
     },
     2, 3, 4, 0, 1},
    {"revolution with poles",
     [] {
         return Revolved({{0, -1}, {1, 0}, {0, 1}}, 2, 6);
     },
     2, 1, 4, 2, 1},
};

TEST(KxdbBREP, NaturalLoopsOfPlaneCylinderAndRevolution)
{
    for (const auto& c : kNatural) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> srf = c.make();
        KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
        KxdbLOOP* loop = face->FirstLoop();
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->natural, 1);
        EXPECT_EQ(loop->EuCount(), c.uses);
        EXPECT_EQ(loop->EuCount() - loop->RealEuCount(), c.degenerate);
        EXPECT_EQ(face->EdgeCount(), c.edges);
        int seams = 0;
        KxtopoWALK walk(*face);
        while (KxdbEDGE* e = walk.NextEdge())
            seams += e->SeamP() ? 1 : 0;
        EXPECT_EQ(seams, c.seams);
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), nullptr));
        EXPECT_EQ(body->CountVertices(), c.vertices);
        // Every use's chain ends where the next one's starts, and the loop runs
        // counter-clockwise around the whole box.
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
        while (KxdbEDGEuse* eu = it.NextItem()) {
            double p[2], q[2];
            eu->PcurveEndPt(p);
            eu->GetNextInLoop()->PcurveStartPt(q);
            EXPECT_NEAR(p[0], q[0], 1e-12);
            EXPECT_NEAR(p[1], q[1], 1e-12);
        }
        const double area = loop->PspaceArea(1e-10);
        EXPECT_NEAR(area, (srf->RangeEnd(0) - srf->RangeStart(0)) * (srf->RangeEnd(1) - srf->RangeStart(1)),
                    1e-9);
    }
}

TEST(KxdbBREP, CopySharesEdgesLikeTheOriginal)
{
    Cube c;
    KxrPTR<KxdbBODY> copy(new KxdbBODY(*c.body, &c.model));
    int32_t freeCount = -1;
    EXPECT_EQ(copy->FaceCount(), 6);
    EXPECT_EQ(copy->CountEdges(freeCount), 12);
    EXPECT_EQ(freeCount, 0);
    EXPECT_EQ(copy->CountVertices(), 8);
    EXPECT_TRUE(copy->AllShellsClosedP());
    EXPECT_EQ(copy->orientation, 0);
    // Nothing of the copy is the original's.
    KxtopoWALK a(*copy);
    while (KxdbEDGE* e = a.NextEdge())
        for (auto& [key, orig] : c.edges)
            EXPECT_NE(e, orig.get());
    // The link level is gone: a second copy is again a full copy.
    KxrPTR<KxdbBODY> second(new KxdbBODY(*c.body, &c.model));
    EXPECT_EQ(second->CountEdges(freeCount), 12);
    EXPECT_EQ(freeCount, 0);
}

TEST(KxdbBREP, EdgeWithoutUsesIsFreeAndShown)
{
    KxdbMODEL model;
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KxrPTR<KxdbVERTEX> va(new KxdbVERTEX(a, model.NameTable()));
    KxrPTR<KxdbVERTEX> vb(new KxdbVERTEX(b, model.NameTable()));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(va.get(), vb.get(), Line(a, b).get(), model.NameTable()));
    EXPECT_TRUE(e->FreeP());
    EXPECT_FALSE(e->BlankedP(nullptr));
    EXPECT_FALSE(e->SeamP());
    EXPECT_FALSE(e->NonManifoldP());
    EXPECT_EQ(e->EuOnFace(nullptr), nullptr);
}

TEST(KxdbBREP, ReversingANonManifoldEdgeFlipsEveryUse)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KxrPTR<KxdbVERTEX> va(new KxdbVERTEX(a, t));
    KxrPTR<KxdbVERTEX> vb(new KxdbVERTEX(b, t));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(va.get(), vb.get(), Line(a, b).get(), t));
    KxrPTR<KxdbLOOP> l1(new KxdbLOOP(t)), l2(new KxdbLOOP(t)), l3(new KxdbLOOP(t));
    auto* u1 = new KxdbEDGEuse(e.get(), l1.get(), nullptr, true, t);
    auto* u2 = new KxdbEDGEuse(e.get(), l2.get(), u1, false, t);
    auto* u3 = new KxdbEDGEuse(e.get(), l3.get(), u1, true, t, nullptr, true);
    ASSERT_TRUE(e->NonManifoldP());
    ASSERT_EQ(e->Uses().size(), 3u);
    e->Reverse();
    EXPECT_EQ(u1->Sense(), 1);
    EXPECT_EQ(u2->Sense(), 0);
    EXPECT_EQ(u3->Sense(), 1);
    EXPECT_EQ(e->StartVtx(), vb.get());
    // Releasing the middle member relinks the ring; no member names it afterwards.
    l2.reset();
    const auto ring = e->Uses();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0]->GetPartner(), ring[1]);
    EXPECT_EQ(ring[1]->GetPartner(), ring[0]);
    l1.reset();
    ASSERT_EQ(e->Uses().size(), 1u);
    EXPECT_EQ(e->RepEu(), u3);
    EXPECT_TRUE(e->FreeP());
    l3.reset();
    EXPECT_EQ(e->RepEu(), nullptr);
}

TEST(KxdbBREP, MovingTheVertexOfAClosedEdgeMovesBothEnds)
{
    KxdbMODEL model;
    const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    KxrPTR<KxgeomBSPLcrv> crv = KxBsplPolyline(&p[0][0], 3, 3, 3);
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p[0], model.NameTable()));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(v.get(), v.get(), crv.get(), model.NameTable()));
    EXPECT_EQ(v->Edges().Length(), 1);
    const double q[3] = {0, 2, 0};
    v->MovePt(q);
    double s[3], t[3];
    crv->StartPt(s);
    crv->EndPt(t);
    EXPECT_EQ(s[1], 2.0);
    EXPECT_EQ(t[1], 2.0);
    e.reset();
    EXPECT_EQ(v->Edges().Length(), 0);
}

TEST(KxdbBREP, BodyIsClosedOnlyWhenAllItsShellsAre)
{
    // Build the cube with the check off, then add an open second shell first.
    Cube c(false);
    KxrPTR<KxdbSHELL> open(new KxdbSHELL(c.model.NameTable(), nullptr, KxdbSHELL::kOpen));
    KxrPTR<KxdbFACE> sheet(
        KxdbFACE::NewFromSrf(Plane().get(), *std::make_unique<Kxtolerances>(), c.model.NameTable()));
    open->AddFace(sheet.get(), true);
    c.body->AddShell(open.get());
    // Re-adding a face of the closed shell with the check closes that shell
    // but leaves the body open while the sheet is open.
    KxdbSHELL* closed = c.body->Shells().Head()->item;
    KxrPTR<KxdbFACE> last(closed->Faces().Head()->prev->item);
    closed->RemoveFace(last.get());
    closed->AddFace(last.get(), true);
    EXPECT_EQ(closed->kind, KxdbSHELL::kClosed);
    EXPECT_EQ(c.body->kind, KxdbBODY::kOpen);
    EXPECT_FALSE(c.body->AllShellsClosedP());
}

TEST(KxdbBREP, AttachingTheLastFaceClosesABodyOnlyWhenAllItsShellsAreClosed)
{
    Cube c(false, false);
    KxnameTABLE* t = c.model.NameTable();
    // Faces 0-2 in the cube body's shell, faces 3-4 in a second body, and an
    // open sheet as a second shell of the cube body.
    KxdbSHELL* a = c.body->Shells().Head()->item;
    for (int i = 0; i < 3; ++i)
        a->AddFace(c.faces[size_t(i)].get(), false);
    KxrPTR<KxdbBODY> other(new KxdbBODY(&c.model));
    KxrPTR<KxdbSHELL> b(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
    other->AddShell(b.get());
    for (int i = 3; i < 5; ++i)
        b->AddFace(c.faces[size_t(i)].get(), false);
    Kxtolerances tol;
    KxrPTR<KxdbSHELL> sheet(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
    sheet->AddFace(KxdbFACE::NewFromSrf(Plane().get(), tol, t).get(), false);
    c.body->AddShell(sheet.get());

    int32_t outcome = 0;
    std::vector<KxdbBODY*> emptied;
    KxdbBODY* into = c.faces[5]->AttachToBody(&c.model, outcome, emptied);
    EXPECT_EQ(outcome, 3);
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied[0], other.get());
    ASSERT_EQ(into, c.body); // the first neighbour shell is the cube body's
    EXPECT_EQ(into->FaceCount(), 7);
    EXPECT_EQ(a->kind, KxdbSHELL::kClosed);
    EXPECT_EQ(c.body->kind, KxdbBODY::kOpen); // the sheet is still open
}

TEST(KxdbBREP, RepairLinksMakesPlainLinksFollowOwnership)
{
    Cube c;
    KxnameTABLE* t = c.model.NameTable();
    // A foreign edge that does not end at the vertex listing it.
    const double p[3] = {5, 5, 5}, q[3] = {6, 5, 5};
    KxrPTR<KxdbVERTEX> fa(new KxdbVERTEX(p, t)), fb(new KxdbVERTEX(q, t));
    KxrPTR<KxdbEDGE> foreign(new KxdbEDGE(fa.get(), fb.get(), Line(p, q).get(), t));
    KxdbVERTEX* v0 = c.v[0].get();
    v0->AddEdge(foreign.get());
    // A representative and a partner naming uses of other edges, a loop
    // without its face, a second shell link to a shell that does not hold the face.
    KxdbEDGE* e01 = c.edges[{0, 1}].get();
    KxdbEDGE* e23 = c.edges[{2, 3}].get();
    KxdbEDGEuse* u01 = e01->Uses().back();
    e01->SetRepEu(e23->RepEu());
    e23->RepEu()->SetPartnerLink(u01);
    KxdbFACE* f0 = c.faces[0].get();
    f0->FirstLoop()->SetFace(nullptr);
    KxrPTR<KxdbSHELL> stray(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
    f0->SetShell2(stray.get());

    EXPECT_GE(c.body->RepairLinks(), 5);
    EXPECT_EQ(c.body->RepairLinks(), 0);
    EXPECT_EQ(v0->Edges().Length(), 3);
    EXPECT_EQ(f0->FirstLoop()->GetFace(), f0);
    EXPECT_EQ(f0->GetShell2(), nullptr);
    for (KxdbEDGE* e : {e01, e23}) {
        const auto ring = e->Uses();
        ASSERT_EQ(ring.size(), 2u);
        for (KxdbEDGEuse* u : ring)
            EXPECT_EQ(u->GetEdge(), e);
    }
    int32_t freeCount = -1;
    EXPECT_EQ(c.body->CountEdges(freeCount), 12);
    EXPECT_EQ(freeCount, 0);
    // Releasing the foreign edge first leaves nothing behind in the cube's vertex.
    foreign.reset();
    stray.reset();
    EXPECT_EQ(v0->Edges().Length(), 3);
}

TEST(KxdbBREP, RepairLinksCountsAUseListedTwiceOnce)
{
    Cube c;
    // A use listed again by the loop of a face walked after its partner's
    // face, as damaged loop records can.
    KxdbEDGEuse* twice = c.faces[0]->FirstLoop()->Ring().Head()->item;
    KxdbEDGE* e = twice->GetEdge();
    c.faces[5]->FirstLoop()->RingForEdit().Append(twice);
    c.body->RepairLinks();
    const auto ring = e->Uses();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_NE(ring[0], ring[1]);
    EXPECT_EQ(ring[0]->GetPartner(), ring[1]);
    EXPECT_EQ(ring[1]->GetPartner(), ring[0]);
    // Released in any order without a member left naming a freed one.
    c.faces.clear();
    c.edges.clear();
}

TEST(KxdbBREP, SourceNumbersSingleFacesAndSeamRemoval)
{
    Cube c;
    KxdbEDGE* e = c.edges[{0, 1}].get();
    e->SetSourceTag(KxSourceIges, 7, 0);
    c.faces[3]->SetSourceTag(KxSourceIges, 7, 0);
    EXPECT_EQ(c.body->FindPartBySourceId(7), c.faces[3].get()); // a face before an edge
    EXPECT_EQ(c.body->FindBySourceId(7), c.body);
    KxdbEDGE* e2 = c.edges[{2, 3}].get();
    e2->SetSourceTag(KxSourceIges, 9, 0);
    EXPECT_EQ(c.body->FindPartBySourceId(9), e2);
    EXPECT_EQ(c.body->FindPartBySourceId(8), nullptr);
    EXPECT_EQ(c.body->SingleFace(), nullptr);

    // One face in the first of two shells is still not a single-face body.
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face =
        KxdbFACE::NewFromSrf(Revolved({{1, 0}, {1, 1}}, 1, 2).get(), tol, model.NameTable());
    KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
    EXPECT_EQ(body->SingleFace(), face.get());
    KxrPTR<KxdbSHELL> second(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kOpen));
    body->AddShell(second.get());
    EXPECT_EQ(body->SingleFace(), nullptr);
    // The cylinder's natural loop without its seam uses keeps the two closed edges.
    KxdbLOOP* loop = face->FirstLoop();
    loop->RemoveDegAndSeamEus();
    EXPECT_EQ(loop->EuCount(), 2);
    loop->ReverseWithCrvs(true);
    EXPECT_FALSE(loop->AnyPcurvesP());
    EXPECT_EQ(loop->Ring().Head()->item->Sense(), 1);
}

TEST(KxdbBREP, LoopReverseFlipsOrderSensesAndChains)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane().get(), tol, model.NameTable()));
    KxdbLOOP* loop = face->FirstLoop();
    std::vector<KxdbEDGEuse*> before;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
    while (KxdbEDGEuse* eu = it.NextItem())
        before.push_back(eu);
    loop->Reverse();
    std::vector<KxdbEDGEuse*> after;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it2(loop->Ring());
    while (KxdbEDGEuse* eu = it2.NextItem())
        after.push_back(eu);
    ASSERT_EQ(after.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(after[i], before[3 - i]);
        EXPECT_EQ(after[i]->Sense(), 1);
    }
    EXPECT_NEAR(loop->PspaceArea(1e-10), -1.0, 1e-9);
    EXPECT_EQ(face->OrientLoops(), 0);
    EXPECT_NEAR(loop->PspaceArea(1e-10), 1.0, 1e-9);
}

// ---------------------------------------------------------------------------
// Native records

TEST(KxdbBREP, RecordsOfEveryTopologyEntityRoundTrip)
{
    Cube c;
    std::vector<KxdbENTITY*> parts = Parts(*c.body);
    ASSERT_EQ(parts.size(), 1u + 1 + 6 + 6 + 24 + 12 + 8);
    std::vector<std::byte> buf;
    KxbinWRITER w(buf);
    KxqrnWRITEctx wc{w, &c.model};
    for (KxdbENTITY* e : parts)
        ASSERT_TRUE(e->WriteQrn(wc)) << e->TypeCode();

    // The same names in a second model, held by the test while reading.
    KxdbMODEL other;
    std::vector<KxrPTR<KxdbENTITY>> read;
    ASSERT_EQ(ReadParts(parts, other, buf, KxQrnVersion, read), parts.size());
    for (auto& e : read)
        if (auto* eu = dynamic_cast<KxdbEDGEuse*>(e.get()))
            EXPECT_EQ(eu->fitError, -1.0);
    auto* body = dynamic_cast<KxdbBODY*>(read[0].get());
    ASSERT_NE(body, nullptr);
    int32_t freeCount = -1;
    EXPECT_EQ(body->FaceCount(), 6);
    EXPECT_EQ(body->CountEdges(freeCount), 12);
    EXPECT_EQ(freeCount, 0);
    EXPECT_EQ(body->CountVertices(), 8);
    EXPECT_TRUE(body->AllShellsClosedP());
    EXPECT_EQ(body->kind, KxdbBODY::kClosed);
    // Writing the read entities again gives the same bytes.
    std::vector<std::byte> again;
    KxbinWRITER w2(again);
    KxqrnWRITEctx wc2{w2, &other};
    for (auto& e : read)
        ASSERT_TRUE(e->WriteQrn(wc2));
    EXPECT_EQ(again, buf);
    read.clear(); // the body's own reference keeps nothing alive twice
}

TEST(KxdbBREP, CutOrDamagedBodyRecordsReleaseCleanly)
{
    Cube c;
    std::vector<KxdbENTITY*> parts = Parts(*c.body);
    std::vector<std::byte> buf;
    KxbinWRITER w(buf);
    KxqrnWRITEctx wc{w, &c.model};
    for (KxdbENTITY* e : parts)
        ASSERT_TRUE(e->WriteQrn(wc));
    // Cut anywhere: the entities read so far lose their unchecked links and go
    // in any order.
    for (size_t cut = 0; cut < buf.size(); cut += 29) {
        KxdbMODEL other;
        std::vector<KxrPTR<KxdbENTITY>> read;
        EXPECT_LT(ReadParts(parts, other, std::span<const std::byte>(buf.data(), cut), KxQrnVersion, read),
                  parts.size());
    }
    // A byte changed anywhere: whatever was read is settled and released.
    for (size_t at = 0; at < buf.size(); at += 13) {
        std::vector<std::byte> bad = buf;
        bad[at] ^= std::byte{0x5a};
        KxdbMODEL other;
        std::vector<KxrPTR<KxdbENTITY>> read;
        ReadParts(parts, other, bad, KxQrnVersion, read);
        if (auto* body = dynamic_cast<KxdbBODY*>(read[0].get())) {
            int32_t freeCount = 0;
            body->CountEdges(freeCount);
            body->CountVertices();
        }
    }
}

TEST(KxdbBREP, BodyRecordsBefore140HaveNoHoleTableCount)
{
    Cube c;
    const struct {
        int32_t version;
        bool holeCount;
    } cases[] = {{KxQrnVersion, true}, {140, true}, {139, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.version);
        std::vector<std::byte> one;
        KxbinWRITER w(one);
        KxqrnWRITEctx wc{w, &c.model};
        ASSERT_TRUE(c.body->WriteQrn(wc));
        if (!k.holeCount)
            one.resize(one.size() - 4); // the hole-table count closes a body record
        if (k.version <= 150) {
            // Older top-level records hold one layer position (-1: none) where
            // newer ones hold a count (0): both follow the 8-byte entity record.
            const int32_t none = -1;
            std::memcpy(one.data() + 8, &none, 4);
        }
        KxrPTR<KxdbBODY> b(new KxdbBODY());
        KxbinREADER r{std::span<const std::byte>(one)};
        KxqrnREADctx rc(r, &c.model, k.version);
        rc.SetIdentityPositions();
        ASSERT_TRUE(b->ReadQrn(rc));
        EXPECT_EQ(r.Remaining(), 0u);
        EXPECT_EQ(b->ShellCount(), 1);
        EXPECT_EQ(b->kind, KxdbBODY::kClosed);
    }
    std::vector<KxdbENTITY*> parts = Parts(*c.body);
    // A body whose hole-table count runs past its data, and files of version 90
    // and older (curve and surface holders), are refused rather than misread.
    std::vector<std::byte> one;
    KxbinWRITER w(one);
    KxqrnWRITEctx wc{w, &c.model};
    ASSERT_TRUE(c.body->WriteQrn(wc));
    one[one.size() - 4] = std::byte{2};
    KxrPTR<KxdbBODY> b(new KxdbBODY());
    KxbinREADER r{std::span<const std::byte>(one)};
    KxqrnREADctx rc(r, &c.model, KxQrnVersion);
    rc.SetIdentityPositions();
    EXPECT_FALSE(b->ReadQrn(rc));
    KxdbMODEL other;
    std::vector<KxrPTR<KxdbENTITY>> read;
    std::vector<std::byte> all;
    KxbinWRITER aw(all);
    KxqrnWRITEctx awc{aw, &c.model};
    for (KxdbENTITY* e : parts)
        ASSERT_TRUE(e->WriteQrn(awc));
    EXPECT_LT(ReadParts(parts, other, all, 90, read), parts.size());
}

TEST(KxdbBREP, ReadersRefuseDamagedCountsAndWrongReferences)
{
    Cube c;
    // A shell record whose face count runs past the data.
    KxdbSHELL* shell = c.body->Shells().Head()->item;
    std::vector<std::byte> buf;
    KxbinWRITER w(buf);
    KxqrnWRITEctx wc{w, &c.model};
    ASSERT_TRUE(shell->WriteQrn(wc));
    struct Case {
        const char* what;
        size_t offsetFromKind; // position of the int32 to damage, after the kind
        int32_t value;
    };
    // Entity record: type code and an empty attribute block (8 bytes), then kind.
    const Case cases[] = {
        {"negative face count", 4, -1}, {"face count past the data", 4, 1 << 20}, {"bad kind", 0, 7}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::byte> bad = buf;
        std::memcpy(bad.data() + 8 + k.offsetFromKind, &k.value, 4);
        KxrPTR<KxdbSHELL> s(new KxdbSHELL());
        KxbinREADER r{std::span<const std::byte>(bad)};
        KxqrnREADctx rc(r, &c.model, KxQrnVersion);
        rc.SetIdentityPositions();
        EXPECT_FALSE(s->ReadQrn(rc));
    }
    // A loop record whose use references name an edge, not a use.
    KxdbLOOP* loop = c.body->Shells().Head()->item->Faces().Head()->item->FirstLoop();
    KxdbEDGE* edge = loop->Ring().Head()->item->GetEdge();
    std::vector<std::byte> lb;
    KxbinWRITER lw(lb);
    KxqrnWRITEctx lc{lw, &c.model};
    lw.WriteI32(25);
    lw.WriteI32(0);
    lw.WriteI32(1);
    KxQrnWriteEntRef(edge, lc);
    KxrPTR<KxdbLOOP> l(new KxdbLOOP());
    KxbinREADER r{std::span<const std::byte>(lb)};
    KxqrnREADctx rc(r, &c.model, KxQrnVersion);
    rc.SetIdentityPositions();
    EXPECT_FALSE(l->ReadQrn(rc));
    EXPECT_EQ(l->EuCount(), 0);
}

} // namespace
