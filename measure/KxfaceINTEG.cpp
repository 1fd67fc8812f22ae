#include "measure/KxfaceINTEG.h"

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxmassINTEG.h"
#include "geometry/KxtriINTEG.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/KxmeshINFO.h"
#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxeuINTEG.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxfaceTRIANG.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessKEEP.h"
#include "foundation/KxthreadPOOL.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace
{

double ShapeSize(KxdbBODY& body, const Kxtolerances& tol, double size)
{
    if (size > 0.0)
        return size;
    if (KxdbMODEL* model = body.Model())
        model->GetSize(size);
    if (size > 0.0)
        return size;
    const KxgeomBOX box = body.GetBox(false, nullptr);
    return !box.EmptyP() ? std::max(box.MaxSide(), tol.ComputationalAccuracy) : 1.0;
}

// Puts back, when it ends, the sampling that the body's edge curves and face surfaces carried
// when it began: a check that meshes a body on the side (during an import, before the model's
// sizes are known) leaves the sampling of the display and the exports to them.
class SamplingKEEP
{
  public:
    explicit SamplingKEEP(const KxdbBODY& body)
    {
        KxtopoWALK edges(body);
        while (KxdbEDGE* e = edges.NextEdge())
            if (KxgeomBSPLcrv* c = e->Crv()) {
                const KxattriVALUE v = KxAttriFind(c->attributes, KxgeomBSPLcrv::kMeshInfoAttr);
                curves_.emplace_back(c, v.AbsentP() ? nullptr : v.obj);
            }
        KxtopoWALK faces(body);
        while (KxdbFACE* f = faces.NextFace())
            if (KxgeomBSPLsrf* srf = f->GetSurface())
                surfaces_.emplace_back(srf, srf->meshInfo);
    }
    SamplingKEEP(const SamplingKEEP&) = delete;
    SamplingKEEP& operator=(const SamplingKEEP&) = delete;
    ~SamplingKEEP()
    {
        for (auto& [c, info] : curves_) {
            const KxattriVALUE v = KxAttriFind(c->attributes, KxgeomBSPLcrv::kMeshInfoAttr);
            if (!v.AbsentP() && v.obj == info.get())
                continue;
            KxAttriRemove(c->attributes, KxgeomBSPLcrv::kMeshInfoAttr);
            if (info)
                KxAttriAdd(c->attributes, KxgeomBSPLcrv::kMeshInfoAttr, KxattriObject,
                           KxattriVALUE::Object(info.get()));
        }
        for (auto& [srf, info] : surfaces_)
            srf->meshInfo = info;
    }

  private:
    std::vector<std::pair<KxgeomBSPLcrv*, KxrPTR<KxrCOUNT>>> curves_;
    std::vector<std::pair<KxgeomBSPLsrf*, KxrPTR<KxmeshINFO>>> surfaces_;
};

std::vector<KxdbFACE*> ShellFaces(const KxdbSHELL& shell)
{
    std::vector<KxdbFACE*> faces;
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(shell.Faces());
    while (KxdbFACE* f = it.NextItem())
        faces.push_back(f);
    return faces;
}

// The sides of the parameter-space triangles that run along a trimming curve follow its
// pcurves instead of their chords. The corners of such a side are neighbouring boundary points
// of one edge; the side follows the face's use of that edge whose pcurves pass through both
// corners, in the use's direction.
class TrimmedSIDES
{
  public:
    TrimmedSIDES(const KxdbFACE& face, const KxtessBODY& tess, Kxtolerances& tol)
        : face_(face), tess_(tess), tol_(tol)
    {
    }

    // The edge use (as the integration reads it) that the side from a to b follows, with the
    // corners' chain parameters; null for a side inside the face.
    const KxintegEDGE* Side(const KxtriVERTEX& a, const KxtriVERTEX& b, double& ta, double& tb)
    {
        if (!a.bdry || !b.bdry)
            return nullptr;
        if (const KxdbEDGE* e = EdgeOf(*a.bdry, *b.bdry))
            return SideOn(*e, a, b, ta, tb);
        // Two vertex points: the side is a whole edge that got no point between its ends (one
        // nearly straight in space, whose image in the parameter plane may still bend), of the
        // edges between the two vertices the one the face uses there.
        const KxdbVERTEX* va = a.bdry->vertex;
        const KxdbVERTEX* vb = b.bdry->vertex;
        if (!va || !vb || va == vb)
            return nullptr;
        std::vector<KxdbEDGE*> edges;
        va->EdgesTo(vb, edges);
        for (const KxdbEDGE* e : edges)
            if (const KxintegEDGE* side = SideOn(*e, a, b, ta, tb))
                return side;
        return nullptr;
    }

  private:
    // The side from a to b along edge e: null unless a and b are neighbouring points of the edge
    // and a use of it on the face passes through both.
    const KxintegEDGE* SideOn(const KxdbEDGE& edge, const KxtriVERTEX& a, const KxtriVERTEX& b, double& ta,
                              double& tb)
    {
        const KxdbEDGE* e = &edge;
        if (!e->Crv())
            return nullptr;
        const std::vector<const KxdispBDRYpt*>& pts = Points(*e);
        // The corners' parameters on the edge (an edge point's, or a crossing's of a grid line
        // with the edge); the two must be neighbours, no edge point between them.
        double ea = 0.0, eb = 0.0;
        if (!NeighbourParams(*e, pts, *a.bdry, *b.bdry, ea, eb))
            return nullptr;
        for (KxdbEDGEuse* eu : e->Uses()) {
            if (eu->GetFace() != &face_)
                continue;
            double uva[2], uvb[2];
            if (eu->CrvParamToUv(ea, tol_, uva, &ta) != 0 || eu->CrvParamToUv(eb, tol_, uvb, &tb) != 0)
                continue;
            // The corners are the mesher's, which may stand off the use's pcurves by their
            // tolerance: near enough when within a ten-thousandth of the side (the other use of
            // a seam lies a period away). A crossing of a grid line stands on the line at the
            // edge curve's parameter, which the pcurve may place a little along its way: near
            // enough within a hundredth of the side.
            const double side = std::hypot(b.uv[0] - a.uv[0], b.uv[1] - a.uv[1]);
            const double near =
                std::max(1e-7 * std::max(1.0, std::fabs(a.uv[0]) + std::fabs(a.uv[1])), 1e-4 * side);
            const auto nearFor = [&](const KxdispBDRYpt& p) {
                return p.Rep()->flags & KxdispBDRYpt::kCrossing ? std::max(near, 1e-2 * side) : near;
            };
            if (std::hypot(uva[0] - a.uv[0], uva[1] - a.uv[1]) > nearFor(*a.bdry) ||
                std::hypot(uvb[0] - b.uv[0], uvb[1] - b.uv[1]) > nearFor(*b.bdry) || ta == tb)
                continue;
            // A side may run against the use (the loops of a reversed face run clockwise in
            // the parameter plane): it then follows the chain travelled backwards.
            const bool against = tb < ta;
            const KxeuINTEGedge* chain = Chain(*eu, against);
            if (!finer_[eu].EmptyP()) {
                // The finer chain runs with the curve's parameters: the corners' are
                // taken as they are, not moved along the use's own chain.
                const double ends = e->Crv()->RangeStart() + e->Crv()->RangeEnd();
                ta = eu->Sense() == 1 ? ends - ea : ea;
                tb = eu->Sense() == 1 ? ends - eb : eb;
            }
            if (against) {
                ta = chain->Mirror(ta);
                tb = chain->Mirror(tb);
            }
            return chain;
        }
        return nullptr;
    }

    // The parameters on e of the corners a and b, each of an edge point it stands for (a closed
    // edge's vertex stands at both ends) or of its crossing of a grid line with e, taken where no
    // edge point lies between them. False when there are none such.
    static bool NeighbourParams(const KxdbEDGE& e, const std::vector<const KxdispBDRYpt*>& pts,
                                const KxdispBDRYpt& a, const KxdispBDRYpt& b, double& ta, double& tb)
    {
        const auto candidates = [&](const KxdispBDRYpt& p) {
            std::vector<double> t;
            for (size_t i = 0; i < pts.size(); ++i)
                if (pts[i] == p.Rep())
                    t.push_back(ParamAt(e, pts, i));
            const KxdispBDRYpt& r = *p.Rep();
            if (t.empty() && (r.flags & KxdispBDRYpt::kCrossing) && r.edge == &e && !r.vertex)
                t.push_back(r.param);
            return t;
        };
        const std::vector<double> as = candidates(a), bs = candidates(b);
        for (const double x : as)
            for (const double y : bs) {
                if (x == y)
                    continue;
                bool between = false;
                for (size_t i = 0; i < pts.size() && !between; ++i) {
                    const double z = ParamAt(e, pts, i);
                    between = z > std::min(x, y) && z < std::max(x, y);
                }
                if (!between) {
                    ta = x;
                    tb = y;
                    return true;
                }
            }
        return false;
    }

    static const KxdbEDGE* EdgeOf(const KxdispBDRYpt& a, const KxdispBDRYpt& b)
    {
        const KxdbEDGE* ea = a.Rep()->edge ? a.Rep()->edge : a.edge;
        const KxdbEDGE* eb = b.Rep()->edge ? b.Rep()->edge : b.edge;
        if (ea && eb)
            return ea == eb ? ea : nullptr;
        return ea ? ea : eb;
    }

    // The edge's points from its start vertex to its end vertex, one per place.
    const std::vector<const KxdispBDRYpt*>& Points(const KxdbEDGE& e)
    {
        auto [it, fresh] = points_.try_emplace(&e);
        if (fresh)
            if (const std::vector<KxdispBDRYpt*>* all = tess_.EdgePoints(&e))
                for (const KxdispBDRYpt* p : *all)
                    if (it->second.empty() || it->second.back() != p->Rep())
                        it->second.push_back(p->Rep());
        return it->second;
    }

    static double ParamAt(const KxdbEDGE& e, const std::vector<const KxdispBDRYpt*>& pts, size_t i)
    {
        if (i == 0)
            return e.Crv()->RangeStart();
        if (i + 1 == pts.size())
            return e.Crv()->RangeEnd();
        return pts[i]->param;
    }

    // The chain a side follows: the use's pcurves, or where the edge projects closer to its
    // curve at the finest tolerance factor, those (a loop's pcurves are made only as close as the
    // loop's size over its surface's asks, which may leave strips of the face out).
    const KxeuINTEGedge* Chain(const KxdbEDGEuse& eu, bool against)
    {
        auto [it, fresh] = chains_.try_emplace({&eu, against});
        if (fresh) {
            auto [finer, made] = finer_.try_emplace(&eu);
            if (made) {
                // For a use whose pcurve is a line (a curve that bends less than the loop's
                // pcurves are made to follow keeps to its chord there), at the tolerances' own
                // relative accuracy whatever the integration asks.
                Kxtolerances own = KxGetTolerances();
                if (eu.PcurveLineP(tol_))
                    eu.FinerPcurves(finer->second, own);
            }
            it->second = std::make_unique<KxeuINTEGedge>(eu, tol_, against,
                                                         finer->second.EmptyP() ? nullptr : &finer->second);
        }
        return it->second.get();
    }

    const KxdbFACE& face_;
    const KxtessBODY& tess_;
    Kxtolerances& tol_;
    std::unordered_map<const KxdbEDGE*, std::vector<const KxdispBDRYpt*>> points_;
    std::map<std::pair<const KxdbEDGEuse*, bool>, std::unique_ptr<KxeuINTEGedge>> chains_;
    std::unordered_map<const KxdbEDGEuse*, KxpcurveLIST> finer_;
};

// One face integration in exact mode: the integrand, the trimmed sides and the results.
struct ExactRUN {
    KxmassEVAL& fn;
    TrimmedSIDES& trimmed;
    double* result;
    int count;

    void Add(const double* out)
    {
        for (int k = 0; k < count; ++k)
            result[k] += out[k];
    }

    // A triangle with straight sides that crosses knot lines where the surface bends with a
    // jump in its second derivatives (or worse) is integrated piece by piece between them: the
    // rules' error estimates do not hold across such a line, and a sliver of a ring that spans
    // many of them would come out too large by more than the accuracy asks. False, with nothing
    // added, when it crosses none.
    bool StraightAcrossKinks(const KxdomVERTEX* V)
    {
        const KxgeomBSPLsrf& srf = fn.Surface();
        std::vector<std::array<double, 2>> poly = {{V[0].u, V[0].v}, {V[1].u, V[1].v}, {V[2].u, V[2].v}};
        std::vector<std::vector<std::array<double, 2>>> pieces = {poly};
        bool cut = false;
        for (int d = 0; d < 2; ++d) {
            const double lo =
                std::min({V[0].u, V[1].u, V[2].u}) * (1 - d) + std::min({V[0].v, V[1].v, V[2].v}) * d;
            const double hi =
                std::max({V[0].u, V[1].u, V[2].u}) * (1 - d) + std::max({V[0].v, V[1].v, V[2].v}) * d;
            for (const double k : KinkLines(srf.Knots(d), lo, hi)) {
                std::vector<std::vector<std::array<double, 2>>> next;
                for (const auto& piece : pieces)
                    for (const double side : {-1.0, 1.0}) {
                        std::vector<std::array<double, 2>> half = ClipAt(piece, d, k, side);
                        if (half.size() >= 3)
                            next.push_back(std::move(half));
                    }
                pieces = std::move(next);
                cut = true;
            }
        }
        if (!cut)
            return false;
        const KxintegEDGE* const straight[3] = {nullptr, nullptr, nullptr};
        for (const auto& piece : pieces)
            for (size_t j = 1; j + 1 < piece.size(); ++j) {
                KxdomVERTEX T[3];
                for (int k = 0; k < 3; ++k) {
                    const auto& p = piece[k == 0 ? 0 : j + size_t(k) - 1];
                    T[k].u = p[0];
                    T[k].v = p[1];
                }
                const double area2 =
                    (T[1].u - T[0].u) * (T[2].v - T[0].v) - (T[2].u - T[0].u) * (T[1].v - T[0].v);
                if (!(area2 > 0.0))
                    continue;
                double out[KxtwodEVALobj::kMaxValues] = {};
                KxintegCTX ctx(fn);
                KxIntegrateTriangle(ctx, T, straight, DBL_MAX, out);
                Add(out);
            }
        return true;
    }

    // The breakpoints strictly inside (lo, hi) whose multiplicity leaves the surface at most
    // once continuously differentiable across them.
    static std::vector<double> KinkLines(const KxbsplKNOTS& knots, double lo, double hi)
    {
        std::vector<double> lines;
        const double kt = 1e-9 * std::max(1.0, std::fabs(hi) + std::fabs(lo));
        for (const double x : KxBreakpointsOf(knots))
            if (x > lo + kt && x < hi - kt && knots.MultiplicityAt(x, true) >= knots.degree - 1)
                lines.push_back(x);
        return lines;
    }

    // The part of the convex polygon on one side (-1 below, 1 above) of the line where
    // parameter d equals x.
    static std::vector<std::array<double, 2>> ClipAt(const std::vector<std::array<double, 2>>& poly, int d,
                                                     double x, double side)
    {
        std::vector<std::array<double, 2>> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& a = poly[i];
            const auto& b = poly[(i + 1) % poly.size()];
            const double fa = side * (a[size_t(d)] - x), fb = side * (b[size_t(d)] - x);
            if (fa >= 0.0)
                out.push_back(a);
            if ((fa > 0.0 && fb < 0.0) || (fa < 0.0 && fb > 0.0)) {
                const double f = fa / (fa - fb);
                std::array<double, 2> p = {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])};
                p[size_t(d)] = x;
                out.push_back(p);
            }
        }
        return out;
    }

    // A fan triangle of a boundary ring, its sides along the loops following their pcurves.
    void Triangle(const KxtriVERTEX* c0, const KxtriVERTEX* c1, const KxtriVERTEX* c2)
    {
        const KxtriVERTEX* c[3] = {c0, c1, c2};
        const double area2 = (c[1]->uv[0] - c[0]->uv[0]) * (c[2]->uv[1] - c[0]->uv[1]) -
                             (c[2]->uv[0] - c[0]->uv[0]) * (c[1]->uv[1] - c[0]->uv[1]);
        if (area2 == 0.0 || !std::isfinite(area2))
            return;
        if (area2 < 0.0)
            std::swap(c[1], c[2]);
        KxdomVERTEX V[3];
        for (int k = 0; k < 3; ++k) {
            V[k].u = c[k]->uv[0];
            V[k].v = c[k]->uv[1];
        }
        // A corner where two curved sides meet (the tip between two trimming curves) takes a
        // parameter on each: the one leaving it as its own, the one arriving as its arrival.
        const KxintegEDGE* E[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < 3; ++k) {
            KxdomVERTEX& A = V[k];
            KxdomVERTEX& B = V[(k + 1) % 3];
            double ta = 0.0, tb = 0.0;
            const KxintegEDGE* e = trimmed.Side(*c[k], *c[(k + 1) % 3], ta, tb);
            if (!e || e->StraightP())
                continue;
            A.flags |= KxdomVERTEX::kOnPcurve;
            A.t = ta;
            B.flags |= KxdomVERTEX::kArrivalOnPcurve;
            B.tArrival = tb;
            E[k] = e;
        }
        double out[KxtwodEVALobj::kMaxValues] = {};
        if (!E[0] && !E[1] && !E[2] && StraightAcrossKinks(V))
            return;
        try {
            KxintegCTX ctx(fn);
            KxIntegrateTriangle(ctx, V, E, DBL_MAX, out);
        } catch (const std::invalid_argument&) {
            // Pcurves the strips cannot read: the chords stand for them.
            const KxintegEDGE* const straight[3] = {nullptr, nullptr, nullptr};
            for (KxdomVERTEX& x : V)
                x.flags = 0;
            std::fill(out, out + KxtwodEVALobj::kMaxValues, 0.0);
            KxintegCTX ctx(fn);
            KxIntegrateTriangle(ctx, V, straight, DBL_MAX, out);
        }
        Add(out);
    }
};

void IntegRings(KxfaceTRIANG& tri, void* arg)
{
    auto& run = *static_cast<ExactRUN*>(arg);
    tri.RingTriangles(
        [&](const KxtriVERTEX* a, const KxtriVERTEX* b, const KxtriVERTEX* c) { run.Triangle(a, b, c); });
}

// The cells wholly inside the face, each integrated as a rectangle of the parameter grid.
void IntegCells(KxfaceTRIANG& tri, void* arg)
{
    auto& run = *static_cast<ExactRUN*>(arg);
    for (int r = 0; r < tri.Rows(); ++r)
        for (int k = 0; k < tri.Columns(); ++k) {
            if (!tri.CellInsideP(k, r))
                continue;
            const double u[2] = {tri.Lines(0)[size_t(k)], tri.Lines(0)[size_t(k) + 1]};
            const double v[2] = {tri.Lines(1)[size_t(r)], tri.Lines(1)[size_t(r) + 1]};
            KxintegCTX ctx(run.fn);
            KxIntegrateRect(ctx, u, v);
            run.Add(ctx.result);
        }
}

} // namespace

KxintegMESH::KxintegMESH(KxdbBODY& body, const Kxtolerances& tol, bool parallel, double shapeSize)
{
    size_ = ShapeSize(body, tol, shapeSize);
    KxtessACCURACY acc;
    tess_ = KxTessBodyForExport(body, size_, tol, acc, parallel);
    index_.reserve(tess_->FaceCount());
    for (size_t i = 0; i < tess_->FaceCount(); ++i)
        index_.emplace(tess_->Face(i), i);
}

std::unique_ptr<KxtessBODY> KxintegMESH::Release()
{
    index_.clear();
    return std::move(tess_);
}

KxintegMESH::~KxintegMESH() = default;

bool KxintegMESH::Index(const KxdbFACE& face, size_t& index) const
{
    const auto it = index_.find(&face);
    if (it == index_.end())
        return false;
    index = it->second;
    return true;
}

const std::vector<KxtessFACETpt>* KxintegMESH::Facets(const KxdbFACE& face) const
{
    const auto it = index_.find(&face);
    if (it == index_.end() || tess_->FailedP(it->second))
        return nullptr;
    return &tess_->Facets(it->second);
}

void KxFaceIntegral(const KxdbFACE& face, double bound, const KxviewMATRIX* xf, int kind, double* result,
                    const KxintegMESH& mesh, const Kxtolerances& tol)
{
    if (kind != 0 && kind != 1 && kind != 2 && kind != 4 && kind != 7)
        throw std::invalid_argument("no face integral of this kind");
    const int count = KxIntegValueCount(kind);
    std::fill(result, result + count, 0.0);
    const KxgeomBSPLsrf* srf = face.GetSurface();
    const std::vector<KxtessFACETpt>* facets = mesh.Facets(face);
    size_t index = 0;
    if (face.tiny || face.bad || !srf || !facets || facets->empty() || !mesh.Index(face, index))
        return;
    const bool exact = bound != DBL_MAX;
    if (!exact) {
        // The triangles wind outward already (reversed faces included).
        const std::unique_ptr<KxmassEVAL> flat = KxMakeMassIntegrand(kind, srf, DBL_MAX, false, result);
        for (size_t i = 0; i + 2 < facets->size(); i += 3) {
            double p[3][3];
            for (int k = 0; k < 3; ++k) {
                std::copy_n((*facets)[i + size_t(k)].point, 3, p[k]);
                if (xf)
                    xf->XformPt(p[k]);
            }
            const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            flat->AddTriangle(a, b, p[0]);
        }
        return;
    }
    KxrPTR<KxgeomBSPLsrf> moved;
    if (xf) {
        moved = srf->Clone();
        moved->Transform(*xf);
        srf = moved.get();
    }
    const double accuracy =
        std::max(tol.CompAcc() * std::pow(bound, KxIntegSizePower(kind)), tol.ComputationalAccuracy);
    const std::unique_ptr<KxmassEVAL> fn =
        KxMakeMassIntegrand(kind, srf, accuracy, face.reversed != 0, result);
    Kxtolerances own = tol;
    TrimmedSIDES trimmed(face, mesh.Tessellation(), own);
    ExactRUN run{*fn, trimmed, result, count};
    KxfaceTRIANG tri(mesh.Tessellation(), index, own, &IntegRings, &IntegCells, nullptr);
    tri.Run(false, &run);
}

void KxFaceIntegralJob(const KxdbFACE& face, double bound, const KxviewMATRIX* xf, int kind, double* result,
                       KxthreadPOOL& pool, const KxintegMESH& mesh, const Kxtolerances& tol,
                       KxprogSINK* meter)
{
    const Kxtolerances own = tol;
    double local[KxtwodEVALobj::kMaxValues] = {};
    KxFaceIntegral(face, bound, xf, kind, local, mesh, own);
    const int count = KxIntegValueCount(kind);
    pool.LockAux();
    for (int k = 0; k < count; ++k)
        result[k] += local[k];
    if (meter)
        meter->AddProgress(300.0);
    pool.UnlockAux();
}

void KxShellIntegrate(const KxdbSHELL& shell, const KxviewMATRIX* xf, int32_t kind, double bound,
                      double* result, KxthreadPOOL& pool, const KxintegMESH& mesh, const Kxtolerances& tol,
                      KxprogSINK* meter)
{
    const int count = KxIntegValueCount(kind);
    std::vector<KxdbFACE*> faces = ShellFaces(shell);
    // A shell of a few faces sums them inline: other threads would cost more than they save.
    pool.SetParallel(shell.SingleFace() == nullptr && KxParallelWorthP(faces.size()));
    if (pool.ParallelP()) {
        KxbodyFACEwalk walk(std::move(faces));
        for (size_t i = 0; i < walk.Count(); ++i) {
            const KxdbFACE* f = walk.Face(i);
            walk.SetState(i, f->tiny || f->bad ? KxpoolWALK::kDone : KxpoolWALK::kPending);
        }
        pool.RunWalk(walk, [&](size_t i) {
            KxFaceIntegralJob(*walk.Face(i), bound, xf, kind, result, pool, mesh, tol, meter);
        });
        return;
    }
    for (const KxdbFACE* f : faces) {
        double local[KxtwodEVALobj::kMaxValues] = {};
        KxFaceIntegral(*f, bound, xf, kind, local, mesh, tol);
        for (int k = 0; k < count; ++k)
            result[k] += local[k];
        if (meter)
            meter->AddProgress(300.0);
    }
}

namespace
{

// The signed volume integral of every shell of the body in shell order (or of the one shell only),
// in facet mode, with the tolerance set given.
bool ShellVolumesWith(KxdbBODY& body, const KxdbSHELL* only, const Kxtolerances& tol, double meshSize,
                      std::vector<double>& volumes, bool keepMesh = false)
{
    const SamplingKEEP keep(body);
    try {
        KxintegMESH mesh(body, tol, true, std::isfinite(meshSize) ? meshSize : 0.0);
        KxthreadPOOL pool(true);
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(body.Shells());
        while (const KxdbSHELL* s = it.NextItem()) {
            if (only && s != only)
                continue;
            double v = 0.0;
            KxShellIntegrate(*s, nullptr, 1, DBL_MAX, &v, pool, mesh, tol);
            volumes.push_back(v);
        }
        if (keepMesh)
            KxKeepBodyTess(body, mesh.Release(), mesh.Size(), tol, KxtessACCURACY{});
    } catch (const std::exception&) {
        // A body whose edges cannot be meshed keeps its shells as they are.
        return false;
    }
    return true;
}

bool NegativeSumP(const std::vector<double>& volumes)
{
    double sum = 0.0;
    for (double v : volumes)
        sum += v;
    return !volumes.empty() && sum < 0.0;
}

} // namespace

bool KxShellVolumes(KxdbBODY& body, std::vector<double>& volumes, double meshSize, bool keepMesh)
{
    return ShellVolumesWith(body, nullptr, KxGetTolerances(), meshSize, volumes, keepMesh);
}

namespace
{

// The chord of the coarse mesh against the largest side of the body's box, and how far a shell's
// integral must stand above the chords' reach (three times the curved area times the chord) to
// give a sure sign. The export tessellation lies well within the coarse chord of the surfaces
// too, so a sign this sure is its sign as well.
constexpr double kSignChords[2] = {0.005, 0.002};
constexpr double kSignMargin = 3.0;
// The least integral, against the cube of the box's side, that counts as sure even on planar
// faces alone: below it a shell is a sliver whose sign the fine mesh decides.
constexpr double kSignFloor = 1e-6;

// How far the triangle may stray from the surface it stands for: over each side, twice the sag
// of the surface's section along it, an eighth of the side times its length times the surface's
// curvature along it, which the change of the normals between the side's ends, taken along the
// side, gives; the largest of the three. A side whose end normals are missing or turn by a right
// angle or more may stray by its length.
double FacetReach(const KxtessFACETpt* c)
{
    double reach = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double* p = c[k].point;
        const double* q = c[(k + 1) % 3].point;
        const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const float* m = c[k].normal;
        const float* n = c[(k + 1) % 3].normal;
        const double mm = double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2];
        const double nn = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2];
        const double mn = double(m[0]) * n[0] + double(m[1]) * n[1] + double(m[2]) * n[2];
        if (!(mm > 0.5) || !(nn > 0.5) || !(mn > 0.0)) {
            reach = std::max(reach, std::hypot(d[0], d[1], d[2]));
            continue;
        }
        const double along =
            (double(n[0]) - m[0]) * d[0] + (double(n[1]) - m[1]) * d[1] + (double(n[2]) - m[2]) * d[2];
        reach = std::max(reach, std::fabs(along) / 4.0);
    }
    return reach;
}

} // namespace

namespace
{

// What a coarse mesh tells of the shells' signs.
enum class KxsignANSWER { kSure, kUnsure, kFailed };

} // namespace

bool KxPlanarFaceVolume(const KxtessBODY& job, size_t face, Kxtolerances& tol, double& volume)
{
    const KxdbFACE& f = *job.Face(face);
    // Each chain's doubled area in (u, v) and its area vector (Newell's sum, doubled) in space.
    struct CHAIN {
        double area2 = 0.0;
        double vec[3] = {0, 0, 0};
        double box[2][3] = {{DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}};
        const double* first = nullptr;
    };
    std::vector<CHAIN> chains;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(f.Loops());
    while (const KxdbLOOP* l = loops.NextItem()) {
        if (l->EuCount() == 0 || job.LoopLeftOutP(*l))
            continue;
        const std::vector<KxchainPT> c = KxLoopBdryChain(job, *l, tol);
        if (c.size() < 3)
            continue;
        CHAIN& ch = chains.emplace_back();
        ch.first = c.front().bdry->Rep()->point;
        for (size_t i = 0, n = c.size(); i < n; ++i) {
            const double* a = c[i].uv;
            const double* b = c[(i + 1) % n].uv;
            ch.area2 += a[0] * b[1] - b[0] * a[1];
            const double* p = c[i].bdry->Rep()->point;
            const double* q = c[(i + 1) % n].bdry->Rep()->point;
            ch.vec[0] += p[1] * q[2] - p[2] * q[1];
            ch.vec[1] += p[2] * q[0] - p[0] * q[2];
            ch.vec[2] += p[0] * q[1] - p[1] * q[0];
            for (int k = 0; k < 3; ++k) {
                ch.box[0][k] = std::min(ch.box[0][k], p[k]);
                ch.box[1][k] = std::max(ch.box[1][k], p[k]);
            }
        }
    }
    if (chains.empty())
        return false;
    // The outer chain encloses the largest area and counts counter-clockwise in (u, v), the
    // others are holes and count clockwise, as the face's triangulation takes them.
    size_t outer = 0;
    for (size_t i = 1; i < chains.size(); ++i)
        if (std::fabs(chains[i].area2) > std::fabs(chains[outer].area2))
            outer = i;
    double vec[3] = {0, 0, 0};
    for (size_t i = 0; i < chains.size(); ++i) {
        const double sense = (i == outer) == (chains[i].area2 > 0.0) ? 0.5 : -0.5;
        for (int k = 0; k < 3; ++k)
            vec[k] += sense * chains[i].vec[k];
    }
    // A face of next to no area (a sliver the coarse chords may close up) is left to its
    // triangles, which tell whether it has any.
    const CHAIN& o = chains[outer];
    const double span =
        std::hypot(o.box[1][0] - o.box[0][0], o.box[1][1] - o.box[0][1], o.box[1][2] - o.box[0][2]);
    const double area = std::hypot(vec[0], vec[1], vec[2]);
    if (!std::isfinite(area) || !(area > 1e-6 * span * span) || !(chains[outer].area2 != 0.0))
        return false;
    // The triangles of any cut of the chains, fanned from a point of the plane, add up to that
    // point's product with the area vector.
    const double* c = o.first;
    const double v = c[0] * vec[0] + c[1] * vec[1] + c[2] * vec[2];
    volume = f.reversed ? -v : v;
    return std::isfinite(volume);
}

namespace
{

// One face's share of the integral and of the chords' reach (FacetReach) over its triangles.
struct KxfaceSHARE {
    double v = 0.0;
    double reach = 0.0;
    bool meshed = false; // the face was triangulated (else its plane gave it)
};

void AddFacets(const std::vector<KxtessFACETpt>& facets, KxfaceSHARE& share)
{
    for (size_t i = 0; i + 2 < facets.size(); i += 3) {
        const double* p0 = facets[i].point;
        const double* p1 = facets[i + 1].point;
        const double* p2 = facets[i + 2].point;
        const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        share.v += 0.5 * (p0[0] * c[0] + p0[1] * c[1] + p0[2] * c[2]);
        share.reach += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * FacetReach(&facets[i]);
    }
}

// The coarse mesh of a body for the signs: the faces' grids and the edges' points of the export
// tessellation at the chord; curved faces triangulated as it triangulates them, planes given
// their share from their loops' chains alone (KxPlanarFaceVolume), which is the share of any
// triangles over those chains. A face whose plane does not give it plainly is triangulated.
struct KxsignMESH {
    std::unique_ptr<KxtessBODY> job;
    std::vector<std::vector<KxtessFACETpt>> facets;
    std::vector<KxfaceSHARE> shares;
    std::vector<uint8_t> failed;
    size_t failedCount = 0;
};

KxsignMESH SignMesh(KxdbBODY& body, double shapeSize, const Kxtolerances& tol, const KxtessACCURACY& acc,
                    bool thin)
{
    KxsignMESH m;
    m.job = KxMeshFaces(body, shapeSize, tol, acc, true, nullptr, thin);
    const KxtessBODY& j = *m.job;
    const size_t n = j.FaceCount();
    m.facets.resize(n);
    m.shares.assign(n, KxfaceSHARE{});
    m.failed.assign(n, 0);
    Kxtolerances jobTol = j.Tolerances();
    KxbodyFACEwalk walk(body);
    for (size_t i = 0; i < n; ++i) {
        const KxdbFACE* f = j.Face(i);
        bool done = j.FailedP(i) || f->tiny || f->bad || !f->GetSurface();
        if (!done && f->GetSurface()->GetSrfBdryStat(jobTol).planar) {
            Kxtolerances copy = jobTol;
            done = KxPlanarFaceVolume(j, i, copy, m.shares[i].v);
        }
        m.shares[i].meshed = !done;
        walk.SetState(i, done ? KxpoolWALK::kDone : KxpoolWALK::kPending);
    }
    KxthreadPOOL pool(!body.SingleFace() && KxParallelWorthP(walk.Count()));
    pool.RunWalk(walk, [&m, &j, &jobTol](size_t i) {
        Kxtolerances copy = jobTol;
        KxTessFace(j, i, copy, m.facets[i]);
    });
    // Triangles that another face holds turned round are no part of the skin (and add nothing).
    KxDropFoldedTrianglePairs(m.facets);
    for (size_t i = 0; i < n; ++i) {
        const KxdbFACE* f = j.Face(i);
        const bool toMesh = !j.FailedP(i) && !f->tiny && !f->bad && f->GetSurface();
        // A face to mesh that comes out without triangles failed, as in the export tessellation.
        if (j.FailedP(i) || walk.FailedP(i) ||
            (m.shares[i].meshed && toMesh && !j.TinyFaceP(*f) && m.facets[i].empty()))
            m.failed[i] = 1;
        m.failedCount += m.failed[i];
        if (m.shares[i].meshed)
            AddFacets(m.facets[i], m.shares[i]);
    }
    return m;
}

// The shells' integrals over a mesh of the body at the given chord, when it is sure of each sign.
KxsignANSWER SignsAtChord(KxdbBODY& body, double chord, double shapeSize, double side,
                          const Kxtolerances& tol, std::vector<double>& volumes)
{
    KxtessACCURACY acc;
    acc.chord = chord;
    KxsignMESH mesh;
    try {
        KxCountBodyMeshing();
        mesh = SignMesh(body, shapeSize, tol, acc, true);
        // A sliver face that the thinned start leaves without a mesh may mesh on the whole grid.
        if (mesh.failedCount > 0) {
            KxsignMESH whole = SignMesh(body, shapeSize, tol, acc, false);
            if (whole.failedCount < mesh.failedCount)
                mesh = std::move(whole);
        }
    } catch (const std::exception&) {
        return KxsignANSWER::kFailed;
    }
    const KxtessBODY& tess = *mesh.job;
    std::unordered_map<const KxdbFACE*, size_t> index;
    index.reserve(tess.FaceCount());
    for (size_t i = 0; i < tess.FaceCount(); ++i)
        index.emplace(tess.Face(i), i);
    std::vector<double> out;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body.Shells());
    while (const KxdbSHELL* s = shells.NextItem()) {
        // The integral, and how far the triangles' straying from the faces may move it.
        double v = 0.0, reach = 0.0;
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(s->Faces());
        while (const KxdbFACE* f = faces.NextItem()) {
            // Left out of the integral as the export tessellation leaves them.
            if (f->tiny || f->bad || !f->GetSurface())
                continue;
            const auto at = index.find(f);
            if (at == index.end() || mesh.failed[at->second])
                return KxsignANSWER::kFailed;
            const KxfaceSHARE& share = mesh.shares[at->second];
            // A sliver the coarse chords close up: a finer mesh may give it triangles.
            if (share.meshed && mesh.facets[at->second].empty())
                return KxsignANSWER::kUnsure;
            v += share.v;
            reach += share.reach;
        }
        if (!std::isfinite(v) || !(std::fabs(v) > kSignMargin * 3.0 * reach) ||
            !(std::fabs(v) > kSignFloor * side * side * side))
            return KxsignANSWER::kUnsure;
        out.push_back(v);
    }
    volumes = std::move(out);
    return KxsignANSWER::kSure;
}

} // namespace

namespace
{

// Where a planar face is open to the outside: a ray from a point inside the face along its
// normal, or against it, that meets no other face's net box leaves the solid there, and a ray
// from a point of the skin into the solid must meet the skin again to leave it. Only one of the
// two rays may so escape; the other settles nothing.
// Each surface lies in the box of its net, grown by this share of the body's size; a ray starts
// twice as far off its plane, so that the flat boxes of the faces beside it on the plane let it go.
constexpr double kRayGap = 1e-7;
constexpr int kRaySamples = 16;     // chords per pcurve piece for the face's (u, v) outline
constexpr int kRayGrid = 5;         // candidate points per side of the face's (u, v) box
constexpr int kRayDecisions = 3;    // rays that must agree, when the shell offers so many
constexpr double kRayMargin = 1e-3; // of the face's (u, v) box: how far a point keeps off its outline

struct KxuvSEG {
    double a[2], b[2];
    double sag; // how far the pcurve strays from the chord, measured at its middle
};

// The face's outline in (u, v): chords of every pcurve of its loops. False when a use has none.
bool FaceOutline(const KxdbFACE& f, std::vector<KxuvSEG>& segs, double* lo, double* hi)
{
    segs.clear();
    lo[0] = lo[1] = DBL_MAX;
    hi[0] = hi[1] = -DBL_MAX;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(f.Loops());
    while (const KxdbLOOP* l = loops.NextItem()) {
        KxpLiter<KxdbEDGEuse*, KxeuRING> uses(l->Ring());
        while (const KxdbEDGEuse* eu = uses.NextItem()) {
            if (!eu->HasPcurvesP())
                return false;
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pcs(eu->Pcurves());
            while (const KxgeomBSPLcrv* c = pcs.NextItem()) {
                const double t0 = c->RangeStart(), t1 = c->RangeEnd();
                double prev[3], mid[3], next[3];
                c->EvalDerivs(t0, 0, prev, false, false);
                for (int k = 1; k <= kRaySamples; ++k) {
                    c->EvalDerivs(t0 + (t1 - t0) * (k - 0.5) / kRaySamples, 0, mid, false, false);
                    c->EvalDerivs(t0 + (t1 - t0) * k / kRaySamples, 0, next, false, false);
                    KxuvSEG seg{{prev[0], prev[1]}, {next[0], next[1]}, 0.0};
                    seg.sag =
                        std::hypot(mid[0] - 0.5 * (prev[0] + next[0]), mid[1] - 0.5 * (prev[1] + next[1]));
                    for (int x = 0; x < 2; ++x) {
                        lo[x] = std::min({lo[x], prev[x], next[x]});
                        hi[x] = std::max({hi[x], prev[x], next[x]});
                    }
                    segs.push_back(seg);
                    std::copy_n(next, 3, prev);
                }
            }
        }
    }
    return !segs.empty() && std::isfinite(lo[0] + lo[1] + hi[0] + hi[1]);
}

double SegDistance(const KxuvSEG& s, const double* p)
{
    const double d[2] = {s.b[0] - s.a[0], s.b[1] - s.a[1]};
    const double dd = d[0] * d[0] + d[1] * d[1];
    double t = dd > 0.0 ? ((p[0] - s.a[0]) * d[0] + (p[1] - s.a[1]) * d[1]) / dd : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p[0] - s.a[0] - t * d[0], p[1] - s.a[1] - t * d[1]);
}

// Whether p lies inside the outline, well clear of it: its crossings along +u and along +v agree
// (even-odd), and it stands off every chord by the margin and twice the chord's sag.
bool InsideOutline(const std::vector<KxuvSEG>& segs, const double* p, double margin)
{
    int cross[2] = {0, 0};
    for (const KxuvSEG& s : segs) {
        if (SegDistance(s, p) < margin + 2.0 * s.sag)
            return false;
        for (int k = 0; k < 2; ++k) {
            const int o = 1 - k; // the coordinate fixed along the ray
            if ((s.a[o] > p[o]) == (s.b[o] > p[o]))
                continue;
            const double at = s.a[k] + (p[o] - s.a[o]) / (s.b[o] - s.a[o]) * (s.b[k] - s.a[k]);
            if (at > p[k])
                ++cross[k];
        }
    }
    return (cross[0] & 1) == 1 && (cross[1] & 1) == 1;
}

struct KxnetBOX {
    double lo[3], hi[3];
    const KxdbFACE* face;
};

// Whether the ray from p along d meets none of the boxes but the face's own past `from`.
bool RayEscapes(const std::vector<KxnetBOX>& boxes, const KxdbFACE* own, const double* p, const double* d,
                double from)
{
    for (const KxnetBOX& b : boxes) {
        if (b.face == own)
            continue;
        double t0 = from, t1 = DBL_MAX;
        bool miss = false;
        for (int k = 0; k < 3 && !miss; ++k) {
            if (std::fabs(d[k]) < 1e-300) {
                miss = p[k] < b.lo[k] || p[k] > b.hi[k];
                continue;
            }
            double a = (b.lo[k] - p[k]) / d[k], c = (b.hi[k] - p[k]) / d[k];
            if (a > c)
                std::swap(a, c);
            t0 = std::max(t0, a);
            t1 = std::min(t1, c);
            miss = t0 > t1;
        }
        if (!miss)
            return false;
    }
    return true;
}

// A sphere or a circular cylinder lies wholly on the side of each tangent plane where its centre
// or axis is: a ray from a point of it along its normal turned away from that side never meets it
// again. For the face's point p with normal n (the face's): the unit direction of that ray into
// away, when the surface's analytic form holds at p (p on it within gap, n its normal there);
// false for any other surface.
bool ConvexAwayDir(const KxgeomBSPLsrf& srf, const double* p, const double* n, double gap, double* away)
{
    const KxanalySRF* form = srf.analy.get();
    if (!form || !form->FitsSrfKindP(srf))
        return false;
    double r[3], radius = 0.0;
    if (form->kind == KxanalySRF::KIND_SPHERE) {
        const auto& sphere = static_cast<const Kxsphere&>(*form);
        KxSubVectors(r, p, sphere.centre, 3);
        radius = sphere.radius;
    } else if (form->kind == KxanalySRF::KIND_CIR_CYLINDER) {
        const auto& cylinder = static_cast<const KxcirCYLINDER&>(*form);
        double axis[3];
        if (KxNormalize(axis, cylinder.axis, 3) != 0)
            return false;
        KxSubVectors(r, p, cylinder.axisPt, 3);
        KxVecAddScaled(r, r, -KxDotProduct(r, axis, 3), axis, 3);
        radius = cylinder.radius;
    } else {
        return false;
    }
    double length = 0.0;
    if (!(radius > 0.0) || KxNormalizeLen(away, r, &length, 3) != 0 || !(std::fabs(length - radius) <= gap))
        return false;
    return std::fabs(KxDotProduct(away, n, 3)) > 1.0 - 1e-6;
}

// The sign of a closed shell's volume integral from the rays of its planar faces, and of its
// spheres and cylinders on their convex side (ConvexAwayDir): +1 when the faces' normals point
// where the rays escape, -1 when against; 0 when no ray settles it or two disagree.
int SignFromOpenRays(const KxdbSHELL& s, double side, const Kxtolerances& tol)
{
    const double gap = kRayGap * side;
    std::vector<KxnetBOX> boxes;
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> all(s.Faces());
    while (const KxdbFACE* f = all.NextItem()) {
        const KxgeomBSPLsrf* srf = f->GetSurface();
        if (!srf || dynamic_cast<const KxbsplOFFSET*>(srf))
            return 0;
        KxnetBOX b{{DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}, f};
        const int nu = srf->Knots(0).n, nv = srf->Knots(1).n;
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i) {
                const double* c = srf->Ctlpt(i, j);
                const double w = srf->NonrationalP() ? 1.0 : c[3];
                if (!(w > 0.0))
                    return 0;
                for (int k = 0; k < 3; ++k) {
                    b.lo[k] = std::min(b.lo[k], c[k] / w - gap);
                    b.hi[k] = std::max(b.hi[k], c[k] / w + gap);
                }
            }
        if (!std::isfinite(b.lo[0] + b.lo[1] + b.lo[2] + b.hi[0] + b.hi[1] + b.hi[2]))
            return 0;
        boxes.push_back(b);
    }
    int sign = 0, decisions = 0;
    std::vector<KxuvSEG> segs;
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(s.Faces());
    while (const KxdbFACE* f = faces.NextItem()) {
        const KxgeomBSPLsrf* srf = f->GetSurface();
        if (f->tiny || f->bad || f->Loops().Length() == 0)
            continue;
        const bool planar = srf->GetSrfBdryStat(tol).planar;
        if (!planar && !(srf->analy && (srf->analy->kind == KxanalySRF::KIND_SPHERE ||
                                        srf->analy->kind == KxanalySRF::KIND_CIR_CYLINDER)))
            continue;
        double lo[2], hi[2];
        if (!FaceOutline(*f, segs, lo, hi))
            continue;
        const double margin = kRayMargin * std::max(hi[0] - lo[0], hi[1] - lo[1]);
        if (!(margin > 0.0))
            continue;
        int here = 0;
        for (int i = 1; i <= kRayGrid && here == 0; ++i)
            for (int j = 1; j <= kRayGrid && here == 0; ++j) {
                const double uv[2] = {lo[0] + (hi[0] - lo[0]) * (i - 0.5) / kRayGrid,
                                      lo[1] + (hi[1] - lo[1]) * (j - 0.5) / kRayGrid};
                if (!InsideOutline(segs, uv, margin))
                    continue;
                double p[3], n[3];
                int kind = 0;
                if (srf->UnitNormal(uv[0], uv[1], p, n, kind, nullptr) != 0 || kind != -1)
                    continue;
                if (f->reversed)
                    for (double& x : n)
                        x = -x;
                if (planar) {
                    const double back[3] = {-n[0], -n[1], -n[2]};
                    const bool out = RayEscapes(boxes, f, p, n, 2.0 * gap);
                    const bool in = RayEscapes(boxes, f, p, back, 2.0 * gap);
                    if (out != in)
                        here = out ? 1 : -1;
                    continue;
                }
                // The ray towards the centre or axis meets the surface again and settles nothing;
                // the one away from it leaves the face for good.
                double away[3];
                if (ConvexAwayDir(*srf, p, n, gap, away) && RayEscapes(boxes, f, p, away, 2.0 * gap))
                    here = KxDotProduct(away, n, 3) > 0.0 ? 1 : -1;
            }
        if (here == 0)
            continue;
        if (sign != 0 && here != sign)
            return 0;
        sign = here;
        if (++decisions >= kRayDecisions)
            break;
    }
    return sign;
}

// The signs of every shell of a closed body from the rays of their planar faces (each shell's
// volume integral given as its sign times the cube of the body's size, which stands for the sign
// only); false when a shell's rays do not settle its sign.
bool SignsFromOpenRays(const KxdbBODY& body, double side, const Kxtolerances& tol,
                       std::vector<double>& volumes)
{
    if (body.kind != KxdbBODY::kClosed)
        return false;
    std::vector<double> out;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body.Shells());
    while (const KxdbSHELL* s = shells.NextItem()) {
        if (s->kind == KxdbSHELL::kOpen)
            return false;
        const int sign = SignFromOpenRays(*s, side, tol);
        if (sign == 0)
            return false;
        out.push_back(sign * side * side * side);
    }
    if (out.empty())
        return false;
    volumes = std::move(out);
    return true;
}

} // namespace

bool KxShellVolumeSigns(KxdbBODY& body, std::vector<double>& volumes, double meshSize)
{
    const Kxtolerances& tol = KxGetTolerances();
    const KxgeomBOX box = body.GetBox(false, nullptr);
    if (box.EmptyP())
        return false;
    const double side = box.MaxSide();
    if (!(side > 0.0) || !std::isfinite(side))
        return false;
    // A planar face open to the outside tells its shell's sign without any mesh.
    if (SignsFromOpenRays(body, side, tol, volumes))
        return true;
    const double shapeSize = ShapeSize(body, tol, std::isfinite(meshSize) ? meshSize : 0.0);
    const SamplingKEEP keep(body);
    KxmsgHELD notes;
    const KxmsgREDIRECT quiet(&notes.Stream());
    for (double chord : kSignChords) {
        const KxsignANSWER answer = SignsAtChord(body, chord * side, shapeSize, side, tol, volumes);
        if (answer == KxsignANSWER::kSure)
            return true;
        if (answer == KxsignANSWER::kFailed)
            return false;
    }
    return false;
}

bool KxNegativeVolumeP(KxdbBODY& body, const Kxtolerances& tol)
{
    std::vector<double> volumes;
    return ShellVolumesWith(body, nullptr, tol, 0.0, volumes) && NegativeSumP(volumes);
}

bool KxNegativeVolumeP(const KxdbSHELL& shell, const Kxtolerances& tol)
{
    KxdbBODY* body = shell.GetBody();
    std::vector<double> volumes;
    return body && ShellVolumesWith(*body, &shell, tol, 0.0, volumes) && NegativeSumP(volumes);
}
