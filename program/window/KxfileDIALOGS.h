// The file-generation option page ("ファイル生成オプション") in a window, and the "オプション"
// button that the model files' open and save dialogs carry to open it.
#pragma once

#include <ostream>

class wxWindow;

// Runs the page modally; OK stores the controls into the translator options and the same-point
// tolerance (values out of range keep the page open), Cancel changes nothing. True when OK closed it.
bool KxFileOptionsDialog(wxWindow* parent);

// The "オプション" button for wxFileDialog::SetExtraControlCreator.
wxWindow* KxFileOptionsButton(wxWindow* parent);
// "optionsbutton": the screen middle of the "オプション" button of the file dialog that is open
// (the window tests); nothing while none is shown.
void KxWriteFileOptionsState(std::ostream& s);
