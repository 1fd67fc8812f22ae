#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesGEOMhelp.h"

namespace
{

// One direction of a surface as knots and rows of control values (each row: the control
// points across the other direction, stride values each).
struct KxsrfROWS {
    int degree = 0;
    std::vector<double> knots;
    std::vector<std::vector<double>> rows;
};

KxsrfROWS RowsOf(const KxgeomBSPLsrf& s, int dir)
{
    KxsrfROWS r;
    const KxbsplKNOTS& k = s.Knots(dir);
    r.degree = k.degree;
    r.knots.assign(k.knots, k.knots + k.KnotCount());
    const int nRows = (dir == 0 ? s.Knots(0).n : s.Knots(1).n) + 1;
    const int nCols = (dir == 0 ? s.Knots(1).n : s.Knots(0).n) + 1;
    r.rows.resize(static_cast<size_t>(nRows));
    for (int i = 0; i < nRows; ++i) {
        auto& row = r.rows[static_cast<size_t>(i)];
        row.reserve(static_cast<size_t>(nCols) * static_cast<size_t>(s.Stride()));
        for (int j = 0; j < nCols; ++j) {
            const double* p = dir == 0 ? s.Ctlpt(i, j) : s.Ctlpt(j, i);
            row.insert(row.end(), p, p + s.Stride());
        }
    }
    return r;
}

// Rows first .. last are pointwise the same (all stride values, so weights agree too).
bool CtlRowsCoincideP(const KxsrfROWS& r, int first, int last, int stride, double tol)
{
    const auto& base = r.rows[static_cast<size_t>(first)];
    for (int i = first + 1; i <= last; ++i) {
        const auto& row = r.rows[static_cast<size_t>(i)];
        for (size_t c = 0; c < row.size(); c += static_cast<size_t>(stride)) {
            double d2 = 0;
            for (int k = 0; k < stride; ++k) {
                const double d = row[c + static_cast<size_t>(k)] - base[c + static_cast<size_t>(k)];
                d2 += d * d;
            }
            if (!(d2 <= tol * tol))
                return false;
        }
    }
    return true;
}

// Removes one collapsed span; false when there is none. Only a clamped direction is looked at,
// and only a span between two runs of exactly `degree` copies (or the clamped ends): such a
// span is a Bezier strip of degree + 1 rows, the first and last shared with its neighbours.
bool RemoveFlatSpan(KxsrfROWS& r, int stride, double tol)
{
    const int p = r.degree;
    const int count = static_cast<int>(r.knots.size());
    const auto knot = [&](int i) { return r.knots[static_cast<size_t>(i)]; };
    if (p < 1 || count < 2 * (p + 1) || knot(0) != knot(p) || knot(count - 1) != knot(count - p - 1))
        return false;
    // Runs of equal knots over the range: (first index, copies).
    std::vector<std::pair<int, int>> runs;
    for (int i = p; i <= count - p - 1;) {
        int j = i;
        while (j + 1 <= count - p - 1 && knot(j + 1) == knot(i))
            ++j;
        runs.emplace_back(i, j - i + 1);
        i = j + 1;
    }
    if (runs.size() < 3)
        return false; // one span stays
    const auto bezierRun = [&](size_t k) { return k == 0 || k + 1 == runs.size() || runs[k].second == p; };
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
        if (!bezierRun(k) || !bezierRun(k + 1))
            continue;
        const int a = runs[k + 1].first; // the span is [knot a - 1, knot a), rows a - 1 - p .. a - 1
        if (!CtlRowsCoincideP(r, a - 1 - p, a - 1, stride, tol))
            continue;
        const double length = knot(a) - knot(a - 1);
        // The interior run bounding the span goes: its end run, or for the last span its start.
        const int knotFrom = k + 2 == runs.size() ? runs[k].first : a;
        r.knots.erase(r.knots.begin() + knotFrom, r.knots.begin() + knotFrom + p);
        for (size_t i = static_cast<size_t>(knotFrom); i < r.knots.size(); ++i)
            r.knots[i] -= length;
        // The span's first row stays as the joint of its neighbours.
        r.rows.erase(r.rows.begin() + (a - p), r.rows.begin() + a);
        return true;
    }
    return false;
}

KxrPTR<KxgeomBSPLsrf> Rebuild(const KxgeomBSPLsrf& s, int dir, const KxsrfROWS& r)
{
    const int nRows = static_cast<int>(r.rows.size());
    const int nu = dir == 0 ? nRows - 1 : s.Knots(0).n;
    const int nv = dir == 0 ? s.Knots(1).n : nRows - 1;
    auto out = KxMakeRef<KxgeomBSPLsrf>(nu, nv, s.Knots(0).degree, s.Knots(1).degree, s.NonrationalP(),
                                        std::vector<double>{}, s.closedU, s.closedV, s.kind);
    const KxbsplKNOTS& other = s.Knots(1 - dir);
    std::copy(r.knots.begin(), r.knots.end(), KxgeomBSPLsrf::KnotEDIT(*out, dir).Values().begin());
    std::copy(other.knots, other.knots + other.KnotCount(),
              KxgeomBSPLsrf::KnotEDIT(*out, 1 - dir).Values().begin());
    for (int i = 0; i < nRows; ++i) {
        const auto& row = r.rows[static_cast<size_t>(i)];
        const int nCols = static_cast<int>(row.size()) / s.Stride();
        for (int j = 0; j < nCols; ++j) {
            double* p = dir == 0 ? out->Ctlpt(i, j) : out->Ctlpt(j, i);
            std::copy(row.begin() + static_cast<ptrdiff_t>(j) * s.Stride(),
                      row.begin() + static_cast<ptrdiff_t>(j + 1) * s.Stride(), p);
        }
    }
    return out->ValidP() ? out : KxrPTR<KxgeomBSPLsrf>{};
}

} // namespace

int KxCleanBsplSrfKnots(KxrPTR<KxgeomBSPLsrf>& srf, int dirCode, Kxtolerances& tol)
{
    if (!srf || !srf->ValidP())
        return 0;
    const KxtolSIZEscope size(tol, srf->CtlptBoxSize());
    const double eps = std::min(tol.CompAcc() * tol.Size(), 0.000001);
    const int dirs[2] = {dirCode == 1 || dirCode == 2 ? 0 : 1, dirCode == 2 ? 1 : -1};
    int removed = 0;
    for (const int dir : dirs) {
        if (dir < 0)
            continue;
        KxsrfROWS rows = RowsOf(*srf, dir);
        int here = 0;
        while (RemoveFlatSpan(rows, srf->Stride(), eps))
            here += rows.degree;
        if (here == 0)
            continue;
        if (KxrPTR<KxgeomBSPLsrf> cleaned = Rebuild(*srf, dir, rows)) {
            srf = std::move(cleaned);
            removed += here;
        }
    }
    return removed;
}
