// Loop builders: the natural boundary of a surface, a loop around a closed
// curve, the second use of a free edge, and closing parameter-space gaps.
#include "geometry/KxcrvSAME.h"
#include "geometry/KxsrfSIDES.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"

#include <cmath>

namespace
{

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The 2D segment between two parameter points, degree 2 on [0, 1].
KxrPTR<KxgeomBSPLcrv> UvSegment(const double* p, const double* q)
{
    KxrPTR<KxgeomBSPLcrv> s = KxBsplLineSeg(p, q, 2, 2);
    if (!s)
        throw std::invalid_argument("parameter segment refused");
    return s;
}

// A segment mapped onto a curve's parameter range.
KxrPTR<KxgeomBSPLcrv> UvSegmentOn(const double* p, const double* q, const KxgeomBSPLcrv& crv)
{
    KxrPTR<KxgeomBSPLcrv> s = UvSegment(p, q);
    s->Reparam(crv.RangeStart(), crv.RangeEnd());
    s->ClearBreakpoints();
    return s;
}

void BuildSides(const KxgeomBSPLsrf& srf, const KxsrfBDRYstat& status,
                std::vector<KxrPTR<KxgeomBSPLcrv>>& sides, double (*corners)[3])
{
    sides.clear();
    for (int i = 0; i < 4; ++i) {
        double param = 0.0;
        if (status.sideStatus[i] == KxsrfBDRYstat::SIDE_COLLAPSED)
            sides.emplace_back(nullptr);
        else
            sides.push_back(srf.GetLoopSideCrv(i, param));
    }
    static constexpr int kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        srf.CornerPt(kCorner[i][0], kCorner[i][1], corners[i]);
}

double PolygonLength(const KxgeomBSPLsrf& srf, int dir, int row)
{
    const int n = srf.Knots(dir).n;
    double len = 0.0;
    double prev[3];
    for (int i = 0; i <= n; ++i) {
        double p[3];
        if (dir == 0)
            srf.GetCtlpt(i, row, p);
        else
            srf.GetCtlpt(row, i, p);
        if (i > 0)
            len += Dist(prev, p);
        std::copy(p, p + 3, prev);
    }
    return len;
}

} // namespace

void KxSrfBoxSides(const KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxgeomBSPLcrv>>& sides, double (*corners)[3],
                   Kxtolerances& tol)
{
    KxtolSIZEscope size(tol, srf.CtlptBoxSize());
    BuildSides(srf, srf.GetSrfBdryStat(tol), sides, corners);
}

bool KxSrfPoleTolerance(const KxgeomBSPLsrf& srf, const std::vector<KxrPTR<KxgeomBSPLcrv>>& sides,
                        double& tol)
{
    // Rows along u form sides 0 and 2; along v sides 1 and 3.
    const int dir = (!sides[0] && !sides[2]) ? 0 : 1;
    const int m = srf.Knots(1 - dir).n;
    const double d = PolygonLength(srf, dir, 0);
    const double l = PolygonLength(srf, dir, m);
    if (m == 2) {
        const double t = std::max(d, l);
        const double o = std::min(d, l);
        if (t < 1e-10)
            return false;
        tol = o / t < 0.1 ? (d + l) / 2.0 : 0.1 * o;
        return true;
    }
    const double a = PolygonLength(srf, dir, m / 2);
    if (a < 1e-10 || std::max(d, l) / a < 10.0)
        return false;
    tol = 1e-6;
    return true;
}

KxrPTR<KxdbLOOP> KxMakeSrfBoxLoop(KxgeomBSPLsrf& srf, Kxtolerances& tol, KxnameTABLE* table)
{
    KxtolSIZEscope size(tol, srf.CtlptBoxSize());
    double c = tol.CompAcc() * tol.Size();
    const KxsrfBDRYstat& status = srf.GetSrfBdryStat(tol);
    std::vector<KxrPTR<KxgeomBSPLcrv>> sides;
    double corner[4][3];
    BuildSides(srf, status, sides, corner);

    auto sideLen = [&corner](int i) { return Dist(corner[i], corner[(i + 1) % 4]); };
    int shortSides = 0;
    for (int i = 0; i < 4; ++i)
        shortSides += sideLen(i) < c ? 1 : 0;
    double longest = 0.0, shortest = 1e300;
    for (int i = 0; i < 4; ++i) {
        longest = std::max(longest, sideLen(i));
        shortest = std::min(shortest, sideLen(i));
    }
    if (shortSides == 4 && longest * longest > 1e-8) {
        c = 0.5 * (shortest + longest);
    } else if (shortSides == 2 && ((!sides[0] && !sides[2]) || (!sides[1] && !sides[3]))) {
        KxSrfPoleTolerance(srf, sides, c); // the sides do not depend on it
    }

    std::vector<KxdbVERTEX*> made;
    auto* first = new KxdbVERTEX(corner[0], table);
    KxrPTR<KxdbVERTEX> firstHold(first); // the edges take their own references
    made.push_back(first);
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(table));
    std::vector<KxrPTR<KxdbVERTEX>> holds;
    KxdbVERTEX* v = first;
    double uv[2];
    srf.CornerParams(0, uv[0], uv[1]);

    for (int k = 0; k < 4; ++k) {
        const int e = (k + 1) % 4;
        double uvE[2];
        srf.CornerParams(e, uvE[0], uvE[1]);
        if (sides[static_cast<size_t>(k)]) {
            KxgeomBSPLcrv* side = sides[static_cast<size_t>(k)].get();
            KxdbVERTEX* h = KxFindVertexNear(made, corner[e], c);
            KxdbEDGEuse* eu = nullptr;
            if (h) {
                std::vector<KxdbEDGE*> between;
                v->EdgesTo(h, between);
                for (auto it = between.rbegin(); it != between.rend() && !eu; ++it) {
                    KxdbEDGE* edge = *it;
                    int dir = 1;
                    if (edge->RepEu() && edge->FreeP() && edge->Crv() &&
                        KxSameCrvP(*edge->Crv(), *side, dir, c, tol))
                        eu = new KxdbEDGEuse(edge, loop.get(), edge->RepEu(), false, table);
                }
            } else {
                h = new KxdbVERTEX(corner[e], table);
                holds.emplace_back(h);
                made.push_back(h);
            }
            if (!eu)
                eu = new KxdbEDGEuse(new KxdbEDGE(v, h, side, table), loop.get(), nullptr, true, table);
            eu->AddPcurve(UvSegmentOn(uv, uvE, *eu->GetEdge()->Crv()).get());
            v = h;
        } else {
            new KxdbEDGEuse(v, loop.get(), UvSegment(uv, uvE).get(), table);
        }
        uv[0] = uvE[0];
        uv[1] = uvE[1];
    }
    loop->natural = 1;
    return loop;
}

KxrPTR<KxdbLOOP> KxMakeClosedCrvLoop(const char16_t* name, KxgeomBSPLcrv* crv, KxnameTABLE* table,
                                     KxgeomBSPLcrv* pcurve)
{
    if (!crv)
        return nullptr;
    double a[3], b[3], m[3];
    crv->StartPt(a);
    crv->EndPt(b);
    for (int i = 0; i < 3; ++i)
        m[i] = 0.5 * (a[i] + b[i]);
    crv->SetStartPt(m);
    crv->SetEndPt(m);
    auto* v = new KxdbVERTEX(m, table);
    auto* e = new KxdbEDGE(v, v, crv, table);
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(table, name));
    auto* eu = new KxdbEDGEuse(e, loop.get(), nullptr, true, table);
    if (pcurve)
        eu->AddPcurve(pcurve);
    return loop;
}

bool KxUseFreeEdge(KxdbVERTEX* a, KxdbVERTEX* b, KxgeomBSPLcrv* crv, KxdbLOOP* loop, KxgeomBSPLcrv* pcurve,
                   KxnameTABLE* table, double tolerance, Kxtolerances& tol)
{
    if (!a || !b || !crv || !loop)
        return false;
    std::vector<KxdbEDGE*> between;
    b->EdgesTo(a, between);
    for (auto it = between.rbegin(); it != between.rend(); ++it) {
        KxdbEDGE* e = *it;
        int dir = -1;
        if (!e->RepEu() || !e->FreeP() || !e->Crv() || !KxSameCrvP(*e->Crv(), *crv, dir, tolerance, tol))
            continue;
        KxdbEDGEuse* rep = e->RepEu();
        const bool along = rep->Sense() != 0;
        auto* eu = new KxdbEDGEuse(e, loop, rep, along, table);
        if (pcurve) {
            KxrPTR<KxgeomBSPLcrv> p(new KxgeomBSPLcrv(*pcurve));
            if (eu->Sense() != dir)
                p->Reverse();
            p->Reparam(e->Crv()->RangeStart(), e->Crv()->RangeEnd());
            p->ClearBreakpoints();
            eu->AddPcurve(p.get());
        }
        return true;
    }
    return false;
}

void KxCloseLoopGaps(KxdbLOOP& loop)
{
    std::vector<KxdbEDGEuse*> uses;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop.Ring());
    while (KxdbEDGEuse* eu = it.NextItem())
        uses.push_back(eu);
    for (KxdbEDGEuse* eu : uses)
        eu->CloseGapToNext();
}
