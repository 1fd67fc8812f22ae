// KxangleRANGE: an interval of angles in radians. start > end marks an empty or
// inverted range.
#pragma once

class KxangleRANGE
{
  public:
    KxangleRANGE() noexcept = default;
    KxangleRANGE(double s, double e) noexcept : start(s), end(e) {}

    // The empty range [DBL_MAX, -DBL_MAX].
    static KxangleRANGE Empty() noexcept;
    bool EmptyP() const noexcept { return start > end; }
    // end - start, 0 for an empty range.
    double Length() const noexcept { return EmptyP() ? 0.0 : end - start; }
    double Middle() const noexcept { return 0.5 * (start + end); }

    // Maps the range onto [0, 2 pi]. A range that crosses 0 or 2 pi is split: first
    // gets the part that starts at 0, second the rest. second is written only when
    // the range splits (callers set it empty first).
    void Normalize(KxangleRANGE& first, KxangleRANGE& second) const noexcept;
    // Whether x, moved by whole turns, lies in [start, end]; false when start > end.
    bool ContainsP(double x) const noexcept;
    // The rest of the circle after the range: [e, e + 2 pi - (end - start)] with e
    // the end brought into [0, 2 pi). An inverted range is copied unchanged.
    void Complement(KxangleRANGE& out) const noexcept;

    double start = 0.0;
    double end = 0.0;
};
