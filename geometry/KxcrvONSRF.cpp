// Curves on surfaces and parameter-space approximation.
#include "geometry/KxcrvONSRF.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

namespace
{

// Turning angles of the stretches: 5 degrees for polylines, 1 degree otherwise.
constexpr double kTurnDeg1 = 0.08726646259971647;
constexpr double kTurnOther = 0.017453292519943295;

double Range(const KxgeomBSPLsrf& s, int d)
{
    return s.RangeEnd(d) - s.RangeStart(d);
}

// The parts as one curve: null for none, the part itself for one, else joined.
KxrPTR<KxgeomBSPLcrv> Joined(const KxcrvLIST& parts)
{
    if (parts.empty())
        return {};
    if (parts.size() == 1)
        return parts.front();
    std::vector<const KxgeomBSPLcrv*> list;
    for (const auto& p : parts)
        list.push_back(p.get());
    return KxJoinCrvsToBspl(list);
}

// The (u, v) of the pcurve at t (first two coordinates, dehomogenised).
void PcurvePoint(const KxgeomBSPLcrv& c, double t, double* uv, double* duv, bool left)
{
    // Room for a value and one derivative of three coordinates each; the derivative is asked for
    // only when duv is given.
    double d[6] = {0, 0, 0, 0, 0, 0};
    c.EvalDerivs(t, duv ? 1 : 0, d, left, false);
    uv[0] = d[0];
    uv[1] = d[1];
    if (duv) {
        duv[0] = d[3];
        duv[1] = d[4];
    }
}

// Sample parameters of a curve: every knot span in even steps by its degree,
// then every leg (in the curve's space) longer than the bound subdivided into
// equal parameter steps of at least 2e-5.
std::vector<double> SampleParams(const KxgeomBSPLcrv& c, double legBound)
{
    std::vector<double> t;
    const KxbsplKNOTS& k = c.Knots();
    // A line gets 4 steps per span and a cubic 12. Each span leaves out its own end, which the
    // next span adds as its start, so no parameter is sampled twice; the range end is added after
    // the loop.
    const int steps = std::max(2, 4 * c.Degree());
    for (int i = k.degree; i <= k.n; ++i) {
        const double a = k.knots[i], b = k.knots[i + 1];
        if (!(b > a))
            continue;
        for (int j = 0; j < steps; ++j)
            t.push_back(a + (b - a) * j / steps);
    }
    t.push_back(c.RangeEnd());
    std::vector<double> pts(2 * t.size());
    for (size_t i = 0; i < t.size(); ++i)
        PcurvePoint(c, t[i], &pts[2 * i], nullptr, false);
    double total = 0.0;
    for (size_t i = 1; i < t.size(); ++i)
        total += std::hypot(pts[2 * i] - pts[2 * i - 2], pts[2 * i + 1] - pts[2 * i - 1]);
    const double mean = t.size() > 1 ? total / double(t.size() - 1) : 0.0;
    // The floor of total / 5000 limits the subdivision to fewer than 5000 extra samples however
    // small legBound is. With 100 legs of total length 10 and legBound 0.04, the bound is
    // min(0.04, 0.2) = 0.04, and a leg of 0.1 is cut into 3.
    const double bound = std::max(std::min(legBound, 2.0 * mean), total / 5000.0);
    std::vector<double> out;
    out.push_back(t[0]);
    for (size_t i = 1; i < t.size(); ++i) {
        const double leg = std::hypot(pts[2 * i] - pts[2 * i - 2], pts[2 * i + 1] - pts[2 * i - 1]);
        if (bound > 0.0 && leg > bound) {
            int n = int(std::ceil(leg / bound));
            // Caps the pieces by the parameter step: an interval of 4e-5 gives at most 2, and a
            // shorter one than 2e-5 stays whole.
            n = std::min(n, std::max(1, int((t[i] - t[i - 1]) / 2e-5)));
            for (int j = 1; j < n; ++j)
                out.push_back(t[i - 1] + (t[i] - t[i - 1]) * j / n);
        }
        out.push_back(t[i]);
    }
    return out;
}

// The record of one approximation: the samples collected for the stretch
// under way, the surface at the previous and the current sample.
class KxsrfCRVsampler
{
  public:
    // Keeps references to the surface, pcurve and tolerances, and K unowned, so they must outlive
    // the sampler. For each stretch the order is Clear, EvalCurrent and AppendSample at the first
    // parameter, Swap, then AddSamples.
    KxsrfCRVsampler(const KxgeomBSPLsrf& srf, const KxgeomBSPLcrv& pcurve, bool pspace,
                    const KxgeomBSPLcrv* K, double kParam, double modelTol, double knotTol, Kxtolerances& tol)
        : srf_(srf), pcurve_(pcurve), pspace_(pspace), K_(K), kParam_(kParam), modelTol_(modelTol),
          knotTol_(knotTol), tol_(tol)
    {
    }

    // Evaluates the surface (with first derivatives) at the pcurve point of t into the current record.
    void EvalCurrent(double t, const unsigned char* left = nullptr)
    {
        PcurvePoint(pcurve_, t, curUv_, nullptr, false);
        srf_.EvalDerivsUV(curUv_, 1, cur_, left, false);
    }
    // Exchanges pointers only: the current record becomes the previous one without copying, and
    // the old previous one is overwritten by the next EvalCurrent.
    void Swap()
    {
        std::swap(cur_, prev_);
        std::swap(curUv_, prevUv_);
    }

    // Appends the sample at t from the current record; false when a 3D direction is zero.
    bool AppendSample(double t, bool leftDeriv)
    {
        // Needs the current record to be the surface at t already. leftDeriv affects only the
        // pcurve's derivative; the side of the surface derivatives was chosen when the record was
        // evaluated.
        double uv[2], duv[2];
        PcurvePoint(pcurve_, t, uv, duv, leftDeriv);
        if (pspace_) {
            double param = t;
            // With a reference curve K the sample takes the parameter of its projection onto K.
            // Each search starts from the last foot found, and if a projection fails that last
            // parameter is used again.
            if (K_) {
                double tk = kParam_;
                double foot[3], dist = DBL_MAX;
                if (KxProjectPtToCrv(*K_, cur_, tk, foot, dist, tol_) == 0)
                    kParam_ = tk;
                param = kParam_;
            }
            // A zero derivative is recorded as direction (0, 0) instead of failing, so in
            // parameter space this method always returns true.
            const double n = std::hypot(duv[0], duv[1]);
            const double dir[2] = {n > 0.0 ? duv[0] / n : 0.0, n > 0.0 ? duv[1] / n : 0.0};
            points_.insert(points_.end(), uv, uv + 2);
            tangents_.insert(tangents_.end(), dir, dir + 2);
            params_.push_back(param);
            return true;
        }
        double T[3];
        // Chain rule: the 3D tangent is u' times the surface's u derivative plus v' times its v
        // derivative. With duv = (2, 0) and a u derivative of (1, 0, 0) it is (2, 0, 0),
        // normalised to (1, 0, 0).
        for (int c = 0; c < 3; ++c)
            T[c] = duv[0] * cur_[3 + c] + duv[1] * cur_[6 + c];
        // Tested before anything is appended, so points, tangents and params keep matching counts
        // even on failure.
        if (KxNormalize(T, T, 3) != 0)
            return false;
        params_.push_back(t);
        points_.insert(points_.end(), cur_, cur_ + 3);
        tangents_.insert(tangents_.end(), T, T + 3);
        return true;
    }

    // At the last sample of a stretch, on a knot of full multiplicity that the
    // walk reached moving upwards, the surface from the left of that knot.
    void EndSampleFromLeft()
    {
        unsigned char left[2] = {0, 0};
        bool any = false;
        for (int d = 0; d < 2; ++d) {
            const KxbsplKNOTS& k = srf_.Knots(d);
            // Compares with the previous record, so it has to run before Swap. A coordinate that
            // stands still or moves down keeps the side that EvalCurrent used.
            if (curUv_[d] > prevUv_[d] && k.MultiplicityAt(curUv_[d], false) >= k.degree) {
                left[d] = 1;
                any = true;
            }
        }
        if (any)
            srf_.EvalDerivsUV(curUv_, 1, cur_, left, false);
    }

    // Samples ts[1 .. m-1] after ts[0] (the previous record), refined where the
    // surface bends away from the first-order prediction.
    bool AddSamples(const double* ts, int m, int budget, bool topLevel)
    {
        // depth_ starts at -1, so the outermost call runs at 0; intervals are refined at depths 0
        // to 3, and calls at depth 4 only append.
        ++depth_;
        bool ok = true;
        for (int k = 1; k < m && ok; ++k) {
            EvalCurrent(ts[k]);
            double D2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                // The gap between the current surface point and the one predicted from the
                // previous point and its two first derivatives. It is a measure of bending over
                // the step, so prev_ must be the record at ts[k - 1].
                const double pred = prev_[c] + prev_[3 + c] * (curUv_[0] - prevUv_[0]) +
                                    prev_[6 + c] * (curUv_[1] - prevUv_[1]) - cur_[c];
                D2 += pred * pred;
            }
            if (ts[k] - ts[k - 1] >= 100.0 * knotTol_ && depth_ < 4) {
                const double r = std::sqrt(D2) / modelTol_;
                // The number of inner samples grows roughly with the cube root of the error in
                // tolerances: none below 50, 2 at 50, 8 at 1000, and at most 15.
                const int n = r > 100000.0 ? 15 : r < 50.0 ? 0 : std::min(int(std::pow(r, 0.33) - 0.9), 15);
                if (n >= 1) {
                    // The division also holds for the rest of this loop, which bounds the total
                    // work. A budget of 30 refined with n = 8 leaves 3; another 8 leaves 0, and
                    // from then on samples are appended unrefined.
                    budget /= n;
                    if (budget != 0) {
                        std::vector<double> sub;
                        sub.push_back(ts[k - 1]);
                        for (int j = 1; j <= n; ++j)
                            sub.push_back(ts[k - 1] + (ts[k] - ts[k - 1]) * j / (n + 1));
                        sub.push_back(ts[k]);
                        // No Swap has happened yet, so prev_ still belongs to ts[k - 1], as the
                        // nested call requires. That call appends ts[k] and leaves it as the
                        // previous record, hence the continue.
                        ok = AddSamples(sub.data(), int(sub.size()), budget, false);
                        continue;
                    }
                }
            }
            const bool last = topLevel && k == m - 1;
            // Only 3D tangents use the surface derivatives; in parameter space the direction comes
            // from the pcurve alone.
            if (last && !pspace_)
                EndSampleFromLeft();
            ok = AppendSample(ts[k], last);
            Swap();
        }
        --depth_;
        return ok;
    }

    void Clear()
    {
        points_.clear();
        tangents_.clear();
        params_.clear();
    }
    int Count() const { return int(params_.size()); }
    std::vector<double> points_, tangents_, params_;

  private:
    const KxgeomBSPLsrf& srf_;
    const KxgeomBSPLcrv& pcurve_;
    bool pspace_;
    const KxgeomBSPLcrv* K_;
    double kParam_;
    double modelTol_, knotTol_;
    Kxtolerances& tol_;
    // Each record holds nine doubles: the point, then the u derivative at index 3 and the v
    // derivative at 6. The pointers below swap roles between the two records.
    double recA_[9] = {}, recB_[9] = {};
    double uvA_[2] = {}, uvB_[2] = {};
    double* cur_ = recA_;
    double* prev_ = recB_;
    double* curUv_ = uvA_;
    double* prevUv_ = uvB_;
    int depth_ = -1;
};

} // namespace

bool KxApproxCrvOnSrf(const KxgeomBSPLcrv& C, const KxgeomBSPLsrf& S, double r, KxcrvLIST& out,
                      const KxgeomBSPLcrv* K, const double* kStart, Kxtolerances& tol, bool pspace,
                      bool recomputeTangents)
{
    KxtolSIZEscope size(tol, std::max(S.CtlptBoxSize() * r, tol.ComputationalAccuracy));
    KxtolPARAMscope range(tol, S.MeanParamRange() * r);
    const double ru = Range(S, 0), rv = Range(S, 1);
    // Legs are bounded by 4 percent of the smaller parameter range, so ranges 1 and 2 give 0.04,
    // but never by less than 1e-4.
    double e = 0.04 * std::min(ru, rv);
    if (!(e > 1e-4))
        e = 1e-4;
    const std::vector<double> samples = SampleParams(C, e);
    std::vector<double> cuts = C.TurningKnots(C.Degree() == 1 ? kTurnDeg1 : kTurnOther);
    // The range end closes the last stretch, so a curve without turning knots is still handled as
    // one stretch.
    cuts.push_back(C.RangeEnd());
    const double modelTol = tol.AbsTol();
    double kParam = kStart ? *kStart : 0.0;
    // Each projection onto K starts from the previous foot, so without a given start the first
    // sample is projected here to find one.
    if (K && !kStart) {
        double uv[2], P[3];
        PcurvePoint(C, samples.front(), uv, nullptr, false);
        S.EvalDerivsUV(uv, 0, P, nullptr, false);
        double foot[3], dist = DBL_MAX;
        KxProjectPtToCrv(*K, P, kParam, foot, dist, tol);
    }
    KxsrfCRVsampler rec(S, C, pspace, K, kParam, modelTol, tol.SameKnotTolerance, tol);
    const int total = int(samples.size());
    // Refinement budget for the whole curve, shared out below as B / m: a stretch of 100 samples
    // with B = 3000 gets 30 per call.
    const int B = 2 * total > 3000 ? 2 * total : 3000;
    const double tolU = tol.CompAcc() * r * ru, tolV = tol.CompAcc() * r * rv;
    size_t at = 0;
    for (const double cut : cuts) {
        // The stretch's samples: from the last one of the previous stretch up to the cut.
        std::vector<double> ts;
        ts.push_back(samples[at]);
        // The slack of 1e-12 lets a sample that equals the cut up to rounding end this stretch, so
        // that the next one starts from it.
        while (at + 1 < samples.size() && samples[at + 1] <= cut + 1e-12) {
            ++at;
            ts.push_back(samples[at]);
        }
        if (ts.back() < cut && cut <= C.RangeEnd())
            ts.push_back(cut);
        // A cut at the range start, or a repeated one, leaves a single sample and nothing to fit.
        if (ts.size() < 2)
            continue;
        rec.Clear();
        // Evaluates the start afresh although the previous stretch ended there, because the
        // tangent may differ on the two sides of a cut. The Swap then makes it the previous record
        // that AddSamples expects.
        rec.EvalCurrent(ts[0]);
        if (!rec.AppendSample(ts[0], false))
            return false;
        rec.Swap();
        const int m = int(ts.size());
        // Curves of the stretches finished before a failure stay in out.
        if (!rec.AddSamples(ts.data(), m, B / m, true))
            return false;
        KxrPTR<KxgeomBSPLcrv> fit;
        if (pspace) {
            fit = KxrPTR<KxgeomBSPLcrv>(KxFitQuadBspl2D(rec.points_.data(), rec.tangents_.data(),
                                                        rec.params_.data(), rec.Count(), tolU, tolV, tol));
        } else {
            if (recomputeTangents)
                KxPolylineTangents(rec.points_.data(), rec.Count(), 3, rec.tangents_.data());
            // The pcurve parameters become the knots at the segment ends, so the 3D curve runs
            // over the same parameters as the pcurve.
            fit = KxFitCubicBspl3D(rec.points_.data(), rec.tangents_.data(), rec.Count(), modelTol,
                                   rec.params_.data());
        }
        // A stretch without a fit adds nothing and does not count as a failure, so true can come
        // with an empty list.
        if (fit)
            out.push_back(fit);
    }
    return true;
}

// The share of the parameter tolerances a pcurve on the surface is fitted within, so that its
// image keeps to the model tolerance where the surface runs fastest: a surface whose parameters
// run unevenly (a short knot span that covers much of the surface) moves far in model space for
// a step that is small against its whole range. The surface's mean speed over its fastest
// (sampled in every span), from 1 down to a thousandth.
double KxPcurveFitShare(const KxgeomBSPLsrf& srf)
{
    constexpr int kMaxSpans = 48, kPerSpan = 3;
    std::vector<double> at[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<double> br = KxBreakpointsOf(srf.Knots(k));
        if (br.size() < 2)
            return 1.0;
        // Up to 48 spans per direction are all sampled; beyond that only every step-th one is, for
        // example every third of 100. This keeps the grid of u and v values bounded.
        const size_t spans = br.size() - 1, step = (spans + kMaxSpans - 1) / kMaxSpans;
        for (size_t i = 0; i < spans; i += step)
            for (int j = 0; j <= kPerSpan; ++j)
                at[k].push_back(br[i] + (br[i + 1] - br[i]) * j / kPerSpan);
        at[k].push_back(br.back());
    }
    double fastest[2] = {0.0, 0.0};
    for (const double u : at[0])
        for (const double v : at[1]) {
            const double uv[2] = {u, v};
            double d[9];
            if (srf.EvalDerivsUV(uv, 1, d, nullptr, false) != 0)
                continue;
            fastest[0] = std::max(fastest[0], std::hypot(d[3], d[4], d[5]));
            fastest[1] = std::max(fastest[1], std::hypot(d[6], d[7], d[8]));
        }
    const double size = srf.CtlptBoxSize();
    double share = 1.0;
    for (int k = 0; k < 2; ++k) {
        const double range = srf.RangeEnd(k) - srf.RangeStart(k);
        // Fastest speed times range is the distance the surface would cover at that speed
        // throughout. With size 10, range 1 and top speed 100 the share is 10 / 100 = 0.1; the
        // smaller share of the two directions counts.
        if (fastest[k] * range > size && size > 0.0)
            share = std::min(share, size / (fastest[k] * range));
    }
    return std::max(share, 1e-3);
}

bool KxApproxPscOnSrf(const KxgeomBSPLcrv& pcurve, const KxgeomBSPLsrf& srf, double r, KxcrvLIST& out,
                      Kxtolerances& tol, const KxgeomBSPLcrv* K, const double* kStart)
{
    // The tangent flag is false because KxApproxCrvOnSrf reads it only for 3D fits.
    return KxApproxCrvOnSrf(pcurve, srf, r, out, K, kStart, tol, true, false);
}

KxrPTR<KxgeomBSPLcrv> KxSmoothPscPiece(KxgeomBSPLcrv& piece, const KxgeomBSPLsrf& srf, double r,
                                       Kxtolerances& tol)
{
    // Low degrees are cleaned up in place: the passed piece is changed, and a quadratic comes back
    // as the same object. Callers must not need the piece in its old form.
    if (piece.Degree() <= 2) {
        piece.SnapKnots();
        piece.ClearBreakpoints();
        piece.RemoveKnots(tol);
        if (piece.Degree() == 2)
            return KxrPTR<KxgeomBSPLcrv>(&piece);
        return piece.ElevateDegree(2);
    }
    KxcrvLIST parts;
    // The result needs no check, since sampling in parameter space cannot fail. Stretches without
    // a fit are left out, and null comes back if none has one.
    KxApproxPscOnSrf(piece, srf, r, parts, tol);
    return Joined(parts);
}

bool KxgeomBSPLcrv::ApproxPscCrv(const KxgeomBSPLsrf& S, double r, Kxtolerances& tol, KxcrvLIST& out,
                                 bool dedup) const
{
    KxtolPARAMscope range(tol, S.MaxParamRange() * r);
    const double ru = Range(S, 0), rv = Range(S, 1);
    double tolU = tol.CompAcc() * r * ru, tolV = tol.CompAcc() * r * rv;
    const double a = RangeStart(), b = RangeEnd();
    if (Degree() == 1 && dedup) {
        // Points closer than this to the last kept one are merged; the larger range sets the scale
        // for both directions.
        const double c = tol.CompAcc() * r * std::max(ru, rv);
        std::vector<double> pts;
        auto point = [&](int i, double* p) {
            double q[3];
            GetCtlpt(i, q);
            p[0] = q[0];
            p[1] = q[1];
        };
        double p[2];
        point(0, p);
        pts.insert(pts.end(), p, p + 2);
        const int n = N();
        for (int i = 1; i <= n; ++i) {
            point(i, p);
            const size_t lastAt = pts.size() - 2;
            const bool near = std::hypot(p[0] - pts[lastAt], p[1] - pts[lastAt + 1]) <= c;
            if (i == n) {
                // The end point must survive, so it replaces a kept point that is too near, except
                // the first. With c = 0.01, the x values 0, 0.005, 1, 1.004 reduce to 0 and 1.004,
                // which then takes the straight-segment branch.
                if (near && pts.size() > 2)
                    pts.resize(lastAt);
                pts.insert(pts.end(), p, p + 2);
            } else if (!near) {
                pts.insert(pts.end(), p, p + 2);
            }
        }
        const int kept = int(pts.size() / 2);
        if (kept > 2) {
            std::vector<double> tans(pts.size());
            KxPolylineTangents(pts.data(), kept, 2, tans.data());
            KxrPTR<KxgeomBSPLcrv> fit(
                KxFitQuadBspl2D(pts.data(), tans.data(), nullptr, kept, tolU, tolV, tol));
            if (!fit)
                return false;
            // The fit was made without parameters, so its knots are moved onto this curve's range
            // to keep the ends at a and b.
            fit->knots.Reparam(a, b);
            fit->ClearBreakpoints();
            out.push_back(fit);
        } else {
            KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(pts.data(), pts.data() + pts.size() - 2, 2, 2);
            if (!seg)
                return false;
            seg->knots.Reparam(a, b);
            seg->ClearBreakpoints();
            out.push_back(seg);
        }
        return true;
    }
    if (Degree() == 1) {
        double f = std::max(0.01 * std::min(ru, rv), 1e-4);
        const double L = CtlPolyLength();
        if (L > 1e-5) {
            f = std::min(f, 0.01 * L);
            // For a polygon shorter than the larger range, both tolerances become CompAcc * r * L.
            // With ru = 10, rv = 2 and L = 1 the factors are 0.1 and 0.5, so a short curve is not
            // fitted with a tolerance meant for the whole surface.
            if (L / std::max(ru, rv) < 1.0) {
                tolU *= L / ru;
                tolV *= L / rv;
            }
        }
        std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
        const double pair[2] = {tolU, tolV};
        PolylineToSmoothCrvs(false, pieces, pair, f, tol);
        // Straight pieces are raised to degree 2; the other pieces are passed on as they are.
        for (auto& piece : pieces)
            out.push_back(piece->Degree() == 1 ? piece->ElevateDegree(2) : piece);
        return true;
    }
    std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
    const double scale[2] = {ru, rv};
    SplitAtCorners(pieces, nullptr, scale);
    for (auto& piece : pieces) {
        KxrPTR<KxgeomBSPLcrv> smooth = KxSmoothPscPiece(*piece, S, r, tol);
        // Stops at the first piece that gives no curve; the smooth pieces before it remain in out.
        if (!smooth)
            return false;
        out.push_back(smooth);
    }
    return true;
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::PscToPlanar3D(const KxgeomBSPLsrf& S) const
{
    double C00[3], C10[3], C01[3];
    S.CornerPt(0, 0, C00);
    S.CornerPt(1, 0, C10);
    S.CornerPt(0, 1, C01);
    double Eu[3], Ev[3];
    // The plane is taken as C00 plus fractions of two edge vectors, an affine map of (u, v).
    // Mapping the control points therefore maps the curve exactly, provided the surface is linear
    // in u and v, which the callers here test with the planar flag.
    KxSubVectors(Eu, C10, C00, 3);
    KxSubVectors(Ev, C01, C00, 3);
    const double uf = S.RangeStart(0), vf = S.RangeStart(1), ru = Range(S, 0), rv = Range(S, 1);
    double shift[3] = {0, 0, 0};
    const double dist = S.OffsetDistance();
    // For an offset surface the result is moved by the offset distance along the normal of the two
    // edges; if they give no normal, the shift stays zero.
    if (S.GetKind() == KxgeomBSPLsrf::KIND_OFFSET && dist != 0.0) {
        double nrm[3];
        KxCrossProduct(nrm, Eu, Ev);
        if (KxNormalize(nrm, nrm, 3) == 0)
            KxScaleVector(shift, dist, nrm, 3);
    }
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(N(), Degree(), nonrational, false, {}, 0));
    std::copy(knots.knots, knots.knots + knots.KnotCount(), out->knots.knots);
    for (int i = 0; i <= N(); ++i) {
        const double* P = Ctlpt(i);
        const double w = nonrational ? 1.0 : P[stride - 1];
        // Rational control points are stored multiplied by w, so the range start is too. With w =
        // 2, u = 3, uf = 1 and ru = 4, P[0] is 6 and a = (6 - 2) / 4 = 1, which is w times the
        // fraction 0.5.
        const double a = (P[0] - w * uf) / ru, b = (P[1] - w * vf) / rv;
        double* Q = out->Ctlpt(i);
        for (int c = 0; c < 3; ++c)
            Q[c] = w * C00[c] + a * Eu[c] + b * Ev[c] + w * shift[c];
        if (!nonrational)
            Q[3] = w;
    }
    // The control points and knots were written directly, so anything cached from before must go.
    out->ClearCaches(true);
    return out;
}

namespace
{

// The iso-curve part of the surface at c along k from a to b, on the pcurve's range.
KxrPTR<KxgeomBSPLcrv> IsoPart(const KxgeomBSPLsrf& S, double c, int k, double a, double b,
                              const KxgeomBSPLcrv& pcurve, Kxtolerances& tol)
{
    KxrPTR<KxgeomBSPLcrv> iso;
    if (S.GetKind() == KxgeomBSPLsrf::KIND_OFFSET)
        iso = static_cast<const KxbsplOFFSET&>(S).IsoCrvPart(c, k, a, b, tol);
    else
        iso = S.IsoCrvPart(c, k, a, b);
    if (!iso)
        return iso;
    // Puts the iso-curve on the pcurve's range, so both have the same end parameters. a and b come
    // in the pcurve's order, and a can be the larger one.
    iso->Reparam(pcurve.RangeStart(), pcurve.RangeEnd());
    iso->ClearBreakpoints();
    return iso;
}

// The constant coordinate's side (0 ... 3) when c lies at the first or last knot of direction 1 - k.
int SideAt(const KxgeomBSPLsrf& S, int k, double c, double tolC, bool& atEnd)
{
    // k is the direction the curve runs in, so the other one is constant. Sides are 0 for the v
    // start, 1 for the u end, 2 for the v end and 3 for the u start; -1 means the line lies
    // inside.
    const int fixed = 1 - k;
    atEnd = false;
    if (std::fabs(c - S.RangeStart(fixed)) <= tolC)
        return fixed == 0 ? 3 : 0;
    if (std::fabs(c - S.RangeEnd(fixed)) <= tolC) {
        atEnd = true;
        return fixed == 0 ? 1 : 2;
    }
    return -1;
}

KxsrfDIRECTION Isoline(const KxgeomBSPLcrv& pcurve, double& c, double tu, double tv, int& k)
{
    const KxsrfDIRECTION d = pcurve.IsolineP(c, tu, tv);
    // k is the index of the coordinate that varies along the curve. It is also 0 when there is no
    // isoline, so callers must test the returned direction before using k or c.
    k = d == KxsrfDIR_V ? 1 : 0;
    return d;
}

} // namespace

bool KxPscCrvTo3D(const KxgeomBSPLsrf& S, KxgeomBSPLcrv& C, Kxtolerances& tol, KxcrvLIST& out)
{
    KxtolSIZEscope size(tol, std::max(S.CtlptBoxSize(), tol.ComputationalAccuracy));
    // The exact routes come first: a planar surface maps control points and an isoline takes part
    // of an iso-curve. Sampling and fitting is left for the other pcurves.
    if (S.GetSrfBdryStat(tol).planar) {
        out.push_back(C.PscToPlanar3D(S));
        return true;
    }
    double ptol[2];
    S.UVParamTolerances(ptol, tol);
    double c = 0.0;
    int k = 0;
    if (Isoline(C, c, ptol[0], ptol[1], k) == KxsrfDIR_NONE)
        return KxApproxCrvOnSrf(C, S, 1.0, out, nullptr, nullptr, tol, false, false);
    double s[2], e[2];
    PcurvePoint(C, C.RangeStart(), s, nullptr, false);
    PcurvePoint(C, C.RangeEnd(), e, nullptr, false);
    const double a = s[k], b = e[k];
    if (S.GetKind() != KxgeomBSPLsrf::KIND_OFFSET) {
        bool atEnd = false;
        const int side = SideAt(S, k, c, 10.0 * ptol[1 - k], atEnd);
        if (side >= 0) {
            // Sorted because the pcurve may run against the direction of the surface parameter.
            double ab[2] = {std::min(a, b), std::max(a, b)};
            int kind = -1;
            // A side collapsed all along has no 3D curve either, analytic form or not.
            if (S.SideRangeDegenerateP(ab, k, atEnd, tol.AbsTol()) ||
                (S.SideCollapseKind(side, tol, kind) && kind == 0))
                return true;
        }
    }
    KxrPTR<KxgeomBSPLcrv> iso = IsoPart(S, c, k, a, b, C, tol);
    if (!iso)
        return false;
    out.push_back(iso);
    return true;
}

KxrPTR<KxgeomBSPLcrv> KxPscCrvTo3DJoined(const KxgeomBSPLsrf& S, KxgeomBSPLcrv& C, Kxtolerances& tol,
                                         bool& ok)
{
    KxcrvLIST parts;
    ok = KxPscCrvTo3D(S, C, tol, parts);
    // A null result is ambiguous by itself: with ok true the pcurve has no 3D extent to fit, with
    // ok false the conversion failed.
    return ok ? Joined(parts) : KxrPTR<KxgeomBSPLcrv>();
}

bool KxPscCrvsTo3D(const KxgeomBSPLsrf& S, std::vector<KxrPTR<KxgeomBSPLcrv>>& pcurves, KxcrvLIST& out,
                   Kxtolerances& tol)
{
    const double sz = std::max(S.CtlptBoxSize(), tol.ComputationalAccuracy);
    KxtolSIZEscope size(tol, sz);
    KxtolPARAMscope range(tol, S.MaxParamRange());
    const bool planar = S.GetSrfBdryStat(tol).planar;
    const double ptol = tol.CompAcc() * S.MaxParamRange();
    bool ok = true;
    std::vector<KxrPTR<KxgeomBSPLcrv>> kept;
    for (auto& C : pcurves) {
        KxcrvLIST parts;
        if (planar) {
            parts.push_back(C->PscToPlanar3D(S));
        } else {
            double c = 0.0;
            int k = 0;
            if (Isoline(*C, c, ptol, ptol, k) == KxsrfDIR_NONE) {
                const bool fine = KxApproxCrvOnSrf(*C, S, 1.0, parts, nullptr, nullptr, tol, false, false);
                // A failed approximation counts as an error only if the pcurve is not collapsed on
                // the surface, since a collapsed one has no tangent to sample. The loop goes on
                // with the other pcurves either way.
                if (!fine && !S.PscCrvCollapsedP(*C, sz * tol.MsSamePointTolerance))
                    ok = false;
                // Skipping here also leaves the pcurve out of kept, so it disappears from the
                // caller's list.
                if (parts.empty())
                    continue;
            } else {
                // Pushes a tenth of the surface size for the collapse tests and the iso-curve; it
                // ends with this branch, so the next pcurve starts from the full size again.
                KxtolSIZEscope isoSize(tol, std::max(0.1 * sz, tol.ComputationalAccuracy));
                double s[2], e[2];
                PcurvePoint(*C, C->RangeStart(), s, nullptr, false);
                PcurvePoint(*C, C->RangeEnd(), e, nullptr, false);
                bool pointCrv = false;
                if (S.GetKind() != KxgeomBSPLsrf::KIND_OFFSET) {
                    bool atEnd = false;
                    const int side = SideAt(S, k, c, 10.0 * ptol, atEnd);
                    int kind = 0;
                    if (side >= 0 && S.SideCollapseKind(side, tol, kind) &&
                        (kind == 0 || S.PscCrvCollapsedP(*C, sz * tol.MsSamePointTolerance)))
                        pointCrv = true;
                }
                // Unlike KxPscCrvTo3D, a collapsed side yields a degenerate curve at its point, so
                // the pcurve still has a 3D partner.
                if (pointCrv) {
                    double P[9];
                    S.EvalAtPcurve(*C, C->RangeStart(), 0, P, nullptr, false);
                    parts.push_back(KxBsplPointCrv(P, 3, 1, true));
                } else if (KxrPTR<KxgeomBSPLcrv> iso = IsoPart(S, c, k, s[k], e[k], *C, tol)) {
                    parts.push_back(iso);
                }
            }
        }
        kept.push_back(C);
        if (KxrPTR<KxgeomBSPLcrv> one = Joined(parts))
            out.push_back(one);
    }
    // The caller's list is replaced even when ok is false.
    pcurves.swap(kept);
    return ok;
}
