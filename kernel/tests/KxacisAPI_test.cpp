// API blocks: a failed block leaves nothing behind; a good one keeps its changes.
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "platform/tests/KxcorpusDIR.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

// Binary mode keeps the bytes exactly as the file has them. A file that does not open gives an
// empty string, not an error, so the tests name the file in KX_REQUIRE_CORPUS before they call
// this.
std::string Dice()
{
    std::ifstream in(KxCorpusPath("sat/inventorloader_Dice.sat"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(KxacisApi, AFailedBlockLeavesNothingBehind)
{
    KX_REQUIRE_CORPUS("sat/inventorloader_Dice.sat");
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Dice()));
    // The saved text and the table size are both taken, so a block that fails has to bring back
    // the contents as well as the number of entries.
    const std::string before = KxAcisSaveSat(doc);
    const size_t size = doc.TableSize();
    // This pointer is taken once and used in every round. The round after the deletions hands it
    // to KxAcisChangeBodyTrans, so a rollback has to bring back the same object at the same
    // address; a restored copy would leave it dangling.
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    // Each step does some work and then fails, by false or by throwing.
    const std::function<void(KxacisDOC&)> steps[] = {
        [&](KxacisDOC& d) { d.Create("point"); },
        [&](KxacisDOC& d) { KxAcisAddNamedInt(d, body, "Kx_AGroup", 1); },
        [&](KxacisDOC& d) { KxAcisAddNamedStr(d, KxAcisGetFaces(d, body)[3], "Kx_Name", "x"); },
        [&](KxacisDOC& d) { KxAcisRemoveAttrib(d, KxAcisAttribs(d, body)[0]); },
        [&](KxacisDOC& d) { KxAcisDelEntity(d, body); },
        [&](KxacisDOC& d) {
            KxacisTRANSFORM t;
            t.scale = 2;
            KxAcisChangeBodyTrans(d, body, t);
        },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Six steps, each failed both ways, make 12 blocks on one document, so something left
        // behind by an early block also shows in the later comparisons.
        for (bool viaThrow : {false, true}) {
            // KxAcisDelEntity and some of the other steps report an outcome of their own, which is
            // ignored here. Their work has to be undone by the failure of the surrounding block
            // even when they succeeded themselves.
            const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
                steps[i](doc);
                if (viaThrow)
                    throw KxacisERROR("planned failure");
                return false;
            });
            EXPECT_FALSE(oc.ok);
            EXPECT_EQ(oc.error, viaThrow ? "planned failure" : "step failed");
            EXPECT_EQ(doc.TableSize(), size);
            EXPECT_EQ(KxAcisSaveSat(doc), before);
            ASSERT_EQ(doc.top.size(), 1u);
        }
    }
}

TEST(KxacisApi, GoodBlocksKeepTheirChanges)
{
    KX_REQUIRE_CORPUS("sat/inventorloader_Dice.sat");
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Dice()));
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    // The same index, 5, picks the face again in the restored document below, which relies on the
    // walk giving the faces in the same order after a save and restore.
    KxacisFACE* face = KxAcisGetFaces(doc, body)[5];
    ASSERT_NE(KxAcisAddNamedInt(doc, face, "Kx_AGroup", 1), nullptr);
    ASSERT_NE(KxAcisAddNamedStr(doc, face, "Kx_Name", "top"), nullptr);
    KxacisATTRIB* named = KxAcisFindNamed(doc, face, "Kx_Name");
    ASSERT_NE(named, nullptr);
    std::string v;
    EXPECT_TRUE(named->StrValue(v));
    EXPECT_EQ(v, "top");
    int64_t g = 0;
    EXPECT_TRUE(KxAcisFindNamed(doc, face, "Kx_AGroup")->IntValue(g));
    EXPECT_EQ(g, 1);
    // Saved and restored, the attributes are there, in the chain after the file's own.
    KxacisDOC again;
    ASSERT_TRUE(KxAcisRestoreSat(again, KxAcisSaveSat(doc)));
    EXPECT_TRUE(again.notes.empty());
    KxacisFACE* f2 = KxAcisGetFaces(again, again.top[0])[5];
    // The face had two attributes in the file and got two more: 2 + 2 = 4. Taking "Kx_Name" off in
    // the first document then leaves 3 there.
    EXPECT_EQ(KxAcisAttribs(again, f2).size(), 4u);
    ASSERT_NE(KxAcisFindNamed(again, f2, "Kx_Name"), nullptr);
    EXPECT_TRUE(KxAcisRemoveAttrib(doc, named).ok);
    EXPECT_EQ(KxAcisFindNamed(doc, face, "Kx_Name"), nullptr);
    EXPECT_EQ(KxAcisAttribs(doc, face).size(), 3u);
    // Deleting the body empties the document.
    EXPECT_TRUE(KxAcisDelEntity(doc, body).ok);
    EXPECT_TRUE(doc.top.empty());
    EXPECT_EQ(doc.LiveCount(), 0u);
    // The body is already deleted, so a second call with the same pointer has to report failure.
    EXPECT_FALSE(KxAcisDelEntity(doc, body).ok);
}

TEST(KxacisApi, BodyTransformIsMadeOrChanged)
{
    KxacisDOC doc;
    // The body's pointers are all $-1, so it has no transform: the first change has to create the
    // entity, while a later one finds it in place.
    ASSERT_TRUE(
        KxAcisRestoreSat(doc, "700 0 1 0\n1 T 1 A 1 D\n1 1e-06 1e-10\nbody $-1 -1 $-1 $-1 $-1 $-1 #\n"));
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    KxacisTRANSFORM t;
    t.t = {1, 2, 3};
    EXPECT_TRUE(KxAcisChangeBodyTrans(doc, body, t).ok);
    ASSERT_NE(KxAcisAs<KxacisTRANSFORM>(body->transform), nullptr);
    EXPECT_EQ(KxAcisAs<KxacisTRANSFORM>(body->transform)->t[2], 3);
    // Only the scale differs from the accepted call. A zero scale would flatten the body to a
    // point and cannot be inverted; the refusal has to leave the stored scale at 1.
    t.scale = 0;
    EXPECT_FALSE(KxAcisChangeBodyTrans(doc, body, t).ok);
    EXPECT_EQ(KxAcisAs<KxacisTRANSFORM>(body->transform)->scale, 1);
}

TEST(KxacisApi, BakingTheTransformMovesTheGeometry)
{
    KX_REQUIRE_CORPUS("sat/inventorloader_Dice.sat");
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Dice()));
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    // The dice's transform scales by 1 / 25.4 (its file unit is the inch).
    KxacisSPHERE* sphere = nullptr;
    for (KxacisFACE* f : KxAcisGetFaces(doc, body))
        if ((sphere = KxAcisAs<KxacisSPHERE>(f->surface)))
            break;
    ASSERT_NE(sphere, nullptr);
    // The bake changes these entities in place, so the old values are copied out first.
    const double r0 = sphere->radius;
    const KxacisVEC c0 = sphere->centre;
    const KxacisVEC p0 = KxAcisAs<KxacisPOINT>(KxAcisGetVertices(doc, body)[0]->point)->p;
    double scale = 0;
    ASSERT_TRUE(KxAcisBakeBodyTrans(doc, body, &scale).ok);
    EXPECT_NEAR(scale, 1 / 25.4, 1e-15);
    EXPECT_NEAR(sphere->radius, r0 / 25.4, 1e-12);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sphere->centre[i], c0[i] / 25.4, 1e-12);
    const KxacisVEC p1 = KxAcisAs<KxacisPOINT>(KxAcisGetVertices(doc, body)[0]->point)->p;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p1[i], p0[i] / 25.4, 1e-12);
    // The transform entity stays on the body and goes back to scale 1. Were it left at 1 / 25.4, a
    // second bake would shrink the sphere again, to r0 / 645.16.
    EXPECT_EQ(KxAcisAs<KxacisTRANSFORM>(body->transform)->scale, 1);
    // A second bake changes nothing.
    const std::string once = KxAcisSaveSat(doc);
    ASSERT_TRUE(KxAcisBakeBodyTrans(doc, body, &scale).ok);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(KxAcisSaveSat(doc), once);
}

TEST(KxacisApi, BakingMovesSplinesOnceAndRollsBack)
{
    KX_REQUIRE_CORPUS("sat/adapy_curved_plate.sat");
    std::ifstream in(KxCorpusPath("sat/adapy_curved_plate.sat"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, ss.str()));
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    auto* tr = KxAcisAs<KxacisTRANSFORM>(body->transform);
    ASSERT_NE(tr, nullptr);
    const std::string before = KxAcisSaveSat(doc);
    // A translation: every 3-D control point moves by it once (subtypes are shared by reference).
    auto* spl = KxAcisAs<KxacisSPLINE>(KxAcisGetFaces(doc, body)[0]->surface);
    // The spline's data is read again through the same pointer after the bake. A subtype reached
    // twice and moved twice would give x0 + 20 instead of x0 + 10.
    const double x0 = spl->Bspline()->ctrl[0];
    // A pcurve's control points lie in the surface's parameter plane, so moving the body in space
    // must leave this copy equal to what is there afterwards.
    const std::vector<double> pc0 =
        KxAcisAs<KxacisPCURVE>(KxAcisGetCoedges(doc, body)[0]->pcurve)->Bspline()->ctrl;
    tr->t = {10, 0, 0};
    ASSERT_TRUE(KxAcisBakeBodyTrans(doc, body).ok);
    EXPECT_DOUBLE_EQ(spl->Bspline()->ctrl[0], x0 + 10);
    EXPECT_EQ(KxAcisAs<KxacisPCURVE>(KxAcisGetCoedges(doc, body)[0]->pcurve)->Bspline()->ctrl, pc0);
    // Inside a failing block the bake leaves nothing behind, shared subtypes included.
    KxacisDOC d2;
    ASSERT_TRUE(KxAcisRestoreSat(d2, before));
    auto* b2 = KxAcisAs<KxacisBODY>(d2.top[0]);
    // This edit is made outside the block and so belongs to the starting state: the rollback has
    // to return to "moved", which has the translation of 10, and not to "before".
    KxAcisAs<KxacisTRANSFORM>(b2->transform)->t = {10, 0, 0};
    const std::string moved = KxAcisSaveSat(d2);
    EXPECT_FALSE(KxAcisApi(d2, [&]() {
                     KxAcisBakeBodyTrans(d2, b2);
                     return false;
                 }).ok);
    EXPECT_EQ(KxAcisSaveSat(d2), moved);
    // A reflecting transform is refused.
    KxAcisAs<KxacisTRANSFORM>(b2->transform)->reflect = true;
    EXPECT_FALSE(KxAcisBakeBodyTrans(d2, b2).ok);
}
