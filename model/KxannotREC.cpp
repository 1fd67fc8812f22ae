/*
 * Stores leaders, arc leaders and witness lines, turns them into polylines and moves them to and
 * from a binary stream. Each AddPolylines appends to a shared list of three-number rows in which a
 * row with DBL_MAX as its x ends a polyline. Leaders and arc leaders are built in their own
 * coordinates, heads first and then lines, and the rows they added are moved by the placement at
 * the end. Write and Read must keep the same field order, with the flags ahead of the arrows they
 * announce. A failed Read leaves the record as it was.
 */
#include "model/KxannotREC.h"

#include <cfloat>
#include <cmath>

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxvecMATH.h"

namespace
{

// 8 and 4 degrees in radians. The first decides how finely arcs are divided, the second how far
// the heads of an arc leader are tilted.
constexpr double kDeg8 = 0.13962634015954636;
constexpr double kDeg4 = 0.06981317007977318;
// The ninth corner repeats the first, which closes the outline.
constexpr double kOctX[9] = {1, 0.7071067811865, 0, -0.7071067811865, -1, -0.7071067811865,
                             0, 0.7071067811865, 1};
constexpr double kOctY[9] = {0,  0.7071067811865,  1, 0.7071067811865, 0, -0.7071067811865,
                             -1, -0.7071067811865, 0};

bool IdentityP(const KxviewMATRIX& m)
{
    return KxIdentityMatrixP(4, m.m);
}

void ScaleMatrixTranslation(KxviewMATRIX& m, double f)
{
    // Only the translation is scaled. With the points scaled by f as well, the placed result is f
    // times the old one, while scaling the rotation part too would apply f twice.
    m.m[12] *= f;
    m.m[13] *= f;
    m.m[14] *= f;
}

void AddPtsToBox(const KxpolyLIST& pts, const KxviewMATRIX& m, KxgeomBOX& box)
{
    // Rows are not tested for separators, so this is for lists of plain points and not for the
    // output of AddPolylines.
    const bool plain = IdentityP(m);
    for (int32_t i = 0; i + 2 < pts.Count(); i += 3) {
        double p[3] = {pts[i], pts[i + 1], pts[i + 2]};
        if (!plain)
            m.XformPt(p);
        box.AddPt(p);
    }
}

// p = a + s b
void Along(double* p, const double* a, double s, const double* b)
{
    for (int k = 0; k < 3; ++k)
        p[k] = a[k] + s * b[k];
}

void Octagon(const double* c, double r, KxpolyLIST& list)
{
    // The outline stays parallel to the xy plane at the height of c and does not turn with the
    // leader.
    for (int k = 0; k < 9; ++k) {
        const double p[3] = {c[0] + r * kOctX[k], c[1] + r * kOctY[k], c[2]};
        KxPolyAppendPt(list, p);
    }
    KxPolyAppendSeparator(list);
}

// The closed triangle of tip t, height h and half width b.
void Triangle(const double* t, const double* u, const double* n, double h, double b, KxpolyLIST& list)
{
    double q[3], p[3];
    // q is the middle of the base, h behind the tip, and the two base corners lie b to either side
    // of it.
    Along(q, t, -h, u);
    Along(p, q, b, n);
    KxPolyAppendPt(list, p);
    KxPolyAppendPt(list, t);
    Along(p, q, -b, n);
    KxPolyAppendPt(list, p);
    Along(p, q, b, n);
    KxPolyAppendPt(list, p);
    KxPolyAppendSeparator(list);
}

// The closed rectangle about c with half length l along u and half width b along n.
void Rectangle(const double* c, const double* u, const double* n, double l, double b, KxpolyLIST& list)
{
    const double corners[5][2] = {{l, b}, {l, -b}, {-l, -b}, {-l, b}, {l, b}};
    for (const auto& k : corners) {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = c[i] + k[0] * u[i] + k[1] * n[i];
        KxPolyAppendPt(list, p);
    }
    KxPolyAppendSeparator(list);
}

// Unit direction from b to a; false when they coincide.
bool UnitFrom(double* u, const double* a, const double* b)
{
    double d[3];
    KxSubVectors(d, a, b, 3);
    return KxNormalize(u, d, 3) == 0;
}

void ReadPlacement(KxbinREADER& in, KxviewMATRIX& m, bool& ok)
{
    ok = ok && m.ReadBinary(in);
}

} // namespace

void KxPolyAppendPt(KxpolyLIST& list, const double* p)
{
    // A growth step is set only where the list has none, so a step chosen by the caller is kept.
    if (list.GrowStep() == 0)
        list.SetGrowStep(KxPolyListStep);
    list.Append(p[0]);
    list.Append(p[1]);
    list.Append(p[2]);
}

void KxPolyAppendSeparator(KxpolyLIST& list)
{
    // The separator takes a full row, so row r still starts at index 3 * r.
    const double row[3] = {DBL_MAX, 0.0, 0.0};
    KxPolyAppendPt(list, row);
}

bool KxPolySeparatorP(const double* row)
{
    // An exact comparison works because the mark is stored and never calculated. This holds only
    // as long as no transform is applied to separator rows.
    return row[0] == DBL_MAX;
}

void KxPolyXformFrom(KxpolyLIST& list, int32_t from, const KxviewMATRIX& m)
{
    // from is a row, not an index into the numbers. Rows before it belong to whatever was added
    // earlier and stay where they are.
    for (int32_t r = from; r < KxPolyRows(list); ++r) {
        double* p = list.Data() + 3 * r;
        if (!KxPolySeparatorP(p))
            m.XformPt(p);
    }
}

void KxWriteDoubleArray(KxbinWRITER& out, const KxpolyLIST& a)
{
    a.WriteHeader(out);
    for (double v : a)
        out.WriteF64(v);
}

bool KxReadDoubleArray(KxbinREADER& in, KxpolyLIST& a)
{
    // Reading goes into a fresh list, so a header or data that cannot be read leaves a unchanged.
    KxpolyLIST fresh;
    if (!fresh.ReadHeader(in, sizeof(double)) || !in.ReadF64s(fresh.Data(), size_t(fresh.Count())))
        return false;
    a = std::move(fresh);
    return true;
}

// ---------------------------------------------------------------------------
// Arrowheads

void KxarrowREC::Write(KxbinWRITER& out) const
{
    out.WriteI32(form);
    out.WriteF64(height);
    out.WriteF64(width);
}

bool KxarrowREC::Read(KxbinREADER& in)
{
    return in.ReadI32(form) && in.ReadF64(height) && in.ReadF64(width);
}

void KxarrowREC::AddPolylines(const double* t, const double* u, KxpolyLIST& list) const
{
    // t is the tip and u the unit direction in which the head points. n is u turned clockwise by
    // 90 degrees in the xy plane, so for u = (1,0,0) it is (0,-1,0). Sizes along u come from the
    // height, those along n from half the width.
    const double n[3] = {u[1], -u[0], 0.0};
    const double h = height, b = width / 2;
    double p[3], c[3];
    switch (form) {
    // An open V: side, tip, side, with no line across the base.
    case 1:
        Along(c, t, -h, u);
        Along(p, c, b, n);
        KxPolyAppendPt(list, p);
        KxPolyAppendPt(list, t);
        Along(p, c, -b, n);
        KxPolyAppendPt(list, p);
        KxPolyAppendSeparator(list);
        break;
    // Three nested triangles. With a height of 10 the tips lie 0, 3 and 6 behind t and the bases
    // 10, 9 and 8 behind it.
    case 3:
        Triangle(t, u, n, h, b, list);
        Along(c, t, -0.3 * h, u);
        Triangle(c, u, n, 0.6 * h, 0.6 * b, list);
        Along(c, t, -0.6 * h, u);
        Triangle(c, u, n, 0.2 * h, 0.2 * b, list);
        break;
    // This form draws nothing, not even a separator.
    case 4:
        break;
    // The centre lies one radius behind the tip, so the outline touches the tip instead of
    // surrounding it as form 12 does.
    case 5:
        Along(c, t, -b, u);
        Octagon(c, b, list);
        break;
    case 6:
        Along(c, t, -b, u);
        Octagon(c, b, list);
        Octagon(c, 2 * b / 3, list);
        Octagon(c, b / 3, list);
        break;
    // The centre is half the height behind the tip, which puts the front edge on the tip.
    case 7:
        Along(c, t, -h / 2, u);
        Rectangle(c, u, n, h / 2, b, list);
        break;
    case 8:
        Along(c, t, -h / 2, u);
        Rectangle(c, u, n, h / 2, b, list);
        Rectangle(c, u, n, h / 3, 2 * b / 3, list);
        Rectangle(c, u, n, h / 6, b / 3, list);
        break;
    // A slash whose middle is the tip: it starts half the height behind on one side and ends as
    // far ahead on the other.
    case 9:
        Along(c, t, -h / 2, u);
        Along(p, c, b, n);
        KxPolyAppendPt(list, p);
        Along(c, t, h / 2, u);
        Along(p, c, -b, n);
        KxPolyAppendPt(list, p);
        KxPolyAppendSeparator(list);
        break;
    // An open zigzag in the shape of an S, centred on the tip. a runs from ahead of the tip to
    // behind it while s crosses from one side to the other.
    case 10: {
        constexpr double a[6] = {1, 0.6, 0.2, -0.2, -0.6, -1};
        constexpr double s[6] = {-1, -0.8, -0.4, 0.4, 0.8, 1};
        for (int k = 0; k < 6; ++k) {
            Along(c, t, h / 2 * a[k], u);
            Along(p, c, b * s[k], n);
            KxPolyAppendPt(list, p);
        }
        KxPolyAppendSeparator(list);
        break;
    }
    case 12:
        Octagon(t, b, list);
        break;
    default: // 2, 11 and unknown forms
        Triangle(t, u, n, h, b, list);
        break;
    }
}

// ---------------------------------------------------------------------------
// Leaders

void KxleaderREC::Assign(const KxleaderREC& o)
{
    if (this == &o)
        return;
    std::copy(o.flags, o.flags + 3, flags);
    std::copy(o.arrows, o.arrows + 3, arrows);
    points.CopyFrom(o.points);
    placement = o.placement;
    lineFont = o.lineFont;
    lineWeight = o.lineWeight;
}

void KxleaderREC::AppendPt(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    for (double v : p)
        points.Append(v);
}

void KxleaderREC::Scale(double f)
{
    for (double& v : points)
        v *= f;
    ScaleMatrixTranslation(placement, f);
    // Sizes of arrows that are switched off are neither scaled here nor written by Write.
    for (int k = 0; k < 3; ++k)
        if (flags[k]) {
            arrows[k].height *= f;
            arrows[k].width *= f;
        }
}

void KxleaderREC::AddToBox(KxgeomBOX& box) const
{
    // Only the points are counted, so arrowheads can reach outside the box.
    AddPtsToBox(points, placement, box);
}

void KxleaderREC::AddPolylines(KxpolyLIST& list) const
{
    const int32_t m = PointCount();
    if (m < 2)
        return;
    // Remembers where this leader's rows begin, so that the placement at the end moves them and
    // nothing else.
    const int32_t from = KxPolyRows(list);
    double u1[3] = {1, 0, 0}, u2[3] = {1, 0, 0}, u3[3] = {1, 0, 0};
    // Each head points away from the neighbouring point, outwards along its segment. If the two
    // points coincide there is no direction and the head is left out.
    const bool has1 = flags[0] && UnitFrom(u1, Pt(0), Pt(1));
    const bool has2 = flags[1] && UnitFrom(u2, Pt(1), Pt(0));
    const bool has3 = flags[2] && UnitFrom(u3, Pt(m - 1), Pt(m - 2));
    if (has1)
        arrows[0].AddPolylines(Pt(0), u1, list);
    if (has2)
        arrows[1].AddPolylines(Pt(1), u2, list);
    if (has3)
        arrows[2].AddPolylines(Pt(m - 1), u3, list);
    // A closed head takes the place of the line beneath it, so the line starts at its base. From
    // (0,0) to (10,0) with a head of height 2 at the first point, u1 is (-1,0) and the line starts
    // at (2,0).
    double p[3];
    if (has1 && arrows[0].ClosedP())
        Along(p, Pt(0), -arrows[0].height, u1);
    else
        std::copy_n(Pt(0), 3, p);
    KxPolyAppendPt(list, p);
    if (has2 && arrows[1].ClosedP())
        Along(p, Pt(1), -arrows[1].height, u2);
    else
        std::copy_n(Pt(1), 3, p);
    KxPolyAppendPt(list, p);
    KxPolyAppendSeparator(list);
    // The remaining points form a polyline of their own. It starts again at the stored point 1,
    // not at the end shortened for the second head.
    if (m > 2) {
        for (int32_t i = 1; i < m - 1; ++i)
            KxPolyAppendPt(list, Pt(i));
        if (has3 && arrows[2].ClosedP())
            Along(p, Pt(m - 1), -arrows[2].height, u3);
        else
            std::copy_n(Pt(m - 1), 3, p);
        KxPolyAppendPt(list, p);
        KxPolyAppendSeparator(list);
    }
    if (!IdentityP(placement))
        KxPolyXformFrom(list, from, placement);
}

void KxleaderREC::Write(KxbinWRITER& out) const
{
    for (uint8_t f : flags)
        out.WriteU8(f);
    // Only arrows that are switched on are written. Read relies on the flags to know how many
    // follow.
    for (int k = 0; k < 3; ++k)
        if (flags[k])
            arrows[k].Write(out);
    KxWriteDoubleArray(out, points);
    placement.WriteBinary(out);
    out.WriteI32(lineFont);
    out.WriteI32(lineWeight);
}

bool KxleaderREC::Read(KxbinREADER& in, int32_t version)
{
    // Everything is read into r and taken over only when complete. Before version 120 the line
    // font and weight are not read, so they keep the values of a new record.
    KxleaderREC r;
    bool ok = in.ReadU8(r.flags[0]) && in.ReadU8(r.flags[1]) && in.ReadU8(r.flags[2]);
    for (int k = 0; ok && k < 3; ++k)
        if (r.flags[k])
            ok = r.arrows[k].Read(in);
    ok = ok && KxReadDoubleArray(in, r.points);
    ReadPlacement(in, r.placement, ok);
    if (ok && version >= 120)
        ok = in.ReadI32(r.lineFont) && in.ReadI32(r.lineWeight);
    if (ok)
        *this = std::move(r);
    return ok;
}

// ---------------------------------------------------------------------------
// Arc leaders

void KxdimREC::Assign(const KxdimREC& o)
{
    if (this == &o)
        return;
    std::copy(o.flags, o.flags + 4, flags);
    std::copy(o.arrows, o.arrows + 2, arrows);
    points.CopyFrom(o.points);
    std::copy(o.centre, o.centre + 3, centre);
    placement = o.placement;
    lineFont = o.lineFont;
    lineWeight = o.lineWeight;
}

void KxdimREC::AppendPt(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    for (double v : p)
        points.Append(v);
}

void KxdimREC::Scale(double f)
{
    for (double& v : points)
        v *= f;
    ScaleMatrixTranslation(placement, f);
    for (double& v : centre)
        v *= f;
    for (int k = 0; k < 2; ++k)
        if (flags[k]) {
            arrows[k].height *= f;
            arrows[k].width *= f;
        }
}

void KxdimREC::AddToBox(KxgeomBOX& box) const
{
    AddPtsToBox(points, placement, box);
}

bool KxdimREC::MidPoint(double* out) const
{
    if (PointCount() < 2)
        return false;
    // u is not normalized: its length is the radius, and v is as long. The cosine and sine
    // therefore land on the circle without a further factor. With centre (0,0), points (2,0) and
    // (0,2) and a counter-clockwise arc, the angle is 45 degrees and the result about (1.41,
    // 1.41). The placement is not applied.
    double u[3];
    KxSubVectors(u, Pt(0), centre, 3);
    const double v[3] = {-u[1], u[0], 0.0};
    double a0 = 0.0;
    const double s = KxArcSweepInFrame(u, v, centre, Pt(0), Pt(1), CounterClockwiseP(), &a0);
    const double a = a0 + s / 2;
    for (int k = 0; k < 3; ++k)
        out[k] = centre[k] + std::cos(a) * u[k] + std::sin(a) * v[k];
    return true;
}

void KxdimREC::AddPolylines(KxpolyLIST& list, double radius) const
{
    const int32_t m = PointCount();
    if (m < 2)
        return;
    const int32_t from = KxPolyRows(list);
    const bool ccw = CounterClockwiseP();
    // The sign turns the tangents round for clockwise arcs, so the code for both heads serves
    // either direction.
    const double g = ccw ? 1.0 : -1.0;
    const double* P0 = Pt(0);
    const double* P1 = Pt(1);
    double d0[3] = {1, 0, 0}, d1[3] = {1, 0, 0};
    if (flags[0]) {
        const double v[3] = {P0[0] - centre[0], P0[1] - centre[1], 0.0};
        // The tangent at the first point is taken against the direction of the arc, so the head
        // points outwards. For a counter-clockwise arc at (r,0) it is (0,-1), and the 4 degree
        // turn makes it about (0.07,-1.00). That swings the back of the head towards the centre,
        // where the arc curves.
        const double t[3] = {g * v[1], -g * v[0], 0.0};
        KxNormalize(d0, t, 3);
        const double a = ccw ? kDeg4 : -kDeg4;
        const double x = d0[0] * std::cos(a) - d0[1] * std::sin(a),
                     y = d0[0] * std::sin(a) + d0[1] * std::cos(a);
        d0[0] = x;
        d0[1] = y;
        arrows[0].AddPolylines(P0, d0, list);
    }
    if (flags[1]) {
        const double v[3] = {P1[0] - centre[0], P1[1] - centre[1], 0.0};
        // Here the tangent follows the arc and the tilt has the opposite sign, which again brings
        // the back of the head inwards.
        const double t[3] = {-g * v[1], g * v[0], 0.0};
        KxNormalize(d1, t, 3);
        const double a = ccw ? -kDeg4 : kDeg4;
        const double x = d1[0] * std::cos(a) - d1[1] * std::sin(a),
                     y = d1[0] * std::sin(a) + d1[1] * std::cos(a);
        d1[0] = x;
        d1[1] = y;
        arrows[1].AddPolylines(P1, d1, list);
    }
    // The arc is drawn between these ends, moved to the base of a closed head and otherwise equal
    // to the stored points.
    double s0[3], s1[3];
    if (flags[0] && arrows[0].ClosedP())
        Along(s0, P0, -arrows[0].height, d0);
    else
        std::copy_n(P0, 3, s0);
    if (flags[1] && arrows[1].ClosedP())
        Along(s1, P1, -arrows[1].height, d1);
    else
        std::copy_n(P1, 3, s1);
    double u[3];
    // Unlike in MidPoint, u and w have unit length, because KxAddArcPolyline multiplies them by
    // the radius. With the first point on the centre there is no direction and no arc is drawn.
    if (UnitFrom(u, P0, centre)) {
        const double w[3] = {-u[1], u[0], 0.0};
        double a0 = 0.0, a = 0.0;
        const double whole = KxArcSweepInFrame(u, w, centre, P0, P1, ccw, &a);
        const double s = KxArcSweepInFrame(u, w, centre, s0, s1, ccw, &a0);
        // Heads longer than the arc make the shortened ends pass each other, and the sweep then
        // runs almost all the way round. For an arc of 20 degrees with 12 taken at each end it
        // would be 356, far above the limit of 22, so the arc is left out. The extra tenth allows
        // for small differences.
        if (1.1 * std::fabs(whole) > std::fabs(s))
            KxAddArcPolyline(s0, s1, u, w, centre, radius, a0, s, list);
        // With this flag the third point continues the arc from the second one about the same
        // centre, as a separate polyline.
        if (flags[3] && m > 2) {
            const double se = KxArcSweepInFrame(u, w, centre, P1, Pt(2), ccw, &a);
            KxAddArcPolyline(P1, Pt(2), u, w, centre, radius, a, se, list);
        }
    }
    // Straight lines start where the arcs ended, at point 1 or, after the extra arc, at point 2.
    // The condition skips the cases in which only that single point would be left.
    if (!(m == 2 || (m == 3 && flags[3]))) {
        for (int32_t i = flags[3] ? 2 : 1; i < m; ++i)
            KxPolyAppendPt(list, Pt(i));
        KxPolyAppendSeparator(list);
    }
    if (!IdentityP(placement))
        KxPolyXformFrom(list, from, placement);
}

void KxdimREC::Write(KxbinWRITER& out) const
{
    for (uint8_t f : flags)
        out.WriteU8(f);
    // Four flags are written, but only the first two announce an arrow.
    for (int k = 0; k < 2; ++k)
        if (flags[k])
            arrows[k].Write(out);
    KxWriteDoubleArray(out, points);
    for (double v : centre)
        out.WriteF64(v);
    placement.WriteBinary(out);
    out.WriteI32(lineFont);
    out.WriteI32(lineWeight);
}

bool KxdimREC::Read(KxbinREADER& in, int32_t version)
{
    KxdimREC r;
    bool ok = true;
    for (uint8_t& f : r.flags)
        ok = ok && in.ReadU8(f);
    for (int k = 0; ok && k < 2; ++k)
        if (r.flags[k])
            ok = r.arrows[k].Read(in);
    ok = ok && KxReadDoubleArray(in, r.points) && in.ReadF64s(r.centre, 3);
    ReadPlacement(in, r.placement, ok);
    if (ok && version >= 120)
        ok = in.ReadI32(r.lineFont) && in.ReadI32(r.lineWeight);
    if (ok)
        Assign(r);
    return ok;
}

void KxAddArcPolyline(const double* start, const double* end, const double* u, const double* w,
                      const double* c, double radius, double a0, double sweep, KxpolyLIST& list)
{
    // Both ends are appended as given, not calculated from the radius, so the arc meets the head
    // or the next line exactly.
    KxPolyAppendPt(list, start);
    if (std::fabs(sweep) > kDeg8) {
        // Rounding down makes the steps at least 8 degrees: a sweep of 30 gives k = 3, with inner
        // points at 10 and 20. Below 16 degrees k is at most 1 and the arc is one straight line.
        const int k = int(std::fabs(sweep) / kDeg8);
        for (int j = 1; k > 1 && j < k; ++j) {
            const double a = a0 + j * sweep / k;
            double p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = c[i] + radius * std::cos(a) * u[i] + radius * std::sin(a) * w[i];
            KxPolyAppendPt(list, p);
        }
    }
    KxPolyAppendPt(list, end);
    KxPolyAppendSeparator(list);
}

// ---------------------------------------------------------------------------
// Witness lines

void KxwitnessREC::Assign(const KxwitnessREC& o)
{
    if (this == &o)
        return;
    points.CopyFrom(o.points);
    firstPoint = o.firstPoint;
    placement = o.placement;
    kept = o.kept;
}

void KxwitnessREC::AppendPt(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    for (double v : p)
        points.Append(v);
}

void KxwitnessREC::Scale(double f)
{
    // firstPoint is an index and so is not scaled.
    for (double& v : points)
        v *= f;
    ScaleMatrixTranslation(placement, f);
}

void KxwitnessREC::AddToBox(KxgeomBOX& box) const
{
    AddPtsToBox(points, placement, box);
}

void KxwitnessREC::AddPolylines(KxpolyLIST& list) const
{
    const bool plain = IdentityP(placement);
    int appended = 0;
    for (int32_t i = StartIndex(); i < PointCount(); ++i) {
        // The point is copied and moved before it is appended, so the stored one stays put and no
        // separator reaches the transform.
        double p[3] = {Pt(i)[0], Pt(i)[1], Pt(i)[2]};
        if (!plain)
            placement.XformPt(p);
        KxPolyAppendPt(list, p);
        if (++appended % 2 == 0)
            KxPolyAppendSeparator(list);
    }
}

void KxwitnessREC::Write(KxbinWRITER& out) const
{
    KxWriteDoubleArray(out, points);
    out.WriteI32(firstPoint);
    placement.WriteBinary(out);
    out.WriteU8(kept);
}

bool KxwitnessREC::Read(KxbinREADER& in)
{
    // As with the leaders, the record changes only after a complete read, but the fields here do
    // not depend on a version.
    KxwitnessREC r;
    bool ok = KxReadDoubleArray(in, r.points) && in.ReadI32(r.firstPoint);
    ReadPlacement(in, r.placement, ok);
    ok = ok && in.ReadU8(r.kept);
    if (ok)
        *this = std::move(r);
    return ok;
}
