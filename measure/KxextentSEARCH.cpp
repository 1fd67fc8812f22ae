/*
 * Finds bounding extents, the extreme point in a direction, and the point nearest to a reference,
 * all with one candidate search. Vertices and mesh points are scanned first as seeds, then curves,
 * surfaces and face triangulations are sampled and their local extremes offered, and at the end
 * the promising candidates are refined by iteration on the real geometry. The search object holds
 * the candidates per side, the best of each side and the draw paths they refer to. Candidates are
 * stamped with the path last given to SetPath, and the mode (refVector, distance) has to be set
 * before anything is offered, since it decides what a value means.
 */
#include "measure/KxextentSEARCH.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxpspaceCLASSIFY.h"
#include "geometry/KxsrfEXTREME.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/KxcrvTANDIR.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxlinALG.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxtopoWALK.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxfacetREC.h"
#include "measure/KxrayINTSEC.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace
{

// Neighbouring sample values closer than this count as equal, so rounding noise on a flat stretch
// does not produce false extremes.
constexpr double kExtremeTol = 1e-9;

// Sides 0, 1, 2 are the minima of x, y, z and sides 3, 4, 5 the maxima, so side % 3 is the axis:
// side 4 is the largest y.
bool MinSideP(int side)
{
    return side < 3;
}

// The worst possible value of a side: the first finite value offered beats it, and SetP recognises
// it as "nothing found yet".
double Initial(int side)
{
    return MinSideP(side) ? DBL_MAX : -DBL_MAX;
}

// The comparison is strict, so of two equal values the one met first stays.
bool BetterP(int side, double a, double b)
{
    return MinSideP(side) ? a < b : a > b;
}

// Reads the bound a side number stands for; side 4, for example, is max[1].
double BoxSide(const KxgeomBOX& b, int side)
{
    return MinSideP(side) ? b.min[side] : b.max[side - 3];
}

// Tests for the exact start values of Initial, so an infinite or NaN value would pass as set.
bool SetP(double v)
{
    return v != DBL_MAX && v != -DBL_MAX;
}

// The transform from an entity's own coordinates into the frame along a path.
std::unique_ptr<KxviewMATRIX> Xf(const KxdrawPATH* path, const KxframeREC* frame)
{
    // A null path is replaced by an empty one so that the frame still takes part in the transform.
    const KxdrawPATH empty;
    return (path ? path : &empty)->EntXform(frame);
}

// Moves the point in place; a null matrix leaves it as it is.
void Map(const KxviewMATRIX* m, double* p)
{
    if (m)
        m->XformPt(p);
}

// Bits of the sides in mask that the candidates of box b cannot improve over box a (the
// search's best values).
int PruneSides(int mask, const KxgeomBOX& a, const KxgeomBOX& b, Kxtolerances& tol)
{
    // The tolerance is the least slack, which matters for flat boxes whose width along an axis is
    // near zero.
    const double t = tol.AbsTol();
    int out = 0;
    for (int k = 0; k < 3; ++k) {
        // The slack is a tenth of the best box's width, or of the entity's own width while the
        // search has none. With best x values 0 and 100 it is 10, so an entity starting at x =
        // 10.5 loses the minimum side and one starting at 9 keeps it. Sampled values only
        // approximate the true extremes, hence the generous margin.
        double h = t;
        if (SetP(a.min[k]) && SetP(a.max[k]))
            h = 0.1 * (a.max[k] - a.min[k]);
        else if (SetP(b.min[k]) && SetP(b.max[k]))
            h = 0.1 * (b.max[k] - b.min[k]);
        h = std::max(h, t);
        // Bit 1 << k stands for the minimum of axis k and 8 << k for its maximum, matching side
        // numbers k and k + 3; for y these are 2 and 16. An unset bound on either box prevents
        // pruning.
        if ((mask & (1 << k)) && SetP(b.min[k]) && SetP(a.min[k]) && a.min[k] + h < b.min[k])
            out |= 1 << k;
        if ((mask & (8 << k)) && SetP(b.max[k]) && SetP(a.max[k]) && b.max[k] < a.max[k] - h)
            out |= 8 << k;
    }
    return out;
}

// fn on every member of the instance's group with the instance pushed on the path (a group
// met again inside its own walk is not entered).
template <class FN> void ForEachMember(KxdbINSTANCE& inst, KxdrawPATH& path, FN&& fn)
{
    // The visit yields no group when it may not be entered; returning before the push keeps the
    // path unchanged in that case.
    KxgroupVISIT visit(inst.Group());
    if (!visit.Group())
        return;
    path.Push(&inst);
    for (const auto& m : visit.Group()->Members())
        fn(*m);
    // Callers go on using the same path object, so it must leave here with the depth it came in
    // with.
    path.PopLast();
}

KxgeomBOX UnsetBox()
{
    // An inside-out box: any finite value improves each bound, and bounds that stay untouched are
    // ignored by SetP checks.
    KxgeomBOX b(3);
    for (int k = 0; k < 3; ++k) {
        b.min[k] = DBL_MAX;
        b.max[k] = -DBL_MAX;
    }
    return b;
}

// The local extremes of the values v (neighbours given by index lists): a candidate of a
// minimum side is not above any neighbour and clearly below one (or has no neighbour).
bool LocalExtremeP(bool minSide, double v, const double* nb, int count)
{
    // A point without neighbours has nothing to be compared with and is kept.
    if (count == 0)
        return true;
    // Both conditions are needed to thin out plateaus. For a minimum, the middle value of 5, 5, 5
    // is not worse but not clearly better either and is dropped, while in 5, 5, 6 the middle one
    // is kept because it lies below 6.
    bool notWorse = true, clearly = false;
    for (int i = 0; i < count; ++i) {
        if (minSide) {
            notWorse = notWorse && v <= nb[i] + kExtremeTol;
            clearly = clearly || v < nb[i] - kExtremeTol;
        } else {
            notWorse = notWorse && v >= nb[i] - kExtremeTol;
            clearly = clearly || v > nb[i] + kExtremeTol;
        }
    }
    // One neighbour only (an end or a corner): not worse is enough.
    return notWorse && (clearly || count == 1);
}

} // namespace

// A sampled point before it becomes a full candidate: its two parameters and its value. For
// curves, second carries the composite member number instead of a surface parameter.
struct KxextentSEARCH::SAMPLE {
    double first = 0.0, second = 0.0, value = 0.0;
    bool dropped = false;
};

// Only the frame pointer is kept, so the frame has to outlive the search. Best values and seeds
// both start at the worst value of their side.
KxextentSEARCH::KxextentSEARCH(const KxframeREC* f) : frame(f)
{
    for (int s = 0; s < 6; ++s) {
        best[s].value = Initial(s);
        seeds[s].value = Initial(s);
    }
}

KxextentSEARCH::~KxextentSEARCH() = default;

// Gives the number that is compared on a side: the distance to refVector in distance mode, the dot
// product with refVector when only that is set, otherwise the coordinate of the side's axis. The
// point must already be in the search frame, and distance mode requires a refVector.
double KxextentSEARCH::Value(const double* p, int side) const
{
    if (distance)
        return std::hypot(p[0] - refVector[0], p[1] - refVector[1], p[2] - refVector[2]);
    if (refVector)
        return p[0] * refVector[0] + p[1] * refVector[1] + p[2] * refVector[2];
    return p[side % 3];
}

// Both tests count: a list can hold candidates whose values never beat the start value, such as
// NaN, and then the side has no usable best.
bool KxextentSEARCH::SideSetP(int side) const
{
    return !sides[side].empty() && SetP(best[side].value);
}

// Sides without a result keep their start values, so an empty search returns min at DBL_MAX and
// max at -DBL_MAX; callers can tell this from a real box.
KxgeomBOX KxextentSEARCH::Box() const
{
    KxgeomBOX b = UnsetBox();
    for (int k = 0; k < 3; ++k) {
        b.min[k] = best[k].value;
        b.max[k] = best[k + 3].value;
    }
    return b;
}

// Sets the path that later candidates are stamped with; null or an empty path becomes index -1,
// the top level. Only the current path is compared, so returning to an earlier one adds a second
// entry. Entries are not removed while searching, because candidates refer to them by index.
void KxextentSEARCH::SetPath(const KxdrawPATH* path)
{
    if (!path || path->Count() == 0) {
        current = -1;
        return;
    }
    if (current >= 0 && KxPathsEqualP(paths[static_cast<size_t>(current)].get(), path))
        return;
    // A separate path object is stored because the caller pushes and pops instances on its own one
    // while walking.
    paths.push_back(std::make_unique<KxdrawPATH>(path));
    current = static_cast<int32_t>(paths.size()) - 1;
}

// The returned path belongs to the search and ends with it, which is why the entry points copy it
// out with KxPathCopyTo. Null means the entity stands at the top level.
const KxdrawPATH* KxextentSEARCH::PathOf(const KxextentCAND& c) const
{
    return c.pathIndex >= 0 ? paths[static_cast<size_t>(c.pathIndex)].get() : nullptr;
}

// Keeps every candidate and not just the best one, since refinement can later move a slightly
// worse sample past the current best.
void KxextentSEARCH::Offer(int side, const KxextentCAND& c)
{
    sides[side].push_back(c);
    if (BetterP(side, c.value, best[side].value))
        best[side] = c;
}

int KxextentSEARCH::PrunedSides(int mask, const KxgeomBOX& entityBox, Kxtolerances& tol) const
{
    return PruneSides(mask, Box(), entityBox, tol);
}

// Decides from the entity's control box which sides are worth sampling; 0 means that the entity
// can be skipped altogether.
int KxextentSEARCH::SidesFor(const KxgeomBOX& ownBox, const KxviewMATRIX* m, Kxtolerances& tol) const
{
    // 9 is bits 0 and 3, the nearest and the farthest value. No box pruning takes place in
    // distance mode.
    if (distance)
        return 9;
    if (ownBox.EmptyP())
        return 0;
    KxgeomBOX box = ownBox;
    // The best values are in the search frame, so the box has to be brought there before the two
    // are compared.
    if (m)
        box.Transform(*m);
    if (refVector) {
        // Along a direction the values are dot products, so the box is reduced to its range along
        // refVector and stored on axis 0. Sides 0 and 3 then compare like with like, and the other
        // axes stay unset.
        const double O[3] = {0, 0, 0};
        double range[2];
        box.AxisRange(range, O, refVector);
        KxgeomBOX r = UnsetBox();
        r.min[0] = range[0];
        r.max[0] = range[1];
        box = r;
    }
    return Mask() & ~PrunedSides(Mask(), box, tol);
}

// Turns samples into candidates in two passes. The first keeps the local extremes of each
// requested side and builds a box from their values; the second drops sides and samples that are
// too far from the best and offers the rest. The neighbours list must have one entry per point,
// holding indices into pts.
void KxextentSEARCH::Collect(int kind, KxdbENTITY* entity, const std::vector<PT>& pts,
                             const std::vector<std::vector<int>>& neighbours, int sideMask, Kxtolerances& tol)
{
    std::vector<SAMPLE> lists[6];
    KxgeomBOX entBox = UnsetBox();
    std::vector<double> nb;
    for (int s = 0; s < 6; ++s) {
        if (!(sideMask & (1 << s)))
            continue;
        for (size_t i = 0; i < pts.size(); ++i) {
            const double v = Value(pts[i].p, s);
            nb.clear();
            for (int j : neighbours[i])
                nb.push_back(Value(pts[static_cast<size_t>(j)].p, s));
            if (!LocalExtremeP(MinSideP(s), v, nb.data(), static_cast<int>(nb.size())))
                continue;
            lists[s].push_back({pts[i].first, pts[i].second, v, false});
            // A reference into the box, so the assignment below widens the entity's bound on this
            // side.
            double& side = MinSideP(s) ? entBox.min[s] : entBox.max[s - 3];
            if (BetterP(s, v, side))
                side = v;
        }
    }
    // The sides are pruned again, now with values measured on the entity, which are usually
    // tighter than its control box. Sides that were not sampled are still unset and are left
    // alone.
    sideMask &= ~PrunedSides(sideMask, entBox, tol);
    const double t = tol.AbsTol();
    for (int s = 0; s < 6; ++s) {
        if (!(sideMask & (1 << s)))
            continue;
        const int k = s % 3;
        // Local extremes within 5 percent of the entity's width from its own best are kept. With x
        // from 0 to 200 the margin is 10, so a local minimum at 8 is offered and one at 12 is not.
        // If only one side of the axis was sampled, the margin is the tolerance.
        double m = t;
        if (SetP(entBox.min[k]) && SetP(entBox.max[k]))
            m = std::max(0.05 * (entBox.max[k] - entBox.min[k]), t);
        const double limit = BoxSide(entBox, s);
        for (const SAMPLE& c : lists[s]) {
            if (MinSideP(s) ? c.value > limit + m : c.value < limit - m)
                continue;
            KxextentCAND r;
            r.kind = kind;
            r.entity = entity;
            r.first = c.first;
            r.second = c.second;
            r.value = c.value;
            r.pathIndex = current;
            Offer(s, r);
        }
    }
}

// Puts each near point on both sides. Side 0 is the actual answer; the best of side 3, the largest
// distance offered, only serves KxRefineClosestPt for sizing its margin.
void KxextentSEARCH::OfferNear(int kind, KxdbENTITY* entity, const std::vector<SAMPLE>& near)
{
    for (const SAMPLE& n : near) {
        KxextentCAND r;
        r.kind = kind;
        r.entity = entity;
        r.first = n.first;
        r.second = n.second;
        r.value = n.value;
        r.pathIndex = current;
        Offer(0, r);
        Offer(3, r);
    }
}

// Adds the triangle's point nearest to the reference if it is less than x beyond the best so far.
// The triangle only approximates the surface, so a slightly farther one may still hide the true
// nearest point. bestDist is shared by the calls over one surface and falls as they proceed.
void KxextentSEARCH::NearTriangle(const PT& a, const PT& b, const PT& c, double x, double& bestDist,
                                  std::vector<SAMPLE>& near) const
{
    const KxfacetREC f(a.p, b.p, c.p);
    // A triangle collapsed to a line or point has no plane to measure against; its neighbours
    // cover the same place.
    if (!f.HasNormalP())
        return;
    const double* n = f.normal;
    // The distance to the plane cannot exceed the distance to the triangle, so it is a cheap first
    // test before the full computation.
    const double plane = std::fabs((a.p[0] - refVector[0]) * n[0] + (a.p[1] - refVector[1]) * n[1] +
                                   (a.p[2] - refVector[2]) * n[2]);
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(plane < bestDist + x))
        return;
    double q[3];
    const double d = KxFacetPtDist(f, refVector, q);
    if (!(d < bestDist + x))
        return;
    // The weights of the foot carry over to the parameters: weights 0.5, 0.25, 0.25 on corners
    // with first = 0, 1, 2 give 0.75. On a curved surface this is only a starting point for
    // refinement.
    double w[3];
    KxFacetBarycentric(f, q, w);
    near.push_back({w[0] * a.first + w[1] * b.first + w[2] * c.first,
                    w[0] * a.second + w[1] * b.second + w[2] * c.second, d, false});
    bestDist = std::min(bestDist, d);
}

// Measures the facets exactly, so these candidates (kind 8) skip refinement. Each one offered is
// strictly nearer than everything before it.
void KxextentSEARCH::AddMeshFacets(KxdbPOLYGON& mesh, const KxdrawPATH* path)
{
    const std::unique_ptr<KxviewMATRIX> m = Xf(path, frame);
    KxfacetITER it(mesh);
    while (const KxfacetREC* r = it.Next()) {
        KxfacetREC f = *r;
        if (m)
            f.Transform(*m);
        // Read again for every facet, because an Offer in the previous round may have lowered it
        // and made the tests sharper.
        const double nearest = best[0].value;
        if (f.HasNormalP()) {
            const double* n = f.normal;
            // The signed height of the reference point above the facet's plane. When it is at
            // least the best distance, the facet cannot win; points behind the facet give a
            // negative height and go on to the exact test.
            const double side = (refVector[0] - f.corner[0][0]) * n[0] +
                                (refVector[1] - f.corner[0][1]) * n[1] +
                                (refVector[2] - f.corner[0][2]) * n[2];
            if (side >= nearest)
                continue;
        }
        double q[3];
        const double d = KxFacetPtDist(f, refVector, q);
        if (!(d < nearest))
            continue;
        KxextentCAND c;
        c.kind = 8;
        c.entity = &mesh;
        // The facet number travels as a double and Point converts it back. The second value tells
        // facets (2) from mesh points (1).
        c.first = it.Index();
        c.second = 2.0;
        c.value = d;
        c.pathIndex = current;
        Offer(0, c);
    }
}

void KxextentSEARCH::AddCrv(const KxgeomBSPLcrv& crv, int kind, KxdbENTITY* entity, double member,
                            const KxdrawPATH* path, Kxtolerances& tol)
{
    const std::unique_ptr<KxviewMATRIX> m = Xf(path, frame);
    // A B-spline curve stays within the hull of its control points, so their box can rule the
    // curve out before any sampling is done.
    const int mask = SidesFor(crv.GetCtlptBox(false), m.get(), tol);
    if (!mask)
        return;
    std::vector<double> t, xyz;
    const int n = KxCrvSampleParams(crv, KxGetModelHolder().curveQuality, 0.0, 2, &t, &xyz);
    if (n < 2)
        return;
    std::vector<PT> pts(static_cast<size_t>(n));
    std::vector<std::vector<int>> nb(static_cast<size_t>(n));
    // Each sample has its predecessor and successor as neighbours; the two end samples have one,
    // and LocalExtremeP treats them more leniently. The points are mapped into the search frame
    // here, so everything after this works with comparable values.
    for (int i = 0; i < n; ++i) {
        PT& p = pts[static_cast<size_t>(i)];
        p.first = t[static_cast<size_t>(i)];
        p.second = member;
        std::copy(&xyz[3 * static_cast<size_t>(i)], &xyz[3 * static_cast<size_t>(i)] + 3, p.p);
        Map(m.get(), p.p);
        if (i > 0)
            nb[static_cast<size_t>(i)].push_back(i - 1);
        if (i + 1 < n)
            nb[static_cast<size_t>(i)].push_back(i + 1);
    }
    if (!distance) {
        Collect(kind, entity, pts, nb, mask, tol);
        return;
    }
    // The foot of the reference point on every segment of the polyline.
    const double x = 0.1 * crv.CtlptBoxSize();
    // Starts low enough that adding x in the comparison below does not overflow.
    double bestDist = DBL_MAX - 2.0 * x;
    std::vector<SAMPLE> near;
    for (size_t i = 1; i < pts.size(); ++i) {
        const PT& a = pts[i - 1];
        const PT& b = pts[i];
        const double d[3] = {b.p[0] - a.p[0], b.p[1] - a.p[1], b.p[2] - a.p[2]};
        const double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Coinciding samples are skipped, as the foot computation divides by the squared length.
        if (l2 < tol.ComputationalAccuracy * tol.ComputationalAccuracy)
            continue;
        // The foot as a fraction of the segment. From (0,0,0) to (10,0,0) with the reference at
        // (4,3,0) it is 40 / 100 = 0.4, giving the foot (4,0,0) at distance 3; a reference at x =
        // 12 gives 1.2, which is clamped to the end point.
        const double f = ((refVector[0] - a.p[0]) * d[0] + (refVector[1] - a.p[1]) * d[1] +
                          (refVector[2] - a.p[2]) * d[2]) /
                         l2;
        const double g = std::clamp(f, 0.0, 1.0);
        const double q[3] = {a.p[0] + g * d[0], a.p[1] + g * d[1], a.p[2] + g * d[2]};
        const double dist = Value(q, 0);
        // The best distance falls during the walk, so early entries can be farther away than the
        // final slack allows; the refinement sorts them out by its own margin.
        if (dist <= bestDist + x) {
            near.push_back({(1.0 - g) * a.first + g * b.first, member, dist, false});
            bestDist = std::min(bestDist, dist);
        }
    }
    OfferNear(kind, entity, near);
}

// An edge without a curve contributes nothing. The second parameter is unused for edges and stays
// 0.
void KxextentSEARCH::AddEdge(KxdbEDGE& edge, const KxdrawPATH* path, Kxtolerances& tol)
{
    if (const KxgeomBSPLcrv* c = edge.Crv())
        AddCrv(*c, 4, &edge, 0.0, path, tol);
}

// Records a single point as seed of every side it improves. Seeds are kept apart from the
// candidate lists, so a mesh with many points leaves at most one entry per side when ScanAndSeed
// moves them over.
void KxextentSEARCH::PointValue(KxdbENTITY* entity, int kind, double index, const double* p,
                                const KxdrawPATH* path)
{
    double q[3] = {p[0], p[1], p[2]};
    // The temporary matrix lives until the end of this statement, which is long enough for Map.
    Map(Xf(path, frame).get(), q);
    for (int s = 0; s < 6; ++s) {
        if (!(Mask() & (1 << s)))
            continue;
        const double v = Value(q, s);
        if (BetterP(s, v, seeds[s].value)) {
            seeds[s].kind = kind;
            seeds[s].entity = entity;
            seeds[s].first = index;
            seeds[s].second = kind == 7 ? 1.0 : 0.0;
            seeds[s].value = v;
            // The path is stored with the seed because the caller's path will have changed by the
            // time the seed is offered.
            seedPaths[s] = path && path->Count() > 0 ? std::make_unique<KxdrawPATH>(path) : nullptr;
        }
    }
}

// Walks an entity down to its vertices and mesh points and passes each to PointValue. Instances
// recurse with the path extended; entity types without a case here give no seeds.
void KxextentSEARCH::CollectPoints(KxdbENTITY& e, KxdrawPATH& path, KxdbTOPentFILTER filter)
{
    if (e.BlankedInPathP(&path))
        return;
    // The filter takes top-level entities, so anything that is not a KxdbTOPent, such as a face,
    // bypasses it.
    if (auto* top = dynamic_cast<KxdbTOPent*>(&e); top && filter && filter(top))
        return;
    switch (e.TypeCode()) {
    case 11: {
        auto& body = static_cast<KxdbBODY&>(e);
        KxtopoWALK faces(body);
        while (KxdbFACE* f = faces.NextFace()) {
            // Going through the faces leaves out vertices that belong to hidden faces only. A
            // vertex shared by several faces is met repeatedly, which does no harm because an
            // equal value does not replace a seed.
            if (f->blank || f->BlankedP(&path))
                continue;
            KxtopoWALK walk(*f);
            while (KxdbVERTEX* v = walk.NextVtx())
                PointValue(v, 1, 0.0, v->Point(), &path);
        }
        break;
    }
    case 12:
        ForEachMember(static_cast<KxdbINSTANCE&>(e), path,
                      [&](KxdbTOPent& m) { CollectPoints(m, path, filter); });
        break;
    case 15: {
        auto& mesh = static_cast<KxdbPOLYGON&>(e);
        KxfacetPTiter it(mesh);
        while (const double* p = it.Next())
            PointValue(&e, 7, it.Index(), p, &path);
        break;
    }
    case 22: {
        KxtopoWALK walk(static_cast<KxdbFACE&>(e));
        while (KxdbVERTEX* v = walk.NextVtx())
            PointValue(v, 1, 0.0, v->Point(), &path);
        break;
    }
    default:
        break;
    }
}

// Scans the points of one entity and offers those seeds that beat the current best. Running it
// before the sampling gives the pruning real bounds early. It changes the current path, so SetPath
// has to be called again before candidates of another path are offered.
void KxextentSEARCH::ScanAndSeed(KxdbENTITY& e, const KxdrawPATH* path, KxdbTOPentFILTER filter,
                                 Kxtolerances&)
{
    KxdrawPATH p(path);
    CollectPoints(e, p, filter);
    for (int s = 0; s < 6; ++s) {
        // A seed that does not win stays recorded; later points then have to beat it too, which
        // loses nothing since the best is already at least as good.
        if (seeds[s].kind < 0 || !BetterP(s, seeds[s].value, best[s].value))
            continue;
        SetPath(seedPaths[s].get());
        KxextentCAND c = seeds[s];
        c.pathIndex = current;
        Offer(s, c);
        // An offered seed is cleared together with its path so that the next call does not offer
        // it a second time.
        seeds[s] = KxextentCAND();
        seeds[s].value = Initial(s);
        seedPaths[s].reset();
    }
}

// Samples a free surface on a grid of parameter values and treats the points either as local
// extremes or, in distance mode, as corners of triangles. The entity stored with kind 5 must be a
// top-level surface, because Point and the refinement cast it to that type.
void KxextentSEARCH::AddSrf(const KxgeomBSPLsrf& srf, KxdbENTITY* entity, const KxdrawPATH* path,
                            Kxtolerances& tol)
{
    const std::unique_ptr<KxviewMATRIX> m = Xf(path, frame);
    const int mask = SidesFor(srf.GetCtlptBox(), m.get(), tol);
    if (!mask)
        return;
    KxsrfSAMPLES grid;
    KxSrfSampleGrid(srf, KxGetModelHolder().surfaceQuality, 0.0, 2, grid, false);
    const std::vector<double>& us = grid.sampleValues[0];
    const std::vector<double>& vs = grid.sampleValues[1];
    const int C = static_cast<int>(us.size()), R = static_cast<int>(vs.size());
    if (C < 1 || R < 1)
        return;
    std::vector<PT> pts(static_cast<size_t>(C) * static_cast<size_t>(R));
    std::vector<std::vector<int>> nb(pts.size());
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            // The grid is stored row by row: with C = 4, the point in column 1 of row 2 has index
            // 9, and its neighbours are 8, 10, 5 and 13. Border points get fewer neighbours.
            const int i = c + r * C;
            PT& p = pts[static_cast<size_t>(i)];
            p.first = us[static_cast<size_t>(c)];
            p.second = vs[static_cast<size_t>(r)];
            const double uv[2] = {p.first, p.second};
            srf.EvalDerivsUV(uv, 0, p.p, nullptr, false);
            Map(m.get(), p.p);
            std::vector<int>& n = nb[static_cast<size_t>(i)];
            if (c > 0)
                n.push_back(i - 1);
            if (c + 1 < C)
                n.push_back(i + 1);
            if (r > 0)
                n.push_back(i - C);
            if (r + 1 < R)
                n.push_back(i + C);
        }
    if (!distance) {
        Collect(5, entity, pts, nb, mask, tol);
        return;
    }
    const double x = 0.1 * srf.CtlptBoxSize();
    double bestDist = DBL_MAX - 2.0 * x;
    std::vector<SAMPLE> near;
    for (int r = 0; r + 1 < R; ++r)
        for (int c = 0; c + 1 < C; ++c) {
            // Each grid cell is split along one diagonal into two triangles; a grid of one row or
            // one column has no cells and yields nothing in distance mode.
            const PT* P = &pts[static_cast<size_t>(c + r * C)];
            NearTriangle(P[0], P[1], P[C], x, bestDist, near);
            NearTriangle(P[1], P[C], P[C + 1], x, bestDist, near);
        }
    OfferNear(5, entity, near);
}

// Does for a trimmed face what AddSrf does for a free surface, but on its triangulation, so the
// samples respect the face's boundary. Facets hold three corners per triangle, one after another.
void KxextentSEARCH::AddFaceFacets(KxdbFACE& face, const std::vector<KxtessFACETpt>& facets,
                                   const KxdrawPATH* path, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf || face.blank || face.BlankedP(path))
        return;
    const std::unique_ptr<KxviewMATRIX> m = Xf(path, frame);
    // The box belongs to the whole underlying surface and so encloses the face; it may keep a face
    // needlessly but does not drop one on account of trimming.
    const int mask = SidesFor(srf->GetCtlptBox(), m.get(), tol);
    if (!mask || facets.size() < 3)
        return;
    // The triangulation's corners once each (by their (u, v)), with the corners they share a
    // triangle side with as neighbours.
    std::map<std::pair<double, double>, int> index;
    std::vector<PT> pts;
    std::vector<std::vector<int>> nb;
    auto idOf = [&](const KxtessFACETpt& f) {
        // Corners merge only when both parameters are exactly equal. On a closed surface the two
        // parameter positions of a seam point therefore remain two separate points.
        const auto key = std::make_pair(f.uv[0], f.uv[1]);
        const auto it = index.find(key);
        if (it != index.end())
            return it->second;
        PT p;
        p.first = f.uv[0];
        p.second = f.uv[1];
        std::copy(f.point, f.point + 3, p.p);
        Map(m.get(), p.p);
        pts.push_back(p);
        nb.emplace_back();
        const int id = static_cast<int>(pts.size()) - 1;
        index.emplace(key, id);
        return id;
    };
    auto link = [&](int a, int b) {
        auto& na = nb[static_cast<size_t>(a)];
        // Links are entered in both directions at once, so looking in one list is enough to detect
        // a repeated side. A triangle with two equal corners would link a point to itself, which
        // is excluded.
        if (a != b && std::find(na.begin(), na.end(), b) == na.end()) {
            na.push_back(b);
            nb[static_cast<size_t>(b)].push_back(a);
        }
    };
    // The condition ignores an incomplete group of corners at the end of the list.
    for (size_t i = 0; i + 2 < facets.size(); i += 3) {
        const int a = idOf(facets[i]), b = idOf(facets[i + 1]), c = idOf(facets[i + 2]);
        link(a, b);
        link(b, c);
        link(c, a);
    }
    if (!distance) {
        Collect(6, &face, pts, nb, mask, tol);
        return;
    }
    const double x = 0.1 * srf->CtlptBoxSize();
    double bestDist = DBL_MAX - 2.0 * x;
    std::vector<SAMPLE> near;
    // All corners were registered in the loop above, so idOf only looks them up here. That
    // matters: a new entry could reallocate pts and invalidate the references already passed
    // along.
    for (size_t i = 0; i + 2 < facets.size(); i += 3)
        NearTriangle(pts[static_cast<size_t>(idOf(facets[i]))], pts[static_cast<size_t>(idOf(facets[i + 1]))],
                     pts[static_cast<size_t>(idOf(facets[i + 2]))], x, bestDist, near);
    OfferNear(6, &face, near);
}

// Handles edges before faces, so that the edges' candidates already give bounds for pruning when
// the faces are reached.
void KxextentSEARCH::AddBody(KxdbBODY& body, const KxdrawPATH* path, Kxtolerances& tol)
{
    {
        KxtopoWALK walk(body);
        while (KxdbEDGE* e = walk.NextEdge())
            if (!e->BlankedP(path))
                AddEdge(*e, path, tol);
    }
    std::unique_ptr<KxtessBODY> tess;
    try {
        tess = KxTessBodyForQuery(body, tol);
    } catch (const std::exception&) {
        return; // faces that cannot be meshed give no samples; their edges count
    }
    for (size_t i = 0; i < tess->FaceCount(); ++i)
        if (!tess->FailedP(i))
            AddFaceFacets(*tess->Face(i), tess->Facets(i), path, tol);
}

// Triangulates the whole body and picks out the one face, since the tessellation works per body. A
// face that belongs to no body gives no samples.
void KxextentSEARCH::AddFace(KxdbFACE& face, const KxdrawPATH* path, Kxtolerances& tol)
{
    KxdbBODY* body = face.GetBody();
    if (!body)
        return;
    std::unique_ptr<KxtessBODY> tess = KxTessBodyForQuery(*body, tol);
    for (size_t i = 0; i < tess->FaceCount(); ++i)
        if (tess->Face(i) == &face && !tess->FailedP(i))
            AddFaceFacets(face, tess->Facets(i), path, tol);
}

// Dispatches a top-level entity to the sampler for its type. Hidden or filtered entities are
// passed over, and for an instance that includes everything below it.
void KxextentSEARCH::AddEntity(KxdbTOPent& e, KxdrawPATH& path, KxdbTOPentFILTER filter, Kxtolerances& tol)
{
    if (e.BlankedP(&path) || (filter && filter(&e)))
        return;
    // The samplers stamp their candidates with the current path, so it has to be set before any of
    // them runs.
    SetPath(&path);
    switch (e.TypeCode()) {
    case 1:
        if (const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(e).Crv())
            AddCrv(*c, 2, &e, 0.0, &path, tol);
        break;
    case 2:
        if (const KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(e).Srf())
            AddSrf(*s, &e, &path, tol);
        break;
    case 3: {
        PointValue(&e, 0, 0.0, static_cast<KxdbTOPpt&>(e).Pt(), &path);
        ScanAndSeed(e, &path, filter, tol); // seeds what PointValue recorded
        break;
    }
    case 11:
        AddBody(static_cast<KxdbBODY&>(e), &path, tol);
        break;
    case 12:
        ForEachMember(static_cast<KxdbINSTANCE&>(e), path,
                      [&](KxdbTOPent& m) { AddEntity(m, path, filter, tol); });
        // The members moved the current path to their own; it is put back for the instance's
        // level.
        SetPath(&path);
        break;
    case 15:
        // Without distance mode the facets add nothing: the extreme of a flat facet along any
        // direction is reached at a corner, and the corners were already scanned as seeds.
        if (distance)
            AddMeshFacets(static_cast<KxdbPOLYGON&>(e), &path);
        break;
    case 13: {
        auto& comp = static_cast<KxdbCOMPOSITE&>(e);
        // The member number goes into the candidate's second value, because the entity stored is
        // the composite and not the member.
        for (int32_t i = 0; i < comp.MemberCount(); ++i)
            if (const KxdbBSPLcrv* m = comp.Member(i); m && m->Crv())
                AddCrv(*m->Crv(), 3, &e, i, &path, tol);
        break;
    }
    default:
        break;
    }
}

// Evaluates a candidate on its own geometry and returns it in model coordinates, with the path
// applied but not the search frame. Passing the result to Value is therefore only consistent when
// the search has no frame. A candidate that cannot be evaluated starts from the origin.
void KxextentSEARCH::Point(const KxextentCAND& c, double* out) const
{
    out[0] = out[1] = out[2] = 0.0;
    switch (c.kind) {
    case 0:
        std::copy(static_cast<const KxdbTOPpt*>(c.entity)->Pt(),
                  static_cast<const KxdbTOPpt*>(c.entity)->Pt() + 3, out);
        break;
    case 1:
        std::copy(static_cast<const KxdbVERTEX*>(c.entity)->Point(),
                  static_cast<const KxdbVERTEX*>(c.entity)->Point() + 3, out);
        break;
    case 2:
        static_cast<const KxdbTOPbsplCRV*>(c.entity)->Crv()->EvalDerivs(c.first, 0, out, false, false);
        break;
    case 3: {
        const auto* comp = static_cast<const KxdbCOMPOSITE*>(c.entity);
        // The small addend protects the conversion back to an integer: a member stored as
        // 1.9999999 still gives 2 and not 1.
        comp->Member(static_cast<int32_t>(c.second + 1e-5))->Crv()->EvalDerivs(c.first, 0, out, false, false);
        break;
    }
    case 4:
        static_cast<const KxdbEDGE*>(c.entity)->Crv()->EvalDerivs(c.first, 0, out, false, false);
        break;
    case 5: {
        const double uv[2] = {c.first, c.second};
        static_cast<const KxdbTOPbsplSRF*>(c.entity)->Srf()->EvalDerivsUV(uv, 0, out, nullptr, false);
        break;
    }
    case 6: {
        const double uv[2] = {c.first, c.second};
        static_cast<const KxdbFACE*>(c.entity)->GetSurface()->EvalDerivsUV(uv, 0, out, nullptr, false);
        break;
    }
    case 7:
        static_cast<const KxdbPOLYGON*>(c.entity)->PointAt(static_cast<int32_t>(c.first + 0.1), out);
        break;
    case 8: {
        // The point of the facet nearest to the reference point, in the mesh's own coordinates.
        KxfacetREC f;
        const auto* mesh = static_cast<const KxdbPOLYGON*>(c.entity);
        // Facet candidates come from distance searches; without a reference point there is no
        // nearest point to recompute.
        if (!refVector || !mesh->FacetAt(static_cast<int32_t>(c.first + 0.1), f))
            break;
        double ref[4] = {refVector[0], refVector[1], refVector[2], 1.0};
        const std::unique_ptr<KxviewMATRIX> m = KxPathXform(PathOf(c));
        // Solves for the reference point in the mesh's coordinates, with ref as the single
        // right-hand side that is overwritten. The foot found there is mapped back at the end of
        // the function.
        if (m && !KxInvertMatrix(4, m->m, 1, ref))
            break;
        KxFacetPtDist(f, ref, out);
        break;
    }
    default:
        break;
    }
    if (const KxdrawPATH* path = PathOf(c))
        if (std::unique_ptr<KxviewMATRIX> m = KxPathXform(path))
            m->XformPt(out);
}

namespace
{

// The curve of a curve, composite-member or edge candidate.
const KxgeomBSPLcrv* CandCrv(const KxextentCAND& c)
{
    switch (c.kind) {
    case 2:
        return static_cast<KxdbTOPbsplCRV*>(c.entity)->Crv();
    case 3:
        return static_cast<KxdbCOMPOSITE*>(c.entity)->Member(static_cast<int32_t>(c.second + 1e-5))->Crv();
    case 4:
        return static_cast<KxdbEDGE*>(c.entity)->Crv();
    default:
        return nullptr;
    }
}

// Meant for kinds 5 and 6 only; any kind other than 5 is cast to a face.
const KxgeomBSPLsrf* CandSrf(const KxextentCAND& c)
{
    return c.kind == 5 ? static_cast<KxdbTOPbsplSRF*>(c.entity)->Srf()
                       : static_cast<KxdbFACE*>(c.entity)->GetSurface();
}

// A found point: parameters and value.
struct FOUND {
    double first = 0.0, second = 0.0, value = 0.0;
};

// Grows the value along the curve from t (Newton steps on the directional derivative h . C',
// each step halved until the value improves): the curve's extreme point along h near t.
bool CrvExtreme(const KxgeomBSPLcrv& crv, double t, const double* h, int side,
                const std::function<double(const double*)>& valueAt, FOUND& out)
{
    // The search is confined to the curve's range, so it stops at an end and does not run around a
    // closed curve.
    const double a = crv.RangeStart(), b = crv.RangeEnd(), range = b - a;
    double d[9];
    crv.EvalDerivs(t, 0, d, false, false);
    double v = valueAt(d);
    bool improved = false;
    for (int iter = 0; iter < 40; ++iter) {
        crv.EvalDerivs(t, 2, d, false, false);
        // Three derivative orders lie one after another in d: the point at 0, C' at 3 and C'' at
        // 6. f1 is the slope along h and f2 its rate of change.
        const double f1 = h[0] * d[3] + h[1] * d[4] + h[2] * d[5];
        const double f2 = h[0] * d[6] + h[1] * d[7] + h[2] * d[8];
        // Newton's step leads to a maximum only where f2 is negative: f1 = 2 and f2 = -4 give 0.5.
        // Elsewhere the step is 5 percent of the range in the uphill direction. Minimum sides work
        // the same way because the caller has already reversed h.
        double step = f2 < 0.0 ? -f1 / f2 : (f1 > 0.0 ? 0.05 : -0.05) * range;
        bool moved = false;
        // A step is accepted only if the true value improves, so overshooting cannot make the
        // result worse; after 30 halvings or a vanishing step the iteration ends.
        for (int k = 0; k < 30 && std::fabs(step) > 1e-14 * range; ++k, step *= 0.5) {
            const double x = std::clamp(t + step, a, b);
            double q[3];
            crv.EvalDerivs(x, 0, q, false, false);
            const double w = valueAt(q);
            if (BetterP(side, w, v)) {
                moved = x != t;
                t = x;
                v = w;
                break;
            }
        }
        if (!moved)
            break;
        improved = true;
    }
    out.first = t;
    out.value = v;
    // A start that was already extreme counts as found as long as its value is finite;
    // RefineRecord decides whether it is an improvement.
    return improved || std::isfinite(v);
}

// (u, v) lies inside the face whose parameter-space chains are given, or on its boundary.
bool InsideFaceP(const KxgeomBSPLsrf& srf, const std::vector<KxcrvCRVintsec*>& chains, const double* uv,
                 Kxtolerances& tol)
{
    KxtolPARAMscope range(tol,
                          std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1)));
    int status = 0;
    KxbdryPOS pos;
    // Without boundary chains no point counts as inside. Points on the boundary are accepted,
    // since the extreme of a trimmed face often lies there.
    return !chains.empty() && KxClassifyPtInFace2D(chains, uv, status, pos, tol) != KxPT_OUTSIDE;
}

// The extreme point of the surface along the unit direction from uv, within the face's
// boundary chains when a face is given.
bool SrfExtreme(const KxgeomBSPLsrf& srf, KxdbFACE* face, const double* uv0, const double* unit,
                const std::function<double(const double*)>& valueAt, FOUND& out, Kxtolerances& tol)
{
    // The start parameters are copied because the search overwrites them with its result.
    double uv[2] = {uv0[0], uv0[1]}, alignment = 0.0;
    std::vector<KxcrvCRVintsec*> chains;
    KxextremeBDRY bdry;
    if (face) {
        face->GetPspaceChains(chains);
        bdry.chains = chains;
    }
    if (!KxSrfExtremePtInDir(srf, uv, unit, tol.PlanarityTolerance, alignment, face ? &bdry : nullptr, tol))
        return false;
    // The search may end past the boundary on the untrimmed surface (a full turn of a torus
    // beyond the face's edge): only a point inside the face or on its boundary counts.
    if (face && !InsideFaceP(srf, chains, uv, tol))
        return false;
    // The value is taken from the evaluated point through valueAt, so it is in the search frame
    // and can be compared with other candidates.
    double q[3];
    srf.EvalDerivsUV(uv, 0, q, nullptr, false);
    out = {uv[0], uv[1], valueAt(q)};
    return std::isfinite(out.value);
}

// The surface point nearest to ref from uv; with a face only a foot inside it (or on its
// boundary) counts.
bool SrfClosest(const KxgeomBSPLsrf& srf, KxdbFACE* face, const double* ref, const double* uv0,
                const std::function<double(const double*)>& distOf, FOUND& out, Kxtolerances& tol)
{
    double uv[2] = {uv0[0], uv0[1]}, foot[3], d = DBL_MAX;
    // Any nonzero return means that the projection found no foot; uv then holds nothing usable.
    if (KxProjectPtToSrfFrom(srf, ref, uv, foot, d, tol) != 0)
        return false;
    if (face) {
        std::vector<KxcrvCRVintsec*> chains;
        face->GetPspaceChains(chains);
        if (!InsideFaceP(srf, chains, uv, tol))
            return false;
    }
    // The distance is measured again through distOf, since d refers to the entity's own
    // coordinates, which can be scaled against the search frame.
    out = {uv[0], uv[1], distOf(foot)};
    return std::isfinite(out.value);
}

// The side of the surface's parameter rectangle that (u, v) lies on, and its iso-curve: u at
// its range start gives side 3, at its end side 1, else v gives side 0 (start) or 2 (end). A
// collapsed u side falls back to the v side. The curve runs along the other coordinate.
KxrPTR<KxgeomBSPLcrv> SideCrvAt(const KxgeomBSPLsrf& srf, const double* uv, int& alongDir, Kxtolerances& tol)
{
    constexpr double kKnotTol = 1e-8;
    const KxsrfBDRYstat& stat = srf.GetSrfBdryStat(tol);
    // A collapsed side is a single point, so searching along it cannot move anywhere.
    auto usable = [&](int s) { return stat.sideStatus[s] != KxsrfBDRYstat::SIDE_COLLAPSED; };
    int side = -1;
    if (std::fabs(uv[0] - srf.RangeStart(0)) <= kKnotTol)
        side = 3;
    else if (std::fabs(uv[0] - srf.RangeEnd(0)) <= kKnotTol)
        side = 1;
    // At a corner next to a pole the u side may be collapsed while the v side is a real curve;
    // starting over with v finds it. A point inside the rectangle ends with no side and a null
    // curve.
    if (side < 0 || !usable(side)) {
        side = -1;
        if (std::fabs(uv[1] - srf.RangeStart(1)) <= kKnotTol)
            side = 0;
        else if (std::fabs(uv[1] - srf.RangeEnd(1)) <= kKnotTol)
            side = 2;
    }
    if (side < 0 || !usable(side))
        return nullptr;
    // Sides 1 and 3 hold u fixed, so the curve parameter is v (index 1); on sides 0 and 2 it is u
    // (index 0).
    alongDir = side == 1 || side == 3 ? 1 : 0;
    double param = 0.0;
    return srf.GetSideCrv(side, param);
}

} // namespace

// From (u, v) on a free surface to the side curve it lies on: the extreme along the unit
// direction (entity coordinates); the result replaces the coordinate that runs along the side.
bool KxSrfSideExtent(const KxgeomBSPLsrf& srf, const double* uv, const double* unit,
                     const std::function<double(const double*)>& valueAt, double* uvOut, double& value,
                     Kxtolerances& tol)
{
    int along = 0;
    const KxrPTR<KxgeomBSPLcrv> crv = SideCrvAt(srf, uv, along, tol);
    if (!crv)
        return false;
    // The search looks for a tangent perpendicular to the direction, which can be a minimum as
    // well as a maximum. The caller has to compare the value before using it.
    double t = uv[along], measure = 0.0;
    if (!KxCrvPtTanPerpToDir(*crv, t, unit, measure, tol))
        return false;
    double q[3];
    crv->EvalDerivs(t, 0, q, false, false);
    const double v = valueAt(q);
    if (!std::isfinite(v))
        return false;
    uvOut[0] = uv[0];
    uvOut[1] = uv[1];
    uvOut[along] = t;
    value = v;
    return true;
}

// The distance counterpart of KxSrfSideExtent: projects ref onto the side curve from the parameter
// along that side. From (0, 0.3) on the side at u = 0, a foot at 0.45 gives (0, 0.45). uvOut has
// meaning only when true is returned.
bool KxSrfSideClosest(const KxgeomBSPLsrf& srf, const double* uv, const double* ref,
                      const std::function<double(const double*)>& distOf, double* uvOut, double& dist,
                      Kxtolerances& tol)
{
    int along = 0;
    const KxrPTR<KxgeomBSPLcrv> crv = SideCrvAt(srf, uv, along, tol);
    if (!crv)
        return false;
    double t = uv[along], foot[3], d = DBL_MAX;
    if (KxProjectPtToCrvFrom(*crv, ref, t, foot, d, tol) != 0)
        return false;
    uvOut[0] = uv[0];
    uvOut[1] = uv[1];
    uvOut[along] = t;
    dist = distOf(foot);
    return std::isfinite(dist);
}

namespace
{

// The best of the faces along an edge that search finds a point on (better orders the values),
// starting each search from the (u, v) of the edge parameter t on that face. A face counts when
// it is shown along the path and the restriction (only, or null) allows it.
bool BestEdgeFace(const KxdbEDGE& edge, double t, const KxdrawPATH* path, const KxdbFACE* only,
                  const std::function<bool(KxdbFACE&, const double*, FOUND&)>& search,
                  const std::function<bool(double, double)>& better, KxdbFACE*& face, double* uvOut,
                  double& value, Kxtolerances& tol)
{
    KxdbEDGEuse *first = nullptr, *second = nullptr;
    edge.GetEuPair(first, second);
    bool found = false;
    // An edge at an open border has only one use, so either pointer may be null.
    for (KxdbEDGEuse* eu : {first, second}) {
        KxdbFACE* f = eu ? eu->GetFace() : nullptr;
        if (!f || (only && f != only) || f->BlankedP(path) || !f->GetSurface())
            continue;
        double uv[2];
        FOUND r;
        // The edge parameter has to be converted for each face, because the two faces have
        // different parameter spaces.
        if (eu->CrvParamToUv(t, tol, uv) != 0 || !search(*f, uv, r))
            continue;
        // The first hit is taken without a comparison, so callers need not initialise value; on a
        // tie the first edge use stays. Without a hit the outputs are untouched.
        if (!found || better(r.value, value)) {
            found = true;
            face = f;
            uvOut[0] = r.first;
            uvOut[1] = r.second;
            value = r.value;
        }
    }
    return found;
}

} // namespace

// From an edge record to the faces on both sides of the edge: the best trimmed extreme point
// (or nearest point) of a face that is shown along the path and that the restriction allows.
bool KxEdgeFacesExtent(const KxdbEDGE& edge, double t, const KxdrawPATH* path, const KxdbFACE* only,
                       const double* unit, int side, const std::function<double(const double*)>& valueAt,
                       KxdbFACE*& face, double* uvOut, double& value, Kxtolerances& tol)
{
    return BestEdgeFace(
        edge, t, path, only,
        [&](KxdbFACE& f, const double* uv, FOUND& r) {
            // The face is passed along with its surface so that extremes outside its trimmed area
            // are refused.
            return SrfExtreme(*f.GetSurface(), &f, uv, unit, valueAt, r, tol);
        },
        [side](double a, double b) { return BetterP(side, a, b); }, face, uvOut, value, tol);
}

bool KxEdgeFacesClosest(const KxdbEDGE& edge, double t, const KxdrawPATH* path, const KxdbFACE* only,
                        const double* ref, const std::function<double(const double*)>& distOf,
                        KxdbFACE*& face, double* uvOut, double& dist, Kxtolerances& tol)
{
    // Uses the same face selection as KxEdgeFacesExtent, with the projection of ref as the search
    // and the smaller distance as the better value.
    return BestEdgeFace(
        edge, t, path, only,
        [&](KxdbFACE& f, const double* uv, FOUND& r) {
            return SrfClosest(*f.GetSurface(), &f, ref, uv, distOf, r, tol);
        },
        [](double a, double b) { return a < b; }, face, uvOut, dist, tol);
}

namespace
{

// The searches that refine one record, by what it stands on, and the order of their values.
struct REFINERS {
    // On a curve from parameter t.
    std::function<bool(const KxgeomBSPLcrv&, double t, FOUND&)> curve;
    // On the faces along an edge from its parameter t.
    std::function<bool(const KxdbEDGE&, double t, KxdbFACE*&, FOUND&)> edgeFaces;
    // On a surface (within the face when given) from (u, v).
    std::function<bool(const KxgeomBSPLsrf&, KxdbFACE*, const double* uv, FOUND&)> surface;
    // On the side of a free surface that (u, v) lies on.
    std::function<bool(const KxgeomBSPLsrf&, const double* uv, FOUND&)> side;
    // Has to be a strict order, because RefineRecord relies on it to refuse results that are
    // merely equal.
    std::function<bool(double, double)> better;
};

// Refines the record by the searches of its kind; an edge may give way to a face beside it
// (the record then becomes kind 6). True when the record's own value improved.
bool RefineRecord(KxextentCAND& c, bool edgeFaces, const REFINERS& r)
{
    FOUND best;
    bool found = false;
    int kind = c.kind;
    KxdbENTITY* entity = c.entity;
    // Remembers the better of the results offered and reports whether this one was taken.
    auto take = [&](const FOUND& f) {
        if (!found || r.better(f.value, best.value)) {
            best = f;
            found = true;
            return true;
        }
        return false;
    };
    if (c.kind >= 2 && c.kind <= 4) {
        FOUND f;
        // Curve searches leave second alone, so the composite's member number has to be carried
        // over beforehand.
        f.second = c.second;
        if (const KxgeomBSPLcrv* crv = CandCrv(c); crv && r.curve(*crv, c.first, f))
            take(f);
        KxdbFACE* face = nullptr;
        // The faces are searched from the refined edge parameter when there is one. The record
        // moves to a face only if take accepts the face's value over the curve's, which is why
        // take stands last in the chain.
        if (c.kind == 4 && edgeFaces &&
            r.edgeFaces(*static_cast<KxdbEDGE*>(c.entity), found ? best.first : c.first, face, f) &&
            take(f)) {
            kind = 6;
            entity = face;
        }
    } else if (c.kind == 5 || c.kind == 6) {
        const KxgeomBSPLsrf* srf = CandSrf(c);
        if (!srf)
            return false;
        const double uv[2] = {c.first, c.second};
        FOUND f;
        if (r.surface(*srf, c.kind == 6 ? static_cast<KxdbFACE*>(c.entity) : nullptr, uv, f))
            take(f);
        // The extreme of an untrimmed surface can lie on its border, where the inner search may
        // end short; the side curve is therefore tried as well. Trimmed faces reach their borders
        // through the edge candidates.
        if (c.kind == 5 && r.side(*srf, uv, f))
            take(f);
    }
    // Only an improvement of the record's own value counts.
    if (!found || !r.better(best.value, c.value))
        return false;
    c.kind = kind;
    c.entity = entity;
    c.first = best.first;
    c.second = best.second;
    c.value = best.value;
    return true;
}

} // namespace

// Refines one candidate of an extent or direction search. It prepares the direction and the
// valuation once, wraps the curve, edge, surface and side searches around them and leaves the
// choice to RefineRecord. The lambdas capture locals by reference and must not outlive the call.
bool KxRefineCandExtent(KxextentSEARCH& s, KxextentCAND& c, int side, Kxtolerances& tol)
{
    // The direction to grow the value along, in the entity's own coordinates: the transform is
    // affine, so g . (M x + t) grows with (M^T g) . x.
    double g[3] = {0, 0, 0};
    if (s.refVector)
        std::copy(s.refVector, s.refVector + 3, g);
    else
        g[side % 3] = 1.0;
    // Reversing the direction turns a minimum into a maximum, so the searches below only ever have
    // to climb.
    if (MinSideP(side))
        for (double& x : g)
            x = -x;
    const std::unique_ptr<KxviewMATRIX> m = Xf(s.PathOf(c), s.frame);
    double h[3] = {g[0], g[1], g[2]};
    if (m)
        for (int col = 0; col < 3; ++col)
            h[col] = m->m[4 * col] * g[0] + m->m[4 * col + 1] * g[1] + m->m[4 * col + 2] * g[2];
    const double len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // A transform that flattens the direction makes the value constant over the entity, so there
    // is nothing to refine; the negated test also stops a NaN length.
    if (!(len > 0.0))
        return false;
    // The curve search needs h with its length, as its derivatives refer to the real value; the
    // surface and side searches take the unit vector.
    const double unit[3] = {h[0] / len, h[1] / len, h[2] / len};
    const std::function<double(const double*)> valueAt = [&](const double* own) {
        double p[3] = {own[0], own[1], own[2]};
        Map(m.get(), p);
        return s.Value(p, side);
    };
    const KxdrawPATH* path = s.PathOf(c);
    REFINERS r;
    r.curve = [&](const KxgeomBSPLcrv& crv, double t, FOUND& f) {
        return CrvExtreme(crv, t, h, side, valueAt, f);
    };
    r.edgeFaces = [&](const KxdbEDGE& e, double t, KxdbFACE*& face, FOUND& f) {
        double uv[2];
        if (!KxEdgeFacesExtent(e, t, path, s.faceOnly, unit, side, valueAt, face, uv, f.value, tol))
            return false;
        f.first = uv[0];
        f.second = uv[1];
        return true;
    };
    r.surface = [&](const KxgeomBSPLsrf& srf, KxdbFACE* face, const double* uv, FOUND& f) {
        return SrfExtreme(srf, face, uv, unit, valueAt, f, tol);
    };
    r.side = [&](const KxgeomBSPLsrf& srf, const double* uv, FOUND& f) {
        double out[2];
        if (!KxSrfSideExtent(srf, uv, unit, valueAt, out, f.value, tol))
            return false;
        f.first = out[0];
        f.second = out[1];
        return true;
    };
    r.better = [side](double a, double b) { return BetterP(side, a, b); };
    return RefineRecord(c, s.edgeFaces, r);
}

// Refines one candidate towards the reference point. It has the same structure as
// KxRefineCandExtent, but with projections as searches and the smaller distance as the better
// value; refVector must be set.
bool KxRefineCandClosest(KxextentSEARCH& s, KxextentCAND& c, Kxtolerances& tol)
{
    // The reference point in the entity's own coordinates.
    const std::unique_ptr<KxviewMATRIX> m = Xf(s.PathOf(c), s.frame);
    double ref[4] = {s.refVector[0], s.refVector[1], s.refVector[2], 1.0};
    // With a singular transform the reference has no place in the entity's coordinates, and the
    // candidate stays as it was.
    if (m && !KxInvertMatrix(4, m->m, 1, ref))
        return false;
    const std::function<double(const double*)> distOf = [&](const double* own) {
        double p[3] = {own[0], own[1], own[2]};
        Map(m.get(), p);
        return s.Value(p, 0);
    };
    const KxdrawPATH* path = s.PathOf(c);
    REFINERS r;
    r.curve = [&](const KxgeomBSPLcrv& crv, double t, FOUND& f) {
        double foot[3], d = DBL_MAX;
        if (KxProjectPtToCrvFrom(crv, ref, t, foot, d, tol) != 0)
            return false;
        f.first = t;
        // Measured in the search frame and not taken from d, which would be wrong under a scaled
        // path.
        f.value = distOf(foot);
        return true;
    };
    r.edgeFaces = [&](const KxdbEDGE& e, double t, KxdbFACE*& face, FOUND& f) {
        double uv[2];
        if (!KxEdgeFacesClosest(e, t, path, s.faceOnly, ref, distOf, face, uv, f.value, tol))
            return false;
        f.first = uv[0];
        f.second = uv[1];
        return true;
    };
    r.surface = [&](const KxgeomBSPLsrf& srf, KxdbFACE* face, const double* uv, FOUND& f) {
        return SrfClosest(srf, face, ref, uv, distOf, f, tol);
    };
    r.side = [&](const KxgeomBSPLsrf& srf, const double* uv, FOUND& f) {
        double out[2];
        if (!KxSrfSideClosest(srf, uv, ref, distOf, out, f.value, tol))
            return false;
        f.first = out[0];
        f.second = out[1];
        return true;
    };
    r.better = [](double a, double b) { return a < b; };
    return RefineRecord(c, s.edgeFaces, r);
}

void KxRefineClosestPt(KxextentSEARCH& s, Kxtolerances& tol)
{
    if (!s.SideSetP(0))
        return;
    constexpr double kLeast = 1e-10;
    double margin = kLeast;
    // The margin is 5 percent of the spread between the nearest and the farthest candidate: with
    // 10 and 50 it is 2, so candidates up to 12 are refined.
    if (s.SideSetP(3))
        margin = std::max(0.05 * (s.best[3].value - s.best[0].value), kLeast);
    const double limit = s.best[0].value + margin;
    // The feet on polyline segments and grid triangles are not points of the entity: every
    // such candidate takes the distance of its own point first, then the near ones are
    // refined, and the nearest is chosen again.
    for (KxextentCAND& c : s.sides[0]) {
        // Points, vertices, mesh points and facets already have exact distances; only kinds 2 to 6
        // come from approximations.
        if (c.kind < 2 || c.kind > 6)
            continue;
        // Has to be decided before the value is replaced, since the limit was derived from the
        // sampled distances.
        const bool near = c.value <= limit;
        double p[3];
        s.Point(c, p);
        c.value = s.Value(p, 0);
        if (near)
            KxRefineCandClosest(s, c, tol);
    }
    // The best is chosen anew because values may have grown: a foot on a chord can be nearer than
    // the curve point belonging to it, so the old best could be too small to be replaced.
    s.best[0] = KxextentCAND();
    s.best[0].value = Initial(0);
    for (const KxextentCAND& c : s.sides[0])
        if (c.value < s.best[0].value)
            s.best[0] = c;
}

void KxRefineExtents(KxextentSEARCH& s, Kxtolerances& tol)
{
    constexpr double kLeast = 1e-10;
    // Taken before the loop so that the margins do not shift while refinement improves the best
    // values.
    const KxgeomBOX box = s.Box();
    for (int side = 0; side < 6; ++side) {
        if (!(s.Mask() & (1 << side)) || !s.SideSetP(side))
            continue;
        const int k = side % 3;
        double margin = kLeast;
        // With a width of 200 along the axis, candidates up to 10 behind the best are refined. In
        // direction mode the margin stays at its minimum, so practically only ties with the best
        // are followed up.
        if (!s.refVector && SetP(box.min[k]) && SetP(box.max[k]))
            margin = std::max(0.05 * (box.max[k] - box.min[k]), kLeast);
        for (KxextentCAND& c : s.sides[side]) {
            if (c.kind < 2 || c.kind > 6)
                continue;
            // Records that cannot come within the margin of the best are not iterated.
            if (BetterP(side, s.best[side].value, c.value) &&
                std::fabs(c.value - s.best[side].value) > margin)
                continue;
            // Refinement can only improve a value here, so updating the best on the way is enough,
            // and the improved best spares later candidates their iteration.
            if (KxRefineCandExtent(s, c, side, tol) && BetterP(side, c.value, s.best[side].value))
                s.best[side] = c;
        }
    }
}

// Runs once after everything has been offered, since both variants size their margins from the
// complete candidate lists.
void KxextentSEARCH::Refine(Kxtolerances& tol)
{
    if (distance)
        KxRefineClosestPt(*this, tol);
    else
        KxRefineExtents(*this, tol);
}

namespace
{

// The accuracy is the lower limit, so a model without a size does not lead to a size of zero.
double RunSize(Kxtolerances& tol)
{
    return std::max(KxGetModelHolder().modelSize, tol.ComputationalAccuracy);
}

// Runs the complete sequence of seeds, samples and refinement on a single entity. The mode of S
// must be set beforehand; refVector is read in every stage.
void RunOnEntity(KxextentSEARCH& S, KxdbENTITY& e, const KxdrawPATH* path, Kxtolerances& tol)
{
    KxtolSIZEscope size(tol, RunSize(tol));
    const int32_t type = e.TypeCode();
    // These are the types for which CollectPoints finds vertices or mesh points.
    if (type == 11 || type == 12 || type == 15 || type == 22)
        S.ScanAndSeed(e, path, nullptr, tol);
    if (type == 1 || type == 2 || type == 11 || type == 12 || type == 13 || type == 15) {
        // AddEntity pushes instances onto its path, so it works on a path object of its own and
        // the caller's const path is left alone.
        KxdrawPATH p(path);
        S.AddEntity(static_cast<KxdbTOPent&>(e), p, nullptr, tol);
    } else if (type == 22) {
        auto& face = static_cast<KxdbFACE&>(e);
        {
            // Faces and edges are not top-level entities and cannot go through AddEntity. The
            // bounding edges come first, as with bodies.
            KxtopoWALK walk(face);
            while (KxdbEDGE* edge = walk.NextEdge())
                S.AddEdge(*edge, path, tol);
        }
        S.AddFace(face, path, tol);
    } else if (type == 23) {
        S.AddEdge(static_cast<KxdbEDGE&>(e), path, tol);
    }
    S.Refine(tol);
}

} // namespace

void KxEntityExtents(KxdbENTITY& e, KxgeomBOX& box, const KxdrawPATH* path, const KxframeREC* frame,
                     Kxtolerances& tol)
{
    // With neither refVector nor distance set, the values are plain coordinates in the given frame
    // and all six sides form the box. An entity without candidates gives the inside-out box
    // described at Box.
    KxextentSEARCH S(frame);
    RunOnEntity(S, e, path, tol);
    box = S.Box();
}

namespace
{
// Every top-level entity of the model: seeds first, then the entities, then the refinement.
void RunOverModel(KxextentSEARCH& S, const KxdbMODEL& model, KxdbTOPentFILTER filter, Kxtolerances& tol)
{
    {
        // The whole model is scanned for points before any sampling, so that the bounds are tight
        // from the first curve on and many entities are pruned by their control box alone.
        KxdbMODELiter it(model);
        while (KxdbTOPent* e = it.Next())
            S.ScanAndSeed(*e, nullptr, filter, tol);
    }
    {
        KxdbMODELiter it(model);
        while (KxdbTOPent* e = it.Next()) {
            // Each top-level entity starts with an empty path; instances extend it during the
            // descent.
            KxdrawPATH p;
            S.AddEntity(*e, p, filter, tol);
        }
    }
    S.Refine(tol);
}
} // namespace

void KxModelExtents(const KxdbMODEL& model, KxgeomBOX& box, const KxframeREC* frame, Kxtolerances& tol)
{
    // Set before the search and kept until its end, so that all tolerance decisions of the run use
    // the same size.
    KxtolSIZEscope size(tol, RunSize(tol));
    KxextentSEARCH S(frame);
    RunOverModel(S, model, nullptr, tol);
    box = S.Box();
}

bool KxEntityExtremePtInDir(KxdbENTITY& e, const double* d, const KxdrawPATH* path, double* point,
                            KxdbENTITY*& entity, double* params, KxdrawPATH& pathOut, Kxtolerances& tol)
{
    KxextentSEARCH S(nullptr);
    // Only the pointer is stored, so d has to stay valid and unchanged for the whole run.
    S.refVector = d;
    RunOnEntity(S, e, path, tol);
    // Side 3 holds the largest dot product, the farthest point along d. On failure no output has
    // been written.
    if (!S.SideSetP(3))
        return false;
    const KxextentCAND& c = S.Best(3);
    // The path is copied out because the stored one is destroyed together with S on return.
    KxPathCopyTo(S.PathOf(c), pathOut);
    params[0] = c.first;
    params[1] = c.second;
    entity = c.entity;
    S.Point(c, point);
    return true;
}

namespace
{

// Hands the best of side 0 to the caller; shared by the entity and the model search. It must run
// after the refinement, when the value and the evaluated point belong together, and it leaves the
// outputs untouched when nothing was found.
bool NearestOut(const KxextentSEARCH& S, double* point, KxdbENTITY*& entity, double* params,
                KxdrawPATH& pathOut, double& dist)
{
    if (!S.SideSetP(0))
        return false;
    const KxextentCAND& c = S.Best(0);
    dist = c.value;
    KxPathCopyTo(S.PathOf(c), pathOut);
    params[0] = c.first;
    params[1] = c.second;
    entity = c.entity;
    S.Point(c, point);
    return true;
}

} // namespace

bool KxNearestOnEntity(KxdbENTITY& e, const double* ref, const KxdrawPATH* path, double* point,
                       KxdbENTITY*& entity, double* params, KxdrawPATH& pathOut, double& dist,
                       Kxtolerances& tol)
{
    KxextentSEARCH S(nullptr);
    S.refVector = ref;
    // Set before the run, because it switches the meaning of every value from a dot product to a
    // distance.
    S.distance = true;
    RunOnEntity(S, e, path, tol);
    return NearestOut(S, point, entity, params, pathOut, dist);
}

bool KxNearestInModel(const KxdbMODEL& model, const double* ref, KxdbTOPentFILTER filter, double* point,
                      KxdbENTITY*& entity, double* params, KxdrawPATH& pathOut, double& dist,
                      Kxtolerances& tol)
{
    // No frame is given, so values and the points returned by Point share model coordinates, as
    // the closest-point refinement needs.
    KxextentSEARCH S(nullptr);
    S.refVector = ref;
    S.distance = true;
    KxtolSIZEscope size(tol, RunSize(tol));
    RunOverModel(S, model, filter, tol);
    return NearestOut(S, point, entity, params, pathOut, dist);
}
