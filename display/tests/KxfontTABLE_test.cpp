#include "display/KxfontTABLE.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <optional>
#include <sstream>

#include "display/KxdispINSTALL.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdispDRAWER.h"
#include "model/KxtextBLOCK.h"

namespace
{

// A stroke-font file: header, then the glyph bytes as given.
std::string StrokeFile(float em, int32_t first, int32_t count, const std::vector<uint8_t>& glyphs,
                       std::optional<int32_t> length = std::nullopt)
{
    std::string s(16, '\0');
    const uint32_t emBits = std::bit_cast<uint32_t>(em);
    const int32_t len = length.value_or(int32_t(glyphs.size()));
    std::memcpy(&s[0], &emBits, 4);
    std::memcpy(&s[4], &first, 4);
    std::memcpy(&s[8], &count, 4);
    std::memcpy(&s[12], &len, 4);
    s.append(glyphs.begin(), glyphs.end());
    return s;
}

// Space (advance 4, empty), "!" absent, '"' a two-stroke glyph of advance 6.
const std::vector<uint8_t> kGlyphs = {4, 0x80, 0xFF, 6, 0, 0, 0, 10, 0x7F, 2, 0, 2, 10, 0x80};

bool LoadStroke(KxstrokeFONT& font, const std::string& file)
{
    std::istringstream in(file);
    return font.Load(in, "test");
}

class FontTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetFontTable().Clear();
        KxClearDispItems();
        out.str("");
        ms = KxmsgSTREAM(&out);
        saved = KxGetMsgStream();
        KxGetMsgStream() = ms;
    }
    void TearDown() override
    {
        KxGetFontTable().Clear();
        KxGetMsgStream() = saved;
    }
    std::ostringstream out;
    KxmsgSTREAM ms;
    KxmsgSTREAM saved;
};

TEST(StrokeFont, HostileFilesAreRefused)
{
    struct CASE {
        const char* name;
        std::string file;
    };
    const std::vector<uint8_t> unended = {4, 0x80, 6, 1, 1, 2};
    const std::vector<uint8_t> halfPoint = {4, 0x80, 6, 1};
    const CASE cases[] = {
        {"empty", ""},
        {"short header", StrokeFile(21, 32, 3, kGlyphs).substr(0, 10)},
        {"negative count", StrokeFile(21, 32, -1, kGlyphs)},
        {"count beyond the data", StrokeFile(21, 32, 100, kGlyphs)},
        {"length beyond the file", StrokeFile(21, 32, 3, kGlyphs, 1 << 30)},
        {"negative length", StrokeFile(21, 32, 3, kGlyphs, -5)},
        {"glyph without end", StrokeFile(21, 32, 2, unended)},
        {"point cut short", StrokeFile(21, 32, 2, halfPoint)},
        {"no space glyph", StrokeFile(21, 33, 3, kGlyphs)},
        {"absent space glyph", StrokeFile(21, 32, 1, {0xFF})},
        {"zero em size", StrokeFile(0, 32, 3, kGlyphs)},
        {"em size not a number", StrokeFile(NAN, 32, 3, kGlyphs)},
    };
    for (const CASE& c : cases) {
        KxstrokeFONT font(1);
        EXPECT_FALSE(LoadStroke(font, c.file)) << c.name;
        EXPECT_EQ(font.GlyphCount(), 0) << c.name;
    }
    KxstrokeFONT good(1);
    EXPECT_TRUE(LoadStroke(good, StrokeFile(21, 32, 3, kGlyphs)));
}

TEST(StrokeFont, AbsentAndOutOfRangeCharactersAreSpaces)
{
    KxstrokeFONT font(1);
    ASSERT_TRUE(LoadStroke(font, StrokeFile(20, 32, 3, kGlyphs)));
    const int32_t space = font.FindGlyph(u' ');
    EXPECT_EQ(font.FindGlyph(u'!'), space);
    EXPECT_EQ(font.FindGlyph(u'\t'), space);
    EXPECT_EQ(font.FindGlyph(u'A'), space);
    EXPECT_NE(font.FindGlyph(u'"'), space);
    EXPECT_EQ(font.TextAdvance(u"\"!A"), 6 + 4 + 4);
}

TEST_F(FontTest, StrokeTextLaysOutByAlignment)
{
    KxstrokeFONT font(1);
    ASSERT_TRUE(LoadStroke(font, StrokeFile(20, 32, 3, kGlyphs)));
    KxtextBLOCK rec;
    rec.text = Kxwstr(u" \"");
    rec.size = 0; // fixed model-space height and width
    rec.height = 20;
    rec.width = 10;
    KxGetFontTable().Select(rec); // sets the current record (its font may be missing)
    struct CASE {
        int alignment;
        double dx, dy;
    } cases[] = {{2, 0, 0}, {3, -5, 0}, {4, -5, -10}, {1, -10, 0}};
    for (const CASE& c : cases) {
        KxpolylineOUT pts;
        font.DrawText(rec.text.Data(), rec.frame, pts, c.alignment);
        // The space draws nothing; '"' two strokes of two points, each ended by a separator.
        ASSERT_EQ(pts.size(), 6u * 3) << c.alignment;
        EXPECT_EQ(pts[6], kPolylineEnd);
        EXPECT_EQ(pts[15], kPolylineEnd);
        // x scale = width / advance = 1; y scale = height / em = 1; '"' starts after the space.
        EXPECT_NEAR(pts[0], 4 + c.dx, 1e-12) << c.alignment;
        EXPECT_NEAR(pts[1], c.dy, 1e-12);
        EXPECT_NEAR(pts[4], 10 + c.dy, 1e-12);
    }

    rec.vertical = 1;
    KxpolylineOUT pts;
    font.DrawText(rec.text.Data(), rec.frame, pts, 2);
    EXPECT_NEAR(pts[0], 0, 1e-12);
    EXPECT_NEAR(pts[1], -20, 1e-12); // one em down
}

TEST_F(FontTest, BuiltStrokeFontsDrawText)
{
    KxtextBLOCK rec;
    rec.text = Kxwstr(u"Quorlin 18");
    KxpolylineOUT pts;
    ASSERT_TRUE(KxDrawTextRecord(rec, pts, 2));
    EXPECT_GT(pts.size(), 3u * 50);
    EXPECT_EQ(pts.size() % 3, 0u);
    // 18 points at 72 pixels per inch: height 18.
    EXPECT_DOUBLE_EQ(rec.height, 18.0);
    EXPECT_GT(rec.width, 0.0);
    double maxX = 0;
    for (size_t i = 0; i < pts.size(); i += 3)
        if (pts[i] != kPolylineEnd)
            maxX = std::max(maxX, pts[i]);
    EXPECT_NEAR(maxX, rec.width, 0.2 * rec.width);
    // Codes 0 and 8 share one font; 4 loads its own.
    KxfontTABLE& t = KxGetFontTable();
    EXPECT_EQ(t.Font(0), t.Font(8));
    ASSERT_TRUE(t.Ensure(4));
    EXPECT_NE(t.Font(4), t.Font(8));
    for (int code : {1, 2, 3})
        EXPECT_TRUE(t.Ensure(code)) << code;
    EXPECT_TRUE(out.str().empty()) << out.str();
}

TEST_F(FontTest, MissingFontWarnsAndMeasuresZero)
{
    KxtextBLOCK rec;
    rec.text = Kxwstr(u"abc");
    rec.fontCode = 6;
    KxpolylineOUT pts;
    EXPECT_FALSE(KxDrawTextRecord(rec, pts, 2));
    EXPECT_EQ(KxTextWidth(rec), 0.0);
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(out.str(),
              "[警告]:フォント・ファイルが見つかりません \n[警告]:フォント・ファイルが見つかりません \n");
    rec.fontCode = 99; // a code from a damaged file
    EXPECT_FALSE(KxDrawTextRecord(rec, pts, 2));
}

TEST_F(FontTest, DamagedFontFilesInTheProgramFolderFailCleanly)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qr_fonts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "fckanji", std::ios::binary) << "not a font at all";
        std::ofstream(dir / "fc1001", std::ios::binary) << StrokeFile(21, 32, 100, kGlyphs);
    }
    ::setenv("QUORLIN_PROGRAM_DIR", dir.c_str(), 1);
    for (int32_t code : {5, 1}) {
        KxtextBLOCK rec;
        rec.text = Kxwstr(u"abc");
        rec.fontCode = code;
        KxpolylineOUT pts;
        EXPECT_FALSE(KxDrawTextRecord(rec, pts, 2)) << code;
        EXPECT_TRUE(pts.empty());
    }
    ::unsetenv("QUORLIN_PROGRAM_DIR");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(out.str(), "[警告]:フォント・ファイルが見つかりません "
                         "fckanji\n[警告]:フォント・ファイルが見つかりません fc1001\n");
}

TEST_F(FontTest, TheInstalledDisplayMeasuresAnnotationBoxesWithItsFonts)
{
    KxtextBLOCK rec;
    rec.text = Kxwstr(u"Quorlin 18");
    KxgeomBOX before(3);
    KxSetDispDrawer(nullptr); // another test of this process may have installed the display
    rec.AddToBox(before);     // no display: the stored sizes (none)
    EXPECT_EQ(before.max[0], 0.0);
    KxInstallDisplay();
    KxgeomBOX box(3);
    rec.AddToBox(box);
    KxSetDispDrawer(nullptr);
    // 18 points at 72 pixels per inch: height 18; the width of the text in its font.
    EXPECT_DOUBLE_EQ(rec.height, 18.0);
    KxtextBLOCK same;
    same.text = rec.text;
    const double width = KxTextWidth(same);
    EXPECT_GT(width, 18.0);
    EXPECT_DOUBLE_EQ(rec.width, width);
    EXPECT_DOUBLE_EQ(box.max[0], width);
    EXPECT_TRUE(out.str().empty()) << out.str();
}

TEST_F(FontTest, TextHeightFromResolutionAndScale)
{
    KxtextBLOCK rec;
    KxGetDispItems().deviceResolution = 96;
    EXPECT_DOUBLE_EQ(KxTextHeight(rec), 24.0);
    EXPECT_DOUBLE_EQ(KxTextHeightSmall(rec), 0.4 * 24.0);
}

TEST_F(FontTest, JapaneseTextFromATrueTypeFont)
{
    ASSERT_FALSE(KxfontTABLE::FontPath(5).empty())
        << "no Japanese TrueType font: tools/setup.sh installs fonts-ipafont-gothic";
    KxtextBLOCK rec;
    rec.text = Kxwstr(u"日本語のテキスト");
    rec.fontCode = 5;
    KxpolylineOUT pts;
    ASSERT_TRUE(KxDrawTextRecord(rec, pts, 4));
    EXPECT_GT(pts.size(), 3u * 200);
    // Centred both ways: the outline points lie around the origin.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    int separators = 0;
    for (size_t i = 0; i < pts.size(); i += 3) {
        if (pts[i] == kPolylineEnd) {
            ++separators;
            continue;
        }
        minX = std::min(minX, pts[i]);
        maxX = std::max(maxX, pts[i]);
        minY = std::min(minY, pts[i + 1]);
        maxY = std::max(maxY, pts[i + 1]);
    }
    EXPECT_GT(separators, 8);
    EXPECT_NEAR(minX + maxX, 0.0, 0.1 * rec.width);
    EXPECT_LT(minX, 0);
    EXPECT_GT(maxY, 0);
    EXPECT_LT(minY, 0);
    EXPECT_NEAR(maxX - minX, rec.width, 0.1 * rec.width);
}

TEST(OutlineContour, ConicAndCubicPieces)
{
    // A square of on-curve points stays as it is.
    const long square[] = {0, 0, 64, 0, 64, 64, 0, 64};
    const char on[] = {1, 1, 1, 1};
    std::vector<double> out;
    KxOutlineContour(square, on, 4, out);
    EXPECT_EQ(out.size(), 12u);
    // One conic control point between two on-curve points: the end of the piece is the next
    // point, evaluated at 6 parameters (the start is not repeated).
    const long conic[] = {0, 0, 32, 64, 64, 0};
    const char tags[] = {1, 0, 1};
    out.clear();
    KxOutlineContour(conic, tags, 3, out);
    EXPECT_EQ(out.size(), 6u * 3);
    EXPECT_NEAR(out[3 * 3 + 1], 2 * 0.6 * 0.4 * 64, 1e-4);
    // A cubic piece skips its second control point.
    const long cubic[] = {0, 0, 0, 64, 64, 64, 64, 0};
    const char ctags[] = {1, 2, 2, 1};
    out.clear();
    KxOutlineContour(cubic, ctags, 4, out);
    EXPECT_EQ(out.size(), 6u * 3);
    EXPECT_DOUBLE_EQ(out[out.size() - 3], 64.0);
    // Unknown tags are passed over; an empty contour gives nothing.
    const char bad[] = {3, 3, 3};
    out.clear();
    KxOutlineContour(conic, bad, 3, out);
    EXPECT_TRUE(out.empty());
    KxOutlineContour(conic, tags, 0, out);
    EXPECT_TRUE(out.empty());
}

} // namespace

namespace
{

bool MappedP(const char* name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(TrueTypeLibrary, OpenedOnFirstUse)
{
    // A program that draws no TrueType text neither loads nor relocates FreeType: in a process of
    // its own (the test program run afresh), nothing before the first use has opened it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = MappedP("libfreetype.so");
            const bool made = KxGetFontTable().FreeTypeLibrary() != nullptr;
            std::_Exit(!before && made && MappedP("libfreetype.so") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
