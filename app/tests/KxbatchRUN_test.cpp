/*
 * Drives the batch run from input files to output file and checks its exit code, its exact message
 * text and its progress records. Small test readers, writers and merge steps are put into the
 * global format table; KxBatchRun then reads, merges, applies pending names, and picks the writer
 * from the output name. The message stream, transfer options, progress meter, format table and
 * stitcher are process-wide, so BatchTest sets them before a test body and resets them after it.
 * The tests at the end call the naming, tolerance and import helpers directly, without that
 * fixture, and clean up the globals they change themselves.
 */
#include "app/KxbatchRUN.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/KxbatchOPTIONS.h"
#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/tests/KxtestFORMATS.h"
#include "app/KximportDRIVER.h"
#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtolDEFAULT.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "platform/KxfileTHROW.h"
#include "platform/KxwideTEXT.h"
#include "model/KxdbPOLYGON.h"

namespace
{

namespace fs = std::filesystem;

// The tag that PutErrorTag puts before a line: FailingReader sends "bad file" after it, and the
// expected text there is kErr + "bad file".
const std::string kErr = "[エラー]:";
const std::string kInfo = "[情報]:";

// A point-like top-level entity for the tests.
class TestEnt : public KxdbTOPent
{
  public:
    // Copy gives null and GetBox a box that takes in no point, so a TestEnt suits runs that
    // neither copy entities nor need their size. StlTriangleReader makes a real mesh for the test
    // that does need a size.
    explicit TestEnt(KxdbMODEL* m) : KxdbTOPent(3, m) {}
    KxdbTOPent* Copy(KxdbMODEL*) override { return nullptr; }
    KxgeomBOX GetBox(bool, const KxdrawPATH*) override { return KxgeomBOX(3); }
    void Transform(const KxviewMATRIX&) override {}
};

// The merge step of the tests: the entities stay as the reader made them.
bool KeepMerged(KxdbMODEL&, KxreadRESULT&, int32_t)
{
    return true;
}

// Gives a test its own folder, message buffer and pipe. Messages are compared as whole strings, so
// a test with several runs must empty the buffer between them.
class BatchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The global stream keeps writing into the fixture's buffer, so TearDown must reset it
        // before the fixture is destroyed.
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        KxResetTransOptions();
        KxResetProgMeter();
        KxGetProgMeter().ApplyCoreCount(1);
        KxRegisterStandInFormats();
        // No stitcher by default: MissingImportStepsFailLoudly relies on this to get its
        // "Stitching is not available" line.
        KxRegisterStitcher(nullptr);
        for (const int32_t type : {KxFT_IGES, KxFT_STEP})
            kxtest::SetMerge(type, KeepMerged);
        // mkdtemp overwrites the six X characters in place, so the string must be writable and dir
        // is taken from it after the call.
        std::string tmpl = (fs::temp_directory_path() / "qr_batch_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The read end is made non-blocking because the write end stays open in this same process:
        // a blocking read of an empty pipe would wait forever instead of ending the loop in
        // Records().
        ASSERT_EQ(::pipe(meterFds), 0);
        ::fcntl(meterFds[0], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override
    {
        KxResetMsgStream();
        KxResetTransOptions();
        KxResetProgMeter();
        KxRestoreFileTypeTable();
        KxRegisterStitcher(nullptr);
        ::close(meterFds[0]);
        ::close(meterFds[1]);
        // With an error code, remove_all reports a failed deletion there instead of throwing a
        // filesystem error out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::u16string Path(const char* name) const { return KxUtf8ToU16((dir / name).string()); }
    // Takes out what the pipe holds until read gives 0 or -1. Since reading empties the pipe, a
    // second call answers just the records written since the first, which lets the looped tests
    // check one run at a time.
    std::string Records()
    {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(meterFds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    // A meter record is four bytes: the percentage right-aligned in three characters, then a zero
    // byte. Rec(" 12") gives ' ', '1', '2', '\0'. The argument must have at least three
    // characters, as exactly three are copied.
    static std::string Rec(const char* three) { return std::string(three, 3) + std::string(1, '\0'); }
    // One input that reads an empty model: a native archive whose reader adds nothing. Answers
    // the line its read prints.
    std::string EmptyInput(KxbatchOPTIONS& o)
    {
        kxtest::SetReader(KxFT_QRN, [](KxdbMODEL&, const std::u16string&, std::u16string_view, KxreadRESULT&,
                                       KxpendingNAMES&) { return true; });
        // The file has to exist, though its content is not looked at here: a native input that
        // cannot be opened fails the run, as NativeInputThatCannotBeOpened shows.
        std::ofstream(dir / "in.qrn") << "x";
        o.inputFiles = {Path("in.qrn")};
        // Callers put this line at the front of the expected messages. It belongs to native input;
        // the STEP runs print no such line.
        return "ファイル" + (dir / "in.qrn").string() + "の読み込みが完了しました\n";
    }

    std::ostringstream messages;
    fs::path dir;
    // The value -1 matters when SetUp stops before the pipe exists: TearDown still runs, and
    // close(-1) merely fails instead of closing some other descriptor.
    int meterFds[2] = {-1, -1};
};

// A STEP reader that makes one entity and ends its two reading phases.
bool FakeStepReader(KxdbMODEL& model, const std::u16string&, std::u16string_view, KxreadRESULT& result,
                    KxpendingNAMES& names)
{
    // The entity carries the temporary name "tmp", and the pending record ties the wanted name
    // BRACKET to it. After the read the run looks up "tmp" and renames the entity to the unique
    // name BRACKET_1.
    auto* e = new TestEnt(&model);
    e->SetName(model.NameTable(), u"tmp");
    KxAddPendingName(names, u"BRACKET", u"tmp");
    result.newEnts.emplace_back(e);
    // A reader ends its two phases itself, on failure too (see FailingReader). Leaving one out
    // would shift the percentages the meter tests expect.
    KxGetProgMeter().EndPhase();
    KxGetProgMeter().EndPhase();
    return true;
}

bool FailingReader(KxdbMODEL&, const std::u16string&, std::u16string_view, KxreadRESULT&, KxpendingNAMES&)
{
    KxGetMsgStream().PutErrorTag().PutText(u"bad file").EndLine();
    KxGetProgMeter().EndPhase();
    KxGetProgMeter().EndPhase();
    return false;
}

// Leaves a real file, so that a test can tell from the folder whether the writer was reached. It
// answers true even if the file could not be opened, so an open failure has to be noticed outside
// it.
bool WritingWriter(KxdbMODEL&, const std::u16string& path, bool)
{
    std::ofstream(KxPathToNative(path)) << "written";
    return true;
}

bool FailingWriter(KxdbMODEL&, const std::u16string&, bool)
{
    return false;
}

TEST_F(BatchTest, StepToStlWithMeterRecords)
{
    kxtest::SetReader(KxFT_STEP, FakeStepReader);
    kxtest::SetWriter(KxFT_STL, WritingWriter);
    std::ofstream(dir / "in.stp") << "x";
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.stp")};
    o.outputFile = Path("out.stl");
    // The run gets the write end of the pipe as its meter handle; without a handle no records are
    // written.
    o.meterHandle = static_cast<uint64_t>(meterFds[1]);
    EXPECT_EQ(KxBatchRun(o), 0) << messages.str();
    // One record for each phase ended and a last one of 100, which a failed run does not write.
    EXPECT_EQ(Records(), Rec(" 12") + Rec(" 16") + Rec(" 79") + Rec("100"));
    EXPECT_TRUE(fs::exists(dir / "out.stl"));
    // The pending name was applied after the read.
    KxdbMODEL* model = KxGetModelHolder().model;
    // The global holder still has the model after KxBatchRun returns, so the names can be checked
    // here.
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->NameTable()->Find(u"BRACKET_1"), nullptr);
    EXPECT_EQ(model->NameTable()->Find(u"tmp"), nullptr);
}

TEST_F(BatchTest, IgesOutputEndsBothWritingPhases)
{
    kxtest::SetReader(KxFT_STEP, FakeStepReader);
    // The IGES writer ends the phase of building its model; the dispatcher ends the write.
    kxtest::SetWriter(KxFT_IGES, [](KxdbMODEL& model, const std::u16string& path, bool summary) {
        // This call accounts for one of the two records that an IGES output has beyond the four of
        // the STL run; the other comes from the dispatcher. The earlier percentages differ as
        // well, 13 and 18 against 12 and 16, because the phases are shared out by output type.
        KxGetProgMeter().EndPhase();
        return WritingWriter(model, path, summary);
    });
    std::ofstream(dir / "in.stp") << "x";
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.stp")};
    o.outputFile = Path("out.igs");
    o.meterHandle = static_cast<uint64_t>(meterFds[1]);
    EXPECT_EQ(KxBatchRun(o), 0) << messages.str();
    EXPECT_EQ(Records(), Rec(" 13") + Rec(" 18") + Rec(" 89") + Rec(" 95") + Rec(" 99") + Rec("100"));
}

TEST_F(BatchTest, FailedInputEndsTheRunWithoutOutputOrFinalRecord)
{
    kxtest::SetReader(KxFT_STEP, FailingReader);
    kxtest::SetWriter(KxFT_STL, WritingWriter);
    KxbatchOPTIONS o;
    // Neither file is created: a STEP name goes straight to its reader, so the failure tested is
    // the one FailingReader reports, not a failed open.
    o.inputFiles = {Path("in.stp"), Path("second.stp")};
    o.outputFile = Path("out.stl");
    EXPECT_EQ(KxBatchRun(o), 1);
    EXPECT_FALSE(fs::exists(dir / "out.stl"));
    // The second input is never read.
    EXPECT_EQ(messages.str(), kErr + "bad file\nThe run fails, failed: " + (dir / "in.stp").string() + "\n");
}

// A translator's own failure that escapes it, as a reader's token reader throws one.
struct StoppedHere : KxfileTHROW {
    int32_t Line() const noexcept override { return 7; }
    std::u16string Reason() const override { return u"a word too long"; }
};

bool ThrowingReader(KxdbMODEL&, const std::u16string&, std::u16string_view, KxreadRESULT&, KxpendingNAMES&)
{
    throw StoppedHere{};
}

bool ThrowingWriter(KxdbMODEL&, const std::u16string&, bool)
{
    throw KxfileTHROW{};
}

TEST_F(BatchTest, ATranslatorsOwnFailureEndsItsFileWithALineNotTheProgram)
{
    kxtest::SetReader(KxFT_STEP, ThrowingReader);
    kxtest::SetWriter(KxFT_STL, WritingWriter);
    std::ofstream(dir / "in.stp") << "x";
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.stp")};
    o.outputFile = Path("out.stl");
    // The exception must be caught inside the run and turned into the result 1; if it escaped, the
    // test would fail here with no message to compare.
    EXPECT_EQ(KxBatchRun(o), 1);
    EXPECT_FALSE(fs::exists(dir / "out.stl"));
    const std::string in = (dir / "in.stp").string();
    EXPECT_EQ(messages.str(), kErr + "Reading stopped: a word too long (line 7): " + in +
                                  "\nThe run fails, failed: " + in + "\n");

    // The second half repeats the run with a good reader and a throwing writer, so the first run's
    // lines must go first.
    messages.str("");
    kxtest::SetReader(KxFT_STEP, FakeStepReader);
    kxtest::SetWriter(KxFT_STL, ThrowingWriter);
    KxbatchOPTIONS w;
    w.inputFiles = {Path("in.stp")};
    w.outputFile = Path("out.stl");
    EXPECT_EQ(KxBatchRun(w), 1);
    EXPECT_NE(messages.str().find(
                  kErr + "Writing STL stopped: the translator could not go on; nothing is written to " +
                  (dir / "out.stl").string() + "\n"),
              std::string::npos)
        << messages.str();
    EXPECT_FALSE(fs::exists(dir / "out.stl"));
}

TEST_F(BatchTest, FailedSaveClosesTheMeterWithoutHundred)
{
    kxtest::SetWriter(KxFT_STL, FailingWriter);
    KxbatchOPTIONS o;
    EmptyInput(o);
    o.outputFile = Path("out.stl");
    o.meterHandle = static_cast<uint64_t>(meterFds[1]);
    EXPECT_EQ(KxBatchRun(o), 1);
    // The reader of EmptyInput ends no phases, so the sole record this run could write is the
    // final 100. The same input with a working writer does write it, see
    // FacetedAndBrepWritersGetTheFaceCountAsPhaseTotal.
    EXPECT_EQ(Records(), "");
}

TEST_F(BatchTest, MissingTranslatorsFailLoudly)
{
    // The closing line tells two cases apart: "refused" when no translator handles the file type,
    // "failed" when a translator or a file open went wrong. None of these inputs exists on disk,
    // yet the answer is a refusal.
    struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"in.igs", "Reading IGES files is not available in this build: "},
        {"in.igsa", "Reading assembly lists of IGES files is not available in this build: "},
        {"in.x_t", "Reading Parasolid XT files is not available in this build: "},
        {"in.stl", "Reading STL files is not available in this build: "},
    };
    for (const auto& c : cases) {
        messages.str("");
        KxbatchOPTIONS o;
        o.inputFiles = {Path(c.file)};
        o.outputFile = Path("out.stl");
        EXPECT_EQ(KxBatchRun(o), 1) << c.file;
        EXPECT_EQ(messages.str(), kErr + c.message + (dir / c.file).string() +
                                      "\nThe run fails, refused: " + (dir / c.file).string() + "\n");
    }
    messages.str("");
    KxbatchOPTIONS o;
    // The read line stands before the error, which shows that a missing writer is reported after
    // the input has been read.
    const std::string read = EmptyInput(o);
    o.outputFile = Path("out.wrl");
    EXPECT_EQ(KxBatchRun(o), 1);
    EXPECT_EQ(messages.str(), read + kErr + "Writing VRML files is not available in this build: " +
                                  (dir / "out.wrl").string() +
                                  "\nThe run fails, refused: " + (dir / "out.wrl").string() + "\n");
}

TEST_F(BatchTest, NativeInputThatCannotBeOpened)
{
    KxbatchOPTIONS o;
    o.inputFiles = {Path("missing.qrn")};
    o.outputFile = Path("out.stl");
    EXPECT_EQ(KxBatchRun(o), 1);
    // This line carries no error tag, unlike the one KxReportUnopenedInput prints for other inputs
    // and the one for an output that cannot be opened.
    EXPECT_EQ(messages.str(), "入力にファイル" + (dir / "missing.qrn").string() +
                                  "を開けません\nThe run fails, failed: " + (dir / "missing.qrn").string() +
                                  "\n");
}

TEST_F(BatchTest, StepOutputPrintsTheWrittenCounts)
{
    kxtest::SetReader(KxFT_STEP, FakeStepReader);
    kxtest::SetWriter(KxFT_STEP, WritingWriter);
    std::ofstream(dir / "in.stp") << "x";
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.stp")};
    o.outputFile = Path("out.step");
    EXPECT_EQ(KxBatchRun(o), 0);
    // The one entity of FakeStepReader is counted under Points. The two "0 Curves" lines are both
    // part of the expected text.
    EXPECT_EQ(messages.str(),
              kInfo + "次の独立要素をファイルに書き出し:\n1 Points\n0 Curves\n0 Curves\n0 Surfaces\n"
                      "0 BRep Solids\n0 BRep Open Shells\n0 Assemblies\n");
}

TEST_F(BatchTest, UnwritableStepOutputReportsTheOpenFailure)
{
    kxtest::SetWriter(KxFT_STEP, WritingWriter);
    KxbatchOPTIONS o;
    const std::string read = EmptyInput(o);
    // The folder no/such does not exist. WritingWriter prints nothing and answers true, so both
    // the message and the result 1 come from the code around the writer.
    o.outputFile = Path("no/such/out.stp");
    EXPECT_EQ(KxBatchRun(o), 1);
    EXPECT_EQ(messages.str(), read + "[エラー]:出力にファイル" + (dir / "no/such/out.stp").string() +
                                  "を開けません (No such file or directory)\nThe run fails, failed: " +
                                  (dir / "no/such/out.stp").string() + "\n");
}

TEST_F(BatchTest, RelativeTessellationAccuracy)
{
    KxbatchOPTIONS o;
    // The relative accuracy is multiplied by the model's size. With no input there is no size,
    // which gives 0.000000, and that line comes before the complaint about the missing output
    // name.
    o.tessAccRelative = 0.001;
    EXPECT_EQ(KxBatchRun(o), 1);
    EXPECT_EQ(messages.str(),
              kInfo + "Absolute tessAcc = 0.000000\n" + kErr + "No output file name in command line\n");
}

TEST_F(BatchTest, MissingImportStepsFailLoudly)
{
    struct {
        bool merger;
        bool stitch;
        const char* message;
    } cases[] = {
        {false, false, "Merging imported entities into the model is not available in this build"},
        {true, true, "Stitching is not available in this build"},
    };
    kxtest::SetReader(KxFT_STEP, FakeStepReader);
    kxtest::SetWriter(KxFT_STL, WritingWriter);
    std::ofstream(dir / "in.stp") << "x";
    for (const auto& c : cases) {
        messages.str("");
        // The merge step is set or cleared in each turn because the first case removes the one
        // from SetUp, and without it the second case would stop at merging before it reached
        // stitching.
        if (c.merger)
            kxtest::SetMerge(KxFT_STEP, KeepMerged);
        else
            kxtest::ClearMerge(KxFT_STEP);
        KxGetTransOptions().StitchIn = c.stitch ? 1 : 0;
        KxbatchOPTIONS o;
        o.inputFiles = {Path("in.stp")};
        o.outputFile = Path("out.stl");
        EXPECT_EQ(KxBatchRun(o), 1) << c.message;
        EXPECT_EQ(messages.str(),
                  kErr + c.message + "\nThe run fails, failed: " + (dir / "in.stp").string() + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.stl")) << c.message;
    }
}

// An STL reader that makes a mesh of one triangle 200 long, as the STL reader makes its mesh.
bool StlTriangleReader(KxdbMODEL& model, const std::u16string&, std::u16string_view, KxreadRESULT& result,
                       KxpendingNAMES&)
{
    auto* mesh = new KxdbPOLYGON(&model, u"row");
    KxrecFACETS recs;
    // Three corners of x, y, z: (0,0,0), (200,0,0) and (0,1,0). The largest extent along an axis
    // is 200.
    const double tri[9] = {0, 0, 0, 200, 0, 0, 0, 1, 0};
    recs.Store().AddFacet(tri, 3, nullptr);
    mesh->SetRecords(recs);
    result.newEnts.emplace_back(mesh);
    return true;
}

TEST_F(BatchTest, RelativeTessellationAccuracyTakesTheSizeOfAnyModel)
{
    // STL input skips the merge step: the sizes are taken all the same.
    kxtest::SetReader(KxFT_STL, StlTriangleReader);
    std::ofstream(dir / "row.stl") << "x";
    KxbatchOPTIONS o;
    o.inputFiles = {Path("row.stl")};
    o.tessAccRelative = 0.001;
    EXPECT_EQ(KxBatchRun(o), 1); // no output name
    // 0.001 × 200 = 0.2. The size is the extent along an axis, not the diagonal: that is about
    // 200.0025 and would give 0.2000025, which this comparison rejects. The value is set even
    // though the run then fails for want of an output name.
    EXPECT_DOUBLE_EQ(KxGetTransOptions().TessAccOut, 0.2);
    EXPECT_NE(messages.str().find(kInfo + "Absolute tessAcc = 0.200000\n"), std::string::npos)
        << messages.str();
}

TEST_F(BatchTest, AssemblyListSizePassOnlyWithAnActiveMeter)
{
    int sizePasses = 0;
    kxtest::SetReader(KxFT_IGES, FakeStepReader);
    KxlistREADER& list = KxMutableFormat(KxFT_IGES)->listReader;
    // Counts the calls and answers two part sizes. It holds a reference to a local of this test
    // and stays in the format table until TearDown restores it, so nothing may call it once the
    // test body has ended.
    list.collectPartFiles = [&sizePasses](const std::u16string&, std::vector<int64_t>& sizes) {
        ++sizePasses;
        sizes = {10, 30};
        return true;
    };
    // Calls the part reader once, with the list's own path and the ending ".igs", so one part goes
    // through the reader set for IGES above.
    list.readAssembly = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                           const KxpartREADER& part, KxreadRESULT& result,
                           KxpendingNAMES& names) { return part(io, model, path, u".igs", result, names); };
    kxtest::SetWriter(KxFT_STL, WritingWriter);

    struct {
        bool meter;
        int passes;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        sizePasses = 0;
        KxbatchOPTIONS o;
        o.inputFiles = {Path("parts.igsa")};
        o.outputFile = Path("out.stl");
        if (c.meter)
            o.meterHandle = static_cast<uint64_t>(meterFds[1]);
        EXPECT_EQ(KxBatchRun(o), 0) << messages.str();
        EXPECT_EQ(sizePasses, c.passes) << c.meter;
        const std::string records = Records();
        EXPECT_EQ(records.empty(), !c.meter);
        if (c.meter) {
            // A fatal check, because size() - 4 is unsigned: with fewer than four bytes it would
            // wrap to a huge position and substr would throw.
            ASSERT_GE(records.size(), 4u);
            EXPECT_EQ(records.substr(records.size() - 4), Rec("100"));
        }
    }
}

TEST_F(BatchTest, OutputOfNoWritableTypeClosesTheMeter)
{
    // Endings with no writable type, and a name with no ending, get the same refusal. It comes
    // after the read, and neither a file nor a record may be left behind.
    for (const char* name : {"out.nc", "out.iso", "out.txt", "out"}) {
        messages.str("");
        KxbatchOPTIONS o;
        const std::string read = EmptyInput(o);
        o.outputFile = Path(name);
        o.meterHandle = static_cast<uint64_t>(meterFds[1]);
        EXPECT_EQ(KxBatchRun(o), 1) << name;
        EXPECT_EQ(messages.str(), read + kErr + "未知のファイル・タイプ\nThe run fails, refused: " +
                                      (dir / name).string() + "\n")
            << name;
        EXPECT_EQ(Records(), "") << name;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
}

TEST_F(BatchTest, FacetedAndBrepWritersGetTheFaceCountAsPhaseTotal)
{
    // An empty model has no faces: the declared total is the floor of 1.
    double remaining = -1.0;
    // Notes what the meter still has to count when the writer starts. The run sets the total
    // beforehand for VRML and ACIS; for STL none is declared and the value is 0.
    const auto writer = [&remaining](KxdbMODEL&, const std::u16string&, bool) {
        remaining = KxGetProgMeter().Remaining();
        return true;
    };
    struct {
        int32_t type;
        const char* name;
        double remaining;
    } cases[] = {{KxFT_VRML, "out.wrl", 1.0}, {KxFT_ACIS, "out.sat", 1.0}, {KxFT_STL, "out.stl", 0.0}};
    for (const auto& c : cases) {
        // -1 is a value the meter does not give in these cases, so a writer that was not called
        // shows up as a mismatch.
        remaining = -1.0;
        kxtest::SetWriter(c.type, writer);
        KxbatchOPTIONS o;
        EmptyInput(o);
        o.outputFile = Path(c.name);
        o.meterHandle = static_cast<uint64_t>(meterFds[1]);
        EXPECT_EQ(KxBatchRun(o), 0) << c.name;
        EXPECT_EQ(remaining, c.remaining) << c.name;
        EXPECT_EQ(Records(), Rec("100")) << c.name;
    }
}

TEST(PendingNames, UniqueNamesInRecordOrder)
{
    KxdbMODEL model;
    KxnameTABLE* table = model.NameTable();
    // Declared after the model, so the entities are released before the model they point to.
    KxrPTR<TestEnt> a(new TestEnt(&model)), b(new TestEnt(&model)), c(new TestEnt(&model));
    a->SetName(table, u"t1");
    b->SetName(table, u"t2");
    c->SetName(table, u"t3");
    KxpendingNAMES names;
    KxAddPendingName(names, u"BRACKET", u"t1");
    KxAddPendingName(names, u"BRACKET", u"t2");
    // The name already ends in an underscore, so the number follows it directly: PLATE_1, not
    // PLATE__1. BRACKET has none and gets one, with the number rising in record order: BRACKET_1
    // for t1, BRACKET_2 for t2.
    KxAddPendingName(names, u"PLATE_", u"t3");
    // This record is kept, which makes four with the three above, but no entity bears the name, so
    // applying it must pass over it without disturbing the others.
    KxAddPendingName(names, u"GONE", u"no-such-name");
    KxAddPendingName(names, u"", u"t1"); // ignored
    EXPECT_EQ(names.records.size(), 4u);
    KxApplyPendingNames(names, table);
    EXPECT_EQ(table->Find(u"BRACKET_1"), a.get());
    EXPECT_EQ(table->Find(u"BRACKET_2"), b.get());
    EXPECT_EQ(table->Find(u"PLATE_1"), c.get());
}

TEST(ApplyWithTolDefault, FileFirstThenOptions)
{
    // The process number in the folder name keeps test processes running at the same time from
    // sharing one TolDefault file.
    const fs::path folder = fs::temp_directory_path() / ("qr_toldef_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "TolDefault") << "MsSamePointTolerance 0.001\nMsComputationAccuracy 5e-5\n";
    ::setenv("QUORLIN_PROGRAM_DIR", folder.c_str(), 1);
    KxResetTolerances();
    KxbatchOPTIONS o;
    // The options are left at their defaults here, so the values checked next can come just from
    // the file in the folder that the environment variable names.
    KxApplyBatchOptions(o, KxGetTransOptions());
    EXPECT_DOUBLE_EQ(KxGetTolerances().MsSamePointTolerance, 0.001);
    EXPECT_DOUBLE_EQ(KxGetTolerances().CompAcc(), 5e-5);

    // Puts the tolerances back first, so that the second pass does not start from the first pass's
    // values.
    KxResetTolerances();
    // Both sources now give a value and the option wins: 0.0002 over the file's 5e-5, and 0.002
    // over its 0.001.
    o.compTol = 0.0002;
    o.samePointTol = 0.002;
    KxApplyBatchOptions(o, KxGetTransOptions());
    EXPECT_DOUBLE_EQ(KxGetTolerances().MsSamePointTolerance, 0.002);
    EXPECT_DOUBLE_EQ(KxGetTolerances().CompAcc(), 0.0002);

    ::unsetenv("QUORLIN_PROGRAM_DIR");
    // Tolerances and options are global, so the values set here would otherwise carry over into
    // later tests of the process.
    KxResetTolerances();
    KxResetTransOptions();
    fs::remove_all(folder);
}

} // namespace

namespace
{

TEST(ImportDriver, UnopenedInputReportsAndEndsTwoPhases)
{
    std::ostringstream out;
    KxGetMsgStream() = KxmsgSTREAM(&out);
    KxResetProgMeter();
    KxprogMETER& meter = KxGetProgMeter();
    meter.ApplyCoreCount(1);
    // An empty callback takes the place of a pipe handle, so the meter can be followed without
    // one.
    meter.SetCallback([](int, const std::vector<int32_t>&, int) {});
    meter.SetPhasesByType(0);
    EXPECT_FALSE(KxReportUnopenedInput(u"/tmp/missing.igs"));
    EXPECT_EQ(out.str(), "[エラー]:入力にファイル/tmp/missing.igsを開けません\n");
    // The helper ends both reading phases itself, as a failing reader does, so a caller must not
    // end them again. With this phase plan the two phases make up 25 percent.
    EXPECT_EQ(meter.CurrentPhase(), 2);
    EXPECT_EQ(meter.LastPercent(), 25);
    KxResetProgMeter();
    // The global stream points at the local out, so it must be reset before this test returns. The
    // checks above are non-fatal, so this line is reached even when one of them fails.
    KxResetMsgStream();
}

} // namespace
