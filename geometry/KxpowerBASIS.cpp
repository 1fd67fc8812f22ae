#include "geometry/KxpowerBASIS.h"

#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBEZsrf.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxlinALG.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <cmath>
#include <cstring>

namespace
{

double Binomial(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

// The matrix B (m x m, row-major) with B[r][i] = C(i, r): the inverse of the signed triangle
// applied to the unit vectors.
std::vector<double> InverseRows(int m)
{
    const std::vector<double> T = KxSignedBinomials(m);
    std::vector<double> B(static_cast<size_t>(m) * static_cast<size_t>(m));
    KxIdentityMatrix(m, B.data());
    KxUnitLowerSolve(m, T.data(), m, B.data());
    return B;
}

// Power coefficients a (highest power first, m values, step apart) to the Bezier values of
// order m written to out (step apart).
void PowerToBezier1D(int m, const std::vector<double>& B, const double* a, int aStep, double* out,
                     int outStep)
{
    const int n = m - 1;
    for (int r = 0; r < m; ++r) {
        double v = 0.0;
        for (int i = 0; i < m; ++i)
            v += B[static_cast<size_t>(r) * m + i] * a[i * aStep];
        out[(n - r) * outStep] = v / Binomial(n, r);
    }
}

// Bezier values P (p + 1, step apart) to the power coefficients, t^j at coef[j * step].
void BezierToPower1D(int p, const std::vector<double>& T, const double* P, int pStep, double* coef, int cStep)
{
    for (int j = 0; j <= p; ++j) {
        double s = 0.0;
        for (int i = 0; i <= j; ++i)
            s += T[static_cast<size_t>(j * (j + 1) / 2 + i)] * P[i * pStep];
        coef[j * cStep] = Binomial(p, j) * s;
    }
}

} // namespace

std::vector<double> KxSignedBinomials(int m)
{
    std::vector<double> t;
    if (m <= 0)
        return t;
    t.reserve(static_cast<size_t>(m * (m + 1) / 2));
    t.push_back(1.0);
    for (int j = 1; j < m; ++j) {
        const size_t prev = static_cast<size_t>((j - 1) * j / 2);
        t.push_back(j % 2 ? -1.0 : 1.0);
        for (int i = 1; i < j; ++i)
            t.push_back(t[prev + static_cast<size_t>(i) - 1] - t[prev + static_cast<size_t>(i)]);
        t.push_back(1.0);
    }
    return t;
}

std::vector<double> KxSignedBinomialsByCol(int m)
{
    const std::vector<double> rows = KxSignedBinomials(m);
    std::vector<double> cols;
    cols.reserve(rows.size());
    for (int i = 0; i < m; ++i)
        for (int j = i; j < m; ++j)
            cols.push_back(rows[static_cast<size_t>(j * (j + 1) / 2 + i)]);
    return cols;
}

void KxUnitLowerSolve(int m, const double* L, int k, double* vectors)
{
    for (int v = 0; v < k; ++v) {
        double* x = vectors + static_cast<ptrdiff_t>(v) * m;
        for (int j = 1; j < m; ++j) {
            const double* row = L + j * (j + 1) / 2;
            for (int i = 0; i < j; ++i)
                x[j] -= row[i] * x[i];
        }
    }
}

KxrPTR<KxgeomBSPLcrv> KxPowerToBezierCrv(int m, const double* a, bool planar2D)
{
    if (m < 2)
        return nullptr;
    const int dim = planar2D ? 2 : 3;
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(m - 1, m - 1, true, planar2D, {}, KxgeomBSPLcrv::FORM_GENERAL));
    KxgeomBSPLcrv::KnotEDIT(*c).Record().SetBezier(0.0, 1.0);
    const std::vector<double> B = InverseRows(m);
    for (int k = 0; k < dim; ++k)
        PowerToBezier1D(m, B, a + static_cast<ptrdiff_t>(k) * m, 1, c->Ctlpts() + k, c->Stride());
    return c;
}

KxrPTR<KxgeomBSPLsrf> KxPowerToBezierSrf(int mu, int mv, const double* a)
{
    if (mu < 2 || mv < 2)
        return nullptr;
    KxrPTR<KxgeomBSPLsrf> s(new KxgeomBSPLsrf(mu - 1, mv - 1, mu - 1, mv - 1, true, {}, false, false, 0));
    KxgeomBSPLsrf::KnotEDIT(*s, 0).Record().SetBezier(0.0, 1.0);
    KxgeomBSPLsrf::KnotEDIT(*s, 1).Record().SetBezier(0.0, 1.0);
    const std::vector<double> Bu = InverseRows(mu), Bv = InverseRows(mv);
    std::vector<double> tmp(static_cast<size_t>(mu) * static_cast<size_t>(mv));
    for (int k = 0; k < 3; ++k) {
        const double* comp = a + static_cast<ptrdiff_t>(k) * mu * mv;
        // Along v for every power of u: tmp[iv * mu + ju] holds the v-Bezier value iv.
        for (int ju = 0; ju < mu; ++ju)
            PowerToBezier1D(mv, Bv, comp + ju, mu, tmp.data() + ju, mu);
        // Along u for every v row.
        for (int iv = 0; iv < mv; ++iv) {
            std::vector<double> row(static_cast<size_t>(mu));
            PowerToBezier1D(mu, Bu, tmp.data() + static_cast<ptrdiff_t>(iv) * mu, 1, row.data(), 1);
            for (int iu = 0; iu < mu; ++iu)
                s->Ctlpt(iu, iv)[k] = row[static_cast<size_t>(iu)];
        }
    }
    return s;
}

void KxgeomBSPLcrv::ToPowerSegs(std::vector<double>& out) const
{
    KxgeomBEZcrv bez(*this);
    const int p = bez.Degree();
    const std::vector<double> T = KxSignedBinomials(p + 1);
    std::vector<double> coef(static_cast<size_t>(p) + 1);
    for (int k = 0; k < bez.PieceCount(); ++k) {
        bez.SelectPiece(k);
        for (int comp = 0; comp < bez.stride; ++comp) {
            BezierToPower1D(p, T, bez.ctlpts + comp, bez.stride, coef.data(), 1);
            for (int j = p; j >= 0; --j)
                out.push_back(coef[static_cast<size_t>(j)]);
        }
    }
}

void KxgeomBSPLsrf::ToPowerPatches(std::vector<double>& out, const KxviewMATRIX* m) const
{
    KxgeomBEZsrf bez(*this);
    const int pu = bez.uknots.degree, pv = bez.vknots.degree;
    const std::vector<double> Tu = KxSignedBinomials(pu + 1), Tv = KxSignedBinomials(pv + 1);
    const int su = pu + 1, sv = pv + 1;
    std::vector<double> P(static_cast<size_t>(su) * sv), tmp(P.size()), C(P.size());
    for (int b = 0; b < bez.VPieces(); ++b)
        for (int a = 0; a < bez.UPieces(); ++a) {
            bez.SelectPatch(a, b);
            std::vector<double> net(static_cast<size_t>(su) * sv * bez.stride);
            for (int iv = 0; iv < sv; ++iv)
                for (int iu = 0; iu < su; ++iu)
                    std::memcpy(&net[(static_cast<size_t>(iv) * su + iu) * bez.stride], bez.Ctlpt(iu, iv),
                                sizeof(double) * static_cast<size_t>(bez.stride));
            if (m) {
                // Homogeneous values: the translation scales with the weight.
                for (size_t q = 0; q < net.size(); q += static_cast<size_t>(bez.stride)) {
                    const double w = bez.nonrational ? 1.0 : net[q + 3];
                    double x[3] = {net[q], net[q + 1], net[q + 2]};
                    for (int r = 0; r < 3; ++r)
                        net[q + r] =
                            m->m[r] * x[0] + m->m[4 + r] * x[1] + m->m[8 + r] * x[2] + m->m[12 + r] * w;
                }
            }
            for (int comp = 0; comp < bez.stride; ++comp) {
                for (size_t q = 0; q < P.size(); ++q)
                    P[q] = net[q * static_cast<size_t>(bez.stride) + static_cast<size_t>(comp)];
                // Along u for every v control row, then along v for every power of u.
                for (int iv = 0; iv < sv; ++iv)
                    BezierToPower1D(pu, Tu, &P[static_cast<size_t>(iv) * su], 1,
                                    &tmp[static_cast<size_t>(iv) * su], 1);
                for (int ju = 0; ju < su; ++ju)
                    BezierToPower1D(pv, Tv, &tmp[static_cast<size_t>(ju)], su, &C[static_cast<size_t>(ju)],
                                    su);
                for (int jv = pv; jv >= 0; --jv)
                    for (int ju = pu; ju >= 0; --ju)
                        out.push_back(C[static_cast<size_t>(jv) * su + static_cast<size_t>(ju)]);
            }
        }
}

void KxCubicEndDerivs(const double* t0, const double* t1, const double* q0, const double* q1,
                      const double* qb, const double* qe, double h0, double h1, int dim, bool average,
                      double* d0, double* d1)
{
    const double minSize = KxGetTolerances().ComputationalAccuracy;
    auto len = [dim](const double* v) {
        double s = 0.0;
        for (int i = 0; i < dim; ++i)
            s += v[i] * v[i];
        return std::sqrt(s);
    };
    double c0[4], c1[4];
    for (int i = 0; i < dim; ++i) {
        c0[i] = q1[i] - q0[i];
        c1[i] = qe[i] - qb[i];
    }
    if (t0 && t1) {
        const double l0 = len(t0), l1 = len(t1);
        for (int i = 0; i < dim; ++i) {
            d0[i] = l0 < minSize ? 0.0 : t0[i] * len(c0) / (l0 * h0);
            d1[i] = l1 < minSize ? 0.0 : t1[i] * len(c1) / (l1 * h1);
        }
    } else {
        for (int i = 0; i < dim; ++i) {
            d0[i] = c0[i] / h0;
            d1[i] = c1[i] / h1;
        }
    }
    if (average)
        for (int i = 0; i < dim; ++i)
            d0[i] = d1[i] = 0.5 * (d0[i] + d1[i]);
}

bool KxInterpCubicCtlpts(const KxbsplKNOTS& knots, const double* Q, int k, int dim, const double* t0,
                         const double* t1, bool average, double* ctlpts, std::ptrdiff_t stride)
{
    if (k < 3 || dim < 1 || dim > 4 || knots.degree != 3 || knots.n != k + 1)
        return false;
    auto P = [&](int i) { return ctlpts + static_cast<std::ptrdiff_t>(i) * stride; };
    for (int i = 0; i < k; ++i)
        std::memcpy(P(i + 1), Q + static_cast<std::ptrdiff_t>(i) * dim,
                    sizeof(double) * static_cast<size_t>(dim));
    std::memcpy(P(0), Q, sizeof(double) * static_cast<size_t>(dim));
    std::memcpy(P(k + 1), Q + static_cast<std::ptrdiff_t>(k - 1) * dim,
                sizeof(double) * static_cast<size_t>(dim));
    const double* kn = knots.knots;
    const double h0 = kn[4] - kn[0], h1 = kn[k + 2] - kn[k + 1];
    if (!(h0 > 0.0) || !(h1 > 0.0))
        return false;
    double d0[4], d1[4];
    KxCubicEndDerivs(t0, t1, Q, Q + dim, Q + static_cast<std::ptrdiff_t>(k - 2) * dim,
                     Q + static_cast<std::ptrdiff_t>(k - 1) * dim, h0, h1, dim, average, d0, d1);
    for (int i = 0; i < dim; ++i) {
        P(1)[i] += h0 / 3.0 * d0[i];
        P(k)[i] -= h1 / 3.0 * d1[i];
    }
    double alpha = 0.0, beta = 0.0;
    int m = 0;
    std::unique_ptr<double[]> A = knots.CubicInterpMatrix(alpha, beta, m);
    if (!A || m != k - 2)
        return false;
    if (m == 1) {
        if (std::fabs(A[0]) < KxGetTolerances().ComputationalAccuracy)
            return false;
        for (int i = 0; i < dim; ++i)
            P(2)[i] = (P(2)[i] - alpha * P(1)[i] - beta * P(3)[i]) / A[0];
        return true;
    }
    if (KxTridiagDecompose(m, A.get()) == 0.0)
        return false;
    std::vector<double> rhs(static_cast<size_t>(m) * dim);
    for (int r = 0; r < m; ++r)
        for (int i = 0; i < dim; ++i)
            rhs[static_cast<size_t>(r) * dim + i] = P(2 + r)[i];
    for (int i = 0; i < dim; ++i) {
        rhs[static_cast<size_t>(i)] -= alpha * P(1)[i];
        rhs[static_cast<size_t>(m - 1) * dim + i] -= beta * P(k)[i];
    }
    if (!KxTridiagSolve(m, A.get(), rhs.data(), dim))
        return false;
    for (int r = 0; r < m; ++r)
        for (int i = 0; i < dim; ++i)
            P(2 + r)[i] = rhs[static_cast<size_t>(r) * dim + i];
    return true;
}

KxrPTR<KxgeomBSPLcrv> KxInterpCubicBsplCrv(const double* Q, int k, bool closed, bool planar2D,
                                           const double* t0, const double* t1, const double* params)
{
    if (k < 3)
        return nullptr;
    const int dim = planar2D ? 2 : 3;
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(k + 1, 3, true, planar2D, {}, KxgeomBSPLcrv::FORM_GENERAL));
    const int st = c->Stride();
    KxgeomBSPLcrv::KnotEDIT edit(*c);
    double* kn = edit.Values().data();
    if (params)
        std::memcpy(kn + 3, params, sizeof(double) * static_cast<size_t>(k));
    else
        KxChordLengths(Q, k, dim, static_cast<std::ptrdiff_t>(sizeof(double)) * dim, kn + 3);
    kn[0] = kn[1] = kn[2] = kn[3];
    kn[k + 3] = kn[k + 4] = kn[k + 5] = kn[k + 2];
    c->ClearBreakpoints();
    if (!KxInterpCubicCtlpts(c->Knots(), Q, k, dim, t0, t1, closed && k != 3, c->Ctlpts(), st))
        return nullptr;
    return c;
}
