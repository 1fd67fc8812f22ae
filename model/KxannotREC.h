// The records that the annotation entities embed: arrowheads, leaders, the arc leaders of angular
// dimensions and witness lines, with their copies, scaling, boxes, native forms and the polylines
// they give (runs of points in a point list, each run closed by a separator row).
//
// A point list holds rows of three doubles; a row whose first coordinate is the largest double is
// a separator (KxPolySeparatorP). Every record's points are coordinate triples in the record's own
// frame, which its placement maps into the annotation's local plane (an identity placement is
// skipped).
#pragma once

#include <cstdint>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxviewMATRIX.h"

class KxbinREADER;
class KxbinWRITER;
class KxgeomBOX;

using KxpolyLIST = KxbasicARRAY<double>;

// The point lists of the drawing code grow in steps of 384 doubles.
inline constexpr int32_t KxPolyListStep = 384;

void KxPolyAppendPt(KxpolyLIST& list, const double* p);
void KxPolyAppendSeparator(KxpolyLIST& list);
bool KxPolySeparatorP(const double* row);
// Rows from row `from` on, separators left alone, transformed by m.
void KxPolyXformFrom(KxpolyLIST& list, int32_t from, const KxviewMATRIX& m);
// The runs of a list: each run of two or more rows (before a separator or at the end).
template <class F> void KxPolyForEachRun(const KxpolyLIST& list, F&& f)
{
    const int32_t rows = list.Count() / 3;
    int32_t start = 0;
    for (int32_t r = 0; r <= rows; ++r) {
        if (r < rows && !KxPolySeparatorP(list.Data() + 3 * r))
            continue;
        if (r - start >= 2)
            f(list.Data() + 3 * start, r - start);
        start = r + 1;
    }
}

// The row count of a list.
inline int32_t KxPolyRows(const KxpolyLIST& list)
{
    return list.Count() / 3;
}

// One end symbol of a leader: the IGES arrowhead form (1 wedge, 2 triangle, 3 filled triangle,
// 4 none, 5 circle, 6 filled circle, 7 rectangle, 8 filled rectangle, 9 slash, 10 integral sign,
// 11 open triangle, 12 dimension origin), its length along the leader and full width across it.
struct KxarrowREC {
    int32_t form = 1;
    double height = 0.0;
    double width = 0.0;

    // Closed symbols stop the leader line at their back instead of at the tip.
    bool ClosedP() const { return form == 5 || form == 6 || form == 7 || form == 8 || form == 11; }
    void Write(KxbinWRITER& out) const;
    bool Read(KxbinREADER& in);
    // The symbol's runs at tip t for the unit direction u pointing to the tip.
    void AddPolylines(const double* t, const double* u, KxpolyLIST& list) const;
};

// A leader polyline with arrowheads at its first, second and last point.
class KxleaderREC
{
  public:
    KxleaderREC() : points(9) {}
    KxleaderREC(const KxleaderREC& o) { Assign(o); }
    KxleaderREC& operator=(const KxleaderREC& o)
    {
        Assign(o);
        return *this;
    }
    KxleaderREC(KxleaderREC&&) noexcept = default;
    KxleaderREC& operator=(KxleaderREC&&) noexcept = default;
    void Assign(const KxleaderREC& o);

    int32_t PointCount() const { return points.Count() / 3; }
    const double* Pt(int32_t i) const { return points.Data() + 3 * i; }
    void AppendPt(double x, double y, double z);

    void Scale(double f);
    void AddToBox(KxgeomBOX& box) const;
    void AddPolylines(KxpolyLIST& list) const;
    void Write(KxbinWRITER& out) const;
    // The line font and weight are read from version 120 on (older records keep 1 and 2).
    bool Read(KxbinREADER& in, int32_t version);

    uint8_t flags[3] = {0, 0, 0};
    KxarrowREC arrows[3];
    KxpolyLIST points;
    KxviewMATRIX placement;
    // The line font (1 solid; the IGES line font pattern) and the line weight number.
    int32_t lineFont = 1;
    int32_t lineWeight = 2;
};

// The arc leader of an angular dimension: an arc from point 0 to point 1 about the centre, with
// an extension (an arc too when the fourth flag is set) and a tail.
class KxdimREC
{
  public:
    KxdimREC() : points(6) {}
    KxdimREC(const KxdimREC& o) { Assign(o); }
    KxdimREC& operator=(const KxdimREC& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const KxdimREC& o);

    int32_t PointCount() const { return points.Count() / 3; }
    const double* Pt(int32_t i) const { return points.Data() + 3 * i; }
    void AppendPt(double x, double y, double z);
    bool CounterClockwiseP() const { return flags[2] != 0; }

    void Scale(double f);
    void AddToBox(KxgeomBOX& box) const;
    // The point of the arc halfway between points 0 and 1; false with fewer than two points.
    bool MidPoint(double* out) const;
    // radius: the dimension's arc radius (the intermediate points of the arcs lie there).
    void AddPolylines(KxpolyLIST& list, double radius) const;
    void Write(KxbinWRITER& out) const;
    bool Read(KxbinREADER& in, int32_t version);

    // Arrowhead at the start, at the end, counter-clockwise sense, extension arc.
    uint8_t flags[4] = {0, 0, 0, 0};
    KxarrowREC arrows[2];
    KxpolyLIST points;
    double centre[3] = {0.0, 0.0, 0.0};
    KxviewMATRIX placement;
    // The line font (1 solid; the IGES line font pattern) and the line weight number.
    int32_t lineFont = 1;
    int32_t lineWeight = 2;
};

// Witness, extension or centre line segments: consecutive pairs of points from the start index
// (1 while firstPoint is 0: point 0 is the foot on the measured geometry).
class KxwitnessREC
{
  public:
    KxwitnessREC() : points(9) {}
    KxwitnessREC(const KxwitnessREC& o) { Assign(o); }
    KxwitnessREC& operator=(const KxwitnessREC& o)
    {
        Assign(o);
        return *this;
    }
    KxwitnessREC(KxwitnessREC&&) noexcept = default;
    KxwitnessREC& operator=(KxwitnessREC&&) noexcept = default;
    void Assign(const KxwitnessREC& o);

    int32_t PointCount() const { return points.Count() / 3; }
    const double* Pt(int32_t i) const { return points.Data() + 3 * i; }
    void AppendPt(double x, double y, double z);
    int32_t StartIndex() const { return firstPoint == 0 ? 1 : 0; }

    void Scale(double f);
    void AddToBox(KxgeomBOX& box) const;
    void AddPolylines(KxpolyLIST& list) const;
    void Write(KxbinWRITER& out) const;
    bool Read(KxbinREADER& in);

    KxpolyLIST points;
    int32_t firstPoint = 0;
    KxviewMATRIX placement;
    uint8_t kept = 0;
};

// One arc run from start to end about c in the frame (u, w): the start, k - 1 points at radius R
// when the sweep s exceeds 8 degrees (k = int(|s| / 8 degrees) > 1), the end, a separator.
void KxAddArcPolyline(const double* start, const double* end, const double* u, const double* w,
                      const double* c, double radius, double a0, double sweep, KxpolyLIST& list);

// The smallest number of bytes a native record of each kind takes (for the count checks of the
// arrays that hold them).
inline constexpr size_t KxLeaderRecMinBytes = 3 + 13 + 128;
inline constexpr size_t KxDimRecMinBytes = 4 + 13 + 24 + 128;
inline constexpr size_t KxWitnessRecMinBytes = 13 + 4 + 128 + 1;
inline constexpr size_t KxTextRecMinBytes = 4 + 96 + 4 + 40 + 4 + 1;

// A point array: header, then count doubles. The reader checks the count against the bytes left.
void KxWriteDoubleArray(KxbinWRITER& out, const KxpolyLIST& a);
bool KxReadDoubleArray(KxbinREADER& in, KxpolyLIST& a);

// An array of records: header, then one record per element. The reader checks the count against
// the bytes left (minBytes a record) before anything is allocated, and reads each record with
// read(record).
template <class T, class W> void KxWriteRecArray(KxbinWRITER& out, const KxbasicARRAY<T>& a, W&& write)
{
    a.WriteHeader(out);
    for (const T& r : a)
        write(r);
}
template <class T, class R>
bool KxReadRecArray(KxbinREADER& in, KxbasicARRAY<T>& a, size_t minBytes, R&& read)
{
    KxbasicARRAY<T> fresh;
    if (!fresh.ReadHeader(in, minBytes))
        return false;
    for (T& r : fresh)
        if (!read(r))
            return false;
    a = std::move(fresh);
    return true;
}
