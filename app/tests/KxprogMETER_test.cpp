#include "app/KxprogMETER.h"
#include "app/tests/KxtestFORMATS.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sstream>

#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"

namespace
{

// A pipe whose read end collects the meter's records.
class RecordPipe
{
  public:
    RecordPipe()
    {
        EXPECT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~RecordPipe()
    {
        ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    uint64_t WriteEnd() const { return static_cast<uint64_t>(fds[1]); }
    std::string Drain()
    {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

  private:
    int fds[2] = {-1, -1};
};

std::string Rec(const char* three)
{
    return std::string(three, 3) + std::string(1, '\0');
}

class MeterTest : public ::testing::Test
{
  protected:
    void SetUp() override { KxResetTransOptions(); }
    void TearDown() override { KxResetTransOptions(); }
    KxprogMETER meter;
};

TEST_F(MeterTest, InactiveMeterIgnoresEverything)
{
    meter.SetPhasesByType(0);
    EXPECT_EQ(meter.Boundaries(), std::vector<int32_t>{0});
    meter.SetPhaseTotal(10);
    meter.AddProgress(5);
    meter.EndPhase();
    meter.Finish();
    EXPECT_EQ(meter.CurrentPhase(), 0);
    EXPECT_EQ(meter.LastPercent(), -1);
}

struct PhaseCase {
    const char* name;
    int32_t input;
    const char16_t* output; // empty: no output kind
    bool stitch;
    std::vector<int32_t> boundaries;
};

void PrintTo(const PhaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeterPhases : public ::testing::TestWithParam<PhaseCase>
{
};

TEST_P(MeterPhases, Boundaries)
{
    const PhaseCase& c = GetParam();
    KxResetTransOptions();
    KxGetTransOptions().StitchIn = c.stitch ? 1 : 0;
    KxprogMETER m;
    m.ApplyCoreCount(1);
    m.SetCallback([](int, const std::vector<int32_t>&, int) {});
    if (*c.output)
        m.SetOutput(0, c.output);
    m.SetPhasesByType(c.input);
    EXPECT_EQ(m.Boundaries(), c.boundaries);
    KxResetTransOptions();
}

const PhaseCase kPhaseCases[] = {
    {"IgesToStep", 0, u"out.stp", false, {0, 13, 22, 89, 99}},
    {"IgesToIgesTwoWritingPhases", 0, u"out.igs", false, {0, 13, 22, 89, 95, 99}},
    {"IgesStitchedNoOutput", 0, u"", true, {0, 12, 20, 79, 99}},
    {"StlToStlNoStitchPhase", 8, u"out.stl", true, {0, 79, 99}},
    {"NativeInputToStepOnlyOutputShare", 6, u"out.stp", false, {0, 9}},
};

INSTANTIATE_TEST_SUITE_P(Table, MeterPhases, ::testing::ValuesIn(kPhaseCases),
                         [](const ::testing::TestParamInfo<PhaseCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(MeterTest, RecordsOfAnIgesToStepRun)
{
    RecordPipe pipe;
    meter.ApplyCoreCount(1);
    EXPECT_EQ(meter.SetOutput(pipe.WriteEnd(), u"out.stp"), 1);
    meter.SetPhasesByType(0);
    meter.SetPhaseTotal(100);
    meter.AddProgress(50);  // half of 0..13: 6
    meter.AddProgress(10);  // 7
    meter.AddProgress(500); // beyond the total: nothing
    meter.EndPhase();       // 13
    meter.EndPhase();       // 22
    meter.EndPhase();       // 89
    meter.EndPhase();       // 99
    meter.Finish();
    EXPECT_EQ(pipe.Drain(),
              Rec("  6") + Rec("  7") + Rec(" 13") + Rec(" 22") + Rec(" 89") + Rec(" 99") + Rec("100"));
    EXPECT_FALSE(meter.ActiveP());
    EXPECT_EQ(meter.OutputKind(), KxprogMETER::kNoOutput);
}

TEST_F(MeterTest, CloseWritesNoFinalRecord)
{
    RecordPipe pipe;
    meter.SetOutput(pipe.WriteEnd(), u"out.stp");
    meter.SetPhasesByType(0);
    meter.EndPhase();
    meter.Close();
    EXPECT_EQ(pipe.Drain(), Rec(" 13"));
    EXPECT_FALSE(meter.ActiveP());
}

TEST_F(MeterTest, FailedRecordIsReportedOnceAndRemembered)
{
    std::ostringstream messages;
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // the calling process has gone
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    meter.SetOutput(static_cast<uint64_t>(fds[1]), u"out.stp");
    meter.SetPhasesByType(0);
    meter.EndPhase(); // the process goes on
    meter.EndPhase();
    meter.Finish();
    std::signal(SIGPIPE, previous);
    ::close(fds[1]);
    EXPECT_TRUE(meter.OutputFailedP());
    EXPECT_FALSE(meter.ActiveP());
    EXPECT_EQ(messages.str(), "[エラー]:Progress meter records cannot be written to descriptor " +
                                  std::to_string(fds[1]) + ": Broken pipe\n");
    KxResetMsgStream();
}

TEST_F(MeterTest, DescriptorsThatCannotTakeRecords)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(KxprogMETER::HandleProblem(static_cast<uint64_t>(fds[1])), "");
    EXPECT_EQ(KxprogMETER::HandleProblem(static_cast<uint64_t>(fds[0])), "not open for writing");
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(KxprogMETER::HandleProblem(static_cast<uint64_t>(fds[1])), "Bad file descriptor");
    EXPECT_EQ(KxprogMETER::HandleProblem(uint64_t(1) << 40), "Bad file descriptor");
}

TEST_F(MeterTest, PercentNeverGoesBack)
{
    std::vector<int> seen;
    meter.SetCallback([&](int p, const std::vector<int32_t>&, int) { seen.push_back(p); });
    meter.SetOutput(0, u"out.stp");
    meter.SetPhasesByType(0);
    meter.SetPhaseTotal(10);
    meter.SetProgress(5);
    meter.SetProgress(3);                                        // below the amount reached: ignored
    meter.AddProgress(-4);                                       // negative: ignored
    meter.AddProgress(std::numeric_limits<double>::quiet_NaN()); // not a number: ignored
    meter.SetProgress(std::numeric_limits<double>::quiet_NaN());
    meter.SetProgress(10);
    meter.EndPhase();
    EXPECT_EQ(seen, (std::vector<int>{6, 13}));
}

TEST_F(MeterTest, CloseWithCallbackReportsHundred)
{
    std::vector<int> seen;
    meter.SetCallback([&](int p, const std::vector<int32_t>&, int) { seen.push_back(p); });
    meter.SetOutput(0, u"out.stp");
    meter.SetPhasesByType(1);
    meter.Close();
    EXPECT_EQ(seen, std::vector<int>{100});
    EXPECT_FALSE(meter.ActiveP());
}

TEST_F(MeterTest, EqualPhases)
{
    meter.SetEqualPhases(3);
    EXPECT_EQ(meter.Boundaries(), (std::vector<int32_t>{0, 33, 66, 99}));
    meter.SetEqualPhases(0);
    EXPECT_EQ(meter.Boundaries(), (std::vector<int32_t>{0, 99}));
}

TEST_F(MeterTest, OutputPhases)
{
    meter.SetCallback([](int, const std::vector<int32_t>&, int) {});
    meter.SetOutputPhases(0);
    EXPECT_EQ(meter.Boundaries(), (std::vector<int32_t>{0, 60, 99}));
}

TEST_F(MeterTest, CoreCountShiftsStepAndAcisWeights)
{
    meter.ApplyCoreCount(4);
    EXPECT_NEAR(meter.ReadWeight(1, 0), 0.5055, 1e-6);
    EXPECT_NEAR(meter.ReadWeight(1, 1), 0.1685, 1e-6);
    EXPECT_NEAR(meter.ReadWeight(1, 2), 0.316, 1e-6);
    EXPECT_NEAR(meter.ReadWeight(3, 2), 0.236, 1e-6);
    EXPECT_NEAR(meter.ReadWeight(3, 0), 0.377, 1e-6);
    meter.ApplyCoreCount(1);
    EXPECT_FLOAT_EQ(meter.ReadWeight(1, 2), 0.79f);
}

TEST_F(MeterTest, StepFirstShareIsTheWidenedSinglePrecisionThreeQuarters)
{
    // The share 0.75 is taken as the double of the single-precision value, 0.7500000186264513;
    // with 2 or 8 cores this moves the stored single-precision weight by one step.
    struct {
        int cores;
        float first;
    } cases[] = {{2, 0.3474999964237213f}, {8, 0.6108333468437195f}};
    for (const auto& c : cases) {
        meter.ApplyCoreCount(c.cores);
        EXPECT_EQ(meter.ReadWeight(1, 0), c.first) << c.cores;
    }
}

TEST_F(MeterTest, ListPhasesShareBySize)
{
    meter.ApplyCoreCount(1);
    meter.SetCallback([](int, const std::vector<int32_t>&, int) {});
    const int64_t sizes[] = {100, 300};
    meter.SetPhasesForList(sizes, 0); // IGES list, no output
    // Member 1: 0.15/4, 0.10/4; member 2: 0.15*3/4, 0.10*3/4; then the merge 0.74.
    EXPECT_EQ(meter.Boundaries(), (std::vector<int32_t>{0, 3, 6, 17, 25, 99}));
    EXPECT_EQ(meter.ListPhaseCount(), 4);
    meter.EndAllPhases();
    EXPECT_EQ(meter.CurrentPhase(), 4);
    EXPECT_EQ(meter.LastPercent(), 25);
}

TEST_F(MeterTest, MorePhaseEndsThanPhasesAreHarmless)
{
    meter.SetCallback([](int, const std::vector<int32_t>&, int) {});
    meter.SetPhasesByType(8); // STL, no output: one phase
    meter.EndPhase();
    meter.EndPhase();
    meter.AddProgress(3);
    EXPECT_EQ(meter.CurrentPhase(), 1);
    EXPECT_EQ(meter.LastPercent(), 99);
}

TEST_F(MeterTest, DisabledMeterStands)
{
    meter.SetCallback([](int, const std::vector<int32_t>&, int) {});
    meter.SetPhasesByType(0);
    meter.SetDisabled(true);
    meter.EndPhase();
    meter.EndAllPhases();
    EXPECT_EQ(meter.CurrentPhase(), 0);
}

// Reports through the progress sink reach the global meter once it is installed, and still after
// the meter is reset; the records are those of the same reports made on the meter itself.
TEST_F(MeterTest, TheInstalledSinkIsTheGlobalMeter)
{
    RecordPipe pipe;
    KxSetProgSink(nullptr);
    KxResetProgMeter();
    KxprogMETER& global = KxGetProgMeter();
    global.ApplyCoreCount(1);
    global.SetOutput(pipe.WriteEnd(), u"out.stp");
    global.SetPhasesByType(0);
    KxGetProgSink().SetPhaseTotal(100);
    KxGetProgSink().AddProgress(50); // no sink yet: nothing
    EXPECT_EQ(pipe.Drain(), "");
    KxInstallProgSink();
    KxResetProgMeter();
    EXPECT_EQ(&KxGetProgSink(), &global);
    global.ApplyCoreCount(1);
    global.SetOutput(pipe.WriteEnd(), u"out.stp");
    global.SetPhasesByType(0);
    KxprogSINK& sink = KxGetProgSink();
    EXPECT_TRUE(sink.ActiveP());
    sink.SetPhaseTotal(100);
    sink.AddProgress(50);
    sink.SetProgress(60);
    sink.SetDisabled(true);
    sink.EndPhase(); // disabled: nothing
    EXPECT_TRUE(global.DisabledP());
    sink.SetDisabled(false);
    sink.EndPhase();
    global.Finish();
    EXPECT_EQ(pipe.Drain(), Rec("  6") + Rec("  7") + Rec(" 13") + Rec("100"));
    KxResetProgMeter();
    KxSetProgSink(nullptr);
}

} // namespace
