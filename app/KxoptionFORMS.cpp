/*
 * Carries the values of the option dialogs to and from the model's settings. Constructors and
 * conversion functions give what the controls show, and the Apply and Take functions store what
 * was chosen. Sliders work in whole hundredths of a float setting, while the computation page
 * keeps its angle in degrees and the tolerance set in radians.
 */
#include "app/KxoptionFORMS.h"

#include <cmath>

namespace
{

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// A slider position of a fineness; rounded, as a float fineness such as 0.65 lies just under its
// hundredths.
int Position(double fineness)
{
    return static_cast<int>(std::lround(fineness * 100.0));
}

} // namespace

Kxcolor* KxTakeBackground(KxcolorTABLE& table, double r, double g, double b)
{
    Kxcolor* background = table.FindOrAdd(r, g, b, 0.0001, 1.0);
    table.SetBackground(background);
    // The stored entry's components are compared, not r, g and b, because FindOrAdd may return an
    // entry that only lies close to them. Without a current colour there is nothing to replace.
    const Kxcolor* current = table.Current();
    if (current && KxColorDistance(background->rgba[0], background->rgba[1], background->rgba[2],
                                   current->rgba[0], current->rgba[1], current->rgba[2]) < 0.01f)
        table.SetCurrent(
            KxContrastColor(table, background->rgba[0], background->rgba[1], background->rgba[2]));
    return background;
}

Kxcolor* KxTakeCurrentColor(KxcolorTABLE& table, double r, double g, double b, double alpha)
{
    Kxcolor* c = table.FindOrAdd(r, g, b, 0.01, alpha);
    table.SetCurrent(c);
    return c;
}

// Rounds to the nearest byte and clamps: 0.5 gives 127.5 and so 128, 1.2 gives 306 and so 255.
// Infinity and NaN give 0.
int KxColorByte(double component)
{
    if (!std::isfinite(component))
        return 0;
    const long b = std::lround(component * 255.0);
    return b < 0 ? 0 : b > 255 ? 255 : static_cast<int>(b);
}

double KxAlphaOfSlider(int position)
{
    position = position < 0 ? 0 : position > 100 ? 100 : position;
    return 1.0 - position / 100.0;
}

// Inverse of KxAlphaOfSlider: alpha 0.7 gives position 30, and position 30 gives 0.7 again. A
// value that is not finite shows as opaque.
int KxSliderOfAlpha(double alpha)
{
    if (!std::isfinite(alpha))
        return 0;
    const long p = std::lround((1.0 - alpha) * 100.0);
    return p < 0 ? 0 : p > 100 ? 100 : static_cast<int>(p);
}

KxqualityFORM::KxqualityFORM(const KxModelHolder& holder)
    : curve(Position(holder.curveQuality)), surface(Position(holder.surfaceQuality))
{
}

bool KxqualityFORM::Apply(KxModelHolder& holder) const
{
    bool changed = false;
    // Whole slider steps are compared, not floats, so that one step (0.01) is never taken for more.
    if (std::abs(curve - Position(holder.curveQuality)) > 1) {
        holder.curveQuality = static_cast<float>(curve / 100.0);
        changed = true;
    }
    if (std::abs(surface - Position(holder.surfaceQuality)) > 1) {
        holder.surfaceQuality = static_cast<float>(surface / 100.0);
        changed = true;
    }
    return changed;
}

KxcomputationFORM::KxcomputationFORM(const Kxtolerances& t, int d, int dim)
    : linear(t.CompAccStack.Top()), angleDegrees(static_cast<float>(t.AngleTolerance * kDegreesPerRadian)),
      digits(d), dimDecimals(dim)
{
}

bool KxcomputationFORM::ValidP() const
{
    // The lower bound is narrowed to float like the angle itself: 1e-6 as a float lies just under
    // the double 1e-6, so an entered minimum would otherwise be refused.
    const double angle = angleDegrees;
    return std::isfinite(linear) && linear >= kLinearMin && linear <= kLinearMax && std::isfinite(angle) &&
           angle >= static_cast<float>(kAngleMin) && angle <= kAngleMax && digits >= 0 && digits <= 9 &&
           dimDecimals >= 0 && dimDecimals <= 7;
}

// Everything is checked before the first store, so a refused page leaves the tolerances untouched.
// The digits and decimals are checked too, but stay in the form for the caller.
bool KxcomputationFORM::Apply(Kxtolerances& t) const
{
    if (!ValidP())
        return false;
    // The stack is never empty while the set is in use; ReplaceTop pushes onto an empty one.
    t.CompAccStack.ReplaceTop(linear);
    t.AngleTolerance = static_cast<double>(angleDegrees) * kRadiansPerDegree;
    return true;
}
