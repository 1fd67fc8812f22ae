// The stitching engine's splitting of edges at the vertices of other edges that lie on them, and the
// rejoining of the pieces.
#include "stitch/KxstitchENGINE.h"
#include "stitch/KxstitchENGINEint.h"

using kxstitch::CrvPoint;
using kxstitch::DistSq;
using kxstitch::RunItems;

// ---------------------------------------------------------------------------
// Splitting at vertices that lie on edges

double KxstitchENGINE::VtxOnEdgeParam(const KxequvVTX& g, const KxequvEDGE& r, Kxtolerances& tol) const
{
    // Tests the group's centroid, not its single vertices, against the curve. The control point
    // box encloses the curve, so a centroid outside it by more than the tolerance is rejected
    // without the costly projection. Since 0 can be a valid parameter, kNone stands for no hit.
    const KxgeomBSPLcrv* c = r.GetCrv();
    if (!c)
        return kNone;
    double p[3];
    g.Centroid(p);
    KxgeomBOX box = c->GetCtlptBox(false);
    if (KxBoxOutsideP(box, p, vtxTol))
        return kNone;
    double t = 0.0, q[3], d = 0.0;
    if (KxProjectPtToCrv(*c, p, t, q, d, tol) != 0 || DistSq(p, q) > vtxTolSq)
        return kNone;
    return t;
}

// Cuts in two stages: repeated local searches that follow the pieces just made, then one search
// over the groups that hold a one-sided record. In strict mode a bad status ends the work between
// searches.
void KxstitchENGINE::SplitAtVertices(Kxtolerances& tol)
{
    auto oneSided = [this]() {
        std::vector<int32_t> recs;
        for (size_t k = equivEdges.size(); k-- > 0;)
            if (equivEdges[k] && equivEdges[k]->OneSidedP())
                recs.push_back(int32_t(k));
        return recs;
    };
    // First the groups one edge away, again for what each round produced (a bounded number of
    // rounds), then every group that holds a one-sided record.
    std::vector<int32_t> work;
    // Unless useSingleVtx is set, the first round takes only records with an end group that has
    // already gathered a second vertex or an extra point.
    for (int32_t ri : oneSided()) {
        const KxequvEDGE& r = *equivEdges[size_t(ri)];
        auto busy = [this](int32_t g) {
            return g >= 0 && vtxGroups[size_t(g)] &&
                   (vtxGroups[size_t(g)]->vertices.size() > 1 || !vtxGroups[size_t(g)]->extraPts.empty());
        };
        if (useSingleVtx || busy(r.startGrp) || busy(r.endGrp))
            work.push_back(ri);
    }
    for (int round = 0; !work.empty() && round < 100 && !BadP(); ++round) {
        // Records are only appended, so the indices from this size on are exactly those the round
        // produced. With 40 records before and 43 after, the next round looks at 40 to 42, less
        // those already paired or merged into another.
        const size_t before = equivEdges.size();
        SearchHits(work, true, tol);
        work.clear();
        for (size_t k = before; k < equivEdges.size(); ++k)
            if (equivEdges[k] && equivEdges[k]->OneSidedP() && edgeParent[k] < 0)
                work.push_back(int32_t(k));
    }
    if (!BadP())
        SearchHits(oneSided(), false, tol);
}

// Finds the vertex groups that lie on the given records and passes them on for cutting. With near
// set, the candidates are the far ends of one-sided edges that share an end group with the record;
// otherwise they are the groups with a one-sided record, less those near the record or on its
// face. The search only reads the records and groups; changes wait until the items are done.
void KxstitchENGINE::SearchHits(const std::vector<int32_t>& recs, bool near, Kxtolerances& tol)
{
    std::vector<int32_t> cand;
    if (!near) {
        for (size_t g = vtxGroups.size(); g-- > 0;) {
            if (!vtxGroups[g])
                continue;
            for (int32_t ri : vtxGroups[g]->edges)
                if (equivEdges[size_t(ri)] && equivEdges[size_t(ri)]->OneSidedP()) {
                    cand.push_back(int32_t(g));
                    break;
                }
        }
        if (cand.empty())
            return;
        std::sort(cand.begin(), cand.end());
        pool->SetParallel(cand.size() > 200);
    } else {
        pool->SetParallel(recs.size() > 500);
    }
    // One slot per record lets the items run in parallel without a lock and keeps the order of the
    // hits independent of the scheduling.
    std::vector<std::vector<HIT>> hitsOf(recs.size());
    if (ParallelFor(recs.size()))
        ShareCurves();
    RunItems(pool.get(), ParallelFor(recs.size()), recs.size(), [&](size_t k, Kxtolerances& t) {
        const KxequvEDGE& r = *equivEdges[size_t(recs[k])];
        const KxgeomBSPLcrv* c = r.GetCrv();
        if (!c)
            return;
        std::set<int32_t> nearSet, excluded;
        for (int32_t end : {r.startGrp, r.endGrp}) {
            if (end < 0 || !vtxGroups[size_t(end)])
                continue;
            excluded.insert(end);
            for (int32_t oi : vtxGroups[size_t(end)]->edges) {
                const KxequvEDGE* o = equivEdges[size_t(oi)].get();
                if (!o || !o->OneSidedP() || o == &r)
                    continue;
                const int32_t far = o->startGrp == end ? o->endGrp : o->startGrp;
                if (far < 0)
                    continue;
                // The far end is excluded from the wide search even if the neighbour is on the
                // same face, but becomes a near candidate only if it is on another face.
                excluded.insert(far);
                if (o->Face() != r.Face())
                    nearSet.insert(far);
            }
        }
        if (near) {
            // A neighbour that runs between the same two groups as the record has the record's
            // other end as its far end, which is no place to cut.
            nearSet.erase(r.startGrp);
            nearSet.erase(r.endGrp);
            for (int32_t g : nearSet) {
                const double x = VtxOnEdgeParam(*vtxGroups[size_t(g)], r, t);
                if (x != kNone)
                    hitsOf[k].push_back({g, x});
            }
            return;
        }
        KxgeomBOX box = c->GetCtlptBox(false);
        for (int32_t g : cand) {
            const KxequvVTX& grp = *vtxGroups[size_t(g)];
            // A coarse test on the first vertex alone. Its margin is wider than the tolerance
            // because that vertex may lie away from the centroid, which VtxOnEdgeParam tests
            // exactly.
            if (KxBoxOutsideP(box, grp.vertices[0]->Point(), 3.0 * vtxTol) || excluded.count(g))
                continue;
            // A group that touches an edge of the record's own face, directly or through a paired
            // record, is not used to cut it.
            bool onFace = false;
            for (int32_t oi : grp.edges) {
                const KxequvEDGE* o = equivEdges[size_t(oi)].get();
                if (o && (o->Face() == r.Face() || (o->partner && o->partner->Face() == r.Face())))
                    onFace = true;
            }
            if (onFace)
                continue;
            const double x = VtxOnEdgeParam(grp, r, t);
            if (x != kNone)
                hitsOf[k].push_back({g, x});
        }
    });
    HITS hits;
    for (size_t k = 0; k < recs.size(); ++k)
        if (!hitsOf[k].empty())
            hits.emplace_back(recs[k], std::move(hitsOf[k]));
    ApplyVtxOnEdgeHits(hits, tol);
}

// Returns the piece list of the whole edge behind r, making an entry if there is none. If r is
// itself a piece, it leaves the list, because its parts are about to replace it; the caller must
// hold its own reference. The returned reference is valid only until another entry is added to
// pieceMap.
std::vector<KxrPTR<KxequvEDGE>>& KxstitchENGINE::PieceList(KxequvEDGE* r)
{
    KxequvEDGE* key = r->wholeRec ? r->wholeRec : r;
    auto it = pieceIndex.find(key);
    if (it == pieceIndex.end()) {
        pieceIndex.emplace(key, pieceMap.size());
        pieceMap.push_back({KxrPTR<KxequvEDGE>(key), {}});
        return pieceMap.back().pieces;
    }
    auto& list = pieceMap[it->second].pieces;
    if (r != key)
        std::erase_if(list, [r](const KxrPTR<KxequvEDGE>& p) { return p.get() == r; });
    return list;
}

// Keeps edgeParent as long as equivEdges, with -1 for a record that is its own root. Groups refer
// to records by index, so slots are emptied later but not removed.
int32_t KxstitchENGINE::AppendRec(KxrPTR<KxequvEDGE> rec)
{
    const auto i = int32_t(equivEdges.size());
    equivEdges.push_back(std::move(rec));
    edgeParent.push_back(-1);
    return i;
}

// Cuts each hit record at its usable hits, replaces it by the pieces, then tries to pair pieces
// that run between the same groups. Hits too close to each other or to an end are marked and not
// cut at. Example with tolerance 0.01 on a straight edge of length 10: hits at 3, 3.015 and 7 mark
// the first two, as they are less than 0.02 apart, so the pieces are 0 to 7 and 7 to 10.
void KxstitchENGINE::ApplyVtxOnEdgeHits(HITS& hits, Kxtolerances& tol)
{
    if (hits.empty())
        return;
    const double ptol = 200.0 * tol.SameKnotTolerance;
    std::set<std::pair<int32_t, int32_t>> grpPairs;
    for (size_t h = hits.size(); h-- > 0;) {
        const int32_t ri = hits[h].first;
        std::vector<HIT>& list = hits[h].second;
        KxrPTR<KxequvEDGE> r = equivEdges[size_t(ri)];
        if (!r)
            continue;
        if (list.size() > 20) {
            status |= kFlagManyHits;
            if (strict)
                return;
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const HIT& a, const HIT& b) { return a.param < b.param; });
        KxrPTR<KxgeomBSPLcrv> c(r->GetCrv());
        const double c0 = c->RangeStart(), c1 = c->RangeEnd();
        std::vector<uint8_t> marked(list.size(), 0);
        double prevT = c0, prevP[3], endP[3];
        CrvPoint(*c, c0, prevP);
        CrvPoint(*c, c1, endP);
        // Each hit is compared with the one before it, marked or not, and the first with the
        // curve's start. Closeness counts in the parameter or in space, where the limit is twice
        // the vertex tolerance.
        for (size_t k = 0; k < list.size(); ++k) {
            double p[3];
            CrvPoint(*c, list[k].param, p);
            if (std::fabs(list[k].param - prevT) < ptol || DistSq(p, prevP) < 4.0 * vtxTolSq) {
                marked[k] = 1;
                if (k > 0)
                    marked[k - 1] = 1;
            }
            prevT = list[k].param;
            std::copy(p, p + 3, prevP);
        }
        if (!list.empty() &&
            (std::fabs(c1 - list.back().param) < ptol || DistSq(prevP, endP) < 4.0 * vtxTolSq))
            marked.back() = 1;
        // A lone usable hit between two marked ones is given up too: marks 1, 0, 1 become 1, 1, 1,
        // and the edge stays whole.
        for (size_t k = 1; k + 1 < list.size(); ++k)
            if (marked[k - 1] && marked[k + 1])
                marked[k] = 1;
        if (std::all_of(marked.begin(), marked.end(), [](uint8_t m) { return m != 0; }))
            continue;
        auto& pieces = PieceList(r.get());
        KxequvEDGE* whole = r->wholeRec ? r->wholeRec : r.get();
        double runT = c0;
        int32_t runG = r->startGrp;
        bool prevMarked = false;
        // Makes the piece from runT to t1. The run position advances only on success, so if no
        // curve comes back the next piece starts from the same place and covers this stretch as
        // well.
        auto make = [&](double t1, int32_t g, bool extra, bool listed) {
            KxrPTR<KxgeomBSPLcrv> sub = c->SubCrv(runT, t1);
            if (!sub)
                return;
            KxrPTR<KxequvEDGE> q(new KxequvEDGE(r->edge));
            q->SetSplitCrv(sub.get());
            q->wholeRec = whole;
            q->startGrp = runG;
            q->endGrp = g;
            const int32_t qi = AppendRec(q);
            pieces.push_back(q);
            // The cut point joins the group as an extra point, so it counts in the group's size.
            // The last piece passes false because it ends at a vertex the edge already had.
            if (extra && g >= 0) {
                KxequvVTX& grp = *vtxGroups[size_t(g)];
                if (grp.PointCount() > 10)
                    status |= kFlagBigGroup;
                double e[3];
                sub->EndPt(e);
                grp.extraPts.insert(grp.extraPts.end(), e, e + 3);
            }
            AddRecEdge(g, qi);
            if (runG != g)
                AddRecEdge(runG, qi);
            // A piece that passes over a marked hit is not offered for pairing here. In the
            // example above only the groups of 7 and the edge's end are listed. Ordering the two
            // indices makes the set hold each pair once, whichever way the piece runs.
            if (listed && g >= 0 && runG >= 0 && g != runG)
                grpPairs.emplace(std::min(g, runG), std::max(g, runG));
            runT = t1;
            runG = g;
        };
        for (size_t k = 0; k < list.size(); ++k) {
            if (marked[k]) {
                prevMarked = true;
                continue;
            }
            make(list[k].param, list[k].grp, true, !prevMarked);
            prevMarked = false;
        }
        // A closed edge has no end group, so its last piece returns to the start group.
        make(c1, r->endGrp >= 0 ? r->endGrp : r->startGrp, false, !marked.back());
        for (int32_t end : {r->startGrp, r->endGrp})
            if (end >= 0 && vtxGroups[size_t(end)])
                vtxGroups[size_t(end)]->RemoveEdge(ri);
        // The slot is emptied, not erased, so the indices held by the groups stay valid.
        equivEdges[size_t(ri)].reset();
    }
    std::vector<KxedgePAIR> local;
    for (const auto& [g1, g2] : grpPairs) {
        std::vector<int32_t> recs;
        const KxequvVTX* a = vtxGroups[size_t(g1)].get();
        const KxequvVTX* b = vtxGroups[size_t(g2)].get();
        if (!a || !b)
            continue;
        // Takes the one-sided records listed in both groups, each once, which includes edges that
        // were never cut.
        for (size_t k = a->edges.size(); k-- > 0;) {
            const int32_t ri = a->edges[k];
            const KxequvEDGE* q = equivEdges[size_t(ri)].get();
            if (q && q->OneSidedP() && std::find(b->edges.begin(), b->edges.end(), ri) != b->edges.end() &&
                std::find(recs.begin(), recs.end(), ri) == recs.end())
                recs.push_back(ri);
        }
        MatchBetweenGroups(recs, g1, local, tol, false);
    }
    // Applied only after the candidates of every group pair are gathered, so that no search sees
    // the effect of an earlier match.
    for (const KxedgePAIR& c : local)
        ApplyCandidate(c);
}

// Takes a piece out of the records and its end groups; the piece list is left to the caller. A
// piece without an end group, or one not found from index nOneSided on, is left alone.
void KxstitchENGINE::DropPiece(KxequvEDGE* p, bool removeEndPt)
{
    int32_t idx = -1;
    for (size_t k = equivEdges.size(); k-- > size_t(nOneSided);)
        if (equivEdges[k].get() == p) {
            idx = int32_t(k);
            break;
        }
    if (idx < 0 || p->endGrp < 0)
        return;
    for (int32_t end : {p->startGrp, p->endGrp})
        if (end >= 0 && vtxGroups[size_t(end)])
            vtxGroups[size_t(end)]->RemoveEdge(idx);
    if (removeEndPt && p->splitCrv && vtxGroups[size_t(p->endGrp)]) {
        double e[3];
        p->splitCrv->EndPt(e);
        auto& pts = vtxGroups[size_t(p->endGrp)]->extraPts;
        // Removes one extra point at most, the last within 1e-8 of the piece's end (1e-16
        // squared), so a coincident point from another cut stays.
        for (size_t i = pts.size() / 3; i-- > 0;)
            if (DistSq(&pts[3 * i], e) < 1e-16) {
                pts.erase(pts.begin() + std::ptrdiff_t(3 * i), pts.begin() + std::ptrdiff_t(3 * i + 3));
                break;
            }
    }
    equivEdges[size_t(idx)].reset();
    ++nPiecesDropped;
}

// Replaces neighbouring unmatched pieces by one piece of the whole edge's curve. The run must be
// in curve order and the pieces must keep that curve's parameters: 0.2 to 0.5 and 0.5 to 0.8 give
// 0.2 to 0.8.
void KxstitchENGINE::MergePieceRun(KxequvEDGE* w, const std::vector<KxequvEDGE*>& run)
{
    if (run.empty() || !w->edge || !w->edge->Crv())
        return;
    const double t0 = run.front()->splitCrv->RangeStart();
    const double t1 = run.back()->splitCrv->RangeEnd();
    const int32_t g0 = run.front()->startGrp, g1 = run.back()->endGrp;
    // Only the inner cut points go; the end of the last piece still bounds the merged one.
    for (size_t k = 0; k < run.size(); ++k)
        DropPiece(run[k], k + 1 < run.size());
    KxrPTR<KxgeomBSPLcrv> sub = w->edge->Crv()->SubCrv(t0, t1);
    if (!sub)
        return;
    KxrPTR<KxequvEDGE> q(new KxequvEDGE(w->edge));
    q->SetSplitCrv(sub.get());
    q->wholeRec = w;
    q->startGrp = g0;
    // A run that returns to its start group becomes a closed record, marked by end group -1.
    q->endGrp = g1 == g0 ? -1 : g1;
    const int32_t qi = AppendRec(q);
    AddRecEdge(g0, qi);
    if (q->endGrp >= 0)
        AddRecEdge(g1, qi);
    auto& pieces = pieceMap[pieceIndex[w]].pieces;
    std::erase_if(pieces, [&run](const KxrPTR<KxequvEDGE>& p) {
        return std::find(run.begin(), run.end(), p.get()) != run.end();
    });
    pieces.push_back(q);
}

// Undoes cuts that led to no match: consecutive unmatched pieces are merged, and an edge with no
// matched piece gets its whole record back. It also keeps the piece counts.
void KxstitchENGINE::RejoinPieces()
{
    for (size_t e = 0; e < pieceMap.size(); ++e) {
        KxequvEDGE* w = pieceMap[e].whole.get();
        // A copy of the pointers, because merging edits the stored list during the walk. Pieces of
        // a merged run may be gone afterwards and are not read again.
        std::vector<KxequvEDGE*> pieces;
        for (auto& p : pieceMap[e].pieces)
            pieces.push_back(p.get());
        if (pieces.empty())
            continue;
        nPieces += int32_t(pieces.size());
        ++nSplit;
        if (std::all_of(pieces.begin(), pieces.end(), [](KxequvEDGE* p) { return p->partner != nullptr; })) {
            nPiecesLeft += int32_t(pieces.size());
            nPiecesMatched += int32_t(pieces.size());
            continue;
        }
        auto mid = [](KxequvEDGE* p) { return 0.5 * (p->splitCrv->RangeStart() + p->splitCrv->RangeEnd()); };
        // A piece that was cut again has its parts at the end of the list, so list order need not
        // be curve order.
        std::stable_sort(pieces.begin(), pieces.end(),
                         [&](KxequvEDGE* a, KxequvEDGE* b) { return mid(a) < mid(b); });
        std::vector<KxequvEDGE*> run;
        for (KxequvEDGE* p : pieces) {
            // A matched piece ends the run. For unmatched, unmatched, matched, unmatched, the
            // first two merge, giving 2 pieces left here, and the last adds 1 below: 3 left of 4.
            if (p->partner || p->equivTo >= 0) {
                ++nPiecesMatched;
                if (run.size() >= 2) {
                    MergePieceRun(w, run);
                    nPiecesLeft += 2;
                } else {
                    nPiecesLeft += int32_t(run.size()) + 1;
                }
                run.clear();
            } else {
                run.push_back(p);
            }
        }
        if (run.size() < 2)
            nPiecesLeft += int32_t(run.size());
        // The run spans all pieces only if none was matched. The whole record then returns under a
        // new index, and its groups must list it again because cutting had removed the old one.
        if (run.size() == pieces.size()) {
            for (size_t k = 0; k < pieces.size(); ++k)
                DropPiece(pieces[k], k + 1 < pieces.size());
            // Only the list is emptied; removing the entry would shift the positions stored in
            // pieceIndex.
            pieceMap[e].pieces.clear();
            const int32_t wi = AppendRec(KxrPTR<KxequvEDGE>(w));
            AddRecEdge(w->startGrp, wi);
            if (w->endGrp >= 0)
                AddRecEdge(w->endGrp, wi);
        } else if (run.size() >= 2) {
            MergePieceRun(w, run);
            ++nPiecesLeft;
        }
    }
}
