// The parameter-space curves (pcurves) of edge uses.
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "geometry/KxpcrvPROJECT.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxattri.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

std::vector<KxgeomBSPLcrv*> Pieces(const KxpcurveLIST& list)
{
    std::vector<KxgeomBSPLcrv*> out;
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(list);
    while (KxgeomBSPLcrv* c = it.NextItem())
        out.push_back(c);
    return out;
}

void MapRange(KxgeomBSPLcrv& c, double a, double b)
{
    c.Reparam(a, b);
    c.ClearBreakpoints();
}

// The distance from the point to the curve's foot nearest parameter t: Newton steps on the
// squared distance from t (clamped to the curve's range). A pcurve's surface point at the curve's
// own parameter lies next to its foot, so they settle in a step or two; false when they do not
// settle within a few (a kink, no tangent), and the caller searches the curve instead.
bool NearFootDistance(const KxgeomBSPLcrv& crv, const double* point, double t, double& dist)
{
    constexpr int kSteps = 6;
    const double lo = crv.RangeStart(), hi = crv.RangeEnd();
    const double settled = 1e-13 * (hi - lo);
    double x = std::clamp(t, lo, hi);
    for (int i = 0; i < kSteps; ++i) {
        double d[9];
        if (crv.EvalDerivs(x, 2, d, false, false) != 0)
            return false;
        const double r[3] = {d[0] - point[0], d[1] - point[1], d[2] - point[2]};
        const double slope = r[0] * d[3] + r[1] * d[4] + r[2] * d[5];
        const double curve =
            d[3] * d[3] + d[4] * d[4] + d[5] * d[5] + r[0] * d[6] + r[1] * d[7] + r[2] * d[8];
        if (!(curve > 0.0))
            return false;
        const double next = std::clamp(x - slope / curve, lo, hi);
        const double step = std::fabs(next - x);
        x = next;
        if (step <= settled) {
            double q[3];
            if (crv.EvalDerivs(x, 0, q, false, false) != 0)
                return false;
            dist = std::sqrt((q[0] - point[0]) * (q[0] - point[0]) + (q[1] - point[1]) * (q[1] - point[1]) +
                             (q[2] - point[2]) * (q[2] - point[2]));
            return true;
        }
    }
    return false;
}

// The largest distance from the surface points of the pcurves to the curve they were made from,
// at a few parameters of each piece (the pieces run with the curve's parameters).
double PcurvesOffCurve(const KxpcurveLIST& list, const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf,
                       Kxtolerances& tol)
{
    constexpr int kSteps = 8;
    double worst = 0.0;
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(list);
    while (const KxgeomBSPLcrv* p = it.NextItem())
        for (int k = 0; k <= kSteps; ++k) {
            double t = p->RangeStart() + (p->RangeEnd() - p->RangeStart()) * k / kSteps;
            double uv[6], point[12], foot[3], dist = DBL_MAX;
            if (p->EvalDerivs(t, 0, uv, false, false) != 0 ||
                srf.EvalDerivsLeftCode(uv, 0, 0, point, false) != 0)
                return DBL_MAX;
            if (!NearFootDistance(crv, point, t, dist) &&
                KxProjectPtToCrvFrom(crv, point, t, foot, dist, tol) != 0)
                return DBL_MAX;
            worst = std::max(worst, dist);
        }
    return worst;
}

// How far the projection being made strays from its curve (PcurvesOffCurve), kept between the
// checks that follow one another on the same pcurves; a check that replaces them sets the value
// of the new ones it measured.
class KxoffKNOWN
{
  public:
    double Of(const KxpcurveLIST& list, const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, Kxtolerances& tol)
    {
        if (!known_) {
            value_ = PcurvesOffCurve(list, crv, srf, tol);
            known_ = true;
        }
        return value_;
    }
    void Set(double value) noexcept
    {
        value_ = value;
        known_ = true;
    }

  private:
    double value_ = 0.0;
    bool known_ = false;
};

// The distance from the surface point at parameter t of the pcurve piece to the curve point at t.
double GapAt(const KxgeomBSPLcrv& piece, double t, const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf)
{
    double uv[6], point[12], q[6];
    if (piece.EvalDerivs(t, 0, uv, false, false) != 0 ||
        srf.EvalDerivsLeftCode(uv, 0, 0, point, false) != 0 || crv.EvalDerivs(t, 0, q, false, false) != 0)
        return DBL_MAX;
    return std::sqrt((point[0] - q[0]) * (point[0] - q[0]) + (point[1] - q[1]) * (point[1] - q[1]) +
                     (point[2] - q[2]) * (point[2] - q[2]));
}

// True when the pcurves begin on a collapsed side of the surface (a pole).
bool BeginsOnPoleP(const KxpcurveLIST& list, const KxgeomBSPLsrf& s, Kxtolerances& tol)
{
    const std::vector<KxgeomBSPLcrv*> pieces = Pieces(list);
    if (pieces.empty())
        return false;
    double uv[3];
    pieces.front()->StartPt(uv);
    const KxsrfBDRYstat& st = s.GetSrfBdryStat(tol);
    for (int side = 0; side < 4; ++side) {
        if (st.sideStatus[side] != KxsrfBDRYstat::SIDE_COLLAPSED)
            continue;
        const int k = side % 2 == 0 ? 1 : 0; // the side's fixed coordinate
        const double lo = s.RangeStart(k), hi = s.RangeEnd(k);
        const double value = side == 0 || side == 3 ? lo : hi;
        if (std::fabs(uv[k] - value) <= 1e-6 * (hi - lo))
            return true;
    }
    return false;
}

// A march that begins on a collapsed side of the surface (a pole) has no parameter to go by
// there and may run off across the surface (the meridian of a turned face that starts at its
// tip). A projection that begins on a pole and whose surface points stray from the curve by more
// than a hundredth of the curve's size is made once more from the curve's other end; that one,
// turned back to run with the curve, replaces it when it reaches both ends of the curve and
// keeps within that distance of it all along. Its pieces then carry no mark of stopping short (a march that
// ends on a pole may mark its end so although the pole is reached).
void RetryFromOtherEnd(const KxgeomBSPLcrv& c, const KxgeomBSPLsrf& s, double tolerance, KxpcurveLIST& out,
                       double& err, Kxtolerances& tol, KxoffKNOWN& known)
{
    const double limit = 1e-2 * c.CtlptBoxSize();
    if (!BeginsOnPoleP(out, s, tol))
        return;
    const double off = known.Of(out, c, s, tol);
    if (off <= limit)
        return;
    KxgeomBSPLcrv back(c);
    back.Reverse();
    KxpcurveLIST again;
    double againErr = -1.0;
    KxProjectCrvToSrf(back, s, tolerance, again, tol, &againErr, 0);
    const std::vector<KxgeomBSPLcrv*> pieces = Pieces(again);
    if (pieces.empty())
        return;
    const double a = c.RangeStart(), b = c.RangeEnd();
    for (KxgeomBSPLcrv* p : pieces) {
        const double lo = p->RangeStart(), hi = p->RangeEnd();
        p->Reverse();
        MapRange(*p, a + b - hi, a + b - lo);
    }
    KxpcurveLIST turned;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        turned.Append(*it);
    const KxgeomBSPLcrv& first = *pieces.back();
    const KxgeomBSPLcrv& last = *pieces.front();
    if (std::fabs(first.RangeStart() - a) > 1e-9 * (1.0 + std::fabs(a)) ||
        std::fabs(last.RangeEnd() - b) > 1e-9 * (1.0 + std::fabs(b)) || GapAt(first, a, c, s) > limit ||
        GapAt(last, b, c, s) > limit)
        return;
    const double turnedOff = PcurvesOffCurve(turned, c, s, tol);
    if (!(turnedOff <= limit))
        return;
    for (KxgeomBSPLcrv* p : pieces)
        KxAttriRemove(p->attributes, KxFitErrorAttr);
    out.ReleaseAll();
    out.AppendList(turned);
    known.Set(turnedOff);
    err = againErr;
}

// The fit of a projection at a loose tolerance factor (the loop's size against the surface's,
// as the preparation asks) takes a whole run of points for straight when they keep within ten
// times its tolerance of their chord, and so may cut straight across the bend that an edge
// nearly straight in space makes in the parameter plane (a conic section of a cone far from
// its apex): its surface points then stray from the edge by up to a thousandth of the surface's
// size, and the integrals over the face lose the sliver between. A projection whose ends meet
// the curve but whose pcurves stray from it by more than the accuracy of the surface's size is
// made once more at the tightest factor, and that one replaces it when it covers as much of the
// curve and keeps at most half as far from it.
void RetryTighter(const KxgeomBSPLcrv& c, const KxgeomBSPLsrf& s, double tolerance, KxpcurveLIST& out,
                  double& err, Kxtolerances& tol, KxoffKNOWN& known)
{
    constexpr double kTightest = 0.0;
    const double size = s.CtlptBoxSize();
    if (KxPcurveTolFactor(tolerance, size) <= KxPcurveTolFactor(kTightest, size))
        return;
    const std::vector<KxgeomBSPLcrv*> pieces = Pieces(out);
    if (pieces.empty())
        return;
    const double limit = tol.CompAcc() * std::max(size, tol.ComputationalAccuracy);
    const double lo = pieces.front()->RangeStart(), hi = pieces.back()->RangeEnd();
    if (GapAt(*pieces.front(), lo, c, s) > limit || GapAt(*pieces.back(), hi, c, s) > limit)
        return;
    const double off = known.Of(out, c, s, tol);
    if (off <= limit)
        return;
    KxpcurveLIST again;
    double againErr = -1.0;
    KxProjectCrvToSrf(c, s, kTightest, again, tol, &againErr, 0);
    const std::vector<KxgeomBSPLcrv*> tight = Pieces(again);
    const double near = 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi));
    if (tight.empty() || tight.front()->RangeStart() > lo + near || tight.back()->RangeEnd() < hi - near)
        return;
    const double tightOff = PcurvesOffCurve(again, c, s, tol);
    if (!(tightOff <= 0.5 * off))
        return;
    out.ReleaseAll();
    out.AppendList(again);
    known.Set(tightOff);
    err = againErr;
}

// The fit takes a whole run of points for one piece when they keep within its tolerance of it,
// and even at the tightest factor that tolerance is a part of the surface's size: the pcurve of a
// B-spline edge that winds round a large cone (a blade root on a hub) may then stray from the
// edge by a hundredth of a millimetre although the edge lies on the cone, and the integrals over
// the face take in the sliver between (and a shell's faces no longer close: its volume moves with
// the body). A projection whose ends meet the curve but whose pcurves stray from it by more than a
// tenth of the accuracy of the surface's size is made once more over 2, 4, ...
// parts of the curve, each part from where the one before ended (so the chain stays on one sheet
// of a closed surface); each that keeps at most half as far from the curve replaces it, and the
// parts double until the chain keeps within that accuracy or comes no nearer (an edge that is off
// the surface).
void RefitInParts(const KxgeomBSPLcrv& c, const KxgeomBSPLsrf& s, KxpcurveLIST& out, Kxtolerances& tol,
                  KxoffKNOWN& known)
{
    constexpr double kTightest = 0.0;
    constexpr int kMostParts = 32;
    const std::vector<KxgeomBSPLcrv*> pieces = Pieces(out);
    if (pieces.empty())
        return;
    const double lo = c.RangeStart(), hi = c.RangeEnd();
    const double near = 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi));
    if (std::fabs(pieces.front()->RangeStart() - lo) > near ||
        std::fabs(pieces.back()->RangeEnd() - hi) > near)
        return;
    const double limit = 0.1 * tol.CompAcc() * std::max(s.CtlptBoxSize(), tol.ComputationalAccuracy);
    if (GapAt(*pieces.front(), lo, c, s) > limit || GapAt(*pieces.back(), hi, c, s) > limit)
        return;
    double off = known.Of(out, c, s, tol);
    if (off <= limit)
        return;
    double first[3];
    pieces.front()->StartPt(first);
    for (int parts = 2; parts <= kMostParts; parts *= 2) {
        KxpcurveLIST again;
        double start[3] = {first[0], first[1], 0.0};
        bool ok = true;
        for (int k = 0; k < parts && ok; ++k) {
            const double a = k == 0 ? lo : lo + (hi - lo) * k / parts;
            const double b = k + 1 == parts ? hi : lo + (hi - lo) * (k + 1) / parts;
            const KxrPTR<KxgeomBSPLcrv> part = c.SubCrv(a, b);
            KxpcurveLIST got;
            if (part)
                KxProjectCrvToSrfFrom(*part, s, kTightest, tol, got, start);
            const std::vector<KxgeomBSPLcrv*> made = Pieces(got);
            ok = !made.empty() && std::fabs(made.front()->RangeStart() - a) <= near &&
                 std::fabs(made.back()->RangeEnd() - b) <= near;
            for (const KxgeomBSPLcrv* p : made)
                ok = ok && KxAttriFind(p->attributes, KxFitErrorAttr).AbsentP();
            if (ok) {
                made.back()->EndPt(start);
                again.AppendList(got);
            }
        }
        if (!ok)
            return;
        const double now = PcurvesOffCurve(again, c, s, tol);
        if (!(now <= 0.5 * off))
            return;
        out.ReleaseAll();
        out.AppendList(again);
        if (now <= limit)
            return;
        off = now;
    }
}

// Whether the chain covers the whole curve with no piece marked as stopping short.
bool CoversCurveP(const KxpcurveLIST& list, const KxgeomBSPLcrv& c)
{
    const std::vector<KxgeomBSPLcrv*> pieces = Pieces(list);
    const double lo = c.RangeStart(), hi = c.RangeEnd();
    const double near = 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi));
    if (pieces.empty() || std::fabs(pieces.front()->RangeStart() - lo) > near ||
        std::fabs(pieces.back()->RangeEnd() - hi) > near)
        return false;
    return std::all_of(pieces.begin(), pieces.end(), [](const KxgeomBSPLcrv* p) {
        return KxAttriFind(p->attributes, KxFitErrorAttr).AbsentP();
    });
}

// A march stops where its image meets a side of the surface, so the projection of an edge that
// runs along a side (a patch trimmed by its own edge) covers a bit of the edge only, and the
// loop's repair then pulls the neighbouring pcurves across the face to meet it. A chain that does
// not cover its curve is made once more from the curve's samples each projected on its own; that
// one replaces it when every sample lies within the accuracy of the surface's size of the surface
// and its pcurve keeps as close to the curve. err becomes the new chain's projection distance.
void ProjectPointwise(const KxgeomBSPLcrv& c, const KxgeomBSPLsrf& s, KxpcurveLIST& out, double& err,
                      Kxtolerances& tol)
{
    if (CoversCurveP(out, c))
        return;
    const double limit = tol.CompAcc() * std::max(s.CtlptBoxSize(), tol.ComputationalAccuracy);
    KxpcurveLIST again;
    double dist = -1.0;
    if (!KxPointwisePcurve(c, s, limit, again, tol, dist) || !CoversCurveP(again, c) ||
        !(PcurvesOffCurve(again, c, s, tol) <= limit))
        return;
    out.ReleaseAll();
    out.AppendList(again);
    err = dist;
}

// Moves a chain end that stands on a side of the surface joined to its opposite side (the seam of
// a surface closed in that direction) over to the opposite side; false when it stands on no such
// side.
bool WrapAcrossSeam(const KxgeomBSPLsrf& s, double* uv, Kxtolerances& tol)
{
    const KxsrfBDRYstat& st = s.GetSrfBdryStat(tol);
    for (int k = 0; k < 2; ++k) {
        if (st.sideStatus[k == 0 ? 3 : 0] != KxsrfBDRYstat::SIDE_JOINED)
            continue;
        const double a = s.RangeStart(k), b = s.RangeEnd(k);
        const double near = 1e-9 * (b - a);
        if (std::fabs(uv[k] - a) <= near) {
            uv[k] = b;
            return true;
        }
        if (std::fabs(uv[k] - b) <= near) {
            uv[k] = a;
            return true;
        }
    }
    return false;
}

// The projection stops where the curve meets a side of the surface. On a surface closed round an
// axis the curve may cross the seam there and go on (a ring whose vertex lies off the seam): the
// rest of the curve is projected from the same point on the opposite side, and its pieces join
// the chain (at its end, or reversed at its start), so that the chain covers the whole curve.
void ContinueAcrossSeams(const KxgeomBSPLcrv& c, const KxgeomBSPLsrf& s, double tolerance, KxpcurveLIST& out,
                         Kxtolerances& tol)
{
    constexpr int kMostCrossings = 4;
    const double lo = c.RangeStart(), hi = c.RangeEnd();
    const double near = 1e-9 * (1.0 + std::fabs(lo) + std::fabs(hi));
    for (int atStart = 0; atStart < 2; ++atStart)
        for (int i = 0; i < kMostCrossings; ++i) {
            const std::vector<KxgeomBSPLcrv*> pieces = Pieces(out);
            if (pieces.empty())
                return;
            KxgeomBSPLcrv* end = atStart ? pieces.front() : pieces.back();
            const double t = atStart ? end->RangeStart() : end->RangeEnd();
            if (atStart ? t <= lo + near : t >= hi - near)
                break;
            double uv[6];
            end->EvalDerivs(t, 0, uv, false, false);
            if (!WrapAcrossSeam(s, uv, tol))
                break;
            KxrPTR<KxgeomBSPLcrv> rest = atStart ? c.SubCrv(lo, t) : c.SubCrv(t, hi);
            if (!rest)
                break;
            if (atStart)
                rest->Reverse();
            KxpcurveLIST got;
            KxProjectCrvToSrfFrom(*rest, s, tolerance, tol, got, uv);
            const std::vector<KxgeomBSPLcrv*> made = Pieces(got);
            if (made.empty() || std::fabs(made.front()->RangeStart() - rest->RangeStart()) > near)
                break;
            KxAttriRemove(end->attributes, KxFitErrorAttr);
            if (!atStart) {
                out.AppendList(got);
                continue;
            }
            // The pieces of the reversed part run back to the start: turned round in order and
            // parameter they go before the chain.
            const double a = rest->RangeStart(), b = rest->RangeEnd();
            KxpcurveLIST turned;
            for (auto it = made.rbegin(); it != made.rend(); ++it) {
                const double p0 = (*it)->RangeStart(), p1 = (*it)->RangeEnd();
                (*it)->Reverse();
                MapRange(**it, a + b - p1, a + b - p0);
                turned.Append(*it);
            }
            turned.AppendList(out);
            out.ReleaseAll();
            out.AppendList(turned);
        }
}

// The low corner of the surface's parameter box (the origin without a
// surface); the answer 4 of the mappings that have no pcurves to go by.
int LowCorner(const KxgeomBSPLsrf* s, double* uv)
{
    uv[0] = s ? s->RangeStart(0) : 0.0;
    uv[1] = s ? s->RangeStart(1) : 0.0;
    return 4;
}

// Gauss-Newton on the squared distance from point to the surface point of the use's chain at x,
// from best within best +- h (and [lo, hi]); best and bestD (its squared distance) take every step
// that brings the point nearer. Returns 0 when the steps settle below the resolution, else the
// half-width of the bracket around best that sampling must still search: twice the last step
// where a step no longer brought the point nearer, h where no step can be made (no tangent) or
// the steps did not settle.
double NewtonToNearest(const KxdbEDGEuse& eu, const double* point, const KxgeomBSPLsrf* srf, double lo,
                       double hi, double h, double resolution, double& best, double& bestD)
{
    constexpr int kSteps = 12;
    const double a = std::max(lo, best - h);
    const double b = std::min(hi, best + h);
    double x = best;
    for (int i = 0; i < kSteps; ++i) {
        double c[6];
        eu.PcurveEval(x, c, 1);
        double S[9];
        if (srf->EvalDerivs(c[0], c[1], 1, S, nullptr, false) != 0)
            return h;
        double r[3], t[3];
        for (int j = 0; j < 3; ++j) {
            r[j] = S[j] - point[j];
            t[j] = S[3 + j] * c[3] + S[6 + j] * c[4];
        }
        const double d = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (x != best) {
            if (!(d < bestD))
                return std::min(h, 2.0 * std::fabs(x - best));
            best = x;
            bestD = d;
        }
        const double tt = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
        if (!(tt > 0.0) || !std::isfinite(tt))
            return h;
        const double next = std::clamp(x - (r[0] * t[0] + r[1] * t[1] + r[2] * t[2]) / tt, a, b);
        if (std::fabs(next - x) <= resolution)
            return 0.0;
        x = next;
    }
    return h;
}

// Golden-section search for the least of dist2 over [a, b], down to the resolution; best and
// bestD take the least value met when it is below bestD.
template <class DIST>
void GoldenToNearest(DIST&& dist2, double a, double b, double resolution, double& best, double& bestD)
{
    constexpr double kG = 0.6180339887498949;
    double c = b - kG * (b - a), d = a + kG * (b - a);
    double fc = dist2(c), fd = dist2(d);
    for (int i = 0; i < 200 && b - a > resolution; ++i) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kG * (b - a);
            fc = dist2(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kG * (b - a);
            fd = dist2(d);
        }
    }
    const double x = fc <= fd ? c : d, f = std::min(fc, fd);
    if (f < bestD) {
        best = x;
        bestD = f;
    }
}

} // namespace

KxgeomBSPLcrv* KxdbEDGEuse::PcurveAt(double s, int32_t& index) const
{
    // The first piece that reaches s, else the last one; the pieces are walked in place, since
    // the point searches and the boundary points ask a use many thousand times.
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(pcurves);
    KxgeomBSPLcrv* last = nullptr;
    int32_t i = 0;
    for (KxgeomBSPLcrv* c = it.NextItem(); c; c = it.NextItem(), ++i) {
        if (c->RangeEnd() >= s) {
            index = i;
            return c;
        }
        last = c;
    }
    index = last ? i - 1 : -1;
    return last;
}

void KxdbEDGEuse::PcurveEval(double s, double* values, int derivs, int32_t* index) const
{
    int32_t k = 0;
    const KxgeomBSPLcrv* c = PcurveAt(s, k);
    if (index)
        *index = std::max(k, 0);
    if (c)
        c->EvalDerivs(std::min(std::max(s, c->RangeStart()), c->RangeEnd()), derivs, values, false, false);
}

void KxdbEDGEuse::PcrvPoint(double s, double* uv) const
{
    int32_t k = 0;
    const KxgeomBSPLcrv* c = PcurveAt(s, k);
    if (!c)
        throw std::logic_error("edge use without pcurves");
    double p[3];
    c->EvalDerivs(s, 0, p, false, false);
    uv[0] = p[0];
    uv[1] = p[1];
}

double KxdbEDGEuse::PcurveStartParam() const
{
    return pcurves.Head() ? pcurves.Head()->item->RangeStart() : 0.0;
}

double KxdbEDGEuse::PcurveEndParam() const
{
    return pcurves.Head() ? pcurves.Head()->prev->item->RangeEnd() : 0.0;
}

void KxdbEDGEuse::PcurveStartPt(double* uv) const
{
    double p[3] = {0, 0, 0};
    if (pcurves.Head())
        pcurves.Head()->item->StartPt(p);
    uv[0] = p[0];
    uv[1] = p[1];
}

void KxdbEDGEuse::PcurveEndPt(double* uv) const
{
    double p[3] = {0, 0, 0};
    if (pcurves.Head())
        pcurves.Head()->prev->item->EndPt(p);
    uv[0] = p[0];
    uv[1] = p[1];
}

void KxdbEDGEuse::SetPcurveStartPt(const double* uv)
{
    if (pcurves.Head()) {
        const double p[3] = {uv[0], uv[1], 0.0};
        pcurves.Head()->item->SetStartPt(p);
    }
}

void KxdbEDGEuse::SetPcurveEndPt(const double* uv)
{
    if (pcurves.Head()) {
        const double p[3] = {uv[0], uv[1], 0.0};
        pcurves.Head()->prev->item->SetEndPt(p);
    }
}

void KxdbEDGEuse::AddPcurve(KxgeomBSPLcrv* c)
{
    if (!c)
        return;
    if (c->Dim() != 2)
        throw std::invalid_argument("a pcurve is a plane curve");
    c->RequireValid();
    pcurves.Append(c);
    if (loop)
        loop->FreePspaceChain();
}

void KxdbEDGEuse::FreePcurves()
{
    pcurves.ReleaseAll();
    if (loop)
        loop->FreePspaceChain();
}

KxrPTR<KxgeomBSPLcrv> KxdbEDGEuse::JoinedPcurve() const
{
    const auto pieces = Pieces(pcurves);
    if (pieces.empty())
        return nullptr;
    if (pieces.size() == 1)
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*pieces[0]));
    return KxJoinCrvsToBspl(std::vector<const KxgeomBSPLcrv*>(pieces.begin(), pieces.end()));
}

void KxdbEDGEuse::ReversePcurves()
{
    if (pcurves.EmptyP())
        return;
    // Reverse the ring and make the former last piece the head.
    pcurves.ReverseRing();
    if (pcurves.Head() != pcurves.Head()->next) {
        auto head = pcurves.DetachNode(pcurves.Head());
        pcurves.AppendNode(std::move(head));
    }
    auto pieces = Pieces(pcurves);
    for (KxgeomBSPLcrv* c : pieces)
        c->Reverse();
    if (pieces.size() >= 2) {
        double x = pieces.back()->Knots().knots[0]; // the former first piece kept its range
        for (KxgeomBSPLcrv* c : pieces) {
            const double len = c->Knots().knots[c->Knots().KnotCount() - 1] - c->Knots().knots[0];
            MapRange(*c, x, x + len);
            x += len;
        }
    }
    if (loop)
        loop->FreePspaceChain();
}

void KxdbEDGEuse::Reverse()
{
    if (sense != -1)
        sense = sense == 0 ? 1 : 0;
    ReversePcurves();
}

void KxdbEDGEuse::ReparamPcurves()
{
    const KxdbEDGE* e = GetEdge();
    auto pieces = Pieces(pcurves);
    if (pieces.empty() || !e || !e->Crv())
        return;
    const double a = e->Crv()->RangeStart();
    const double b = e->Crv()->RangeEnd();
    const double c = pieces.front()->RangeStart();
    const double d = pieces.back()->RangeEnd();
    double x = a;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const double end =
            i + 1 == pieces.size() || d == c ? b : a + (b - a) * (pieces[i]->RangeEnd() - c) / (d - c);
        MapRange(*pieces[i], x, end);
        x = end;
    }
    if (loop)
        loop->FreePspaceChain();
}

bool KxdbEDGEuse::PcurveLineP(const Kxtolerances& tol) const
{
    const double ptol = tol.PlanarityTolerance;
    double d1[2] = {0, 0};
    bool haveFirst = false;
    for (const KxgeomBSPLcrv* c : Pieces(pcurves)) {
        double p0[3], p1[3];
        c->StartPt(p0);
        c->EndPt(p1);
        double d[2] = {p1[0] - p0[0], p1[1] - p0[1]};
        const double len = std::hypot(d[0], d[1]);
        if (len <= 0.0) {
            // A closed piece (a full circle) is no line; a piece that stays at one point cannot
            // be classified.
            for (int i = 1; i < c->N(); ++i) {
                double q[3];
                c->GetCtlpt(i, q);
                if (std::hypot(q[0] - p0[0], q[1] - p0[1]) > ptol)
                    return false;
            }
            continue;
        }
        d[0] /= len;
        d[1] /= len;
        for (int i = 1; i < c->N(); ++i) {
            double q[3];
            c->GetCtlpt(i, q);
            const double cross = (q[0] - p0[0]) * d[1] - (q[1] - p0[1]) * d[0];
            if (std::fabs(cross) > ptol * len)
                return false;
        }
        if (!haveFirst) {
            d1[0] = d[0];
            d1[1] = d[1];
            haveFirst = true;
        } else if (std::fabs(d1[0] * d[0] + d1[1] * d[1]) < 1.0 - ptol) {
            return false;
        }
    }
    return true;
}

int KxdbEDGEuse::MakePcurve(double tolerance, Kxtolerances& tol)
{
    return ProjectPcurve(tolerance, nullptr, tol);
}

int KxdbEDGEuse::MakePcurveFrom(double tolerance, const double* startUv, Kxtolerances& tol)
{
    return ProjectPcurve(tolerance, startUv, tol);
}

int KxdbEDGEuse::ProjectPcurve(double tolerance, const double* startUv, Kxtolerances& tol)
{
    if (!pcurves.EmptyP())
        return 0;
    KxpcurveLIST out;
    double err = fitError;
    if (ProjectInto(tolerance, startUv, tol, out, err) != 0)
        return 4;
    AdoptPcurves(out, err);
    return 0;
}

int KxdbEDGEuse::ProjectedPcurves(double tolerance, Kxtolerances& tol, KxpcurveLIST& out,
                                  double& fitErr) const
{
    return ProjectInto(tolerance, nullptr, tol, out, fitErr);
}

void KxdbEDGEuse::AdoptPcurves(KxpcurveLIST& chain, double fitErr)
{
    fitError = fitErr;
    pcurves.AppendList(chain);
    if (loop)
        loop->FreePspaceChain();
}

int KxdbEDGEuse::ProjectInto(double tolerance, const double* startUv, Kxtolerances& tol, KxpcurveLIST& out,
                             double& err) const
{
    const KxdbEDGE* e = GetEdge();
    const KxgeomBSPLsrf* s = GetSurface();
    if (!e || !e->Crv() || !s)
        return 4;
    // A sense-1 use projects the curve the other way round; a reversed copy
    // leaves the shared edge curve untouched whatever happens.
    KxrPTR<KxgeomBSPLcrv> reversed;
    const KxgeomBSPLcrv* c = e->Crv();
    if (sense == 1) {
        reversed.reset(new KxgeomBSPLcrv(*c));
        reversed->Reverse();
        c = reversed.get();
    }
    double made = -1.0;
    // How far the projection strays from the curve, measured once for the checks that follow.
    KxoffKNOWN known;
    if (startUv)
        KxProjectCrvToSrfFrom(*c, *s, tolerance, tol, out, startUv);
    else {
        KxProjectCrvToSrf(*c, *s, tolerance, out, tol, &made, 0);
        if (!out.EmptyP())
            RetryFromOtherEnd(*c, *s, tolerance, out, made, tol, known);
        if (!out.EmptyP())
            RetryTighter(*c, *s, tolerance, out, made, tol, known);
        ProjectPointwise(*c, *s, out, made, tol);
    }
    // A closed edge on a sphere or torus bounds a cap or band that the loop repair closes as it
    // stands; elsewhere its chain goes on over the seam.
    if (e->StartVtx() == e->EndVtx() && s->GetKind() != KxgeomBSPLsrf::KIND_SPHERE &&
        s->GetKind() != KxgeomBSPLsrf::KIND_TORUS)
        ContinueAcrossSeams(*c, *s, tolerance, out, tol);
    if (!out.EmptyP())
        RefitInParts(*c, *s, out, tol, known);
    if (out.EmptyP())
        return 4;
    if (!startUv)
        err = made; // the start-point form leaves the fit error as it was
    return 0;
}

bool KxdbEDGEuse::FinerPcurves(KxpcurveLIST& out, Kxtolerances& tol) const
{
    out.ReleaseAll();
    const KxdbEDGE* e = GetEdge();
    const KxgeomBSPLsrf* s = GetSurface();
    if (pcurves.EmptyP() || !e || !e->Crv() || !s)
        return false;
    KxgeomBSPLcrv c(*e->Crv());
    if (sense == 1)
        c.Reverse();
    KxProjectCrvToSrf(c, *s, 0.0, out, tol, nullptr, 0);
    const std::vector<KxgeomBSPLcrv*> fresh = Pieces(out), own = Pieces(pcurves);
    bool ok = !fresh.empty();
    for (const KxgeomBSPLcrv* p : fresh)
        ok = ok && KxAttriFind(p->attributes, KxFitErrorAttr).AbsentP();
    // The same chain parameters, the same ends in the parameter plane (not a period away).
    const double a = own.front()->RangeStart(), b = own.back()->RangeEnd();
    const double near = 1e-3 * s->MaxParamRange();
    if (ok) {
        double p0[6], p1[6], q0[6], q1[6];
        fresh.front()->EvalDerivs(a, 0, p0, false, false);
        fresh.back()->EvalDerivs(b, 0, p1, false, false);
        own.front()->EvalDerivs(a, 0, q0, false, false);
        own.back()->EvalDerivs(b, 0, q1, false, false);
        ok = std::fabs(fresh.front()->RangeStart() - a) <= 1e-9 * (1.0 + std::fabs(a)) &&
             std::fabs(fresh.back()->RangeEnd() - b) <= 1e-9 * (1.0 + std::fabs(b)) &&
             std::hypot(p0[0] - q0[0], p0[1] - q0[1]) <= near &&
             std::hypot(p1[0] - q1[0], p1[1] - q1[1]) <= near &&
             PcurvesOffCurve(pcurves, c, *s, tol) > 1e-4 * c.CtlptBoxSize() &&
             PcurvesOffCurve(out, c, *s, tol) < 0.5 * PcurvesOffCurve(pcurves, c, *s, tol);
    }
    if (!ok)
        out.ReleaseAll();
    return ok;
}

void KxdbEDGEuse::CloseGapToNext()
{
    KxdbEDGEuse* next = GetNextInLoop();
    if (!next || !next->HasPcurvesP() || !HasPcurvesP())
        return;
    double q[2];
    next->PcurveStartPt(q);
    if (sense == -1) {
        SetPcurveEndPt(q);
        if (loop)
            loop->FreePspaceChain();
        return;
    }
    double p[2];
    PcurveEndPt(p);
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(p, q, 2, 2);
    KxdbVERTEX* v = EndVtx();
    if (!seg || !v || !loop)
        return;
    auto* deg = new KxdbEDGEuse(v, node, seg.get(), NameTable());
    (void)deg; // the loop holds it
}

void KxdbEDGEuse::RefineUv(const double* point, const double* tangent, double& s, double* uv, int32_t& k,
                           Kxtolerances& tol) const
{
    (void)tangent; // the search below needs no direction hint
    const auto pieces = Pieces(pcurves);
    const KxgeomBSPLsrf* srf = GetEvalSrf();
    if (pieces.empty() || !srf)
        return;
    if (k < 0 || k >= static_cast<int32_t>(pieces.size()))
        PcurveAt(s, k);
    // The chain parameter whose surface point lies closest to the point: nested sampling over a
    // bracket that shrinks around the best sample finds the valley, then Gauss-Newton steps on
    // the distance, kept inside the bracket and taken while they bring the point nearer, go to
    // its bottom. Where the steps do not settle (no tangent, a kink between pieces) a
    // golden-section search goes on down to the parameter's resolution.
    const double lo = pieces.front()->RangeStart();
    const double hi = pieces.back()->RangeEnd();
    auto dist2 = [&](double x) {
        double val[3];
        PcurveEval(x, val, 0);
        double p[3];
        srf->EvalDerivs(val[0], val[1], 0, p, nullptr, false);
        return (p[0] - point[0]) * (p[0] - point[0]) + (p[1] - point[1]) * (p[1] - point[1]) +
               (p[2] - point[2]) * (p[2] - point[2]);
    };
    const KxgeomBSPLcrv& piece = *pieces[static_cast<size_t>(k)];
    double best = std::clamp(s, lo, hi);
    double bestD = dist2(best);
    double h = 0.25 * (piece.RangeEnd() - piece.RangeStart());
    const double resolution = 1e-15 * (hi - lo + 1.0);
    constexpr int kSamples = 8;
    // Where Newton steps from the chain point of the point's own parameter settle on the point
    // itself (a thousandth of the model tolerance from it), no other chain point can lie nearer:
    // the sampling below (some fifty evaluations) is not needed.
    {
        double x = best, xD = bestD;
        const double onIt = 1e-3 * tol.AbsTol();
        if (NewtonToNearest(*this, point, srf, lo, hi, h / kSamples, resolution, x, xD) <=
                1e-10 * (hi - lo + 1.0) &&
            xD <= onIt * onIt) {
            s = x;
            double val[3];
            PcurveEval(s, val, 0, &k);
            uv[0] = val[0];
            uv[1] = val[1];
            return;
        }
        // Otherwise the sampling goes on from the Newton point: its valley may be narrower
        // than the samples' step (where the chain runs back past itself), and a sample in a
        // farther valley must be nearer to take its place.
        if (xD < bestD) {
            best = x;
            bestD = xD;
        }
    }
    constexpr int kValleyLevels = 2;
    // The centre and step of the level before: about an unmoved centre every fourth sample of
    // a level is one of the level before (the step is a power of two smaller), whose distance
    // is no less than the best one.
    double lastCentre = std::numeric_limits<double>::quiet_NaN(), lastH = 0.0;
    for (int iter = 0; iter < 60 && h > resolution; ++iter) {
        const double centre = best;
        const bool again = centre == lastCentre && h == 0.25 * lastH;
        lastCentre = centre;
        lastH = h;
        double previous = centre;
        for (int i = -kSamples; i <= kSamples; ++i) {
            const double x = std::clamp(centre + h * i / kSamples, lo, hi);
            // The centre and a sample equal to the one before (clamped at an end, or a step
            // below the parameter's resolution) give the distance already compared.
            if (x == centre || x == previous)
                continue;
            previous = x;
            if (again && i % 4 == 0)
                continue;
            const double d = dist2(x);
            if (d < bestD) {
                bestD = d;
                best = x;
            }
        }
        h *= 0.25;
        if (iter + 1 == kValleyLevels && h > resolution) {
            const double valley = h;
            h = NewtonToNearest(*this, point, srf, lo, hi, h, resolution, best, bestD);
            // Where a step stopped bringing the point nearer, the bottom lies within the last
            // step: the distance falls to it and rises after it (at a kink of the chain too), and
            // a golden-section search narrows that bracket by one evaluation a step where
            // sampling would take sixteen. Steps that did not settle leave the valley's bracket
            // to the sampling.
            if (h > resolution && h < valley) {
                GoldenToNearest(dist2, std::max(lo, best - h), std::min(hi, best + h), resolution, best,
                                bestD);
                break;
            }
        }
    }
    s = best;
    double val[3];
    PcurveEval(s, val, 0, &k);
    uv[0] = val[0];
    uv[1] = val[1];
}

int KxdbEDGEuse::CrvParamToUv(double t, Kxtolerances& tol, double* uv, double* pcurveParam,
                              int32_t* piece) const
{
    if (pcurves.EmptyP())
        return LowCorner(GetSurface(), uv);
    const KxdbEDGE* e = GetEdge();
    double s = t;
    if (sense == 1 && e && e->Crv())
        s = e->Crv()->RangeStart() + e->Crv()->RangeEnd() - t;
    double val[3];
    int32_t k = 0;
    PcurveEval(s, val, 0, &k);
    uv[0] = val[0];
    uv[1] = val[1];
    if (e && e->Crv()) {
        double d[6];
        e->Crv()->EvalDerivs(t, 1, d, false, false);
        double tan[3] = {d[3], d[4], d[5]};
        const double len = std::sqrt(tan[0] * tan[0] + tan[1] * tan[1] + tan[2] * tan[2]);
        const double sign = sense == 1 ? -1.0 : 1.0;
        for (double& x : tan)
            x = len > 0.0 ? sign * x / len : 0.0;
        RefineUv(d, len > 0.0 ? tan : nullptr, s, uv, k, tol);
    }
    if (pcurveParam)
        *pcurveParam = s;
    if (piece)
        *piece = k;
    return 0;
}

int KxdbEDGEuse::CrvParamToUvProj(double t, Kxtolerances& tol, double* uv, double* point, double& dist) const
{
    if (pcurves.EmptyP())
        return LowCorner(GetSurface(), uv);
    const KxdbEDGE* e = GetEdge();
    const KxgeomBSPLsrf* srf = GetSurface();
    if (!e || !e->Crv() || !srf)
        return 4;
    const double s = sense == 1 ? e->Crv()->RangeStart() + e->Crv()->RangeEnd() - t : t;
    double val[3];
    PcurveEval(s, val, 0);
    uv[0] = val[0];
    uv[1] = val[1];
    double target[3];
    e->Crv()->EvalDerivs(t, 0, target, false, false);
    dist = DBL_MAX;
    if (KxProjectPtToSrfFrom(*srf, target, uv, point, dist, tol) != 0)
        return 4;
    return 0;
}
