// Internals that the files of the ACIS reader share (KxacisIMPORT.h is its public face): the curve
// and pcurve helpers and the converter of one document, whose coedge pcurves KxacisIMPORTpcrv.cpp
// fits. Included only by the reader's own sources.
#pragma once

#include "translators/acis/KxacisIMPORT.h"
#include "translators/acis/KxasmACIS.h"

#include "translators/acis/KxacisBLEND.h"
#include "translators/acis/KxacisHELIX.h"
#include "foundation/Kxvec3.h"
#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxfailTEXT.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxcrvONSRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KximportFACE.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportMERGE.h"
#include "model/KxbdryVIEW.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbSHELLsplit.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisGROUP.h"
#include "kernel/KxacisLABEL.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace kxacisimp
{

using namespace kxvec3;

// The model curve of B-spline data (3-D); null when the data is unsound.
inline KxrPTR<KxgeomBSPLcrv> CurveOfBs(const KxacisBSPLINE& bs)
{
    if (bs.surface || bs.dim != 3 || !bs.Fault().empty())
        return {};
    const int n = bs.countU - 1;
    if (n < bs.degU || bs.knotsU.size() != static_cast<size_t>(bs.countU + bs.degU + 1) ||
        bs.ctrl.size() != static_cast<size_t>(bs.countU) * 3 ||
        KxgeomBSPLcrv::BlockSize(n, bs.degU, bs.rational ? 4 : 3) == 0)
        return {};
    KxrPTR<KxgeomBSPLcrv> c(
        new KxgeomBSPLcrv(n, bs.degU, !bs.rational, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    std::copy(bs.knotsU.begin(), bs.knotsU.end(), KxgeomBSPLcrv::KnotEDIT(*c).Values().begin());
    for (int i = 0; i <= n; ++i) {
        double* q = c->Ctlpt(i);
        const double w = bs.rational ? bs.weights[i] : 1.0;
        for (int k = 0; k < 3; ++k)
            q[k] = bs.ctrl[static_cast<size_t>(i) * 3 + k] * w;
        if (bs.rational)
            q[3] = w;
    }
    c->ClearBreakpoints();
    // The knots as the file lists them are normalised before the validity check.
    return c->SnapKnots() != 2 && c->ValidP() ? c : KxrPTR<KxgeomBSPLcrv>();
}

inline KxrPTR<KxgeomBSPLsrf> SurfaceOfBs(const KxacisBSPLINE& bs)
{
    if (!bs.surface || bs.dim != 3 || !bs.Fault().empty())
        return {};
    const int nu = bs.countU - 1, nv = bs.countV - 1;
    const int stride = bs.rational ? 4 : 3;
    if (nu < bs.degU || nv < bs.degV || bs.knotsU.size() != static_cast<size_t>(bs.countU + bs.degU + 1) ||
        bs.knotsV.size() != static_cast<size_t>(bs.countV + bs.degV + 1) ||
        bs.ctrl.size() != static_cast<size_t>(bs.countU) * bs.countV * 3 ||
        KxgeomBSPLsrf::BlockSize(nu, nv, bs.degU, bs.degV, stride) == 0)
        return {};
    KxrPTR<KxgeomBSPLsrf> s(new KxgeomBSPLsrf(nu, nv, bs.degU, bs.degV, !bs.rational, {},
                                              bs.closeU == "periodic", bs.closeV == "periodic",
                                              KxgeomBSPLsrf::KIND_GENERAL));
    std::copy(bs.knotsU.begin(), bs.knotsU.end(), KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().begin());
    std::copy(bs.knotsV.begin(), bs.knotsV.end(), KxgeomBSPLsrf::KnotEDIT(*s, 1).Values().begin());
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            const size_t at = static_cast<size_t>(j) * bs.countU + i;
            const double w = bs.rational ? bs.weights[at] : 1.0;
            double* q = s->Ctlpt(i, j);
            for (int k = 0; k < 3; ++k)
                q[k] = bs.ctrl[at * 3 + k] * w;
            if (bs.rational)
                q[3] = w;
        }
    s->ClearBreakpoints();
    return s->SnapKnots() != 2 && s->ValidP() ? s : KxrPTR<KxgeomBSPLsrf>();
}

// The part [a, b] of a curve (a < b in its parameters); a closed curve is cut across its seam
// when the range leaves the curve's own.
inline KxrPTR<KxgeomBSPLcrv> TrimCurve(const KxgeomBSPLcrv& c, double a, double b)
{
    const double f = c.RangeStart(), e = c.RangeEnd();
    const double g = std::max((e - f) * 1e-5, 1e-5);
    if (std::fabs(a - f) < g && std::fabs(b - e) < g)
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(c));
    if (a > f - g && b < e + g)
        return c.SubCrv(std::max(a, f), std::min(b, e));
    const double period = e - f;
    if (!(period > 0))
        return {};
    const auto into = [&](double t) {
        while (t < f - g)
            t += period;
        while (t > e + g)
            t -= period;
        return t;
    };
    const double o = into(a), u = into(b);
    if (std::fabs(b - a - period) < g)
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(c));
    if (o < u)
        return c.SubCrv(o, u);
    return c.SubCrvAcrossSeam(o, u);
}

// The 2-D curve of a pcurve's own B-spline, moved by its parameter offset (the two numbers after
// the subtype); null when the pcurve refers to a curve or its data is unsound.
inline KxrPTR<KxgeomBSPLcrv> PcurveOfBs(const KxacisPCURVE& pc)
{
    const KxacisBSPLINE* bs = pc.form == 0 ? pc.Bspline() : nullptr;
    if (!bs || bs->surface || bs->dim != 2 || !bs->Fault().empty())
        return {};
    const int n = bs->countU - 1;
    if (n < bs->degU || bs->knotsU.size() != static_cast<size_t>(bs->countU + bs->degU + 1) ||
        bs->ctrl.size() != static_cast<size_t>(bs->countU) * 2 ||
        KxgeomBSPLcrv::BlockSize(n, bs->degU, bs->rational ? 3 : 2) == 0)
        return {};
    double offset[2] = {0, 0};
    std::vector<double> numbers;
    for (const KxacisTOKEN& t : pc.tail)
        if (t.kind == KxacisTOK::Real || t.kind == KxacisTOK::Int)
            numbers.push_back(t.kind == KxacisTOK::Real ? t.r : static_cast<double>(t.i));
    if (numbers.size() >= 2 && std::isfinite(numbers[0]) && std::isfinite(numbers[1])) {
        offset[0] = numbers[0];
        offset[1] = numbers[1];
    }
    KxrPTR<KxgeomBSPLcrv> c(
        new KxgeomBSPLcrv(n, bs->degU, !bs->rational, true, {}, KxgeomBSPLcrv::FORM_GENERAL));
    std::copy(bs->knotsU.begin(), bs->knotsU.end(), KxgeomBSPLcrv::KnotEDIT(*c).Values().begin());
    for (int i = 0; i <= n; ++i) {
        double* q = c->Ctlpt(i);
        const double w = bs->rational ? bs->weights[i] : 1.0;
        for (int k = 0; k < 2; ++k)
            q[k] = (bs->ctrl[static_cast<size_t>(i) * 2 + k] + offset[k]) * w;
        if (bs->rational)
            q[2] = w;
    }
    c->ClearBreakpoints();
    // The knots as the file lists them are normalised before the validity check.
    return c->SnapKnots() != 2 && c->ValidP() ? c : KxrPTR<KxgeomBSPLcrv>();
}

// The larger distance between the surface along a 2-D curve and the 3-D curve at their starts and
// at their ends, and the distance at their parameters' middles (the 3-D curve walked backwards
// when against). The middles tell the ends of a closed edge apart; the two parameters need not
// run alike, so they only rank.
inline double PcurveStray(const KxgeomBSPLcrv& pc, const KxgeomBSPLsrf& srf, const KxgeomBSPLcrv& crv,
                          bool against, double& middle)
{
    double worst = 0;
    middle = 0;
    for (const double s : {0.0, 1.0, 0.5}) {
        const double a = pc.RangeStart() + s * (pc.RangeEnd() - pc.RangeStart());
        const double t = against ? crv.RangeEnd() - s * (crv.RangeEnd() - crv.RangeStart())
                                 : crv.RangeStart() + s * (crv.RangeEnd() - crv.RangeStart());
        double uv[3], p[3], q[3];
        if (pc.EvalDerivs(a, 0, uv, false, false) != 0 ||
            srf.EvalDerivs(uv[0], uv[1], 0, p, nullptr, false) != 0 ||
            crv.EvalDerivs(t, 0, q, false, false) != 0)
            return HUGE_VAL;
        const double d = Len({p[0] - q[0], p[1] - q[1], p[2] - q[2]});
        if (s == 0.5)
            middle = d;
        else
            worst = std::max(worst, d);
    }
    return worst;
}

// The parameter of a 2-D curve whose point on the surface lies nearest to p: the best of a run of
// samples, refined between its neighbours.
inline double NearestPcurveParam(const KxgeomBSPLcrv& pc, const KxgeomBSPLsrf& srf, const Vec& p,
                                 double& dist)
{
    const auto distAt = [&](double t) {
        double uv[3], q[3];
        if (pc.EvalDerivs(t, 0, uv, false, false) != 0 ||
            srf.EvalDerivs(uv[0], uv[1], 0, q, nullptr, false) != 0)
            return HUGE_VAL;
        return Len({q[0] - p[0], q[1] - p[1], q[2] - p[2]});
    };
    constexpr int kSteps = 64;
    const double a = pc.RangeStart(), b = pc.RangeEnd(), h = (b - a) / kSteps;
    int best = 0;
    dist = HUGE_VAL;
    for (int i = 0; i <= kSteps; ++i)
        if (const double d = distAt(a + i * h); d < dist) {
            dist = d;
            best = i;
        }
    double lo = a + std::max(best - 1, 0) * h, hi = a + std::min(best + 1, kSteps) * h;
    for (int k = 0; k < 60; ++k) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (distAt(m1) < distAt(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double t = 0.5 * (lo + hi);
    if (const double d = distAt(t); d < dist) {
        dist = d;
        return t;
    }
    return a + best * h;
}

// Whether the surface along a 2-D curve keeps to a 3-D curve inside: at a run of points of the
// 2-D curve, the nearest of a fine run of the curve's points lies within tolerance (plus the
// run's spacing). A pcurve fitted loosely (a straight pcurve for an arc) is left to the
// preparation's own.
inline bool PcurveFollowsP(const KxgeomBSPLcrv& pc, const KxgeomBSPLsrf& srf, const KxgeomBSPLcrv& crv,
                           double tolerance)
{
    constexpr int kCurve = 256, kPcurve = 8;
    std::vector<Vec> along;
    along.reserve(kCurve + 1);
    double spacing = 0;
    for (int i = 0; i <= kCurve; ++i) {
        Vec q;
        if (crv.EvalDerivs(crv.RangeStart() + i * (crv.RangeEnd() - crv.RangeStart()) / kCurve, 0, q.data(),
                           false, false) != 0)
            return false;
        if (!along.empty())
            spacing = std::max(spacing,
                               Len({q[0] - along.back()[0], q[1] - along.back()[1], q[2] - along.back()[2]}));
        along.push_back(q);
    }
    for (int k = 1; k < kPcurve; ++k) {
        double uv[3], p[3];
        if (pc.EvalDerivs(pc.RangeStart() + k * (pc.RangeEnd() - pc.RangeStart()) / kPcurve, 0, uv, false,
                          false) != 0 ||
            srf.EvalDerivs(uv[0], uv[1], 0, p, nullptr, false) != 0)
            return false;
        double nearest = HUGE_VAL;
        for (const Vec& q : along)
            nearest = std::min(nearest, Len({p[0] - q[0], p[1] - q[1], p[2] - q[2]}));
        if (nearest > tolerance + 0.5 * spacing)
            return false;
    }
    return true;
}

// ---- the conversion of one document

class KxacisCONV
{
  public:
    KxacisCONV(const KxioCONTEXT& io, KxdbMODEL& m, KxacisDOC& d, KxacisIMPORTinfo& i)
        : io(io), model(m), doc(d), info(i)
    {
    }

    void Body(KxacisBODY& body, std::vector<KxrPTR<KxdbTOPent>>& out);
    void FreeEdge(KxacisEDGE& edge, std::vector<KxrPTR<KxdbTOPent>>& out);
    void FreePoint(const KxacisVEC& p, const KxacisENTITY& e, std::vector<KxrPTR<KxdbTOPent>>& out);
    // The working coordinate system as a coordinate system of the model, at the file's scale.
    void Wcs(KxacisWCS& wcs);
    // A group of the file as a group of the model over what its members became.
    void Group(KxacisGROUP& group);
    // A note of the program's own types ("Kx_LABEL", or "Kx_GENLABEL" with its text and leaders)
    // as a note of the model, placed by its placement.
    void Note(KxacisENTITY& note, std::vector<KxrPTR<KxdbTOPent>>& out);
    // A leader of its own ("Kx_LEADER" at the top) as a free leader of the model.
    void FreeLeader(KxacisLEADER& leader, std::vector<KxrPTR<KxdbTOPent>>& out);
    // What a member of a group became (faces, curves, bodies, points), when the entity is one.
    void Grouped(const KxacisENTITY* e, KxdbENTITY* made);
    // The entities of the document that are members of a group ("Kx_AGroup" on them).
    std::unordered_set<const KxacisENTITY*> groupMembers;

    int32_t counter = -1;       // the source numbering of the file
    bool autoCadShells = false; // one body per shell (files of AutoCAD's modeller)
    // A warning naming the record, and a check item of the import's result.
    // A warning line naming the record, and an item of the check list (geometry of the file's shapes
    // that is left out makes it an item left out: the file is cut short).
    void Warn(const KxacisENTITY* e, std::u16string_view text,
              KxioCHECKkind kind = KxioCHECKkind::PassedOver);
    void Lose(const KxacisENTITY* e, std::u16string_view text) { Warn(e, text, KxioCHECKkind::LeftOut); }

  private:
    struct EDGEslot {
        KxrPTR<KxdbEDGE> edge;
        KxdbEDGEuse* first = nullptr;
        bool failed = false;
    };

    KxnameTABLE* Table() { return model.NameTable(); }
    KxdbVERTEX* Vertex(KxacisENTITY* v);
    static bool PositionOf(const KxacisENTITY* vertex, Vec& p);
    KxrPTR<KxgeomBSPLcrv> EdgeCurve(const KxacisEDGE& edge);
    EDGEslot* Edge(KxacisEDGE* edge);
    static bool PointEdgeP(const KxacisEDGE* edge);
    static const KxacisCOEDGE* LoopBreak(const std::vector<KxacisCOEDGE*>& ring);
    // Whether a loop of the face does not close (a warning names the loop).
    bool OpenLoopP(const KxacisFACE& face);
    // split: set when an edge of the face already had two uses (an edge of more than two faces).
    KxrPTR<KxdbFACE> Face(KxacisFACE& face, int32_t number, bool& split);
    bool AnalyticForm(const KxacisENTITY* s, bool& inside, KximportANALYTIC& form);
    KxrPTR<KxdbSHELL> Shell(KxacisSHELL& shell, int32_t& faceNumber, bool& split);
    // A body of a cell of a lump: a shell per cshell of a 3-D cell, one of a 2-D cell's faces.
    // Faces two cells share are made again for each, with edges and vertices of its own.
    KxrPTR<KxdbBODY> CellBody(KxacisCELL& cell, int32_t& faceNumber, const KxacisBODY& body,
                              const KxacisLUMP* lump);
    // The file's pcurves of a spline face's coedges on the uses made of them ("-use_psc"); a loop
    // whose pcurves do not chain keeps none, nor does a face whose parameters are far more
    // distorted than its control net.
    void FilePcurves(const KxgeomBSPLsrf& srf, bool uMirrored, double u0, double u1,
                     const std::vector<std::pair<KxdbEDGEuse*, const KxacisCOEDGE*>>& uses,
                     const std::vector<KxrPTR<KxdbLOOP>>& loops);
    KxrPTR<KxdbBODY> ShellBody(KxdbSHELL& shell, const KxacisBODY& body, const KxacisLUMP* lump);
    bool ClosedShellP(const KxacisSHELL& shell);
    bool ClosedFacesP(const std::vector<KxacisFACE*>& faces);
    void Wire(KxacisWIRE& wire, int32_t number, const KxacisENTITY& inherit,
              std::vector<KxrPTR<KxdbTOPent>>& out);
    void ApplyColour(KxdbENTITY& target, const KxacisENTITY& source, const KxacisENTITY* fallback = nullptr);
    void ApplyName(KxdbENTITY& target, const KxacisENTITY& source);
    // Layers ("Kx_Layer", the source's own, else those of inherit) and the blanked state
    // ("Kx_Blanked" on either, while blanked entities are kept).
    template <class T> void ApplyLayers(T& target, const KxacisENTITY& source, const KxacisENTITY* inherit);
    std::vector<std::u16string> Layers(const KxacisENTITY& e);
    bool BlankedP(const KxacisENTITY& e);

    KxioCONTEXT io;
    KxdbMODEL& model;
    KxacisDOC& doc;
    KxacisIMPORTinfo& info;
    std::unordered_map<const KxacisENTITY*, KxrPTR<KxdbVERTEX>> vertices;
    std::unordered_map<const KxacisENTITY*, EDGEslot> edges;
    // The transform of the body being converted (a helix record keeps its own coordinates).
    std::optional<KxacisTRANSFORM> helixMove;
    std::unordered_map<const KxacisENTITY*, std::vector<KxdbENTITY*>> groupMap;
};

} // namespace kxacisimp
