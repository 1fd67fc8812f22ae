/*
 * Tests that KxProgramFolder gives the running program's folder unless QUORLIN_PROGRAM_DIR holds a
 * non-empty path. Both tests change that variable for the whole process, so the fixture saves it
 * and puts it back.
 */
#include "platform/KxprogramDIR.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

class KxprogramDIRTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const char* v = std::getenv("QUORLIN_PROGRAM_DIR")) {
            // The text is copied because a later setenv may invalidate getenv's pointer; hadValue
            // tells an unset variable from an empty one.
            saved = v;
            hadValue = true;
        }
    }
    void TearDown() override
    {
        if (hadValue)
            setenv("QUORLIN_PROGRAM_DIR", saved.c_str(), 1);
        else
            unsetenv("QUORLIN_PROGRAM_DIR");
    }
    std::string saved;
    bool hadValue = false;
};

TEST_F(KxprogramDIRTest, FolderOfTheRunningProgram)
{
    unsetenv("QUORLIN_PROGRAM_DIR");
    const std::filesystem::path dir = KxProgramFolder();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::equivalent(dir, std::filesystem::path(QUORLIN_BINARY_DIR)));
    setenv("QUORLIN_PROGRAM_DIR", "", 1); // empty: not an override
    EXPECT_EQ(KxProgramFolder(), dir);
}

TEST_F(KxprogramDIRTest, EnvironmentOverrides)
{
    setenv("QUORLIN_PROGRAM_DIR", "/some/where", 1);
    EXPECT_EQ(KxProgramFolder(), std::filesystem::path("/some/where"));
}

} // namespace
