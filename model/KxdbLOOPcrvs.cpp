// Loops from lists of 3D curves in loop order whose directions are not known: the ends are
// chained within a tolerance, the vertices merged, and a seam crossed twice becomes one edge
// with two uses.
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"

#include <algorithm>
#include <cmath>

namespace
{

double SqrDist(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

void EndPt(const KxgeomBSPLcrv& c, int end, double* p)
{
    if (end == 0)
        c.StartPt(p);
    else
        c.EndPt(p);
}

// Squared distance of end e1 of c1 and end e2 of c2, with their mid-point.
double PairDist(const KxgeomBSPLcrv& c1, int e1, const KxgeomBSPLcrv& c2, int e2, double* mid)
{
    double a[3], b[3];
    EndPt(c1, e1, a);
    EndPt(c2, e2, b);
    for (int i = 0; i < 3; ++i)
        mid[i] = 0.5 * (a[i] + b[i]);
    return SqrDist(a, b);
}

bool StraightTwoPointP(const KxgeomBSPLcrv& c)
{
    return c.Degree() == 1 && c.N() == 1;
}

} // namespace

double KxCrvEndToCrvEnds(const KxgeomBSPLcrv& c1, int k, const KxgeomBSPLcrv& c2, double sqrTol, double* mid,
                         int& e2, bool& bothNear)
{
    double P[3], B0[3], B1[3];
    EndPt(c1, k, P);
    c2.StartPt(B0);
    c2.EndPt(B1);
    const double d0 = SqrDist(P, B0), d1 = SqrDist(P, B1);
    e2 = d1 < d0 ? 1 : 0;
    bothNear = d0 <= sqrTol && d1 <= sqrTol;
    const double* Q = e2 == 0 ? B0 : B1;
    for (int i = 0; i < 3; ++i)
        mid[i] = 0.5 * (P[i] + Q[i]);
    return std::min(d0, d1);
}

double KxCrvEndsMatch(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, double* mid, int& e1, int& e2, int x1,
                      int x2, double sqrTol)
{
    double A0[3], A1[3], B0[3], B1[3], M1[3], M2[3];
    c1.StartPt(A0);
    c1.EndPt(A1);
    c2.StartPt(B0);
    c2.EndPt(B1);
    int i1 = 0, j1 = 0, i2 = -1, j2 = -1;
    KxClosestEndPair(A0, A1, B0, B1, sqrTol, &i1, &j1, M1, &i2, &j2, M2);
    e1 = i1;
    e2 = j1;
    const bool excl = x1 >= 0 || x2 >= 0;
    if (e1 != x1 && e2 != x2 && (excl || i2 < 0))
        return PairDist(c1, e1, c2, e2, mid);
    double t = sqrTol;
    for (int k = 0; k < 3 && i2 < 0; ++k) {
        t *= 5.0;
        KxClosestEndPair(A0, A1, B0, B1, t, &i1, &j1, M1, &i2, &j2, M2);
    }
    if (i2 < 0) {
        if (e2 == x2)
            e2 = 1 - e2;
        return PairDist(c1, e1, c2, e2, mid);
    }
    const int E1 = e1, E2 = e2, a1 = i2, a2 = j2;
    const bool s1 = e1 == x1, s2 = e2 == x2;
    if (s1)
        e1 = 1 - e1;
    if (s2)
        e2 = 1 - e2;
    if (x1 >= 0 && x2 >= 0) {
        // both ends fixed by the exclusions
    } else if (x1 >= 0) {
        if (a2 == E2) {
        } else if (a1 == E1) {
            e2 = 1 - e1;
        } else {
            e2 = s1 ? a2 : E2;
        }
    } else if (x2 >= 0) {
        if (a1 == E1) {
        } else if (a2 == E2) {
            e1 = 1 - e2;
        } else {
            e1 = s2 ? a1 : E1;
        }
    } else if (a1 == E1) {
        e2 = 1 - e1;
    } else if (a2 == E2) {
        e1 = 1 - e2;
    } else {
        PairDist(c1, e1, c2, e2, mid);
        return -1.0;
    }
    return PairDist(c1, e1, c2, e2, mid);
}

bool KxCrvChainEnds(const std::vector<KxrPTR<KxgeomBSPLcrv>>& c, double* point, int& f, int& l,
                    double& sqrGap, double sqrTol)
{
    const size_t k = c.size();
    if (k == 2) {
        f = 0;
        bool both = false;
        sqrGap = KxCrvEndToCrvEnds(*c[0], 0, *c[1], sqrTol, point, l, both);
        if (both)
            l = 1;
        return false;
    }
    const KxgeomBSPLcrv& first = *c[0];
    const KxgeomBSPLcrv& last = *c[k - 1];
    const double r = KxCrvEndsMatch(last, first, point, l, f, -1, -1, sqrTol);
    if (r >= 0.0) {
        sqrGap = r;
        return true;
    }
    sqrGap = PairDist(last, l, first, f, point);
    double mid[3];
    int g0 = 0, g1 = 0;
    const double r2 = KxCrvEndsMatch(first, *c[1], mid, g0, g1, -1, -1, sqrTol);
    if (!(r2 > 0.0)) {
        f = 0;
        bool both = false;
        int e = 0;
        sqrGap = KxCrvEndToCrvEnds(first, 0, last, sqrTol, point, e, both);
        l = 1;
    } else if (g0 == f) {
        f = 1 - f;
        l = 1 - l;
        sqrGap = PairDist(last, l, first, f, point);
    }
    return false;
}

KxrPTR<KxdbLOOP> KxLoopFromCrvs(std::vector<KxrPTR<KxgeomBSPLcrv>> curvesIn,
                                std::vector<std::u16string>* edgeNames, const char16_t* loopName,
                                KxnameTABLE* table, double& gap, Kxtolerances& tol,
                                std::vector<KxrPTR<KxgeomBSPLcrv>>* pcurvesIn, bool alwaysNewVertex)
{
    gap = 0.0;
    const bool withPcurves = pcurvesIn && pcurvesIn->size() == curvesIn.size();
    std::vector<KxrPTR<KxgeomBSPLcrv>> c, pc;
    std::vector<std::u16string> names;
    for (size_t i = 0; i < curvesIn.size(); ++i) {
        if (!curvesIn[i] || curvesIn[i]->form == KxgeomBSPLcrv::FORM_POINT)
            continue;
        c.push_back(curvesIn[i]);
        pc.push_back(withPcurves ? (*pcurvesIn)[i] : KxrPTR<KxgeomBSPLcrv>());
        names.push_back(edgeNames && i < edgeNames->size() ? (*edgeNames)[i] : std::u16string());
    }
    if (c.empty())
        return nullptr;
    if (c.size() == 1) {
        double a[3], b[3];
        c[0]->StartPt(a);
        c[0]->EndPt(b);
        gap = std::sqrt(SqrDist(a, b));
        return KxMakeClosedCrvLoop(loopName, c[0].get(), table, pc[0].get());
    }

    KxgeomBOX box;
    for (const auto& crv : c) {
        const KxgeomBOX b = crv->GetCtlptBox(false);
        if (!b.EmptyP()) {
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
    }
    const double rel = tol.CompAcc();
    const double e = std::min(tol.Size() * rel, rel * std::max(box.MaxSide(), tol.ComputationalAccuracy));
    const double e2 = e * e;

    double start[3];
    int f = 0, l = 1;
    double sqrGap = 0.0;
    if (KxCrvChainEnds(c, start, f, l, sqrGap, e2) && l == 0 && f == 1) {
        std::reverse(c.begin(), c.end());
        if (KxCrvChainEnds(c, start, f, l, sqrGap, e2) && l == 1 && f == 0) {
            std::reverse(names.begin(), names.end());
            std::reverse(pc.begin(), pc.end());
        } else {
            std::reverse(c.begin(), c.end());
            KxCrvChainEnds(c, start, f, l, sqrGap, e2);
        }
    }
    double worst = std::max(0.0, sqrGap);

    KxrPTR<KxdbVERTEX> first(new KxdbVERTEX(start, table));
    std::vector<KxrPTR<KxdbVERTEX>> holds{first};
    std::vector<KxdbVERTEX*> vertices{first.get()};
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(table, loopName));
    KxdbVERTEX* prev = first.get();
    const size_t k = c.size();
    int d = f;
    for (size_t i = 0; i < k; ++i) {
        KxgeomBSPLcrv& crv = *c[i];
        int o = 1 - d;
        int nextD = 0;
        KxdbVERTEX* next = nullptr;
        bool existing = false;
        if (i + 1 == k) {
            next = first.get();
            existing = true;
        } else {
            double joint[3];
            double r = 0.0;
            if (k == 2) {
                bool both = false;
                r = KxCrvEndToCrvEnds(crv, o, *c[1], e2, joint, nextD, both);
                if (both)
                    nextD = 0;
            } else {
                const int x2 = i + 2 == k ? l : -1;
                r = KxCrvEndsMatch(crv, *c[i + 1], joint, o, nextD, d, x2, e2);
            }
            worst = std::max(worst, r);
            if (!alwaysNewVertex) {
                next = KxFindVertexNear(vertices, joint, e);
                if (next && next == prev && StraightTwoPointP(crv))
                    next = nullptr;
                existing = next != nullptr;
            }
            if (!next) {
                holds.emplace_back(new KxdbVERTEX(joint, table));
                next = holds.back().get();
                vertices.push_back(next);
            }
        }
        bool reused = false;
        if (existing && !alwaysNewVertex)
            reused = KxUseFreeEdge(prev, next, &crv, loop.get(), pc[i].get(), table, e, tol);
        const bool degenerateClosed =
            next == prev && (StraightTwoPointP(crv) || crv.CurveDegenertedP(0.1 * e));
        if (!reused && !degenerateClosed) {
            const bool along = o == 1;
            const char16_t* name = names[i].empty() ? nullptr : names[i].c_str();
            auto* edge = along ? new KxdbEDGE(prev, next, &crv, table, name)
                               : new KxdbEDGE(next, prev, &crv, table, name);
            auto* eu = new KxdbEDGEuse(edge, loop.get(), nullptr, along, table);
            if (KxgeomBSPLcrv* p = pc[i].get()) {
                if (!along)
                    p->Reverse();
                eu->AddPcurve(p);
            }
        }
        prev = next;
        d = nextD;
    }
    gap = std::sqrt(worst);
    return loop;
}

KxrPTR<KxdbLOOP> KxMakeLoopFromCrvs(const KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxgeomBSPLcrv>> curves,
                                    std::vector<std::u16string>* edgeNames, const char16_t* loopName,
                                    KxnameTABLE* table, double& gap, Kxtolerances& tol,
                                    std::vector<KxrPTR<KxgeomBSPLcrv>>* pcurves)
{
    KxtolSIZEscope size(tol, srf.CtlptBoxSize());
    const KxsrfBDRYstat& status = srf.GetSrfBdryStat(tol);
    bool joined = false;
    for (int s = 0; s < 4; ++s)
        joined = joined || status.sideStatus[s] == 2;
    return KxLoopFromCrvs(std::move(curves), edgeNames, loopName, table, gap, tol, pcurves, !joined);
}
