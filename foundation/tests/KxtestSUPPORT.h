// Helpers shared by the foundation tests: the message stream captured line by line, component
// checks of vectors, and a counted object that reports its destruction.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxrCOUNT.h"

// Collects the finished lines of the global message stream.
struct KxcapturePANE : KxmsgPANE {
    std::vector<std::u16string> lines;
    void AppendText(std::u16string_view line) override { lines.emplace_back(line); }
};

// The global message stream in line mode into a capture pane, reset again after the test.
class KxmsgCAPTUREtest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
    }
    void TearDown() override { KxResetMsgStream(); }
    KxcapturePANE pane;
};

inline constexpr double kEps = 1e-12;
inline const double kS2 = std::sqrt(0.5);

// Each component of got within eps of the wanted value.
inline void ExpectVec(const double* got, std::initializer_list<double> want, double eps = kEps)
{
    int i = 0;
    for (double w : want) {
        EXPECT_NEAR(got[i], w, eps) << "component " << i;
        ++i;
    }
}

// A counted object that adds one to *deaths when destroyed.
struct Counted : KxrCOUNT {
    explicit Counted(int* deaths = nullptr) : deaths(deaths) {}
    ~Counted() override
    {
        if (deaths)
            ++*deaths;
    }
    int* deaths;
};
