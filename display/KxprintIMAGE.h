// The picture of the view as an image: rendered off-screen at a multiple of the window's size
// for image export and printing, written as a BMP or JPEG file by the extension chosen, and
// placed on a printed page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "display/KxdibIMAGE.h"

// The page-setup record that printing and image export read.
struct KxpageSETUP {
    double fixedWidth = 0.0;      // inches: the printed picture's width when not fitting the page
    std::u16string caption;       // printed below the picture
    int32_t captionSize = 12;     // points
    float lineWidthFactor = 0.5f; // 1/72 inch, high-resolution printing
    uint8_t fitToPage = 1;
    uint8_t whiteBackground = 1;
    uint8_t area3DOnly = 1;       // the view's client area (1) or the whole main window (0)
    int32_t resolutionFactor = 1; // image export at 1 to 5 times the window's resolution
};
KxpageSETUP& KxGetPageSetup();

// The remembered image type of the export dialog.
enum class KximageTYPE { Bmp, Jpeg };
KximageTYPE& KxRememberedImageType();

// The frame as it shows in the view, rendered into an off-screen context of factor times the
// view's size (lines factor times as wide), on a white background when asked; the view's own
// display lists are kept. Empty when there is no view, no model or the context cannot be made.
KxpackedDIB KxRenderImageOffscreen(int factor, bool white);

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
