// The small option dialogs without their windows: the colour choices (background, current colour
// and its translucency slider), the display-quality sliders and the computation page. The window
// shows these values and calls the Apply/Take functions on OK.
#pragma once

#include "foundation/Kxtolerances.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"

// The chosen background becomes the table's background (matched within 0.0001, opaque). When it
// is as good as the current colour (distance below 0.01) the current colour becomes the palette
// entry that stands out most from it, so that new entities stay visible.
Kxcolor* KxTakeBackground(KxcolorTABLE& table, double r, double g, double b);
// The chosen current colour (matched within 0.01, with the slider's translucency).
Kxcolor* KxTakeCurrentColor(KxcolorTABLE& table, double r, double g, double b, double alpha);

// A colour component (0 to 1) as the byte the colour chooser starts on (the nearest), and the
// component of a chosen byte.
int KxColorByte(double component);
inline double KxComponentOfByte(int byte)
{
    return byte / 255.0;
}

// The translucency slider ("不透明" 0 to "半透明" 100): the alpha of a position and the position
// that shows an alpha.
double KxAlphaOfSlider(int position);
int KxSliderOfAlpha(double alpha);

// "描画品質": curve/edge quality 10 to 180 and surface/face quality 10 to 150, in hundredths of
// the model holder's fineness.
struct KxqualityFORM {
    static constexpr int kCurveMin = 10, kCurveMax = 180, kSurfaceMin = 10, kSurfaceMax = 150;
    explicit KxqualityFORM(const KxModelHolder& holder);
    // "適用" and "閉じる": a fineness that moved by more than one step replaces the holder's; true
    // when either did (the display is then generated again).
    bool Apply(KxModelHolder& holder) const;

    int curve = 80;
    int surface = 65;
};

// "計算": the linear accuracy (1e-6 to 0.01), the angle tolerance in degrees (1e-6 to 3), the
// message digits (0 to 9) and the dimension decimals (0 to 7).
struct KxcomputationFORM {
    static constexpr double kLinearMin = 1e-6, kLinearMax = 0.01;
    static constexpr double kAngleMin = 1e-6, kAngleMax = 3.0;
    KxcomputationFORM(const Kxtolerances& tolerances, int digits, int dimDecimals);
    // False when a value lies outside its range (the page stays open; nothing stored).
    bool ValidP() const;
    // OK: the linear accuracy replaces the top of the accuracy stack and the angle becomes the
    // tolerance set's (in radians); false when not valid.
    bool Apply(Kxtolerances& tolerances) const;

    double linear = 0.0;
    float angleDegrees = 0.0f;
    int digits = 0;
    int dimDecimals = 2;
};
