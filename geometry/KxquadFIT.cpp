// Rational quadratic fitting of 2D point sequences.
#include "geometry/KxquadFIT.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Fits a run of 2D points with end tangents by a chain of quadratic pieces, returned as one
// B-spline curve. From each start point a bisection looks for a far point that a single piece can
// reach; the run up to it is classed as degenerate, straight or arc, tested against the points
// between and, where given, a surface, then committed. Classify leaves the chord and tangent apex
// in shared members that the weight fit and the surface test read, so it must run before them.
// Once the chain is complete, joints are smoothed, strongly turning arcs are halved, and the curve
// is built.
constexpr double kWeightTol = 1e-5;
constexpr double kMinSize = 1e-10;
// Sets floors on parameter widths: 50 times this for the even-growth test of a straight run, 1000
// times this for the length of a lone piece without parameters.
constexpr double kKnotTol = 1e-8;
// The middle weight of a circular arc of a quarter turn: a piece whose middle weight is lower
// (an arc turning further) runs very unevenly in its parameter and is split at its middle.
constexpr double kQuarterTurnWeight = 0.70710678118654752;

// kNotOne means that no single piece suits the run, which is acceptable only when there are no
// points between its ends. kDegenerate is a run whose ends coincide within tolerance; it normally
// moves the previous piece's end instead of adding a piece.
enum PieceClass : int { kNotOne = 0, kDegenerate = 1, kStraight = 2, kArc = 3 };

double Cross(const double* a, const double* b)
{
    return a[0] * b[1] - a[1] * b[0];
}

// A piece waiting to be committed: its middle control points (x, y, w) and end
// points, one or more (straight runs split by their parameters), with the indexes
// of the points their ends stand for.
struct Pending {
    int cls = kNotOne;
    std::vector<double> mids; // x, y, w per piece
    std::vector<double> ends; // x, y per piece
    std::vector<int> endIdx;  // point index of each piece end
};

// Holds the state of one fit. The points, tangents, parameters and surface check are borrowed
// pointers, so they must outlive Run. Tangents are used as unit vectors: their dot product is
// compared with a fixed limit and they are scaled by chord length.
class Fitter
{
  public:
    Fitter(const double* pts, const double* tan, const double* params, int n, double tx, double ty,
           Kxtolerances& tol, const KxquadSRFcheck* check)
        : p_(pts), tan_(tan), q_(params), n_(n), tx_(tx), ty_(ty), tol_(tol), check_(check)
    {
    }

    KxgeomBSPLcrv* Run();

  private:
    const double* P(int i) const { return p_ + 2 * i; }
    const double* T(int i) const { return tan_ + 2 * i; }
    // A box test, each axis against its own tolerance, because the two parameter directions may
    // have different scales. The factor f widens both.
    bool Within(const double* a, const double* b, double f) const
    {
        return std::fabs(a[0] - b[0]) <= f * tx_ && std::fabs(a[1] - b[1]) <= f * ty_;
    }
    // The tolerance measured across a unit direction: the half-width, normal to dir, of the
    // ellipse with half-axes tx_ and ty_. With tx_ 0.01 and ty_ 0.04 a horizontal direction (1, 0)
    // gives 0.04, a vertical one 0.01. A dir that is not of unit length scales the result.
    double Across(const double* dir) const
    {
        return std::sqrt((tx_ * dir[1]) * (tx_ * dir[1]) + (ty_ * dir[0]) * (ty_ * dir[0]));
    }
    double PolyLength(int a, int b) const
    {
        double s = 0.0;
        for (int i = a; i < b; ++i)
            s += std::sqrt(KxSqrDistance(P(i), P(i + 1), 2));
        return s;
    }
    const double* P3(int i) const { return check_->pts3d + 3 * i; }
    bool Near3(int a, int b, double f) const
    {
        return KxSqrDistance(P3(a), P3(b), 3) <= (f * check_->e3) * (f * check_->e3);
    }
    // Compares the surface at uv with the given 3D point i, so that a small error in parameter
    // space is judged by its effect in space. Callers must have tested check_ and its surface
    // first.
    bool SrfNear(const double* uv, int i) const
    {
        double S[3];
        check_->srf->EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
        return KxSqrDistance(S, P3(i), 3) <= check_->e3 * check_->e3;
    }

    // A chord of zero length gets the direction (1, 0), so that later projections on U_ stay
    // finite; callers that divide by L_ must rule out zero themselves.
    void SetChord(int t, int m)
    {
        S_[0] = P(t)[0], S_[1] = P(t)[1];
        E_[0] = P(m)[0], E_[1] = P(m)[1];
        const double d[2] = {E_[0] - S_[0], E_[1] - S_[1]};
        L_ = std::hypot(d[0], d[1]);
        if (L_ > 0.0)
            U_[0] = d[0] / L_, U_[1] = d[1] / L_;
        else
            U_[0] = 1, U_[1] = 0;
    }

    int Classify(int t, int m);
    bool StraightRun(int t, int m, double f, Pending& out);
    bool NearMidpoint(int t, int m);
    bool WeightFit(int t, int m, double& w);
    bool ArcOnSurface(int t, int m, double w);
    bool EndPasses(int t, int m, Pending& out);
    void Commit(int t, int lo, const Pending& pc);
    void AppendPiece(double mx, double my, double w, const double* end, double bp);
    void SplitLongArcs();
    // Without parameters the breakpoint is the last one plus the polygon length from from to to,
    // so it depends on bps_ as it stands: pieces must be added in order, and the value taken
    // before the new one is pushed.
    double Breakpoint(int from, int to) const { return q_ ? q_[to] : bps_.back() + PolyLength(from, to); }

    const double* p_;
    const double* tan_;
    const double* q_;
    int n_;
    double tx_, ty_;
    Kxtolerances& tol_;
    const KxquadSRFcheck* check_;

    // Start, end, apex, unit direction and length of the current chord. Every trial overwrites
    // them, so they describe the last run tried, not the last one committed.
    double S_[2] = {0, 0}, E_[2] = {0, 0}, M_[2] = {0, 0}, U_[2] = {1, 0}, L_ = 0;
    // prevClass_ is -1 when no degenerate run is open; runStart_ is the point where the current
    // row of degenerate pieces began.
    int prevClass_ = -1, runStart_ = 0;

    std::vector<double> ctl_; // x w, y w, w per control point
    // One more entry than there are pieces; entries j and j + 1 bound piece j.
    std::vector<double> bps_;
    int pieces_ = 0;
};

// Sets the chord and M_, the control point between the ends, and picks the class from where the
// end tangents meet. The order matters: coinciding ends are dealt with first, since their chord
// gives no usable direction.
int Fitter::Classify(int t, int m)
{
    SetChord(t, m);
    const int k = m - t - 1;
    const double *tS = T(t), *tE = T(m);
    if (Within(S_, E_, 1.0)) {
        bool near = true;
        // Ends that meet in parameter space may still bound a long path in 3D, so the ends and a
        // halfway point must also be close there. With three points between, that halfway point is
        // t + 2.
        if (check_ && check_->srf)
            near = Near3(t, m, 20.0) && Near3(t + k / 2 + 1, t, 20.0);
        const bool same = std::fabs(S_[0] - E_[0]) <= kMinSize && std::fabs(S_[1] - E_[1]) <= kMinSize;
        // Ends that differ must also have tangents less than 60 degrees apart (dot product above
        // 0.5), so that a small loop or turn-back is not taken for a point.
        if (near && (same || KxDotProduct(tS, tE, 2) > 0.5)) {
            M_[0] = 0.5 * (S_[0] + E_[0]);
            M_[1] = 0.5 * (S_[1] + E_[1]);
            return kDegenerate;
        }
    }
    double X[2];
    if (L_ <= 0.0 || KxLineLineIntersect2d(S_, tS, E_, tE, false, X, nullptr, nullptr, 5e-6) != 0) {
        M_[0] = 0.5 * (S_[0] + E_[0]);
        M_[1] = 0.5 * (S_[1] + E_[1]);
        return L_ <= 0.0 ? kDegenerate : kStraight;
    }
    M_[0] = X[0];
    M_[1] = X[1];
    const double MS[2] = {M_[0] - S_[0], M_[1] - S_[1]};
    const double b = KxDotProduct(MS, U_, 2);
    // The apex must project into the middle 80 percent of the chord: with a chord of 10, between 1
    // and 9. Nearer to an end, the piece would be too lopsided.
    if (b < 0.1 * L_ || b > 0.9 * L_)
        return kNotOne;
    const double h = Cross(U_, MS);
    const double o = Across(U_);
    for (int i = t + 1; i < m; ++i) {
        const double d[2] = {P(i)[0] - S_[0], P(i)[1] - S_[1]};
        const double c = Cross(U_, d);
        // h is the signed height of the apex over the chord, so a negative product puts the point
        // on the other side; the tolerance o keeps noise about the chord from counting.
        if (c * h < 0.0 && std::fabs(c) > o)
            return kNotOne; // an S-shaped run
    }
    return std::fabs(h) < o ? kStraight : kArc;
}

// Tests the points between against the chord with the tolerance times f, and on success fills out
// with one or more collinear pieces. On failure out is left as it was, but the chord members have
// been set.
bool Fitter::StraightRun(int t, int m, double f, Pending& out)
{
    SetChord(t, m);
    const double o = Across(U_);
    for (int i = t + 1; i < m; ++i) {
        // Points close to an end pass at once, as noise may put them slightly before the start or
        // past the end, which the range test below would refuse.
        if (Within(P(i), S_, f) || Within(P(i), E_, f))
            continue;
        const double d[2] = {P(i)[0] - S_[0], P(i)[1] - S_[1]};
        const double s = KxDotProduct(d, U_, 2);
        if (s < 0.0 || s > L_ || std::fabs(Cross(U_, d)) > f * o)
            return false;
    }
    if (check_ && check_->srf && m - t >= 2) {
        const int mid = t + (m - t) / 2;
        double foot[2], s = 0, dist = 0;
        KxPtLineDistance2d(S_, U_, P(mid), &dist, &s, foot);
        if (!SrfNear(foot, mid))
            return false;
    }
    out.cls = kStraight;
    out.mids.clear();
    out.ends.clear();
    out.endIdx.clear();
    // With parameters, a new piece wherever the parameters stop growing evenly along the chord.
    std::vector<int> splits;
    if (q_) {
        // Close to the end of the chord the distances are mostly noise, so their ratio cannot
        // predict a parameter; such points start no new piece.
        const double near = 10.0 * std::sqrt((U_[0] * tx_) * (U_[0] * tx_) + (U_[1] * ty_) * (U_[1] * ty_));
        const double ptol = std::max(0.075 * (q_[m] - q_[t]), 50.0 * kKnotTol);
        int start = t;
        for (int j = t + 1; j < m; ++j) {
            const double ds = std::sqrt(KxSqrDistance(P(start), E_, 2));
            const double dj = std::sqrt(KxSqrDistance(P(j), E_, 2));
            if (ds < near || dj < near)
                continue;
            // The parameter expected at j if it grew evenly from start to m. With parameters 0 to
            // 10 over a distance of 10, a point 6 from the end should have 4; if it has 5, the
            // difference exceeds the allowed 0.75 and a piece ends there.
            const double qi = q_[start] + (q_[m] - q_[start]) * (ds - dj) / ds;
            if (std::fabs(qi - q_[j]) < ptol)
                continue;
            splits.push_back(j);
            start = j;
        }
    }
    splits.push_back(m);
    double prev[2] = {S_[0], S_[1]};
    for (const int j : splits) {
        double end[2];
        if (j == m) {
            end[0] = E_[0], end[1] = E_[1];
        } else {
            double s = 0, dist = 0;
            // Split points are projected on the chord, so the pieces stay on one line.
            KxPtLineDistance2d(S_, U_, P(j), &dist, &s, end);
        }
        // A middle control point halfway between the ends with weight 1 makes the quadratic run
        // linearly in its parameter, which the split test above relies on.
        out.mids.insert(out.mids.end(), {0.5 * (prev[0] + end[0]), 0.5 * (prev[1] + end[1]), 1.0});
        out.ends.insert(out.ends.end(), {end[0], end[1]});
        out.endIdx.push_back(j);
        prev[0] = end[0], prev[1] = end[1];
    }
    return true;
}

bool Fitter::NearMidpoint(int t, int m)
{
    const double mid[2] = {0.5 * (P(t)[0] + P(m)[0]), 0.5 * (P(t)[1] + P(m)[1])};
    for (int i = t + 1; i < m; ++i)
        if (!Within(P(i), mid, 10.0))
            return false;
    if (check_ && check_->srf) {
        const int k = m - t - 1;
        if (!Near3(t, m, 20.0) || !Near3(t + k / 2 + 1, t, 20.0))
            return false;
    }
    return true;
}

// The shape value of a point Q seen from M across the chord, with the tolerance c
// along the direction from M to Q; sign -1: the lower form, 1 the upper, 0 exact.
bool ShapeValue(const double* S, const double* U, double L, const double* M, const double* Q, double c,
                int sign, double& value)
{
    // For a conic piece with end weights 1 and middle weight w the value is 2w / L at each of its
    // points, so one number can be compared along the run. Take S (0, 0), E (2, 0), M (1, 1) and Q
    // 0.4142 above the chord's middle: f is 1, e is 0.5858, the value 0.7071, and w = 0.7071, a
    // quarter circle.
    const double dir[2] = {Q[0] - M[0], Q[1] - M[1]};
    double t1 = 0, t2 = 0, X[2];
    if (KxLineLineIntersect2d(S, U, M, dir, true, X, &t1, &t2, 1e-12) != 0)
        return false;
    const double a = t1;
    // At either end of the chord the square root below would be zero, so a line from M that meets
    // the chord there or outside it gives no value.
    if (!(a > kMinSize && a < L))
        return false;
    const double e = std::hypot(dir[0], dir[1]);
    const double f = std::hypot(M[0] - X[0], M[1] - X[1]);
    // Taking c off the distance (sign -1) raises the value, and adding it lowers it; the two forms
    // bound the weights that pass within c of Q.
    const double den = e + sign * c;
    if (!(den > 0.0))
        return false;
    value = (f / den - 1.0) / std::sqrt((L - a) * a);
    return true;
}

// Narrows an interval of shape values point by point and takes a weight from what remains. It
// fails when a point lies outside the end tangents or the intervals have no common part. Needs S_,
// E_, M_, U_ and L_ from Classify, with L_ above zero.
bool Fitter::WeightFit(int t, int m, double& w)
{
    // As weights these limits are 50 and 0.02. Their geometric mean is 1, so a run whose points
    // give no bound gets a plain parabola.
    const double defUpper = 100.0 / L_, defLower = 0.04 / L_;
    double runUpper = defUpper, runLower = defLower;
    const double *tS = T(t), *tE = T(m);
    // The sense of the turn from start to end tangent, so that the inner side counts as positive
    // for left and right turns alike.
    const double s = Cross(tS, tE) >= 0.0 ? 1.0 : -1.0;
    const double hs = Across(tS), he = Across(tE);
    for (int i = t + 1; i < m; ++i) {
        const double* Q = P(i);
        const double dS[2] = {Q[0] - S_[0], Q[1] - S_[1]};
        const double dE[2] = {Q[0] - E_[0], Q[1] - E_[1]};
        const double sideS = s * Cross(tS, dS), sideE = s * Cross(tE, dE);
        if (sideS < -hs || sideE < -he)
            return false;
        const double dq[2] = {Q[0] - M_[0], Q[1] - M_[1]};
        const double e = std::hypot(dq[0], dq[1]);
        double up = defUpper, low = defLower;
        if (e > 0.0) {
            const double qd[2] = {dq[0] / e, dq[1] / e};
            const double c = std::sqrt((tx_ * qd[0]) * (tx_ * qd[0]) + (ty_ * qd[1]) * (ty_ * qd[1]));
            double v = 0.0;
            // With Q within c of M the reduced distance would not be positive, so there is no
            // upper bound from this point.
            if (e > c && ShapeValue(S_, U_, L_, M_, Q, c, -1, v))
                up = v;
            if (ShapeValue(S_, U_, L_, M_, Q, c, 1, v))
                low = v;
        }
        // Only a point that would tighten the interval needs the costlier tangent test. That test
        // can only widen the point's own bounds, taking in the weights reached by moving Q
        // sideways within its tolerance circle.
        if (up < runUpper || low > runLower) {
            const bool endLine = sideE / std::max(he, DBL_MIN) > sideS / std::max(hs, DBL_MIN);
            const double* Tp = endLine ? E_ : S_;
            const double r = endLine ? he : hs;
            double T1[2], T2[2];
            if (KxCircleTangentPts2d(Q, r, Tp, T1, T2) != 0)
                continue; // the tangent point lies within the tolerance circle: no bound
            double v1 = 0, v2 = 0;
            const bool ok1 = ShapeValue(S_, U_, L_, M_, T1, 0.0, 0, v1);
            const bool ok2 = ShapeValue(S_, U_, L_, M_, T2, 0.0, 0, v2);
            if (ok1 && ok2) {
                up = std::max(up, std::max(v1, v2));
                low = std::min(low, std::min(v1, v2));
            } else if (ok1 || ok2) {
                const double v = ok1 ? v1 : v2;
                up = std::max(up, v);
                low = std::min(low, v);
            }
        }
        runUpper = std::min(runUpper, up);
        runLower = std::max(runLower, low);
        // The bounds only tighten from here on, so no later point could make the interval valid
        // again.
        if (runLower > runUpper)
            return false;
    }
    // Turns shape values into weights, w = value times L / 2. The geometric mean is used if it
    // lies from 0.1 to 10; otherwise the bound inside that range is averaged with the limit.
    // Bounds 4 and 50 give a mean of 14.1, so w becomes sqrt(10 * 4) = 6.3.
    const double tu = 0.5 * L_ * runUpper, tl = 0.5 * L_ * runLower;
    auto in = [](double x) { return x >= 0.1 && x <= 10.0; };
    if (in(std::sqrt(tu * tl)) && tu * tl >= 0.0)
        w = std::sqrt(tu * tl);
    else if (in(tl))
        w = std::sqrt(10.0 * tl);
    else if (in(tu))
        w = std::sqrt(0.1 * tu);
    else
        return false;
    return true;
}

// Tests only the run's middle point: it is projected on the arc, starting from its share of the
// parameter range, and the surface there must be near the 3D point. A failed projection does not
// refuse the piece.
bool Fitter::ArcOnSurface(int t, int m, double w)
{
    if (!(check_ && check_->srf && q_) || m - t < 2)
        return true;
    // The piece as a rational quadratic Bezier on [0, 1].
    const double pts[9] = {S_[0], S_[1], 1.0, M_[0] * w, M_[1] * w, w, E_[0], E_[1], 1.0};
    KxrPTR<KxgeomBSPLcrv> arc(new KxgeomBSPLcrv(2, 2, false, true, {}, 0));
    {
        KxgeomBSPLcrv::KnotEDIT k(*arc);
        for (int i = 0; i < 3; ++i) {
            k[i] = 0.0;
            k[i + 3] = 1.0;
        }
    }
    std::copy(pts, pts + 9, arc->Ctlpts());
    const int mid = t + (m - t) / 2;
    const double target[3] = {P(mid)[0], P(mid)[1], 0.0};
    double x = (q_[mid] - q_[t]) / std::max(q_[m] - q_[t], DBL_MIN), foot[3], dist = DBL_MAX;
    if (KxProjectPtToCrvFrom(*arc, target, x, foot, dist, tol_) != 0)
        return true;
    return SrfNear(foot, mid);
}

// Tells whether one piece can run from t to m and fills out for Commit. Neighbouring points pass
// in every class, as there is nothing between them to test; this guarantees that the search in Run
// moves forward.
bool Fitter::EndPasses(int t, int m, Pending& out)
{
    const int k = m - t - 1;
    const int cls = Classify(t, m);
    out = Pending{};
    out.cls = cls;
    double w = 1.0;
    switch (cls) {
    case kDegenerate:
        for (int i = t + 1; i < m; ++i)
            if (!Within(P(i), M_, 1.0))
                return false;
        if (k > 0)
            M_[0] = P(t + k / 2 + 1)[0], M_[1] = P(t + k / 2 + 1)[1];
        break;
    case kNotOne:
        if (k > 0)
            return false;
        {
            const double MS[2] = {M_[0] - S_[0], M_[1] - S_[1]};
            // The tangents meet at an unusable place, so the control point is set a quarter of the
            // chord along one of them: from the start if the apex lay too near it or before it,
            // else back from the end.
            if (KxDotProduct(MS, U_, 2) < 0.1 * L_)
                M_[0] = S_[0] + 0.25 * L_ * T(t)[0], M_[1] = S_[1] + 0.25 * L_ * T(t)[1];
            else
                M_[0] = E_[0] - 0.25 * L_ * T(m)[0], M_[1] = E_[1] - 0.25 * L_ * T(m)[1];
        }
        break;
    case kStraight:
        // A straight run may yield several pieces, already in out, so this returns past the
        // single-piece code below. If the chord test fails, the run may still pass as a flat arc.
        if (StraightRun(t, m, 1.0, out))
            return true;
        SetChord(t, m);
        Classify(t, m); // M again: the arc fit needs the tangent intersection
        out.cls = kArc;
        [[fallthrough]];
    case kArc:
    default:
        if (k > 0) {
            if (!WeightFit(t, m, w) || !ArcOnSurface(t, m, w))
                return false;
        }
        break;
    }
    out.mids = {M_[0], M_[1], w};
    out.ends = {E_[0], E_[1]};
    out.endIdx = {m};
    return true;
}

// Adds two control points, the middle one homogeneous and the end with weight 1; the piece's start
// is the end of the one before. Hence ctl_ holds 2 * pieces_ + 1 points and piece j starts at
// ctl_[6 * j].
void Fitter::AppendPiece(double mx, double my, double w, const double* end, double bp)
{
    if (std::fabs(w - 1.0) <= kWeightTol)
        w = 1.0;
    ctl_.insert(ctl_.end(), {mx * w, my * w, w, end[0], end[1], 1.0});
    bps_.push_back(bp);
    ++pieces_;
}

void Fitter::Commit(int t, int lo, const Pending& pc)
{
    if (pc.cls == kDegenerate) {
        if (prevClass_ != kDegenerate)
            runStart_ = t;
        prevClass_ = kDegenerate;
        const double* rs = P(runStart_);
        const double* end = P(lo);
        const bool far = std::fabs(end[0] - rs[0]) > tx_ && std::fabs(end[1] - rs[1]) > ty_;
        if (far && runStart_ != t) {
            AppendPiece(0.5 * (rs[0] + end[0]), 0.5 * (rs[1] + end[1]), 1.0, end, Breakpoint(t, lo));
            prevClass_ = -1;
            return;
        }
        // With no piece yet there is no end to move. If the whole run stays that way, Run finds
        // pieces_ at 0 and makes one piece.
        if (pieces_ > 0) {
            // The previous piece now ends where the degenerate one ends.
            const size_t e = ctl_.size() - 3;
            ctl_[e] = end[0];
            ctl_[e + 1] = end[1];
            bps_.back() = Breakpoint(t, lo);
        }
        return;
    }
    prevClass_ = pc.cls;
    int from = t;
    for (size_t i = 0; i < pc.endIdx.size(); ++i) {
        const int to = pc.endIdx[i];
        AppendPiece(pc.mids[3 * i], pc.mids[3 * i + 1], pc.mids[3 * i + 2], &pc.ends[2 * i],
                    Breakpoint(from, to));
        from = to;
    }
}

// Every piece whose middle weight is below that of a quarter-turn arc becomes its two halves, the
// same curve: a conic piece of 163 degrees (weight 0.15) has nearly all its parameter at its ends,
// and a reader that samples it evenly in its parameter cuts across its middle. The halves are
// brought to end weights 1; their middle weight is the square root of (1 + w) / 2.
void Fitter::SplitLongArcs()
{
    // The halves go into new vectors, as a, m and b point into ctl_ while the loop runs.
    std::vector<double> ctl(ctl_.begin(), ctl_.begin() + 3), bps = {bps_[0]};
    for (int j = 0; j < pieces_; ++j) {
        const double* a = &ctl_[size_t(6 * j)];
        const double* m = a + 3; // x w, y w, w
        const double* b = a + 6;
        const double w = m[2];
        // One split is enough: a weight between 0 and 0.7071 gives halves between 0.7071 and
        // 0.924. The weight 0.15 gives 0.758.
        if (w < kQuarterTurnWeight && w > 0.0) {
            const double half = std::sqrt(0.5 * (1.0 + w));
            double left[2], mid[2], right[2];
            for (int k = 0; k < 2; ++k) {
                left[k] = (a[k] + m[k]) / (1.0 + w);
                right[k] = (m[k] + b[k]) / (1.0 + w);
                mid[k] = (a[k] + 2.0 * m[k] + b[k]) / (2.0 * (1.0 + w));
            }
            ctl.insert(ctl.end(), {left[0] * half, left[1] * half, half, mid[0], mid[1], 1.0});
            // The joint between the halves is the curve's point at its middle parameter, so the
            // new breakpoint is the middle of the old interval.
            bps.push_back(0.5 * (bps_[size_t(j)] + bps_[size_t(j) + 1]));
            ctl.insert(ctl.end(), {right[0] * half, right[1] * half, half});
        } else {
            ctl.insert(ctl.end(), m, m + 3);
        }
        ctl.insert(ctl.end(), b, b + 3);
        bps.push_back(bps_[size_t(j) + 1]);
    }
    pieces_ = int(bps.size()) - 1;
    ctl_ = std::move(ctl);
    bps_ = std::move(bps);
}

// Tries the cheapest answers first: one piece for a cluster of points, then a straight run at ten
// times the tolerance, then the search piece by piece. The curve it returns is newly allocated and
// handed to the caller.
KxgeomBSPLcrv* Fitter::Run()
{
    ctl_ = {P(0)[0], P(0)[1], 1.0};
    bps_ = {q_ ? q_[0] : 0.0};
    const int last = n_ - 1;
    bool single = Within(P(0), P(last), 10.0) && NearMidpoint(0, last);
    if (!single) {
        Pending run;
        SetChord(0, last);
        if (!Within(P(0), P(last), 1.0) && StraightRun(0, last, 10.0, run)) {
            Commit(0, last, run);
        } else {
            int t = 0;
            while (t < last) {
                // lo is the farthest end that passed, hi the nearest one that failed. passing
                // keeps the piece for lo, because trial may hold a later failure by the time of
                // the commit.
                int lo = t, hi = last, m = last;
                Pending passing, trial;
                while (true) {
                    if (EndPasses(t, m, trial)) {
                        lo = m;
                        passing = trial;
                        // A piece that covers more than a fifth of the points is taken without
                        // looking for a longer one. With 11 points, if ends 10 and 5 fail and 2
                        // passes, its 3 points exceed 2.2 and the search stops there.
                        if (trial.cls != kDegenerate && m - t + 1 > 0.2 * n_)
                            hi = lo;
                    } else {
                        hi = m;
                    }
                    if (hi - lo < 2) {
                        if (lo == t) { // the neighbour always passes
                            m = t + 1;
                            continue;
                        }
                        break;
                    }
                    m = (lo + hi) / 2;
                }
                Commit(t, lo, passing);
                t = lo;
            }
        }
        single = pieces_ == 0;
    }
    if (single) {
        // Drops all but the start point and its breakpoint, so that the one piece below is the
        // whole curve.
        ctl_.resize(3);
        bps_.resize(1);
        double M[2];
        const double *a = P(0), *b = P(last);
        if (n_ < 3) {
            M[0] = 0.5 * (a[0] + b[0]), M[1] = 0.5 * (a[1] + b[1]);
        } else {
            const double* mid = P(last / 2);
            if (Within(mid, a, 1.0) || Within(mid, b, 1.0))
                M[0] = 0.5 * (a[0] + b[0]), M[1] = 0.5 * (a[1] + b[1]);
            else
                M[0] = mid[0], M[1] = mid[1];
        }
        pieces_ = 0;
        // The floor of 1e-5 keeps the parameter interval from being empty when all points
        // coincide.
        const double bp = q_ ? q_[last] : std::max(PolyLength(0, last), 1000.0 * kKnotTol);
        AppendPiece(M[0], M[1], 1.0, b, bp);
    }
    // Joints: pieces meet with a common tangent.
    for (int j = 1; j < pieces_; ++j) {
        double* J = &ctl_[size_t(3 * (2 * j))];
        const double* a = &ctl_[size_t(3 * (2 * j - 1))];
        const double* b = &ctl_[size_t(3 * (2 * j + 1))];
        const double M1[2] = {a[0] / a[2], a[1] / a[2]}, M2[2] = {b[0] / b[2], b[1] / b[2]};
        const double d[2] = {M2[0] - M1[0], M2[1] - M1[1]};
        // The joint is moved to its foot on the line between the neighbouring control points,
        // which lines up the tangents on both sides. Control points closer than 1e-7 give no line,
        // and the joint stays. Joints have weight 1, so plain coordinates can be written.
        if (d[0] * d[0] + d[1] * d[1] > 1e-14) {
            double s = 0, foot[2], dist = 0;
            KxPtLineDistance2d(M1, d, J, &dist, &s, foot);
            J[0] = foot[0];
            J[1] = foot[1];
        }
    }
    // Comes after the joints are moved, since the halves are computed from the final piece ends.
    SplitLongArcs();
    bool rational = false;
    for (int i = 0; i <= 2 * pieces_; ++i)
        rational = rational || std::fabs(ctl_[size_t(3 * i + 2)] - 1.0) > kWeightTol;
    // The first argument is the index of the last control point, one less than their number.
    // Without weights the points have two coordinates, so the loop below writes no third one.
    auto* crv = new KxgeomBSPLcrv(2 * pieces_, 2, !rational, true, {}, KxgeomBSPLcrv::FORM_GENERAL);
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezierKnots(bps_.data(), false);
    for (int i = 0; i <= 2 * pieces_; ++i) {
        double* c = crv->Ctlpt(i);
        const double* s = &ctl_[size_t(3 * i)];
        if (rational) {
            c[0] = s[0], c[1] = s[1], c[2] = s[2];
        } else {
            c[0] = s[0] / s[2], c[1] = s[1] / s[2];
        }
    }
    return crv;
}

} // namespace

KxgeomBSPLcrv* KxFitQuadBspl2D(const double* pts, const double* tangents, const double* params, int n,
                               double tx, double ty, Kxtolerances& tol, const KxquadSRFcheck* check)
{
    if (n < 2 || !pts || !tangents)
        return nullptr;
    // The tolerance tests are comparisons that NaN would make false in either sense, so input with
    // any value that is not finite returns null before the fit starts. There are n parameters but
    // 2n coordinates, hence the test on i.
    for (int i = 0; i < 2 * n; ++i)
        if (!std::isfinite(pts[i]) || !std::isfinite(tangents[i]) ||
            (params && i < n && !std::isfinite(params[i])))
            return nullptr;
    Fitter f(pts, tangents, params, n, tx, ty, tol, check);
    return f.Run();
}
