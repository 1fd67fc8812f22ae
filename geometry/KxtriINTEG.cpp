/*
 * Integrates the values of ctx.fn over a triangle in the (u, v) plane whose sides may follow
 * pcurves. KxIntegrateTriangle compares two Gauss rules on the straight-sided triangle and, where
 * they disagree, splits the sides into a polygon, takes triangles off it and calls itself on each.
 * Only triangles that are not split further add the strips between their chords and the pcurves,
 * so a curved stretch is counted once, at the finest level. The signs of the strips need
 * counterclockwise vertices, and E[k] must be the edge from V[k] to V[k + 1], or null for an inner
 * chord.
 */
#include "geometry/KxtriINTEG.h"

#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace
{

using Values = double[KxtwodEVALobj::kMaxValues];

double KnotTol()
{
    return KxGetTolerances().SameKnotTolerance;
}

void Zero(double* out, int m)
{
    std::fill(out, out + m, 0.0);
}
void Add(double* out, const double* v, int m)
{
    for (int k = 0; k < m; ++k)
        out[k] += v[k];
}

// Collapsed-square product rule over (P0, P1, P2), collapsed at P1.
void TriangleRule(KxintegCTX& ctx, const double* P0, const double* P1, const double* P2, const KxgaussRULE& r,
                  double* out)
{
    const int m = ctx.fn.count;
    Zero(out, m);
    Values f;
    // The edge vectors span the triangle from P0: a point is P0 + xi * e1 + eta * e2 with xi and
    // eta at least 0 and xi + eta at most 1.
    const double e1[2] = {P1[0] - P0[0], P1[1] - P0[1]}, e2[2] = {P2[0] - P0[0], P2[1] - P0[1]};
    for (int i = 0; i < r.n / 2; ++i) {
        // Only the first n / 2 nodes are read and each is mirrored, so a rule must have an even
        // count; a middle node at 0 would be dropped.
        for (double x : {r.nodes[i], -r.nodes[i]}) {
            const double xi = (1 + x) / 2;
            for (int j = 0; j < r.n / 2; ++j) {
                for (double y : {r.nodes[j], -r.nodes[j]}) {
                    // The range of eta shrinks with 1 - xi, so the whole side xi = 1 of the square
                    // lands on P1 and the samples crowd there.
                    const double eta = (1 - xi) * (1 + y) / 2;
                    ctx.fn.Eval(P0[0] + xi * e1[0] + eta * e2[0], P0[1] + xi * e1[1] + eta * e2[1], f);
                    // The factor is d(xi) = dx / 2 times d(eta) = (1 - x) / 4 dy. For f = 1 the
                    // weights sum to 2 * 2 / 8 = 1/2, which times the determinant gives the
                    // triangle's area.
                    const double w = r.weights[i] * r.weights[j] * (1 - x) / 8;
                    for (int k = 0; k < m; ++k)
                        out[k] += w * f[k];
                }
            }
        }
    }
    // The absolute value makes this rule independent of the vertex order, unlike the strips and
    // the box-side trapezoids, whose signs depend on it.
    const double det = std::fabs(e1[0] * e2[1] - e1[1] * e2[0]);
    for (int k = 0; k < m; ++k)
        out[k] *= det;
}

// Bilinear quadrilateral rule; the sign follows the corner order.
void QuadRule(KxintegCTX& ctx, const double (*P)[2], const KxgaussRULE& r, double* out)
{
    const int m = ctx.fn.count;
    Zero(out, m);
    Values f;
    for (int i = 0; i < r.n / 2; ++i) {
        for (double x : {r.nodes[i], -r.nodes[i]}) {
            const double a = 1 - x, b = 1 + x;
            for (int j = 0; j < r.n / 2; ++j) {
                for (double y : {r.nodes[j], -r.nodes[j]}) {
                    const double c = 1 - y, d = 1 + y;
                    // The corners are numbered row by row, not around the outline: P[0] and P[1]
                    // lie at y = -1, P[2] and P[3] at y = 1, with x running from -1 to 1 in each
                    // pair.
                    const double u =
                        (P[0][0] * a * c + P[1][0] * b * c + P[2][0] * a * d + P[3][0] * b * d) / 4;
                    const double v =
                        (P[0][1] * a * c + P[1][1] * b * c + P[2][1] * a * d + P[3][1] * b * d) / 4;
                    // J is 16 times the Jacobian determinant because the quarter of each partial
                    // derivative is left out; the division by 16 at the end makes up for it. For
                    // the unit square J = 2 * 2 = 4, the weights add up to 4, and 4 * 4 / 16 = 1.
                    const double J = ((P[2][1] - P[0][1]) * a + (P[3][1] - P[1][1]) * b) *
                                         ((P[3][0] - P[2][0]) * d + (P[1][0] - P[0][0]) * c) -
                                     ((P[3][1] - P[2][1]) * d + (P[1][1] - P[0][1]) * c) *
                                         ((P[2][0] - P[0][0]) * a + (P[3][0] - P[1][0]) * b);
                    ctx.fn.Eval(u, v, f);
                    const double w = r.weights[i] * r.weights[j] * J;
                    for (int k = 0; k < m; ++k)
                        out[k] += w * f[k];
                }
            }
        }
    }
    for (int k = 0; k < m; ++k)
        out[k] /= 16;
}

// The trapezoid between A, B and a side of the parameter box.
void BoxSideTrapezoid(KxintegCTX& ctx, const KxdomVERTEX& A, const KxdomVERTEX& B, int side,
                      const KxgaussRULE& r, double* out)
{
    const KxgeomBSPLsrf& s = ctx.fn.Surface();
    const double uf = s.RangeStart(0), ul = s.RangeEnd(0), vf = s.RangeStart(1), vl = s.RangeEnd(1);
    double P[4][2];
    auto set = [&](int k, double u, double v) {
        P[k][0] = u;
        P[k][1] = v;
    };
    // In each case the corners are set so that the result is positive when going from A to B runs
    // counterclockwise around the box: rising u on side 1 (lowest v), rising v on side 2 (highest
    // u), falling u on side 3, falling v on side 4.
    switch (side) {
    case 1:
        set(0, A.u, vf), set(1, B.u, vf), set(2, A.u, A.v), set(3, B.u, B.v);
        break;
    case 2:
        set(0, A.u, A.v), set(1, ul, A.v), set(2, B.u, B.v), set(3, ul, B.v);
        break;
    case 3:
        set(0, B.u, B.v), set(1, A.u, A.v), set(2, B.u, vl), set(3, A.u, vl);
        break;
    default:
        set(0, uf, B.v), set(1, B.u, B.v), set(2, uf, A.v), set(3, A.u, A.v);
        break;
    }
    QuadRule(ctx, P, r, out);
}

// Vertex order: largest angle first, smallest second (the collapse point).
void TriOrderVertices(const KxdomVERTEX* V, int& i0, int& i1, int& i2)
{
    double c[3];
    for (int k = 0; k < 3; ++k) {
        // With coinciding corners no angles exist, so the order is left as given.
        if (KxTriAngleCos(V[k], V[(k + 1) % 3], V[(k + 2) % 3], c[k]) != 0) {
            i0 = 0, i1 = 1, i2 = 2;
            return;
        }
    }
    // c holds negated cosines, which grow with the angle. Angles of 90, 60 and 30 degrees give 0,
    // -0.5 and -0.87, hence i0 = 0, i1 = 2, i2 = 1.
    i0 = static_cast<int>(std::max_element(c, c + 3) - c);
    i1 = static_cast<int>(std::min_element(c, c + 3) - c);
    // Three equal values make both searches return 0; the collapse point must then move to another
    // vertex for i0, i1, i2 to stay a permutation.
    if (i1 == i0)
        i1 = (i0 + 1) % 3;
    i2 = 3 - i0 - i1;
}

// Closed outline of a triangle with its split sides, used up by NextTriangle. Points first to last
// are still to be cut; edges runs parallel to pts, null where the side is a straight chord, and
// its last entry leads back to point 0.
struct Polygon {
    std::vector<KxdomVERTEX> pts;
    std::vector<const KxintegEDGE*> edges; // edge followed from point j to j + 1
    int first = 0, last = 0;
};

// Walks the sides from vertex start, keeping the vertex order, and puts extra points on each
// according to its length. Each side adds its own start point but not its end, which the next side
// adds, so no corner appears twice.
Polygon SubdividePolygon(KxintegCTX& ctx, int k, int start, const KxdomVERTEX* V, const KxintegEDGE* const* E)
{
    const double kt = KnotTol();
    const KxgeomBSPLsrf& srf = ctx.fn.Surface();
    double S[3][3];
    // Lengths are measured between surface points rather than in (u, v), so that sides are split
    // by their size in space.
    for (int i = 0; i < 3; ++i)
        srf.EvalDerivs(V[i].u, V[i].v, 0, S[i], nullptr, false);
    double L[3], Lmax = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double* a = S[i];
        const double* b = S[(i + 1) % 3];
        L[i] = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
        Lmax = std::max(Lmax, L[i]);
    }
    Polygon p;
    for (int s = 0; s < 3; ++s) {
        const int i = (start + s) % 3;
        // The longest side gets k parts and the others a proportional number, at least one. With k
        // = 4 and lengths 10, 5 and 2 the counts are floor(4.4) = 4, floor(2.4) = 2 and floor(1.2)
        // = 1, giving 7 points. If all lengths are 0 no side is split.
        const int mi = Lmax > 0.0 ? std::max(1, static_cast<int>(std::floor(k * L[i] / Lmax + 0.4))) : 1;
        const KxdomVERTEX& A = V[i];
        const KxdomVERTEX& B = V[(i + 1) % 3];
        const KxintegEDGE* e = E[i];
        p.pts.push_back(A);
        p.edges.push_back(e);
        if (e) {
            const double ts = A.LeavingParam(*e);
            const double te = B.ArrivalParam(*e);
            // New points lie on the pcurve at equal parameter steps, so the chords of the next
            // level follow the curve more closely. A parameter range under two knot tolerances is
            // left whole.
            if (te - ts >= 2 * kt) {
                for (int l = 1; l < mi; ++l) {
                    KxdomVERTEX q;
                    q.t = ts + (te - ts) * l / mi;
                    double uv[2];
                    e->PointAt(q.t, uv);
                    q.u = uv[0];
                    q.v = uv[1];
                    q.flags = KxdomVERTEX::kOnPcurve;
                    p.pts.push_back(q);
                    p.edges.push_back(e);
                }
            }
        } else if (std::fabs(B.u - A.u) + std::fabs(B.v - A.v) >= 2 * mi * kt) {
            for (int l = 1; l < mi; ++l) {
                const double f = static_cast<double>(l) / mi;
                KxdomVERTEX q;
                q.u = (1 - f) * A.u + f * B.u;
                q.v = (1 - f) * A.v + f * B.v;
                p.pts.push_back(q);
                p.edges.push_back(nullptr);
            }
        }
    }
    p.first = 0;
    p.last = static_cast<int>(p.pts.size()) - 1;
    return p;
}

// Takes the next triangle off the polygon; false when done.
bool NextTriangle(Polygon& p, KxdomVERTEX* T, const KxintegEDGE** E)
{
    auto put = [&](int a, int b, int c, const KxintegEDGE* ea, const KxintegEDGE* eb, const KxintegEDGE* ec) {
        T[0] = p.pts[static_cast<size_t>(a)];
        T[1] = p.pts[static_cast<size_t>(b)];
        T[2] = p.pts[static_cast<size_t>(c)];
        E[0] = ea;
        E[1] = eb;
        E[2] = ec;
    };
    auto edge = [&](int j) { return p.edges[static_cast<size_t>(j)]; };
    const int left = p.last - p.first + 1;
    // The first cut takes the start corner off by itself. Point 0 then belongs to no later
    // triangle, so a box-side vertex, which is passed as the start, stays in a single triangle.
    if (p.first == 0 && left > 3) {
        put(0, 1, p.last, edge(0), nullptr, edge(p.last));
        p.first = 1;
        return true;
    }
    // The last three points form the final triangle. Its closing side is an original edge only if
    // nothing was cut before; otherwise it is the chord left by the previous cut. Lowering last
    // leaves two points, so the next call returns false.
    if (left == 3) {
        put(p.first, p.first + 1, p.last, edge(p.first), edge(p.first + 1),
            p.first == 0 ? edge(p.last) : nullptr);
        --p.last;
        return true;
    }
    if (left < 3)
        return false;
    // Either end of the open chord from last to first can be cut next. The values compared grow
    // with the smallest angle, so the better shaped of the two triangles is taken. New inner sides
    // get a null edge and thus no strip.
    const auto& P = p.pts;
    const double a = KxTriMinAngleCos(P[static_cast<size_t>(p.first)], P[static_cast<size_t>(p.last - 1)],
                                      P[static_cast<size_t>(p.last)]);
    const double b = KxTriMinAngleCos(P[static_cast<size_t>(p.first)], P[static_cast<size_t>(p.first + 1)],
                                      P[static_cast<size_t>(p.last)]);
    if (a > b) {
        put(p.first, p.last - 1, p.last, nullptr, edge(p.last - 1), nullptr);
        --p.last;
    } else {
        put(p.first, p.first + 1, p.last, edge(p.first), nullptr, nullptr);
        ++p.first;
    }
    return true;
}

// ---- strips between a chord and its pcurve ----

struct Strip {
    double O[2];
    double r[2];
    double H[3][3]; // the piece in the local frame
    double s0, s1;
};

// Integrates between the chord line (y = 0) and the arc for x from x0 to x1: at each x node the
// arc height Y is solved for, then y is sampled from 0 to Y.
void StripRule(KxintegCTX& ctx, const Strip& st, double x0, double x1, const KxgaussRULE& rule, double* out)
{
    const int m = ctx.fn.count;
    Zero(out, m);
    Values f;
    for (int i = 0; i < rule.n / 2; ++i) {
        const double xi = rule.nodes[i];
        for (double xm : {((1 + xi) * x1 + (1 - xi) * x0) / 2, ((1 - xi) * x1 + (1 + xi) * x0) / 2}) {
            const double Y = KxArcHeightAtX(st.H, st.s0, st.s1, xm);
            for (int j = 0; j < rule.n / 2; ++j) {
                for (double y : {(1 + rule.nodes[j]) * Y / 2, (1 - rule.nodes[j]) * Y / 2}) {
                    const double u = st.O[0] + xm * st.r[0] - y * st.r[1];
                    const double v = st.O[1] + xm * st.r[1] + y * st.r[0];
                    ctx.fn.Eval(u, v, f);
                    // Y keeps its sign, so an arc to the right of the chord gives a negative
                    // weight here.
                    const double w = rule.weights[i] * rule.weights[j] * Y;
                    for (int k = 0; k < m; ++k)
                        out[k] += w * f[k];
                }
            }
        }
    }
    // For a counterclockwise triangle the inside is on the left, so an arc bulging left takes area
    // away and one bulging right adds it. With f = 1, x1 - x0 = 2 and Y = -0.5 the weights sum to
    // 4 * -0.5 = -2, and the result is -2 * -2 / 4 = 1.
    for (int k = 0; k < m; ++k)
        out[k] *= -(x1 - x0) / 4;
}

void StripAdaptive(KxintegCTX& ctx, const Strip& st, double x0, double x1, double* out)
{
    const int m = ctx.fn.count;
    Values base;
    StripRule(ctx, st, x0, x1, KxGaussRule(2), base);
    StripRule(ctx, st, x0, x1, KxGaussRule(4), out);
    const double b = KxMaxAbsDiff(base, out, m);
    // The 4-point result already in out stands unless it differs too much from the 2-point one.
    // The depth limit and the least width stop the splitting where the arc height is not smooth
    // enough to converge.
    if (b > ctx.eps && ctx.depth <= 5 && x1 - x0 >= 10 * KnotTol()) {
        KxintegDEPTH depth(ctx);
        const int k = KxIntegSubdivCount(b, ctx.eps);
        Zero(out, m);
        Values part;
        for (int i = 0; i < k; ++i) {
            const double a = x0 + (x1 - x0) * i / k;
            // The last part ends exactly at x1, so rounding leaves no gap at the end.
            const double e = i == k - 1 ? x1 : x0 + (x1 - x0) * (i + 1) / k;
            StripAdaptive(ctx, st, a, e, part);
            Add(out, part, m);
        }
    }
}

double LocalX(const double* O, const double* r, const KxgeomBSPLcrv& pc, double t)
{
    double P[3];
    pc.EvalDerivs(t, 0, P, false, false);
    return (P[0] - O[0]) * r[0] + (P[1] - O[1]) * r[1];
}

void PcrvStrip(KxintegCTX& ctx, const double* O, const double* r, const KxgeomBSPLcrv& pc,
               const KxgeomBEZcrv* pieces, double t0, double t1, double* out)
{
    const int m = ctx.fn.count;
    Zero(out, m);
    const double kt = KnotTol();
    const KxbsplKNOTS& k = pc.Knots();
    const double* K = k.knots;
    int span0 = k.FindSpan(t0, false);
    // An end that lies within 2.1 tolerances of the next knot inside the range is moved onto that
    // knot, which avoids a sliver piece; t1 is treated likewise below.
    if (K[span0 + 1] - t0 < 2.1 * kt && span0 < k.n) {
        t0 = K[span0 + 1];
        span0 = k.FindSpan(t0, false);
    }
    int span1 = k.FindSpan(t1, true);
    if (t1 - K[span1] < 2.1 * kt && span1 > k.degree) {
        t1 = K[span1];
        span1 = k.FindSpan(t1, true);
    }
    if (t1 - t0 < 2.1 * kt)
        return;
    double x0 = LocalX(O, r, pc, t0);
    Values part;
    for (int s = span0; s <= span1; ++s) {
        // Repeated knots give spans of zero length, which hold no piece and would make len zero.
        if (!(K[s + 1] > K[s]))
            continue;
        const double a = s == span0 ? t0 : K[s];
        const double b = s == span1 ? t1 : K[s + 1];
        const double x1 = LocalX(O, r, pc, b);
        Strip st;
        st.O[0] = O[0], st.O[1] = O[1], st.r[0] = r[0], st.r[1] = r[1];
        double H[3][3], range[2];
        KxPcrvBezierPiece(pc, pieces, s, H, range);
        for (int q = 0; q < 3; ++q) {
            // The control points are homogeneous, so moving the origin subtracts O times the
            // weight; the turn into the chord's axes then leaves the weight as it is.
            const double X = H[q][0] - O[0] * H[q][2], Y = H[q][1] - O[1] * H[q][2];
            st.H[q][0] = X * r[0] + Y * r[1];
            st.H[q][1] = -X * r[1] + Y * r[0];
            st.H[q][2] = H[q][2];
        }
        const double len = range[1] - range[0];
        // Maps the curve parameter to the piece's own: for a piece over [2, 4] used from 2.5 to 4,
        // s0 = 0.25 and s1 = 1.
        st.s0 = (a - range[0]) / len;
        st.s1 = (b - range[0]) / len;
        StripAdaptive(ctx, st, x0, x1, part);
        Add(out, part, m);
        // The next strip starts at the x where this one ended, so neighbouring strips meet without
        // gap or overlap.
        x0 = x1;
    }
}

// Sums the strips of all pcurves that the edge follows between S and E, measured against the one
// chord from S to E. A chord of almost no length has no usable direction and gives zero.
void CurvedEdge(KxintegCTX& ctx, const KxintegEDGE& e, const KxdomVERTEX& S, const KxdomVERTEX& E,
                double* out)
{
    const int m = ctx.fn.count;
    Zero(out, m);
    const double d[2] = {E.u - S.u, E.v - S.v};
    const double len = std::hypot(d[0], d[1]);
    if (len < KxGetTolerances().ComputationalAccuracy || e.PcurveCount() < 1)
        return;
    const double r[2] = {d[0] / len, d[1] / len};
    double ts, te;
    int first, last;
    ts = S.LeavingParam(e);
    // A vertex lying on a pcurve selects the one that holds its parameter; otherwise the edge is
    // followed from its first pcurve, and likewise to its last.
    first = S.LeavingOnPcurveP() ? e.PcurveAt(ts) : 0;
    te = E.ArrivalParam(e);
    last = E.ArrivalOnPcurveP() ? e.PcurveAt(te) : e.PcurveCount() - 1;
    Values part;
    double start = ts;
    for (int i = first; i <= last; ++i) {
        const KxgeomBSPLcrv& pc = e.Pcurve(i);
        // Later pcurves go on from the parameter where the previous one ended, limited to their
        // own range.
        if (i > first)
            start = std::clamp(start, pc.RangeStart(), pc.RangeEnd());
        const double end = i == last ? te : pc.RangeEnd();
        double P[3];
        pc.EvalDerivs(pc.Knots().ClampParam(start), 0, P, false, false);
        // The origin is the foot of the curve's start point on the chord, not the point itself, so
        // y = 0 stays on the chord line even where a pcurve begins away from it.
        const double f = (P[0] - S.u) * r[0] + (P[1] - S.v) * r[1];
        const double O[2] = {S.u + f * r[0], S.v + f * r[1]};
        PcrvStrip(ctx, O, r, pc, e.BezierPieces(i), start, end, part);
        Add(out, part, m);
        start = end;
    }
}

void AddStrips(KxintegCTX& ctx, const KxdomVERTEX* V, const KxintegEDGE* const* E, double* out)
{
    const int m = ctx.fn.count;
    Values part;
    for (int k = 0; k < 3; ++k) {
        if (E[k] == nullptr || E[k]->StraightP())
            continue;
        CurvedEdge(ctx, *E[k], V[k], V[(k + 1) % 3], part);
        Add(out, part, m);
    }
}

} // namespace

// Gives the negated cosine of the angle at a, which grows with the angle and so serves for
// comparisons without an arc cosine. Returns 4 and leaves negCos unset when two corners coincide.
int KxTriAngleCos(const KxdomVERTEX& a, const KxdomVERTEX& b, const KxdomVERTEX& c, double& negCos)
{
    const double p[2] = {b.u - a.u, b.v - a.v}, q[2] = {c.u - a.u, c.v - a.v};
    const double lp = std::hypot(p[0], p[1]), lq = std::hypot(q[0], q[1]);
    if (lp < DBL_MIN || lq < DBL_MIN || std::hypot(c.u - b.u, c.v - b.v) < DBL_MIN)
        return 4;
    negCos = -(p[0] * q[0] + p[1] * q[1]) / (lp * lq);
    return 0;
}

// The least of the three negated cosines belongs to the smallest angle, so a larger result means a
// better shaped triangle; an equilateral one gives -0.5.
double KxTriMinAngleCos(const KxdomVERTEX& a, const KxdomVERTEX& b, const KxdomVERTEX& c)
{
    double x, y, z;
    if (KxTriAngleCos(a, b, c, x) != 0 || KxTriAngleCos(b, c, a, y) != 0 || KxTriAngleCos(c, a, b, z) != 0)
        return 0.0;
    return std::min({x, y, z});
}

// Height of a rational quadratic arc over x: solves X(t) = x * W(t) for t, then evaluates Y / W
// there. For the control points (0, 0), (1, 1), (2, 0) with unit weights and x = 1 the equation is
// 2t - 1 = 0, so t = 0.5 and the height is 0.5.
double KxArcHeightAtX(const double (*H)[3], double s0, double s1, double x)
{
    const double a = H[0][0] - x * H[0][2], b = H[1][0] - x * H[1][2], c = H[2][0] - x * H[2][2];
    double roots[2] = {0.0, 0.0};
    int kind = 0;
    int n = KxSolveQuadratic(a - 2 * b + c, 2 * (b - a), a, KxGetTolerances().ComputationalAccuracy,
                             &roots[0], &roots[1], &kind, 1.0);
    const double kt = KnotTol();
    // Roots outside the used part belong to the rest of the conic. The tolerance keeps a root that
    // rounding has pushed just past an end; with no root left the height is 0 and the sample adds
    // nothing.
    n = KxFilterRootsInRange(n, s0 - kt, s1 + kt, roots);
    if (n == 0)
        return 0.0;
    const double t = roots[0], h = 1 - t;
    const double w = H[0][2] * h * h + 2 * H[1][2] * h * t + H[2][2] * t * t;
    return (H[0][1] * h * h + 2 * H[1][1] * h * t + H[2][1] * t * t) / w;
}

// Fetches the three homogeneous control points of the piece over knot span s and its parameter
// range, either straight from the curve or from the separate Bezier pieces. Throws for anything
// but plane quadratic curves, since the arc height is found from a quadratic equation.
void KxPcrvBezierPiece(const KxgeomBSPLcrv& pc, const KxgeomBEZcrv* pieces, int s, double (*H)[3],
                       double* range)
{
    if (pc.Degree() != 2 || pc.Dim() != 2)
        throw std::invalid_argument("strip integration needs plane quadratic pcurves");
    const std::vector<double> bp = KxBreakpointsOf(pc.Knots());
    const int p = pc.Degree();
    auto take = [&](const KxgeomBSPLcrv& src, const double* ctl) {
        for (int q = 0; q < 3; ++q) {
            const double* c = ctl + static_cast<ptrdiff_t>(q) * src.Stride();
            H[q][0] = c[0];
            H[q][1] = c[1];
            H[q][2] = src.NonrationalP() ? 1.0 : c[2];
        }
    };
    // Holds when each inner knot is repeated p times, so that the control points are already
    // Bezier points. Breakpoints 0, 1, 2 with N() = 4 give 4 + 2 = 3 * 2, and span s starts at
    // control point s - p; a simple inner knot gives N() = 3 and fails.
    if (pc.N() + p == static_cast<int>(bp.size()) * p) {
        take(pc, pc.Ctlpt(s - p));
        range[0] = pc.Knots().knots[s];
        range[1] = pc.Knots().knots[s + 1];
        return;
    }
    if (pieces == nullptr || pieces->Degree() != 2)
        throw std::invalid_argument("pcurve without Bezier knots or Bezier pieces");
    const double x = pc.Knots().knots[s];
    // Finds the last breakpoint not above the span's start: with breakpoints 0, 1, 2 and x = 1,
    // upper_bound gives index 2, so k = 1. Each piece stores its own p + 1 control points, hence
    // the offset below.
    int k = static_cast<int>(std::upper_bound(bp.begin(), bp.end(), x) - bp.begin()) - 1;
    k = std::clamp(k, 0, pieces->PieceCount() - 1);
    take(*pieces, pieces->allCtlpts + static_cast<ptrdiff_t>(k) * (p + 1) * pieces->Stride());
    range[0] = bp[static_cast<size_t>(k)];
    range[1] = bp[static_cast<size_t>(k) + 1];
}

// parentErr is the rule difference of the enclosing triangle; a first call must pass one no
// smaller than its own difference can be, or no splitting takes place. ctx.eps is applied to each
// triangle as it stands, not shared out among the parts.
void KxIntegrateTriangle(KxintegCTX& ctx, const KxdomVERTEX* V, const KxintegEDGE* const* E, double parentErr,
                         double* out)
{
    KxintegDEPTH depth(ctx);
    const int m = ctx.fn.count;
    const KxgaussRULE base = ctx.triRule, ext = KxGaussExtended(ctx.triRule);
    Values B, X;
    int start = -1;
    for (int k = 0; k < 3; ++k) {
        const int side = V[k].BoxSide();
        if (side < 1 || side > 4)
            continue;
        // Two vertices tied to box sides leave no single side to span a trapezoid to, and the
        // triangle counts as zero.
        if ((V[(k + 1) % 3].BoxSide() >= 1 && V[(k + 1) % 3].BoxSide() <= 4) ||
            (V[(k + 2) % 3].BoxSide() >= 1 && V[(k + 2) % 3].BoxSide() <= 4)) {
            Zero(out, m);
            return;
        }
        // A is the vertex before V[k] and Bv the one after, so for counterclockwise vertices A to
        // Bv runs counterclockwise along the box side and the trapezoid counts as positive.
        const KxdomVERTEX& A = V[(k + 2) % 3];
        const KxdomVERTEX& Bv = V[(k + 1) % 3];
        BoxSideTrapezoid(ctx, A, Bv, side, base, B);
        BoxSideTrapezoid(ctx, A, Bv, side, ext, X);
        start = k;
        break;
    }
    if (start < 0) {
        int i0, i1, i2;
        TriOrderVertices(V, i0, i1, i2);
        const double P0[2] = {V[i0].u, V[i0].v}, P1[2] = {V[i1].u, V[i1].v}, P2[2] = {V[i2].u, V[i2].v};
        TriangleRule(ctx, P0, P1, P2, base, B);
        TriangleRule(ctx, P0, P1, P2, ext, X);
        // Splitting starts at the sharpest corner, so that corner is the one cut off first.
        start = i1;
    }
    const double c = KxMaxAbsDiff(B, X, m);
    std::copy(X, X + m, out);
    // The strips along curved sides belong to the triangle however closely its own rule came.
    if (c <= ctx.eps || ctx.depth > 4 || parentErr < c) {
        AddStrips(ctx, V, E, out);
        return;
    }
    Polygon poly = SubdividePolygon(ctx, KxIntegSubdivCount(c, ctx.eps), start, V, E);
    // No side was split, so going on would only repeat the same triangle.
    if (poly.pts.size() == 3) {
        AddStrips(ctx, V, E, out);
        return;
    }
    // The sum of the parts replaces the triangle's own estimate; their strips are already
    // included.
    Zero(out, m);
    KxdomVERTEX T[3];
    const KxintegEDGE* TE[3];
    Values part;
    while (NextTriangle(poly, T, TE)) {
        KxIntegrateTriangle(ctx, T, TE, c, part);
        Add(out, part, m);
    }
}
