// The VRML conversion: placement and colour of geometry, shared nodes as one group with an
// occurrence per use, face, line and point sets, primitives, extrusions, Inline files and the
// metre switch.
#include "translators/vrml/KxvrmlREAD.h"

#include <gtest/gtest.h>

#include "app/KxfileTYPES.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxfacetREC.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Every message line is appended to one string as UTF-8 with a newline after it, so a test can
// search the whole output with find. The newline also marks where a message ends: searching for
// "box.wrl\n" finds only messages whose last word is that file name.
class Capture : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { text += KxU16ToUtf8(line) + "\n"; }
    std::string text;
};

const std::string V2 = "#VRML V2.0 utf8\n";
const std::string V1 = "#VRML V1.0 ascii\n";

// Each test gets a new model, a temporary folder and a message pane of its own. Read writes the
// text to in.wrl in that folder and converts it into the model. Tests that need the read's status
// or its statistics call the library functions themselves on a file made with Write.
class KxvrmlCONVERTtest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The message stream is shared by the whole process, so it is reset before this test's
        // pane is attached; otherwise settings from an earlier test could carry over.
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process reuse the same name, which works because TearDown
        // removes the folder after each of them.
        dir = fs::temp_directory_path() / ("vrml_conv_" + std::to_string(::getpid()));
        fs::create_directories(dir / "sub");
    }
    void TearDown() override
    {
        // The pane is a member of the fixture and dies with it while the stream lives on, so it is
        // detached before anything else is taken down.
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    std::u16string Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. An existing file of that name is replaced. The folder must
        // exist already: SetUp makes only "sub", and a failed open goes unnoticed here. Binary
        // mode keeps each newline one byte.
        std::ofstream(dir / name, std::ios::binary) << text;
        return KxUtf8ToU16((dir / name).string());
    }
    // A second call in the same test overwrites in.wrl and sets ok anew, but converts into the
    // same model. With the default options the numbers keep their size: a default Box spans -1 to
    // 1.
    std::vector<KxrPTR<KxdbTOPent>> Read(const std::string& text, KxvrmlREADopts opts = {})
    {
        std::vector<KxrPTR<KxdbTOPent>> out;
        ok = KxVrmlReadEntities(KxGlobalIoContext(), model, Write("in.wrl", text), out, opts);
        return out;
    }
    static KxgeomBOX Box(KxdbTOPent* e) { return e->GetBox(false, nullptr); }

    Capture pane;
    fs::path dir;
    KxdbMODEL model{KxDefaultTypeNames()};
    bool ok = false;
};

TEST_F(KxvrmlCONVERTtest, TransformPlacesAShapeAndTheMaterialColoursIt)
{
    auto ents = Read(V2 + "Transform { translation 0 0 5 children Shape { geometry Box {} } }");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 1u);
    auto* mesh = dynamic_cast<KxdbPOLYGON*>(ents[0].get());
    ASSERT_NE(mesh, nullptr);
    // One facet per side of the box, each a quad; a count of triangles would be 12.
    EXPECT_EQ(mesh->Count(), 6);
    const KxgeomBOX b = Box(mesh);
    // The default Box reaches 1 to either side of its centre, so moved by 5 along z it lies
    // between 4 and 6.
    EXPECT_NEAR(b.min[2], 4.0, 1e-12);
    EXPECT_NEAR(b.max[2], 6.0, 1e-12);
    // A shape without an appearance gets no colour of its own, not even a default one.
    EXPECT_EQ(mesh->OwnColor(), nullptr);

    auto coloured =
        Read(V2 + "Transform { translation 0 0 5 children Shape { appearance Appearance { material "
                  "Material {} } geometry Box {} } }");
    ASSERT_EQ(coloured.size(), 1u);
    Kxcolor* c = coloured[0]->GetColor();
    ASSERT_NE(c, nullptr);
    // An empty Material still colours the shape, with the default diffuse grey of 0.8. Alpha is
    // one minus the transparency, and the default transparency of 0 gives 1.
    EXPECT_NEAR(c->rgba[0], 0.8, 1e-4);
    EXPECT_NEAR(c->rgba[3], 1.0, 1e-4);
}

TEST_F(KxvrmlCONVERTtest, MaterialDefinedInAShapeWithoutGeometryColoursItsUses)
{
    // The first shape has no geometry and makes no entity, hence one entity below. It must still
    // be walked, because the material that the second shape uses is defined inside it.
    auto ents =
        Read(V2 + "Shape { appearance Appearance { material DEF RED Material { diffuseColor 1 0 0 } } }\n"
                  "Shape { appearance Appearance { material USE RED } geometry Box {} }\n");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 1u);
    Kxcolor* c = ents[0]->OwnColor();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->rgba[0], 1.0, 1e-4);
    EXPECT_NEAR(c->rgba[1], 0.0, 1e-4);
    // The mesh is not shared: the DEF table holding the material makes nothing a group.
    EXPECT_NE(dynamic_cast<KxdbPOLYGON*>(ents[0].get()), nullptr);
}

// The quarter turn about z takes the end point (1, 0, 0) to (0, 1, 0) and the translation then
// moves it to (1, 1, 0), so the line stands upright at x = 1 with y from 0 to 1. In the opposite
// order it would stand at x = 0 with y from 1 to 2.
TEST_F(KxvrmlCONVERTtest, RotationActsBeforeTranslation)
{
    auto ents =
        Read(V2 + "Transform { translation 1 0 0 rotation 0 0 1 1.5707963267948966 children Shape { geometry "
                  "IndexedLineSet { coord Coordinate { point [0 0 0, 1 0 0] } coordIndex [0 1] } } }");
    ASSERT_EQ(ents.size(), 1u);
    // A line set gives a B-spline curve entity, even for a single straight segment.
    auto* crv = dynamic_cast<KxdbTOPbsplCRV*>(ents[0].get());
    ASSERT_NE(crv, nullptr);
    const KxgeomBOX b = Box(crv);
    EXPECT_NEAR(b.max[1], 1.0, 1e-9);
    EXPECT_NEAR(b.max[0], 1.0, 1e-9);
    EXPECT_NEAR(b.min[0], 1.0, 1e-9);
}

TEST_F(KxvrmlCONVERTtest, DefUsedTwiceGivesOneGroupAndTwoOccurrences)
{
    auto ents = Read(V2 + "Transform { translation 10 0 0 children DEF S Shape { geometry Box {} } }\n"
                          "Transform { translation -10 0 0 children USE S }\n");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 2u);
    auto* a = dynamic_cast<KxdbINSTANCE*>(ents[0].get());
    auto* b = dynamic_cast<KxdbINSTANCE*>(ents[1].get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->TopLevelP());
    ASSERT_NE(a->Group(), nullptr);
    // Comparing the pointers shows that both occurrences refer to the same group; two groups with
    // equal content would not pass.
    EXPECT_EQ(a->Group(), b->Group());
    ASSERT_EQ(a->Group()->Members().size(), 1u);
    EXPECT_NE(dynamic_cast<KxdbPOLYGON*>(a->Group()->Members()[0].get()), nullptr);
    // The group holds the box once, around its own origin, and each occurrence adds its
    // translation: 10 - 1 = 9 for the near side of the first and -10 + 1 = -9 for that of the
    // second.
    EXPECT_NEAR(Box(a).min[0], 9.0, 1e-9);
    EXPECT_NEAR(Box(b).max[0], -9.0, 1e-9);
}

TEST_F(KxvrmlCONVERTtest, SeparatorStateAndMaterialsOfVrml1)
{
    // In VRML 1.0 property nodes change a running state for the nodes after them. The two
    // translations add up to (1, 2, 0) for the first Cube. The inner Separator restores the state
    // when it ends, but the Group does not, so its shift of 3 along z also reaches the last Cube.
    auto ents = Read(V1 + "Separator { Translation { translation 1 0 0 } Translation { translation 0 2 0 } "
                          "Material { diffuseColor 0.5 0.5 0.5 ambientColor 0.2 0.2 0.2 } "
                          "Separator { Cube {} } Group { Translation { translation 0 0 3 } } Cube {} }");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 2u);
    const KxgeomBOX a = Box(ents[0].get()), b = Box(ents[1].get());
    // The Cube reaches 1 to each side, so its lower corner is (1 - 1, 2 - 1, 0 - 1) = (0, 1, -1).
    EXPECT_NEAR(a.min[0], 0.0, 1e-12);
    EXPECT_NEAR(a.min[1], 1.0, 1e-12);
    EXPECT_NEAR(a.min[2], -1.0, 1e-12);
    EXPECT_NEAR(b.min[2], 2.0, 1e-12); // the Group does not restore the state
    ASSERT_NE(ents[0]->GetColor(), nullptr);
    // The colour is diffuse plus ambient: 0.5 + 0.2 = 0.7.
    EXPECT_NEAR(ents[0]->GetColor()->rgba[0], 0.7, 1e-4);

    // A colour beyond 1 is divided by its largest component: 2 1 0 becomes 1 0.5 0, where clipping
    // each component would give 1 1 0. No ambient colour is given here and none is added; a
    // default of 0.2 would make green 1.2 / 2.2, about 0.55, and miss the tolerance.
    auto bright = Read(V1 + "Separator { Material { diffuseColor 2 1 0 transparency 0.5 } Cube {} }");
    ASSERT_EQ(bright.size(), 1u);
    Kxcolor* c = bright[0]->GetColor();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->rgba[0], 1.0, 1e-4);
    EXPECT_NEAR(c->rgba[1], 0.5, 1e-4);
    EXPECT_NEAR(c->rgba[3], 0.5, 1e-4);
}

TEST_F(KxvrmlCONVERTtest, FaceSetIndicesAreRangeChecked)
{
    // The list splits at each -1. Faces 0 1 2 and 4 5 6 7 are good. The doubled -1 makes an empty
    // face that is dropped without being counted in the warning. Index 99 lies past the eight
    // points, and -7 is negative without being the end mark, so those two faces are left out. The
    // last face has no closing -1 and is still checked.
    auto ents = Read(
        V1 + "Separator { Coordinate3 { point [0 0 0, 1 0 0, 1 1 0, 0 1 0, 2 0 0, 3 0 0, 3 1 0, 2 1 0] } "
             "IndexedFaceSet { coordIndex [ 0 1 2 -1 -1 4 5 6 7 -1 0 1 99 -1 0 -7 2 ] } }");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 1u);
    auto* mesh = dynamic_cast<KxdbPOLYGON*>(ents[0].get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Count(), 2);
    EXPECT_EQ(mesh->IdxFacets().PointCount(), 7); // point 3 is used by no facet
    EXPECT_NE(pane.text.find("2 with point indices outside the points left out"), std::string::npos)
        << pane.text;
}

// Area of a mesh's facets, each a plane polygon (its Newell vector's length halved).
double MeshArea(const KxdbPOLYGON& mesh)
{
    // The length of each facet's vector is added, not the vector itself, so facets that face
    // opposite ways do not cancel: a flat closed pillow counts its top and its bottom. A facet
    // without area adds nothing.
    double area = 0.0;
    const KxidxFACETS& m = mesh.IdxFacets();
    KxidxWALK walk;
    KxfacetREC f;
    // The walk object holds the position between calls, and a negative answer means there are no
    // more facets.
    while (m.NextFacet(walk) >= 0) {
        m.FacetRec(walk, f);
        double v[3] = {0, 0, 0};
        const int n = f.CornerCount();
        for (int i = 0; i < n; ++i) {
            const double* a = f.corner[i];
            // The remainder joins the last corner back to the first, so the closing side is part
            // of the sum.
            const double* b = f.corner[(i + 1) % n];
            v[0] += (a[1] - b[1]) * (a[2] + b[2]);
            v[1] += (a[2] - b[2]) * (a[0] + b[0]);
            v[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        area += 0.5 * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    return area;
}

// Faces as the file gives them: a concave face is cut whatever its convex field says, facets
// without area are kept where the file joins them to their neighbours (the mesh stays closed),
// a corner given twice in a row counts once, and a face that cannot be cut is left out with a
// warning that names its line and an item left out.
TEST_F(KxvrmlCONVERTtest, FacesAreCutAndKeptAsTheFileJoinsThem)
{
    // Areas are in the file's units. The L is 2 by 1 plus 1 by 1, so 3. Its six outer sides stay
    // open, while each side made by a cut is shared by two pieces and does not count, so the
    // number 6 holds however the face is cut. The L with repeated corners is 2.85 by 0.35 plus
    // 0.35 by 1.35, so 1.47.
    const struct {
        const char* what;
        std::string points;
        std::string faces;
        std::string more; // further fields of the face set
        int facets;       // 0: a face cut into pieces, as many as the cut gives
        double area;
        int open;            // open sides of the mesh (-1: not counted)
        const char* warning; // null: none, and no item left out
    } cases[] = {
        // An L of area 3 started next to its reflex corner: a fan from the first corner would
        // cross the notch.
        {"a concave face at the default convex field", "0 0 0, 2 0 0, 2 1 0, 1 1 0, 1 2 0, 0 2 0",
         "4 5 0 1 2 3 -1", "", 0, 3.0, 6, nullptr},
        {"a concave face said to be convex", "0 0 0, 2 0 0, 2 1 0, 1 1 0, 1 2 0, 0 2 0", "4 5 0 1 2 3 -1",
         "convex TRUE", 0, 3.0, 6, nullptr},
        // The reflex corner given as four points at one place (distinct indices), the last
        // corner as two: the turn there is still seen.
        {"a concave face with corners at one place",
         "0 .5 0, 2.5 .5 0, 2.5 .5 0, 2.5 .5 0, 2.5 .5 0, 2.5 1.85 0, 2.85 1.85 0, 2.85 .15 0, 0 .15 0, "
         "0 .15 0",
         "0 1 2 3 4 5 6 7 8 9 -1", "", 0, 1.47, -1, nullptr},
        // A flat pillow: two triangles on top split at the middle point 3 of the side 0-1, one
        // below, and the needle (0, 1, 3) that joins the split side to the whole one.
        {"a needle between a split side and a whole one", "0 0 0, 2 0 0, 1 2 0, 1 0 0",
         "0 3 2 -1 3 1 2 -1 0 2 1 -1 0 1 3 -1", "", 4, 4.0, 0, nullptr},
        // Point 3 stands where point 1 does: the two slivers that join them close the pillow.
        {"slivers between two points at one place", "0 0 0, 1 0 0, 0 1 0, 1 0 0",
         "0 1 2 -1 2 3 0 -1 1 0 3 -1 1 3 2 -1", "", 4, 1.0, 0, nullptr},
        {"a corner given twice in a row", "0 0 0, 1 0 0, 0 1 0", "0 1 1 2 2 -1", "", 1, 0.5, 3, nullptr},
        {"fewer than three corners add nothing", "0 0 0, 1 0 0, 0 1 0", "0 0 1 -1 0 1 2 -1", "", 1, 0.5, 3,
         nullptr},
        // An L a few nanometres across: its corners merge in its plane and it cannot be cut.
        {"a face too small to cut",
         "0 0 0, 2e-9 0 0, 2e-9 1e-9 0, 1e-9 1e-9 0, 1e-9 2e-9 0, 0 2e-9 0, 5 0 0, 6 0 0, 5 1 0",
         "4 5 0 1 2 3 -1 6 7 8 -1", "", 1, 0.5, 3,
         "[警告]:IndexedFaceSet Part: 1 of its faces could not be cut into facets and are left out (the "
         "others kept) (line 2 of "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        // This goes through the file reader, not Read, because the answer tells whether an item
        // was left out. That reader scales metres to millimetres, so areas come out 1,000,000
        // times larger and are divided back below.
        KxreadRESULT result;
        const KxioRESULT answer =
            KxVrmlReadFile(KxGlobalIoContext(), model,
                           Write("faces.wrl", V2 + "Shape { geometry DEF Part IndexedFaceSet {\n  " + c.more +
                                                  "\n  coord Coordinate { point [" + c.points +
                                                  "] }\n  coordIndex [" + c.faces + "] } }\n"),
                           result);
        ASSERT_TRUE(KxReadGaveModelP(answer)) << pane.text;
        ASSERT_EQ(result.newEnts.size(), 1u) << pane.text;
        auto* mesh = dynamic_cast<KxdbPOLYGON*>(result.newEnts[0].get());
        ASSERT_NE(mesh, nullptr);
        if (c.facets > 0)
            EXPECT_EQ(mesh->Count(), c.facets);
        // The read takes the numbers as metres into the model's millimetres.
        EXPECT_NEAR(MeshArea(*mesh) / 1e6, c.area, 1e-9);
        // A closed mesh must have no open side at all. This is what shows that the needle and the
        // slivers were kept: dropping one would leave the sides of its neighbours unpaired though
        // the area stayed the same.
        if (c.open >= 0)
            EXPECT_EQ(mesh->IdxFacets().OpenEdgeCount(), c.open);
        // Checked in both directions: the case with a warning must report an item left out, and
        // the cases that merely drop repeated corners must not.
        EXPECT_EQ(answer.LeftOutP(), c.warning != nullptr) << pane.text;
        if (c.warning)
            EXPECT_NE(pane.text.find(c.warning), std::string::npos) << pane.text;
        else
            EXPECT_EQ(pane.text.find("[警告]"), std::string::npos) << pane.text;
    }
}

TEST_F(KxvrmlCONVERTtest, LinesAndPoints)
{
    // The index list splits into the runs 0 1, 2 and 3 4. The run of a single point makes no
    // curve, which leaves two. The PointSet asks for ten points from index 2 on, but only 2, 3 and
    // 4 exist, which leaves three.
    auto lines = Read(
        V1 + "Separator { Coordinate3 { point [0 0 0, 1 0 0, 2 0 0, 3 0 0, 4 0 0] } "
             "IndexedLineSet { coordIndex [ 0 1 -1 2 -1 3 4 ] } PointSet { startIndex 2 numPoints 10 } }");
    ASSERT_TRUE(ok);
    int curves = 0, points = 0;
    for (auto& e : lines) {
        // Each comparison adds 0 or 1, so the loop counts by kind without depending on the order
        // of the entities.
        curves += dynamic_cast<KxdbTOPbsplCRV*>(e.get()) != nullptr;
        points += dynamic_cast<KxdbTOPpt*>(e.get()) != nullptr;
    }
    EXPECT_EQ(curves, 2);
    EXPECT_EQ(points, 3);
    auto v2 = Read(V2 + "Shape { geometry PointSet { coord Coordinate { point [0 0 0, 1 1 1] } } }");
    // A point set has no entity of its own: each point becomes a separate one.
    EXPECT_EQ(v2.size(), 2u);
}

// One extrusion: the fields written into the node, the expected facets and distinct points, and
// the box as the three minima followed by the three maxima.
struct ExtrusionCASE {
    const char* body;
    int facets;
    int points;
    double box[6];
};

TEST_F(KxvrmlCONVERTtest, ExtrusionTable)
{
    // The default sweeps a 2 by 2 square from y = 0 to y = 1: two rings of 4 points give 8, and 4
    // sides plus 2 caps give 6 facets. A spine along z turns the square to stand across it. With a
    // scale per spine point, 1 1 then 2 2, the far ring reaches 2 and sets the box. Without caps
    // the points stay 8 and the facets drop to 4.
    const ExtrusionCASE cases[] = {
        {"", 6, 8, {-1, 0, -1, 1, 1, 1}},
        {"spine [0 0 0, 0 0 3]", 6, 8, {-1, -1, 0, 1, 1, 3}},
        {"spine [0 0 0, 0 0 -3]", 6, 8, {-1, -1, -3, 1, 1, 0}},
        {"scale [0.5 0.5]", 6, 8, {-0.5, 0, -0.5, 0.5, 1, 0.5}},
        {"scale [1 1, 2 2]", 6, 8, {-2, 0, -2, 2, 1, 2}},
        {"beginCap FALSE endCap FALSE", 4, 8, {-1, 0, -1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        auto ents = Read(V2 + "Shape { geometry Extrusion { " + c.body + " } }");
        ASSERT_EQ(ents.size(), 1u) << c.body;
        auto* mesh = dynamic_cast<KxdbPOLYGON*>(ents[0].get());
        ASSERT_NE(mesh, nullptr) << c.body;
        EXPECT_EQ(mesh->Count(), c.facets) << c.body;
        EXPECT_EQ(mesh->IdxFacets().PointCount(), c.points) << c.body;
        // Six facets means that both caps are there, and then every side must be shared by two
        // facets. The case without caps is open at both ends and is passed by.
        if (c.facets == 6) {
            EXPECT_EQ(mesh->IdxFacets().OpenEdgeCount(), 0) << c.body;
        }
        const KxgeomBOX b = Box(mesh);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.min[k], c.box[k], 1e-9) << c.body;
            EXPECT_NEAR(b.max[k], c.box[k + 3], 1e-9) << c.body;
        }
    }
}

TEST_F(KxvrmlCONVERTtest, PrimitivesAndSwitch)
{
    // Six shapes and two switches give four entities. The sphere of radius 0 makes nothing, and
    // neither does the switch with choice -1. The rest come in file order: sphere, cylinder, cone
    // and the box that the second switch chose.
    auto ents = Read(V2 + "Shape { geometry Sphere { radius 2 } } Shape { geometry Cylinder { top FALSE } } "
                          "Shape { geometry Cone {} } Shape { geometry Sphere { radius 0 } }"
                          "Transform { children Switch { whichChoice -1 choice Shape { geometry Box {} } } }"
                          // A group around a Switch is kept for the choice the Switch makes.
                          "Group { children Transform { translation 0 0 5 children Switch { whichChoice 1 "
                          "choice [ Shape { geometry Box { size 4 4 4 } } Shape { geometry Box {} } ] } } }");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 4u);
    auto* chosen = dynamic_cast<KxdbPOLYGON*>(ents[3].get());
    ASSERT_NE(chosen, nullptr);
    // Choices count from 0, so 1 picks the default Box, from 4 to 6 around z = 5. The first
    // choice, of size 4, would reach from 3 to 7.
    EXPECT_NEAR(Box(chosen).min[2], 4.0, 1e-9);
    EXPECT_NEAR(Box(chosen).max[2], 6.0, 1e-9);
    auto* sphere = dynamic_cast<KxdbBODY*>(ents[0].get());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->BodyKind(), KxdbBODY::kClosed);
    EXPECT_NEAR(Box(sphere).max[2], 2.0, 1e-6);
    auto* cyl = dynamic_cast<KxdbBODY*>(ents[1].get());
    ASSERT_NE(cyl, nullptr);
    EXPECT_EQ(cyl->BodyKind(), KxdbBODY::kOpen);
    auto* cone = dynamic_cast<KxdbBODY*>(ents[2].get());
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->BodyKind(), KxdbBODY::kClosed);
    // The default cone is 2 high and centred on the origin, which puts its tip at y = 1.
    EXPECT_NEAR(Box(cone).max[1], 1.0, 1e-6);
}

// Cylinders and cones of both versions: bodies of analytic faces by their parts, closed only with
// every part on; the side of a cylinder is one face across a seam edge, a cone's only edge is its
// base circle.
TEST_F(KxvrmlCONVERTtest, CylindersAndConesByTheirParts)
{
    // What one body must consist of. An edge count of 0 means that the edges are not checked, as
    // for a sphere.
    struct BODY {
        size_t faces;
        int32_t kind;
        size_t edges;
    };
    struct CASE {
        std::string text;
        std::vector<BODY> bodies;
        double firstMaxY; // the first body's highest vertex (to tell the bottom disc from the top one)
    };
    const int32_t C = KxdbBODY::kClosed, O = KxdbBODY::kOpen;
    const std::string s2 = V2 + "Shape { geometry ", e2 = " }";
    const std::string s1 = V1 + "Separator { ", e1 = " }";
    // A full cylinder has a side and two discs, and its edges are two circles and the seam. Taking
    // a disc off leaves all 3 edges, since the side still ends at both circles. Without the side
    // each disc is a body of its own with one edge, the bottom one first. A cone's vertices lie on
    // its base circle and not at the tip, so height 6 gives -3 as the highest vertex.
    const CASE cases[] = {
        {s2 + "Cylinder {}" + e2, {{3, C, 3}}, 1},
        {s2 + "Cylinder { top FALSE }" + e2, {{2, O, 3}}, 1},
        {s2 + "Cylinder { bottom FALSE }" + e2, {{2, O, 3}}, 1},
        {s2 + "Cylinder { side FALSE }" + e2, {{1, O, 1}, {1, O, 1}}, -1},
        {s2 + "Cylinder { side FALSE top FALSE }" + e2, {{1, O, 1}}, -1},
        {s2 + "Cylinder { side FALSE bottom FALSE }" + e2, {{1, O, 1}}, 1},
        {s2 + "Cylinder { side FALSE bottom FALSE top FALSE }" + e2, {}, 0},
        {s2 + "Cylinder { height 0 }" + e2, {}, 0},
        {s2 + "Cone {}" + e2, {{2, C, 1}}, -1},
        {s2 + "Cone { bottom FALSE }" + e2, {{1, O, 1}}, -1},
        {s2 + "Cone { side FALSE }" + e2, {{1, O, 1}}, -1},
        {s1 + "Cylinder {}" + e1, {{3, C, 3}}, 1},
        {s1 + "Cylinder { parts (TOP | BOTTOM) }" + e1, {{1, O, 1}, {1, O, 1}}, -1},
        {s1 + "Cylinder { parts ( SIDES|TOP ) height 4 }" + e1, {{2, O, 3}}, 2},
        {s1 + "Cylinder { parts SIDES }" + e1, {{1, O, 3}}, 1},
        {s1 + "Cone { parts BOTTOM }" + e1, {{1, O, 1}}, -1},
        {s1 + "Cone { parts ALL bottomRadius 2 height 6 }" + e1, {{2, C, 1}}, -3},
        {s1 + "Sphere { radius 2 }" + e1, {{1, C, 0}}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        auto ents = Read(c.text);
        ASSERT_TRUE(ok);
        ASSERT_EQ(ents.size(), c.bodies.size());
        // Starts below every real vertex so that the first one met replaces it.
        double firstMaxY = -1e300;
        for (size_t i = 0; i < ents.size(); ++i) {
            auto* body = dynamic_cast<KxdbBODY*>(ents[i].get());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->BodyKind(), c.bodies[i].kind);
            // A set is used because an edge between two faces is reached once from each of them,
            // and the seam twice from the same face; it must count once.
            std::set<const KxdbEDGE*> edges;
            size_t faces = 0;
            for (KxdbSHELL* sh : KxBodyShells(*body))
                for (KxdbFACE* f : KxShellFaces(*sh)) {
                    ++faces;
                    ASSERT_NE(f->GetSurface(), nullptr);
                    // A loop may hold a use that has no edge, so each is tested before its edge is
                    // collected.
                    for (KxdbLOOP* l : KxFaceLoops(*f))
                        for (KxdbEDGEuse* eu : KxLoopUses(*l))
                            if (eu->GetEdge())
                                edges.insert(eu->GetEdge());
                }
            EXPECT_EQ(faces, c.bodies[i].faces);
            if (c.bodies[i].edges == 0)
                continue; // a sphere's natural boundary
            EXPECT_EQ(edges.size(), c.bodies[i].edges);
            for (const KxdbEDGE* e : edges)
                if (i == 0)
                    for (const KxdbVERTEX* v : {e->StartVtx(), e->EndVtx()})
                        firstMaxY = std::max(firstMaxY, v->Point()[1]);
        }
        // The sizes were asserted equal, so with an entity present bodies[0] exists. Where no
        // edges are expected no vertices were gathered, and the height would still be its starting
        // value.
        if (!ents.empty() && c.bodies[0].edges > 0) {
            EXPECT_NEAR(firstMaxY, c.firstMaxY, 1e-9);
        }
    }
}

// VRML 1.0 solids take the current colour and, flattened, the accumulated transform.
TEST_F(KxvrmlCONVERTtest, Vrml1SolidsArePlacedAndColoured)
{
    auto ents = Read(V1 + "Separator { Material { diffuseColor 1 0 0 } Translation { translation 0 0 7 } "
                          "Cone { } Sphere { } }");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 2u);
    // Cone and Sphere are both symmetric about z = 0 before they are placed, so the middle of each
    // box in z is the translation itself, whatever the size of the solid.
    for (const auto& e : ents) {
        EXPECT_NE(e->OwnColor(), nullptr);
        const KxgeomBOX b = Box(e.get());
        EXPECT_NEAR((b.min[2] + b.max[2]) / 2, 7.0, 1e-6);
    }
}

// The outer file and the inlined one each hold a box of size 1. In metres it must become 1000 in a
// millimetre model. If the factor were applied again on entering the inlined file, the second box
// would measure 1,000,000.
TEST_F(KxvrmlCONVERTtest, MetresAreScaledOnceWithInlines)
{
    // The unit is set before the read so that there is a target to scale into. The next test
    // covers a model that has none.
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    Write("sub/part.wrl", V2 + "Shape { geometry Box { size 1 1 1 } }");
    KxvrmlREADopts opts;
    opts.meters = true;
    auto ents =
        Read(V2 + "Shape { geometry Box { size 1 1 1 } } Group { children Inline { url \"sub/part.wrl\" } }",
             opts);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 2u);
    for (auto& e : ents) {
        const KxgeomBOX b = Box(e.get());
        EXPECT_NEAR(b.max[0] - b.min[0], 1000.0, 1e-9);
    }
}

TEST_F(KxvrmlCONVERTtest, MetresIntoAModelWithoutUnitGiveMillimetres)
{
    KxvrmlREADopts opts;
    opts.meters = true;
    auto ents = Read(V2 + "Shape { geometry Box { size 1 1 1 } }", opts);
    ASSERT_EQ(ents.size(), 1u);
    // The read gives the unitless model millimetres as its unit and scales to match: a box of 1
    // metre reaches 500 to either side of its centre.
    EXPECT_EQ(model.Unit(), KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    EXPECT_NEAR(Box(ents[0].get()).max[0], 500.0, 1e-9);
}

TEST_F(KxvrmlCONVERTtest, TheUnitOfThisProgramsWriterIsApplied)
{
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    // The factor stands in a comment after the header, so comments there cannot simply be skipped.
    // The metre option is off. One file unit is then 25.4 millimetres, and the box of size 1 comes
    // out 25.4 wide.
    auto ents = Read(V2 + "# File written by Quorlin\n#\n# Length Factor (multiples of milli meters) = 25.4\n"
                          "Shape { geometry Box { size 1 1 1 } }");
    ASSERT_EQ(ents.size(), 1u);
    const KxgeomBOX b = Box(ents[0].get());
    EXPECT_NEAR(b.max[0] - b.min[0], 25.4, 1e-9);
}

TEST_F(KxvrmlCONVERTtest, OverflowingCoordinatesMakeNoEntity)
{
    // The nested scales multiply to 1e600, beyond the largest double of about 1.8e308, so the
    // first box has no finite corners. It alone is dropped, with a message: the read succeeds and
    // the second box stays.
    auto ents =
        Read(V2 + "Transform { scale 1e300 1e300 1e300 rotation 0 0 1 0.5 children Transform { scale 1e300 "
                  "1e300 1e300 children Shape { geometry Box {} } } } Shape { geometry Box {} }");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 1u);
    EXPECT_NEAR(Box(ents[0].get()).max[0], 1.0, 1e-12);
    EXPECT_NE(pane.text.find("a coordinate is no finite number"), std::string::npos) << pane.text;
}

TEST_F(KxvrmlCONVERTtest, PointSetRangeIsClipped)
{
    // The first set asks for indices -2 to 1, of which 0 and 1 exist. In the second, start plus
    // count is 4,294,966,000, which does not fit a signed 32-bit integer; a sum that wrapped to a
    // negative number must not pass for a valid range.
    auto ents = Read(
        V1 + "Separator { Coordinate3 { point [0 0 0, 1 0 0, 2 0 0] } PointSet { startIndex -2 numPoints 4 } "
             "PointSet { startIndex 2147483000 numPoints 2147483000 } }");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ents.size(), 2u); // points 0 and 1
}

TEST_F(KxvrmlCONVERTtest, InlineCycleAndEscapingPathsAreRefused)
{
    // The files b and c each have a Box ahead of the reference that is refused, so the count of
    // entities shows that the rest of a file survives when one of its Inline nodes is turned down.
    Write("sub/b.wrl", V2 + "Shape { geometry Box {} } Group { children Inline { url \"../in.wrl\" } }");
    Write("sub/c.wrl", V2 + "Shape { geometry Box {} } Group { children Inline { url \"c.wrl\" } }");
    Write("outside.wrl", V2 + "Shape { geometry Box {} }");
    fs::create_directories(dir / "sub" / "deep");
    Write("sub/deep/x.wrl", V2 + "Group { children Inline { url \"../../outside.wrl\" } }");
    const std::string abs = (dir / "outside.wrl").string();
    // The third Inline lists two urls. Both are acted on: c.wrl is placed and the absolute path is
    // refused, so a list is not cut off after the first name that works.
    auto ents = Read(V2 +
                     "Group { children [ Inline { url \"sub/b.wrl\" } Inline { url \"sub/c.wrl\" } "
                     "Inline { url [\"sub/c.wrl\" \"" +
                     abs +
                     "\"] } Inline { url \"C:\\\\x.wrl\" } "
                     "Inline { url \"sub/deep/x.wrl\" } Inline { url \"missing.wrl\" } ] }");
    ASSERT_TRUE(ok);
    // b's Box, c's Box twice (c named a second time is placed again): b's way out of its folder,
    // c naming itself (at each of its two places), the absolute and drive paths, the way out of
    // the tree and the missing file are refused.
    EXPECT_EQ(ents.size(), 3u);
    int refused = 0;
    // Moving one character past each match before the next search makes every message count once
    // and lets the loop end.
    for (size_t p = 0; (p = pane.text.find("is not read", p)) != std::string::npos; ++p)
        ++refused;
    EXPECT_EQ(refused, 7) << pane.text;
}

TEST_F(KxvrmlCONVERTtest, AnInlineNamedAgainIsReadOnceAndPlacedEachTime)
{
    Write("sub/box.wrl", V2 + "Shape { geometry Box { size 1 1 1 } }");
    // The last case names one file by two spellings. The second goes out of "sub" and back in, so
    // files must be told apart by where their paths lead, not by their text. Both urls are placed,
    // which gives two boxes at x = 3.
    const struct {
        const char* what;
        std::string text;
        std::vector<double> x; // the centres of the boxes along x
    } cases[] = {
        {"three Inline nodes under three transforms",
         "Transform { children Inline { url \"sub/box.wrl\" } }\n"
         "Transform { translation 10 0 0 children Inline { url \"sub/box.wrl\" } }\n"
         "Transform { translation 20 0 0 children Inline { url \"sub/box.wrl\" } }\n",
         {0, 10, 20}},
        {"one Inline used again",
         "Transform { translation 5 0 0 children DEF B Inline { url \"sub/box.wrl\" } }\n"
         "Transform { translation 15 0 0 children USE B }\n",
         {5, 15}},
        {"two urls of one file in one Inline",
         "Transform { translation 3 0 0 children Inline { url [\"sub/box.wrl\" \"sub/../sub/box.wrl\"] } }\n",
         {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        auto ents = Read(V2 + c.text);
        ASSERT_TRUE(ok) << pane.text;
        std::vector<double> x;
        for (const auto& e : ents) {
            const KxgeomBOX b = Box(e.get());
            EXPECT_NEAR(b.max[0] - b.min[0], 1.0, 1e-9);
            x.push_back((b.min[0] + b.max[0]) / 2);
        }
        // Sorted because the test claims nothing about the order of the entities, only where the
        // boxes stand.
        std::sort(x.begin(), x.end());
        ASSERT_EQ(x.size(), c.x.size()) << pane.text;
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], c.x[i], 1e-9);
        // The inlined file is parsed once.
        size_t reads = 0;
        for (size_t p = 0; (p = pane.text.find("box.wrl\n", p)) != std::string::npos; ++p)
            ++reads;
        EXPECT_EQ(reads, 1u) << pane.text;
        EXPECT_EQ(pane.text.find("is not read"), std::string::npos) << pane.text;
    }
}

// Leaves under an entity, each counted once per placement (an occurrence counts its group's).
int64_t Placements(const KxdbTOPent* e)
{
    // Anything that is not an occurrence is a leaf and counts 1. An occurrence counts the sum over
    // its group's members, walked anew for each placement, so a group placed four times counts
    // four times; without a group it counts 0.
    const auto* occ = dynamic_cast<const KxdbINSTANCE*>(e);
    if (!occ)
        return 1;
    int64_t n = 0;
    if (const KxdbINSTgroup* g = occ->Group())
        for (const auto& m : g->Members())
            n += Placements(m.get());
    return n;
}

// Distinct meshes under an entity (a group placed many times counts its meshes once).
void Meshes(const KxdbTOPent* e, std::set<const KxdbTOPent*>& seen, std::set<const void*>& groups)
{
    const auto* occ = dynamic_cast<const KxdbINSTANCE*>(e);
    if (!occ) {
        seen.insert(e);
        return;
    }
    // The insertion succeeds only the first time a group is met, so a shared group is entered
    // once. The walk then costs as much as the number of distinct groups, not the number of
    // placements.
    if (const KxdbINSTgroup* g = occ->Group(); g && groups.insert(g).second)
        for (const auto& m : g->Members())
            Meshes(m.get(), seen, groups);
}

// The placements work like digits in base 4. With eight levels the steps run from 1 at the
// innermost to 16,384 at the outermost, so the 65,536 boxes stand side by side at x = 0 to 65,535
// and their common box shows whether any end of the row is missing.
TEST_F(KxvrmlCONVERTtest, NestedInlinesAreConvertedOncePerFileAndPlacedAsOccurrences)
{
    // Level k places level k + 1 four times along x, 4^(levels-1-k) apart; the last holds a box.
    const struct {
        const char* what;
        int levels;       // files that place the next one
        const char* kind; // how each level places the next
    } cases[] = {
        {"eight levels under transforms", 8, "Transform"},
        {"three levels in groups of one transform each", 3, "Group"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        const int n = c.levels;
        Write("sub/l" + std::to_string(n) + ".wrl", V2 + "Shape { geometry Box { size 1 1 1 } }\n");
        int64_t step = 1;
        // Files are written from the innermost outwards, and the step is multiplied by 4 after
        // each, so level n - 1 uses 1 and level 0 uses 4^(n-1).
        for (int k = n - 1; k >= 0; --k, step *= 4) {
            std::string text = V2;
            for (int i = 0; i < 4; ++i) {
                // The name has no "sub/" in front: a url is resolved from the folder of the file
                // it stands in.
                const std::string place = "Inline { url \"l" + std::to_string(k + 1) + ".wrl\" }";
                const std::string move =
                    "Transform { translation " + std::to_string(i * step) + " 0 0 children ";
                text += std::string(c.kind) == "Group" ? "Group { children " + move + place + " } }\n"
                                                       : move + place + " }\n";
            }
            Write("sub/l" + std::to_string(k) + ".wrl", text);
        }
        KxvrmlREADinfo info;
        std::vector<KxrPTR<KxdbTOPent>> ents;
        // The outermost file lies in "sub" and the conversion counts are wanted, so the library is
        // called directly and not through Read, which reads in.wrl without returning them.
        ok = KxVrmlReadEntities(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "sub/l0.wrl").string()), ents,
                                {}, &info);
        ASSERT_TRUE(ok) << pane.text;
        int64_t placed = 0;
        std::set<const KxdbTOPent*> meshes;
        std::set<const void*> groups;
        KxgeomBOX box(3);
        for (const auto& e : ents) {
            placed += Placements(e.get());
            Meshes(e.get(), meshes, groups);
            const KxgeomBOX b = Box(e.get());
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
        // The expected number of placements, 4 to the power of the levels: 65,536 for eight levels
        // and 64 for three.
        int64_t all = 1;
        for (int k = 0; k < n; ++k)
            all *= 4;
        EXPECT_EQ(placed, all);
        // Each inlined file is converted for its first placement and once for all the others.
        EXPECT_LE(info.inlineConversions, 2 * n);
        // Only the last file holds geometry, so the number of distinct meshes may grow with the
        // number of files but not with the placements: at most 9 for 65,536 boxes.
        EXPECT_LE(meshes.size(), static_cast<size_t>(n + 1));
        EXPECT_NEAR(box.min[0], -0.5, 1e-9);
        EXPECT_NEAR(box.max[0], static_cast<double>(all) - 0.5, 1e-6);
        EXPECT_EQ(pane.text.find("is not read"), std::string::npos) << pane.text;
    }
}

TEST_F(KxvrmlCONVERTtest, ARunTooLongRightAfterTheHeaderFailsTheReadWithItsLine)
{
    // The run is longer than the 65,536 characters that the message names as the limit, and it has
    // no separator inside.
    const std::string run(70000, 'a');
    const std::string why = "(line 2: a run of more than 65536 characters without a separator)";
    const struct {
        const char* what;
        std::string text;
        std::string inlined; // the file sub/long.wrl (empty: none)
        bool read;           // the outer file reads
    } cases[] = {
        {"after a VRML 2.0 header", V2 + run + "\nShape { geometry Box { } }\n", {}, false},
        {"after a VRML 1.0 header", V1 + run + "\nSeparator { Cube { } }\n", {}, false},
        {"after a long header", "#VRML V2.0 utf8 " + run + "\n" + run + "\n", {}, false},
        {"in an inlined file",
         V2 + "Shape { geometry Box { } } Group { children Inline { url \"sub/long.wrl\" } }\n",
         V2 + run + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        if (!c.inlined.empty())
            Write("sub/long.wrl", c.inlined);
        const auto ents = Read(c.text);
        EXPECT_EQ(ok, c.read) << pane.text;
        EXPECT_NE(pane.text.find(why), std::string::npos) << pane.text;
        EXPECT_EQ(ents.size(), c.read ? 1u : 0u);
    }
}

TEST_F(KxvrmlCONVERTtest, LongLinesAndCommentsAreReadWhole)
{
    for (const size_t length : {size_t(2100), size_t(8300)}) {
        SCOPED_TRACE(length);
        // A strip of triangles over a row of points, its index list on one line with commas only.
        std::string points, index;
        int triangles = 0;
        // Triangle i takes points i, i + 1 and i + 2, and commas are the only separators. The text
        // grows until it passes the wanted length, and the number of triangles follows from that.
        for (int i = 0; index.size() < length; ++i, ++triangles)
            index += std::to_string(i) + "," + std::to_string(i + 1) + "," + std::to_string(i + 2) + ",-1,";
        // A strip of t triangles needs t + 2 points. The height alternates between 0 and 1, so no
        // three neighbouring points lie on one line and every triangle has area.
        for (int i = 0; i < triangles + 2; ++i)
            points += std::to_string(i) + " " + std::to_string(i % 2) + " 0,";
        // The comment is made of text that would close a node and open a new Shape. If a long
        // comment were broken off in the middle, the rest would be read as nodes and change the
        // result.
        std::string comment = "#";
        while (comment.size() < length)
            comment += " } Shape { geometry Box { } }";
        const struct {
            const char* what;
            std::string text;
            int facets;
        } cases[] = {
            {"a long index line",
             "Shape { geometry IndexedFaceSet { creaseAngle 0.5 coordIndex [" + index +
                 "]\ncoord Coordinate { point [" + points + "] } } }\n",
             triangles},
            {"a long comment before a node", comment + "\nShape { geometry Box { } }\n", 12},
            {"a long comment inside a node", "Shape { " + comment + "\n geometry Box { } }\n", 12},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            pane.text.clear();
            auto ents = Read(V2 + c.text);
            ASSERT_TRUE(ok) << pane.text;
            ASSERT_EQ(ents.size(), 1u) << pane.text;
            auto* mesh = dynamic_cast<KxdbPOLYGON*>(ents[0].get());
            ASSERT_NE(mesh, nullptr);
            // Counted in triangles, a facet that is no triangle being taken as two. The six quads
            // of a Box give 12, and two strip triangles joined into one quad would still count as
            // two.
            int facets = 0;
            KxfacetITER it = mesh->Begin();
            while (const KxfacetREC* f = it.Next())
                facets += f->TriangleP() ? 1 : 2;
            EXPECT_EQ(facets, c.facets);
        }
    }
}

TEST_F(KxvrmlCONVERTtest, IndicesOutsideThePointsAreWarnedWhereTheyAre)
{
    // In the face set, index 7 and index 4 lie outside the points 0 to 3 and cost their faces,
    // which leaves two. In the line set, index 9 is skipped and the line runs 0, 1, 2 as one
    // curve.
    const struct {
        const char* what;
        std::string text;
        int facets;          // of the mesh (a line set makes one curve)
        const char* warning; // ends with the line of the node
        KxioCHECKkind kind;
    } cases[] = {
        // Two good faces and two with an index outside the four points, on line 3.
        {"a face set",
         V2 + "Shape { geometry Box { } }\n"
              "Shape { geometry DEF Plate IndexedFaceSet {\n"
              "  coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] }\n"
              "  coordIndex [0 1 2 -1 0 2 7 -1 0 2 3 -1 4 0 1 -1] } }\n",
         2,
         "[警告]:IndexedFaceSet Plate: 2 with point indices outside the points left out "
         "(4 points; the valid faces kept) (line 3 of ",
         KxioCHECKkind::LeftOut},
        // A line set passes over the index and keeps its line.
        {"a line set",
         V2 + "Shape { geometry Box { } }\n"
              "Shape { geometry IndexedLineSet {\n"
              "  coord Coordinate { point [0 0 0, 1 0 0, 2 0 0] }\n"
              "  coordIndex [0 1 9 2 -1] } }\n",
         1,
         "[警告]:IndexedLineSet: 1 of its point indices outside the points passed over "
         "(3 points) (line 3 of ",
         KxioCHECKkind::PassedOver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        KxreadRESULT result;
        const KxioRESULT answer =
            KxVrmlReadFile(KxGlobalIoContext(), model, Write("bad.wrl", c.text), result);
        ASSERT_TRUE(KxReadGaveModelP(answer)) << pane.text;
        ASSERT_EQ(result.newEnts.size(), 2u) << pane.text; // the box and what the set made
        // The cast tells the two cases apart: a face set gives a mesh whose facets are counted,
        // and anything else must be the curve of the line set.
        if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(result.newEnts[1].get())) {
            int facets = 0;
            KxfacetITER it = mesh->Begin();
            while (it.Next())
                ++facets;
            EXPECT_EQ(facets, c.facets);
        } else {
            EXPECT_NE(dynamic_cast<KxdbTOPbsplCRV*>(result.newEnts[1].get()), nullptr);
        }
        EXPECT_NE(pane.text.find(c.warning), std::string::npos) << pane.text;
        // Both cases end in the same status. What separates lost geometry from a skipped index is
        // the kind of the single check entry, so a caller must look there and not at the status
        // alone.
        EXPECT_EQ(answer.status, KxioSTATUS::WholeWithWarnings);
        ASSERT_EQ(answer.checks.size(), 1u);
        EXPECT_EQ(answer.checks[0].where, u"line 3");
        // Faces lost are geometry left out (the batch run fails); a line joined past the index is not.
        EXPECT_EQ(answer.checks[0].kind, c.kind);
    }
}

TEST_F(KxvrmlCONVERTtest, WhatRepeatedInlinesExpandToIsBounded)
{
    // Eleven levels, each placing the next four times, over a box: 4^11 boxes of 12 facets (50 M
    // facets written flat). The placements stop at the bound with a message; the read says so.
    const int n = 11;
    Write("sub/l" + std::to_string(n) + ".wrl", V2 + "Shape { geometry Box { size 1 1 1 } }\n");
    // Written from the innermost outwards. The step is 1 on every level, so many boxes coincide;
    // only their number matters here, not where they stand.
    for (int k = n - 1; k >= 0; --k) {
        std::string text = V2;
        for (int i = 0; i < 4; ++i)
            text += "Transform { translation " + std::to_string(i) + " 0 0 children Inline { url \"l" +
                    std::to_string(k + 1) + ".wrl\" } }\n";
        Write("sub/l" + std::to_string(k) + ".wrl", text);
    }
    KxvrmlREADinfo info;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    ok = KxVrmlReadEntities(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "sub/l0.wrl").string()), ents, {},
                            &info);
    ASSERT_TRUE(ok) << pane.text;
    int64_t placed = 0;
    for (const auto& e : ents)
        placed += Placements(e.get());
    EXPECT_GT(placed, 0);
    // Each box counts 12 facets, the figure for triangles. The check allows twice the limit, so it
    // shows that the expansion stops without fixing the exact number of placements.
    EXPECT_LE(12.0 * static_cast<double>(placed), 2 * KxvrmlMaxRepeatedFacets);
    EXPECT_NE(pane.text.find("is not placed again"), std::string::npos) << pane.text;
    // Placements given up at the bound are also reported in the read's info, so a caller can learn
    // of the loss without searching the messages, although the read itself succeeds.
    EXPECT_TRUE(info.lostInline);
}

TEST_F(KxvrmlCONVERTtest, InlineChainsEndAtTheDepthLimit)
{
    // f0 names f1, f1 names f2, ...: distinct files, each read once, nested past the limit.
    const int files = KxvrmlMaxInlineDepth + 4;
    // The last file written names one that does not exist. With the limit in force the chain ends
    // before it. Every file has one box and the outer text has none, so the number of entities
    // equals the number of levels that were read.
    for (int i = 1; i < files; ++i)
        Write("sub/f" + std::to_string(i) + ".wrl",
              V2 + "Shape { geometry Box {} } Group { children Inline { url \"f" + std::to_string(i + 1) +
                  ".wrl\" } }");
    auto ents = Read(V2 + "Group { children Inline { url \"sub/f1.wrl\" } }");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ents.size(), static_cast<size_t>(KxvrmlMaxInlineDepth));
    EXPECT_NE(pane.text.find("Inline files nest too deep"), std::string::npos);
}

TEST_F(KxvrmlCONVERTtest, StatusOfTheRead)
{
    // The read's status through the file type table's entry: a cut keeps what came before it
    // and says so in an error line; nodes that convert to nothing fail the read; an empty scene
    // and one without geometry nodes are read whole.
    const std::string box = "Shape { geometry Box {} }\n";
    // These strings stand before the table because the cases keep pointers into them; they must
    // outlive the loop. Each ends where the file's path follows, so the path need not be known.
    const std::string cutLine = "[エラー]:VRML: the file is cut short; what came before the cut is kept: ";
    const std::string nothingLine = "[エラー]:Nothing could be converted from the geometry of the file: ";
    // The flag and the status are separate expectations: a read cut short still gives a model,
    // even with nothing made, while a failed one does not. The count shows whether entities
    // converted before the trouble are kept, as after a cut between values, or dropped, as after a
    // cut inside one.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        KxioSTATUS status;
        size_t made;
        const char* line; // a line the messages hold (null: no error line)
    } cases[] = {
        {"whole", V2 + box, true, KxioSTATUS::Whole, 1, nullptr},
        {"just a header", V2, true, KxioSTATUS::Whole, 0, nullptr},
        // A UTF-8 byte-order mark before the header of either version.
        {"a byte-order mark before the header", "\xEF\xBB\xBF" + V2 + box, true, KxioSTATUS::Whole, 1,
         nullptr},
        {"a byte-order mark before the header of VRML 1.0", "\xEF\xBB\xBF" + V1 + "Separator { Cube {} }\n",
         true, KxioSTATUS::Whole, 1, nullptr},
        {"no geometry node", V2 + "Viewpoint { }\n", true, KxioSTATUS::WholeWithWarnings, 0, nullptr},
        {"a passed-over statement", V2 + "ROUTE a.b TO c.d\n" + box, true, KxioSTATUS::WholeWithWarnings, 1,
         nullptr},
        {"cut inside a node", V2 + box + "Transform { children [ Shape { geometry Box {", true,
         KxioSTATUS::CutShort, 1, cutLine.c_str()},
        {"cut inside the first node", V2 + "Transform { children [ Shape { geometry Box {", true,
         KxioSTATUS::CutShort, 0, cutLine.c_str()},
        // A value cut or refused fails the read.
        {"cut inside a value", V2 + box + "Shape { geometry IndexedFaceSet { coordIndex [ 0 1", false,
         KxioSTATUS::Failed, 0, cutLine.c_str()},
        {"a word longer than a reader takes",
         V2 + box + "Shape { geometry Box { size 1 " + std::string(70000, 'x') + " 1 } }\n", false,
         KxioSTATUS::Failed, 0,
         "status.wrl (line 3: a run of more than 65536 characters without a separator)"},
        {"nodes that convert to nothing",
         V2 + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
              "coordIndex [ 7 8 9 -1 ] } }\n",
         false, KxioSTATUS::NothingConverted, 0, nothingLine.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        KxreadRESULT result;
        const KxioRESULT answer =
            KxVrmlReadFile(KxGlobalIoContext(), model, Write("status.wrl", c.text), result);
        EXPECT_EQ(KxReadGaveModelP(answer), c.ok) << pane.text;
        EXPECT_EQ(answer.status, c.status) << KxU16ToUtf8(KxIoStatusText(answer.status)) << pane.text;
        EXPECT_EQ(result.newEnts.size(), c.made) << pane.text;
        if (c.line) {
            EXPECT_NE(pane.text.find(c.line), std::string::npos) << pane.text;
        } else {
            // A case without an expected line only rules out error lines. Warnings may appear, as
            // in the cases that end as whole with warnings.
            EXPECT_EQ(pane.text.find("[エラー]"), std::string::npos) << pane.text;
        }
    }
}

TEST_F(KxvrmlCONVERTtest, AnInlineCutShortCutsTheRead)
{
    // The inlined file stops inside its second shape. The first box must survive, and the cut must
    // show in the status of the outer read even though the outer file is complete.
    Write("part.wrl", V2 + "Shape { geometry Box {} }\nShape { geometry Box { size");
    KxreadRESULT result;
    EXPECT_TRUE(KxReadGaveModelP(
        KxVrmlReadFile(KxGlobalIoContext(), model,
                       Write("top.wrl", V2 + "Group { children Inline { url \"part.wrl\" } }\n"), result)));
    // The status is taken from the result here, not from the returned answer, so the reader has to
    // fill it in there as well.
    EXPECT_EQ(result.io.status, KxioSTATUS::CutShort);
    EXPECT_EQ(result.newEnts.size(), 1u);
    EXPECT_NE(pane.text.find("is cut short; what came before the cut is kept: "), std::string::npos)
        << pane.text;
}

TEST_F(KxvrmlCONVERTtest, FailuresConvertNothing)
{
    // Taken before the read, so that the comparison below shows entries left behind in the model
    // by a read that failed.
    const size_t before = static_cast<size_t>(model.TableCount());
    // The value "yes" is not a VRML boolean, so the whole read fails. The Box ahead of it is valid
    // but must not be delivered either: a failed read hands over nothing and leaves the model's
    // table as it was.
    auto ents = Read(V2 + "Shape { geometry Box {} } Shape { geometry Cylinder { side yes } }");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ents.empty());
    EXPECT_EQ(static_cast<size_t>(model.TableCount()), before);
    // A file that does not exist must end in a plain false.
    std::vector<KxrPTR<KxdbTOPent>> out;
    EXPECT_FALSE(
        KxVrmlReadEntities(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "none.wrl").string()), out, {}));
}

} // namespace
