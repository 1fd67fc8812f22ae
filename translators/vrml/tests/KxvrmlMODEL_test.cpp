// The VRML node classes and the scene parser: defaults, which nodes survive, DEF and USE,
// statements passed over, failures that end the read, the nesting limit.
#include "translators/vrml/KxvrmlMODEL.h"

#include <gtest/gtest.h>

#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"

#include <memory>
#include <sstream>
#include <string>

namespace
{

// Parses the text on construction and keeps the result for the checks. The scene is given a
// pointer to the stream, so the stream is declared first: members are destroyed in reverse order,
// and the scene goes before it.
struct PARSED {
    std::istringstream in;
    std::unique_ptr<KxvrmlMODEL> scene;
    bool ok = false;
    explicit PARSED(const std::string& text) : in(text)
    {
        scene = std::make_unique<KxvrmlMODEL>(KxGlobalIoContext(), u"test.wrl", &in);
        ok = scene->Parse();
    }
    size_t Roots() const { return scene->Roots().size(); }
    // Gives null if the root is of another type, and at() throws if there are too few roots. The
    // scene keeps ownership, so the pointer must not outlive the PARSED object.
    template <class T> T* Root(size_t i) const { return dynamic_cast<T*>(scene->Roots().at(i).get()); }
};

const std::string V2 = "#VRML V2.0 utf8\n";
const std::string V1 = "#VRML V1.0 ascii\n";

// The message stream is reset before and after each test, so that messages from one parse do not
// carry over to another.
class KxvrmlSCENEtest : public ::testing::Test
{
  protected:
    void SetUp() override { KxResetMsgStream(); }
    void TearDown() override { KxResetMsgStream(); }
};

TEST_F(KxvrmlSCENEtest, NodeDefaults)
{
    PARSED p(V2 + "Shape { geometry Box {} } Shape { geometry Extrusion {} } Shape { geometry Cylinder {} }"
                  "Shape { geometry Cone {} } Shape { geometry Sphere {} } Material {}");
    ASSERT_TRUE(p.ok);
    // Five Shapes and the Material, which is kept as a root of its own although no Shape uses it.
    ASSERT_EQ(p.Roots(), 6u);
    auto* box = dynamic_cast<KxvrmlBOX*>(p.Root<KxvrmlSHAPE>(0)->geometry.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size[0], 2.0);
    auto* ex = dynamic_cast<KxvrmlEXTRUSION*>(p.Root<KxvrmlSHAPE>(1)->geometry.get());
    ASSERT_NE(ex, nullptr);
    // The default cross section is a square whose first point is repeated at the end to close it,
    // hence five points for four corners. The default spine runs from the origin to y = 1.
    EXPECT_EQ(ex->crossSection.Count(), 5);
    EXPECT_EQ(ex->spine.Count(), 2);
    EXPECT_EQ(ex->spine.At(1)[1], 1.0);
    EXPECT_EQ(ex->beginCap, 1);
    EXPECT_EQ(ex->endCap, 1);
    // Cylinders and cones share the class KxvrmlROUND, so the cast alone does not tell which of
    // them was read.
    auto* cyl = dynamic_cast<KxvrmlROUND*>(p.Root<KxvrmlSHAPE>(2)->geometry.get());
    ASSERT_NE(cyl, nullptr);
    EXPECT_EQ(cyl->radius, 1.0);
    EXPECT_EQ(cyl->height, 2.0);
    EXPECT_TRUE(cyl->side && cyl->top && cyl->bottom);
    auto* mat = p.Root<KxvrmlMATERIAL>(5);
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->diffuseColor[1], 0.8);
    EXPECT_EQ(mat->shininess, 0.2);
}

// The number of roots is compared only when the parse succeeds.
struct SurviveCASE {
    std::string text;
    size_t roots;
    bool ok;
};

// A node is dropped, without failing the read, when nothing usable is left in it: a Box with a
// zero side, a face set without coordinates, a Transform holding only a Material. The loss moves
// upward, since a Shape without geometry goes and then the group that held only that Shape. An
// Inline is enough to keep its Transform.
TEST_F(KxvrmlSCENEtest, WhichNodesSurviveTable)
{
    // A Switch without whichChoice chooses nothing, so its Transform goes. A matrix with 15
    // numbers instead of 16 and a rotation about a zero axis are dropped, while the axis 0 0 2 is
    // kept without being of unit length. Unknown fields are passed over with their nested
    // brackets, but a wrong value in a known field, such as "side true", fails the read. A header
    // followed only by comments is a good, empty scene; a text without a header fails.
    const SurviveCASE cases[] = {
        {V2 + "Shape { geometry Box { size 1 0 1 } }", 0, true},
        {V2 + "Transform { children [ Material {} ] }", 0, true},
        {V2 + "Transform { children Switch { choice Shape { geometry Box {} } } }", 0, true},
        // A Switch counts by the choice it makes, through groups too.
        {V2 + "Transform { children Switch { whichChoice 0 choice Shape { geometry Box {} } } }", 1, true},
        {V2 + "Group { children Transform { children Switch { whichChoice 1 choice [ Group { } "
              "Group { children Shape { geometry Box {} } } ] } } }",
         1, true},
        {V2 +
             "Transform { children Switch { whichChoice 0 choice [ Group { } Shape { geometry Box {} } ] } }",
         0, true},
        {V2 + "Transform { children Shape { geometry Box {} } }", 1, true},
        {V2 + "Transform { children Inline { url \"a.wrl\" } }", 1, true},
        {V2 + "Transform { children Group { children Shape { geometry Box {} } } }", 1, true},
        {V2 + "Shape { geometry IndexedFaceSet { coordIndex [ 0 1 2 ] } }", 0, true},
        {V2 + "Shape { geometry Box { size 1 1 1 unknown [ 1 2 { 3 } ] } }", 1, true},
        {V2 + "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } "
              "texCoordX [ 1 2 ] coordIndex [ 0 1 2 ] } }",
         1, true},
        {V2 + "Shape { geometry Cylinder { side true } }", 0, false},
        {V1 + "Separator { Sphere { radius 2 } Cube {} }", 1, true},
        {V1 + "MatrixTransform { matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 }", 0, true},
        {V1 + "Rotation { rotation 0 0 0 1 }", 0, true},
        {V1 + "Rotation { rotation 0 0 2 1 }", 1, true},
        {V2 + "Shape { geometry Box {} } Transform { children [ Shape { geometry Box {} ", 2, true},
        {V2 + "Shape { geometry IndexedFaceSet { coordIndex [ 0 1 2 ", 0, false},
        {V2 + "Shape { geometry Box {} } ROUTE a.b TO c.d Shape { geometry Box {} }", 2, true},
        {V2 + "PROTO P [ field SFVec3f x 0 0 0 ] { Group { children [ Box { } ] } } P { x 1 2 3 } "
              "Shape { geometry Box {} }",
         1, true},
        {V2 + "# only comments\n# here\n", 0, true},
        {"", 0, false},
        {"Shape { geometry Box {} }", 0, false},
    };
    for (const auto& c : cases) {
        PARSED p(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        if (p.ok) {
            EXPECT_EQ(p.Roots(), c.roots) << c.text;
        }
    }
}

TEST_F(KxvrmlSCENEtest, PassedOverStatementsAreWarnedAbout)
{
    // One warning for each of the three statements PROTO, ROUTE and Script.
    PARSED p(V2 + "PROTO P [ ] { }\nROUTE a.b TO c.d\nScript { url \"x\" }\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.scene->WarningCount(), 3);
}

// What the cut hits decides the result. Inside the children of a group the read succeeds with what
// is complete, and "translation 1 2" only costs the Transform. Inside an index or point list, a
// PROTO, a Script or right after DEF the read fails. A word touching the end of the input may be
// incomplete, so "side ye" counts as a cut, while "side yes" followed by its braces is simply a
// wrong value.
TEST_F(KxvrmlSCENEtest, TheEndOfTheInputInsideAStatementIsACut)
{
    // ok: the parse succeeds; cut: the input ends inside a statement; roots: kept before the cut
    // (a grouping node the cut ends keeps what it holds).
    struct Case {
        std::string text;
        bool ok;
        bool cut;
        size_t roots;
    } cases[] = {
        {V2 + "Shape { geometry Box {} }\n", true, false, 1},
        {V2 + "Shape { geometry Box {} } # a comment at the end", true, false, 1},
        {V2, true, false, 0},
        {V2 + "Shape { geometry Box {} } Transform { children [ Shape { geometry Box {} ", true, true, 2},
        {V2 + "Transform { children [ Shape { geometry Box {} } Shape { geometry Sphere { ", true, true, 1},
        {V2 + "Group { children [ Transform { children [ Shape { geometry Box {} } ", true, true, 1},
        {V2 + "Shape { geometry Box {} } Transform { translation 1 2", true, true, 1},
        {V2 + "Shape { geometry Box {} } Shape", true, true, 1},
        {V2 + "Shape { geometry Box {} } Viewp", true, true, 1},
        {V2 + "Shape { geometry Box {} } DEF", false, true, 0},
        {V2 + "Shape { geometry Box {} } DEF B", true, true, 1},
        {V2 + "Shape { geometry Box {} } PROTO P [ field SFVec3f x", false, true, 0},
        {V2 + "Shape { geometry Box {} } Script { url \"x\" ", false, true, 0},
        {V2 + "Shape { geometry IndexedFaceSet { coordIndex [ 0 1 2 ", false, true, 0},
        {V1 + "Separator { Cube {} Separator { Sphere { radius 2 } ", true, true, 1},
        {V2 + "Shape { geometry Cylinder { side yes } }", false, false, 0},
        {V2 + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 1 2 -", false, true, 0},
        {V2 + "Shape { geometry Cylinder { side ye", false, true, 0},
    };
    for (const auto& c : cases) {
        PARSED p(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        // The cut is checked for failed parses as well, because the two results are independent:
        // the table has rows for all four combinations.
        EXPECT_EQ(p.scene->CutShortP(), c.cut) << c.text;
        if (p.ok) {
            EXPECT_EQ(p.Roots(), c.roots) << c.text;
        }
    }
}

TEST_F(KxvrmlSCENEtest, NodeTypesPassedOverAreWarnedAboutOnce)
{
    PARSED v2(V2 +
              "Background { skyColor 0 0 1 }\nBackground { }\nViewpoint { }\nShape { geometry Box {} }\n");
    ASSERT_TRUE(v2.ok);
    EXPECT_EQ(v2.Roots(), 1u);
    // Two Backgrounds and one Viewpoint give two warnings, one for each type and not one for each
    // node.
    EXPECT_EQ(v2.scene->WarningCount(), 2);
    // The solids of VRML 1.0 are nodes like the others: nothing is passed over.
    PARSED v1(V1 + "Separator { Sphere { radius 2 } Cone { parts (SIDES | BOTTOM) } Cube {} }");
    ASSERT_TRUE(v1.ok);
    EXPECT_EQ(v1.scene->WarningCount(), 0);
    auto* sep = v1.Root<KxvrmlSEPARATOR>(0);
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep->children.size(), 3u);
    // The children keep the order of the file, so index 1 is the Cone between the Sphere and the
    // Cube.
    auto* cone = dynamic_cast<KxvrmlROUND*>(sep->children[1].get());
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->side, 1);
    EXPECT_EQ(cone->bottom, 1);
    EXPECT_EQ(cone->top, 0);
}

// The part masks of VRML 1.0 cylinders and cones: one name or names joined by '|' in parentheses;
// a cone has no top; a mask cut short ends the read.
TEST_F(KxvrmlSCENEtest, Vrml1PartMasks)
{
    // Without a parts field a cylinder has all its parts; once the field is given, only the named
    // ones remain, so "parts SIDES" clears top and bottom. Blanks and line breaks are allowed
    // inside the parentheses, and the row with "radius 3" has a field to read after the closing
    // one. A parts field without a name fails the whole read, not just the node.
    const struct {
        std::string node;
        bool ok;
        int side, bottom, top;
    } cases[] = {
        {"Cylinder { }", true, 1, 1, 1},
        {"Cylinder { parts SIDES }", true, 1, 0, 0},
        {"Cylinder { parts (TOP|BOTTOM) }", true, 0, 1, 1},
        {"Cylinder { parts ( SIDES | TOP ) radius 3 }", true, 1, 0, 1},
        {"Cylinder { parts (\nSIDES\n| BOTTOM) }", true, 1, 1, 0},
        {"Cylinder { parts ALL }", true, 1, 1, 1},
        {"Cone { parts ALL }", true, 1, 1, 0},
        {"Cylinder { parts ( SIDES ", false, 0, 0, 0},
        {"Cylinder { parts }", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PARSED p(V1 + "Separator { " + c.node + " }");
        EXPECT_EQ(p.ok, c.ok) << c.node;
        // A parse result that differs from the table has been reported above. Skipping the row
        // keeps the checks from looking into a scene that is not there, and the other rows still
        // run.
        if (!p.ok || !c.ok)
            continue;
        auto* sep = p.Root<KxvrmlSEPARATOR>(0);
        ASSERT_NE(sep, nullptr) << c.node;
        ASSERT_EQ(sep->children.size(), 1u) << c.node;
        auto* r = dynamic_cast<KxvrmlROUND*>(sep->children[0].get());
        ASSERT_NE(r, nullptr) << c.node;
        EXPECT_EQ(r->side, c.side) << c.node;
        EXPECT_EQ(r->bottom, c.bottom) << c.node;
        EXPECT_EQ(r->top, c.top) << c.node;
    }
}

TEST_F(KxvrmlSCENEtest, SwitchKeepsItsChoices)
{
    PARSED v1(V1 + "Switch { whichChild 1 Separator { Cube {} } Separator { Cube {} } }");
    ASSERT_TRUE(v1.ok);
    auto* s1 = v1.Root<KxvrmlSWITCH>(0);
    ASSERT_NE(s1, nullptr);
    // The field is called whichChild in VRML 1.0 and whichChoice in 2.0, but both are stored in
    // the same class. The children are written directly in the node in 1.0 and in a choice list in
    // 2.0.
    EXPECT_EQ(s1->which, 1);
    EXPECT_EQ(s1->children.size(), 2u);
    PARSED v2(V2 + "Switch { whichChoice 1 choice [ Shape { } Shape { geometry Box {} } ] }");
    ASSERT_TRUE(v2.ok);
    auto* s2 = v2.Root<KxvrmlSWITCH>(0);
    ASSERT_NE(s2, nullptr);
    ASSERT_EQ(s2->children.size(), 2u);
    // The empty Shape is dropped but leaves a null in its place. Without it the Box would move to
    // index 0 and whichChoice 1 would point past the end. Code that walks the children of a Switch
    // must therefore allow for null.
    EXPECT_EQ(s2->children[0].get(), nullptr);
    EXPECT_NE(s2->children[1].get(), nullptr);
}

TEST_F(KxvrmlSCENEtest, DefAndUse)
{
    {
        PARSED p(V2 + "DEF A Shape { geometry Box {} } USE A USE A");
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.Roots(), 3u);
        // USE gives the same node and not a copy, so a change made through one root shows in all
        // three. The holder count of 3 is one for each root entry.
        EXPECT_EQ(p.scene->Roots()[0].get(), p.scene->Roots()[2].get());
        EXPECT_EQ(p.scene->Roots()[0]->Holders(), 3);
        EXPECT_TRUE(p.scene->Roots()[0]->SharedP());
        EXPECT_EQ(p.scene->Roots()[0]->name, u"A");
    }
    {
        // A USE before its DEF, or of a name that is never defined, yields nothing and does not
        // fail the read. Only the DEF itself remains as a root.
        PARSED p(V2 + "USE A DEF A Shape { geometry Box {} } USE B");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.Roots(), 1u);
    }
    {
        // A name refers to the latest DEF in front of the USE. The second DEF does not touch the
        // earlier USE, so roots 0 and 1 are the first Box and roots 2 and 3 the second.
        PARSED p(V2 +
                 "DEF A Shape { geometry Box {} } USE A DEF A Shape { geometry Box { size 1 1 1 } } USE A");
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.Roots(), 4u);
        EXPECT_EQ(p.scene->Roots()[0].get(), p.scene->Roots()[1].get());
        EXPECT_EQ(p.scene->Roots()[2].get(), p.scene->Roots()[3].get());
        EXPECT_NE(p.scene->Roots()[0].get(), p.scene->Roots()[2].get());
    }
    {
        // A DEF'd Appearance used as geometry yields nothing; written in place it is stored.
        PARSED p(V2 + "DEF AP Appearance { material Material {} } Shape { geometry USE AP } "
                      "Shape { geometry Appearance { material Material {} } }");
        ASSERT_TRUE(p.ok);
        // The two roots are the Appearance itself and the second Shape. The first Shape was left
        // without geometry and dropped.
        ASSERT_EQ(p.Roots(), 2u);
        EXPECT_NE(p.Root<KxvrmlSHAPE>(1), nullptr);
    }
    {
        // A name stays usable when the node that held the named node was dropped (materials
        // defined in Shapes without geometry, as some writers share them).
        PARSED p(V2 + "Group { children [ Shape { appearance Appearance { material DEF B Material {} } } ] } "
                      "Shape { appearance Appearance { material USE B } geometry Box {} }");
        ASSERT_TRUE(p.ok);
        // The Group is gone, because its only Shape had no geometry, so root 0 is the second
        // Shape.
        ASSERT_EQ(p.Roots(), 1u);
        auto* shape = p.Root<KxvrmlSHAPE>(0);
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape->appearance.get(), nullptr);
        // The Material is still there, so a named node has to outlive the dropped Shape in which
        // it was defined.
        EXPECT_NE(dynamic_cast<KxvrmlAPPEARANCE*>(shape->appearance.get())->material.get(), nullptr);
    }
    {
        // With two DEFs in a row the node carries the name nearest to it.
        PARSED p(V2 + "DEF name DEF other Shape { geometry Box {} }");
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.Roots(), 1u);
        EXPECT_EQ(p.scene->Roots()[0]->name, u"other");
    }
    {
        // A DEF must be followed by a name; a brace in its place fails the read instead of being
        // passed over.
        PARSED p(V2 + "DEF { }");
        EXPECT_FALSE(p.ok);
    }
}

TEST_F(KxvrmlSCENEtest, DeepNestingFailsTheRead)
{
    std::string text = V2;
    // Ten levels over the limit. The brackets are balanced and the Shape inside is a good one, so
    // the depth is the only reason for this text to fail.
    const int depth = KxvrmlMaxDepth + 10;
    for (int i = 0; i < depth; ++i)
        text += "Group { children [ ";
    text += "Shape { geometry Box {} }";
    for (int i = 0; i < depth; ++i)
        text += " ] }";
    PARSED deep(text);
    EXPECT_FALSE(deep.ok);
    std::string shallow = V2;
    // Fifty levels must still be read, so KxvrmlMaxDepth cannot be lowered freely. The one root is
    // the outermost Group, kept because of the Box at the innermost level.
    for (int i = 0; i < 50; ++i)
        shallow += "Group { children [ ";
    shallow += "Shape { geometry Box {} }";
    for (int i = 0; i < 50; ++i)
        shallow += " ] }";
    PARSED ok(shallow);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.Roots(), 1u);
}

TEST_F(KxvrmlSCENEtest, FaceSetCountAndTransformScale)
{
    PARSED p(V2 + "Transform { scale 2 2 2 children Shape { geometry IndexedFaceSet { coordIndex [ 0 ] } } }"
                  "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } "
                  "coordIndex [0 1 2] } }");
    ASSERT_TRUE(p.ok);
    // Face sets are counted as they are read, whether or not they are kept: the first has no
    // coordinates and is dropped together with its Transform, yet the count is 2 with only one
    // root.
    EXPECT_EQ(p.scene->FaceSetCount(), 2);
    EXPECT_EQ(p.Roots(), 1u);
    PARSED v1(V1 + "Transform { scaleFactor 2 2 2 }");
    ASSERT_TRUE(v1.ok);
    // The Transform of VRML 1.0 has its own class and is kept without children, since in that
    // version it acts on the nodes that follow it. An empty Transform of 2.0 would be dropped. Its
    // scaleFactor field is stored as scale.
    auto* t = v1.Root<KxvrmlTRANSFORM1>(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->scale[2], 2.0);
}

} // namespace
