// KxgeomBOX: an axis-aligned 2D or 3D box, the common measure of sizes and extents.
//
// Invariants:
// - dimension is 2 or 3.
// - Empty box: min = (DBL_MAX, DBL_MAX, DBL_MAX), max = (-DBL_MAX, -DBL_MAX, -DBL_MAX);
//   emptiness is judged on min[0] alone.
// - A 2D box keeps min[2] = max[2] = 0; no operation changes them.
// A plain value type: boxes are members or locals of their users and are never
// written to files by themselves.
#pragma once

#include <cfloat>

class KxviewMATRIX;

class KxgeomBOX
{
  public:
    // The corners of a box one by one (see CornerIter / NextCorner).
    struct CornerIterator {
        const KxgeomBOX* box = nullptr;
        int counter = 0;
        double corner[3] = {0.0, 0.0, 0.0}; // z stays 0 for a 2D box
    };

    // An empty box of the given dimension (2 or 3; anything else counts as 3).
    explicit KxgeomBOX(int dim = 3) noexcept;

    // Makes the box empty, keeping its dimension.
    void SetEmpty() noexcept;
    bool EmptyP() const noexcept { return min[0] == DBL_MAX; }

    // Grows the box to hold p (x, y, and z in a 3D box).
    void AddPt(const double* p) noexcept;

    // Largest absolute value among the min and max values; 0 when empty.
    double MaxAbsCoord() const noexcept;
    // Largest side over the box's dimensions (at least 0); 0 when empty.
    double MaxSide() const noexcept;
    // Area (2D) or volume (3D); 0 when empty.
    double Volume() const noexcept;
    // Corner i (0..3 for 2D, 0..7 for 3D): bit k of i picks max[k] over min[k];
    // p[2] = 0 for 2D. False for any other i.
    bool Corner(int i, double* p) const noexcept;
    // (min + max) / 2; the origin for an empty box.
    void Centre(double* p) const noexcept;

    // Starts a walk over the corners of box, in the order of Corner.
    static void CornerIter(CornerIterator& it, const KxgeomBOX& box) noexcept;
    // The next corner (the iterator's buffer, overwritten by the next call), or
    // null after the last one.
    static const double* NextCorner(CornerIterator& it) noexcept;

    // Every side moves out by f/2 times the extent of its dimension; an empty box
    // stays empty.
    void Enlarge(double f) noexcept;
    // Every dimension that is empty or no thicker than twice the knot tolerance t
    // of the global tolerance set becomes [-t, t].
    void WidenFlat() noexcept;
    // Replaces the box by the box of its transformed corners. A 2D box stays 2D
    // only when every transformed corner has z = 0. An empty box does not change.
    void Transform(const KxviewMATRIX& matrix) noexcept;

    // range = [min t, max t] of the feet of the corners on the line O + t*d.
    // An empty box gives the empty interval [DBL_MAX, -DBL_MAX].
    void AxisRange(double* range, const double* O, const double* d) const noexcept;
    // range = [min, max] over the corners of the parameter on the line (O, unit d)
    // of its closest point to the line through the corner along unit s; corners
    // whose line is parallel are skipped; [DBL_MAX, -DBL_MAX] when none is left.
    void LineParamRange(double* range, const double* O, const double* d, const double* s) const noexcept;
    // The parameter interval of the line O + t*d inside the box (z only for a 3D
    // box); [DBL_MAX, -DBL_MAX] when the line misses it.
    void LineClip(double* range, const double* O, const double* d) const noexcept;

    int dimension = 3;
    double min[3];
    double max[3];
};

// The point p lies outside the box widened by tol on every side (x and y only for
// a 2D box). Every point lies outside an empty box.
bool KxBoxOutsideP(const KxgeomBOX& box, const double* p, double tol);
// On every axis (z only when both boxes are 3D) neither box's minimum exceeds the
// other's maximum plus margin. An empty box overlaps nothing.
bool KxBoxesOverlapP(const KxgeomBOX& a, const KxgeomBOX& b, double margin);
