// Joins of curves and surfaces and curves made compatible.
#include "geometry/KxbsplJOIN.h"

#include "geometry/KxctlptLAYOUT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The curve clamped at both ends (a copy when it is clamped already) and of degree t.
KxrPTR<KxgeomBSPLcrv> ClampedOfDegree(const KxgeomBSPLcrv& c, int t)
{
    // A degree above t is not lowered, so t must be at least the curve's own; both callers pass
    // the largest of the set.
    if (c.Degree() < t)
        return c.ElevateDegree(t); // clamps first
    // Degree() and N() + 1 are the knot indices where the parameter range starts and ends, so the
    // clamped curve covers the same range.
    if (!c.Knots().ClampedP())
        return c.ClampedBetween(c.Degree(), c.N() + 1);
    // A new object even when nothing changes, because KxMakeCrvsCompatible re-maps the knots of
    // what it gets back.
    return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(c));
}

// The common layout of a set of curves: the largest degree, polynomial only
// when every curve is, 2D only when every curve is; each curve is checked.
struct CommonLayout {
    // The start values are neutral for the maximum and for the two "and" chains. An empty set
    // would leave degree 0, so both callers return before building a layout from one.
    int degree = 0;
    bool nonrational = true;
    bool planar2D = true;

    explicit CommonLayout(std::span<const KxgeomBSPLcrv* const> curves)
    {
        for (const KxgeomBSPLcrv* c : curves) {
            c->RequireValid();
            degree = std::max(degree, c->Degree());
            nonrational = nonrational && c->NonrationalP();
            planar2D = planar2D && c->Planar2DP();
        }
    }
};

} // namespace

// Works on clamped copies of one degree, knots first and then points. Neighbours share their joint
// point, so the last index is the sum of the pieces' last indices: two quadratic pieces with N() =
// 2 give n = 4, that is five points and eight knots.
KxrPTR<KxgeomBSPLcrv> KxJoinCrvsToBspl(std::span<const KxgeomBSPLcrv* const> curves)
{
    if (curves.empty())
        return nullptr;
    const CommonLayout layout(curves);
    if (curves.size() == 1)
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*curves[0]));
    const int t = layout.degree;
    const bool nonrational = layout.nonrational, planar2D = layout.planar2D;
    std::vector<KxrPTR<KxgeomBSPLcrv>> work;
    int n = 0;
    for (const KxgeomBSPLcrv* c : curves) {
        work.push_back(ClampedOfDegree(*c, t));
        n += work.back()->N();
    }
    KxrPTR<KxgeomBSPLcrv> out(
        new KxgeomBSPLcrv(n, t, nonrational, planar2D, {}, KxgeomBSPLcrv::FORM_GENERAL));
    KxgeomBSPLcrv::KnotEDIT K(*out);
    int w = 0;
    const KxgeomBSPLcrv& first = *work[0];
    for (int i = 0; i <= first.N() + t; ++i)
        K[w++] = first.Knots().knots[i];
    for (size_t j = 1; j < work.size(); ++j) {
        const KxgeomBSPLcrv& c = *work[j];
        // Moves the piece to start where the one before ended. Its first t + 1 knots and its last
        // one are left out: two quadratic pieces on [0, 1] give 0 0 0 1 1 and then 2 2.
        const double shift = K[w - 1] - c.Knots().knots[0];
        for (int i = t + 1; i <= t + c.N(); ++i)
            K[w++] = c.Knots().knots[i] + shift;
    }
    // The last knot was left out of every piece; repeating it here brings the end run to t + 1.
    K[w] = K[w - 1];

    const int stride = out->Stride();
    const double weightTol = KxGetTolerances().SameWeightTolerance;
    int slot = 0;
    std::vector<double> pts;
    for (size_t j = 0; j < work.size(); ++j) {
        const KxgeomBSPLcrv& c = *work[j];
        const int count = c.N() + 1;
        pts.assign(size_t(count) * size_t(stride), 0.0);
        // The conversion comes before the scaling, so that the last component read below is a
        // weight even for a piece that was polynomial.
        KxConvertCtlpts(c.Ctlpts(), c.Planar2DP(), c.NonrationalP(), pts.data(), planar2D, nonrational,
                        count);
        if (!nonrational && j > 0) {
            // The whole piece is scaled, weights included, until its first weight equals the one
            // already at the joint; in homogeneous form this does not move the curve. A weight of
            // 2 at the joint against a first weight of 1 gives tw = 2.
            const double tw = out->Ctlpt(slot)[stride - 1] / pts[size_t(stride) - 1];
            if (std::fabs(tw - 1.0) > weightTol)
                for (double& v : pts)
                    v *= tw;
        }
        std::memcpy(out->Ctlpt(slot), pts.data(), sizeof(double) * pts.size());
        // The next piece starts on this one's last slot: pieces with N() = 2 fill slots 0 to 2 and
        // then 2 to 4.
        slot += c.N();
    }
    return out;
}

// Knots are strung together along d, while along e all copies are brought to the same degree and
// knots so that neighbouring rows match point for point. Degrees must be raised before the common
// knot vector is formed, because the degree sets how often the end knots repeat.
KxrPTR<KxgeomBSPLsrf> KxJoinSrfsToBspl(std::span<const KxgeomBSPLsrf* const> surfaces, int dir)
{
    if (surfaces.empty())
        return nullptr;
    for (const KxgeomBSPLsrf* s : surfaces)
        s->RequireValid();
    if (surfaces.size() == 1)
        return KxrPTR<KxgeomBSPLsrf>(new KxgeomBSPLsrf(*surfaces[0]));
    const int d = dir == 0 ? 0 : 1, e = 1 - d;
    int g = 0, h = 0;
    bool nonrational = true;
    for (const KxgeomBSPLsrf* s : surfaces) {
        g = std::max(g, s->Knots(d).degree);
        h = std::max(h, s->Knots(e).degree);
        nonrational = nonrational && s->NonrationalP();
    }
    // Work copies only: the callers' surfaces (which faces may share) keep their knots.
    std::vector<KxrPTR<KxgeomBSPLsrf>> work;
    for (const KxgeomBSPLsrf* s : surfaces) {
        KxrPTR<KxgeomBSPLsrf> c(new KxgeomBSPLsrf(*s));
        if (c->Knots(d).degree < g)
            c = c->ElevateDegree(d, g);
        if (c->Knots(e).degree < h)
            c = c->ElevateDegree(e, h);
        // The common knot vector is normalised to [0, 1], so the copies must lie on that range
        // before they are refined to it.
        c->Reparam(e, 0.0, 1.0);
        c->ClearBreakpoints();
        work.push_back(std::move(c));
    }
    std::vector<const KxbsplKNOTS*> records;
    for (const auto& c : work)
        records.push_back(&c->Knots(e));
    const std::vector<double> common = KxCommonKnotVector(records);
    for (auto& c : work)
        c = c->RefineToKnots(e, int(common.size()), common.data());

    int nd = 0;
    for (const auto& c : work)
        nd += c->Knots(d).n;
    // Refinement has given the copies one knot vector along e, so the first one's count stands for
    // all.
    const int ne = work[0]->Knots(e).n;
    const int stride = nonrational ? 3 : 4;
    const int nu = d == 0 ? nd : ne, nv = d == 0 ? ne : nd;
    const int du = d == 0 ? g : h, dv = d == 0 ? h : g;
    KxrPTR<KxgeomBSPLsrf> out(
        new KxgeomBSPLsrf(nu, nv, du, dv, nonrational, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
    KxgeomBSPLsrf::KnotEDIT(*out, e).Record().CopyKnotValues(work[0]->Knots(e));
    KxgeomBSPLsrf::KnotEDIT K(*out, d);
    int w = 0;
    for (int i = 0; i <= g; ++i)
        K[w++] = work[0]->Knots(d).knots[i];
    // Holds where the next surface has to start. It begins at the first surface's own first knot,
    // so that surface gets a shift of 0.
    double runEnd = work[0]->Knots(d).knots[0];
    for (const auto& c : work) {
        const KxbsplKNOTS& kv = c->Knots(d);
        const double shift = runEnd - kv.knots[0];
        for (int i = g + 1; i <= kv.n + g; ++i)
            K[w++] = kv.knots[i] + shift;
        runEnd += kv.knots[kv.KnotCount() - 1] - kv.knots[0];
    }
    K[w] = K[w - 1];

    std::vector<double> pt(4);
    int row = 0;
    for (size_t j = 0; j < work.size(); ++j) {
        const KxgeomBSPLsrf& c = *work[j];
        // In the first surface row moves on after each row but the last, and in later ones before
        // each row but the first, so it rests on the joint row when a new surface begins. Two
        // surfaces with last index 2 write rows 0 1 2, average into 2, then write 3 4.
        for (int r = 0; r <= c.Knots(d).n; ++r) {
            if (j > 0 && r == 0) {
                for (int i = 0; i <= ne; ++i) {
                    const int iu = d == 0 ? row : i, iv = d == 0 ? i : row;
                    const int su = d == 0 ? 0 : i, sv = d == 0 ? i : 0;
                    KxConvertCtlpts(c.Ctlpt(su, sv), false, c.NonrationalP(), pt.data(), false, nonrational,
                                    1);
                    double* P = out->Ctlpt(iu, iv);
                    for (int v = 0; v < stride; ++v)
                        P[v] = 0.5 * (P[v] + pt[size_t(v)]);
                }
                continue;
            }
            if (j > 0)
                ++row;
            for (int i = 0; i <= ne; ++i) {
                const int iu = d == 0 ? row : i, iv = d == 0 ? i : row;
                const int su = d == 0 ? r : i, sv = d == 0 ? i : r;
                KxConvertCtlpts(c.Ctlpt(su, sv), false, c.NonrationalP(), out->Ctlpt(iu, iv), false,
                                nonrational, 1);
            }
            if (j == 0 && r < c.Knots(d).n)
                ++row;
        }
    }
    return out;
}

// The steps build on each other: one degree, then the range [0, 1], then the merged knots, and the
// point layout last, when the point counts already agree.
std::vector<KxrPTR<KxgeomBSPLcrv>> KxMakeCrvsCompatible(std::span<const KxgeomBSPLcrv* const> curves)
{
    std::vector<KxrPTR<KxgeomBSPLcrv>> out;
    if (curves.empty())
        return out;
    const CommonLayout layout(curves);
    const int t = layout.degree;
    const bool nonrational = layout.nonrational, planar2D = layout.planar2D;
    std::vector<KxrPTR<KxgeomBSPLcrv>> work;
    for (const KxgeomBSPLcrv* c : curves) {
        KxrPTR<KxgeomBSPLcrv> wc = ClampedOfDegree(*c, t);
        wc->Reparam(0.0, 1.0);
        wc->ClearBreakpoints();
        work.push_back(std::move(wc));
    }
    std::vector<const KxbsplKNOTS*> records;
    for (const auto& c : work)
        records.push_back(&c->Knots());
    const std::vector<double> common = KxCommonKnotVector(records);
    for (auto& c : work) {
        KxrPTR<KxgeomBSPLcrv> r = c->RefineToKnots(int(common.size()), common.data());
        // A curve that already has the common layout is handed on as refined; another one gets a
        // new object with the same knots and converted points.
        if (r->NonrationalP() != nonrational || r->Planar2DP() != planar2D) {
            KxrPTR<KxgeomBSPLcrv> conv(
                new KxgeomBSPLcrv(r->N(), r->Degree(), nonrational, planar2D, {}, r->form));
            KxgeomBSPLcrv::KnotEDIT(*conv).Record().CopyKnotValues(r->Knots());
            KxConvertCtlpts(r->Ctlpts(), r->Planar2DP(), r->NonrationalP(), conv->Ctlpts(), planar2D,
                            nonrational, r->N() + 1);
            r = conv;
        }
        out.push_back(std::move(r));
    }
    return out;
}
