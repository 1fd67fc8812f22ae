#include "translators/vda/KxvdaWRITE.h"

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "translators/vda/KxvdaLN.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpcrvSIMPLE.h"
#include "geometry/KxpolyAPPROX.h"
#include "import/KxloopREPAIR.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace
{

constexpr int kMaxNumber = 999998;
constexpr int kMaxNesting = 64;
constexpr double kMinSize = 1e-10;

enum Kind { kPoint, kCurve, kSurf, kFace, kCons, kSet, kGroup, kKinds };
constexpr const char* kPrefix[kKinds] = {"PT", "CV", "SF", "FC", "CN", "LY", "GP"};

// Distinct knot values of a curve's active range.
std::vector<double> Breaks(const KxbsplKNOTS& kn)
{
    std::vector<double> b;
    for (int i = kn.degree; i <= kn.n + 1; ++i)
        if (b.empty() || kn.knots[i] > b.back())
            b.push_back(kn.knots[i]);
    return b;
}

// A copy of a B-spline with clamped ends (its Bezier pieces need them), on the same range; null
// when it cannot be made.
template <class SPLINE> KxrPTR<SPLINE> ClampedCopy(const SPLINE& src)
{
    KxrPTR<SPLINE> copy = KxMakeRef<SPLINE>(src);
    try {
        if constexpr (std::is_same_v<SPLINE, KxgeomBSPLcrv>) {
            if (copy->Knots().ClampedP())
                return copy;
            KxrPTR<SPLINE> clamped = copy->SubCrv(copy->RangeStart(), copy->RangeEnd());
            return clamped && clamped->Knots().ClampedP() ? clamped : nullptr;
        } else {
            for (int d = 0; d < 2; ++d) {
                if (copy->Knots(d).ClampedP())
                    continue;
                copy = copy->SubSrf(copy->RangeStart(d), copy->RangeEnd(d), d);
                if (!copy || !copy->Knots(d).ClampedP())
                    return nullptr;
            }
            return copy;
        }
    } catch (const std::exception&) { // refused by the validity check
        return nullptr;
    }
}

// A bound of |dS/du| + |dS/dv| over a nonrational surface, from the differences of its control
// points; 0 when there is none. A step of d in its parameters moves a point by at most d times it.
double SpeedBound(const KxgeomBSPLsrf& s)
{
    if (!s.NonrationalP())
        return 0.0;
    double sum = 0.0;
    for (int d = 0; d < 2; ++d) {
        const KxbsplKNOTS& kn = s.Knots(d);
        const KxbsplKNOTS& other = s.Knots(1 - d);
        double most = 0.0;
        for (int i = 0; i < kn.n; ++i) {
            const double h = kn.knots[i + kn.degree + 1] - kn.knots[i + 1];
            if (!(h > 0))
                continue;
            for (int j = 0; j <= other.n; ++j) {
                const double* a = d == 0 ? s.Ctlpt(i, j) : s.Ctlpt(j, i);
                const double* b = d == 0 ? s.Ctlpt(i + 1, j) : s.Ctlpt(j, i + 1);
                most = std::max(most, kn.degree * std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]) / h);
            }
        }
        sum += most;
    }
    return std::isfinite(sum) ? sum : 0.0;
}

// A nonrational curve's pieces in power form.
struct KxvdaSEGSout {
    std::vector<double> breaks;
    std::vector<double> power;
    int order = 0;
    int stride = 0;
};

bool KxVdaPowerSegments(const KxgeomBSPLcrv& c0, KxvdaSEGSout& out)
{
    const KxrPTR<KxgeomBSPLcrv> c = ClampedCopy(c0);
    if (!c)
        return false;
    out.breaks = Breaks(c->Knots());
    try {
        c->ToPowerSegs(out.power);
    } catch (const std::exception&) { // refused by the validity check
        return false;
    }
    out.order = c->Degree() + 1;
    out.stride = c->Stride();
    return out.breaks.size() >= 2 &&
           out.power.size() == (out.breaks.size() - 1) * static_cast<size_t>(out.stride * out.order);
}

// The pcurves of one face, loop by loop, in the order of their uses.
using KxvdaPCURVES = std::vector<std::vector<KxrPTR<KxgeomBSPLcrv>>>;

// Coordinate k of every control point of a nonrational pcurve moved by shift.
void MovePcurve(KxgeomBSPLcrv& pc, int k, double shift)
{
    for (int i = 0; i <= pc.Knots().n; ++i)
        pc.Ctlpts()[static_cast<size_t>(i) * static_cast<size_t>(pc.Stride()) + static_cast<size_t>(k)] +=
            shift;
    pc.ClearCaches(true);
}

// Whether the parameter point lies on a side of the surface that collapses to a point (a pole),
// where a boundary may go on at any other value of the closed parameter.
bool AtPoleP(const KxgeomBSPLsrf& srf, const double* uv, Kxtolerances& tol)
{
    double p[3] = {0, 0, 0}, param = 0.0;
    const double at[2] = {std::clamp(uv[0], srf.RangeStart(0), srf.RangeEnd(0)),
                          std::clamp(uv[1], srf.RangeStart(1), srf.RangeEnd(1))};
    if (srf.EvalDerivsUV(at, 0, p, nullptr, false) != 0)
        return false;
    const double same = tol.MsSamePointTolerance * std::max(srf.CtlptBoxSize(), kMinSize);
    return srf.PtOnCollapsedSide(p, param, same, tol) >= 0;
}

// A face on a surface closed in u or v may have its boundaries cross the surface's seam: its
// pcurves then jump by a whole turn between one use and the next, which a FACE record cannot
// hold (its boundary runs on in the parameters). The pcurves of each loop are moved by whole
// turns to run on from each other; when every loop then comes back to where it started and all
// of them fit within one turn, they are moved into the range of the surface with its seam put
// where no loop runs (at a seam edge of the face when it goes all round). The surface with its
// seam moved, or null when it needs none. A direction in which a loop runs round the surface or
// the loops do not fit within one turn is left as it is.
KxrPTR<KxgeomBSPLsrf> SeamClearOfPcurves(const KxgeomBSPLsrf& srf, KxvdaPCURVES& loops, Kxtolerances& tol)
{
    const int dirs = srf.ClosedDirs(tol);
    KxrPTR<KxgeomBSPLsrf> moved;
    for (int k = 0; k < 2; ++k) {
        if (!(dirs == 2 || dirs == 1 - k))
            continue;
        const KxgeomBSPLsrf& base = moved ? *moved : srf;
        const double a = base.RangeStart(k), period = base.RangeEnd(k) - a, margin = 1e-6 * period;
        if (!(period > 0.0))
            continue;
        const auto ends = [](const KxgeomBSPLcrv& c, double* p, double* q) {
            return c.EvalDerivs(c.RangeStart(), 0, p, false, false) == 0 &&
                   c.EvalDerivs(c.RangeEnd(), 0, q, true, false) == 0;
        };
        // The whole turns each pcurve moves by, loop by loop, and the reach of the loops then.
        std::vector<std::vector<double>> shifts;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        bool jumps = false;
        for (const auto& loop : loops) {
            std::vector<double> sh;
            double prev[3] = {0, 0, 0}, first[3] = {0, 0, 0};
            for (size_t i = 0; i < loop.size(); ++i) {
                double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
                if (!ends(*loop[i], p, q))
                    return moved;
                double d = 0.0;
                if (i == 0)
                    std::copy(p, p + 3, first);
                else if (!AtPoleP(base, p, tol))
                    d = period * std::round((prev[k] - p[k]) / period);
                jumps = jumps || d != 0.0;
                sh.push_back(d);
                std::copy(q, q + 3, prev);
                prev[k] += d;
                const KxgeomBSPLcrv& c = *loop[i];
                for (int j = 0; j <= c.Knots().n; ++j) {
                    const double x = c.Ctlpts()[static_cast<size_t>(j) * static_cast<size_t>(c.Stride()) +
                                                static_cast<size_t>(k)] +
                                     d;
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
            // A loop that does not come back to where it started runs round the surface.
            if (!loop.empty() && std::fabs(prev[k] - first[k]) > 0.5 * period && !AtPoleP(base, first, tol))
                return moved;
            shifts.push_back(std::move(sh));
        }
        const bool inRange = lo >= a - margin && hi <= a + period + margin;
        if (!jumps && inRange)
            continue;
        const double gap = period - (hi - lo);
        if (gap < -margin)
            return moved;
        double start = a;
        if (!inRange) {
            double x = std::fmod(hi + 0.5 * std::max(gap, 0.0) - a, period);
            if (x < 0.0)
                x += period;
            if (x > margin && x < period - margin) {
                KxrPTR<KxgeomBSPLsrf> next = base.MoveSeam(1 - k, a + x);
                if (!next)
                    return moved;
                moved = std::move(next);
                start = moved->RangeStart(k);
            }
        }
        // Each loop runs on from its first pcurve, then moves by whole turns into the range.
        for (size_t l = 0; l < loops.size(); ++l) {
            double low = HUGE_VAL;
            for (size_t i = 0; i < loops[l].size(); ++i) {
                if (shifts[l][i] != 0.0)
                    MovePcurve(*loops[l][i], k, shifts[l][i]);
                const KxgeomBSPLcrv& c = *loops[l][i];
                for (int j = 0; j <= c.Knots().n; ++j)
                    low = std::min(low, c.Ctlpts()[static_cast<size_t>(j) * static_cast<size_t>(c.Stride()) +
                                                   static_cast<size_t>(k)]);
            }
            const double turn = period * std::ceil((start - low) / period - 1e-6);
            if (turn != 0.0)
                for (const auto& c : loops[l])
                    MovePcurve(*c, k, turn);
        }
    }
    return moved;
}

class KxwriteVDA : public KxvdaLN
{
  public:
    KxwriteVDA(std::ostream& out, double unitFactor) : KxvdaLN(nullptr, &out), factor(unitFactor)
    {
        scaling = std::abs(factor - 1.0) > 1e-12;
    }

    // ---- lines and records
    void Line(const std::string& text)
    {
        line.assign(text.substr(0, kDataColumns));
        cursor = static_cast<int>(line.size());
        WriteLine();
    }
    void Begin(const std::string& name, const char* keyword)
    {
        if (cursor > 0)
            WriteLine();
        PutText((name + " = " + keyword + "/").c_str());
    }
    void Real(double v)
    {
        PutReal(v);
        PutComma();
    }
    void Int(int v)
    {
        PutInt(v);
        PutComma();
    }
    void Word(const std::string& w)
    {
        PutText(w.c_str());
        PutComma();
    }
    void End()
    {
        if (cursor > 0 && line[static_cast<size_t>(cursor) - 1] == ',') {
            --cursor;
            line.resize(static_cast<size_t>(cursor));
        }
        if (cursor > 0)
            WriteLine();
    }

    // The number of the next element of a kind, or -1 past the last number.
    int Next(Kind k)
    {
        if (counters[k] > kMaxNumber)
            return -1;
        return ++counters[k];
    }
    static std::string Name(Kind k, int number) { return kPrefix[k] + std::to_string(number); }

    // ---- geometry
    // The output transform of the path transform (or none) and the unit scale.
    void Place(KxgeomBSPLcrv& c, const KxviewMATRIX* path) const
    {
        if (path)
            c.Transform(*path, true);
        if (scaling)
            c.Transform(KxviewMATRIX(KxSCALE, factor, factor, factor), true);
    }
    void PlacePt(double* p, const KxviewMATRIX* path) const
    {
        if (path)
            path->XformPt(p);
        if (scaling)
            for (int k = 0; k < 3; ++k)
                p[k] *= factor;
    }

    // The segments of a nonrational curve in power form: the count, the distinct knots, then per
    // span its order and dim blocks of coefficients, lowest power first.
    void Segments(const KxvdaSEGSout& segs, int dim, bool zeroZ)
    {
        const size_t pieces = segs.breaks.size() - 1;
        const int order = segs.order;
        Int(static_cast<int>(pieces));
        for (double t : segs.breaks)
            Real(t);
        for (size_t s = 0; s < pieces; ++s) {
            Int(order);
            const double* piece = &segs.power[s * static_cast<size_t>(segs.stride * order)];
            for (int comp = 0; comp < dim; ++comp)
                for (int j = order - 1; j >= 0; --j)
                    Real(comp < segs.stride && !(zeroZ && comp == 2) ? piece[comp * order + j] : 0.0);
        }
    }

    int WritePoint(const double* p0, const KxviewMATRIX* path)
    {
        const int n = Next(kPoint);
        if (n < 0)
            return -1;
        double p[3] = {p0[0], p0[1], p0[2]};
        PlacePt(p, path);
        Begin(Name(kPoint, n), "POINT");
        for (double v : p)
            Real(v);
        End();
        return n;
    }

    int WriteCurve(const KxgeomBSPLcrv& crv, const KxviewMATRIX* path)
    {
        if (!crv.NonrationalP())
            return -1;
        auto c = KxMakeRef<KxgeomBSPLcrv>(crv);
        Place(*c, path);
        KxvdaSEGSout segs;
        if (!KxVdaPowerSegments(*c, segs))
            return -1;
        const int n = Next(kCurve);
        if (n < 0)
            return -1;
        Begin(Name(kCurve, n), "CURVE");
        Segments(segs, 3, c->Dim() == 2);
        End();
        return n;
    }

    int WriteSurf(const KxgeomBSPLsrf& s0, const KxviewMATRIX* path)
    {
        if (!s0.NonrationalP() || s0.GetKind() == KxgeomBSPLsrf::KIND_OFFSET)
            return -1;
        KxrPTR<KxgeomBSPLsrf> s = ClampedCopy(s0);
        if (!s)
            return -1;
        if (path)
            s->Transform(*path);
        const KxviewMATRIX scale(KxSCALE, factor, factor, factor);
        std::vector<double> power;
        try {
            s->ToPowerPatches(power, scaling ? &scale : nullptr);
        } catch (const std::exception&) { // refused by the validity check
            return -1;
        }
        const std::vector<double> bu = Breaks(s->Knots(0)), bv = Breaks(s->Knots(1));
        const int ku = s->Knots(0).degree + 1, kv = s->Knots(1).degree + 1;
        const size_t patches = (bu.size() - 1) * (bv.size() - 1);
        const size_t block = static_cast<size_t>(ku) * static_cast<size_t>(kv);
        if (bu.size() < 2 || bv.size() < 2 || power.size() != patches * block * 3)
            return -1;
        const int n = Next(kSurf);
        if (n < 0)
            return -1;
        Begin(Name(kSurf, n), "SURF");
        Int(static_cast<int>(bu.size() - 1));
        Int(static_cast<int>(bv.size() - 1));
        for (double t : bu)
            Real(t);
        for (double t : bv)
            Real(t);
        for (size_t p = 0; p < patches; ++p) {
            Int(ku);
            Int(kv);
            const double* patch = &power[p * block * 3];
            for (int comp = 0; comp < 3; ++comp)
                for (size_t q = block; q-- > 0;)
                    Real(patch[static_cast<size_t>(comp) * block + q]);
        }
        End();
        return n;
    }

    double factor = 1.0;
    bool scaling = false;
    int counters[kKinds] = {};
};

// One face ready to write: its polynomial surface and the uses with their pcurves.
struct KxvdaFACEout {
    KxrPTR<KxgeomBSPLsrf> srf;
    struct USE {
        KxdbEDGEuse* use = nullptr;
        KxvdaSEGSout pcurve; // in power form, on the range of the edge's written curve
        double a = 0, b = 0; // that range
    };
    std::vector<std::vector<USE>> loops;
};

class KxvdaEXPORT
{
  public:
    KxvdaEXPORT(const KxioCONTEXT& context, KxdbMODEL& m, std::ostream& out, double unitFactor)
        : io(context), model(m), w(out, unitFactor)
    {
    }

    void Header(const std::string& fileName, std::time_t when)
    {
        const auto text = [](const std::optional<std::u16string>& s) {
            return s ? KxU16ToCodePage(*s) : std::string();
        };
        char date[32] = {};
        std::tm tm{};
        localtime_r(&when, &tm);
        std::strftime(date, sizeof date, "%Y%m%d.%H%M%S", &tm);
        const std::string stars(71, '*');
        // Every value is cut at column 72, so the header always has the 21 lines it announces.
        const std::string lines[] = {
            "VDA20=HEADER/21",
            stars,
            "VDAFS VERSION      : 2.0",
            "----------------- INFORMATION ABOUT THE SENDER ------------------------",
            "Sending company:",
            "Sender: " + text(KxUserName()),
            "  telephone:",
            "  address:",
            "Creating system:          " + text(KxAppName()),
            "Preprocessor system:      " + KxGetVersionedNameA(),
            std::string("Date of creation:         ") + date,
            "Name of file sent:        " + fileName,
            "----------------- INFORMATION ABOUT THE PROJECT -----------------------",
            "Project:          ",
            "Object label:          ",
            "Variant:          ",
            "Confidentiality:          ",
            "Date of validation:          ",
            "----------------- INFORMATION ABOUT THE RECEPIENT ---------------------",
            "Receiving company:",
            "Name of receipient:",
            stars,
        };
        for (const std::string& l : lines)
            w.Line(l);
    }

    void Model()
    {
        std::vector<KxdbTOPent*> free;
        const auto& layers = model.GetLayers();
        for (int32_t i = 0; i < model.TableCount(); ++i) {
            KxdbTOPent* e = model.EntAt(i);
            if (e && e->TypeCode() != KxdbTypeGroup && !LayerOf(*e))
                free.push_back(e);
        }
        // The parts that instances place are written placed, each placement once; their
        // definitions are not written again.
        for (KxdbTOPent* e : free)
            NotePlaced(*e, 0);
        for (const auto& l : layers)
            if (l)
                for (KxdbTOPent* e : l->Members())
                    if (e)
                        NotePlaced(*e, 0);
        std::string whole;
        for (int k = 0; k < 999; ++k) {
            whole = "WHOLE" + std::to_string(k);
            const std::u16string wide(whole.begin(), whole.end());
            if (std::none_of(layers.begin(), layers.end(),
                             [&](const KxrPTR<Kxlayer>& l) { return l && l->Name() == wide; }))
                break;
        }
        deferring = true;
        Set(free, {}, whole, nullptr);
        deferring = false;
        for (const auto& l : layers) {
            if (!l)
                continue;
            std::vector<KxdbTOPent*> members;
            for (KxdbTOPent* e : l->Members())
                if (e && !placedDefs.contains(e))
                    members.push_back(e);
            std::vector<KxdbFACE*> faces;
            for (KxdbFACE* f : l->FaceMembers())
                if (f && !placedFaces.contains(f))
                    faces.push_back(f);
            Set(members, faces, KxU16ToCodePage(l->Name()), l.get());
        }
        for (const auto& g : model.GetGroups())
            if (g && g->TypeCode() == KxdbTypeGroup)
                Group(static_cast<const KxdbGROUP&>(*g));
        w.Line("VDA20=END");
    }

    // What the write passed over (a face or a mesh left out), each named by its entity.
    KxioRESULT checks;

    KxvdaWRITTEN Counts() const
    {
        KxvdaWRITTEN c;
        c.points = w.counters[kPoint];
        c.curves = w.counters[kCurve];
        c.surfaces = w.counters[kSurf];
        c.cons = w.counters[kCons];
        c.faces = w.counters[kFace];
        c.sets = w.counters[kSet];
        c.groups = w.counters[kGroup];
        c.facesLeftOut = leftOut;
        return c;
    }

  private:
    // A part that an instance places while the set of the entities on no layer is written, kept
    // for the set of the layer it lies on.
    struct PLACED {
        KxdbTOPent* part = nullptr;
        std::vector<KxdbFACE*> faces;     // only these faces of the body part (all when empty)
        std::unique_ptr<KxviewMATRIX> xf; // null: no transform
        int depth = 0;
        const KxdbENTITY* instance = nullptr; // gathers the codes of what is written
    };

    // The layer whose set holds the entity: the first layer it is a member of; for a body whose
    // only face is on a layer, that face's first layer. Null when it lies on no layer.
    const Kxlayer* LayerOf(const KxdbTOPent& e) const
    {
        for (const auto& l : model.GetLayers())
            if (l && l->MemberP(&e))
                return l.get();
        if (e.TypeCode() == KxdbTypeBody) {
            const std::vector<KxdbFACE*> faces = KxBodyFaces(static_cast<const KxdbBODY&>(e));
            if (faces.size() == 1)
                return FaceLayer(*faces.front());
        }
        return nullptr;
    }
    // The first layer that has the face as a member of its own.
    const Kxlayer* FaceLayer(const KxdbFACE& f) const
    {
        for (const auto& l : model.GetLayers())
            if (l && l->MemberP(&f))
                return l.get();
        return nullptr;
    }

    // Every entity that an instance reached from e places (at any depth), with the faces of the
    // bodies among them.
    void NotePlaced(const KxdbTOPent& e, int depth)
    {
        if (e.TypeCode() != KxdbTypeInstance || depth >= kMaxNesting)
            return;
        const KxdbINSTgroup* g = static_cast<const KxdbINSTANCE&>(e).Group();
        if (!g || !walkedGroups.insert(g).second)
            return;
        for (const auto& m : g->Members()) {
            if (!m)
                continue;
            placedDefs.insert(m.get());
            if (m->TypeCode() == KxdbTypeBody)
                for (KxdbFACE* f : KxBodyFaces(static_cast<KxdbBODY&>(*m)))
                    placedFaces.insert(f);
            NotePlaced(*m, depth + 1);
        }
    }

    // The set of the entities and then of the faces that are members on their own (a layer's
    // faces); a layer's set begins with the parts placed on it.
    void Set(const std::vector<KxdbTOPent*>& ents, const std::vector<KxdbFACE*>& faces,
             const std::string& name, const Kxlayer* layer)
    {
        const auto some = [](const auto& list) {
            return std::any_of(list.begin(), list.end(), [](const auto* e) { return e != nullptr; });
        };
        const auto placedIt = layer ? placedOn.find(layer) : placedOn.end();
        if (!some(ents) && !some(faces) && placedIt == placedOn.end())
            return;
        std::string setName = name;
        if (!KxVdaNameP(setName)) {
            const int n = w.Next(kSet);
            setName = KxwriteVDA::Name(kSet, std::max(n, 0));
        }
        w.Line(setName + " = BEGINSET");
        if (placedIt != placedOn.end())
            for (const PLACED& p : placedIt->second) {
                if (p.faces.empty())
                    Entity(*p.part, p.xf.get(), p.depth);
                else
                    Faces(p.faces, *p.part, p.xf.get());
                Gather(*p.part, *p.instance);
            }
        for (KxdbTOPent* e : ents)
            if (e && e->TypeCode() != KxdbTypeGroup)
                Entity(*e, nullptr, 0);
        for (KxdbFACE* f : faces)
            if (f)
                Faces({f}, *f, nullptr);
        w.Line(setName + " = ENDSET");
    }

    void Group(const KxdbGROUP& g)
    {
        std::vector<std::string> names;
        for (const KxdbENTITY* m : g.Members()) {
            if (!m)
                continue;
            auto it = written.find(m);
            if (it == written.end())
                continue;
            for (const std::string& n : it->second)
                if (std::find(names.begin(), names.end(), n) == names.end())
                    names.push_back(n);
        }
        if (names.empty())
            return;
        // An unnamed group (or one with the default name of its type) is given a name.
        std::string name = g.DefaultNameP() ? std::string() : KxU16ToCodePage(g.FullName());
        if (!KxVdaNameP(name))
            name = KxwriteVDA::Name(kGroup, std::max(w.Next(kGroup), 0));
        w.Begin(name, "GROUP");
        w.Int(static_cast<int>(names.size()));
        for (const std::string& n : names)
            w.Word(n);
        w.End();
    }

    // The codes written for a part become codes of the instance that placed it too.
    void Gather(const KxdbENTITY& part, const KxdbENTITY& instance)
    {
        auto it = written.find(&part);
        if (it != written.end())
            for (const std::string& n : std::vector<std::string>(it->second))
                written[&instance].push_back(n);
    }

    void Note(const KxdbENTITY* e, Kind k, int n)
    {
        if (n > 0)
            written[e].push_back(KxwriteVDA::Name(k, n));
    }

    Kxtolerances& Tol() { return KxGetTolerances(); }

    // A polynomial form of a curve (the curve itself when it is one); null when that fails.
    KxrPTR<KxgeomBSPLcrv> PolyCrv(const KxgeomBSPLcrv& c, double tolerance)
    {
        if (c.NonrationalP())
            return KxMakeRef<KxgeomBSPLcrv>(c);
        KxpolyFIT fit;
        KxrPTR<KxgeomBSPLcrv> p = KxCrvToPolynomial(c, tolerance, Tol(), MaxCtlpts(), &fit);
        if (p && !fit.withinP)
            Warn(fit.limitedP
                     ? u"The polynomial replacement of a rational curve is beyond its tolerance within "
                       u"the control-point limit (-max_num_ctlpts)"
                     : u"The polynomial replacement of a rational curve is beyond its tolerance",
                 fit.deviation);
        return p;
    }
    KxrPTR<KxgeomBSPLsrf> PolySrf(const KxgeomBSPLsrf& s, double tolerance)
    {
        if (s.NonrationalP() && s.GetKind() != KxgeomBSPLsrf::KIND_OFFSET)
            return KxMakeRef<KxgeomBSPLsrf>(s);
        KxpolyFIT fit;
        KxrPTR<KxgeomBSPLsrf> p = KxSrfToPolynomial(s, tolerance, Tol(), MaxCtlpts(), &fit);
        if (p && !fit.withinP)
            Warn(fit.limitedP ? u"The polynomial replacement of a surface is beyond its tolerance within the "
                                u"control-point limit (-max_num_ctlpts)"
                              : u"The polynomial replacement of a surface is beyond its tolerance",
                 fit.deviation);
        return p;
    }
    static int MaxCtlpts();
    void Warn(const char16_t* text, double deviation)
    {
        io.messages.PutWarningTag().PutText(text).PutText(KxFormatC(" (%g)", deviation).c_str()).EndLine();
    }

    void Entity(KxdbTOPent& e, const KxviewMATRIX* path, int depth)
    {
        const double acc = Tol().CompAcc();
        switch (e.TypeCode()) {
        case KxdbTypePoint:
            Note(&e, kPoint, w.WritePoint(static_cast<KxdbTOPpt&>(e).Pt(), path));
            break;
        case KxdbTypeCurve: {
            const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(e).Crv();
            if (!c)
                break;
            if (KxrPTR<KxgeomBSPLcrv> p = PolyCrv(*c, acc * std::max(c->CtlptBoxSize(), kMinSize)))
                Note(&e, kCurve, w.WriteCurve(*p, path));
            break;
        }
        case KxdbTypeComposite: {
            auto& comp = static_cast<KxdbCOMPOSITE&>(e);
            for (int32_t i = 0; i < comp.MemberCount(); ++i)
                if (KxdbBSPLcrv* m = comp.Member(i); m && m->Crv())
                    if (KxrPTR<KxgeomBSPLcrv> p =
                            PolyCrv(*m->Crv(), acc * std::max(m->Crv()->CtlptBoxSize(), kMinSize)))
                        Note(&e, kCurve, w.WriteCurve(*p, path));
            break;
        }
        case KxdbTypeSurface: {
            const KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(e).Srf();
            io.progress.AddProgress(1.0);
            if (!s)
                break;
            if (KxrPTR<KxgeomBSPLsrf> p = PolySrf(*s, acc * std::max(s->CtlptBoxSize(), kMinSize)))
                Note(&e, kSurf, w.WriteSurf(*p, path));
            break;
        }
        case KxdbTypeBody:
            Body(static_cast<KxdbBODY&>(e), path);
            break;
        case KxdbTypeInstance:
            if (depth < kMaxNesting)
                Instance(static_cast<KxdbINSTANCE&>(e), path, depth);
            break;
        case KxdbTypePolygon:
            // VDA-FS has no entity for facets.
            io.messages.PutWarningTag()
                .PutText(u"A polygon mesh, which VDA-FS cannot hold, is left out: ")
                .PutText(e.Label())
                .EndLine();
            checks.Check(e.Label(), u"a polygon mesh, which VDA-FS cannot hold, is left out");
            break;
        default:
            break;
        }
    }

    // The members of an instance's group, placed. While the set of the entities on no layer is
    // written, a part on a layer, and the faces of a placed body that lie on layers, wait for the
    // sets of their layers.
    void Instance(KxdbINSTANCE& inst, const KxviewMATRIX* path, int depth)
    {
        std::unique_ptr<KxviewMATRIX> xf = inst.ComposeXform(path);
        const KxviewMATRIX* placed = xf ? xf.get() : path;
        KxdbINSTgroup* g = inst.Group();
        if (!g)
            return;
        for (const auto& m : g->Members()) {
            if (!m)
                continue;
            if (deferring) {
                if (const Kxlayer* l = LayerOf(*m)) {
                    Defer(l, *m, {}, placed, depth + 1, inst);
                    continue;
                }
                if (m->TypeCode() == KxdbTypeBody &&
                    DeferLayerFaces(static_cast<KxdbBODY&>(*m), placed, depth + 1, inst))
                    continue;
            }
            Entity(*m, placed, depth + 1);
            Gather(*m, inst);
        }
    }

    void Defer(const Kxlayer* l, KxdbTOPent& part, std::vector<KxdbFACE*> faces, const KxviewMATRIX* placed,
               int depth, const KxdbENTITY& instance)
    {
        PLACED p;
        p.part = &part;
        p.faces = std::move(faces);
        if (placed)
            p.xf = std::make_unique<KxviewMATRIX>(*placed);
        p.depth = depth;
        p.instance = &instance;
        placedOn[l].push_back(std::move(p));
    }

    // A placed body with faces on layers: its other faces are written now, those on a layer wait
    // for that layer's set. False, nothing done, when none of its faces lies on a layer.
    bool DeferLayerFaces(KxdbBODY& body, const KxviewMATRIX* placed, int depth, const KxdbENTITY& instance)
    {
        std::vector<KxdbFACE*> own;
        std::vector<std::pair<const Kxlayer*, std::vector<KxdbFACE*>>> onLayers; // by first face
        for (KxdbFACE* f : KxBodyFaces(body)) {
            const Kxlayer* l = FaceLayer(*f);
            if (!l) {
                own.push_back(f);
                continue;
            }
            const auto it = std::find_if(onLayers.begin(), onLayers.end(),
                                         [l](const auto& entry) { return entry.first == l; });
            if (it == onLayers.end())
                onLayers.push_back({l, {f}});
            else
                it->second.push_back(f);
        }
        if (onLayers.empty())
            return false;
        for (auto& [l, faces] : onLayers)
            Defer(l, body, std::move(faces), placed, depth, instance);
        if (!own.empty())
            Faces(own, body, placed);
        Gather(body, instance);
        return true;
    }

    // A face's polynomial surface and its uses' pcurves, or false when it cannot be written.
    bool PrepareFace(KxdbFACE& f, double tolerance, KxvdaFACEout& out)
    {
        const KxgeomBSPLsrf* s = f.GetSurface();
        if (!s)
            return false;
        out.srf = PolySrf(*s, tolerance);
        if (!out.srf)
            return false;
        const double speed = SpeedBound(*out.srf);
        const std::vector<KxdbLOOP*> faceLoops = KxFaceLoops(f);
        KxvdaPCURVES pcurves;
        for (KxdbLOOP* l : faceLoops) {
            // A pcurve's replacement is held in the surface's parameters to what the loop's own size
            // asks in space (the body's tolerance would close a narrow slot or cross its sides).
            const double inSpace = std::min(tolerance, Tol().CompAcc() * std::max(l->CrvBoxSize(), kMinSize));
            const double pcurveTol = speed > 0 ? inSpace / speed : inSpace;
            pcurves.emplace_back();
            for (KxdbEDGEuse* eu : KxLoopUses(*l)) {
                if (eu->DegenerateP())
                    continue;
                KxrPTR<KxgeomBSPLcrv> pc = eu->JoinedPcurve();
                if (!pc)
                    return false;
                pc = pc->NonrationalP() ? KxMakeRef<KxgeomBSPLcrv>(*pc)
                                        : KxApproxRationalPcrv(*pc, pcurveTol, Tol());
                if (!pc)
                    return false;
                pcurves.back().push_back(std::move(pc));
            }
        }
        // Boundaries that cross the seam of a closed surface have it moved out of their way.
        KxrPTR<KxgeomBSPLsrf> reseamed = SeamClearOfPcurves(*s, pcurves, Tol());
        if (reseamed) {
            s = reseamed.get();
            out.srf = PolySrf(*s, tolerance);
            if (!out.srf)
                return false;
        }
        for (size_t li = 0; li < faceLoops.size(); ++li) {
            KxdbLOOP* l = faceLoops[li];
            // The written pcurves are kept beside their uses as near curves while their ends
            // are joined again (an approximation moves them apart).
            KxnearCRVS near;
            size_t next = 0;
            for (KxdbEDGEuse* eu : KxLoopUses(*l))
                if (!eu->DegenerateP())
                    near.Keep(*eu, pcurves[li][next++].get());
            KxSnapNearCrvEnds(*l, *s);
            std::vector<KxvdaFACEout::USE> uses;
            for (KxdbEDGEuse* eu : KxLoopUses(*l)) {
                if (eu->DegenerateP())
                    continue;
                KxdbEDGE* edge = eu->GetEdge();
                if (!edge || !edge->Crv())
                    return false;
                auto cit = edgeCurves.find(edge);
                if (cit == edgeCurves.end() || !cit->second.crv)
                    return false;
                KxrPTR<KxgeomBSPLcrv> pc(near.Of(*eu));
                KxvdaFACEout::USE u;
                u.use = eu;
                u.a = cit->second.crv->RangeStart();
                u.b = cit->second.crv->RangeEnd();
                if (!(u.b > u.a))
                    return false;
                pc->Reparam(u.a, u.b);
                pc->ClearBreakpoints();
                if (!KxVdaPowerSegments(*pc, u.pcurve))
                    return false;
                uses.push_back(std::move(u));
            }
            if (!uses.empty())
                out.loops.push_back(std::move(uses));
        }
        return !out.loops.empty();
    }

    struct EDGEout {
        KxrPTR<KxgeomBSPLcrv> crv; // the written form (unplaced), null when none
        int number = -1;
    };

    void Body(KxdbBODY& body, const KxviewMATRIX* path) { Faces(KxBodyFaces(body), body, path); }

    // The CURVE of every edge of the faces once, then the SURF, CONS and FACE of each face; the
    // FACE names go to the owner (a body, or a face that is a layer's member on its own).
    void Faces(const std::vector<KxdbFACE*>& faces, const KxdbENTITY& owner, const KxviewMATRIX* path)
    {
        double size = kMinSize;
        for (KxdbFACE* f : faces)
            if (f->GetSurface())
                size = std::max(size, f->GetSurface()->CtlptBoxSize());
        const double tolerance = 5.0 * Tol().CompAcc() * size;
        // The CURVE of every edge once.
        edgeCurves.clear();
        for (KxdbFACE* f : faces)
            for (KxdbLOOP* l : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*l)) {
                    KxdbEDGE* edge = eu->DegenerateP() ? nullptr : eu->GetEdge();
                    if (!edge || edgeCurves.contains(edge))
                        continue;
                    EDGEout& out = edgeCurves[edge];
                    if (edge->Crv())
                        out.crv = PolyCrv(*edge->Crv(), tolerance);
                    if (out.crv)
                        out.number = w.WriteCurve(*out.crv, path);
                }
        for (KxdbFACE* f : faces) {
            io.progress.AddProgress(0.5);
            KxvdaFACEout out;
            bool ok = false;
            try {
                ok = PrepareFace(*f, tolerance, out);
            } catch (const std::exception&) { // refused by the validity check
                ok = false;
            }
            const int fc = ok ? FaceWithCons(out, path) : -1;
            if (fc < 0) {
                ++leftOut;
                io.messages.PutWarningTag()
                    .PutText(u"A face that cannot be written as VDA-FS is left out: ")
                    .PutText(owner.Label())
                    .EndLine();
                checks.Check(owner.Label(), u"a face that cannot be written as VDA-FS is left out");
                continue;
            }
            if (&owner != f)
                Note(&owner, kFace, fc);
            Note(f, kFace, fc);
        }
        edgeCurves.clear();
    }

    // SURF, the CONS of every use and the FACE; -1 (nothing written) without a surface number.
    int FaceWithCons(const KxvdaFACEout& f, const KxviewMATRIX* path)
    {
        for (const auto& l : f.loops)
            for (const auto& u : l)
                if (edgeCurves[u.use->GetEdge()].number < 0)
                    return -1;
        if (w.counters[kFace] > kMaxNumber || w.counters[kCons] > kMaxNumber)
            return -1;
        const int sf = w.WriteSurf(*f.srf, path);
        if (sf < 0)
            return -1;
        std::vector<std::vector<int>> cons;
        for (const auto& l : f.loops) {
            cons.emplace_back();
            for (const auto& u : l) {
                const int cn = w.Next(kCons);
                cons.back().push_back(cn);
                w.Begin(KxwriteVDA::Name(kCons, cn), "CONS");
                w.Word(KxwriteVDA::Name(kSurf, sf));
                w.Word(KxwriteVDA::Name(kCurve, edgeCurves[u.use->GetEdge()].number));
                const bool against = u.use->Sense() == 1;
                w.Real(against ? u.b : u.a);
                w.Real(against ? u.a : u.b);
                w.Segments(u.pcurve, 2, false);
                w.End();
            }
        }
        const int fc = w.Next(kFace);
        w.Begin(KxwriteVDA::Name(kFace, fc), "FACE");
        w.Word(KxwriteVDA::Name(kSurf, sf));
        w.Int(static_cast<int>(f.loops.size()));
        for (size_t i = 0; i < f.loops.size(); ++i) {
            w.Int(static_cast<int>(f.loops[i].size()));
            for (size_t k = 0; k < f.loops[i].size(); ++k) {
                w.Word(KxwriteVDA::Name(kCons, cons[i][k]));
                w.Real(f.loops[i][k].a);
                w.Real(f.loops[i][k].b);
            }
        }
        w.End();
        return fc;
    }

    KxioCONTEXT io;
    KxdbMODEL& model;
    KxwriteVDA w;
    std::map<const KxdbENTITY*, std::vector<std::string>> written;
    std::map<const KxdbEDGE*, EDGEout> edgeCurves;
    int leftOut = 0;
    // Definitions that instances place and the faces of those bodies: written placed only.
    std::set<const KxdbENTITY*> placedDefs;
    std::set<const KxdbFACE*> placedFaces;
    std::set<const KxdbINSTgroup*> walkedGroups;
    // While the set of the entities on no layer is written, the placed parts that lie on a layer
    // wait for that layer's set.
    bool deferring = false;
    std::map<const Kxlayer*, std::vector<PLACED>> placedOn;
};

} // namespace

#include "app/KxtransOPTIONS.h"

int KxvdaEXPORT::MaxCtlpts()
{
    const int32_t m = KxGetTransOptions().MaxCtlPtsOut;
    return m > 0 ? m : 125000;
}

bool KxVdaNameP(const std::string& name)
{
    if (name.empty() || name.size() > 8)
        return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name[0]))
        return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

KxioRESULT KxVdaWriteStream(const KxioCONTEXT& io, KxdbMODEL& model, std::ostream& out,
                            const std::string& fileName, std::time_t when, KxvdaWRITTEN* written)
{
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    const double factor = KxUnitFactor(mm, model.Unit());
    KxvdaEXPORT ex(io, model, out, std::isfinite(factor) && factor > 0 ? factor : 1.0);
    ex.Header(fileName, when);
    ex.Model();
    if (written)
        *written = ex.Counts();
    KxioRESULT r = std::move(ex.checks);
    if (!out)
        r.Worsen(KxioSTATUS::Failed);
    return r;
}

KxioRESULT KxVdaWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path)
{
    KxmsgSTREAM& ms = io.messages;
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
    const KxsplitPATH parts = KxSplitPath(path);
    std::string fileName = KxU16ToCodePage(parts.name.value_or(u""));
    if (parts.ext)
        fileName += ".vda";
    KxioRESULT checks;
    KxioRESULT r = KxWriteOutputFile(path, [&](std::ostream& out) {
        KxvdaWRITTEN written;
        checks = KxVdaWriteStream(io, model, out, fileName, std::time(nullptr), &written);
        // A file of a header alone (a model of meshes, each left out) is not written over the target.
        if (checks.status != KxioSTATUS::Failed && written.points + written.curves + written.surfaces == 0 &&
            written.faces == 0)
            return KxNothingToWrite(ms, path);
        return KxOutcome(checks.status != KxioSTATUS::Failed);
    });
    if (!r.OkP())
        return r;
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).EndLine();
    for (KxioCHECK& c : checks.checks)
        r.Check(std::move(c.where), std::move(c.what));
    return r;
}
