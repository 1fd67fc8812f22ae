// A sheet of n x n faces on one wavy bicubic surface (a few rows on a copy of it), bounded by
// iso-curves of the surface: edges shared by neighbouring faces, no pcurves, so that preparing it
// projects every edge use onto a curved surface.
#pragma once

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kxtest
{

inline KxrPTR<KxgeomBSPLsrf> WavySurface()
{
    constexpr int n = 7; // control points 0..n in each direction, degree 3
    KxrPTR<KxgeomBSPLsrf> s(
        new KxgeomBSPLsrf(n, n, 3, 3, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
    for (int dir = 0; dir < 2; ++dir) {
        KxgeomBSPLsrf::KnotEDIT k(*s, dir);
        for (int i = 0; i < n + 5; ++i)
            k[i] = std::clamp(i - 3, 0, n - 2);
    }
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double* p = s->Ctlpt(i, j);
            p[0] = 10.0 * i;
            p[1] = 10.0 * j + 1.5 * std::sin(0.9 * i);
            p[2] = 4.0 * std::sin(0.8 * i) * std::cos(0.7 * j);
        }
    s->ClearCaches();
    return s;
}

struct WavySHEET {
    PolyBody b;
    KxrPTR<KxgeomBSPLsrf> srf = WavySurface();
    KxrPTR<KxgeomBSPLsrf> copy;
    int n;

    explicit WavySHEET(int faces) : b(Corners(faces)), n(faces)
    {
        copy = srf->Clone();
        const double range = srf->RangeEnd(0) - srf->RangeStart(0);
        const auto g = [&](int k) { return srf->RangeStart(0) + range * k / n; };
        const auto at = [this](int i, int j) { return j * (n + 1) + i; };
        // The iso-curve between two grid points that differ in one index, as the edge's curve.
        const auto edge = [&](int i0, int j0, int i1, int j1) {
            const int a = at(i0, j0), c = at(i1, j1);
            const auto key = std::make_pair(std::min(a, c), std::max(a, c));
            if (b.edges.count(key))
                return;
            const int lo0 = std::min(i0, i1), lo1 = std::min(j0, j1), hi0 = std::max(i0, i1),
                      hi1 = std::max(j0, j1);
            KxrPTR<KxgeomBSPLcrv> c3 =
                j0 == j1 ? IsoPart(g(j0), 1, g(lo0), g(hi0)) : IsoPart(g(i0), 0, g(lo1), g(hi1));
            b.edges[key].reset(new KxdbEDGE(b.v[size_t(key.first)].get(), b.v[size_t(key.second)].get(),
                                            c3.get(), b.model.NameTable()));
        };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                edge(i, j, i + 1, j);
                edge(i + 1, j, i + 1, j + 1);
                edge(i, j + 1, i + 1, j + 1);
                edge(i, j, i, j + 1);
                b.FaceWith(j % 3 == 2 ? copy.get() : srf.get(), {{at(i, j), at(i + 1, j), nullptr},
                                                                 {at(i + 1, j), at(i + 1, j + 1), nullptr},
                                                                 {at(i + 1, j + 1), at(i, j + 1), nullptr},
                                                                 {at(i, j + 1), at(i, j), nullptr}});
            }
    }

  private:
    // The iso-curve of the surface at x, fixed in direction dir (0 u, 1 v), from a to b.
    KxrPTR<KxgeomBSPLcrv> IsoPart(double x, int dir, double a, double b) const
    {
        double want[12], uv[2] = {dir == 0 ? x : a, dir == 0 ? a : x};
        srf->EvalDerivs(uv[0], uv[1], 0, want, nullptr, false);
        for (int d = 0; d < 2; ++d) {
            KxrPTR<KxgeomBSPLcrv> c = srf->IsoCrvPart(x, d, a, b);
            double p[4];
            if (!c)
                continue;
            c->StartPt(p);
            if (std::hypot(p[0] - want[0], p[1] - want[1], p[2] - want[2]) < 1e-9)
                return c;
        }
        return nullptr;
    }

    static std::vector<P3> Corners(int faces)
    {
        const KxrPTR<KxgeomBSPLsrf> s = WavySurface();
        const double range = s->RangeEnd(0) - s->RangeStart(0);
        std::vector<P3> pts;
        for (int j = 0; j <= faces; ++j)
            for (int i = 0; i <= faces; ++i) {
                double p[12];
                s->EvalDerivs(s->RangeStart(0) + range * i / faces, s->RangeStart(1) + range * j / faces, 0,
                              p, nullptr, false);
                pts.push_back({p[0], p[1], p[2]});
            }
        return pts;
    }
};

} // namespace kxtest
