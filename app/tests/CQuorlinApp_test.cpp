/*
 * Checks the application object and the helpers around it: the default frame, settings loaded from
 * and saved to a store, version numbers, header names and the joining of arguments into one
 * command line. The settings tests share a fixture that gives them a file in the temporary
 * directory and resets the global options, message stream and display flags around each test. The
 * command line tests feed the joined text back to the option parser, so quoting and parsing are
 * held to the same rules.
 */
#include "app/CQuorlinApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/KxappINFO.h"
#include "app/KxbatchOPTIONS.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "model/Kxcolor.h"
#include "model/KxdispSTATE.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxwideTEXT.h"

namespace
{

namespace fs = std::filesystem;

TEST(CQuorlinApp, FrameHeightCappedByTheScreen)
{
    struct {
        std::optional<int> track;
        // The expected heights follow the smaller of 850 and the track height less 100: 900 gives
        // 800, 950 gives exactly 850, and 1000 is capped at 850. Without a track height the result
        // is 850.
        int height;
    } cases[] = {{std::nullopt, 850}, {900, 800}, {1000, 850}, {950, 850}};
    for (const auto& c : cases)
        EXPECT_EQ(CQuorlinApp(c.track).FrameYSize, c.height);
    const CQuorlinApp app;
    EXPECT_EQ(app.FrameXPos, 100);
    EXPECT_EQ(app.FrameYPos, 20);
    EXPECT_EQ(app.FrameXSize, 750);
    EXPECT_FALSE(app.UseGenericRenderer);
}

// Loading settings writes into process-wide objects, so they are reset both before and after each
// test; otherwise the result would depend on the order of the tests. The colour table is not among
// them and has to be restored by the test that changes it.
class SettingsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        file = fs::temp_directory_path() / ("qr_settings_" + std::to_string(::getpid()) + ".ini");
        KxResetTransOptions();
        KxResetMsgStream();
        KxGetDispState().flags = 0;
        KxSetLastOpenType(0);
    }
    void TearDown() override
    {
        // Removing a file that was never written is no error, so tests that save nothing need no
        // special case.
        fs::remove(file);
        KxResetTransOptions();
        KxResetMsgStream();
        KxGetDispState().flags = 0;
        KxSetLastOpenType(0);
    }
    fs::path file;
};

TEST_F(SettingsTest, MissingKeysKeepTheDefaults)
{
    KxsettingsSTORE store(file);
    CQuorlinApp app;
    app.LoadSettings(store);
    EXPECT_EQ(app.FrameXPos, 100);
    EXPECT_EQ(app.FrameYSize, 850);
    EXPECT_EQ(KxGetTransOptions().XtXPortVer, 15);
    EXPECT_EQ(KxGetTransOptions().AcisXPortVerMaj, 16);
    EXPECT_EQ(KxGetTransOptions().TextSize, 18);
    EXPECT_EQ(KxGetMsgStream().Digits(), 4);
    EXPECT_EQ(KxGetMsgStream().RealFormat(), "%.4f");
    EXPECT_EQ(KxGetDispState().flags, 0u);
}

TEST_F(SettingsTest, StoredValuesAreLoaded)
{
    KxsettingsSTORE store(file);
    store.SetInt("Settings", "OpenFile", 3);
    store.SetInt("Settings", "AcisXPortVerMaj", 0x107); // the low byte counts
    store.SetInt("Settings", "AcisXPortVerMin", 2);
    store.SetInt("Settings", "XtXPortVer", 12);
    store.SetInt("Settings", "NDigitsOutput", 2);
    store.SetInt("Settings", "TextSize", 24);
    store.SetInt("Settings", "FrameXPos", 5);
    store.SetInt("Settings", "FrameYPos", 6);
    store.SetInt("Settings", "FrameXSize", 700);
    store.SetInt("Settings", "FrameYSize", 2000); // stored values are not capped
    store.SetInt("Settings", "UseGenericRenderer", 1);
    // A track height of 900 alone would give a frame height of 800, so the 2000 expected below can
    // come only from the store.
    CQuorlinApp app(900);
    app.LoadSettings(store);
    EXPECT_EQ(KxLastOpenType(), 3);
    // 0x107 & 0xFF is 7.
    EXPECT_EQ(KxGetTransOptions().AcisXPortVerMaj, 7);
    EXPECT_EQ(KxGetTransOptions().AcisXPortVerMin, 2);
    EXPECT_EQ(KxGetTransOptions().XtXPortVer, 12);
    EXPECT_EQ(KxGetMsgStream().RealFormat(), "%.2f");
    EXPECT_EQ(KxGetTransOptions().TextSize, 24);
    EXPECT_EQ(app.FrameXPos, 5);
    EXPECT_EQ(app.FrameYPos, 6);
    EXPECT_EQ(app.FrameXSize, 700);
    EXPECT_EQ(app.FrameYSize, 2000);
    EXPECT_TRUE(app.UseGenericRenderer);
}

// The setting is compared with 1 and not taken as a truth value, so 2 leaves the renderer off.
TEST_F(SettingsTest, GenericRendererOnlyForOne)
{
    KxsettingsSTORE store(file);
    store.SetInt("Settings", "UseGenericRenderer", 2);
    CQuorlinApp app;
    app.LoadSettings(store);
    EXPECT_FALSE(app.UseGenericRenderer);
}

TEST_F(SettingsTest, DrawModeChangesOnlyItsBits)
{
    KxGetDispState().flags = 0x1 | 0x200 | 0x800;
    KxsettingsSTORE store(file);
    store.SetInt("Settings", "DrawMode", 0);
    CQuorlinApp app;
    app.LoadSettings(store);
    // Bit 0x1 lies inside the mask given below, yet a stored 0 does not clear it: 0 leaves the
    // flags alone.
    EXPECT_EQ(KxGetDispState().flags, 0x1u | 0x200u | 0x800u);

    store.SetInt("Settings", "DrawMode", static_cast<int>(0x2u | 0x200000u | 0x40000000u));
    app.LoadSettings(store);
    // Mask 0x20519F: the mode nibble becomes 2, hidden line comes on, 0x200 and 0x800 stay,
    // 0x40000000 is not taken.
    EXPECT_EQ(KxGetDispState().flags, 0x2u | 0x200000u | 0x200u | 0x800u);
}

TEST_F(SettingsTest, SaveNeedsAMainWindowAndSkipsAMinimisedRectangle)
{
    CQuorlinApp app;
    KxsettingsSTORE store(file);
    // Without a main window nothing is written, not even an empty file.
    app.SaveSettings(store, false, CQuorlinApp::WindowRect{1, 2, 3, 4});
    EXPECT_FALSE(fs::exists(file));

    KxSetLastOpenType(7);
    app.SaveSettings(store, true, std::nullopt);
    // A second store on the same file shows what reached the disk, not what the first one still
    // holds in memory.
    KxsettingsSTORE back(file);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetInt("Settings", "OpenFile", -1), 7);
    EXPECT_FALSE(back.HasP("Settings", "FrameXPos"));
    // SaveSettings leaves this key out; WriteGenericRendererSetting, called below, writes it.
    EXPECT_FALSE(back.HasP("Settings", "UseGenericRenderer"));

    app.SaveSettings(store, true, CQuorlinApp::WindowRect{10, 20, 810, 920});
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetInt("Settings", "FrameXPos", -1), 10);
    // The rectangle holds edges while the settings hold sizes: 920 - 20 gives 900.
    EXPECT_EQ(back.GetInt("Settings", "FrameYSize", -1), 900);
    EXPECT_TRUE(CQuorlinApp::WriteGenericRendererSetting(store, true));
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetInt("Settings", "UseGenericRenderer", -1), 1);
}

TEST_F(SettingsTest, ColourIndexesNamePaletteEntries)
{
    KxcolorTABLE& colors = KxGetColorTable();
    // Counted pointers keep the original colours alive while the table points at others.
    const KxrPTR<Kxcolor> oldBackground(colors.Background());
    const KxrPTR<Kxcolor> oldCurrent(colors.Current());
    struct {
        int stored; // absent when 8192
        int background;
    } cases[] = {
        {8192, -1},                     // the absent mark leaves the colour as it was
        {5, 5},     {36, 36}, {37, -1}, // outside the palette: ignored
        {-3, -1},
    };
    for (const auto& c : cases) {
        // Both colours start from the originals in each round, so an ignored index shows as no
        // change and not as the colour of the round before.
        colors.SetBackground(oldBackground.get());
        colors.SetCurrent(oldCurrent.get());
        KxsettingsSTORE store(file);
        store.SetInt("Settings", "BgrdColor", c.stored);
        store.SetInt("Settings", "CurColor", c.stored);
        CQuorlinApp app;
        app.LoadSettings(store);
        EXPECT_EQ(colors.Background(), c.background < 0 ? oldBackground.get() : colors.Palette(c.background))
            << c.stored;
        EXPECT_EQ(colors.Current(), c.background < 0 ? oldCurrent.get() : colors.Palette(c.background))
            << c.stored;
    }

    // Saved as the palette index of the nearest opaque palette colour.
    colors.SetBackground(colors.Palette(5));
    colors.SetCurrent(colors.Palette(2));
    CQuorlinApp app;
    KxsettingsSTORE store(file);
    app.SaveSettings(store, true, std::nullopt);
    KxsettingsSTORE back(file);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetInt("Settings", "BgrdColor", -1), 5);
    EXPECT_EQ(back.GetInt("Settings", "CurColor", -1), 2);
    // The table outlives the test, so the colours found at the start are put back.
    colors.SetBackground(oldBackground.get());
    colors.SetCurrent(oldCurrent.get());
}

TEST(Version, NamesAndNumbers)
{
    EXPECT_EQ(KxGetVersionedNameA(), "Quorlin_v18.0");
    EXPECT_EQ(KxGetVersionedNameW(), u"Quorlin_v18.0");
    EXPECT_EQ(KxProgramVersion(), 180);
    EXPECT_EQ(KxVersionToInt("18.0"), 180);
    EXPECT_EQ(KxVersionToInt("7"), 7);
    // The third part is dropped, which leaves 12.
    EXPECT_EQ(KxVersionToInt("1.2.3"), 12);
    // A number too large for int is held at INT_MAX instead of wrapping.
    EXPECT_EQ(KxVersionToInt("99999999999.0"), INT_MAX);
}

TEST(HeaderNames, NullIsIgnored)
{
    KxResetHeaderNames();
    EXPECT_FALSE(KxOrgName());
    KxSetOrgName(u"Acme");
    // An absent name keeps the earlier one; it does not clear it.
    KxSetOrgName(std::nullopt);
    EXPECT_EQ(KxOrgName().value(), u"Acme");
    KxResetHeaderNames();
}

TEST(CommandLine, ArgumentsJoinedWithQuotesWhereNeeded)
{
    const char* argv[] = {"quorlin", "-console", "-i", "my part.igs", "", "-o", "out.stp"};
    // The program name is left out. An argument with a space is quoted, and an empty one becomes a
    // pair of quotes so that it still holds its place.
    EXPECT_EQ(KxJoinCommandLine(7, argv), u"-console -i \"my part.igs\" \"\" -o out.stp");
    EXPECT_EQ(KxJoinCommandLine(1, argv), u"");
}

TEST(CommandLine, EveryFileNameParsesBackAsItWasGiven)
{
    // Names that could be taken for something else on the line: quotes, leading and trailing
    // blanks, a question mark, which ends the options when it stands bare, and "-o", which is
    // itself a keyword.
    const char* const names[] = {
        "plain.stl", "my part.stl", "my \"q\" part.stl", "\"quoted\".stl", "\"",
        "\"\"",      "a\"b",        " lead.stl",         "trail.stl\t",    "?stop.stl",
        "-o",        "名前 の.stl", "end quote \"",      "\" \" \"",
    };
    for (const char* name : names) {
        // The plain name in the middle shows whether the odd name before it swallowed or split
        // what follows.
        const char* argv[] = {"quorlin", "-i", name, "-i", "second.stl", "-o", name};
        const std::u16string line = KxJoinCommandLine(7, argv);
        std::ostringstream sink;
        KxGetMsgStream() = KxmsgSTREAM(&sink);
        KxbatchOPTIONS o;
        EXPECT_TRUE(KxParseOptions(o, line)) << name << ": " << sink.str();
        // Reset before the ASSERT below, which may leave the function while the global stream
        // still points at sink.
        KxResetMsgStream();
        ASSERT_EQ(o.inputFiles.size(), 2u) << name;
        EXPECT_EQ(o.inputFiles[0], KxUtf8ToU16(name));
        EXPECT_EQ(o.inputFiles[1], u"second.stl") << name;
        EXPECT_EQ(o.outputFile, KxUtf8ToU16(name));
    }
    const char* argv[] = {"quorlin", "-i", "my \"q\" part.stl"};
    // A quote inside a quoted argument is doubled.
    EXPECT_EQ(KxJoinCommandLine(3, argv), u"-i \"my \"\"q\"\" part.stl\"");
}

} // namespace
