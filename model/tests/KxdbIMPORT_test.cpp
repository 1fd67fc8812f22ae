/*
 * Checks what happens to freshly imported entities when they are merged into a model, and how a
 * body is transformed and oriented. A merge drops entities that lie too far out and bodies that
 * fail their preparation, reports each loss as a message, returns the number removed and hands the
 * survivors over in out. It works with process-wide state (message stream, model holder, body
 * preparation, tolerances), which MergeFixture sets up and takes down around a test. The body
 * tests work on a ready-made cube and look at its geometry, marks and edge partners afterwards.
 */
#include "model/KxdbIMPORT.h"

#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

// The body preparation of the tests: fails for bodies whose names begin with "Bad".
int PrepareUnlessBad(KxdbBODY& body, bool, int32_t, Kxtolerances&)
{
    // A nonzero result means failure. The test thus picks the failing bodies by name, without
    // needing damaged geometry.
    return body.GetNameParts().base.View().starts_with(u"Bad") ? 1 : 0;
}

// Points the global message stream, model holder and preparation hook at its own members, so only
// one fixture can be in use at a time. Members are destroyed in reverse order, which lets go of
// the entity lists before the model they refer to.
struct MergeFixture {
    std::ostringstream messages;
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    std::vector<KxrPTR<KxdbTOPent>> out;

    MergeFixture()
    {
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        KxResetModelHolder(&model);
        KxSetBodyPreparation(&PrepareUnlessBad);
    }
    ~MergeFixture()
    {
        // Runs before the members are destroyed, so the globals stop pointing at the model and the
        // text buffer while both still exist.
        KxSetBodyPreparation(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    KxdbTOPent* Add(KxdbTOPent* e)
    {
        // The list takes a counted reference to the raw pointer, so callers can pass a new
        // expression directly and go on using the result.
        ents.emplace_back(e);
        return e;
    }
    int32_t Merge() { return KxMergeImportedEnts(model, ents, out, false, 0, KxGetTolerances()); }
    bool InModel(const KxdbTOPent* e) const
    {
        // Compares addresses only and never looks into e, so it can also be asked about an entity
        // that the merge has removed.
        for (const KxdbTOPent* t : model.Table().Items())
            if (t == e)
                return true;
        return false;
    }
};

// A one-face body whose plane patch has its corner at (x, 0, 0).
KxdbBODY* FaceBody(KxdbMODEL& model, double x, const char16_t* name = nullptr)
{
    // The patch is moved before the face is built on it. The local references end with the
    // function, and the body is returned as a plain pointer for the caller to register.
    KxrPTR<KxgeomBSPLsrf> s = kxtest::Plane();
    s->Transform(KxviewMATRIX(x, 0.0, 0.0));
    KxrPTR<KxdbFACE> f(new KxdbFACE(s.get(), model.NameTable(), nullptr, nullptr));
    return new KxdbBODY(f.get(), &model, name);
}

} // namespace

TEST(KxMergeImportedEnts, FarEntitiesAreDroppedAndReported)
{
    // Points and bodies have different limits: a point at 5e8 stays while a body at 2e8 goes. A
    // body that something else also holds stays in spite of its distance.
    struct Case {
        const char* what;
        double x;
        bool body;
        bool heldElsewhere;
        bool stays;
    } cases[] = {
        {"point at 5e8", 5e8, false, false, true},
        {"point at 2e9", 2e9, false, false, false},
        {"body at 2e8", 2e8, true, false, false},
        {"body at 2e8 held by a group", 2e8, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MergeFixture f;
        auto* near = f.Add(new KxdbTOPpt(1, 0, 0, &f.model));
        KxdbTOPent* e =
            c.body ? static_cast<KxdbTOPent*>(FaceBody(f.model, c.x)) : new KxdbTOPpt(c.x, 0, 0, &f.model);
        f.Add(e);
        KxrPTR<KxdbINSTgroup> holder;
        if (c.heldElsewhere) {
            // This group belongs to no model. It only adds a second holder of the body, which is
            // what makes the last case differ from the one before.
            holder = KxMakeRef<KxdbINSTgroup>(nullptr, nullptr);
            holder->AddEnt(e);
        }
        EXPECT_EQ(f.Merge(), c.stays ? 0 : 1);
        EXPECT_EQ(f.InModel(e), c.stays);
        EXPECT_TRUE(f.InModel(near));
        EXPECT_EQ(f.messages.str().find("removed from the import") != std::string::npos, !c.stays);
        // The near point is at x = 1, so the size of the merged model is the distance between the
        // two points, 5e8 - 1.
        if (!c.body && c.stays)
            EXPECT_DOUBLE_EQ(KxGetModelHolder().modelSize, c.x - 1);
    }
}

TEST(KxMergeImportedEnts, CurvesOnlyAndEmptyLists)
{
    MergeFixture f;
    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0};
    f.Add(new KxdbTOPbsplCRV(kxtest::Line(a, b).get(), &f.model));
    // An arbitrary value that the merge of an empty list must leave alone. The real merge
    // afterwards replaces it with 3, the length of the line.
    KxGetModelHolder().modelSize = 77;
    std::vector<KxrPTR<KxdbTOPent>> none;
    EXPECT_EQ(KxMergeImportedEnts(f.model, none, f.out, false, 0, KxGetTolerances()), 0);
    EXPECT_EQ(KxGetModelHolder().modelSize, 77);
    EXPECT_TRUE(f.out.empty());
    f.Merge();
    EXPECT_EQ(KxGetModelHolder().modelSize, 3);
    EXPECT_EQ(KxGetModelHolder().surfaceSize, 3);
    EXPECT_EQ(f.out.size(), 1u);
}

TEST(KxMergeImportedEnts, BodiesThatFailTheirCheckAreRemovedAndReported)
{
    MergeFixture f;
    auto* good = f.Add(FaceBody(f.model, 0));
    auto* bad = f.Add(FaceBody(f.model, 0, u"Bad"));
    // An assembly whose group holds a failing body and a good one.
    KxrPTR<KxdbBODY> inner(FaceBody(f.model, 0, u"BadInner"));
    KxrPTR<KxdbBODY> innerGood(FaceBody(f.model, 0));
    auto g = KxMakeRef<KxdbINSTgroup>(f.model.NameTable(), nullptr);
    g->AddEnt(inner.get());
    g->AddEnt(innerGood.get());
    // Takes both bodies out of the model's table, so they are reached only through the group. The
    // local references keep them alive meanwhile.
    f.model.ReleaseEnt(inner.get());
    f.model.ReleaseEnt(innerGood.get());
    auto* asm1 = f.Add(new KxdbINSTANCE(g.get(), &f.model, nullptr));
    // One removal is the top-level body, the other the one inside the group. The assembly itself
    // stays, with its good member.
    EXPECT_EQ(f.Merge(), 2);
    EXPECT_TRUE(f.InModel(good));
    EXPECT_FALSE(f.InModel(bad));
    ASSERT_EQ(g->Members().size(), 1u);
    EXPECT_EQ(g->Members()[0].get(), innerGood.get());
    ASSERT_EQ(f.out.size(), 2u);
    EXPECT_EQ(f.out[1].get(), asm1);
    EXPECT_EQ(static_cast<KxdbBODY*>(good)->orientation, 1);
    const std::string m = f.messages.str();
    size_t n = 0;
    // Counts the messages, stepping one character past each hit so that the search moves on. Two
    // failing bodies must give two reports, not one summary.
    for (size_t p = m.find("could not be oriented"); p != std::string::npos;
         p = m.find("could not be oriented", p + 1))
        ++n;
    EXPECT_EQ(n, 2u);
}

// ---------------------------------------------------------------------------
// Body transform and orientation

TEST(KxdbBODY, TransformMovesSharedGeometryOnce)
{
    kxtest::Cube cube;
    KxdbBODY& body = *cube.body;
    // Faces 0 and 1 now share one surface. Moved once per face it would end up 10 away, so the
    // expected shift of 5 shows that it was moved once.
    cube.faces[1]->SetSurface(cube.faces[0]->GetSurface());
    const double before = cube.faces[0]->GetSurface()->net[0];
    const double v0 = cube.v[0]->Point()[0];
    KxgeomBSPLcrv* c = cube.edges.begin()->second->Crv();
    const double c0 = c->ctlpts[0];
    body.Transform(KxviewMATRIX(5.0, 0.0, 0.0));
    EXPECT_EQ(cube.faces[0]->GetSurface()->net[0], before + 5);
    EXPECT_EQ(cube.v[0]->Point()[0], v0 + 5);
    EXPECT_EQ(c->ctlpts[0], c0 + 5);
    // No KxAttrXformed record may remain on surfaces, vertices or edge curves once the transform
    // is done.
    KxtopoWALK walk(body);
    while (KxdbFACE* face = walk.NextFace())
        EXPECT_FALSE(KxAttriFindRecord(face->GetSurface()->attributes, KxAttrXformed));
    for (const auto& v : cube.v)
        EXPECT_FALSE(KxAttriFindRecord(v->Attributes(), KxAttrXformed));
    for (const auto& [key, e] : cube.edges)
        EXPECT_FALSE(KxAttriFindRecord(e->Crv()->attributes, KxAttrXformed));
}

TEST(KxdbBODY, OrientFacesFlipsAFaceThatDisagreesAndClosesTheBody)
{
    kxtest::Cube cube;
    // Turns one face against its neighbours, so the cube is no longer consistent when OrientFaces
    // starts.
    cube.faces[2]->SwapUV();
    EXPECT_EQ(cube.body->OrientFaces(&cube.model), KxdbBODY::kClosed);
    KxtopoWALK walk(*cube.body);
    int32_t uses = 0;
    while (KxdbEDGEuse* g = walk.NextEu()) {
        ASSERT_TRUE(g->GetPartner());
        // In a consistently oriented closed body the two uses of an edge run in opposite senses.
        EXPECT_NE(g->FaceSense(), g->GetPartner()->FaceSense());
        ++uses;
    }
    // Six faces with four edges each make 24 uses, two for each of the 12 edges. The count also
    // catches a walk that ends early and would skip the checks above.
    EXPECT_EQ(uses, 24);
    for (const auto& f : cube.faces)
        EXPECT_EQ(f->mark, 0);
}
