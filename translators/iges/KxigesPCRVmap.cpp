// Exact mapping of parameter-space curves on IGES surfaces of revolution and tabulated cylinders
// into the parameter space of their B-spline forms: each coordinate that is an angle goes through
// the arc that carries it (the parallel of the revolution, a circular or elliptic generatrix or
// directrix), the mapped samples are cut at the angle seam and fitted by quadratic 2D pieces.
#include "translators/iges/KxigesPCRVmap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "geometry/KxquadFIT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "translators/iges/KxigesMODEL.h"

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMinSize = 1e-10;    // minimum-size tolerance
constexpr double kAngleSlack = 0.005; // angles this far beyond the arc's ends still map onto them

// Control point i of the curve as a 3D point and its weight.
void CtlptAndWeight(const KxgeomBSPLcrv& c, int i, double* p, double& w)
{
    p[2] = 0.0;
    c.GetCtlpt(i, p);
    w = c.NonrationalP() ? 1.0 : c.Ctlpt(i)[c.Stride() - 1];
}

// Coordinates of p in the frame (origin and axes).
void IntoFrame(const KxframeREC& f, const double* p, double* out)
{
    double d[3];
    KxSubVectors(d, p, f.origin, 3);
    out[0] = KxDotProduct(d, f.xAxis, 3);
    out[1] = KxDotProduct(d, f.yAxis, 3);
    out[2] = KxDotProduct(d, f.zAxis, 3);
}

// Rational quadratic Bezier span (three homogeneous points x w, y w, w) at s: value and derivative.
void Bezier2(const double* h, double s, double* v, double* dv)
{
    const double b0 = (1 - s) * (1 - s), b1 = 2 * s * (1 - s), b2 = s * s;
    const double d0 = -2 * (1 - s), d1 = 2 - 4 * s, d2 = 2 * s;
    for (int k = 0; k < 3; ++k) {
        v[k] = b0 * h[k] + b1 * h[3 + k] + b2 * h[6 + k];
        dv[k] = d0 * h[k] + d1 * h[3 + k] + d2 * h[6 + k];
    }
}

} // namespace

KxArcParam::KxArcParam(const KxgeomBSPLcrv& curve, const KxframeREC& frame, double ratio)
    : curve_(KxMakeRef<KxgeomBSPLcrv>(curve)), ratio_(ratio)
{
    const KxbsplKNOTS& kv = curve.Knots();
    const int n = kv.n;
    if (!curve.ValidP() || kv.degree != 2 || n < 2 || n % 2 != 0 || !(ratio > 0.0) || !std::isfinite(ratio))
        return;
    spans_ = n / 2;
    // Bezier-type knots: the three first and last alike, the inner ones doubled.
    const double* k = kv.knots;
    if (k[0] != k[2] || k[n + 1] != k[n + 3])
        return;
    for (int i = 1; i < spans_; ++i)
        if (k[2 * i + 1] != k[2 * i + 2] || !(k[2 * i + 1] > k[2 * i - 1]))
            return;
    if (!(k[n + 1] > k[n - 1]))
        return;
    frame2D_.resize(3 * static_cast<size_t>(n + 1));
    for (int i = 0; i <= n; ++i) {
        double p[3], q[3], w = 1.0;
        CtlptAndWeight(curve, i, p, w);
        if (!(w > 0.0))
            return;
        IntoFrame(frame, p, q);
        frame2D_[3 * i] = q[0] * w;
        frame2D_[3 * i + 1] = q[1] * w;
        frame2D_[3 * i + 2] = w;
    }
    for (int i = 0; i <= spans_; ++i) {
        const double* h = &frame2D_[6 * static_cast<size_t>(i)];
        const double x = h[0] / h[2], y = h[1] / h[2];
        if (std::hypot(x, ratio_ * y) < kMinSize)
            return; // a span end at the centre has no angle
        double a = std::atan2(ratio_ * y, x);
        if (i == 0) {
            if (a < 0.0)
                a += kTwoPi;
            if (a > kTwoPi - kMinSize)
                a = 0.0;
        } else {
            const double prev = breaks_.back();
            a = prev + std::remainder(a - prev, kTwoPi);
            if (!(a > prev))
                return; // the arc runs the other way round its frame
        }
        breaks_.push_back(a);
        knots_.push_back(k[2 * i + (i == 0 ? 0 : 1)]);
    }
    shift_ = knots_.front() - breaks_.front();
    for (double& b : breaks_)
        b += shift_;
    breaks_.back() = knots_.back();
    for (int i = 0; i < spans_; ++i)
        if (!(breaks_[i + 1] > breaks_[i]))
            return;
    valid_ = true;
}

double KxArcParam::AnglePerS(int i, double s) const
{
    double v[3], dv[3];
    Bezier2(&frame2D_[6 * static_cast<size_t>(i)], s, v, dv);
    const double den = v[0] * v[0] + ratio_ * ratio_ * v[1] * v[1];
    return den > 0.0 ? ratio_ * (v[0] * dv[1] - v[1] * dv[0]) / den : 0.0;
}

bool KxArcParam::ParamAtAngle(double angle, double& param, bool wrap, double* perAngle) const
{
    if (!valid_ || !std::isfinite(angle))
        return false;
    const double lo = breaks_.front() - kAngleSlack, hi = breaks_.back() + kAngleSlack;
    if (wrap)
        angle -= kTwoPi * std::floor((angle - lo) / kTwoPi);
    if (angle < lo || angle > hi)
        return false;
    const auto rate = [&](int i, double s) {
        if (perAngle) {
            const double a = AnglePerS(i, s);
            *perAngle = a != 0.0 ? (knots_[i + 1] - knots_[i]) / a : 0.0;
        }
    };
    for (int i = 0; i <= spans_; ++i)
        if (std::abs(angle - breaks_[i]) <= kMinSize) {
            param = knots_[i];
            rate(std::min(i, spans_ - 1), i == spans_ ? 1.0 : 0.0);
            return true;
        }
    if (angle > breaks_.back()) {
        param = knots_.back();
        rate(spans_ - 1, 1.0);
        return true;
    }
    int i = 0;
    while (i + 1 < spans_ && angle > breaks_[i + 1])
        ++i;
    const double* h = &frame2D_[6 * static_cast<size_t>(i)];
    const double own = angle - shift_; // the angle in the arc's frame
    const double sn = std::sin(own), cs = std::cos(own) * ratio_;
    const double f0 = sn * h[0] - cs * h[1], f1 = sn * h[3] - cs * h[4], f2 = sn * h[6] - cs * h[7];
    double s1 = 0.0, s2 = 0.0;
    const double t = KxGetTolerances().CompAcc();
    const int count = KxSolveQuadratic(f0 - 2 * f1 + f2, 2 * (f1 - f0), f0, t, &s1, &s2, nullptr, -1.0);
    if (count < 1)
        return false;
    double s = s1;
    if (count == 2 && (s1 < -t || s1 > 1 + t))
        s = s2;
    if (!(s >= -0.01 && s <= 1.01))
        return false;
    param = std::clamp((1 - s) * knots_[i] + s * knots_[i + 1], knots_.front(), knots_.back());
    rate(i, std::clamp(s, 0.0, 1.0));
    return true;
}

void KxArcParam::Rebase()
{
    if (!valid_)
        return;
    const double first = breaks_.front();
    for (double& b : breaks_)
        b -= first;
    // The arc's own angles stay: they are now counted from its start.
    shift_ -= first;
}

namespace
{

// The angle mappers and the shape of one mapping.
struct KxMAPjob {
    const KxArcParam* uMapper = nullptr; // the first coordinate (generatrix or directrix), or null
    const KxArcParam* vMapper = nullptr; // the second coordinate (round the axis), or null
    double uScale = 1.0, uBase = 0.0;    // the first coordinate becomes uBase + uScale u before its mapper
    int seamCoord = -1;                  // coordinate cut at its seam, -1 none
    double seamLo = 0.0, seamHi = 0.0;
    bool uSeam = false; // the first coordinate is cut at its seam too (a whole circle generatrix)
    double uSeamLo = 0.0, uSeamHi = 0.0;
    double uRange = 1.0, vRange = 1.0; // the surface's parameter ranges
};

// One mapped coordinate: through the mapper when there is one, with its rate.
bool MapCoord(const KxArcParam* m, double scale, double base, double x, double dx, double& out, double& dout)
{
    const double a = base + scale * x;
    if (!m) {
        out = a;
        dout = scale * dx;
        return true;
    }
    double rate = 0.0;
    if (!m->ParamAtAngle(a, out, true, &rate))
        return false;
    dout = scale * dx * rate;
    return true;
}

// One parameter-space curve: its pieces sampled, mapped, cut at the seam and fitted.
bool MapPcrv(KxigesAcrv& pc, const KxMAPjob& job, bool split, KxigesCRVpieces& out)
{
    KxigesCRVpieces pieces;
    if (auto one = pc.GetBsplCrv(false, false, &pieces, split))
        pieces.push_back(std::move(one));
    if (pieces.empty())
        return false;
    if (split) {
        const double scale[2] = {job.uRange, kTwoPi};
        KxigesCRVpieces cut;
        for (const auto& p : pieces)
            p->SplitAtCorners(cut, nullptr, scale);
        pieces.swap(cut);
    }
    Kxtolerances& tol = KxGetTolerances();
    const double tu = tol.CompAcc() * job.uRange, tv = tol.CompAcc() * job.vRange;
    const double chord = std::min(job.uRange, job.vRange);
    for (const auto& piece : pieces) {
        if (!piece || !piece->ValidP())
            return false;
        std::vector<double> ts;
        KxCrvSampleParams(*piece, 1.8f, chord, 4, &ts);
        std::vector<double> pts, tans;
        for (double t : ts) {
            double e[6];
            if (piece->EvalDerivs(t, 1, e, false, false) != 0)
                return false;
            double q[2], dq[2];
            if (!MapCoord(job.uMapper, job.uScale, job.uBase, e[0], e[3], q[0], dq[0]) ||
                !MapCoord(job.vMapper, 1.0, 0.0, e[1], e[4], q[1], dq[1]))
                return false;
            pts.insert(pts.end(), q, q + 2);
            tans.insert(tans.end(), dq, dq + 2);
        }
        const int n = static_cast<int>(pts.size() / 2);
        if (n < 2)
            return false;
        // Tangents without length take the direction of the neighbouring chord.
        for (int i = 0; i < n; ++i) {
            double* d = &tans[2 * i];
            double l = std::hypot(d[0] / job.uRange, d[1] / job.vRange);
            if (!(l > 1e-12) || !std::isfinite(l)) {
                const int a = i + 1 < n ? i : i - 1;
                d[0] = pts[2 * a + 2] - pts[2 * a];
                d[1] = pts[2 * a + 3] - pts[2 * a + 1];
            }
            l = std::hypot(d[0], d[1]);
            if (!(l > 0.0) || !std::isfinite(l))
                return false;
            d[0] /= l, d[1] /= l;
        }
        std::vector<int> starts{0, n};
        if (job.seamCoord >= 0)
            starts = KxSplitAtAngleSeam(pts, tans, job.seamCoord, job.seamLo, job.seamHi);
        if (job.uSeam && job.seamCoord != 0) {
            // Each run cut again at the seam of the first coordinate.
            std::vector<double> np, nt;
            std::vector<int> ns{0};
            for (size_t s = 0; s + 1 < starts.size(); ++s) {
                const size_t a = 2 * static_cast<size_t>(starts[s]),
                             b = 2 * static_cast<size_t>(starts[s + 1]);
                std::vector<double> rp(pts.begin() + a, pts.begin() + b),
                    rt(tans.begin() + a, tans.begin() + b);
                const std::vector<int> rs = KxSplitAtAngleSeam(rp, rt, 0, job.uSeamLo, job.uSeamHi);
                const int base = static_cast<int>(np.size() / 2);
                for (size_t k = 1; k < rs.size(); ++k)
                    ns.push_back(base + rs[k]);
                np.insert(np.end(), rp.begin(), rp.end());
                nt.insert(nt.end(), rt.begin(), rt.end());
            }
            pts.swap(np);
            tans.swap(nt);
            starts.swap(ns);
        }
        for (size_t s = 0; s + 1 < starts.size(); ++s) {
            const int a = starts[s], count = starts[s + 1] - a;
            if (count < 2)
                continue;
            double len = 0.0;
            for (int i = a + 1; i < a + count; ++i)
                len += std::hypot((pts[2 * i] - pts[2 * i - 2]) / job.uRange,
                                  (pts[2 * i + 1] - pts[2 * i - 1]) / job.vRange);
            if (!(len > tol.CompAcc()))
                continue; // a bit of curve on the seam itself
            KxrPTR<KxgeomBSPLcrv> fit(KxFitQuadBspl2D(&pts[2 * static_cast<size_t>(a)],
                                                      &tans[2 * static_cast<size_t>(a)], nullptr, count, tu,
                                                      tv, tol));
            if (!fit || !fit->ValidP())
                return false;
            // The fit ends on the seam exactly where the samples do.
            out.push_back(std::move(fit));
        }
    }
    return true;
}

// A curve entity, a composite member by member (points passed over, nested composites in turn;
// corners split and closed members made whole only for a composite of one member).
bool MapEntity(KxigesAent& e, const KxMAPjob& job, bool split, KxigesCRVpieces& out, int depth)
{
    if (depth > kIgesMaxNesting || !e.CrvP())
        return false;
    if (e.type != 102)
        return MapPcrv(static_cast<KxigesAcrv&>(e), job, split, out);
    auto& comp = static_cast<KxigesCOMPOSITEcurve&>(e);
    if (comp.nesting > 0 || !comp.readOk)
        return false;
    KxviewMATRIX m;
    if (KxIgesXformMatrix(comp, m))
        return MapPcrv(comp, job, false, out); // the matrix applies to the members as a whole
    ++comp.nesting;
    const bool one = comp.members.size() == 1;
    bool ok = true;
    for (const auto& member : comp.members) {
        if (!member)
            continue;
        if (member->type == 116)
            continue;
        if (!MapEntity(*member, job, one, out, depth + 1)) {
            ok = false;
            break;
        }
    }
    --comp.nesting;
    return ok;
}

// The arc mapper of a circular arc (frame at its centre) or an elliptic conic arc (frame at
// (0, 0, ZT)), built on the entity's own B-spline; null for any other curve.
std::unique_ptr<KxArcParam> ArcMapper(KxigesAent* e, bool fullIfClosed)
{
    if (!e || (e->type != 100 && e->type != 104) || !e->readOk)
        return nullptr;
    KxframeREC f{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double ratio = 1.0;
    if (e->type == 100) {
        std::copy_n(static_cast<KxigesCIRCULARarc*>(e)->centre, 3, f.origin);
    } else {
        auto* conic = static_cast<KxigesCONICarc*>(e);
        if (conic->ConicType() != 1)
            return nullptr;
        const double A = conic->coef[0], C = conic->coef[2], F = conic->coef[5];
        ratio = std::sqrt(std::abs(F / A)) / std::sqrt(std::abs(F / C));
        f.origin[2] = conic->start[2];
    }
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        crv = static_cast<KxigesAcrv*>(e)->ToBsplCrv(false, true, nullptr, fullIfClosed);
    } catch (const std::exception&) { // refused by the validity check
        return nullptr;
    }
    if (!crv)
        return nullptr;
    auto m = std::make_unique<KxArcParam>(*crv, f, ratio);
    return m->ValidP() ? std::move(m) : nullptr;
}

// The inverse of a matrix; false when it is singular.
bool Inverse(const KxviewMATRIX& m, KxviewMATRIX& inv)
{
    double b[16];
    KxIdentityMatrix(4, b);
    if (!KxInvertMatrix(4, m.m, 4, b))
        return false;
    std::copy_n(b, 16, inv.m);
    inv.kind = KxviewMATRIX::KIND_UNKNOWN;
    return true;
}

// The parallel of the revolution through the control point of the first generatrix row farthest
// from the axis (A, unit d), in the entity's definition space (toDef: model space into it, or
// null); null when every point lies within 1e-6 of the axis.
KxrPTR<KxgeomBSPLcrv> RevolveParallel(const KxgeomBSPLsrf& srf, const double* A, const double* d,
                                      const KxviewMATRIX* toDef)
{
    const int nu = srf.Knots(0).n, nv = srf.Knots(1).n;
    const auto defPt = [&](int i, int j, double* p, double& w) {
        srf.GetCtlpt(i, j, p);
        w = srf.NonrationalP() ? 1.0 : srf.Ctlpt(i, j)[3];
        if (toDef)
            toDef->XformPt(p);
    };
    int best = -1;
    double far = 0.0;
    for (int i = 0; i <= nu; ++i) {
        double p[3], w, dist = 0.0;
        defPt(i, 0, p, w);
        KxPtLineDistance(A, d, p, &dist, nullptr, nullptr);
        if (dist > far)
            far = dist, best = i;
    }
    if (best < 0 || !(far >= 1e-6))
        return {};
    auto par = KxMakeRef<KxgeomBSPLcrv>(nv, srf.Knots(1).degree, srf.NonrationalP(), false,
                                        std::vector<double>{}, KxgeomBSPLcrv::FORM_CIRCLE);
    KxgeomBSPLcrv::KnotEDIT(*par).Record().CopyKnotValues(srf.Knots(1));
    for (int j = 0; j <= nv; ++j) {
        double p[3], w;
        defPt(best, j, p, w);
        double* q = par->Ctlpt(j);
        for (int k = 0; k < 3; ++k)
            q[k] = srf.NonrationalP() ? p[k] : p[k] * w;
        if (!srf.NonrationalP())
            q[3] = w;
    }
    return par->ValidP() ? par : KxrPTR<KxgeomBSPLcrv>{};
}

} // namespace

std::vector<int> KxSplitAtAngleSeam(std::vector<double>& pts, std::vector<double>& tans, int k, double lo,
                                    double hi)
{
    const int n = static_cast<int>(pts.size() / 2);
    const double half = 0.5 * (hi - lo);
    std::vector<int> starts{0};
    bool crossing = false;
    for (int i = 1; i < n && !crossing; ++i)
        crossing = std::abs(pts[2 * i + k] - pts[2 * i - 2 + k]) > half;
    if (!crossing) {
        starts.push_back(n);
        return starts;
    }
    std::vector<double> np, nt;
    const auto put = [&](const double* p, const double* t) {
        np.insert(np.end(), p, p + 2);
        nt.insert(nt.end(), t, t + 2);
    };
    put(&pts[0], &tans[0]);
    for (int i = 1; i < n; ++i) {
        const double* a = &pts[2 * i - 2];
        const double* b = &pts[2 * i];
        const double* tb = &tans[2 * i];
        if (std::abs(b[k] - a[k]) <= half) {
            put(b, tb);
            continue;
        }
        // Upwards past the top (a near hi, b near lo) or downwards past the bottom.
        const bool up = a[k] > b[k];
        const double endA = up ? hi : lo, endB = up ? lo : hi;
        const double da = std::abs(endA - a[k]), db = std::abs(b[k] - endB);
        const int o = 1 - k;
        const double* ta = &tans[2 * i - 2];
        double c[2];
        double onB[2] = {b[0], b[1]};
        if (db < 1e-4)
            onB[k] = endB;
        if (da < 1e-4) {
            // The last point is the seam point itself.
            np[np.size() - 2 + k] = endA;
            starts.push_back(static_cast<int>(np.size() / 2));
            c[k] = endB, c[o] = a[o];
            put(c, ta);
        } else if (db < 1e-4) {
            // The next point is the seam point itself.
            c[k] = endA, c[o] = b[o];
            put(c, tb);
            starts.push_back(static_cast<int>(np.size() / 2));
        } else {
            c[k] = endA, c[o] = a[o] + (b[o] - a[o]) * da / (da + db);
            put(c, ta);
            starts.push_back(static_cast<int>(np.size() / 2));
            c[k] = endB;
            put(c, tb);
        }
        put(onB, tb);
    }
    starts.push_back(static_cast<int>(np.size() / 2));
    pts.swap(np);
    tans.swap(nt);
    return starts;
}

// An arc entity whose start and end points meet (a whole circle or ellipse).
static bool ClosedArcP(KxigesAent& arc)
{
    if (!arc.CrvP())
        return false;
    auto* c = static_cast<KxigesAcrv*>(&arc);
    double s[3] = {0, 0, 0}, e[3] = {0, 0, 0};
    c->StartPt(s);
    c->EndPt(e);
    return std::abs(s[0] - e[0]) <= kMinSize && std::abs(s[1] - e[1]) <= kMinSize;
}

bool KxMapPcrvToRevolution(KxigesSURFACEofREVOLUTION& surface, KxigesAent& pcurve, const KxgeomBSPLsrf& srf,
                           KxigesCRVpieces& out)
{
    double A[3], d[3];
    if (!pcurve.CrvP() || !surface.GetAxis(A, d) || !surface.generatrix)
        return false;
    KxviewMATRIX m, inv;
    const bool hasMatrix = KxIgesXformMatrix(surface, m);
    if (hasMatrix && !Inverse(m, inv))
        return false;
    KxrPTR<KxgeomBSPLcrv> parallel = RevolveParallel(srf, A, d, hasMatrix ? &inv : nullptr);
    if (!parallel)
        return false;
    // The angle frame: the parallel's start turned back by the start angle.
    double P[3];
    parallel->StartPt(P);
    const KxviewMATRIX back(A, d, -surface.startAngle);
    back.XformPt(P);
    KxframeREC f{};
    double foot[3], dist = 0.0;
    KxPtLineDistance(A, d, P, &dist, nullptr, foot);
    std::copy_n(foot, 3, f.origin);
    double x[3];
    KxSubVectors(x, P, foot, 3);
    if (KxNormalize(f.xAxis, x, 3) != 0)
        return false;
    std::copy_n(d, 3, f.zAxis);
    KxCrossProduct(f.yAxis, d, f.xAxis);
    const KxArcParam angle(*parallel, f, 1.0);
    if (!angle.ValidP())
        return false;
    std::unique_ptr<KxArcParam> gen;
    if (surface.generatrix->type == 100 || surface.generatrix->type == 104) {
        gen = ArcMapper(surface.generatrix, true);
        if (!gen)
            return false;
    }
    Kxtolerances& tol = KxGetTolerances();
    const KxtolPARAMscope param(tol, srf.MaxParamRange());
    KxMAPjob job;
    job.uMapper = gen.get();
    job.vMapper = &angle;
    job.seamCoord = 1;
    job.seamLo = angle.FirstParam();
    job.seamHi = angle.LastParam();
    job.uRange = std::max(srf.RangeEnd(0) - srf.RangeStart(0), kMinSize);
    job.vRange = std::max(srf.RangeEnd(1) - srf.RangeStart(1), kMinSize);
    // The seam cuts only a full turn.
    if (job.seamHi - job.seamLo < kTwoPi - 1e-5)
        job.seamCoord = -1;
    // A whole circle as generatrix (a torus) has a seam across the turn as well.
    if (gen && ClosedArcP(*surface.generatrix)) {
        job.uSeam = true;
        job.uSeamLo = gen->FirstParam();
        job.uSeamHi = gen->LastParam();
    }
    const size_t first = out.size();
    if (MapEntity(pcurve, job, true, out, 0))
        return true;
    out.resize(first);
    if (!gen)
        return false;
    // Some writers count the generatrix arc's parameter from its start: try so.
    gen->Rebase();
    if (MapEntity(pcurve, job, true, out, 0))
        return true;
    out.resize(first);
    return false;
}

bool KxMapPcrvToTabCyl(KxigesTABULATEDcylinder& surface, KxigesAent& pcurve, const KxgeomBSPLsrf& srf,
                       KxigesCRVpieces& out)
{
    if (!pcurve.CrvP())
        return false;
    std::unique_ptr<KxArcParam> dir = ArcMapper(surface.directrix, false);
    if (!dir)
        return false;
    auto* d = static_cast<KxigesAcrv*>(surface.directrix);
    double s[3] = {0, 0, 0}, e[3] = {0, 0, 0};
    d->StartPt(s);
    d->EndPt(e);
    const bool closed = std::abs(s[0] - e[0]) <= kMinSize && std::abs(s[1] - e[1]) <= kMinSize;
    Kxtolerances& tol = KxGetTolerances();
    const KxtolPARAMscope param(tol, srf.MaxParamRange());
    KxMAPjob job;
    job.uMapper = dir.get();
    job.uBase = dir->FirstParam();
    job.uScale = dir->LastParam() - dir->FirstParam();
    job.seamCoord = closed ? 0 : -1;
    job.seamLo = dir->FirstParam();
    job.seamHi = dir->LastParam();
    job.uRange = std::max(srf.RangeEnd(0) - srf.RangeStart(0), kMinSize);
    job.vRange = std::max(srf.RangeEnd(1) - srf.RangeStart(1), kMinSize);
    const size_t first = out.size();
    if (MapEntity(pcurve, job, true, out, 0))
        return true;
    out.resize(first);
    return false;
}

// A polynomial cubic in the plane as quadratic Bezier spans over the same parameters, C0 where the
// cubic's spans meet and where a span is halved: each quadratic keeps the cubic span's ends, its
// middle control point is the mean of the points its two end tangents give, and a span is halved
// until the bound on the distance between the two at one parameter (sqrt(3) / 36 of the cubic's
// third difference) is within tolU, tolV. Null for a curve of another kind.
KxrPTR<KxgeomBSPLcrv> KxigesQuadraticOfCubic(const KxgeomBSPLcrv& cubic, double tolU, double tolV)
{
    if (cubic.Degree() != 3 || !cubic.NonrationalP())
        return {};
    const KxrPTR<KxgeomBSPLcrv> bez = cubic.ToBezierChain();
    if (!bez || bez->Degree() != 3 || bez->N() % 3 != 0)
        return {};
    struct SPAN {
        double t0, t1;
        double q[3][2];
    };
    std::vector<SPAN> spans;
    constexpr int kMaxDepth = 12;
    const double bound = std::sqrt(3.0) / 36.0;
    const auto split = [&](auto&& self, const double(&p)[4][2], double t0, double t1, int depth) -> bool {
        double d[2];
        for (int k = 0; k < 2; ++k)
            d[k] = p[3][k] - 3.0 * p[2][k] + 3.0 * p[1][k] - p[0][k];
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]))
            return false;
        if (bound * std::fabs(d[0]) <= tolU && bound * std::fabs(d[1]) <= tolV) {
            SPAN sp{t0, t1, {}};
            for (int k = 0; k < 2; ++k) {
                sp.q[0][k] = p[0][k];
                sp.q[1][k] = 0.25 * (3.0 * (p[1][k] + p[2][k]) - p[0][k] - p[3][k]);
                sp.q[2][k] = p[3][k];
            }
            spans.push_back(sp);
            return true;
        }
        if (depth >= kMaxDepth)
            return false;
        double l[4][2], r[4][2];
        for (int k = 0; k < 2; ++k) {
            const double a = 0.5 * (p[0][k] + p[1][k]), b = 0.5 * (p[1][k] + p[2][k]),
                         c = 0.5 * (p[2][k] + p[3][k]);
            const double ab = 0.5 * (a + b), bc = 0.5 * (b + c), m = 0.5 * (ab + bc);
            l[0][k] = p[0][k], l[1][k] = a, l[2][k] = ab, l[3][k] = m;
            r[0][k] = m, r[1][k] = bc, r[2][k] = c, r[3][k] = p[3][k];
        }
        const double tm = 0.5 * (t0 + t1);
        return self(self, l, t0, tm, depth + 1) && self(self, r, tm, t1, depth + 1);
    };
    const KxbsplKNOTS& kn = bez->Knots();
    for (int i = 0; i + 3 <= bez->N(); i += 3) {
        double p[4][2];
        for (int j = 0; j < 4; ++j) {
            double q[3] = {0, 0, 0};
            bez->GetCtlpt(i + j, q);
            p[j][0] = q[0];
            p[j][1] = q[1];
        }
        const double t0 = kn.knots[i + 3], t1 = kn.knots[i + 4];
        if (!(t1 > t0) || !split(split, p, t0, t1, 0))
            return {};
    }
    if (spans.empty())
        return {};
    const int n = 2 * static_cast<int>(spans.size());
    if (KxgeomBSPLcrv::BlockSize(n, 2, 2) == 0)
        return {};
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(n, 2, true, true, {}, KxgeomBSPLcrv::FORM_GENERAL));
    {
        KxgeomBSPLcrv::KnotEDIT edit(*out);
        const std::span<double> k = edit.Values();
        k[0] = k[1] = k[2] = spans.front().t0;
        for (size_t i = 1; i < spans.size(); ++i)
            k[2 * i + 1] = k[2 * i + 2] = spans[i].t0;
        k[k.size() - 1] = k[k.size() - 2] = k[k.size() - 3] = spans.back().t1;
    }
    for (size_t i = 0; i < spans.size(); ++i)
        for (int j = (i == 0 ? 0 : 1); j < 3; ++j) {
            double* q = out->Ctlpt(static_cast<int>(2 * i) + j);
            q[0] = spans[i].q[j][0];
            q[1] = spans[i].q[j][1];
        }
    out->ClearCaches(true);
    out->ClearBreakpoints();
    return out->ValidP() ? out : KxrPTR<KxgeomBSPLcrv>{};
}
