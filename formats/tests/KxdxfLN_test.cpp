#include "formats/KxdxfLN.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

TEST(KxdxfLN, ColourTable)
{
    const struct {
        int index;
        int rgb[3];
    } cases[] = {{0, {0, 0, 0}},     {1, {255, 0, 0}},      {7, {255, 255, 255}}, {8, {152, 152, 152}},
                 {10, {255, 0, 0}},  {11, {255, 128, 128}}, {20, {255, 64, 0}},   {21, {255, 159, 128}},
                 {22, {166, 41, 0}}, {50, {255, 255, 0}},   {90, {0, 255, 0}},    {130, {0, 255, 255}},
                 {170, {0, 0, 255}}, {210, {255, 0, 255}},  {250, {84, 84, 84}},  {255, {255, 255, 255}}};
    for (const auto& c : cases)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(KxdxfLN::TableColor(c.index)[k] * 255.0f, float(c.rgb[k]), 1e-3f)
                << c.index << " " << k;
    // Nearest entry; the lowest index among equals; white for no colour.
    const Kxcolor black(0, 0, 0, 1), white(1, 1, 1, 1), red(1, 0, 0, 1);
    EXPECT_EQ(KxdxfLN::WriteColor(&black), "     0");
    EXPECT_EQ(KxdxfLN::WriteColor(&white), "     7");
    EXPECT_EQ(KxdxfLN::WriteColor(&red), "     1");
    EXPECT_EQ(KxdxfLN::WriteColor(nullptr), "     7");
}

class DxfExport : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("dxf_export_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        KxGetMsgStream() = KxmsgSTREAM(&messages);
    }
    void TearDown() override
    {
        KxResetMsgStream();
        fs::remove_all(dir);
    }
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
        for (size_t i = 0; i + 1 < lines.size(); i += 2)
            n += lines[i] == code && lines[i + 1] == value ? 1 : 0;
        return n;
    }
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

TEST_F(DxfExport, EmptyModelGivesACompleteFile)
{
    KxdbMODEL model(KxDefaultTypeNames());
    ASSERT_TRUE(KxDxfExportFile(model, KxUtf8ToU16((dir / "e.dxf").string())));
    const std::vector<std::string> l = Lines("e.dxf");
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0], "  0");
    EXPECT_EQ(l[1], "SECTION");
    EXPECT_EQ(ValueAfter(l, "  1"), "AC1006");
    EXPECT_EQ(CountGroup(l, "  0", "TABLE"), 8u);
    EXPECT_EQ(CountGroup(l, "  0", "LAYER"), 1u);
    const std::vector<std::string> tail(l.end() - 6, l.end());
    const std::vector<std::string> end{"  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"};
    EXPECT_EQ(tail, end);
    EXPECT_NE(messages.str().find("[情報]:ファイル"), std::string::npos) << messages.str();
}

TEST_F(DxfExport, LinesAndSplinesByPlanarity)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // A straight curve of degree 2: a LINE between its ends.
    const double a[3] = {0, 0, 0}, b[3] = {4, 2, 0};
    KxrPTR<KxgeomBSPLcrv> straight = KxBsplLineSeg(a, b, 2, 3);
    new KxdbTOPbsplCRV(straight.get(), &model);
    // A planar open arc-like curve over [2, 6]: a SPLINE with its normal, knots on [0, 1].
    KxrPTR<KxgeomBSPLcrv> planar = KxBsplLineSeg(a, b, 2, 3);
    planar->Ctlpt(1)[1] += 3.0;
    for (int i = 0; i < 6; ++i)
        planar->knots.knots[i] = planar->knots.knots[i] * 4.0 + 2.0;
    planar->ClearCaches(true);
    new KxdbTOPbsplCRV(planar.get(), &model);
    // A twisted curve: a SPLINE without normal.
    KxrPTR<KxgeomBSPLcrv> twisted = KxBsplLineSeg(a, b, 3, 3);
    twisted->Ctlpt(1)[1] += 1.0;
    twisted->Ctlpt(2)[2] += 1.0;
    twisted->ClearCaches(true);
    new KxdbTOPbsplCRV(twisted.get(), &model);
    ASSERT_TRUE(KxDxfExportFile(model, KxUtf8ToU16((dir / "c.dxf").string())));
    const std::vector<std::string> l = Lines("c.dxf");
    EXPECT_EQ(CountGroup(l, "  0", "LINE"), 1u);
    EXPECT_EQ(CountGroup(l, "  0", "SPLINE"), 2u);
    EXPECT_EQ(CountGroup(l, " 70", "12"), 1u); // open, planar
    EXPECT_EQ(CountGroup(l, " 70", "4"), 1u);  // open, not planar
    EXPECT_EQ(CountGroup(l, "210", "0."), 1u);
    EXPECT_EQ(CountGroup(l, "230", "1.") + CountGroup(l, "230", "-1."), 1u);
    // The end point of the line and the knots of the first spline.
    size_t line = 0;
    while (line + 1 < l.size() && !(l[line] == "  0" && l[line + 1] == "LINE"))
        line += 2;
    EXPECT_EQ(ValueAfter(l, " 11", line), "4.");
    EXPECT_EQ(ValueAfter(l, " 21", line), "2.");
    EXPECT_EQ(CountGroup(l, " 40", "0."), 3u + 4u);
    EXPECT_EQ(CountGroup(l, " 40", "1."), 3u + 4u);
}

TEST_F(DxfExport, OutputThatCannotBeOpened)
{
    KxdbMODEL model(KxDefaultTypeNames());
    EXPECT_FALSE(KxDxfExportFile(model, KxUtf8ToU16((dir / "missing/x.dxf").string())));
    EXPECT_NE(messages.str().find("を開けません"), std::string::npos) << messages.str();
}

} // namespace
