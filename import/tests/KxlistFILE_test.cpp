// Assembly lists read into a model with a stand-in part reader: each part file (".prt") holds one
// point per line "x y z".
#include "import/KxlistFILE.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "platform/KxwideTEXT.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"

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

// Extensions are listed without the dot and in lower case; matching ignores case, while the part
// reader is handed the extension with its dot (".prt").
const KxlistPARTS kParts{.extensions = {u"prt", u"part"}};

// Gives each test an empty folder, the captured message lines and a count of part reads. The test
// framework builds a new fixture object per test, so reads starts empty each time.
class KxlistFILEtest : public KxmsgCAPTUREtest
{
  protected:
    void SetUp() override
    {
        KxmsgCAPTUREtest::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder;
        // leftovers of an earlier process with the same id are removed next.
        dir = fs::temp_directory_path() / ("qr_list_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        KxmsgCAPTUREtest::TearDown();
    }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before a reader opens it. Writing to an existing name replaces its content.
    // A subfolder in name must already exist.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    // Looks through the lines captured so far, so a test that loops over cases must clear
    // pane.lines to tie a message to one case.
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
        const KxpartREADER reader = [this](const KxioCONTEXT&, KxdbMODEL& m, const std::u16string& path,
                                           std::u16string_view, KxreadRESULT& result, KxpendingNAMES&) {
            // Counted before the open, so an attempt on a missing file counts too. The key is the
            // bare file name, without the folder.
            ++reads[fs::path(path).filename().string()];
            std::ifstream in{fs::path(path)};
            if (!in)
                return KxOutcome(false);
            double x, y, z;
            // Stops at the first incomplete or non-numeric triple; an empty file gives no points
            // and still succeeds.
            while (in >> x >> y >> z)
                result.newEnts.emplace_back(new KxdbTOPpt(x, y, z, &m));
            return KxOutcome(true);
        };
        KxreadRESULT result;
        KxpendingNAMES names;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(KxReadGaveModelP(KxListReadAssembly(KxGlobalIoContext(), kParts, model,
                                                        (dir / list).u16string(), reader, result, names)));
        // Must follow the read, which fills names, and come before a test looks at FullName.
        KxApplyPendingNames(names, model.NameTable());
        // A member of a local is not moved implicitly, hence the explicit move. The points were
        // built with a pointer to the model, so callers declare the model before the returned
        // list, which is then destroyed first.
        return std::move(result.newEnts);
    }
    // Gives null for an empty pointer as well as for an entity that is not an instance.
    static KxdbINSTANCE* Inst(const KxrPTR<KxdbTOPent>& e) { return dynamic_cast<KxdbINSTANCE*>(e.get()); }
    // Gives null for a null parent, a parent without a group, an index past the end or a member
    // that is not an instance. Calls can therefore be nested and checked once at the end.
    static KxdbINSTANCE* Child(const KxdbINSTANCE* parent, size_t i)
    {
        return parent && parent->Group() && i < parent->Group()->Members().size()
                   ? dynamic_cast<KxdbINSTANCE*>(parent->Group()->Members()[i].get())
                   : nullptr;
    }

    fs::path dir;
    std::map<std::string, int> reads;
};

// End = 1 marks the last record among its siblings and End = 0 says another follows: the frame
// closes the top level, then Bolt-1 (0), Bolt-2 (0) and Plate-1 (1) become its three members. Part
// files carry the list's stem as a prefix, so Bolt.prt in frame.lst is read from frame_Bolt.prt.
const char* const kFrame = "# Model units in millimeters \n%UNIT%\n# Assembly root \n"
                           "Type = 0\nInstanceName = Frame-1\nSubAssemblyName = Frame\nEnd = 1\n\n"
                           "Type = 1\nInstanceName = Bolt-1\nSubAssemblyName = Bolt.prt\nColor = {1.,0.,0.}\n"
                           "Layer = Fasteners\nPosition = {10.,0.,0.}\nEnd = 0\n\n"
                           "Type = 1\nInstanceName = Bolt-2\nSubAssemblyName = Bolt.prt\nEnd = 0\n\n"
                           "Type = 1\nInstanceName = Plate-1\nSubAssemblyName = Plate.prt\nEnd = 1\n\n\n";

std::string WithUnit(const char* text, const char* unit)
{
    std::string s(text);
    // 6 is the length of "%UNIT%". A text without the placeholder makes find return npos, and
    // replace then throws.
    s.replace(s.find("%UNIT%"), 6, unit);
    return s;
}

TEST_F(KxlistFILEtest, PartsAreReadOnceAndPlaced)
{
    Write("frame.lst", WithUnit(kFrame, "1."));
    Write("frame_Bolt.prt", "0 0 0\n1 0 0\n");
    Write("frame_Plate.prt", "5 5 5\n");
    KxdbMODEL model;
    const auto tops = Read(model, "frame.lst");
    ASSERT_EQ(tops.size(), 1u);
    KxdbINSTANCE* frame = Inst(tops[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FullName(), u"Frame-1");
    ASSERT_NE(frame->Group(), nullptr);
    ASSERT_EQ(frame->Group()->Members().size(), 3u);
    KxdbINSTANCE* bolt1 = Child(frame, 0);
    KxdbINSTANCE* bolt2 = Child(frame, 1);
    ASSERT_TRUE(bolt1 && bolt2);
    // Both occurrences point at one shared group, which is why a single read of the bolt file is
    // enough.
    EXPECT_EQ(bolt1->Group(), bolt2->Group());
    EXPECT_EQ(bolt1->Group()->Members().size(), 2u);
    EXPECT_EQ(reads["frame_Bolt.prt"], 1);
    EXPECT_EQ(reads["frame_Plate.prt"], 1);
    ASSERT_NE(bolt1->Xform(), nullptr);
    // Elements 12 and 13 of the matrix hold the x and y of the placement; Position = {10.,0.,0.}
    // at unit 1 gives 10 here.
    EXPECT_EQ(bolt1->Xform()->m[12], 10.0);
    // A record without a Position gets no matrix at all, not an identity one.
    EXPECT_EQ(bolt2->Xform(), nullptr);
    ASSERT_EQ(bolt1->Layers().size(), 1u);
    EXPECT_EQ(bolt1->Layers()[0]->Name(), u"Fasteners");
    KxdrawPATH path;
    // The path holds the occurrences above the one being asked, so the frame is pushed and the
    // bolt is not.
    path.Push(frame);
    Kxcolor* c = bolt1->GetPathColor(&path);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->rgba[0], 1.f);
    EXPECT_EQ(bolt2->GetPathColor(&path), nullptr);
    // Only the top-level occurrence stays in the entity table.
    int32_t registered = 0;
    // Slots of the table can be null, so the occupied ones are counted instead of comparing
    // TableCount itself.
    for (int32_t i = 0; i < model.TableCount(); ++i)
        registered += model.EntAt(i) != nullptr;
    EXPECT_EQ(registered, 1);
}

struct UNITscaleCASE {
    const char* unit;
    KxlenUNIT::Base base;
    KxlenUNIT::Prefix prefix;
    double position; // of Bolt-1 read back
};

TEST_F(KxlistFILEtest, UnitLineSetsTheUnitOrScales)
{
    // The unit line gives millimetres per model unit. 25.4 and 1000 match inches and metres, so
    // the model takes that unit and the position stays 10. 3.7 matches none, so the model is in
    // millimetres and lengths are multiplied: 10 * 3.7 = 37. Zero leaves millimetres unscaled, and
    // a negative value leaves the unit undetermined.
    const UNITscaleCASE cases[] = {
        {"25.4", KxlenUNIT::kInches, KxlenUNIT::kNoPrefix, 10},
        {"1000", KxlenUNIT::kMeters, KxlenUNIT::kNoPrefix, 10},
        {"3.7", KxlenUNIT::kMeters, KxlenUNIT::kMilli, 37},
        {"1.05", KxlenUNIT::kMeters, KxlenUNIT::kMilli, 10}, // too close to 1 to scale
        {"0", KxlenUNIT::kMeters, KxlenUNIT::kMilli, 10},
        {"-5", KxlenUNIT::kUndetermined, KxlenUNIT::kNoPrefix, 10},
    };
    Write("frame_Bolt.prt", "0 0 0\n");
    Write("frame_Plate.prt", "5 5 5\n");
    for (const UNITscaleCASE& c : cases) {
        SCOPED_TRACE(c.unit);
        Write("frame.lst", WithUnit(kFrame, c.unit));
        // A new model per case, since the read sets the unit on the model and an earlier case must
        // not show through.
        KxdbMODEL model;
        const auto tops = Read(model, "frame.lst");
        ASSERT_EQ(tops.size(), 1u);
        EXPECT_EQ(model.Unit().base, c.base);
        // With an undetermined base the prefix is left unchecked.
        if (c.base != KxlenUNIT::kUndetermined) {
            EXPECT_EQ(model.Unit().prefix, c.prefix);
        }
        KxdbINSTANCE* bolt1 = Child(Inst(tops[0]), 0);
        ASSERT_TRUE(bolt1 && bolt1->Xform());
        EXPECT_NEAR(bolt1->Xform()->m[12], c.position, 1e-12);
    }
}

TEST_F(KxlistFILEtest, NamesLeavingTheFolderAreRefused)
{
    // One name for each way out of the folder: a parent step, a subfolder, a drive letter and a
    // backslash separator.
    const char* const names[] = {"../frame_Bolt.prt", "sub/Bolt.prt", "C:Bolt.prt", "sub\\Bolt.prt"};
    fs::create_directories(dir / "sub");
    Write("frame_Bolt.prt", "0 0 0\n");
    Write("sub/Bolt.prt", "0 0 0\n");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Cleared per name, so that each one has to produce its own message and its own lack of
        // reads.
        pane.lines.clear();
        reads.clear();
        Write("list.lst",
              std::string("1.\nType = 3\nInstanceName = A\nSubAssemblyName = ") + name + "\nEnd = 1\n");
        KxdbMODEL model;
        const auto tops = Read(model, "list.lst");
        EXPECT_TRUE(tops.empty()); // the occurrence has nothing and goes
        EXPECT_TRUE(reads.empty());
        EXPECT_TRUE(AnyLineHas(u"outside the folder"));
    }
}

TEST_F(KxlistFILEtest, ABadRecordKeepsTheTreesBeforeIt)
{
    Write("list_Bolt.prt", "0 0 0\n");
    // Good is a complete tree of one record. Bad then opens a second tree whose child carries End
    // = 7, which is neither 0 nor 1, so that whole tree is dropped, parent included. Read still
    // expects the outcome to count as having given a model.
    Write("list.lst", "1.\nType = 3\nInstanceName = Good\nSubAssemblyName = Bolt.prt\nEnd = 0\n"
                      "Type = 0\nInstanceName = Bad\nSubAssemblyName = Sub\nEnd = 1\n"
                      "Type = 1\nInstanceName = Child\nSubAssemblyName = Bolt.prt\nEnd = 7\n");
    KxdbMODEL model;
    const auto tops = Read(model, "list.lst");
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(tops[0]->FullName(), u"Good");
    // The message is matched in its Japanese wording, "invalid value".
    EXPECT_TRUE(AnyLineHas(u"無効な値"));
    // Counts what is left in the table: the dropped tree must leave no entity registered beside
    // Good.
    int32_t registered = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        registered += model.EntAt(i) != nullptr;
    EXPECT_EQ(registered, 1);
}

TEST_F(KxlistFILEtest, MissingUnitAndMissingFileAreErrors)
{
    // The first line is already a record, where the unit number is expected.
    Write("nounit.lst", "Type = 3\nInstanceName = A\nSubAssemblyName = Bolt.prt\nEnd = 1\n");
    KxdbMODEL model;
    KxreadRESULT result;
    KxpendingNAMES names;
    // The part reader is left empty because both reads here fail before a part is needed. They
    // share one result, so the check on newEnts below covers both.
    EXPECT_FALSE(KxReadGaveModelP(KxListReadAssembly(KxGlobalIoContext(), kParts, model,
                                                     (dir / "nounit.lst").u16string(), {}, result, names)));
    EXPECT_TRUE(AnyLineHas(u"ファイル・フォーマット・エラー"));
    EXPECT_FALSE(KxReadGaveModelP(KxListReadAssembly(KxGlobalIoContext(), kParts, model,
                                                     (dir / "none.lst").u16string(), {}, result, names)));
    EXPECT_TRUE(result.newEnts.empty());
    std::vector<int64_t> sizes;
    EXPECT_FALSE(KxListCollectPartFiles(kParts, (dir / "none.lst").u16string(), sizes));
}

// The list itself meets the rule of its parts: a pipe or a device is refused with the reason and
// never opened (a pipe without a writer would hold the read for ever).
TEST_F(KxlistFILEtest, AListThatIsNoRegularFileIsRefused)
{
    ASSERT_EQ(::mkfifo((dir / "pipe.lst").c_str(), 0600), 0);
    // The link has an ordinary list name but leads to a device that delivers bytes without end, so
    // the check has to look at the link's target.
    fs::create_symlink("/dev/zero", dir / "zero.lst");
    for (const char* list : {"pipe.lst", "zero.lst"}) {
        SCOPED_TRACE(list);
        KxdbMODEL model;
        KxreadRESULT result;
        KxpendingNAMES names;
        EXPECT_FALSE(KxReadGaveModelP(KxListReadAssembly(KxGlobalIoContext(), kParts, model,
                                                         (dir / list).u16string(), {}, result, names)));
        EXPECT_TRUE(AnyLineHas(u"not a regular file"));
        EXPECT_TRUE(result.newEnts.empty());
        std::vector<int64_t> sizes;
        EXPECT_FALSE(KxListCollectPartFiles(kParts, (dir / list).u16string(), sizes));
        EXPECT_TRUE(sizes.empty());
    }
}

TEST_F(KxlistFILEtest, CollectListsEachPartFileOnce)
{
    Write("frame.lst", WithUnit(kFrame, "1."));
    Write("frame_Bolt.prt", "0 0 0\n1 0 0\n");
    std::vector<int64_t> sizes;
    ASSERT_TRUE(KxListCollectPartFiles(kParts, (dir / "frame.lst").u16string(), sizes));
    // Two bolt records give one entry of 2 * 6 = 12 bytes, five characters and a newline per line.
    // Entries follow the order of first mention, and a missing file does not fail the call.
    EXPECT_EQ(sizes, (std::vector<int64_t>{12, 1})); // the bolt's bytes; the missing plate counts 1
}

TEST_F(KxlistFILEtest, NestingIsLimited)
{
    std::string text = "1.\n";
    // Every level has End = 1 and a name without an extension, so the next record becomes its only
    // child. This makes a single chain five levels past the limit, with a bolt at the bottom.
    for (int i = 0; i < kListMaxDepth + 5; ++i)
        text += "Type = " + std::string(i == 0 ? "0" : "2") + "\nInstanceName = L" + std::to_string(i) +
                "\nSubAssemblyName = S" + std::to_string(i) + "\nEnd = 1\n";
    text += "Type = 1\nSubAssemblyName = Bolt.prt\nEnd = 1\n";
    Write("frame_Bolt.prt", "0 0 0\n");
    Write("deep.lst", text);
    KxdbMODEL model;
    // The whole chain is dropped instead of being cut at the limit, yet the read still counts as
    // having given a model.
    EXPECT_TRUE(Read(model, "deep.lst").empty());
    EXPECT_TRUE(AnyLineHas(u"nests too deep"));
}

TEST_F(KxlistFILEtest, RepeatedSubAssemblyTakesOnlyColoursFromItsRecords)
{
    Write("list_Bolt.prt", "0 0 0\n");
    // S1 and S2 both name Sub. The first builds its contents from B1; the second reuses them, so
    // B2's record is read for its colour while its position {9,9,9} is ignored.
    Write("list.lst", "1.\nType = 0\nInstanceName = Top\nSubAssemblyName = Top\nEnd = 1\n"
                      "Type = 2\nInstanceName = S1\nSubAssemblyName = Sub\nEnd = 0\n"
                      "Type = 1\nInstanceName = B1\nSubAssemblyName = Bolt.prt\nPosition = {1,0,0}\nEnd = 1\n"
                      "Type = 2\nInstanceName = S2\nSubAssemblyName = Sub\nPosition = {0,5,0}\nEnd = 1\n"
                      "Type = 1\nInstanceName = B2\nSubAssemblyName = Bolt.prt\nColor = {0,1,0}\n"
                      "Position = {9,9,9}\nEnd = 1\n");
    KxdbMODEL model;
    const auto tops = Read(model, "list.lst");
    ASSERT_EQ(tops.size(), 1u);
    KxdbINSTANCE* top = Inst(tops[0]);
    KxdbINSTANCE* s1 = Child(top, 0);
    KxdbINSTANCE* s2 = Child(top, 1);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->Group(), s2->Group());
    ASSERT_NE(s2->Xform(), nullptr);
    EXPECT_EQ(s2->Xform()->m[13], 5.0);
    KxdbINSTANCE* b = Child(s1, 0);
    ASSERT_TRUE(b && b->Xform());
    EXPECT_EQ(b->Xform()->m[12], 1.0); // the second tree's placement is not taken
    // B2's colour belongs to the route through S2. The shared bolt object is found under S1 but
    // asked with the path Top, S2, and answers green (element 1 is 1).
    KxdrawPATH p2;
    p2.Push(top);
    p2.Push(s2);
    ASSERT_NE(b->GetPathColor(&p2), nullptr);
    EXPECT_FLOAT_EQ(b->GetPathColor(&p2)->rgba[1], 1.f);
    EXPECT_EQ(reads["list_Bolt.prt"], 1);
}

// A sub-assembly record names a part file when its extension is one the format's lists take, in
// any letter case; the others are assemblies of records.
TEST_F(KxlistFILEtest, ThePartExtensionsDecideWhatIsAPartFile)
{
    // The whole extension must match apart from case: an empty one or one with a trailing space is
    // not a part.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"prt", true}, {u"PRT", true}, {u"Part", true}, {u"sat", false}, {u"", false}, {u"prt ", false},
    };
    for (const auto& [ext, part] : cases)
        EXPECT_EQ(KxListAcceptsPartExtensionP(kParts, ext), part) << KxU16ToUtf8(ext);
    // a.PRT and c.part are parts and b.sat is an assembly, which makes two entries. Neither part
    // exists on disk, and each still gets its entry.
    Write("list.lst", "1.\nType = 2\nInstanceName = A\nSubAssemblyName = a.PRT\nEnd = 0\n"
                      "Type = 2\nInstanceName = B\nSubAssemblyName = b.sat\nEnd = 0\n"
                      "Type = 2\nInstanceName = C\nSubAssemblyName = c.part\nEnd = 1\n");
    std::vector<int64_t> sizes;
    ASSERT_TRUE(KxListCollectPartFiles(kParts, (dir / "list.lst").u16string(), sizes));
    EXPECT_EQ(sizes.size(), 2u);
    // The assignment inside the argument empties sizes before the call. With no extensions given
    // nothing is a part file, so the call succeeds and lists nothing.
    EXPECT_TRUE(KxListCollectPartFiles({}, (dir / "list.lst").u16string(), sizes = {}));
    EXPECT_TRUE(sizes.empty());
}

// The reader the descriptors hold passes the list's context on to the part reader.
TEST_F(KxlistFILEtest, TheReaderPassesItsContextToThePartReader)
{
    Write("frame.lst", WithUnit(kFrame, "1."));
    Write("frame_Bolt.prt", "0 0 0\n");
    Write("frame_Plate.prt", "5 5 5\n");
    const KxlistREADER list = KxListReader(kParts);
    ASSERT_TRUE(list.readAssembly && list.collectPartFiles);
    const KxioCONTEXT io = KxGlobalIoContext();
    int calls = 0;
    const KxpartREADER reader = [&](const KxioCONTEXT& partIo, KxdbMODEL& m, const std::u16string&,
                                    std::u16string_view ext, KxreadRESULT& result, KxpendingNAMES&) {
        ++calls;
        // Addresses are compared, so the very same message and progress objects must arrive, not
        // equal copies.
        EXPECT_EQ(&partIo.messages, &io.messages);
        EXPECT_EQ(&partIo.progress, &io.progress);
        EXPECT_EQ(ext, u".prt");
        result.newEnts.emplace_back(new KxdbTOPpt(0, 0, 0, &m));
        return KxOutcome(true);
    };
    KxdbMODEL model;
    KxreadRESULT result;
    KxpendingNAMES names;
    const KxioRESULT r = list.readAssembly(io, model, (dir / "frame.lst").u16string(), reader, result, names);
    EXPECT_EQ(r.status, KxioSTATUS::Whole);
    // Three part records but two distinct files, Bolt and Plate, so the reader runs twice.
    EXPECT_EQ(calls, 2);
    // The points made by the reader end up below the frame; the caller's list holds only the frame
    // occurrence.
    EXPECT_EQ(result.newEnts.size(), 1u);
}

} // namespace
