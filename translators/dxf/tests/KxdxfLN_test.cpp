/*
 * Checks the DXF writer against expected colours, group values and one complete file text. The
 * colour test queries the table and the nearest-colour search directly; the others share a fixture
 * that gives each test a fresh directory and catches the messages. These build a small model, call
 * KxDxfWriteFile and read the result back as pairs of lines, a group code and then its value.
 * Curves in the model must come out as LINE or SPLINE entities, while an empty model or a path
 * that cannot be opened must be reported and leave no new file.
 */
#include "translators/dxf/KxdxfLN.h"
#include "translators/dxf/KxdxfWRITE.h"

#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxlenUNIT.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The file of GoldenText: a red LINE, then a blue planar rational quarter circle at z = 1.
const std::string kGolden = "  0\nSECTION\n"
                            "  2\nHEADER\n"
                            "  9\n$ACADVER\n"
                            "  1\nAC1006\n"
                            "  9\n$ACADMAINTVER\n"
                            " 70\n     6\n"
                            "  9\n$EXTMIN\n"
                            " 10\n-0.2\n"
                            " 20\n-0.1\n"
                            " 30\n-0.1\n"
                            "  9\n$EXTMAX\n"
                            " 10\n2.2\n"
                            " 20\n1.1\n"
                            " 30\n1.1\n"
                            "  9\n$LUNITS\n"
                            " 70\n     4\n"
                            "  0\nENDSEC\n"
                            "  0\nSECTION\n"
                            "  2\nTABLES\n"
                            "  0\nTABLE\n"
                            "  2\nVPORT\n"
                            "  5\n8\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     1\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nLTYPE\n"
                            "  5\n5\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     6\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nLAYER\n"
                            "  5\n2\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     2\n"
                            "  0\nLAYER\n"
                            "  5\n10\n"
                            "330\n2\n"
                            "100\nAcDbSymbolTableRecord\n"
                            "100\nAcDbLayerTableRecord\n"
                            "  2\n0\n"
                            " 70\n     0\n"
                            " 62\n     7\n"
                            "  6\nContinuous\n"
                            "370\n    -3\n"
                            "390\nF\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nSTYLE\n"
                            "  5\n3\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     1\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nVIEW\n"
                            "  5\n6\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     0\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nUCS\n"
                            "  5\n7\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     0\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nDIMSTYLE\n"
                            "  5\nA\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     1\n"
                            "100\nAcDbDimStyleTable\n"
                            "  0\nENDTAB\n"
                            "  0\nTABLE\n"
                            "  2\nBLOCK_RECORD\n"
                            "  5\n1\n"
                            "330\n0\n"
                            "100\nAcDbSymbolTable\n"
                            " 70\n     1\n"
                            "  0\nENDTAB\n"
                            "  0\nENDSEC\n"
                            "  0\nSECTION\n"
                            "  2\nENTITIES\n"
                            "  0\nLINE\n"
                            "100\nAcDbEntity\n"
                            "100\nAcDbLine\n"
                            " 62\n     1\n"
                            " 10\n0.\n"
                            " 20\n0.\n"
                            " 30\n0.\n"
                            " 11\n2.\n"
                            " 21\n1.\n"
                            " 31\n0.\n"
                            "  0\nSPLINE\n"
                            "100\nAcDbEntity\n"
                            "100\nAcDbSpline\n"
                            "210\n0.\n"
                            "220\n0.\n"
                            "230\n1.\n"
                            " 62\n     5\n"
                            " 70\n12\n"
                            " 71\n2\n"
                            " 72\n6\n"
                            " 73\n3\n"
                            " 74\n0\n"
                            " 42\n1.E-08\n"
                            " 43\n1.E-07\n"
                            " 40\n0.\n"
                            " 40\n0.\n"
                            " 40\n0.\n"
                            " 40\n1.\n"
                            " 40\n1.\n"
                            " 40\n1.\n"
                            " 10\n1.\n"
                            " 20\n0.\n"
                            " 30\n1.\n"
                            " 41\n1.\n"
                            " 10\n1.\n"
                            " 20\n1.\n"
                            " 30\n1.\n"
                            " 41\n0.707106781186548\n"
                            " 10\n0.\n"
                            " 20\n1.\n"
                            " 30\n1.\n"
                            " 41\n1.\n"
                            "  0\nENDSEC\n"
                            "  0\nEOF\n";

TEST(KxdxfLN, ColourTable)
{
    // Indices 10, 50, 90, 130, 170 and 210 step through red, yellow, green, cyan, blue and
    // magenta, so ten indices are a quarter of the way to the next of these. Index 20 therefore
    // has green at 255 / 4 = 63.75, held as 64.
    const struct {
        int index;
        int rgb[3];
    } cases[] = {{0, {0, 0, 0}},     {1, {255, 0, 0}},      {7, {255, 255, 255}}, {8, {152, 152, 152}},
                 {10, {255, 0, 0}},  {11, {255, 128, 128}}, {20, {255, 64, 0}},   {21, {255, 159, 128}},
                 {22, {166, 41, 0}}, {50, {255, 255, 0}},   {90, {0, 255, 0}},    {130, {0, 255, 255}},
                 {170, {0, 0, 255}}, {210, {255, 0, 255}},  {250, {84, 84, 84}},  {255, {255, 255, 255}}};
    // Table components run from 0 to 1 and are scaled to 0..255 here. The tolerance of 0.001 is
    // far below one step, so an entry kept as the unrounded 63.75 instead of 64 would fail.
    for (const auto& c : cases)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(KxdxfLN::TableColor(c.index)[k] * 255.0f, float(c.rgb[k]), 1e-3f)
                << c.index << " " << k;
    // Nearest entry; the lowest index among equals; white for no colour.
    const Kxcolor black(0, 0, 0, 1), white(1, 1, 1, 1), red(1, 0, 0, 1);
    // The index comes back as text padded to six characters, the form in which it stands in the
    // file, so the blanks are part of the comparison.
    EXPECT_EQ(KxdxfLN::WriteColor(&black), "     0");
    EXPECT_EQ(KxdxfLN::WriteColor(&white), "     7");
    // Pure red stands in the table at both 1 and 10, and white at 7 and 255; a search that let a
    // later equal entry win would return 10 here.
    EXPECT_EQ(KxdxfLN::WriteColor(&red), "     1");
    EXPECT_EQ(KxdxfLN::WriteColor(nullptr), "     7");
}

// Fixture for the tests that write files. GoogleTest constructs a new object for each test, so the
// captured messages start empty and nothing carries over from one test to the next.
class DxfExport : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Within one process the tests follow one another, and TearDown removes the
        // directory before the next SetUp makes it again.
        dir = fs::temp_directory_path() / ("dxf_export_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The message stream is global and from here on refers to a member of this fixture, so it
        // must be reset before the fixture is destroyed.
        KxGetMsgStream() = KxmsgSTREAM(&messages);
    }
    void TearDown() override
    {
        // Done first, while the messages member still exists; otherwise later output would go to a
        // destroyed stream.
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    // Reads a file of the test directory into lines without their newlines. A file that is absent
    // gives an empty list, which the helpers below accept.
    std::vector<std::string> Lines(const std::string& name) const
    {
        std::ifstream in(dir / name);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // The value lines after each occurrence of the code line and value.
    static size_t CountGroup(const std::vector<std::string>& lines, const std::string& code,
                             const std::string& value)
    {
        size_t n = 0;
        // Even positions hold codes and odd ones values. Stepping by two keeps a value that looks
        // like a code from being counted, and the bound i + 1 copes with an empty list or an
        // unpaired last line. Both texts must match with their padding: \"12\" and \"    12\" are
        // different values.
        for (size_t i = 0; i + 1 < lines.size(); i += 2)
            n += lines[i] == code && lines[i + 1] == value ? 1 : 0;
        return n;
    }
    // Gives the value of the first pair with this code at or after from, or an empty string if
    // there is none. The start must be an even index, or values would be taken for codes.
    static std::string ValueAfter(const std::vector<std::string>& lines, const std::string& code,
                                  size_t from = 0)
    {
        for (size_t i = from; i + 1 < lines.size(); i += 2)
            if (lines[i] == code)
                return lines[i + 1];
        return "";
    }
    fs::path dir;
    std::ostringstream messages;
};

// A drawing without an entity holds nothing: no file is written and an older one stays.
TEST_F(DxfExport, EmptyModelWritesNothing)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the writer runs.
    std::ofstream(dir / "e.dxf") << "older";
    const KxioRESULT r = KxDxfWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "e.dxf").string()));
    EXPECT_EQ(r.status, KxioSTATUS::NothingConverted);
    // The single old line shows that the target was neither truncated nor replaced.
    EXPECT_EQ(Lines("e.dxf"), std::vector<std::string>{"older"});
    EXPECT_NE(messages.str().find("The model holds no free curves"), std::string::npos) << messages.str();
}

TEST_F(DxfExport, LinesAndSplinesByPlanarity)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // A straight curve of degree 2: a LINE between its ends.
    const double a[3] = {0, 0, 0}, b[3] = {4, 2, 0};
    KxrPTR<KxgeomBSPLcrv> straight = KxBsplLineSeg(a, b, 2, 3);
    // The entity is created in the model passed to it, which is where the writer finds it; the
    // test needs no pointer of its own.
    new KxdbTOPbsplCRV(straight.get(), &model);
    // A planar open arc-like curve over [2, 6]: a SPLINE with its normal, knots on [0, 1].
    KxrPTR<KxgeomBSPLcrv> planar = KxBsplLineSeg(a, b, 2, 3);
    // Moves the middle control point from (2, 1, 0) to (2, 4, 0): the curve is no longer straight
    // but stays in the plane z = 0.
    planar->Ctlpt(1)[1] += 3.0;
    // The six knots 0 0 0 1 1 1 become 2 2 2 6 6 6, so that the file can show whether the writer
    // maps them back to [0, 1].
    for (int i = 0; i < 6; ++i)
        planar->Knots().knots[i] = planar->Knots().knots[i] * 4.0 + 2.0;
    // The points and knots were edited in place, so anything cached for the straight curve has to
    // go before the curve is used.
    planar->ClearCaches(true);
    new KxdbTOPbsplCRV(planar.get(), &model);
    // A twisted curve: a SPLINE without normal.
    KxrPTR<KxgeomBSPLcrv> twisted = KxBsplLineSeg(a, b, 3, 3);
    // One inner point moves in y and the other in z. With the ends left at a and b, the four
    // control points no longer share a plane.
    twisted->Ctlpt(1)[1] += 1.0;
    twisted->Ctlpt(2)[2] += 1.0;
    twisted->ClearCaches(true);
    new KxdbTOPbsplCRV(twisted.get(), &model);
    ASSERT_TRUE(KxDxfWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "c.dxf").string())).OkP());
    const std::vector<std::string> l = Lines("c.dxf");
    EXPECT_EQ(CountGroup(l, "  0", "LINE"), 1u);
    EXPECT_EQ(CountGroup(l, "  0", "SPLINE"), 2u);
    // The flags are a sum of bits in which planar adds 8: the planar curve has 8 + 4 = 12 and the
    // twisted one only 4.
    EXPECT_EQ(CountGroup(l, " 70", "12"), 1u); // open, planar
    EXPECT_EQ(CountGroup(l, " 70", "4"), 1u);  // open, not planar
    // A single normal in the whole file: it belongs to the planar spline, and the twisted one has
    // none.
    EXPECT_EQ(CountGroup(l, "210", "0."), 1u);
    // The normal of the plane z = 0 may point either way, so the two counts are added instead of
    // fixing a sign.
    EXPECT_EQ(CountGroup(l, "230", "1.") + CountGroup(l, "230", "-1."), 1u);
    // The end point of the line and the knots of the first spline.
    size_t line = 0;
    // Steps over whole pairs to the start of the LINE entity. Without one the index ends past the
    // last pair and the lookups below give empty strings.
    while (line + 1 < l.size() && !(l[line] == "  0" && l[line + 1] == "LINE"))
        line += 2;
    EXPECT_EQ(ValueAfter(l, " 11", line), "4.");
    EXPECT_EQ(ValueAfter(l, " 21", line), "2.");
    // Degree 2 has three equal knots at each end and degree 3 has four. Had the range [2, 6] been
    // written as it stood, the first curve would add nothing and the count would be 4.
    EXPECT_EQ(CountGroup(l, " 40", "0."), 3u + 4u);
    EXPECT_EQ(CountGroup(l, " 40", "1."), 3u + 4u);
}

TEST_F(DxfExport, OutputThatCannotBeOpened)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // The parent directory does not exist and the writer is not expected to create it, so opening
    // the output fails. The message looked for is Japanese for \"cannot open\".
    EXPECT_FALSE(
        KxDxfWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "missing/x.dxf").string())).OkP());
    EXPECT_NE(messages.str().find("を開けません"), std::string::npos) << messages.str();
}

// The extents span the curves, not the surfaces and bodies that the file does not hold.
TEST_F(DxfExport, ExtentsSpanTheCurvesOnly)
{
    KxdbMODEL model(KxDefaultTypeNames());
    const double a[3] = {0, 0, 0}, b[3] = {10, 5, 0};
    new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &model);
    // Four corner points from 100 to 200 in x and y, well away from the curve: if the surface
    // counted, the maximum would be at least 200.
    const double grid[12] = {100, 100, 0, 200, 100, 0, 100, 200, 0, 200, 200, 0};
    new KxdbTOPbsplSRF(KxBsplBilinearGrid(grid, 2, 2, false).get(), &model);
    ASSERT_TRUE(KxDxfWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "x.dxf").string())).OkP());
    const std::vector<std::string> l = Lines("x.dxf");
    size_t max = 0;
    // The variable's name is a value, so it is looked for on the odd lines; max stays on the code
    // line before it and is a valid start for ValueAfter.
    while (max + 1 < l.size() && l[max + 1] != "$EXTMAX")
        max += 2;
    // Enlarged by a fifth of the extent: a tenth each way.
    EXPECT_EQ(ValueAfter(l, " 10", max), "11.");
    // The curve spans 0 to 5 in y and a tenth of that is 0.5, which gives -0.5 and 5.5; in x, 0 to
    // 10 gives -1 and 11.
    EXPECT_EQ(ValueAfter(l, " 20", max), "5.5");
    // Without a start index the first match in the file is found, which is the one under $EXTMIN,
    // since the header writes it before $EXTMAX.
    EXPECT_EQ(ValueAfter(l, " 10"), "-1.");
    EXPECT_EQ(ValueAfter(l, " 20"), "-0.5");
}

// The whole text of a file of one LINE and one SPLINE (a rational quarter circle), group by group.
TEST_F(DxfExport, GoldenText)
{
    KxdbMODEL model(KxDefaultTypeNames());
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0};
    auto* line = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &model);
    // Palette entry 2 is red and must appear as colour index 1 in the file; entry 4, set on the
    // arc below, is blue and appears as 5.
    line->SetColor(KxGetColorTable().Palette(2));
    // Centre, start, end and axis of a quarter circle of radius 1 at z = 1. Its middle control
    // point is the corner (1, 1, 1) with weight cos 45° = 0.707106781186548. Together with the
    // line the model spans 2 by 1 by 1, hence the extents -0.2 to 2.2 in x and -0.1 to 1.1 in y
    // and z.
    const double c[3] = {0, 0, 1}, s[3] = {1, 0, 1}, e[3] = {0, 1, 1}, axis[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> arc = KxBsplArc3Pt(c, s, e, false, KxGetTolerances(), axis);
    ASSERT_TRUE(arc);
    auto* spline = new KxdbTOPbsplCRV(arc.get(), &model);
    spline->SetColor(KxGetColorTable().Palette(4));
    ASSERT_TRUE(KxDxfWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16((dir / "g.dxf").string())).OkP());
    // Binary mode compares the line ends as they are on disk. Any change to the order, padding or
    // number format of a group shows up as a difference from kGolden.
    std::ifstream in(dir / "g.dxf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, kGolden);
}

} // namespace
