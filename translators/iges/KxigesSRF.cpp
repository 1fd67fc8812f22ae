// IGES surface entities in B-spline form: parametric spline surfaces, ruled surfaces, tabulated
// cylinders and rational B-spline surfaces, with the parameter data written for the last.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "import/KximportFACE.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "resources/KxstringTABLE.h"

namespace
{
// Both ends count as inside. A NaN fails both comparisons, so CheckBspl treats a NaN limit like
// one outside the knot range and keeps the surface's own end.
bool InRange(double t, double a, double b)
{
    return t >= a && t <= b;
}

// Transformed centre and plane normal of a circular arc.
void ArcFrame(const KxigesCIRCULARarc& arc, double* centre, double* normal)
{
    // The arc's centre is given in its own space, where its plane is one of constant z. That is
    // why the normal starts as (0, 0, 1) and stays so when the arc has no matrix.
    std::copy(arc.centre, arc.centre + 3, centre);
    normal[0] = normal[1] = 0, normal[2] = 1;
    KxviewMATRIX m;
    if (KxIgesXformMatrix(arc, m)) {
        m.XformPt(centre);
        // Column 2 of the matrix is the image of the z axis without the translation. It has unit
        // length only as far as the matrix is a pure rotation; nothing here normalises it.
        for (int r = 0; r < 3; ++r)
            normal[r] = m.At(r, 2);
    }
}
} // namespace

// The default for a surface type with no B-spline form of its own. GetBsplSrf passes the null on
// as "no surface".
KxrPTR<KxgeomBSPLsrf> KxigesAsrf::ToBsplSrf()
{
    return {};
}

// The common way to a surface's B-spline form. The type's own ToBsplSrf builds it in the entity's
// space, then the entity's matrix is applied and the validity checked here, so an override must
// not apply that matrix itself.
KxrPTR<KxgeomBSPLsrf> KxigesAsrf::GetBsplSrf()
{
    if (ctx)
        ctx->io.progress.AddProgress(1.0);
    // An entity that was not read completely, or whose form is not supported, never reaches
    // ToBsplSrf.
    if (!readOk || UnsupportedFormP())
        return {};
    try {
        auto srf = ToBsplSrf();
        KxviewMATRIX m;
        if (srf && KxIgesXformMatrix(*this, m)) {
            // The transform works on a copy, so any other holder of the pointer that ToBsplSrf
            // returned still sees the surface in the entity's own space.
            srf = srf->Clone();
            srf->Transform(m);
        }
        return srf && srf->ValidP() ? srf : KxrPTR<KxgeomBSPLsrf>{};
    } catch (const std::exception&) { // geometry refused by the validity check
        return {};
    }
}

// Follows offsets down to the first surface that is not one and judges that. An offset (140) of an
// offset of a type 192 surface gives true; a chain with no base gives false.
bool KxigesAsrf::AnalyticBaseP() const
{
    const KxigesAent* s = this;
    // The depth limit ends the walk when offsets refer to each other in a ring. The walk then
    // stops on a surface of type 140, which the switch answers with false.
    for (int depth = 0; s && s->type == 140 && depth < kIgesMaxNesting; ++depth)
        s = static_cast<const KxigesOFFSETsurface*>(s)->base;
    if (!s)
        return false;
    switch (s->type) {
    case 120:
    case 190:
    case 192:
    case 194:
    case 196:
    case 198:
        return true;
    default:
        return false;
    }
}

// Eval in the space the entity's matrix leads to. In out the point is at 0 to 2, the derivative
// along u at 3 to 5 and the one along v at 6 to 8; the last six are set only with withDerivs.
bool KxigesAsrf::XformEval(double u, double v, bool withDerivs, double* out) const
{
    if (!Eval(u, v, withDerivs, out))
        return false;
    KxviewMATRIX m;
    if (!KxIgesXformMatrix(*this, m))
        return true;
    // The point takes the whole matrix with its translation. The two derivatives are vectors and
    // must go through the vector routine, or the translation would be added to them.
    m.XformPt(out);
    if (withDerivs)
        m.XformVecs(out + 3, 2, 3);
    return true;
}

// ---------------------------------------------------------------------------------------
// 114 parametric spline surface

KxrPTR<KxgeomBSPLsrf> KxigesPARAMsplineSRF::ToBsplSrf()
{
    // A patch holds 48 values, the 16 coefficients of a bicubic for each of x, y and z. The entity
    // lists one row and one column of patches more than it has, so m = 2 and n = 3 need 48 * 3 * 4
    // = 576 values. The sizes are checked here because the converter gets bare pointers.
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
    // Works in three steps: curve rails first, then point rails shaped after them, then the
    // reversal of the second rail. A rail still null after the first loop is a point, or no usable
    // entity at all.
    KxrPTR<KxgeomBSPLcrv> rails[2];
    KxigesAent* given[2] = {curve1, curve2};
    for (int k = 0; k < 2; ++k)
        if (given[k] && given[k]->CrvP()) {
            rails[k] = static_cast<KxigesAcrv*>(given[k])->GetBsplCrv(false, true, nullptr, false);
            if (!rails[k])
                return {};
            if (rails[k]->Planar2DP()) {
                // The rail is raised to 3D on a copy, since the curve may also be held elsewhere.
                // Point rails and the ruling itself work with points in space.
                rails[k] = KxMakeRef<KxgeomBSPLcrv>(*rails[k]);
                rails[k]->To3D();
            }
        }
    // A point rail becomes a curve collapsed to the point, shaped like the other rail.
    for (int k = 0; k < 2; ++k)
        if (!rails[k]) {
            // A point needs a curve on the other side to take its shape from, so two points give
            // no surface.
            auto* pt = dynamic_cast<KxigesPOINT*>(given[k]);
            if (!pt || !rails[1 - k])
                return {};
            double p[3];
            pt->XformPoint(p);
            rails[k] = KxBsplConstCrvLike(p, *rails[1 - k]);
            if (!rails[k])
                return {};
        }
    if (dirFlag == 1) {
        // With the flag set, the start of the first rail is joined to the end of the second. The
        // reversal is made on a copy, which leaves the curve that GetBsplCrv returned as it was.
        rails[1] = KxMakeRef<KxgeomBSPLcrv>(*rails[1]);
        rails[1]->Reverse();
    }
    return KxRuledBsplSrf(*rails[0], *rails[1], 1);
}

// Point and first derivative of a rail: a curve (evaluated over its own range at the fraction u,
// reversed when asked) or a point.
static bool RailEval(const KxigesAent* rail, double u, bool reversed, double* out)
{
    // A curve rail is read at the same fraction of its own range whatever that range is. For a
    // range of 2 to 6 and u = 0.25 the parameter is 0.75 * 2 + 0.25 * 6 = 3, or 0.25 * 2 + 0.75 *
    // 6 = 5 when reversed.
    if (rail && rail->CrvP()) {
        const auto* c = static_cast<const KxigesAcrv*>(rail);
        if (!c->EvaluableP())
            return false;
        const double a = c->StartParam(), b = c->EndParam();
        const double t = reversed ? u * a + (1 - u) * b : (1 - u) * a + u * b;
        c->XformEval(t, true, out);
        // The curve gives its derivative per unit of t, while the surface needs it per unit of u.
        // The chain rule brings in the length of the range, negative when the rail is run
        // backwards.
        const double l = reversed ? -c->ParamLength() : c->ParamLength();
        for (int k = 3; k < 6; ++k)
            out[k] *= l;
        return true;
    }
    if (const auto* pt = dynamic_cast<const KxigesPOINT*>(rail)) {
        pt->XformPoint(out);
        // A point rail does not move with u, so its derivative is zero and the surface narrows to
        // that point.
        std::fill(out + 3, out + 6, 0.0);
        return true;
    }
    return false;
}

bool KxigesRULEDsurface::Eval(double u, double v, bool withDerivs, double* out) const
{
    // Both parameters run from 0 to 1. The slack of 1e-10 lets through values that rounding has
    // pushed just over an edge; they are used as they are, not clamped.
    if (!readOk || u < -1e-10 || u > 1 + 1e-10 || v < -1e-10 || v > 1 + 1e-10)
        return false;
    double a[6], b[6];
    if (!RailEval(curve1, u, false, a) || !RailEval(curve2, u, dirFlag != 0, b))
        return false;
    // Point and u derivative are blended linearly between the rails, and the v derivative is the
    // vector from the first rail to the second. With the rail points at heights 0 and 4 and v =
    // 0.25, the height is 1 and the v derivative 4.
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - v) * a[k] + v * b[k];
        if (withDerivs) {
            out[3 + k] = (1 - v) * a[3 + k] + v * b[3 + k];
            out[6 + k] = b[k] - a[k];
        }
    }
    return true;
}

// Tells whether a parameter pair of the entity names the same point on its B-spline form, so that
// parameter-space curves can be used on it.
bool KxigesRULEDsurface::ExactBsplP() const
{
    // On two straight lines equal fractions of length are equal fractions of the parameter, so the
    // form number makes no difference.
    if (curve1 && curve2 && curve1->type == 110 && curve2->type == 110)
        return true;
    if (form != 1)
        return false;
    // With form 1 the rails are joined at equal parameters, so the surface keeps them if each
    // curve rail does. A point rail has no parameter to lose.
    const auto keeps = [](const KxigesAent* rail) {
        if (rail && rail->CrvP())
            return static_cast<const KxigesAcrv*>(rail)->SameParamBsplP();
        return dynamic_cast<const KxigesPOINT*>(rail) != nullptr;
    };
    return keeps(curve1) && keeps(curve2);
}

void KxigesRULEDsurface::ParamLengths(double& lu, double& lv) const
{
    lu = lv = 1.0;
}

// ---------------------------------------------------------------------------------------
// 122 tabulated cylinder

bool KxigesTABULATEDcylinder::Eval(double u, double v, bool withDerivs, double* out) const
{
    // The point is the directrix point moved by v times the generatrix vector. That vector runs
    // from the start of the directrix to the end point and is the same for each u.
    if (!readOk || !directrix || !directrix->CrvP())
        return false;
    const auto* d = static_cast<const KxigesAcrv*>(directrix);
    if (!d->EvaluableP())
        return false;
    // v is pulled to the range 0 to 1, so a value outside gives the nearer edge and not a failure.
    if (v < 1e-10)
        v = 0;
    if (v > 1 - 1e-10)
        v = 1;
    double c[6] = {0, 0, 0, 0, 0, 0}, s[3] = {0, 0, 0};
    d->XformEval(u, true, c);
    d->XformStartPt(s);
    for (int k = 0; k < 3; ++k) {
        const double g = end[k] - s[k];
        out[k] = c[k] + v * g;
        // The shift v * g does not depend on u, so the u derivative is the directrix's own, and
        // the v derivative is the generatrix vector.
        if (withDerivs) {
            out[3 + k] = c[3 + k];
            out[6 + k] = g;
        }
    }
    return true;
}

// The generatrix direction is linear in both forms, so the directrix alone decides whether the
// parameters are kept.
bool KxigesTABULATEDcylinder::ExactBsplP() const
{
    return directrix && directrix->CrvP() && static_cast<const KxigesAcrv*>(directrix)->SameParamBsplP();
}

// True for a circular arc (100) and for a conic (104) that is an ellipse. Other conics and the
// remaining curve types give false.
bool KxigesTABULATEDcylinder::CircularDirectrixP() const
{
    if (!directrix)
        return false;
    return directrix->type == 100 ||
           (directrix->type == 104 && static_cast<KxigesCONICarc*>(directrix)->ConicType() == 1);
}

void KxigesTABULATEDcylinder::ParamLengths(double& lu, double& lv) const
{
    // Without a curve as directrix the u length falls back to 1, so the caller still gets a usable
    // value.
    lu = directrix && directrix->CrvP() ? static_cast<const KxigesAcrv*>(directrix)->ParamLength() : 1.0;
    lv = 1.0;
}

KxrPTR<KxgeomBSPLsrf> KxigesTABULATEDcylinder::ToBsplSrf()
{
    if (!directrix || !directrix->CrvP())
        return {};
    auto* d = static_cast<KxigesAcrv*>(directrix);
    auto crv = d->GetBsplCrv(false, true, nullptr, false);
    if (!crv)
        return {};
    double s[3] = {0, 0, 0};
    // The sweep vector starts from the B-spline curve's own first point, so the far edge begins
    // exactly at the end point when the curve is moved along it.
    crv->StartPt(s);
    const double v[3] = {end[0] - s[0], end[1] - s[1], end[2] - s[2]};
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated comparison so that a NaN length is refused along with one under 1e-8.
    // The division by len below relies on this.
    if (!(len >= 1e-8))
        return {};
    auto srf = KxExtrudeBsplCrv(*crv, v);
    if (!srf)
        return {};
    const double unit[3] = {v[0] / len, v[1] / len, v[2] / len};
    // A circle swept along its normal is a circular cylinder; anything else an extrusion.
    if (directrix->type == 100) {
        const auto* arc = static_cast<const KxigesCIRCULARarc*>(directrix);
        double C[3], n[3];
        ArcFrame(*arc, C, n);
        // The absolute value accepts a sweep along the normal or against it.
        const double c = std::abs(n[0] * unit[0] + n[1] * unit[1] + n[2] * unit[2]);
        // The cosine may differ from 1 by 1e-9, which is a tilt of about 4.5e-5 radians. A normal
        // that the arc's matrix has stretched also fails here and leaves the surface an extrusion.
        if (std::abs(c - 1.0) <= 1e-9) {
            double S[3];
            arc->XformStartPt(S);
            auto cyl = KxMakeRef<KxcirCYLINDER>();
            std::copy(C, C + 3, cyl->axisPt);
            std::copy(unit, unit + 3, cyl->axis);
            // The radius is measured between the transformed centre and start point, so it is that
            // of the arc as placed by its matrix.
            cyl->radius = std::sqrt((S[0] - C[0]) * (S[0] - C[0]) + (S[1] - C[1]) * (S[1] - C[1]) +
                                    (S[2] - C[2]) * (S[2] - C[2]));
            // Direction 0 goes round the circle here, because u follows the directrix. The
            // revolved forms further down use direction 1.
            cyl->circDir = 0;
            cyl->flag = 0;
            srf->SetAnalySrf(cyl, false);
            return srf;
        }
    }
    auto ex = KxMakeRef<KxextrudeSRF>();
    std::copy(unit, unit + 3, ex->sweepDir);
    ex->circDir = 1;
    ex->flag = 512;
    srf->SetAnalySrf(ex, false);
    return srf;
}

// ---------------------------------------------------------------------------------------
// 128 rational B-spline surface

bool KxigesBSPLsrf::Eval(double u, double v, bool withDerivs, double* out) const
{
    if (!bspl)
        return false;
    // EvalDerivs reports success as 0. Without withDerivs only order 0 is asked for, so out
    // receives no derivatives.
    return bspl->EvalDerivs(u, v, withDerivs ? 1 : 0, out, nullptr, false) == 0;
}

KxrPTR<KxgeomBSPLsrf> KxigesBSPLsrf::ToBsplSrf()
{
    // Callers get a copy they may transform or retag, and the entity's own surface stays as it was
    // read.
    return bspl ? bspl->Clone() : KxrPTR<KxgeomBSPLsrf>{};
}

void KxigesBSPLsrf::SetBspl(KxrPTR<KxgeomBSPLsrf> srf)
{
    // Takes the surface over without a check; normalising, trimming and validation are done by
    // CheckBspl.
    bspl = std::move(srf);
}

// Turns the surface as read into the one the entity keeps. The order matters: the knots are
// snapped before validity is judged, equal weights are dropped, then each direction is cut to the
// range the entity gives, and the result is checked once more. False means the surface must not be
// used.
bool KxigesBSPLsrf::CheckBspl()
{
    // The knots as the file lists them are normalised before the validity check.
    const int snap = bspl ? bspl->SnapKnots() : 0;
    // A snap result of 2 skips the validity test here and is left to KxIgesReportSnap below, so
    // that the entity is not reported as invalid first.
    if (!bspl || (snap != 2 && !bspl->ValidP())) {
        if (ctx)
            ctx->Error(KxLoadString(igesstr::kStrInvalidEntity), *this);
        return false;
    }
    if (!KxIgesReportSnap(*this, snap))
        return false;
    KxgeomBSPLsrf& s = *bspl;
    if (!s.NonrationalP()) {
        const int count = (s.Knots(0).n + 1) * (s.Knots(1).n + 1);
        // The weight is the fourth value of each control point. If none differs from the first by
        // more than 1e-5 the surface is in effect polynomial: weights 1, 1 and 1.000004 count as
        // equal, 1 and 0.7071 do not.
        const double w0 = s.Net()[3];
        bool vary = false;
        for (int i = 0; i < count && !vary; ++i)
            vary = std::abs(s.Net()[4 * i + 3] - w0) > 1e-5;
        if (!vary) {
            auto poly =
                KxMakeRef<KxgeomBSPLsrf>(s.Knots(0).n, s.Knots(1).n, s.Knots(0).degree, s.Knots(1).degree,
                                         true, std::vector<double>{}, s.closedU, s.closedV, s.kind);
            // The new surface was made from counts and degrees only, so the knot values have to be
            // copied in both directions.
            KxgeomBSPLsrf::KnotEDIT(*poly, 0).Record().CopyKnotValues(s.Knots(0));
            KxgeomBSPLsrf::KnotEDIT(*poly, 1).Record().CopyKnotValues(s.Knots(1));
            // The rational net stores coordinates multiplied by the weight. Each point is divided
            // by its own weight, which keeps its place exactly: (4, 2, 0, 2) becomes (2, 1, 0).
            for (int i = 0; i < count; ++i)
                for (int k = 0; k < 3; ++k)
                    poly->Net()[3 * i + k] = s.Net()[4 * i + k] / s.Net()[4 * i + 3];
            // The reference s belongs to the surface held until now and may dangle after this
            // assignment. The code below therefore reads *bspl afresh.
            bspl = poly;
        }
    }
    // The parameter range as the entity states it, start and end per direction. The second
    // direction is cut from the result of the first.
    const double given[2][2] = {{u0, u1}, {v0, v1}};
    for (int dir = 0; dir < 2; ++dir) {
        const KxgeomBSPLsrf& cur = *bspl;
        const double lo = cur.RangeStart(dir), hi = cur.RangeEnd(dir);
        // Starts from the whole knot range and takes over each stated limit only if it lies
        // inside. With knots from 0 to 1 and a stated range of 0.2 to 5, the end draws a warning
        // and the cut runs from 0.2 to 1.
        double a = lo, e = hi;
        if (InRange(given[dir][0], lo, hi))
            a = given[dir][0];
        else if (ctx)
            ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
        if (InRange(given[dir][1], lo, hi))
            e = given[dir][1];
        else if (ctx)
            ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
        // Limits in the wrong order, or closer than 1e-8, give no usable strip, so the whole range
        // is used: 0.7 to 0.3 on knots from 0 to 1 ends up as 0 to 1.
        if (e < a + 1e-8) {
            if (ctx)
                ctx->Warning(KxLoadString(igesstr::kStrParamOrder), *this);
            a = lo, e = hi;
        }
        const KxbsplKNOTS& kv = cur.Knots(dir);
        // Knots that lie outside the range mean the surface is not clamped. It then goes through
        // SubSrf even when the full range is wanted.
        const bool clamped = kv.knots[0] >= lo && kv.knots[kv.KnotCount() - 1] <= hi;
        if (a > lo || e < hi || !clamped) {
            // A cut too short for the surface library keeps the whole surface.
            if (auto part = cur.SubSrf(a, e, dir))
                bspl = part;
        }
        // Reads the range from bspl, because cur may refer to a surface that has just been
        // replaced. The negated test also refuses a NaN range.
        if (!(bspl->RangeEnd(dir) - bspl->RangeStart(dir) > 2e-8)) {
            if (ctx)
                ctx->Error(KxLoadString(igesstr::kStrBadKnots), *this);
            return false;
        }
    }
    // Caches go before the last check, so that nothing computed for an earlier state of the
    // surface outlives the changes above.
    bspl->ClearCaches();
    return bspl->ValidP();
}

// Writes the parameter data in the fixed order of entity 128: sizes, degrees, five flags, both
// knot vectors, all weights, all points, and the range. A reader finds the values by position
// alone, so none may be left out.
bool KxigesBSPLsrf::WritePD(KxigesPDtext& out) const
{
    if (!bspl)
        return false;
    const KxgeomBSPLsrf& s = *bspl;
    // n is the highest control point index, not the count, which is why the counts below add 1.
    out.PutInt(s.Knots(0).n);
    out.PutInt(s.Knots(1).n);
    out.PutInt(s.Knots(0).degree);
    out.PutInt(s.Knots(1).degree);
    out.PutInt(s.closedU ? 1 : 0);
    out.PutInt(s.closedV ? 1 : 0);
    out.PutInt(s.NonrationalP() ? 1 : 0);
    out.PutInt(periodicU ? 1 : 0);
    out.PutInt(periodicV ? 1 : 0);
    for (const KxbsplKNOTS* kv : {&s.Knots(0), &s.Knots(1)})
        for (int i = 0; i < kv->KnotCount(); ++i)
            out.PutReal(kv->knots[i]);
    const int count = (s.Knots(0).n + 1) * (s.Knots(1).n + 1);
    // The format has a weight for each point even when the surface is flagged polynomial, so 1 is
    // written for those. Only a rational net has a fourth value to read.
    for (int i = 0; i < count; ++i)
        out.PutReal(s.NonrationalP() ? 1.0 : s.Net()[4 * i + 3]);
    for (int i = 0; i < count; ++i) {
        // The stride is that of the net at hand, which has three or four values per point. The
        // file wants plain coordinates, so a stored (3, 0, 1.5, 0.5) is written as (6, 0, 3); a
        // weight of 0 leaves the values undivided.
        const double* P = s.Net() + static_cast<ptrdiff_t>(i) * s.Stride();
        const double w = s.NonrationalP() || P[3] == 0 ? 1.0 : P[3];
        for (int k = 0; k < 3; ++k)
            out.PutReal(P[k] / w);
    }
    // The range comes from the surface, not from u0, u1, v0 and v1, so it agrees with the knots
    // just written even after CheckBspl has cut them.
    out.PutReal(s.RangeStart(0));
    out.PutReal(s.RangeEnd(0));
    out.PutReal(s.RangeStart(1));
    out.PutReal(s.RangeEnd(1));
    return true;
}

// ---------------------------------------------------------------------------------------
// 120 surface of revolution

bool KxigesSURFACEofREVOLUTION::ModelAxisFrame(KxframeREC& frame) const
{
    // GetAxis answers in the surface entity's space, and the surface's matrix then takes the axis
    // to model space. The direction goes through the vector routine, which keeps it free of the
    // translation; a failure there ends the call.
    double point[3], dir[3];
    if (!GetAxis(point, dir))
        return false;
    KxviewMATRIX m;
    if (KxIgesXformMatrix(*this, m)) {
        m.XformPt(point);
        if (m.XformUnitVec(dir, 3) != 0)
            return false;
    }
    return KxFrameFromOriginZ(frame, point, dir) == 0;
}

bool KxigesSURFACEofREVOLUTION::GetAxis(double* point, double* dir) const
{
    // The axis has to be a line entity (110). Its ends are taken through the line's own matrix,
    // but not through that of the surface.
    if (!axis || axis->type != 110)
        return false;
    const auto* line = static_cast<const KxigesLINE*>(axis);
    double q[3];
    line->XformStartPt(point);
    line->XformEndPt(q);
    double l = 0;
    for (int k = 0; k < 3; ++k) {
        // The direction runs from the line's start to its end, and that sense fixes which way the
        // angles count.
        dir[k] = q[k] - point[k];
        l += dir[k] * dir[k];
    }
    l = std::sqrt(l);
    // An axis shorter than 1e-10 has no direction. The negated comparison stops NaN, and the
    // second test an infinite length.
    if (!(l > 1e-10) || !std::isfinite(l))
        return false;
    for (int k = 0; k < 3; ++k)
        dir[k] /= l;
    return true;
}

bool KxigesSURFACEofREVOLUTION::CircularGeneratrixP() const
{
    // Wider than its name: besides circles and ellipses, it accepts a curve whose B-spline form
    // keeps its parameters, such as a B-spline that does. A composite curve (102) is refused
    // before its members are looked at.
    if (!generatrix || !generatrix->CrvP() || generatrix->type == 102)
        return false;
    if (generatrix->type == 100)
        return true;
    if (generatrix->type == 104)
        return static_cast<KxigesCONICarc*>(generatrix)->ConicType() == 1;
    return static_cast<const KxigesAcrv*>(generatrix)->SameParamBsplP();
}

void KxigesSURFACEofREVOLUTION::ParamLengths(double& lu, double& lv) const
{
    lu = generatrix && generatrix->CrvP() ? static_cast<const KxigesAcrv*>(generatrix)->ParamLength() : 1.0;
    // The v length is the swept angle in radians.
    lv = endAngle - startAngle;
}

bool KxigesSURFACEofREVOLUTION::Eval(double u, double v, bool withDerivs, double* out) const
{
    // Turns the generatrix point at u by the angle v about the axis. The result is in the entity's
    // space; XformEval adds the entity's matrix.
    double A[3], d[3];
    if (!readOk || !GetAxis(A, d) || !generatrix || !generatrix->CrvP())
        return false;
    const auto* g = static_cast<const KxigesAcrv*>(generatrix);
    if (!g->EvaluableP())
        return false;
    // An angle within 1e-10 of a limit is set to that limit, so edge points are computed from one
    // and the same angle.
    if (std::abs(v - startAngle) <= 1e-10)
        v = startAngle;
    if (std::abs(v - endAngle) <= 1e-10)
        v = endAngle;
    double gp[6] = {0, 0, 0, 0, 0, 0};
    g->XformEval(u, withDerivs, gp);
    const KxviewMATRIX rot(A, d, v);
    double p[3] = {gp[0], gp[1], gp[2]};
    double t = 0, r[3];
    // t is the height of the point along the axis and r what is left at right angles to it. The
    // subtraction needs d to be a unit vector, as GetAxis provides.
    for (int k = 0; k < 3; ++k)
        t += (p[k] - A[k]) * d[k];
    for (int k = 0; k < 3; ++k)
        r[k] = p[k] - A[k] - t * d[k];
    const double dist = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // A point on the axis does not move when turned. Leaving it alone keeps it the same for each
    // angle, where the rotation would add rounding.
    if (dist >= 1e-10)
        rot.XformPt(p);
    std::copy(p, p + 3, out);
    if (!withDerivs)
        return true;
    double du[3];
    // Only the 3 by 3 part of the rotation is applied, since a derivative is a direction and must
    // not be shifted.
    for (int k = 0; k < 3; ++k)
        du[k] = rot.At(k, 0) * gp[3] + rot.At(k, 1) * gp[4] + rot.At(k, 2) * gp[5];
    std::copy(du, du + 3, out + 3);
    if (dist >= 1e-10) {
        double rr[3];
        // The height t found before the rotation still holds, because turning about the axis does
        // not change it.
        for (int k = 0; k < 3; ++k)
            rr[k] = p[k] - A[k] - t * d[k];
        // The derivative by the angle is the axis crossed with the radius vector. About z with the
        // radius vector (2, 0, 0) it is (0, 2, 0).
        out[6] = d[1] * rr[2] - d[2] * rr[1];
        out[7] = d[2] * rr[0] - d[0] * rr[2];
        out[8] = d[0] * rr[1] - d[1] * rr[0];
    } else {
        // On the axis the true v derivative is zero and the normal would be lost. The axis crossed
        // with the u derivative stands in for it and keeps the normal's direction: about z with a
        // u derivative of (1, 0, 0) it is (0, 1, 0).
        out[6] = d[1] * du[2] - d[2] * du[1];
        out[7] = d[2] * du[0] - d[0] * du[2];
        out[8] = d[0] * du[1] - d[1] * du[0];
    }
    return true;
}

namespace
{
double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Height along the axis and distance from it.
void AxisCoords(const double* A, const double* d, const double* P, double& h, double& r)
{
    // d must have unit length. With A at the origin and d along z, the point (3, 4, 7) has height
    // 7 and distance 5.
    const double v[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
    h = Dot(v, d);
    const double q[3] = {v[0] - h * d[0], v[1] - h * d[1], v[2] - h * d[2]};
    r = std::sqrt(Dot(q, q));
}

// The exact form of a line or circular arc revolved about the axis (A, d), or the general
// revolution; v (direction 1) runs round the axis.
KxrPTR<KxanalySRF> RevolvedForm(const KxigesAent* g, const double* A, const double* d, double size)
{
    // The tolerance grows with the size of the profile but does not fall below 1e-9; a size of
    // 5000 gives 5e-6.
    const double tol = 1e-9 * std::max(size, 1.0);
    if (g->type == 110) {
        const auto* line = static_cast<const KxigesLINE*>(g);
        double P[3], Q[3], hp, rp, hq, rq;
        line->XformStartPt(P);
        line->XformEndPt(Q);
        AxisCoords(A, d, P, hp, rp);
        AxisCoords(A, d, Q, hq, rq);
        // Ends at equal height sweep a plane square to the axis. This is tested before the
        // cylinder; its origin is the foot of the line on the axis.
        if (std::abs(hp - hq) <= tol) {
            auto pl = KxMakeRef<Kxplane>();
            for (int k = 0; k < 3; ++k) {
                pl->origin[k] = A[k] + hp * d[k];
                pl->normal[k] = d[k];
            }
            pl->flag = 0;
            return pl;
        }
        // Ends equally far from the axis, at different heights, are taken as a cylinder of that
        // distance as radius.
        if (std::abs(rp - rq) <= tol) {
            auto cyl = KxMakeRef<KxcirCYLINDER>();
            std::copy(A, A + 3, cyl->axisPt);
            std::copy(d, d + 3, cyl->axis);
            cyl->radius = rp;
            cyl->circDir = 1;
            cyl->flag = 0;
            return cyl;
        }
        // Reference circle at the wider end; the axis points from it towards the apex.
        const bool pWide = rp > rq;
        // hw is the height of the wide end and hn that of the narrow one. Ends at height 0,
        // distance 5 and height 10, distance 2 give base height 0, an axis along d, radius 5 and a
        // half angle of atan2(3, 10), about 16.7 degrees. With the ends swapped the result is the
        // same cone.
        const double hw = pWide ? hp : hq, hn = pWide ? hq : hp;
        auto cone = KxMakeRef<KxcirCONE>();
        const double s = hn > hw ? 1.0 : -1.0;
        for (int k = 0; k < 3; ++k) {
            cone->basePt[k] = A[k] + hw * d[k];
            cone->axis[k] = s * d[k];
        }
        cone->radius = std::max(rp, rq);
        cone->halfAngle = std::atan2(std::abs(rp - rq), std::abs(hp - hq));
        cone->circDir = 1;
        cone->flag = 0;
        return cone;
    }
    if (g->type == 100) {
        const auto* arc = static_cast<const KxigesCIRCULARarc*>(g);
        double C[3], n[3], S[3];
        ArcFrame(*arc, C, n);
        arc->XformStartPt(S);
        const double CA[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const double radius = std::sqrt((S[0] - C[0]) * (S[0] - C[0]) + (S[1] - C[1]) * (S[1] - C[1]) +
                                        (S[2] - C[2]) * (S[2] - C[2]));
        // Sphere and torus need the axis to lie in the arc's plane. The first test makes the plane
        // parallel to the axis, the second puts a point of the axis in it. An arc that fails falls
        // through to the general revolution.
        if (std::abs(Dot(n, d)) <= 1e-9 && std::abs(Dot(CA, n)) <= tol) {
            double h, r;
            AxisCoords(A, d, C, h, r);
            // A centre on the axis gives a sphere, any other a torus. For an arc of radius 3
            // centred at (10, 0, 4) about the z axis, the torus is centred at (0, 0, 4) with radii
            // 10 and 3.
            if (r <= tol) {
                auto sp = KxMakeRef<Kxsphere>();
                std::copy(C, C + 3, sp->centre);
                std::copy(d, d + 3, sp->axis);
                sp->radius = radius;
                sp->circDir = 1;
                sp->flag = 0;
                return sp;
            }
            auto to = KxMakeRef<Kxtorus>();
            for (int k = 0; k < 3; ++k) {
                to->centre[k] = A[k] + h * d[k];
                to->axis[k] = d[k];
            }
            to->majorRadius = r;
            to->minorRadius = radius;
            to->circDir = 1;
            to->flag = 0;
            return to;
        }
    }
    // Reached by the other curve types and by arcs whose plane does not hold the axis. Only the
    // axis is recorded.
    auto rev = KxMakeRef<KxrevolveSRF>();
    std::copy(A, A + 3, rev->axisPt);
    std::copy(d, d + 3, rev->axis);
    rev->circDir = 1;
    rev->flag = 256;
    return rev;
}
} // namespace

KxrPTR<KxgeomBSPLsrf> KxigesSURFACEofREVOLUTION::ToBsplSrf()
{
    double A[3], d[3];
    if (!GetAxis(A, d) || !generatrix || !generatrix->CrvP())
        return {};
    auto crv = static_cast<KxigesAcrv*>(generatrix)->GetBsplCrv(false, true, nullptr, true);
    if (!crv)
        return {};
    // The revolving routine takes the axis as two points, so the second is set one unit along d.
    const double B[3] = {A[0] + d[0], A[1] + d[1], A[2] + d[2]};
    // Writers round the angles of a full turn (6.283185313 for 2 pi): a span beyond a turn by
    // less than a micro-radian is the full turn from the start angle.
    constexpr double kTurnSlack = 1e-6;
    const double turn = 2 * std::numbers::pi;
    // The first test is negated so that NaN angles are refused as well as a zero or backward
    // sweep.
    if (!(endAngle - startAngle > 0) || endAngle - startAngle > turn + kTurnSlack)
        return {};
    // A rounded full turn is cut back to exactly one turn, so a span of 6.283185313 becomes 2 pi
    // and the surface does not overlap itself.
    const double end = std::min(endAngle, startAngle + turn);
    auto srf = KxRevolveCrvToBsplSrf(*crv, A, B, startAngle, end, false);
    if (!srf)
        return {};
    // u along the generatrix, v round the axis, as the entity's own parameters run.
    srf->SwapUV(true);
    // The form names direction 1 as the one round the axis, which is true only after the swap
    // above. It is built in the entity's space, and GetBsplSrf transforms it along with the
    // surface.
    srf->SetAnalySrf(RevolvedForm(generatrix, A, d, crv->CtlptBoxSize()), false);
    return srf;
}

namespace
{

// The torus a circular generatrix sweeps about the axis (A, unit d; model space, m the surface's
// own matrix or null), sized to the boundary: for a full circle, or an arc whose ends both lie
// on the axis, in a plane through the axis and with its centre off it. Null otherwise or when
// the builder fails.
KxrPTR<KxgeomBSPLsrf> TorusForBdry(const KxigesCIRCULARarc& arc, const double* A, const double* d,
                                   const KxviewMATRIX* m, const KxbdryLOOPS& loops, double a0, double a1)
{
    double C[3], n[3], S[3], E[3];
    // ArcFrame and the two end points already include the arc's own matrix. The surface's matrix m
    // comes on top, to match A and d, which the caller has moved to model space.
    ArcFrame(arc, C, n);
    arc.XformStartPt(S);
    arc.XformEndPt(E);
    if (m) {
        m->XformPt(C);
        m->XformPt(S);
        m->XformPt(E);
        if (m->XformUnitVec(n, 3) != 0)
            return {};
    }
    // Squared distance from the axis, as the length of a cross product with the unit direction.
    // The limit of 1e-13 below is thus a distance of about 3e-7.
    const auto offAxis2 = [&](const double* X) {
        double r[3], c[3];
        KxSubVectors(r, X, A, 3);
        KxCrossProduct(c, r, d);
        return KxDotProduct(c, c, 3);
    };
    if (!arc.FullCircleP() && !(offAxis2(S) < 1e-13 && offAxis2(E) < 1e-13))
        return {};
    KxframeREC f{};
    double r[3];
    KxSubVectors(r, C, A, 3);
    // The frame's origin is the foot of the arc's centre on the axis, and its x axis points from
    // there to the centre.
    const double h = KxDotProduct(r, d, 3);
    for (int k = 0; k < 3; ++k) {
        f.origin[k] = A[k] + h * d[k];
        f.zAxis[k] = d[k];
        f.xAxis[k] = C[k] - f.origin[k];
    }
    // The major radius has to be read before KxOrthoFrame, while xAxis still has the length from
    // the axis to the centre. A centre closer than 1e-5 is no torus and is left to the other
    // builders.
    const double major = KxVecLength(f.xAxis, 3);
    if (!(major >= 1e-5) || KxOrthoFrame(f.zAxis, f.xAxis, f.yAxis) != 0)
        return {};
    // The arc lies in a plane through the axis when its normal is parallel to the frame's y axis,
    // in either sense. The allowance follows the precision of the file's numbers.
    const double along = KxDotProduct(n, f.yAxis, 3);
    if (std::fabs(std::fabs(along) - 1.0) > 100.0 * KxIgesFileDigitPrecision(arc.ctx))
        return {};
    // Start and end can differ slightly in distance from the centre when the file rounds them;
    // 2.999 and 3.001 give a radius of 3.
    const double minor = 0.5 * (std::sqrt(KxSqrDistance(C, S, 3)) + std::sqrt(KxSqrDistance(C, E, 3)));
    // Set when the arc's normal points against the y axis. The sense goes to the builder, and u is
    // reversed below only when the flag is clear.
    const bool flag = along < 0.0;
    try {
        KxrPTR<KxgeomBSPLsrf> srf =
            KxTorusBsplSrfForBdry(f, major, minor, loops, flag, nullptr, KxGetTolerances(), a0, a1);
        if (!srf || !srf->ValidP())
            return {};
        // u along the generatrix, v round the axis.
        srf->SwapUV(true);
        if (!flag)
            srf->ReverseU();
        return srf;
    } catch (const std::exception&) { // refused by the validity check
        return {};
    }
}

} // namespace

// Tries the builders from the most specific to the most general: a torus, then a revolution fitted
// to the loops, and last the plain form of GetBsplSrf, which uses the entity's angles alone. The
// loops must be in model space, and so is the result.
KxrPTR<KxgeomBSPLsrf> KxigesSURFACEofREVOLUTION::BsplSrfForBdry(const KxbdryLOOPS& loops)
{
    if (ctx)
        ctx->io.progress.AddProgress(1.0);
    if (!readOk || UnsupportedFormP())
        return {};
    if (loops.EmptyP())
        return GetBsplSrf();
    double A[3], d[3];
    if (!GetAxis(A, d) || !generatrix || !generatrix->CrvP())
        return {};
    auto* g = static_cast<KxigesAcrv*>(generatrix);
    KxrPTR<KxgeomBSPLcrv> crv = g->GetBsplCrv(false, true, nullptr, true);
    if (!crv)
        return {};
    // The boundary is in model space: so are the profile and the axis here (the analytic form
    // is found in the entity's own space).
    double ownA[3], ownD[3];
    std::copy_n(A, 3, ownA);
    std::copy_n(d, 3, ownD);
    KxviewMATRIX m;
    const bool haveMatrix = KxIgesXformMatrix(*this, m);
    if (haveMatrix) {
        // The profile is transformed on a copy, because GetBsplCrv may have returned a curve that
        // others hold too.
        crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
        crv->Transform(m, true);
        m.XformPt(A);
        if (m.XformUnitVec(d, 3) != 0)
            return {};
    }
    // The angles the entity asks for, unless they make no sense as a turn.
    double a0 = startAngle, a1 = endAngle;
    // A zero span passes here, though ToBsplSrf refuses it. A negative, NaN or too large span,
    // such as 7 radians, makes the builders receive 0 and DBL_MAX instead of the entity's angles.
    const double span = endAngle - startAngle;
    if (!(span >= 0.0) || span > 2 * std::numbers::pi + 20.0 * KxIgesFileDigitPrecision(ctx)) {
        a0 = 0.0;
        a1 = DBL_MAX;
    }
    // A circle, or an arc from the axis back to it, in a plane through the axis makes a torus (or
    // the part of one) that its own builder sizes to the boundary.
    if (g->type == 100) {
        if (KxrPTR<KxgeomBSPLsrf> torus = TorusForBdry(*static_cast<KxigesCIRCULARarc*>(g), A, d,
                                                       haveMatrix ? &m : nullptr, loops, a0, a1))
            return torus;
    }
    // Sorts the profile for the choice below. Only a closed curve that is no line, partial arc or
    // open conic is revolved whole; the rest go to the builder that can trim the profile.
    bool partialArc = false, openConic = false;
    if (g->type == 100)
        partialArc = !static_cast<KxigesCIRCULARarc*>(g)->FullCircleP();
    else if (g->type == 104)
        openConic = static_cast<KxigesCONICarc*>(g)->ConicType() != 1;
    Kxtolerances& tol = KxGetTolerances();
    KxrPTR<KxgeomBSPLsrf> srf;
    double axisPt[3];
    std::copy_n(A, 3, axisPt);
    try {
        if (g->type != 110 && !openConic && !partialArc && crv->ClosedP())
            srf = KxRevolveBsplSrfForBdry(*crv, A, d, loops, nullptr, tol, a0, a1);
        else
            srf = KxRevolveTrimProfileForBdry(*crv, A, d, loops, nullptr, tol, axisPt, a0, a1);
    } catch (const std::exception&) { // refused by the validity check
        srf = nullptr;
    }
    // When fitting to the boundary fails, the surface over the entity's own range is still better
    // than none.
    if (!srf || !srf->ValidP())
        return GetBsplSrf();
    // The scope lasts to the end of the function, so the form is found and attached within it. The
    // lower limit keeps the size above zero for a collapsed surface.
    const KxtolSIZEscope size(tol, std::max(srf->CtlptBoxSize(), 1e-10));
    // u along the generatrix, v round the axis, as the entity's own parameters run.
    srf->SwapUV(true);
    KxrPTR<KxanalySRF> form = RevolvedForm(generatrix, ownA, ownD, crv->CtlptBoxSize());
    // The form was found with the axis in the entity's space, so it needs the same matrix that the
    // profile has already been through.
    if (form && KxIgesXformMatrix(*this, m))
        form->Transform(m);
    srf->SetAnalySrf(form, false);
    return srf;
}

bool KxigesSURFACEofREVOLUTION::WritePD(KxigesPDtext& out) const
{
    // References are written as directory entry numbers, with 0 for a missing entity, followed by
    // the angles in radians.
    out.PutInt(axis ? axis->deNumber : 0);
    out.PutInt(generatrix ? generatrix->deNumber : 0);
    out.PutReal(startAngle);
    out.PutReal(endAngle);
    return true;
}

// ---------------------------------------------------------------------------------------
// 108 plane

bool KxigesPLANE::AnalyticForm(KximportANALYTIC& out, bool throughMatrix) const
{
    // out is reset first and filled step by step, so it is usable only when the method returns
    // true.
    out = KximportANALYTIC{};
    out.kind = KximportANALYTIC::kPlane;
    KxframeREC& f = out.frame;
    double z[3] = {coef[0], coef[1], coef[2]};
    const double len2 = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
    if (!(len2 > 0.0) || !std::isfinite(len2))
        return false;
    // The plane is the set of points whose product with the normal is the fourth coefficient. The
    // origin is its point nearest to zero: coefficients (0, 0, 2, 6) give the height 2 * 6 / 4 =
    // 3.
    for (int k = 0; k < 3; ++k)
        f.origin[k] = z[k] * coef[3] / len2;
    KxviewMATRIX xf;
    if (throughMatrix && KxIgesXformMatrix(*this, xf)) {
        // The origin is worked out from the untransformed coefficients and only then moved. The
        // normal goes separately, as a direction.
        xf.XformPt(f.origin);
        if (xf.XformUnitVec(z, 3) != 0)
            return false;
    }
    if (KxFrameFromDir(z, f.xAxis, f.yAxis) != 0)
        return false;
    std::copy_n(z, 3, f.zAxis);
    return true;
}

KxrPTR<KxgeomBSPLsrf> KxigesPLANE::ToBsplSrf()
{
    // A plane has no limits of its own, so the boundary curve supplies the extent and a plane
    // without one gives no surface.
    if (!boundary || !boundary->CrvP())
        return {};
    auto crv = static_cast<KxigesAcrv*>(boundary)->GetBsplCrv(false, true, nullptr, true);
    KximportANALYTIC form;
    // The form is asked for without the matrix, because GetBsplSrf applies it to the finished
    // surface. Passing true would apply it twice.
    if (!crv || !AnalyticForm(form, false))
        return {};
    KxgeomBOX box(3);
    // The box comes from the boundary curve and is in the same space as the form.
    crv->ComputeBox(box, false);
    return KxImportAnalyticSrf(form, KxbdryLOOPS{}, box, KxGetTolerances());
}

bool KxigesPLANE::WritePD(KxigesPDtext& out) const
{
    for (double v : coef)
        out.PutReal(v);
    out.PutInt(boundary ? boundary->deNumber : 0);
    for (double v : symbolPt)
        out.PutReal(v);
    out.PutReal(symbolSize);
    return true;
}

// ---------------------------------------------------------------------------------------
// 140 offset surface

namespace
{

// One more offset surface followed to its base, for as long as it lives: each walk from an offset
// to its base counts its nesting on the calling thread and gives it back on the way out.
class OffsetDEPTH
{
  public:
    explicit OffsetDEPTH(int& depth) : depth_(depth) { ++depth_; }
    ~OffsetDEPTH() { --depth_; }
    // A copy would lower the counter a second time when destroyed, so copying is ruled out.
    OffsetDEPTH(const OffsetDEPTH&) = delete;
    OffsetDEPTH& operator=(const OffsetDEPTH&) = delete;

  private:
    // Refers to the caller's counter, which has to outlive the object; the thread-local ones used
    // below do.
    int& depth_;
};

} // namespace

namespace
{
// Per-call: set while a bounded or trimmed surface is converted (KxigesOFFSETparamSCOPE), and
// restored when that conversion ends.
thread_local bool gOffsetParametric = false;
} // namespace

KxigesOFFSETparamSCOPE::KxigesOFFSETparamSCOPE() : previous_(gOffsetParametric)
{
    gOffsetParametric = true;
}

KxigesOFFSETparamSCOPE::~KxigesOFFSETparamSCOPE()
{
    // Restores the earlier value instead of clearing it, so that the end of an inner scope does
    // not switch off the outer one.
    gOffsetParametric = previous_;
}

KxoffsetMEASURE KxigesOFFSETparamSCOPE::Measure()
{
    return gOffsetParametric ? KxoffsetMEASURE::Parametric : KxoffsetMEASURE::Closest;
}

KxrPTR<KxgeomBSPLsrf> KxigesOFFSETsurface::ToBsplSrf()
{
    // A distance that is not finite would spread into all points of the net, so it is refused
    // before the base is converted.
    if (!base || !base->SrfP() || !std::isfinite(distance))
        return {};
    static thread_local int depth = 0; // per-call: offsets of offsets followed, restored on return
    // Ends the recursion for offsets that refer to each other in a ring, or are nested too deeply,
    // by returning no surface.
    if (depth >= kIgesMaxNesting)
        return {};
    KxrPTR<KxgeomBSPLsrf> b;
    {
        // The block ends the count as soon as the base is converted. GetBsplSrf has applied the
        // base's own matrix by then.
        const OffsetDEPTH nesting(depth);
        b = static_cast<KxigesAsrf*>(base)->GetBsplSrf();
    }
    if (!b)
        return {};
    double d = distance;
    const int t = base->type;
    // The entity's normal shows the side on which a positive distance lies. For these base types
    // the B-spline form's normal is compared with it at the middle of the parameter range; source
    // system code 14 skips the comparison.
    if (KxSourceSystem().code != 14 && (t == 114 || t == 118 || t == 120 || t == 122 || t == 128)) {
        const double um = 0.5 * (b->RangeStart(0) + b->RangeEnd(0)),
                     vm = 0.5 * (b->RangeStart(1) + b->RangeEnd(1));
        double p[3], n[3];
        int kind = 0;
        b->RobustNormal(um, vm, p, n, kind);
        const double ind = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (ind > 0) {
            const double dot = (n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2]) / ind;
            // The sign changes only when the normals clearly oppose each other, beyond about 143
            // degrees. A distance of 2 with a cosine of -0.95 becomes -2, while -0.5 is too vague
            // and leaves it.
            if (std::abs(dot) > 0.8 && dot < 0)
                d = -d;
        }
    }
    // An explicit B-spline when the offset net is close enough, else the exact offset surface.
    return b->OffsetSrf(d, KxGetTolerances(), KxigesOFFSETparamSCOPE::Measure());
}

bool KxigesOFFSETsurface::ExactBsplP() const
{
    if (!base || !base->SrfP())
        return false;
    static thread_local int depth = 0; // per-call: offsets of offsets followed, restored on return
    if (depth >= kIgesMaxNesting)
        return false;
    const OffsetDEPTH nesting(depth);
    // Offsetting moves points but not parameters, so the answer is that of the base.
    return static_cast<const KxigesAsrf*>(base)->ExactBsplP();
}

bool KxigesOFFSETsurface::Eval(double u, double v, bool withDerivs, double* out) const
{
    if (!readOk || !base || !base->SrfP())
        return false;
    static thread_local int depth = 0; // per-call: offsets of offsets followed, restored on return
    if (depth >= kIgesMaxNesting)
        return false;
    double b[9];
    bool ok = false;
    {
        const OffsetDEPTH nesting(depth);
        // The derivatives are asked for even when the caller wants none, because the normal is
        // made from them.
        ok = static_cast<const KxigesAsrf*>(base)->XformEval(u, v, true, b);
    }
    if (!ok)
        return false;
    // The normal is the u derivative crossed with the v derivative, so its sense depends on the
    // base's parameter directions.
    double n[3] = {b[4] * b[8] - b[5] * b[7], b[5] * b[6] - b[3] * b[8], b[3] * b[7] - b[4] * b[6]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Where the base has no normal, its own point is returned without an offset, which avoids a
    // division by zero.
    for (int k = 0; k < 3; ++k)
        out[k] = b[k] + (l > 0 && std::isfinite(l) ? distance * n[k] / l : 0.0);
    if (withDerivs)
        std::copy(b + 3, b + 9, out + 3);
    return true;
}

void KxigesOFFSETsurface::ParamLengths(double& lu, double& lv) const
{
    // Only a base of type 120 or 122 supplies its own lengths; for the others both stay 1.
    lu = lv = 1.0;
    if (base && (base->type == 120 || base->type == 122))
        static_cast<const KxigesAsrf*>(base)->ParamLengths(lu, lv);
}

bool KxigesOFFSETsurface::WritePD(KxigesPDtext& out) const
{
    for (double v : normal)
        out.PutReal(v);
    out.PutReal(distance);
    out.PutInt(base ? base->deNumber : 0);
    return true;
}

// ---------------------------------------------------------------------------------------
// 192-198 in their own parameters

namespace
{

// The analytic surfaces take their angular parameters in degrees. The same factor turns
// derivatives per radian into derivatives per degree.
constexpr double kDegree = std::numbers::pi / 180.0;

// The centre or location C and the frame X, Y, Z of an analytic surface of form 1 (the reference
// direction made square to the axis); false for form 0 or data that give none.
bool OwnFrame(const KxigesANALYTICsrf& s, const double*& C, double* X, double* Y, double* Z)
{
    // The type numbers are checked before the casts below: a point (116) for the location and
    // directions (123) for the axis and reference.
    if (!s.readOk || s.form != 1 || !s.location || s.location->type != 116 || !s.axis ||
        s.axis->type != 123 || !s.refDir || s.refDir->type != 123)
        return false;
    std::copy_n(static_cast<const KxigesDIRECTION*>(s.axis)->d, 3, Z);
    std::copy_n(static_cast<const KxigesDIRECTION*>(s.refDir)->d, 3, X);
    if (KxNormalize(Z, Z, 3) != 0)
        return false;
    // Takes the part along the axis out of the reference direction, which requires Z to be
    // normalised first. With Z = (0, 0, 1), X = (1, 0, 1) becomes (1, 0, 0); an X parallel to Z
    // leaves nothing and fails.
    KxAddScaled(X, -KxDotProduct(X, Z, 3), Z, 3);
    if (KxNormalize(X, X, 3) != 0)
        return false;
    KxCrossProduct(Y, Z, X);
    // C points into the location entity and is no copy, so it is good only while that entity
    // lives.
    C = static_cast<const KxigesPOINT*>(s.location)->p;
    return true;
}

// A point of a surface of revolution about Z: at distance rho from the axis and height h, turned
// by the angle b (radians) from X; drho and dh are their rates along the profile's parameter and
// db the rate of the angle along its own. out receives the point, the derivative along the profile
// and the derivative round the axis.
void RevolvedPoint(const double* C, const double* X, const double* Y, const double* Z, double rho, double h,
                   double drho, double dh, double b, double db, bool withDerivs, double* out)
{
    const double cb = std::cos(b), sb = std::sin(b);
    for (int k = 0; k < 3; ++k) {
        // The unit vector from the axis towards the point. Its derivative by the angle is the
        // bracket in the round derivative, which becomes zero where rho is 0.
        const double radial = cb * X[k] + sb * Y[k];
        out[k] = C[k] + rho * radial + h * Z[k];
        if (withDerivs) {
            out[3 + k] = drho * radial + dh * Z[k];
            out[6 + k] = db * rho * (-sb * X[k] + cb * Y[k]);
        }
    }
}

// The derivatives of a point of RevolvedPoint in the order of parameters that run round the axis
// first.
void RoundFirst(const double* q, bool withDerivs, double* out)
{
    // q and out must not overlap: the second copy would overwrite the values the third one still
    // has to read.
    std::copy_n(q, 3, out);
    if (withDerivs) {
        std::copy_n(q + 6, 3, out + 3);
        std::copy_n(q + 3, 3, out + 6);
    }
}

} // namespace

// A torus runs round its tube first: u is the profile's angle, v the angle round the axis.
bool KxigesTORUSsrf::Eval(double u, double v, bool withDerivs, double* out) const
{
    const double* C = nullptr;
    double X[3], Y[3], Z[3];
    if (!(minorRadius > 0.0) || !OwnFrame(*this, C, X, Y, Z))
        return false;
    // a turns round the tube. With radii 10 and 3, u = 90 and v = 0 the point is 10 from the axis
    // at height 3, the top of the tube.
    const double a = u * kDegree;
    RevolvedPoint(C, X, Y, Z, radius + minorRadius * std::cos(a), minorRadius * std::sin(a),
                  -kDegree * minorRadius * std::sin(a), kDegree * minorRadius * std::cos(a), v * kDegree,
                  kDegree, withDerivs, out);
    return true;
}

void KxigesTORUSsrf::ParamLengths(double& lu, double& lv) const
{
    // Both directions are full turns in degrees.
    lu = lv = 360.0;
}

double KxigesTORUSsrf::SizeMeasure() const
{
    // The outer diameter: radii 10 and 3 give 26.
    return 2.0 * (std::fabs(radius) + minorRadius);
}

// The others run round the axis first: u is the angle round it, v runs along the profile.
bool KxigesSPHEREsrf::Eval(double u, double v, bool withDerivs, double* out) const
{
    const double* C = nullptr;
    double X[3], Y[3], Z[3], q[9];
    if (!(radius > 0.0) || !OwnFrame(*this, C, X, Y, Z))
        return false;
    // v is the latitude. At v = 90 the distance from the axis is zero but for rounding, so the
    // derivative round the axis all but vanishes at the poles.
    const double a = v * kDegree;
    RevolvedPoint(C, X, Y, Z, radius * std::cos(a), radius * std::sin(a), -kDegree * radius * std::sin(a),
                  kDegree * radius * std::cos(a), u * kDegree, kDegree, withDerivs, q);
    RoundFirst(q, withDerivs, out);
    return true;
}

void KxigesSPHEREsrf::ParamLengths(double& lu, double& lv) const
{
    lu = 360.0;
    // From pole to pole is half a turn, while u makes a full one.
    lv = 180.0;
}

double KxigesSPHEREsrf::SizeMeasure() const
{
    return 2.0 * radius;
}

bool KxigesRIGHTcylSRF::Eval(double u, double v, bool withDerivs, double* out) const
{
    const double* C = nullptr;
    double X[3], Y[3], Z[3], q[9];
    if (!(radius > 0.0) || !OwnFrame(*this, C, X, Y, Z))
        return false;
    // v is a length along the axis and not an angle, so the height changes at rate 1 and the
    // distance from the axis not at all.
    RevolvedPoint(C, X, Y, Z, radius, v, 0.0, 1.0, u * kDegree, kDegree, withDerivs, q);
    RoundFirst(q, withDerivs, out);
    return true;
}

void KxigesRIGHTcylSRF::ParamLengths(double& lu, double& lv) const
{
    lu = 360.0;
    // A cylinder has no end along its axis, so the circumference serves as the length in v.
    lv = 2.0 * std::numbers::pi * radius;
}

double KxigesRIGHTcylSRF::SizeMeasure() const
{
    return 2.0 * radius;
}

bool KxigesRIGHTconicSRF::Eval(double u, double v, bool withDerivs, double* out) const
{
    const double* C = nullptr;
    double X[3], Y[3], Z[3], q[9];
    // A radius of 0 is allowed and puts the apex at v = 0, but without an opening angle there is
    // no cone.
    if (!(radius >= 0.0) || !(angle > 0.0) || !OwnFrame(*this, C, X, Y, Z))
        return false;
    const double sa = std::sin(angle), ca = std::cos(angle);
    // v is measured along the slant. With a sine of 0.6, a cosine of 0.8 and radius 5, v = 10 lies
    // 11 from the axis at height 8.
    RevolvedPoint(C, X, Y, Z, radius + v * sa, v * ca, sa, ca, u * kDegree, kDegree, withDerivs, q);
    RoundFirst(q, withDerivs, out);
    return true;
}

void KxigesRIGHTconicSRF::ParamLengths(double& lu, double& lv) const
{
    lu = 360.0;
    // The radius counts as at least 1, so that a cone given from its apex does not get a length of
    // zero.
    lv = 2.0 * std::numbers::pi * std::max(radius, 1.0);
}

double KxigesRIGHTconicSRF::SizeMeasure() const
{
    return 2.0 * std::max(radius, 1.0);
}
