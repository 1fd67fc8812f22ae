// The colour chooser of the view's colour commands: a caption, a label beside the colour and, for
// the current colour, the translucency slider ("不透明" 0 to "半透明" 100).
#pragma once

#include <optional>
#include <string>

class wxWindow;
class Kxcolor;

struct KxchosenCOLOR {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double alpha = 1.0;
};

// The chosen colour (alpha 1) when OK closed the chooser; none on Cancel. initial may be null
// (black).
std::optional<KxchosenCOLOR> KxChooseColor(wxWindow* parent, const Kxcolor* initial,
                                           const std::u16string& caption, const std::u16string& label);
// The same with the translucency slider, which starts at the initial colour's translucency; the
// chosen alpha is the slider's.
std::optional<KxchosenCOLOR> KxChooseColorAlpha(wxWindow* parent, const Kxcolor* initial,
                                                const std::u16string& caption, const std::u16string& label);
// The chosen colour as an opaque entry of the colour table (matched within 0.01); null on Cancel.
Kxcolor* KxChooseColorFind(wxWindow* parent, const Kxcolor* initial, const std::u16string& caption,
                           const std::u16string& label);
