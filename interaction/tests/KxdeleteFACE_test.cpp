// Deleting faces, deleting every entity of a kind, and the refusals of the delete pick.
#include "interaction/KxdeleteENT.h"

#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace
{

// Compares addresses only and never dereferences e, so it can also be asked about an entity that
// the deletion may already have freed.
bool InTableP(const KxdbMODEL& model, const KxdbTOPent* e)
{
    const auto items = model.Table().Items();
    return std::find(items.begin(), items.end(), e) != items.end();
}

class DeleteFaceTest : public ::testing::Test
{
  protected:
    // Messages go into text so that a test can read what was reported. TearDown puts the stream
    // back before text is destroyed.
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override
    {
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    std::ostringstream text;
};

} // namespace

TEST_F(DeleteFaceTest, OneFaceOfAClosedBodyLeavesAnOpenShellAndBody)
{
    kxtest::PolyBody cube(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(cube);
    // Shell and body are both marked closed by hand, so the kOpen values expected below can only
    // come from the deletion.
    cube.shell->kind = KxdbSHELL::kClosed;
    cube.body->kind = KxdbBODY::kClosed;
    KxResetModelHolder(&cube.model);
    // The null path says that the body stands at top level. Five of the cube's six faces remain,
    // so the body stays in the table.
    KxDeleteFace(cube.faces[0].get(), nullptr, cube.model);
    EXPECT_EQ(cube.body->FaceCount(), 5);
    EXPECT_EQ(cube.shell->kind, KxdbSHELL::kOpen);
    EXPECT_EQ(cube.body->kind, KxdbBODY::kOpen);
    EXPECT_TRUE(InTableP(cube.model, cube.body));
}

TEST_F(DeleteFaceTest, TheLastFaceTakesItsBodyWithIt)
{
    struct ROW {
        const char* name;
        bool placed; // the body is placed in an assembly and the face picked through it
    };
    for (const ROW& r : {ROW{"top level", false}, ROW{"inside an assembly", true}}) {
        SCOPED_TRACE(r.name);
        kxtest::PolyBody sheet(kxtest::CubeCorners(1.0));
        // The sheet gets this single face, so deleting it leaves the body with none.
        sheet.Face({0, 2, 3, 1});
        KxdbMODEL& m = sheet.model;
        KxResetModelHolder(&m);
        // Keeps the body alive through its removal, so body.get() is still a valid pointer to look
        // for afterwards.
        KxrPTR<KxdbBODY> body(sheet.body);
        // Stays empty for the top-level row; only the placed row pushes the instance through which
        // the face is picked.
        KxdrawPATH path;
        KxdbINSTANCE* top = nullptr;
        if (r.placed) {
            auto* g = new KxdbINSTgroup(m.NameTable(), nullptr); // the instance counts it
            // The group takes the body before the table releases it, so it is held by one of them
            // at every moment.
            g->AddEnt(sheet.body);
            m.ReleaseEnt(sheet.body);
            top = new KxdbINSTANCE(g, &m, nullptr); // the model's table holds it
            path.Push(top);
        }
        KxDeleteFace(sheet.faces[0].get(), &path, m);
        EXPECT_FALSE(InTableP(m, body.get()));
        if (r.placed)
            EXPECT_FALSE(InTableP(m, top)) << "the emptied assembly goes too";
    }
}

// Of the three points, a and kept lie in the table and b only in the group, and all must go: the
// count expected is 0, kept included.
TEST_F(DeleteFaceTest, DeletingAllPointsReachesIntoAssembliesAndStops)
{
    KxdbMODEL m;
    KxResetModelHolder(&m);
    auto* a = new KxdbTOPpt(0, 0, 0, &m); // the model's table holds the points
    auto* b = new KxdbTOPpt(1, 0, 0, &m);
    auto* kept = new KxdbTOPpt(2, 0, 0, &m);
    (void)a;
    auto* g = new KxdbINSTgroup(m.NameTable(), nullptr); // the instance counts it
    g->AddEnt(b);
    m.ReleaseEnt(b);
    // The body gives the group a member that is not a point. Once b is gone the group is therefore
    // not empty, and top must stay in the table.
    auto* body = new KxdbBODY(&m);
    g->AddEnt(body);
    m.ReleaseEnt(body);
    auto* top = new KxdbINSTANCE(g, &m, nullptr);
    KxDeleteAllOfKind(m, KxdbTypePoint);
    int32_t points = 0;
    // Null slots in the table add nothing, and each remaining point adds one.
    for (KxdbTOPent* e : m.Table().Items())
        points += e && e->TypeCode() == KxdbTypePoint;
    EXPECT_EQ(points, 0);
    EXPECT_FALSE(g->ContainsP(b));
    EXPECT_TRUE(InTableP(m, top)) << "the assembly keeps its body";
    (void)kept;
}

TEST_F(DeleteFaceTest, ThePickRefusesWhatIsAlreadyPickedOrInsideAPickedOccurrence)
{
    KxdbMODEL m;
    KxResetModelHolder(&m);
    auto* p = new KxdbTOPpt(0, 0, 0, &m);
    auto* q = new KxdbTOPpt(1, 0, 0, &m);
    auto* g = new KxdbINSTgroup(m.NameTable(), nullptr); // the instance counts it
    g->AddEnt(q);
    m.ReleaseEnt(q);
    auto* top = new KxdbINSTANCE(g, &m, nullptr);
    KxdeleteENT op;
    op.argTable.resize(1);
    auto first = KxMakeRef<KxentARGitem>(p);
    EXPECT_TRUE(KxDeletePickFilterP(*first, nullptr, op)) << "nothing picked yet";
    op.argTable[0].emplace_back(new KxentARGitem(p));
    op.argTable[0].emplace_back(new KxentARGitem(top));
    // Every picked entity is entered in both argTable[0] and pickMarks, in the same order, to set
    // up the state of two earlier picks.
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(p), {}});
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(top), {}});
    auto again = KxMakeRef<KxentARGitem>(p);
    EXPECT_FALSE(KxDeletePickFilterP(*again, nullptr, op));
    KxdrawPATH inside;
    inside.Push(top);
    auto part = KxMakeRef<KxentARGitem>(q);
    // q was never picked itself. It is refused because its path runs through top, which is already
    // picked as a whole.
    EXPECT_FALSE(KxDeletePickFilterP(*part, &inside, op));
    EXPECT_NE(text.str().find("は既に選択済みです。"), std::string::npos);
    // A point unrelated to both picks is still accepted, which shows that the filter does not
    // simply refuse everything after the first pick.
    auto* r = new KxdbTOPpt(3, 0, 0, &m);
    auto fresh = KxMakeRef<KxentARGitem>(r);
    EXPECT_TRUE(KxDeletePickFilterP(*fresh, nullptr, op));
    op.pickMarks.clear();
}
