/*
 * Sews the free edges of bodies and loose surfaces together. The constructor files a record for
 * each usable free edge and a group for each of its end vertices. A pass, RunPass or TryMatch,
 * merges vertex groups within a tolerance and then pairs edges that run between the same groups;
 * Commit carries the outcome into the model, vertices first, then edges, bodies and loops. Records
 * and groups are named by their index: a merged one leaves an empty slot and a parent link to its
 * survivor. Parallel work items collect candidates, which one thread applies afterwards in a fixed
 * order.
 */
#include "stitch/KxstitchENGINE.h"
#include "stitch/KxstitchENGINEint.h"

#include "foundation/KxmsgSTREAM.h"

#include <unordered_map>

using kxstitch::CrvPairDeviationSq;
using kxstitch::CrvPoint;
using kxstitch::DistSq;
using kxstitch::RunItems;
using kxstitch::StraightP;

// ---------------------------------------------------------------------------
// Records

KxequvEDGE::~KxequvEDGE() = default;

void KxequvEDGE::SetSplitCrv(KxgeomBSPLcrv* c)
{
    splitCrv.reset(c);
}

KxgeomBSPLcrv* KxequvEDGE::GetCrv() const
{
    // A split curve stands in for the edge's curve; the result is null when the record has
    // neither.
    return splitCrv ? splitCrv.get() : (edge ? edge->Crv() : nullptr);
}

KxdbEDGEuse* KxequvEDGE::Eu() const
{
    return edge ? edge->RepEu() : nullptr;
}

KxdbFACE* KxequvEDGE::Face() const
{
    KxdbEDGEuse* eu = Eu();
    return eu ? eu->GetFace() : nullptr;
}

// Takes the mean over the vertices and the extra points, which are stored as flat x, y, z triples.
// A point count of 0 gives the origin instead of a division by zero.
void KxequvVTX::Centroid(double* out) const
{
    double s[3] = {0, 0, 0};
    for (const KxdbVERTEX* v : vertices)
        for (int k = 0; k < 3; ++k)
            s[k] += v->Point()[k];
    for (size_t i = 0; i + 2 < extraPts.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            s[k] += extraPts[i + size_t(k)];
    const double n = double(PointCount());
    for (int k = 0; k < 3; ++k)
        out[k] = n > 0 ? s[k] / n : 0.0;
}

bool KxequvVTX::RemoveEdge(int32_t rec)
{
    auto it = std::find(edges.begin(), edges.end(), rec);
    if (it == edges.end())
        return false;
    edges.erase(it);
    return true;
}

// Tells which end of the use the group sits at. The vertex looked for is EndVtx at sense 1 and
// StartVtx otherwise; true means that the group does not hold it and so belongs to the other end.
// ShortLoopPathP takes the answer as its flag and then starts behind the use. A null use, or one
// without an edge, counts as lacking.
bool KxequvVTX::LacksEuVertexP(const KxdbEDGEuse* eu) const
{
    const KxdbEDGE* e = eu ? eu->GetEdge() : nullptr;
    if (!e)
        return true;
    const KxdbVERTEX* v = eu->Sense() == 1 ? e->EndVtx() : e->StartVtx();
    return std::find(vertices.begin(), vertices.end(), v) == vertices.end();
}

// Orders by distance, and by the indices where the distances differ by no more than eps. Of the
// equally distant pairs (1,4) and (1,3) the second comes first, so the merge order does not hang
// on the order in which the pairs were found.
bool KxCompareVtxPairs(const KxvtxPAIR& a, const KxvtxPAIR& b, double eps)
{
    if (std::fabs(a.d - b.d) > eps)
        return a.d < b.d;
    if (a.i != b.i)
        return a.i < b.i;
    return a.j < b.j;
}

// Mode 0 keeps ParallelFor serial, mode 1 forces threads, and another value lets the amount of
// work decide. The pool is replaced here, so this must not be called while a pass is using it.
void KxstitchENGINE::SetParallelMode(int mode)
{
    parallelMode = mode;
    pool = std::make_unique<KxthreadPOOL>(nOneSided > 4000 || mode == 1);
}

bool KxstitchENGINE::ParallelFor(size_t items) const
{
    const int force = parallelMode;
    if (force == 0)
        return false;
    // Forced mode skips the question whether threads pay off, but still needs an active pool and
    // at least two items.
    if (force == 1)
        return pool && pool->ActiveP() && items > 1;
    return pool && pool->ParallelP() && KxParallelWorthP(items);
}

void KxstitchENGINE::ShareCurves()
{
    // Curves build some caches when first read; work items must find them built.
    for (const auto& r : equivEdges)
        if (r && r->GetCrv())
            r->GetCrv()->BuildSharedCaches();
}

// ---------------------------------------------------------------------------
// Construction

KxstitchENGINE::KxstitchENGINE(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* p, Kxtolerances& tol,
                               const KxstitchSIZE* size)
    : path(p)
{
    // Inside an assembly the last entity of the path is the occurrence; its group has to follow
    // when entities are added or deleted later.
    if (path && path->Count() > 0)
        if (auto* inst = dynamic_cast<KxdbINSTANCE*>(path->Last()))
            group = inst->Group();
    KxgeomBOX box;
    int32_t faces = 0;
    for (KxdbTOPent* e : ents) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeBody) {
            auto* b = static_cast<KxdbBODY*>(e);
            bodies.push_back(b);
            // When the caller passes a size, the box and face count come from there and the
            // entities are not measured.
            if (!size) {
                if (b->FaceCount() > 1)
                    useSingleVtx = true;
                const KxgeomBOX bb = b->GetBox(false, nullptr);
                if (!bb.EmptyP()) {
                    box.AddPt(bb.min);
                    box.AddPt(bb.max);
                }
                faces += b->FaceCount();
            }
            if (!model)
                model = b->Model();
        } else if (e->TypeCode() == KxdbTypeSurface) {
            auto* s = static_cast<KxdbTOPbsplSRF*>(e);
            if (!model)
                model = s->Model();
            if (!s->Srf())
                continue;
            // The face is built on a clone, so the source surface stays as it was. It is deleted
            // in JoinBodies, and there only if its body joined with something.
            KxrPTR<KxgeomBSPLsrf> copy = s->Srf()->Clone();
            KxrPTR<KxdbFACE> face =
                KxdbFACE::NewFromSrf(copy.get(), tol, model ? model->NameTable() : nullptr);
            if (!face)
                continue;
            face->SetColor(s->GetColor());
            if (path)
                if (Kxcolor* c = s->GetPathColor(path))
                    KxSetEntPathColor(face.get(), path, c);
            face->JoinLayersOf(*s);
            KxrPTR<KxdbBODY> b(new KxdbBODY(face.get(), model));
            // The made body stays out of the model until JoinBodies decides its fate. Until then
            // madeBodies holds the reference, while bodies has a bare pointer.
            if (model)
                model->ReleaseEnt(b.get());
            madeBodies.push_back(b);
            bodies.push_back(b.get());
            // Filled in step with madeBodies: one index, as MadeIndex returns it, serves both
            // arrays.
            srcSurfaces.push_back(s);
            ++faces;
            if (!size) {
                const KxgeomBOX sb = s->GetBox(false, nullptr);
                if (!sb.EmptyP()) {
                    box.AddPt(sb.min);
                    box.AddPt(sb.max);
                }
            }
        }
    }
    if (size) {
        faces = size->faces;
        modelSize = size->modelSize;
        useSingleVtx = true;
    } else {
        modelSize = box.MaxSide();
    }
    sortEps = modelSize * 1e-24;
    nFaces = faces;
    // Comes after modelSize and nFaces, which it reads, and before the pool, whose kind depends on
    // the number of records it finds.
    CollectOneSidedEdges();
    pool = std::make_unique<KxthreadPOOL>(nOneSided > 4000);
}

KxstitchENGINE::~KxstitchENGINE()
{
    // Pairs hold each other: let go of the held partners first.
    for (auto& r : equivEdges)
        if (r)
            r->partnerHold.reset();
    for (auto& e : pieceMap) {
        e.whole->partnerHold.reset();
        for (auto& q : e.pieces)
            q->partnerHold.reset();
    }
}

// Gives a vertex its group and makes the group on first sight, so edges that share a vertex share
// a group. The map behind it is cleared once the edges are collected and serves no later call.
int32_t KxstitchENGINE::VtxGroupOf(KxdbVERTEX* v)
{
    auto it = vtxGroupOf.find(v);
    if (it != vtxGroupOf.end())
        return it->second;
    const auto k = int32_t(vtxGroups.size());
    vtxGroups.emplace_back(new KxequvVTX(v));
    vtxGroupOf.emplace(v, k);
    return k;
}

void KxstitchENGINE::AddRecEdge(int32_t grp, int32_t rec)
{
    if (grp >= 0 && vtxGroups[size_t(grp)])
        vtxGroups[size_t(grp)]->edges.push_back(rec);
}

// Builds the records and groups, derives minEdgeLen and sets up the parent arrays. Bodies and
// their edges are taken from last to first, which fixes the numbering; later, the lower index of a
// matched pair survives.
void KxstitchENGINE::CollectOneSidedEdges()
{
    equivEdges.reserve(size_t(std::max(1, 4 * nFaces)));
    for (size_t b = bodies.size(); b-- > 0;) {
        std::vector<KxdbEDGE*> free;
        bodies[b]->CollectFreeEdges(free);
        for (size_t k = free.size(); k-- > 0;) {
            KxdbEDGE* e = free[k];
            KxdbEDGEuse* eu = e->RepEu();
            KxdbFACE* f = eu ? eu->GetFace() : nullptr;
            // An edge without a face, or on a face flagged bad or tiny, gets no record and so
            // takes no part in the stitch.
            if (!f || f->bad || f->tiny)
                continue;
            const auto i = int32_t(equivEdges.size());
            KxrPTR<KxequvEDGE> rec(new KxequvEDGE(e));
            equivEdges.push_back(rec);
            rec->startGrp = VtxGroupOf(e->StartVtx());
            AddRecEdge(rec->startGrp, i);
            // A closed edge has endGrp -1 and is listed once in its group. MatchAroundGroup looks
            // for just this mark.
            if (e->EndVtx() == e->StartVtx()) {
                rec->endGrp = -1;
            } else {
                rec->endGrp = VtxGroupOf(e->EndVtx());
                AddRecEdge(rec->endGrp, i);
            }
        }
    }
    // The shortest model edge between two one-sided vertices.
    double best = kNone;
    bool found = false;
    for (size_t j = vtxGroups.size(); j-- > 0;) {
        KxdbVERTEX* v = vtxGroups[j]->vertices[0];
        KxpLiter<KxdbEDGE*, KxgenLIST<KxdbEDGE*>> it(v->Edges());
        while (auto* n = it.Next()) {
            KxdbEDGE* e = n->item;
            KxdbVERTEX* w = e->StartVtx() == v ? e->EndVtx() : e->StartVtx();
            auto g = vtxGroupOf.find(w);
            // An edge between two groups is judged once, from the lower index. The test also drops
            // closed edges, whose other vertex lies in the same group.
            if (g == vtxGroupOf.end() || g->second <= int32_t(j))
                continue;
            double d = DistSq(v->Point(), w->Point());
            if (d >= best)
                continue;
            // Ends that lie close together say little about the length of a curve that almost
            // closes. In a model of size 100 the limit is 2: a curve with its ends 1 apart and a
            // control polygon 30 long enters as 30 * 30 = 900 instead of 1.
            if (e->Crv() && e->Crv()->N() != 1 && d <= std::pow(0.02 * modelSize, 2)) {
                const double l = e->Crv()->CtlPolyLength();
                d = l * l;
                if (d >= best)
                    continue;
            }
            best = d;
            found = true;
        }
    }
    if (found) {
        minEdgeLen = std::sqrt(best);
    } else {
        // Without an edge between two one-sided vertices, as when all of them are closed, a
        // hundredth of the shortest control polygon is used: 5 gives 0.05.
        double shortest = kNone;
        for (const auto& r : equivEdges)
            if (r->edge->Crv())
                shortest = std::min(shortest, r->edge->Crv()->CtlPolyLength());
        minEdgeLen = shortest / 100.0;
    }
    nOneSided = int32_t(equivEdges.size());
    // A parent of -1 marks a root; at the start each record and group is its own.
    edgeParent.assign(equivEdges.size(), -1);
    vtxParent.assign(vtxGroups.size(), -1);
    // Merging would make this map stale, so it is given up here.
    vtxGroupOf.clear();
}

// ---------------------------------------------------------------------------
// Tolerance schedule and lists

double KxstitchENGINE::InitialTol() const
{
    // The shorter the least edge is against the model, the larger the share of it that is allowed.
    // With size 100 and least edge 1, log10(0.01) is -2, so the result is 0.1 * 1 * 3 = 0.3, below
    // the cap of 5 (a twentieth of the size). The floor of 1e-10 keeps the logarithm finite.
    const double s = modelSize;
    const double l = std::max(minEdgeLen, 1e-10);
    const double t = s > 0 ? std::fabs(0.1 * l * (1.0 - std::log10(l / s))) : 0.1 * l;
    return s > 0 ? std::min(t, 0.05 * s) : t;
}

double KxstitchENGINE::EdgeTol(double t) const
{
    // Edges may lie further apart than vertices, by a factor of at least 2 that grows as t shrinks
    // against the model. With size 100, t = 0.01 gives (0.5 * 4)^4 = 16 and so 0.16; t = 1 gives a
    // factor of 1, raised to 2. A twentieth of the model size is the cap, and an unknown size
    // gives plain doubling.
    const double s = modelSize;
    if (s <= 0 || t <= 0)
        return 2.0 * t;
    double f = std::pow(-0.5 * std::log10(t / s), 4);
    f = std::max(f, 2.0);
    return std::min(t * f, 0.05 * s);
}

void KxstitchENGINE::GetBodies(std::vector<KxdbBODY*>& out) const
{
    for (KxdbBODY* b : bodies)
        if (b)
            out.push_back(b);
}

// Finds a body the constructor made from a surface; -1 means that the body was handed in as such.
int32_t KxstitchENGINE::MadeIndex(const KxdbBODY* b) const
{
    for (size_t k = 0; k < madeBodies.size(); ++k)
        if (madeBodies[k].get() == b)
            return int32_t(k);
    return -1;
}

// A body made from a surface is left out, since its surface is already listed. Slots that
// JoinBodies has emptied are skipped.
void KxstitchENGINE::GetSourceEnts(std::vector<KxdbTOPent*>& out) const
{
    for (KxdbTOPbsplSRF* s : srcSurfaces)
        if (s)
            out.push_back(s);
    for (KxdbBODY* b : bodies)
        if (b && MadeIndex(b) < 0)
            out.push_back(b);
}

bool KxstitchENGINE::NoEquivEdgesP() const
{
    // equivTo is the mark ApplyCandidate leaves on an edge that lost its possible partner to
    // another pair.
    for (const auto& r : equivEdges)
        if (r && r->equivTo != -1)
            return false;
    return true;
}

int32_t KxstitchENGINE::OneSidedCount() const
{
    int32_t n = 0;
    for (const auto& r : equivEdges)
        if (r && r->OneSidedP())
            ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Passes

bool KxstitchENGINE::TryMatch(double vt, double et, Kxtolerances& tol)
{
    vtxTol = vt;
    vtxTolSq = vt * vt;
    edgeTol = et;
    // In a try no normals are compared, and a Commit would neither join bodies nor repair loops.
    // With strict off, the limits on group size and edge count raise a flag without stopping the
    // work.
    tryMode = true;
    useSingleVtx = true;
    strict = false;
    GroupVertices(tol);
    MatchEdges(tol);
    return NoEquivEdgesP();
}

// Groups the vertices, matches the edges and, if asked, splits what is left at vertices and
// rejoins the pieces. False means that a flag was raised or an edge stayed ambiguous; the matches
// found so far remain recorded either way.
bool KxstitchENGINE::RunPass(double vt, double et, bool split, Kxtolerances& tol)
{
    vtxTol = vt;
    vtxTolSq = vt * vt;
    edgeTol = et;
    GroupVertices(tol);
    if (strict) {
        // Vertices merged over a wide gap pull their edges apart too, so the edge tolerance
        // follows the gap. With size 100 the threshold is 0.01; a gap of 0.05 gives about 0.37.
        if (maxVtxGap > 1e-4 * modelSize)
            edgeTol = EdgeTol(maxVtxGap);
        if (BadP())
            return false;
    }
    MatchEdges(tol);
    if (BadP())
        return false;
    pool->SetParallel(false);
    if (split) {
        SplitAtVertices(tol);
        if (!BadP())
            RejoinPieces();
    }
    return status == 0 && nAmbiguous == 0;
}

// Answers the largest squared distance between a vertex of a and a vertex of b, or kNone when the
// groups must not merge. One pair beyond the limit is enough to refuse, which keeps a row of close
// vertices from chaining into one wide group. The edges at both groups are then checked so that
// the merge does not collapse a loop.
double KxstitchENGINE::VtxGroupDistSq(const KxequvVTX& a, const KxequvVTX& b, double limit) const
{
    double d = 0.0;
    for (const KxdbVERTEX* va : a.vertices)
        for (const KxdbVERTEX* vb : b.vertices) {
            const double x = DistSq(va->Point(), vb->Point());
            if (x > limit)
                return kNone;
            d = std::max(d, x);
        }
    std::vector<const KxdbLOOP*> seen;
    struct CORNERS {
        KxdbEDGEuse* ea;
        bool ha;
        KxdbEDGEuse* eb;
        bool hb;
    };
    std::vector<CORNERS> corners;
    for (size_t ia = a.edges.size(); ia-- > 0;) {
        const KxequvEDGE* ra = equivEdges[size_t(a.edges[ia])].get();
        KxdbEDGEuse* ea = ra ? ra->Eu() : nullptr;
        if (!ea)
            continue;
        for (size_t ib = b.edges.size(); ib-- > 0;) {
            const KxequvEDGE* rb = equivEdges[size_t(b.edges[ib])].get();
            KxdbEDGEuse* eb = rb ? rb->Eu() : nullptr;
            if (!eb)
                continue;
            if (ea->GetLoop() == eb->GetLoop()) {
                if (std::find(seen.begin(), seen.end(), ea->GetLoop()) != seen.end())
                    continue;
                const bool ha = a.LacksEuVertexP(ea), hb = b.LacksEuVertexP(eb);
                // The limit is a squared length: five times it lets a path of up to about 2.24
                // times the tolerance count as too short to keep.
                if (ShortLoopPathP(ea, ha, eb, hb, 5.0 * limit))
                    return kNone;
                seen.push_back(ea->GetLoop());
                corners.push_back({ea, ha, eb, hb});
            } else if (ea->GetFace() && ea->GetFace() == eb->GetFace()) {
                // The two edges lie on different loops of one face; a merge would tie these loops
                // together at a point.
                return kNone;
            }
        }
    }
    // Two corners of one loop are merged only where the face lies between them apart: merging
    // corners whose wedges overlap would fold the face onto itself.
    for (const CORNERS& c : corners) {
        bool undecided = false;
        // An undecided answer counts as a refusal.
        if (!c.ea->CornersApartP(c.ha, *c.eb, c.hb, 0.07, KxGetTolerances(), undecided) || undecided)
            return kNone;
    }
    return d;
}

// Tells whether the loop joins two corners by so short a way that merging them would collapse it.
// Both ways round are tried, from a to b and from b to a. The limit c is squared; ha and hb say at
// which end of its use a corner lies, as LacksEuVertexP answers it.
bool KxstitchENGINE::ShortLoopPathP(KxdbEDGEuse* ea, bool ha, KxdbEDGEuse* eb, bool hb, double c) const
{
    if (ea == eb && ha == hb)
        return true;
    auto walk = [c](KxdbEDGEuse* from, bool hf, KxdbEDGEuse* to, bool ht) -> int {
        // 1 short, 0 not, -1 the answer "false" for the whole test
        KxdbEDGEuse* cur = hf ? from->GetNextInLoop() : from;
        if (from == to && hf && cur == from)
            return -1;
        double len = 0.0;
        int n = 0, s = 0;
        bool reached = false;
        // The guard ends the walk on a ring that does not lead to the target.
        for (int guard = 0; cur && guard < 100000; ++guard) {
            if (cur->DegenerateP()) {
                cur = cur->GetNextInLoop();
                continue;
            }
            // The target corner lies at the near end of this use, so its length is not added.
            if (cur == to && !ht && (guard > 0 || !hf)) {
                reached = true;
                break;
            }
            const KxgeomBSPLcrv* crv = cur->GetEdge() ? cur->GetEdge()->Crv() : nullptr;
            len += crv ? crv->CtlPolyLength() : 0.0;
            ++n;
            if (StraightP(crv))
                ++s;
            if (cur == to)
                return len * len < c ? 1 : 0;
            // Past the limit the walk can stop, except after a first straight edge, which may
            // still be the whole way. Adding 2 lifts n above 2, so that the test for straight
            // edges below cannot hold.
            if (len * len > c && (n > 1 || !StraightP(crv))) {
                n += 2;
                break;
            }
            cur = cur->GetNextInLoop();
        }
        if (reached && len * len < c)
            return 1;
        // A single straight edge up to the target corner counts as short at whatever length: with
        // its two ends merged, nothing of it would remain.
        if (n <= 2 && n == s)
            return 1;
        return 0;
    };
    const int first = walk(ea, ha, eb, hb);
    if (first == 1)
        return true;
    return walk(eb, hb, ea, ha) == 1;
}

void KxstitchENGINE::GroupVertices(Kxtolerances& tol)
{
    (void)tol;
    // Finds the pairs of groups close enough to merge, in parallel, then merges them one after the
    // other from the closest on. Sorting by x limits the comparisons to near neighbours.
    const size_t n = vtxGroups.size();
    // Candidates by the x of their first vertex: a pair lies within vtxTol there.
    std::vector<std::pair<double, int32_t>> byX;
    byX.reserve(n);
    for (size_t k = 0; k < n; ++k)
        if (vtxGroups[k])
            byX.emplace_back(vtxGroups[k]->vertices[0]->Point()[0], int32_t(k));
    std::sort(byX.begin(), byX.end());
    // Each work item writes to its own row. Joined in row order, the rows give the same list
    // however the threads ran.
    std::vector<std::vector<KxvtxPAIR>> rows(byX.size());
    // The window is wider than the tolerance: with vtxTol 0.1, a group at x = 1.0 is tried against
    // those up to 1.2. The distance test inside then decides.
    const double reach = vtxTol * 2.0;
    RunItems(pool.get(), ParallelFor(byX.size()), byX.size(), [&](size_t a, Kxtolerances&) {
        for (size_t b = a + 1; b < byX.size() && byX[b].first - byX[a].first <= reach; ++b) {
            int32_t i = byX[a].second, j = byX[b].second;
            if (i > j)
                std::swap(i, j);
            const double d = VtxGroupDistSq(*vtxGroups[size_t(i)], *vtxGroups[size_t(j)], vtxTolSq);
            if (d != kNone)
                rows[a].push_back({i, j, d});
        }
    });
    std::vector<KxvtxPAIR> pairs;
    for (auto& r : rows)
        pairs.insert(pairs.end(), r.begin(), r.end());
    std::sort(pairs.begin(), pairs.end(),
              [this](const KxvtxPAIR& a, const KxvtxPAIR& b) { return KxCompareVtxPairs(a, b, sortEps); });
    auto root = [this](int32_t k) {
        while (vtxParent[size_t(k)] != -1)
            k = vtxParent[size_t(k)];
        return k;
    };
    // A stricter or looser limit for groups that have already grown, drawn mostly from the
    // shortest edge: minEdgeLen 1 and vtxTol 0.1 give 0.82 squared, about 0.67.
    const double tight = std::pow(0.8 * minEdgeLen + 0.2 * vtxTol, 2);
    for (const KxvtxPAIR& p : pairs) {
        const int32_t a = root(p.i), b = root(p.j);
        if (a == b)
            continue;
        KxequvVTX& ga = *vtxGroups[size_t(a)];
        KxequvVTX& gb = *vtxGroups[size_t(b)];
        // The distance in the pair was measured before the merges of this run, so grown groups are
        // measured again as they now stand. Two single vertices need no second look.
        if (ga.vertices.size() > 1 || gb.vertices.size() > 1)
            if (VtxGroupDistSq(ga, gb, tight) == kNone) {
                status |= kFlagRefusedMerge;
                continue;
            }
        // So large a group hints at a tolerance too coarse for the model. A strict pass stops
        // here, another one notes it and goes on.
        if (ga.vertices.size() > 10) {
            status |= kFlagBigGroup;
            if (strict)
                return;
        }
        // Group a takes over the vertices and edges of b. The slot of b is emptied but not
        // removed, as the records still name groups by index.
        ga.vertices.insert(ga.vertices.end(), gb.vertices.begin(), gb.vertices.end());
        ga.edges.insert(ga.edges.end(), gb.edges.begin(), gb.edges.end());
        vtxParent[size_t(b)] = a;
        vtxGroups[size_t(b)].reset();
        maxVtxGap = std::max(maxVtxGap, std::sqrt(p.d));
    }
    if (!pairs.empty())
        ResolveVtxGroups();
}

// Redirects parent links and records to the surviving groups, so that matching can compare group
// numbers directly.
void KxstitchENGINE::ResolveVtxGroups()
{
    auto root = [this](int32_t k) {
        while (vtxParent[size_t(k)] != -1)
            k = vtxParent[size_t(k)];
        return k;
    };
    for (size_t k = vtxParent.size(); k-- > 0;)
        if (vtxParent[k] != -1)
            vtxParent[k] = root(vtxParent[k]);
    for (size_t k = equivEdges.size(); k-- > 0;) {
        KxequvEDGE* r = equivEdges[k].get();
        if (!r)
            continue;
        if (r->startGrp >= 0)
            r->startGrp = root(r->startGrp);
        if (r->endGrp >= 0)
            r->endGrp = root(r->endGrp);
        // An edge whose two ends now share a group counts as closed from here on and is matched by
        // MatchAroundGroup.
        if (r->endGrp == r->startGrp)
            r->endGrp = -1;
    }
    // Empty slots at the end can go, since no record names them any more. Both arrays must shrink
    // together: with group 2 merged into 0, slot 2 leaves each of them.
    while (!vtxGroups.empty() && !vtxGroups.back()) {
        vtxGroups.pop_back();
        vtxParent.pop_back();
    }
}

int32_t KxstitchENGINE::RootEdge(int32_t i) const
{
    while (edgeParent[size_t(i)] != -1)
        i = edgeParent[size_t(i)];
    return i;
}

void KxstitchENGINE::MatchEdges(Kxtolerances& tol)
{
    (void)tol;
    std::vector<int32_t> groups;
    // Without useSingleVtx, a group that still has one vertex is passed over: nothing met there.
    for (size_t a = vtxGroups.size(); a-- > 0;)
        if (vtxGroups[a] && (useSingleVtx || vtxGroups[a]->vertices.size() > 1))
            groups.push_back(int32_t(a));
    std::vector<std::vector<KxedgePAIR>> found(groups.size());
    // The shared caches must be built before the threads start, because several items can read the
    // same curve.
    if (ParallelFor(groups.size()))
        ShareCurves();
    RunItems(pool.get(), ParallelFor(groups.size()), groups.size(),
             [&](size_t k, Kxtolerances& t) { MatchEdgesAt(groups[k], found[k], t); });
    bool any = false;
    // Candidates are applied here, after the parallel part and in the order of the groups, so that
    // the outcome does not depend on the threads.
    for (auto& list : found)
        for (const KxedgePAIR& c : list) {
            ApplyCandidate(c);
            any = true;
        }
    if (any)
        ResolveEdgeGroups();
}

// Looks for pairs at group a: first among closed edges, then among the open edges that lead to the
// same other group. It writes to out and leaves the records as they are.
void KxstitchENGINE::MatchEdgesAt(int32_t a, std::vector<KxedgePAIR>& out, Kxtolerances& tol)
{
    MatchAroundGroup(a, out, tol);
    const KxequvVTX& g = *vtxGroups[size_t(a)];
    std::map<int32_t, std::vector<int32_t>> byOther;
    for (size_t k = g.edges.size(); k-- > 0;) {
        const int32_t ri = g.edges[k];
        const KxequvEDGE* r = equivEdges[size_t(ri)].get();
        if (!r || !r->OneSidedP())
            continue;
        const int32_t other = r->startGrp == a ? r->endGrp : r->startGrp;
        // A pair of groups is handled from its higher index: edges between 3 and 7 are matched at
        // 7 and skipped at 3.
        if (other < 0 || other >= a || !vtxGroups[size_t(other)])
            continue;
        if (!useSingleVtx && vtxGroups[size_t(other)]->vertices.size() <= 1)
            continue;
        auto& list = byOther[other];
        if (std::find(list.begin(), list.end(), ri) == list.end())
            list.push_back(ri);
    }
    for (auto& [k, recs] : byOther)
        if (recs.size() >= 2)
            MatchBetweenGroups(recs, a, out, tol, true);
}

void KxstitchENGINE::MatchAroundGroup(int32_t a, std::vector<KxedgePAIR>& out, Kxtolerances& tol)
{
    const KxequvVTX& g = *vtxGroups[size_t(a)];
    std::vector<int32_t> recs;
    for (size_t k = g.edges.size(); k-- > 0;) {
        const int32_t ri = g.edges[k];
        const KxequvEDGE* r = equivEdges[size_t(ri)].get();
        // A record may be listed twice here once the groups of both its ends were merged, hence
        // the search before it is added.
        if (r && r->OneSidedP() && r->endGrp == -1 && std::find(recs.begin(), recs.end(), ri) == recs.end())
            recs.push_back(ri);
    }
    if (recs.size() < 2)
        return;
    PairRecords(recs, out, false, recs.size() != 2,
                [this, &tol](const KxequvEDGE& ra, const KxequvEDGE& rb, int& orient, uint8_t&, double* nd) {
                    // Closed curves share no ordered end groups that could tell their direction,
                    // so -1 asks PairFit to find it from the tangents.
                    orient = -1;
                    return PairFit(ra, rb, orient, tol, nd);
                });
}

void KxstitchENGINE::MatchBetweenGroups(const std::vector<int32_t>& recs, int32_t a,
                                        std::vector<KxedgePAIR>& out, Kxtolerances& tol, bool sameFace)
{
    if (recs.size() < 2)
        return;
    // Normals are costly and serve to choose between several candidates, so two records alone do
    // without them.
    const bool askNd = recs.size() != 2 && !tryMode;
    PairRecords(
        recs, out, sameFace, askNd,
        [this, a, &tol](const KxequvEDGE& ra, const KxequvEDGE& rb, int& orient, uint8_t& keep, double* nd) {
            // If just one of the two edges starts at group a, the curves run against each other
            // and orient is 1.
            orient = ((ra.startGrp == a) != (rb.startGrp == a)) ? 1 : 0;
            if (ra.Face() == rb.Face()) {
                // Two edges of one face may be joined only as the seam of a closed surface. Their
                // pcurves are then kept, because the two sides have different parameters.
                if (!SeamPairP(ra, rb, orient, tol))
                    return kNone;
                keep = 1;
            }
            const double fit = PairFit(ra, rb, orient, tol, nd);
            // Two rational curves of degree 2 get a limit tied to their radii once the deviation
            // exceeds half the shortest edge. With both radii 1, a deviation above 0.45 is refused
            // even where the edge tolerance would allow it.
            if (fit != kNone && fit > 0.25 * minEdgeLen * minEdgeLen) {
                double rA = 0.0, rB = 0.0;
                const KxgeomBSPLcrv* ca = ra.edge->Crv();
                const KxgeomBSPLcrv* cb = rb.edge->Crv();
                if (ca && cb && !ca->NonrationalP() && !cb->NonrationalP() && ca->Degree() == 2 &&
                    cb->Degree() == 2 && ca->MeanArcRadius(tol, rA) && cb->MeanArcRadius(tol, rB) &&
                    fit > std::pow(0.225 * (rA + rB), 2))
                    return kNone;
            }
            return fit;
        });
}

void KxstitchENGINE::PairRecords(const std::vector<int32_t>& recs, std::vector<KxedgePAIR>& out,
                                 bool sameFace, bool askNd, const KxpairFIT& fit)
{
    // The status word is shared by the work items, so it is changed under the pool's lock. A
    // strict pass gives up on such a crowd of edges.
    if (recs.size() > 8) {
        auto s = KxthreadPOOL::Section(*pool, &KxthreadPOOL::LockState, &KxthreadPOOL::UnlockState);
        status |= kFlagManyEdges;
        if (strict)
            return;
    }
    std::vector<KxedgePAIR> local;
    std::vector<double> normalDev;
    for (size_t r = 0; r < recs.size(); ++r)
        for (size_t s = r + 1; s < recs.size(); ++s) {
            const KxequvEDGE& ra = *equivEdges[size_t(recs[r])];
            const KxequvEDGE& rb = *equivEdges[size_t(recs[s])];
            if (ra.Face() == rb.Face() && !sameFace)
                continue;
            int orient = 0;
            uint8_t keep = 0;
            double nd = 0.0;
            // A null pointer tells the fit that no normals are wanted.
            const double f = fit(ra, rb, orient, keep, askNd ? &nd : nullptr);
            if (f == kNone)
                continue;
            const KxedgePAIR c{recs[s], recs[r], f, uint8_t(orient == 0 ? 1 : 0), keep};
            // With two records there is no rival, so the one candidate is final.
            if (recs.size() == 2) {
                out.push_back(c);
                return;
            }
            local.push_back(c);
            // In a try the fit itself ranks the candidates.
            normalDev.push_back(askNd ? nd : f);
        }
    if (local.size() == 1)
        out.push_back(local[0]);
    else if (local.size() > 1)
        ResolveAmbiguous(local, normalDev, out);
}

// Accepts two edges of one face that lie on opposite boundaries of a surface closed in that
// direction. Without pcurves the sides cannot be told, and the answer is false.
bool KxstitchENGINE::SeamPairP(const KxequvEDGE& a, const KxequvEDGE& b, int orient, Kxtolerances& tol) const
{
    const KxdbEDGEuse* ea = a.Eu();
    const KxdbEDGEuse* eb = b.Eu();
    const KxgeomBSPLsrf* srf = ea ? ea->GetSurface() : nullptr;
    if (!ea || !eb || !srf || !ea->HasPcurvesP() || !eb->HasPcurvesP())
        return false;
    int closed = -1;
    double bdryTol = 0.0;
    {
        // Work items may ask the same surface at the same time, so its closure and boundary data
        // are read under the lock.
        auto lock = KxthreadPOOL::Section(*pool, &KxthreadPOOL::LockState, &KxthreadPOOL::UnlockState);
        closed = srf->ClosedDirs(tol);
        bdryTol = srf->GetSrfBdryStat(tol).tolerance;
    }
    if (closed < 0)
        return false;
    // Along a seam the two uses must run in opposite ways: curves of the same direction need
    // different senses, opposed curves need equal ones.
    if (((ea->Sense() == 1) != (orient == 0)) != (eb->Sense() == 1))
        return false;
    if (vtxTol > 50.0 * bdryTol)
        return false;
    const int sa = ea->SrfBdrySide(vtxTol), sb = eb->SrfBdrySide(vtxTol);
    // Sides are numbered 0 to 3 around the domain and opposite ones differ by 2: side 3 goes with
    // (3 + 2) % 4 = 1. A negative number means that the edge does not lie on one side.
    if (sa < 0 || sb < 0 || (sa + 2) % 4 != sb)
        return false;
    // Odd sides (u start or end) bound the u direction's closure.
    return closed == 2 || (closed == 1 ? sa % 2 == 1 : sa % 2 == 0);
}

// Returns the squared deviation of two edge curves, or kNone when they do not fit. An orient of -1
// is replaced by the direction found. With normalDev set, it also measures how far the two faces'
// normals differ along the pair, and a pair for which that cannot be measured does not fit.
double KxstitchENGINE::PairFit(const KxequvEDGE& a, const KxequvEDGE& b, int& orient, Kxtolerances& tol,
                               double* normalDev) const
{
    const KxgeomBSPLcrv* ca = a.GetCrv();
    const KxgeomBSPLcrv* cb = b.GetCrv();
    if (!ca || !cb)
        return kNone;
    if (orient == -1) {
        double ta[6], tb[6];
        orient = 1;
        // Start tangents pointing the same way make orient 0. If one of them cannot be had, the
        // curves are taken as opposed.
        if (KxCrvTangentDir(*ca, ca->RangeStart(), ta, false) == 0 &&
            KxCrvTangentDir(*cb, cb->RangeStart(), tb, false) == 0 &&
            ta[3] * tb[3] + ta[4] * tb[4] + ta[5] * tb[5] > 0)
            orient = 0;
    }
    const double la = ca->LengthBetween(ca->RangeStart(), ca->RangeEnd(), tol);
    const double lb = cb->LengthBetween(cb->RangeStart(), cb->RangeEnd(), tol);
    double t = edgeTol;
    // In strict mode the tolerance also shrinks with the shorter curve. For a length of 10 and an
    // end gap of 1, g is 0.1 and the limit (0.03 + 0.3) * 10 = 3.3. A gap longer than the curve
    // itself rules the pair out.
    if (strict) {
        const double h = std::min(la, lb);
        if (h <= 0)
            return kNone;
        double as[3], ae[3], bs[3], be[3];
        CrvPoint(*ca, ca->RangeStart(), as);
        CrvPoint(*ca, ca->RangeEnd(), ae);
        CrvPoint(*cb, cb->RangeStart(), bs);
        CrvPoint(*cb, cb->RangeEnd(), be);
        const double gap =
            orient == 0 ? std::max(DistSq(as, bs), DistSq(ae, be)) : std::max(DistSq(ae, bs), DistSq(as, be));
        const double g = std::sqrt(gap) / h;
        if (g > 1)
            return kNone;
        t = std::min(t, (0.3 * g + 0.3) * h);
    }
    const double fit = CrvPairDeviationSq(orient, *ca, *cb, t, la, lb, tol);
    if (!normalDev || fit == kNone)
        return fit;
    // The faces' normals at interior points of the pair, each curve's point mapped onto its
    // own face.
    const KxdbEDGEuse* ea = a.Eu();
    const KxdbEDGEuse* eb = b.Eu();
    const KxgeomBSPLsrf* sa = ea ? ea->GetSurface() : nullptr;
    const KxgeomBSPLsrf* sb = eb ? eb->GetSurface() : nullptr;
    if (!sa || !sb)
        return kNone;
    constexpr int kSamples = 5;
    double sum = 0.0;
    int n = 0;
    for (int k = 1; k <= kSamples; ++k) {
        // The samples lie at 1/6 to 5/6 of the range, clear of the ends. An opposed second curve
        // is run through from its end, so that both points stand at about the same place.
        const double f = double(k) / (kSamples + 1);
        const double ta = ca->RangeStart() + f * (ca->RangeEnd() - ca->RangeStart());
        const double tb = orient == 0 ? cb->RangeStart() + f * (cb->RangeEnd() - cb->RangeStart())
                                      : cb->RangeEnd() - f * (cb->RangeEnd() - cb->RangeStart());
        double uvA[2], uvB[2], pA[3], pB[3], dA = 0.0, dB = 0.0;
        if (ea->CrvParamToUvProj(ta, tol, uvA, pA, dA) != 0 ||
            eb->CrvParamToUvProj(tb, tol, uvB, pB, dB) != 0)
            continue;
        double nA[3], nB[3], qA[3], qB[3];
        int kindA = 0, kindB = 0;
        sa->RobustNormal(uvA[0], uvA[1], qA, nA, kindA);
        sb->RobustNormal(uvB[0], uvB[1], qB, nB, kindB);
        const double lA = std::sqrt(nA[0] * nA[0] + nA[1] * nA[1] + nA[2] * nA[2]);
        const double lB = std::sqrt(nB[0] * nB[0] + nB[1] * nB[1] + nB[2] * nB[2]);
        if (!(lA > 0.0) || !(lB > 0.0))
            continue;
        // The sign is dropped, as the faces need not be oriented alike yet; takeFace in JoinBodies
        // turns them later. Parallel normals give a deviation of 0, normals at 60 degrees 0.5,
        // perpendicular ones 1.
        sum += std::fabs((nA[0] * nB[0] + nA[1] * nB[1] + nA[2] * nB[2]) / (lA * lB));
        ++n;
    }
    if (n == 0)
        return kNone;
    *normalDev = std::fabs(1.0 - sum / n);
    return fit;
}

// Chooses pairs among rival candidates greedily: the best rank wins, and the candidates that share
// an edge with it are struck out, until none is left.
void KxstitchENGINE::ResolveAmbiguous(std::vector<KxedgePAIR>& local, std::vector<double>& normalDev,
                                      std::vector<KxedgePAIR>& out)
{
    // Where every candidate fits within the vertex tolerance, the pair whose faces' normals
    // agree best wins (of three faces on one line, the two that continue each other); else the
    // closer pair.
    const bool allClose = std::all_of(local.begin(), local.end(),
                                      [this](const KxedgePAIR& c) { return c.measure <= vtxTolSq; });
    std::vector<double> rank;
    for (size_t k = 0; k < local.size(); ++k)
        rank.push_back(allClose && k < normalDev.size() ? normalDev[k] : local[k].measure);
    std::set<int32_t> left;
    for (const KxedgePAIR& c : local) {
        left.insert(c.i);
        left.insert(c.j);
    }
    int32_t lastChosen = -1;
    for (;;) {
        size_t best = local.size();
        for (size_t k = 0; k < local.size(); ++k)
            if (rank[k] < 1.7976931348623158e307 && (best == local.size() || rank[k] < rank[best]))
                best = k;
        if (best == local.size())
            break;
        rank[best] = kNone;
        const KxedgePAIR c = local[best];
        // From (1,0) at 0.2, (2,0) at 0.1 and (2,1) at 0.3 the pair (2,0) is taken and both others
        // fall. Record 1 is left over and goes out as a mark that points to 2.
        for (size_t k = 0; k < local.size(); ++k)
            if (local[k].i == c.i || local[k].j == c.i || local[k].i == c.j || local[k].j == c.j)
                rank[k] = kNone;
        out.push_back(c);
        left.erase(c.i);
        left.erase(c.j);
        lastChosen = c.i;
    }
    if (lastChosen < 0)
        return;
    // The losers go out as marks (measure -1) that the caller applies once every work item has
    // finished, so that no item writes a record another one reads.
    for (int32_t r : left)
        out.push_back({r, lastChosen, -1.0, 0, 0});
}

void KxstitchENGINE::ApplyCandidate(const KxedgePAIR& c)
{
    // A negative measure is the mark of a loser. It gets no partner but remembers the edge it
    // competed for, and the count makes RunPass answer false.
    if (c.measure < 0) {
        if (KxequvEDGE* r = equivEdges[size_t(c.i)].get()) {
            r->equivTo = c.j;
            ++nAmbiguous;
        }
        return;
    }
    RecordMatch(c.i, c.j, c.keepPcurves, c.sameDir);
}

// Pairs two records; the lower index survives and keeps the direction and the pcurve flag. A
// record that is gone or has a partner already is left alone, so an edge is not paired twice.
void KxstitchENGINE::RecordMatch(int32_t i, int32_t j, uint8_t keep, uint8_t sameDir)
{
    const int32_t lo = std::min(i, j), hi = std::max(i, j);
    KxequvEDGE* l = equivEdges[size_t(lo)].get();
    KxequvEDGE* h = equivEdges[size_t(hi)].get();
    if (!l || !h || l->partner || h->partner)
        return;
    l->partner = h;
    // The slot of the higher record is emptied below, so the lower one holds a reference to keep
    // it alive for Commit.
    l->partnerHold.reset(h);
    l->keepPcurves = keep;
    l->reversed = sameDir == 0 ? 1 : 0;
    h->partner = l;
    h->keepPcurves = keep;
    edgeParent[size_t(hi)] = lo;
    equivEdges[size_t(hi)].reset();
    // The matched edge leaves the groups at the survivor's ends, so that later passes do not offer
    // it again.
    if (l->startGrp >= 0 && vtxGroups[size_t(l->startGrp)])
        vtxGroups[size_t(l->startGrp)]->RemoveEdge(hi);
    if (l->endGrp >= 0 && vtxGroups[size_t(l->endGrp)])
        vtxGroups[size_t(l->endGrp)]->RemoveEdge(hi);
}

// Replaces stored record indices by those of the survivors: in the parent links, the marks of the
// losers and the groups' edge lists.
void KxstitchENGINE::ResolveEdgeGroups()
{
    for (size_t k = edgeParent.size(); k-- > 0;)
        if (edgeParent[k] != -1)
            edgeParent[k] = RootEdge(edgeParent[k]);
    for (auto& r : equivEdges)
        if (r && r->equivTo >= 0)
            r->equivTo = RootEdge(r->equivTo);
    for (auto& g : vtxGroups)
        if (g)
            for (int32_t& e : g->edges)
                e = RootEdge(e);
}

// ---------------------------------------------------------------------------
// Commit

void KxstitchENGINE::MergeVtxGroups()
{
    // A vertex whose one-sided edges all stay one-sided after the pass stays where it is:
    // merged, it would bring a side that finds no partner (a third face along a side that two
    // faces share) onto the sewn edge, and the mesh would use that side three times. 1: only
    // such edges end at the vertex, 2: one that is sewn does.
    std::unordered_map<const KxdbVERTEX*, int> ends;
    // Keeps the higher of the two values for a vertex, so one sewn edge outweighs others that stay
    // open. A new map entry starts at 0.
    auto note = [&ends](const KxequvEDGE* r, bool sewn) {
        if (!r || !r->edge)
            return;
        for (const KxdbVERTEX* v : {r->edge->StartVtx(), r->edge->EndVtx()}) {
            int& e = ends[v];
            e = std::max(e, sewn ? 2 : 1);
        }
    };
    for (const auto& r : equivEdges)
        if (r) {
            note(r.get(), r->partner != nullptr);
            note(r->partner, true); // the higher record of a pair has left the array
        }
    // A split edge counts as sewn as soon as one of its pieces has a partner, because it will be
    // cut and partly merged.
    for (const PIECES& entry : pieceMap) {
        bool any = false;
        for (const auto& p : entry.pieces)
            any = any || (p && p->partner);
        note(entry.whole.get(), any);
        for (const auto& p : entry.pieces)
            note(p.get(), any);
    }
    for (size_t k = vtxGroups.size(); k-- > 0;) {
        KxequvVTX* g = vtxGroups[k].get();
        if (!g || (g->vertices.size() <= 1 && g->extraPts.empty()))
            continue;
        std::vector<KxdbVERTEX*> kept;
        // Vertices that no record names stay in the group as well.
        for (KxdbVERTEX* v : g->vertices)
            if (const auto it = ends.find(v); it == ends.end() || it->second != 1)
                kept.push_back(v);
        // If none would be kept, the list stays as it is and the group is merged whole.
        if (!kept.empty())
            g->vertices = std::move(kept);
        if (g->vertices.size() <= 1 && g->extraPts.empty())
            continue;
        double c[3];
        // The mean is taken while the vertices are all still there; the survivor moves to it after
        // it has replaced the others.
        g->Centroid(c);
        KxrPTR<KxdbVERTEX> first(g->vertices[0]);
        for (size_t v = g->vertices.size(); v-- > 1;)
            if (g->vertices[v] != first.get())
                g->vertices[v]->ReplaceBy(first.get());
        g->vertices.resize(1);
        first->MovePt(c);
    }
}

// Cuts split edges, then merges each matched pair into one edge. It relies on MergeVtxGroups
// having run, since new cut vertices are replaced by the first vertex of their group.
void KxstitchENGINE::SewEdges(Kxtolerances& tol)
{
    // Split edges first: each whole edge with a matched piece is cut at its pieces' ends; the
    // pieces then stand for the new edges.
    std::unordered_map<const KxequvEDGE*, KxdbEDGE*> pieceEdge;
    for (auto& entry : pieceMap) {
        KxequvEDGE* w = entry.whole.get();
        std::vector<KxequvEDGE*> pieces;
        for (auto& p : entry.pieces)
            if (p->splitCrv)
                pieces.push_back(p.get());
        // Cutting needs at least two pieces and a whole edge that is still free and has a curve.
        if (pieces.size() < 2 || !w->edge || !w->edge->Crv() || !w->edge->FreeP())
            continue;
        const bool anyMatched =
            std::any_of(pieces.begin(), pieces.end(), [](KxequvEDGE* p) { return p->partner != nullptr; });
        if (!anyMatched)
            continue;
        // The pieces must follow the curve, as the cuts are read off in this order: pieces over 0
        // to 0.4 and 0.4 to 1 give the one cut 0.4.
        std::sort(pieces.begin(), pieces.end(), [](KxequvEDGE* a, KxequvEDGE* b) {
            return a->splitCrv->RangeStart() < b->splitCrv->RangeStart();
        });
        std::vector<double> cuts;
        std::vector<int32_t> grps;
        bool sound = true;
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            cuts.push_back(pieces[k]->splitCrv->RangeEnd());
            const int32_t g = pieces[k]->endGrp;
            if (g < 0 || !vtxGroups[size_t(g)])
                sound = false; // a cut without its vertex group is left alone
            grps.push_back(g);
        }
        if (!sound)
            continue;
        std::vector<KxdbVERTEX*> newV;
        std::vector<KxdbEDGE*> newE;
        // The record has a bare pointer, so this reference keeps the old edge alive while it is
        // split.
        KxrPTR<KxdbEDGE> hold(w->edge);
        // Piece k is matched to new edge k, which makes sense only if the counts agree; otherwise
        // the pieces get no edges and their pairs are skipped below.
        if (!w->edge->SplitAtParams(cuts, model, tol, &newV, &newE) || newE.size() != pieces.size() ||
            newV.size() != cuts.size())
            continue;
        for (size_t k = 0; k < pieces.size(); ++k)
            pieceEdge[pieces[k]] = newE[k];
        for (size_t k = 0; k < newV.size(); ++k) {
            KxdbVERTEX* rep = vtxGroups[size_t(grps[k])]->vertices[0];
            if (newV[k] != rep) {
                newV[k]->ReplaceBy(rep);
                rep->MovePt(rep->Point());
            }
        }
    }
    // Gives the model edge of a record. For a piece that is the edge cut for it, or null if the
    // cut was not made.
    auto edgeOf = [&](const KxequvEDGE* r) -> KxdbEDGE* {
        if (!r->splitCrv)
            return r->edge;
        auto it = pieceEdge.find(r);
        return it == pieceEdge.end() ? nullptr : it->second;
    };
    std::vector<KxequvEDGE*> lower;
    // The higher record of a pair has lost its slot, so walking the array meets the pair once, at
    // its lower record.
    for (size_t k = equivEdges.size(); k-- > 0;)
        if (equivEdges[k] && equivEdges[k]->partner && equivEdges[k]->reversed != -1)
            lower.push_back(equivEdges[k].get());
    // How many uses name each edge of the bodies: a merge never makes an edge of more than two.
    std::unordered_map<const KxdbEDGE*, int> uses;
    for (KxdbBODY* b : bodies)
        if (b) {
            KxtopoWALK walk(*b);
            while (KxdbEDGEuse* eu = walk.NextEu())
                if (!eu->DegenerateP() && eu->GetEdge())
                    ++uses[eu->GetEdge()];
        }
    for (KxequvEDGE* e : lower) {
        KxdbEDGE* ee = edgeOf(e);
        KxdbEDGE* pe = edgeOf(e->partner);
        // Earlier merges may have changed these edges, so they are tested again: they must be two
        // different edges, both still free, with no more than two uses together.
        if (!ee || !pe || ee == pe || !ee->FreeP() || !pe->FreeP() || uses[ee] + uses[pe] > 2)
            continue;
        // Kept pcurves are those of a seam pair. A piece cannot keep them, as its edge was newly
        // cut.
        const bool keep = e->keepPcurves && !e->splitCrv && !e->partner->splitCrv;
        // The pcurves the moving use drops stay at hand, should its new ones not be made.
        if (KxdbEDGEuse* u = pe->RepEu(); u && !keep && u->HasPcurvesP()) {
            auto& former = formerPcurves[u];
            // The map is keyed by the bare pointer; the reference stored with it keeps that use
            // alive.
            former.first.reset(u);
            former.second.clear();
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(u->Pcurves());
            while (KxgeomBSPLcrv* c = it.NextItem())
                former.second.push_back(KxMakeRef<KxgeomBSPLcrv>(*c));
        }
        pe->MergeInto(e->reversed == 1, ee, keep);
        ++nSewn;
        // The count moves along with the uses: after a merge of 1 and 1 the edge stands at 2, and
        // a third edge would make 3 and is refused.
        uses[ee] += uses[pe];
        uses[pe] = 0;
    }
}

// Puts back the pcurves that SewEdges saved for this use; false when none were saved. Copies are
// added, so the saved ones remain for a second call on the same use.
bool KxstitchENGINE::RestoreFormerPcurves(KxdbEDGEuse* eu)
{
    auto it = formerPcurves.find(eu);
    if (it == formerPcurves.end() || it->second.second.empty())
        return false;
    eu->FreePcurves();
    for (const KxrPTR<KxgeomBSPLcrv>& c : it->second.second)
        eu->AddPcurve(KxMakeRef<KxgeomBSPLcrv>(*c).get());
    eu->ReparamPcurves();
    return true;
}

void KxstitchENGINE::DeleteFromModel(KxdbTOPent* e)
{
    // Leaving the group could drop the last reference, so one is held until the model has deleted
    // the entity too.
    KxrPTR<KxdbTOPent> hold(e);
    if (group)
        group->RemoveEnt(e);
    if (model)
        model->DeleteEnt(e);
}

// Hands the body's colour on to its faces without overwriting theirs. A colour set for the path
// comes first; where there is one, the body's own colour is not passed on.
void KxstitchENGINE::PushBodyColor(KxdbBODY* b)
{
    Kxcolor* own = b->OwnColor();
    Kxcolor* pathColor = path ? b->GetPathColor(path) : nullptr;
    for (KxdbFACE* f : KxBodyFaces(*b)) {
        if (pathColor) {
            if (!KxGetPathList(f, KxAttrColorPath))
                KxSetEntPathColor(f, path, pathColor);
        } else if (own && !f->OwnColor() && !(path && KxGetPathList(f, KxAttrColorPath))) {
            f->SetColor(own);
        }
    }
}

// Gathers faces connected by sewn edges into one shell, removes bodies that were emptied by this,
// and settles which of the made bodies enter the model.
void KxstitchENGINE::JoinBodies()
{
    std::unordered_set<KxdbFACE*> visited;
    std::unordered_set<KxdbBODY*> marked;
    auto takeFace = [&](KxdbSHELL* current, KxdbEDGEuse* e, KxdbEDGEuse* f) {
        KxdbFACE* face = f->GetFace();
        if (KxdbBODY* fb = face->GetBody())
            marked.insert(fb);
        const int se = e->FaceSense(), sf = f->FaceSense();
        // Across a shared edge the two uses should run in opposite senses; equal ones mean that
        // the new face is turned the other way, so it is flipped before it joins.
        if (se == sf)
            face->SwapUV();
        // Between leaving the old shell and entering the new one, this may be the only reference
        // to the face.
        KxrPTR<KxdbFACE> hold(face);
        if (KxdbSHELL* old = face->GetShell())
            old->RemoveFace(face);
        current->AddFace(face, false);
    };
    // Walks from the first face of each shell over partner uses and pulls each newly met face into
    // that shell. The visited set spans all bodies, so a face is neither moved nor flipped a
    // second time.
    auto fill = [&](KxdbBODY* p) {
        marked.insert(p);
        std::vector<KxdbSHELL*> shells;
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(p->Shells());
        while (KxdbSHELL* s = it.NextItem())
            shells.push_back(s);
        for (KxdbSHELL* s : shells) {
            // A shell may have been emptied by an earlier walk.
            if (s->Faces().EmptyP())
                continue;
            std::vector<KxdbFACE*> stack{s->Faces().Head()->item};
            visited.insert(stack.back());
            while (!stack.empty()) {
                KxdbFACE* f = stack.back();
                stack.pop_back();
                // The uses are listed first, because taking a neighbour over changes shells and
                // may flip faces during the round.
                std::vector<KxdbEDGEuse*> uses;
                KxtopoWALK w(*f);
                while (KxdbEDGEuse* eu = w.NextEu())
                    uses.push_back(eu);
                for (KxdbEDGEuse* eu : uses) {
                    KxdbEDGEuse* pt = eu->GetPartner();
                    if (!pt || !pt->GetFace() || visited.count(pt->GetFace()))
                        continue;
                    if (pt->GetFace()->GetShell() != s)
                        takeFace(s, eu, pt);
                    visited.insert(pt->GetFace());
                    stack.push_back(pt->GetFace());
                }
            }
        }
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        KxdbBODY* p = bodies[i];
        if (!p)
            continue;
        fill(p);
        for (size_t j = i + 1; j < bodies.size(); ++j) {
            KxdbBODY* q = bodies[j];
            if (!q || !marked.count(q))
                continue;
            // A body that still holds faces (a part not reached from this one) stays.
            if (q->FaceCount() > 0) {
                // Unmarked, it can be marked again by a later walk, and it gets its own turn in
                // the outer loop.
                marked.erase(q);
                continue;
            }
            PushBodyColor(q);
            KxdbTOPent* gone = q;
            // For a body made here the model knows the source surface, not the body, so it is the
            // surface that gets deleted.
            const int32_t k = MadeIndex(q);
            if (k >= 0) {
                gone = srcSurfaces[size_t(k)];
                srcSurfaces[size_t(k)] = nullptr;
                bodies[j] = nullptr;
                madeBodies[size_t(k)].reset();
            } else {
                bodies[j] = nullptr;
            }
            if (gone)
                DeleteFromModel(gone);
        }
    }
    // Settles the made bodies that are left. One with a single face joined nothing and is dropped,
    // and its source surface stays. A larger one enters the group or the model, and its source
    // surface is deleted.
    for (size_t i = 0; i < bodies.size(); ++i) {
        KxdbBODY* p = bodies[i];
        if (!p)
            continue;
        const int32_t k = MadeIndex(p);
        if (k < 0)
            continue;
        if (p->SingleFace()) {
            bodies[i] = nullptr;
            madeBodies[size_t(k)].reset();
        } else {
            if (group)
                group->AddEnt(p);
            else if (model)
                model->ReinsertEnt(p);
            // Holds the body while madeBodies lets go of it; afterwards bodies keeps no more than
            // a bare pointer.
            KxrPTR<KxdbBODY> hold(p);
            madeBodies[size_t(k)].reset();
            if (KxdbTOPbsplSRF* s = srcSurfaces[size_t(k)]) {
                srcSurfaces[size_t(k)] = nullptr;
                DeleteFromModel(s);
            }
        }
    }
}

// Makes pcurves for the uses that lost theirs in sewing and closes the gaps this leaves in the
// loop. Where that fails, the saved pcurves are tried; if they do not help either, the face is
// marked bad and reported.
void KxstitchENGINE::RepairLoops(Kxtolerances& tol)
{
    for (KxdbBODY* b : bodies) {
        if (!b)
            continue;
        KxtopoWALK walk(*b);
        std::vector<KxdbLOOP*> loops;
        while (KxdbLOOP* l = walk.NextLoop())
            loops.push_back(l);
        for (KxdbLOOP* loop : loops) {
            KxdbFACE* f = loop->GetFace();
            KxgeomBSPLsrf* srf = f ? f->GetSurface() : nullptr;
            if (!f || !srf || f->bad || f->tiny)
                continue;
            // Both scopes end with this loop's turn, so the tolerances fitted to one surface do
            // not carry over to the next.
            KxtolSIZEscope size(tol, std::max(tol.ComputationalAccuracy, srf->CtlptBoxSize()));
            KxtolPARAMscope range(tol, srf->MaxParamRange());
            const double l = loop->CrvBoxSize();
            bool lacked = false;
            std::vector<KxdbEDGEuse*> uses;
            KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
            while (KxdbEDGEuse* eu = it.NextItem())
                uses.push_back(eu);
            // Only the joints next to a pcurve made here move.
            std::vector<bool> made(uses.size(), false);
            std::vector<KxdbEDGEuse*> remade;
            for (size_t i = 0; i < uses.size(); ++i) {
                KxdbEDGEuse* eu = uses[i];
                if (eu->DegenerateP() || eu->HasPcurvesP())
                    continue;
                lacked = true;
                made[i] = true;
                remade.push_back(eu);
                // A use without a new pcurve can still go on with its former ones; the face is
                // given up if there are none.
                if (eu->MakePcurve(l, tol) != 0 && !RestoreFormerPcurves(eu))
                    f->bad = 1;
            }
            if (lacked && !f->bad) {
                loop->FreePspaceChain();
                if (!KxCloseFlaggedGaps(loop, tol, made)) {
                    // The boundary the face had, on the sewn edges, before it is given up.
                    bool restored = false;
                    // The call stands first in the condition so that each remade use is restored,
                    // even after one has succeeded.
                    for (KxdbEDGEuse* eu : remade)
                        restored = RestoreFormerPcurves(eu) || restored;
                    loop->FreePspaceChain();
                    if (!restored || !KxCloseFlaggedGaps(loop, tol, made))
                        f->bad = 1;
                }
            }
            // A face is never dropped without a word.
            if (f->bad)
                KxGetMsgStream()
                    .PutWarningTag()
                    .PutText("A stitched face has no valid boundary and is not shown: ")
                    .PutEntity(f)
                    .EndLine();
        }
    }
    // The saved pcurves are needed up to this point. After a strict Commit without repair they
    // last until Finish comes here.
    formerPcurves.clear();
}

void KxstitchENGINE::CloseBodies()
{
    for (KxdbBODY* b : bodies) {
        if (!b)
            continue;
        b->ClearCaches();
        if (b->kind == KxdbBODY::kClosed)
            continue;
        int32_t freeCount = 0;
        const int32_t edges = b->CountEdges(freeCount);
        // Without a free edge the body encloses a volume, so it and its shells become closed
        // before the faces are oriented. The kind is set again afterwards, so the outcome does not
        // depend on what OrientFaces does to it.
        if (freeCount == 0) {
            b->kind = KxdbBODY::kClosed;
            KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(b->Shells());
            while (KxdbSHELL* s = it.NextItem())
                s->kind = KxdbSHELL::kClosed;
            b->OrientFaces(model);
            b->kind = KxdbBODY::kClosed;
        } else if (b->FaceCount() > 1 && 0.3 * edges > freeCount) {
            // An open body is oriented when fewer than 30 percent of its edges are free: 20 of 100
            // will do, 40 will not. Its kind is saved and put back.
            const int32_t kind = b->kind;
            b->OrientFaces(model);
            b->kind = kind;
        }
    }
}

// Carries the matches into the model. The order matters: edges merge onto vertices already joined,
// bodies join over sewn edges, and loops are repaired on the final faces.
void KxstitchENGINE::Commit(bool repair, Kxtolerances& tol)
{
    MergeVtxGroups();
    SewEdges(tol);
    if (!tryMode) {
        JoinBodies();
        // A strict commit may leave the repair out; Finish then does it.
        if (!strict || repair)
            RepairLoops(tol);
    }
    // Strict mode clears the caches and stops short of closing bodies, which Finish does as well.
    if (strict) {
        for (KxdbBODY* b : bodies)
            if (b)
                b->ClearCaches();
        return;
    }
    CloseBodies();
}

// Completes a strict Commit: loops first, so that the bodies are judged and oriented with their
// boundaries repaired.
void KxstitchENGINE::Finish(Kxtolerances& tol)
{
    RepairLoops(tol);
    CloseBodies();
}
