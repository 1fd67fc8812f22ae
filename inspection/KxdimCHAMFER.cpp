/*
 * Dimensions a chamfer or fillet face between two other faces from one pick on it. Execute looks
 * for a section along the surface's iso-curves and, on planar surfaces, falls back to a line
 * across the two nearest loop edges. Both give two boundary crossings, which SectionFromCrossings
 * turns into the leg ends E1 and E2 and, with the normals of the faces beyond, the corner K.
 * Execute then applies the transform of the pick's path and builds the leg dimensions, a radius
 * dimension for a curved section and a lead. The searches share one tolerance set, scaled to the
 * face by scopes.
 */
#include "inspection/KxdimCHAMFER.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxviewCMDS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxcrvCLOSE.h"
#include "geometry/KxcrvCRVintsec.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxloopCROSS.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/KxsrfPROJECT.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxargMETHOD.h"
#include "interaction/KxpickPOINT.h"
#include "measure/KxclosestPT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGENinfo.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrPrompt = 63001;
constexpr int32_t kStrNoSection = 63002;
// The sine of 15 degrees. The cross product of two unit normals reaches this length when the angle
// between them is 15 to 165 degrees.
constexpr double kSin15 = 0.25881904510252074;
constexpr int kMaxNearestSteps = 50;

double Dot(const double* a, const double* b)
{
    return KxDotProduct(a, b, 3);
}

double Len(const double* a)
{
    return KxVecLength(a, 3);
}

double Dist(const double* a, const double* b)
{
    return std::sqrt(KxSqrDistance(a, b, 3));
}

// Normalises v in place; false when it is too short to give a direction.
bool Unit(double* v)
{
    double length = 0.0;
    return KxNormalizeLen(v, v, &length, 3) == 0 && length >= 1e-12;
}

// The size the searches on a face scale with: the largest side of its surface's control-point
// box, at least the computational accuracy.
double FaceSize(const KxdbFACE& face, const Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    return std::max(srf ? srf->CtlptBoxSize() : 0.0, tol.ComputationalAccuracy);
}

double Epsilon(const KxdbFACE& face, Kxtolerances& tol)
{
    // The scope has to be open while the product is formed; the result is a plain number that
    // stays usable after the scope has closed.
    KxtolSIZEscope size(tol, FaceSize(face, tol));
    return tol.CompAcc() * tol.SizeStack.Top();
}

// The largest side of the box of the model's bodies and polygons.
double ModelSecondSize()
{
    KxModelHolder& holder = KxGetModelHolder();
    // A positive size is taken from the model holder as it stands; otherwise the model is measured
    // and both sizes are stored together. Without a model the stored value is returned unchanged.
    if (holder.surfaceSize <= 0 && holder.model) {
        double srf = 0.0;
        holder.modelSize = holder.model->GetSize(srf);
        holder.surfaceSize = srf;
    }
    return holder.surfaceSize;
}

// The parameter range of the surface on the tolerance set's stack while it lives.
class ParamRangeScope
{
  public:
    // Push and pop are tied to the object's lifetime, so the early returns of IsoCrossings leave
    // the stack balanced. A copy would pop the same range twice, hence the deleted copy
    // operations.
    ParamRangeScope(Kxtolerances& tol, double range) : tol_(tol) { tol_.PushParamRange(range); }
    ~ParamRangeScope() { tol_.PopParamRange(); }
    ParamRangeScope(const ParamRangeScope&) = delete;
    ParamRangeScope& operator=(const ParamRangeScope&) = delete;

  private:
    Kxtolerances& tol_;
};

// The intersections of a search segment with the loop as crossings sorted along the segment:
// tangent touches and overlaps (with the end records that follow an overlap) are marked
// touching, crossings at the end of a loop curve (a corner of the loop) marked as such.
std::vector<KxchamferCROSSING> SortSegCrossings(const std::vector<KxcrvINTrec>& records,
                                                const KxcrvCRVintsec& chain, double paramTol)
{
    std::vector<KxchamferCROSSING> out;
    out.reserve(records.size());
    int overlapEnds = 0;
    for (const KxcrvINTrec& r : records) {
        KxchamferCROSSING c;
        c.segParam = r.t1;
        c.crvParam = r.t2;
        c.uv[0] = r.x;
        c.uv[1] = r.y;
        c.index = r.j;
        if (r.OverlapP()) {
            c.flags |= KxchamferCROSSING::kTouching;
            // Marks the next two records as well: in a run of overlap, end, end, crossing only the
            // last stays unmarked. This relies on the order in which the records arrive, so the
            // sort has to come after the loop.
            overlapEnds = 2;
        } else if (overlapEnds > 0) {
            c.flags |= KxchamferCROSSING::kTouching;
            --overlapEnds;
        } else if (r.code == KxcrvINTrec::kTangency) {
            c.flags |= KxchamferCROSSING::kTouching;
        }
        if (r.j >= 0 && r.j < chain.Count()) {
            const KxgeomBSPLcrv& crv = chain.Curve(r.j);
            if (std::fabs(r.t2 - crv.RangeStart()) <= paramTol ||
                std::fabs(r.t2 - crv.RangeEnd()) <= paramTol)
                c.flags |= KxchamferCROSSING::kAtCurveEnd;
        }
        out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const KxchamferCROSSING& a, const KxchamferCROSSING& b) {
        return a.segParam < b.segParam;
    });
    return out;
}

// The two crossings next to the parameter at of the segment p0 p1, on either side of it.
bool CrossingsAround(KxcrvCRVintsec& chain, const double* p0, const double* p1, double at, Kxtolerances& tol,
                     KxchamferCROSSING pair[2])
{
    std::vector<KxcrvINTrec> records;
    // The finer accuracy holds for this intersection only. The catch turns an invalid_argument
    // into an empty list and lets control reach the pop below, without which the finer value would
    // stay on the stack.
    tol.PushCompAcc(0.05 * tol.CompAcc());
    try {
        KxSegCrvIntersect2D(p0, p1, chain, records, tol);
    } catch (const std::invalid_argument&) {
        records.clear();
    }
    tol.PopCompAcc();
    const std::vector<KxchamferCROSSING> c = SortSegCrossings(records, chain, tol.ParamTol());
    // Only neighbours in the sorted list are tried, and both must be unflagged. With crossings at
    // 0.2, 0.6 and 0.9 and at = 0.5 the pair is 0.2 and 0.6; a touch at 0.4 would separate them
    // and the result would be false.
    for (size_t i = 0; i + 1 < c.size(); ++i)
        if (!c[i].flags && !c[i + 1].flags && c[i].segParam <= at && at <= c[i + 1].segParam) {
            pair[0] = c[i];
            pair[1] = c[i + 1];
            return true;
        }
    return false;
}

// The length of the iso-curve of srf at x along dir between the two crossings.
double IsoLength(const KxgeomBSPLsrf& srf, int dir, double x, const KxchamferCROSSING* pair,
                 Kxtolerances& tol)
{
    KxrPTR<KxgeomBSPLcrv> c = srf.IsoCrvPart(x, dir, pair[0].uv[dir], pair[1].uv[dir]);
    // The largest double makes a missing iso-curve lose the length comparison in IsoCrossings.
    if (!c)
        return DBL_MAX;
    return c->LengthBetween(c->RangeStart(), c->RangeEnd(), tol);
}

// The leg ends, the normals of the faces beyond the two crossings and the corner they make.
bool SectionFromCrossings(KxdbFACE& face, const KxdrawPATH* path, const KxchamferCROSSING crossings[2],
                          double eps, KxchamferSECTION& section)
{
    // E points into the section, so UnitNormal writes the points on the neighbouring surfaces
    // straight in as leg ends. The section can therefore be partly filled when this returns false.
    double* E[2] = {section.E1, section.E2};
    double G[2][3];
    for (int k = 0; k < 2; ++k) {
        KxgeomBSPLsrf* srf = nullptr;
        double uv[2] = {0, 0};
        if (!KxchamferDIM::NeighbourFace(face, path, crossings[k], eps, uv, srf) || !srf)
            return false;
        int kind = 0;
        if (srf->UnitNormal(uv[0], uv[1], E[k], G[k], kind, nullptr) != 0)
            return false;
    }
    return KxChamferCorner(section.E1, G[0], section.E2, G[1], eps, ModelSecondSize(), section.K);
}

// The index among the loop's parameter-space curves of piece k of use eu.
int32_t PcurveIndexInLoop(const KxdbLOOP& loop, const KxdbEDGEuse* eu, int32_t k)
{
    // Adds up the curves of the uses ahead of eu in ring order: with uses of 1, 2 and 1 curves,
    // piece 1 of the second gives 1 + 1 = 2. NeighbourFace turns the index back into a use with
    // EuOfPcurveIndex, so both have to count alike.
    int32_t index = 0;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop.Ring());
    while (KxdbEDGEuse* u = it.NextItem()) {
        if (u == eu)
            return index + k;
        index += u->PcurveCount();
    }
    return -1;
}

// An edge of the nearest-edges search: its use, its curve, and the line it is when straight.
struct NearEDGE {
    KxdbEDGEuse* use = nullptr;
    KxgeomBSPLcrv* crv = nullptr;
    double dist = DBL_MAX;
    double t = 0.0;
    int32_t index = -1;
    bool straight = false;
    double origin[3] = {0, 0, 0};
    double dir[3] = {0, 0, 0};
};

bool ClassifyEdge(NearEDGE& e, const Kxtolerances& tol)
{
    int code = 0;
    double v[3];
    if (!e.crv->PlanarityType(v, code, tol.PlanarityTolerance))
        return false;
    // Code 4 is the straight case. The vector v then serves as the line's direction, and with the
    // first control point it gives CrossEdge a line to work with.
    e.straight = code == 4;
    if (e.straight) {
        double p[3];
        e.crv->GetCtlpt(0, p);
        std::copy_n(p, 3, e.origin);
        std::copy_n(v, 3, e.dir);
        return Unit(e.dir);
    }
    return true;
}

// Where the line (Q, d) crosses edge e: X. False when it misses it.
bool CrossEdge(const NearEDGE& e, const double* Q, const double* d, double reach, double eps,
               Kxtolerances& tol, double* X)
{
    if (e.straight) {
        double t = 0.0, dist = 0.0;
        // The edge is passed as a point and a unit direction without its ends, so X may lie past
        // them; EdgeCrossing later measures against the real curve.
        if (KxLineLineClosestPts(e.origin, e.dir, Q, d, true, nullptr, &t, nullptr, &dist) != 0 ||
            dist > 5 * eps)
            return false;
        KxVecAddScaled(X, e.origin, t, e.dir, 3);
        return true;
    }
    double far[3];
    KxVecAddScaled(far, Q, reach, d, 3);
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(Q, far, 1, 3);
    std::vector<KxcrvCLOSEpair> hits;
    KxCrvCrvIntersect(*seg, *e.crv, hits, true, tol, -1.0);
    const KxcrvCLOSEpair* best = nullptr;
    // The segment starts at Q, so the hit with the largest s is the one farthest from Q. If that
    // hit carries a flag the edge counts as missed, and the other hits are not tried.
    for (const KxcrvCLOSEpair& h : hits)
        if (!best || h.s > best->s)
            best = &h;
    if (!best || best->flags != 0)
        return false;
    double out[9];
    if (e.crv->EvalDerivs(best->t, 0, out, false, false) != 0)
        return false;
    std::copy_n(out, 3, X);
    return true;
}

// The crossing record of edge e at its point nearest to P.
bool EdgeCrossing(const KxdbLOOP& loop, const NearEDGE& e, const double* P, double eps, Kxtolerances& tol,
                  KxchamferCROSSING& c)
{
    // The averaging in NearestLoopEdges can leave P a little off a curved edge, so it is projected
    // onto the edge again and refused beyond 5 * eps. The curve parameter then becomes a uv pair,
    // a parameter on one piece and that piece's index in the loop, the terms NeighbourFace works
    // with.
    double t = 0.0, foot[3], dist = DBL_MAX;
    if (KxProjectPtToCrv(*e.crv, P, t, foot, dist, tol) != 0 || dist > 5 * eps)
        return false;
    double uv[2], s = 0.0;
    int32_t piece = 0;
    if (e.use->CrvParamToUv(t, tol, uv, &s, &piece) != 0)
        return false;
    c = KxchamferCROSSING();
    c.uv[0] = uv[0];
    c.uv[1] = uv[1];
    c.crvParam = s;
    c.index = PcurveIndexInLoop(loop, e.use, piece);
    return c.index >= 0;
}

// The parts of an assembly instance, or the entity itself.
void AddParts(KxdbTOPent* e, std::vector<KxdbTOPent*>& out)
{
    if (auto* inst = dynamic_cast<KxdbINSTANCE*>(e))
        inst->CollectParts(out);
    else if (e)
        out.push_back(e);
}

} // namespace

// ---------------------------------------------------------------------------
// Corners and nearest faces

bool KxChamferCorner(const double* E1, const double* G1, const double* E2, const double* G2, double eps,
                     double reach, double* K)
{
    // The vector a runs along the line where the two tangent planes meet. t1 lies in the first
    // plane and t2 in the second, both square to a, so lines from E1 and E2 along them lead to the
    // corner. G1 = (0,0,1) and G2 = (1,0,0) give a = (0,1,0), t1 = (1,0,0) and t2 = (0,0,-1).
    double a[3], t1[3], t2[3];
    KxCrossProduct(a, G1, G2);
    // Nearly parallel normals give no usable corner: it would lie far off and shift strongly with
    // small errors in the normals.
    if (Len(a) < kSin15)
        return false;
    KxCrossProduct(t1, a, G1);
    KxCrossProduct(t2, a, G2);
    double s1 = 0.0, s2 = 0.0, dist = 0.0;
    if (KxLineLineClosestPts(E1, t1, E2, t2, false, K, &s1, &s2, &dist) != 0)
        return false;
    // Either sign is valid, hence the absolute values: with the normals above, E1 = (0,0,2) and E2
    // = (2,0,0) meet at (2,0,2) with s1 = 2 and s2 = -2. The last test refuses lines that pass
    // each other at a distance.
    return std::fabs(s1) <= reach && std::fabs(s2) <= reach && dist <= 5 * eps;
}

// Entities that are not bodies, the face itself and faces whose boxes do not reach P are passed
// over before the exact distance is computed. srf and uv are written only for a face within 2 *
// eps, and on equal distances the face found first stays.
bool KxNearestFaceInList(const std::vector<KxdbTOPent*>& entities, const KxdbFACE* self, const double* P,
                         double eps, KxgeomBSPLsrf*& srf, double* uv)
{
    Kxtolerances& tol = KxGetTolerances();
    double best = DBL_MAX;
    bool found = false;
    for (KxdbTOPent* e : entities) {
        auto* body = dynamic_cast<KxdbBODY*>(e);
        if (!body)
            continue;
        for (KxdbSHELL* shell : KxBodyShells(*body))
            for (KxdbFACE* f : KxShellFaces(*shell)) {
                KxgeomBSPLsrf* s = f->GetSurface();
                if (f == self || !s || KxBoxOutsideP(f->GetBox(), P, eps))
                    continue;
                KxclosestRESULT r;
                std::copy_n(P, 3, r.query);
                KxclosestPICK pick;
                pick.entity = f;
                if (!KxClosestToPicks({pick}, r, tol) || !r.found || r.distance > 2 * eps ||
                    r.distance >= best)
                    continue;
                KxtolSIZEscope size(tol, FaceSize(*f, tol));
                double q[2], pt[3], d = DBL_MAX;
                if (KxProjectPtToSrf(*s, r.point, q, pt, d, tol) != 0)
                    continue;
                // Stored only after the projection has succeeded, so a face without usable
                // parameters does not displace one that has them.
                best = r.distance;
                srf = s;
                uv[0] = q[0];
                uv[1] = q[1];
                found = true;
            }
    }
    return found;
}

bool KxNearestFaceInModel(const KxdbMODEL& model, const KxdbFACE* self, const double* P, double eps,
                          KxgeomBSPLsrf*& srf, double* uv)
{
    std::vector<KxdbTOPent*> parts;
    for (KxdbTOPent* e : model.Table())
        AddParts(e, parts);
    return KxNearestFaceInList(parts, self, P, eps, srf, uv);
}

// ---------------------------------------------------------------------------
// The command

KxchamferDIM::KxchamferDIM() : Kxoper(63000, 1)
{
    auto* pick = new KxpickpntMETHOD(1, KxLoadString(kStrPrompt));
    pick->selTypes = {KxdbTypeFace, 0};
    AddMethod(pick);
}

KxchamferDIM::~KxchamferDIM() = default;

// Returns the index of the parameter that runs along the chosen line, 0 or 1, or -1 when neither
// direction has two unflagged crossings around the pick; out is then not filled. Only the face's
// first loop is searched.
int KxchamferDIM::IsoCrossings(KxdbFACE& face, const double* uv, KxchamferCROSSING out[2])
{
    Kxtolerances& tol = KxGetTolerances();
    KxgeomBSPLsrf* srf = face.GetSurface();
    KxdbLOOP* loop = face.FirstLoop();
    if (!srf || !loop)
        return -1;
    KxtolSIZEscope size(tol, FaceSize(face, tol));
    ParamRangeScope range(tol, srf->MaxParamRange());
    KxcrvCRVintsec* chain = nullptr;
    try {
        chain = loop->GetPspaceChain();
    } catch (const std::invalid_argument&) {
        return -1;
    }
    if (!chain || chain->Count() == 0 || chain->Box().EmptyP())
        return -1;
    const KxgeomBOX& box = chain->Box();
    KxchamferCROSSING pairs[2][2];
    bool found[2] = {false, false};
    for (int j = 0; j < 2; ++j) {
        double p0[3] = {0, 0, 0}, p1[3] = {0, 0, 0};
        // The line through the pick extends one unit past the loop's box at both ends, so it
        // starts and ends outside the loop. With a box from 0 to 4 and a pick at 1 it runs from -1
        // to 5, and at is 2/6, about 0.33.
        p0[j] = box.min[j] - 1.0;
        p1[j] = box.max[j] + 1.0;
        p0[1 - j] = p1[1 - j] = uv[1 - j];
        const double at = (uv[j] - p0[j]) / (p1[j] - p0[j]);
        found[j] = CrossingsAround(*chain, p0, p1, at, tol, pairs[j]);
    }
    int side = -1;
    // When both directions work, the shorter iso-curve wins, and equal lengths give 0. The lengths
    // are measured in space, because parameter distances in u and v are not comparable.
    if (found[0] && found[1])
        side = IsoLength(*srf, 1, uv[0], pairs[1], tol) < IsoLength(*srf, 0, uv[1], pairs[0], tol) ? 1 : 0;
    else if (found[0])
        side = 0;
    else if (found[1])
        side = 1;
    if (side >= 0) {
        out[0] = pairs[side][0];
        out[1] = pairs[side][1];
    }
    return side;
}

bool KxchamferDIM::NearestLoopEdges(KxdbFACE& face, const double* uv, KxchamferCROSSING out[2])
{
    Kxtolerances& tol = KxGetTolerances();
    KxgeomBSPLsrf* srf = face.GetSurface();
    KxdbLOOP* loop = face.FirstLoop();
    double S[3];
    if (!srf || !loop || srf->EvalDerivs(uv[0], uv[1], 0, S, nullptr, false) != 0)
        return false;
    KxtolSIZEscope size(tol, FaceSize(face, tol));
    const double eps = tol.AbsTol();

    NearEDGE first, second;
    int32_t index = 0;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
    while (KxdbEDGEuse* eu = it.NextItem()) {
        // Skipped uses are counted too, so that the index stays the position in the ring, which
        // the neighbour test below needs.
        const int32_t i = index++;
        KxdbEDGE* edge = eu->DegenerateP() ? nullptr : eu->GetEdge();
        if (!edge || !edge->Crv())
            continue;
        NearEDGE e;
        e.use = eu;
        e.crv = edge->Crv();
        e.index = i;
        double foot[3];
        if (KxProjectPtToCrv(*e.crv, S, e.t, foot, e.dist, tol) != 0)
            continue;
        if (e.dist < first.dist) {
            second = first;
            first = e;
        } else if (e.dist < second.dist) {
            second = e;
        }
    }
    const int32_t n = loop->EuCount();
    // Adjacent edges meet at a corner instead of facing each other across the face, so they are
    // refused. In a loop of 4, indices 0 and 3 are neighbours through the closure of the ring,
    // since 3 = n - 1.
    if (!second.use || std::abs(first.index - second.index) == 1 ||
        std::abs(first.index - second.index) == n - 1)
        return false;
    if (!ClassifyEdge(first, tol) || !ClassifyEdge(second, tol))
        return false;

    // A line through S across both edges: from the point on one edge through S onto the other,
    // the other's point moved half way there, then the other way round, until the steps settle.
    double pts[2][3], out3[9];
    NearEDGE* edges[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        if (edges[k]->crv->EvalDerivs(edges[k]->t, 0, out3, false, false) != 0)
            return false;
        std::copy_n(out3, 3, pts[k]);
    }
    int moving = 0; // the edge whose point moves: the first; the line starts on the second
    double step = DBL_MAX;
    // The step starts at the largest double, so the loop is entered. Reaching the step limit is
    // not refused here; EdgeCrossing then decides whether the points lie close enough to their
    // edges.
    for (int iter = 0; iter < kMaxNearestSteps && 5 * eps < step; ++iter) {
        const double* Q = pts[1 - moving];
        double* W = pts[moving];
        double d[3];
        KxSubVectors(d, S, Q, 3);
        if (Len(d) < 1e-7 || !Unit(d))
            return false;
        double X[3];
        if (!CrossEdge(*edges[moving], Q, d, 5 * Dist(Q, W), eps, tol, X))
            return false;
        // Half the distance from W to X, taken before W is overwritten: with X 3 units away the
        // point moves 1.5, and that is compared with 5 * eps.
        step = Dist(X, W) / 2;
        KxLinComb2(W, 0.5, W, 0.5, X, 3);
        moving = 1 - moving;
    }
    for (int k = 0; k < 2; ++k)
        if (!EdgeCrossing(*loop, *edges[k], pts[k], eps, tol, out[k]))
            return false;
    return true;
}

// Evaluates the boundary point on the face's own surface and looks for the surface on the other
// side. A shared edge leads there through its partner use; a free edge needs a distance search,
// limited to the parts of the path's last entity or, without a path, spread over the model.
bool KxchamferDIM::NeighbourFace(KxdbFACE& face, const KxdrawPATH* path, const KxchamferCROSSING& crossing,
                                 double eps, double* uv, KxgeomBSPLsrf*& srf)
{
    Kxtolerances& tol = KxGetTolerances();
    KxgeomBSPLsrf* own = face.GetSurface();
    KxdbLOOP* loop = face.FirstLoop();
    double P[3];
    if (!own || !loop || own->EvalDerivs(crossing.uv[0], crossing.uv[1], 0, P, nullptr, false) != 0)
        return false;
    KxdbEDGEuse* eu = loop->EuOfPcurveIndex(crossing.index);
    if (!eu)
        return false;
    if (KxdbEDGEuse* partner = eu->GetPartner()) {
        KxdbFACE* other = partner->GetFace();
        if (!other || !other->GetSurface() || !partner->HasPcurvesP())
            return false;
        double s = eu->MapParamToPartner(crossing.crvParam);
        // PcrvPoint supplies the starting uv that RefineUv then works on with P, so the two calls
        // cannot change places.
        partner->PcrvPoint(s, uv);
        int32_t piece = -1;
        partner->RefineUv(P, nullptr, s, uv, piece, tol);
        srf = other->GetSurface();
        return true;
    }
    // A free edge: the face of another body that comes nearest to the boundary point.
    if (path && path->Count() > 0) {
        std::vector<KxdbTOPent*> parts;
        // If the last path entry is no topological entity, the cast gives null, AddParts adds
        // nothing and the search returns false.
        AddParts(dynamic_cast<KxdbTOPent*>((*path)[path->Count() - 1]), parts);
        return KxNearestFaceInList(parts, &face, P, eps, srf, uv);
    }
    const KxdbMODEL* model = KxGetModelHolder().model;
    return model && KxNearestFaceInModel(*model, &face, P, eps, srf, uv);
}

bool KxchamferDIM::SectionByIsoLines(KxdbFACE& face, const KxdrawPATH* path, const double* uv,
                                     KxchamferSECTION& section)
{
    Kxtolerances& tol = KxGetTolerances();
    const double eps = Epsilon(face, tol);
    KxchamferCROSSING crossings[2];
    const int side = IsoCrossings(face, uv, crossings);
    if (side < 0)
        return false;
    KxtolSIZEscope size(tol, FaceSize(face, tol));
    section.side = side;
    return SectionFromCrossings(face, path, crossings, eps, section);
}

bool KxchamferDIM::SectionByNearestEdges(KxdbFACE& face, const KxdrawPATH* path, const double* uv,
                                         KxchamferSECTION& section)
{
    Kxtolerances& tol = KxGetTolerances();
    KxtolSIZEscope size(tol, FaceSize(face, tol));
    const double eps = tol.AbsTol();
    KxchamferCROSSING crossings[2];
    if (!NearestLoopEdges(face, uv, crossings))
        return false;
    section.side = 0;
    return SectionFromCrossings(face, path, crossings, eps, section);
}

KxdbRADIUSdimension* KxchamferDIM::FilletRadiusDim(const KxpickENTpt& item, int32_t side,
                                                   const KxviewMATRIX* xf, const KxscreenRAY& view)
{
    Kxtolerances& tol = KxGetTolerances();
    const auto* face = dynamic_cast<const KxdbFACE*>(item.Entity());
    const KxgeomBSPLsrf* srf = face ? face->GetSurface() : nullptr;
    if (!srf || side < 0 || side > 1)
        return nullptr;
    // side names the parameter that runs, so the other is held at the pick's value: side 1 fixes u
    // at param[0] and evaluates the curve at param[1].
    KxrPTR<KxgeomBSPLcrv> C = srf->IsoCrv(item.param[1 - side], side);
    const double t = item.param[side];
    int code = 0;
    double v[3];
    // A straight iso-curve, code 4 as in ClassifyEdge, has no radius, so a section that is flat
    // across the face gets no radius dimension.
    if (!C || !C->PlanarityAt(t, v, code, tol.AngleTolerance) || code == 1 || code == 2 || code == 4)
        return nullptr;
    const bool planar = code == 8 || code == 16;
    double centre[3], axis[3], radius = 0.0;
    bool arc = false;
    if (planar && C->FitCircle(t, centre, radius, tol, 4)) {
        std::copy_n(v, 3, axis);
        arc = true;
    } else {
        double point[3], k[3];
        if (C->CurvatureVec(t, point, k) != 0)
            return nullptr;
        // The curvature vector points to the centre and has length 1 / radius, so the centre is
        // point + k / kk. With k = (0, 0, 0.5), kk is 0.25, the centre lies 2 along z from the
        // point and the radius is 2. A vanishing kk has to return before the division.
        const double kk = Dot(k, k);
        if (kk <= tol.AbsTol() * tol.AbsTol() || kk <= 0)
            return nullptr;
        KxVecAddScaled(centre, point, 1.0 / kk, k, 3);
        radius = 1.0 / std::sqrt(kk);
        if (planar) {
            std::copy_n(v, 3, axis);
        } else {
            double d[9];
            if (C->EvalDerivs(t, 2, d, false, false) != 0)
                return nullptr;
            // First derivative cross second derivative is the normal of the osculating plane,
            // which serves as the axis where the curve is not planar.
            KxCrossProduct(axis, d + 3, d + 6);
        }
    }
    if (!Unit(axis))
        return nullptr;
    // Centre and axis come from the surface in the part's own frame. They have to be moved before
    // the difference from item.point is formed below, or the two points would belong to different
    // frames.
    if (xf) {
        xf->XformPt(centre);
        xf->XformNormal(axis);
    }

    KxdimLAYOUT sizes;
    KxDimLayoutInit(sizes, -1);
    KxscreenRAY ray = view;
    double out[3];
    KxSubVectors(out, item.point, centre, 3);
    if (!Unit(out))
        return nullptr;
    // Places the dimension beyond the pick as seen from the centre, five arrow lengths further
    // out.
    KxVecAddScaled(ray.point, item.point, 5 * sizes.arrowLength, out, 3);
    const KxgeomBOX before = KxDimViewBox(false);
    KxdbRADIUSdimension* dim = KxMakeRadiusDim(radius, arc, centre, axis, item.point, ray, nullptr, -1);
    if (!dim)
        return nullptr;
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, &radius,
                   std::make_unique<KxradGENinfo>(uint8_t(arc ? 1 : 0), centre, axis, item.point, placement));
    return dim;
}

// The section is found in the face's own frame and only afterwards moved by the path's transform,
// because the searches work on the untransformed geometry. False is returned on every path, also
// after dimensions have been made.
bool KxchamferDIM::Execute()
{
    const auto items = Items(0);
    auto* item = items.empty() ? nullptr : dynamic_cast<KxpickENTpt*>(items.back().get());
    auto* face = item ? dynamic_cast<KxdbFACE*>(item->Entity()) : nullptr;
    if (!face || !face->GetSurface())
        return false;
    KxAppendCosmetic(new KxcosmeticPOINT(item->point)); // counted: the cosmetic list holds it
    KxGetDispState().flags |= kDispRedraw;

    Kxtolerances& tol = KxGetTolerances();
    const KxdrawPATH* path = item->path.get();
    KxchamferSECTION s;
    bool made = SectionByIsoLines(*face, path, item->param, s);
    if (!made && face->GetSurface()->GetSrfBdryStat(tol).planar)
        made = SectionByNearestEdges(*face, path, item->param, s);
    if (!made) {
        KxGetMsgStream().PutText(KxLoadString(kStrNoSection)).EndLine();
        return false;
    }
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(path);
    if (xf) {
        xf->XformPt(s.E1);
        xf->XformPt(s.E2);
        xf->XformPt(s.K);
    }

    KxscreenRAY view;
    double middle[3];
    if (!KxScreenPtToRay(0, 0, KxGetViewGeom(), view.dir, middle, view.up))
        view = KxscreenRAY();

    double u1[3], u2[3], B[3];
    // Both directions point to the corner, and B is the normal of the section's plane. Legs of no
    // length or in one line define no plane, so the command ends before a dimension is made.
    KxSubVectors(u1, s.K, s.E2, 3);
    KxSubVectors(u2, s.K, s.E1, 3);
    if (!Unit(u1) || !Unit(u2))
        return false;
    KxCrossProduct(B, u1, u2);
    if (!Unit(B))
        return false;

    KxdbMODEL* model = KxGetModelHolder().model;
    for (const double* E : {s.E1, s.E2}) {
        if (!model)
            break;
        KxscreenRAY ray = view;
        std::copy_n(E, 3, ray.point);
        // The box has to be taken before the dimension is built, as KxFinishNewDim is given the
        // state without it.
        const KxgeomBOX before = KxDimViewBox(false);
        KxrPTR<KxdbLINEARdimension> dim = KxBuildChamferLegDim(model, E, s.K, B, ray, KxActiveLcs(), -1);
        if (!dim)
            continue;
        const double length = Dist(E, s.K);
        double placement[3][3];
        KxDimPlacement(ray, placement);
        KxFinishNewDim(*dim, before, &length, std::make_unique<KxchamferGENinfo>(E, s.K, B, placement));
    }
    // A null result is no failure: the leg dimensions stay and the lead is still drawn.
    FilletRadiusDim(*item, s.side, xf.get(), view);

    auto* lead = new KxcosmeticLEAD(2);
    std::copy_n(s.E1, 3, lead->Point(0));
    // K is stored twice because the lead has two pieces with their own end points, E1 to K and K
    // to E2.
    std::copy_n(s.K, 3, lead->Point(1));
    std::copy_n(s.K, 3, lead->Point(2));
    std::copy_n(s.E2, 3, lead->Point(3));
    KxAppendCosmetic(lead); // counted: the cosmetic list holds it
    KxGetDispState().flags |= kDispRedraw;
    return false;
}
