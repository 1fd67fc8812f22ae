// IGES surface entities in B-spline form: parametric spline surfaces, ruled surfaces, tabulated
// cylinders and rational B-spline surfaces, with the parameter data written for the last.
#include <algorithm>
#include <cmath>

#include "curves/KxbsplBUILD.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxviewMATRIX.h"
#include "iges/KxigesCONTEXT.h"
#include "iges/KxigesENT.h"
#include "iges/KxigesGEOMhelp.h"
#include "iges/KxigesSTRINGS.h"
#include "resources/KxstringTABLE.h"

// A surface type without its own conversion yields null here, which GetBsplSrf passes on as "no
// B-spline form".
KxrPTR<KxgeomBSPLsrf> KxigesAsrf::ToBsplSrf()
{
    return {};
}

// Wraps the type's own ToBsplSrf: that builds the surface in the entity's definition space, and
// the entity's transformation is applied here. Unread data, an unsupported form, a standard
// exception or an invalid result all come back as null, so callers need only one test.
KxrPTR<KxgeomBSPLsrf> KxigesAsrf::GetBsplSrf()
{
    if (!readOk || UnsupportedFormP())
        return {};
    try {
        auto srf = ToBsplSrf();
        if (srf && xform) {
            xform->Flatten();
            KxviewMATRIX m;
            // The flattened matrix is stored row by row, four values to a row: row 1, column 3
            // reads element 7.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    m.At(r, c) = xform->m[4 * r + c];
            m.kind = KxviewMATRIX::KIND_UNKNOWN;
            // The transformation goes onto a copy, so the surface ToBsplSrf handed back keeps its
            // untransformed shape.
            srf = srf->Clone();
            srf->Transform(m);
        }
        return srf && srf->ValidP() ? srf : KxrPTR<KxgeomBSPLsrf>{};
    } catch (const std::exception&) { // geometry refused by the validity check
        return {};
    }
}

// ---------------------------------------------------------------------------------------
// 114 parametric spline surface

KxrPTR<KxgeomBSPLsrf> KxigesPARAMsplineSRF::ToBsplSrf()
{
    // m by n patches need m + 1 and n + 1 breaks. Coefficients come 48 to a patch (16 for each of
    // x, y, z), and the file's layout has one extra row and column: m = 2, n = 3 needs 48 * 3 * 4
    // = 576 values. Testing m and n first keeps a negative count out of the size_t casts.
    if (m < 1 || n < 1 || uBreaks.size() < static_cast<size_t>(m) + 1 ||
        vBreaks.size() < static_cast<size_t>(n) + 1 ||
        coefficients.size() < 48 * (static_cast<size_t>(m) + 1) * (static_cast<size_t>(n) + 1))
        return {};
    return KxParamSplineSrfToBspl(m, n, uBreaks.data(), vBreaks.data(), coefficients.data());
}

// ---------------------------------------------------------------------------------------
// 118 ruled surface

KxrPTR<KxgeomBSPLsrf> KxigesRULEDsurface::ToBsplSrf()
{
    KxrPTR<KxgeomBSPLcrv> rails[2];
    KxigesAent* given[2] = {curve1, curve2};
    for (int k = 0; k < 2; ++k)
        if (given[k] && given[k]->CrvP()) {
            // A curve that fails to convert ends the whole surface; it is not retried as a point.
            rails[k] = static_cast<KxigesAcrv*>(given[k])->GetBsplCrv(false, true, nullptr, false);
            if (!rails[k])
                return {};
            if (rails[k]->planar2D) {
                // To3D changes the curve in place, so it works on a copy in case the entity still
                // holds the converted one.
                rails[k] = KxMakeRef<KxgeomBSPLcrv>(*rails[k]);
                rails[k]->To3D();
            }
        }
    // A point rail becomes a curve collapsed to the point, shaped like the other rail.
    for (int k = 0; k < 2; ++k)
        if (!rails[k]) {
            auto* pt = dynamic_cast<KxigesPOINT*>(given[k]);
            // A missing entity also fails the cast and gives null. Two point rails give null too,
            // as there is no curve to copy the shape from.
            if (!pt || !rails[1 - k])
                return {};
            double p[3] = {pt->p[0], pt->p[1], pt->p[2]};
            if (pt->xform) {
                pt->xform->XformPts(p, 1);
            }
            rails[k] = KxBsplConstCrvLike(p, *rails[1 - k]);
            if (!rails[k])
                return {};
        }
    // Direction flag 1 joins the first rail's start to the second one's end. Reversing a copy of
    // the second rail turns this into the start-to-start pairing used for flag 0.
    if (dirFlag == 1) {
        rails[1] = KxMakeRef<KxgeomBSPLcrv>(*rails[1]);
        rails[1]->Reverse();
    }
    return KxRuledBsplSrf(*rails[0], *rails[1], 1);
}

// ---------------------------------------------------------------------------------------
// 122 tabulated cylinder

KxrPTR<KxgeomBSPLsrf> KxigesTABULATEDcylinder::ToBsplSrf()
{
    if (!directrix || !directrix->CrvP())
        return {};
    auto* d = static_cast<KxigesAcrv*>(directrix);
    auto crv = d->GetBsplCrv(false, true, nullptr, false);
    if (!crv)
        return {};
    double s[3] = {0, 0, 0};
    d->XformStartPt(s);
    // The file gives the end point of the generating line, not its direction, so the start of the
    // transformed directrix is subtracted: start (1, 0, 0) and end (1, 0, 5) sweep by (0, 0, 5).
    const double v[3] = {end[0] - s[0], end[1] - s[1], end[2] - s[2]};
    return KxExtrudeBsplCrv(*crv, v);
}

// ---------------------------------------------------------------------------------------
// 128 rational B-spline surface

KxrPTR<KxgeomBSPLsrf> KxigesBSPLsrf::ToBsplSrf()
{
    // Callers get a copy and can change it without touching the entity's surface.
    return bspl ? bspl->Clone() : KxrPTR<KxgeomBSPLsrf>{};
}

void KxigesBSPLsrf::SetBspl(KxrPTR<KxgeomBSPLsrf> srf)
{
    bspl = std::move(srf);
}

// Checks and normalizes the stored surface in place. Constant weights are dropped first, then
// knots are snapped, then the ranges are compared, so the range tests see the final knots. False
// means the surface is unusable; a doubtful parameter range only warns.
bool KxigesBSPLsrf::CheckBspl()
{
    if (!bspl || !bspl->ValidP()) {
        if (ctx)
            ctx->Error(KxLoadString(igesstr::kStrInvalidEntity), *this);
        return false;
    }
    KxgeomBSPLsrf& s = *bspl;
    if (!s.nonrational) {
        // n is the last control point index, not a count: n = 3 and n = 2 give 4 * 3 = 12 points
        // of x, y, z, weight.
        const int count = (s.uknots.n + 1) * (s.vknots.n + 1);
        const double w0 = s.net[3];
        bool vary = false;
        for (int i = 0; i < count && !vary; ++i)
            vary = std::abs(s.net[4 * i + 3] - w0) > 1e-5;
        if (!vary) {
            auto poly = KxMakeRef<KxgeomBSPLsrf>(s.uknots.n, s.vknots.n, s.uknots.degree, s.vknots.degree,
                                                 true, std::vector<double>{}, s.closedU, s.closedV, s.kind);
            poly->uknots.CopyKnotValues(s.uknots);
            poly->vknots.CopyKnotValues(s.vknots);
            // Coordinates are stored multiplied by their weight, so dropping the weight means
            // dividing by it: (4, 6, 8, 2) becomes (2, 3, 4).
            for (int i = 0; i < count; ++i)
                for (int k = 0; k < 3; ++k)
                    poly->net[3 * i + k] = s.net[4 * i + k] / s.net[4 * i + 3];
            bspl = poly;
        }
    }
    // A fresh reference is needed, because bspl may now hold the new surface and s still names the
    // old one.
    KxgeomBSPLsrf& b = *bspl;
    const int snap = b.SnapKnots();
    if (snap == 1 && ctx)
        ctx->Warning(KxLoadString(igesstr::kStrNearKnots), *this);
    if (snap == 2) {
        if (ctx)
            ctx->Warning(KxLoadString(igesstr::kStrBadKnots), *this);
        return false;
    }
    const double given[2][2] = {{u0, u1}, {v0, v1}};
    for (int dir = 0; dir < 2; ++dir) {
        double a = b.RangeStart(dir), e = b.RangeEnd(dir);
        // A given bound outside the knot range warns and is replaced by the knot bound for the
        // order test: knots 0 to 1 with 0.2 to 1.5 given compare 0.2 with 1. The negated test also
        // catches NaN.
        for (int k = 0; k < 2; ++k)
            if (!(given[dir][k] >= b.RangeStart(dir) && given[dir][k] <= b.RangeEnd(dir)) && ctx)
                ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
        if (given[dir][0] >= b.RangeStart(dir) && given[dir][0] <= b.RangeEnd(dir))
            a = given[dir][0];
        if (given[dir][1] >= b.RangeStart(dir) && given[dir][1] <= b.RangeEnd(dir))
            e = given[dir][1];
        if (e < a + 1e-8 && ctx)
            ctx->Warning(KxLoadString(igesstr::kStrParamOrder), *this);
        if (!(b.RangeEnd(dir) - b.RangeStart(dir) > 2e-8)) {
            if (ctx)
                ctx->Error(KxLoadString(igesstr::kStrBadKnots), *this);
            return false;
        }
    }
    // Snapping may have moved knots, so cached data is dropped and validity is tested again.
    b.ClearCaches();
    return b.ValidP();
}

// Writes the fields in the order entity 128 prescribes, since readers find them by position alone;
// false when there is no surface.
bool KxigesBSPLsrf::WritePD(KxigesPDtext& out) const
{
    if (!bspl)
        return false;
    const KxgeomBSPLsrf& s = *bspl;
    out.PutInt(s.uknots.n);
    out.PutInt(s.vknots.n);
    out.PutInt(s.uknots.degree);
    out.PutInt(s.vknots.degree);
    out.PutInt(s.closedU ? 1 : 0);
    out.PutInt(s.closedV ? 1 : 0);
    out.PutInt(s.nonrational ? 1 : 0);
    out.PutInt(periodicU ? 1 : 0);
    out.PutInt(periodicV ? 1 : 0);
    for (const KxbsplKNOTS* kv : {&s.uknots, &s.vknots})
        for (int i = 0; i < kv->KnotCount(); ++i)
            out.PutReal(kv->knots[i]);
    const int count = (s.uknots.n + 1) * (s.vknots.n + 1);
    // Weights are written even for a polynomial surface, as 1.0, because the entity has no layout
    // without them.
    for (int i = 0; i < count; ++i)
        out.PutReal(s.nonrational ? 1.0 : s.net[4 * i + 3]);
    for (int i = 0; i < count; ++i) {
        const double* P = s.net + static_cast<ptrdiff_t>(i) * s.stride;
        // The file wants plain coordinates, so the stored weight is divided out; a zero weight
        // leaves them undivided. The stride steps over points with or without a weight.
        const double w = s.nonrational || P[3] == 0 ? 1.0 : P[3];
        for (int k = 0; k < 3; ++k)
            out.PutReal(P[k] / w);
    }
    // The ranges written are those of the knots, not the u0 to v1 values read.
    out.PutReal(s.RangeStart(0));
    out.PutReal(s.RangeEnd(0));
    out.PutReal(s.RangeStart(1));
    out.PutReal(s.RangeEnd(1));
    return true;
}
