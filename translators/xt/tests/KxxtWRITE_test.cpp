// The XT text writer and export: reals and lines as written, the header of every output version
// under a fixed clock, character values that the reader takes back, the cube of planes written in
// every version and read back the same, analytic and spline geometry, wires, names, colours and
// layers, an assembly of two levels, the batch run; inside-out solids written outward, tolerant
// edges with their fin curves read back closed, periodic B-surfaces and B-curves flagged.
#include <gtest/gtest.h>

#include "app/KxfileTYPES.h"
#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxlayerLEVELS.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "translators/xt/KxxtWRITE.h"
#include "translators/xt/KxxtIMPORT.h"
#include "import/KxdbIMPORT.h"
#include "translators/xt/KxxtSURFACE.h"
#include "translators/xt/tests/KxxtIMPORTfixture.h"
#include "translators/xt/tests/KxxtFIXTURE.h"
#include "platform/tests/KxfixedCLOCK.h"
#include "tessellation/KxidxMESH.h"
#include "tessellation/tests/KxtestAWKWARDmesh.h"
#include "tessellation/tests/KxtestPOLYBODY.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxpowerBASIS.h"
#include "measure/KxfaceINTEG.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Fixes the values that the header takes from its surroundings: the clock's date, the APPL name
// and the USER name. The golden header test compares the whole output as one string, so a value
// read from the machine here would make that comparison differ from run to run.
KxxtWRITEenv FixedEnv()
{
    KxxtWRITEenv env;
    env.clock = [] { return KxFixedClock(); };
    env.appName = "Quorlin";
    env.userName = "tester";
    return env;
}

// The node model's entities as new top-level entities of model.
std::vector<KxrPTR<KxdbTOPent>> ReadInto(KxdbMODEL& model, const std::string& text)
{
    // Keeps just the entities of the conversion; its counts and messages are dropped. A test that
    // needs those calls KxXtConvertText itself, as the awkward mesh test does.
    return KxXtConvertText(model, text, u"in.x_t").ents;
}

// What one export leaves for a test to look at: the file text, the counts filled in by the build
// step, and the messages of both the build and the write step.
struct WRITTEN {
    std::string text;
    KxxtWRITTEN counts;
    std::string messages;
};

// Runs the export in its two steps: the entities become nodes in xt, then the nodes become text in
// a string stream. The checks are EXPECT because gtest's fatal ASSERT can't be used in a function
// that returns a value; after a failed step the caller still gets whatever text there is.
WRITTEN WriteParts(KxdbMODEL& model, const std::vector<KxdbTOPent*>& parts, int version, bool splines = false)
{
    KxxtMODEL xt;
    KxxtEXPORToptions o;
    o.version = version;
    o.splines = splines;
    o.env = FixedEnv();
    WRITTEN w;
    KxmsgHELD held;
    // Messages are redirected from here to the end of the function, so the text taken from held
    // covers both steps and callers can search it for warnings.
    KxmsgREDIRECT to(&held.Stream());
    EXPECT_TRUE(KxXtBuildFromEntities(KxGlobalIoContext(), xt, model, parts, o, w.counts));
    std::ostringstream out;
    // The text goes to the stream, not to this path. The path still matters, because the header's
    // KEY and FILE fields are made from its last part, as the golden header test shows.
    EXPECT_TRUE(KxXtWriteTextFile(KxGlobalIoContext(), xt, out, u"/tmp/part.x_t", version, o.env));
    w.text = out.str();
    w.messages = held.Text();
    return w;
}

// Nodes of each type code that the reader keeps, read back from a written file.
std::map<int, int> Census(const std::string& text, KxxtMODEL& xt)
{
    // The caller passes xt in because it owns the nodes: most tests count the codes first and then
    // look at single nodes in the same model. A failed read is reported here, and the nodes that
    // did arrive are still counted.
    const KxxtREADrun run = KxXtReadText(xt, text);
    EXPECT_TRUE(run.ok) << run.messages;
    std::map<int, int> out;
    // Node indices start at 1, since 0 stands for no node in a pointer field. Count() is used as
    // one past the last index, and an index without a node gives null and is skipped.
    for (int32_t i = 1; i < xt.Count(); ++i)
        if (const KxxtENTITY* n = xt.NodeAt(i))
            ++out[n->TypeCode()];
    return out;
}

// Gives the nodes of one C++ type in index order. The cast turns both a missing node and a node of
// another type into null, so neither gets in. The pointers belong to xt and must not be used after
// it is gone.
template <class T> std::vector<const T*> NodesOf(const KxxtMODEL& xt)
{
    std::vector<const T*> out;
    for (int32_t i = 1; i < xt.Count(); ++i)
        if (const auto* n = dynamic_cast<const T*>(xt.NodeAt(i)))
            out.push_back(n);
    return out;
}

// The figures by which two bodies are compared without regard to the order in which their faces,
// edges and vertices are stored.
struct BODYfigures {
    size_t faces = 0, edges = 0, vertices = 0;
    std::vector<std::array<double, 3>> points;
};

// Faces are summed over the shells, while edges and vertices come from sets, so that one shared by
// several faces counts once. A cube gives 6 faces, 12 edges and 8 vertices, not the 24 edge sides
// that its faces have between them.
BODYfigures Figures(const KxdbBODY& b)
{
    BODYfigures f;
    for (KxdbSHELL* s : KxBodyShells(b))
        f.faces += KxShellFaces(*s).size();
    const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(b);
    f.edges = sets.edges.size();
    f.vertices = sets.vertices.size();
    for (const KxdbVERTEX* v : sets.vertices)
        f.points.push_back({v->Point()[0], v->Point()[1], v->Point()[2]});
    // A body read back may list its vertices in another order. Sorting by x, then y, then z gives
    // both bodies the same order, which ExpectSamePoints relies on when it pairs points by
    // position.
    std::sort(f.points.begin(), f.points.end());
    return f;
}

// Both arguments must come from Figures, whose points are sorted. The size check is fatal so that
// the loop can't index past the end of b, but it leaves this helper alone and the calling test
// goes on. A tol of 0.0 asks for equal values.
void ExpectSamePoints(const BODYfigures& a, const BODYfigures& b, double tol)
{
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t k = 0; k < a.points.size(); ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a.points[k][static_cast<size_t>(i)], b.points[k][static_cast<size_t>(i)], tol) << k;
}

// The lines of a written file, each without its CR LF; false when a line does not end in CR LF.
bool Lines(const std::string& text, std::vector<std::string>& lines)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        // The last line needs its CR LF too: text left over after the last pair makes the whole
        // result false. Lines found before that are already in the output vector.
        if (end == std::string::npos)
            return false;
        const std::string line = text.substr(at, end - at);
        // The search stops at the pair CR LF, so a lone CR or a lone LF would otherwise stay
        // hidden inside a line.
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
            return false;
        lines.push_back(line);
        at = end + 2;
    }
    return true;
}

// ---- reals, lines, characters -------------------------------------------------------------------

TEST(KxxtWRITE, RealsAreWrittenAsThePutRealForm)
{
    // The cases pin the form down. A whole number keeps its point with no zeros after it, 1/3
    // stops at 15 digits, and an exponent has a sign and three digits, so 1e-8 is 1.E-008. Small
    // values change to an exponent somewhere between 0.01 and 1e-5, large ones between 123456.75
    // and 1e15.
    const std::pair<double, const char*> cases[] = {
        {1000.0, "1000."},
        {1e-8, "1.E-008"},
        {0.5, "0.5"},
        {0.0, "0."},
        {-2.5, "-2.5"},
        {1e15, "1.E+015"},
        {-1.25e-300, "-1.25E-300"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456.75, "123456.75"},
        {0.01, "0.01"},
        {1e-5, "1.E-005"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(KxXtRealText(v), text) << v;
}

// Puts 79 + 2 + 100 = 181 characters in three pieces and expects lines of 79, 80 and 22. The
// breaks depend on the running length of the line, not on where one Put ends and the next begins.
TEST(KxxtWRITE, LinesAreCutAtEightyAndEndInCrLf)
{
    std::ostringstream out;
    {
        KxxtTEXTout ln(out);
        // 79 characters and a blank pending: the line takes 79 and the blank starts the next one.
        ln.Put(std::string(79, 'a'));
        ln.Put(" b");
        ln.Put(std::string(100, 'c'));
        // Ends the line still being filled, here the 22 characters left over; Lines would return
        // false for text that does not end in CR LF.
        ln.EndLine();
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(Lines(out.str(), lines)) << out.str();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(79, 'a'));
    // The blank that did not go on the first line counts here: blank, b and 78 of the c's fill the
    // 80 columns, which leaves 100 - 78 = 22 for the last line.
    EXPECT_EQ(lines[1], " b" + std::string(78, 'c'));
    EXPECT_EQ(lines[2], std::string(22, 'c'));
}

// Writes a model without nodes, so the output is the header and the opening records alone, and
// compares it character by character. Then the reader has to accept the same text, so that writer
// and reader agree on the schema key.
TEST(KxxtWRITE, GoldenHeaderOfEveryOutputVersion)
{
    struct CASE {
        int stored;
        const char* key;
    };
    // A stored version outside 11 to 15 writes version 15.
    const CASE cases[] = {{11, "SCH_1100203_11004"}, {12, "SCH_1201154_12103"}, {13, "SCH_1300166_13006"},
                          {14, "SCH_1400184_14000"}, {15, "SCH_1500137_15003"}, {10, "SCH_1500137_15003"},
                          {16, "SCH_1500137_15003"}, {0, "SCH_1500137_15003"}};
    for (const CASE& c : cases) {
        KxxtMODEL xt;
        // No build step runs in this test, so the schema set is put into the model by hand before
        // it is written.
        xt.SetSchemaSet(KxXtTestSchema());
        std::ostringstream out;
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        ASSERT_TRUE(
            KxXtWriteTextFile(KxGlobalIoContext(), xt, out, u"/tmp/dir/part.x_t", c.stored, FixedEnv()));
        const std::string key = c.key;
        // The key is cut by position: in SCH_1500137_15003 the seven characters from 4 are 1500137
        // and the rest from 12 is 15003. The numbers in the T record are lengths: 51 counts the
        // text from the colon to the end of 1500137, and 17 counts the key. A key of another
        // length would need another number than 17.
        const std::string expected =
            "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\r\n"
            "**PARASOLID !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\r\n"
            "**PART1;MC=unknown;MC_MODEL=unknown;MC_ID=unknown;OS=unknown;OS_RELEASE=unknown;\r\n"
            "FRU=unknown;APPL=Quorlin;SITE= unknown;USER=tester;\r\n"
            "Format=text;GUISE=transmit;KEY=part;FILE=part.x_t;DATE=02-Jan-2026;\r\n"
            "**PART2;SCH=" +
            key +
            ";USFLD_SIZE=0;\r\n"
            "**PART3;\r\n"
            "**END_OF_HEADER*****************************************************************\r\n"
            "T51 : TRANSMIT FILE created by modeller version " +
            key.substr(4, 7) + "17 " + key + "0 1 0\r\n \r\n";
        EXPECT_EQ(out.str(), expected) << c.stored;
        // The reader takes the header and its key back.
        KxxtMODEL back;
        const KxxtREADrun run = KxXtReadText(back, out.str());
        EXPECT_TRUE(run.ok) << run.messages;
        ASSERT_NE(back.version, nullptr);
        // The reader reports the last part of the key as a number, 12103 for stored version 12.
        // The stored versions 10, 16 and 0 have to come back as 15003.
        EXPECT_EQ(back.version->schemaNumber, std::stoi(key.substr(12))) << c.stored;
    }
}

TEST(KxxtWRITE, CharacterValuesComeBackAsWritten)
{
    // A backslash, a line feed, a carriage return, and a double-byte character whose second byte
    // is a backslash (CP932 "表"), which is written as it is.
    const std::string texts[] = {"plain",
                                 "a\\b",
                                 "two\nlines",
                                 "cr\rhere",
                                 "\x95\x5C"
                                 "x",
                                 "\x95\x5C\\"};
    // The last text has the same byte twice in a row, first as the second half of a double-byte
    // character and then as a real backslash. It comes back whole only if writer and reader go by
    // characters and not by bytes.
    for (const std::string& text : texts) {
        KxxtMODEL xt;
        xt.SetSchemaSet(KxXtTestSchema());
        // The writer's nodes are of one general type that holds its fields by name, while the
        // reader makes a type for each kind of record. Code 84 has to come back as KxxtCHARvalues,
        // so the cast below also checks that the record got the right code.
        auto n = std::make_unique<KxxtWNODE>(84);
        n->SetVar("values", text);
        xt.SetNode(std::move(n), 1);
        std::ostringstream out;
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        ASSERT_TRUE(KxXtWriteTextFile(KxGlobalIoContext(), xt, out, u"c.x_t", 15, FixedEnv()));
        KxxtMODEL back;
        const KxxtREADrun run = KxXtReadText(back, out.str());
        ASSERT_TRUE(run.ok) << run.messages;
        const auto* v = dynamic_cast<const KxxtCHARvalues*>(back.NodeAt(1));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->values, text);
    }
}

// ---- bodies -------------------------------------------------------------------------------------

TEST(KxxtEXPORT, CubeOfPlanesComesBackTheSameFromEveryOutputVersion)
{
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents = ReadInto(model, KxXtCubeText(0.01));
    ASSERT_EQ(ents.size(), 1u);
    auto* body = dynamic_cast<KxdbBODY*>(ents[0].get());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->kind, KxdbBODY::kClosed);
    const BODYfigures before = Figures(*body);
    ASSERT_EQ(before.faces, 6u);
    // The same body is exported five times in a row. Anything an export left behind in the model
    // would show in the next round or in the comparison after the loop.
    for (int version = 11; version <= 15; ++version) {
        SCOPED_TRACE(version);
        const WRITTEN w = WriteParts(model, {body}, version);
        EXPECT_NE(w.text.find(std::string("SCH=") + std::string(KxXtSchemaKeyOf(version)) + ";"),
                  std::string::npos);
        EXPECT_EQ(w.counts.bodies, 1);
        EXPECT_EQ(w.counts.faces, 6);
        EXPECT_EQ(w.counts.edges, 12);
        EXPECT_EQ(w.counts.vertices, 8);
        EXPECT_EQ(w.counts.analyticSurfaces, 6);
        EXPECT_EQ(w.counts.analyticCurves, 12);
        std::vector<std::string> lines;
        ASSERT_TRUE(Lines(w.text, lines));
        for (const std::string& l : lines)
            EXPECT_LE(l.size(), 80u);

        // The node structure: one solid, regions "V" then "S", two shells, every vertex's
        // half-edges chained round it.
        KxxtMODEL xt;
        // The map is not const because operator[] adds a missing code with the count 0, so a kind
        // of node that was not written fails its check instead of throwing. The counts hang
        // together: 12 edges with two half-edges each give the 24 of code 17, and 6 faces with one
        // loop each give the 6 of code 15.
        std::map<int, int> census = Census(w.text, xt);
        EXPECT_EQ(census[12], 1);
        EXPECT_EQ(census[19], 2);
        EXPECT_EQ(census[13], 2);
        EXPECT_EQ(census[14], 6);
        EXPECT_EQ(census[15], 6);
        EXPECT_EQ(census[17], 24);
        EXPECT_EQ(census[16], 12);
        EXPECT_EQ(census[18], 8);
        EXPECT_EQ(census[50], 6);
        EXPECT_EQ(census[30], 12);
        const auto* b = dynamic_cast<const KxxtBODY*>(xt.NodeAt(1));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bodyType, 1);
        ASSERT_NE(b->region.node, nullptr);
        EXPECT_EQ(b->region.node->type, 'V');
        ASSERT_NE(b->region.node->next.node, nullptr);
        EXPECT_EQ(b->region.node->next.node->type, 'S');
        for (const KxxtEDGE* e : NodesOf<KxxtEDGE>(xt)) {
            ASSERT_NE(e->halfedge.node, nullptr);
            ASSERT_NE(e->halfedge.node->other.node, nullptr);
            // The pairing must be mutual: the partner's partner is the half-edge itself. The edge
            // points to the half-edge that runs its own way, sense 0, and the partner runs against
            // it, sense 1.
            EXPECT_EQ(e->halfedge.node->other.node->other.node, e->halfedge.node);
            EXPECT_EQ(e->halfedge.node->sense, 0);
            EXPECT_EQ(e->halfedge.node->other.node->sense, 1);
            // An edge that lies on its faces carries the unset value here. A real number marks a
            // tolerant edge, which the bowed edge test further down covers.
            EXPECT_EQ(e->tolerance, kXtUnsetReal);
        }

        KxdbMODEL again;
        std::vector<KxrPTR<KxdbTOPent>> back = ReadInto(again, w.text);
        ASSERT_EQ(back.size(), 1u);
        auto* b2 = dynamic_cast<KxdbBODY*>(back[0].get());
        ASSERT_NE(b2, nullptr);
        EXPECT_EQ(b2->kind, KxdbBODY::kClosed);
        const BODYfigures after = Figures(*b2);
        EXPECT_EQ(after.faces, 6u);
        EXPECT_EQ(after.edges, 12u);
        EXPECT_EQ(after.vertices, 8u);
        // The cube was itself read from a file in metres and so is held in millimetres, as is the
        // one read back. The limit of 1e-9 is therefore in millimetres.
        ExpectSamePoints(before, after, 1e-9);
    }
    // The model is as it was.
    const BODYfigures now = Figures(*body);
    EXPECT_EQ(now.faces, before.faces);
    EXPECT_EQ(now.edges, before.edges);
    // With a tolerance of 0.0 the coordinates must be equal, so five exports may not have moved a
    // vertex at all.
    ExpectSamePoints(before, now, 0.0);
}

// A single body is itself node 1, as the other tests assume. With two bodies node 1 is a list that
// points to them, and they follow as nodes 2 and 3 in the order they were given.
TEST(KxxtEXPORT, TwoBodiesGoIntoAPointerListBlock)
{
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> a = ReadInto(model, KxXtCubeText(0.01));
    std::vector<KxrPTR<KxdbTOPent>> b = ReadInto(model, KxXtCubeText(0.02));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const WRITTEN w = WriteParts(model, {a[0].get(), b[0].get()}, 15);
    KxxtMODEL xt;
    Census(w.text, xt);
    const auto* block = dynamic_cast<const KxxtPTRlstBLOCK*>(xt.NodeAt(1));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->entries.size(), 2u);
    EXPECT_EQ(block->entries[0].node, xt.NodeAt(2));
    EXPECT_EQ(block->entries[1].node, xt.NodeAt(3));
    EXPECT_NE(dynamic_cast<const KxxtBODY*>(xt.NodeAt(2)), nullptr);
    EXPECT_NE(dynamic_cast<const KxxtBODY*>(xt.NodeAt(3)), nullptr);
    KxdbMODEL again;
    EXPECT_EQ(ReadInto(again, w.text).size(), 2u);
}

// Exports the same cylinder twice, once with its shape recognised and once with splines asked for.
// Exactly one of the two surface codes may appear each time, so a surface written in both forms
// would fail too.
TEST(KxxtEXPORT, CylinderIsWrittenAsACylinderNodeAndAsASplineOnRequest)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
    auto* e = new KxdbTOPbsplSRF(kxprojtest::Cylinder(0.5, 0.0, 2.0), &model);
    struct CASE {
        bool splines;
        int cylinders, bsurfaces;
    };
    for (const CASE c : {CASE{false, 1, 0}, CASE{true, 0, 1}}) {
        SCOPED_TRACE(c.splines);
        const WRITTEN w = WriteParts(model, {e}, 15, c.splines);
        KxxtMODEL xt;
        std::map<int, int> census = Census(w.text, xt);
        EXPECT_EQ(census[12], 1);
        EXPECT_EQ(census[14], 1);
        EXPECT_EQ(census[51], c.cylinders);
        EXPECT_EQ(census[124], c.bsurfaces);
        for (const KxxtCYLINDER* cyl : NodesOf<KxxtCYLINDER>(xt)) {
            EXPECT_NEAR(cyl->radius, 0.5, 1e-9);
            // The axis may point up or down, as both describe the same cylinder, so the sign is
            // left out of the check.
            EXPECT_NEAR(std::abs(cyl->axis[2]), 1.0, 1e-9);
        }
        if (c.splines) {
            // Its NURBS data: knots and multiplicities that describe the whole knot vector.
            const std::vector<const KxxtNURBSsrf*> n = NodesOf<KxxtNURBSsrf>(xt);
            ASSERT_EQ(n.size(), 1u);
            ASSERT_NE(n[0]->uKnotMult.node, nullptr);
            int sum = 0;
            for (int32_t m : n[0]->uKnotMult.node->values)
                sum += m;
            // A knot vector has as many knots as control points plus degree plus one. For example,
            // 9 points of degree 2 need 12 knots, which multiplicities 3, 2, 2, 2, 3 add up to. A
            // multiplicity lost or written twice breaks the sum.
            EXPECT_EQ(sum, n[0]->nUVertices + n[0]->uDegree + 1);
            ASSERT_NE(n[0]->vertices.node, nullptr);
            // The control points are one flat list of numbers, vertexDim to a point. The cylinder
            // is rational, so a point takes four: three coordinates and its weight.
            EXPECT_EQ(static_cast<int>(n[0]->vertices.node->values.size()),
                      n[0]->nUVertices * n[0]->nVVertices * n[0]->vertexDim);
            // The full turn closes it in its u direction (its rational net has weights).
            EXPECT_TRUE(n[0]->uClosed != n[0]->vClosed);
            EXPECT_TRUE(n[0]->rational);
            EXPECT_EQ(n[0]->vertexDim, 4);
        }
        const auto* b = dynamic_cast<const KxxtBODY*>(xt.NodeAt(1));
        ASSERT_NE(b, nullptr);
        // A closed surface gives a solid of one face; an open one a sheet.
        EXPECT_TRUE(b->bodyType == 1 || b->bodyType == 3);
    }
}

// A closed curve starts and ends at the same place, so its one edge needs just one vertex, yet
// still has two half-edges like any other edge. With no face to bound, the body is a wire, type 2.
TEST(KxxtEXPORT, FreeCircleIsAWireBodyOfOneEdgeAndOneVertex)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(0.25, 1.0);
    auto* e = new KxdbTOPbsplCRV(circle.get(), &model);
    const WRITTEN w = WriteParts(model, {e}, 15);
    KxxtMODEL xt;
    std::map<int, int> census = Census(w.text, xt);
    EXPECT_EQ(census[16], 1);
    EXPECT_EQ(census[17], 2);
    EXPECT_EQ(census[18], 1);
    EXPECT_EQ(census[31], 1);
    const auto* b = dynamic_cast<const KxxtBODY*>(xt.NodeAt(1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bodyType, 2);
    const std::vector<const KxxtCIRCLE*> c = NodesOf<KxxtCIRCLE>(xt);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0]->radius, 0.25, 1e-12);
    EXPECT_NEAR(c[0]->centre[2], 1.0, 1e-12);
    // Counter-clockwise about +z from (r, 0): the normal is +z and the x axis +x.
    EXPECT_NEAR(c[0]->normal[2], 1.0, 1e-12);
    EXPECT_NEAR(c[0]->xAxis[0], 1.0, 1e-12);
}

// Lengths are written in metres; a model whose unit is undetermined counts in inches, as every
// other writer takes it.
TEST(KxxtEXPORT, ModelUnitIsWrittenInMetres)
{
    struct UNITcase {
        const char* what;
        KxlenUNIT unit;
        double metres; // per model unit
    };
    // The same numbers, radius 25 and height 100, are used in every unit, so a wrong factor shows
    // at once: 25 mm must be written as 0.025, 25 inches as 0.635.
    const UNITcase cases[] = {
        {"millimetres", KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters), 0.001},
        {"inches", KxlenUNIT(KxlenUNIT::kInches), 0.0254},
        {"undetermined", KxlenUNIT(), 0.0254},
        {"metres", KxlenUNIT(KxlenUNIT::kMeters), 1.0},
    };
    for (const UNITcase& u : cases) {
        SCOPED_TRACE(u.what);
        KxdbMODEL model;
        // The undetermined case leaves the new model without a call to SetUnit, which is the state
        // a model is in when nothing has told it its unit.
        if (u.unit.DeterminedP())
            model.SetUnit(u.unit);
        KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(25.0, 100.0);
        auto* e = new KxdbTOPbsplCRV(circle.get(), &model);
        const WRITTEN w = WriteParts(model, {e}, 15);
        KxxtMODEL xt;
        Census(w.text, xt);
        const std::vector<const KxxtCIRCLE*> c = NodesOf<KxxtCIRCLE>(xt);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_NEAR(c[0]->radius, 25.0 * u.metres, 1e-12);
        EXPECT_NEAR(c[0]->centre[2], 100.0 * u.metres, 1e-12);
    }
}

TEST(KxxtEXPORT, NamesColoursAndTranslucencyBecomeAttributes)
{
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents = ReadInto(model, KxXtCubeText(0.01));
    ASSERT_EQ(ents.size(), 1u);
    auto* body = static_cast<KxdbBODY*>(ents[0].get());
    body->SetName(model.NameTable(), u"Block");
    const std::vector<KxdbFACE*> faces = KxShellFaces(*KxBodyShells(*body).front());
    KxrPTR<Kxcolor> red(new Kxcolor(1.f, 0.f, 0.f, 1.f));
    // The last number is opacity, while the file holds translucency: 0.6 has to be written as 1 -
    // 0.6 = 0.4, the value searched for below.
    KxrPTR<Kxcolor> glass(new Kxcolor(0.f, 0.f, 1.f, 0.6f));
    faces[0]->SetColor(red.get());
    faces[1]->SetColor(glass.get());
    // The same red is used on two faces to show that both get an attribute of their own while the
    // colour definition is shared: five attributes refer to three definitions.
    faces[2]->SetColor(red.get());
    const WRITTEN w = WriteParts(model, {body}, 15);
    KxxtMODEL xt;
    std::map<int, int> census = Census(w.text, xt);
    // A name, three colours and one translucency; one definition of each kind.
    EXPECT_EQ(census[81], 5);
    EXPECT_EQ(census[80], 3);
    EXPECT_EQ(w.counts.attributes, 5);
    bool named = false;
    for (const KxxtCHARvalues* v : NodesOf<KxxtCHARvalues>(xt))
        named = named || v->values == "Block";
    EXPECT_TRUE(named);
    int reds = 0, translucent = 0;
    for (const KxxtREALvalues* v : NodesOf<KxxtREALvalues>(xt)) {
        // Exact comparison works for red because 0 and 1 have exact float values. The blue of the
        // second face is not counted, so two reds are expected out of three colours.
        if (v->values == std::vector<double>{1.0, 0.0, 0.0})
            ++reds;
        // The colour's numbers are floats, and 1 - 0.6f is about 2e-8 away from 0.4, so this value
        // is compared with a tolerance.
        if (v->values.size() == 1 && std::abs(v->values[0] - 0.4) < 1e-6)
            ++translucent;
    }
    EXPECT_EQ(reds, 2);
    EXPECT_EQ(translucent, 1);
    std::vector<std::string> ids;
    for (const KxxtATTdefID* d : NodesOf<KxxtATTdefID>(xt))
        ids.push_back(d->text);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"SDL/TYSA_COLOUR", "SDL/TYSA_NAME", "SDL/TYSA_TRANSLUCENCY"}));
}

TEST(KxxtEXPORT, ClosedMeshIsWrittenAsASolidOfPlaneFacesAndReadBack)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
    const double a[3] = {0, 0, 0}, b[3] = {0.01, 0.02, 0.03};
    std::unique_ptr<KxidxFACETS> box = KxIdxMakeBox(a, b);
    ASSERT_NE(box, nullptr);
    auto* mesh = new KxdbPOLYGON(&model, nullptr);
    mesh->SetIndexed(*box);
    // The number of facets is asked of the mesh rather than written down here; what the test fixes
    // is that every facet becomes one face on a plane node of its own, even where two facets lie
    // in one plane.
    const int32_t facets = mesh->Count();
    const WRITTEN w = WriteParts(model, {mesh}, 15);
    EXPECT_EQ(w.counts.faces, facets);
    KxxtMODEL xt;
    std::map<int, int> census = Census(w.text, xt);
    EXPECT_EQ(census[14], facets);
    EXPECT_EQ(census[50], facets);
    // Facets that meet at a corner must share its vertex. If each facet brought its own corners,
    // there would be three vertices to a triangle and the result could not close into a solid.
    EXPECT_EQ(census[18], 8);
    const auto* body = dynamic_cast<const KxxtBODY*>(xt.NodeAt(1));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->bodyType, 1);
    KxdbMODEL again;
    std::vector<KxrPTR<KxdbTOPent>> back = ReadInto(again, w.text);
    ASSERT_EQ(back.size(), 1u);
    auto* b2 = dynamic_cast<KxdbBODY*>(back[0].get());
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->kind, KxdbBODY::kClosed);
    const BODYfigures f = Figures(*b2);
    EXPECT_EQ(static_cast<int32_t>(f.faces), facets);
    EXPECT_EQ(f.vertices, 8u);
}

// A transmit file holds lengths in metres and no unit of its own: a mesh of a model in inches (or
// of one whose unit is undetermined, which counts in inches) keeps its size. Read into a model in
// inches it has its numbers again; read into a model without a unit it comes in millimetres, 25.4
// to the inch.
TEST(KxxtEXPORT, AMeshInInchesKeepsItsSize)
{
    struct CASE {
        const char* name;
        KxlenUNIT written;             // the unit of the model written
        // An empty optional means that SetUnit is not called on the model read into. After the
        // read that model must have taken millimetres as its unit, which the last check of the
        // loop looks at.
        std::optional<KxlenUNIT> read; // the unit of the model read into (none: undetermined)
        double factor;                 // model units read per model unit written
    };
    const KxlenUNIT inch(KxlenUNIT::kInches), mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    for (const CASE& c : std::vector<CASE>{
             {"inches into a model without a unit", inch, std::nullopt, 25.4},
             {"inches into a model in inches", inch, inch, 1.0},
             {"inches into a model in millimetres", inch, mm, 25.4},
             {"an undetermined unit into a model without a unit", KxlenUNIT(), std::nullopt, 25.4},
         }) {
        SCOPED_TRACE(c.name);
        KxdbMODEL model;
        if (c.written.DeterminedP())
            model.SetUnit(c.written);
        const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
        std::unique_ptr<KxidxFACETS> box = KxIdxMakeBox(a, b);
        ASSERT_NE(box, nullptr);
        auto* mesh = new KxdbPOLYGON(&model, nullptr);
        mesh->SetIndexed(*box);
        const WRITTEN w = WriteParts(model, {mesh}, 15);
        // Metres in the file: the far corner is 3 inches, 0.0762 m, up.
        EXPECT_NE(w.text.find(" 0.0762 "), std::string::npos) << w.text.substr(0, 2000);
        KxdbMODEL again;
        if (c.read)
            again.SetUnit(*c.read);
        std::vector<KxrPTR<KxdbTOPent>> back = ReadInto(again, w.text);
        ASSERT_EQ(back.size(), 1u);
        // Corners 0 and 7 of the box are taken as its lowest and highest corner. The box starts at
        // the origin, so lo checks that nothing was shifted and hi that the factor is right: 3
        // inches become 76.2 when read in millimetres.
        const KxgeomBOX got = back[0]->GetBox(true, nullptr);
        double lo[3], hi[3];
        got.Corner(0, lo);
        got.Corner(7, hi);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], a[k] * c.factor, 1e-9);
            EXPECT_NEAR(hi[k], b[k] * c.factor, 1e-9);
        }
        // The same size in metres either way.
        EXPECT_NEAR((hi[2] - lo[2]) * again.Unit().Size(), 3 * 0.0254, 1e-12);
        EXPECT_EQ(again.Unit(), c.read.value_or(mm));
    }
}

// Each facet with an area becomes a face that reads back; two facets share an edge only where
// they run along it opposite ways, so that the edge's two half-edges do; a facet without area is
// left out by name, and facets turned against their neighbours are named too.
TEST(KxxtEXPORT, AwkwardMeshFacetsAreWrittenAsFacesThatReadBack)
{
    for (const kxtest::AwkwardMESH& m : kxtest::AwkwardMeshes()) {
        SCOPED_TRACE(m.name);
        KxdbMODEL model;
        KxdbPOLYGON* mesh = kxtest::AddAwkwardMesh(model, m);
        const WRITTEN w = WriteParts(model, {mesh}, 15);
        EXPECT_EQ(w.counts.faces, m.withArea);
        // Each mesh says how many of its triangles have an area. If that is fewer than it has
        // triangles, the difference must turn up in the leftOut count and in a message; if not,
        // the count is 0 and the message must be absent.
        const bool leftOut = m.withArea < static_cast<int>(m.triangles.size());
        EXPECT_EQ(w.counts.leftOut, leftOut ? static_cast<int>(m.triangles.size()) - m.withArea : 0);
        EXPECT_EQ(w.messages.find("facets without area were left out") != std::string::npos, leftOut)
            << w.messages;
        EXPECT_EQ(w.messages.find("the same way as their neighbour") != std::string::npos, m.turned)
            << w.messages;
        // No edge has two half-edges that run the same way, nor one vertex at both ends.
        KxxtMODEL xt;
        Census(w.text, xt);
        for (const KxxtHEDGE* h : NodesOf<KxxtHEDGE>(xt))
            if (h->other.node && h->other.node != h) {
                EXPECT_NE(h->sense, h->other.node->sense);
                // A half-edge holds the vertex at its forward end. Two partners that run opposite
                // ways therefore name the two different ends of their edge; the same vertex on
                // both would mean an edge with one end.
                EXPECT_NE(h->vertex.node, h->other.node->vertex.node);
            }
        KxdbMODEL again;
        // Uses the conversion directly instead of ReadInto, because the counts of dropped faces
        // and edges are what shows that the reader had nothing to throw away.
        const KxxtCONVERTED back = KxXtConvertText(again, w.text, u"in.x_t");
        EXPECT_EQ(back.counts.facesDropped, 0) << back.messages;
        EXPECT_EQ(back.counts.edgesDropped, 0) << back.messages;
        // One body, checked without leaving the loop: every case reports.
        EXPECT_EQ(back.ents.size(), 1u) << back.messages;
        auto* body = back.ents.size() == 1 ? dynamic_cast<KxdbBODY*>(back.ents[0].get()) : nullptr;
        if (!body) {
            ADD_FAILURE() << "no body read back";
            // Without a body there is nothing to measure, and going on would use a null pointer.
            // The failure is recorded and the next mesh still gets its turn.
            continue;
        }
        EXPECT_EQ(static_cast<int>(Figures(*body).faces), m.withArea);
        EXPECT_EQ(body->kind == KxdbBODY::kClosed, m.closed);
    }
}

TEST(KxxtEXPORT, LayersBecomeLayerNameAndLevelAttributes)
{
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents = ReadInto(model, KxXtCubeText(0.01));
    ASSERT_EQ(ents.size(), 1u);
    // One layer name is a number and the other is not, as the export treats them differently. Both
    // names are written as text, but a level has to be a number too: 12 is there in the name,
    // while the layer without one is given 13.
    model.GetLayer(u"12")->AddMember(ents[0].get());
    model.GetLayer(u"Parts")->AddMember(ents[0].get());
    const WRITTEN w = WriteParts(model, {ents[0].get()}, 15);
    KxxtMODEL xt;
    Census(w.text, xt);
    std::vector<std::string> names;
    for (const KxxtCHARvalues* v : NodesOf<KxxtCHARvalues>(xt))
        names.push_back(v->values);
    EXPECT_NE(std::find(names.begin(), names.end(), "12"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Parts"), names.end());
    std::vector<int32_t> levels;
    for (const KxxtINTvalues* v : NodesOf<KxxtINTvalues>(xt))
        levels.insert(levels.end(), v->values.begin(), v->values.end());
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<int32_t>{12, 13}));
    std::vector<std::string> ids;
    for (const KxxtATTdefID* d : NodesOf<KxxtATTdefID>(xt))
        ids.push_back(d->text);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "ATTRIB_XGENERIC_LAYER_NAME"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "ATTRIB_XPARASOLID_LAYER"), ids.end());
    // The layers' level marks of the export are gone again.
    EXPECT_EQ(KxGetIgesLevel(model.GetLayer(u"12")), 0);
}

// ---- assemblies ---------------------------------------------------------------------------------

TEST(KxxtEXPORT, TwoLevelAssemblyKeepsItsInstancesAndPlacements)
{
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents = ReadInto(model, KxXtCubeText(0.01));
    ASSERT_EQ(ents.size(), 1u);
    KxdbTOPent* cube = ents[0].get();
    // Inner: the cube placed twice; outer: the inner group placed twice, once moved along x.
    KxrPTR<KxdbINSTgroup> part(new KxdbINSTgroup(model.NameTable(), nullptr));
    part->AddEnt(cube);
    // An entity made or read with a model is one of its top-level entities. Once a group holds it,
    // it is released from the model, or it would stand at the top level as well as inside the
    // group.
    model.ReleaseEnt(cube);
    KxrPTR<KxdbINSTgroup> inner(new KxdbINSTgroup(model.NameTable(), nullptr));
    for (double y : {0.0, 20.0}) {
        KxrPTR<KxdbINSTANCE> i(new KxdbINSTANCE(part.get(), &model, nullptr));
        i->SetXform(std::make_unique<KxviewMATRIX>(0.0, y, 0.0));
        inner->AddEnt(i.get());
        model.ReleaseEnt(i.get());
    }
    KxrPTR<KxdbINSTgroup> outer(new KxdbINSTgroup(model.NameTable(), nullptr));
    for (double x : {0.0, 50.0}) {
        KxrPTR<KxdbINSTANCE> i(new KxdbINSTANCE(inner.get(), &model, nullptr));
        // Two ways of not moving an instance are tried: here the placement is not set at all,
        // while the inner group sets one of (0, 0, 0). Neither may produce a transform node, so
        // four instances leave just two transforms.
        if (x != 0.0)
            i->SetXform(std::make_unique<KxviewMATRIX>(x, 0.0, 0.0));
        outer->AddEnt(i.get());
        model.ReleaseEnt(i.get());
    }
    // The root is just the way into the tree and is not counted. The outer and the inner group
    // become the two assemblies with two instances each; the part group holds a single body, so
    // instances of it point to that body and it makes no assembly.
    KxrPTR<KxdbINSTANCE> root(new KxdbINSTANCE(outer.get(), &model, nullptr));
    EXPECT_FALSE(KxXtEmptyInstanceP(*root));

    KxxtMODEL xt;
    KxxtEXPORToptions o;
    o.env = FixedEnv();
    KxxtWRITTEN counts;
    std::ostringstream out;
    {
        // The messages are held for the build and the write alone; the scope ends the redirect
        // before the results are checked.
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        ASSERT_TRUE(KxXtBuildFromAssembly(KxGlobalIoContext(), xt, model, *root, o, counts));
        ASSERT_TRUE(KxXtWriteTextFile(KxGlobalIoContext(), xt, out, u"asm.x_t", 15, o.env));
    }
    // The cube once, the inner group once: two assemblies, four instances, one body.
    EXPECT_EQ(counts.bodies, 1);
    EXPECT_EQ(counts.assemblies, 2);
    EXPECT_EQ(counts.instances, 4);
    KxxtMODEL back;
    std::map<int, int> census = Census(out.str(), back);
    EXPECT_EQ(census[10], 2);
    EXPECT_EQ(census[11], 4);
    EXPECT_EQ(census[12], 1);
    ASSERT_NE(dynamic_cast<const KxxtASSEMBLY*>(back.NodeAt(1)), nullptr);
    // The translations, in metres (the cube's model is in millimetres after its read).
    std::vector<std::array<double, 3>> moves;
    for (const KxxtXFORM* t : NodesOf<KxxtXFORM>(back)) {
        EXPECT_EQ(t->flag, 1);
        moves.push_back({t->translation[0], t->translation[1], t->translation[2]});
    }
    // Transforms may be written in any order. Sorted by x first, the move along y, about (0, 0.02,
    // 0), comes before the move along x, about (0.05, 0, 0), so the indices below are fixed.
    std::sort(moves.begin(), moves.end());
    ASSERT_EQ(moves.size(), 2u);
    const double unit = model.Unit().Size();
    EXPECT_NEAR(moves[0][1], 20.0 * unit, 1e-12);
    EXPECT_NEAR(moves[1][0], 50.0 * unit, 1e-12);

    KxdbMODEL again;
    std::vector<KxrPTR<KxdbTOPent>> made = ReadInto(again, out.str());
    ASSERT_EQ(made.size(), 1u);
    // A file with an assembly at its root comes back as one instance, whose group stands for the
    // outer assembly. Its members are instances again, with the two placed cubes below them.
    auto* top = dynamic_cast<KxdbINSTANCE*>(made[0].get());
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->Group(), nullptr);
    EXPECT_EQ(top->Group()->Members().size(), 2u);
    for (const auto& m : top->Group()->Members()) {
        auto* sub = dynamic_cast<KxdbINSTANCE*>(m.get());
        ASSERT_NE(sub, nullptr);
        ASSERT_NE(sub->Group(), nullptr);
        EXPECT_EQ(sub->Group()->Members().size(), 2u);
    }
}

// A group may hold a body directly next to an occurrence of another part. An assembly node refers
// to its parts through instances, so the loose body is given one of its own: two bodies, two
// instances, and 6 + 6 = 12 faces. Only the build step runs here, so no header values are needed.
TEST(KxxtEXPORT, PartsBesideOccurrencesInAGroupAreWritten)
{
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> a = ReadInto(model, KxXtCubeText(0.01));
    std::vector<KxrPTR<KxdbTOPent>> b = ReadInto(model, KxXtCubeText(0.02));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    KxrPTR<KxdbINSTgroup> part(new KxdbINSTgroup(model.NameTable(), nullptr));
    part->AddEnt(a[0].get());
    model.ReleaseEnt(a[0].get());
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), nullptr));
    KxrPTR<KxdbINSTANCE> occ(new KxdbINSTANCE(part.get(), &model, nullptr));
    group->AddEnt(occ.get());
    model.ReleaseEnt(occ.get());
    group->AddEnt(b[0].get());
    model.ReleaseEnt(b[0].get());
    KxrPTR<KxdbINSTANCE> root(new KxdbINSTANCE(group.get(), &model, nullptr));
    KxxtMODEL xt;
    KxxtEXPORToptions o;
    KxxtWRITTEN counts;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    ASSERT_TRUE(KxXtBuildFromAssembly(KxGlobalIoContext(), xt, model, *root, o, counts));
    EXPECT_EQ(counts.bodies, 2);
    EXPECT_EQ(counts.instances, 2);
    EXPECT_EQ(counts.faces, 12);
}

TEST(KxxtEXPORT, AssembliesBesideBodiesGoToFilesOfTheirOwnWithUniqueNames)
{
    // The process number in the name keeps runs that go on at the same time out of each other's
    // directories. The test lists the whole directory, so a stray file would break it.
    const fs::path dir = fs::temp_directory_path() / ("qr_xtasm_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> ents = ReadInto(model, KxXtCubeText(0.01));
    ASSERT_EQ(ents.size(), 1u);
    auto* cube = static_cast<KxdbBODY*>(ents[0].get());
    std::vector<KxrPTR<KxdbINSTANCE>> roots;
    for (int k = 0; k < 2; ++k) {
        // Each root gets its own copy of the cube, made in the model and then released into a
        // group. The original stays at the top level, which gives the one body and two assemblies
        // that the message has to report.
        KxrPTR<KxdbTOPent> copy(new KxdbBODY(*cube, &model));
        KxrPTR<KxdbINSTgroup> g(new KxdbINSTgroup(model.NameTable(), nullptr));
        g->AddEnt(copy.get());
        model.ReleaseEnt(copy.get());
        roots.emplace_back(new KxdbINSTANCE(g.get(), &model, nullptr));
        // Two names that give the same file name once the colon, which no file name takes, is out.
        roots.back()->SetName(model.NameTable(), k == 0 ? u"Wheel" : u"Whe:el");
    }
    KxxtEXPORToptions o;
    o.env = FixedEnv();
    {
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        ASSERT_TRUE(
            KxXtWriteFile(KxGlobalIoContext(), model, nullptr, (dir / "m.x_t").u16string(), true, o).OkP())
            << held.Text();
        EXPECT_NE(
            held.Text().find("1個のトップレベルParasolidボディと2個のParasolidアセンブリが書き出されます。"),
            std::string::npos)
            << held.Text();
    }
    std::vector<std::string> files;
    for (const auto& f : fs::directory_iterator(dir))
        files.push_back(f.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    // The loose body goes to the name that was asked for, and each assembly to that name with its
    // own added. The second assembly would give the same file as the first and so gets _2 instead
    // of overwriting it.
    EXPECT_EQ(files, (std::vector<std::string>{"m.x_t", "m_Wheel.x_t", "m_Wheel_2.x_t"}));
    for (const std::string& f : files) {
        std::ifstream in(dir / f, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        KxdbMODEL again;
        EXPECT_EQ(ReadInto(again, text.str()).size(), 1u) << f;
    }
    fs::remove_all(dir);
}

TEST(KxxtEXPORT, PickedBodiesAloneAreWrittenAndAnEmptyModelWritesNoFile)
{
    const fs::path dir = fs::temp_directory_path() / ("qr_xtpick_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbTOPent>> a = ReadInto(model, KxXtCubeText(0.01));
    std::vector<KxrPTR<KxdbTOPent>> b = ReadInto(model, KxXtCubeText(0.02));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    KxxtEXPORToptions o;
    o.env = FixedEnv();
    // Only the second cube is picked, though the model holds both. The two differ in size, so the
    // comparison of points further down tells which one was written.
    const std::vector<KxpickedENT> picks = {{b[0].get(), nullptr}};
    {
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        ASSERT_TRUE(
            KxXtWriteFile(KxGlobalIoContext(), model, &picks, (dir / "pick.x_t").u16string(), false, o).OkP())
            << held.Text();
    }
    std::ifstream in(dir / "pick.x_t", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    KxdbMODEL again;
    std::vector<KxrPTR<KxdbTOPent>> back = ReadInto(again, text.str());
    ASSERT_EQ(back.size(), 1u);
    auto* body = dynamic_cast<KxdbBODY*>(back[0].get());
    ASSERT_NE(body, nullptr);
    ExpectSamePoints(Figures(*static_cast<KxdbBODY*>(b[0].get())), Figures(*body), 1e-9);

    KxdbMODEL empty;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    // With nothing to write, the result is not OK and no file may be left behind. The line with
    // the two counts still comes, with zeros in it.
    EXPECT_FALSE(
        KxXtWriteFile(KxGlobalIoContext(), empty, nullptr, (dir / "empty.x_t").u16string(), true, o).OkP());
    EXPECT_FALSE(fs::exists(dir / "empty.x_t"));
    EXPECT_NE(
        held.Text().find("0個のトップレベルParasolidボディと0個のParasolidアセンブリが書き出されます。"),
        std::string::npos)
        << held.Text();
    fs::remove_all(dir);
}

// The second argument is the number that stands in when nothing usable is left of the name: all
// three characters of the third case are dropped, which leaves 3. A name of two dots means the
// parent directory, so it is replaced as well.
TEST(KxxtEXPORT, AssemblyFileNamesTakeOnlyFileNameCharacters)
{
    EXPECT_EQ(KxXtAssemblyFilePart(u"Wheel", 1), u"Wheel");
    EXPECT_EQ(KxXtAssemblyFilePart(u"a/b\\c:d", 1), u"abcd");
    EXPECT_EQ(KxXtAssemblyFilePart(u"<>|", 3), u"3");
    EXPECT_EQ(KxXtAssemblyFilePart(u"..", 2), u"2");
}

// ---- batch ----------------------------------------------------------------------------------------

TEST(KxxtEXPORT, BatchRunWritesTheVersionAskedForAndRefusesABinaryName)
{
    KX_REQUIRE_PROGRAM();
    const fs::path dir = fs::temp_directory_path() / ("qr_xtwrite_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete on disk before the program is started.
        std::ofstream(dir / "cube.x_t", std::ios::binary) << KxXtCubeText(0.02);
    }
    KxrunOPTIONS o;
    o.workDir = dir;
    const fs::path out = dir / "out.x_t";
    const KxrunRESULT r = KxRunProgram(
        {"-console", "-xt_write_version", "12", "-i", (dir / "cube.x_t").string(), "-o", out.string()}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The key belongs to version 12 alone, so finding it shows that the option reached the writer;
    // without it being heeded, a key of another version would stand here.
    EXPECT_NE(text.str().find("SCH=SCH_1201154_12103;"), std::string::npos) << text.str().substr(0, 600);
    EXPECT_NE(r.out.find("1個のトップレベルParasolidボディと0個のParasolidアセンブリが書き出されます。"),
              std::string::npos)
        << r.out;
    // Read back by the program itself.
    const KxrunRESULT stl =
        KxRunProgram({"-console", "-i", out.string(), "-o", (dir / "back.stl").string()}, o);
    EXPECT_EQ(stl.status, 0) << stl.out << stl.err;
    EXPECT_TRUE(fs::exists(dir / "back.stl"));
    // Binary transmit files are not written.
    const KxrunRESULT bin =
        KxRunProgram({"-console", "-i", (dir / "cube.x_t").string(), "-o", (dir / "out.x_b").string()}, o);
    EXPECT_NE(bin.status, 0);
    EXPECT_FALSE(fs::exists(dir / "out.x_b"));
    // A full disk fails the save and leaves the old file as it was.
    {
        std::ofstream(dir / "full.x_t", std::ios::binary) << "old";
    }
    // The limit goes into a copy of the options, and 1000 bytes is less than the cube's file
    // needs. The write therefore breaks off partway, as it would on a full disk.
    KxrunOPTIONS full = o;
    full.fileSizeLimit = 1000;
    const KxrunRESULT f = KxRunProgram(
        {"-console", "-i", (dir / "cube.x_t").string(), "-o", (dir / "full.x_t").string()}, full);
    EXPECT_NE(f.status, 0);
    std::ifstream old(dir / "full.x_t", std::ios::binary);
    std::stringstream kept;
    kept << old.rdbuf();
    // The old contents survive only if the target is not touched until the new text is complete. A
    // writer that opened the target first would have emptied it before it failed.
    EXPECT_EQ(kept.str(), "old");
    fs::remove_all(dir);
}

// ---- inside-out solids, tolerant edges, periodic flags --------------------------------------

// A closed cube of side 10 (millimetres) of plane faces with pcurves.
std::unique_ptr<kxtest::PolyBody> Cube10()
{
    // The model and the body live inside the returned object, so a test must hold on to it for as
    // long as it uses either of them. The body is marked closed by hand once its six faces are in
    // place.
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(10.0));
    b->model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    kxtest::AddCubeFaces(*b);
    b->body->kind = KxdbBODY::kClosed;
    return b;
}

// The bodies of a written file read back and merged into model as the program merges them
// (preparation and orientation included).
std::vector<KxdbBODY*> ReadMerged(KxdbMODEL& model, const std::string& text,
                                  std::vector<KxrPTR<KxdbTOPent>>& shown)
{
    std::vector<KxrPTR<KxdbTOPent>> ents = ReadInto(model, text);
    // Reading alone gives bodies as the file has them. The merge prepares and turns them as well,
    // so tests of volume and closedness go through here, while ReadInto is enough for counting and
    // comparing points. The entities end up in shown, and the returned pointers are valid only
    // while the caller keeps it.
    KxMergeImportedEnts(model, ents, shown, false, KxFT_XT, KxGetTolerances());
    std::vector<KxdbBODY*> out;
    for (const KxrPTR<KxdbTOPent>& e : shown)
        if (auto* b = dynamic_cast<KxdbBODY*>(e.get()))
            out.push_back(b);
    return out;
}

double SignedVolume(KxdbBODY& b)
{
    std::vector<double> v;
    // One volume is given per shell, with its sign. A shell whose faces look inward counts as
    // negative, so the sum for an inside-out cube of side 10 is about -1000 and for a proper one
    // about +1000.
    EXPECT_TRUE(KxShellVolumes(b, v));
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum;
}

// Turns a good cube inside out and checks three things: the file has its faces looking outward,
// the solid read back has the opposite volume, and the model itself is left as it was, still
// inside out.
TEST(KxxtEXPORT, InsideOutSolidIsWrittenOutwardAndTheModelKeepsItsFaces)
{
    const std::unique_ptr<kxtest::PolyBody> cube = Cube10();
    KxdbMODEL& model = cube->model;
    KxdbBODY* body = cube->body;
    // The cube has to be right before the swap; otherwise swapping would turn it outward and the
    // test would have nothing to correct.
    ASSERT_FALSE(KxNegativeVolumeP(*body, KxGetTolerances()));
    body->SwapFacesUV();
    ASSERT_TRUE(KxNegativeVolumeP(*body, KxGetTolerances()));
    ASSERT_TRUE(KxNegativeVolumeP(*KxBodyShells(*body).front(), KxGetTolerances()));
    const double before = SignedVolume(*body);

    const WRITTEN w = WriteParts(model, {body}, 15);
    EXPECT_EQ(w.counts.faces, 6);
    KxxtMODEL xt;
    Census(w.text, xt);
    // Every face's front, the plane's normal turned by the senses, points away from the middle.
    std::array<double, 3> middle{};
    const std::vector<const KxxtPOINT*> points = NodesOf<KxxtPOINT>(xt);
    ASSERT_EQ(points.size(), 8u);
    for (const KxxtPOINT* pt : points)
        for (size_t k = 0; k < 3; ++k)
            middle[k] += pt->pvec[k] / 8.0;
    const std::vector<const KxxtFACE*> faces = NodesOf<KxxtFACE>(xt);
    ASSERT_EQ(faces.size(), 6u);
    for (const KxxtFACE* f : faces) {
        const auto* plane = dynamic_cast<const KxxtPLANE*>(f->surface.node);
        ASSERT_NE(plane, nullptr);
        // Face and surface each have a sense, and the front of the face depends on both together.
        // A minus sign here turns the plane's normal so that it points out of the face's front.
        const double turn = KxXtFaceReversedP(f->sense, plane->sense) ? -1.0 : 1.0;
        double out = 0;
        for (size_t k = 0; k < 3; ++k)
            out += (plane->pvec[k] - middle[k]) * plane->normal[k] * turn;
        // The sum is the distance from the cube's middle to the plane, measured along the front
        // normal. For the face at 0.01 m and the middle at 0.005 m it is +0.005 when the face
        // looks outward and -0.005 when it looks inward. It does not matter which point of the
        // plane is used.
        EXPECT_GT(out, 0.0);
    }
    // Read back: a closed solid of the same faces and volume.
    KxdbMODEL again;
    std::vector<KxrPTR<KxdbTOPent>> shown;
    const std::vector<KxdbBODY*> back = ReadMerged(again, w.text, shown);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->kind, KxdbBODY::kClosed);
    EXPECT_EQ(Figures(*back[0]).edges, 12u);
    EXPECT_NEAR(SignedVolume(*back[0]), -before, 1e-6 * std::abs(before));
    // The model is still inside out.
    EXPECT_TRUE(KxNegativeVolumeP(*body, KxGetTolerances()));
    EXPECT_NEAR(SignedVolume(*body), before, 1e-9 * std::abs(before));
}

// The value of a built node's real field; NAN when it is not a real.
double RealOf(const KxxtWNODE& n, const char* field)
{
    // Returning NAN for a missing field or a value of another kind lets callers compare without a
    // check of their own: any comparison such as >= with NAN is false, and isfinite rejects it.
    const KxxtWVAL* v = n.Get(field);
    return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : NAN;
}

// Bends one edge slightly off its two faces and follows it through the export: first in the built
// nodes, then in the nodes read from the text, and at last as a merged body. It runs with planes
// and with B-surfaces, since the curves on the faces have to refer to whichever surface was
// written.
TEST(KxxtEXPORT, TolerantEdgeIsWrittenWithItsToleranceAndFinCurvesAndReadBackClosed)
{
    // One edge of the cube bowed 0.002 mm outward in its middle: about 1.4e-6 m off each face.
    struct CASE {
        bool splines;
        int surfaceCode; // the code of the surface node the fin curves lie on
    };
    for (const CASE c : {CASE{false, 50}, CASE{true, 124}}) {
        SCOPED_TRACE(c.splines);
        const std::unique_ptr<kxtest::PolyBody> cube = Cube10();
        KxdbMODEL& model = cube->model;
        KxdbBODY* body = cube->body;
        const double volume = SignedVolume(*body);
        KxtopoWALK walk(*body);
        KxdbEDGE* edge = walk.NextEdge();
        ASSERT_NE(edge, nullptr);
        const double* a = edge->StartVtx()->Point();
        const double* b = edge->EndVtx()->Point();
        // Three points in a row, x, y, z each: the start of the edge, its middle and its end. Only
        // the middle is moved afterwards, so the curve through them still ends at the two
        // vertices.
        double pts[9];
        for (int k = 0; k < 3; ++k) {
            pts[k] = a[k];
            pts[6 + k] = b[k];
            pts[3 + k] = 0.5 * (a[k] + b[k]);
        }
        // Outward: from the cube's middle (5, 5, 5) to the edge's middle, square to the edge.
        double out[3], along[3];
        for (int k = 0; k < 3; ++k)
            along[k] = b[k] - a[k], out[k] = pts[3 + k] - 5.0;
        const double l2 = along[0] * along[0] + along[1] * along[1] + along[2] * along[2];
        // The share of out that runs along the edge, taken away below so that the shift is square
        // to it. For an edge from (0, 0, 0) to (10, 0, 0), out is (0, -5, -5) and d is 0; the
        // middle then moves by 0.002 / sqrt(2), about 0.0014 mm, in y and in z, and so leaves both
        // faces by that much.
        const double d = (out[0] * along[0] + out[1] * along[1] + out[2] * along[2]) / l2;
        double len = 0;
        for (int k = 0; k < 3; ++k)
            out[k] -= d * along[k], len += out[k] * out[k];
        for (int k = 0; k < 3; ++k)
            pts[3 + k] += 0.002 * out[k] / std::sqrt(len);
        KxrPTR<KxgeomBSPLcrv> bowed = KxInterpCubicBsplCrv(pts, 3, false, false, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bowed);
        edge->SetCrv(bowed.get());
        // Its uses' pcurves: the bowed curve projected onto their planes.
        for (KxdbEDGEuse* u : edge->Uses()) {
            // The old parameter curves still follow the straight edge, so they are dropped and
            // made anew from the bowed curve. A result of 0 means that this worked.
            u->FreePcurves();
            ASSERT_EQ(u->MakePcurve(1e-6, KxGetTolerances()), 0);
        }
        KxxtMODEL built;
        KxxtEXPORToptions o;
        o.splines = c.splines;
        o.env = FixedEnv();
        KxxtWRITTEN counts;
        {
            KxmsgHELD held;
            KxmsgREDIRECT to(&held.Stream());
            // The steps are run one by one instead of through WriteParts, because the tolerances
            // are read from the built nodes before any text is made.
            ASSERT_TRUE(KxXtBuildFromEntities(KxGlobalIoContext(), built, model, {body}, o, counts));
        }
        EXPECT_EQ(counts.tolerantEdges, 1);
        EXPECT_EQ(counts.finCurves, 2);
        EXPECT_EQ(counts.edges, 12);
        // The edge's tolerance, in metres, is the gap; its vertices take it on.
        double edgeTolerance = NAN;
        int vertexWithIt = 0;
        for (int32_t i = 1; i < built.Count(); ++i)
            if (const auto* n = dynamic_cast<const KxxtWNODE*>(built.NodeAt(i)); n && n->TypeCode() == 16) {
                // Edges without a finite tolerance are passed over, so what remains is the value
                // of the bowed edge. It should be near 1.4e-6 m, and the limits below leave room
                // on both sides.
                const double t = RealOf(*n, "tolerance");
                if (std::isfinite(t))
                    edgeTolerance = t;
            }
        EXPECT_GT(edgeTolerance, 1e-6);
        EXPECT_LT(edgeTolerance, 3e-6);
        for (int32_t i = 1; i < built.Count(); ++i)
            if (const auto* n = dynamic_cast<const KxxtWNODE*>(built.NodeAt(i)); n && n->TypeCode() == 18)
                vertexWithIt += RealOf(*n, "tolerance") >= edgeTolerance ? 1 : 0;
        // Just the two ends of the bowed edge may carry its tolerance. The other six vertices give
        // NAN or something smaller, and the comparison does not count them.
        EXPECT_EQ(vertexWithIt, 2);
        std::ostringstream text;
        ASSERT_TRUE(KxXtWriteTextFile(KxGlobalIoContext(), built, text, u"/tmp/part.x_t", 15, o.env));

        // Read as nodes: the edge has no curve; each half-edge a trimmed curve over a
        // surface-parameter curve on its own face's surface, ending at the edge's vertices.
        KxxtMODEL xt;
        std::map<int, int> census = Census(text.str(), xt);
        EXPECT_EQ(census[133], 2);
        EXPECT_EQ(census[137], 2);
        // The face of every half-edge in a loop.
        std::map<const KxxtHEDGE*, const KxxtFACE*> faceOf;
        for (const KxxtFACE* f : NodesOf<KxxtFACE>(xt))
            for (const KxxtLOOP* l = f->loop.node; l; l = l->next.node) {
                const KxxtHEDGE* h = l->halfedge.node;
                // The forward pointers make a ring, so the walk is bounded by the number of
                // half-edges in the loop; testing for null alone would go round for ever.
                for (int k = 0; h && k < l->HalfedgeCount(); ++k, h = h->forward.node)
                    faceOf[h] = f;
            }
        int tolerant = 0;
        for (const KxxtEDGE* e : NodesOf<KxxtEDGE>(xt)) {
            // A missing curve is what marks the tolerant edge: its shape is given by the curves of
            // its two half-edges instead.
            if (e->curve.node)
                continue;
            ++tolerant;
            EXPECT_NEAR(e->tolerance, edgeTolerance, 1e-15);
            const KxxtHEDGE* h = e->halfedge.node;
            ASSERT_NE(h, nullptr);
            for (const KxxtHEDGE* fin : {h, static_cast<const KxxtHEDGE*>(h->other.node)}) {
                ASSERT_NE(fin, nullptr);
                const auto* trim = dynamic_cast<const KxxtTRIMcrv*>(fin->curve.node);
                ASSERT_NE(trim, nullptr);
                const auto* sp = dynamic_cast<const KxxtSPcrv*>(trim->basisCurve.node);
                ASSERT_NE(sp, nullptr);
                ASSERT_NE(sp->surface.node, nullptr);
                EXPECT_EQ(sp->surface.node->TypeCode(), c.surfaceCode);
                ASSERT_EQ(faceOf.count(fin), 1u);
                // The curve must lie on the surface of the face that its own half-edge bounds, and
                // refer to that very node. Taking the neighbour's surface, or writing the surface
                // a second time, would fail here.
                EXPECT_EQ(faceOf[fin]->surface.node, sp->surface.node);
                ASSERT_NE(sp->bCurve.node, nullptr);
                ASSERT_NE(sp->bCurve.node->nurbs.node, nullptr);
                const int dim = sp->bCurve.node->nurbs.node->vertexDim;
                // The curve lives in the two parameters of the surface, so a control point has two
                // numbers, or three when a weight is added.
                EXPECT_EQ(dim, sp->bCurve.node->nurbs.node->rational ? 3 : 2);
                // Each end of the trimmed curve lies at one of the edge's vertices.
                for (const KxxtVEC& end : {trim->point1, trim->point2}) {
                    double nearest = HUGE_VAL;
                    // Each half-edge gives the vertex at its forward end, so the two together give
                    // both ends of the edge.
                    for (const KxxtHEDGE* at : {h, static_cast<const KxxtHEDGE*>(h->other.node)}) {
                        const KxxtVEC& v = at->vertex.node->point.node->pvec;
                        nearest = std::min(nearest, std::hypot(end[0] - v[0], end[1] - v[1], end[2] - v[2]));
                    }
                    EXPECT_LT(nearest, 1e-8);
                }
            }
        }
        EXPECT_EQ(tolerant, 1);

        // Read back whole: the same closed cube.
        KxdbMODEL again;
        KxmsgHELD held;
        std::vector<KxrPTR<KxdbTOPent>> shown;
        std::vector<KxdbBODY*> back;
        {
            KxmsgREDIRECT to(&held.Stream());
            back = ReadMerged(again, text.str(), shown);
        }
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0]->kind, KxdbBODY::kClosed);
        const BODYfigures after = Figures(*back[0]);
        EXPECT_EQ(after.faces, 6u);
        EXPECT_EQ(after.edges, 12u);
        EXPECT_EQ(after.vertices, 8u);
        // The bow adds a little volume, so the limit is one part in a thousand, about 1 in 1000
        // cubic millimetres. The check is there to catch a face that was lost or turned over, not
        // the size of the bow.
        EXPECT_NEAR(SignedVolume(*back[0]), volume, 1e-3 * volume);
    }
}

// A face marked tiny loses its analytic surface and is written as a B-surface, unless it is a
// plane. The plain sphere is there for contrast: without the mark it stays a sphere node.
TEST(KxxtEXPORT, FaceOfDegenerateAreaKeepsOnlyAPlaneAnalytic)
{
    struct CASE {
        const char* name;
        bool sphere, tiny;
        int code; // the surface node written
    };
    const CASE cases[] = {{"sphere", true, false, 53},
                          {"sphere of degenerate area", true, true, 124},
                          {"plane of degenerate area", false, true, 50}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxdbMODEL model;
        model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
        KxdbBODY* body = nullptr;
        // The cube and the sphere's face and sheet are declared out here because body is a plain
        // pointer into one of them and is used after the branches have ended.
        std::unique_ptr<kxtest::PolyBody> cube;
        KxrPTR<KxdbFACE> face;
        KxrPTR<KxdbBODY> sheet;
        if (c.sphere) {
            KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Sphere(0.5));
            face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
            ASSERT_TRUE(face);
            face->tiny = c.tiny ? 1 : 0;
            sheet.reset(new KxdbBODY(face.get(), nullptr));
            body = sheet.get();
        } else {
            cube = Cube10();
            for (const KxrPTR<KxdbFACE>& f : cube->faces)
                f->tiny = 1;
            body = cube->body;
        }
        // The body has to go out with the model it belongs to, as the lengths are scaled by that
        // model's unit: millimetres for the cube, metres for the sphere.
        const WRITTEN w = WriteParts(c.sphere ? model : cube->model, {body}, 15);
        KxxtMODEL xt;
        // The comma runs Census first, which fills xt, and then hands the faces found in it to the
        // loop. The other way round the list would be empty.
        for (const KxxtFACE* f : (Census(w.text, xt), NodesOf<KxxtFACE>(xt))) {
            ASSERT_NE(f->surface.node, nullptr);
            EXPECT_EQ(f->surface.node->TypeCode(), c.code);
        }
        // If no face had been written, the loop above would pass without checking anything.
        EXPECT_FALSE(NodesOf<KxxtFACE>(xt).empty());
    }
}

// Splines are asked for throughout, since a circle or a cylinder would otherwise be written as an
// analytic node that has no such flags. Closed and periodic are expected to agree in each
// direction, both for the curved shapes and for the straight ones.
TEST(KxxtEXPORT, PeriodicSurfacesAndCurvesAreFlagged)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
    // A cylinder as a B-surface: closed and periodic round its axis, neither along it.
    auto* cylinder = new KxdbTOPbsplSRF(kxprojtest::Cylinder(0.5, 0.0, 2.0), &model);
    {
        const WRITTEN w = WriteParts(model, {cylinder}, 15, true);
        KxxtMODEL xt;
        Census(w.text, xt);
        const std::vector<const KxxtNURBSsrf*> n = NodesOf<KxxtNURBSsrf>(xt);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_NE(n[0]->uClosed, n[0]->vClosed);
        EXPECT_EQ(n[0]->uPeriodic, n[0]->uClosed);
        EXPECT_EQ(n[0]->vPeriodic, n[0]->vClosed);
    }
    // A full circle as a B-curve is closed and periodic; a straight B-curve is neither.
    struct CASE {
        const char* name;
        KxrPTR<KxgeomBSPLcrv> curve;
        bool closed;
    };
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 2, 3};
    const CASE cases[] = {{"circle", kxtest::Circle(0.25, 1.0), true},
                          {"line", KxBsplLineSeg(p0, p1, 3, 3), false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.curve);
        // A model of its own for each curve keeps the cylinder and the other curve out of the way,
        // so the file holds exactly one NURBS curve.
        KxdbMODEL m;
        m.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
        auto* e = new KxdbTOPbsplCRV(c.curve.get(), &m);
        const WRITTEN w = WriteParts(m, {e}, 15, true);
        KxxtMODEL xt;
        Census(w.text, xt);
        const std::vector<const KxxtNURBScrv*> n = NodesOf<KxxtNURBScrv>(xt);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0]->closed, c.closed);
        EXPECT_EQ(n[0]->periodic, c.closed);
    }
}

} // namespace
