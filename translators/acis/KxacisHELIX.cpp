#include "translators/acis/KxacisHELIX.h"

#include "foundation/Kxvec3.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "kernel/KxacisENTITY.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace
{

using namespace kxvec3;
constexpr double kTwoPi = 2 * std::numbers::pi;
// More segments than this are refused: a helix of that many turns in one edge is no part.
constexpr size_t kMaxSegments = 20000;
// Refinements of a tapered helix after its first lift.
constexpr int kMaxRefinements = 4;

// The helix's own frame: unit axis, radial and tangential directions at parameter 0, start radius.
struct FRAME {
    Vec A, X, Y;
    double R0 = 0;
};

bool FrameOf(const KxacisHELIXdef& h, FRAME& f)
{
    const double al = Len(h.axis);
    if (!(al > 1e-12) || !FiniteP(h.axis) || !FiniteP(h.start) || !FiniteP(h.root))
        return false;
    f.A = Mul(h.axis, 1.0 / al);
    const Vec radial = Sub(h.start, Mul(f.A, Dot(h.start, f.A)));
    f.R0 = Len(radial);
    if (!(f.R0 > 1e-12))
        return false;
    f.X = Mul(radial, 1.0 / f.R0);
    f.Y = Cross(f.A, f.X);
    return true;
}

// The approximation's work: the circle's centre on the axis, the unit axis it turns about
// (counter-clockwise), the start radius and direction, the rise per turn and its direction.
struct APPROX {
    Vec F, axis, X, Y;
    double R = 0;
    double pitch = 0; // > 0
    double taper = 0;
    double sign = 1; // +1: rising along axis, -1: falling
    bool tapered = false;
};

Vec Ctl(const KxgeomBSPLcrv& c, int i)
{
    Vec p{};
    c.GetCtlpt(i, p.data());
    return p;
}
void SetCtl(KxgeomBSPLcrv& c, int i, const Vec& p)
{
    c.SetCtlpt(i, p.data());
}

// Moves p radially away from the axis line so that its distance from the line is multiplied by
// factor.
Vec ScaleFromAxis(const APPROX& a, const Vec& p, double factor)
{
    const Vec d = Sub(p, a.F);
    const Vec along = Mul(a.axis, Dot(d, a.axis));
    return Add(Add(a.F, along), Mul(Sub(d, along), factor));
}

// A rational quadratic circle about the axis through the start point on the breakpoint angles
// bp (bp[0] = 0), raised to degree 3: segments of three control points each.
KxrPTR<KxgeomBSPLcrv> BaseCircle(const APPROX& a, const std::vector<double>& bp)
{
    const int n = static_cast<int>(bp.size()) - 1;
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(2 * n, 2, false, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    KxgeomBSPLcrv::KnotEDIT(*c).Record().SetBezierKnots(bp.data(), false);
    const Vec X = Mul(a.X, a.R), Y = Mul(a.Y, a.R);
    const auto on = [&](double angle, double r) {
        return Add(a.F, Add(Mul(X, r * std::cos(angle)), Mul(Y, r * std::sin(angle))));
    };
    for (int j = 0; j <= n; ++j) {
        double* q = c->Ctlpt(2 * j);
        const Vec p = on(bp[static_cast<size_t>(j)], 1.0);
        for (int k = 0; k < 3; ++k)
            q[k] = p[static_cast<size_t>(k)];
        q[3] = 1;
    }
    for (int j = 1; j <= n; ++j) {
        const double e = bp[static_cast<size_t>(j)] - bp[static_cast<size_t>(j - 1)];
        const double w = std::cos(e / 2);
        if (!(e > 0) || !(w > 1e-6))
            return {};
        // Where the tangents at the arc's ends meet: on the middle direction at R / cos(e / 2).
        const Vec m = on(0.5 * (bp[static_cast<size_t>(j)] + bp[static_cast<size_t>(j - 1)]), 1.0 / w);
        double* q = c->Ctlpt(2 * j - 1);
        for (int k = 0; k < 3; ++k)
            q[k] = m[static_cast<size_t>(k)] * w;
        q[3] = w;
    }
    c->ClearBreakpoints();
    KxrPTR<KxgeomBSPLcrv> cubic = c->ElevateDegree(3);
    return cubic && cubic->N() == 3 * n ? cubic : KxrPTR<KxgeomBSPLcrv>();
}

// Lifts the circle's control points along the axis by the pitch (and, tapered, scales them away
// from the axis) so that the curve climbs one pitch a turn: the inner points by the length of
// their leg of the control polygon, the segment ends by their angle.
void Lift(KxgeomBSPLcrv& c, const APPROX& a, const std::vector<double>& bp)
{
    const int segments = static_cast<int>(bp.size()) - 1;
    Vec prev = Ctl(c, 0);
    double offset = 0, endScale = 1;
    const double p = a.pitch, k = a.taper;
    for (int s = 0; s < segments; ++s) {
        const double ts = bp[static_cast<size_t>(s)], te = bp[static_cast<size_t>(s + 1)];
        Vec in1 = Ctl(c, 3 * s + 1);
        double rs = a.R;
        if (a.tapered) {
            in1 = ScaleFromAxis(a, in1, endScale);
            rs = a.R + ts * k / kTwoPi;
        }
        const double d = Len(Sub(prev, in1));
        const double cs = kTwoPi * rs;
        double scale1 = 1;
        if (a.tapered && std::fabs(cs * rs - d * k) > 1e-300) {
            scale1 = cs * rs / (cs * rs - d * k);
            in1 = ScaleFromAxis(a, in1, scale1);
        }
        SetCtl(c, 3 * s + 1, Add(in1, Mul(a.axis, offset + a.sign * d * p * scale1 / cs)));

        Vec end = Ctl(c, 3 * s + 3), in2 = Ctl(c, 3 * s + 2);
        if (a.tapered) {
            endScale = te * k / (kTwoPi * a.R) + 1;
            end = ScaleFromAxis(a, end, endScale);
            in2 = ScaleFromAxis(a, in2, endScale);
        }
        const Vec nextPrev = end;
        const double d2 = Len(Sub(in2, end));
        offset = a.sign * p / kTwoPi * te;
        SetCtl(c, 3 * s + 3, Add(end, Mul(a.axis, offset)));
        const double ce = endScale * a.R * kTwoPi;
        double scale2 = 1;
        if (a.tapered && std::fabs(d2 * k + endScale * a.R * ce) > 1e-300) {
            scale2 = endScale * a.R * ce / (d2 * k + endScale * a.R * ce);
            in2 = ScaleFromAxis(a, in2, scale2);
        }
        SetCtl(c, 3 * s + 2, Add(in2, Mul(a.axis, offset - a.sign * scale2 * p * d2 / ce)));
        prev = nextPrev;
    }
    c.ClearCaches(true);
}

// The exact point of the approximation's helix at angle phi from its start.
Vec Exact(const APPROX& a, double phi)
{
    const double r = a.R + phi * a.taper / kTwoPi;
    return Add(Add(a.F, Mul(a.axis, a.sign * phi * a.pitch / kTwoPi)),
               Add(Mul(a.X, r * std::cos(phi)), Mul(a.Y, r * std::sin(phi))));
}

// Checks the segments still to be tested (state >= 1) at a quarter, the half and three quarters
// of their spans: -1 accepted, else 2, 3 or 4 pieces by how far they stray. True when all pass.
bool Check(const KxgeomBSPLcrv& c, const APPROX& a, const std::vector<double>& bp,
           std::vector<double>& states, double tol2)
{
    bool all = true;
    for (size_t s = 0; s + 1 < bp.size(); ++s) {
        if (states[s] < 1)
            continue;
        double e = 0;
        for (int q = 1; q <= 3; ++q) {
            const double t = bp[s] + q * (bp[s + 1] - bp[s]) / 4;
            double out[3];
            if (c.EvalDerivs(t, 0, out, false, false) != 0) {
                e = std::numeric_limits<double>::max();
                break;
            }
            const Vec p{out[0], out[1], out[2]};
            const Vec d = Sub(p, a.F);
            double phi = std::atan2(Dot(d, a.Y), Dot(d, a.X));
            while (phi < bp[s] - 1e-9)
                phi += kTwoPi;
            while (phi > bp[s + 1] + 1e-9)
                phi -= kTwoPi;
            const Vec g = Sub(p, Exact(a, phi));
            e = std::max(e, Dot(g, g));
        }
        if (e < 1.5 * tol2) {
            states[s] = -1;
        } else {
            all = false;
            states[s] = e < 100 * tol2 ? 2 : e < 10000 * tol2 ? 3 : 4;
        }
    }
    return all;
}

// New breakpoints: a segment that strayed is split into its state's number of pieces (to be
// tested again), the others are kept (accepted).
bool Refine(std::vector<double>& bp, std::vector<double>& states)
{
    std::vector<double> nbp{bp[0]}, nstates;
    for (size_t s = 0; s + 1 < bp.size(); ++s) {
        const int pieces = states[s] >= 1 ? static_cast<int>(states[s] + 1e-5) : 1;
        for (int j = 1; j <= pieces; ++j) {
            nbp.push_back(j == pieces ? bp[s + 1] : bp[s] + j * (bp[s + 1] - bp[s]) / pieces);
            nstates.push_back(pieces > 1 ? std::numeric_limits<double>::max() : -1.0);
        }
    }
    if (nbp.size() - 1 > kMaxSegments)
        return false;
    bp = std::move(nbp);
    states = std::move(nstates);
    return true;
}

} // namespace

bool KxAcisHelixOfRecord(const KxacisENTITY& record, KxacisHELIXdef& h, std::string& why)
{
    if (record.TypeName() != "helix-curve" || record.Kind() != KxacisKIND::Unknown) {
        why = "not a helix record";
        return false;
    }
    // The record kept whole: its header (attribute, history and pattern fields: two pointers with
    // integers between) and then the helix's fields.
    const std::vector<KxacisTOKEN>& t = record.tail;
    size_t at = 0, pointers = 0;
    while (at < t.size() && at < 4 && pointers < 2) {
        if (t[at].kind == KxacisTOK::Ptr)
            ++pointers;
        else if (t[at].kind != KxacisTOK::Int)
            break;
        ++at;
    }
    if (pointers != 2) {
        why = "the helix record has no header";
        return false;
    }
    std::vector<double> v;
    while (at < t.size() && v.size() < 12 &&
           (t[at].kind == KxacisTOK::Real || t[at].kind == KxacisTOK::Int)) {
        v.push_back(t[at].kind == KxacisTOK::Real ? t[at].r : static_cast<double>(t[at].i));
        ++at;
    }
    if (v.size() < 12 || at >= t.size()) {
        why = "the helix record's fields are missing";
        return false;
    }
    for (double x : v)
        if (!std::isfinite(x)) {
            why = "the helix record holds a value that is not finite";
            return false;
        }
    const KxacisTOKEN& hand = t[at];
    if (hand.kind == KxacisTOK::Word && (hand.s == "right_handed" || hand.s == "left_handed"))
        h.rightHanded = hand.s == "right_handed";
    else if (hand.kind == KxacisTOK::Bool)
        h.rightHanded = hand.i != 0;
    else if (hand.kind == KxacisTOK::Word && (hand.s == "T" || hand.s == "F"))
        h.rightHanded = hand.s == "T";
    else {
        why = "the helix record's handedness is missing";
        return false;
    }
    h.root = {v[0], v[1], v[2]};
    h.axis = {v[3], v[4], v[5]};
    h.start = {v[6], v[7], v[8]};
    h.pitch = v[9];
    h.taper = v[10];
    h.scale = v[11];
    FRAME f;
    if (!FrameOf(h, f)) {
        why = "the helix has no axis or no radius";
        return false;
    }
    if (!(h.scale > 0)) {
        why = "the helix's parameter scale is not positive";
        return false;
    }
    // A helix that hardly rises winds round itself: refused (its segment count has no bound).
    if (!(std::fabs(h.pitch) > 1e-6 * f.R0)) {
        why = "the helix's pitch is zero or too small for its radius";
        return false;
    }
    return true;
}

std::array<double, 3> KxAcisHelixPoint(const KxacisHELIXdef& h, double t)
{
    FRAME f;
    if (!FrameOf(h, f))
        return h.root;
    const double c = h.scale;
    const double theta = t / c;
    const double r = f.R0 + t * h.taper / (kTwoPi * c);
    const double turn = h.rightHanded ? 1.0 : -1.0;
    return Add(Add(h.root, Mul(f.A, t * h.pitch / (kTwoPi * c))),
               Add(Mul(f.X, r * std::cos(theta)), Mul(f.Y, turn * r * std::sin(theta))));
}

KxrPTR<KxgeomBSPLcrv> KxAcisHelixCrv(const KxacisHELIXdef& h, double t0, double t1, bool reversed,
                                     std::string& why)
{
    FRAME f;
    if (!FrameOf(h, f) || !(h.scale > 0) || !(std::fabs(h.pitch) > 1e-6 * f.R0)) {
        why = "the helix is refused";
        return {};
    }
    if (!(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1)) {
        why = "the helix's range is empty";
        return {};
    }
    const Vec P0 = KxAcisHelixPoint(h, t0), P1 = KxAcisHelixPoint(h, t1);
    APPROX a;
    // The circle turns counter-clockwise about the axis used: the helix's axis, or the opposite
    // one for a left-handed helix.
    a.axis = h.rightHanded ? f.A : Mul(f.A, -1);
    a.F = Add(h.root, Mul(f.A, Dot(Sub(P0, h.root), f.A)));
    const Vec radial = Sub(P0, a.F);
    a.R = Len(radial);
    if (!(a.R > 1e-12)) {
        why = "the helix's start lies on its axis";
        return {};
    }
    a.X = Mul(radial, 1.0 / a.R);
    a.Y = Cross(a.axis, a.X);
    a.pitch = std::fabs(h.pitch);
    a.taper = h.taper;
    a.tapered = std::fabs(h.taper) > 1e-8;
    const Vec B = Add(h.root, Mul(f.A, Dot(Sub(P1, h.root), f.A)));
    const Vec W = Sub(B, a.F);
    a.sign = Dot(W, a.axis) > 0 ? 1.0 : -1.0;
    const double L = Len(W);

    Kxtolerances& tol = KxGetTolerances();
    const double size = std::max({a.R, Len(Sub(P1, P0)), 1e-10});
    const double accuracy = size * tol.CompAcc();
    const double step =
        a.tapered || accuracy > a.pitch * 3.6e-6 ? std::numbers::pi / 4 : std::numbers::pi / 8;
    const double total = L / a.pitch * kTwoPi;
    const double ratio = total / step;
    if (!(ratio < static_cast<double>(kMaxSegments))) {
        why = "the helix makes too many turns";
        return {};
    }
    const double whole = std::floor(ratio + 1e-5);
    size_t n = std::fabs(ratio - whole) < 2e-5 ? static_cast<size_t>(whole) : static_cast<size_t>(ratio) + 1;
    n = std::max<size_t>(n, 1);
    std::vector<double> bp(n + 1);
    for (size_t i = 0; i <= n; ++i)
        bp[i] = i == n ? total : total * static_cast<double>(i) / static_cast<double>(n);

    KxrPTR<KxgeomBSPLcrv> c;
    try {
        c = BaseCircle(a, bp);
        if (!c) {
            why = "the helix's base circle could not be made";
            return {};
        }
        Lift(*c, a, bp);
        if (a.tapered) {
            std::vector<double> states(n, std::numeric_limits<double>::max());
            const double tol2 = accuracy * accuracy;
            for (int round = 0; round < kMaxRefinements && !Check(*c, a, bp, states, tol2); ++round) {
                if (!Refine(bp, states))
                    break;
                KxrPTR<KxgeomBSPLcrv> finer = BaseCircle(a, bp);
                if (!finer)
                    break;
                Lift(*finer, a, bp);
                c = finer;
            }
        }
    } catch (const std::invalid_argument&) {
        why = "the helix's approximation failed";
        return {};
    }
    // The ends exactly where the helix has them.
    SetCtl(*c, 0, P0);
    SetCtl(*c, c->N(), P1);
    if (reversed)
        c->Reverse();
    c->Reparam(t0, t1);
    c->ClearBreakpoints();
    if (!c->ValidP()) {
        why = "the helix's approximation is not a valid curve";
        return {};
    }
    return c;
}
