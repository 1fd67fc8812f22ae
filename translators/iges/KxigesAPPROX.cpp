// Curves given in the parameter space of an IGES surface, brought into model space on that
// surface: the curve is sampled, the IGES surface evaluated at the samples with its own
// evaluation, the samples refined where the surface bends, and each smooth piece joined into a
// cubic through the surface points with their tangents.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesMODEL.h"

namespace
{

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Piecewise cubic through the points with the unit tangents, one Bezier span between
// consecutive samples (tangent lengths a third of the chord), knots at the sample parameters.
KxrPTR<KxgeomBSPLcrv> CubicThrough(const std::vector<double>& pts, const std::vector<double>& tans,
                                   const std::vector<double>& params)
{
    const int m = static_cast<int>(params.size());
    if (m < 2)
        return {};
    auto crv = KxMakeRef<KxgeomBSPLcrv>(3 * (m - 1), 3, true, false, std::vector<double>{},
                                        KxgeomBSPLcrv::FORM_GENERAL);
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezierKnots(params.data(), false);
    for (int i = 0; i + 1 < m; ++i) {
        const double* P0 = &pts[3 * i];
        const double* P1 = &pts[3 * i + 3];
        const double c = Dist(P0, P1) / 3.0;
        for (int k = 0; k < 3; ++k) {
            crv->Ctlpt(3 * i)[k] = P0[k];
            crv->Ctlpt(3 * i + 1)[k] = P0[k] + c * tans[3 * i + k];
            crv->Ctlpt(3 * i + 2)[k] = P1[k] - c * tans[3 * i + 3 + k];
            crv->Ctlpt(3 * i + 3)[k] = P1[k];
        }
    }
    return crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>{};
}

struct SrfEVAL {
    double v[9]; // point, derivative along u, along v
};

// The work record of one approximation.
class KxsrfCRVapprox
{
  public:
    KxsrfCRVapprox(const KxigesAsrf& s, const KxgeomBSPLcrv& c, double tol) : srf(s), pcrv(c), fitTol(tol) {}

    // Parameter-space point and derivative of the curve at t.
    // left: the derivative of the span that ends at t (a corner ends the piece there).
    bool CurveAt(double t, double* uv, double* duv, bool left = true) const
    {
        double out[6];
        if (pcrv.EvalDerivs(t, 1, out, left, false) != 0)
            return false;
        uv[0] = out[0], uv[1] = out[1];
        duv[0] = out[3], duv[1] = out[4];
        return true;
    }

    bool Accept(double t, const SrfEVAL& e, bool left = true)
    {
        double uv[2], d[2];
        if (!CurveAt(t, uv, d, left))
            return false;
        double tan[3];
        for (int k = 0; k < 3; ++k)
            tan[k] = d[0] * e.v[3 + k] + d[1] * e.v[6 + k];
        const double l = std::sqrt(tan[0] * tan[0] + tan[1] * tan[1] + tan[2] * tan[2]);
        if (!(l > 0) || !std::isfinite(l))
            return false;
        pts.insert(pts.end(), e.v, e.v + 3);
        for (double x : tan)
            tans.push_back(x / l);
        params.push_back(t);
        return true;
    }

    // Refines the run of samples (parameters t, parameter-space points uv) with a budget;
    // the first sample is accepted already and its evaluation is `prev`.
    bool Refine(const std::vector<double>& t, const std::vector<double>& uv, int budget)
    {
        struct Depth {
            int& d;
            explicit Depth(int& x) : d(x) { ++d; }
            ~Depth() { --d; }
        } guard(depth);
        const size_t k = t.size();
        for (size_t i = 1; i < k; ++i) {
            SrfEVAL cur;
            if (!srf.XformEval(uv[2 * i], uv[2 * i + 1], true, cur.v))
                return false;
            const double du = uv[2 * i] - uv[2 * i - 2], dv = uv[2 * i + 1] - uv[2 * i - 1];
            double pred[3];
            for (int c = 0; c < 3; ++c)
                pred[c] = prev.v[c] + prev.v[3 + c] * du + prev.v[6 + c] * dv;
            const double d = Dist(cur.v, pred);
            if (t[i] - t[i - 1] >= 100 * 1e-8 && depth < 4) {
                const double r = d / fitTol;
                int n = 0;
                if (r > 100000)
                    n = 15;
                else if (r >= 50)
                    n = std::min(15, static_cast<int>(std::pow(r, 0.33) - 0.9));
                if (n >= 1) {
                    budget /= n;
                    if (budget != 0) {
                        std::vector<double> rt{t[i - 1]}, ruv{uv[2 * i - 2], uv[2 * i - 1]};
                        for (int j = 1; j <= n; ++j) {
                            const double tj = t[i - 1] + (t[i] - t[i - 1]) * j / (n + 1);
                            double p[2], dd[2];
                            if (!CurveAt(tj, p, dd))
                                return false;
                            rt.push_back(tj);
                            ruv.insert(ruv.end(), p, p + 2);
                        }
                        rt.push_back(t[i]);
                        ruv.insert(ruv.end(), {uv[2 * i], uv[2 * i + 1]});
                        if (!Refine(rt, ruv, budget))
                            return false;
                        continue;
                    }
                }
            }
            if (!Accept(t[i], cur))
                return false;
            prev = cur;
        }
        return true;
    }

    const KxigesAsrf& srf;
    const KxgeomBSPLcrv& pcrv;
    double fitTol;
    std::vector<double> pts, tans, params;
    SrfEVAL prev{};
    int depth = -1;
};

// Sample parameters of the curve with parameter-space legs of at most legBound, and the indices
// where a new piece starts (corners of the curve).
void SampleCurve(const KxgeomBSPLcrv& c, double legBound, std::vector<double>& t, std::vector<double>& uv,
                 std::vector<size_t>& pieceStarts)
{
    const KxbsplKNOTS& kv = c.Knots();
    const int p = kv.degree;
    pieceStarts.push_back(0);
    auto add = [&](double x) {
        double out[3];
        c.EvalDerivs(x, 0, out, false, false);
        t.push_back(x);
        uv.insert(uv.end(), {out[0], out[1]});
    };
    add(c.RangeStart());
    for (int i = p; i <= kv.n; ++i) {
        const double a = kv.knots[i], b = kv.knots[i + 1];
        if (!(b > a))
            continue;
        // Length of the span in parameter space from a few chords.
        double len = 0, last[3], cur[3];
        c.EvalDerivs(a, 0, last, false, false);
        for (int j = 1; j <= 8; ++j) {
            c.EvalDerivs(a + (b - a) * j / 8, 0, cur, false, false);
            len += std::hypot(cur[0] - last[0], cur[1] - last[1]);
            std::copy(cur, cur + 3, last);
        }
        // Clamped before the conversion: a span of 1e9 (or NaN) is no count of legs.
        const double legs = std::ceil(len / legBound);
        const int m = legs >= 1000.0 ? 1000 : legs > 1.0 ? static_cast<int>(legs) : 1;
        for (int j = 1; j <= m; ++j)
            add(j == m ? b : a + (b - a) * j / m);
        // A knot of full multiplicity where the direction turns is a corner.
        if (i < kv.n && kv.MultiplicityAt(b, true) >= p) {
            double l[6], r[6];
            c.EvalDerivs(b, 1, l, true, false);
            c.EvalDerivs(b, 1, r, false, false);
            const double cross = l[3] * r[4] - l[4] * r[3], dot = l[3] * r[3] + l[4] * r[4];
            if (std::abs(std::atan2(cross, dot)) > 1e-6)
                pieceStarts.push_back(t.size() - 1);
        }
    }
}

bool Approximate(const KxgeomBSPLcrv& pcrv, const KxigesAsrf& srf, double relFactor, KxigesCRVpieces& out,
                 bool ruled)
{
    if (!pcrv.ValidP())
        return false;
    double L0 = 1, L1 = 1;
    srf.ParamLengths(L0, L1);
    Kxtolerances& tol = KxGetTolerances();
    const KxtolPARAMscope paramScope(tol, std::sqrt(std::abs(L0 * L1)) * relFactor);
    const KxtolSIZEscope sizeScope(tol, std::max(srf.SizeMeasure() * relFactor, 1e-10));
    const double fitTol = tol.CompAcc() * tol.Size();
    const double legBound = ruled ? 0.04 : std::max(0.04 * std::min(std::abs(L0), std::abs(L1)), 1e-4);
    std::vector<double> t, uv;
    std::vector<size_t> starts;
    SampleCurve(pcrv, legBound, t, uv, starts);
    const size_t total = t.size();
    starts.push_back(total - 1);
    for (size_t s = 0; s + 1 < starts.size(); ++s) {
        const size_t a = starts[s], b = starts[s + 1];
        if (b <= a)
            continue;
        KxsrfCRVapprox work(srf, pcrv, fitTol);
        if (!srf.XformEval(uv[2 * a], uv[2 * a + 1], true, work.prev.v) ||
            !work.Accept(t[a], work.prev, false))
            return false;
        const std::vector<double> rt(t.begin() + a, t.begin() + b + 1);
        const std::vector<double> ruv(uv.begin() + 2 * a, uv.begin() + 2 * b + 2);
        const int budget = static_cast<int>((total <= 3000 ? 3000 : 2 * total) / rt.size());
        if (!work.Refine(rt, ruv, budget))
            return false;
        if (auto c = CubicThrough(work.pts, work.tans, work.params))
            out.push_back(std::move(c));
    }
    return true;
}

// Boundaries in the own parameters of an analytic surface of form 1 are taken onto it only while
// they stay on one sheet of it: within one turn round the axis (and round the tube of a torus),
// between the poles of a sphere, on a ring torus (a horn or spindle torus meets itself), all
// sizes finite. Otherwise the surface is warned about and the boundary refused.
bool OwnParamImages(KxigesANALYTICsrf& s, const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out)
{
    double p[9];
    if (!s.Eval(0.0, 0.0, false, p))
        return false;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    bool finite = std::isfinite(s.radius) && std::isfinite(s.minorRadius) && std::isfinite(s.angle);
    for (int i = 0; i <= pcrv.Knots().n; ++i) {
        pcrv.GetCtlpt(i, p);
        for (int k = 0; k < 2; ++k) {
            finite = finite && std::isfinite(p[k]);
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    // Degrees; a writer's rounding of a full turn or of a pole stays inside.
    constexpr double kTurn = 360.0, kPole = 90.0, kSlack = 1e-3;
    const char16_t* refusal = nullptr;
    if (!finite)
        refusal = u"A size of this surface or of a boundary in its parameters is no finite number: the "
                  u"boundary is left out";
    else if (hi[0] - lo[0] > kTurn + kSlack || (s.type == 198 && hi[1] - lo[1] > kTurn + kSlack))
        refusal = u"A boundary in this surface's own parameters runs round it more than once: the "
                  u"boundary is left out";
    else if (s.type == 196 && (lo[1] < -kPole - kSlack || hi[1] > kPole + kSlack))
        refusal = u"A boundary in this sphere's own parameters runs past a pole (latitude beyond 90 "
                  u"degrees): the boundary is left out";
    else if (s.type == 198 && !(s.radius > s.minorRadius))
        refusal = u"This torus meets itself (its major radius is not larger than its minor radius): "
                  u"a boundary in its own parameters is left out";
    if (refusal) {
        if (s.ctx)
            s.ctx->Warning(refusal, s);
        return false;
    }
    return Approximate(pcrv, s, 1.0, out, false);
}

double BoxSide(const KxgeomBOX& box)
{
    if (box.EmptyP())
        return 0.0;
    double lo[3], hi[3];
    box.Corner(0, lo);
    box.Corner(7, hi);
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

} // namespace

bool KxigesAsrf::ParamCrvToModelCrvs(const KxgeomBSPLcrv&, KxigesCRVpieces&, const KxgeomBSPLsrf*)
{
    return false;
}

bool KxigesRULEDsurface::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                             const KxgeomBSPLsrf*)
{
    return Approximate(pcrv, *this, 1.0, out, true);
}

bool KxigesSURFACEofREVOLUTION::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                                    const KxgeomBSPLsrf*)
{
    return generatrix && generatrix->CrvP() && static_cast<const KxigesAcrv*>(generatrix)->EvaluableP() &&
           Approximate(pcrv, *this, 1.0, out, false);
}

bool KxigesTABULATEDcylinder::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                                  const KxgeomBSPLsrf*)
{
    return directrix && directrix->CrvP() && static_cast<const KxigesAcrv*>(directrix)->EvaluableP() &&
           Approximate(pcrv, *this, 1.0, out, false);
}

bool KxigesOFFSETsurface::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                              const KxgeomBSPLsrf*)
{
    return base && (base->type == 118 || base->type == 120 || base->type == 122) &&
           Approximate(pcrv, *this, 1.0, out, false);
}

bool KxigesTORUSsrf::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                         const KxgeomBSPLsrf*)
{
    return OwnParamImages(*this, pcrv, out);
}

bool KxigesSPHEREsrf::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                          const KxgeomBSPLsrf*)
{
    return OwnParamImages(*this, pcrv, out);
}

bool KxigesRIGHTcylSRF::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                            const KxgeomBSPLsrf*)
{
    return OwnParamImages(*this, pcrv, out);
}

bool KxigesRIGHTconicSRF::ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                              const KxgeomBSPLsrf*)
{
    return OwnParamImages(*this, pcrv, out);
}

double KxigesRULEDsurface::SizeMeasure() const
{
    KxgeomBOX box(3);
    for (const KxigesAent* rail : {curve1, curve2}) {
        if (rail && rail->CrvP())
            static_cast<const KxigesAcrv*>(rail)->XformAddToBox(box);
        else if (const auto* pt = dynamic_cast<const KxigesPOINT*>(rail)) {
            double p[3];
            pt->XformPoint(p);
            box.AddPt(p);
        }
    }
    return BoxSide(box);
}

double KxigesSURFACEofREVOLUTION::SizeMeasure() const
{
    KxgeomBOX box(3);
    if (generatrix && generatrix->CrvP())
        static_cast<const KxigesAcrv*>(generatrix)->XformAddToBox(box);
    double A[3], d[3];
    if (box.EmptyP() || !GetAxis(A, d))
        return BoxSide(box);
    double far = 0;
    for (int corner : {0, 7}) {
        double p[3];
        box.Corner(corner, p);
        const double v[3] = {p[0] - A[0], p[1] - A[1], p[2] - A[2]};
        const double h = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
        far = std::max(far, std::sqrt(std::max(0.0, v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - h * h)));
    }
    return std::max(BoxSide(box), 2 * far);
}

double KxigesTABULATEDcylinder::SizeMeasure() const
{
    if (!directrix || !directrix->CrvP())
        return 1.0;
    const auto* d = static_cast<const KxigesAcrv*>(directrix);
    KxgeomBOX box(3);
    d->XformAddToBox(box);
    double s[3] = {0, 0, 0};
    d->XformStartPt(s);
    return BoxSide(box) + Dist(s, end);
}

double KxigesOFFSETsurface::SizeMeasure() const
{
    if (base && (base->type == 118 || base->type == 120 || base->type == 122))
        return static_cast<const KxigesAsrf*>(base)->SizeMeasure();
    return 1.0;
}

bool KxigesAcrv::MapToModelOn(KxigesAsrf& surface, const KxgeomBSPLsrf& srf, KxigesCRVpieces& out,
                              bool fullIfClosed)
{
    KxigesCRVpieces pieces;
    if (auto one = GetBsplCrv(false, false, &pieces, fullIfClosed))
        pieces.push_back(std::move(one));
    const KxgeomBOX box = srf.GetCtlptBox();
    const double size = std::max(BoxSide(box), 1e-10);
    const KxtolSIZEscope sizeScope(size);
    bool ok = !pieces.empty();
    for (const auto& piece : pieces) {
        KxigesCRVpieces images;
        if (surface.ParamCrvToModelCrvs(*piece, images, &srf)) {
            for (auto& c : images)
                out.push_back(std::move(c));
            continue;
        }
        // A piece along a collapsed side of the B-spline surface maps to a point: accepted.
        bool collapsed = true;
        double first[3] = {0, 0, 0};
        for (int i = 0; i <= 8 && collapsed; ++i) {
            const double t = piece->RangeStart() + (piece->RangeEnd() - piece->RangeStart()) * i / 8;
            double uv[3], p[9];
            piece->EvalDerivs(t, 0, uv, false, false);
            if (srf.EvalDerivs(uv[0], uv[1], 0, p, nullptr, false) != 0) {
                collapsed = false;
                break;
            }
            if (i == 0)
                std::copy(p, p + 3, first);
            collapsed = Dist(p, first) <= 1e-4 * size;
        }
        if (!collapsed)
            ok = false;
    }
    return ok;
}
