/*
 * Rebuilds closed chains of edge uses from a face's loops in the parameter rectangle of a surface
 * whose sides may be joined to each other or collapsed to a pole. Close turns the uses into
 * records with two ends, links ends that meet, sorts the others by the side they lie on, and lets
 * CloseByType start chains in an order that depends on the surface type. Follow runs through uses
 * until it reaches a side; WalkJoined and WalkCollapsed then carry the chain counter-clockwise
 * along it, adding seam edges and pole uses, until the chain meets its start.
 */
#include "import/KxloopCLOSER.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "import/KxloopREPAIR.h"

#include <algorithm>
#include <cmath>

// Corner i is where side i begins when the rectangle is walked counter-clockwise, so the higher of
// two neighbouring sides names their corner: sides 1 and 2 give 2. Sides 3 and 0 are the
// wrap-round pair and give 0. The order of the arguments does not matter, but the sides must be
// neighbours.
int KxCornerOfSides(int a, int b)
{
    if (a >= b)
        return a == 3 && b == 0 ? 0 : a;
    return a == 0 && b == 3 ? 0 : b;
}

namespace
{

constexpr int kJoined = KxsrfBDRYstat::SIDE_JOINED;
constexpr int kCollapsed = KxsrfBDRYstat::SIDE_COLLAPSED;
constexpr int kPartCollapsed = KxsrfBDRYstat::SIDE_PART_COLLAPSED;

// Partly and fully collapsed sides are walked alike; SurfaceType is where the two are told apart.
bool CollapsedStatusP(int s)
{
    return s == kCollapsed || s == kPartCollapsed;
}

// The coordinate a side fixes (0 u, 1 v) and the one it is walked along.
int FixedCoord(int side)
{
    return side == 0 || side == 2 ? 1 : 0;
}

// The sides go round the rectangle: 0 at the low v, 1 at the high u, 2 at the high v, 3 at the low
// u. Code that steps with (b + 1) % 4 relies on this order.
double SideValue(const KxgeomBSPLsrf& srf, int side)
{
    const int k = FixedCoord(side);
    return side == 0 || side == 3 ? srf.RangeStart(k) : srf.RangeEnd(k);
}

// +1 for sides walked with increasing parameter (0, 1), -1 for 2 and 3.
double WalkSign(int side)
{
    return side < 2 ? 1.0 : -1.0;
}

// Corners 0 to 3 are (low u, low v), (high u, low v), (high u, high v) and (low u, high v),
// matching KxCornerOfSides.
void CornerUv(const KxgeomBSPLsrf& srf, int corner, double* uv)
{
    uv[0] = corner == 1 || corner == 2 ? srf.RangeEnd(0) : srf.RangeStart(0);
    uv[1] = corner >= 2 ? srf.RangeEnd(1) : srf.RangeStart(1);
}

// The link is kept on both ends, so a chain can pass the joint in either direction.
void Link(KxclseEND& a, KxclseEND& b)
{
    a.linked = &b;
    b.linked = &a;
}

// The distance is squared: a tolerance compared with it must be squared too.
double Dist2(const double* p, const double* q)
{
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
}

} // namespace

// ---------------------------------------------------------------------------
// Records

KxclseEND& KxclseEU::StartEnd()
{
    // A degenerate use has no edge to give it a sense, so the reversed flag alone decides. For the
    // others, first belongs to the edge's start vertex: with sense 0 and not reversed the walk
    // enters by first, with sense 1 by second, and setting reversed swaps the two.
    if (eu->DegenerateP())
        return reversed ? second : first;
    return eu->Sense() == reversed ? first : second;
}

KxclseEND& KxclseEU::EndEnd()
{
    return &StartEnd() == &first ? second : first;
}

void KxclseEU::EndPoint(const KxclseEND& e, double* uv) const
{
    // The result does not depend on the reversed flag: reversing a record changes which end the
    // chain enters by, while the pcurve keeps its own direction. With sense 1 the use runs against
    // its edge, so first lies at the end of the pcurve.
    const bool atStart = (&e == &first) == (eu->Sense() != 1);
    if (atStart)
        eu->PcurveStartPt(uv);
    else
        eu->PcurveEndPt(uv);
}

KxdbVERTEX* KxclseEU::EndVertex(const KxclseEND& e) const
{
    // A degenerate use sits on one vertex, which therefore serves both ends.
    if (eu->DegenerateP())
        return eu->GetVertex();
    const KxdbEDGE* edge = eu->GetEdge();
    return &e == &first ? edge->StartVtx() : edge->EndVtx();
}

// ---------------------------------------------------------------------------
// The closer

KxloopCLOSER::KxloopCLOSER(const KxgeomBSPLsrf& srf, const int* sideStatus, KxnameTABLE* names, double tol3D,
                           const double* paramTol, double rangeTol)
    : srf_(srf), names_(names), tol3D_(tol3D), rangeTol_(rangeTol)
{
    // Status 0 marks a side that is an ordinary edge of the surface. One non-zero status makes the
    // surface special, and one joined side is enough for Collect to look for uses lying on sides.
    for (int s = 0; s < 4; ++s) {
        status_[s] = sideStatus[s];
        special_ = special_ || sideStatus[s] != 0;
        joined_ = joined_ || sideStatus[s] == kJoined;
    }
    paramTol_[0] = paramTol[0];
    paramTol_[1] = paramTol[1];
}

KxloopCLOSER::~KxloopCLOSER() = default;

// The pointers are borrowed: createdUses_ holds the references, and Reset drops them at the next
// Close.
std::vector<KxdbEDGEuse*> KxloopCLOSER::CreatedUses() const
{
    std::vector<KxdbEDGEuse*> out;
    for (const auto& eu : createdUses_)
        out.push_back(eu.get());
    return out;
}

// Chains, side lists and links hold addresses of records, so all of them are emptied together.
// Pcurves that an earlier run moved are not put back.
void KxloopCLOSER::Reset()
{
    chains_.clear();
    chain_ = nullptr;
    chainStart_ = nullptr;
    created_.clear();
    records_.clear();
    for (auto& a : sideEnds_)
        a.clear();
    sideRecords_.clear();
    freeEnds_.clear();
    sidesWalked_ = 0;
    createdUses_.clear();
    createdVertices_.clear();
}

int KxloopCLOSER::PtBdrySide(const double* uv, const double* tangent, double scale, int& second) const
{
    // The search stops at two hits, which means a corner. The base tolerance is ten parameter
    // tolerances in the fixed coordinate, widened by scale.
    int found[2] = {-1, -1}, n = 0;
    for (int s = 0; s < 4 && n < 2; ++s) {
        const int k = FixedCoord(s);
        if (std::fabs(uv[k] - SideValue(srf_, s)) <= 10.0 * scale * paramTol_[k])
            found[n++] = s;
    }
    second = -1;
    if (n < 2)
        return found[0];
    // A corner: the side the tangent runs along comes first.
    const int k0 = FixedCoord(found[0]);
    // A tangent runs along a side when its component in that side's fixed coordinate is the
    // smaller one. At corner 1 the hits are sides 0 and 1; a tangent of (1, 0.2) has |0.2| <= |1|
    // in v, so side 0 is returned and side 1 becomes second.
    const bool alongFirst = std::fabs(tangent[k0]) <= std::fabs(tangent[1 - k0]);
    second = alongFirst ? found[1] : found[0];
    return alongFirst ? found[0] : found[1];
}

void KxloopCLOSER::StoreSide(KxclseEND& end, const double* uv, const double* tangent, double scale,
                             const KxclseEU& rec)
{
    int second = -1;
    const int s = PtBdrySide(uv, tangent, scale, second);
    if (s < 0)
        return;
    // A use inside the rectangle keeps both sides of a corner. One that lies along a side takes
    // just the side of the other parity, the one it runs into: a use with direction 1 ending at
    // corner 1 gets side 0, not side 1.
    if (rec.direction < 0) {
        end.side = s;
        end.side2 = second;
    } else if (s % 2 != rec.direction) {
        end.side = s;
    } else if (second >= 0 && second % 2 != rec.direction) {
        end.side = second;
    }
}

// Moves two loose joint points onto a collapsed side and returns that side, or returns -1 and
// leaves them alone. Both must have the same nearest collapsed side, and each must be closer to it
// than to the other point and within 5% of the range.
int KxloopCLOSER::SnapPairToPole(double* P, double* Q) const
{
    if (!special_)
        return -1;
    auto nearest = [&](const double* X, double& d) {
        int best = -1;
        for (int s = 0; s < 4; ++s) {
            if (!CollapsedStatusP(status_[s]))
                continue;
            const double e = std::fabs(X[FixedCoord(s)] - SideValue(srf_, s));
            if (best < 0 || e < d) {
                best = s;
                d = e;
            }
        }
        return best;
    };
    double dp = 0.0, dq = 0.0;
    const int sp = nearest(P, dp), sq = nearest(Q, dq);
    if (sp < 0 || sp != sq)
        return -1;
    const int k = FixedCoord(sp);
    const double pq = std::sqrt(Dist2(P, Q));
    const double range = srf_.RangeEnd(k) - srf_.RangeStart(k);
    if (dp >= pq || dq >= pq || dp >= 0.05 * range || dq >= 0.05 * range)
        return -1;
    // With v from 0 to 1 and side 2 collapsed, P = (0.2, 0.97) and Q = (0.8, 0.98) are about 0.6
    // apart but 0.03 and 0.02 from the side, so both get v = 1 and the gap is left to be bridged
    // along the pole.
    P[k] = Q[k] = SideValue(srf_, sp);
    return sp;
}

// Settles the joint between each use and its successor, the last one being followed by the first.
// A joint ends up linked, assigned to sides for the later walk, or both. The records are not yet
// reversed here, so EndEnd and StartEnd follow the uses' own sense.
void KxloopCLOSER::LinkLoopJoints(size_t from, size_t to)
{
    const size_t n = to - from;
    for (size_t i = 0; i < n; ++i) {
        KxclseEU& A = records_[from + i];
        KxclseEU& B = records_[from + (i + 1) % n];
        KxclseEND& leave = A.EndEnd();
        KxclseEND& entry = B.StartEnd();
        double P[2], Q[2], ta[2], tb[2];
        A.eu->PcurveEndPt(P);
        B.eu->PcurveStartPt(Q);
        KxEuEndTangent(*A.eu, true, ta);
        KxEuEndTangent(*B.eu, false, tb);
        // The limit applies to the squared distance, so points up to about 0.003 apart in
        // parameter space count as meeting.
        const bool near = Dist2(P, Q) < 1e-5;
        // Moves both pcurve ends to the midpoint so that they agree exactly. This changes the
        // model's own uses, not copies.
        auto meet = [&]() {
            const double mid[2] = {0.5 * (P[0] + Q[0]), 0.5 * (P[1] + Q[1])};
            A.eu->SetPcurveEndPt(mid);
            B.eu->SetPcurveStartPt(mid);
            Link(leave, entry);
        };
        if (A.direction < 0 && B.direction < 0) {
            if (near) {
                meet();
                continue;
            }
            int sp2 = -1, sq2 = -1;
            const int sp = PtBdrySide(P, ta, 1.0, sp2);
            const int sq = PtBdrySide(Q, tb, 1.0, sq2);
            // At least one of the points is on no side, so the gap cannot be a seam crossing. It
            // is either a jump across a pole or is closed by force at the midpoint, however wide
            // it is.
            if (sp < 0 || sq < 0) {
                const int pole = SnapPairToPole(P, Q);
                if (pole < 0) {
                    meet();
                } else {
                    A.eu->SetPcurveEndPt(P);
                    B.eu->SetPcurveStartPt(Q);
                    // The ends stay unlinked on purpose: WalkCollapsed joins them with a pole use
                    // when the chain arrives here.
                    leave.side = entry.side = pole;
                }
                continue;
            }
            leave.side = sp;
            leave.side2 = sp2;
            entry.side = sq;
            entry.side2 = sq2;
            continue;
        }
        // Next to a use that lies on a side the search is 2.5 times wider. Sides are stored even
        // when the ends meet, because the start rules look for ends in the side lists.
        StoreSide(leave, P, ta, B.direction >= 0 ? 2.5 : 1.0, A);
        StoreSide(entry, Q, tb, A.direction >= 0 ? 2.5 : 1.0, B);
        if (near)
            meet();
    }
}

void KxloopCLOSER::Collect(const std::vector<KxdbLOOP*>& loops)
{
    for (KxdbLOOP* loop : loops) {
        if (loop->GetFace() && loop->GetFace()->bad)
            continue;
        // Joints are linked per loop, so the loop's records must form one contiguous run starting
        // here.
        const size_t from = records_.size();
        for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
            KxclseEU& rec = records_.emplace_back();
            rec.eu = eu;
            // Ends point back to their record and are linked across records, so records_ has to
            // keep its elements in place as it grows.
            rec.first.owner = rec.second.owner = &rec;
            if (joined_ && !eu->DegenerateP()) {
                // A use on a seam or pole side is part of the crossing there; one on a side
                // that is the surface's own edge is a boundary like any other.
                const int s = eu->SrfBdrySide(rangeTol_);
                // The parity is the direction the use runs in: 0 for sides 0 and 2, along u, and 1
                // for sides 1 and 3, along v. A use that stays negative is treated as lying inside
                // the rectangle.
                if (s >= 0 && (status_[s] == kJoined || CollapsedStatusP(status_[s])))
                    rec.direction = s % 2;
            }
        }
        if (records_.size() > from)
            LinkLoopJoints(from, records_.size());
    }
}

double KxloopCLOSER::WalkCoord(int b, const KxclseEND& e) const
{
    double uv[2];
    e.owner->EndPoint(e, uv);
    return WalkSign(b) * uv[1 - FixedCoord(b)];
}

// Fills the lists the walks start from: ends by side, ends with neither side nor link, and records
// lying along sides. The records are taken last to first, and the stable sort keeps that order
// among ends at the same coordinate.
void KxloopCLOSER::SortEnds()
{
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        KxclseEU& rec = *it;
        KxclseEND* ends[2] = {&rec.StartEnd(), &rec.EndEnd()};
        if (rec.direction < 0) {
            for (KxclseEND* e : ends) {
                if (e->side >= 0)
                    sideEnds_[e->side].push_back(e);
                else if (!e->linked)
                    freeEnds_.push_back(e);
                // An end in a corner is listed under both of its sides, so it can be found from
                // either.
                if (e->side2 >= 0)
                    sideEnds_[e->side2].push_back(e);
            }
        } else {
            sideRecords_.push_back(&rec);
            for (KxclseEND* e : ends)
                if (e->side >= 0)
                    sideEnds_[e->side].push_back(e);
        }
    }
    for (int b = 0; b < 4; ++b)
        std::stable_sort(
            sideEnds_[b].begin(), sideEnds_[b].end(),
            [&](const KxclseEND* x, const KxclseEND* y) { return WalkCoord(b, *x) < WalkCoord(b, *y); });
}

// True when the loops need no side walk at all: no end on a side, no free end and no use along a
// side. It reads the lists SortEnds fills.
bool KxloopCLOSER::AllLinkedP() const
{
    for (const auto& a : sideEnds_)
        if (!a.empty())
            return false;
    if (!freeEnds_.empty())
        return false;
    return std::none_of(records_.begin(), records_.end(), [](const KxclseEU& r) { return r.direction >= 0; });
}

int KxloopCLOSER::SurfaceType(int& joinedDir, int& collapsedSide) const
{
    // Joined sides come in opposite pairs, so looking at sides 2 and 3 counts each pair once. Both
    // pairs joined give type 5.
    const int j = (status_[2] == kJoined ? 1 : 0) + (status_[3] == kJoined ? 1 : 0);
    joinedDir = status_[2] == kJoined ? 0 : 1;
    int c = 0;
    collapsedSide = -1;
    for (int s = 0; s < 4; ++s)
        if (status_[s] == kCollapsed) {
            ++c;
            collapsedSide = s;
        }
    // Partly collapsed sides count towards the type when nothing is joined or fully collapsed.
    // Otherwise they can still supply collapsedSide below, without changing the type.
    if (j == 0 && c == 0)
        for (int s = 0; s < 4; ++s)
            if (status_[s] == kPartCollapsed) {
                ++c;
                collapsedSide = s;
            }
    if (collapsedSide < 0)
        for (int s = 0; s < 4; ++s)
            if (CollapsedStatusP(status_[s]))
                collapsedSide = s;
    if (j == 2)
        return 5;
    // One joined pair gives 1, 2 or 4 for no, one or two collapsed sides. With sides 1 and 3
    // joined and 0 and 2 collapsed, joinedDir is 1, c is 2, collapsedSide is 2 (the last one
    // found) and the type is 4. Without a joined pair, one or two collapsed sides give 3 or 6.
    if (j == 1)
        return c == 0 ? 1 : c == 1 ? 2 : c == 2 ? 4 : 0;
    return c == 1 ? 3 : c == 2 ? 6 : 0;
}

void KxloopCLOSER::StartChain(KxclseEND* start)
{
    chain_ = &chains_.emplace_back();
    chainStart_ = start;
    // Bounds the chain so that a walk that fails to close still ends. Seam and pole records added
    // on the way count as well: 5 records allow 16 entries, 20 records allow 40.
    budget_ = std::max<int>(2 * int(records_.size()), 16);
    // The sides walked count for one chain: a single loop on a torus that
    // walks round more than two is closed the other way round as well.
    sidesWalked_ = 0;
}

// Marking the record as used is what keeps later walks and start rules from taking it again. A
// false return means the budget is spent, and the callers then give the chain up.
bool KxloopCLOSER::Append(KxclseEU& rec)
{
    if (!chain_ || budget_ <= 0)
        return false;
    --budget_;
    rec.used = true;
    chain_->records.push_back(&rec);
    return true;
}

// Enters a use by q and goes on from use to use until the chain closes, reaches a side or gets
// stuck. On Side, leaving is the end reached and side the one to walk along.
KxloopCLOSER::Stop KxloopCLOSER::Follow(KxclseEND* q, KxclseEND*& leaving, int& side)
{
    for (;;) {
        KxclseEU& rec = *q->owner;
        if (rec.used)
            return Stop::Failed;
        // The chain has to enter at q, so a record met at its other end is turned round.
        if (q != &rec.StartEnd())
            rec.reversed ^= 1;
        if (!Append(rec))
            return Stop::Failed;
        KxclseEND* E = &rec.EndEnd();
        leaving = E;
        // There are two ways to close: the last end is linked to the start, or it is the start
        // itself. The second happens when the chain began by crossing a seam from an end and later
        // enters that use from its far end.
        if (E == chainStart_ || E->linked == chainStart_)
            return Stop::Closed;
        // A link goes before a side, so a joint that met during collection is passed directly even
        // if it lies on a seam.
        if (E->linked) {
            q = E->linked;
            continue;
        }
        if (E->side >= 0) {
            side = E->side;
            // In a corner the walk along the earlier side would have no length, so the following
            // side is taken: sides 0 and 1 continue on side 1.
            if (E->side2 >= 0 && E->side2 == (E->side + 1) % 4)
                side = E->side2;
            return Stop::Side;
        }
        // A free end at the same vertex continues the chain.
        KxdbVERTEX* v = rec.EndVertex(*E);
        KxclseEND* f = nullptr;
        for (KxclseEND* x : freeEnds_)
            if (x != E && !x->linked && (x == chainStart_ || !x->owner->used) &&
                x->owner->EndVertex(*x) == v) {
                f = x;
                break;
            }
        if (!f)
            return Stop::Failed;
        Link(*E, *f);
        if (f == chainStart_)
            return Stop::Closed;
        q = f;
    }
}

KxclseEND* KxloopCLOSER::NextOnSide(int b, const KxclseEND* E, bool fromCorner) const
{
    // Starting one tolerance back lets an end that lies practically at E still count as ahead.
    const double e0 = fromCorner ? -HUGE_VAL : WalkCoord(b, *E) - paramTol_[1 - FixedCoord(b)];
    // Along a joined side the records lying on it are the crossing itself;
    // along a collapsed side they are ends like any other.
    const bool sideRecords = CollapsedStatusP(status_[b]);
    for (KxclseEND* x : sideEnds_[b]) {
        if (x == E)
            continue;
        // Used records are passed over except for the chain's start, which must stay reachable or
        // the chain could not close.
        if (x != chainStart_ && (x->owner->used || (x->owner->direction >= 0 && !sideRecords)))
            continue;
        // The list is sorted in walking order, so the first hit is the nearest. There is no
        // wrapping round: null means nothing lies between E and the corner.
        if (WalkCoord(b, *x) >= e0)
            return x;
    }
    return nullptr;
}

int KxloopCLOSER::RecordSide(const KxclseEU& rec) const
{
    // A side already assigned wins. Otherwise the half of the rectangle in which the pcurve starts
    // decides between the two sides of that direction.
    if (rec.side >= 0)
        return rec.side;
    double p[2];
    rec.eu->PcurveStartPt(p);
    if (rec.direction == 1)
        return p[0] < 0.5 * (srf_.RangeStart(0) + srf_.RangeEnd(0)) ? 3 : 1;
    return p[1] < 0.5 * (srf_.RangeStart(1) + srf_.RangeEnd(1)) ? 0 : 2;
}

// Looks for an unused record on side b that continues the chain from vertex v, and returns it
// turned so that its StartEnd is at v. A record that starts there is preferred to one that has to
// be turned round.
KxclseEU* KxloopCLOSER::FindSeamRecord(int b, KxdbVERTEX* v, const double* from)
{
    (void)from;
    KxclseEU* found = nullptr;
    bool flip = false;
    for (KxclseEU* r : sideRecords_) {
        if (r->used || r->direction != b % 2 || RecordSide(*r) != b)
            continue;
        if (r->EndVertex(r->StartEnd()) == v) {
            found = r;
            flip = false;
            break;
        }
        if (!found && r->EndVertex(r->EndEnd()) == v) {
            found = r;
            flip = true;
        }
    }
    if (!found)
        return nullptr;
    // A twin joining the same two vertices that starts here is taken instead.
    KxdbVERTEX* far = flip ? found->EndVertex(found->StartEnd()) : found->EndVertex(found->EndEnd());
    // Another unused record between the same two vertices in the same direction counts as a twin.
    // It replaces the first find if it starts at v on side b without turning.
    bool twin = false;
    for (KxclseEU* r : sideRecords_) {
        if (r == found || r->used || r->direction != b % 2)
            continue;
        const KxdbVERTEX* a = r->EndVertex(r->StartEnd());
        const KxdbVERTEX* z = r->EndVertex(r->EndEnd());
        if ((a == v && z == far) || (a == far && z == v)) {
            twin = true;
            if (a == v && RecordSide(*r) == b) {
                found = r;
                flip = false;
            }
            break;
        }
    }
    if (flip)
        found->reversed ^= 1;
    // Without a twin the record must lead forwards along the side. One that would lead back is
    // refused, and its reversed flag is restored so that a later search sees it unchanged.
    if (!twin && WalkCoord(b, found->EndEnd()) <= WalkCoord(b, found->StartEnd())) {
        if (flip)
            found->reversed ^= 1;
        return nullptr;
    }
    return found;
}

// Finds where the next existing use along side b begins, strictly beyond E by more than the
// tolerance and before T. A new seam piece ends there, so it does not overlap that use.
KxclseEND* KxloopCLOSER::NearestEndAhead(int b, const KxclseEND* E, const KxclseEND* T) const
{
    const double e0 = WalkCoord(b, *E);
    const double e1 = T ? WalkCoord(b, *T) : HUGE_VAL;
    KxclseEND* best = nullptr;
    for (KxclseEND* x : sideEnds_[b]) {
        if (x->owner->used || x->owner->direction < 0)
            continue;
        const double w = WalkCoord(b, *x);
        if (w > e0 + paramTol_[1 - FixedCoord(b)] && w < e1 && (!best || w < WalkCoord(b, *best)))
            best = x;
    }
    return best;
}

void KxloopCLOSER::SnapToSide(KxclseEU& rec, int b) const
{
    const int k = FixedCoord(b);
    const double value = SideValue(srf_, b);
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(rec.eu->Pcurves());
    while (KxgeomBSPLcrv* c = it.NextItem()) {
        // Knots().n is the index of the last control point, hence the inclusive bound.
        for (int i = 0; i <= c->Knots().n; ++i) {
            double* p = c->Ctlpts() + size_t(i) * size_t(c->Stride());
            const double w = c->NonrationalP() ? 1.0 : p[c->Stride() - 1];
            // Rational control points store coordinates multiplied by their weight, so the side
            // value is scaled likewise: value 2 with weight 0.5 is stored as 1.
            p[k] = value * w;
        }
        // The points were changed in place, so data cached from them on the curve, and below on
        // the loop, has to go.
        c->ClearCaches(true);
    }
    if (KxdbLOOP* l = rec.eu->GetLoop())
        l->FreePspaceChain();
    rec.snapped = true;
}

// Makes the missing piece of seam from p to q: one edge with two uses, one on side b and its twin
// on the opposite side. Returns the record on side b, or null when q is not ahead of p, a vertex
// is missing or the piece is degenerate in space.
KxclseEU* KxloopCLOSER::MakeSeamPair(int b, KxdbVERTEX* v1, const double* p, KxdbVERTEX* v2, const double* q,
                                     int startSide2, int endSide2)
{
    const int k = FixedCoord(b), c = 1 - k;
    if (!v1 || !v2 || WalkSign(b) * (q[c] - p[c]) <= 0.0)
        return nullptr;
    double param = 0.0;
    KxrPTR<KxgeomBSPLcrv> side = srf_.GetSideCrv(b, param);
    if (!side)
        return nullptr;
    KxrPTR<KxgeomBSPLcrv> crv = side->SubCrv(std::min(p[c], q[c]), std::max(p[c], q[c]));
    if (!crv)
        return nullptr;
    // The next steps change the curve, so when SubCrv hands back the side curve itself a copy is
    // made first.
    if (crv.get() == side.get())
        crv.reset(new KxgeomBSPLcrv(*side));
    // Sides 2 and 3 are walked against the parameter, while the edge has to run from v1 to v2.
    if (b >= 2)
        crv->Reverse();
    // The ends are pulled onto the vertices before the length is tested, so the test sees the
    // curve the edge will get.
    crv->SetStartPt(v1->Point());
    crv->SetEndPt(v2->Point());
    if (crv->CurveDegenertedP(tol3D_))
        return nullptr;
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(v1, v2, crv.get(), names_));
    KxrPTR<KxdbEDGEuse> on(
        new KxdbEDGEuse(edge.get(), static_cast<KxeuNODE*>(nullptr), nullptr, true, names_));
    KxrPTR<KxdbEDGEuse> opp(
        new KxdbEDGEuse(edge.get(), static_cast<KxeuNODE*>(nullptr), on.get(), false, names_));
    const int ob = (b + 2) % 4;
    double p2[2] = {p[0], p[1]}, q2[2] = {q[0], q[1]};
    // The twin has the same coordinates along the side but lies on the other one and runs
    // backwards. With u from 0 to 1, a piece on side 1 from (1, 0.2) to (1, 0.6) gets a twin from
    // (0, 0.6) to (0, 0.2).
    p2[k] = q2[k] = SideValue(srf_, ob);
    on->AddPcurve(KxBsplLineSeg(p, q, 2, 2).get());
    opp->AddPcurve(KxBsplLineSeg(q2, p2, 2, 2).get());
    createdUses_.push_back(on);
    createdUses_.push_back(opp);

    auto record = [&](KxdbEDGEuse* eu, int side) -> KxclseEU& {
        // Links and lists will point to this record, so created_ must keep its elements in place
        // too.
        KxclseEU& r = created_.emplace_back();
        r.eu = eu;
        r.first.owner = r.second.owner = &r;
        r.side = side;
        r.direction = side % 2;
        r.snapped = true;
        r.first.side = r.second.side = side;
        return r;
    };
    KxclseEU& r1 = record(on.get(), b);
    r1.first.side2 = startSide2;
    r1.second.side2 = endSide2;
    KxclseEU& r2 = record(opp.get(), ob);
    // Both records are now owed to some chain: CloseByType fails if one of the side records is
    // left unused.
    sideRecords_.push_back(&r1);
    sideRecords_.push_back(&r2);
    // The twin is met again when the opposite side is crossed.
    sideEnds_[ob].push_back(&r2.StartEnd());
    // NextOnSide takes the first match in the list, so the order must be restored after the
    // insertion.
    std::stable_sort(sideEnds_[ob].begin(), sideEnds_[ob].end(), [&](const KxclseEND* x, const KxclseEND* y) {
        return WalkCoord(ob, *x) < WalkCoord(ob, *y);
    });
    return &r1;
}

// Spans a pole with a use that has a vertex but no edge: its pcurve runs from p to q while the
// point in space stays at v. The caller sets the side, links and appends it.
KxclseEU* KxloopCLOSER::MakePoleRecord(KxdbVERTEX* v, const double* p, const double* q)
{
    if (!v)
        return nullptr;
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(p, q, 1, 2);
    if (!seg)
        return nullptr;
    KxrPTR<KxdbEDGEuse> eu(new KxdbEDGEuse(v, static_cast<KxeuNODE*>(nullptr), seg.get(), names_));
    createdUses_.push_back(eu);
    KxclseEU& r = created_.emplace_back();
    r.eu = eu.get();
    r.first.owner = r.second.owner = &r;
    r.snapped = true;
    return &r;
}

KxdbVERTEX* KxloopCLOSER::FindCornerVertex(int corner) const
{
    double c[2];
    CornerUv(srf_, corner, c);
    // Accepts a distance of up to ten times the diagonal of the two parameter tolerances.
    const double t2 = 100.0 * (paramTol_[0] * paramTol_[0] + paramTol_[1] * paramTol_[1]);
    auto at = [&](const KxclseEU& r) -> KxdbVERTEX* {
        for (const KxclseEND* e : {&r.first, &r.second}) {
            double uv[2];
            r.EndPoint(*e, uv);
            if (Dist2(uv, c) <= t2)
                return r.EndVertex(*e);
        }
        return nullptr;
    };
    // Records made during this run come first. Since a seam piece ends at the same vertex on both
    // opposite sides, a corner vertex made for one side is found again at the corner opposite it.
    for (const KxclseEU& r : created_)
        if (KxdbVERTEX* v = at(r))
            return v;
    for (const KxclseEU* r : sideRecords_)
        if (KxdbVERTEX* v = at(*r))
            return v;
    return nullptr;
}

// Carries the chain along side b from E to T, reusing uses that lie there and making seam pieces
// for the gaps. Returns T, by which the chain enters the next use, or null when a piece cannot be
// made or the budget is spent.
KxclseEND* KxloopCLOSER::CrossSeam(int b, KxclseEND* E, KxclseEND* T)
{
    KxclseEND* cur = E;
    KxdbVERTEX* vt = T->owner->EndVertex(*T);
    double tq[2];
    T->owner->EndPoint(*T, tq);
    const double near2 = 100.0 * (paramTol_[0] * paramTol_[0] + paramTol_[1] * paramTol_[1]);
    for (;;) {
        KxdbVERTEX* v = cur->owner->EndVertex(*cur);
        double p[2];
        cur->owner->EndPoint(*cur, p);
        // The vertex alone is not enough: on a closed seam the same vertex is met at both ends of
        // the side, so the parameter points must agree as well.
        if (v == vt && Dist2(p, tq) <= near2) {
            Link(*cur, *T);
            return T;
        }
        KxclseEU* rec = FindSeamRecord(b, v, p);
        if (rec) {
            Link(*cur, rec->StartEnd());
            if (rec->EndVertex(rec->EndEnd()) == vt)
                Link(rec->EndEnd(), *T);
        } else {
            // The gap is filled up to the next existing use, or up to T if there is none. The
            // following round then picks that use up through FindSeamRecord.
            KxclseEND* ahead = NearestEndAhead(b, cur, T);
            KxclseEND* to = ahead ? ahead : T;
            double q[2];
            to->owner->EndPoint(*to, q);
            rec = MakeSeamPair(b, v, p, to->owner->EndVertex(*to), q, -1, -1);
            if (!rec)
                return nullptr;
            Link(*cur, rec->StartEnd());
            if (to == T)
                Link(rec->EndEnd(), *T);
        }
        rec->side = b;
        rec->direction = b % 2;
        // A reused use may lie slightly off the side, so it is put exactly on it before it joins
        // the chain.
        SnapToSide(*rec, b);
        if (!Append(*rec))
            return nullptr;
        if (rec->EndEnd().linked == T)
            return T;
        cur = &rec->EndEnd();
    }
}

// Carries the chain to the far end of side b when no end lies ahead. For side 1 that is corner 2,
// where side 2 begins. The end returned is marked with the next side so that the walk can go on
// there.
KxclseEND* KxloopCLOSER::CrossSeamToCorner(int b, KxclseEND* E)
{
    const int nb = (b + 1) % 4;
    const int corner = KxCornerOfSides(b, nb);
    const int c = 1 - FixedCoord(b);
    double cornerUv[2];
    CornerUv(srf_, corner, cornerUv);
    KxclseEND* cur = E;
    for (;;) {
        double p[2];
        cur->owner->EndPoint(*cur, p);
        if (std::fabs(p[c] - cornerUv[c]) <= paramTol_[c]) {
            cur->side2 = nb;
            return cur;
        }
        KxdbVERTEX* v = cur->owner->EndVertex(*cur);
        KxclseEU* rec = FindSeamRecord(b, v, p);
        if (!rec) {
            if (KxclseEND* ahead = NearestEndAhead(b, cur, nullptr)) {
                double q[2];
                ahead->owner->EndPoint(*ahead, q);
                rec = MakeSeamPair(b, v, p, ahead->owner->EndVertex(*ahead), q, -1, -1);
            } else {
                // An ordinary surface edge cannot be walked along, so a corner leading to one ends
                // the attempt.
                if (status_[nb] == 0)
                    return nullptr;
                KxdbVERTEX* cv = FindCornerVertex(corner);
                // The corner needs a vertex for the seam edge to end at. If no record has one
                // there, it is made from the surface point, and createdVertices_ keeps it.
                if (!cv) {
                    double S[3];
                    srf_.EvalDerivsUV(cornerUv, 0, S, nullptr, false);
                    createdVertices_.emplace_back(new KxdbVERTEX(S, names_));
                    cv = createdVertices_.back().get();
                }
                rec = MakeSeamPair(b, v, p, cv, cornerUv, -1, nb);
            }
            if (!rec)
                return nullptr;
        }
        Link(*cur, rec->StartEnd());
        rec->side = b;
        rec->direction = b % 2;
        SnapToSide(*rec, b);
        if (!Append(*rec))
            return nullptr;
        cur = &rec->EndEnd();
    }
}

KxclseEND* KxloopCLOSER::WalkJoined(int b, KxclseEND* E, int stopSide, bool& closed)
{
    (void)stopSide; // the walk ends where it meets the chain's start
    // Five rounds cover the four sides and the first one again. Ends behind E on the first side
    // are missed in round one and are reached when the walk comes back to it from its beginning.
    for (int turns = 0; turns < 5; ++turns) {
        if (KxclseEND* T = NextOnSide(b, E, false)) {
            KxclseEND* r = CrossSeam(b, E, T);
            closed = r && r == chainStart_;
            return r;
        }
        KxclseEND* C = CrossSeamToCorner(b, E);
        if (!C)
            return nullptr;
        // Counts sides walked through to their corner; a crossing that finds an end on the way
        // does not add to it.
        ++sidesWalked_;
        const int nb = (b + 1) % 4;
        if (C == chainStart_ || C->linked == chainStart_) {
            closed = true;
            return C;
        }
        if (CollapsedStatusP(status_[nb]))
            return WalkCollapsed(nb, C, closed);
        if (status_[nb] != kJoined)
            return nullptr;
        b = nb;
        E = C;
    }
    return nullptr;
}

// Carries the chain along a collapsed side, to the next end there or else to the corner, and then
// on along the joined side after it. WalkJoined may call back here; the budget checked by Append
// ends such a round trip.
KxclseEND* KxloopCLOSER::WalkCollapsed(int b, KxclseEND* E, bool& closed)
{
    KxdbVERTEX* v = E->owner->EndVertex(*E);
    double p[2];
    E->owner->EndPoint(*E, p);
    if (KxclseEND* T = NextOnSide(b, E, false)) {
        double q[2];
        T->owner->EndPoint(*T, q);
        KxclseEU* rec = MakePoleRecord(v, p, q);
        if (!rec)
            return nullptr;
        rec->side = b;
        rec->first.side = rec->second.side = b;
        Link(*E, rec->StartEnd());
        // T is linked although its own vertex is not compared: all points of a collapsed side are
        // taken as the one vertex at E.
        Link(rec->EndEnd(), *T);
        if (!Append(*rec))
            return nullptr;
        closed = T == chainStart_;
        return T;
    }
    const int nb = (b + 1) % 4;
    double corner[2];
    CornerUv(srf_, KxCornerOfSides(b, nb), corner);
    KxclseEU* rec = MakePoleRecord(v, p, corner);
    if (!rec)
        return nullptr;
    rec->side = b;
    rec->first.side = rec->second.side = b;
    rec->EndEnd().side2 = nb;
    Link(*E, rec->StartEnd());
    if (!Append(*rec))
        return nullptr;
    ++sidesWalked_;
    // From the corner the walk can go on if a joined side follows; otherwise the chain fails.
    if (status_[nb] != kJoined)
        return nullptr;
    return WalkJoined(nb, &rec->EndEnd(), -1, closed);
}

// Builds one whole chain, alternating between Follow through the uses and a walk along the side
// they lead to. With crossFirst the chain leaves from start at once, so the use that owns start is
// added last, when the chain comes back through it.
bool KxloopCLOSER::WalkFrom(KxclseEND& start, bool crossFirst, int crossSide)
{
    StartChain(&start);
    KxclseEND* q = &start;
    if (crossFirst) {
        bool closed = false;
        q = WalkJoined(crossSide, &start, -1, closed);
        if (closed)
            return true;
        if (!q)
            return false;
    }
    for (;;) {
        KxclseEND* E = nullptr;
        int side = -1;
        const Stop st = Follow(q, E, side);
        if (st == Stop::Closed)
            return true;
        if (st == Stop::Failed)
            return false;
        bool closed = false;
        // A side with status 0 cannot be crossed, so a use that ends on one without a link fails
        // the chain.
        if (status_[side] == kJoined)
            q = WalkJoined(side, E, -1, closed);
        else if (CollapsedStatusP(status_[side]))
            q = WalkCollapsed(side, E, closed);
        else
            return false;
        if (closed)
            return true;
        if (!q)
            return false;
    }
}

// Start rules for the ends of a side.
enum { kStartCross, kStartEntry, kStartOther, kStartEntryAlways, kStartCone };

// Starts chains from the ends on side s until all the uses they belong to are taken. The list is
// searched afresh each round, because a walk marks records as used and may insert twins. The rule
// decides by which end the first use is entered.
bool KxloopCLOSER::TakeSideEnds(int s, bool reverse, int rule)
{
    for (;;) {
        KxclseEND* x = nullptr;
        int unused = 0;
        const bool sideRecords = CollapsedStatusP(status_[s]);
        for (KxclseEND* e : sideEnds_[s])
            if (!e->owner->used && (e->owner->direction < 0 || sideRecords)) {
                ++unused;
                if (!x)
                    x = e;
            }
        if (!x)
            return true;
        KxclseEU& rec = *x->owner;
        bool ok = false;
        switch (rule) {
        case kStartCross:
            // A use that ends in a corner of the seam runs along an open side: walked against the
            // uses' sense the chain takes it first, from the end it then enters by. Otherwise an
            // end the chain enters by is followed, and from one it leaves by the chain crosses the
            // seam first.
            if (reverse && x->side2 >= 0)
                ok = WalkFrom(rec.EndEnd(), false, -1);
            else
                ok = x == &rec.StartEnd() ? WalkFrom(*x, false, -1) : WalkFrom(*x, true, s);
            break;
        case kStartEntry:
            ok = WalkFrom(reverse ? rec.EndEnd() : rec.StartEnd(), false, -1);
            break;
        case kStartOther:
            ok = WalkFrom(rec.Other(*x), false, -1);
            break;
        case kStartEntryAlways:
            ok = WalkFrom(rec.StartEnd(), false, -1);
            break;
        default: // kStartCone
            // An even number of unused ends enters by the far end, so the use is walked towards
            // the side; an odd number enters at x and walks away from it. Both ends of one use can
            // count: with two ends left the far end is taken, with three x itself.
            ok = WalkFrom(unused % 2 == 0 ? rec.Other(*x) : *x, false, -1);
            break;
        }
        // A chain that closed without taking the use it started from would leave that use for
        // the next round to start from again.
        if (!ok || !rec.used)
            return false;
    }
}

// Closes chains that consist of links and shared vertices alone; reaching a side is a failure
// here. Each use is started from one of its ends, the one it begins with, or the one it ends with
// when reverse is set.
bool KxloopCLOSER::CloseFreeEnds(bool reverse)
{
    for (auto it = freeEnds_.rbegin(); it != freeEnds_.rend(); ++it) {
        KxclseEND* x = *it;
        if (x->owner->used || (x == &x->owner->StartEnd()) == reverse)
            continue;
        StartChain(x);
        KxclseEND* E = nullptr;
        int side = -1;
        if (Follow(x, E, side) != Stop::Closed)
            return false;
    }
    return true;
}

// Handles uses on a seam that no chain has taken. One that touches the side before its own lies at
// that side's starting corner; it becomes the start of a chain that walks on round the rectangle
// until it returns.
bool KxloopCLOSER::CloseAlongSides()
{
    // Walking a chain may add twin records along the sides (the list grows): index it, and take
    // only the records there were at the start, the last first.
    for (size_t i = sideRecords_.size(); i-- > 0;) {
        KxclseEU& rec = *sideRecords_[i];
        if (rec.used || rec.snapped)
            continue;
        double p[2];
        rec.eu->PcurveStartPt(p);
        int c;
        if (rec.direction == 1)
            c = p[0] < 0.5 * (srf_.RangeStart(0) + srf_.RangeEnd(0)) ? 3 : 1;
        else
            c = p[1] < 0.5 * (srf_.RangeStart(1) + srf_.RangeEnd(1)) ? 0 : 2;
        const int prev = (c + 3) % 4;
        auto carries = [&](const KxclseEND& e) { return e.side == prev || e.side2 == prev; };
        if (!carries(rec.first) && !carries(rec.second))
            continue;
        SnapToSide(rec, c);
        rec.side = c;
        // The start is set further down, once the record has been turned to begin at the corner. A
        // null start also keeps an old one from being matched.
        StartChain(nullptr);
        chain_->alongSides = true;
        if (!carries(rec.StartEnd()))
            rec.reversed ^= 1;
        chainStart_ = &rec.StartEnd();
        if (!Append(rec))
            return false;
        bool closed = false;
        WalkJoined(c, &rec.EndEnd(), c, closed);
        if (!closed)
            return false;
    }
    return true;
}

bool KxloopCLOSER::CloseLinked()
{
    // Loops whose joints all met when they were collected close by their links.
    for (KxclseEU& rec : records_) {
        if (rec.used)
            continue;
        // This comes after the other start rules, so what is still unused must close by links and
        // shared vertices.
        StartChain(&rec.StartEnd());
        KxclseEND* E = nullptr;
        int side = -1;
        if (Follow(chainStart_, E, side) != Stop::Closed)
            return false;
    }
    return true;
}

bool KxloopCLOSER::CloseByType(int type, int joinedDir, int collapsedSide, bool reverse)
{
    const int s1 = joinedDir == 0 ? 0 : 1, s2 = s1 + 2;
    bool ok = true;
    switch (type) {
    case 1:
        // The ends on each joined side must pair up, so an odd number cannot be closed.
        if (sideEnds_[s1].size() % 2 != 0 || sideEnds_[s2].size() % 2 != 0)
            return false;
        ok = TakeSideEnds(s1, reverse, kStartCross) && TakeSideEnds(s2, reverse, kStartCross) &&
             CloseFreeEnds(reverse);
        break;
    case 2: {
        auto take = [&](int s) {
            // The rule depends on whether the walk along s runs into the pole. With sides 1 and 3
            // joined and side 2 collapsed, side 1 is followed by the pole and gets kStartOther,
            // while side 3 gets kStartCone.
            const int rule = collapsedSide == (s + 1) % 4 ? kStartOther : kStartCone;
            return TakeSideEnds(s, reverse, rule);
        };
        ok = take(s1) && take(s2) &&
             (collapsedSide < 0 || TakeSideEnds(collapsedSide, reverse, kStartOther)) &&
             CloseFreeEnds(reverse);
        break;
    }
    case 3:
        ok = (collapsedSide < 0 || TakeSideEnds(collapsedSide, reverse, kStartOther)) &&
             CloseFreeEnds(reverse);
        break;
    case 4:
        ok = TakeSideEnds(s1, reverse, kStartEntry) && TakeSideEnds(s2, reverse, kStartEntry);
        for (int s = 0; s < 4 && ok; ++s)
            if (CollapsedStatusP(status_[s]))
                ok = TakeSideEnds(s, reverse, kStartEntryAlways);
        // CloseAlongSides has to come late: it takes seam uses that are still free, which the
        // earlier chains may need for their crossings.
        ok = ok && CloseFreeEnds(reverse) && CloseAlongSides();
        break;
    case 5:
        for (int s = 0; s < 4 && ok; ++s)
            ok = TakeSideEnds(s, reverse, kStartEntry);
        ok = ok && CloseFreeEnds(reverse) && CloseAlongSides();
        break;
    case 6:
        for (int s = 0; s < 4 && ok; ++s)
            if (CollapsedStatusP(status_[s]))
                ok = TakeSideEnds(s, reverse, kStartOther);
        ok = ok && CloseFreeEnds(reverse);
        break;
    default:
        ok = CloseFreeEnds(reverse);
        break;
    }
    if (!ok || !CloseLinked())
        return false;
    // A seam piece has a use on both sides, and both must bound the face. A leftover one means
    // that some region was not walked round.
    if (!std::all_of(sideRecords_.begin(), sideRecords_.end(), [](const KxclseEU* r) { return r->used; }))
        return false;
    JoinChainsAtOwnSeams();
    return true;
}

// True when b runs back over a's end points, within ten times the parameter tolerance diagonal.
// This tells two uses of an edge at the same place from two uses on opposite sides of the
// rectangle.
bool KxloopCLOSER::CoincideReversedP(KxclseEU& a, KxclseEU& b) const
{
    double a0[2], a1[2], b0[2], b1[2];
    a.EndPoint(a.StartEnd(), a0);
    a.EndPoint(a.EndEnd(), a1);
    b.EndPoint(b.StartEnd(), b0);
    b.EndPoint(b.EndEnd(), b1);
    const double t2 = 100.0 * (paramTol_[0] * paramTol_[0] + paramTol_[1] * paramTol_[1]);
    return Dist2(a0, b1) <= t2 && Dist2(a1, b0) <= t2;
}

void KxloopCLOSER::JoinChainsAtOwnSeams()
{
    // An edge that a loop runs along twice, once each way, inside the
    // rectangle does not bound the face: when its two uses ended up in two
    // chains, those chains are one region cut in two. They become one chain
    // without the edge.
    auto inner = [](const KxclseEU* r) {
        return r->side < 0 && r->direction < 0 && !r->eu->DegenerateP() && r->eu->GetEdge();
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < chains_.size() && !joined; ++i)
            for (size_t j = i + 1; j < chains_.size() && !joined; ++j) {
                auto& ci = chains_[i].records;
                auto& cj = chains_[j].records;
                for (size_t a = 0; a < ci.size() && !joined; ++a) {
                    if (!inner(ci[a]))
                        continue;
                    for (size_t b = 0; b < cj.size() && !joined; ++b) {
                        if (!inner(cj[b]) || cj[b]->eu->GetEdge() != ci[a]->eu->GetEdge() ||
                            !CoincideReversedP(*ci[a], *cj[b]))
                            continue;
                        // Both chains are opened at the shared edge and put end to end. With ci =
                        // x, a, y and cj = b, z the result is y, x, z: each part starts after its
                        // own use of the edge, so the order of walking is kept.
                        std::vector<KxclseEU*> merged;
                        for (size_t k = 1; k < ci.size(); ++k)
                            merged.push_back(ci[(a + k) % ci.size()]);
                        for (size_t k = 1; k < cj.size(); ++k)
                            merged.push_back(cj[(b + k) % cj.size()]);
                        ci = std::move(merged);
                        chains_[i].alongSides = chains_[i].alongSides || chains_[j].alongSides;
                        // The erase shifts the chains behind j, so the loops are left and the
                        // search starts again from the first pair.
                        chains_.erase(chains_.begin() + long(j));
                        joined = true;
                    }
                }
            }
    }
}

// A false return means no complete set of chains was found; the caller can try again with another
// type or with reverse. Each call collects the loops anew, starting from pcurves whose ends
// earlier calls may have moved.
bool KxloopCLOSER::Close(const std::vector<KxdbLOOP*>& loops, int type, int joinedDir, int collapsedSide,
                         bool reverse)
{
    Reset();
    Collect(loops);
    SortEnds();
    return CloseByType(type, joinedDir, collapsedSide, reverse);
}
