// Parameter-space curves by projecting a curve onto a surface.
#include "geometry/KxpcrvPROJECT.h"

#include "geometry/KxpcrvSIMPLE.h"
#include "geometry/KxplanePCRV.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfMARCH.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxsrfSTEP.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <optional>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

constexpr double kMinSize = 1e-10;
constexpr int kExtraTotal = 3000;
constexpr double kSplitFraction = 0.15;

// Sample parameters and points of a curve, span by span: enough samples that the
// tangent turns by at most kSampleAngle between neighbours (twice as many when
// dense), at least two intervals per span, kMaxSamples in all.
constexpr double kSampleAngle = 0.05;
constexpr int kMaxSamples = 5000;

void Samples(const KxgeomBSPLcrv& crv, bool dense, std::vector<double>& params, std::vector<double>& pts)
{
    const KxbsplKNOTS& kn = crv.Knots();
    KxbsplCRVeval eval(&crv, 1, false);
    params.clear();
    for (int i = kn.degree; i <= kn.n; ++i) {
        const double a = kn.knots[i], b = kn.knots[i + 1];
        if (!(b > a))
            continue;
        // Turning of the tangent over the span, from a few probes.
        const int probes = 2 * kn.degree + 2;
        double turn = 0.0, prev[6] = {};
        for (int k = 0; k <= probes; ++k) {
            double cur[6];
            if (eval.UnitTangent(a + (b - a) * k / probes, cur, k == probes) != 0)
                continue;
            if (k > 0)
                turn += std::acos(std::clamp(KxDotProduct(prev + 3, cur + 3, 3), -1.0, 1.0));
            std::copy(cur, cur + 6, prev);
        }
        int per = std::max(2, int(std::ceil(turn / kSampleAngle)));
        if (dense)
            per *= 2;
        for (int k = 0; k < per && int(params.size()) < kMaxSamples - 1; ++k)
            params.push_back(a + (b - a) * k / per);
    }
    params.push_back(crv.RangeEnd());
    pts.resize(3 * params.size());
    for (size_t i = 0; i < params.size(); ++i)
        crv.EvalDerivs(params[i], 0, &pts[3 * i], false, false);
}

// The sample about 15% along the sample polygon.
int SplitSampleIndex(const std::vector<double>& pts)
{
    const int n = int(pts.size() / 3);
    double total = 0.0;
    for (int i = 1; i < n; ++i)
        total += std::sqrt(KxSqrDistance(&pts[size_t(3 * i)], &pts[size_t(3 * (i - 1))], 3));
    double run = 0.0;
    for (int i = 1; i < n; ++i) {
        run += std::sqrt(KxSqrDistance(&pts[size_t(3 * i)], &pts[size_t(3 * (i - 1))], 3));
        if (run >= kSplitFraction * total)
            return i;
    }
    return 0;
}

// The tolerance of the fit's surface check for a dense projection.
double CheckTolerance(const Kxtolerances& tol, double dist)
{
    return std::max(std::max(tol.AbsTol(), dist >= 0.0 ? 100.0 * dist : 0.0), 1e-4);
}

// Whether both sides of a parallelogram from its first corner have a length (against the size
// of its control box): a patch collapsed onto a line has no plane parameters to map into.
bool SidesApartP(const KxgeomBSPLsrf& srf)
{
    double P00[3], E1[3], E2[3];
    KxSrfCornerSides(srf, P00, E1, E2);
    const double size = std::max(srf.CtlptBoxSize(), kMinSize);
    return KxVecLength(E1, 3) > kMinSize * size && KxVecLength(E2, 3) > kMinSize * size;
}

// The planar path: the affine image on a parallelogram surface, inside a scope
// of the surface's size; true when it produced the pcurve.
bool TryPlanar(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double s, double h,
               KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double* fitErr, int simple)
{
    const KxtolSIZEscope size(tol, std::max(s, kMinSize));
    return srf.ParallelogramP(tol.AbsTol()) && KxPlanarPcurve(crv, srf, h, out, tol, fitErr, simple);
}

// The march's samples: denser for a curve of many control points that the
// ordinary samples do not outnumber. Returns whether they are dense.
bool MarchSamples(const KxgeomBSPLcrv& crv, std::vector<double>& q, std::vector<double>& pts)
{
    Samples(crv, false, q, pts);
    if (crv.N() + 1 > 50 && int(q.size()) < crv.N() + 1) {
        Samples(crv, true, q, pts);
        return true;
    }
    return false;
}

// The first point of a march: the statistics start with its projection distance
// d, and the record with its (u, v), direction along T, point and parameter.
bool StartMarch(KxsrfMARCHrec& rec, KxsrfMARCHstats& stats, const double* uv, const double* T,
                const double* pt, double param, double d, Kxtolerances& tol)
{
    stats.mean = stats.max = d;
    stats.count = stats.topCount = 1;
    double dir[2];
    rec.quadrant = KxSrfDirAtPoint(*rec.srf, uv, T, dir, tol, -1);
    const double len = std::hypot(dir[0], dir[1]);
    if (!(len > 0.0))
        return false;
    dir[0] /= len, dir[1] /= len;
    rec.Append(uv, dir, pt, param);
    return true;
}

} // namespace

double KxPcurveTolFactor(double x, double s)
{
    if (s < kMinSize)
        return 1.0;
    const double r = x / s;
    if (r < 0.01)
        return 0.025;
    if (r > 0.2)
        return 1.0;
    return 0.025 + (r - 0.01) * 0.975 / 0.19;
}

bool KxPlanarPcurve(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double h,
                    KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double* fitErr, int simple)
{
    if (fitErr)
        *fitErr = -1.0;
    if (!SidesApartP(srf))
        return false;
    // The image's distance from the plane is not taken for a fit error: the curve lies on the
    // face, and an unknown error lets the loop's splitting choose its own point tolerance.
    double off = 0.0;
    KxrPTR<KxgeomBSPLcrv> img = KxProjectCrvToPlanarSrf(crv, srf, tol, off);
    if (!img)
        return false;
    if (simple) {
        // The translators take the exact image when it is polynomial, else a
        // polynomial within the accuracy of the image's size.
        if (img->NonrationalP()) {
            out.Append(img.get());
            return true;
        }
        const KxtolSIZEscope size(tol, std::max(img->CtlptBoxSize(), kMinSize));
        KxrPTR<KxgeomBSPLcrv> plain = KxApproxRationalPcrv(*img, tol.AbsTol(), tol);
        if (!plain)
            return false;
        out.Append(plain.get());
        return true;
    }
    // Otherwise the pcurve is made of smooth pieces of degree at most 2, like
    // every fitted pcurve. Its tolerance goes with the plane's parameter range; a curve much
    // smaller than the plane (a hook at the end of a wire) is fitted to a tolerance of its own
    // size, not short of the tightest factor, so that the pcurve follows its turns.
    const double span = std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
    const double length = img->CtlPolyLength();
    const double tightest = KxPcurveTolFactor(0.0, 1.0);
    double r = h;
    if (span > 0.0 && length < span)
        r = std::min(h, std::max(h * length / span, tightest));
    std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
    if (!img->ApproxPscCrv(srf, r, tol, pieces, false) || pieces.empty())
        return false;
    for (const auto& p : pieces)
        out.Append(p.get());
    return true;
}

void KxMarchFitPcurve(KxsrfMARCHrec& rec, int attr, double h, double maxDist, const KxgeomBSPLcrv& src,
                      Kxtolerances& tol, int simple, const KxquadSRFcheck* check)
{
    int n = rec.Count();
    if (n == 0)
        return;
    if (simple) {
        // A plain curve through the points, along the first and last directions.
        KxrPTR<KxgeomBSPLcrv> c =
            KxPcrvThroughPoints(rec.uv.Items().data(), rec.params.Items().data(), 2, n, 1,
                                rec.dirs.TupleAt(0), rec.dirs.TupleAt(rec.Count() - 1));
        if (c)
            rec.out->Append(c.get());
        return;
    }
    const KxgeomBSPLsrf& srf = *rec.srf;
    double t[2];
    for (int d = 0; d < 2; ++d) {
        const double range = srf.RangeEnd(d) - srf.RangeStart(d);
        const KxtolPARAMscope scope(tol, range * h);
        const double L = srf.MaxCtlRowLength(d);
        const double limit = range * std::max(L > 0.0 ? maxDist / L : 0.0, 1e-4);
        t[d] = std::max(std::min(tol.ParamTol(), limit), 1e-6);
    }
    KxrPTR<KxgeomBSPLcrv> c(KxFitQuadBspl2D(rec.uv.Items().data(), rec.dirs.Items().data(),
                                            rec.params.Items().data(), n, t[0], t[1], tol, check));
    if (!c)
        return;
    if (attr >= 0) {
        // The fit runs over the curve parameters of the points it went through:
        // a pcurve that stops short keeps the covered part of the curve's range
        // (stretched over the whole range, its point at t would not be the image
        // of the curve's point at t), and "fterr" tells which end is missing.
        const double* t0 = rec.params.TupleAt(0);
        const double* t1 = rec.params.TupleAt(n - 1);
        const double lo = std::max(src.RangeStart(), t0[0]), hi = std::min(src.RangeEnd(), t1[0]);
        if (hi > lo)
            c->Reparam(lo, hi);
        c->ClearBreakpoints();
        KxAttriAdd(c->attributes, KxFitErrorAttr, KxattriInt, KxattriVALUE::Int(attr));
    }
    rec.out->Append(c.get());
}

namespace
{

// What both projections do first: refuse invalid input, take the planar path
// when it applies (done), else scope the surface's size and parameter range
// scaled by h (popped when the run ends) and sample the curve.
struct PcurveRun {
    double h = 1.0;
    bool done = true;
    bool dense = false;
    std::vector<double> q, pts;
    std::optional<KxtolSIZEscope> size;
    std::optional<KxtolPARAMscope> range;

    PcurveRun(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double x, KxrefLIST<KxgeomBSPLcrv*>& out,
              Kxtolerances& tol, double* fitErr, int simple)
    {
        if (!std::isfinite(x) || !crv.ValidP() || !srf.ValidP())
            return;
        const double s = srf.CtlptBoxSize();
        h = KxPcurveTolFactor(x, s);
        if (TryPlanar(crv, srf, s, h, out, tol, fitErr, simple))
            return;
        size.emplace(tol, std::max(kMinSize, s * h));
        range.emplace(tol, srf.MaxParamRange() * h);
        dense = MarchSamples(crv, q, pts);
        done = false;
    }
};

} // namespace

void KxProjectCrvToSrf(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double x,
                       KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double* fitErr, int simple)
{
    if (fitErr)
        *fitErr = -1.0;
    PcurveRun run(crv, srf, x, out, tol, fitErr, simple);
    if (run.done)
        return;
    const double h = run.h;
    const std::vector<double>&q = run.q, &pts = run.pts;
    const bool dense = run.dense;
    const int n = int(q.size());
    const int Y = SplitSampleIndex(pts);
    const int budget = kExtraTotal / n;
    const double a = crv.RangeStart(), b = crv.RangeEnd();

    // Pass 1 runs on the reversed curve from sample Y back to the start.
    KxrPTR<KxgeomBSPLcrv> rev(new KxgeomBSPLcrv(crv));
    rev->Reverse();
    KxbsplCRVeval evalRev(rev.get(), 1, false);
    KxbsplCRVeval evalFwd(&crv, 1, false);
    std::vector<double> rq(size_t(Y + 1)), rp(size_t(3 * (Y + 1)));
    for (int j = 0; j <= Y; ++j) {
        rq[size_t(j)] = a + b - q[size_t(Y - j)];
        std::copy(&pts[size_t(3 * (Y - j))], &pts[size_t(3 * (Y - j)) + 3], &rp[size_t(3 * j)]);
    }
    KxsrfMARCHrec rec(&srf, &evalRev, int(1.5 * n), &out);
    KxsrfMARCHstats stats;
    double CT[6];
    if (evalRev.UnitTangent(rq[0], CT, false) != 0)
        return;
    double T0[3] = {-CT[3], -CT[4], -CT[5]};
    double uv[2], foot[3], d = 0.0;
    {
        const KxtolCOMPACCscope fine(tol, 0.1 * tol.CompAcc());
        KxsrfPROJopts opts;
        opts.poleDir = KxVecLength(T0, 3) > 0.0 ? T0 : nullptr;
        opts.poleOption = 1;
        if (KxProjectPtToSrf(srf, &rp[0], uv, foot, d, tol, opts) != 0)
            return;
    }
    if (evalRev.UnitTangent(rq[0], CT, false) != 0 ||
        !StartMarch(rec, stats, uv, CT + 3, &rp[0], rq[0], d, tol))
        return;

    KxquadSRFcheck check;
    const int r1 = KxMarchCrvOnSrf(rec, rp.data(), rq.data(), Y + 1, budget, stats, tol);
    if (r1 == -1)
        return;
    KxMarchReverseResults(rec, crv);
    if (r1 == 0) {
        KxMarchFitPcurve(rec, 2, h, stats.max, crv, tol, simple, nullptr);
        return;
    }
    // Pass 2: from sample Y forwards to the end.
    rec.eval = &evalFwd;
    int r2 = 0;
    if (evalFwd.UnitTangent(q[size_t(Y)], CT, false) != 0) {
        KxMarchFitPcurve(rec, 1, h, stats.max, crv, tol, simple, nullptr);
        return;
    }
    {
        double unused[2];
        rec.quadrant = KxSrfDirAtPoint(srf, rec.curUv, CT + 3, unused, tol, -1);
        const int last = rec.Count() - 1;
        std::copy(&pts[size_t(3 * Y)], &pts[size_t(3 * Y)] + 3, rec.pts.TupleAt(last));
        rec.params.TupleAt(last)[0] = q[size_t(Y)];
        const int left = n - Y;
        const int budget2 = std::max(0, kExtraTotal - rec.Count()) / std::max(left, 1);
        r2 = KxMarchCrvOnSrf(rec, &pts[size_t(3 * Y)], &q[size_t(Y)], left, budget2, stats, tol);
    }
    if (r2 == -1 || rec.Count() == 0)
        return;
    double err = -1.0;
    if (stats.topCount > 0.6 * n)
        err = stats.max;
    if (fitErr)
        *fitErr = err;
    const KxquadSRFcheck* chk = nullptr;
    if (dense) {
        check.srf = &srf;
        check.pts3d = rec.pts.Items().data();
        check.e3 = CheckTolerance(tol, err);
        chk = &check;
    }
    int attr = -1;
    if (r2 == 1)
        attr = r1 == 2 ? 0 : -1;
    else
        attr = r1 == 2 ? 2 : 1;
    KxMarchFitPcurve(rec, attr, h, stats.max, crv, tol, simple, chk);
}

bool KxPointwisePcurve(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double limit,
                       KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double& maxDist)
{
    maxDist = -1.0;
    KxrefLIST<KxgeomBSPLcrv*> scratch;
    PcurveRun run(crv, srf, 0.0, scratch, tol, nullptr, 0);
    if (run.done) {
        scratch.ReleaseAll();
        return false;
    }
    // At least kFewest intervals, so that neighbouring images lie close together.
    constexpr int kFewest = 128;
    std::vector<double> base, unused, q, pts;
    Samples(crv, true, base, unused);
    if (base.size() < 2)
        return false;
    const int per = std::max(1, int(std::ceil(double(kFewest) / double(base.size() - 1))));
    for (size_t i = 0; i + 1 < base.size(); ++i)
        for (int k = 0; k < per; ++k)
            q.push_back(base[i] + (base[i + 1] - base[i]) * k / per);
    q.push_back(base.back());
    const int n = int(q.size());
    pts.resize(3 * q.size());
    for (size_t i = 0; i < q.size(); ++i)
        if (crv.EvalDerivs(q[i], 0, &pts[3 * i], false, false) != 0)
            return false;
    KxbsplCRVeval eval(&crv, 1, false);
    KxrefLIST<KxgeomBSPLcrv*> got;
    KxsrfMARCHrec rec(&srf, &eval, n, &got);
    const double jump[2] = {0.1 * (srf.RangeEnd(0) - srf.RangeStart(0)),
                            0.1 * (srf.RangeEnd(1) - srf.RangeStart(1))};
    const KxtolCOMPACCscope fine(tol, 0.1 * tol.CompAcc());
    double uv[2] = {0.0, 0.0}, worst = 0.0;
    for (int i = 0; i < n; ++i) {
        double CT[6], foot[3], d = DBL_MAX, next[2] = {uv[0], uv[1]};
        // Where the curve has no tangent (control points that coincide) the direction is taken a
        // little further in; an inner sample without one is left out.
        if (eval.UnitTangent(q[size_t(i)], CT, i == n - 1) != 0) {
            const double nudge = 1e-6 * (q.back() - q.front());
            if (eval.UnitTangent(q[size_t(i)] + (i == n - 1 ? -nudge : nudge), CT, false) != 0) {
                if (i == 0 || i == n - 1)
                    return false;
                continue;
            }
        }
        KxsrfPROJopts opts;
        opts.poleDir = CT + 3;
        const double* p = &pts[size_t(3 * i)];
        const int rc = i == 0 ? KxProjectPtToSrf(srf, p, next, foot, d, tol, opts)
                              : KxProjectPtToSrfFrom(srf, p, next, foot, d, tol, opts);
        if (rc != 0 || !(d <= limit))
            return false;
        if (i > 0 && (std::fabs(next[0] - uv[0]) > jump[0] || std::fabs(next[1] - uv[1]) > jump[1]))
            return false;
        uv[0] = next[0], uv[1] = next[1];
        // A corner of the parameter box may give the direction no length: the neighbouring
        // sample's stands in for it.
        double dir[2];
        rec.quadrant = KxSrfDirAtPoint(srf, uv, CT + 3, dir, tol, -1);
        const double len = std::hypot(dir[0], dir[1]);
        if (len > 0.0) {
            dir[0] /= len, dir[1] /= len;
            for (int k = 0; k < rec.Count(); ++k)
                if (rec.dirs.TupleAt(k)[0] == 0.0 && rec.dirs.TupleAt(k)[1] == 0.0)
                    std::copy(dir, dir + 2, rec.dirs.TupleAt(k));
        } else if (rec.Count() > 0)
            std::copy(rec.dirs.TupleAt(rec.Count() - 1), rec.dirs.TupleAt(rec.Count() - 1) + 2, dir);
        else
            dir[0] = dir[1] = 0.0;
        rec.Append(uv, dir, p, q[size_t(i)]);
        worst = std::max(worst, d);
    }
    if (rec.Count() < 2 || (rec.dirs.TupleAt(0)[0] == 0.0 && rec.dirs.TupleAt(0)[1] == 0.0))
        return false;
    KxMarchFitPcurve(rec, -1, run.h, worst, crv, tol, 0, nullptr);
    if (got.EmptyP())
        return false;
    maxDist = worst;
    out.AppendList(got);
    return true;
}

void KxProjectCrvToSrfFrom(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double x, Kxtolerances& tol,
                           KxrefLIST<KxgeomBSPLcrv*>& out, const double* startUv)
{
    PcurveRun run(crv, srf, x, out, tol, nullptr, 0);
    if (run.done)
        return;
    const double h = run.h;
    const std::vector<double>&q = run.q, &pts = run.pts;
    const bool dense = run.dense;
    const int n = int(q.size());
    KxbsplCRVeval eval(&crv, 1, false);
    KxsrfMARCHrec rec(&srf, &eval, int(1.5 * n), &out);
    KxsrfMARCHstats stats;
    double CT[6];
    if (eval.UnitTangent(q[0], CT, false) != 0)
        return;
    double uv[2] = {startUv[0], startUv[1]}, foot[3], d = DBL_MAX;
    {
        const KxtolCOMPACCscope fine(tol, 0.1 * tol.CompAcc());
        KxsrfPROJopts opts;
        opts.poleDir = CT + 3;
        if (KxProjectPtToSrfFrom(srf, &pts[0], uv, foot, d, tol, opts) != 0)
            return;
    }
    if (!StartMarch(rec, stats, uv, CT + 3, &pts[0], q[0], d, tol))
        return;
    const int r = KxMarchCrvOnSrf(rec, pts.data(), q.data(), n, kExtraTotal / n, stats, tol);
    if (r == -1 || rec.Count() == 0)
        return;
    KxquadSRFcheck check;
    const KxquadSRFcheck* chk = nullptr;
    if (dense) {
        check.srf = &srf;
        check.pts3d = rec.pts.Items().data();
        check.e3 = CheckTolerance(tol, stats.max);
        chk = &check;
    }
    KxMarchFitPcurve(rec, r == 1 ? -1 : 1, h, stats.max, crv, tol, 0, chk);
}
