// Transmit files of the newer schemas: the version chosen for a key, records laid out as schema 32001
// lays them out, keys with a base schema whose file edits known node types, and the corpus files
// of the XT folder with what each of them holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tests/KxrunPROGRAM.h"
#include "model/KxdbMODEL.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/xt/tests/KxxtIMPORTfixture.h"
#include "translators/xt/tests/KxxtFIXTURE.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    return KxXtReplaced(std::move(text), from, to);
}

// The one-face sheet body of the fixture with its records laid out as schema 32001 writes them: the
// body with its further fields, the region with one more, the fins with their attribute pointer
// first, the attribute definition with nine actions and fourteen legal owners.
std::string SheetBodyOfSchema(const std::string& key)
{
    std::string t = Replace(kXtSheetBody, "17 SCH_1000230_100040", "17 " + key + "0");
    t = Replace(t, "12 1 10 0 0 0 0 0 0 1e3 1e-8 0 0 0 1 0 3 1 3 0 0 0 2 0 0 ",
                "12 1 10 0 0 0 0 0 0 0 0 1e3 1e-8 0 0 0 1 0 3 1 3 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 ");
    t = Replace(t, "3 S13 3 2", "3 S0 13 3 2");
    t = Replace(t, "17 7 5 7 7 9 0 8 0 0 +", "17 7 0 5 7 7 9 0 8 0 0 +");
    return Replace(t, "8001 0 0 0 0 0 0 0 0 FFFFTFTFFFFFF2", "8001 0 0 0 0 0 0 0 0 0 FFFFTFTFFFFFFF2");
}

// Older versions, one of the newer family, and a later one of it.
constexpr std::string_view kFamilies = R"(
version 13006
node 29 POINT
  node_id d
  owner p
  pvec v
version 15003 like 13006
version 32001
node 29 POINT
  node_id d
  owner p
  spare_1 d
  pvec v
version 33000 like 32001
)";

TEST(KxxtNEWER, VersionForAKey)
{
    auto set = KxXtSchemaFrom(kFamilies);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->FirstNewerVersion(), 32001);
    struct CASE {
        int32_t schema, base, want;
    };
    for (const CASE& c : std::vector<CASE>{{13006, 0, 13006},
                                           {20000, 0, 15003},
                                           {28900, 0, 15003},
                                           {28901, 0, 0},
                                           {32000, 0, 0},
                                           {32001, 0, 32001},
                                           {32500, 0, 32001},
                                           {33000, 0, 33000},
                                           {34101, 0, 33000},
                                           {32001, 13006, 13006},
                                           {34101, 13006, 13006},
                                           {34101, 14000, 15003}}) {
        SCOPED_TRACE(std::to_string(c.schema) + "_" + std::to_string(c.base));
        const KxpsSCHEMA* v = set->FindVersion(c.schema, c.base);
        EXPECT_EQ(v ? v->schemaNumber : 0, c.want);
    }
    EXPECT_EQ(KxXtSchemaFrom(R"(
version 13006
node 29 POINT
  pvec v
)")
                  ->FirstNewerVersion(),
              0);
}

TEST(KxxtNEWER, SheetBodiesOfTheNewerLayout)
{
    struct CASE {
        const char* name;
        std::string text;
        bool ok;
        int32_t version;
        const char* message; // a text the messages hold ("" none)
        bool binary = false;
    };
    const std::string dumpOfFixture = [] {
        KxxtMODEL model;
        EXPECT_TRUE(KxXtReadText(model, kXtSheetBody).ok);
        return KxXtDump(model);
    }();
    for (const CASE& c : std::vector<CASE>{
             {"the fixture in its own schema", kXtSheetBody, true, 10004, ""},
             {"the fixture laid out as 32001", SheetBodyOfSchema("SCH_3300000_32001"), true, 32001, ""},
             {"a later schema read with the layout of 32001", SheetBodyOfSchema("SCH_3410124_34101"), true,
              32001, "the file's schema SCH_3410124_34101 is read with the layout of schema 32001"},
             // Records of the older layout under a newer key do not fit: the read fails, it does not
             // go on with values out of place.
             {"an older layout under a newer key",
              Replace(kXtSheetBody, "17 SCH_1000230_100040", "17 SCH_3300000_320010"), false, 0, ""},
             {"a schema between the families", SheetBodyOfSchema("SCH_3000000_30000"), false, 0,
              "(30000) is newer than this reader reads (28900 at most, or from 32001 on)"},
             {"the fixture laid out as 32001, binary",
              KxXtToBinary(SheetBodyOfSchema("SCH_3300000_32001"), 0), true, 32001, "", true},
             {"the fixture laid out as 32001, binary in little-endian order",
              KxXtToBinary(SheetBodyOfSchema("SCH_3300000_32001"), 2), true, 32001, "", true},
         }) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        ASSERT_FALSE(c.text.empty());
        const KxxtREADrun run = KxXtReadText(model, c.text, c.binary);
        EXPECT_EQ(run.ok, c.ok) << run.messages;
        if (*c.message)
            EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
        if (!c.ok)
            continue;
        EXPECT_EQ(model.version->schemaNumber, c.version);
        EXPECT_EQ(model.CountFaces(), 1);
        // Every node the classes keep reads as in the fixture's own schema.
        EXPECT_EQ(KxXtDump(model), dumpOfFixture);
    }
}

// The one-face sheet body as a file of schema 35102 on the base 13006 writes it: every node type's
// first record is preceded by its definition, the unchanged mark for most of them; the body, the
// region and the attribute definition come with edit lists against 13006, and the halfedge with its
// attribute pointer first, as 13006 lays it out.
std::string SheetBodyOnTheBase13006()
{
    std::string t =
        Replace(kXtSheetBody, "130012317 SCH_1000230_100040 ", "350121023 SCH_3501210_35102_13006231 0 ");
    t = Replace(t, "12 1 10 0 0 0 0 0 0 1e3 1e-8 0 0 0 1 0 3 1 3 0 0 0 2 0 0 ",
                "12 24 " + std::string(23, 'C') +
                    "A5 child12 0 Z1 10 0 0 0 0 0 0 1e3 1e-8 0 0 0 1 0 3 1 3 0 0 0 2 0 0 0 ");
    t = Replace(
        t, "19 2 1 0 1 0 0 3 S13 3 2 0 1 0 4 0 0 2 0 14 4 ",
        "19 9 CCCCCCI5 frame230 0 CA5 owner12 0 Z2 1 0 1 0 0 3 0 S0 13 255 3 2 0 1 0 4 0 0 2 0 14 255 4 ");
    t = Replace(t, "15 5 4 0 7 4 0", "15 255 5 4 0 7 4 0");
    t = Replace(t, "50 6 5 0 4 0 0 0 +0 0 0 0 0 1 ?17 7 5 7 7 9 0 8 0 0 +16 8 ",
                "50 255 6 5 0 4 0 0 0 +0 0 0 0 0 1 ?17 255 7 0 5 7 7 9 0 8 0 0 +16 255 8 ");
    t = Replace(t, "18 9 7 0 7 0 0 11 ?1 31 10 ", "18 255 9 7 0 7 0 0 11 ?1 31 255 10 ");
    t = Replace(t, "29 11 9 ", "29 255 11 9 ");
    t = Replace(
        t, "81 2 12 10 13 4 0 0 0 0 14 15 80 1 13 0 16 8001 0 0 0 0 0 0 0 0 FFFFTFTFFFFFF2 84 12 ",
        "81 255 2 12 10 13 4 0 0 0 0 14 15 80 7 CCCCCDI12 legal_owners0 16 1 lCZ1 13 0 16 8001 0 0 0 0 0 "
        "0 0 0 0 FFFFTFTFFFFFFFFF2 84 255 12 ");
    return Replace(t, "83 3 15 .25 1..5 1.5E03 79 5 16 ", "83 255 3 15 .25 1..5 1.5E03 79 255 5 16 ");
}

// A file of each newer schema reads whole, and a record that does not read is named: where it
// begins, its node type and index, the file's schema, and why when that is known.
TEST(KxxtNEWER, EachSchemaReadsWholeOrNamesTheRecordThatDoesNot)
{
    const std::string dumpOfFixture = [] {
        KxxtMODEL model;
        EXPECT_TRUE(KxXtReadText(model, kXtSheetBody).ok);
        return KxXtDump(model);
    }();
    const std::string onBase = SheetBodyOnTheBase13006();
    const std::string format = "[エラー]:ファイル・フォーマット・エラー: the record at ";
    struct CASE {
        const char* name;
        std::string text;
        int32_t version;     // the layout read with; 0: the read fails
        std::string message; // a text the messages hold ("" none)
        bool binary = false;
    };
    for (const CASE& c : std::vector<CASE>{
             {"schema 32001", SheetBodyOfSchema("SCH_3300000_32001"), 32001, ""},
             {"schema 34101, read with the layout of 32001", SheetBodyOfSchema("SCH_3410124_34101"), 32001,
              ""},
             {"schema 35102 on the base 13006", onBase, 13006, ""},
             {"a halfedge without its attribute pointer on the base 13006",
              Replace(onBase, "17 255 7 0 5 7 7 9 0 8 0 0 +", "17 255 7 5 7 7 9 0 8 0 0 +"), 0,
              format + "line 12 (node type 17 HALFEDGE, node index 7) does not read as schema "
                       "SCH_3501210_35102_13006 (read with the layout of schema 13006): the value of its "
                       "field \"next_at_vx\" does not read or is not one the field takes"},
             // A definition that does not read: one line names the record and the schema.
             {"an edit list with an unknown command on the base 13006",
              Replace(onBase, "CA5 owner12 0 Z2 1 0 1", "CQ2 1 0 1"), 0,
              "[エラー]:ファイルを解析できません。: the record at line 11 (node type 19 REGION) does not "
              "read "
              "as schema SCH_3501210_35102_13006 (read with the layout of schema 13006): the file's "
              "definition of its node type does not read\n"},
             {"records of 10004 under the key of 32001",
              Replace(kXtSheetBody, "17 SCH_1000230_100040", "17 SCH_3300000_320010"), 0,
              format +
                  "line 10 (node type 12 BODY, node index 1) does not read as schema SCH_3300000_32001: "},
             {"a body type that is none", Replace(kXtSheetBody, "1 0 3 1 3 0 0 0 2", "1 0 9 1 3 0 0 0 2"), 0,
              format +
                  "line 10 (node type 12 BODY, node index 1) does not read as schema SCH_1000230_10004: the "
                  "value of its field \"body_type\" does not read or is not one the field takes"},
             {"a node type the schema does not describe",
              Replace(kXtSheetBody, "SDL/T1 0 \n", "SDL/T\n250 20 1 0 \n"), 0,
              "[エラー]:ファイルを解析できません。: the record at line 15 (node type 250) does not read as "
              "schema SCH_1000230_10004: the schema does not describe its node type and the file does not "
              "define it"},
             {"a real that does not read", Replace(kXtSheetBody, "1..5 1.5E03", "1..5 1.5X03"), 0,
              format + "line 14 (node type 83 REAL_VALUES, node index 15) does not read as schema "
                       "SCH_1000230_10004: "},
             {"a body type that is none, binary",
              KxXtToBinary(Replace(kXtSheetBody, "1 0 3 1 3 0 0 0 2", "1 0 9 1 3 0 0 0 2"), 0), 0,
              format + "byte ", true},
         }) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        ASSERT_FALSE(c.text.empty());
        const KxxtREADrun run = KxXtReadText(model, c.text, c.binary);
        EXPECT_EQ(run.ok, c.version != 0) << run.messages;
        if (!c.message.empty())
            EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
        // No bare format error: every one names the record.
        EXPECT_EQ(run.messages.find("ファイル・フォーマット・エラー\n"), std::string::npos) << run.messages;
        // What the record loop finds itself is said in that one line.
        if (c.message.starts_with("[エラー]:ファイルを解析できません。")) {
            size_t errors = 0;
            for (size_t at = run.messages.find("[エラー]"); at != std::string::npos;
                 at = run.messages.find("[エラー]", at + 1))
                ++errors;
            EXPECT_EQ(errors, 1u) << run.messages;
        }
        if (c.version == 0)
            continue;
        EXPECT_EQ(model.version->schemaNumber, c.version);
        EXPECT_EQ(model.CountFaces(), 1);
        EXPECT_EQ(KxXtDump(model), dumpOfFixture);
    }
}

// The parts of a file: the record at node 1, or, when that is of a kind the reader passes over
// (the list of bodies of schema 32001) or missing, the bodies no instance places.
// A file that ends inside its records keeps the nodes read whole before the cut and names the line
// where it ends; one that ends inside its header reads nothing and says so.
TEST(KxxtNEWER, ACutFileKeepsTheRecordsBeforeTheCut)
{
    const size_t data = kXtSheetBody.find("END_OF_HEADER");
    ASSERT_NE(data, std::string::npos);
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int64_t cutAt;
    } cases[] = {
        {"before the terminator", Replace(kXtSheetBody, "SDL/T1 0 \n", "SDL/T"), true, 14},
        {"inside a number", kXtSheetBody.substr(0, kXtSheetBody.find("1.5E03") + 3), true, -2},
        {"halfway through the records", kXtSheetBody.substr(0, data + (kXtSheetBody.size() - data) / 2), true,
         -2},
        {"inside the header", kXtSheetBody.substr(0, data / 2), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        const KxxtREADrun run = KxXtReadText(model, c.text);
        EXPECT_EQ(run.ok, c.ok) << run.messages;
        if (!c.ok) {
            EXPECT_NE(run.messages.find("the file's header and schema key do not read; the file ends inside "
                                        "them, line "),
                      std::string::npos)
                << run.messages;
            continue;
        }
        EXPECT_TRUE(model.CutShortP());
        if (c.cutAt > 0)
            EXPECT_EQ(model.cutAt, c.cutAt);
        else
            EXPECT_EQ(model.cutAt, std::count(c.text.begin(), c.text.end(), '\n') + 1);
        EXPECT_GT(model.Count(), 1) << run.messages;
        EXPECT_EQ(run.messages.find("エラーが多すぎます"), std::string::npos) << run.messages;
    }
    // Binary: the byte where the input ends.
    const std::string binary = KxXtToBinary(kXtSheetBody, 0);
    ASSERT_FALSE(binary.empty());
    const std::string cut = binary.substr(0, binary.size() - 9);
    KxxtMODEL model;
    const KxxtREADrun run = KxXtReadText(model, cut, true);
    EXPECT_TRUE(run.ok) << run.messages;
    EXPECT_TRUE(model.CutShortP());
    EXPECT_EQ(model.cutAt, static_cast<int64_t>(cut.size()));
    EXPECT_GT(model.Count(), 1);
}

TEST(KxxtNEWER, PartsOfAFileWhoseFirstRecordIsNoPart)
{
    const std::string bodyAt17 = [] {
        std::string t = SheetBodyOfSchema("SCH_3300000_32001");
        t = Replace(t, "12 1 10 0 0 0 0 0 0 0 0 1e3", "12 17 10 0 0 0 0 0 0 0 0 1e3");
        t = Replace(t, "19 2 1 0 1 0 0 3 S0 13 3 2 0 1 0 4", "19 2 1 0 17 0 0 3 S0 13 3 2 0 17 0 4");
        t = Replace(t, "0 0 10 0 0 1 \n", "0 0 10 0 0 17 \n");
        return Replace(t, "11 ?1 31 10", "11 ?17 31 10");
    }();
    struct CASE {
        const char* name;
        std::string text;
        size_t made;
    };
    for (const CASE& c : std::vector<CASE>{
             {"a body at node 1", SheetBodyOfSchema("SCH_3300000_32001"), 1},
             {"a list of bodies at node 1",
              Replace(bodyAt17, "SCH_3300000_320010 12 17", "SCH_3300000_320010 176 1 1 1 0 0 0 0 17 12 17"),
              1},
             {"no record at node 1", bodyAt17, 1},
         }) {
        SCOPED_TRACE(c.name);
        KxdbMODEL model;
        const KxxtCONVERTED out = KxXtConvertText(model, c.text, u"sheet.x_t");
        EXPECT_EQ(out.ents.size(), c.made) << out.messages;
        EXPECT_EQ(out.counts.facesDropped, 0) << out.messages;
        EXPECT_EQ(out.counts.partsSkipped, 0) << out.messages;
    }
}

// A newer schema over a base schema: the file's edit lists append fields to known node types,
// which the classes pass over.
TEST(KxxtNEWER, FieldsAppendedByTheFileToKnownTypes)
{
    const std::string head =
        "**END_OF_HEADER*****\nT51 : TRANSMIT FILE created by modeller version 340124123 "
        "SCH_3401241_34101_130060 0 ";
    KxXtExpectRecordCases(
        head,
        {
            // C C C copies node_id, owner and pvec, A adds "flags" (an integer), Z ends.
            {"an integer appended", "29 4 CCCA5 flags0 0 1 dZ 5 7 0 1 2 3 9 1 0 ", true,
             "5 29 point 1 2 3\n"},
            // Two fields appended: a pointer (class 29) and three reals.
            {"a pointer and a vector appended",
             "29 5 CCCA4 near29 0 A5 along0 0 1 vZ 5 7 0 1 2 3 6 4 5 6 1 0 ", true, "5 29 point 1 2 3\n"},
            {"an appended field inserted before the position", "29 4 A5 flags0 0 1 dCCCZ 5 9 7 0 1 2 3 1 0 ",
             true, "5 29 point 1 2 3\n"},
            {"an edit list cut short", "29 4 CCCA5 flags0 0 1 ", true, ""},
        },
        kFamilies, 13006);
}

// The corpus files of the XT folder, each with what it holds.
struct CorpusROW {
    const char* file;
    int32_t version;   // the schema version read with
    int bodies, faces; // bodies and faces read
    int bodyType;      // the type of every body (1 solid, 3 sheet)
    int edges, loops;  // edges and loops read
    // A file that does not read today: the error it is refused with (the figures above are 0).
    const char* refused = nullptr;
};

const CorpusROW kCorpus[] = {
    // SolidWorks 98Plus, Parasolid 10.0: four solid bars of six faces.
    {"xt/ansys_LONGBAR.x_t", 10004, 4, 24, 1, 48, 24},
    // Electronics Desktop, Parasolid 34.1 writing schema 32001: a 2D logo of three planar sheet
    // bodies bounded by 239 lines, one face with four holes.
    {"xt/ansys_Ansys_logo_2D.x_t", 32001, 3, 3, 3, 239, 7},
    // Electronics Desktop, Parasolid 35.1 writing schema 35102 on the base 13006: the file's
    // definitions edit the body, region, list, pointer block and attribute definition of 13006 and
    // leave the other types as 13006 lays them out; one solid of 682 planar faces.
    {"xt/ansys_gingerbread.x_t", 13006, 1, 682, 1, 1995, 703},
    // Onshape, Parasolid 32.0 writing schema 32001 on the base 13006: the file defines the body,
    // the intersection and others afresh against 13006 and brings types of its own (the data of its
    // intersections, 204); one solid of 66 faces.
    {"xt/onshape_example_part.x_t", 13006, 1, 66, 1, 174, 66},
};

TEST(KxxtNEWER, CorpusFilesHoldWhatTheirRowsSay)
{
    for (const CorpusROW& row : kCorpus) {
        SCOPED_TRACE(row.file);
        if (!fs::exists(KxCorpusPath(row.file)))
            GTEST_SKIP() << "the corpus is not at hand";
        KxxtMODEL model;
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        if (row.refused) {
            EXPECT_FALSE(KxXtReadModel(KxGlobalIoContext(), model, KxCorpusPath(row.file).u16string()))
                << "it reads now";
            EXPECT_NE(held.Text().find(row.refused), std::string::npos) << held.Text();
            continue;
        }
        ASSERT_TRUE(KxXtReadModel(KxGlobalIoContext(), model, KxCorpusPath(row.file).u16string()))
            << held.Text();
        EXPECT_EQ(model.version->schemaNumber, row.version);
        EXPECT_EQ(held.Text().find("[警告]"), std::string::npos) << held.Text();
        int bodies = 0, edges = 0, loops = 0;
        for (int32_t i = 0; i < model.Count(); ++i)
            if (const KxxtENTITY* n = model.NodeAt(i)) {
                if (const auto* b = dynamic_cast<const KxxtBODY*>(n)) {
                    ++bodies;
                    EXPECT_EQ(b->bodyType, row.bodyType) << i;
                }
                edges += n->TypeCode() == kXtEdge;
                loops += n->TypeCode() == kXtLoop;
            }
        EXPECT_EQ(bodies, row.bodies);
        EXPECT_EQ(model.CountFaces(), row.faces);
        EXPECT_EQ(edges, row.edges);
        EXPECT_EQ(loops, row.loops);
    }
}

// Corpus files through the batch run into STL: exit 0, every face made, the area of the facets,
// the volume they enclose (a solid) and their box, in millimetres. The logo's area is that of the
// polygons of its loops; the Onshape part's area and volume are Open CASCADE's figures for the STEP
// file the program writes of it (52823.9 and 548526), its box the one Open CASCADE gives that file.
struct BatchROW {
    const char* file;
    double area, volume; // volume 0: sheets, not measured
    double box[3];
    double relative; // of area and volume
};

const BatchROW kBatch[] = {
    {"xt/ansys_Ansys_logo_2D.x_t", 0.844388, 0.0, {1.6764, 0.5588, 0.0}, 1e-4},
    {"xt/onshape_example_part.x_t", 52823.9, 548526.0, {160.0, 40.808, 100.0}, 1e-3},
};

TEST(KxxtNEWER, CorpusBatchRunsWriteEveryFace)
{
    KX_REQUIRE_PROGRAM();
    for (const BatchROW& row : kBatch) {
        SCOPED_TRACE(row.file);
        KX_REQUIRE_CORPUS(row.file);
        const fs::path dir = fs::temp_directory_path() / ("qr_xtbatch_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram(
            {"-console", "-i", KxCorpusPath(row.file).string(), "-o", (dir / "o.stl").string()}, o);
        const std::string out = r.out + r.err;
        EXPECT_EQ(r.status, 0) << out;
        EXPECT_EQ(out.find("Not converted"), std::string::npos) << out;
        // No node is passed over. (The part's facets leave gaps along six faces of blends, which
        // the tessellator names; the STEP file written of it shows the same.)
        EXPECT_EQ(out.find("(XT node "), std::string::npos) << out;
        std::ifstream in(dir / "o.stl");
        std::string word;
        double area = 0, volume = 0, lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        std::vector<std::array<double, 3>> corners;
        while (in >> word)
            if (word == "vertex") {
                std::array<double, 3> p{};
                in >> p[0] >> p[1] >> p[2];
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
                corners.push_back(p);
                if (corners.size() == 3) {
                    const auto& c = corners;
                    const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
                    const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
                    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                         u[0] * v[1] - u[1] * v[0]};
                    area += 0.5 * std::hypot(n[0], n[1], n[2]);
                    volume += (c[0][0] * n[0] + c[0][1] * n[1] + c[0][2] * n[2]) / 6.0;
                    corners.clear();
                }
            }
        EXPECT_NEAR(area, row.area, row.area * row.relative) << out;
        if (row.volume > 0)
            EXPECT_NEAR(volume, row.volume, row.volume * row.relative) << out;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(hi[k] - lo[k], row.box[k], 1e-6 + 1e-6 * row.box[k]) << k;
        fs::remove_all(dir);
    }
}

} // namespace
