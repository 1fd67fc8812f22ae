/*
 * Drives the message stream and compares the exact text that comes out, mostly through an
 * ostringstream or a pane that records lines. In stream mode text reaches the ostringstream as it
 * is put; in line mode it gathers in a line until EndLine or Flush hands it to a pane or console.
 * Units, coordinate system and entity labels are asked for through the hooks of the global model
 * link, which the fixture points at small test functions steered by file-level variables. The
 * global stream, the link and the menu captions outlive a test, so the fixture resets them around
 * each of its tests.
 */
#include "foundation/KxmsgSTREAM.h"

#include "foundation/KxlenUNIT.h"
#include "foundation/KxmodelLINK.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxmenuTABLE.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Copies each delivered line into a string of its own, so a test can compare lines after the
// stream has emptied its buffer.
struct Pane : KxmsgPANE {
    std::vector<std::u16string> lines;
    void AppendText(std::u16string_view line) override { lines.emplace_back(line); }
};

// Stand-ins for the model: a unit, an active coordinate system shifted by (10, 20, 30) and
// named L1, entity labels.
KxlenUNIT g_unit(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
// Read by TestLcsMap at each call, so a test can switch the coordinate system on halfway and keep
// using the same stream.
bool g_lcsActive = false;

const KxlenUNIT* TestUnit()
{
    return &g_unit;
}
// A point is moved by the shift, a direction is negated, so the two cases cannot be mistaken for
// each other: (1, 2, 3) becomes (-9, -18, -27) as a point and (-1, -2, -3) as a direction. When it
// returns false, out is left unwritten and the caller must use the input.
bool TestLcsMap(const double in[3], bool direction, double out[3])
{
    if (!g_lcsActive)
        return false;
    const double shift[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i)
        out[i] = direction ? -in[i] : in[i] - shift[i];
    return true;
}
std::u16string TestLcsName()
{
    return u"L1";
}
std::u16string TestLabel(const KxdbENTITY* e)
{
    return e ? u"Face1 [面]" : u"?";
}

// Gives a non-null address to pass around as an entity. It really points at g_unit, so nothing may
// read through it; TestLabel just compares it with null.
const KxdbENTITY* SomeEntity()
{
    return reinterpret_cast<const KxdbENTITY*>(&g_unit);
}

class KxmsgSTREAMTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetMsgStream();
        g_unit = KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
        g_lcsActive = false;
        KxmodelLINK& link = KxGetModelLink();
        // Clears every hook before four are set, so none left by another test stays in place.
        link = KxmodelLINK{};
        link.currentUnit = &TestUnit;
        link.activeLcsMap = &TestLcsMap;
        link.activeLcsName = &TestLcsName;
        link.entityLabel = &TestLabel;
    }
    void TearDown() override
    {
        // The hooks go first, then the stream: a test may have left the global stream pointing at
        // the fixture's out, which is destroyed after this.
        KxGetModelLink() = KxmodelLINK{};
        KxResetMsgStream();
        KxClearMenuCaptions();
    }
    // A stream in line mode that delivers to a pane.
    KxmsgSTREAM PaneStream()
    {
        // The returned stream keeps the address of the fixture's pane, so it must not outlive the
        // test.
        KxmsgSTREAM m;
        m.SetLineMode(true);
        m.SetPane(&pane);
        return m;
    }
    std::string Out() { return out.str(); }

    Pane pane;
    std::ostringstream out;
};

TEST_F(KxmsgSTREAMTest, RealsUseSixDecimalsUntilDigitsAreSet)
{
    KxmsgSTREAM m(&out);
    // Digits() answers 4 although reals are printed with six decimals; the digit count takes
    // effect with the first SetDigits.
    EXPECT_EQ(m.Digits(), 4);
    EXPECT_EQ(m.RealFormat(), "%.6f");
    m.PutReal(1.5).PutText(u" ").PutReal(-0.0000004).PutText(u" ").PutReal(2.0 / 3.0);
    m.SetDigits(3);
    EXPECT_EQ(m.RealFormat(), "%.3f");
    m.PutText(u" ").PutReal(1.5);
    // With no decimals, exact halves go to the even neighbour: 2.5 prints as 2 and 3.5 as 4.
    m.SetDigits(0);
    m.PutText(u" ").PutReal(2.5).PutText(u" ").PutReal(3.5);
    m.SetDigits(12);
    EXPECT_EQ(m.RealFormat(), "%.12f");
    m.PutText(u" ").PutReal(0.1);
    EXPECT_EQ(Out(), "1.500000 -0.000000 0.666667 1.500 2 4 0.100000000000");
}

// The count is held in 0 .. 99: 150 becomes 99 and -2 becomes 0, where 7.25 prints as 7 without a
// decimal point.
TEST_F(KxmsgSTREAMTest, DigitCountOutsideTwoDigitsIsClamped)
{
    KxmsgSTREAM m(&out);
    m.SetDigits(150);
    EXPECT_EQ(m.Digits(), 99);
    EXPECT_EQ(m.RealFormat(), "%.99f");
    m.SetDigits(-2);
    EXPECT_EQ(m.Digits(), 0);
    m.PutReal(7.25);
    EXPECT_EQ(Out(), "7");
}

TEST_F(KxmsgSTREAMTest, FormatTextIsLocaleFree)
{
    // The global locale belongs to the whole process, so the old one is kept and put back for the
    // tests that follow.
    std::locale old = std::locale::global(std::locale::classic());
    KxmsgSTREAM m = PaneStream();
    EXPECT_EQ(m.FormatReal(1234567.125, 0), u"1234567.125000");
    EXPECT_EQ(m.FormatInt(-42), u"-42");
    std::locale::global(old);
}

// The second argument is the power of the length unit: 0 prints no unit, 1 the bare name, 2 and up
// the name with the power after it. PutRealUnit sets a space before the unit, FormatReal does not.
TEST_F(KxmsgSTREAMTest, UnitsOfLengthsAreasVolumes)
{
    KxmsgSTREAM m(&out);
    m.PutRealUnit(2.5, 2).EndLine();
    m.PutRealUnit(2.5, 1).EndLine();
    m.PutRealUnit(2.5, 0).EndLine();
    m.PutRealUnit(2.5, 3).EndLine();
    m.PutRealUnit(2.5, 4).EndLine();
    EXPECT_EQ(Out(), "2.500000 mm2\n2.500000 mm\n2.500000\n2.500000 mm3\n2.500000 mm4\n");
    EXPECT_EQ(m.FormatReal(2.5, 3), u"2.500000mm3");
    EXPECT_EQ(m.FormatReal(2.5, 1), u"2.500000mm");
    EXPECT_EQ(m.FormatReal(2.5, 0), u"2.500000");
    // Room for five units and the terminator, so "2.500000 mm2" is cut to "2.500" and 123456 to
    // "12345".
    char16_t buf[6];
    EXPECT_EQ(m.FormatRealUnit(2.5, buf, 2), u"2.500"); // cut to the caller's buffer
    EXPECT_EQ(buf[5], u'\0');
    EXPECT_EQ(m.FormatIntTo(123456, buf), u"12345");
}

TEST_F(KxmsgSTREAMTest, UnitNameFollowsTheModel)
{
    KxmsgSTREAM m(&out);
    // Changed after the stream was made: the unit is asked for at each call and not remembered by
    // the stream.
    g_unit = KxlenUNIT(KxlenUNIT::kInches);
    m.PutUnitName();
    KxGetModelLink().currentUnit = nullptr; // no model: millimetres
    m.PutText(u" ").PutUnitName();
    EXPECT_EQ(Out(), "in mm");
}

TEST_F(KxmsgSTREAMTest, PointsAndDirections)
{
    KxmsgSTREAM m = PaneStream();
    const double p[3] = {1, 2, 3};
    m.PutPt(p).EndLine();
    m.PutVec(p, false).EndLine();
    m.PutDirLcs(p, true).EndLine();
    EXPECT_EQ(m.FormatPt(p), u"(1.000000 2.000000 3.000000)mm");
    // The given name is appended after a space whether or not a coordinate system is active; false
    // leaves out the unit.
    EXPECT_EQ(KxGetMsgStream().FormatPtText(p, false, u"X"), u"(1.000000 2.000000 3.000000) X");
    EXPECT_EQ(KxFormatDirInActiveLcs(p, false), u"(1.000000 2.000000 3.000000)");
    // From here the map applies: the point becomes 1 - 10, 2 - 20, 3 - 30, directions change sign,
    // and the name L1 follows the text. PutDirLcs and KxFormatDirInActiveLcs print the unit when
    // their flag is true.
    g_lcsActive = true;
    m.PutPt(p).EndLine();
    m.PutDirLcs(p, false).EndLine();
    m.PutDirLcs(p, true).EndLine();
    EXPECT_EQ(m.FormatPt(p), u"(-9.000000 -18.000000 -27.000000)mm L1");
    EXPECT_EQ(KxFormatDirInActiveLcs(p, true), u"(-1.000000 -2.000000 -3.000000)mm L1");
    const std::vector<std::u16string> expected = {
        u"(1.000000 2.000000 3.000000)mm",     u"(1.000000 2.000000 3.000000)",
        u"(1.000000 2.000000 3.000000)mm",     u"(-9.000000 -18.000000 -27.000000)mm L1",
        u"(-1.000000 -2.000000 -3.000000) L1", u"(-1.000000 -2.000000 -3.000000)mm L1",
    };
    EXPECT_EQ(pane.lines, expected);
}

TEST_F(KxmsgSTREAMTest, EndLineInPaneAndConsoleMode)
{
    KxmsgSTREAM m = PaneStream();
    // 4000000000 fits an unsigned 32-bit int but not a signed one. No separator is put between
    // values, so it runs on directly from -7.
    m.PutInfoTag().PutText(u"abc").PutInt(-7).PutUInt(4000000000u).EndLine();
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(pane.lines[0], u"[情報]:abc-74000000000"); // no line feed for the pane
    EXPECT_TRUE(m.Line().empty());

    KxmsgSTREAM c;
    c.SetLineMode(true);
    c.SetConsole(&out);
    c.PutWarningTag().PutText(u"x").EndLine();
    // Not ended, so "[エラー]:y" waits in the line and the console still shows just the first one.
    c.PutErrorTag().PutText(u"y");
    EXPECT_EQ(Out(), "[警告]:x\n");
    c.Flush(); // a flush without EndLine delivers the text without a line feed
    EXPECT_EQ(Out(), "[警告]:x\n[エラー]:y");

    // Line mode with neither pane nor console: EndLine still empties the line, so text does not
    // pile up.
    KxmsgSTREAM none;
    none.SetLineMode(true);
    none.PutText(u"dropped").EndLine();
    EXPECT_TRUE(none.Line().empty());
}

TEST_F(KxmsgSTREAMTest, LongLinesAreCutAt1023)
{
    KxmsgSTREAM m = PaneStream();
    const std::u16string text(1100, u'a');
    m.PutText(text);
    // A line holds at most 1023 units; what is put after that is dropped, not carried into the
    // next line. EndLine makes room again.
    EXPECT_EQ(m.Line().size(), 1023u);
    m.PutText(u"more").PutInt(5);
    EXPECT_EQ(m.Line().size(), 1023u);
    m.EndLine();
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(pane.lines[0], std::u16string(1023, u'a'));

    // Exactly filling the line: 1022 + 1 characters fit.
    m.PutText(std::u16string(1022, u'b'));
    // One unit is left, so "c" goes in and "d" is lost.
    m.AppendToLine(u"cd", 2);
    EXPECT_EQ(m.Line(), std::u16string(1022, u'b') + u"c");
    m.AppendToLine(u"zz", 0);
    EXPECT_EQ(m.Line().size(), 1023u);
    m.Flush();

    // On the console a full line still gets its line feed.
    KxmsgSTREAM c;
    c.SetLineMode(true);
    c.SetConsole(&out);
    c.PutText(text).EndLine();
    c.PutText(u"next").EndLine();
    EXPECT_EQ(Out(), std::string(1023, 'a') + "\nnext\n");
}

// A character of two units (a surrogate pair) is never split where a line is cut:
// it is kept whole or dropped whole, and nothing after it slips into the line.
TEST_F(KxmsgSTREAMTest, CutLinesKeepSurrogatePairsWhole)
{
    // A high surrogate followed by a low one; the size of this string is 2, which the positions in
    // the cases rely on.
    const std::u16string pair = u"\U0001F600"; // two units
    struct Case {
        std::size_t before; // units already in the line
        std::u16string kept;
    };
    const Case cases[] = {
        {1021, pair}, // the pair fills the line exactly
        {1022, u""},  // one unit left: the pair is dropped
        {1020, pair}, // room to spare
        {1023, u""},  // the line is already full
    };
    for (const Case& k : cases) {
        KxmsgSTREAM m = PaneStream();
        m.PutText(std::u16string(k.before, u'a'));
        // With 1020 units before it, the pair and the "t" of "tail" reach 1023. With 1022 the pair
        // does not fit, and the free unit must stay empty even though "t" or the later "b" would
        // fit it.
        m.PutText(pair + u"tail");
        m.PutText(u"b");
        SCOPED_TRACE(k.before);
        // Copied because EndLine below empties the line, and the delivered text is compared with
        // it afterwards.
        const std::u16string line(m.Line());
        // Stops the test before substr, which throws if the start lies beyond the end of the
        // string.
        ASSERT_GE(line.size(), k.before);
        EXPECT_EQ(line.substr(k.before, k.kept.size()), k.kept);
        EXPECT_FALSE(line.back() >= 0xD800 && line.back() <= 0xDBFF) << "a high surrogate ends the line";
        EXPECT_LE(line.size(), 1023u);
        EXPECT_EQ(line.find(u'b', k.before), std::u16string::npos) << "text after the cut slipped in";
        m.EndLine();
        ASSERT_EQ(pane.lines.size(), 1u);
        EXPECT_EQ(pane.lines[0], line);
        // The pane is shared by all the cases; without this the count of one line fails from the
        // second case on.
        pane.lines.clear();
    }
}

TEST_F(KxmsgSTREAMTest, StreamModeWritesUtf8AndHonoursFlags)
{
    KxmsgSTREAM m(&out);
    EXPECT_FALSE(m.LineModeP());
    // The cast picks the char16_t overload, as a bare nullptr would fit the char one too. A null
    // text adds nothing.
    m.PutText(u"点 =").PutText(static_cast<const char16_t*>(nullptr)).PutText(u" ");
    // The width holds for one number: 42 is padded to "   42", and the space put after it is not
    // padded.
    const auto oldWidth = m.SetWidth(5);
    EXPECT_EQ(oldWidth, 0);
    m.PutInt(42);
    // The mask clears the old base before hex is set, so 255 prints as ff. The flags in force
    // before are returned, here dec.
    const auto old = m.SetFlags(std::ios_base::hex, std::ios_base::basefield);
    EXPECT_EQ(old & std::ios_base::basefield, std::ios_base::dec);
    m.PutText(u" ").PutInt(255);
    m.SetFlags(std::ios_base::dec, std::ios_base::basefield);
    // Adds showpos without clearing anything, so the base stays decimal and 3 prints as +3.
    m.OrFlags(std::ios_base::showpos);
    m.PutText(u" ").PutInt(3).EndLine();
    EXPECT_EQ(Out(), "点 =    42 ff +3\n");
    // Goes into the line buffer even in stream mode, so Line() shows it.
    m.PutWideZ(u"kept in the line");
    EXPECT_EQ(m.Line(), u"kept in the line");
}

TEST_F(KxmsgSTREAMTest, FlagsInLineModeOrWithoutStreamChangeNothing)
{
    KxmsgSTREAM m = PaneStream();
    // Without an output stream there are no flags to change: the calls return empty flags and
    // width 0, and 255 below prints in decimal without padding.
    EXPECT_EQ(m.SetFlags(std::ios_base::hex, std::ios_base::basefield), std::ios_base::fmtflags{});
    EXPECT_EQ(m.OrFlags(std::ios_base::showpos), std::ios_base::fmtflags{});
    EXPECT_EQ(m.SetWidth(9), 0);
    m.PutInt(255).EndLine();
    EXPECT_EQ(pane.lines.at(0), u"255");

    KxmsgSTREAM s; // stream mode, no stream: everything is dropped
    EXPECT_EQ(s.SetWidth(9), 0);
    s.PutText(u"x").PutInt(1).PutReal(1.0).EndLine();
    EXPECT_TRUE(s.Line().empty());
}

TEST_F(KxmsgSTREAMTest, NarrowTextIsAnsi)
{
    KxmsgSTREAM m = PaneStream();
    // Narrow text is converted from the ANSI code page, so the four bytes at the end become two
    // characters; a null narrow text adds nothing.
    m.PutText("plain ")
        .PutText(static_cast<const char*>(nullptr))
        .PutText("\x93\xfa\x96\x7b")
        .EndLine(); // CP932
    EXPECT_EQ(pane.lines.at(0), u"plain 日本");
}

TEST_F(KxmsgSTREAMTest, GlobalInstanceCanBeReplacedByALogStream)
{
    KxmsgSTREAM& g = KxGetMsgStream();
    EXPECT_FALSE(g.LineModeP());
    EXPECT_EQ(g.Stream(), nullptr);
    // Assigns over the global object, so the reference g and later KxGetMsgStream calls see the
    // new stream. It holds a pointer to out, hence the reset before the test ends.
    g = KxmsgSTREAM(&out); // "-log"
    KxGetMsgStream().PutInfoTag().PutText(u"ok").EndLine();
    EXPECT_EQ(Out(), "[情報]:ok\n");
    KxResetMsgStream();
    EXPECT_EQ(KxGetMsgStream().Stream(), nullptr);
}

TEST_F(KxmsgSTREAMTest, EntitiesLayersAndViews)
{
    KxmsgSTREAM m = PaneStream();
    // A null entity is passed on to the label hook too, which answers "?".
    m.PutEntity(SomeEntity()).PutText(u"|").PutEntity(nullptr).EndLine();
    const std::vector<std::u16string> expected = {u"Face1 [面]|?"};
    EXPECT_EQ(pane.lines, expected);
    EXPECT_EQ(m.EntityLabel(SomeEntity()), u"Face1 [面]");

    EXPECT_EQ(m.LayerLabel(u"Lay2"), u"Lay2 [Layer]");
    EXPECT_EQ(m.LayerLabel(u""), u" [Layer]");
    EXPECT_EQ(m.ViewLabel(u"Top"), u"Top [View]");
    m.PutLayer(u"Lay2").PutText(u"|").PutView(u"Top").EndLine();
    EXPECT_EQ(pane.lines.back(), u"Lay2 [Layer]|Top [View]");

    // The link is consulted at each call, so m loses its labels at once, and even a non-null
    // entity gets "?".
    KxGetModelLink() = KxmodelLINK{}; // no model: placeholder label
    EXPECT_EQ(m.EntityLabel(SomeEntity()), u"?");
}

TEST_F(KxmsgSTREAMTest, CommandEchoes)
{
    KxmsgSTREAM m = PaneStream();
    // The echo stops at the tab, so the shortcut text after it is not shown. An item without a
    // caption, such as 1 below, leaves the prefix alone.
    KxSetMenuCaption(128, 57601, u"Open…\tCtrl+O");
    KxSetMenuCaption(128, 57603, u"Save");
    m.PutMenuPath(128, 57601).EndLine();
    m.PutMenuPath(128, 57603).EndLine();
    m.PutMenuPath(128, 1).EndLine();
    m.PutDlgItemEcho(u"OK").EndLine();
    // The prefix takes 9 units, so 1014 of the 2000 characters fit into the 1023 of the line.
    m.PutDlgItemEcho(std::u16string(2000, u'x')).EndLine();
    ASSERT_EQ(pane.lines.size(), 5u);
    EXPECT_EQ(pane.lines[0], u"-------- Open…");
    EXPECT_EQ(pane.lines[1], u"-------- Save");
    EXPECT_EQ(pane.lines[2], u"-------- ");
    EXPECT_EQ(pane.lines[3], u"-------- OK");
    EXPECT_EQ(pane.lines[4], u"-------- " + std::u16string(1014, u'x'));
}

TEST_F(KxmsgSTREAMTest, ScratchResultsAreCut)
{
    KxmsgSTREAM m = PaneStream();
    // Each coordinate prints as 301 digits, a point and six decimals, 308 characters; three of
    // them overrun the 767 units the result can hold, and a terminator must still follow the cut.
    const double p[3] = {1e300, 1e300, 1e300};
    const std::u16string_view text = m.FormatPtText(p, true, u"N");
    EXPECT_EQ(text.size(), 767u);
    EXPECT_EQ(text.data()[767], u'\0');
    // The longest case adds up to 412: a sign, 309 digits, a point, 99 decimals and "mm".
    m.SetDigits(99);
    EXPECT_EQ(m.FormatReal(-1.7e308, 1).size(), 412u); // the longest real still fits
}

// The knot count is not given but worked out as control points + degree + 1: 5 + 3 + 1 = 9 for the
// curve, 4 + 2 + 1 = 7 and 6 + 3 + 1 = 10 for the surface.
TEST_F(KxmsgSTREAMTest, DescribeBsplines)
{
    KxmsgSTREAM m(&out);
    m.DescribeBsplCrv({false, 3, 5});
    m.DescribeBsplSrf({true, 2, 4, 3, 6});
    EXPECT_EQ(Out(), "多項式 (非有理) Bスプライン曲線\n"
                     "度 = 3\n"
                     "ノット数 = 9\n"
                     "制御点数 = 5\n"
                     "有理Bスプライン・サーフェス\n"
                     "u 角度 = 2\n"
                     "Uノット数 = 7\n"
                     "U制御点数 = 4\n"
                     "v 角度 = 3\n"
                     "Vノット数 = 10\n"
                     "V制御点数 = 6\n");
}

TEST_F(KxmsgSTREAMTest, DescribeAnalyticCurves)
{
    KxmsgSTREAM m(&out);
    KxmsgANALYcrvINFO arc;
    arc.kind = 8;
    arc.radius = 2;
    arc.normal[2] = 1;
    arc.start[0] = 2;
    arc.end[1] = 2;
    m.DescribeAnalyCrv(arc);
    // A closed arc is titled as a circle and its start and end points are left out, although they
    // are still set.
    arc.closed = true;
    m.DescribeAnalyCrv(arc);
    KxmsgANALYcrvINFO point;
    point.kind = 2;
    m.DescribeAnalyCrv(point);
    KxmsgANALYcrvINFO unknown;
    // A kind with no description prints nothing: the expected text ends with the point.
    unknown.kind = 32;
    m.DescribeAnalyCrv(unknown);
    EXPECT_EQ(Out(), "円弧\n"
                     "半径 = 2.000000mm\n"
                     "中心 = (0.000000 0.000000 0.000000)mm\n"
                     "ノーマル =  (0.000000 0.000000 1.000000)\n"
                     "開始点 =  (2.000000 0.000000 0.000000)mm\n"
                     "終点 =  (0.000000 2.000000 0.000000)mm\n"
                     "円\n"
                     "半径 = 2.000000mm\n"
                     "中心 = (0.000000 0.000000 0.000000)mm\n"
                     "ノーマル =  (0.000000 0.000000 1.000000)\n"
                     "点 = (0.000000 0.000000 0.000000)mm\n");
}

TEST_F(KxmsgSTREAMTest, DescribeAnalyticSurfaces)
{
    KxmsgSTREAM m(&out);
    KxmsgANALYsrfINFO cone;
    cone.kind = 64;
    cone.radius = 5;
    cone.angle = 0.25;
    cone.axis[2] = 1;
    m.DescribeAnalySrf(cone);
    KxmsgANALYsrfINFO rev;
    rev.kind = 256;
    rev.axis[0] = 1;
    // The profile is described with the same text as a B-spline curve, its knots again worked out:
    // 3 + 2 + 1 = 6.
    rev.profile = {true, 2, 3};
    m.DescribeAnalySrf(rev);
    EXPECT_EQ(Out(), "円錐\n"
                     "基点 (0.000000 0.000000 0.000000)mm\n"
                     "基半径 =  5.000000mm\n"
                     "テーパ角度（ラジアン） =  0.250000\n"
                     "軸 =  (0.000000 0.000000 1.000000)\n"
                     "回転サーフェス\n"
                     "軸点 = (0.000000 0.000000 0.000000)mm\n"
                     "回転軸 =  (1.000000 0.000000 0.000000)\n"
                     "回転曲線は:\n"
                     "有理Bスプライン曲線\n"
                     "度 = 2\n"
                     "ノット数 = 6\n"
                     "制御点数 = 3\n");
}

TEST(KxmsgHelpers, InsertArgAndSwprintf)
{
    EXPECT_EQ(KxInsertArg(u"現在の単位は%1", u"Inches"), u"現在の単位はInches");
    // Every %1 is replaced, while %2 and a lone % stay as they are.
    EXPECT_EQ(KxInsertArg(u"%1-%1 %2 %", u"x"), u"x-x %2 %");
    char16_t buf[8];
    EXPECT_EQ(KxSwprintf(buf, "%d|%.2f", 12, 0.5), 7);
    EXPECT_EQ(std::u16string(buf), u"12|0.50");
    // Returns the units written after the cut, 7, and not the full length of 11 that snprintf
    // would report.
    EXPECT_EQ(KxSwprintf(buf, "%s", "abcdefghijk"), 7);
    EXPECT_EQ(std::u16string(buf), u"abcdefg");
    char16_t wide[32];
    // The exponent has at least three digits, e+010. The %s argument is read as UTF-8, so its
    // bytes become one unit and the total is 13 + 1 + 1 = 15.
    EXPECT_EQ(KxSwprintf(wide, "%e|%s", 1e10, "点"), 15);
    EXPECT_EQ(std::u16string(wide), u"1.000000e+010|点");
    // An empty buffer has no room even for the terminator, so nothing is written and 0 is
    // returned.
    EXPECT_EQ(KxSwprintf(std::span<char16_t>(), "%d", 1), 0);
}

} // namespace

namespace
{

// A redirection holds for its own thread only, nests, and puts the stream before it back.
TEST(KxmsgREDIRECT, HoldsForItsThreadAndNests)
{
    std::ostringstream global;
    KxResetMsgStream();
    // No fixture here: the global stream now points at a local, so the test must reset it itself
    // at the end.
    KxGetMsgStream() = KxmsgSTREAM(&global);
    std::ostringstream outer;
    std::ostringstream inner;
    std::ostringstream other;
    {
        // Declared before the redirection, so it is destroyed after it and the redirection never
        // points at a dead stream.
        KxmsgSTREAM outerStream(&outer);
        const KxmsgREDIRECT first(&outerStream);
        KxGetMsgStream().PutText(u"a").EndLine();
        {
            KxmsgSTREAM innerStream(&inner);
            const KxmsgREDIRECT second(&innerStream);
            KxGetMsgStream().PutText(u"b").EndLine();
            // Another thread without a redirection of its own writes to the global stream.
            std::thread([] { KxGetMsgStream().PutText(u"c").EndLine(); }).join();
            // A redirection made in the new thread ends with it and leaves the one on this thread
            // alone. Joining at once keeps the order of the writes fixed.
            std::thread([&other] {
                KxmsgSTREAM otherStream(&other);
                const KxmsgREDIRECT own(&otherStream);
                KxGetMsgStream().PutText(u"d").EndLine();
            }).join();
        }
        // The inner redirection has ended, so the text goes to outer again and not to the global
        // stream.
        KxGetMsgStream().PutText(u"e").EndLine();
    }
    KxGetMsgStream().PutText(u"f").EndLine();
    EXPECT_EQ(outer.str(), "a\ne\n");
    EXPECT_EQ(inner.str(), "b\n");
    EXPECT_EQ(other.str(), "d\n");
    EXPECT_EQ(global.str(), "c\nf\n");
    KxResetMsgStream();
}

} // namespace
