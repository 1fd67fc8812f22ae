// Hiding, showing and colouring single occurrences of entities placed through assemblies, and
// the depth colouring of planar faces.
#include "interaction/KxblankOPS.h"
#include "interaction/KxcolorCMDS.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using kxtest::PolyBody;

// A cube body B placed in assemblies built on its model:
//   I1, I2: two top-level placements of group G = {B};
//   T: a top-level assembly holding S (a placement of group H = {B, P}, P a point).
struct ASSEMBLY {
    PolyBody cube{kxtest::CubeCorners(1.0)};
    // Bound to the model inside cube, so cube has to be declared above it: members are initialised
    // in declaration order.
    KxdbMODEL& model = cube.model;
    KxdbBODY* B = nullptr;
    KxdbTOPent* P = nullptr;
    KxdbINSTANCE *I1 = nullptr, *I2 = nullptr, *T = nullptr, *S = nullptr;

    // Builds from the inside out, since a group needs its members and an instance needs its group:
    // S must exist before the group that T places. B goes into both G and H, which gives it three
    // occurrences, along {I1}, {I2} and {T, S}, all sharing one body and one set of faces.
    ASSEMBLY()
    {
        kxtest::AddCubeFaces(cube);
        B = cube.body;
        B->kind = KxdbBODY::kClosed;
        P = new KxdbTOPpt(0, 0, 0, &model); // the model's table holds it until a group takes it
        auto* G = Group({B});
        I1 = new KxdbINSTANCE(G, &model, nullptr); // the model's table holds the instances
        I2 = new KxdbINSTANCE(G, &model, nullptr);
        auto* H = Group({B, P});
        S = new KxdbINSTANCE(H, &model, nullptr); // the model's table holds it until T's group takes it
        // S is meant to be met through T alone, so the path of anything inside it begins with T.
        S->SetTopLevel(false);
        T = new KxdbINSTANCE(Group({S}), &model, nullptr);
        KxResetModelHolder(&model);
    }
    // The destructor body runs before the members are destroyed, so the global holder lets go of
    // the model while cube still exists.
    ~ASSEMBLY() { KxResetModelHolder(nullptr); }

    KxdbINSTgroup* Group(std::initializer_list<KxdbTOPent*> members)
    {
        auto* g = new KxdbINSTgroup(model.NameTable(), nullptr); // the instances count it
        for (KxdbTOPent* m : members) {
            // The group takes the member before the model's table releases it; in the reverse
            // order the member would for a moment have no holder.
            g->AddEnt(m);
            // A member of another model, or one with no table slot (index below 0), is added
            // without a release. This lets one body go into a second group after the table has
            // given it up.
            if (m->Model() == &model && m->TableIndex() >= 0)
                model.ReleaseEnt(m);
        }
        return g;
    }
    // Borrowed pointer, still owned by cube; i runs from 0 to 5 and is not checked.
    KxdbFACE* Face(int i) const { return cube.faces[size_t(i)].get(); }
};

// A path of instances, outermost first.
struct PATH : KxdrawPATH {
    // A path lists the instances above an entity and not the entity itself: B inside T is
    // addressed by {T, S}, S by {T}, and a top-level entity by a null path.
    PATH(std::initializer_list<KxdbENTITY*> instances)
    {
        for (KxdbENTITY* e : instances)
            Push(e);
    }
};

// An entity without a list counts as 0, the same as one whose list has been emptied.
int32_t Records(const KxdbENTITY* e, const char* attr)
{
    const KxdrawPATHlst* l = KxGetPathList(e, attr);
    return l ? l->Length() : 0;
}

class OccurrenceTest : public ::testing::Test
{
  protected:
    // Messages go into text, which the fixture owns; TearDown has to reset the stream before text
    // is destroyed.
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream text;
};

} // namespace

// Each row acts on a fresh assembly and checks what is hidden along which occurrence.
TEST_F(OccurrenceTest, BlankAndShowTable)
{
    struct ROW {
        const char* name;
        std::function<void(ASSEMBLY&)> run;
    };
    const ROW rows[] = {
        {"hiding one placement of a twice-placed part leaves the other drawn",
         [](ASSEMBLY& a) {
             const PATH p1{a.I1}, p2{a.I2};
             KxBlankEnt(&p1, a.B);
             EXPECT_TRUE(a.B->BlankedP(&p1));
             EXPECT_FALSE(a.B->BlankedP(&p2));
             // The record belongs to the path, so the body's own flag, which is not tied to any
             // placement, stays clear.
             EXPECT_FALSE(a.B->BlankFlag());
         }},
        {"hiding the same occurrence twice keeps one record",
         [](ASSEMBLY& a) {
             const PATH p1{a.I1};
             KxBlankEnt(&p1, a.B);
             KxBlankEnt(&p1, a.B);
             EXPECT_EQ(Records(a.B, KxAttrBlankPath), 1);
         }},
        {"hiding an assembly occurrence removes the finer records below it",
         [](ASSEMBLY& a) {
             const PATH ts{a.T, a.S}, t{a.T};
             KxBlankEnt(&ts, a.B);
             // A colour record on the same occurrence shows that the clean-up below goes by
             // attribute and not by path alone.
             KxApplyEntColor(&ts, a.B, KxGetColorTable().At(3));
             // Without a record here, the count of 0 after S is hidden would prove nothing.
             ASSERT_EQ(Records(a.B, KxAttrBlankPath), 1);
             KxBlankEnt(&t, a.S);
             EXPECT_EQ(Records(a.B, KxAttrBlankPath), 0);
             EXPECT_EQ(Records(a.B, KxAttrColorPath), 1) << "colours are not blank records";
             EXPECT_TRUE(a.S->BlankedP(&t));
         }},
        {"hiding a body at top level sets its own flag; showing it clears it",
         [](ASSEMBLY& a) {
             KxBlankEnt(nullptr, a.I1);
             EXPECT_TRUE(a.I1->BlankFlag());
             // The argument order is the reverse of KxBlankEnt: entity first, then path. A null
             // path acts on the entity itself.
             KxUnblankEnt(a.I1, nullptr);
             EXPECT_FALSE(a.I1->BlankFlag());
         }},
        {"showing a part inside a hidden sub-assembly hides its siblings along that occurrence only",
         [](ASSEMBLY& a) {
             const PATH t{a.T}, ts{a.T, a.S};
             KxBlankEnt(&t, a.S);
             // S has to become visible for B to be seen, so the hiding moves down one level: S
             // loses its record along {T} and P, the other member, gains one along {T, S}.
             KxUnblankEnt(a.B, &ts);
             EXPECT_FALSE(a.S->BlankedP(&t));
             EXPECT_FALSE(a.B->BlankedP(&ts));
             EXPECT_TRUE(a.P->BlankedP(&ts));
             EXPECT_FALSE(a.P->BlankFlag());
         }},
        {"showing a face of a hidden placement shows the body there with only that face",
         [](ASSEMBLY& a) {
             // The body is placed, so its faces' occurrences are the paths of its placements.
             const PATH p1{a.I1}, p2{a.I2};
             KxBlankEnt(&p1, a.B);
             // The same step down from body to faces: B's record along p1 goes, and the five other
             // faces get records along p1, leaving p2 as it was.
             KxUnblankEnt(a.Face(0), &p1);
             EXPECT_FALSE(a.B->BlankedP(&p1));
             EXPECT_FALSE(a.Face(0)->BlankedP(&p1));
             for (int i = 1; i < 6; ++i) {
                 EXPECT_TRUE(a.Face(i)->BlankedP(&p1)) << i;
                 EXPECT_FALSE(a.Face(i)->BlankedP(&p2)) << i;
             }
         }},
        {"a face hidden and shown again draws again",
         [](ASSEMBLY& a) {
             KxBlankEnt(nullptr, a.Face(2));
             EXPECT_TRUE(a.Face(2)->BlankedP(nullptr));
             KxUnblankEnt(a.Face(2), nullptr);
             EXPECT_FALSE(a.Face(2)->BlankedP(nullptr));
         }},
        {"showing everything clears own flags and occurrence records alike",
         [](ASSEMBLY& a) {
             const PATH p1{a.I1};
             KxBlankEnt(&p1, a.B);
             KxBlankEnt(nullptr, a.Face(1));
             KxBlankEnt(nullptr, a.T);
             // Three hidden states exist by now: a record on B along {I1}, a face hidden without a
             // path, and the own flag of T.
             KxUnblankAll(a.model);
             EXPECT_FALSE(a.B->BlankedP(&p1));
             EXPECT_FALSE(a.Face(1)->BlankedP(nullptr));
             EXPECT_FALSE(a.T->BlankFlag());
         }},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        // Built anew for each row, so no record carries over; its destructor clears the global
        // holder before the next row sets it.
        ASSEMBLY a;
        r.run(a);
    }
}

TEST_F(OccurrenceTest, ColourTable)
{
    KxcolorTABLE& table = KxGetColorTable();
    // Two different entries, compared by pointer below, so that a replaced colour can be told from
    // one left in place.
    Kxcolor* red = table.At(2);
    Kxcolor* blue = table.At(5);
    ASSERT_TRUE(red && blue);
    struct ROW {
        const char* name;
        std::function<void(ASSEMBLY&)> run;
    };
    // These lambdas capture red, blue and table by reference, which works because the rows run
    // before this function returns.
    const ROW rows[] = {
        {"colouring one placement changes only that one, body and faces",
         [&](ASSEMBLY& a) {
             const PATH p1{a.I1}, p2{a.I2};
             KxApplyEntColor(&p1, a.B, red);
             EXPECT_EQ(a.B->GetPathColor(&p1), red);
             EXPECT_EQ(a.B->GetPathColor(&p2), nullptr);
             // Colouring the body along a path also writes a record on its faces, here read
             // straight from the face's list.
             EXPECT_EQ(KxGetPathList(a.Face(3), KxAttrColorPath)->Find(&p1)->PayloadColor(), red);
             KxApplyEntColor(&p1, a.B, blue);
             EXPECT_EQ(Records(a.B, KxAttrColorPath), 1) << "one record on repeat";
             EXPECT_EQ(a.B->GetPathColor(&p1), blue);
         }},
        {"colouring the part itself removes every per-occurrence colour",
         [&](ASSEMBLY& a) {
             const PATH p1{a.I1};
             KxApplyEntColor(&p1, a.B, red);
             // A null path colours the part itself, and the records along p1 are dropped from the
             // body and from its faces.
             KxApplyEntColor(nullptr, a.B, blue);
             EXPECT_EQ(Records(a.B, KxAttrColorPath), 0);
             EXPECT_EQ(Records(a.Face(0), KxAttrColorPath), 0);
             EXPECT_EQ(a.B->GetColor(), blue);
         }},
        {"colouring a sub-assembly occurrence replaces the finer colours below it",
         [&](ASSEMBLY& a) {
             const PATH t{a.T}, ts{a.T, a.S};
             KxApplyEntColor(&ts, a.B, red);
             KxApplyEntColor(&t, a.S, blue);
             // Unlike hiding, which leaves no record below, colouring S passes blue down: B keeps
             // one record along {T, S}, changed from red to blue, and P gets one too.
             EXPECT_EQ(Records(a.B, KxAttrColorPath), 1);
             EXPECT_EQ(a.B->GetPathColor(&ts), blue);
             EXPECT_EQ(a.P->GetPathColor(&ts), blue);
             EXPECT_EQ(a.S->GetPathColor(&t), blue);
         }},
        {"all faces reach the bodies inside assemblies and take their faces' colours away",
         [&](ASSEMBLY& a) {
             const PATH p1{a.I1};
             KxApplyEntColor(&p1, a.Face(0), red);
             // The call below takes no colour argument and uses the table's current one, so this
             // has to come first.
             table.SetCurrent(blue);
             KxColorAllOfKind(a.model, 11);
             EXPECT_EQ(a.B->GetColor(), blue);
             EXPECT_EQ(Records(a.Face(0), KxAttrColorPath), 0);
         }},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        ASSEMBLY a;
        r.run(a);
    }
    // The table is global; without this, blue would stay current for later tests.
    table.SetCurrent(table.At(2));
}

// Horizontal squares at eight heights (in shuffled order), one pair closer than the tolerance,
// and one vertical square: groups rise in height and the eighth height takes the first colour.
TEST_F(OccurrenceTest, DepthColouring)
{
    // The position in this list is the face number: faces[1] lies at height 0, faces[2] at 7 and
    // faces[6] at 3.
    const double heights[] = {5, 0, 7, 2, 6, 1, 3, 4};
    std::vector<kxtest::P3> pts;
    for (double z : heights)
        for (int i = 0; i < 4; ++i)
            pts.push_back({double(i & 1), double((i >> 1) & 1), z});
    // A square just above height 3, and a vertical square.
    for (int i = 0; i < 4; ++i)
        pts.push_back({double(i & 1) + 3, double((i >> 1) & 1), 3 + 1e-12});
    for (int i = 0; i < 4; ++i)
        pts.push_back({10, double(i & 1), double((i >> 1) & 1)});
    PolyBody b(pts);
    // Corners are numbered by the bits of i, so the order 0, 1, 3, 2 walks round the square where
    // 0, 1, 2, 3 would cross itself. Ten faces use the 40 points: 0 to 7 at the listed heights, 8
    // just above height 3, 9 vertical.
    for (int k = 0; k < 10; ++k)
        b.Face({4 * k, 4 * k + 1, 4 * k + 3, 4 * k + 2});
    KxResetModelHolder(&b.model);
    const auto groups = KxFacesByDepth(b.model);
    // Ten faces give eight groups: face 8 joins face 6 at height 3 and the vertical face 9 is left
    // out.
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[3].size(), 2u) << "heights within the tolerance share a group";
    EXPECT_EQ(groups[0][0].face, b.faces[1].get());
    EXPECT_EQ(groups[7][0].face, b.faces[2].get());
    EXPECT_EQ(KxColorFacesByDepth(b.model), 8);
    KxcolorTABLE& table = KxGetColorTable();
    // The colours checked here fit entry (g + 1) % 7 + 1 for group g counted from 0: group 0 gives
    // 2, group 6 gives 1, and group 7 gives 2 again.
    EXPECT_EQ(b.faces[1]->OwnColor(), table.At(2)); // height 0
    EXPECT_EQ(b.faces[5]->OwnColor(), table.At(3)); // height 1
    EXPECT_EQ(b.faces[4]->OwnColor(), table.At(1)); // height 6, the seventh
    EXPECT_EQ(b.faces[2]->OwnColor(), table.At(2)); // height 7, the eighth: the first again
    EXPECT_EQ(b.faces[9]->OwnColor(), nullptr) << "a vertical face keeps no colour of its own";
    KxResetModelHolder(nullptr);
}

// A group that lists one face of a body shows that face alone once everything was hidden.
TEST_F(OccurrenceTest, MembersOfASubsetShowAlone)
{
    ASSEMBLY a;
    KxBlankAll(a.model);
    // No path is given, so the face has to appear at each placement of its body; the checks cover
    // one directly at top level and one nested in T. The instances above it must be shown as well.
    KxShowMembers({a.Face(4)});
    const PATH p1{a.I1}, ts{a.T, a.S};
    EXPECT_FALSE(a.I1->BlankedP(nullptr));
    EXPECT_FALSE(a.Face(4)->BlankedP(&p1));
    EXPECT_FALSE(a.Face(4)->BlankedP(&ts));
    for (int i = 0; i < 6; ++i)
        if (i != 4)
            EXPECT_TRUE(a.Face(i)->BlankedP(&p1)) << i;
    EXPECT_TRUE(a.P->BlankedP(&ts)) << "the point placed beside the body stays hidden";
    // This must also remove the records that kept the sibling faces hidden along p1.
    KxUnblankAll(a.model);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(a.Face(i)->BlankedP(&p1)) << "everything shown again: " << i;
}

// At top level the other faces of the body are hidden by their own flags.
TEST_F(OccurrenceTest, ShowingAFaceOfAHiddenTopLevelBody)
{
    PolyBody cube(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(cube);
    KxResetModelHolder(&cube.model);
    KxBlankEnt(nullptr, cube.body);
    ASSERT_TRUE(cube.body->BlankFlag());
    KxUnblankEnt(cube.faces[3].get(), nullptr);
    EXPECT_FALSE(cube.body->BlankFlag());
    // One comparison covers both cases: blank must be zero for face 3 and nonzero for the other
    // five. With no placement there is no path to record, so the field itself is read.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cube.faces[size_t(i)]->blank != 0, i != 3) << i;
    KxResetModelHolder(nullptr);
}
