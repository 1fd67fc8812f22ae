#include "model/KxfacetREC.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdispDRAWER.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace
{

double CompAcc()
{
    return KxGetTolerances().ComputationalAccuracy;
}

void SetNormalFrom3(KxfacetREC& f)
{
    if (!KxCornerNormal(f.corner[0], f.corner[1], f.corner[2], CompAcc() * 1e-4, f.normal)) {
        f.normal[0] = KxFacetAbsent;
        f.normal[1] = f.normal[2] = 0.0;
    }
}

bool SameCoord(double x, double y, const KxptCLASStol& tol)
{
    const double d = std::fabs(x - y);
    if (tol.mode == 0)
        return d < tol.tol;
    return d < std::max(tol.tol * std::max(std::fabs(x), std::fabs(y)), CompAcc());
}

bool SamePt(const double* a, const double* b, const KxptCLASStol& tol)
{
    return SameCoord(a[0], b[0], tol) && SameCoord(a[1], b[1], tol) && SameCoord(a[2], b[2], tol);
}

} // namespace

bool KxCornerNormal(const double* a, const double* b, const double* c, double limit, double* n)
{
    double u[3], v[3], w[3];
    KxSubVectors(u, c, b, 3);
    KxSubVectors(v, a, b, 3);
    KxCrossProduct(w, u, v);
    const double l = KxVecLength(w, 3);
    if (!(l >= limit) || l == 0.0)
        return false;
    n[0] = w[0] / l;
    n[1] = w[1] / l;
    n[2] = w[2] / l;
    return true;
}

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

KxfacetREC::KxfacetREC(const double* a, const double* b, const double* c, const double* d) noexcept
    : KxfacetREC(a, b, c)
{
    std::memcpy(corner[3], d, sizeof corner[3]);
}

void KxfacetREC::EdgeDir(int i, double* out) const noexcept
{
    const int n = CornerCount();
    i = ((i % n) + n) % n;
    KxSubVectors(out, corner[(i + 1) % n], corner[i], 3);
    const double l = KxVecLength(out, 3);
    if (l > 0.0) {
        out[0] /= l;
        out[1] /= l;
        out[2] /= l;
    }
}

void KxfacetREC::Transform(const KxviewMATRIX& m)
{
    for (int i = 0; i < CornerCount(); ++i)
        m.XformPt(corner[i]);
    if (HasNormalP())
        m.XformNormal(normal);
}

bool KxfacetREC::Write(KxbinWRITER& out) const
{
    return out.WriteF64s(&corner[0][0], 12) && out.WriteF64s(normal, 3);
}

bool KxfacetREC::Read(KxbinREADER& in)
{
    double v[15];
    if (!in.ReadF64s(v, 15))
        return false;
    std::memcpy(&corner[0][0], v, 12 * sizeof(double));
    std::memcpy(normal, v + 12, 3 * sizeof(double));
    return true;
}

// A record's bytes are its 15 doubles in file order: a block of records in memory is the block
// the file holds where doubles are stored little-endian.
static_assert(std::is_trivially_copyable_v<KxfacetREC> && std::is_standard_layout_v<KxfacetREC>);
static_assert(offsetof(KxfacetREC, normal) == 12 * sizeof(double));

bool KxfacetREC::WriteMany(const KxfacetREC* recs, size_t n, KxbinWRITER& out)
{
    if constexpr (std::endian::native == std::endian::little)
        return out.WriteBytes(recs, n * sizeof(KxfacetREC));
    for (size_t i = 0; i < n; ++i)
        if (!recs[i].Write(out))
            return false;
    return true;
}

bool KxfacetREC::ReadMany(KxfacetREC* recs, size_t n, KxbinREADER& in)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (!in.CanHoldP(int64_t(n), sizeof(KxfacetREC))) {
            in.Fail();
            return false;
        }
        return in.ReadBytes(recs, n * sizeof(KxfacetREC));
    }
    for (size_t i = 0; i < n; ++i)
        if (!recs[i].Read(in))
            return false;
    return true;
}

void KxfacetREC::Reverse() noexcept
{
    const int a = TriangleP() ? 0 : 1;
    const int b = TriangleP() ? 2 : 3;
    for (int k = 0; k < 3; ++k)
        std::swap(corner[a][k], corner[b][k]);
}

void KxfacetREC::DropCorner(int i) noexcept
{
    if (i < 0 || i > 3)
        return;
    for (int j = i; j < 3; ++j)
        std::memcpy(corner[j], corner[j + 1], sizeof corner[j]);
    corner[3][0] = KxFacetAbsent;
    corner[3][1] = corner[3][2] = 0.0;
}

bool KxfacetREC::Clean(const KxptCLASStol& tol, bool& reversed)
{
    int dropped = -1;
    return Clean(tol, reversed, dropped);
}

bool KxfacetREC::Clean(const KxptCLASStol& tol, bool& reversed, int& dropped)
{
    reversed = false;
    dropped = -1;
    if (!TriangleP()) {
        int code = KxPtSegClass(corner[0], corner[1], corner[2], tol, true, nullptr);
        if (code == 3)
            return false;
        if (code != 0) {
            DropCorner(1);
            dropped = 1;
        } else {
            code = KxPtSegClass(corner[0], corner[1], corner[3], tol, true, nullptr);
            if (code == 2)
                return false;
            if (code != 0) {
                DropCorner(0);
                dropped = 0;
            } else if (KxPtSegClass(corner[1], corner[2], corner[3], tol, true, nullptr) != 0) {
                DropCorner(2);
                dropped = 2;
            }
        }
    }
    if (TriangleP() && KxPtSegClass(corner[0], corner[1], corner[2], tol, false, nullptr) != 0)
        return false;
    if (HasNormalP()) {
        double u[3], v[3], w[3];
        KxSubVectors(u, corner[2], corner[1], 3);
        KxSubVectors(v, corner[0], corner[1], 3);
        KxCrossProduct(w, u, v);
        if (KxDotProduct(w, normal, 3) < 0.0) {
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
    out[0] = out[1] = out[2] = 0.0;
    if (!KxCornerNormal(corner[0], corner[1], corner[2], 0.0, out) && !TriangleP())
        KxCornerNormal(corner[0], corner[2], corner[3], 0.0, out);
}

void KxfacetREC::Draw() const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    double n[3];
    ShadingNormal(n);
    gl->Normal(n);
    gl->Begin(TriangleP() ? KxdispDRAWER::Triangles : KxdispDRAWER::Quads);
    for (int i = 0; i < CornerCount(); ++i)
        gl->Vertex(corner[i]);
    gl->End();
}

int KxPtSegClass(const double* a, const double* p, const double* b, const KxptCLASStol& tol, bool onSegment,
                 double* out)
{
    double pa[3], ba[3], w[3];
    KxSubVectors(pa, p, a, 3);
    if (out)
        std::memcpy(out, pa, sizeof pa);
    if (SamePt(p, a, tol))
        return 1;
    if (SamePt(p, b, tol))
        return 2;
    if (SamePt(a, b, tol))
        return 3;
    KxSubVectors(ba, b, a, 3);
    KxCrossProduct(w, pa, ba);
    const double lp = KxVecLength(pa, 3);
    if (lp > 0.0 && KxVecLength(w, 3) / lp > CompAcc())
        return 0;
    if (!onSegment)
        return 6;
    const double t = KxDotProduct(pa, ba, 3) / KxDotProduct(ba, ba, 3);
    if (t < 0.0)
        return 4;
    if (t > 1.0)
        return 5;
    return 6;
}

double KxFacetPtDist(const KxfacetREC& f, const double* q, double* nearest)
{
    const int n = f.CornerCount();
    double nrm[3];
    f.ShadingNormal(nrm);
    double d[3];
    KxSubVectors(d, q, f.corner[0], 3);
    const double h = KxDotProduct(d, nrm, 3);
    double foot[3] = {q[0] - h * nrm[0], q[1] - h * nrm[1], q[2] - h * nrm[2]};
    bool outside = false;
    double bestEdge = DBL_MAX, edgeFoot[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double* c0 = f.corner[i];
        const double* c1 = f.corner[(i + 1) % n];
        double e[3], s[3], x[3];
        KxSubVectors(e, c1, c0, 3);
        KxSubVectors(s, foot, c0, 3);
        const double le = KxVecLength(e, 3);
        if (le == 0.0)
            continue;
        KxCrossProduct(x, e, s);
        const double side = KxDotProduct(x, nrm, 3) / le;
        if (side < 0.0)
            outside = true;
        const double t = KxDotProduct(s, e, 3) / (le * le);
        if (t > 0.0 && t < 1.0 && std::fabs(side) < bestEdge) {
            bestEdge = std::fabs(side);
            for (int k = 0; k < 3; ++k)
                edgeFoot[k] = c0[k] + t * e[k];
        }
    }
    if (!outside) {
        if (nearest)
            std::memcpy(nearest, foot, sizeof foot);
        return std::fabs(h);
    }
    // Outside: the nearest corner, unless the nearest edge point is at least as close.
    double best = DBL_MAX;
    int corner = -1;
    for (int i = 0; i < n; ++i) {
        double v[3];
        KxSubVectors(v, q, f.corner[i], 3);
        const double l = KxVecLength(v, 3);
        if (l < best) {
            best = l;
            corner = i;
        }
    }
    if (bestEdge < DBL_MAX) {
        double v[3];
        KxSubVectors(v, q, edgeFoot, 3);
        const double de = KxVecLength(v, 3);
        if (de <= best) {
            if (nearest)
                std::memcpy(nearest, edgeFoot, sizeof edgeFoot);
            return de;
        }
    }
    if (nearest && corner >= 0)
        std::memcpy(nearest, f.corner[corner], 3 * sizeof(double));
    return best;
}

double KxFacetLineDist(const KxfacetREC& f, const double* linePt, const double* lineDir, double* out)
{
    const int n = f.CornerCount();
    double nrm[3];
    f.ShadingNormal(nrm);
    const double dn = KxDotProduct(lineDir, nrm, 3);
    if (KxVecLength(nrm, 3) > 0.0 && std::fabs(dn) > 0.0) {
        double d[3];
        KxSubVectors(d, f.corner[0], linePt, 3);
        const double t = KxDotProduct(d, nrm, 3) / dn;
        const double x[3] = {linePt[0] + t * lineDir[0], linePt[1] + t * lineDir[1],
                             linePt[2] + t * lineDir[2]};
        bool inside = true;
        for (int i = 0; i < n && inside; ++i) {
            double e[3], s[3], c[3];
            KxSubVectors(e, f.corner[(i + 1) % n], f.corner[i], 3);
            KxSubVectors(s, x, f.corner[i], 3);
            KxCrossProduct(c, e, s);
            if (KxDotProduct(c, nrm, 3) < 0.0)
                inside = false;
        }
        if (inside) {
            if (out)
                std::memcpy(out, x, sizeof x);
            return 0.0;
        }
    }
    double w[3] = {lineDir[0], lineDir[1], lineDir[2]};
    const double lw = KxVecLength(w, 3);
    if (lw > 0.0)
        for (double& v : w)
            v /= lw;
    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const double* P = f.corner[i];
        const double* Q = f.corner[(i + 1) % n];
        double s = 0, t = 0, dist = 0;
        KxSegLineClosest(P, Q, linePt, w, &s, &t, &dist);
        if (dist < best) {
            best = dist;
            if (out)
                for (int k = 0; k < 3; ++k)
                    out[k] = P[k] + s * (Q[k] - P[k]);
        }
    }
    return best;
}

double KxFacetBarycentric(const KxfacetREC& f, const double* p, double* weights)
{
    const double* a = f.corner[0];
    const double* b = f.corner[1];
    const double* c = f.corner[2];
    if (f.HasNormalP()) {
        double u[3], v[3], x[3];
        KxSubVectors(u, b, a, 3);
        KxSubVectors(v, c, a, 3);
        KxCrossProduct(x, u, v);
        const double whole = KxDotProduct(x, f.normal, 3);
        if (whole != 0.0) {
            double pa[3], pb[3], pc[3];
            KxSubVectors(pa, a, p, 3);
            KxSubVectors(pb, b, p, 3);
            KxSubVectors(pc, c, p, 3);
            KxCrossProduct(x, pb, pc);
            weights[0] = KxDotProduct(x, f.normal, 3) / whole;
            KxCrossProduct(x, pc, pa);
            weights[1] = KxDotProduct(x, f.normal, 3) / whole;
            KxCrossProduct(x, pa, pb);
            weights[2] = KxDotProduct(x, f.normal, 3) / whole;
            return 0.0;
        }
    }
    weights[0] = weights[1] = weights[2] = 1.0 / 3.0;
    int longest = 0;
    double best = -1.0;
    for (int i = 0; i < 3; ++i) {
        double e[3];
        KxSubVectors(e, f.corner[(i + 1) % 3], f.corner[i], 3);
        const double l = KxVecLength(e, 3);
        if (l > best) {
            best = l;
            longest = i;
        }
    }
    if (best < CompAcc())
        return CompAcc() * CompAcc();
    const int i = longest, j = (longest + 1) % 3, k = (longest + 2) % 3;
    double e[3], s[3];
    KxSubVectors(e, f.corner[j], f.corner[i], 3);
    KxSubVectors(s, p, f.corner[i], 3);
    const double t = KxDotProduct(s, e, 3) / KxDotProduct(e, e, 3);
    weights[i] = 1.0 - t;
    weights[j] = t;
    weights[k] = 0.0;
    return 0.0;
}
