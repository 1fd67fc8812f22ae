// The progress sink: reports go to the installed sink, and nowhere (harmlessly) without one.
#include "foundation/KxprogSINK.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class Recorder final : public KxprogSINK
{
  public:
    bool ActiveP() const override { return true; }
    void SetPhaseTotal(int64_t amount) override { log += "total" + std::to_string(amount) + " "; }
    void AddProgress(double amount) override { log += "add" + std::to_string(int(amount)) + " "; }
    void SetProgress(double value) override { log += "at" + std::to_string(int(value)) + " "; }
    void EndPhase() override { log += "end "; }
    void SetDisabled(bool on) override { disabled = on; }
    bool DisabledP() const override { return disabled; }
    std::string log;
    bool disabled = false;
};

void ReportSome()
{
    KxprogSINK& s = KxGetProgSink();
    s.SetPhaseTotal(10);
    s.AddProgress(2);
    s.SetProgress(5);
    s.EndPhase();
}

TEST(KxprogSINK, WithoutASinkReportsGoNowhere)
{
    KxSetProgSink(nullptr);
    EXPECT_FALSE(KxGetProgSink().ActiveP());
    ReportSome();
    KxGetProgSink().SetDisabled(true);
    EXPECT_TRUE(KxGetProgSink().DisabledP());
    KxGetProgSink().SetDisabled(false);
    EXPECT_FALSE(KxGetProgSink().DisabledP());
}

TEST(KxprogSINK, TheInstalledSinkGetsEveryReport)
{
    Recorder r;
    KxSetProgSink(&r);
    EXPECT_TRUE(KxGetProgSink().ActiveP());
    ReportSome();
    KxGetProgSink().SetDisabled(true);
    EXPECT_TRUE(r.disabled);
    KxSetProgSink(nullptr);
    ReportSome();
    EXPECT_EQ(r.log, "total10 add2 at5 end ");
}

} // namespace
