#include "import/KxloopREPAIR.h"

#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbBREP.h"
#include "model/KxcrvSAMPLING.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

bool FailedFaceP(const KxdbLOOP& loop)
{
    return loop.GetFace() && loop.GetFace()->bad;
}

// "fterr" on a pcurve: 0 its start is the fitted end, 1 its end; -1 none.
int FitErrEnd(const KxgeomBSPLcrv* c)
{
    if (!c)
        return -1;
    const Kxattri* a = KxAttriFindRecordKind(c->attributes, "fterr", KxattriInt);
    return a ? a->Value().i : -1;
}

const KxgeomBSPLcrv* FirstPcurve(const KxdbEDGEuse& eu)
{
    const auto* head = eu.Pcurves().Head();
    return head ? head->item : nullptr;
}

double Dist2(const double* p, const double* q)
{
    const double du = p[0] - q[0], dv = p[1] - q[1];
    return du * du + dv * dv;
}

} // namespace

void KxEuEndTangent(const KxdbEDGEuse& eu, bool atEnd, double* t)
{
    // The point and the first derivative, three values each.
    double d[6] = {0, 0, 0, 0, 0, 0};
    eu.PcurveEval(atEnd ? eu.PcurveEndParam() : eu.PcurveStartParam(), d, 1);
    const double n = std::hypot(d[3], d[4]);
    t[0] = n > 0.0 ? d[3] / n : 0.0;
    t[1] = n > 0.0 ? d[4] / n : 0.0;
}

namespace
{

// The parameter-space tolerance of a surface: the same-point tolerance scaled
// by the larger parameter range.
double ParamTol(const KxgeomBSPLsrf& srf, const Kxtolerances& tol)
{
    const double ru = srf.RangeEnd(0) - srf.RangeStart(0);
    const double rv = srf.RangeEnd(1) - srf.RangeStart(1);
    return tol.MsSamePointTolerance * std::max(ru, rv);
}

// True when p and q lie within the tolerance on one side of the surface's parameter rectangle
// that is collapsed to a point.
bool CollapsedSideOfBothP(const KxgeomBSPLsrf& srf, const KxsrfBDRYstat& st, const double* p, const double* q,
                          double tolerance)
{
    for (int side = 0; side < 4; ++side) {
        const int32_t s = st.sideStatus[side];
        if (s != KxsrfBDRYstat::SIDE_COLLAPSED && s != KxsrfBDRYstat::SIDE_PART_COLLAPSED)
            continue;
        const int k = side % 2 == 0 ? 1 : 0; // the coordinate the side fixes
        const double value = side == 0 || side == 3 ? srf.RangeStart(k) : srf.RangeEnd(k);
        if (std::fabs(p[k] - value) <= tolerance && std::fabs(q[k] - value) <= tolerance)
            return true;
    }
    return false;
}

// The straight pcurve of a pole use from p to q, null when they coincide.
KxrPTR<KxgeomBSPLcrv> PoleSeg(const double* p, const double* q)
{
    return KxBsplLineSeg(p, q, 1, 2);
}

} // namespace

int KxSrfPtBdrySide(const KxgeomBSPLsrf& srf, const double* uv, const double* dir, double tolerance)
{
    int first = -1;
    for (int side = 0; side < 4; ++side) {
        const int k = side % 2 == 0 ? 1 : 0; // the coordinate the side fixes
        const double value = side == 0 || side == 3 ? srf.RangeStart(k) : srf.RangeEnd(k);
        if (std::fabs(uv[k] - value) > tolerance)
            continue;
        if (!dir)
            return side;
        // Along the side the direction's fixed component is the smaller one.
        if (std::fabs(dir[k]) <= std::fabs(dir[1 - k]))
            return side;
        if (first < 0)
            first = side;
    }
    return first;
}

namespace
{

// What the gap closing of one loop knows of its surface, and the pole uses it is to insert.
struct KxgapCTX {
    struct POLE {
        KxdbEDGEuse* after;
        double p[2], q[2];
    };
    const KxgeomBSPLsrf* srf = nullptr;
    const KxsrfBDRYstat* st = nullptr;
    bool special = false; // some side is not a plain side
    bool joined = false;  // some side is joined to its opposite
    double m = 0.0;       // the parameter tolerance
    std::vector<POLE> poles;

    KxgapCTX(const KxdbLOOP& loop, Kxtolerances& tol) : srf(loop.GetSrf())
    {
        if (!srf)
            return;
        st = &srf->GetSrfBdryStat(tol);
        for (int32_t s : st->sideStatus) {
            special = special || s != KxsrfBDRYstat::SIDE_NORMAL;
            joined = joined || s == KxsrfBDRYstat::SIDE_JOINED;
        }
        m = ParamTol(*srf, tol);
    }

    // The sides the joint's ends lie on (-1 none): a's end p, b's start q. A fitted end is
    // looked for with a looser tolerance.
    void Sides(const KxdbEDGEuse& a, const KxdbEDGEuse& b, const double* p, const double* q, int& sp,
               int& sq) const
    {
        double ta[2], tb[2];
        KxEuEndTangent(a, true, ta);
        KxEuEndTangent(b, false, tb);
        const int fitted = FitErrEnd(KxListNthFromEnd(a.Pcurves(), 0));
        sp = KxSrfPtBdrySide(*srf, p, ta, fitted == 1 ? 100.0 * m : m);
        sq = KxSrfPtBdrySide(*srf, q, tb, fitted == 0 ? 100.0 * m : m);
    }

    bool CollapsedSideP(int side) const
    {
        const int32_t s = st->sideStatus[side];
        return s == KxsrfBDRYstat::SIDE_COLLAPSED || s == KxsrfBDRYstat::SIDE_PART_COLLAPSED;
    }

    // Inserts the remembered pole uses; false when one cannot be made.
    bool InsertPoles(KxdbLOOP& loop) const
    {
        for (const POLE& pole : poles) {
            KxrPTR<KxgeomBSPLcrv> seg = PoleSeg(pole.p, pole.q);
            KxdbVERTEX* v = pole.after->EndVtx();
            if (!seg || !v)
                return false;
            new KxdbEDGEuse(v, pole.after->GetNode(), seg.get(), loop.NameTable());
        }
        return true;
    }
};

// The pcurve ends of the joint after a, as points of the use after it.
struct KxgapJOINT {
    KxdbEDGEuse* a;
    KxdbEDGEuse* b;
    double p[2], q[2], mid[2];
    bool aFitted, bFitted;

    KxgapJOINT(KxdbEDGEuse* first, KxdbEDGEuse* second) : a(first), b(second)
    {
        a->PcurveEndPt(p);
        b->PcurveStartPt(q);
        mid[0] = 0.5 * (p[0] + q[0]);
        mid[1] = 0.5 * (p[1] + q[1]);
        aFitted = FitErrEnd(KxListNthFromEnd(a->Pcurves(), 0)) == 1;
        bFitted = FitErrEnd(FirstPcurve(*b)) == 0;
    }
    void ToMid() const
    {
        a->SetPcurveEndPt(mid);
        b->SetPcurveStartPt(mid);
    }
    void AToQ() const { a->SetPcurveEndPt(q); }
    void BToP() const { b->SetPcurveStartPt(p); }
    // The fitted end moves onto the exact one; false when neither or both are fitted.
    bool FitErrRule() const
    {
        // A closed edge alone in its loop whose pcurve stops short: moving one end onto the
        // other would close the loop round part of the edge only.
        if (a == b)
            return false;
        if (bFitted && !aFitted) {
            BToP();
            return true;
        }
        if (aFitted && !bFitted) {
            AToQ();
            return true;
        }
        return false;
    }
};

} // namespace

namespace
{

// The uses of a loop whose gaps are to be closed: -1 when there is nothing to do (a null loop, a
// loop of a failed face, an empty loop), 0 when a use has no pcurves, 1 with the uses.
int GapUses(KxdbLOOP* loop, std::vector<KxdbEDGEuse*>& uses)
{
    if (!loop || FailedFaceP(*loop) || loop->EuCount() == 0)
        return -1;
    uses = KxLoopUses(*loop);
    return std::all_of(uses.begin(), uses.end(), [](const KxdbEDGEuse* eu) { return eu->HasPcurvesP(); }) ? 1
                                                                                                          : 0;
}

} // namespace

bool KxCloseLoopGaps(KxdbLOOP* loop, Kxtolerances& tol)
{
    std::vector<KxdbEDGEuse*> uses;
    if (const int state = GapUses(loop, uses); state != 1)
        return state < 0;
    KxgapCTX ctx(*loop, tol);
    bool ok = true;
    const size_t n = uses.size();
    for (size_t i = 0; i < n; ++i) {
        const KxgapJOINT j(uses[i], uses[(i + 1) % n]);
        if (Dist2(j.p, j.q) < 1e-5) {
            j.ToMid();
            continue;
        }
        if (!ctx.special) {
            if (!j.FitErrRule())
                j.ToMid();
            continue;
        }
        int sp = -1, sq = -1;
        ctx.Sides(*j.a, *j.b, j.p, j.q, sp, sq);
        if (sp >= 0) {
            if (sq == sp && ctx.CollapsedSideP(sp))
                ctx.poles.push_back({j.a, {j.p[0], j.p[1]}, {j.q[0], j.q[1]}});
            else if (sq >= 0 && CollapsedSideOfBothP(*ctx.srf, *ctx.st, j.p, j.q, 100.0 * ctx.m))
                // An end in a corner, its use running along the other side there (a meridian on
                // a seam that ends in a pole): the gap still runs along the collapsed side.
                ctx.poles.push_back({j.a, {j.p[0], j.p[1]}, {j.q[0], j.q[1]}});
            else
                ok = false;
        } else if (sq < 0) {
            if (!j.FitErrRule()) {
                if (ctx.joined)
                    return false;
                j.ToMid();
            }
        } else {
            ok = false;
        }
    }
    if (ok && !ctx.InsertPoles(*loop))
        return false;
    loop->FreePspaceChain();
    return ok;
}

bool KxCloseFlaggedGaps(KxdbLOOP* loop, Kxtolerances& tol, const std::vector<bool>& flagged)
{
    std::vector<KxdbEDGEuse*> uses;
    if (GapUses(loop, uses) != 1)
        return false;
    const auto flag = [&](size_t i) { return i < flagged.size() && flagged[i]; };
    KxgapCTX ctx(*loop, tol);
    const size_t n = uses.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t k = (i + 1) % n;
        const bool first = flag(i), second = flag(k);
        if (!first && !second)
            continue;
        const KxgapJOINT j(uses[i], uses[k]);
        if (!first) {
            j.BToP();
            continue;
        }
        if (!second) {
            j.AToQ();
            continue;
        }
        if (j.FitErrRule())
            continue;
        if (!ctx.special) {
            j.ToMid();
            continue;
        }
        int sp = -1, sq = -1;
        ctx.Sides(*j.a, *j.b, j.p, j.q, sp, sq);
        if (sp < 0 && sq < 0)
            j.ToMid();
        else if (sp != sq)
            sp >= 0 ? j.AToQ() : j.BToP();
        else if (ctx.CollapsedSideP(sp))
            ctx.poles.push_back({j.a, {j.p[0], j.p[1]}, {j.q[0], j.q[1]}});
        else
            j.AToQ();
    }
    ctx.InsertPoles(*loop);
    loop->FreePspaceChain();
    return true;
}

int KxLoopVertexChainOk(KxdbLOOP* loop)
{
    if (!loop || FailedFaceP(*loop))
        return 4;
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
    if (uses.size() <= 2)
        return 0;
    const auto broken = [&]() {
        loop->chainError = 1;
        return 4;
    };
    KxdbEDGEuse* first = uses[0];
    KxdbEDGEuse* second = uses[1];
    const auto touches = [](const KxdbEDGEuse* eu, const KxdbVERTEX* v) {
        return eu->StartVtx() == v || eu->EndVtx() == v;
    };
    if (!touches(second, first->EndVtx())) {
        if (!touches(second, first->StartVtx()))
            return broken();
        first->Reverse();
    }
    for (size_t i = 1; i < uses.size(); ++i) {
        KxdbEDGEuse* eu = uses[i];
        const KxdbVERTEX* prevEnd = uses[i - 1]->EndVtx();
        if (eu->StartVtx() == prevEnd)
            continue;
        if (eu->EndVtx() != prevEnd)
            return broken();
        eu->Reverse();
    }
    loop->FreePspaceChain();
    return 0;
}

namespace
{

bool CloserThan(const KxdbVERTEX* a, const KxdbVERTEX* b, double d2)
{
    if (!a || !b)
        return false;
    const double* p = a->Point();
    const double* q = b->Point();
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return dx * dx + dy * dy + dz * dz < d2;
}

} // namespace

void KxMergeLoopVertices(KxdbLOOP* loop, double dist)
{
    if (!loop || FailedFaceP(*loop) || loop->EuCount() == 0)
        return;
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
    if (uses[0]->DegenerateP())
        return;
    const double d2 = dist * dist;
    // A vertex merged into another may be released with its last edge; keep it
    // alive until the pass is over.
    std::vector<KxrPTR<KxdbVERTEX>> keep;
    const auto merge = [&](KxdbVERTEX* from, KxdbVERTEX* into) {
        keep.emplace_back(from);
        from->ReplaceBy(into);
    };
    const size_t n = uses.size();
    if (n == 1) {
        KxdbVERTEX* s = uses[0]->StartVtx();
        KxdbVERTEX* e = uses[0]->EndVtx();
        if (s != e && CloserThan(s, e, d2))
            merge(s, e);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const KxdbEDGEuse* p = uses[i];
        const KxdbEDGEuse* nx = uses[(i + 1) % n];
        KxdbVERTEX* pe = p->EndVtx();
        if (pe == nx->StartVtx() || pe == nx->EndVtx())
            continue;
        if (CloserThan(pe, nx->StartVtx(), d2))
            merge(pe, nx->StartVtx());
        else if (CloserThan(pe, nx->EndVtx(), d2))
            merge(pe, nx->EndVtx());
    }
    for (size_t k = n; k-- > 0;) {
        const KxdbEDGEuse* l = uses[k];
        const KxdbEDGEuse* e = uses[(k + n - 1) % n];
        KxdbVERTEX* ls = l->StartVtx();
        if (ls == e->StartVtx() || ls == e->EndVtx())
            continue;
        if (CloserThan(ls, e->EndVtx(), d2))
            merge(ls, e->EndVtx());
        else if (CloserThan(ls, e->StartVtx(), d2))
            merge(ls, e->StartVtx());
    }
}

KxdbEDGEuse* KxLoopFirstClosedEu(const KxdbLOOP* loop)
{
    if (!loop)
        return nullptr;
    for (KxdbEDGEuse* eu : KxLoopUses(*loop))
        if (!eu->DegenerateP() && eu->GetEdge() && eu->GetEdge()->SeamP())
            return eu;
    return nullptr;
}

bool KxLoopAllSeamsP(const KxdbLOOP* loop)
{
    if (!loop)
        return true;
    for (KxdbEDGEuse* eu : KxLoopUses(*loop))
        if (!eu->DegenerateP() && !(eu->GetEdge() && eu->GetEdge()->SeamP()))
            return false;
    return true;
}

namespace
{

// The side's fixed coordinate (0 u, 1 v) and its value.
int SideCoord(const KxgeomBSPLsrf& srf, int side, double& value)
{
    const int k = side % 2 == 0 ? 1 : 0;
    value = side == 0 || side == 3 ? srf.RangeStart(k) : srf.RangeEnd(k);
    return k;
}

std::vector<KxgeomBSPLcrv*> Pieces(const KxdbEDGEuse& eu)
{
    std::vector<KxgeomBSPLcrv*> out;
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu.Pcurves());
    while (KxgeomBSPLcrv* c = it.NextItem())
        out.push_back(c);
    return out;
}

// An end on a collapsed side takes the free coordinate of the next control point inward.
bool SettlePoleEnd(KxgeomBSPLcrv& c, bool atEnd, const KxgeomBSPLsrf& srf, const KxsrfBDRYstat& st, double m)
{
    const int n = c.Knots().n;
    if (n < 1)
        return false;
    double p[3], q[3];
    c.GetCtlpt(atEnd ? n : 0, p);
    c.GetCtlpt(atEnd ? n - 1 : 1, q);
    for (int side = 0; side < 4; ++side) {
        if (st.sideStatus[side] != KxsrfBDRYstat::SIDE_COLLAPSED)
            continue;
        double value = 0.0;
        const int k = SideCoord(srf, side, value);
        if (std::fabs(p[k] - value) > m || std::fabs(q[k] - value) <= m)
            continue;
        if (p[1 - k] == q[1 - k])
            return false;
        p[1 - k] = q[1 - k];
        c.SetCtlpt(atEnd ? n : 0, p);
        return true;
    }
    return false;
}

void Shift(KxdbEDGEuse& eu, int k, double by)
{
    for (KxgeomBSPLcrv* c : Pieces(eu))
        for (int i = 0; i <= c->Knots().n; ++i) {
            double p[3];
            c->GetCtlpt(i, p);
            p[k] += by;
            c->SetCtlpt(i, p);
        }
}

// When eu runs wholly along a joined side and the point lies on the opposite
// side, eu moves across by the period; true when it moved.
bool MoveAcrossSeam(KxdbEDGEuse& eu, const double* point, const KxgeomBSPLsrf& srf, const KxsrfBDRYstat& st,
                    double m)
{
    const int side = eu.SrfBdrySide(m);
    if (side < 0 || st.sideStatus[side] != KxsrfBDRYstat::SIDE_JOINED)
        return false;
    double value = 0.0, other = 0.0;
    const int k = SideCoord(srf, side, value);
    SideCoord(srf, (side + 2) % 4, other);
    if (std::fabs(point[k] - other) > m)
        return false;
    Shift(eu, k, other - value);
    return true;
}

// The joined side on which every control point of the use's pcurves lies within m; -1 for none.
int JoinedSideOf(const KxdbEDGEuse& eu, const KxgeomBSPLsrf& srf, const KxsrfBDRYstat& st, double m)
{
    for (int side = 0; side < 4; ++side) {
        if (st.sideStatus[side] != KxsrfBDRYstat::SIDE_JOINED)
            continue;
        double value = 0.0;
        const int k = SideCoord(srf, side, value);
        bool on = true;
        for (const KxgeomBSPLcrv* c : Pieces(eu))
            for (int i = 0; i <= c->Knots().n && on; ++i) {
                double q[3];
                c->GetCtlpt(i, q);
                on = std::fabs(q[k] - value) <= m;
            }
        if (on)
            return side;
    }
    return -1;
}

// Both uses of a seam edge on the same copy of the seam: the one that runs
// against that side's counter-clockwise direction moves to the opposite copy.
bool SplitSeamPair(KxdbEDGEuse& a, KxdbEDGEuse& b, const KxgeomBSPLsrf& srf, const KxsrfBDRYstat& st,
                   double m)
{
    const int side = JoinedSideOf(a, srf, st, m);
    if (side < 0 || JoinedSideOf(b, srf, st, m) != side)
        return false;
    double value = 0.0, other = 0.0;
    const int k = SideCoord(srf, side, value);
    SideCoord(srf, (side + 2) % 4, other);
    // Counter-clockwise: sides 0 and 1 with increasing parameter, 2 and 3 decreasing.
    auto runsWithSide = [&](const KxdbEDGEuse& eu) {
        double p[2], q[2];
        eu.PcurveStartPt(p);
        eu.PcurveEndPt(q);
        const double along = q[1 - k] - p[1 - k];
        return side < 2 ? along > 0.0 : along < 0.0;
    };
    KxdbEDGEuse* across = runsWithSide(a) ? &b : runsWithSide(b) ? &a : nullptr;
    if (!across)
        return false;
    Shift(*across, k, other - value);
    return true;
}

// True when the start of the i-th use meets the end of the use before it within m.
bool MeetsUseBeforeP(const std::vector<KxdbEDGEuse*>& uses, size_t i, double m)
{
    const KxdbEDGEuse* before = uses[(i + uses.size() - 1) % uses.size()];
    const KxdbEDGEuse* eu = uses[i];
    if (before->DegenerateP() || !before->HasPcurvesP())
        return true;
    double p[2], q[2];
    before->PcurveEndPt(p);
    eu->PcurveStartPt(q);
    return Dist2(p, q) <= m * m;
}

} // namespace

int KxSettleSeamsAndPoles(KxdbLOOP* loop, Kxtolerances& tol)
{
    if (!loop || FailedFaceP(*loop) || !loop->GetSrf())
        return 0;
    const KxgeomBSPLsrf& srf = *loop->GetSrf();
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
    const double m = ParamTol(srf, tol);
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
    int changed = 0;
    for (KxdbEDGEuse* eu : uses) {
        if (eu->DegenerateP() || !eu->HasPcurvesP())
            continue;
        const std::vector<KxgeomBSPLcrv*> pieces = Pieces(*eu);
        changed += SettlePoleEnd(*pieces.front(), false, srf, st, m) ? 1 : 0;
        changed += SettlePoleEnd(*pieces.back(), true, srf, st, m) ? 1 : 0;
    }
    // Seam uses follow the use before them; a seam use first in the ring follows the one after it.
    const size_t n = uses.size();
    for (size_t i = 0; i < n && n > 1; ++i) {
        KxdbEDGEuse* a = uses[(i + n - 1) % n];
        KxdbEDGEuse* b = uses[i];
        if (a->DegenerateP() || b->DegenerateP() || !a->HasPcurvesP() || !b->HasPcurvesP())
            continue;
        double p[2], q[2];
        a->PcurveEndPt(p);
        b->PcurveStartPt(q);
        if (Dist2(p, q) <= m * m)
            continue;
        if (MoveAcrossSeam(*b, p, srf, st, m)) {
            ++changed;
            continue;
        }
        // A seam use first in the ring, or one whose start meets nothing either (it comes out
        // of a pole), follows the use after it.
        if (i == 0 || !MeetsUseBeforeP(uses, (i + n - 1) % n, m)) {
            if (MoveAcrossSeam(*a, q, srf, st, m))
                ++changed;
        }
    }
    // A seam edge's two uses in this loop belong on the two copies of the seam.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            KxdbEDGEuse* a = uses[i];
            KxdbEDGEuse* b = uses[j];
            if (!a->DegenerateP() && a->GetEdge() && a->GetEdge() == b->GetEdge() && a->HasPcurvesP() &&
                b->HasPcurvesP() && SplitSeamPair(*a, *b, srf, st, m))
                ++changed;
        }
    if (changed)
        loop->FreePspaceChain();
    return changed;
}

bool KxSeamOffSideP(const KxdbEDGE& edge, const KxgeomBSPLsrf& srf, Kxtolerances& tol)
{
    const int closed = srf.ClosedDirs(tol);
    if (closed == -1)
        return true;
    const KxdbEDGEuse* eu = edge.RepEu();
    if (!eu || !eu->HasPcurvesP())
        return false;
    const int side = eu->SrfBdrySide(srf.GetSrfBdryStat(tol).tolerance);
    if (side < 0)
        return true;
    if (closed == 2)
        return false;
    return side % 2 != closed;
}

int KxDropSeamSpikes(KxdbLOOP& loop, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = loop.GetSrf();
    if (!srf || FailedFaceP(loop))
        return 0;
    int removed = 0;
    for (bool again = true; again;) {
        again = false;
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
        const size_t n = uses.size();
        for (size_t i = 0; i < n && n >= 2 && !again; ++i) {
            KxdbEDGEuse* a = uses[i];
            KxdbEDGEuse* b = uses[(i + 1) % n];
            const KxdbEDGE* e = a->GetEdge();
            if (a->DegenerateP() || b->DegenerateP() || !e || b->GetEdge() != e || a == b || !e->SeamP() ||
                !KxSeamOffSideP(*e, *srf, tol))
                continue;
            KxrPTR<KxdbEDGEuse> keepA(a), keepB(b);
            loop.RemoveEuNode(a->GetNode());
            loop.RemoveEuNode(b->GetNode());
            removed += 2;
            again = true;
        }
    }
    return removed;
}

int KxDropFaceSeamSpikes(KxdbFACE& face, Kxtolerances& tol)
{
    int removed = 0;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        removed += KxDropSeamSpikes(*loop, tol);
        if (loop->EuCount() == 0)
            face.RemoveLoop(loop);
    }
    return removed;
}

KxrPTR<KxgeomBSPLcrv> KxRevolvedPcurveOfCrv(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, int angleDir,
                                            const double* startUv, Kxtolerances& tol)
{
    const int a = angleDir == 1 ? 1 : 0, p = 1 - a;
    const double rowLen = 0.5 * (srf.MaxCtlRowLength(0) + srf.MaxCtlRowLength(1));
    KxtolSIZEscope size(tol, std::max(tol.ComputationalAccuracy, rowLen));
    std::vector<double> params;
    KxCrvSampleParams(crv, 1.5f, 0.0, 3, &params);
    if (crv.N() > 50 && int(params.size()) < crv.N() + 1)
        KxCrvSampleParams(crv, 2.0f, 0.0, 3, &params);
    const int n = int(params.size());
    if (n < 2)
        return {};
    double rangeTol[2], lo[2], hi[2];
    for (int d = 0; d < 2; ++d) {
        rangeTol[d] = tol.CompAcc() * (srf.RangeEnd(d) - srf.RangeStart(d));
        lo[d] = srf.RangeStart(d);
        hi[d] = srf.RangeEnd(d);
    }
    const double period = hi[a] - lo[a];
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
    // The collapsed sides of the profile direction: their value of p.
    std::vector<double> poles;
    for (int side = 0; side < 4; ++side) {
        const int fixed = side == 0 || side == 2 ? 1 : 0;
        if (fixed == p && st.sideStatus[side] == KxsrfBDRYstat::SIDE_COLLAPSED)
            poles.push_back(side == 0 || side == 3 ? lo[p] : hi[p]);
    }
    std::vector<double> uv(2 * size_t(n));
    std::vector<char> atPole(size_t(n), 0);
    double cur[2] = {startUv ? startUv[0] : 0.5 * (lo[0] + hi[0]),
                     startUv ? startUv[1] : 0.5 * (lo[1] + hi[1])};
    for (int i = 0; i < n; ++i) {
        double P[3], foot[3], dist = 1.7976931348623157e308;
        crv.EvalDerivs(params[size_t(i)], 0, P, false, false);
        double q[2] = {cur[0], cur[1]};
        const int st2 = i == 0 && !startUv ? KxProjectPtToSrf(srf, P, q, foot, dist, tol)
                                           : KxProjectPtToSrfFrom(srf, P, q, foot, dist, tol);
        if (st2 != 0)
            return {};
        if (i > 0) // the angle continuous with the previous sample
            while (std::fabs(q[a] - cur[a]) > 0.5 * period && period > 0.0)
                q[a] += q[a] < cur[a] ? period : -period;
        for (const double pv : poles)
            if (std::fabs(q[p] - pv) <= rangeTol[p] || (pv == lo[p] ? q[p] < pv : q[p] > pv)) {
                q[p] = pv;
                atPole[size_t(i)] = 1;
            }
        uv[2 * size_t(i)] = q[0];
        uv[2 * size_t(i) + 1] = q[1];
        cur[0] = q[0];
        cur[1] = q[1];
    }
    // Samples at a pole take the angle of their neighbour.
    for (int i = 0; i < n; ++i)
        if (atPole[size_t(i)]) {
            const int j = i == 0 ? 1 : i - 1;
            if (!atPole[size_t(j)] || j < i)
                uv[2 * size_t(i) + size_t(a)] = uv[2 * size_t(j) + size_t(a)];
        }
    KxtolPARAMscope range(tol, srf.MaxParamRange());
    std::vector<double> tans(uv.size());
    KxPolylineTangents(uv.data(), n, 2, tans.data());
    return KxrPTR<KxgeomBSPLcrv>(
        KxFitQuadBspl2D(uv.data(), tans.data(), params.data(), n, rangeTol[0], rangeTol[1], tol));
}

int KxMakeEuPcurve(KxdbFACE& face, const KxrevolveSRF& revolve, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        return 0;
    const int angleDir = revolve.circDir == 1 ? 1 : 0;
    int failed = 0;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
        for (KxdbEDGEuse* eu : uses) {
            const KxdbEDGE* e = eu->GetEdge();
            if (eu->DegenerateP() || !e || !e->Crv() || !eu->HasPcurvesP())
                continue;
            double start[2];
            eu->PcurveStartPt(start);
            KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(*e->Crv()));
            if (eu->Sense() == 1)
                c->Reverse();
            KxrPTR<KxgeomBSPLcrv> pc = KxRevolvedPcurveOfCrv(*c, *srf, angleDir, start, tol);
            if (!pc) {
                ++failed;
                continue;
            }
            eu->FreePcurves();
            eu->AddPcurve(pc.get());
        }
        // Pole uses run straight between the ends of their neighbours.
        const size_t n = uses.size();
        for (size_t i = 0; i < n && n > 2; ++i) {
            KxdbEDGEuse* eu = uses[i];
            KxdbEDGEuse* prev = uses[(i + n - 1) % n];
            KxdbEDGEuse* next = uses[(i + 1) % n];
            if (!eu->DegenerateP() || !prev->HasPcurvesP() || !next->HasPcurvesP())
                continue;
            double from[2], to[2];
            prev->PcurveEndPt(from);
            next->PcurveStartPt(to);
            if (KxrPTR<KxgeomBSPLcrv> seg = PoleSeg(from, to)) {
                eu->FreePcurves();
                eu->AddPcurve(seg.get());
            }
        }
        loop->FreePspaceChain();
    }
    return failed;
}

namespace
{

KxgeomBSPLcrv* NearCrvOf(const KxdbEDGEuse& eu)
{
    return KxAttriFindObject<KxgeomBSPLcrv>(eu.Attributes(), KxAttrNearCrv);
}

// The side a use's pcurve runs along (by its chord) and the value that side fixes in its
// coordinate k (0 u, 1 v); false without pcurves.
bool PcurveSideValue(const KxdbEDGEuse& eu, const KxgeomBSPLsrf& srf, int& k, double& value)
{
    const int side = eu.SrfBdrySideByChord();
    if (side < 0)
        return false;
    k = side % 2 == 0 ? 1 : 0;
    value = side == 0 || side == 3 ? srf.RangeStart(k) : srf.RangeEnd(k);
    return true;
}

void NearCrvEnd(const KxgeomBSPLcrv& c, bool atEnd, double* p)
{
    atEnd ? c.EndPt(p) : c.StartPt(p);
}

} // namespace

void KxSnapNearCrvEnds(KxdbLOOP& loop, const KxgeomBSPLsrf& srf)
{
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    const size_t n = uses.size();
    for (size_t i = 0; i < n; ++i) {
        KxdbEDGEuse* a = uses[i];
        KxdbEDGEuse* b = uses[(i + 1) % n];
        KxgeomBSPLcrv* ca = NearCrvOf(*a);
        KxgeomBSPLcrv* cb = NearCrvOf(*b);
        double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        if (ca && cb) {
            NearCrvEnd(*ca, true, p);
            NearCrvEnd(*cb, false, q);
            const double mid[3] = {0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.0};
            ca->SetEndPt(mid);
            cb->SetStartPt(mid);
            continue;
        }
        KxgeomBSPLcrv* c = ca ? ca : cb;
        int k = 0;
        double value = 0.0;
        if (!c || !PcurveSideValue(ca ? *b : *a, srf, k, value))
            continue;
        NearCrvEnd(*c, ca != nullptr, p);
        p[k] = value;
        p[2] = 0.0;
        ca ? c->SetEndPt(p) : c->SetStartPt(p);
    }
}

KxnearCRVS::~KxnearCRVS()
{
    for (const KxrPTR<KxdbEDGEuse>& eu : uses_)
        while (KxAttriRemove(eu->Attributes(), KxAttrNearCrv)) {
        }
}

void KxnearCRVS::Keep(KxdbEDGEuse& eu, KxgeomBSPLcrv* c)
{
    while (KxAttriRemove(eu.Attributes(), KxAttrNearCrv)) {
    }
    if (!c)
        return;
    KxAttriAdd(eu.Attributes(), KxAttrNearCrv, KxattriObject, KxattriVALUE::Object(c));
    uses_.emplace_back(&eu);
}

KxgeomBSPLcrv* KxnearCRVS::Of(const KxdbEDGEuse& eu) const
{
    return NearCrvOf(eu);
}

void KxSetLoopsEuOwner(std::vector<KxrPTR<KxdbLOOP>>& holder)
{
    for (const KxrPTR<KxdbLOOP>& l : holder)
        if (l)
            l->SetEuOwner();
    holder.clear();
}
