// The view's picture as an image: rendered off-screen at a multiple of the window's size with the
// window's display lists kept, written by the extension chosen, and placed on a printed page.
#include "display/tests/KxcubeFIXTURE.h"

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxprintIMAGE.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

class PrintImageTest : public KxcubeTEST
{
  protected:
    void SetUp() override
    {
        KxcubeTEST::SetUp();
        if (HasFatalFailure())
            return;
        red.reset(new Kxcolor(0.9f, 0.05f, 0.05f, 1.f));
        cube->body->SetColor(red.get());
        Build(*cube->body);
        KxResetModelHolder(&cube->model);
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
        dir = fs::temp_directory_path() / ("qr_print_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        KxResetModelHolder(nullptr);
        fs::remove_all(dir);
        KxcubeTEST::TearDown();
    }
    // Blue, green, red of a DIB pixel (x, y from the bottom).
    static std::array<int, 3> Bgr(const KxpackedDIB& dib, int x, int y)
    {
        const size_t at = 40 + size_t(y) * size_t(KxDibRowBytes(24, KxDibWidth(dib.bytes))) + size_t(x) * 3;
        return {dib.bytes[at], dib.bytes[at + 1], dib.bytes[at + 2]};
    }
    KxrPTR<Kxcolor> red;
    fs::path dir;
};

TEST_F(PrintImageTest, AnOffscreenRenderIsTheViewsPictureAtTheFactorAndKeepsTheWindowsLists)
{
    const uint32_t windowList = cube->faces[1]->displayListBase;
    for (int factor : {1, 2}) {
        SCOPED_TRACE(factor);
        for (bool white : {false, true}) {
            const KxpackedDIB image = KxRenderImageOffscreen(factor, white);
            ASSERT_EQ(KxDibWidth(image.bytes), kW * factor);
            ASSERT_EQ(KxDibHeight(image.bytes), kH * factor);
            const std::array<int, 3> onCube = Bgr(image, 70 * factor, 70 * factor);
            EXPECT_GT(onCube[2], 2 * onCube[1]);
            EXPECT_EQ(Bgr(image, 30 * factor, 30 * factor),
                      white ? (std::array<int, 3>{255, 255, 255}) : (std::array<int, 3>{51, 0, 0}));
        }
    }
    EXPECT_EQ(cube->faces[1]->displayListBase, windowList);
    EXPECT_TRUE(KxAttriFind(cube->faces[1]->Attributes(), "DisLst").AbsentP());
    EXPECT_EQ(KxGetViewEnv().view, ctx.get());
    EXPECT_TRUE(cube->model.DisplayEnabledP());
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
}

TEST_F(PrintImageTest, TheExtensionChoosesTheFormat)
{
    KxpackedDIB image = KxRenderImageOffscreen(1, false);
    struct Case {
        const char* name;
        unsigned char first, second;
        KximageTYPE type;
    };
    for (const Case c :
         {Case{"A.BMP", 'B', 'M', KximageTYPE::Bmp}, Case{"b.jpeg", 0xFF, 0xD8, KximageTYPE::Jpeg},
          Case{"c.jpg", 0xFF, 0xD8, KximageTYPE::Jpeg}, Case{"d.bmp", 'B', 'M', KximageTYPE::Bmp}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KxWriteImageFile(image, dir / c.name));
        std::ifstream in(dir / c.name, std::ios::binary);
        unsigned char head[2] = {0, 0};
        in.read(reinterpret_cast<char*>(head), 2);
        EXPECT_EQ(head[0], c.first);
        EXPECT_EQ(head[1], c.second);
        EXPECT_EQ(KxRememberedImageType(), c.type);
    }
    EXPECT_FALSE(KxWriteImageFile(image, dir / "missing" / "e.bmp"));
}

TEST(PrintPlacement, FittedPicturesGetHalfInchMarginsAndFixedWidthsAreCentred)
{
    KxpageSETUP fit;
    // A wide picture on a tall page: the width limits it.
    KxprintRECT r = KxPlacePrintImage(400, 200, 4800, 6600, 600, 600, fit);
    EXPECT_DOUBLE_EQ(r.left, 300);
    EXPECT_DOUBLE_EQ(r.right, 4500);
    EXPECT_DOUBLE_EQ(r.bottom - r.top, 2100);
    EXPECT_DOUBLE_EQ(r.top, (6600 - 2100) / 2.0);
    // A tall picture on a wide page: the height limits it.
    r = KxPlacePrintImage(200, 400, 6600, 4800, 600, 600, fit);
    EXPECT_DOUBLE_EQ(r.top, 300);
    EXPECT_DOUBLE_EQ(r.bottom, 4500);
    EXPECT_DOUBLE_EQ(r.right - r.left, 2100);
    KxpageSETUP fixed;
    fixed.fitToPage = 0;
    fixed.fixedWidth = 4.0;
    r = KxPlacePrintImage(400, 200, 4800, 6600, 600, 600, fixed);
    EXPECT_DOUBLE_EQ(r.right - r.left, 2400);
    EXPECT_DOUBLE_EQ(r.bottom - r.top, 1200);
    EXPECT_DOUBLE_EQ(r.left, 1200);
}

TEST_F(PrintImageTest, AHighResolutionRenderOnAThreadOfItsOwnScalesThePictureAndRestoresTheView)
{
    const uint32_t windowList = cube->faces[1]->displayListBase;
    const double lineWidth = KxGetViewParams().lineWidth;
    struct Case {
        int width, height;
        double scale;
        bool white;
    };
    for (const Case c : {Case{300, 300, 3.0, true}, Case{250, 250, 2.5, false}}) {
        SCOPED_TRACE(c.scale);
        KxpackedDIB image;
        std::thread worker([&] { image = KxRenderViewImage(c.width, c.height, c.scale, c.scale, c.white); });
        worker.join();
        ctx->MakeCurrent();
        ASSERT_EQ(KxDibWidth(image.bytes), c.width);
        ASSERT_EQ(KxDibHeight(image.bytes), c.height);
        const std::array<int, 3> onCube = Bgr(image, int(70 * c.scale), int(70 * c.scale));
        EXPECT_GT(onCube[2], 2 * onCube[1]);
        EXPECT_EQ(Bgr(image, int(30 * c.scale), int(30 * c.scale)),
                  c.white ? (std::array<int, 3>{255, 255, 255}) : (std::array<int, 3>{51, 0, 0}));
    }
    EXPECT_EQ(cube->faces[1]->displayListBase, windowList);
    EXPECT_EQ(KxGetViewEnv().view, ctx.get());
    EXPECT_EQ(KxGetViewParams().lineWidth, lineWidth);
    EXPECT_EQ(KxGetViewParams().offScreen, 0);
    EXPECT_TRUE(cube->model.DisplayEnabledP());
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
    EXPECT_TRUE(KxRenderViewImage(0, 10, 1.0, 1.0, false).bytes.empty());
}

TEST(HiResPrintLayout, FixedWidthsThatDoNotFitFallBackToFittingAndBigPagesAreRenderedSmaller)
{
    struct Case {
        const char* name;
        uint8_t fit;
        double fixedWidth;
        int pw, ph, dpi;
        bool reported;
        KxprintRECT rect;
    };
    // A view of 400 x 200 (aspect 0.5) on a 8 x 11 inch printable area.
    const KxprintRECT fitted{300, (6600 - 2100) / 2.0, 4500, 6600 - (6600 - 2100) / 2.0};
    const Case cases[] = {
        {"fitted", 1, 0.0, 4800, 6600, 600, false, fitted},
        {"fixed 4 inches", 0, 4.0, 4800, 6600, 600, false, {1200, 2700, 3600, 3900}},
        {"fixed width 0", 0, 0.0, 4800, 6600, 600, true, fitted},
        {"wider than the page", 0, 9.0, 4800, 6600, 600, true, fitted},
        {"fits exactly", 0, 8.0, 4800, 6600, 600, false, {0, 2100, 4800, 4500}},
        {"taller than the page", 0, 5.0, 4800, 1200, 600, true, {1800, 300, 3000, 900}},
    };
    KxmsgSTREAM saved = KxGetMsgStream();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        KxGetMsgStream() = KxmsgSTREAM(&out);
        KxpageSETUP setup;
        setup.fitToPage = c.fit;
        setup.fixedWidth = c.fixedWidth;
        const KxhiResLAYOUT l = KxLayoutHiResPrint(400, 200, c.pw, c.ph, c.dpi, c.dpi, setup);
        KxGetMsgStream() = saved;
        EXPECT_EQ(!out.str().empty(), c.reported);
        EXPECT_DOUBLE_EQ(l.rect.left, c.rect.left);
        EXPECT_DOUBLE_EQ(l.rect.right, c.rect.right);
        EXPECT_DOUBLE_EQ(l.rect.top, c.rect.top);
        EXPECT_DOUBLE_EQ(l.rect.bottom, c.rect.bottom);
        const double rw = l.rect.right - l.rect.left, rh = l.rect.bottom - l.rect.top;
        // Below the pixel limit the bitmap is the printed area itself, at the page setup's line width.
        ASSERT_LE(rw * rh, KxhiResLAYOUT::kMaxPixels);
        EXPECT_EQ(l.bitmapWidth, int(rw));
        EXPECT_EQ(l.bitmapHeight, int(rh));
        EXPECT_DOUBLE_EQ(l.printScale, rw / 400);
        EXPECT_DOUBLE_EQ(l.lineWidth, 0.5 * 0.5 * 1200 / 72);
    }
    // A 2400 dpi page: 16800 x 8400 pixels would be printed; the render is smaller by one factor
    // in each direction, and so are its scale and line width.
    KxpageSETUP setup;
    setup.lineWidthFactor = 2.0f;
    const KxhiResLAYOUT l = KxLayoutHiResPrint(400, 200, 19200, 26400, 2400, 2400, setup);
    const double rw = l.rect.right - l.rect.left, rh = l.rect.bottom - l.rect.top;
    const double t = std::sqrt(rw * rh / KxhiResLAYOUT::kMaxPixels);
    EXPECT_GT(t, 1.0);
    EXPECT_EQ(l.bitmapWidth, int(rw / t));
    EXPECT_EQ(l.bitmapHeight, int(rh / t));
    EXPECT_LE(double(l.bitmapWidth) * l.bitmapHeight, KxhiResLAYOUT::kMaxPixels);
    EXPECT_DOUBLE_EQ(l.printScale, rw / 400 / t);
    EXPECT_DOUBLE_EQ(l.lineWidth, 2.0 * 0.5 * 4800 / 72 / t);
}

} // namespace
