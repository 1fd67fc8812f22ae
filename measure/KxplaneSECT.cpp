#include "measure/KxplaneSECT.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxfltSEGchain.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfPROJECT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace
{

// Signed distances within this band of 0 count as on the plane.
constexpr double kOnPlane = 1e-7;

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Side(double s)
{
    return std::fabs(s) <= kOnPlane ? 0.0 : s;
}

// The plane in the piece's own coordinates and the path's transform; false when the plane does
// not survive the mapping.
bool LocalPlane(const KxsecPLANE& plane, const KxdrawPATH* path, std::unique_ptr<KxviewMATRIX>& xf,
                KxsecPLANE& local)
{
    xf = KxPathXform(path);
    return plane.ToLocal(xf.get(), local);
}

std::unique_ptr<KxdrawPATH> PathCopy(const KxdrawPATH* path)
{
    return std::make_unique<KxdrawPATH>(path);
}

// One piece per cut, the segments of one triangle at a time.
struct PieceCUT {
    KxsecPIECE piece;
    const KxsecPLANE& plane;

    void Triangle(const double* p0, const double* p1, const double* p2)
    {
        KxsecSEGMENT s;
        if (KxCutTriangle(plane, p0, p1, p2, s))
            piece.segments.push_back(s);
    }
};

KxsecPIECE NewPiece(bool mesh, KxdbENTITY* entity, KxdbTOPent* top, const KxviewMATRIX* xf,
                    const KxdrawPATH* path)
{
    KxsecPIECE p;
    p.mesh = mesh;
    p.entity = entity;
    p.top = top;
    if (xf)
        p.xf = std::make_unique<KxviewMATRIX>(*xf);
    p.path = PathCopy(path);
    return p;
}

} // namespace

bool KxsecPLANE::Through(const double* point, const double* normal) noexcept
{
    const double len = std::sqrt(Dot(normal, normal));
    if (!(len > 0.0) || !std::isfinite(len))
        return false;
    for (int k = 0; k < 3; ++k)
        n[k] = normal[k] / len;
    d = -Dot(n, point);
    return true;
}

bool KxsecPLANE::ToLocal(const KxviewMATRIX* xf, KxsecPLANE& local) const
{
    if (!xf) {
        local = *this;
        return true;
    }
    // n·(M p + t) + d = (Mᵀ n)·p + (n·t + d), scaled back to a unit normal.
    double m[3];
    for (int c = 0; c < 3; ++c)
        m[c] = n[0] * xf->At(0, c) + n[1] * xf->At(1, c) + n[2] * xf->At(2, c);
    const double len = std::sqrt(Dot(m, m));
    if (!(len > 0.0) || !std::isfinite(len))
        return false;
    const double t[3] = {xf->At(0, 3), xf->At(1, 3), xf->At(2, 3)};
    for (int k = 0; k < 3; ++k)
        local.n[k] = m[k] / len;
    local.d = (Dot(n, t) + d) / len;
    return true;
}

bool KxPlaneCutsBoxP(const KxsecPLANE& plane, const KxgeomBOX& box) noexcept
{
    if (box.EmptyP())
        return false;
    bool below = false, above = false;
    double c[3];
    for (int i = 0; box.Corner(i, c); ++i) {
        const double s = Side(plane.Distance(c));
        if (s == 0.0)
            return true;
        (s < 0.0 ? below : above) = true;
    }
    return below && above;
}

bool KxCutTriangle(const KxsecPLANE& plane, const double* p0, const double* p1, const double* p2,
                   KxsecSEGMENT& out) noexcept
{
    const double* p[3] = {p0, p1, p2};
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = Side(plane.Distance(p[k]));
    double ends[3][3];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        if (s[k] == 0.0) {
            std::copy_n(p[k], 3, ends[count++]);
            continue;
        }
        const int j = (k + 1) % 3;
        if (s[j] != 0.0 && (s[k] < 0.0) != (s[j] < 0.0)) {
            const double f = std::fabs(s[k]) / (std::fabs(s[k]) + std::fabs(s[j]));
            for (int c = 0; c < 3; ++c)
                ends[count][c] = p[k][c] + f * (p[j][c] - p[k][c]);
            ++count;
        }
    }
    if (count != 2)
        return false;
    std::copy_n(ends[0], 3, out.a);
    std::copy_n(ends[1], 3, out.b);
    return true;
}

void KxSectionMesh(KxdbPOLYGON& mesh, const KxsecPLANE& plane, const KxdrawPATH* path,
                   std::vector<KxsecPIECE>& out)
{
    if (mesh.BlankedInPathP(path))
        return;
    std::unique_ptr<KxviewMATRIX> xf;
    KxsecPLANE local;
    if (!LocalPlane(plane, path, xf, local) || !KxPlaneCutsBoxP(local, mesh.GetBox(false, nullptr)))
        return;
    PieceCUT cut{NewPiece(true, &mesh, &mesh, xf.get(), path), local};
    KxfacetITER facets(mesh);
    while (const KxfacetREC* f = facets.Next()) {
        cut.Triangle(f->corner[0], f->corner[1], f->corner[2]);
        if (!f->TriangleP())
            cut.Triangle(f->corner[2], f->corner[3], f->corner[0]);
    }
    if (!cut.piece.segments.empty())
        out.push_back(std::move(cut.piece));
}

void KxSectionBody(KxdbBODY& body, const KxsecPLANE& plane, const KxdrawPATH* path, const Kxtolerances& tol,
                   std::vector<KxsecPIECE>& out)
{
    if (body.BlankedInPathP(path))
        return;
    std::unique_ptr<KxviewMATRIX> xf;
    KxsecPLANE local;
    if (!LocalPlane(plane, path, xf, local) || !KxPlaneCutsBoxP(local, body.GetBox(false, nullptr)))
        return;
    // Only faces whose surface's control box the plane meets can be cut.
    bool any = false;
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        if (const KxgeomBSPLsrf* srf = f->GetSurface())
            any = any || KxPlaneCutsBoxP(local, srf->GetCtlptBox());
    if (!any)
        return;
    const KxintegMESH mesh(body, tol);
    const KxtessBODY& tess = mesh.Tessellation();
    for (size_t i = 0; i < tess.FaceCount(); ++i) {
        KxdbFACE* face = const_cast<KxdbFACE*>(tess.Face(i));
        if (!face || face->tiny || face->bad || face->blank || face->BlankedP(path))
            continue;
        const std::vector<KxtessFACETpt>* facets = mesh.Facets(*face);
        if (!facets || !face->GetSurface() || !KxPlaneCutsBoxP(local, face->GetSurface()->GetCtlptBox()))
            continue;
        PieceCUT cut{NewPiece(false, face, &body, xf.get(), path), local};
        for (size_t k = 0; k + 2 < facets->size(); k += 3)
            cut.Triangle((*facets)[k].point, (*facets)[k + 1].point, (*facets)[k + 2].point);
        if (!cut.piece.segments.empty())
            out.push_back(std::move(cut.piece));
    }
}

void KxSectionSurface(KxdbTOPbsplSRF& entity, const KxsecPLANE& plane, const KxdrawPATH* path,
                      std::vector<KxsecPIECE>& out)
{
    const KxgeomBSPLsrf* srf = entity.Srf();
    if (!srf || entity.BlankedInPathP(path))
        return;
    std::unique_ptr<KxviewMATRIX> xf;
    KxsecPLANE local;
    if (!LocalPlane(plane, path, xf, local) || !KxPlaneCutsBoxP(local, srf->GetCtlptBox()))
        return;
    // The whole parameter rectangle on a grid of a few samples per knot span and degree.
    int n[2];
    for (int dir = 0; dir < 2; ++dir) {
        const KxbsplKNOTS& k = srf->Knots(dir);
        n[dir] = std::clamp((k.n - k.degree + 1) * std::max(2, 2 * k.degree) * 2, 8, 400);
    }
    std::vector<double> grid(size_t(n[0] + 1) * size_t(n[1] + 1) * 3);
    const double u0 = srf->RangeStart(0), u1 = srf->RangeEnd(0);
    const double v0 = srf->RangeStart(1), v1 = srf->RangeEnd(1);
    for (int j = 0; j <= n[1]; ++j)
        for (int i = 0; i <= n[0]; ++i) {
            double s[9];
            const double u = u0 + (u1 - u0) * i / n[0], v = v0 + (v1 - v0) * j / n[1];
            if (srf->EvalDerivs(u, v, 0, s, nullptr, false) != 0)
                return;
            std::copy_n(s, 3, &grid[(size_t(j) * size_t(n[0] + 1) + size_t(i)) * 3]);
        }
    PieceCUT cut{NewPiece(false, &entity, &entity, xf.get(), path), local};
    const auto at = [&](int i, int j) { return &grid[(size_t(j) * size_t(n[0] + 1) + size_t(i)) * 3]; };
    for (int j = 0; j < n[1]; ++j)
        for (int i = 0; i < n[0]; ++i) {
            cut.Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            cut.Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    if (!cut.piece.segments.empty())
        out.push_back(std::move(cut.piece));
}

namespace
{

struct ModelCUT {
    const KxsecPLANE& plane;
    const Kxtolerances& tol;
    bool freeSurfaces;
    std::vector<KxsecPIECE>& out;

    void Entity(KxdbTOPent& e, KxdrawPATH& path)
    {
        const KxdrawPATH* p = KxdrawPATH::IfNotEmpty(&path);
        switch (e.TypeCode()) {
        case KxdbTypeBody:
            KxSectionBody(static_cast<KxdbBODY&>(e), plane, p, tol, out);
            break;
        case KxdbTypePolygon:
            KxSectionMesh(static_cast<KxdbPOLYGON&>(e), plane, p, out);
            break;
        case KxdbTypeSurface:
            if (freeSurfaces)
                KxSectionSurface(static_cast<KxdbTOPbsplSRF&>(e), plane, p, out);
            break;
        case KxdbTypeInstance: {
            auto& inst = static_cast<KxdbINSTANCE&>(e);
            if (inst.BlankedInPathP(p))
                break;
            KxgroupVISIT visit(inst.Group());
            if (!visit.Group())
                break;
            path.Push(&inst);
            for (const auto& m : visit.Group()->Members())
                Entity(*m, path);
            path.PopLast();
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

std::vector<KxsecPIECE> KxSectionModel(KxdbMODEL& model, const KxsecPLANE& plane, const Kxtolerances& tol,
                                       bool freeSurfaces)
{
    std::vector<KxsecPIECE> out;
    ModelCUT cut{plane, tol, freeSurfaces, out};
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next()) {
        KxdrawPATH path;
        cut.Entity(*e, path);
    }
    return out;
}

namespace
{

using P3 = std::array<double, 3>;

// Moves p onto the plane and the surface: Newton steps of least length in (u, v) on the signed
// distance of the surface point from the plane, from the (u, v) of the surface's closest point.
// tangent: the section's direction there, the plane's normal across the surface's.
bool RefineOnSurface(const KxgeomBSPLsrf& srf, const KxsecPLANE& plane, double tol, double* p,
                     double* tangent)
{
    Kxtolerances own = KxGetTolerances();
    double uv[2], foot[3], dist = DBL_MAX;
    if (KxProjectPtToSrf(srf, p, uv, foot, dist, own) != 0)
        return false;
    const double lo[2] = {srf.RangeStart(0), srf.RangeStart(1)}, hi[2] = {srf.RangeEnd(0), srf.RangeEnd(1)};
    for (int it = 0; it < 20; ++it) {
        double s[9];
        if (srf.EvalDerivs(uv[0], uv[1], 1, s, nullptr, false) != 0)
            return false;
        const double f = plane.Distance(s);
        if (std::fabs(f) <= tol) {
            // Accepted only near where it started: a far point belongs to another branch.
            const double moved = std::sqrt((s[0] - p[0]) * (s[0] - p[0]) + (s[1] - p[1]) * (s[1] - p[1]) +
                                           (s[2] - p[2]) * (s[2] - p[2]));
            if (moved > 100.0 * tol + 4.0 * (std::fabs(plane.Distance(p)) + dist))
                return false;
            std::copy_n(s, 3, p);
            const double* su = s + 3;
            const double* sv = s + 6;
            const double N[3] = {su[1] * sv[2] - su[2] * sv[1], su[2] * sv[0] - su[0] * sv[2],
                                 su[0] * sv[1] - su[1] * sv[0]};
            tangent[0] = plane.n[1] * N[2] - plane.n[2] * N[1];
            tangent[1] = plane.n[2] * N[0] - plane.n[0] * N[2];
            tangent[2] = plane.n[0] * N[1] - plane.n[1] * N[0];
            return true;
        }
        const double g[2] = {Dot(plane.n, s + 3), Dot(plane.n, s + 6)};
        const double gg = g[0] * g[0] + g[1] * g[1];
        if (!(gg > 0.0))
            return false;
        for (int k = 0; k < 2; ++k)
            uv[k] = std::clamp(uv[k] - f * g[k] / gg, lo[k], hi[k]);
    }
    return false;
}

} // namespace

namespace
{

// The surface a piece's points are refined on: a face's or a free surface's; none for a mesh.
const KxgeomBSPLsrf* PieceSurface(const KxsecPIECE& piece)
{
    if (piece.mesh || !piece.entity)
        return nullptr;
    if (piece.entity->TypeCode() == KxdbTypeFace)
        return static_cast<const KxdbFACE*>(piece.entity)->GetSurface();
    if (piece.entity->TypeCode() == KxdbTypeSurface)
        return static_cast<const KxdbTOPbsplSRF*>(piece.entity)->Srf();
    return nullptr;
}

// The chains of pieces that share one placement (the faces of one body along one path), their
// points in model coordinates.
std::vector<KxsecCHAIN> ChainPieces(const std::vector<const KxsecPIECE*>& pieces, const KxsecPLANE& plane,
                                    double tol)
{
    std::vector<KxsecCHAIN> chains;
    // The segments with single-precision ends; an end's tag names the exact end it stands for.
    struct EXACT {
        const double* p;
        const KxsecPIECE* piece;
    };
    std::vector<EXACT> exact;
    std::vector<KxfltSEG> segs;
    for (const KxsecPIECE* piece : pieces)
        for (const KxsecSEGMENT& s : piece->segments) {
            KxfltSEG f;
            for (int e = 0; e < 2; ++e) {
                const double* p = e == 0 ? s.a : s.b;
                f.end[e].tag = int32_t(exact.size());
                exact.push_back({p, piece});
                for (int k = 0; k < 3; ++k)
                    f.end[e].pt[k] = float(p[k]);
            }
            segs.push_back(f);
        }
    if (segs.empty())
        return chains;
    std::vector<KxfltCHAIN> found;
    KxChainFltSegs(segs, found);
    // Points of faces onto the exact section, then into model coordinates.
    KxsecPLANE local;
    const bool refine = tol > 0.0 && plane.ToLocal(pieces.front()->xf.get(), local);
    const KxviewMATRIX* xf = pieces.front()->xf.get();
    for (const KxfltCHAIN& f : found) {
        if (f.size() < 2)
            continue;
        KxsecCHAIN c;
        // A chain that comes round to its start ends on the start point itself.
        c.closed = f.size() > 3 && KxFltPtRelDiff(f.front()->pt, f.back()->pt) < 1e-6f;
        const size_t n = c.closed ? f.size() - 1 : f.size();
        for (size_t i = 0; i < n; ++i) {
            const EXACT& x = exact[size_t(f[i]->tag)];
            P3 p{x.p[0], x.p[1], x.p[2]};
            // A tangent of no length stands for none.
            P3 t{0, 0, 0};
            if (refine)
                if (const KxgeomBSPLsrf* srf = PieceSurface(*x.piece))
                    if (!RefineOnSurface(*srf, local, tol, p.data(), t.data()))
                        t = {0, 0, 0};
            if (xf) {
                xf->XformPt(p.data());
                xf->XformVecs(t.data(), 1, 3);
            }
            c.points.push_back(p);
            if (refine)
                c.tangents.push_back(t);
        }
        if (c.closed) {
            c.points.push_back(c.points.front());
            if (refine)
                c.tangents.push_back(c.tangents.front());
        }
        chains.push_back(std::move(c));
    }
    return chains;
}

} // namespace

std::vector<KxsecCHAIN> KxSectionChains(const KxsecPIECE& piece, const KxsecPLANE& plane, double tol)
{
    return ChainPieces({&piece}, plane, tol);
}

std::vector<KxsecCHAIN> KxSectionJoinedChains(const std::vector<KxsecPIECE>& pieces, const KxsecPLANE& plane,
                                              double tol)
{
    std::vector<KxsecCHAIN> out;
    std::vector<bool> taken(pieces.size(), false);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (taken[i])
            continue;
        std::vector<const KxsecPIECE*> group;
        for (size_t j = i; j < pieces.size(); ++j)
            if (!taken[j] && pieces[j].top == pieces[i].top && pieces[j].mesh == pieces[i].mesh &&
                KxPathsEqualP(pieces[j].path.get(), pieces[i].path.get())) {
                taken[j] = true;
                group.push_back(&pieces[j]);
            }
        std::vector<KxsecCHAIN> chains = ChainPieces(group, plane, tol);
        for (KxsecCHAIN& c : chains)
            out.push_back(std::move(c));
    }
    return out;
}

KxsecFRAME KxSectionFrame(const KxsecPLANE& plane, const double* near)
{
    KxsecFRAME f;
    const double dist = plane.Distance(near);
    for (int k = 0; k < 3; ++k)
        f.origin[k] = near[k] - dist * plane.n[k];
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(plane.n[k]) < std::fabs(plane.n[axis]))
            axis = k;
    double x[3] = {0, 0, 0};
    x[axis] = 1.0;
    const double along = Dot(x, plane.n);
    for (int k = 0; k < 3; ++k)
        x[k] -= along * plane.n[k];
    const double len = std::sqrt(Dot(x, x));
    for (int k = 0; k < 3; ++k)
        f.x[k] = x[k] / len;
    f.y[0] = plane.n[1] * f.x[2] - plane.n[2] * f.x[1];
    f.y[1] = plane.n[2] * f.x[0] - plane.n[0] * f.x[2];
    f.y[2] = plane.n[0] * f.x[1] - plane.n[1] * f.x[0];
    return f;
}

void KxSectionCurves(const KxsecPIECE& piece, const KxsecPLANE& plane, const KxsecFRAME& frame, double size,
                     std::vector<KxrPTR<KxgeomBSPLcrv>>& out)
{
    const double b = 1e-5 * std::max(size, 1e-12);
    const std::vector<KxsecCHAIN> chains = KxSectionChains(piece, plane, piece.mesh ? 0.0 : b);
    // The frame's 2D coordinates back into model space.
    KxviewMATRIX place;
    const double z[3] = {plane.n[0], plane.n[1], plane.n[2]};
    for (int r = 0; r < 3; ++r) {
        place.At(r, 0) = frame.x[r];
        place.At(r, 1) = frame.y[r];
        place.At(r, 2) = z[r];
        place.At(r, 3) = frame.origin[r];
    }
    place.kind = KxviewMATRIX::KIND_UNKNOWN;
    for (const KxsecCHAIN& c : chains) {
        // Points that repeat the one before (within 1e-8) carry no direction.
        std::vector<P3> pts, exact;
        for (size_t i = 0; i < c.points.size(); ++i) {
            const P3& p = c.points[i];
            if (!pts.empty() &&
                std::hypot(p[0] - pts.back()[0], p[1] - pts.back()[1], p[2] - pts.back()[2]) <= 1e-8)
                continue;
            pts.push_back(p);
            exact.push_back(i < c.tangents.size() ? c.tangents[i] : P3{0, 0, 0});
        }
        if (pts.size() < 2)
            continue;
        if (piece.mesh) {
            if (KxrPTR<KxgeomBSPLcrv> line = KxBsplPolyline(pts[0].data(), int(pts.size()), 3, 3))
                out.push_back(line);
            continue;
        }
        std::vector<double> xy, tangent;
        for (const P3& p : pts) {
            const double d[3] = {p[0] - frame.origin[0], p[1] - frame.origin[1], p[2] - frame.origin[2]};
            xy.push_back(Dot(d, frame.x));
            xy.push_back(Dot(d, frame.y));
        }
        // The section's own tangents turned along the chain; where there is none, the direction
        // between the neighbouring points (a closed chain wraps round).
        const size_t n = pts.size();
        for (size_t i = 0; i < n; ++i) {
            size_t a = i == 0 ? (c.closed ? n - 2 : 0) : i - 1;
            size_t e = i + 1 == n ? (c.closed ? 1 : n - 1) : i + 1;
            const double chord[2] = {xy[2 * e] - xy[2 * a], xy[2 * e + 1] - xy[2 * a + 1]};
            double t[2] = {Dot(exact[i].data(), frame.x), Dot(exact[i].data(), frame.y)};
            double len = std::hypot(t[0], t[1]);
            if (!(len > 1e-12)) {
                t[0] = chord[0];
                t[1] = chord[1];
                len = std::hypot(t[0], t[1]);
            } else if (t[0] * chord[0] + t[1] * chord[1] < 0.0) {
                t[0] = -t[0];
                t[1] = -t[1];
            }
            if (!(len > 0.0)) {
                t[0] = 1.0;
                t[1] = 0.0;
            } else {
                t[0] /= len;
                t[1] /= len;
            }
            tangent.push_back(t[0]);
            tangent.push_back(t[1]);
        }
        Kxtolerances tol = KxGetTolerances();
        KxrPTR<KxgeomBSPLcrv> fit(KxFitQuadBspl2D(xy.data(), tangent.data(), nullptr, int(n), b, b, tol));
        if (!fit)
            continue;
        fit->To3D();
        fit->Transform(place, true);
        out.push_back(fit);
    }
}
