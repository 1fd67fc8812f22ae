#include "tessellation/KxtessBUDGET.h"

#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxcrvSAMPLING.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessEXPORTint.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

namespace
{

constexpr int kStrChordRaised = 69540; // "テセレーション精度が細かすぎるため上げます。 指定 = "
constexpr int kStrChordUsed = 69541; // " 使用 = "

// The pieces a side of sag s is cut into at the chord: sag shrinks with the square of a piece's
// length.
double Pieces(double sag, double chord)
{
    if (!(sag > chord))
        return 1.0;
    return std::ceil(std::sqrt(sag / chord));
}

// A chord as the warning gives it: six significant digits, in exponent form when small, so that
// neither chord reads as 0 at the log's fixed decimals.
std::u16string ChordText(double x)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
    return r.ec == std::errc() ? KxUtf8ToU16(std::string_view(buf, size_t(r.ptr - buf))) : u"?";
}

bool FinitePt(const double* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

} // namespace

void KxtessEFFORT::AddSurface(KxgeomBSPLsrf& srf, double tolerance, double times)
{
    if (!srf.ValidP())
        return;
    bool fromCache = false;
    const KxmeshINFO& info = KxSrfMeshInfo(srf, fromCache, tolerance);
    const std::vector<double>& us = info.sampleValues[0];
    // The face grid takes its fixed-v lines from the iso-line values.
    const std::vector<double>& vs = info.isoValues[1];
    if (us.size() < 2 || vs.size() < 2)
        return;
    // The grid's points, and the points half-way along each side of a cell in u and in v.
    const size_t nu = us.size(), nv = vs.size();
    std::vector<double> at(3 * nu * nv);
    bool ok = true;
    for (size_t j = 0; j < nv && ok; ++j)
        for (size_t i = 0; i < nu && ok; ++i) {
            double* p = &at[3 * (j * nu + i)];
            ok = srf.EvalDerivs(us[i], vs[j], 0, p, nullptr, false) == 0 && FinitePt(p);
        }
    if (!ok)
        return;
    // A side's sag along u in row j, and along v in column i (kept from the neighbouring row
    // and column so that each cell sees the larger of its two sides).
    std::vector<double> sagU((nu - 1) * nv), sagV(nu * (nv - 1));
    for (size_t j = 0; j < nv; ++j)
        for (size_t i = 0; i + 1 < nu; ++i) {
            double m[3];
            if (srf.EvalDerivs(0.5 * (us[i] + us[i + 1]), vs[j], 0, m, nullptr, false) != 0 || !FinitePt(m))
                return;
            sagU[j * (nu - 1) + i] =
                kxtess::DistToSegment(m, &at[3 * (j * nu + i)], &at[3 * (j * nu + i + 1)]);
        }
    for (size_t j = 0; j + 1 < nv; ++j)
        for (size_t i = 0; i < nu; ++i) {
            double m[3];
            if (srf.EvalDerivs(us[i], 0.5 * (vs[j] + vs[j + 1]), 0, m, nullptr, false) != 0 || !FinitePt(m))
                return;
            sagV[j * nu + i] = kxtess::DistToSegment(m, &at[3 * (j * nu + i)], &at[3 * ((j + 1) * nu + i)]);
        }
    for (size_t j = 0; j + 1 < nv; ++j)
        for (size_t i = 0; i + 1 < nu; ++i) {
            const double su = std::max(sagU[j * (nu - 1) + i], sagU[(j + 1) * (nu - 1) + i]);
            const double sv = std::max(sagV[j * nu + i], sagV[j * nu + i + 1]);
            cells_.push_back({{su, sv}, times});
        }
}

void KxtessEFFORT::AddCurve(KxgeomBSPLcrv& crv, double tolerance, double times)
{
    if (!crv.ValidP())
        return;
    bool fromCache = false;
    const KxmeshINFO& info = KxCrvMeshInfo(crv, fromCache, tolerance);
    std::vector<double> s = info.sampleValues[0];
    if (s.size() < 2)
        s = {crv.RangeStart(), crv.RangeEnd()};
    double a[3];
    crv.EvalDerivs(s[0], 0, a, false, false);
    for (size_t k = 1; k < s.size(); ++k) {
        double b[3], m[3];
        crv.EvalDerivs(s[k], 0, b, false, false);
        crv.EvalDerivs(0.5 * (s[k - 1] + s[k]), 0, m, false, false);
        if (!FinitePt(a) || !FinitePt(b) || !FinitePt(m))
            return;
        // A span's points are a row of facets on each face of the edge: one facet a piece.
        cells_.push_back({{kxtess::DistToSegment(m, a, b), 0.0}, 0.5 * times});
        std::copy_n(b, 3, a);
    }
}

void KxtessEFFORT::AddModel(KxdbMODEL& model)
{
    double srfSize = 0.0;
    model.GetSize(srfSize);
    // Each body or surface is sampled once and counted as often as it is placed.
    std::unordered_map<KxdbTOPent*, double> placed;
    std::vector<KxdbTOPent*> order;
    KxdbMODELiter it(model, [](const KxdbTOPent*) { return true; });
    while (KxdbTOPent* e = it.Next()) {
        const int32_t c = e->TypeCode();
        if (c != KxdbTypeBody && c != KxdbTypeSurface)
            continue;
        if (placed[e]++ == 0)
            order.push_back(e);
    }
    for (KxdbTOPent* e : order) {
        const double times = placed[e];
        if (auto* body = dynamic_cast<KxdbBODY*>(e)) {
            KxtopoWALK faces(*body);
            while (KxdbFACE* f = faces.NextFace())
                if (KxgeomBSPLsrf* srf = f->GetSurface(); srf && f->bad == 0)
                    AddSurface(*srf, srfSize, times);
            KxtopoWALK edges(*body);
            while (KxdbEDGE* ed = edges.NextEdge())
                if (KxgeomBSPLcrv* crv = ed->Crv())
                    AddCurve(*crv, srfSize, times);
        } else if (auto* free = dynamic_cast<KxdbTOPbsplSRF*>(e); free && free->Srf()) {
            AddSurface(*free->Srf(), srfSize, times);
        }
    }
}

double KxtessEFFORT::Facets(double chord) const
{
    double n = 0.0;
    for (const CELL& c : cells_)
        n += 2.0 * c.times * (chord > 0.0 ? Pieces(c.sag[0], chord) * Pieces(c.sag[1], chord) : 1.0);
    return n;
}

double KxtessEFFORT::FinestChord(double asked, double budget, double floor) const
{
    double lo = std::max(asked, floor);
    if (!(lo > 0.0) || Facets(lo) <= budget)
        return lo;
    // Past the largest sag every side is one piece: the count can fall no further.
    double hi = 0.0;
    for (const CELL& c : cells_)
        hi = std::max({hi, c.sag[0], c.sag[1]});
    if (!(hi > lo) || Facets(hi) > budget)
        return std::max(hi, lo);
    // The count falls as the chord grows: halve the gap on a log scale until it is within 1 %.
    while (hi > 1.01 * lo) {
        const double mid = std::sqrt(lo * hi);
        (Facets(mid) <= budget ? hi : lo) = mid;
    }
    return hi;
}

KxtessACCURACY KxUsableAccuracy(KxdbMODEL& model, const KxtessACCURACY& asked, KxmsgSTREAM& ms, double budget)
{
    KxtessACCURACY used = asked;
    if (!(asked.chord > 0.0))
        return used;
    double srfSize = 0.0;
    const double size = std::max(model.GetSize(srfSize), model.MaxAbsCoord());
    KxtessEFFORT effort;
    effort.AddModel(model);
    // The budget never raises a chord past a ten-thousandth of the model's size, the finest the
    // program's help asks for.
    const double byBudget =
        std::min(effort.FinestChord(asked.chord, budget, 0.0), kKxTessBudgetCeiling * size);
    used.chord = std::max({asked.chord, byBudget, kKxTessRelativeFloor * size});
    if (used.chord > asked.chord)
        ms.PutWarningTag()
            .PutText(KxLoadString(kStrChordRaised))
            .PutText(ChordText(asked.chord))
            .PutText(KxLoadString(kStrChordUsed))
            .PutText(ChordText(used.chord))
            .EndLine();
    return used;
}
