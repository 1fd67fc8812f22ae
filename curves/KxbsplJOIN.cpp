/*
 * Builds one B-spline from a chain of curves: it checks them and finds the common degree and
 * whether weights are needed, raises each to that degree, then writes knots and control points
 * straight into a result sized beforehand. Each joint keeps p equal knots and a single control
 * point, so the result's n is the sum of the parts' n. End points are not compared: a later
 * curve's first point is simply dropped.
 */
#include "curves/KxbsplJOIN.h"

#include "curves/KxgeomBSPLcrv.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

KxrPTR<KxgeomBSPLcrv> KxJoinCrvsToBspl(std::span<const KxgeomBSPLcrv* const> curves)
{
    if (curves.empty())
        return nullptr;
    int p = 1;
    bool rational = false;
    const bool planar = curves.front()->planar2D;
    for (const KxgeomBSPLcrv* c : curves) {
        if (!c)
            throw std::invalid_argument("join: null curve");
        c->RequireValid();
        if (c->planar2D != planar)
            throw std::invalid_argument("join: curves of different dimensions");
        p = std::max(p, c->Degree());
        rational = rational || !c->nonrational;
    }
    std::vector<KxrPTR<KxgeomBSPLcrv>> parts;
    int n = 0;
    for (const KxgeomBSPLcrv* c : curves) {
        parts.push_back(c->ElevateDegree(p));
        n += parts.back()->N();
    }
    const int dim = planar ? 2 : 3;
    auto out =
        KxMakeRef<KxgeomBSPLcrv>(n, p, !rational, planar, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    double* k = out->knots.knots;
    int ki = 0;
    int pi = 0;
    double shift = 0.0;
    double weightScale = 1.0;
    for (size_t j = 0; j < parts.size(); ++j) {
        const KxgeomBSPLcrv& c = *parts[j];
        const double* ck = c.knots.knots;
        const int last = c.knots.KnotCount() - 1;
        if (j == 0) {
            for (int i = 0; i <= c.N(); ++i) // leading knots and the interior ones
                k[ki++] = ck[i];
        } else {
            // Two cubics with knots 0 0 0 0 1 1 1 1 and 0 0 0 0 2 2 2 2 give shift 1 and the
            // joined vector 0 0 0 0 1 1 1 3 3 3 3.
            shift = k[ki - 1] - ck[p];
            for (int i = p + 1; i <= c.N(); ++i)
                k[ki++] = ck[i] + shift;
        }
        if (j + 1 == parts.size())
            for (int i = c.N() + 1; i <= last; ++i)
                k[ki++] = ck[i] + shift;
        else
            for (int i = 0; i < p; ++i)
                k[ki++] = ck[last] + shift;
        // Control points: a later curve's first point is the joint already written.
        for (int i = j == 0 ? 0 : 1; i <= c.N(); ++i) {
            const double* src = c.Ctlpt(i);
            double* dst = out->Ctlpt(pi++);
            const double w = c.nonrational ? 1.0 : src[dim];
            if (j == 0)
                weightScale = 1.0;
            // Homogeneous values scaled by one factor describe the same points.
            for (int d = 0; d < dim; ++d)
                dst[d] = src[d] * weightScale;
            if (rational)
                dst[dim] = w * weightScale;
        }
        if (j + 1 < parts.size() && rational) {
            const KxgeomBSPLcrv& nx = *parts[j + 1];
            const double lastW = out->Ctlpt(pi - 1)[dim];
            const double firstW = nx.nonrational ? 1.0 : nx.Ctlpt(0)[dim];
            // lastW is already scaled, so the factors accumulate along the chain: a last weight of
            // 2 followed by a first weight of 0.5 scales the whole next curve by 4.
            weightScale = firstW != 0.0 ? lastW / firstW : 1.0;
        }
    }
    out->RequireValid();
    return out;
}
