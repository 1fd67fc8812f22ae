// The page-setup dialog of printing ("ページ印刷設定") and the image-writing options of the image
// export ("イメージ書き込みオプション"): both fill the page-setup record (display/KxprintIMAGE.h)
// that printing and the image export read.
#pragma once

class wxWindow;

// Runs the page-setup dialog modally; OK writes the record (a fixed width outside 1 to 100 keeps
// the dialog open). True when OK closed it.
bool KxRunPageSetupDialog(wxWindow* parent);

// Runs the image-option dialog modally; OK stores the area and the size multiple, Cancel changes
// nothing. True when OK closed it.
bool KxImageOptionsDialog(wxWindow* parent);
