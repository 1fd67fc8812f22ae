// Assembly list files read into a model with a stand-in part reader (each part file holds one point
// per line "x y z"), and models written as ACIS part files with their description and read back.
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "translators/acis/KxasmACIS.h"
#include "translators/acis/KxasmEXPORT.h"
#include "translators/acis/KxasmFILE.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "kernel/KxacisLABEL.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

class KxasmFILEtest : public KxmsgCAPTUREtest
{
  protected:
    void SetUp() override
    {
        KxmsgCAPTUREtest::SetUp();
        // The process id in the folder name keeps test programs running at the same time out of
        // each other's files. Whatever an earlier run with the same id left behind is removed
        // first, since a stale part file would change what a test finds.
        dir = fs::temp_directory_path() / ("qr_asm_list_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        KxmsgCAPTUREtest::TearDown();
    }
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // a read that follows sees the whole text.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    bool AnyLineHas(std::u16string_view text) const
    {
        for (const std::u16string& l : pane.lines)
            if (l.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    // Reads the list with the stand-in reader; reads counts the part files opened.
    std::vector<KxrPTR<KxdbTOPent>> Read(KxdbMODEL& model, const std::string& list)
    {
        // Plays the part of a real translator: it puts the entities into the result and leaves
        // their placing to the assembly code. It captures this for the counter, so it must not
        // outlive the fixture.
        const KxpartREADER reader = [this](const KxioCONTEXT&, KxdbMODEL& m, const std::u16string& path,
                                           std::u16string_view, KxreadRESULT& result, KxpendingNAMES&) {
            // Counted before the file is opened, so even an attempt on a missing file shows up.
            // The key is the bare file name without its folder.
            ++reads[fs::path(path).filename().string()];
            std::ifstream in{fs::path(path)};
            if (!in)
                return KxOutcome(false);
            double x, y, z;
            while (in >> x >> y >> z)
                result.newEnts.emplace_back(new KxdbTOPpt(x, y, z, &m));
            return KxOutcome(true);
        };
        KxreadRESULT result;
        KxpendingNAMES names;
        // Failure here marks the test as failed, so Read is only for lists whose reading succeeds
        // as a whole, including those where single parts or trees are dropped with a message.
        EXPECT_TRUE(KxAsmReadAssembly(KxFT_ACIS, model, (dir / list).u16string(), reader, result, names));
        // Names are gathered during the read and set afterwards, so this must run before a test
        // looks at FullName.
        KxApplyPendingNames(names, model.NameTable());
        // A member of a local is not moved out by a plain return; without the move the vector
        // would be copied.
        return std::move(result.newEnts);
    }
    // Gives null for a null entity as well as for one that is not an instance, so a test can check
    // both at once.
    static KxdbINSTANCE* Inst(const KxrPTR<KxdbTOPent>& e) { return dynamic_cast<KxdbINSTANCE*>(e.get()); }
    // Answers null for a null parent, a parent without a group, an index past the end or a member
    // that is no instance. Calls can therefore be nested, as in Child(Inst(tops[0]), 0), with one
    // check on the last result.
    static KxdbINSTANCE* Child(const KxdbINSTANCE* parent, size_t i)
    {
        return parent && parent->Group() && i < parent->Group()->Members().size()
                   ? dynamic_cast<KxdbINSTANCE*>(parent->Group()->Members()[i].get())
                   : nullptr;
    }

    fs::path dir;
    std::map<std::string, int> reads;
};

// Records stand in depth-first order, and End = 1 marks the last one among its siblings: Bolt-1
// and Bolt-2 have End = 0 because Plate-1 still follows them under Frame-1. A part is looked for
// under the list's own name, so Bolt.sat in frame.saa means the file frame_Bolt.sat.
const char* const kFrame = "# Model units in millimeters \n%UNIT%\n# Assembly root \n"
                           "Type = 0\nInstanceName = Frame-1\nSubAssemblyName = Frame\nEnd = 1\n\n"
                           "Type = 1\nInstanceName = Bolt-1\nSubAssemblyName = Bolt.sat\nColor = {1.,0.,0.}\n"
                           "Layer = Fasteners\nPosition = {10.,0.,0.}\nEnd = 0\n\n"
                           "Type = 1\nInstanceName = Bolt-2\nSubAssemblyName = Bolt.sat\nEnd = 0\n\n"
                           "Type = 1\nInstanceName = Plate-1\nSubAssemblyName = Plate.sat\nEnd = 1\n\n\n";

std::string WithUnit(const char* text, const char* unit)
{
    std::string s(text);
    // Only the first placeholder is replaced, and the text must hold one: find would otherwise
    // give npos and replace would throw.
    s.replace(s.find("%UNIT%"), 6, unit);
    return s;
}

TEST_F(KxasmFILEtest, PartsAreReadOnceAndPlaced)
{
    Write("frame.saa", WithUnit(kFrame, "1."));
    Write("frame_Bolt.sat", "0 0 0\n1 0 0\n");
    Write("frame_Plate.sat", "5 5 5\n");
    KxdbMODEL model;
    const auto tops = Read(model, "frame.saa");
    ASSERT_EQ(tops.size(), 1u);
    KxdbINSTANCE* frame = Inst(tops[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FullName(), u"Frame-1");
    ASSERT_NE(frame->Group(), nullptr);
    ASSERT_EQ(frame->Group()->Members().size(), 3u);
    KxdbINSTANCE* bolt1 = Child(frame, 0);
    KxdbINSTANCE* bolt2 = Child(frame, 1);
    ASSERT_TRUE(bolt1 && bolt2);
    // Both records name Bolt.sat, so they must share one definition. Comparing the pointers proves
    // the sharing, and the read count of 1 below proves the file was not read again and thrown
    // away.
    EXPECT_EQ(bolt1->Group(), bolt2->Group());
    EXPECT_EQ(bolt1->Group()->Members().size(), 2u);
    EXPECT_EQ(reads["frame_Bolt.sat"], 1);
    EXPECT_EQ(reads["frame_Plate.sat"], 1);
    ASSERT_NE(bolt1->Xform(), nullptr);
    // Elements 12, 13 and 14 of the matrix hold the x, y and z shift. Bolt-2 has no Position line
    // and must get no matrix at all, not an identity one.
    EXPECT_EQ(bolt1->Xform()->m[12], 10.0);
    EXPECT_EQ(bolt2->Xform(), nullptr);
    ASSERT_EQ(bolt1->Layers().size(), 1u);
    EXPECT_EQ(bolt1->Layers()[0]->Name(), u"Fasteners");
    // The colour is stored for a path of occurrences, so it must be asked for with the instances
    // above the bolt. The path holds the frame alone; the bolt itself is not pushed.
    KxdrawPATH path;
    path.Push(frame);
    Kxcolor* c = bolt1->GetPathColor(&path);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->rgba[0], 1.f);
    EXPECT_EQ(bolt2->GetPathColor(&path), nullptr);
    // Only the top-level occurrence stays in the entity table.
    int32_t registered = 0;
    // Slots of the table can be null, so the filled ones are counted instead of taking TableCount.
    // The bolts, the plate and the points belong to their groups by now, which leaves Frame-1.
    for (int32_t i = 0; i < model.TableCount(); ++i)
        registered += model.EntAt(i) != nullptr;
    EXPECT_EQ(registered, 1);
}

// One row gives the text of the unit line, the unit the model must end up with, and the x shift
// expected for Bolt-1, whose record says 10.
struct UNITscaleCASE {
    const char* unit;
    KxlenUNIT::Base base;
    KxlenUNIT::Prefix prefix;
    double position; // of Bolt-1 read back
};

TEST_F(KxasmFILEtest, UnitLineSetsTheUnitOrScales)
{
    // A value that matches a known unit sets that unit and leaves the numbers alone: 25.4 gives
    // inches and the shift stays 10. A value that matches none keeps millimetres and scales the
    // lengths, so 3.7 turns 10 into 37. Zero scales nothing, and a negative value leaves the unit
    // undetermined.
    const UNITscaleCASE cases[] = {
        {"25.4", KxlenUNIT::kInches, KxlenUNIT::kNoPrefix, 10},
        {"1000", KxlenUNIT::kMeters, KxlenUNIT::kNoPrefix, 10},
        {"3.7", KxlenUNIT::kMeters, KxlenUNIT::kMilli, 37},
        {"1.05", KxlenUNIT::kMeters, KxlenUNIT::kMilli, 10}, // too close to 1 to scale
        {"0", KxlenUNIT::kMeters, KxlenUNIT::kMilli, 10},
        {"-5", KxlenUNIT::kUndetermined, KxlenUNIT::kNoPrefix, 10},
    };
    Write("frame_Bolt.sat", "0 0 0\n");
    Write("frame_Plate.sat", "5 5 5\n");
    for (const UNITscaleCASE& c : cases) {
        SCOPED_TRACE(c.unit);
        Write("frame.saa", WithUnit(kFrame, c.unit));
        KxdbMODEL model;
        const auto tops = Read(model, "frame.saa");
        ASSERT_EQ(tops.size(), 1u);
        EXPECT_EQ(model.Unit().base, c.base);
        // The prefix has no meaning without a base unit, so it is not compared for the negative
        // row.
        if (c.base != KxlenUNIT::kUndetermined) {
            EXPECT_EQ(model.Unit().prefix, c.prefix);
        }
        KxdbINSTANCE* bolt1 = Child(Inst(tops[0]), 0);
        ASSERT_TRUE(bolt1 && bolt1->Xform());
        // Scaling by 3.7 is done in binary floating point, so an exact comparison with 37 could
        // miss by a rounding step.
        EXPECT_NEAR(bolt1->Xform()->m[12], c.position, 1e-12);
    }
}

TEST_F(KxasmFILEtest, NamesLeavingTheFolderAreRefused)
{
    // The names cover a parent folder, a subfolder, a drive prefix and a backslash. The last two
    // must be refused here too, although this platform would take both characters as part of an
    // ordinary file name.
    const char* const names[] = {"../frame_Bolt.sat", "sub/Bolt.sat", "C:Bolt.sat", "sub\\Bolt.sat"};
    fs::create_directories(dir / "sub");
    Write("frame_Bolt.sat", "0 0 0\n");
    Write("sub/Bolt.sat", "0 0 0\n");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Messages and counts pile up in the fixture, so both are cleared per name; otherwise the
        // refusal of the first name would satisfy the checks for the others.
        pane.lines.clear();
        reads.clear();
        Write("list.saa",
              std::string("1.\nType = 3\nInstanceName = A\nSubAssemblyName = ") + name + "\nEnd = 1\n");
        KxdbMODEL model;
        const auto tops = Read(model, "list.saa");
        EXPECT_TRUE(tops.empty()); // the occurrence has nothing and goes
        // The reader counts before it opens, so an empty map means it was not even called for the
        // refused name.
        EXPECT_TRUE(reads.empty());
        EXPECT_TRUE(AnyLineHas(u"outside the folder"));
    }
}

TEST_F(KxasmFILEtest, ABadRecordKeepsTheTreesBeforeIt)
{
    Write("list_Bolt.sat", "0 0 0\n");
    // End = 7 is neither 0 nor 1, and it sits in the second tree after its root has already been
    // accepted. That whole tree must go, while Good, which was complete before it, stays.
    Write("list.saa", "1.\nType = 3\nInstanceName = Good\nSubAssemblyName = Bolt.sat\nEnd = 0\n"
                      "Type = 0\nInstanceName = Bad\nSubAssemblyName = Sub\nEnd = 1\n"
                      "Type = 1\nInstanceName = Child\nSubAssemblyName = Bolt.sat\nEnd = 7\n");
    KxdbMODEL model;
    const auto tops = Read(model, "list.saa");
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(tops[0]->FullName(), u"Good");
    // The expected text is the Japanese message for an invalid value. The read still succeeds,
    // because Read itself expects that.
    EXPECT_TRUE(AnyLineHas(u"無効な値"));
    int32_t registered = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        registered += model.EntAt(i) != nullptr;
    // Exactly one filled slot shows that the abandoned tree left no half-built instance behind in
    // the model.
    EXPECT_EQ(registered, 1);
}

TEST_F(KxasmFILEtest, MissingUnitAndMissingFileAreErrors)
{
    // The list starts straight with a record where the unit value is due. The reader is left empty
    // in these calls, so they must fail before a part is to be read.
    Write("nounit.saa", "Type = 3\nInstanceName = A\nSubAssemblyName = Bolt.sat\nEnd = 1\n");
    KxdbMODEL model;
    KxreadRESULT result;
    KxpendingNAMES names;
    EXPECT_FALSE(KxAsmReadAssembly(KxFT_ACIS, model, (dir / "nounit.saa").u16string(), {}, result, names));
    EXPECT_TRUE(AnyLineHas(u"ファイル・フォーマット・エラー"));
    EXPECT_FALSE(KxAsmReadAssembly(KxFT_ACIS, model, (dir / "none.saa").u16string(), {}, result, names));
    EXPECT_TRUE(result.newEnts.empty());
    std::vector<int64_t> sizes;
    EXPECT_FALSE(KxAsmCollectPartFiles(KxFT_ACIS, (dir / "none.saa").u16string(), sizes));
}

// The list itself meets the rule of its parts: a pipe or a device is refused with the reason and
// never opened (a pipe without a writer would hold the read for ever).
TEST_F(KxasmFILEtest, AListThatIsNoRegularFileIsRefused)
{
    ASSERT_EQ(::mkfifo((dir / "pipe.saa").c_str(), 0600), 0);
    // The link itself looks harmless; what counts is the device it points to, which would deliver
    // zeros without end. The check must therefore follow links.
    fs::create_symlink("/dev/zero", dir / "zero.saa");
    for (const char* list : {"pipe.saa", "zero.saa"}) {
        SCOPED_TRACE(list);
        KxdbMODEL model;
        KxreadRESULT result;
        KxpendingNAMES names;
        EXPECT_FALSE(KxAsmReadAssembly(KxFT_ACIS, model, (dir / list).u16string(), {}, result, names));
        EXPECT_TRUE(AnyLineHas(u"not a regular file"));
        EXPECT_TRUE(result.newEnts.empty());
        std::vector<int64_t> sizes;
        // Collecting the part files opens the list as well, so it has to refuse the same kinds of
        // file and leave the sizes empty.
        EXPECT_FALSE(KxAsmCollectPartFiles(KxFT_ACIS, (dir / list).u16string(), sizes));
        EXPECT_TRUE(sizes.empty());
    }
}

TEST_F(KxasmFILEtest, CollectListsEachPartFileOnce)
{
    Write("frame.saa", WithUnit(kFrame, "1."));
    Write("frame_Bolt.sat", "0 0 0\n1 0 0\n");
    std::vector<int64_t> sizes;
    ASSERT_TRUE(KxAsmCollectPartFiles(KxFT_ACIS, (dir / "frame.saa").u16string(), sizes));
    // The two lines of the bolt file have 6 bytes each, hence 12. Its second record adds no entry,
    // and the vector comparison also fixes the order to that of first mention.
    EXPECT_EQ(sizes, (std::vector<int64_t>{12, 1})); // the bolt's bytes; the missing plate counts 1
}

TEST_F(KxasmFILEtest, NestingIsLimited)
{
    // Each level is the last child of the one before (End = 1), so the records form a single
    // chain, 5 levels longer than the limit before the part is added at the bottom. Type is 0 for
    // the root and 2 for the assemblies below it.
    std::string text = "1.\n";
    for (int i = 0; i < kAsmMaxDepth + 5; ++i)
        text += "Type = " + std::string(i == 0 ? "0" : "2") + "\nInstanceName = L" + std::to_string(i) +
                "\nSubAssemblyName = S" + std::to_string(i) + "\nEnd = 1\n";
    text += "Type = 1\nSubAssemblyName = Bolt.sat\nEnd = 1\n";
    Write("frame_Bolt.sat", "0 0 0\n");
    Write("deep.saa", text);
    KxdbMODEL model;
    // Read expects success, so nesting too deeply is reported and the tree dropped without failing
    // the whole list.
    EXPECT_TRUE(Read(model, "deep.saa").empty());
    EXPECT_TRUE(AnyLineHas(u"nests too deep"));
}

TEST_F(KxasmFILEtest, RepeatedSubAssemblyTakesOnlyColoursFromItsRecords)
{
    Write("list_Bolt.sat", "0 0 0\n");
    // Sub appears twice with different contents. The first tree defines it, with the bolt at x =
    // 1; under S2 only the green of B2 is taken, while its name and the position {9,9,9} are
    // ignored.
    Write("list.saa", "1.\nType = 0\nInstanceName = Top\nSubAssemblyName = Top\nEnd = 1\n"
                      "Type = 2\nInstanceName = S1\nSubAssemblyName = Sub\nEnd = 0\n"
                      "Type = 1\nInstanceName = B1\nSubAssemblyName = Bolt.sat\nPosition = {1,0,0}\nEnd = 1\n"
                      "Type = 2\nInstanceName = S2\nSubAssemblyName = Sub\nPosition = {0,5,0}\nEnd = 1\n"
                      "Type = 1\nInstanceName = B2\nSubAssemblyName = Bolt.sat\nColor = {0,1,0}\n"
                      "Position = {9,9,9}\nEnd = 1\n");
    KxdbMODEL model;
    const auto tops = Read(model, "list.saa");
    ASSERT_EQ(tops.size(), 1u);
    KxdbINSTANCE* top = Inst(tops[0]);
    KxdbINSTANCE* s1 = Child(top, 0);
    KxdbINSTANCE* s2 = Child(top, 1);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->Group(), s2->Group());
    ASSERT_NE(s2->Xform(), nullptr);
    EXPECT_EQ(s2->Xform()->m[13], 5.0);
    // S1 and S2 share one group, so this bolt is also the child of S2. That is why it can be asked
    // below for its colour along the path Top, S2.
    KxdbINSTANCE* b = Child(s1, 0);
    ASSERT_TRUE(b && b->Xform());
    EXPECT_EQ(b->Xform()->m[12], 1.0); // the second tree's placement is not taken
    KxdrawPATH p2;
    p2.Push(top);
    p2.Push(s2);
    ASSERT_NE(b->GetPathColor(&p2), nullptr);
    EXPECT_FLOAT_EQ(b->GetPathColor(&p2)->rgba[1], 1.f);
    EXPECT_EQ(reads["list_Bolt.sat"], 1);
}

// ---- writing ---------------------------------------------------------------------------------

TEST(KxasmPARTnames, CleanedNames)
{
    // Outer blanks and characters such as / : < > are dropped, while inner blanks stay. When
    // nothing usable is left, the name becomes NoName and a number that equals the sum of the
    // character codes: 46 + 46 = 92 for two dots, 60 + 62 = 122 for the angle brackets, 0 for an
    // empty name.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"  Wheel ", u"Wheel"}, {u"a/b:c", u"abc"},    {u"Top Surfaces", u"Top Surfaces"},
        {u"..", u"NoName92"},    {u"<>", u"NoName122"}, {u"", u"NoName0"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(KxAcisCleanPartName(in), want);
}

class KxasmWRITEtest : public KxasmFILEtest
{
  protected:
    void SetUp() override
    {
        KxasmFILEtest::SetUp();
        KxAcisRegisterDrawingTypes();
        saved = KxGetTransOptions();
    }
    void TearDown() override
    {
        // The options are shared by the whole process, so they are put back even though a test may
        // have ended early on a failed assertion; TearDown still runs then.
        KxGetTransOptions() = saved;
        KxasmFILEtest::TearDown();
    }
    // Reads a description back with the ACIS reader.
    std::vector<KxrPTR<KxdbTOPent>> ReadBack(KxdbMODEL& model, const std::string& saa)
    {
        const KxpartREADER reader = [](const KxioCONTEXT&, KxdbMODEL& m, const std::u16string& path,
                                       std::u16string_view, KxreadRESULT& result, KxpendingNAMES&) {
            return KxAcisReadFile(KxGlobalIoContext(), m, path, result);
        };
        KxreadRESULT result;
        KxpendingNAMES names;
        EXPECT_TRUE(KxAsmReadAssembly(KxFT_ACIS, model, (dir / saa).u16string(), reader, result, names));
        KxApplyPendingNames(names, model.NameTable());
        return std::move(result.newEnts);
    }
    KxtransOPTIONS saved;
};

// Two definitions whose names clean to the same part name, and an assembly placed twice at the
// top level: unique part files, and the second tree keeps its child placements.
TEST_F(KxasmWRITEtest, CollidingNamesAndARepeatedAssemblyRoundTrip)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    KxrPTR<KxdbINSTgroup> a(new KxdbINSTgroup(model.NameTable(), u"Part:A"));
    KxrPTR<KxdbINSTgroup> b(new KxdbINSTgroup(model.NameTable(), u"Part/A"));
    KxrPTR<KxdbTOPent> pa(new KxdbTOPpt(1, 2, 3, &model, u"pa"));
    KxrPTR<KxdbTOPent> pb(new KxdbTOPpt(4, 5, 6, &model, u"pb"));
    // The group takes the point before the model lets go of it, so it is owned throughout. The
    // release matters for the export: a point still held by the model would count as top-level
    // geometry besides being part of the definition.
    a->AddEnt(pa.get());
    model.ReleaseEnt(pa.get());
    b->AddEnt(pb.get());
    model.ReleaseEnt(pb.get());
    KxrPTR<KxdbINSTgroup> asmDef(new KxdbINSTgroup(model.NameTable(), u"Pair"));
    KxrPTR<KxdbINSTANCE> ia(new KxdbINSTANCE(a.get(), &model, u"IA"));
    ia->SetXform(std::make_unique<KxviewMATRIX>(7.0, 0.0, 0.0));
    KxrPTR<KxdbINSTANCE> ib(new KxdbINSTANCE(b.get(), &model, u"IB"));
    asmDef->AddEnt(ia.get());
    model.ReleaseEnt(ia.get());
    asmDef->AddEnt(ib.get());
    model.ReleaseEnt(ib.get());
    KxrPTR<KxdbINSTANCE> t1(new KxdbINSTANCE(asmDef.get(), &model, u"T1"));
    KxrPTR<KxdbINSTANCE> t2(new KxdbINSTANCE(asmDef.get(), &model, u"T2"));
    t2->SetXform(std::make_unique<KxviewMATRIX>(0.0, 50.0, 0.0));
    // Belongs to no instance. The read back must give T1 and T2 alone, so this point must not turn
    // up as an occurrence in the list.
    KxrPTR<KxdbTOPent> loose(new KxdbTOPpt(9, 9, 9, &model, u"loose"));

    ASSERT_TRUE(KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "car.sat").u16string(), false).OkP());
    EXPECT_TRUE(fs::exists(dir / "car.sat"));
    EXPECT_TRUE(fs::exists(dir / "car_PartA.sat"));
    // Part:A and Part/A both clean to PartA, so the second definition gets _2 instead of
    // overwriting the file of the first.
    EXPECT_TRUE(fs::exists(dir / "car_PartA_2.sat"));
    ASSERT_TRUE(fs::exists(dir / "car.saa"));
    std::ifstream in(dir / "car.saa");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t positions = 0;
    for (size_t at = text.find("Position = {7.,0.,0.}"); at != std::string::npos;
         at = text.find("Position = {7.,0.,0.}", at + 1))
        ++positions;
    // The shift of IA must be written below T1 and again below T2, although both place the same
    // definition. One match would mean the second tree lost its child placements.
    EXPECT_EQ(positions, 2u) << text;

    KxdbMODEL back;
    const auto tops = ReadBack(back, "car.saa");
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[0]->FullName(), u"T1");
    EXPECT_EQ(tops[1]->FullName(), u"T2");
    KxdbINSTANCE* r1 = Inst(tops[0]);
    KxdbINSTANCE* r2 = Inst(tops[1]);
    ASSERT_TRUE(r1 && r2 && r2->Xform());
    EXPECT_EQ(r2->Xform()->m[13], 50.0);
    for (KxdbINSTANCE* r : {r1, r2}) {
        KxdbINSTANCE* ra = Child(r, 0);
        KxdbINSTANCE* rb = Child(r, 1);
        ASSERT_TRUE(ra && rb);
        EXPECT_EQ(ra->FullName(), u"IA");
        EXPECT_EQ(rb->FullName(), u"IB");
        ASSERT_NE(ra->Xform(), nullptr);
        EXPECT_EQ(ra->Xform()->m[12], 7.0);
        ASSERT_TRUE(ra->Group() && rb->Group());
        // The two definitions must stay apart after the round trip. The x value 1 checked below
        // comes from the point of Part:A, so it also shows that the files were not swapped.
        EXPECT_NE(ra->Group(), rb->Group());
        ASSERT_EQ(ra->Group()->Members().size(), 1u);
        ASSERT_EQ(rb->Group()->Members().size(), 1u);
        const auto* p = dynamic_cast<const KxdbTOPpt*>(ra->Group()->Members()[0].get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Pt()[0], 1.0);
    }
}

// A part file that cannot be written makes the export fail; the other files are still written and
// the one in the way is left as it was.
TEST_F(KxasmWRITEtest, AFailedPartFileFailsTheExport)
{
    KxdbMODEL model;
    KxrPTR<KxdbINSTgroup> g(new KxdbINSTgroup(model.NameTable(), u"Wheel"));
    KxrPTR<KxdbTOPent> p(new KxdbTOPpt(1, 2, 3, &model));
    g->AddEnt(p.get());
    model.ReleaseEnt(p.get());
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(g.get(), &model, u"W1"));
    // A folder takes the name of the part file, and the entry inside keeps it from being empty, so
    // it can be neither opened for writing nor replaced by a plain remove or rename.
    fs::create_directories(dir / "car_Wheel.sat" / "in the way");
    EXPECT_FALSE(KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "car.sat").u16string(), false).OkP());
    EXPECT_TRUE(fs::is_directory(dir / "car_Wheel.sat"));
    EXPECT_TRUE(fs::exists(dir / "car.sat"));
    EXPECT_TRUE(fs::exists(dir / "car.saa"));
    // The same model exports without trouble under another name, because car2_Wheel.sat is free.
    // This ties the failure to the blocked file and shows that the failed export left the model
    // usable.
    EXPECT_TRUE(KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "car2.sat").u16string(), false).OkP());
    EXPECT_FALSE(
        KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "no such folder" / "car.sat").u16string(), false)
            .OkP());
}

TEST_F(KxasmWRITEtest, LayeredFilesWriteOneFilePerLayer)
{
    KxdbMODEL model;
    KxrPTR<KxdbTOPent> p1(new KxdbTOPpt(1, 0, 0, &model));
    KxrPTR<KxdbTOPent> p2(new KxdbTOPpt(2, 0, 0, &model));
    KxrPTR<KxdbTOPent> p3(new KxdbTOPpt(3, 0, 0, &model));
    // Membership is set on both sides, in the layer and in the entity. The third point gets no
    // layer and must land in the file ending in _no_set.
    model.GetLayer(u"Top Surfaces")->AddMember(p1.get());
    p1->AddLayer(model.GetLayer(u"Top Surfaces"));
    model.GetLayer(u"Ribs")->AddMember(p2.get());
    p2->AddLayer(model.GetLayer(u"Ribs"));
    ASSERT_TRUE(
        KxAcisWriteFilesBatch(KxGlobalIoContext(), model, (dir / "car.sab").u16string(), false).OkP());
    // The batch form splits the model by layer, so no file with the plain name may appear beside
    // the split ones.
    EXPECT_FALSE(fs::exists(dir / "car.sab"));
    EXPECT_TRUE(fs::exists(dir / "car_Top Surfaces.sab"));
    EXPECT_TRUE(fs::exists(dir / "car_Ribs.sab"));
    EXPECT_TRUE(fs::exists(dir / "car_no_set.sab"));
    KxdbMODEL back;
    const auto tops = ReadBack(back, "car.saa");
    ASSERT_EQ(tops.size(), 1u);
    ASSERT_NE(Inst(tops[0])->Group(), nullptr);
    // One top-level occurrence holds one child per written file: two layers and the rest without a
    // layer make 3.
    EXPECT_EQ(Inst(tops[0])->Group()->Members().size(), 3u);

    // An empty model has no unit: it counts in inches, as the part files' headers take it.
    KxdbMODEL empty;
    ASSERT_TRUE(
        KxAcisWriteFilesBatch(KxGlobalIoContext(), empty, (dir / "none.sat").u16string(), false).OkP());
    std::ifstream in(dir / "none.saa");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The full text is compared, so an empty model must still give a valid list: the unit line
    // with 25.4 and the heading, with no record after them.
    EXPECT_EQ(text, "# Model units in millimeters \n25.4\n# Assembly root \n");
}

} // namespace

// ---- ACIS assembly files ---------------------------------------------------------------------

namespace
{

// A bolt placed twice in a pair, the pair placed twice at the top level (the second moved and
// coloured), and the second bolt of the pair red along the first top-level occurrence only.
struct PAIRmodel {
    // Declared before the instances because members are destroyed in reverse order: t2 and t1 are
    // released while the model they were created in still exists.
    KxdbMODEL model;
    KxrPTR<KxdbINSTANCE> t1, t2;
    // A model whose unit is undetermined when asked (a mesh read from a file without units).
    explicit PAIRmodel(bool millimetres = true)
    {
        if (millimetres)
            model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        KxrPTR<KxdbINSTgroup> bolt(new KxdbINSTgroup(model.NameTable(), u"Bolt"));
        KxrPTR<KxdbTOPent> p(new KxdbTOPpt(1, 2, 3, &model, u"tip"));
        bolt->AddEnt(p.get());
        model.ReleaseEnt(p.get());
        KxrPTR<KxdbINSTgroup> pair(new KxdbINSTgroup(model.NameTable(), u"Pair"));
        for (int i = 0; i < 2; ++i) {
            KxrPTR<KxdbINSTANCE> b(new KxdbINSTANCE(bolt.get(), &model, i ? u"B2" : u"B1"));
            // Gives B1 a shift of 0 and B2 a shift of 10, so the two placements of the same bolt
            // can be told apart.
            b->SetXform(std::make_unique<KxviewMATRIX>(10.0 * i, 0.0, 0.0));
            pair->AddEnt(b.get());
            model.ReleaseEnt(b.get());
        }
        t1.reset(new KxdbINSTANCE(pair.get(), &model, u"T1"));
        t2.reset(new KxdbINSTANCE(pair.get(), &model, u"T2"));
        t2->SetXform(std::make_unique<KxviewMATRIX>(0.0, 0.0, 25.0));
        t2->SetColor(KxGetColorTable().FindOrAdd(0, 0, 1, 0.0001, 1));
        KxdrawPATH path;
        path.Push(t1.get());
        // T1 and T2 share the pair, so B2 is one object seen along two paths. The path holding T1
        // alone makes it red there and leaves it without a path colour under T2.
        B(t1.get(), 1)->SetPathColor(&path, KxGetColorTable().FindOrAdd(1, 0, 0, 0.0001, 1));
    }
    // Does not check top, its group or the index, so callers must have made sure of them; the
    // round-trip test asserts the member count first.
    static KxdbINSTANCE* B(KxdbINSTANCE* top, size_t i)
    {
        return dynamic_cast<KxdbINSTANCE*>(top->Group()->Members()[i].get());
    }
};

} // namespace

// A model whose unit is undetermined counts in inches, as the part files' headers say: its list
// holds 25.4 millimetres a unit and reads back in inches at its size.
TEST_F(KxasmWRITEtest, AssemblyFilesRoundTripTheirTreeAndColours)
{
    struct FILEcase {
        const char* name;
        bool millimetres;
    };
    // Covers both file kinds with and without a unit. The upper-case ending must be written and
    // read just like the lower-case one.
    for (const FILEcase& c : {FILEcase{"pair.asat", true}, FILEcase{"pair.ASAB", true},
                              FILEcase{"nounit.asat", false}, FILEcase{"nounit.asab", false}}) {
        SCOPED_TRACE(c.name);
        PAIRmodel source(c.millimetres);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(KxAcisWriteAssembly(KxGlobalIoContext(), source.model, file.u16string()).OkP());
        KxdbMODEL back;
        KxreadRESULT result;
        KxpendingNAMES names;
        ASSERT_TRUE(KxAcisReadAssemblyFile(KxGlobalIoContext(), back, file.u16string(), result, names).OkP());
        // The source without a unit must come back with inches set and not as undetermined,
        // because the list states a definite size per unit.
        EXPECT_EQ(back.Unit().base, c.millimetres ? KxlenUNIT::kMeters : KxlenUNIT::kInches);
        EXPECT_EQ(back.Unit().prefix, c.millimetres ? KxlenUNIT::kMilli : KxlenUNIT::kNoPrefix);
        KxApplyPendingNames(names, back.NameTable());
        ASSERT_EQ(result.newEnts.size(), 2u);
        auto* t1 = Inst(result.newEnts[0]);
        auto* t2 = Inst(result.newEnts[1]);
        ASSERT_TRUE(t1 && t2);
        EXPECT_EQ(t1->FullName(), u"T1");
        EXPECT_EQ(t2->FullName(), u"T2");
        EXPECT_EQ(t1->Group(), t2->Group()); // one model, placed twice
        EXPECT_EQ(t1->Xform(), nullptr);
        ASSERT_NE(t2->Xform(), nullptr);
        EXPECT_EQ(t2->Xform()->m[14], 25.0);
        ASSERT_NE(t2->OwnColor(), nullptr);
        EXPECT_FLOAT_EQ(t2->OwnColor()->rgba[2], 1.f);
        EXPECT_EQ(t1->OwnColor(), nullptr);
        ASSERT_EQ(t1->Group()->Members().size(), 2u);
        KxdbINSTANCE* b1 = PAIRmodel::B(t1, 0);
        KxdbINSTANCE* b2 = PAIRmodel::B(t1, 1);
        ASSERT_TRUE(b1 && b2);
        EXPECT_EQ(b1->FullName(), u"B1");
        EXPECT_EQ(b2->FullName(), u"B2");
        EXPECT_EQ(b1->Group(), b2->Group());
        ASSERT_NE(b2->Xform(), nullptr);
        EXPECT_EQ(b2->Xform()->m[12], 10.0);
        ASSERT_EQ(b1->Group()->Members().size(), 1u);
        const auto* tip = dynamic_cast<const KxdbTOPpt*>(b1->Group()->Members()[0].get());
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->Pt()[2], 3.0);
        KxdrawPATH p1, p2;
        p1.Push(t1);
        p2.Push(t2);
        ASSERT_NE(b2->GetPathColor(&p1), nullptr);
        EXPECT_FLOAT_EQ(b2->GetPathColor(&p1)->rgba[0], 1.f);
        // The blue of T2 is its own colour and must not be reported as a path colour of the bolt
        // below it; the red must not leak over from T1 either.
        EXPECT_EQ(b2->GetPathColor(&p2), nullptr);
        EXPECT_EQ(b1->GetPathColor(&p1), nullptr);
    }
}

// Models are referred to by their index from 0, and names carry their length in front, as in 2:ab.
// Each reference in the loop file carries a 16-number identity matrix. Following the references
// without a check would go 0, 1, 0, 1 and never end.
TEST_F(KxasmWRITEtest, AssemblyFileReferencesThatLoopAreLeftOut)
{
    // Model 0 places model 1, which places model 0 again.
    std::ofstream(dir / "loop.asat") << "Kx_ASSEMBLY_MODEL_LIST 1\nunit 1\nmodels 2\n"
                                        "1:A 1 0: refs 1\n1 2:ab 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                                        "1:B 1 0: refs 1\n0 2:ba 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                                        "tops 1\n0 1:T 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 colours 0\nend\n";
    KxdbMODEL back;
    KxreadRESULT result;
    KxpendingNAMES names;
    // A loop costs the reference that closes it, not the file: the read reports success together
    // with the message.
    ASSERT_TRUE(
        KxAcisReadAssemblyFile(KxGlobalIoContext(), back, (dir / "loop.asat").u16string(), result, names)
            .OkP());
    EXPECT_TRUE(AnyLineHas(u"places a model in itself"));
    EXPECT_TRUE(result.newEnts.empty()); // nothing but empty assemblies: pruned

    std::ofstream(dir / "bad.asat") << "Kx_ASSEMBLY_MODEL_LIST 1\nunit 1\nmodels 1\n1:A 1 99999999: refs 0\n";
    // The model claims 99999999 bytes of part data in a file of under a hundred. The length must
    // be held against the file's size and the read must fail, unlike the loop above.
    EXPECT_FALSE(
        KxAcisReadAssemblyFile(KxGlobalIoContext(), back, (dir / "bad.asat").u16string(), result, names)
            .OkP());
    EXPECT_TRUE(AnyLineHas(u"longer than the file"));
}
