/*
 * Builds, copies, checks and edits tensor-product surfaces whose two knot vectors and control net
 * share one owned block of doubles. Sizes pass BlockSize first, then go into the knot records, and
 * AdoptBlock last derives the three views from them; a step that resizes the block must keep that
 * order. Knot edits run through a KnotEDIT scope, which drops the knot-dependent caches when it
 * ends, while net edits call ClearCaches themselves. Copies are made through the views, and Clone
 * and NewLike pick the offset class by GetKind, so an offset surface keeps its class and distance.
 */
#include "geometry/KxgeomBSPLsrf.h"

#include "geometry/KxanalySRF.h"
#include "geometry/KxctlptLAYOUT.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxmeshINFO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Upper bound for one block: 2^27 doubles of 8 bytes, that is 1 GiB.
constexpr size_t kMaxBlockDoubles = size_t(1) << 27;

// n is the last control point index, not a count, so n >= d asks for at least degree + 1 points.
bool DirOk(int n, int d)
{
    return d >= 1 && d <= KxbsplKNOTS::kMaxDegree && n >= d && n <= KxbsplKNOTS::kMaxIndex;
}

} // namespace

// With nu = nv = 3, cubic both ways and stride 3, the knots take 3 + 3 + 3 + 3 + 4 = 16 doubles
// and the net 16 x 3 = 48, so the result is 64. The 4 is the extra 2 of each n + degree + 2 knot
// count. Zero serves as the refusal value, since an acceptable surface needs a positive size.
size_t KxgeomBSPLsrf::BlockSize(int nu, int nv, int du, int dv, int stride) noexcept
{
    if (!DirOk(nu, du) || !DirOk(nv, dv) || (stride != 3 && stride != 4))
        return 0;
    const size_t pts = (size_t(nu) + 1) * (size_t(nv) + 1); // each factor <= 2^24 + 1
    // Tested before the multiplication by the stride, so the total is formed only from a bounded
    // point count.
    if (pts > kMaxBlockDoubles)
        return 0;
    const size_t total = size_t(nu) + size_t(du) + size_t(nv) + size_t(dv) + 4 + pts * size_t(stride);
    return total > kMaxBlockDoubles ? 0 : total;
}

KxgeomBSPLsrf::KxgeomBSPLsrf(int nu, int nv, int du, int dv, bool nonrat, std::vector<double> block, bool cu,
                             bool cv, int32_t k)
    : kind(k), closedU(cu), closedV(cv), nonrational(nonrat), stride(3 + (nonrat ? 0 : 1))
{
    const size_t size = BlockSize(nu, nv, du, dv, stride);
    if (size == 0)
        throw std::invalid_argument("B-spline surface sizes out of range");
    // An empty block means "allocate zeros", so its knots have no range yet and ValidP refuses the
    // surface until they are filled.
    if (block.empty())
        block.assign(size, 0.0);
    else if (block.size() != size)
        throw std::invalid_argument("B-spline surface block of the wrong size");
    // The sizes must be in the records before AdoptBlock, which places the v knots and the net by
    // KnotCount.
    uknots.n = nu;
    uknots.degree = du;
    vknots.n = nv;
    vknots.degree = dv;
    AdoptBlock(std::move(block));
}

KxgeomBSPLsrf::KxgeomBSPLsrf(const int (&n)[2], const int (&d)[2], bool nonrat, std::vector<double> block,
                             const unsigned char* closed, int32_t k)
    : KxgeomBSPLsrf(n[0], n[1], d[0], d[1], nonrat, std::move(block), closed ? closed[0] != 0 : false,
                    closed ? closed[1] != 0 : false, k)
{
}

KxgeomBSPLsrf::KxgeomBSPLsrf() noexcept = default;

// Leaves the knot and net pointers null; ValidP fails until a derived form supplies them.
KxgeomBSPLsrf::KxgeomBSPLsrf(bool nonrat) noexcept
{
    SetLayout(nonrat);
}

// A base copy of an offset surface is not itself an offset, so a stored offset kind becomes
// general. The distance is not carried over here; the KxbsplOFFSET constructor adds it.
KxgeomBSPLsrf::KxgeomBSPLsrf(const KxgeomBSPLsrf& other)
    : KxrCOUNT(other), kind(other.kind == KIND_OFFSET ? KIND_GENERAL : other.kind), closedU(other.closedU),
      closedV(other.closedV), analyDone(other.analyDone), nonrational(other.nonrational),
      stride(3 + (other.nonrational ? 0 : 1))
{
    uknots.n = other.uknots.n;
    uknots.degree = other.uknots.degree;
    vknots.n = other.vknots.n;
    vknots.degree = other.vknots.degree;
    // A source without knot storage gives a copy without storage. Otherwise a fresh block is laid
    // out and filled through the views instead of by copying block_, because the source's net may
    // have been lent from outside its block (LendNet).
    if (other.uknots.knots) {
        const size_t size = BlockSize(uknots.n, vknots.n, uknots.degree, vknots.degree, stride);
        if (size == 0)
            throw std::invalid_argument("B-spline surface sizes out of range");
        AdoptBlock(std::vector<double>(size));
        CopyData(other);
    }
    if (other.meshInfo)
        meshInfo.reset(new KxmeshINFO(*other.meshInfo));
    if (other.bdryStat)
        bdryStat.reset(new KxsrfBDRYstat(*other.bdryStat));
    if (other.analy)
        analy = other.analy->Clone();
}

// Defined here, where KxgeomBOX is a complete type, as the unique_ptr holding the box needs for
// its deletion.
KxgeomBSPLsrf::~KxgeomBSPLsrf()
{
    ClearCaches();
    KxAttriFreeList(attributes);
}

// The 0.0 is an extra distance: the offset constructor adds the source's own, so a surface at
// distance 2 clones to 0 + 2 = 2.
KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::Clone() const
{
    if (GetKind() == KIND_OFFSET)
        return KxrPTR<KxgeomBSPLsrf>(new KxbsplOFFSET(*this, 0.0));
    return KxrPTR<KxgeomBSPLsrf>(new KxgeomBSPLsrf(*this));
}

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::NewLike(int nu, int nv, int du, int dv) const
{
    if (GetKind() == KIND_OFFSET)
        return KxrPTR<KxgeomBSPLsrf>(
            new KxbsplOFFSET(nu, nv, du, dv, nonrational, {}, closedU, closedV, kind, OffsetDistance()));
    return KxrPTR<KxgeomBSPLsrf>(new KxgeomBSPLsrf(nu, nv, du, dv, nonrational, {}, closedU, closedV, kind));
}

// GetKind is virtual, so it is the reported kind that counts here, not the stored one, which for
// an offset surface may be another code.
double KxgeomBSPLsrf::OffsetDistance() const noexcept
{
    if (GetKind() != KIND_OFFSET)
        return 0.0;
    const auto* off = dynamic_cast<const KxbsplOFFSET*>(this);
    return off ? off->distance : 0.0;
}

// Replaces the storage and with it all three views. Pointers into the former block dangle
// afterwards, so values still needed must be copied into the new block before the call.
void KxgeomBSPLsrf::AdoptBlock(std::vector<double> block) noexcept
{
    block_ = std::move(block);
    uknots.knots = block_.data();
    vknots.knots = uknots.knots + uknots.KnotCount();
    net = vknots.knots + vknots.KnotCount();
}

bool KxgeomBSPLsrf::ValidP(std::string* why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    // The knot records are checked first because the point count below is computed from their
    // sizes.
    for (int d = 0; d < 2; ++d)
        if (const char* bad = Knots(d).Defect())
            return fail(bad);
    if (stride != 3 + (nonrational ? 0 : 1))
        return fail("stride does not match the layout flag");
    if (!net)
        return fail("no control net");
    const size_t points = size_t(uknots.n + 1) * size_t(vknots.n + 1);
    // A surface that owns its block keeps its net inside it (a Bezier form shows
    // one patch from a buffer of its own).
    if (!block_.empty() && net >= block_.data() &&
        net + points * size_t(stride) > block_.data() + block_.size())
        return fail("control net outside the block");
    if (const char* bad = KxCtlptsDefect(net, points, stride, !nonrational))
        return fail(bad);
    return true;
}

void KxgeomBSPLsrf::RequireValid() const
{
    std::string why;
    if (!ValidP(&why))
        throw std::invalid_argument("invalid B-spline surface: " + why);
}

// Needs equal sizes, degrees and stride and storage on both sides; nothing is checked. The byte
// count comes from the other surface, so a smaller net here would be overrun.
void KxgeomBSPLsrf::CopyData(const KxgeomBSPLsrf& other) noexcept
{
    uknots.CopyKnotValues(other.uknots);
    vknots.CopyKnotValues(other.vknots);
    std::memcpy(net, other.net,
                sizeof(double) * size_t(other.uknots.n + 1) * size_t(other.vknots.n + 1) *
                    size_t(other.stride));
}

// ---------------------------------------------------------------------------
// Caches

void KxgeomBSPLsrf::ClearCaches() noexcept
{
    // The published pointer is withdrawn before the box is destroyed, so a later load finds null
    // and not a dangling address. A reader that already holds the pointer is not covered, hence
    // net changes need exclusive access.
    boxPublished.store(nullptr, std::memory_order_release);
    box.reset();
    meshInfo.reset();
    bdryStat.reset();
}

void KxgeomBSPLsrf::ClearBreakpoints() noexcept
{
    meshInfo.reset();
    uknots.DropBreakpoints();
    vknots.DropBreakpoints();
}

// Checking comes before writing, so a throw leaves knots and caches untouched. A direction with n
// = 3 and degree 3 takes exactly 8 values.
void KxgeomBSPLsrf::SetKnots(int dir, std::span<const double> values)
{
    const KxbsplKNOTS& k = Knots(dir);
    if (!k.knots)
        throw std::invalid_argument("B-spline surface without knot storage");
    const char* name = dir == 0 ? "u" : "v";
    if (values.size() != static_cast<size_t>(k.KnotCount()))
        throw std::invalid_argument(std::string("B-spline surface given ") + std::to_string(values.size()) +
                                    " " + name + " knots, needs " + std::to_string(k.KnotCount()));
    // The check runs on a record that views the new values; the surface's own stay as they are.
    KxbsplKNOTS probe;
    probe.n = k.n;
    probe.degree = k.degree;
    // A private copy gives the probe a writable array and lets the caller pass a span over this
    // surface's own knots.
    std::vector<double> copy(values.begin(), values.end());
    probe.knots = copy.data();
    if (const char* bad = probe.Defect())
        throw std::invalid_argument(std::string("B-spline surface ") + name + " knots refused: " + bad);
    KnotEDIT edit(*this, dir);
    std::copy(copy.begin(), copy.end(), edit.Values().begin());
}

void KxgeomBSPLsrf::Reparam(int dir, double a, double b)
{
    // The temporary scope lives until the end of the full expression, so its destructor drops the
    // caches after the knots have been rewritten.
    KnotEDIT(*this, dir).Record().Reparam(a, b);
}

int KxgeomBSPLsrf::BreakpointCount(int dir)
{
    return (dir == 0 ? uknots : vknots).BreakpointCount();
}

KxgeomBSPLsrf::KnotEDIT::~KnotEDIT()
{
    // Sizes and storage are the surface's: what the scope's user changed of them goes back.
    record_.n = n_;
    record_.degree = degree_;
    record_.knots = values_;
    srf_.ClearBreakpoints();
}

void KxgeomBSPLsrf::BuildSharedCaches()
{
    if (uknots.knots && uknots.breakpoints.empty())
        uknots.BuildBreakpoints();
    if (vknots.knots && vknots.breakpoints.empty())
        vknots.BuildBreakpoints();
    // The side status is computed from the net, so an invalid surface gets its breakpoint lists
    // but no status, without an error.
    if (ValidP())
        GetSrfBdryStat(KxGetTolerances());
}

// A null form with recognised set records that recognition ran and found nothing, which differs
// from not having run.
void KxgeomBSPLsrf::SetAnalySrf(KxrPTR<KxanalySRF> form, bool recognised) noexcept
{
    analyDone = recognised;
    analy = std::move(form);
}

// ---------------------------------------------------------------------------
// Access

void KxgeomBSPLsrf::GetCtlpt(int i, int j, double* out) const noexcept
{
    const double* p = Ctlpt(i, j);
    if (nonrational) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    } else {
        // Rational points are stored multiplied by their weight: (2, 4, 6, 2) gives (1, 2, 3). The
        // weight must not be zero.
        out[0] = p[0] / p[3];
        out[1] = p[1] / p[3];
        out[2] = p[2] / p[3];
    }
}

void KxgeomBSPLsrf::CornerPt(int a, int b, double* out) const
{
    GetCtlpt(a * uknots.n, b * vknots.n, out);
}

// Corner 2 is at the end in both directions; a number outside 0 to 3 gives the same parameters as
// corner 0.
void KxgeomBSPLsrf::CornerParams(int corner, double& u, double& v) const noexcept
{
    const bool uEnd = corner == 1 || corner == 2;
    const bool vEnd = corner == 2 || corner == 3;
    u = uEnd ? uknots.RangeEnd() : uknots.RangeStart();
    v = vEnd ? vknots.RangeEnd() : vknots.RangeStart();
}

double KxgeomBSPLsrf::MaxParamRange() const noexcept
{
    return std::max(uknots.RangeLength(), vknots.RangeLength());
}

double KxgeomBSPLsrf::MinParamRange() const noexcept
{
    return std::min(uknots.RangeLength(), vknots.RangeLength());
}

double KxgeomBSPLsrf::MeanParamRange() const noexcept
{
    // Geometric mean: ranges 4 and 9 give 6.
    return std::sqrt(uknots.RangeLength() * vknots.RangeLength());
}

// Moves knots only; the net and the closure flags are left to the caller, and until the net is
// transposed it does not match the sizes. With 8 u and 6 v knots, the old v knots go to places 0
// to 5 and the old u knots to 6 to 13. The sum stays 14, so the net pointer remains right.
void KxgeomBSPLsrf::SwapKnotRecords()
{
    const int cu = uknots.KnotCount(), cv = vknots.KnotCount();
    // Both vectors are copied out first, since the unequal counts make the new places overlap the
    // old ones.
    std::vector<double> u(uknots.knots, uknots.knots + cu), v(vknots.knots, vknots.knots + cv);
    double* block = uknots.knots;
    std::copy(v.begin(), v.end(), block);
    std::copy(u.begin(), u.end(), block + cv);
    std::swap(uknots.n, vknots.n);
    std::swap(uknots.degree, vknots.degree);
    std::swap(uknots.breakpoints, vknots.breakpoints);
    // Span hints index the knots of their former direction, so they are reset instead of
    // exchanged.
    uknots.spanCache = vknots.spanCache = 0;
    vknots.knots = block + cv;
}

void KxgeomBSPLsrf::ClampPscEnds(KxgeomBSPLcrv& pcurve) const noexcept
{
    double p[3];
    pcurve.StartPt(p);
    p[0] = std::clamp(p[0], uknots.RangeStart(), uknots.RangeEnd());
    pcurve.SetStartPt(p);
    pcurve.EndPt(p);
    p[1] = std::clamp(p[1], vknots.RangeStart(), vknots.RangeEnd());
    pcurve.SetEndPt(p);
}

void KxgeomBSPLsrf::Transform(const KxviewMATRIX& m)
{
    m.XformPts(net, (uknots.n + 1) * (vknots.n + 1), 3, nonrational, nonrational);
    // The net has moved but the knots have not, so the breakpoint lists stay valid and are kept.
    ClearCaches();
    if (analy) {
        KxviewMATRIX probe(m);
        // An analytic form can follow a rigid or uniformly scaling map. Under others its shape may
        // change type, as a circular cylinder can become elliptic, so it is dropped and the flag
        // cleared to let recognition run again.
        if (probe.RigidOrUniformP()) {
            analy->Transform(m);
        } else {
            analy.reset();
            analyDone = false;
        }
    }
}

// ---------------------------------------------------------------------------
// Layouts

bool KxgeomBSPLsrf::WeightsVaryP() const noexcept
{
    // Without this exit the loop would read a fourth value that nonrational points do not have.
    if (nonrational)
        return false;
    const double tol = KxGetTolerances().SameWeightTolerance;
    const size_t count = size_t(uknots.n + 1) * size_t(vknots.n + 1);
    const double w0 = net[3];
    // Every weight is compared with the first, not with its neighbour, so two weights on either
    // side of it may differ by up to twice the tolerance and still count as equal.
    for (size_t i = 1; i < count; ++i)
        if (std::fabs(net[4 * i + 3] - w0) > tol)
            return true;
    return false;
}

// Each row along dir is compared with its own first weight. If the row j = 0 has weights 1, 1 and
// the row j = 1 has 2, 2, they do not vary along u but do along v.
bool KxgeomBSPLsrf::WeightsVaryInDirP(int dir) const noexcept
{
    if (nonrational)
        return false;
    const double tol = KxGetTolerances().SameWeightTolerance;
    const int nd = Knots(dir).n, no = Knots(1 - dir).n;
    for (int j = 0; j <= no; ++j) {
        const double* first = dir == 0 ? Ctlpt(0, j) : Ctlpt(j, 0);
        for (int i = 1; i <= nd; ++i) {
            const double* p = dir == 0 ? Ctlpt(i, j) : Ctlpt(j, i);
            if (std::fabs(p[3] - first[3]) > tol)
                return true;
        }
    }
    return false;
}

int KxgeomBSPLsrf::SnapKnots()
{
    const int a = uknots.SnapKnots();
    const int b = vknots.SnapKnots();
    if (a == 2 || b == 2)
        return 2;
    // The merge lowers n in the records, while the net is still laid out for the old sizes; these
    // are needed to walk it.
    const int oldN[2] = {uknots.n, vknots.n};
    std::vector<int> drop[2];
    if (!uknots.MergeLongRuns(drop[0]) || !vknots.MergeLongRuns(drop[1]))
        return 2;
    if ((!drop[0].empty() || !drop[1].empty()) && net) {
        // The rows of the basis functions the merge left without support go.
        std::vector<double> block(BlockSize(uknots.n, vknots.n, uknots.degree, vknots.degree, stride));
        double* to = std::copy(uknots.knots, uknots.knots + uknots.KnotCount(), block.data());
        to = std::copy(vknots.knots, vknots.knots + vknots.KnotCount(), to);
        // The drop lists are searched by bisection and so must be in ascending order.
        const auto kept = [&](int dir, int i) {
            return !std::binary_search(drop[dir].begin(), drop[dir].end(), i);
        };
        // Rows are stepped by the old width: with old n = 5 and stride 3 a row is 18 doubles, even
        // if only 5 of its 6 points are kept.
        const ptrdiff_t rowStep = ptrdiff_t(oldN[0] + 1) * stride;
        for (int j = 0; j <= oldN[1]; ++j)
            if (kept(1, j))
                for (int i = 0; i <= oldN[0]; ++i)
                    if (kept(0, i))
                        to = std::copy(net + j * rowStep + i * stride, net + j * rowStep + (i + 1) * stride,
                                       to);
        // Adopted only once filled, because the copy loop reads the old block through net.
        AdoptBlock(std::move(block));
        ClearCaches();
        ClearBreakpoints();
        return 1;
    }
    // Here only knot values changed, so the box and the side status, which follow the net, are
    // kept.
    if (a == 1 || b == 1) {
        ClearBreakpoints();
        return 1;
    }
    return 0;
}

// Compares, in each row, the first leg P1 - P0 with the closing leg P0 - Pe. Using P0 for both
// takes the net as already closed in dir, the last point coinciding with the first; that is not
// tested here.
bool KxgeomBSPLsrf::SeamTangentP(int dir, double sqrSineTol) const noexcept
{
    const double m = KxGetTolerances().ComputationalAccuracy;
    const int nd = Knots(dir).n, no = Knots(1 - dir).n;
    if (nd < 1 || no < 0)
        return false;
    for (int j = no; j >= 0; --j) {
        double P0[3], P1[3], Pe[3];
        auto get = [&](int i, double* out) {
            if (dir == 0)
                GetCtlpt(i, j, out);
            else
                GetCtlpt(j, i, out);
        };
        get(0, P0);
        get(1, P1);
        get(nd - 1, Pe);
        double l1[3], l2[3];
        for (int c = 0; c < 3; ++c) {
            l1[c] = P1[c] - P0[c];
            l2[c] = P0[c] - Pe[c];
        }
        const double a = std::sqrt(l1[0] * l1[0] + l1[1] * l1[1] + l1[2] * l1[2]);
        const double b = std::sqrt(l2[0] * l2[0] + l2[1] * l2[1] + l2[2] * l2[2]);
        // A row collapsed at the seam has no direction to compare and is passed over, but only
        // when both legs are negligible.
        if (a < m) {
            if (!(b < m))
                return false;
            continue;
        }
        // Leg lengths must also agree within an absolute 1e-5: 2.0 against 2.00002 fails even when
        // the directions match.
        if (b < m || std::fabs(a - b) > 1e-5)
            return false;
        double e1[3], e2[3];
        for (int c = 0; c < 3; ++c) {
            e1[c] = l1[c] / a;
            e2[c] = l2[c] / b;
        }
        const double x = e1[1] * e2[2] - e1[2] * e2[1];
        const double y = e1[2] * e2[0] - e1[0] * e2[2];
        const double z = e1[0] * e2[1] - e1[1] * e2[0];
        // The cross product of unit vectors has the sine as its length, so the tolerance is a
        // squared sine: 1e-4 allows a sine of 0.01.
        if (x * x + y * y + z * z > sqrSineTol)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// KxbsplOFFSET

KxbsplOFFSET::KxbsplOFFSET(const KxgeomBSPLsrf& base, double dist) : KxgeomBSPLsrf(base), distance(dist)
{
    // Distances add: a base at 2 offset by 0.5 ends at 2.5. A base that is not an offset
    // contributes 0.
    distance += base.OffsetDistance();
}

// The kind given is only stored, as a description of the net; GetKind reports KIND_OFFSET whatever
// it is.
KxbsplOFFSET::KxbsplOFFSET(int nu, int nv, int du, int dv, bool nonrat, std::vector<double> block, bool cu,
                           bool cv, int32_t k, double dist)
    : KxgeomBSPLsrf(nu, nv, du, dv, nonrat, std::move(block), cu, cv, k), distance(dist)
{
}
