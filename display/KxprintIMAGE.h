// The picture of the view as an image: rendered off-screen at a multiple of the window's size
// for image export and printing, written as a BMP or JPEG file by the extension chosen, and
// placed on a printed page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "display/KxdibIMAGE.h"

// The image types of the image export.
enum class KximageTYPE { Bmp, Jpeg };

// The page-setup record that printing and image export read.
struct KxpageSETUP {
    double fixedWidth = 0.0;      // inches: the printed picture's width when not fitting the page
    std::u16string caption;       // printed below the picture
    int32_t captionSize = 12;     // points
    float lineWidthFactor = 0.5f; // 1/72 inch, high-resolution printing
    uint8_t fitToPage = 1;
    uint8_t whiteBackground = 1;
    uint8_t area3DOnly = 1;                   // the view's client area (1) or the whole main window (0)
    int32_t resolutionFactor = 1;             // image export at 1 to 5 times the window's resolution
    KximageTYPE imageType = KximageTYPE::Bmp; // the type last written, the export dialog's choice
};
// The settings' page set-up: a single instance for the program, made on first use; tests reset
// it by assigning KxpageSETUP{}.
KxpageSETUP& KxGetPageSetup();

// The page-setup dialog's values: the caption-size list ("10" to "44"), the line-width list (".1"
// to "4.") and the rest as the dialog shows them. The fixed width is the text of its field.
inline constexpr int32_t kKxCaptionSizes[] = {10, 12, 14, 16, 18, 20, 24, 28, 32, 36, 40, 44};
inline constexpr float kKxPrintLineWidths[] = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f};
struct KxpageFORM {
    bool fitToPage = true;
    std::u16string fixedWidth; // inches, 1 to 100 when not fitting
    std::u16string caption;
    int captionSizeItem = -1; // -1: none selected (a size not in the list)
    bool whiteBackground = true;
    int lineWidthItem = 2;
    bool area3DOnly = true;
};
// The item of a caption size, -1 when the list has none equal.
int KxCaptionSizeItem(int32_t size);
// The item that shows a line-width factor: the first list value the factor is below the midpoint
// to the next one of, else "4.".
int KxPrintLineWidthItem(float factor);
// The factor of an item; any other index gives 4.
float KxPrintLineWidthOfItem(int item);
KxpageFORM KxPageFormOf(const KxpageSETUP& setup);
// Writes the dialog's values into the record; false, with the record unchanged, when the fixed
// width is chosen and is no number from 1 to 100 (the dialog stays open). A width not chosen is
// not read.
bool KxTakePageForm(const KxpageFORM& form, KxpageSETUP& setup);

// The image-option dialog's values: the area (0 the 3D area, 1 every window of the program) and
// the size multiple's item (0 to 4 for 1 to 5 times the view).
struct KximageFORM {
    int area = 0;
    int sizeItem = 0;
};
KximageFORM KxImageFormOf(const KxpageSETUP& setup);
// OK in the dialog: 3D area only when the area is 0, the resolution factor the item + 1 (kept in
// 1 to 5).
void KxTakeImageForm(const KximageFORM& form, KxpageSETUP& setup);

// The remembered image type of the export dialog (KxGetPageSetup().imageType).
KximageTYPE& KxRememberedImageType();

// The frame as it shows in the view, rendered into an off-screen context of factor times the
// view's size (lines factor times as wide), on a white background when asked; the view's own
// display lists are kept. Empty when there is no view, no model or the context cannot be made.
KxpackedDIB KxRenderImageOffscreen(int factor, bool white);

// The frame as it shows in the view, rendered into an off-screen picture of width x height pixels
// with the given print scale (picture pixels per window pixel) and line width, on any thread: the
// context is made for the call and released at its end, the view's display lists are kept, and the
// window's context is left for its own thread to make current again.
KxpackedDIB KxRenderViewImage(int width, int height, double printScale, double lineWidth, bool white);

// Writes the image as BMP when the extension is "bmp" (any case), else as JPEG at quality 100,
// remembers the type and reports the outcome (62513 with the file, or 62514 with the file).
bool KxWriteImageFile(KxpackedDIB& image, const std::filesystem::path& file);

// Where an image of w x h pixels goes on a printable area of pw x ph device pixels at dx, dy
// pixels per inch: fitted into the page with half-inch margins on its limiting sides and centred
// the other way, or at the fixed width in inches centred on the page. A fixed width that is 0 or
// does not fit is reported (62836) and used all the same.
struct KxprintRECT {
    double left = 0, top = 0, right = 0, bottom = 0;
};
KxprintRECT KxPlacePrintImage(int w, int h, int pw, int ph, int dx, int dy, const KxpageSETUP& setup);

// The high-resolution print of a view of cw x ch pixels on a printable area of pw x ph device
// pixels at dx, dy pixels per inch: where the picture goes, the size of the bitmap rendered for it
// (never above kMaxPixels), the print scale of that render and its line width from the page
// setup's line-width factor. A fixed width that is 0 or does not fit the page is reported (62836)
// and the picture is fitted instead.
struct KxhiResLAYOUT {
    static constexpr double kMaxPixels = 2e7;
    KxprintRECT rect;
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    double printScale = 1.0;
    double lineWidth = 1.0;
};
KxhiResLAYOUT KxLayoutHiResPrint(int cw, int ch, int pw, int ph, int dx, int dy, const KxpageSETUP& setup);
