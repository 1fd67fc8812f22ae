/*
 * Turns rolling-ball blends into B-spline surfaces and boundary curves, and projects points onto
 * them. For a surface, the spine is made a model curve and sampled, each sample gets a
 * cross-section from the ball's feet on the two supports, the sections are cut to the part the
 * face uses, and their arcs are interpolated along the spine. Boundary curves follow the ball's
 * contact with one support. Point projection works from the spine directly and keeps a spine
 * record in the blend, built on first need and used by later calls.
 */
#include "translators/xt/KxxtBLEND.h"

#include "foundation/Kxattri.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpowerBASIS.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtPROJECT.h"
#include "translators/xt/KxxtSURFACE.h"
#include "foundation/Kxvec3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace
{

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

using VEC = KxxtVEC;

using kxvec3::Cross;
using kxvec3::Dot;
using kxvec3::Len;
using kxvec3::Sub;

// a made a unit vector; false (a unchanged) when it has no length.
bool Unit(VEC& a)
{
    // The negated comparison refuses NaN as well as short vectors; infinity needs the second test.
    const double l = Len(a);
    if (!(l > 1e-14) || !std::isfinite(l))
        return false;
    for (double& c : a)
        c /= l;
    return true;
}

// An orthonormal right-handed frame about z with x as the reference: y = z x x, x = y x z.
bool Orthonormal(VEC& x, VEC& y, VEC& z)
{
    return KxOrthoFrame(z.data(), x.data(), y.data()) == 0;
}

// The straight segment from a to b with knots [t0, t1].
KxrPTR<KxgeomBSPLcrv> Segment(const double* a, const double* b, double t0, double t1)
{
    KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(a, b, 1, 3);
    if (!c)
        return c;
    {
        // A straight segment of degree 1 has four knots, the end values doubled, so the point
        // moves evenly from a at t0 to b at t1.
        KxgeomBSPLcrv::KnotEDIT kn(*c);
        kn[0] = kn[1] = t0;
        kn[2] = kn[3] = t1;
    }
    return c;
}

bool MinusSense(int sense)
{
    // Only the value 1 means "-"; every other value is treated as "+".
    return sense == 1;
}

// The blend's two supports made ready for projecting the points of one run.
class KxxtSUPPORTS
{
  public:
    // The points go to the pair as one run of doubles, which relies on VEC being three packed
    // doubles; an empty list is passed as null with count 0.
    KxxtSUPPORTS(const KxxtBLENDedge& b, const std::vector<VEC>& pts)
        : pair_(b.surface[0].node, b.surface[1].node, pts.empty() ? nullptr : pts.front().data(), pts.size())
    {
    }

    // The foot of P on support k with the expected signed distance `hint` (along the surface's own
    // normal); uv in: the previous foot's parameters as start values (the largest double for
    // none), out: the new ones.
    bool Project(int k, const VEC& P, double hint, double uv[2], VEC& foot) const
    {
        // The normal at the foot is computed by the pair but not needed by the callers here.
        double n[3];
        return pair_.Project(k, P.data(), hint, uv, foot.data(), n);
    }

  private:
    KxxtSRFpair pair_;
};

// The hint of support k: the ball's offset from it, negated for a support of sense "-".
double SupportHint(const KxxtBLENDedge& b, int k)
{
    const KxxtSURFACE* s = b.surface[static_cast<size_t>(k)].node;
    // With range 2, a support of sense "-" gets the hint -2, because the hint is measured along
    // the surface's own normal.
    return s && MinusSense(s->sense) ? -b.range[static_cast<size_t>(k)] : b.range[static_cast<size_t>(k)];
}

// The three arrays reversed, each parameter t becoming first + last - t so that they increase.
void ReverseMirror(KxxtBLENDspine& s)
{
    if (s.params.empty())
        return;
    // Parameters 0, 1, 3 become 3, 1, 0 after the reversal and 0, 2, 3 after taking them from the
    // sum 3, so first and last values stay. The tangents change places but are not negated.
    const double sum = s.params.front() + s.params.back();
    std::reverse(s.pts.begin(), s.pts.end());
    std::reverse(s.tans.begin(), s.tans.end());
    std::reverse(s.params.begin(), s.params.end());
    for (double& t : s.params)
        t = sum - t;
}

// The spine as a model curve: a line spine lacking an end limit over the face's box, any other
// from its start limit's point to its end limit's.
KxrPTR<KxgeomBSPLcrv> SpineCurve(const KxxtBLENDedge& b, const KxbdryLOOPS* loops, const KxgeomBOX& dataBox)
{
    const KxxtCURVE* spine = b.spine.node;
    if (!spine)
        return {};
    const KxxtLIMIT* start = b.start.node;
    const KxxtLIMIT* end = b.end.node;
    // One missing limit is enough to take this path; a limit that is present is then not used.
    if (spine->TypeCode() == kXtLine && (!start || !end)) {
        const auto& line = static_cast<const KxxtLINE&>(*spine);
        KxgeomBOX box(3);
        // The face's boundary gives the tighter box when there is one; dataBox is the fallback,
        // and with both empty there is no spine.
        if (loops && !loops->EmptyP())
            KxBdryCrvBox(*loops, nullptr, box);
        else
            box = dataBox;
        if (box.EmptyP())
            return {};
        box.WidenFlat();
        box.Enlarge(0.1);
        // A unit direction makes the range below a true distance from pvec.
        VEC d = line.direction;
        if (!Unit(d))
            return {};
        double range[2];
        box.AxisRange(range, line.pvec.data(), d.data());
        if (!(range[1] > range[0]))
            return {};
        // Along the line's sense: from the t1 end for sense "-".
        const VEC p0 = kxvec3::Add(line.pvec, kxvec3::Mul(d, range[0]));
        const VEC p1 = kxvec3::Add(line.pvec, kxvec3::Mul(d, range[1]));
        // The knots increase in both cases. For range [-2, 5] and sense "-", parameter -2 lies at
        // distance 5 along the line, so there the parameter is not the distance.
        return MinusSense(spine->sense) ? Segment(p1.data(), p0.data(), range[0], range[1])
                                        : Segment(p0.data(), p1.data(), range[0], range[1]);
    }
    // A limit without points counts as no limit, and null is passed for that end.
    const double* a = start && start->hvecCount > 0 ? start->hvec[0].data() : nullptr;
    const double* e = end && end->hvecCount > 0 ? end->hvec[0].data() : nullptr;
    return KxXtCurveToDbPts(*spine, a, e, true);
}

// The cross-section at spine point P (see KxXtBlendSections); uv holds each support's previous
// foot parameters.
bool CrossSection(const KxxtBLENDedge& b, const KxxtSUPPORTS& supports, const VEC& P, double uv[2][2], VEC& X,
                  VEC& Y, VEC& Z, double& sweep)
{
    // For a spine of sense "-" the supports change roles: the section starts at the foot on
    // support 1 and sweeps towards support 0.
    const int s = MinusSense(b.spine.node->sense) ? 1 : 0;
    VEC c[2], d[2];
    for (int k = 0; k < 2; ++k) {
        // uv[k] carries the foot from one sample to the next, so callers should pass the samples
        // in order along the spine.
        if (!supports.Project(k, P, SupportHint(b, k), uv[k], c[k]))
            return false;
        d[k] = Sub(c[k], P);
        if (!Unit(d[k]))
            return false;
    }
    Z = Cross(d[s], d[1 - s]);
    // The cross product of two unit vectors has the sine of their angle as length, so this catches
    // feet that lie in nearly the same or in opposite directions, where Z would be noise.
    if (Len(Z) < 1e-7) {
        X = {0.5 * (c[0][0] + c[1][0]) - P[0], 0.5 * (c[0][1] + c[1][1]) - P[1],
             0.5 * (c[0][2] + c[1][2]) - P[2]};
        // Feet on opposite sides at equal distances have P as their midpoint, which leaves no
        // direction and makes the section fail.
        if (!Unit(X))
            return false;
        // With no sweep any Z square to X will do; the callers leave such sections out of their
        // votes on direction.
        if (KxPerpendicularVec(X.data(), Z.data()) != 0)
            return false;
        Y = Cross(Z, X);
        sweep = 0.0;
        return true;
    }
    X = Sub(c[s], P);
    if (!Orthonormal(X, Y, Z))
        return false;
    const VEC o = Sub(c[1 - s], P);
    // Z comes from the two feet in the order s, 1 - s, so the second foot lies on the positive Y
    // side and the angle is normally between 0 and half a turn.
    double a = std::atan2(Dot(o, Y), Dot(o, X));
    if (a < 0.0)
        a += 2.0 * kPi;
    // Rounding can turn a tiny angle negative: -0.001 becomes 2 pi - 0.001 above, and this folds
    // it back to 0.001 instead of nearly a full turn.
    if (a > 300.0 * kDeg)
        a = 2.0 * kPi - a;
    sweep = std::fabs(a);
    return true;
}

// Which sections of the spine the face uses, with the angular range its boundary covers.
struct FACErange {
    // The defaults mean the whole spine; first and last count only when whole is false. On a
    // closed spine last may lie beyond the final section, which CutSections wraps round.
    bool whole = true;
    int first = 0, last = 0;
    double a0 = 0.0, a1 = 0.0;
};

FACErange FaceRange(const KxxtBLENDsections& sec, double rho, double largestSweep, const KxbdryLOOPS* loops)
{
    // Each sampled boundary point is given a position v along the spine, section index plus
    // fraction, and an angle in the frame of its section; the result is the spread of both.
    // Without a boundary the answer is the whole spine with the arc from 0 to the largest sweep.
    FACErange r;
    r.a1 = largestSweep;
    const int m = sec.Count();
    if (!loops || loops->EmptyP() || m < 2)
        return r;
    double vmin = DBL_MAX, vmax = -DBL_MAX, prev = 0.0;
    bool any = false;
    KxLoopsEdgeSampler sampler(10, *loops);
    VEC Q;
    while (sampler.Next(Q.data())) {
        // Two best matches are kept: In for spine pieces whose span holds the point's projection,
        // Out for pieces where it falls beyond an end.
        double vIn = -1.0, eIn = DBL_MAX, vOut = -1.0, eOut = DBL_MAX;
        for (int i = 0; i + 1 < m; ++i) {
            const VEC& O = sec.origin[static_cast<size_t>(i)];
            const VEC D = Sub(sec.origin[static_cast<size_t>(i) + 1], O);
            const double dd = Dot(D, D);
            // Coinciding neighbours give a piece of no length, which would divide by zero below.
            if (!(dd > 0.0))
                continue;
            const VEC q = Sub(Q, O);
            // tau is the fraction of the piece at which Q projects, and e tells how far Q's
            // distance from the piece's line is from the ball radius. A point at tau 0.25 on the
            // piece after section 4 gets v = 4.25.
            const double tau = Dot(q, D) / dd;
            const VEC off = {q[0] - tau * D[0], q[1] - tau * D[1], q[2] - tau * D[2]};
            const double e = std::fabs(Len(off) - rho);
            // A point at tau 0 is left to the end of the piece before, where tau is 1, so a
            // section is not claimed by both its pieces.
            if (tau >= 1e-6 && tau <= 1.000001) {
                if (e < eIn) {
                    eIn = e;
                    vIn = i + tau;
                }
            } else if (e < eOut) {
                eOut = e;
                vOut = i;
            }
        }
        double v;
        // A match inside a piece wins unless one outside fits the radius better by at least 1e-4.
        // With neither, the point is ignored.
        if (vIn >= 0.0 && !(eIn >= eOut + 1e-4))
            v = vIn;
        else if (vOut >= 0.0)
            v = vOut;
        else
            continue;
        // v can reach the last section or slightly beyond, so the index is clamped before it is
        // used.
        const int at = std::clamp(static_cast<int>(std::floor(v)), 0, m - 1);
        const VEC q = Sub(Q, sec.origin[static_cast<size_t>(at)]);
        double a = std::atan2(Dot(q, sec.y[static_cast<size_t>(at)]), Dot(q, sec.x[static_cast<size_t>(at)]));
        if (a < 0.0)
            a += 2.0 * kPi;
        // The representative of the angle nearer the arc [0, largest sweep].
        if (a > largestSweep && 2.0 * kPi - a < a - largestSweep)
            a -= 2.0 * kPi;
        r.a0 = std::min(r.a0, a);
        r.a1 = std::max(r.a1, a);
        // Unwraps v on a closed spine so that a boundary crossing the seam stays in one run: with
        // 40 sections, 0.5 after 39.5 becomes 40.5. The first point has no predecessor, hence the
        // test of any.
        if (sec.closed && any)
            v += m * std::round((prev - v) / m);
        prev = v;
        any = true;
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    // Cutting is done only for more than 20 sections of which the face spans less than three
    // tenths; the angles found are returned either way.
    if (!any || !(vmax - vmin < 0.3 * m) || m <= 20)
        return r;
    // A very short run is widened to four sections about its middle, so the margin below does not
    // come out near zero.
    if (vmax - vmin < 4.0) {
        const double centre = 0.5 * (vmin + vmax);
        vmin = centre - 2.0;
        vmax = centre + 2.0;
    }
    // A margin of three tenths is added at each end: v from 10 to 20 gives sections 7 to 23.
    const double g = 0.3 * (vmax - vmin);
    if (sec.closed) {
        // Whole turns are removed together from both ends, bringing vmin into 0..m: with 40
        // sections, 41 to 46 becomes 1 to 6.
        const double shift = m * std::floor(vmin / m);
        vmin -= shift;
        vmax -= shift;
    }
    int first = std::max(0, static_cast<int>(std::floor(vmin - g)));
    int last = static_cast<int>(std::floor(vmax + g));
    // A closed range holds at most one full turn, m sections, though it may start anywhere.
    if (sec.closed)
        last = std::min(last, first + m - 1);
    else
        last = std::min(last, m - 1);
    if (last <= first)
        return r;
    r.whole = false;
    r.first = first;
    r.last = last;
    return r;
}

// The sections first..last (a closed spine's range may run past its last section into its
// start again); the result is open.
void CutSections(KxxtBLENDsections& s, int first, int last)
{
    const int m = s.Count();
    KxxtBLENDsections out;
    // The parameter length of one turn, which holds when the first and last sections of a closed
    // spine are the same place.
    const double period = s.params.back() - s.params.front();
    // Copies section i with its parameter moved by shift; sections taken again after the seam need
    // this so that the parameters keep increasing.
    auto take = [&](int i, double shift) {
        const auto k = static_cast<size_t>(i);
        out.origin.push_back(s.origin[k]);
        out.x.push_back(s.x[k]);
        out.y.push_back(s.y[k]);
        out.z.push_back(s.z[k]);
        out.sweeps.push_back(s.sweeps[k]);
        out.params.push_back(s.params[k] + shift);
    };
    if (s.closed && last > m - 1) {
        // A full turn is not cut: the sections stay as they were and remain closed.
        if (last - first >= m - 1)
            return;
        for (int i = first; i < m; ++i)
            take(i, 0.0);
        // Starts at 1 because section 0 repeats the last one. With 40 sections and the range 36 to
        // 43, sections 36 to 39 are followed by 1 to 4.
        for (int i = 1; i <= last - m + 1 && i < m; ++i)
            take(i, period);
    } else {
        for (int i = first; i <= last && i < m; ++i)
            take(i, 0.0);
    }
    out.closed = false;
    s = std::move(out);
}

// One section's arc: 2c + 1 homogeneous control points (4 more with the straight extensions of
// angle h at both ends), its common sweep e centred on the section's own sweep phi.
void SectionArc(const KxxtBLENDsections& s, int i, double e, int c, double h, double rho,
                std::vector<double>& out)
{
    const auto k = static_cast<size_t>(i);
    const VEC& O = s.origin[k];
    const VEC& X = s.x[k];
    const VEC& Y = s.y[k];
    const VEC& Z = s.z[k];
    // Any sweep beyond the section's own is shared equally between its ends: for phi 1.0 and e 1.4
    // the arc runs from -0.2 to 1.2.
    const double th0 = -(e - s.sweeps[k]) / 2.0;
    const double c0 = std::cos(th0), s0 = std::sin(th0);
    double R0[3], R1[3], S[3];
    for (int j = 0; j < 3; ++j) {
        // R0 is the radius vector at the arc's start and R1 the same length a quarter turn on, so
        // together they span the arc's plane.
        R0[j] = rho * (c0 * X[static_cast<size_t>(j)] + s0 * Y[static_cast<size_t>(j)]);
        R1[j] = rho * (-s0 * X[static_cast<size_t>(j)] + c0 * Y[static_cast<size_t>(j)]);
        S[j] = O[static_cast<size_t>(j)] + R0[j];
    }
    const bool ext = h > 1e-4;
    const int n = 2 * c + 1 + (ext ? 4 : 0);
    out.assign(4 * static_cast<size_t>(n), 0.0);
    // The extensions take two points before the arc and two after it, so the arc starts 8 doubles
    // in.
    double* arc = out.data() + (ext ? 8 : 0);
    // Each of the c pieces turns e / c; the cosine of half that angle is the usual weight of the
    // middle point of a rational quadratic arc.
    KxArcCtlpts(O.data(), S, Z.data(), R0, R1, e / c, std::cos(e / (2.0 * c)), c, e, arc);
    if (!ext)
        return;
    // The extensions are straight lines along the end tangents, as long as an arc of angle h would
    // be.
    const double L = h * rho;
    const double* E = arc + 4 * (2 * c);
    const double th1 = th0 + e;
    double T0[3], T1[3];
    for (int j = 0; j < 3; ++j) {
        T0[j] = -s0 * X[static_cast<size_t>(j)] + c0 * Y[static_cast<size_t>(j)];
        T1[j] = -std::sin(th1) * X[static_cast<size_t>(j)] + std::cos(th1) * Y[static_cast<size_t>(j)];
    }
    double* p = out.data();
    double* q = out.data() + 4 * static_cast<size_t>(n - 2);
    for (int j = 0; j < 3; ++j) {
        // Points run outside to inside at the start and inside to outside at the end; the halfway
        // point makes each extension an evenly run quadratic piece.
        p[j] = S[j] - L * T0[j];
        p[4 + j] = S[j] - 0.5 * L * T0[j];
        q[j] = E[j] + 0.5 * L * T1[j];
        q[4 + j] = E[j] + L * T1[j];
    }
    // Weight 1 lets the plain coordinates above stand as homogeneous ones.
    p[3] = p[7] = q[3] = q[7] = 1.0;
}

// The v knots of the section arcs: breakpoints 0, 1/c, ..., 1 (and -h/e, 1 + h/e with the
// extensions), each inner one twice.
std::vector<double> ArcKnots(int c, double e, double h)
{
    std::vector<double> bp;
    // The limit 1e-4 must stay the same as in SectionArc, or the number of knots and of control
    // points no longer agree.
    const bool ext = h > 1e-4;
    if (ext)
        bp.push_back(-h / e);
    for (int i = 0; i <= c; ++i)
        bp.push_back(static_cast<double>(i) / c);
    if (ext)
        bp.push_back(1.0 + h / e);
    std::vector<double> k;
    // Ends are tripled for degree 2. For c = 2 without extensions this gives 0, 0, 0, 0.5, 0.5, 1,
    // 1, 1: eight knots for five control points.
    k.insert(k.end(), 3, bp.front());
    for (size_t i = 1; i + 1 < bp.size(); ++i)
        k.insert(k.end(), 2, bp[i]);
    k.insert(k.end(), 3, bp.back());
    return k;
}

} // namespace

bool KxXtBlendSampleSpine(const KxxtBLENDedge& b, const KxbdryLOOPS* loops, const KxgeomBOX& dataBox,
                          KxxtBLENDspine& out)
{
    out = {};
    const KxxtCURVE* spine = b.spine.node;
    if (!spine)
        return false;
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        // A spine that cannot be made into a curve, by exception, null or an invalid result, ends
        // here with false and an empty out.
        crv = SpineCurve(b, loops, dataBox);
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (!crv || !crv->ValidP())
        return false;
    const bool intersection = spine->TypeCode() == kXtIntersection;
    if (intersection) {
        // For an intersection spine closure is told by the start limit's type alone.
        out.closed = b.start.node && b.start.node->type == 'H';
    } else if (!b.start.node) {
        // Without a start limit nothing trims the curve, so circles and ellipses are full turns
        // and a B-curve is closed when its data is periodic. Other curves stay open.
        if (spine->TypeCode() == kXtCircle || spine->TypeCode() == kXtEllipse)
            out.closed = true;
        else if (spine->TypeCode() == kXtBcurve) {
            const auto& bc = static_cast<const KxxtBcrv&>(*spine);
            out.closed = bc.nurbs.node && bc.nurbs.node->periodic;
        }
    }
    std::vector<double> params;
    if (KxCrvSampleParams(*crv, 1.1f, 0.0, 3, &params) < 2)
        return false;
    const bool minus = MinusSense(spine->sense);
    for (double t : params) {
        double d[6];
        // d receives the point in its first three places and the first derivative in the last
        // three.
        if (crv->EvalDerivs(t, 1, d, false, false) != 0)
            return false;
        VEC tan = {d[3], d[4], d[5]};
        if (!Unit(tan))
            return false;
        // Together with the mirroring below, this makes the tangents point against the order of
        // the samples whatever the sense. Changing one without the other would upset the direction
        // votes that compare tangents with section normals.
        if (minus && !intersection)
            tan = {-tan[0], -tan[1], -tan[2]};
        out.pts.push_back({d[0], d[1], d[2]});
        out.tans.push_back(tan);
        out.params.push_back(t);
    }
    if (intersection || !minus)
        ReverseMirror(out);
    return true;
}

bool KxXtBlendSections(const KxxtBLENDedge& b, const KxxtBLENDspine& spine, KxxtBLENDsections& out)
{
    out = {};
    if (!b.spine.node || spine.pts.size() < 2)
        return false;
    const KxtolSIZEscope size(1.0);
    const KxxtSUPPORTS supports(b, spine.pts);
    // The largest double means no start value, so the first sample is projected from scratch.
    double uv[2][2] = {{DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX}};
    int along = 0, against = 0;
    std::vector<bool> valid(spine.pts.size(), false);
    const size_t n = spine.pts.size();
    out.origin.resize(n);
    out.x.resize(n);
    out.y.resize(n);
    out.z.resize(n);
    out.sweeps.assign(n, 0.0);
    out.params = spine.params;
    for (size_t i = 0; i < n; ++i) {
        out.origin[i] = spine.pts[i];
        // A sample without a cross-section is marked invalid and dropped later, and the others
        // still count.
        if (!CrossSection(b, supports, spine.pts[i], uv, out.x[i], out.y[i], out.z[i], out.sweeps[i]))
            continue;
        valid[i] = true;
        // Sections of almost no sweep are not counted, since their Z is arbitrary or poorly
        // determined.
        if (out.sweeps[i] >= 0.005)
            (Dot(out.z[i], spine.tans[i]) > 0.0 ? along : against)++;
    }
    // The vote settles one direction for the whole blend. A tie, including no votes at all,
    // reverses the tangents.
    const bool reverse = against >= along;
    KxxtBLENDsections kept;
    for (size_t i = 0; i < n; ++i) {
        if (!valid[i])
            continue;
        // The section's own Z is replaced by the spine tangent, so the frames turn smoothly along
        // the spine; X is squared to it, while the sweep measured before is kept.
        VEC z = spine.tans[i];
        if (reverse)
            z = {-z[0], -z[1], -z[2]};
        VEC x = out.x[i], y;
        if (!Orthonormal(x, y, z))
            continue;
        kept.origin.push_back(out.origin[i]);
        kept.x.push_back(x);
        kept.y.push_back(y);
        kept.z.push_back(z);
        kept.sweeps.push_back(out.sweeps[i]);
        kept.params.push_back(out.params[i]);
    }
    kept.closed = spine.closed;
    const int m = kept.Count();
    // On a closed spine whose ends meet within 1e-6, first and last frames are replaced by their
    // common average, so both end arcs coincide and the surface has no step at the seam.
    if (m >= 2 && kept.closed) {
        const VEC d = Sub(kept.origin.front(), kept.origin.back());
        if (Dot(d, d) < 1e-12) {
            VEC x = kept.x.front(), z = kept.z.front(), y;
            for (int j = 0; j < 3; ++j) {
                x[static_cast<size_t>(j)] += kept.x.back()[static_cast<size_t>(j)];
                z[static_cast<size_t>(j)] += kept.z.back()[static_cast<size_t>(j)];
            }
            // If the averaged vectors cancel out or give no frame, both ends keep their own.
            if (Unit(x) && Unit(z) && Orthonormal(x, y, z)) {
                kept.x.front() = kept.x.back() = x;
                kept.y.front() = kept.y.back() = y;
                kept.z.front() = kept.z.back() = z;
            }
        }
    }
    // The parameters become the knots along the spine and must strictly increase; otherwise
    // lengths measured along the kept origins replace them. The negated test also catches NaN.
    bool increasing = true;
    for (int i = 1; i < m; ++i)
        if (!(kept.params[static_cast<size_t>(i)] > kept.params[static_cast<size_t>(i) - 1]))
            increasing = false;
    if (!increasing && m >= 2)
        KxChordLengths(kept.origin.front().data(), m, 3, static_cast<std::ptrdiff_t>(sizeof(VEC)),
                       kept.params.data());
    out = std::move(kept);
    return m >= 2;
}

KxrPTR<KxgeomBSPLsrf> KxXtBlendSrf(const KxxtBLENDedge& b, const KxbdryLOOPS* loops, const KxgeomBOX& dataBox,
                                   bool nested)
{
    // The first range gives the ball's radius for the whole surface; its sign only tells the side
    // and is dropped.
    const double rho = std::fabs(b.range[0]);
    if (!std::isfinite(rho) || !(rho > 1e-10))
        return {};
    KxxtBLENDspine spine;
    KxxtBLENDsections sec;
    if (!KxXtBlendSampleSpine(b, loops, dataBox, spine) || !KxXtBlendSections(b, spine, sec))
        return {};
    // All sections get the largest sweep, and so the same number of control points; without that
    // they could not be interpolated point by point. It is taken before the cut, from the whole
    // spine.
    double e = *std::max_element(sec.sweeps.begin(), sec.sweeps.end());
    double h = 0.0;
    // A nested blend keeps the whole spine and the plain sweep, without the room for the face's
    // boundary that is added here.
    if (!nested) {
        const FACErange r = FaceRange(sec, rho, e, loops);
        if (!r.whole)
            CutSections(sec, r.first, r.last);
        if (sec.Count() < 2)
            return {};
        // The boundary's larger overshoot is widened by 2.6, because SectionArc puts half on each
        // side. With e = 1.5 and angles from -0.1 to 1.7, the overshoot 0.2 gives w = 0.52, or
        // 0.26 at each end.
        const double w = 2.6 * std::max(-r.a0, r.a1 - e);
        // When the boundary hardly leaves the arc, it is lengthened by straight extensions
        // instead, between 0.01 and 5 degrees worth.
        if (w < 0.001)
            h = std::max(0.01, std::min(e, 5.0 * kDeg));
        e += std::max(w, 0.0);
        // Keeps the arc below a full turn, at 324 degrees, so that its ends do not overlap.
        if (e > 2.0 * kPi)
            e = 0.9 * 2.0 * kPi;
    }
    if (!(e > 1e-9))
        return {};
    // One quadratic piece for about every 30 degrees, rounded to nearest: 44 degrees gives 1
    // piece, 45 gives 2 and 90 gives 3. No piece reaches 45 degrees.
    const int c = std::max(1, static_cast<int>(std::floor((e + 15.0 * kDeg) / (30.0 * kDeg))));
    std::vector<std::vector<double>> arcs(static_cast<size_t>(sec.Count()));
    for (int i = 0; i < sec.Count(); ++i)
        SectionArc(sec, i, e, c, h, rho, arcs[static_cast<size_t>(i)]);
    std::vector<double> params = sec.params;
    // End sections that coincide with their neighbours (a spine that ends in a point) are left
    // out, keeping at least two.
    if (arcs.size() > 2) {
        const size_t nc = arcs.front().size() / 4;
        const auto same = [](const double* a, const double* q) {
            double d = 0.0;
            for (int j = 0; j < 4; ++j)
                d += (a[j] - q[j]) * (a[j] - q[j]);
            return d < 1e-12;
        };
        size_t dropFront = 0, dropBack = 0;
        // Each control point is followed through the sections from both ends. The longest run
        // found counts, so one point standing still is enough to drop the neighbours.
        for (size_t p = 0; p < nc; ++p) {
            size_t f = 0;
            while (f + 1 < arcs.size() && same(arcs[f + 1].data() + 4 * p, arcs[0].data() + 4 * p))
                ++f;
            size_t l = 0;
            while (l + 1 < arcs.size() &&
                   same(arcs[arcs.size() - 2 - l].data() + 4 * p, arcs.back().data() + 4 * p))
                ++l;
            dropFront = std::max(dropFront, f);
            dropBack = std::max(dropBack, l);
        }
        // The outermost sections stay and the ones next to them go: with dropFront 2, sections 1
        // and 2 are removed and 0 remains. If fewer than two sections would be left, nothing is
        // removed. Arcs and parameters must be cut alike.
        if (dropFront + dropBack + 2 <= arcs.size() && (dropFront || dropBack)) {
            arcs.erase(arcs.begin() + 1, arcs.begin() + 1 + static_cast<std::ptrdiff_t>(dropFront));
            params.erase(params.begin() + 1, params.begin() + 1 + static_cast<std::ptrdiff_t>(dropFront));
            arcs.erase(arcs.end() - 1 - static_cast<std::ptrdiff_t>(dropBack), arcs.end() - 1);
            params.erase(params.end() - 1 - static_cast<std::ptrdiff_t>(dropBack), params.end() - 1);
        }
    }
    const int k = static_cast<int>(arcs.size());
    const std::vector<double> vk = ArcKnots(c, e, h);
    // nu and nv are highest control point indices, not counts.
    const int nv = static_cast<int>(arcs.front().size() / 4) - 1;
    // Two sections are joined by a ruled surface of degree 1. More are interpolated by a cubic,
    // which needs k + 2 control points along the spine for k sections.
    const int du = k == 2 ? 1 : 3;
    const int nu = k == 2 ? 1 : k + 1;
    try {
        const size_t size = KxgeomBSPLsrf::BlockSize(nu, nv, du, 2, 4);
        if (size == 0)
            return {};
        KxrPTR<KxgeomBSPLsrf> srf(
            new KxgeomBSPLsrf(nu, nv, du, 2, false, std::vector<double>(size), false, false, 0));
        {
            KxgeomBSPLsrf::KnotEDIT uk(*srf, 0);
            if (k == 2) {
                uk[0] = uk[1] = params[0];
                uk[2] = uk[3] = params[1];
            } else {
                // Clamped cubic knots with each inner parameter once: k + 6 in all, matching the k
                // + 2 control points.
                uk[0] = uk[1] = uk[2] = uk[3] = params.front();
                for (int i = 1; i + 1 < k; ++i)
                    uk[3 + i] = params[static_cast<size_t>(i)];
                uk[k + 2] = uk[k + 3] = uk[k + 4] = uk[k + 5] = params.back();
            }
        }
        std::copy(vk.begin(), vk.end(), KxgeomBSPLsrf::KnotEDIT(*srf, 1).Values().begin());
        std::vector<double> row(4 * static_cast<size_t>(k));
        for (int j = 0; j <= nv; ++j) {
            // Gathers control point j of every section into one row, weight included, and
            // interpolates that row along the spine in four coordinates.
            for (int i = 0; i < k; ++i)
                std::memcpy(&row[4 * static_cast<size_t>(i)], arcs[static_cast<size_t>(i)].data() + 4 * j,
                            4 * sizeof(double));
            if (k == 2) {
                std::memcpy(srf->Ctlpt(0, j), &row[0], 4 * sizeof(double));
                std::memcpy(srf->Ctlpt(1, j), &row[4], 4 * sizeof(double));
            } else if (!KxInterpCubicCtlpts(srf->Knots(0), row.data(), k, 4, nullptr, nullptr,
                                            sec.closed && k != 3, srf->Ctlpt(0, j), srf->CtlptStep(0))) {
                return {};
            }
        }
        // The finished surface is checked as a whole, so callers get either a valid surface or
        // null.
        if (!srf->Knots(0).NonDecreasingP() || !srf->Knots(1).NonDecreasingP() || !srf->ValidP())
            return {};
        KxAttriAdd(srf->attributes, "xtbe", KxattriInt, KxattriVALUE::Int(1));
        return srf;
    } catch (const std::invalid_argument&) {
        return {};
    }
}

bool KxXtBlendBoundaryPts(const KxxtBLENDedge& b, int side, const KxgeomBOX& dataBox,
                          std::vector<double>& params, std::vector<double>& pts, bool& closed)
{
    params.clear();
    pts.clear();
    KxxtBLENDspine spine;
    if (!KxXtBlendSampleSpine(b, nullptr, dataBox, spine) || spine.pts.size() < 2)
        return false;
    closed = spine.closed;
    const KxtolSIZEscope size(1.0);
    const bool minus = MinusSense(b.spine.node->sense);
    // Side 0 is support 0 for a spine of sense "+" and support 1 for "-", as in CrossSection.
    const int k = (!minus && side == 0) || (minus && side == 1) ? 0 : 1;
    if (!b.surface[static_cast<size_t>(k)].node)
        return false;
    const KxxtSUPPORTS supports(b, spine.pts);
    const double hint = SupportHint(b, k);
    const double r = std::fabs(b.range[static_cast<size_t>(k)]);
    double uv[2] = {DBL_MAX, DBL_MAX};
    for (size_t i = 0; i < spine.pts.size(); ++i) {
        VEC foot;
        const VEC& P = spine.pts[i];
        VEC d;
        // A sample without a foot is skipped and the start values are cleared, so that the next
        // projection does not start from a failed one.
        if (!supports.Project(k, P, hint, uv, foot) || !Unit(d = Sub(foot, P))) {
            uv[0] = uv[1] = DBL_MAX;
            continue;
        }
        // The point is set at the ball's radius in the direction of the foot, not at the foot
        // itself, so it lies on the ball even when the projection is slightly off.
        for (int j = 0; j < 3; ++j)
            pts.push_back(P[static_cast<size_t>(j)] + r * d[static_cast<size_t>(j)]);
        params.push_back(spine.params[i]);
    }
    const size_t n = params.size();
    // The two ends of a closed boundary are moved to their midpoint so that they match exactly.
    if (closed && n >= 2)
        for (int j = 0; j < 3; ++j) {
            const double mid =
                0.5 * (pts[static_cast<size_t>(j)] + pts[3 * (n - 1) + static_cast<size_t>(j)]);
            pts[static_cast<size_t>(j)] = pts[3 * (n - 1) + static_cast<size_t>(j)] = mid;
        }
    return n >= 2;
}

KxrPTR<KxgeomBSPLcrv> KxXtBlendBoundaryCrv(const KxxtBLENDedge& b, int side, const KxgeomBOX& dataBox)
{
    if (!b.spine.node)
        return {};
    // KxXtBlendBoundaryPts swaps the sides for sense "-" as well, so the two swaps cancel and side
    // here is the index of the support: for "-", side 0 is passed on as 1, which selects support
    // 0.
    const int s = MinusSense(b.spine.node->sense) ? 1 - side : side;
    std::vector<double> params, pts;
    bool closed = false;
    if (!KxXtBlendBoundaryPts(b, s, dataBox, params, pts, closed))
        return {};
    const int n = static_cast<int>(params.size());
    try {
        // Two points give a straight segment over their spine parameters; three or more give a
        // cubic.
        if (n > 2)
            return KxInterpCubicBsplCrv(pts.data(), n, closed, false, nullptr, nullptr, nullptr);
        return Segment(pts.data(), pts.data() + 3, params[0], params[1]);
    } catch (const std::invalid_argument&) {
        return {};
    }
}

namespace
{

// The contact of the ball nearest a point with one support: the ball's centre is the spine's
// point nearest X; its foot on the support, at the ball's radius from the centre.
class KxxtCONTACT
{
  public:
    // The points in near prepare the supports for projection, so they should cover the region
    // asked about later. The spine must not be null, as the methods use it unchecked.
    KxxtCONTACT(const KxxtBLENDedge& b, int support, KxrPTR<KxgeomBSPLcrv> spine,
                const std::vector<VEC>& near)
        : supports_(b, near), support_(support), hint_(SupportHint(b, support)),
          radius_(std::fabs(b.range[static_cast<size_t>(support)])), spine_(std::move(spine))
    {
    }

    // The spine parameter of the ball nearest X (t: in the previous one or the largest double).
    bool SpineParam(const VEC& X, double& t) const
    {
        Kxtolerances& tol = KxGetTolerances();
        double foot[3], d = 0.0;
        // A search from the previous parameter is tried first; if it fails, the whole curve is
        // searched.
        if (t != DBL_MAX && KxProjectPtToCrvFrom(*spine_, X.data(), t, foot, d, tol) == 0)
            return true;
        return KxProjectPtToCrv(*spine_, X.data(), t, foot, d, tol) == 0;
    }

    // The contact of the ball at spine parameter t.
    bool AtSpine(double t, VEC& out) const
    {
        double p[3];
        if (spine_->EvalDerivs(t, 0, p, false, false) != 0)
            return false;
        const VEC O = {p[0], p[1], p[2]};
        VEC foot;
        // The foot is searched afresh on each call, so results do not depend on the order of the
        // calls.
        double uv[2] = {DBL_MAX, DBL_MAX};
        if (!supports_.Project(support_, O, hint_, uv, foot))
            return false;
        VEC d = Sub(foot, O);
        if (!Unit(d))
            return false;
        out = kxvec3::Add(O, kxvec3::Mul(d, radius_));
        return true;
    }

    bool Near(const VEC& X, double& t, VEC& out) const { return SpineParam(X, t) && AtSpine(t, out); }

    const KxgeomBSPLcrv& Spine() const { return *spine_; }

  private:
    KxxtSUPPORTS supports_;
    int support_;
    double hint_, radius_;
    KxrPTR<KxgeomBSPLcrv> spine_;
};

// Points inserted between P and Q (at the contacts of the balls nearest their middles) until the
// middle of every piece lies within tol of the contact; depth bounds the halving.
void Densify(const KxxtCONTACT& contact, const VEC& P, const VEC& Q, double t, double tol, int depth,
             std::vector<VEC>& out)
{
    // Besides the depth, the total number of points is bounded, so a contact that never settles
    // cannot fill memory.
    if (depth <= 0 || out.size() > 4000)
        return;
    const VEC M = kxvec3::Mul(kxvec3::Add(P, Q), 0.5);
    VEC C;
    if (!contact.Near(M, t, C) || Len(Sub(C, M)) <= tol)
        return;
    // First half, middle, second half: this order keeps out sorted from P to Q. P and Q themselves
    // are left for the caller to add. Both halves start their search from the middle's spine
    // parameter.
    Densify(contact, P, C, t, tol, depth - 1, out);
    out.push_back(C);
    Densify(contact, C, Q, t, tol, depth - 1, out);
}

} // namespace

bool KxXtBlendBoundUsableP(const KxxtSURFACE& s)
{
    if (s.TypeCode() != 59)
        return false;
    const auto& bb = static_cast<const KxxtBLENDbound&>(s);
    const KxxtBLENDedge* b = bb.blend.node;
    // Both supports must be there although only one is followed, because KxxtSUPPORTS prepares
    // them as a pair.
    return (bb.boundary == 0 || bb.boundary == 1) && b && b->spine.node && b->surface[0].node &&
           b->surface[1].node;
}

KxrPTR<KxgeomBSPLcrv> KxXtBlendBoundCrv(const KxxtBLENDbound& bound, const double* a, const double* b,
                                        const std::vector<double>& chart)
{
    if (!KxXtBlendBoundUsableP(bound))
        return {};
    const KxxtBLENDedge& blend = *bound.blend.node;
    // The boundary number and the support index run opposite ways: boundary 0 follows support 1.
    const int support = 1 - bound.boundary;
    const size_t nChart = chart.size() / 3;
    VEC A, E;
    // Given end points come before the chart; with only one of them, the chart must supply both
    // ends.
    if (a && b) {
        A = {a[0], a[1], a[2]};
        E = {b[0], b[1], b[2]};
    } else if (nChart >= 2) {
        A = {chart[0], chart[1], chart[2]};
        E = {chart[3 * nChart - 3], chart[3 * nChart - 2], chart[3 * nChart - 1]};
    } else {
        return {};
    }
    // The spine over a box that holds the curve with room for a line spine without ends.
    KxgeomBOX box(3);
    box.AddPt(A.data());
    box.AddPt(E.data());
    for (size_t i = 0; i < nChart; ++i)
        box.AddPt(&chart[3 * i]);
    const double rho = std::fabs(blend.range[static_cast<size_t>(support)]);
    if (!std::isfinite(rho))
        return {};
    // Taken before the box is enlarged, and at least 1e-6, so that the relative tolerances below
    // do not shrink to zero.
    const double size = std::max({box.MaxSide(), rho, 1e-6});
    box.WidenFlat();
    box.Enlarge(2.0);
    KxrPTR<KxgeomBSPLcrv> spine;
    try {
        spine = SpineCurve(blend, nullptr, box);
    } catch (const std::invalid_argument&) {
        return {};
    }
    if (!spine || !spine->ValidP())
        return {};
    // The supports are made ready over the curve's box and the spine's.
    std::vector<VEC> near;
    const KxgeomBOX spineBox = spine->GetCtlptBox(false);
    for (const KxgeomBOX* bx : {static_cast<const KxgeomBOX*>(&box), &spineBox})
        for (int i = 0; i < 8 && !bx->EmptyP(); ++i) {
            VEC c;
            bx->Corner(i, c.data());
            near.push_back(c);
        }
    const KxxtCONTACT contact(blend, support, spine, near);
    // A closed ring's ends tell nothing of its size: the spine's does.
    const double extent = std::max(size, spine->CtlptBoxSize());
    const KxtolSIZEscope scope(extent);
    // Ends that agree within a ten-millionth of the size mean a closed ring, which changes the
    // choice of samples, the fewest points allowed and the way the curve is fitted.
    const bool closed = Len(Sub(A, E)) <= 1e-7 * size;
    std::vector<VEC> pts{A};
    double t = DBL_MAX;
    for (size_t i = 1; i + 1 < nChart; ++i) {
        const VEC X = {chart[3 * i], chart[3 * i + 1], chart[3 * i + 2]};
        VEC C;
        // Chart points serve as guides only: each is replaced by the true contact near it. Those
        // that repeat the last point, reach the end or find no contact are left out.
        if (Len(Sub(X, pts.back())) <= 1e-7 * size || Len(Sub(X, E)) <= 1e-7 * size || !contact.Near(X, t, C))
            continue;
        pts.push_back(C);
    }
    // Also reached when a chart was given but none of its inner points could be used.
    if (pts.size() == 1) {
        // No chart between the ends: the balls at the spine's samples between them.
        double ta = DBL_MAX, te = DBL_MAX;
        if (!contact.SpineParam(A, ta) || !contact.SpineParam(E, te))
            return {};
        std::vector<double> params;
        if (KxCrvSampleParams(contact.Spine(), 0.55f, 0.0, 3, &params) < 2)
            return {};
        const double t0 = contact.Spine().Knots().RangeStart();
        std::vector<double> between;
        if (closed) {
            // Once round from the start, along the spine.
            for (double s : params)
                if (s > ta)
                    between.push_back(s);
            for (double s : params)
                if (s < ta && s > t0)
                    between.push_back(s);
        } else {
            for (double s : params)
                if ((s - ta) * (te - s) > 0.0)
                    between.push_back(s);
            if (ta > te)
                std::reverse(between.begin(), between.end());
        }
        for (double s : between) {
            VEC C;
            if (contact.AtSpine(s, C) && Len(Sub(C, pts.back())) > 1e-7 * size &&
                Len(Sub(C, E)) > 1e-7 * size)
                pts.push_back(C);
        }
    }
    pts.push_back(E);
    // First and last point are the same place here, so a ring needs at least two contacts between
    // them.
    if (closed && pts.size() < 4)
        return {};
    std::vector<VEC> dense{pts.front()};
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        // A piece whose middle lies this near the contact leaves the cubic through the points
        // within about a millionth of the extent of the contact.
        Densify(contact, pts[i], pts[i + 1], DBL_MAX, 2e-3 * extent, 12, dense);
        dense.push_back(pts[i + 1]);
    }
    const int n = static_cast<int>(dense.size());
    try {
        if (n > 2 && !closed) {
            // The ends leave along the contact (a chord there would miss it by a fraction of the
            // sagitta): its direction from the balls just either side of each end's ball.
            VEC tan[2];
            bool tangents = true;
            for (int end = 0; end < 2 && tangents; ++end) {
                const VEC& X = end == 0 ? dense.front() : dense.back();
                const VEC& inner = end == 0 ? dense[1] : dense[static_cast<size_t>(n) - 2];
                double ts = DBL_MAX;
                VEC c0, c1;
                const double dt = 1e-5 * spine->Knots().RangeLength();
                // If either end fails, neither tangent is passed on, and the curve is fitted
                // without end directions.
                tangents =
                    contact.SpineParam(X, ts) && contact.AtSpine(ts - dt, c0) && contact.AtSpine(ts + dt, c1);
                if (tangents) {
                    tan[end] = Sub(c1, c0);
                    // Along the curve: from the start inwards, into the end from inside.
                    const VEC chord = end == 0 ? Sub(inner, X) : Sub(X, inner);
                    // The spine may run against the curve, so the direction is turned to agree
                    // with the chord at that end.
                    if (Dot(tan[end], chord) < 0.0)
                        tan[end] = kxvec3::Mul(tan[end], -1.0);
                    tangents = Unit(tan[end]);
                }
            }
            return KxInterpCubicBsplCrv(dense.front().data(), n, false, false,
                                        tangents ? tan[0].data() : nullptr,
                                        tangents ? tan[1].data() : nullptr, nullptr);
        }
        if (n > 2)
            return KxInterpCubicBsplCrv(dense.front().data(), n, closed, false, nullptr, nullptr, nullptr);
        const double len = Len(Sub(dense.back(), dense.front()));
        // Just two points give a straight segment with its length as parameter range; points that
        // coincide give null.
        return len > 0.0 ? Segment(dense.front().data(), dense.back().data(), 0.0, len)
                         : KxrPTR<KxgeomBSPLcrv>();
    } catch (const std::invalid_argument&) {
        return {};
    }
}

namespace
{

// The spine record of a blend: the samples' model curve and the sections' vote over at most five
// of them. Null when the spine cannot be sampled or made into a curve.
std::shared_ptr<const KxxtBLENDspineREC> SpineRecord(const KxxtBLENDedge& b)
{
    KxxtBLENDspine spine;
    const KxgeomBOX noBox(3);
    if (!KxXtBlendSampleSpine(b, nullptr, noBox, spine))
        return {};
    auto rec = std::make_shared<KxxtBLENDspineREC>();
    const size_t count = spine.pts.size();
    {
        // The block ends the size scope and the supports before the curve is built, since only the
        // vote needs them.
        const KxtolSIZEscope size(1.0);
        const KxxtSUPPORTS supports(b, spine.pts);
        const size_t step = std::max<size_t>(1, (count + 2) / std::min<size_t>(count, 5));
        double uv[2][2] = {{DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX}};
        int along = 0, against = 0;
        for (size_t i = 0; i < count; i += step) {
            VEC X, Y, Z;
            double sweep = 0.0;
            if (CrossSection(b, supports, spine.pts[i], uv, X, Y, Z, sweep) && sweep >= 0.005)
                (Dot(Z, spine.tans[i]) > 0.0 ? along : against)++;
        }
        // Here a tie leaves the direction as it is; a turn needs more votes against than along.
        rec->flip = against > along;
    }
    try {
        rec->crv = SpineCurve(b, nullptr, noBox);
        // A spine of sense "+" is reversed so that the curve runs in the order of the samples,
        // which KxXtBlendSampleSpine mirrors for that sense.
        if (rec->crv && !MinusSense(b.spine.node->sense))
            rec->crv->Reverse();
        if (!rec->crv && count > 2)
            rec->crv = KxInterpCubicBsplCrv(spine.pts.front().data(), static_cast<int>(count), spine.closed,
                                            false, nullptr, nullptr, spine.params.data());
        if (!rec->crv && count == 2)
            rec->crv = Segment(spine.pts[0].data(), spine.pts[1].data(), spine.params[0], spine.params[1]);
    } catch (const std::invalid_argument&) {
        rec->crv = nullptr;
    }
    return rec->crv && rec->crv->ValidP() ? rec : nullptr;
}

} // namespace

bool KxXtBlendZeroRadiusP(const KxxtBLENDedge& b)
{
    // Both ranges must vanish and the type must be 'R'; KxXtBlendProjectPt then treats the blend
    // as its spine.
    return b.blendType == 'R' && std::fabs(b.range[0]) < 1e-10 && std::fabs(b.range[1]) < 1e-10;
}

bool KxXtBlendProjectToSpine(const KxxtBLENDedge& b, const double* P, double& param, double foot[3],
                             double dir[3], double& dist, double start)
{
    const KxxtCURVE* spine = b.spine.node;
    // Any NaN or infinite coordinate makes the sum non-finite, so one test covers all three.
    if (!spine || !std::isfinite(P[0] + P[1] + P[2]))
        return false;
    // dist on entry is the expected distance from the spine, or the largest double for none; on
    // success it is replaced by the one found.
    const bool hinted = dist != DBL_MAX && std::isfinite(dist);
    double tan[3], d = 0.0;
    if (spine->TypeCode() == kXtLine) {
        const auto& line = static_cast<const KxxtLINE&>(*spine);
        VEC u = line.direction;
        if (!Unit(u))
            return false;
        KxPtLineDistance(line.pvec.data(), u.data(), P, &d, &param, foot);
        std::copy(u.begin(), u.end(), tan);
    } else {
        // Built on the first call and kept in the blend, so later projections skip the conversion
        // of the spine.
        if (!b.spineRec) {
            auto rec = std::make_shared<KxxtBLENDspineREC>();
            rec->crv = KxXtCurveToDbPts(*spine, nullptr, nullptr, true);
            if (!rec->crv || !rec->crv->ValidP())
                return false;
            b.spineRec = rec;
        }
        const KxgeomBSPLcrv& crv = *b.spineRec->crv;
        Kxtolerances& tol = KxGetTolerances();
        int status = 4;
        if (start != DBL_MAX && std::isfinite(start)) {
            param = start;
            // The expected distance is kept above zero when it is given to the search.
            d = hinted ? std::max(std::fabs(dist), 1e-8) : DBL_MAX;
            // A search from a given start is not followed by one over the whole curve: if it
            // fails, so does the call.
            status = KxProjectPtToCrvFrom(crv, P, param, foot, d, tol, crv.ClosedP() ? 1 : 0);
        } else {
            status = KxProjectPtToCrv(crv, P, param, foot, d, tol);
        }
        double der[6];
        if (status != 0 || crv.EvalDerivs(param, 1, der, false, false) != 0)
            return false;
        std::copy(der + 3, der + 6, tan);
    }
    // A foot that does not fit the expected distance is refused: with 2.0 expected, 2.004 passes
    // and 2.01 does not.
    if (!std::isfinite(d) || (hinted && std::fabs(d - std::fabs(dist)) > 0.005))
        return false;
    VEC v = {P[0] - foot[0], P[1] - foot[1], P[2] - foot[2]};
    if (!Unit(v)) {
        // On the spine: any direction square to it.
        if (KxPerpendicularVec(tan, v.data()) != 0 || !Unit(v))
            return false;
    }
    std::copy(v.begin(), v.end(), dir);
    dist = d;
    return true;
}

bool KxXtBlendProjectPt(const KxxtBLENDedge& b, const double* P, double uv[2], double foot[3],
                        double normal[3], double& dist)
{
    if (KxXtBlendZeroRadiusP(b)) {
        double t = 0.0;
        if (!KxXtBlendProjectToSpine(b, P, t, foot, normal, dist, uv[0]))
            return false;
        // Only uv[0], the position along the spine, is set; uv[1] is left as it came.
        uv[0] = t;
        return true;
    }
    const double rho = std::fabs(b.range[0]);
    const KxxtCURVE* spine = b.spine.node;
    if (!spine || !(rho > 1e-10) || !std::isfinite(P[0] + P[1] + P[2]))
        return false;
    const VEC p = {P[0], P[1], P[2]};
    const bool hinted = dist != DBL_MAX && std::isfinite(dist);
    // The expected distance from the spine follows from the one to the surface: radius 2 and dist
    // -0.5 give 1.5. With the normal flipped the same point has dist -3.5, and the sum -1.5 is
    // compared by its absolute value.
    const double hd = hinted ? rho + dist : 0.0;
    VEC at, tan;
    double t = 0.0;
    bool flip = false;
    if (spine->TypeCode() == kXtLine) {
        const auto& line = static_cast<const KxxtLINE&>(*spine);
        VEC d = line.direction;
        if (!Unit(d))
            return false;
        t = Dot(Sub(p, line.pvec), d);
        at = kxvec3::Add(line.pvec, kxvec3::Mul(d, t));
        tan = {-d[0], -d[1], -d[2]};
        // A line is projected directly and needs the record just for the direction of its normal;
        // without a record the normal is not flipped.
        if (!b.spineRec)
            b.spineRec = SpineRecord(b);
        flip = b.spineRec && b.spineRec->flip;
    } else {
        if (!b.spineRec)
            b.spineRec = SpineRecord(b);
        if (!b.spineRec)
            return false;
        const KxgeomBSPLcrv& crv = *b.spineRec->crv;
        flip = b.spineRec->flip;
        Kxtolerances& tol = KxGetTolerances();
        double pt[3], d = DBL_MAX;
        bool found = false;
        double der[6];
        if (uv[0] != DBL_MAX && std::isfinite(uv[0])) {
            t = uv[0];
            // The result of a start value is kept only if it fits the expected distance within
            // 1e-5; otherwise the whole curve is searched below.
            found = KxProjectPtToCrvFrom(crv, P, t, pt, d, tol, crv.ClosedP() ? 1 : 0) == 0 &&
                    (!hinted || std::fabs(d - std::fabs(hd)) < 1e-5);
            // A start that runs into an end of the spine stops there: that is no foot.
            if (found && crv.EvalDerivs(t, 1, der, false, false) == 0) {
                const VEC off = {P[0] - der[0], P[1] - der[1], P[2] - der[2]};
                const VEC d1 = {der[3], der[4], der[5]};
                // At a true foot the offset is square to the spine, so the cosine of their angle
                // may be at most 1e-6.
                found = std::fabs(Dot(off, d1)) <= 1e-6 * Len(off) * Len(d1);
            }
        }
        if (!found && KxProjectPtToCrv(crv, P, t, pt, d, tol) != 0)
            return false;
        if (crv.EvalDerivs(t, 1, der, false, false) != 0)
            return false;
        at = {der[0], der[1], der[2]};
        tan = {der[3], der[4], der[5]};
        if (!Unit(tan))
            return false;
    }
    const VEC off = Sub(p, at);
    // Removes what is left of the offset along the spine, so the normal lies in the ball's
    // cross-section. The sign of the tangent has no effect on this. A point on the spine has no
    // such direction and fails.
    VEC n = Sub(off, kxvec3::Mul(tan, Dot(off, tan)));
    if (!Unit(n))
        return false;
    if (flip)
        n = {-n[0], -n[1], -n[2]};
    uv[0] = t;
    dist = 0.0;
    for (size_t i = 0; i < 3; ++i) {
        normal[i] = n[i];
        foot[i] = at[i] + rho * n[i];
    }
    // Signed along the normal: with radius 2 and no flip, a point 2.5 from the spine gives 0.5,
    // and one at 1.5 gives -0.5.
    dist = Dot(Sub(p, {foot[0], foot[1], foot[2]}), n);
    return std::isfinite(dist);
}
