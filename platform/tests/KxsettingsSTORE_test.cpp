/*
 * Checks the settings store against real files: where its default path lies, which bytes it saves,
 * what it makes of a damaged file, and what happens when it may not or cannot write. The fixture
 * points XDG_CONFIG_HOME at a folder of its own before each test, so a store built without a path
 * works there and not on the user's settings. Raw bytes go in and out through the fixture's
 * helpers, which keeps the file format pinned independently of the store's own reader and writer.
 */
#include "platform/KxsettingsSTORE.h"
#include "platform/tests/KxfileLIMIT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

class KxsettingsSTORETest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id and the test name together keep test processes running at the same time
        // out of each other's folders.
        dir = fs::temp_directory_path() / ("qr_settings_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run is emptied first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The value is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
            savedXdg = v;
            hadXdg = true;
        }
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was unset must become unset again, not empty, hence the separate flag.
        if (hadXdg)
            setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    static void WriteFile(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on file before a
        // store loads it.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string ReadFile(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir;
    std::string savedXdg;
    bool hadXdg = false;
};

TEST_F(KxsettingsSTORETest, DefaultPathFollowsXdgConfigHome)
{
    EXPECT_EQ(KxsettingsSTORE::DefaultPath(), dir / "Quorlin_v18.0" / "Settings.ini");
    EXPECT_EQ(KxsettingsSTORE().Path(), dir / "Quorlin_v18.0" / "Settings.ini");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(KxsettingsSTORE::DefaultPath(),
                  fs::path(home) / ".config" / "Quorlin_v18.0" / "Settings.ini");
    }
}

TEST_F(KxsettingsSTORETest, SaveAndLoadRoundTrip)
{
    KxsettingsSTORE s;
    EXPECT_FALSE(s.Load()); // no file yet
    EXPECT_EQ(s.GetInt("Settings", "NDigitsOutput", 4), 4);
    ASSERT_TRUE(s.SetInt("Settings", "NDigitsOutput", 3));
    ASSERT_TRUE(s.SetInt("Settings", "FrameXPos", -120));
    ASSERT_TRUE(s.SetString("Settings", "OpenFile", u"C:\\models\\部品 1.igs\nsecond line"));
    ASSERT_TRUE(s.Save()); // creates the folder
    // The line break in the value is written as a backslash and an n, and each backslash is
    // doubled, so an entry stays on one line and can be read back exactly.
    EXPECT_EQ(
        ReadFile(s.Path()),
        "[Settings]\nNDigitsOutput=3\nFrameXPos=-120\nOpenFile=C:\\\\models\\\\部品 1.igs\\nsecond line\n");
    EXPECT_FALSE(fs::exists(s.Path().string() + ".tmp" + std::to_string(::getpid())));

    KxsettingsSTORE t;
    ASSERT_TRUE(t.Load());
    EXPECT_EQ(t.GetInt("Settings", "NDigitsOutput", 4), 3);
    EXPECT_EQ(t.GetInt("settings", "ndigitsoutput", 4), 3); // names ignore case
    EXPECT_EQ(t.GetInt("Settings", "FrameXPos", 0), -120);
    EXPECT_EQ(t.GetString("Settings", "OpenFile", u""), u"C:\\models\\部品 1.igs\nsecond line");
    EXPECT_EQ(t.GetString("Settings", "Missing", u"def"), u"def");
    EXPECT_TRUE(t.HasP("Settings", "FrameXPos"));
    EXPECT_TRUE(t.Remove("Settings", "FrameXPos"));
    EXPECT_FALSE(t.HasP("Settings", "FrameXPos"));
    EXPECT_FALSE(t.Remove("Settings", "FrameXPos"));
}

TEST_F(KxsettingsSTORETest, OverwriteKeepsOneEntry)
{
    KxsettingsSTORE s;
    s.SetInt("Settings", "DrawMode", 1);
    // Both names match the first entry without regard to case: the value is replaced, while the
    // first spelling is what gets saved.
    s.SetInt("SETTINGS", "drawmode", 2);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadFile(s.Path()), "[Settings]\nDrawMode=2\n");
}

TEST_F(KxsettingsSTORETest, DamagedLinesAreIgnored)
{
    const fs::path p = KxsettingsSTORE::DefaultPath();
    // The header without its closing bracket ends [Settings] without opening a section, so Lost
    // belongs nowhere. The later [Settings] continues the first one, and its last line counts even
    // without a line end.
    WriteFile(p, "orphan=1\r\n"
                 "; comment\r\n"
                 "[Settings]\r\n"
                 "BgrdColor=7\r\n"
                 "no equals sign here\r\n"
                 "=5\r\n"
                 "TextSize=12abc\r\n"
                 "DrawMode= 3 \r\n"
                 "Big=99999999999999\r\n"
                 "[Broken\r\n"
                 "Lost=1\r\n"
                 "[Other]\r\n"
                 "Name=a=b\r\n"
                 "Bad=\xff\xfe\r\n"
                 "[Settings]\r\n"
                 "CurColor=+2");
    KxsettingsSTORE s;
    ASSERT_TRUE(s.Load());
    EXPECT_FALSE(s.HasP("", "orphan"));
    EXPECT_EQ(s.GetInt("Settings", "BgrdColor", 0), 7);
    // Trailing letters or a value too large for an int give the caller's default, not a partial or
    // clipped number; blanks around the digits do no harm.
    EXPECT_EQ(s.GetInt("Settings", "TextSize", -1), -1);
    EXPECT_EQ(s.GetInt("Settings", "DrawMode", -1), 3);
    EXPECT_EQ(s.GetInt("Settings", "Big", -1), -1);
    EXPECT_EQ(s.GetInt("Settings", "CurColor", -1), 2);
    EXPECT_FALSE(s.HasP("Broken", "Lost"));
    EXPECT_FALSE(s.HasP("Settings", "Lost"));
    // Only the first equals sign separates name from value.
    EXPECT_EQ(s.GetString("Other", "Name", u""), u"a=b");
    EXPECT_EQ(s.GetString("Other", "Bad", u""), u"\uFFFD\uFFFD");
}

TEST_F(KxsettingsSTORETest, ReadOnlyStoreNeverWrites)
{
    const fs::path p = KxsettingsSTORE::DefaultPath();
    WriteFile(p, "[Settings]\nNDigitsOutput=5\n");
    KxsettingsSTORE s;
    s.SetReadOnly(true);
    ASSERT_TRUE(s.Load());
    EXPECT_EQ(s.GetInt("Settings", "NDigitsOutput", 0), 5);
    // The change stays in memory; Save must refuse and leave the bytes on disk alone.
    s.SetInt("Settings", "NDigitsOutput", 8);
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(ReadFile(p), "[Settings]\nNDigitsOutput=5\n");
}

TEST_F(KxsettingsSTORETest, NamesTheFileCannotHoldAreRefused)
{
    KxsettingsSTORE s;
    // Each of these names would read back as something else: an equals sign ends the name early, a
    // line break splits the entry, and a leading bracket looks like a header.
    EXPECT_FALSE(s.SetInt("Settings", "", 1));
    EXPECT_FALSE(s.SetInt("Settings", "a=b", 1));
    EXPECT_FALSE(s.SetInt("Settings", "a\nb", 1));
    EXPECT_FALSE(s.SetInt("Settings", "[x", 1));
    EXPECT_FALSE(s.SetInt("Set]tings", "a", 1));
    EXPECT_FALSE(s.SetInt("", "a", 1));
    EXPECT_FALSE(s.HasP("Settings", "a=b"));
}

TEST_F(KxsettingsSTORETest, FailedSaveKeepsTheOldFile)
{
    const fs::path p = dir / "blocked" / "Settings.ini";
    WriteFile(p, "[Settings]\nA=1\n");
    KxsettingsSTORE s(p);
    ASSERT_TRUE(s.Load());
    s.SetInt("Settings", "A", 2);
    // The limit of 8 bytes is shorter than even the header line, which takes 11, so the save is
    // bound to fail partway.
    s.SetString("Settings", "B", u"a value longer than the room left on the disk");
    // The disk fills up after a few bytes of the new file.
    EXPECT_EQ(KxRunWithFileSizeLimit(8, [&s] { return s.Save(); }), std::optional<bool>(false));
    EXPECT_EQ(ReadFile(p), "[Settings]\nA=1\n");
    // Nothing but the settings file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
}

} // namespace
