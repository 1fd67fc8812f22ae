// The NC format's batch output: with "-ncTol" the run writes the model's curves as text in place
// of the model output.
#include "translators/nc/KxncFORMAT.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxtestFORMATS.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplARC.h"
#include "model/KxdbFREEgeom.h"
#include "platform/KxwideTEXT.h"

namespace
{

namespace fs = std::filesystem;

// Runs whole batches on a one-curve model in a temporary folder. The message stream, options,
// progress meter and format table are global, so SetUp prepares them and TearDown puts them back.
class NcBatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        KxResetTransOptions();
        KxResetProgMeter();
        KxRegisterStandInFormats();
        KxRegisterFormat(KxNcFormat());
        // One input that reads a model of one arc: a native archive whose reader adds a free curve.
        kxtest::SetReader(KxFT_QRN, [](KxdbMODEL& model, const std::u16string&, std::u16string_view,
                                       KxreadRESULT& read, KxpendingNAMES&) {
            const double centre[3] = {0, 0, 0}, start[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
            read.newEnts.emplace_back(
                new KxdbTOPbsplCRV(KxBsplCircArc(centre, start, axis, 1.0).get(), &model));
            return true;
        });
        // mkdtemp replaces the X characters in place, so the template must be a writable string.
        std::string tmpl = (fs::temp_directory_path() / "qr_ncbatch_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The reader set above ignores the content; the file only has to exist.
        std::ofstream(dir / "in.qrn") << "x";
    }
    void TearDown() override
    {
        KxResetMsgStream();
        KxResetTransOptions();
        KxResetProgMeter();
        KxRestoreFileTypeTable();
        // The error code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::u16string Path(const char* name) const { return KxUtf8ToU16((dir / name).string()); }
    std::string FirstLine(const char* name) const
    {
        // A file that is missing gives an empty line, so the comparison in the test fails with a
        // readable message.
        std::ifstream in(dir / name);
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::ostringstream messages;
    fs::path dir;
};

TEST_F(NcBatch, UnitFlagSetsTheModelUnit)
{
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.qrn")};
    o.unitFlag = 2; // millimetres
    o.ncTol = 0.1;
    o.outputFile = Path("curves.txt");
    // A millimetre is 0.001 m, and times 1000 this gives 1, which the writer prints as "1." with
    // its decimal point.
    EXPECT_EQ(KxBatchRun(o), 0) << messages.str();
    EXPECT_EQ(FirstLine("curves.txt"), "# Unit= 1.");
}

TEST_F(NcBatch, CurveTextReplacesTheModelOutput)
{
    bool stepWritten = false;
    // The writer refers to a local variable of this test, so it must not outlive it; TearDown
    // restores the format table.
    kxtest::SetWriter(KxFT_STEP, [&stepWritten](KxdbMODEL&, const std::u16string&, bool) {
        stepWritten = true;
        return true;
    });
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.qrn")};
    o.ncTol = 0.5;
    // The name ends as a STEP file does, yet the tolerance alone must send the run to the curve
    // text and leave the STEP writer uncalled.
    o.outputFile = Path("out.stp");
    EXPECT_EQ(KxBatchRun(o), 0) << messages.str();
    EXPECT_FALSE(stepWritten);
    EXPECT_EQ(FirstLine("out.stp"), "# Unit= 25.4");
}

TEST_F(NcBatch, AnUnwritableCurveTextFailsTheRun)
{
    KxbatchOPTIONS o;
    o.inputFiles = {Path("in.qrn")};
    o.ncTol = 0.5;
    // The folder does not exist, so the output cannot be opened and the run must return 1.
    o.outputFile = Path("no/such/out.txt");
    EXPECT_EQ(KxBatchRun(o), 1);
    EXPECT_NE(messages.str().find("The run fails, failed: " + (dir / "no/such/out.txt").string() + "\n"),
              std::string::npos)
        << messages.str();
}

} // namespace
