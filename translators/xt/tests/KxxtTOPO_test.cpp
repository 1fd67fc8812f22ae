// Topology, parts and attributes of transmit files into model entities: sheets (with and without
// partner half-edges), wires with an acorn vertex, an assembly placing one body twice in the
// model's unit, names, colours, translucency and layers from attributes, damaged nodes that lose
// only their own face, and the placement predicates.
#include <gtest/gtest.h>
#include <cmath>

#include "app/KxpendingNAMES.h"
#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "translators/xt/KxxtASSEMBLY.h"
#include "translators/xt/KxxtATTRIB.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/tests/KxxtIMPORTfixture.h"
#include "translators/xt/tests/KxxtFIXTURE.h"
#include "translators/xt/tests/KxxtTOPOfixture.h"

#include <algorithm>
#include <cstdlib>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using CONVERTED = KxxtCONVERTED;

// Reads and converts a text held in memory, under a fixed file name because there is no file on
// disk. Tests that need the node model itself, or binary input, call the reader and the import
// separately.
CONVERTED Convert(KxdbMODEL& model, const std::string& text, KxpendingNAMES* names = nullptr)
{
    return KxXtConvertText(model, text, u"part.x_t", names);
}

// Gives the file's node number an entity was made from, or -1 when it carries no transmit-file
// mark, so that an unmarked entity fails the comparison with a fixture's node number.
int32_t SourceNumber(const KxdbENTITY& e)
{
    int32_t number = 0, nodeId = 0;
    return e.GetSourceTag(number, nodeId) == KxSourceXt ? number : -1;
}

std::u16string Name(const KxdbENTITY& e)
{
    return e.FullName();
}

// ---- attributes, in memory -------------------------------------------------------------------

// An attribute chain built node by node.
struct CHAIN {
    // Owns definitions, value nodes and chain members alike. The nodes point at each other with
    // raw pointers, which stay valid while the vector grows because only the unique_ptrs move; the
    // CHAIN must outlive every use of first.
    std::vector<std::unique_ptr<KxxtENTITY>> nodes;

    // The reference is taken before the pointer is moved away, and it goes on naming the same
    // object in the vector.
    template <class T> T& Add(std::unique_ptr<T> n)
    {
        T& r = *n;
        nodes.push_back(std::move(n));
        return r;
    }
    // The definition is owned but not linked, so it is reached only through the attributes that
    // use it. Without an identifier the type number alone tells what the attribute is.
    KxxtATTRdef& Def(int typeId, const char* identifier = nullptr)
    {
        auto& d = Add(std::make_unique<KxxtATTRdef>());
        d.typeId = typeId;
        if (identifier) {
            auto& id = Add(std::make_unique<KxxtATTdefID>());
            id.text = identifier;
            d.identifier.node = &id;
        }
        return d;
    }
    // Appends an attribute of the definition with the field nodes; the last attribute's next.
    KxxtATTRIB& Attr(KxxtATTRdef& def, std::vector<KxxtENTITY*> fields)
    {
        auto& a = Add(std::make_unique<KxxtATTRIB>());
        a.definition.node = &def;
        for (KxxtENTITY* f : fields)
            a.fields.push_back({0, f});
        // Linking comes after the fields are filled. The returned reference lets a test link the
        // same node a second time and so close a ring.
        Link(a);
        return a;
    }
    // The value makers return the base pointer so that different kinds can stand in one braced
    // field list. Their nodes are owned by the chain but are not members of it.
    KxxtENTITY* Chars(const std::string& s)
    {
        auto& c = Add(std::make_unique<KxxtCHARvalues>());
        c.values = s;
        return &c;
    }
    KxxtENTITY* Unicode(const std::u16string& s)
    {
        auto& c = Add(std::make_unique<KxxtUNICODEvalues>());
        // Units are stored as signed 16-bit numbers with the same bits, so those from 0x8000 up
        // are held as negative values.
        for (char16_t u : s)
            c.values.Append(static_cast<int16_t>(u));
        return &c;
    }
    KxxtENTITY* Reals(std::vector<double> v)
    {
        auto& c = Add(std::make_unique<KxxtREALvalues>());
        c.values = std::move(v);
        return &c;
    }
    KxxtENTITY* Ints(std::vector<int32_t> v)
    {
        auto& c = Add(std::make_unique<KxxtINTvalues>());
        c.values = std::move(v);
        return &c;
    }
    // A feature is no attribute but has a next pointer, so the chain continues through it.
    void Feature() { Link(Add(std::make_unique<KxxtFEATURE>())); }
    // A point gives Link no next pointer to set, so the chain reachable from first ends here.
    void Other() { Link(Add(std::make_unique<KxxtPOINT>())); }
    // Hangs the node on the previous member's next pointer, which only attributes and features
    // have here. After any other node the new one becomes last without being reachable from first.
    // Linking a node that is already in the chain makes a ring.
    void Link(KxxtENTITY& n)
    {
        if (!last)
            first = &n;
        else if (auto* a = dynamic_cast<KxxtATTRIB*>(last))
            a->next.node = &n;
        else if (auto* f = dynamic_cast<KxxtFEATURE*>(last))
            f->next.node = &n;
        last = &n;
    }
    // The head that the tests hand to the attribute functions; null while nothing is linked, as in
    // the case without names.
    KxxtENTITY* first = nullptr;
    KxxtENTITY* last = nullptr;
};

TEST(KxxtATTRIB, NamesFromTheSystemAttributeBeforeTheUserOne)
{
    struct CASE {
        const char* what;
        bool system, user;
        const char16_t* expected; // null: no name
    };
    const CASE cases[] = {
        {"both: the system name", true, true, u"TOP"},
        {"user attribute only", false, true, u"OTHER"},
        {"none", false, false, nullptr},
    };
    for (const CASE& k : cases) {
        CHAIN c;
        auto& user = c.Def(9000, "ATTRIB_XPARASOLID_NAME");
        auto& sys = c.Def(8017);
        // The user attribute goes in ahead of the system one, with a feature between them. The
        // system name winning in the first case therefore shows precedence, not chain order.
        if (k.user)
            c.Attr(user, {c.Chars(""), c.Chars("OTHER")});
        c.Feature();
        if (k.system)
            c.Attr(sys, {c.Unicode(u"TOP")});
        std::u16string name;
        EXPECT_EQ(KxXtAttrName(c.first, name), k.expected != nullptr) << k.what;
        if (k.expected) {
            EXPECT_EQ(name, k.expected) << k.what;
        }
    }
}

TEST(KxxtATTRIB, ColourWithTranslucency)
{
    struct CASE {
        const char* what;
        std::vector<double> rgb;
        std::vector<std::vector<double>> translucency;
        bool found;
        double alpha;
    };
    // Alpha is one minus the translucency: 0.25 gives 0.75. A negative value is skipped and the
    // next attribute is tried, so {-1.0}, {0.5} gives 0.5; with none left the colour stays opaque.
    // Two reals make no colour, whatever the translucency says.
    const CASE cases[] = {
        {"opaque", {0.2, 0.4, 0.6}, {}, true, 1.0},
        {"a quarter translucent", {0.2, 0.4, 0.6}, {{0.25}}, true, 0.75},
        {"a negative translucency is passed over", {0.2, 0.4, 0.6}, {{-1.0}, {0.5}}, true, 0.5},
        {"only a negative translucency", {0.2, 0.4, 0.6}, {{-1.0}}, true, 1.0},
        {"too few reals", {0.2, 0.4}, {{0.25}}, false, 1.0},
    };
    for (const CASE& k : cases) {
        CHAIN c;
        auto& colour = c.Def(8001);
        auto& trans = c.Def(8015);
        c.Attr(colour, {c.Reals(k.rgb)});
        for (const auto& t : k.translucency)
            c.Attr(trans, {c.Reals(t)});
        KxxtCOLOUR got;
        EXPECT_EQ(KxXtAttrColour(c.first, got), k.found) << k.what;
        // Without a colour the values in got mean nothing, so only the return value is checked.
        if (!k.found)
            continue;
        EXPECT_DOUBLE_EQ(got.red, 0.2) << k.what;
        EXPECT_DOUBLE_EQ(got.blue, 0.6) << k.what;
        EXPECT_DOUBLE_EQ(got.alpha, k.alpha) << k.what;
    }
}

TEST(KxxtATTRIB, LayerNamesInChainOrder)
{
    CHAIN c;
    auto& generic = c.Def(9000, "ATTRIB_XGENERIC_LAYER_NAME");
    auto& parasolid = c.Def(9000, "ATTRIB_XPARASOLID_LAYER");
    // All three definitions share the type number 9000, so only the identifier tells them apart;
    // this one must contribute no layer.
    auto& other = c.Def(9000, "SOMETHING_ELSE");
    c.Attr(generic, {c.Chars("two words"), c.Chars(""), c.Ints({0, 3})});
    c.Attr(other, {c.Chars("never")});
    c.Attr(parasolid, {c.Unicode(u"0"), c.Reals({1.0})});
    // A blank in a name becomes an underscore, the integer 3 becomes its decimal text, the text 0
    // becomes Layer_0, and the reals give no name.
    const std::vector<std::u16string> expected = {u"two_words", u"9999", u"3", u"Layer_0"};
    EXPECT_EQ(KxXtAttrLayerNames(c.first), expected);

    // The model's layers come last name first.
    KxdbMODEL model;
    const std::vector<Kxlayer*> layers = KxXtAttrLayers(c.first, model);
    // Stops the test here on a wrong size, since the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0]->Name(), u"Layer_0");
    EXPECT_EQ(layers[3]->Name(), u"two_words");
}

TEST(KxxtATTRIB, TheWalkEndsAtAnotherNodeAndWhereTheChainComesBack)
{
    CHAIN c;
    auto& sys = c.Def(8017);
    c.Attr(sys, {c.Chars("")});
    c.Other();
    c.Attr(sys, {c.Chars("BEYOND")});
    std::u16string name;
    EXPECT_FALSE(KxXtAttrName(c.first, name));

    CHAIN loop;
    auto& d = loop.Def(8017);
    auto& a = loop.Attr(d, {loop.Chars("")});
    loop.Feature();
    loop.Link(a); // the feature leads back to the first attribute
    // These two calls must also return at all: attribute and feature point at each other, so a
    // walk that did not notice a repeated node would never finish.
    EXPECT_FALSE(KxXtAttrName(loop.first, name));
    EXPECT_TRUE(KxXtAttrLayerNames(loop.first).empty());
}

// ---- placements --------------------------------------------------------------------------------

TEST(KxxtASSEMBLY, NoPlacementWithoutATransformOrWithFlagZero)
{
    KxxtXFORM t;
    EXPECT_TRUE(KxXtNoXformP(nullptr));
    t.flag = 0;
    // A real quarter turn, so that flag 0 is seen to override a rotation that would otherwise move
    // the part; the same rotation counts once the flag is 1.
    t.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(KxXtNoXformP(&t));
    t.flag = 1;
    EXPECT_FALSE(KxXtNoXformP(&t));
}

TEST(KxxtASSEMBLY, TranslationsMoveByModelUnitsRotationsStayUnscaled)
{
    KxxtXFORM t;
    t.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    t.translation = {0.05, 0, 0.01};
    t.flag = 1;
    // The factor 1000 is model units per metre, so 0.05 and 0.01 become 50 and 10 millimetres,
    // while the rotation keeps its entries of one.
    const std::unique_ptr<KxviewMATRIX> m = KxXtXformToMatrix(t, 1000.0);
    ASSERT_NE(m, nullptr);
    // Row 0 column 1 of the rotation is -1.
    EXPECT_DOUBLE_EQ(m->m[4 * 1 + 0], -1.0);
    // The matrix is stored column by column, as m[4 * column + row], with the translation in 12 to
    // 14. This entry is row 1, column 0; swapping the two indexes would turn the part the other
    // way.
    EXPECT_DOUBLE_EQ(m->m[4 * 0 + 1], 1.0);
    EXPECT_DOUBLE_EQ(m->m[12], 50.0);
    EXPECT_DOUBLE_EQ(m->m[14], 10.0);
    // With bit 4 set as well, the scale multiplies the rotation part: -1 times 2 gives -2.
    t.flag = 1 | 4;
    t.scale = 2.0;
    EXPECT_DOUBLE_EQ(KxXtXformToMatrix(t, 1.0)->m[4 * 1 + 0], -2.0);
    // A translation that is not a number yields no matrix at all, so callers have to expect null.
    t.translation[1] = std::nan("");
    EXPECT_EQ(KxXtXformToMatrix(t, 1.0), nullptr);
}

// ---- conversions ---------------------------------------------------------------------------------

// A sheet converts to one open body of one face whose edges have one use each, whether its boundary
// edges have a second half-edge outside any loop or none; names, colour and layers come with it.
TEST(KxxtTOPO, SheetBodyWithAttributes)
{
    // Both ways of writing a boundary edge have to give the same entities, so every check below
    // runs for each.
    for (const bool dummyFins : {false, true}) {
        SCOPED_TRACE(dummyFins ? "dummy half-edges" : "half-edges without partners");
        KxdbMODEL model;
        const CONVERTED c = Convert(model, KxXtSheetText(0.01, dummyFins));
        ASSERT_EQ(c.ents.size(), 1u) << c.messages;
        auto* body = dynamic_cast<KxdbBODY*>(c.ents[0].get());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->kind, KxdbBODY::kOpen);
        EXPECT_EQ(SourceNumber(*body), 1);
        EXPECT_EQ(Name(*body), u"PLATE");
        std::vector<std::u16string> layers;
        for (const Kxlayer* l : body->Layers())
            layers.push_back(l->Name());
        // Layers stand in reverse order of their names in the attribute chain, as KxXtAttrLayers
        // returns them.
        const std::vector<std::u16string> expected = {u"3", u"9999", u"two_words", u"A"};
        EXPECT_EQ(layers, expected);
        const std::vector<KxdbSHELL*> shells = KxBodyShells(*body);
        ASSERT_EQ(shells.size(), 1u);
        const std::vector<KxdbFACE*> faces = KxShellFaces(*shells[0]);
        ASSERT_EQ(faces.size(), 1u);
        KxdbFACE& face = *faces[0];
        // Number and node id come from different places in a record, the index after the code and
        // the first field; the fixture gives this face 4 for both.
        int32_t number = 0, nodeId = 0;
        EXPECT_EQ(face.GetSourceTag(number, nodeId), KxSourceXt);
        EXPECT_EQ(number, 4);
        EXPECT_EQ(nodeId, 4);
        EXPECT_EQ(Name(face), u"TOP");
        const Kxcolor* colour = face.OwnColor();
        ASSERT_NE(colour, nullptr);
        // Colours are kept as floats, hence the tolerance. Index 1 is green and index 3 is alpha.
        EXPECT_NEAR(colour->rgba[1], 0.4f, 1e-4);
        EXPECT_NEAR(colour->rgba[3], 0.75f, 1e-4);
        const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(*body);
        EXPECT_EQ(sets.edges.size(), 4u);
        EXPECT_EQ(sets.vertices.size(), 4u);
        for (const KxdbLOOP* l : KxFaceLoops(face))
            for (const KxdbEDGEuse* eu : KxLoopUses(*l)) {
                // A half-edge outside any loop must not turn into a second use of the edge; a
                // partner here would make the open sheet look closed along its boundary.
                EXPECT_EQ(eu->GetPartner(), nullptr);
                EXPECT_NE(eu->GetEdge()->StartVtx(), eu->GetEdge()->EndVtx());
            }
        EXPECT_EQ(c.counts.facesDropped, 0) << c.messages;
        EXPECT_EQ(c.counts.edgesDropped, 0) << c.messages;
    }
}

// A wire body gives its edges as free curves and its acorn vertex as a free point, each marked with
// its node and carrying its name and colour.
TEST(KxxtTOPO, WireEdgesAndAcornVertex)
{
    KxdbMODEL model;
    const CONVERTED c = Convert(model, KxXtWireText(0.01));
    // Two curves and one point, edges first and the acorn vertex last. The total of 3 in the
    // message checked below counts the same entities.
    ASSERT_EQ(c.ents.size(), 3u) << c.messages;
    auto* rail = dynamic_cast<KxdbTOPbsplCRV*>(c.ents[0].get());
    auto* second = dynamic_cast<KxdbTOPbsplCRV*>(c.ents[1].get());
    auto* tip = dynamic_cast<KxdbTOPpt*>(c.ents[2].get());
    ASSERT_NE(rail, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(SourceNumber(*rail), KxxtWIREnodes::edge0);
    EXPECT_EQ(SourceNumber(*second), KxxtWIREnodes::edge1);
    EXPECT_EQ(SourceNumber(*tip), KxxtWIREnodes::acorn);
    EXPECT_EQ(Name(*rail), u"RAIL");
    EXPECT_EQ(Name(*tip), u"TIP");
    ASSERT_NE(rail->OwnColor(), nullptr);
    EXPECT_NEAR(rail->OwnColor()->rgba[0], 1.0f, 1e-6);
    // The second edge has no colour of its own and must not pick up its neighbour's.
    EXPECT_EQ(second->OwnColor(), nullptr);
    EXPECT_NE(c.messages.find("における 3部品/要素の総数"), std::string::npos) << c.messages;
    EXPECT_EQ(c.counts.edgesDropped, 0) << c.messages;
}

// One group for the body two instances place, converted once; the first instance's transform has
// the flag 0 and places nothing, the second moves by model units (millimetres here).
TEST(KxxtTOPO, AssemblyWithTwoInstancesOfOneBody)
{
    KxdbMODEL model;
    // Set before the conversion, because lengths are scaled while the entities are made: the 0.01
    // m sheet becomes 10 and the 0.05 m move becomes 50.
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    const CONVERTED c = Convert(model, KxXtAssemblyText(0.01, 0.05));
    ASSERT_EQ(c.ents.size(), 1u) << c.messages;
    auto* top = dynamic_cast<KxdbINSTANCE*>(c.ents[0].get());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(SourceNumber(*top), KxxtASSEMBLYnodes::assembly);
    EXPECT_EQ(Name(*top), u"ASM");
    // The expected tree is the top instance, its group with two instances, and below both of them
    // one shared group holding the body.
    ASSERT_NE(top->Group(), nullptr);
    const auto& members = top->Group()->Members();
    ASSERT_EQ(members.size(), 2u);
    auto* first = dynamic_cast<KxdbINSTANCE*>(members[0].get());
    auto* second = dynamic_cast<KxdbINSTANCE*>(members[1].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Compares addresses, not contents: two equal copies of the body would fail here.
    EXPECT_EQ(first->Group(), second->Group());
    ASSERT_EQ(first->Group()->Members().size(), 1u);
    auto* body = dynamic_cast<KxdbBODY*>(first->Group()->Members()[0].get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(SourceNumber(*body), KxxtASSEMBLYnodes::body);
    // The body is in millimetres; the placements too.
    double largest = -DBL_MAX;
    for (const KxdbVERTEX* v : kxtest::EdgesAndVertices(*body).vertices)
        largest = std::max(largest, v->Point()[0]);
    EXPECT_NEAR(largest, 10.0, 1e-9);
    EXPECT_EQ(first->Xform(), nullptr);
    ASSERT_NE(second->Xform(), nullptr);
    EXPECT_NEAR(second->Xform()->m[12], 50.0, 1e-9);
    EXPECT_NEAR(second->Xform()->m[0], 1.0, 1e-12);
    EXPECT_EQ(Name(*second), u"SECOND");
    int32_t number = 0, nodeId = 0;
    EXPECT_EQ(second->GetSourceTag(number, nodeId), KxSourceXt);
    EXPECT_EQ(number, KxxtASSEMBLYnodes::second);
    EXPECT_EQ(nodeId, KxxtASSEMBLYnodes::second);
    EXPECT_NE(c.messages.find("における 1トップ・アセンブリの総数"), std::string::npos) << c.messages;
    EXPECT_NE(c.messages.find("における 1部品/要素の総数"), std::string::npos) << c.messages;
    // Assembly: top-level 1, converted 1; body top-level 0, converted once; instances 2.
    EXPECT_TRUE(std::regex_search(c.summary, std::regex("ASSEMBLY *1 *1 *1"))) << c.summary;
    EXPECT_TRUE(std::regex_search(c.summary, std::regex("BODY *1 *0 *1"))) << c.summary;
    EXPECT_TRUE(std::regex_search(c.summary, std::regex("INSTANCE *2 *0 *2"))) << c.summary;
}

// A root pointer-list block gives its bodies in block order; a block that lists itself or chains
// back to itself is followed once, with a warning.
TEST(KxxtTOPO, PointerListBlocksAreFollowedOnce)
{
    for (const bool looped : {false, true}) {
        SCOPED_TRACE(looped ? "block lists itself" : "plain block");
        KxxtTEXTwriter w;
        // Index 1 is kept for the root block, so the sheets start at 2, and the second begins at
        // the first free index after the first, since two nodes must not share an index.
        const KxxtSHEETnodes a = KxXtSheetParts(w, 2, 0.01, false);
        const KxxtSHEETnodes b = KxXtSheetParts(w, a.next, 0.02, false);
        // The block names itself twice, as its own next block and as an entry between the bodies,
        // so both routes back are tried. The second body stands after the bad entry and must still
        // arrive.
        if (looped)
            w.PointerBlock(1, 1, {a.body, 1, b.body});
        else
            w.PointerBlock(1, 0, {a.body, b.body});
        KxdbMODEL model;
        const CONVERTED c = Convert(model, w.Text());
        ASSERT_EQ(c.ents.size(), 2u) << c.messages;
        EXPECT_EQ(SourceNumber(*c.ents[0]), a.body);
        EXPECT_EQ(SourceNumber(*c.ents[1]), b.body);
        EXPECT_NE(c.messages.find("における 0トップ・アセンブリの総数"), std::string::npos) << c.messages;
        // The warning is required in the looped case and forbidden in the plain one.
        EXPECT_EQ(c.messages.find("was met before") != std::string::npos, looped) << c.messages;
    }
}

// The same node model converted twice gives the same entities: nothing of the first conversion
// (faces tried, groups made) carries over. Names the model already holds wait in the pending list.
TEST(KxxtTOPO, EveryConversionStartsAfresh)
{
    KxdbMODEL model;
    KxxtMODEL xt;
    ASSERT_TRUE(KxXtReadText(xt, KxXtSheetText(0.01)).ok);
    KxpendingNAMES names;
    // Messages are held back while the redirect lives. It is declared after the holder, so it is
    // destroyed first and never refers to a stream that is gone.
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    KxxtCONVERTcounts counts;
    std::vector<KxrPTR<KxdbTOPent>> one;
    KxXtImport(KxGlobalIoContext(), model, xt, one, counts, &names);
    // In the first run the model holds neither name yet, so both are given at once and nothing
    // waits.
    EXPECT_TRUE(names.records.empty());
    std::vector<KxrPTR<KxdbTOPent>> two;
    KxXtImport(KxGlobalIoContext(), model, xt, two, counts, &names);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    // A face still marked as tried from the first run would be missing here.
    EXPECT_EQ(static_cast<KxdbBODY&>(*two[0]).FaceCount(), 1);
    std::vector<std::u16string> wanted;
    for (const KxpendingNAME& n : names.records)
        wanted.push_back(n.wanted);
    // Sorted because the order in which names come to wait is not under test.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, (std::vector<std::u16string>{u"PLATE", u"TOP"}));
}

// A damaged node loses only its own face (with a warning naming it); a face chain that runs back
// on itself is walked once.
TEST(KxxtTOPO, DamagedNodesLoseOnlyTheirOwnFace)
{
    struct CASE {
        const char* what;
        int code, index;
        // Counts the blank-separated tokens of a record from its code at 0. In a face record 4 is
        // "?" with the next face glued on, which is why the replacement is "?5", and 8 is the
        // surface; in a loop record 4 is its half-edge, and in a half-edge record 3 is the forward
        // one.
        size_t position;
        const char* token;
        // Faces left of the cube's six. Only the looping face chain keeps them all, because every
        // face has been met before the chain turns back.
        size_t faces;
        const char* warning;
    };
    // Cube nodes: faces 5-10, loops 11-16, fins 23-46; node 90 does not exist.
    const CASE cases[] = {
        {"face chain back to its first face", 14, 10, 4, "?5", 6,
         "the face chain of the shell runs back on itself"},
        {"face without a surface", 14, 7, 8, "90", 5, "the face has no surface (XT node 7)"},
        {"loop without a half-edge", 15, 12, 4, "90", 5, "a loop of the face could not be made"},
        {"half-edge ring broken off", 17, 24, 3, "90", 5, "the half-edge ring of the loop does not close"},
        {"half-edge ring into itself", 17, 24, 3, "24", 5, "the half-edge ring of the loop does not close"},
    };
    for (const CASE& k : cases) {
        // Changes one token and leaves the rest of the cube intact, so that any face lost beyond
        // the expected one comes from the conversion.
        const std::string text = KxXtReplaceToken(KxXtCubeText(0.01), k.code, k.index, k.position, k.token);
        ASSERT_FALSE(text.empty()) << k.what;
        KxdbMODEL model;
        const CONVERTED c = Convert(model, text);
        ASSERT_EQ(c.ents.size(), 1u) << k.what << c.messages;
        const std::vector<KxdbSHELL*> shells = KxBodyShells(static_cast<KxdbBODY&>(*c.ents[0]));
        ASSERT_EQ(shells.size(), 1u) << k.what;
        EXPECT_EQ(KxShellFaces(*shells[0]).size(), k.faces) << k.what << c.messages;
        EXPECT_NE(c.messages.find(k.warning), std::string::npos) << k.what << c.messages;
    }
}

// The text fuzz target's seeds for sheets, wires, attributes and assemblies are these fixtures;
// with QUORLIN_WRITE_XT_SEEDS set the test writes them afresh.
TEST(KxxtTOPO, TopologySeedsAreTheFixtures)
{
    const fs::path seeds = fs::path(QUORLIN_SOURCE_DIR) / "translators/xt/fuzz/seeds";
    // The binary seeds use the orders 0, 1 and 2 once each, so all three binary forms that the
    // test below reads have a seed.
    const std::pair<std::string, std::string> files[] = {
        {"xt_text_reader/sheet_attributes.x_t", KxXtSheetText(0.01)},
        {"xt_text_reader/sheet_dummy_fins.x_t", KxXtSheetText(0.01, true)},
        {"xt_text_reader/wire_acorn.x_t", KxXtWireText(0.01)},
        {"xt_text_reader/assembly.x_t", KxXtAssemblyText(0.01, 0.05)},
        {"xt_binary_reader/sheet_attributes.x_b", KxXtToBinary(KxXtSheetText(0.01), 0)},
        {"xt_binary_reader/wire_acorn.x_b", KxXtToBinary(KxXtWireText(0.01), 1)},
        {"xt_binary_reader/assembly.x_b", KxXtToBinary(KxXtAssemblyText(0.01, 0.05), 2)},
    };
    for (const auto& [name, text] : files) {
        ASSERT_FALSE(text.empty()) << name;
        // A writing run compares nothing. After a change to a fixture, write the seeds first and
        // then run again without the variable to check them.
        if (std::getenv("QUORLIN_WRITE_XT_SEEDS") != nullptr) {
            std::ofstream(seeds / name, std::ios::binary) << text;
            continue;
        }
        // A missing seed reads as an empty string and fails the comparison, since the fixture was
        // found not empty above. Binary mode keeps line ends and bytes as they are on every
        // platform.
        std::ifstream in(seeds / name, std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seed, text) << name;
    }
}

// The binary forms read into the same entities as the text.
TEST(KxxtTOPO, BinaryFormsConvertAlike)
{
    for (int order = 0; order < 3; ++order) {
        KxxtMODEL xt;
        // The last argument asks for the binary reader; the text is turned into each binary order
        // first, so the assembly is the same one each time.
        const KxxtREADrun run = KxXtReadText(xt, KxXtToBinary(KxXtAssemblyText(0.01, 0.05), order), true);
        ASSERT_TRUE(run.ok) << order << run.messages;
        KxdbMODEL model;
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        KxxtCONVERTcounts counts;
        std::vector<KxrPTR<KxdbTOPent>> ents;
        KxXtImport(KxGlobalIoContext(), model, xt, ents, counts);
        ASSERT_EQ(ents.size(), 1u) << order << held.Text();
        auto* top = dynamic_cast<KxdbINSTANCE*>(ents[0].get());
        ASSERT_NE(top, nullptr);
        ASSERT_NE(top->Group(), nullptr);
        EXPECT_EQ(top->Group()->Members().size(), 2u) << order;
        EXPECT_EQ(Name(*top), u"ASM");
    }
}

// ---- batch runs ------------------------------------------------------------------------------------

// The largest x of the corners a written text STL holds.
double LargestX(const fs::path& p)
{
    std::ifstream in(p);
    std::string word;
    // Starts below every coordinate, so negative corners count too. A missing or empty file leaves
    // this value, which no expected size comes near.
    double m = -DBL_MAX;
    while (in >> word)
        if (word == "vertex") {
            double x, y, z;
            in >> x >> y >> z;
            m = std::max(m, x);
        }
    return m;
}

// The assembly's second occurrence reaches 0.06 m: in millimetres by default, in the unit that
// "-xtunits" gives the model otherwise.
TEST(KxxtTOPO, BatchRunPlacesBothOccurrencesInTheModelsUnit)
{
    KX_REQUIRE_PROGRAM();
    // The process id keeps test runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("qr_xtasm_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the program finds the
    // complete file.
    std::ofstream(dir / "asm.x_t", std::ios::binary) << KxXtAssemblyText(0.01, 0.05);
    struct CASE {
        std::vector<std::string> unit;
        double largest;
    };
    // The far edge lies at 0.05 + 0.01 = 0.06 m, which is 60 mm by default, 0.06 with unit 6 and
    // 0.06 / 0.0254, about 2.36 inches, with unit 1.
    const CASE cases[] = {{{}, 60.0}, {{"-xtunits", "6"}, 0.06}, {{"-xtunits", "1"}, 0.06 / 0.0254}};
    for (const CASE& k : cases) {
        // Each case writes the same STL file. One left over from the case before could not pass
        // for the new result, because the three expected sizes differ far beyond the tolerance.
        std::vector<std::string> args = {"-console", "-i", (dir / "asm.x_t").string(), "-o",
                                         (dir / "asm.stl").string()};
        args.insert(args.end(), k.unit.begin(), k.unit.end());
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram(args, o);
        const std::string out = r.out + r.err;
        EXPECT_EQ(r.status, 0) << out;
        EXPECT_NE(out.find("における 1トップ・アセンブリの総数"), std::string::npos) << out;
        // The tolerance is relative, since the sizes range from 0.06 to 60: an absolute one that
        // suits millimetres would be too loose for metres.
        EXPECT_NEAR(LargestX(dir / "asm.stl"), k.largest, 1e-4 * k.largest) << out;
    }
    // Reached even when a check fails, because the loop uses only EXPECT and never leaves the test
    // early.
    fs::remove_all(dir);
}

} // namespace
