/*
 * Finds where straight segments meet chains of quadratic pieces in the plane. The constructor
 * checks the curves and brings them to degree 2; Intersect then discards pairs by box, splits the
 * remaining curves into pieces on demand and hands each surviving pair of pieces to
 * IntersectPieces. That method reads whichever piece is currently selected in the two Bezier
 * objects, so both must be selected before the call. Overlaps are settled first, then the roots of
 * a quadratic, and last the piece ends that the roots did not give.
 */
#include "geometry/KxcrvCRVintsec.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

// Homogeneous control point k of a quadratic piece: (X, Y, W).
void HomogPt(const KxgeomBSPLcrv& c, int k, double* H)
{
    // Rational control points are stored already multiplied by their weight, which is why callers
    // divide by H[2] to get a position. A nonrational piece gets weight 1, so the same formulas
    // serve both.
    const double* p = c.Ctlpt(k);
    H[0] = p[0];
    H[1] = p[1];
    H[2] = c.NonrationalP() ? 1.0 : p[2];
}

// The point of a quadratic piece at its own parameter r in [0, 1].
void PiecePoint(const KxgeomBSPLcrv& c, double r, double* out)
{
    double H[3][3];
    for (int k = 0; k < 3; ++k)
        HomogPt(c, k, H[k]);
    // Bernstein weights of degree 2; r = 0.5 gives 0.25, 0.5, 0.25. They sum to 1, so the final
    // division changes nothing for a nonrational piece.
    const double s = 1.0 - r;
    const double b[3] = {s * s, 2 * r * s, r * r};
    double v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 3; ++q)
            v[q] += b[k] * H[k][q];
    out[0] = v[0] / v[2];
    out[1] = v[1] / v[2];
}

// Maps the local r to the range of the selected piece: on the range [2, 4], r = 0.25 gives 2.5.
double PieceParam(const KxgeomBSPLcrv& c, double r)
{
    return c.RangeStart() + r * (c.RangeEnd() - c.RangeStart());
}

bool BoxesApart(const KxgeomBOX& a, const KxgeomBOX& b, double tol)
{
    // An empty box meets nothing. Otherwise a gap up to tol still counts as meeting: with max 1.0,
    // min 1.05 and tol 0.1 the boxes are not apart.
    if (a.EmptyP() || b.EmptyP())
        return true;
    for (int k = 0; k < 2; ++k)
        if (a.min[k] > b.max[k] + tol || b.min[k] > a.max[k] + tol)
            return true;
    return false;
}

double Dist2D(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// A segment piece against a quadratic piece: the segment's ends, its line a x + b y + c = 0 and the
// length of (a, b), both pieces' parameter ranges and their indices in the two chains.
struct PieceEnds {
    const double* P0;
    const double* P2;
    double line[3];
    double len;
    double sa, sb, ca, cb;
    int i, j;
};

// Ends of the chain piece on the segment that the quadratic missed: a crossing each, unless a point
// found from `first` on is there already.
void AddMissedPieceEnds(const PieceEnds& e, const double (&Q)[3][3], double tol,
                        std::vector<KxcrvINTrec>& out, size_t first)
{
    // Only the outer control points lie on the curve; the middle one generally does not.
    for (int k : {0, 2}) {
        const double* X = Q[k];
        // The line value is the distance multiplied by the length of (a, b), so the tolerance is
        // scaled by the same length instead of dividing.
        if (std::fabs(e.line[0] * X[0] + e.line[1] * X[1] + e.line[2]) > tol * e.len)
            continue;
        bool seen = false;
        // Overlap records are passed over because their x and y hold parameters, not a position.
        for (size_t q = first; q < out.size(); ++q)
            if (!out[q].OverlapP() && std::hypot(out[q].x - X[0], out[q].y - X[1]) <= tol)
                seen = true;
        if (seen)
            continue;
        double u = 0.0, len2 = 0.0, v[2];
        // A result of 0 means that X projects inside the segment; an end that lies on the line but
        // beyond the segment adds nothing.
        if (KxPtSegParam(e.P0, e.P2, X, tol, &u, &len2, v, 2) == 0)
            out.push_back(KxcrvINTrec{e.sa + u * (e.sb - e.sa), k == 0 ? e.ca : e.cb, X[0], X[1], e.i, e.j,
                                      KxcrvINTrec::kCrossing});
    }
}

} // namespace

KxcrvCRVintsec::KxcrvCRVintsec(std::span<const KxgeomBSPLcrv* const> curves, int kind) : kind_(kind)
{
    for (const KxgeomBSPLcrv* c : curves) {
        if (c == nullptr)
            throw std::invalid_argument("curve set: null curve");
        c->RequireValid();
        if (c->Dim() != 2)
            throw std::invalid_argument("curve set: a curve is not planar");
        if (c->Degree() > 2)
            throw std::invalid_argument("curve set: a curve of degree above 2");
        if (c->Degree() == 1) {
            // The set owns the raised copy, and c is redirected to it so that curves_ holds degree
            // 2 throughout. Growing raised_ moves only the smart pointers, so addresses already in
            // curves_ stay valid.
            raised_.emplace_back(c->ElevateDegree(2));
            c = raised_.back().get();
        }
        curves_.push_back(c);
        const KxgeomBOX b = c->GetCtlptBox(true);
        if (!b.EmptyP()) {
            box_.AddPt(b.min);
            box_.AddPt(b.max);
        }
    }
    // The slots start out null and empty; a null slot in pieces_ marks a curve that has not been
    // split yet.
    pieces_.resize(curves_.size());
    pieceBoxes_.resize(curves_.size());
}

KxcrvCRVintsec::~KxcrvCRVintsec() = default;

void KxcrvCRVintsec::MakePieces(int i)
{
    auto& p = pieces_[static_cast<size_t>(i)];
    if (p)
        return;
    p = std::make_unique<KxgeomBEZcrv>(*curves_[static_cast<size_t>(i)]);
    auto& boxes = pieceBoxes_[static_cast<size_t>(i)];
    boxes.clear();
    // Computing the boxes leaves the last piece selected, so users of the object must select the
    // piece they need afterwards.
    for (int k = 0; k < p->PieceCount(); ++k) {
        p->SelectPiece(k);
        KxgeomBOX b(2);
        p->ComputeBox(b, true);
        boxes.push_back(b);
    }
}

int KxcrvCRVintsec::PieceCount(int i)
{
    MakePieces(i);
    return pieces_[static_cast<size_t>(i)]->PieceCount();
}

int KxcrvCRVintsec::Intersect(KxcrvCRVintsec& chain, std::vector<KxcrvINTrec>& out, const Kxtolerances& tol)
{
    if (kind_ != kSegments)
        return 0;
    const double t = tol.ParamTol();
    const double same = tol.ComputationalAccuracy;
    for (int i = 0; i < Count(); ++i) {
        for (int j = 0; j < chain.Count(); ++j) {
            // The control point boxes of whole curves are compared first, so a curve far from
            // everything is not split at all.
            if (BoxesApart(Curve(i).GetCtlptBox(false), chain.Curve(j).GetCtlptBox(false), t))
                continue;
            MakePieces(i);
            chain.MakePieces(j);
            KxgeomBEZcrv& S = *pieces_[static_cast<size_t>(i)];
            KxgeomBEZcrv& C = *chain.pieces_[static_cast<size_t>(j)];
            for (int e = 0; e < S.PieceCount(); ++e) {
                for (int l = 0; l < C.PieceCount(); ++l) {
                    if (BoxesApart(pieceBoxes_[static_cast<size_t>(i)][static_cast<size_t>(e)],
                                   chain.pieceBoxes_[static_cast<size_t>(j)][static_cast<size_t>(l)], t))
                        continue;
                    // Selection is state inside the Bezier objects, and MakePieces changes it too,
                    // so both pieces are selected right before use.
                    S.SelectPiece(e);
                    C.SelectPiece(l);
                    IntersectPieces(i, S, j, C, out, t, same);
                }
            }
        }
    }
    return 0;
}

void KxcrvCRVintsec::IntersectPieces(int i, KxgeomBEZcrv& S, int j, KxgeomBEZcrv& C,
                                     std::vector<KxcrvINTrec>& out, double tol, double same)
{
    double P0[3], P2[3];
    S.GetCtlpt(0, P0);
    S.GetCtlpt(2, P2);
    // Implicit line through the segment's ends. For (0,0) to (4,3) it is a = 3, b = -4, c = 0 with
    // len 5; the point (0,5) gives -20, a distance of 4.
    const double a = P2[1] - P0[1], b = -(P2[0] - P0[0]), c = P0[1] * P2[0] - P0[0] * P2[1];
    const double len = std::hypot(a, b);
    // A segment without length has no line to substitute; written this way the test also rejects
    // NaN.
    if (!(len > 0.0))
        return;
    const double sa = S.RangeStart(), sb = S.RangeEnd();
    const double ca = C.RangeStart(), cb = C.RangeEnd();
    auto segParam = [&](double u) { return sa + u * (sb - sa); };
    auto segPoint = [&](double s, double* X) {
        const double u = sb > sa ? (s - sa) / (sb - sa) : 0.0;
        X[0] = P0[0] + u * (P2[0] - P0[0]);
        X[1] = P0[1] + u * (P2[1] - P0[1]);
    };
    // H keeps the weighted form for the substitution, Q the real positions for the distance tests.
    double H[3][3], Q[3][3];
    for (int k = 0; k < 3; ++k) {
        HomogPt(C, k, H[k]);
        Q[k][0] = H[k][0] / H[k][2];
        Q[k][1] = H[k][1] / H[k][2];
        Q[k][2] = 0.0;
    }
    auto lineFn = [&](const double* X) { return a * X[0] + b * X[1] + c; };
    // Records from here on belong to this pair of pieces; duplicates are looked for among these
    // alone.
    const size_t first = out.size();
    auto add = [&](double t1, double t2, double x, double y, int code) {
        out.push_back(KxcrvINTrec{t1, t2, x, y, i, j, code});
    };

    // Each chain end is placed relative to the segment: -1 before P0, 0 on it, 1 beyond P2. Equal
    // nonzero places mean the chain piece passes by on one side, and nothing is recorded.
    auto overlap = [&]() {
        double u0 = 0.0, u2 = 0.0, len2 = 0.0, v[2];
        int c0 = KxPtSegParam(P0, P2, Q[0], tol, &u0, &len2, v, 2);
        int c2 = KxPtSegParam(P0, P2, Q[2], tol, &u2, &len2, v, 2);
        u0 = std::clamp(u0, 0.0, 1.0);
        u2 = std::clamp(u2, 0.0, 1.0);
        if (c0 == c2 && c0 != 0)
            return;
        // Starts as the whole segment against the whole chain piece; the branches below replace
        // just the ends that are cut short.
        double r[4] = {sa, ca, sb, cb};
        int code = KxcrvINTrec::kOverlapAlong;
        auto chainAt = [&](const double* X, double fallback) {
            double tc = 0.0;
            return KxCrvParamOfPoint(C, X, tol, tc) ? tc : fallback;
        };
        // The chain piece lies within the segment. With u0 = 0.75 and u2 = 0.25 it runs against
        // it, and the segment range becomes 0.25 to 0.75 while the chain keeps its full range.
        if (c0 == 0 && c2 == 0) {
            if (u2 > u0) {
                r[0] = segParam(u0);
                r[2] = segParam(u2);
            } else {
                code = KxcrvINTrec::kOverlapAgainst;
                r[0] = segParam(u2);
                r[2] = segParam(u0);
            }
        } else if (c0 != 0 && c2 != 0) {
            const double cP0 = chainAt(P0, ca), cP2 = chainAt(P2, cb);
            if (c0 == 1) {
                code = KxcrvINTrec::kOverlapAgainst;
                r[1] = cP2;
                r[3] = cP0;
            } else {
                r[1] = cP0;
                r[3] = cP2;
            }
        } else if (c2 == 0) {
            if (c0 == -1) {
                r[1] = chainAt(P0, ca);
                r[2] = segParam(u2);
            } else {
                code = KxcrvINTrec::kOverlapAgainst;
                r[1] = chainAt(P2, ca);
                r[0] = segParam(u2);
            }
        } else {
            if (c2 == -1) {
                code = KxcrvINTrec::kOverlapAgainst;
                r[3] = chainAt(P0, cb);
                r[2] = segParam(u0);
            } else {
                r[3] = chainAt(P2, cb);
                r[0] = segParam(u0);
            }
        }
        add(r[0], r[1], r[2], r[3], code);
        // The ends: the one at the third double first.
        const double chainAtThird = code == KxcrvINTrec::kOverlapAlong ? r[3] : r[1];
        const double chainAtFirst = code == KxcrvINTrec::kOverlapAlong ? r[1] : r[3];
        double X[2];
        segPoint(r[2], X);
        add(r[2], chainAtThird, X[0], X[1], KxcrvINTrec::kCrossing);
        segPoint(r[0], X);
        add(r[0], chainAtFirst, X[0], X[1], KxcrvINTrec::kCrossing);
    };

    // Every control point on the line and the chord along it: collinear pieces.
    bool onLine = true;
    for (const auto& q : Q)
        onLine = onLine && std::fabs(lineFn(q)) <= tol * len;
    if (onLine) {
        double chord[2] = {Q[0][0] - Q[2][0], Q[0][1] - Q[2][1]};
        const double cl = std::hypot(chord[0], chord[1]);
        // A piece shorter than the tolerance can pass the distance test and still cross steeply,
        // so the cosine between its chord and the line's normal must be near zero. A closed piece
        // has no chord and is accepted.
        if (!(cl > 0.0) || std::fabs((chord[0] * a + chord[1] * b) / (cl * len)) < 1e-4) {
            overlap();
            return;
        }
    }

    // The line is applied to weighted points, so its zeros are the crossings of a rational piece
    // too, without any division.
    double L[3];
    for (int k = 0; k < 3; ++k)
        L[k] = a * H[k][0] + b * H[k][1] + c * H[k][2];
    double roots[2] = {0.0, 0.0};
    int kind = 0;
    // Bernstein values turned into power form. L = (-1, -1, 3) gives 4r² - 1 = 0, so r = ±0.5, of
    // which the range filter keeps 0.5.
    int nr = KxSolveQuadratic(L[0] - 2 * L[1] + L[2], 2 * (L[1] - L[0]), L[0], same, &roots[0], &roots[1],
                              &kind, 1.0);
    if (kind == KxQUAD_ALL_ZERO) {
        overlap();
        return;
    }
    // The piece keeps a constant distance from the line, so it either overlaps within the
    // tolerance or does not meet it.
    if (kind == KxQUAD_CONSTANT) {
        const double W = C.NonrationalP() ? 1.0 : (H[0][2] + H[1][2] + H[2][2]) * 0.33333;
        if (std::fabs(L[0]) / (W * len) < tol)
            overlap();
        return;
    }
    nr = KxFilterRootsInRange(nr, -tol, 1.0 + tol, roots);
    const double segLen = Dist2D(P0, P2);
    for (int k = 0; k < nr; ++k) {
        const double r = std::clamp(roots[k], 0.0, 1.0);
        double X[2];
        PiecePoint(C, r, X);
        // m has no sign, so a point behind P0 looks valid until F is compared. On (0,0) to (10,0),
        // X = (-2,0) gives m = 0.2 and F = (2,0), 4 away, and is rejected.
        double m = Dist2D(X, P0) / segLen;
        if (m > 1.0 + tol)
            continue;
        m = std::min(m, 1.0);
        const double F[2] = {(1 - m) * P0[0] + m * P2[0], (1 - m) * P0[1] + m * P2[1]};
        if (Dist2D(X, F) <= tol)
            add(segParam(m), PieceParam(C, r), X[0], X[1],
                kind == KxQUAD_DOUBLE ? KxcrvINTrec::kTangency : KxcrvINTrec::kCrossing);
    }
    // A line meets a quadratic in at most two points, so no end can be missing.
    if (out.size() - first >= 2)
        return;
    const PieceEnds ends{P0, P2, {a, b, c}, len, sa, sb, ca, cb, i, j};
    AddMissedPieceEnds(ends, Q, tol, out, first);
}

// The chain must be the set the record was made with, since j is an index into it.
void KxIntersectionPoint(const KxcrvINTrec& rec, int farEnd, const KxcrvCRVintsec& chain, double* out)
{
    if (rec.OverlapP()) {
        double P[3];
        chain.Curve(rec.j).EvalDerivs(farEnd ? rec.y : rec.t2, 0, P, false, false);
        out[0] = P[0];
        out[1] = P[1];
        return;
    }
    out[0] = rec.x;
    out[1] = rec.y;
}

bool KxIntersectionCompare(const KxcrvINTrec& a, const KxcrvINTrec& b) noexcept
{
    // Records equal in both keys compare false either way, which gives the strict ordering that
    // std::sort requires.
    if (a.j != b.j)
        return a.j < b.j;
    return a.t2 < b.t2;
}

// Solves for the parameters where x + y on the piece equals x + y of X, then keeps the candidate
// nearest to X. When false is returned t is left untouched, so a caller can use its own fallback.
bool KxCrvParamOfPoint(const KxgeomBSPLcrv& piece, const double* X, double e, double& t)
{
    double H[3][3];
    for (int k = 0; k < 3; ++k)
        HomogPt(piece, k, H[k]);
    const double same = KxGetTolerances().ComputationalAccuracy;
    auto solve = [&](double sx, double sy, double* roots, int& kind) {
        const double s = sx * X[0] + sy * X[1];
        double b[3];
        for (int k = 0; k < 3; ++k)
            b[k] = sx * H[k][0] + sy * H[k][1] - s * H[k][2];
        return KxSolveQuadratic(b[0] - 2 * b[1] + b[2], 2 * (b[1] - b[0]), b[0], same, &roots[0], &roots[1],
                                &kind, e);
    };
    double roots[2] = {0.0, 0.0};
    int kind = 0;
    int nr = solve(1.0, 1.0, roots, kind);
    // A double root, a nearly double one or a constant sum fixes the parameter poorly, so the
    // difference x - y is tried instead.
    if (kind != KxQUAD_LINEAR && (kind != KxQUAD_TWO_ROOTS || std::fabs(roots[0] - roots[1]) <= 100 * e))
        nr = solve(1.0, -1.0, roots, kind);
    if (nr == 0)
        return false;
    nr = KxFilterRootsInRange(nr, -e, 1.0 + e, roots);
    bool found = false;
    double bestD = 0.0, bestT = 0.0;
    for (int k = 0; k < nr; ++k) {
        const double r = std::clamp(roots[k], 0.0, 1.0);
        double P[2];
        PiecePoint(piece, r, P);
        const double d = (P[0] - X[0]) * (P[0] - X[0]) + (P[1] - X[1]) * (P[1] - X[1]);
        if (!found || d < bestD) {
            found = true;
            bestD = d;
            bestT = PieceParam(piece, r);
        }
    }
    if (!found || bestD > e)
        return false;
    t = bestT;
    return true;
}
