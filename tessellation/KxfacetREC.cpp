/*
 * Builds single facets of three or four corners, each with a unit normal, and repairs, stores,
 * draws and measures them. A triangle carries an absent mark in the x of its fourth corner, and a
 * missing normal is marked the same way, so steps that change corners have to keep these marks
 * intact. Clean decides which corners to drop from the codes of KxPtSegClass. The distance
 * functions take their plane from ShadingNormal, which falls back on the corners when no normal is
 * stored, while the barycentric weights use the stored normal alone. Drawing goes through one
 * shared interface pointer.
 */
#include "tessellation/KxfacetREC.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Held as a plain pointer and not deleted here, so whoever installs it must keep it alive until it
// is replaced; while it is null, Draw does nothing.
KxfacetGL* g_facetGL = nullptr;

double CompAcc() { return KxGetTolerances().ComputationalAccuracy; }

inline void Sub(const double* a, const double* b, double* o)
{
    o[0] = a[0] - b[0];
    o[1] = a[1] - b[1];
    o[2] = a[2] - b[2];
}
inline void Cross(const double* a, const double* b, double* o)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    o[0] = x;
    o[1] = y;
    o[2] = z;
}
inline double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Len(const double* a) { return std::sqrt(Dot(a, a)); }

// unit((c - b) x (a - b)) into n; false (n untouched) when shorter than limit.
bool CornerNormal(const double* a, const double* b, const double* c, double limit, double* n)
{
    double u[3], v[3], w[3];
    Sub(c, b, u);
    Sub(a, b, v);
    Cross(u, v, w);
    const double l = Len(w);
    // The negated comparison also turns away a NaN length. The zero test is needed because
    // ShadingNormal passes a limit of 0, which a zero length would meet before the division.
    if (!(l >= limit) || l == 0.0) return false;
    n[0] = w[0] / l;
    n[1] = w[1] / l;
    n[2] = w[2] / l;
    return true;
}

// The limit applies to the cross product's length, twice the corner triangle's area. Below it the
// normal gets the absent mark instead of an unreliable direction.
void SetNormalFrom3(KxfacetREC& f)
{
    if (!CornerNormal(f.corner[0], f.corner[1], f.corner[2], CompAcc() * 1e-4, f.normal)) {
        f.normal[0] = KxFacetAbsent;
        f.normal[1] = f.normal[2] = 0.0;
    }
}

// Mode 0 compares against a fixed distance, other modes against a share of the larger magnitude,
// with the computational accuracy as floor. With tol 0.001, the values 200 and 200.1 differ in
// mode 0 but match otherwise, the bound then being about 0.2. The comparison is strict, so a zero
// tolerance in mode 0 matches not even equal values.
bool SameCoord(double x, double y, const KxptCLASStol& tol)
{
    const double d = std::fabs(x - y);
    if (tol.mode == 0) return d < tol.tol;
    return d < std::max(tol.tol * std::max(std::fabs(x), std::fabs(y)), CompAcc());
}

// Tests axis by axis, so the matching region is a box, not a sphere.
bool SamePt(const double* a, const double* b, const KxptCLASStol& tol)
{
    return SameCoord(a[0], b[0], tol) && SameCoord(a[1], b[1], tol) && SameCoord(a[2], b[2], tol);
}

}  // namespace

KxfacetGL* KxGetFacetGL() noexcept { return g_facetGL; }
void KxSetFacetGL(KxfacetGL* gl) noexcept { g_facetGL = gl; }

KxfacetREC::KxfacetREC() noexcept
{
    for (auto& c : corner) {
        c[0] = KxFacetAbsent;
        c[1] = c[2] = 0.0;
    }
    normal[0] = KxFacetAbsent;
    normal[1] = normal[2] = 0.0;
}

KxfacetREC::KxfacetREC(const double* a, const double* b, const double* c) noexcept : KxfacetREC()
{
    std::memcpy(corner[0], a, sizeof corner[0]);
    std::memcpy(corner[1], b, sizeof corner[1]);
    std::memcpy(corner[2], c, sizeof corner[2]);
    SetNormalFrom3(*this);
}

// The normal comes from the first three corners; the fourth has no influence on it, even when the
// quad is not flat.
KxfacetREC::KxfacetREC(const double* a, const double* b, const double* c, const double* d) noexcept
    : KxfacetREC(a, b, c)
{
    std::memcpy(corner[3], d, sizeof corner[3]);
}

void KxfacetREC::EdgeDir(int i, double* out) const noexcept
{
    const int n = CornerCount();
    // Wraps any index, negative ones too: with four corners, -1 gives (-1 + 4) % 4 = 3, the
    // closing edge.
    i = ((i % n) + n) % n;
    Sub(corner[(i + 1) % n], corner[i], out);
    const double l = Len(out);
    if (l > 0.0) {
        out[0] /= l;
        out[1] /= l;
        out[2] /= l;
    }
}

void KxfacetREC::Transform(const KxviewMATRIX& m)
{
    for (int i = 0; i < CornerCount(); ++i) m.XformPt(corner[i]);
    // An absent normal is skipped so that its mark is not transformed into an ordinary number.
    if (HasNormalP()) m.XformNormal(normal);
}

bool KxfacetREC::Write(KxbinWRITER& out) const
{
    // All four corner slots are written, even for a triangle, so the absent marks survive a round
    // trip and the record has a fixed size of 15 doubles.
    return out.WriteF64s(&corner[0][0], 12) && out.WriteF64s(normal, 3);
}

bool KxfacetREC::Read(KxbinREADER& in)
{
    // Reading into a buffer first leaves the record unchanged when the stream fails.
    double v[15];
    if (!in.ReadF64s(v, 15)) return false;
    std::memcpy(&corner[0][0], v, 12 * sizeof(double));
    std::memcpy(normal, v + 12, 3 * sizeof(double));
    return true;
}

// A quad keeps corner 0 and becomes 0, 3, 2, 1; a triangle becomes 2, 1, 0, which leaves the mark
// in slot 3 alone. The stored normal is not turned, and Clean relies on that to bring the winding
// into line with it.
void KxfacetREC::Reverse() noexcept
{
    const int a = TriangleP() ? 0 : 1;
    const int b = TriangleP() ? 2 : 3;
    for (int k = 0; k < 3; ++k) std::swap(corner[a][k], corner[b][k]);
}

void KxfacetREC::DropCorner(int i) noexcept
{
    if (i < 0 || i > 3) return;
    for (int j = i; j < 3; ++j) std::memcpy(corner[j], corner[j + 1], sizeof corner[j]);
    corner[3][0] = KxFacetAbsent;
    corner[3][1] = corner[3][2] = 0.0;
}

// Returns false for a facet without usable area; a corner may already have been dropped by then.
// At most one corner goes, after which the remaining triangle is tested again.
bool KxfacetREC::Clean(const KxptCLASStol& tol, bool& reversed)
{
    reversed = false;
    if (!TriangleP()) {
        int code = KxPtSegClass(corner[0], corner[1], corner[2], tol, true, nullptr);
        // Corners 0 and 2 coincide, so the quad is folded along its diagonal and no triangle can
        // be saved from it.
        if (code == 3) return false;
        if (code != 0) {
            DropCorner(1);
        } else {
            code = KxPtSegClass(corner[0], corner[1], corner[3], tol, true, nullptr);
            // Corners 1 and 3 coincide: the same fold over the other diagonal.
            if (code == 2) return false;
            if (code != 0) {
                // Corner 0 coincides with corner 3 or lies in line with 3 and 1. DropCorner moves
                // the later corners down, so 1, 2, 3 remain in their order.
                DropCorner(0);
            } else if (KxPtSegClass(corner[1], corner[2], corner[3], tol, true, nullptr) != 0) {
                DropCorner(2);
            }
        }
    }
    // Here the position along the line is of no interest: any three corners in line make the
    // triangle worthless.
    if (TriangleP() && KxPtSegClass(corner[0], corner[1], corner[2], tol, false, nullptr) != 0) return false;
    if (HasNormalP()) {
        double u[3], v[3], w[3];
        Sub(corner[2], corner[1], u);
        Sub(corner[0], corner[1], v);
        Cross(u, v, w);
        if (Dot(w, normal) < 0.0) {
            Reverse();
            reversed = true;
        }
    }
    return true;
}

void KxfacetREC::ShadingNormal(double* out) const noexcept
{
    if (HasNormalP()) {
        std::memcpy(out, normal, 3 * sizeof(double));
        return;
    }
    // CornerNormal leaves its output alone on failure, so this zero vector is what the caller gets
    // when neither half of the facet yields a direction.
    out[0] = out[1] = out[2] = 0.0;
    if (!CornerNormal(corner[0], corner[1], corner[2], 0.0, out) && !TriangleP())
        CornerNormal(corner[0], corner[2], corner[3], 0.0, out);
}

void KxfacetREC::Draw() const
{
    KxfacetGL* gl = KxGetFacetGL();
    if (!gl) return;
    double n[3];
    ShadingNormal(n);
    gl->Normal(n);
    gl->Begin(TriangleP() ? KxfacetGL::Triangles : KxfacetGL::Quads);
    for (int i = 0; i < CornerCount(); ++i) gl->Vertex(corner[i]);
    gl->End();
}

// Returns 0 for p off the line, 1 for p at a, 2 for p at b, 3 for a at b, 4 for p before a, 5 for
// p beyond b and 6 for p on the line. The coincidence tests run in that order, so three coinciding
// points give 1. When out is given it receives p - a, whatever the code.
int KxPtSegClass(const double* a, const double* p, const double* b, const KxptCLASStol& tol, bool onSegment,
                 double* out)
{
    double pa[3], ba[3], w[3];
    Sub(p, a, pa);
    if (out) std::memcpy(out, pa, sizeof pa);
    if (SamePt(p, a, tol)) return 1;
    if (SamePt(p, b, tol)) return 2;
    if (SamePt(a, b, tol)) return 3;
    Sub(b, a, ba);
    Cross(pa, ba, w);
    const double lp = Len(pa);
    // The quotient is the distance of b from the line through a and p.
    if (lp > 0.0 && Len(w) / lp > CompAcc()) return 0;
    if (!onSegment) return 6;
    const double t = Dot(pa, ba) / Dot(ba, ba);
    if (t < 0.0) return 4;
    if (t > 1.0) return 5;
    return 6;
}

// Projects q onto the facet's plane and, if the foot falls outside an edge, looks for the nearest
// edge point or corner. For the triangle (0,0,0), (4,0,0), (0,4,0) and q = (1,-3,4), the height is
// 4 and the foot (1,-3,0) lies 3 outside the first edge; the nearest point is (1,0,0) and the
// result 5.
double KxFacetPtDist(const KxfacetREC& f, const double* q, double* nearest)
{
    const int n = f.CornerCount();
    double nrm[3];
    f.ShadingNormal(nrm);
    double d[3];
    Sub(q, f.corner[0], d);
    const double h = Dot(d, nrm);
    double foot[3] = {q[0] - h * nrm[0], q[1] - h * nrm[1], q[2] - h * nrm[2]};
    bool outside = false;
    double bestEdge = DBL_MAX, edgeFoot[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double* c0 = f.corner[i];
        const double* c1 = f.corner[(i + 1) % n];
        double e[3], s[3], x[3];
        Sub(c1, c0, e);
        Sub(foot, c0, s);
        const double le = Len(e);
        if (le == 0.0) continue;
        Cross(e, s, x);
        // Signed distance of the foot from the edge's line, negative on the outer side when the
        // corners run counter-clockwise about the normal.
        const double side = Dot(x, nrm) / le;
        if (side < 0.0) outside = true;
        const double t = Dot(s, e) / (le * le);
        // An edge counts only if the foot projects strictly between its ends; the ends are covered
        // by the corner search.
        if (t > 0.0 && t < 1.0 && std::fabs(side) < bestEdge) {
            bestEdge = std::fabs(side);
            for (int k = 0; k < 3; ++k) edgeFoot[k] = c0[k] + t * e[k];
        }
    }
    if (!outside) {
        if (nearest) std::memcpy(nearest, foot, sizeof foot);
        return std::fabs(h);
    }
    if (bestEdge < DBL_MAX) {
        // The closest edge point might still be beaten by a corner; take the true nearest.
        double best = DBL_MAX;
        int corner = -1;
        for (int i = 0; i < n; ++i) {
            double v[3];
            Sub(q, f.corner[i], v);
            const double l = Len(v);
            if (l < best) {
                best = l;
                corner = i;
            }
        }
        double v[3];
        Sub(q, edgeFoot, v);
        const double de = Len(v);
        if (de <= best) {
            if (nearest) std::memcpy(nearest, edgeFoot, sizeof edgeFoot);
            return de;
        }
        if (nearest) std::memcpy(nearest, f.corner[corner], 3 * sizeof(double));
        return best;
    }
    // No edge has the foot beside it, so the nearest point is a corner.
    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        double v[3];
        Sub(q, f.corner[i], v);
        const double l = Len(v);
        if (l < best) {
            best = l;
            if (nearest) std::memcpy(nearest, f.corner[i], 3 * sizeof(double));
        }
    }
    return best;
}

double KxFacetLineDist(const KxfacetREC& f, const double* linePt, const double* lineDir, double* out)
{
    const int n = f.CornerCount();
    double nrm[3];
    f.ShadingNormal(nrm);
    const double dn = Dot(lineDir, nrm);
    if (Len(nrm) > 0.0 && std::fabs(dn) > 0.0) {
        double d[3];
        Sub(f.corner[0], linePt, d);
        // t may have either sign: the line is unbounded both ways.
        const double t = Dot(d, nrm) / dn;
        const double x[3] = {linePt[0] + t * lineDir[0], linePt[1] + t * lineDir[1], linePt[2] + t * lineDir[2]};
        bool inside = true;
        for (int i = 0; i < n && inside; ++i) {
            double e[3], s[3], c[3];
            Sub(f.corner[(i + 1) % n], f.corner[i], e);
            Sub(x, f.corner[i], s);
            Cross(e, s, c);
            // Only the sign matters, so the edge length is not divided out; a crossing exactly on
            // an edge counts as inside.
            if (Dot(c, nrm) < 0.0) inside = false;
        }
        if (inside) {
            if (out) std::memcpy(out, x, sizeof x);
            return 0.0;
        }
    }
    double w[3] = {lineDir[0], lineDir[1], lineDir[2]};
    const double lw = Len(w);
    if (lw > 0.0)
        for (double& v : w) v /= lw;
    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const double* P = f.corner[i];
        const double* Q = f.corner[(i + 1) % n];
        double s = 0, t = 0, dist = 0;
        KxSegLineClosest(P, Q, linePt, w, &s, &t, &dist);
        if (dist < best) {
            best = dist;
            // On a miss, out is the closest point on the facet's edge, not the one on the line.
            if (out)
                for (int k = 0; k < 3; ++k) out[k] = P[k] + s * (Q[k] - P[k]);
        }
    }
    return best;
}

// Weights refer to the first three corners. Each is the signed area opposite its corner over the
// whole area, so the normal's sense cancels and a point outside gets a negative weight. For
// (0,0,0), (4,0,0), (0,4,0) and p = (1,1,0) they are 8/16, 4/16 and 4/16.
double KxFacetBarycentric(const KxfacetREC& f, const double* p, double* weights)
{
    const double* a = f.corner[0];
    const double* b = f.corner[1];
    const double* c = f.corner[2];
    if (f.HasNormalP()) {
        double u[3], v[3], x[3];
        Sub(b, a, u);
        Sub(c, a, v);
        Cross(u, v, x);
        const double whole = Dot(x, f.normal);
        if (whole != 0.0) {
            double pa[3], pb[3], pc[3];
            Sub(a, p, pa);
            Sub(b, p, pb);
            Sub(c, p, pc);
            Cross(pb, pc, x);
            weights[0] = Dot(x, f.normal) / whole;
            Cross(pc, pa, x);
            weights[1] = Dot(x, f.normal) / whole;
            Cross(pa, pb, x);
            weights[2] = Dot(x, f.normal) / whole;
            return 0.0;
        }
    }
    // Reached without a stored normal or with no area along it. Equal thirds stand if even the
    // longest edge is below the accuracy, and the small nonzero result tells the caller so.
    weights[0] = weights[1] = weights[2] = 1.0 / 3.0;
    int longest = 0;
    double best = -1.0;
    for (int i = 0; i < 3; ++i) {
        double e[3];
        Sub(f.corner[(i + 1) % 3], f.corner[i], e);
        const double l = Len(e);
        if (l > best) {
            best = l;
            longest = i;
        }
    }
    if (best < CompAcc()) return CompAcc() * CompAcc();
    const int i = longest, j = (longest + 1) % 3, k = (longest + 2) % 3;
    double e[3], s[3];
    Sub(f.corner[j], f.corner[i], e);
    Sub(p, f.corner[i], s);
    const double t = Dot(s, e) / Dot(e, e);
    // The weights interpolate along the longest edge and are not clamped: t = 0.25 gives 0.75 and
    // 0.25, while a point beyond an end gets one negative weight.
    weights[i] = 1.0 - t;
    weights[j] = t;
    weights[k] = 0.0;
    return 0.0;
}
