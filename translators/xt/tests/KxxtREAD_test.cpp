// Reading transmit files into node tables: the record loop, the schema data file and its versions,
// type definitions carried by a file, the node classes' checks and pointer resolution.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxhashNAME.h"
#include "translators/xt/tests/KxxtFIXTURE.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

// The text comes in by value, so each caller edits a copy and the shared fixture stays as it is
// for the next case.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    return KxXtReplaced(std::move(text), from, to);
}

TEST(KxxtREAD, SheetBodyReadsToTheTerminator)
{
    KxxtMODEL model;
    const KxxtREADrun run = KxXtReadText(model, kXtSheetBody);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_NE(run.messages.find("解析完了。"), std::string::npos);
    // The key in the fixture ends in 100040: the schema number 10004 followed by one digit, the
    // number of user fields after each record, here 0.
    EXPECT_EQ(model.version->schemaNumber, 10004);
    EXPECT_EQ(model.CountFaces(), 1);
    // The cast gives null both for an empty slot and for a node of another class, so the one
    // assert after it covers both.
    const auto* face = dynamic_cast<const KxxtFACE*>(model.NodeAt(4));
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->loop.node, nullptr);
    EXPECT_EQ(face->loop.node->HalfedgeCount(), 1);
    // Compares addresses, not contents: resolution must have turned the index 6 in the face's
    // record into a pointer to the very node held in the table.
    EXPECT_EQ(face->surface.node, model.NodeAt(6));
    const auto* edge = dynamic_cast<const KxxtEDGE*>(model.NodeAt(8));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->HalfedgeVertex(), model.NodeAt(9));
    // The edge has a single half-edge, which closes on itself at node 9; with no partner there is
    // no second vertex to give.
    EXPECT_EQ(edge->OtherHalfedgeVertex(), nullptr);
    // The unset x axis of the plane is perpendicular to its normal.
    const auto* plane = dynamic_cast<const KxxtPLANE*>(model.NodeAt(6));
    ASSERT_NE(plane, nullptr);
    EXPECT_NEAR(plane->xAxis[2], 0.0, 1e-15);
    EXPECT_NEAR(std::hypot(plane->xAxis[0], plane->xAxis[1]), 1.0, 1e-15);
    const auto* chars = dynamic_cast<const KxxtCHARvalues*>(model.NodeAt(14));
    ASSERT_NE(chars, nullptr);
    // The blanks inside the value are data and must all survive; a reader that skipped white space
    // between characters would return a shorter string.
    EXPECT_EQ(chars->values, "ab         c");
    const auto* reals = dynamic_cast<const KxxtREALvalues*>(model.NodeAt(15));
    ASSERT_NE(reals, nullptr);
    // Exact comparison is possible because 0.25, 1.5 and 1500 all have exact binary
    // representations.
    EXPECT_EQ(reals->values, (std::vector<double>{0.25, 1.5, 1500.0}));
    const auto* id = dynamic_cast<const KxxtATTdefID*>(model.NodeAt(16));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->text, "SDL/T");
    EXPECT_EQ(id->VarLength(), 5);
    // Index 0 in a record means no node, so slot 0 must stay empty.
    EXPECT_EQ(model.NodeAt(0), nullptr);
}

TEST(KxxtREAD, BinaryFormsInThreeByteOrdersGiveTheSameTable)
{
    KxxtMODEL text;
    ASSERT_TRUE(KxXtReadText(text, kXtSheetBody).ok);
    const std::string want = KxXtDump(text);
    // Without this an empty dump on both sides would compare equal and the test would pass with
    // nothing read.
    ASSERT_FALSE(want.empty());
    // The dump of the text form is the reference; each binary form is written from the same
    // fixture, so a difference points at the byte order or at the binary reader.
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        const std::string bytes = KxXtToBinary(kXtSheetBody, order);
        ASSERT_FALSE(bytes.empty());
        KxxtMODEL binary;
        const KxxtREADrun run = KxXtReadText(binary, bytes, true);
        ASSERT_TRUE(run.ok) << run.messages;
        EXPECT_EQ(KxXtDump(binary), want);
    }
}

// Each case changes one place in the good fixture and states whether the file must still be read.
// As everything else stays valid, a refusal comes from the changed field.
TEST(KxxtREAD, ChecksOfTheNodeClasses)
{
    struct CASE {
        const char* name;
        std::string from, to;
        bool ok;
    };
    // The whole circle record serves as the search text because its single numbers are too short
    // to pick out one place. After the sense + come the centre 0 0 0, the normal 0 0 1, the x axis
    // 1 0 0 and the radius 5; the two circle cases change the radius to 0 and the normal to 0 0 3.
    const std::string circle = "31 10 8 0 8 0 0 0 +0 0 0 0 0 1 1 0 0 5 ";
    // Pointer cases differ in when the mistake can show. Half-edge 4 names the face, which is
    // already read; vertex 12 names an attribute further down, so its class is known only at
    // resolution. Surface 99 names no record and becomes a null pointer, which is allowed, whereas
    // 99999 is a record's own index and is refused.
    for (const CASE& c : std::vector<CASE>{
             {"a face sense of ? reads as reversed", "6 +0 0 0 0 0 15", "6 ?0 0 0 0 0 15", true},
             {"a face sense of another letter fails", "6 +0 0 0 0 0 15", "6 x0 0 0 0 0 15", false},
             {"a circle of radius 0 fails", circle, "31 10 8 0 8 0 0 0 +0 0 0 0 0 1 1 0 0 0 ", false},
             {"a normal far from unit length fails", circle, "31 10 8 0 8 0 0 0 +0 0 0 0 0 3 1 0 0 5 ",
              false},
             {"a region type other than S or V fails", "3 S13", "3 Q13", false},
             {"a body type 4 fails", "0 1 0 3 1 3 0 0 0 2", "0 1 0 4 1 3 0 0 0 2", false},
             {"a loop naming a face as its half-edge fails", "15 5 4 0 7 4 0", "15 5 4 0 4 4 0", false},
             {"a fin naming a later attribute as its vertex fails at resolution", "17 7 5 7 7 9 0",
              "17 7 5 7 7 12 0", false},
             {"a face naming a missing surface resolves to none", "5 3 6 +", "5 3 99 +", true},
             {"an attribute field naming a point fails", "0 0 14 15", "0 0 14 11", false},
             {"a node index beyond the file fails", "29 11 9", "29 99999 9", false},
             {"an unknown node type fails", "29 11 9", "99 11 9", false},
             {"a record length beyond the file fails", "83 3 15", "83 300000 15", false},
         }) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        const KxxtREADrun run = KxXtReadText(model, Replace(kXtSheetBody, c.from, c.to));
        EXPECT_EQ(run.ok, c.ok) << run.messages;
        if (!c.ok) {
            // A refusal must also tell the user about it: returning false without an error line
            // counts as a failure here.
            EXPECT_NE(run.messages.find("[エラー]:"), std::string::npos) << run.messages;
        }
        // This extra check is tied to the beginning of the case's name, so renaming that case
        // would drop the check without a failure.
        if (std::string(c.name).starts_with("an unknown node type")) {
            EXPECT_NE(run.messages.find("ファイルを解析できません。"), std::string::npos) << run.messages;
        }
    }
}

TEST(KxxtREAD, TheFactoryMakesANodeOfTheRecordsOwnCode)
{
    int made = 0;
    // The range starts below the valid codes and runs well past the last class, so the factory's
    // lower and upper limits are both exercised.
    for (int code = -1; code <= 300; ++code) {
        const std::unique_ptr<KxxtENTITY> node = KxxtMakeNode(code);
        if (!node)
            continue;
        ++made;
        // A class registered under the wrong code would otherwise be made for records of another
        // type and read their fields in its own layout.
        EXPECT_EQ(node->TypeCode(), code);
    }
    // The number of codes that have a class. Adding a node class or taking one away means changing
    // it here too.
    EXPECT_EQ(made, 52);
    EXPECT_NE(dynamic_cast<KxxtFACE*>(KxxtMakeNode(kXtFace).get()), nullptr);
    EXPECT_NE(dynamic_cast<KxxtSPcrv*>(KxxtMakeNode(kXtSpCurve).get()), nullptr);
    // Code 20 lies inside the range but has no class; the next line tries the first code past the
    // end. Both must give null rather than some neighbouring class.
    EXPECT_EQ(KxxtMakeNode(20), nullptr);
    EXPECT_EQ(KxxtMakeNode(kXtLastClassCode + 1), nullptr);
}

TEST(KxxtREAD, FaceSenseAndForwardReferences)
{
    KxxtMODEL model;
    ASSERT_TRUE(KxXtReadText(model, Replace(kXtSheetBody, "6 +0 0 0 0 0 15", "6 ?0 0 0 0 0 15")).ok);
    // The sense is stored as a number, and ? must come out as 1, the value for a reversed face.
    EXPECT_EQ(dynamic_cast<const KxxtFACE*>(model.NodeAt(4))->sense, 1);
    // The face names its attribute (node 12), read further down the file.
    EXPECT_EQ(dynamic_cast<const KxxtFACE*>(model.NodeAt(4))->attributes.node, model.NodeAt(12));
}

// A data file of two versions: 13 and 13006 with one node type each, and the edit lists.
constexpr std::string_view kTwoVersions = R"(
version 13
node 29 POINT
  node_id d
  pvec v
version 13006
node 29 POINT
  node_id d
  owner p
  pvec v
node 84 CHAR_VALUES var
  values c*var
)";

TEST(KxxtSCHEMA, VersionChoice)
{
    auto set = KxXtSchemaFrom(kTwoVersions);
    ASSERT_TRUE(set);
    struct CASE {
        int32_t schema, base, want;
    };
    // Two numbers match a version exactly. 28900 has no version of its own and takes the highest
    // one below it, 13006. With a base given, 20000 takes the base's version, 13. 28901 lies above
    // the highest number accepted that way, and 32001 would have to be present itself, which it is
    // not in this small set.
    for (const CASE& c : std::vector<CASE>{{13006, 0, 13006},
                                           {13, 0, 13},
                                           {28900, 0, 13006},
                                           {20000, 13, 13},
                                           {28901, 0, 0},
                                           {32001, 0, 0}}) {
        SCOPED_TRACE(c.schema);
        const KxpsSCHEMA* v = set->FindVersion(c.schema, c.base);
        // No version found is written as 0, so both outcomes fit the one column of expected
        // numbers.
        EXPECT_EQ(v ? v->schemaNumber : 0, c.want);
    }
}

TEST(KxxtSCHEMA, NamesInSharedBuckets)
{
    KxpsSCHEMAset set;
    // Two names of one bucket: the second goes behind the first, at the used count.
    std::string first = "a", second;
    // Tries the two-letter names from ba to zz until one hashes to the bucket of "a". Both loop
    // conditions test second, so the search stops at the first match; the assert below fails if
    // there is none.
    for (char c = 'b'; c <= 'z' && second.empty(); ++c)
        for (char d = 'a'; d <= 'z' && second.empty(); ++d) {
            const std::string s{c, d};
            if (KxpsSCHEMAset::Hash(s) == KxpsSCHEMAset::Hash(first))
                second = s;
        }
    ASSERT_FALSE(second.empty());
    uint32_t a = 0, b = 0;
    // AddName tells where the name went: 2 for a free bucket head, 3 for an entry appended behind
    // an occupied one. The index it hands back is then the hash itself or the next unused entry.
    EXPECT_EQ(set.AddName(first, a), 2); // the bucket head is a free entry
    EXPECT_EQ(a, KxpsSCHEMAset::Hash(first));
    EXPECT_EQ(set.AddName(second, b), 3);
    // Entries 0 to kBuckets - 1 are the bucket heads, so the first name that finds its head taken
    // gets index kBuckets.
    EXPECT_EQ(b, KxpsSCHEMAset::kBuckets);
    uint32_t found = 0;
    // Finding the second name means following the chain from the head, since its hash alone leads
    // to the entry of the first.
    EXPECT_EQ(set.FindName(second, found), 1);
    EXPECT_EQ(found, b);
    EXPECT_EQ(set.NameAt(static_cast<int>(b)), second);
}

TEST(KxxtSCHEMA, TheHashIsTheOneOfTheStepReader)
{
    // The list takes in the empty name and one longer than twenty characters, so the two functions
    // are compared at unusual lengths as well as on ordinary names.
    for (const char* name : {"", "PLANE", "CARTESIAN_POINT", "a_name_longer_than_twenty_characters"})
        EXPECT_EQ(KxpsSCHEMAset::Hash(name), KxHashName(name, 512)) << name;
}

TEST(KxxtSCHEMA, DamagedDataFilesLoadAsNoSet)
{
    std::string bytes, error;
    ASSERT_TRUE(KxPsCompileSource(kTwoVersions, bytes, error)) << error;
    // The undamaged bytes must load first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(KxpsSCHEMAset::Load(bytes));
    // The cuts run from an empty file to one that lacks just its last byte. A cut longer than the
    // data would leave it whole, because substr stops at the end, so the compiled source has to
    // stay longer than 100 bytes.
    for (size_t cut : {size_t(0), size_t(3), size_t(100), bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(KxpsSCHEMAset::Load(std::string_view(bytes).substr(0, cut)));
    }
    std::string huge = bytes;
    // The length is right here and only the first two bytes are changed, so the refusal has to
    // come from checking what they say.
    huge[0] = '\xFF';
    huge[1] = '\xFF';
    EXPECT_FALSE(KxpsSCHEMAset::Load(huge));
}

TEST(KxxtSCHEMA, EveryFieldNameOfTheClassesIsInTheDataFile)
{
    auto set = KxXtTestSchema();
    ASSERT_TRUE(set) << "pelmar is missing from the program folder";
    // The classes look up their fields by name in the data file. A name misspelt in a class, or
    // missing from the file, shows up here instead of as a field that is never filled.
    for (const std::string& name : KxXtClassFieldNames()) {
        uint32_t index = 0;
        EXPECT_EQ(set->FindName(name, index), 1) << name;
    }
    // With base 0 each of these numbers must find the version of exactly that number; falling back
    // to an older one would return a different schemaNumber.
    for (int32_t schema : {10004, 11004, 12103, 13006, 14000, 15003, 32001})
        EXPECT_EQ(set->FindVersion(schema, 0)->schemaNumber, schema);
}

TEST(KxxtSCHEMA, AMissingDataFileFails)
{
    KxxtMODEL model;
    // The null argument takes the place of the schema set. The fixture itself is good, so the
    // failure and its message come from the absent set alone.
    const KxxtREADrun run = KxXtReadText(model, kXtSheetBody, false, nullptr);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.messages.find("ヘルプ・ファイルが見つかりません"), std::string::npos) << run.messages;
    EXPECT_FALSE(KxpsLoadSchemaSet(u"no_such_data_file"));
}

// A file with a base schema: type 29 comes with an edit list, type 84 unchanged, type 30 defined
// afresh.
TEST(KxxtSCHEMA, TypeDefinitionsCarriedByAFile)
{
    // The key has three parts after SCH: the schema 14000, and the base 13006 followed by the
    // digit 0 for no user fields. Version 13006 of the small set is therefore the one the edit
    // lists below start from.
    const std::string head =
        "**END_OF_HEADER*****\nT51 : TRANSMIT FILE created by modeller version 130012323 "
        "SCH_1300123_14000_130060 0 ";
    // In "29 2 CDA5 extra0 0 1 dZ 5 7 9" the 2 is the new field count and the letters up to Z are
    // the edits; the record is then node 5 with node_id 7 and extra 9. pvec is not sent, so the
    // dump shows the point at 0 0 0. A type is defined only before its first record: the second
    // record of type 30 begins with its node index at once. In type 250 the lengths 3 and 2 count
    // the tags, 7 8 9 and 7 8.
    KxXtExpectRecordCases(
        head,
        {
            // C copies node_id, D drops owner, A adds a new field "extra" (class 0, one value,
            // transmitted, an integer), Z ends; pvec is dropped with the new count of 2.
            {"an edit list C D A Z", "29 2 CDA5 extra0 0 1 dZ 5 7 9 1 0 ", true, "5 29 point 0 0 0\n"},
            {"the unchanged mark", "29 255 5 7 0 1 2 3 1 0 ", true, "5 29 point 1 2 3\n"},
            {"an edit list that places more fields than it declares", "29 1 CC5 7 1 0 ", false, ""},
            {"a new type the version does not know",
             "30 2 4 LINE5 sense0 0 1 c4 pvec0 0 1 v 5 +1 2 3 30 6 +4 5 6 1 0 ", true, "5 30\n6 30\n"},
            {"an unknown edit command", "29 2 CQ 5 7 1 0 ", false, ""},
            // Writers give a new type a description after its name and, after its fields, whether
            // its records carry a length.
            {"a new type with its description", "30 2 4 LINE4 Line5 sense0 0 1 c4 pvec0 0 1 vF 5 +1 2 3 1 0 ",
             true, "5 30\n"},
            {"a new type with an empty description",
             "30 2 4 LINE0 5 sense0 0 1 c4 pvec0 0 1 vF 5 +1 2 3 1 0 ", true, "5 30\n"},
            // A code beyond the version's table, records of a length: the second record holds
            // one value less.
            {"a new type of variable length beyond the table",
             "250 2 7 TAG_SET8 Tag sets4 kind0 0 1 u4 tags0 1 1 dT 3 5 2 7 8 9 250 2 6 2 7 8 1 0 ", true, ""},
            {"a new type whose length flag is no logical",
             "30 2 4 LINE4 Line5 sense0 0 1 c4 pvec0 0 1 vX 5 +1 2 3 1 0 ", false, ""},
        },
        kTwoVersions);
}

// The definition of a new type in each form, text and binary: its name, its fields and whether
// its records carry a length.
TEST(KxxtSCHEMA, NewTypeDefinitionsOfEachFormTextAndBinary)
{
    // Returns its argument unchanged; it only marks the rows of the table that are in text form.
    const auto text = [](const std::string& s) { return s; };
    // Binary: a count byte, strings with a length byte, 16-bit integers most significant first.
    const auto str = [](const std::string& s) { return std::string(1, char(s.size())) + s; };
    // The explicit length of 2 is needed: built from the literal alone, the string would end at
    // the first zero byte and be empty.
    const std::string zero2("\0\0", 2);
    const auto field = [&](const std::string& name, char type) {
        // Mirrors the text form "sense0 0 1 c": the name, two 16-bit zeros for no pointer class
        // and a single value, a byte 1 for transmitted, and the type letter.
        return str(name) + zero2 + zero2 + std::string(1, '\1') + std::string(1, type);
    };
    struct CASE {
        const char* name;
        std::string bytes;
        bool binary, variable;
    };
    // The forms with a description have one more string between the type's name and its first
    // field, and a flag after the last field: T in text, the byte 1 in binary. The 7 that ends the
    // text rows belongs to the record that would follow, so the definition must end before it.
    for (const CASE& c : std::vector<CASE>{
             {"text, without description", text("2 4 LINE5 sense0 0 1 c4 pvec0 0 1 v 7 "), false, false},
             {"text, with description", text("2 4 LINE4 Line5 sense0 0 1 c4 pvec0 0 1 vT 7 "), false, true},
             {"binary, without description", "\2" + str("LINE") + field("sense", 'c') + field("pvec", 'v'),
              true, false},
             {"binary, with description",
              "\2" + str("LINE") + str("Line") + field("sense", 'c') + field("pvec", 'v') + "\1", true, true},
         }) {
        SCOPED_TRACE(c.name);
        // Reading a definition adds names to the set and the type to its version, so every case
        // needs a new set; with a shared one type 300 would already be known from the case before.
        auto set = KxXtSchemaFrom(kTwoVersions);
        ASSERT_TRUE(set);
        KxpsSCHEMA* version = set->FindVersion(13006, 0);
        ASSERT_NE(version, nullptr);
        std::istringstream in(c.bytes, std::ios::binary);
        KxmsgHELD held;
        // Sends the reader's messages into held until the end of the loop body, so a failed assert
        // can print them.
        KxmsgREDIRECT to(&held.Stream());
        // The binary reader derives from the text one, and both go through the same base pointer.
        // The reader works on the stream in, which is declared before it and so outlives it.
        std::unique_ptr<KxxtLN> ln =
            c.binary
                ? std::make_unique<KxxtBINln>(KxGlobalIoContext(), in, static_cast<int64_t>(c.bytes.size()))
                : std::make_unique<KxxtLN>(KxGlobalIoContext(), in, static_cast<int64_t>(c.bytes.size()));
        // The null first argument says there is no existing type to edit, so the input is read as
        // a full definition.
        const KxpsTYPEdesc* d = version->ReadTypeDefinition(nullptr, 300, *ln, *set);
        ASSERT_NE(d, nullptr) << held.Text();
        EXPECT_EQ(d->code, 300);
        EXPECT_EQ(set->NameAt(d->nameIndex), "LINE");
        ASSERT_EQ(d->fields.size(), 2u);
        EXPECT_EQ(set->NameAt(d->fields[0].nameIndex), "sense");
        EXPECT_EQ(d->fields[0].type, 'c');
        EXPECT_EQ(set->NameAt(d->fields[1].nameIndex), "pvec");
        EXPECT_EQ(d->fields[1].type, 'v');
        EXPECT_EQ(d->varLength != 0, c.variable);
        // The version's table must hand back the same description, also for a code such as 300
        // that its own source never listed.
        EXPECT_EQ(version->Type(300), d);
    }
}

TEST(KxxtREAD, PointerListBlockKeepsItsEntries)
{
    const std::string head =
        "**END_OF_HEADER*****\nT51 : TRANSMIT FILE created by modeller version 130012317 "
        "SCH_1000230_100040 ";
    KxxtMODEL model;
    // The record reads: type 74, room for 20 entries, node 3, 3 entries in use, 0, and then the 20
    // entries 1 to 20. Only the first three are kept.
    const KxxtREADrun run =
        KxXtReadText(model, head + "74 20 3 3 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 1 0 ");
    ASSERT_TRUE(run.ok) << run.messages;
    const auto* block = dynamic_cast<const KxxtPTRlstBLOCK*>(model.NodeAt(3));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->entries.size(), 3u);
    // The third entry is the index 3, the block's own node, so resolution must make it point back
    // at the block. Entries 1 and 2 name nodes the file does not have, which does not make the
    // read fail.
    EXPECT_EQ(block->entries[2].node, block);
}

TEST(KxxtREAD, CorpusLongBarReadsEveryRecord)
{
    KX_REQUIRE_CORPUS("xt/ansys_LONGBAR.x_t");
    KxxtMODEL model;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    ASSERT_TRUE(KxXtReadModel(KxGlobalIoContext(), model, KxCorpusPath("xt/ansys_LONGBAR.x_t").u16string()))
        << held.Text();
    EXPECT_EQ(model.version->schemaNumber, 10004);
    EXPECT_EQ(model.CountFaces(), 24);
    // This message would mean that the record loop stopped too early and left part of the file
    // unread.
    EXPECT_EQ(held.Text().find("after the terminator"), std::string::npos) << held.Text();
    int bodies = 0, fins = 0;
    for (int32_t i = 0; i < model.Count(); ++i)
        if (const KxxtENTITY* n = model.NodeAt(i)) {
            // The comparison counts as 1 or 0, which makes each line a count of the nodes with
            // that code.
            bodies += n->TypeCode() == 12;
            fins += n->TypeCode() == 17;
        }
    EXPECT_EQ(bodies, 4);
    EXPECT_EQ(fins, 96);
    // Node 42 is a list, a type without a class: read past, its slot empty.
    EXPECT_EQ(model.NodeAt(42), nullptr);
    EXPECT_EQ(model.version->Type(70)->readCount, 4);
}

TEST(KxxtREAD, CorpusSchemaOfTheNewerFamilyIsRead)
{
    KX_REQUIRE_CORPUS("xt/ansys_Ansys_logo_2D.x_t");
    KxxtMODEL model;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    EXPECT_TRUE(
        KxXtReadModel(KxGlobalIoContext(), model, KxCorpusPath("xt/ansys_Ansys_logo_2D.x_t").u16string()))
        << held.Text();
    EXPECT_EQ(model.version->schemaNumber, 32001);
    // The message belongs to schema numbers that are refused, as in SchemaNumbersOfTheKey; 32001
    // is the first number accepted again above 28900.
    EXPECT_EQ(held.Text().find("newer than this reader reads"), std::string::npos) << held.Text();
}

TEST(KxxtREAD, ExtensionsChooseTheForm)
{
    // The comparison ignores case, as a.X_T shows. An unknown extension or none at all gives
    // false, the same answer as for the binary extensions.
    for (const auto& [name, text] : std::vector<std::pair<std::u16string, bool>>{{u"a.x_t", true},
                                                                                 {u"a.X_T", true},
                                                                                 {u"a.xmt_txt", true},
                                                                                 {u"a.x_b", false},
                                                                                 {u"a.xmt_bin", false},
                                                                                 {u"a.other", false},
                                                                                 {u"noext", false}})
        EXPECT_EQ(KxXtTextExtensionP(name), text);
}

TEST(KxxtREAD, SummaryRowsAndLogFile)
{
    KxxtMODEL model;
    ASSERT_TRUE(KxXtReadText(model, kXtSheetBody).ok);
    KxmsgHELD held;
    model.WriteSummary(held.Stream());
    const std::string text = held.Text();
    EXPECT_NE(text.find("Entity Processing Summary:"), std::string::npos);
    // The search text includes the padding, so it fixes the column widths as well as the three
    // counts 1, 0 and 0. Changing the table's layout means changing this string.
    EXPECT_NE(text.find("PLANE                 1                0                0"), std::string::npos)
        << text;
    EXPECT_NE(text.find("CIRCLE                1"), std::string::npos) << text;
    EXPECT_NE(text.find("FACE                  1"), std::string::npos) << text;
    // Types with no record in the file get no row. The blank after the name keeps the search from
    // matching a longer name that begins with LINE.
    EXPECT_EQ(text.find("LINE "), std::string::npos) << text;

    // The process number in the folder's name keeps test runs that go on at the same time out of
    // each other's files.
    const fs::path dir = fs::temp_directory_path() / ("qr_xtlog_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // WriteLogFile takes the log's folder from the model's file name; part.x_t itself is never
    // created, only its folder has to exist.
    model.fileName = (dir / "part.x_t").u16string();
    KxmsgHELD msgs;
    KxmsgREDIRECT to(&msgs.Stream());
    ASSERT_TRUE(model.WriteLogFile()) << msgs.Text();
    std::ifstream log(dir / "xt.log");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string written((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("PLANE"), std::string::npos);
    fs::remove_all(dir);
}

TEST(KxxtREAD, BatchRunReadsConvertsAndArchives)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("xt/ansys_LONGBAR.x_t");
    const fs::path dir = fs::temp_directory_path() / ("qr_xtcli_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxrunOPTIONS o;
    o.workDir = dir;
    const KxrunRESULT r = KxRunProgram(
        {"-console", "-i", KxCorpusPath("xt/ansys_LONGBAR.x_t").string(), "-o", (dir / "x.qrn").string()}, o);
    // Joins both output streams, so the checks below hold whichever of the two a message was
    // written to.
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_NE(out.find("ファイルを読み込み中 ..."), std::string::npos) << out;
    EXPECT_NE(out.find("解析完了。"), std::string::npos) << out;
    EXPECT_NE(out.find("Entity Processing Summary:"), std::string::npos) << out;
    // A run can end with status 0 and still have converted nothing, so the absence of this message
    // is checked on its own.
    EXPECT_EQ(out.find("no entities were converted"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "x.qrn"));
    fs::remove_all(dir);
}

} // namespace

namespace
{

// The binary fuzz seeds are the sheet body in the three byte orders; with QUORLIN_WRITE_XT_SEEDS
// set the test writes them afresh.
TEST(KxxtREAD, BinarySeedsAreTheFixtureForms)
{
    const fs::path dir = fs::path(QUORLIN_SOURCE_DIR) / "translators/xt/fuzz/seeds/xt_binary_reader";
    // Only the presence of the variable counts; even an empty value turns writing on.
    const bool write = std::getenv("QUORLIN_WRITE_XT_SEEDS") != nullptr;
    for (int order = 0; order < 3; ++order) {
        const fs::path file = dir / ("sheet_body_" + std::to_string(order) + ".x_b");
        const std::string bytes = KxXtToBinary(kXtSheetBody, order);
        if (write) {
            // The stream is a temporary, so the file is flushed and closed at the end of the
            // statement. In this mode the loop then moves on and compares nothing.
            std::ofstream(file, std::ios::binary) << bytes;
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing seed file reads as an empty string and fails here too. After a change to the
        // fixture or to the binary writer the seeds differ and have to be written again.
        EXPECT_EQ(seed, bytes) << file;
    }
}

} // namespace

namespace
{

// Damaged copies of the fixture in both forms (bytes changed, cut, repeated) are read or refused;
// none may crash the reader or leave it reading forever.
TEST(KxxtREAD, DamagedCopiesAreReadOrRefused)
{
    // The variable replaces the 1500 rounds for longer runs. A value that is no number becomes 0;
    // no copy is then read and the check at the end fails.
    const int rounds =
        std::getenv("QUORLIN_XT_MUTATIONS") ? std::atoi(std::getenv("QUORLIN_XT_MUTATIONS")) : 1500;
    // The starting value is fixed, so every run makes the same damage and a failure can be
    // repeated. It must not be 0, because the shifts and exclusive ors below would then give 0
    // forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Form 0 is the text and the other two are binary; the read call below relies on that order
    // through form != 0.
    const std::string forms[] = {kXtSheetBody, KxXtToBinary(kXtSheetBody, 0), KxXtToBinary(kXtSheetBody, 2)};
    int read = 0;
    for (int k = 0; k < rounds; ++k) {
        const int form = static_cast<int>(next() % 3);
        std::string bytes = forms[form];
        const int edits = 1 + static_cast<int>(next() % 4);
        // A cut can leave no bytes at all. The test for empty stops the edits then, since taking
        // the remainder by a size of 0 is undefined.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = next() % bytes.size();
            switch (next() % 4) {
            case 0:
                bytes[at] = static_cast<char>(next());
                break;
            case 1:
                // Cuts the file at the chosen byte; at 0 nothing is left.
                bytes.resize(at);
                break;
            case 2:
                // Repeats up to 15 bytes in place. Near the end substr gives just the bytes that
                // are there, and it returns a copy, so inserting into the same string is well
                // defined.
                bytes.insert(at, bytes.substr(at, next() % 16));
                break;
            default:
                // Puts in one of 16 characters that occur in the text form, so the damage more
                // often gets past the number parser and reaches the later checks.
                bytes[at] = "0123456789 ?-.+\\"[next() % 16];
                break;
            }
        }
        KxxtMODEL model;
        read += KxXtReadText(model, bytes, form != 0).ok;
    }
    // The main result is that the loop ends without a crash. This check only makes sure that some
    // copies were still good enough to be read, so the later stages of the reader were run too.
    EXPECT_GT(read, 0);
}

} // namespace

namespace
{

TEST(KxxtREAD, SingleRecordsAndTheirChecks)
{
    const std::string head =
        "**END_OF_HEADER*****\nT51 : TRANSMIT FILE created by modeller version 130012317 "
        "SCH_1000230_100040 ";
    struct CASE {
        const char* name;
        std::string records;
        bool ok;
    };
    // In the cylinder, cone and sphere records the values after the + are the origin, then the
    // axis where one is given, then the radius; a ? stands for an unset vector. The cone with .6
    // and .8 passes because .36 + .64 = 1, whereas .6 and .6 give only .72. Radius 0 is refused
    // for a cylinder or sphere but allowed for a cone, whose apex may lie at its origin. The knot
    // cases sit on both sides of the limit of 10000.
    for (const CASE& c : std::vector<CASE>{
             {"a cylinder of radius 0 fails", "51 2 1 0 0 0 0 0 +0 0 0 0 0 1 0 ?", false},
             {"a cone of radius 0 passes", "52 2 1 0 0 0 0 0 +0 0 0 0 0 1 0 .6 .8 ?", true},
             {"a cone whose sine and cosine do not agree fails", "52 2 1 0 0 0 0 0 +0 0 0 0 0 1 0 .6 .6 ?",
              false},
             {"a sphere of radius 0 fails", "53 2 1 0 0 0 0 0 +0 0 0 0 ? 0 0 1 ?", false},
             {"a knot vector of 10000 knots passes", "44 1 2 F10000 0", true},
             {"a knot vector of 10001 knots fails", "44 1 2 F10001 0", false},
             {"a transform flag of 65 fails", "100 2 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 65 ?", false},
             {"a limit of type Q fails", "41 1 2 Q1 2 3", false},
             {"an attribute definition of type 0 fails", "80 1 2 0 0 0 0 0 0 0 0 0 0 0 FFFFFFFFFFFFF0",
              false},
             {"a record type that is no integer", "29 2 1 0 0 0 0 1 2 3 x", false},
         }) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        // Adds the terminator 1 0 to every case, so none of them fails merely for want of an end.
        const KxxtREADrun run = KxXtReadText(model, head + c.records + " 1 0 ");
        EXPECT_EQ(run.ok, c.ok) << run.messages;
    }
    KxxtMODEL model;
    ASSERT_TRUE(
        KxXtReadText(model,
                     head + "51 2 1 0 0 0 0 0 +0 0 0 0 0 1 2 ?51 3 1 0 0 0 0 0 +0 0 0 0 0 1 2 0 1 0 1 0 ")
            .ok);
    const auto* unset = dynamic_cast<const KxxtCYLINDER*>(model.NodeAt(2));
    const auto* given = dynamic_cast<const KxxtCYLINDER*>(model.NodeAt(3));
    ASSERT_TRUE(unset && given);
    // The axis is 0 0 1, so any x axis made up for the unset one must have z = 0 and unit length;
    // its direction within the plane is left open.
    EXPECT_NEAR(unset->xAxis[2], 0.0, 1e-15);
    EXPECT_NEAR(std::hypot(unset->xAxis[0], unset->xAxis[1]), 1.0, 1e-15);
    // A given x axis is kept exactly as read, without being computed anew.
    EXPECT_EQ(given->xAxis, (KxxtVEC{0, 1, 0}));
    EXPECT_DOUBLE_EQ(given->ParamRange(1), 2 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(given->SizeScale(), 2.0);
}

TEST(KxxtREAD, SchemaNumbersOfTheKey)
{
    struct CASE {
        const char* key;
        bool ok;
        int32_t version;
    };
    // 28900 is the highest number read with an older layout and takes 15003, the newest one below
    // it. 28901 and 32000 are the two ends of the refused range between 28900 and 32001.
    for (const CASE& c : std::vector<CASE>{{"SCH_1300123_28901", false, 0},
                                           {"SCH_1300123_28900", true, 15003},
                                           {"SCH_1300123_10004", true, 10004},
                                           {"SCH_1300123_32000", false, 0}}) {
        SCOPED_TRACE(c.key);
        KxxtMODEL model;
        const KxxtREADrun run = KxXtReadText(
            model, Replace(kXtSheetBody, "17 SCH_1000230_100040", "17 " + std::string(c.key) + "0"));
        EXPECT_EQ(run.ok, c.ok) << run.messages;
        if (c.ok) {
            EXPECT_EQ(model.version->schemaNumber, c.version);
        } else {
            EXPECT_NE(
                run.messages.find("ファイル・フォーマット・エラー: the file's schema " + std::string(c.key)),
                std::string::npos)
                << run.messages;
            EXPECT_NE(run.messages.find("is newer than this reader reads (28900 at most, or from 32001 on)"),
                      std::string::npos)
                << run.messages;
        }
    }
    // A schema above the newest known is read with the newest layout, and said so; the fixture's
    // records, of the older layout, do not fit it.
    KxxtMODEL model;
    // The key 999990 is schema 99999 with 0 user fields, which is above 32001.
    const KxxtREADrun run =
        KxXtReadText(model, Replace(kXtSheetBody, "17 SCH_1000230_100040", "17 SCH_1300123_999990"));
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.messages.find("is read with the layout of schema 32001"), std::string::npos)
        << run.messages;
}

TEST(KxxtREAD, UserFieldsFollowEveryRecord)
{
    const std::string head =
        "**END_OF_HEADER*****\nT51 : TRANSMIT FILE created by modeller version 130012317 "
        "SCH_1000230_100042 ";
    KxxtMODEL model;
    const KxxtREADrun run =
        KxXtReadText(model, head + "29 2 1 0 0 0 0 1 2 3 7 8 29 3 1 0 0 0 0 4 5 6 9 10 1 0 ");
    ASSERT_TRUE(run.ok) << run.messages;
    // Looks at the second point on purpose: if the values 7 and 8 were not skipped, 7 would be
    // taken for the next record's type and node 3 would never be read properly.
    const auto* p = dynamic_cast<const KxxtPOINT*>(model.NodeAt(3));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pvec, (KxxtVEC{4, 5, 6}));
}

} // namespace

namespace
{

TEST(KxxtREAD, CorpusLongBarInBinaryGivesTheSameTable)
{
    KX_REQUIRE_CORPUS("xt/ansys_LONGBAR.x_t");
    // Opened as binary so that the line ends reach the reader and the converter just as they are
    // in the file.
    std::ifstream in(KxCorpusPath("xt/ansys_LONGBAR.x_t"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KxxtMODEL model;
    ASSERT_TRUE(KxXtReadText(model, text).ok);
    const std::string want = KxXtDump(model);
    // Repeats the comparison of the three byte orders on a real part, with many more records than
    // the sheet body has.
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        KxxtMODEL binary;
        const KxxtREADrun run = KxXtReadText(binary, KxXtToBinary(text, order), true);
        ASSERT_TRUE(run.ok) << run.messages;
        EXPECT_EQ(KxXtDump(binary), want);
    }
}

} // namespace
