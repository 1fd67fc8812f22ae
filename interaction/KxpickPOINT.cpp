/*
 * Turns an entity under a pick ray into a definite point in model coordinates, with the curve or
 * surface parameter where there is one. KxMakePickPoint chooses the item class by entity type; the
 * ray must be stored in the item before ComputePoint is called on a curve, surface, face or facet.
 * Surfaces, faces and facets are met in the entity's own coordinates, so LocalRay brings the ray
 * down the path and ToModel takes the result back up. Curves are sampled and moved into model
 * coordinates instead, then refined on the exact curve. ComputePoint returns false when no point
 * can be found.
 */
#include "interaction/KxpickPOINT.h"
#include "model/KxfacePROJ.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/KxlinALG.h"
#include "foundation/KxvecMATH.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "measure/KxrayINTSEC.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxfacetREC.h"

namespace
{

double Dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The output must not be one of the inputs, because c is written while a and b are still being
// read.
void Cross3(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void Sub3(const double a[3], const double b[3], double c[3])
{
    for (int k = 0; k < 3; ++k)
        c[k] = a[k] - b[k];
}

// Squared distance of q from the ray's line.
double RayDist2(const double q[3], const double rayPoint[3], const double rayDir[3])
{
    double d[3];
    Sub3(q, rayPoint, d);
    // There is no division by the squared length, so rayDir must be a unit vector. For d = (3, 4,
    // 0) and direction (1, 0, 0), t is 3, the rest is (0, 4, 0) and the result 16.
    const double t = Dot3(d, rayDir);
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double e = d[k] - t * rayDir[k];
        s += e * e;
    }
    return s;
}

// The weights along edge (i, j) of a triangle for the point at t on it.
void EdgeWeights(int i, int j, double t, double bary[3])
{
    // Corner i gets 1 - t and corner j gets t: t = 0.25 on edge (0, 1) gives 0.75, 0.25, 0.
    bary[0] = bary[1] = bary[2] = 0;
    bary[i] = 1 - t;
    bary[j] = t;
}

// The longest edge of the triangle: its corner indexes.
void LongestEdge(const double* const c[3], int& i, int& j)
{
    // Squared lengths are enough for comparing. Starting at -1 lets even a triangle shrunk to one
    // point set i and j, to 0 and 1.
    double best = -1;
    for (int k = 0; k < 3; ++k) {
        const int l = (k + 1) % 3;
        double d[3];
        Sub3(c[l], c[k], d);
        const double len = Dot3(d, d);
        if (len > best) {
            best = len;
            i = k;
            j = l;
        }
    }
}

// The point of the ray-nearest segment of a sampled curve (points in model coordinates):
// segment index, t on it and the point.
bool NearestSegment(const std::vector<double>& pts, const double rayPoint[3], const double rayDir[3],
                    int& seg, double& t, double point[3])
{
    // Fewer than two points form no segment, so seg stays -1 and the result is false. On equal
    // distances the earlier segment is kept.
    const int n = static_cast<int>(pts.size() / 3);
    double best = DBL_MAX;
    seg = -1;
    for (int i = 0; i + 1 < n; ++i) {
        double ti, q[3];
        KxSegmentRayPoint(&pts[3 * i], &pts[3 * i + 3], rayPoint, rayDir, ti, q);
        const double d = RayDist2(q, rayPoint, rayDir);
        if (d < best) {
            best = d;
            seg = i;
            t = ti;
            std::copy(q, q + 3, point);
        }
    }
    return seg >= 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Ray helpers

void KxSegmentRayPoint(const double P0[3], const double P1[3], const double rayPoint[3],
                       const double rayDir[3], double& t, double point[3])
{
    // Finds where the segment comes closest to the ray's line, from the usual two-line equations
    // with the segment's parameter held to 0..1. For P0 = (0, 0, 0), P1 = (4, 0, 0), ray point (1,
    // 5, -9) and direction (0, 0, 1): a = 16, b = 0, c = 1, d = -4, den = 16, so t = 0.25 and the
    // point is (1, 0, 0).
    double u[3], w[3];
    Sub3(P1, P0, u);
    Sub3(P0, rayPoint, w);
    const double a = Dot3(u, u);
    const double b = Dot3(u, rayDir);
    const double c = Dot3(rayDir, rayDir);
    const double d = Dot3(u, w);
    const double e = Dot3(rayDir, w);
    const double den = a * c - b * b;
    // Here den / (a * c) is the squared sine of the angle between segment and ray, so the limit
    // does not depend on their lengths. The division below would be meaningless for a nearly
    // parallel pair or a segment of zero length.
    if (a <= 0 || den <= 1e-14 * a * c) {
        // Along the ray (or a point): the end nearer the viewer, P0 on a tie.
        double w1[3];
        Sub3(P1, rayPoint, w1);
        t = Dot3(w1, rayDir) < e ? 1.0 : 0.0;
    } else {
        t = std::clamp((b * e - c * d) / den, 0.0, 1.0);
    }
    for (int k = 0; k < 3; ++k)
        point[k] = P0[k] + t * u[k];
}

void KxTriangleRayPoint(const double A[3], const double B[3], const double C[3], const double rayPoint[3],
                        const double rayDir[3], double bary[3], double point[3])
{
    // Gives the ray's point on the plane of the triangle and its weights for A, B and C. Triangles
    // without usable area, or seen edge-on, are reduced to one edge, where the third corner's
    // weight is 0.
    const double* c[3] = {A, B, C};
    double ca[3], ba[3], n[3];
    Sub3(C, A, ca);
    Sub3(B, A, ba);
    Cross3(ca, ba, n);
    const double nn = Dot3(n, n);
    auto alongEdge = [&](int i, int j) {
        double t;
        KxSegmentRayPoint(c[i], c[j], rayPoint, rayDir, t, point);
        EdgeWeights(i, j, t, bary);
    };
    int i = 0, j = 1;
    // The length of n is twice the area. Below this limit the normal has no reliable direction, so
    // the longest edge stands for the triangle.
    if (std::sqrt(nn) < 1e-7) {
        LongestEdge(c, i, j);
        alongEdge(i, j);
        return;
    }
    const double dn = Dot3(rayDir, n);
    // Dividing by the length of n makes this a limit on the cosine between normal and ray, given a
    // unit rayDir. It also keeps dn away from zero for the division that follows.
    if (std::fabs(dn) <= 1e-12 * std::sqrt(nn)) {
        // Seen edge-on: the edge of the two corners nearest the viewer.
        int order[3] = {0, 1, 2};
        double depth[3];
        for (int k = 0; k < 3; ++k) {
            double w[3];
            Sub3(c[k], rayPoint, w);
            depth[k] = Dot3(w, rayDir);
        }
        std::sort(order, order + 3, [&](int x, int y) { return depth[x] < depth[y]; });
        // The lower corner index goes first, so a tie inside KxSegmentRayPoint falls to that
        // corner whatever order the sort left.
        alongEdge(std::min(order[0], order[1]), std::max(order[0], order[1]));
        return;
    }
    double ar[3];
    Sub3(A, rayPoint, ar);
    const double s = Dot3(ar, n) / dn;
    double h[3];
    for (int k = 0; k < 3; ++k)
        h[k] = rayPoint[k] + s * rayDir[k];
    double hc[3], hb[3], ha[3], x[3];
    Sub3(C, h, hc);
    Sub3(B, h, hb);
    Sub3(A, h, ha);
    Cross3(hc, hb, x);
    // Each weight is the signed area of the triangle that the hit forms with the other two
    // corners, divided by the whole. With A = (0, 0, 0), B = (1, 0, 0), C = (0, 1, 0) and a hit at
    // (0.25, 0.5, 0), the weights are 0.25, 0.25 and 0.5. A negative weight means the hit lies
    // beyond the edge opposite that corner.
    bary[0] = Dot3(x, n) / nn;
    Cross3(ha, hc, x);
    bary[1] = Dot3(x, n) / nn;
    bary[2] = 1 - bary[0] - bary[1];
    // A hit moderately outside the triangle is kept where it is on the plane, with its weights
    // unclamped, so callers may see values from -0.4 to 1.4.
    if (std::all_of(bary, bary + 3, [](double w) { return w >= -0.4 && w <= 1.4; })) {
        std::copy(h, h + 3, point);
        return;
    }
    // Far outside: the foot of the hit on the longest edge.
    LongestEdge(c, i, j);
    double e[3], hi[3];
    Sub3(c[j], c[i], e);
    Sub3(h, c[i], hi);
    // The longest edge cannot have zero length here, because triangles without area returned
    // earlier.
    const double t = std::clamp(Dot3(hi, e) / Dot3(e, e), 0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        point[k] = c[i][k] + t * e[k];
    EdgeWeights(i, j, t, bary);
}

// ---------------------------------------------------------------------------------------
// The items

KxpickENTpt::KxpickENTpt(KxdbENTITY* entity, const double p[3], int32_t kind, int32_t sub0, int32_t sub1)
    : KxentARGitem(kPickPoint, entity, sub0, sub1), pickKind(kind), point{p[0], p[1], p[2]}
{
}

KxpickENTpt::KxpickENTpt(KxdbENTITY* entity, const KxdrawPATH* p, int32_t kind, int32_t sub0, int32_t sub1)
    : KxentARGitem(kPickPoint, entity, sub0, sub1), pickKind(kind)
{
    // An empty path is stored as none, so a null path stands for an entity at top level. The point
    // itself is left for ComputePoint.
    if (KxdrawPATH::IfNotEmpty(p))
        path.reset(new KxdrawPATH(p));
}

KxpickENTpt::~KxpickENTpt() = default;

std::unique_ptr<KxviewMATRIX> KxpickENTpt::PathMatrix() const
{
    if (!KxdrawPATH::IfNotEmpty(path.get()))
        return nullptr;
    return path->EntXform(nullptr);
}

std::unique_ptr<KxviewMATRIX> KxpickENTpt::InversePathMatrix() const
{
    // Null comes back both for an entity without a path and for a matrix that cannot be inverted;
    // callers treat the two alike and leave coordinates unchanged.
    const std::unique_ptr<KxviewMATRIX> m = PathMatrix();
    if (!m)
        return nullptr;
    auto inv = std::make_unique<KxviewMATRIX>();
    KxIdentityMatrix(4, inv->m);
    if (!KxInvertMatrix(4, m->m, 4, inv->m))
        return nullptr; // a singular placement leaves the coordinates as they are
    inv->kind = 0;
    return inv;
}

void KxpickENTpt::LocalRay(double p[3], double d[3]) const
{
    std::copy(rayPoint, rayPoint + 3, p);
    std::copy(rayDir, rayDir + 3, d);
    const std::unique_ptr<KxviewMATRIX> im = InversePathMatrix();
    if (!im)
        return;
    im->XformPt(p);
    im->XformVecs(d, 1, 3);
    // A placement that scales would change the direction's length, while the edge-on test in
    // KxTriangleRayPoint and the frame of a face pick need a unit vector. A zero direction is left
    // as it is.
    const double len = std::sqrt(Dot3(d, d));
    if (len > 0)
        for (int k = 0; k < 3; ++k)
            d[k] /= len;
}

void KxpickENTpt::ToModel(double p[3]) const
{
    if (const std::unique_ptr<KxviewMATRIX> m = PathMatrix())
        m->XformPt(p);
}

bool KxpickENTpt::ComputePoint()
{
    // Points, vertices and mesh vertices have a position of their own, so the ray is not used.
    // When the entity gives none, the stored point stays untouched.
    const KxdbENTITY* e = Entity();
    if (!e)
        return false;
    const double* p = nullptr;
    // Declared outside the switch because p may point to it until the copy below.
    double meshPt[3];
    switch (e->TypeCode()) {
    case KxdbTypePoint:
        p = static_cast<const KxdbTOPpt*>(e)->Pt();
        break;
    case KxdbTypeVertex:
        p = static_cast<const KxdbVERTEX*>(e)->Point();
        break;
    case KxdbTypePolygon:
        if (static_cast<const KxdbPOLYGON*>(e)->PointAt(subIndex[1], meshPt))
            p = meshPt;
        break;
    default:
        break;
    }
    if (!p)
        return false;
    std::copy(p, p + 3, point);
    ToModel(point);
    return true;
}

KxpickCRVpt::KxpickCRVpt(KxdbENTITY* entity, const KxdrawPATH* p, int32_t kind, KxgeomBSPLcrv* c,
                         int32_t sub0, int32_t sub1)
    : KxpickENTpt(entity, p, kind, sub0, sub1), curve(c)
{
}

KxpickCRVpt::~KxpickCRVpt() = default;

bool KxpickCRVpt::ComputePoint()
{
    if (!curve)
        return false;
    std::vector<double> params, pts;
    // At least two samples with three coordinates each are needed to form a segment.
    if (KxCrvSampleParams(*curve, 1.0f, 0.0, 2, &params, &pts) < 2 || pts.size() != 3 * params.size())
        return false;
    // The samples go to model coordinates because rayPoint and rayDir are given there.
    if (const std::unique_ptr<KxviewMATRIX> m = PathMatrix())
        m->XformPts(pts.data(), static_cast<int>(params.size()), 3, true, true);
    int seg = -1;
    double t = 0;
    if (!NearestSegment(pts, rayPoint, rayDir, seg, t, point))
        return false;
    // The parameter is interpolated between the segment's ends: ends 2 and 3 with t = 0.25 give
    // 2.25. It is only an estimate, since the chord leaves the curve, and serves as the start of
    // the projection below.
    param[0] =
        (1 - t) * params[static_cast<std::size_t>(seg)] + t * params[static_cast<std::size_t>(seg) + 1];
    // Onto the exact curve, in its own coordinates.
    double local[3] = {point[0], point[1], point[2]};
    if (const std::unique_ptr<KxviewMATRIX> im = InversePathMatrix())
        im->XformPt(local);
    double x = param[0], foot[3], dist = DBL_MAX;
    // If the projection fails, the point on the chord and the interpolated parameter stand, and
    // the pick still succeeds.
    if (KxProjectPtToCrvFrom(*curve, local, x, foot, dist, KxGetTolerances()) == 0) {
        param[0] = x;
        std::copy(foot, foot + 3, point);
        ToModel(point);
    }
    return true;
}

KxpickCOMPpt::KxpickCOMPpt(KxdbENTITY* entity, const KxdrawPATH* p, int32_t seg, KxgeomBSPLcrv* c)
    : KxpickCRVpt(entity, p, KxPICKED_COMPOSITE, c, seg, 0), segment(seg)
{
}

KxpickSRFpt::KxpickSRFpt(KxdbENTITY* entity, const KxdrawPATH* p, KxgeomBSPLsrf* s)
    : KxpickENTpt(entity, p, KxPICKED_SURFACE, -1, 0), surface(s)
{
}

KxpickSRFpt::~KxpickSRFpt() = default;

namespace
{

// The hit nearest the viewer among (u, v) pairs on a surface, in the entity's coordinates.
bool NearestHit(const KxgeomBSPLsrf& srf, const std::vector<double>& uv, const double p[3], const double d[3],
                double param[2], double point[3])
{
    double best = DBL_MAX;
    // Values come in (u, v) pairs. A pair whose evaluation fails is skipped, and without a usable
    // pair param and point are left as they were.
    for (std::size_t i = 0; i + 1 < uv.size(); i += 2) {
        double out[3];
        if (srf.EvalDerivs(uv[i], uv[i + 1], 0, out, nullptr, false) != 0)
            continue;
        double w[3];
        Sub3(out, p, w);
        // Depth is signed along d, so a hit behind the ray's point counts and ranks as nearer: -2
        // wins over 5.
        const double depth = Dot3(w, d);
        if (depth < best) {
            best = depth;
            param[0] = uv[i];
            param[1] = uv[i + 1];
            std::copy(out, out + 3, point);
        }
    }
    return best < DBL_MAX;
}

} // namespace

bool KxpickSRFpt::ComputePoint()
{
    if (!surface)
        return false;
    double p[3], d[3];
    LocalRay(p, d);
    std::vector<double> uv;
    // A ray that misses leaves no pairs in uv, which NearestHit then reports as false.
    KxRaySrfIntersect(*surface, p, d, uv, KxGetTolerances());
    if (!NearestHit(*surface, uv, p, d, param, point))
        return false;
    ToModel(point);
    return true;
}

KxpickFACEpt::KxpickFACEpt(KxdbENTITY* face, const KxdrawPATH* p, KxgeomBSPLsrf* s) : KxpickSRFpt(face, p, s)
{
    // The surface constructor has already stored KxPICKED_SURFACE, so the kind is replaced
    // afterwards.
    pickKind = KxPICKED_FACE;
}

KxpickFACEpt::~KxpickFACEpt() = default;

bool KxpickFACEpt::ComputePoint()
{
    auto* face = dynamic_cast<KxdbFACE*>(Entity());
    if (!face || !surface)
        return false;
    Kxtolerances& tol = KxGetTolerances();
    double p[3], d[3];
    LocalRay(p, d);
    std::vector<double> uv;
    KxRayFaceIntersect(*face, p, d, uv, tol);
    // A miss is not yet a failure here; it only changes where the search below starts.
    const bool hit = NearestHit(*surface, uv, p, d, param, point);
    // Along the ray (its frame: two unit normals and the direction) from the hit, or from the
    // middle of the face's surface when the ray passes beside the face; a search that reaches
    // the face's boundary goes on across the edge into the neighbouring face.
    double frame[9];
    std::copy(d, d + 3, frame + 6);
    double target[3], start[2], q[3], dist = DBL_MAX, alignment = 0.0;
    std::copy(hit ? point : p, (hit ? point : p) + 3, target);
    // Without a hit the search begins at the middle of both parameter ranges: a range of 0 to 4
    // starts at 2.
    start[0] = hit ? param[0] : 0.5 * (surface->RangeStart(0) + surface->RangeEnd(0));
    start[1] = hit ? param[1] : 0.5 * (surface->RangeStart(1) + surface->RangeEnd(1));
    KxdbFACE* on = face;
    // The call updates start, on and q in place, and on may come back as a neighbouring face.
    if (KxFrameFromDir(frame + 6, frame, frame + 3) == 0 &&
        KxProjectPtAcrossFaces(target, start, on, q, dist, tol, nullptr, frame, &alignment) == 0 && on &&
        on->GetSurface()) {
        // Face, surface and parameters are replaced together, because param has meaning only on
        // the surface of the face where the point ended. Entity() still names the face that was
        // picked.
        pointFace.reset(on);
        surface.reset(on->GetSurface());
        std::copy(start, start + 2, param);
        std::copy(q, q + 3, point);
    } else if (!hit) {
        // Only a miss followed by a failed search gives no point; after a hit, the hit itself is
        // used with the picked face.
        return false;
    } else {
        pointFace.reset(face);
    }
    ToModel(point);
    return true;
}

KxpickFACETpt::KxpickFACETpt(KxdbENTITY* mesh, const KxdrawPATH* p, int32_t facet)
    : KxpickENTpt(mesh, p, KxPICKED_MESH_FACET, 2, facet)
{
}

bool KxpickFACETpt::ComputePoint()
{
    const auto* mesh = dynamic_cast<const KxdbPOLYGON*>(Entity());
    KxfacetREC f;
    // The second sub-index is the facet's number in the mesh; a number the mesh does not know ends
    // the pick.
    if (!mesh || !mesh->FacetAt(subIndex[1], f))
        return false;
    double p[3], d[3];
    LocalRay(p, d);
    double bary[3], q[3];
    KxTriangleRayPoint(f.corner[0], f.corner[1], f.corner[2], p, d, bary, point);
    // A quad: its second triangle when the hit lies on that side.
    if (!f.TriangleP() && bary[1] < 0) {
        double b2[3];
        KxTriangleRayPoint(f.corner[0], f.corner[2], f.corner[3], p, d, b2, q);
        std::copy(q, q + 3, point);
    }
    ToModel(point);
    return true;
}

// Creates the item without computing its point: the caller stores the ray and calls ComputePoint.
// The type code decides each cast, and a type without a case here gives a null pointer. Only
// composites and meshes read the sub-indexes.
KxrPTR<KxpickENTpt> KxMakePickPoint(KxdbENTITY* e, const KxdrawPATH* path, int32_t sub0, int32_t sub1)
{
    if (!e)
        return {};
    switch (e->TypeCode()) {
    case KxdbTypeCurve:
        return KxrPTR<KxpickENTpt>(
            new KxpickCRVpt(e, path, KxPICKED_CURVE, static_cast<KxdbTOPbsplCRV*>(e)->Crv()));
    case KxdbTypeEdge:
        return KxrPTR<KxpickENTpt>(new KxpickCRVpt(e, path, KxPICKED_EDGE, static_cast<KxdbEDGE*>(e)->Crv()));
    case KxdbTypeSurface:
        return KxrPTR<KxpickENTpt>(new KxpickSRFpt(e, path, static_cast<KxdbTOPbsplSRF*>(e)->Srf()));
    case KxdbTypeFace:
        return KxrPTR<KxpickENTpt>(new KxpickFACEpt(e, path, static_cast<KxdbFACE*>(e)->GetSurface()));
    case KxdbTypePoint:
        return KxrPTR<KxpickENTpt>(new KxpickENTpt(e, path, KxPICKED_POINT, -1, 0));
    case KxdbTypeVertex:
        return KxrPTR<KxpickENTpt>(new KxpickENTpt(e, path, KxPICKED_VERTEX, -1, 0));
    case KxdbTypeComposite: {
        auto* comp = static_cast<KxdbCOMPOSITE*>(e);
        // For a composite, sub0 is the member's index; one out of range or an empty member gives
        // no item.
        if (sub0 < 0 || sub0 >= comp->MemberCount() || !comp->Member(sub0))
            return {};
        return KxrPTR<KxpickENTpt>(new KxpickCOMPpt(e, path, sub0, comp->Member(sub0)->Crv()));
    }
    case KxdbTypePolygon:
        // For a mesh, sub0 tells what was hit, 1 a vertex and 2 a facet, and sub1 is its index.
        // Any other value gives no item.
        if (sub0 == 1)
            return KxrPTR<KxpickENTpt>(new KxpickENTpt(e, path, KxPICKED_MESH_VERTEX, 1, sub1));
        if (sub0 == 2)
            return KxrPTR<KxpickENTpt>(new KxpickFACETpt(e, path, sub1));
        return {};
    default:
        return {};
    }
}
