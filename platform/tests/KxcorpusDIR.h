// The shared corpus of real CAD files beside the source tree (../shared/corpus), read in place.
// A clone without it skips the tests that need it, and every skip says so on one line of
// standard error as well as in the test's skip message.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// A file or folder of the corpus ("stl", "stl/occt_shape.stl").
inline std::filesystem::path KxCorpusPath(std::string_view relative)
{
    return (std::filesystem::path(QUORLIN_SOURCE_DIR) / "../shared/corpus" / relative).lexically_normal();
}

// Empty when the corpus entry is there; otherwise why the test goes without it, also printed.
inline std::string KxCorpusMissing(std::string_view relative)
{
    const std::filesystem::path p = KxCorpusPath(relative);
    std::error_code ec;
    if (std::filesystem::exists(p, ec))
        return {};
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "corpus";
    const std::string why = p.string() + " is absent (the shared corpus is not beside this clone)";
    std::fprintf(stderr, "[ CORPUS   ] %s: skips what needs %s\n", name.c_str(), why.c_str());
    return why;
}

// Skips the current test when the corpus entry is absent.
#define KX_REQUIRE_CORPUS(relative)                                                                          \
    do {                                                                                                     \
        if (const std::string kxWhy = KxCorpusMissing(relative); !kxWhy.empty())                             \
            GTEST_SKIP() << kxWhy;                                                                           \
    } while (0)
