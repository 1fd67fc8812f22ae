/*
 * Turns model entities into IGES entities registered in a KxigesMODEL and, for a file, writes them
 * out while the model is still being built. InitContext sets up the shared KxigesWRITEstate, then
 * BuildTops sends coordinate systems, table entities, drawings, groups, stored views and levels
 * through in that order. Each top-level entity passes through WriteTop and its WriteIges to
 * KxIgesWriteEnt, which picks a writer by type code. The links map ties a model entity to its IGES
 * entity, so groups, views and repeated instances find what was already made; that is why groups
 * and views come late and FinishLevels, which clears the map, comes last.
 */
#include "translators/iges/KxigesWRITE.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ctime>
#include <map>
#include <unordered_set>

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgenLIST.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalyNATURAL.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxoffsetAPPROX.h"
#include "geometry/KxpolyAPPROX.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesWRITEann.h"
#include "translators/iges/KxigesWRITEln.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxidxFACETS.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "model/KxdrawPATH.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxlayerLEVELS.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxidxMESH.h"

KxigesWRITEstate::KxigesWRITEstate() = default;
KxigesWRITEstate::~KxigesWRITEstate() = default;

namespace
{

// Makes an entity of class T in the context: registered at once, with the export defaults.
template <class T> T* New(KxigesMODEL& ctx, int32_t type, int32_t form = 0)
{
    // The local reference ends with this function, so the raw pointer handed back lives on through
    // the reference the context takes in AddEnt. An entity that turns out to be unwanted has to be
    // taken out again with Discard.
    auto e = KxMakeRef<T>(type);
    e->form = form;
    ctx.AddEnt(e);
    return e.get();
}

KxigesWRITEstate& State(KxigesMODEL& ctx)
{
    // InitContext must have run first: the state is dereferenced without a test.
    return *ctx.exporting;
}

// Links a model entity to the IGES entity made for it, for what the build makes later (the
// file writer holds a linked entity after writing it). top: a face, body, free curve, point or
// surface, which only groups and stored views look up again.
void Link(KxigesMODEL& ctx, const void* key, KxigesAent* e, bool top = false)
{
    KxigesWRITEstate& st = State(ctx);
    // KxIgesWriteFile turns keepTops on only for a model with groups, stored views or user views.
    // Without them nothing looks a top entity up again, and leaving it unmarked lets the writer
    // release it, which keeps memory low on large models.
    if (top && !st.keepTops)
        return;
    st.links[key] = e;
    // Set together with the link, because a link to an entity the writer had released would
    // dangle.
    e->exportKept = true;
}

// ---- directory entry from a model entity

// The nearest of the standard colours 1 to 8 by the palette's colour distance, in which black
// (1) and white (8) count four times, so that a dull colour keeps a hue.
int NearestStandardColor(const Kxcolor& c)
{
    // Example: a dull red at distance 20 from black and 50 from red counts 80 against black, so
    // red wins. The comparison is strict, so on a tie the lower colour number stays.
    KxcolorTABLE& table = KxGetColorTable();
    int best = 1;
    double bestD = 1e300;
    for (int i = 1; i <= 8; ++i) {
        const Kxcolor* p = table.Palette(i);
        double d = KxColorDistance(p->rgba[0], p->rgba[1], p->rgba[2], c.rgba[0], c.rgba[1], c.rgba[2]);
        if (i == 1 || i == 8)
            d *= 4.0;
        if (d < bestD)
            bestD = d, best = i;
    }
    return best;
}

void SetColor(KxigesAent& e, KxigesMODEL& ctx, Kxcolor* c)
{
    // Colours are tried from cheapest to dearest: the default colour leaves the entry unset, a
    // palette colour up to 8 or an opaque one with the same components gives a plain number, and
    // the rest become the nearest number or a 314 definition, as the colour option says.
    KxcolorTABLE& table = KxGetColorTable();
    if (!c || c == table.DefaultEntityColor())
        return;
    if (table.PaletteEntryP(c)) {
        const int i = table.PaletteIndex(c);
        if (i >= 0 && i <= 8) {
            e.color = i;
            return;
        }
    }
    for (int i = 1; i <= 8; ++i) {
        const Kxcolor* p = table.Palette(i);
        // Components are compared to within 1e-4, so a separate colour object with a standard
        // colour's values still gets its number. A colour with alpha below 1 never matches here,
        // even when its red, green and blue do.
        if (c->rgba[3] >= 1.f && std::abs(p->rgba[0] - c->rgba[0]) < 1e-4 &&
            std::abs(p->rgba[1] - c->rgba[1]) < 1e-4 && std::abs(p->rgba[2] - c->rgba[2]) < 1e-4) {
            e.color = i;
            return;
        }
    }
    KxigesWRITEstate& st = State(ctx);
    // With the index option no 314 is made at all; the colour is approximated by one of the eight
    // numbers.
    if (st.colorIndex) {
        e.color = NearestStandardColor(*c);
        return;
    }
    // The reference is into the map, so assigning def below also stores it: one 314 serves every
    // entity with this colour object. It is marked as kept because entities built much later may
    // still point to it.
    KxigesCOLORdefinition*& def = st.colorDefs[c];
    if (!def) {
        def = New<KxigesCOLORdefinition>(ctx, 314);
        def->exportKept = true;
        // Components are written as percentages: 0.5 becomes 50.0, and a value outside 0 to 1 is
        // clamped first.
        for (int k = 0; k < 3; ++k)
            def->rgb[k] = std::clamp(static_cast<double>(c->rgba[k]), 0.0, 1.0) * 100.0;
    }
    e.colorDef.reset(def);
}

// The name of a model entity: label and subscript, or a name property with the whole name.
void SetName(KxigesAent& e, KxigesMODEL& ctx, const KxdbENTITY& src, const std::u16string* given)
{
    // A given name replaces the entity's own in every respect: a body's single face, for instance,
    // is written under the body's name.
    std::u16string full = given && !given->empty() ? *given : src.FullName();
    const KxnamePARTS parts = src.GetNameParts();
    std::u16string base = parts.base.Str();
    int32_t number = parts.number;
    if (given && !given->empty()) {
        // A given name is split at its trailing digits.
        size_t i = full.size();
        // For "Bolt12" the scan stops after "Bolt", leaving base "Bolt" and number 12. Only one to
        // five trailing digits are parsed, so std::stoi can neither overflow nor see an empty
        // string; otherwise the number is KxNoNameNumber.
        while (i > 0 && full[i - 1] >= u'0' && full[i - 1] <= u'9')
            --i;
        base = full.substr(0, i);
        number = i < full.size() && full.size() - i < 6 ? std::stoi(std::string(full.begin() + i, full.end()))
                                                        : KxNoNameNumber;
    }
    const std::string ansiBase = KxU16ToCodePage(base);
    // The short form needs a real name, a subscript from 0 to 49998 and a base of at most 8 bytes
    // in the code page, the width of the directory entry's label field. Length is measured after
    // conversion, since one character may take two bytes.
    if (src.NameRef() && number >= 0 && number <= 49998 && !ansiBase.empty() && ansiBase.size() <= 8) {
        e.label = ansiBase;
        e.subscript = number;
        return;
    }
    // Any other name goes whole into a name property (406 form 15), and the label then only shows
    // the entity's type.
    auto* prop = New<KxigesPROPERTY>(ctx, 406, 15);
    prop->SetPhysicallyDependent();
    std::string text = KxU16ToCodePage(full);
    if (text.size() > 1026)
        text.resize(1026);
    prop->text = text;
    e.properties.push_back(prop);
    const auto names = KxDefaultTypeNames();
    const int32_t code = src.TypeCode();
    // The type code indexes the table of default type names, so it is checked against the table's
    // size and for an empty slot; type 16 gets an empty label.
    std::string label = code >= 1 && code < static_cast<int32_t>(names.size()) && code != 16 && names[code]
                            ? KxU16ToCodePage(names[code])
                            : std::string();
    if (label.size() > 8) {
        size_t n = 0;
        // The label is cut on a character boundary: after seven single-byte characters a
        // double-byte one would reach 9 bytes, so the label ends at 7 and no lead byte is left
        // without its second half.
        while (n < label.size()) {
            const size_t step = KxIsLeadByte(static_cast<unsigned char>(label[n])) ? 2 : 1;
            if (n + step > 8)
                break;
            n += step;
        }
        label.resize(n);
    }
    e.label = label;
    e.subscript = 0;
}

int LevelOf(KxigesMODEL& ctx, const std::vector<Kxlayer*>& layers)
{
    // Without a level table or layers the result is 0, no level. With the level function off only
    // the first layer counts; with it on, the whole combination of layers is mapped to one level.
    KxigesWRITEstate& st = State(ctx);
    if (!st.levels || layers.empty())
        return 0;
    if (!st.levelFunction)
        return KxGetIgesLevel(layers.front());
    return st.levels->LevelForLayers(layers);
}

// Export defaults and the directory entry from a model entity: transformation, name, colour,
// level.
void InitFromDb(KxigesAent& e, KxigesMODEL& ctx, const KxdbENTITY& src, const KxviewMATRIX* xf,
                Kxcolor* color, const std::u16string* name = nullptr)
{
    // An identity matrix is left out, so most entities carry no 124. Only the upper three rows are
    // stored, row by row: row 1, column 3, the y translation, lands at index 7.
    if (xf && !KxIdentityMatrixP(4, xf->m)) {
        auto* m = New<KxigesTRANSFORMATIONmatrix>(ctx, 124);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m->m[static_cast<size_t>(4 * r + c)] = xf->At(r, c);
        e.xform.reset(m);
    }
    SetName(e, ctx, src, name);
    SetColor(e, ctx, color ? color : src.GetColor());
    // Only type codes 1 to 15 are top entities with layers, and the cast depends on that test.
    // Loops and shells also come through here and keep level 0 unless the caller sets one.
    if (src.TypeCode() >= 1 && src.TypeCode() <= 15)
        e.level = LevelOf(ctx, static_cast<const KxdbTOPent&>(src).Layers());
}

Kxcolor* PathColor(const KxdbTOPent& e, const KxdrawPATH* path)
{
    // A colour given along the instance path wins over the entity's own.
    Kxcolor* c = path ? e.GetPathColor(path) : nullptr;
    return c ? c : e.GetColor();
}

// ---- curves

KxigesLINE* MakeLine(KxigesMODEL& ctx, const double* a, const double* b)
{
    auto* l = New<KxigesLINE>(ctx, 110);
    std::copy(a, a + 3, l->start);
    std::copy(b, b + 3, l->end);
    return l;
}

// A circular arc for a curve recognised as a circle: in its own plane, placed by a 124.
KxigesCIRCULARarc* MakeArc(KxigesMODEL& ctx, const KxgeomBSPLcrv& crv, const Kxcircle& c)
{
    // The arc gets a local frame with z along the circle's normal, x from the centre to the
    // curve's start, and y as z cross x. IGES arcs run counterclockwise from start to end in that
    // frame, so the direction depends on the sign of the normal.
    auto* arc = New<KxigesCIRCULARarc>(ctx, 100);
    double s[3], t[3];
    crv.StartPt(s);
    crv.EndPt(t);
    double x[3], z[3] = {c.normal[0], c.normal[1], c.normal[2]};
    for (int k = 0; k < 3; ++k)
        x[k] = s[k] - c.centre[k];
    const double zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (double& v : z)
        v /= zl;
    // The part of x along the normal is removed, so that x and z are exactly perpendicular even
    // when the start point lies slightly off the circle's plane. Without this the 124 would not be
    // a pure rotation.
    const double xz = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
    for (int k = 0; k < 3; ++k)
        x[k] -= xz * z[k];
    const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& v : x)
        v /= xl;
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (t[k] - s[k]) * (t[k] - s[k]);
    // The start lies on the local x axis by construction. A quarter arc of radius 5 starts at (5,
    // 0) and ends at (0, 5).
    arc->start[0] = c.radius;
    // The distance is squared, so ends closer than 1e-6 count as one point. The end is then made
    // equal to the start, which IGES reads as a full circle; a tiny difference left in could be
    // read as a tiny arc.
    if (d2 < 1e-12) {
        arc->end[0] = c.radius;
    } else {
        double d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = t[k] - c.centre[k];
        // The end is the vector from the centre measured along x and y; any component along the
        // normal is dropped, as a 100 is planar.
        arc->end[0] = d[0] * x[0] + d[1] * x[1] + d[2] * x[2];
        arc->end[1] = d[0] * y[0] + d[1] * y[1] + d[2] * y[2];
    }
    auto* m = New<KxigesTRANSFORMATIONmatrix>(ctx, 124);
    m->SetPhysicallyDependent();
    for (int r = 0; r < 3; ++r) {
        // The axes are the matrix columns and the centre its translation, so the local point
        // (radius, 0, 0) maps back to the curve's start.
        m->m[static_cast<size_t>(4 * r + 0)] = x[r];
        m->m[static_cast<size_t>(4 * r + 1)] = y[r];
        m->m[static_cast<size_t>(4 * r + 2)] = z[r];
        m->m[static_cast<size_t>(4 * r + 3)] = c.centre[r];
    }
    arc->xform.reset(m);
    return arc;
}

// Wraps the curve in a 126 without copying its geometry here. testClosed is false for a piece of a
// longer chain, which is then not flagged as closed whatever its shape.
KxigesBSPLcrv* MakeBsplCrv(KxigesMODEL& ctx, KxrPTR<KxgeomBSPLcrv> crv, bool testClosed)
{
    auto* e = New<KxigesBSPLcrv>(ctx, 126);
    const KxgeomBSPLcrv& c = *crv;
    // Only a curve that Planar2DP accepts is flagged planar, with the z axis as its normal.
    e->planar = c.Planar2DP();
    if (e->planar) {
        e->normal[0] = e->normal[1] = 0;
        e->normal[2] = 1;
    }
    e->closed = testClosed && c.ClosedP();
    e->SetBspl(std::move(crv));
    // Checked after SetBspl, so that a negative form number never reaches the file.
    if (e->form < 0)
        e->form = 0;
    return e;
}

// A line, an arc or a B-spline curve for a curve; recognise false writes every curve as 126.
KxigesAent* MakeCurve(KxigesMODEL& ctx, const KxrPTR<KxgeomBSPLcrv>& crv, bool recognise, bool testClosed)
{
    if (recognise) {
        // Lines and circles are recognised within the model's tolerances. Whatever is not cleanly
        // one of the two falls through to the 126 at the end, so this function returns an entity
        // for every curve.
        KxrPTR<KxanalyCRV> form = crv->GetAnalyCrv(KxGetTolerances(), false);
        if (form && form->kind == KxanalyCRV::KIND_LINE) {
            double a[3], b[3];
            crv->StartPt(a);
            crv->EndPt(b);
            return MakeLine(ctx, a, b);
        }
        // Only curves of degree 2 or 3 are tried as arcs, and EndAngleOfCrv has to return 0 as
        // well; a nonzero result means the curve stays a B-spline.
        if (form && form->kind == KxanalyCRV::KIND_CIRCLE && crv->Degree() >= 2 && crv->Degree() <= 3) {
            const auto& circle = static_cast<const Kxcircle&>(*form);
            double angle = 0;
            if (!circle.EndAngleOfCrv(*crv, angle))
                return MakeArc(ctx, *crv, circle);
        }
    }
    return MakeBsplCrv(ctx, crv, testClosed);
}

KxrPTR<KxgeomBSPLcrv> Reversed(const KxgeomBSPLcrv& c)
{
    // Works on a copy, because the curve belongs to an edge that other faces also use.
    auto r = KxMakeRef<KxgeomBSPLcrv>(c);
    r->Reverse();
    return r;
}

// ---- surfaces

KxigesBSPLsrf* MakeBsplSrf(KxigesMODEL& ctx, KxgeomBSPLsrf* srf)
{
    // An offset surface is written by an explicit form; its own net is its base's.
    if (srf && srf->GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        // The explicit form, held to MaxCtlPtsOut control points, is tried first; if that gives
        // nothing, a polynomial approximation at a thousand times the basic accuracy is tried.
        // Both results are written as form 0, a surface of no special kind.
        Kxtolerances& tol = KxGetTolerances();
        KxrPTR<KxgeomBSPLsrf> form = KxOffsetExplicitSrf(*srf, tol, KxGetTransOptions().MaxCtlPtsOut);
        if (!form)
            form = KxSrfToPolynomial(*srf, tol.CompAcc() * 1000.0, tol);
        if (form) {
            auto* e = New<KxigesBSPLsrf>(ctx, 128);
            e->form = 0;
            e->SetBspl(form);
            return e;
        }
    }
    auto* e = New<KxigesBSPLsrf>(ctx, 128);
    // The 128 form numbers run from 0 to 9, so a kind outside that range is written as 0. srf must
    // not be null here; the callers skip faces and surfaces without geometry.
    e->form = srf->kind >= 0 && srf->kind <= 9 ? srf->kind : 0;
    e->SetBspl(KxrPTR<KxgeomBSPLsrf>(srf));
    return e;
}

KxigesPOINT* MakePoint(KxigesMODEL& ctx, const double* p)
{
    auto* e = New<KxigesPOINT>(ctx, 116);
    e->SetPhysicallyDependent();
    std::copy(p, p + 3, e->p);
    return e;
}

KxigesDIRECTION* MakeDirection(KxigesMODEL& ctx, const double* d)
{
    auto* e = New<KxigesDIRECTION>(ctx, 123);
    e->SetPhysicallyDependent();
    std::copy(d, d + 3, e->d);
    return e;
}

// The analytic surface 190-198 of a face's surface, else null (the caller writes a 128);
// against tells that the analytic surface's natural normal runs against the B-spline's.
KxigesAent* MakeAnalySrf(KxigesMODEL& ctx, KxgeomBSPLsrf& srf, bool& against)
{
    against = false;
    // Every test that can reject the analytic form comes before New, so a null result leaves no
    // stray entity in the context and the caller can make a 128 instead.
    KxrPTR<KxanalySRF> form = srf.GetAnalySrf(KxGetTolerances(), 0);
    if (!form)
        return nullptr;
    KxigesANALYTICsrf* e = nullptr;
    double ref[3];
    switch (form->kind) {
    // A plane has its own reference direction and returns before the normal test at the end, so
    // against stays false for it.
    case KxanalySRF::KIND_PLANE: {
        const auto& plane = static_cast<const Kxplane&>(*form);
        e = New<KxigesPLANEsrf>(ctx, 190, 1);
        e->SetPhysicallyDependent();
        e->location = MakePoint(ctx, plane.origin);
        e->axis = MakeDirection(ctx, plane.normal);
        e->refDir = MakeDirection(ctx, plane.refDir);
        return e;
    }
    case KxanalySRF::KIND_CIR_CYLINDER: {
        const auto& f = static_cast<const KxcirCYLINDER&>(*form);
        // Written as a negated comparison so that a radius that is not a number is refused too.
        if (!(f.radius > 0))
            return nullptr;
        KxAnalyRefDir(f.circDir, f.axisPt, f.axis, srf, ref);
        e = New<KxigesRIGHTcylSRF>(ctx, 192, 1);
        e->SetPhysicallyDependent();
        e->location = MakePoint(ctx, f.axisPt);
        e->axis = MakeDirection(ctx, f.axis);
        e->radius = f.radius;
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        const auto& f = static_cast<const KxcirCONE&>(*form);
        // A base radius of 0 is allowed, but the half angle must lie strictly between 0 and a
        // right angle; at either end the surface would be a cylinder or a plane.
        if (!(f.radius >= 0) || !(f.halfAngle > 0) || !(f.halfAngle < std::numbers::pi / 2))
            return nullptr;
        f.GapMidDir(srf, ref);
        // The IGES cone opens along its axis: ours points to the apex.
        const double opening[3] = {-f.axis[0], -f.axis[1], -f.axis[2]};
        e = New<KxigesRIGHTconicSRF>(ctx, 194, 1);
        e->SetPhysicallyDependent();
        e->location = MakePoint(ctx, f.basePt);
        e->axis = MakeDirection(ctx, opening);
        e->radius = f.radius;
        e->angle = f.halfAngle;
        break;
    }
    case KxanalySRF::KIND_SPHERE: {
        const auto& f = static_cast<const Kxsphere&>(*form);
        if (!(f.radius > 0))
            return nullptr;
        KxAnalyRefDir(f.circDir, f.centre, f.axis, srf, ref);
        e = New<KxigesSPHEREsrf>(ctx, 196, 1);
        e->SetPhysicallyDependent();
        e->location = MakePoint(ctx, f.centre);
        e->radius = f.radius;
        e->axis = MakeDirection(ctx, f.axis);
        break;
    }
    case KxanalySRF::KIND_TORUS: {
        const auto& f = static_cast<const Kxtorus&>(*form);
        // A torus that meets its own axis has no IGES form: its B-spline is written.
        if (!(f.minorRadius > 0) || !(f.majorRadius > f.minorRadius))
            return nullptr;
        KxAnalyRefDir(f.circDir, f.centre, f.axis, srf, ref);
        e = New<KxigesTORUSsrf>(ctx, 198, 1);
        e->SetPhysicallyDependent();
        e->location = MakePoint(ctx, f.centre);
        e->axis = MakeDirection(ctx, f.axis);
        e->radius = f.majorRadius;
        e->minorRadius = f.minorRadius;
        break;
    }
    default:
        return nullptr;
    }
    // The cylinder, cone, sphere and torus share this tail: ref was filled in their case, and the
    // normal is compared with the B-spline's so that the caller can correct the face's orientation
    // and loops.
    e->refDir = MakeDirection(ctx, ref);
    against = KxAgainstNaturalNormalP(srf, *form);
    return e;
}

// ---- trimmed surfaces

// Every real edge use of the loop lies on an edge whose other use is in the same loop.
bool AllSeamEdgesP(const KxdbLOOP& loop)
{
    // A whole sphere gives true: its one seam edge is used twice by the same loop and the poles
    // are degenerate. A cylinder side gives false, since its circles are shared with other faces.
    // A loop with no real edges also gives false.
    bool any = false;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (eu->DegenerateP())
            continue;
        any = true;
        KxdbEDGEuse* p = eu->GetPartner();
        if (!p || p->GetLoop() != &loop)
            return false;
    }
    return any;
}

// unreliable: the face's parameter-space curves are not to be relied on (only model-space curves
// are written).
// swapUV: the surface was written with u and v exchanged (a reversed face): the parameter-space
// curves are exchanged too, and since the loops of a reversed face run round the surface's own
// normal, the loop is written backwards (uses in reverse order, each curve reversed).
KxigesCURVEonPARAMETRICsurface* MakeCurveOnSurface(KxigesMODEL& ctx, const KxdbLOOP& loop,
                                                   KxigesAent* surface, bool unreliable, bool swapUV)
{
    KxigesWRITEstate& st = State(ctx);
    auto* cos = New<KxigesCURVEonPARAMETRICsurface>(ctx, 142);
    InitFromDb(*cos, ctx, loop, nullptr, loop.GetColor());
    cos->SetPhysicallyDependent();
    cos->surface = surface;
    // Preference 2 tells the reader to favour the model-space curve, 1 the parameter-space curve
    // and 3 neither. It is settled at the end, once it is known which curves were made.
    cos->preference = 2;
    std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    if (swapUV)
        std::reverse(uses.begin(), uses.end());
    std::vector<KxdbEDGEuse*> real;
    // Uses without a curve in space, such as the pole of a sphere, are kept out of the model-space
    // chain but stay in uses for the parameter-space one.
    for (KxdbEDGEuse* eu : uses)
        if (!eu->DegenerateP() && eu->GetEdge() && eu->GetEdge()->Crv())
            real.push_back(eu);
    if (real.empty())
        return cos;
    // Tested over all uses, degenerate ones included, since one missing pcurve would leave a gap
    // in the parameter-space loop.
    bool allPcurves = true;
    for (KxdbEDGEuse* eu : uses)
        allPcurves = allPcurves && eu->HasPcurvesP();
    // trimCurves 1 asks for model-space curves alone, 2 for parameter-space curves alone, and
    // other values for both. With 2 and one pcurve missing, wantModel becomes true and wantParam
    // false, so the loop is still described.
    const bool wantModel = st.trimCurves != 2 || !allPcurves || unreliable;
    bool wantParam = st.trimCurves != 1 && allPcurves && !unreliable;
    // Both descriptions are written only when their pieces pair up; otherwise the model-space
    // curves alone, from which a reader makes its own pcurves.
    if (wantModel && wantParam)
        for (KxdbEDGEuse* eu : real) {
            KxrPTR<KxgeomBSPLcrv> p = eu->JoinedPcurve();
            if (p && !KxIgesBreaksAgreeP(*eu->GetEdge()->Crv(), *p)) {
                wantParam = false;
                break;
            }
        }
    if (wantModel) {
        std::vector<KxigesAent*> pieces;
        for (KxdbEDGEuse* eu : real) {
            KxdbEDGE* edge = eu->GetEdge();
            KxrPTR<KxgeomBSPLcrv> crv(edge->Crv());
            // A use of sense 1 runs against its edge, so its curve is reversed; writing the loop
            // backwards reverses it once more. Sense 1 with swapUV therefore takes the curve as it
            // is, while sense 0 with swapUV reverses it.
            if ((eu->Sense() == 1) != swapUV)
                crv = Reversed(*crv);
            // A piece can be closed only when it is the whole loop or its edge starts and ends at
            // one vertex.
            const bool testClosed = real.size() == 1 || edge->StartVtx() == edge->EndVtx();
            KxigesAent* piece = MakeCurve(ctx, crv, !st.splines, testClosed);
            piece->SetPhysicallyDependent();
            pieces.push_back(piece);
        }
        if (pieces.size() == 1) {
            cos->modelCurve = pieces.front();
        } else {
            auto* comp = New<KxigesCOMPOSITEcurve>(ctx, 102);
            comp->SetPhysicallyDependent();
            for (KxigesAent* p : pieces)
                comp->members.emplace_back(p);
            cos->modelCurve = comp;
        }
    }
    if (wantParam) {
        std::vector<KxigesAent*> pieces;
        for (KxdbEDGEuse* eu : uses) {
            // A degenerate use still has an extent in parameter space, such as the domain side
            // that collapses to a pole. Its pcurve is written so that the chain closes in u and v,
            // and it is skipped only when it has none.
            if (eu->DegenerateP() && !eu->HasPcurvesP())
                continue;
            KxrPTR<KxgeomBSPLcrv> p = eu->JoinedPcurve();
            if (!p)
                continue;
            if (swapUV) {
                // The exchange and the reversal are done on a copy, as the joined pcurve may be
                // one the model itself holds. SwapXY follows the exchanged surface, Reverse the
                // backward order of the uses.
                p = KxMakeRef<KxgeomBSPLcrv>(*p);
                p->SwapXY();
                p->Reverse();
            }
            KxigesBSPLcrv* piece = MakeBsplCrv(ctx, p, uses.size() == 1 && eu->PcurveCount() == 1);
            piece->SetPhysicallyDependent();
            // Use flag 5 marks geometry in a surface's parameter space, so that a reader does not
            // show these curves as curves in the model; the composite holding them gets it too.
            piece->SetUseFlag(5);
            pieces.push_back(piece);
        }
        if (pieces.size() == 1) {
            cos->paramCurve = pieces.front();
        } else if (!pieces.empty()) {
            auto* comp = New<KxigesCOMPOSITEcurve>(ctx, 102);
            comp->SetPhysicallyDependent();
            comp->SetUseFlag(5);
            for (KxigesAent* p : pieces)
                comp->members.emplace_back(p);
            cos->paramCurve = comp;
        }
    }
    // When a parameter-space curve was made under option 2 it is the only description, so it is
    // preferred (1); otherwise both exist and neither is (3).
    if (cos->paramCurve)
        cos->preference = st.trimCurves == 2 ? 1 : 3;
    return cos;
}

// One 144 for a face of a body.
KxigesTRIMMEDparametricSURFACE* MakeTrimmedSurface(KxigesMODEL& ctx, KxdbFACE& face, const KxdbBODY& body,
                                                   Kxcolor* color, const std::u16string* name)
{
    auto* ts = New<KxigesTRIMMEDparametricSURFACE>(ctx, 144);
    InitFromDb(*ts, ctx, face, nullptr, color, name);
    // Level 0 after InitFromDb means no level was found, so the face's layers are used, or the
    // body's when the face has none. Layers of the face itself win in either case.
    if (ts->level == 0)
        ts->level = LevelOf(ctx, face.Layers().empty() ? body.Layers() : face.Layers());
    else if (!face.Layers().empty())
        ts->level = LevelOf(ctx, face.Layers());
    ts->SetBlank(face.BlankedP(nullptr));
    // A 144 has no orientation of its own: a reversed face is written on its surface with u and
    // v exchanged, whose normal is the face's.
    const bool swapUV = face.reversed != 0;
    KxgeomBSPLsrf* own = face.GetSurface();
    KxrPTR<KxgeomBSPLsrf> swapped;
    if (swapUV) {
        // The exchange is made on a copy, as the model's surface must not change. swapped holds
        // that copy until MakeBsplSrf has taken its own reference to it.
        swapped = KxMakeRef<KxgeomBSPLsrf>(*own);
        swapped->SwapUV(false);
        own = swapped.get();
    }
    KxigesBSPLsrf* srf = MakeBsplSrf(ctx, own);
    srf->SetPhysicallyDependent();
    ts->surface = srf;
    const std::vector<KxdbLOOP*> loops = KxFaceLoops(face);
    // A front loop made only of seams, as on a whole sphere, is just the border of the surface's
    // domain. It is left out and n1 is not set to 1, by which a 144 says that its outer boundary
    // is the domain's.
    if (!loops.empty() && !AllSeamEdgesP(*loops.front())) {
        ts->n1 = 1;
        ts->outer = MakeCurveOnSurface(ctx, *loops.front(), srf, face.bad != 0, swapUV);
    }
    for (size_t i = 1; i < loops.size(); ++i) {
        // A further loop of seams only bounds no hole. It is dropped only when its partner links
        // are sound, because the seam test relies on them.
        if (loops[i]->PartnersOkP() && AllSeamEdgesP(*loops[i]))
            continue;
        ts->inner.push_back(MakeCurveOnSurface(ctx, *loops[i], srf, face.bad != 0, swapUV));
    }
    return ts;
}

void WriteBodyFaces(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbBODY& body, const KxdrawPATH* path)
{
    // Writes an open body, or any body when solids are off, as separate 144 faces. The faces keep
    // no topology between them; the body itself appears only through the optional colour group.
    KxigesWRITEstate& st = State(ctx);
    KxprogSINK& meter = ctx.io.progress;
    Kxcolor* bodyColor = PathColor(body, path);
    Kxcolor* none = KxGetColorTable().DefaultEntityColor();
    const std::vector<KxdbSHELL*> shells = KxBodyShells(body);
    // A body of one shell with one face hands its name to that face, as there is no other entity
    // to carry it.
    const bool single = shells.size() == 1 && shells.front()->Faces().Length() == 1;
    const std::u16string bodyName = body.FullName();
    // A body's own colour that some face of its own colour hides goes on a group of its faces
    // (402 form 7), as other systems write a body's faces.
    bool grouped = false;
    if (!path && bodyColor && bodyColor != none)
        for (KxdbSHELL* shell : shells)
            for (KxdbFACE* face : KxShellFaces(*shell))
                grouped = grouped ||
                          (face->OwnColor() && face->OwnColor() != none && face->OwnColor() != bodyColor);
    std::vector<KxigesAent*> faces;
    for (KxdbSHELL* shell : shells) {
        for (KxdbFACE* face : KxShellFaces(*shell)) {
            // Counted before the skip below, so that faces left out still move the progress on.
            meter.AddProgress(1.0);
            if (face->Loops().Length() == 0 || !face->GetSurface())
                continue;
            // The faces built so far are written out before the next one is made, so only one face
            // is in memory at a time. Not done with a group, whose 402 refers to all the faces
            // afterwards.
            if (st.writeByFace && st.writer && !grouped)
                st.writer->WriteBuilt();
            // A face with no colour of its own, or with the default one, takes the body's.
            Kxcolor* c = face->GetColor();
            if (!c || c == none)
                c = bodyColor;
            KxigesTRIMMEDparametricSURFACE* ts =
                MakeTrimmedSurface(ctx, *face, body, c, single ? &bodyName : nullptr);
            // Blanking is only added here: a face blanked by itself stays blanked in a visible
            // body.
            if (body.BlankedP(path))
                ts->SetBlank(true);
            Link(ctx, face, ts, true);
            ++st.faces;
            if (grouped)
                faces.push_back(ts);
            // Written face by face, nothing refers to the face again (and it is let go).
            if (!st.writeByFace)
                out.push_back(ts);
        }
    }
    if (faces.empty())
        return;
    auto* group = New<KxigesASSOCIATIVITYinstance>(ctx, 402, 7);
    InitFromDb(*group, ctx, body, nullptr, bodyColor);
    group->SetBlank(body.BlankedP(path));
    for (KxigesAent* f : faces) {
        f->MakeLogicallyDependent();
        group->members.push_back(f);
    }
    // New registered the group before InitFromDb made a name property or colour for it; moving it
    // puts it behind everything it refers to.
    ctx.MoveToEnd(group);
}

// ---- solids

class MSBObuild
{
  public:
    // One builder serves one body: the vertex and edge lists and their indexes are members filled
    // by Build and read by Loop, so a second body needs a new builder.
    MSBObuild(KxigesMODEL& c, KxdbBODY& b, const KxdrawPATH* p) : ctx(c), body(b), path(p) {}
    KxigesMSBO* Build(Kxcolor* color);

  private:
    KxigesSHELL* Shell(KxdbSHELL& shell);
    KxigesFACE* Face(KxdbFACE& face, Kxcolor* color);
    KxigesLOOP* Loop(KxdbLOOP& loop, bool against);

    KxigesMODEL& ctx;
    KxdbBODY& body;
    const KxdrawPATH* path;
    KxigesVERTEXlst* vertexList = nullptr;
    KxigesEDGElst* edgeList = nullptr;
    // Both indexes count from 0; the IGES records refer to list entries from 1, so 1 is added
    // wherever an index is stored.
    std::unordered_map<const KxdbVERTEX*, int> vertexIndex;
    std::unordered_map<const KxdbEDGE*, int> edgeIndex;
    bool faceAgainst = false; // the last face's analytic surface runs against the face's surface
};

KxigesMSBO* MSBObuild::Build(Kxcolor* color)
{
    // The vertex and edge lists are completed before any shell is built, because Loop looks edges
    // up by index: an edge missing from the map would silently come out as entry 1.
    KxigesWRITEstate& st = State(ctx);
    auto* msbo = New<KxigesMSBO>(ctx, 186);
    InitFromDb(*msbo, ctx, body, nullptr, color);
    vertexList = New<KxigesVERTEXlst>(ctx, 502, 1);
    vertexList->SetPhysicallyDependent();
    vertexList->label = "VtxTbl";
    edgeList = New<KxigesEDGElst>(ctx, 504, 1);
    edgeList->SetPhysicallyDependent();
    edgeList->SetStatusPair(0, 1);
    edgeList->label = "EdgeTbl";
    // Vertices and edges in the order a walk over the shells, faces, loops and edge uses meets
    // them; the vertex list is written in the reverse of that order.
    std::vector<const KxdbVERTEX*> walkVertices;
    std::vector<KxdbEDGE*> walkEdges;
    std::unordered_set<const KxdbVERTEX*> seenV;
    std::unordered_set<const KxdbEDGE*> seenE;
    const std::vector<KxdbSHELL*> shells = KxBodyShells(body);
    for (KxdbSHELL* shell : shells)
        for (KxdbFACE* face : KxShellFaces(*shell))
            for (KxdbLOOP* loop : KxFaceLoops(*face))
                for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                    // The same uses are skipped here as in Loop, so each edge Loop refers to has
                    // been listed. Faces without a surface are walked as well, though Shell leaves
                    // them out.
                    KxdbEDGE* edge = eu->DegenerateP() ? nullptr : eu->GetEdge();
                    if (!edge)
                        continue;
                    KxdbVERTEX* first = eu->Sense() == 1 ? edge->EndVtx() : edge->StartVtx();
                    KxdbVERTEX* second = eu->Sense() == 1 ? edge->StartVtx() : edge->EndVtx();
                    // An edge shared by two faces is met twice, and insert reports true only the
                    // first time, so each vertex and edge is listed once however many faces use
                    // it.
                    for (KxdbVERTEX* v : {first, second})
                        if (v && seenV.insert(v).second)
                            walkVertices.push_back(v);
                    if (seenE.insert(edge).second)
                        walkEdges.push_back(edge);
                }
    const int nv = static_cast<int>(walkVertices.size());
    for (int i = 0; i < nv; ++i) {
        // With four vertices, entry 0 is the one met last, walkVertices[3], and entry 3 the one
        // met first.
        const KxdbVERTEX* v = walkVertices[static_cast<size_t>(nv - 1 - i)];
        vertexIndex[v] = i;
        vertexList->vertices.insert(vertexList->vertices.end(), v->Point(), v->Point() + 3);
    }
    for (KxdbEDGE* edge : walkEdges) {
        edgeIndex[edge] = static_cast<int>(edgeList->edges.size());
        KxigesEDGElst::Edge rec;
        KxrPTR<KxgeomBSPLcrv> crv(edge->Crv());
        // The curve keeps its edge's own direction; which way a loop runs along it is said by the
        // orientation flag in the 508 instead.
        KxigesAent* c = MakeCurve(ctx, crv, !st.splines, edge->StartVtx() == edge->EndVtx());
        c->SetPhysicallyDependent();
        rec.curve = c;
        rec.startList = rec.endList = vertexList;
        rec.startIndex = vertexIndex[edge->StartVtx()] + 1;
        rec.endIndex = vertexIndex[edge->EndVtx()] + 1;
        edgeList->edges.push_back(rec);
    }
    msbo->SetBlank(body.BlankedP(path));
    for (size_t i = 0; i < shells.size(); ++i) {
        KxigesSHELL* s = Shell(*shells[i]);
        // The first shell is the outer one and each later shell a void. Face directions are
        // settled in Shell, so every shell is listed as agreeing with its own orientation.
        if (i == 0) {
            msbo->shell = s;
            msbo->orientation = true;
        } else {
            msbo->voids.push_back(s);
            msbo->voidOrientations.push_back(true);
        }
    }
    ++st.solids186;
    return msbo;
}

KxigesSHELL* MSBObuild::Shell(KxdbSHELL& shell)
{
    KxigesWRITEstate& st = State(ctx);
    auto* s = New<KxigesSHELL>(ctx, 514, 1);
    InitFromDb(*s, ctx, shell, nullptr, shell.GetColor());
    s->SetPhysicallyDependent();
    for (KxdbFACE* face : KxShellFaces(shell)) {
        ctx.io.progress.AddProgress(1.0);
        if (!face->GetSurface()) {
            // The solid cannot be written closed: say so, naming it, rather than leave a hole.
            const std::u16string what = u"a face without a surface was left out of a closed shell";
            ctx.io.messages.PutWarningTag()
                .PutText(u"IGES: " + what + u" (" + body.FullName() + u")")
                .EndLine();
            st.passedOver.Check(body.FullName(), what);
            continue;
        }
        Kxcolor* c = face->GetColor();
        KxigesFACE* f = Face(*face, c);
        s->faces.push_back(f);
        // The flag says whether the face's normal agrees with the surface written. An unreversed
        // face whose analytic surface runs against it gives false; a reversed one on such a
        // surface gives true. faceAgainst is set by the Face call above, so this has to follow it.
        s->orientations.push_back((face->reversed == 0) != faceAgainst);
        Link(ctx, face, f, true);
        ++st.faces;
    }
    return s;
}

KxigesFACE* MSBObuild::Face(KxdbFACE& face, Kxcolor* color)
{
    KxigesWRITEstate& st = State(ctx);
    auto* f = New<KxigesFACE>(ctx, 510, 1);
    InitFromDb(*f, ctx, face, nullptr, color);
    // The face's own layers decide its level here; unlike a 144, it does not fall back to the
    // body's.
    f->level = LevelOf(ctx, face.Layers());
    f->SetPhysicallyDependent();
    f->SetBlank(face.BlankedP(nullptr));
    bool against = false;
    // With splines asked for, the analytic forms are not tried and every face gets a 128; against
    // then stays false.
    KxigesAent* srf = st.splines ? nullptr : MakeAnalySrf(ctx, *face.GetSurface(), against);
    // The shell lists the face with the analytic surface's normal, not the B-spline's.
    faceAgainst = against;
    if (!srf) {
        srf = MakeBsplSrf(ctx, face.GetSurface());
        srf->SetPhysicallyDependent();
    }
    f->surface = srf;
    f->outerFirst = true;
    // A loop runs round its face's surface as that surface's normal sees it; the reader turns the
    // face over with its loops where the shell lists it against its surface.
    for (KxdbLOOP* loop : KxFaceLoops(face))
        f->loops.push_back(Loop(*loop, against));
    return f;
}

// against: the loop is written against its ring, as the face's analytic surface sees it.
KxigesLOOP* MSBObuild::Loop(KxdbLOOP& loop, bool against)
{
    auto* l = New<KxigesLOOP>(ctx, 508, 1);
    InitFromDb(*l, ctx, loop, nullptr, loop.GetColor());
    l->SetPhysicallyDependent();
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (eu->DegenerateP() || !eu->GetEdge())
            continue;
        KxigesLOOP::Edge rec;
        rec.kind = 0;
        rec.list = edgeList;
        rec.index = edgeIndex[eu->GetEdge()] + 1;
        // A use of sense 0 runs along its edge, which is true unless the loop is written against
        // its ring.
        rec.orientation = (eu->Sense() == 0) != against;
        l->edges.push_back(rec);
    }
    // Turning a loop round takes both steps, flipped flags and reversed order: a+, b+, c- becomes
    // c+, b-, a-. With only one of them the edges would no longer join end to end.
    if (against)
        std::reverse(l->edges.begin(), l->edges.end());
    return l;
}

// ---- the model classes

void WritePoint(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPpt& pt, const KxdrawPATH* path)
{
    auto* e = New<KxigesPOINT>(ctx, 116);
    InitFromDb(*e, ctx, pt, nullptr, PathColor(pt, path));
    std::copy(pt.Pt(), pt.Pt() + 3, e->p);
    e->SetBlank(pt.BlankedP(path));
    Link(ctx, &pt, e, true);
    ++State(ctx).points;
    out.push_back(e);
}

void WriteFreeCurve(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPbsplCRV& c,
                    const KxdrawPATH* path)
{
    if (!c.Crv())
        return;
    KxigesWRITEstate& st = State(ctx);
    KxigesAent* e = MakeCurve(ctx, KxrPTR<KxgeomBSPLcrv>(c.Crv()), !st.splines, true);
    // No matrix is passed, so when the curve was recognised as an arc, the 124 that places it
    // stays as MakeArc set it.
    InitFromDb(*e, ctx, c, nullptr, PathColor(c, path));
    e->SetLineFont(c.LineFont());
    e->SetBlank(c.BlankedP(path));
    Link(ctx, &c, e, true);
    ++st.curves;
    out.push_back(e);
}

void WriteComposite(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbCOMPOSITE& c, const KxdrawPATH* path)
{
    std::vector<KxdbBSPLcrv*> members;
    // Members without a curve are dropped before anything is made, so an empty composite leaves no
    // 102 behind.
    for (int32_t i = 0; i < c.MemberCount(); ++i)
        if (KxdbBSPLcrv* m = c.Member(i); m && m->Crv())
            members.push_back(m);
    if (members.empty())
        return;
    auto* comp = New<KxigesCOMPOSITEcurve>(ctx, 102);
    InitFromDb(*comp, ctx, c, nullptr, PathColor(c, path));
    comp->SetLineFont(c.LineFont());
    // Use flag 1 marks annotation, which sets a curve of a drawing apart from model geometry.
    if (c.DrawingEntP())
        comp->SetUseFlag(1);
    comp->SetBlank(c.BlankedP(path));
    for (KxdbBSPLcrv* m : members) {
        KxigesAent* e = MakeCurve(ctx, KxrPTR<KxgeomBSPLcrv>(m->Crv()), true, members.size() == 1);
        InitFromDb(*e, ctx, *m, nullptr, m->GetColor());
        e->SetPhysicallyDependent();
        comp->members.emplace_back(e);
        // The members go into the result as well as the 102, ahead of it, so a caller that lists
        // what was made sees both.
        out.push_back(e);
    }
    Link(ctx, &c, comp, true);
    ++State(ctx).curves;
    out.push_back(comp);
}

void WriteFreeSurface(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPbsplSRF& s,
                      const KxdrawPATH* path)
{
    ctx.io.progress.AddProgress(1.0);
    if (!s.Srf())
        return;
    KxigesBSPLsrf* e = MakeBsplSrf(ctx, s.Srf());
    InitFromDb(*e, ctx, s, nullptr, PathColor(s, path));
    e->SetBlank(s.BlankedP(path));
    Link(ctx, &s, e, true);
    ++State(ctx).surfaces;
    out.push_back(e);
}

void WriteBody(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbBODY& body, const KxdrawPATH* path)
{
    KxigesWRITEstate& st = State(ctx);
    ++st.bodies;
    // Only a closed body can be a 186, which is bounded by closed shells; open bodies are written
    // as trimmed faces even with solids on.
    if (st.solids && body.BodyKind() == KxdbSHELL::kClosed) {
        MSBObuild build(ctx, body, path);
        KxigesMSBO* m = build.Build(PathColor(body, path));
        Link(ctx, &body, m, true);
        out.push_back(m);
        return;
    }
    WriteBodyFaces(out, ctx, body, path);
}

// A polygon mesh as bounded planes (108), one a facet, each bounded by a composite curve of lines
// through its corners and lying in the plane they span. The facets are taken welded at exactly
// coinciding corners: facets without area (corners that coincide or lie on one line) bound no
// plane and are left out, named in a warning.
void WritePolygon(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbPOLYGON& mesh, const KxdrawPATH* path)
{
    KxigesWRITEstate& st = State(ctx);
    Kxcolor* color = PathColor(mesh, path);
    // A stand-alone entity, not registered in the context, on which the mesh colour is worked out
    // once. The planes copy the result, so a mesh of thousands of facets searches the palette once
    // and shares one colour definition.
    KxigesAent colorHolder(0);
    bool first = true;
    KxidxFACETS welded;
    int32_t dropped = 0;
    // The result may refer to welded, which therefore has to live as long as the loop below.
    const KxidxFACETS& facets = KxMeshFacetsToWrite(mesh, welded, dropped);
    KxidxWALK walk;
    for (int32_t pos; (pos = facets.NextFacet(walk)) >= 0;) {
        int32_t c[4];
        double normal[3];
        const int n = KxMeshFacetCorners(facets, pos, c, normal);
        if (n == 0) {
            ++dropped;
            continue;
        }
        const double* corner[4];
        for (int k = 0; k < n; ++k)
            corner[k] = facets.PointAt(c[k]);
        auto* plane = New<KxigesPLANE>(ctx, 108, 1);
        if (first) {
            colorHolder.ctx = &ctx;
            SetColor(colorHolder, ctx, color);
            first = false;
        }
        plane->color = colorHolder.color;
        plane->colorDef = colorHolder.colorDef;
        plane->SetBlank(mesh.BlankedP(path));
        std::copy(normal, normal + 3, plane->coef);
        // The plane is ax + by + cz = d, with d the normal times any corner: normal (0, 0, 1)
        // through (2, 3, 5) gives d = 5.
        plane->coef[3] = normal[0] * corner[0][0] + normal[1] * corner[0][1] + normal[2] * corner[0][2];
        auto* comp = New<KxigesCOMPOSITEcurve>(ctx, 102);
        comp->SetPhysicallyDependent();
        for (int i = 0; i < n; ++i) {
            KxigesLINE* l = MakeLine(ctx, corner[i], corner[(i + 1) % n]);
            l->SetPhysicallyDependent();
            comp->members.emplace_back(l);
        }
        plane->boundary = comp;
        std::copy(corner[0], corner[0] + 3, plane->symbolPt);
        out.push_back(plane);
    }
    // Facets lost in welding and those without a normal are counted together, so a mesh gives at
    // most one warning. It also goes into passedOver, from which KxIgesWriteFile adds it to the
    // result.
    if (dropped > 0) {
        ctx.io.messages.PutWarningTag()
            .PutText(u"IGES: facets without area were left out (" + mesh.FullName() + u")")
            .EndLine();
        st.passedOver.Check(mesh.FullName(), u"facets without area were left out");
    }
    ++st.meshes;
}

void WriteInstance(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbINSTANCE& inst,
                   const KxdrawPATH* path)
{
    KxigesWRITEstate& st = State(ctx);
    // An instance already written, for example by way of a group, is handed back rather than
    // placed a second time.
    if (auto it = st.links.find(&inst); it != st.links.end()) {
        out.push_back(it->second);
        return;
    }
    KxdbINSTgroup* group = inst.Group();
    if (!group)
        return;
    // The path is extended by this instance, so that the members' colours and blanking are looked
    // up as seen through it. The caller's path is left as it was.
    KxdrawPATH extended(path);
    extended.Push(&inst);
    KxigesSUBFIGUREdefinition* def = nullptr;
    // All instances of a group share one 308. It is built when the first of them is met, and later
    // instances add only a 408.
    if (auto it = st.links.find(group); it != st.links.end()) {
        def = static_cast<KxigesSUBFIGUREdefinition*>(it->second);
    } else {
        std::vector<KxigesAent*> members;
        auto* d = New<KxigesSUBFIGUREdefinition>(ctx, 308);
        InitFromDb(*d, ctx, *group, nullptr, group->GetColor());
        d->status = 201;
        d->name = KxU16ToCodePage(group->FullName());
        for (const auto& m : group->Members())
            if (m)
                KxIgesWriteEnt(members, ctx, *m, &extended);
        if (members.empty()) {
            // When no member gives an entity, the definition is taken out again and no 408 is
            // made, as it would place nothing.
            ctx.Discard(d);
            return;
        }
        for (KxigesAent* m : members) {
            m->SetPhysicallyDependent();
            m->SetUseFlag(2);
            d->members.emplace_back(m);
        }
        // The definition follows the members it lists.
        ctx.MoveToEnd(d);
        def = d;
        Link(ctx, group, d);
    }
    auto* e = New<KxigesSUBFIGUREinstance>(ctx, 408);
    // The instance's matrix places the definition, whose members keep the coordinates of their
    // group.
    InitFromDb(*e, ctx, inst, inst.Xform(), PathColor(inst, path));
    e->definition.reset(def);
    e->s = 1.0;
    e->SetBlank(inst.BlankedP(path));
    Link(ctx, &inst, e);
    out.push_back(e);
}

void WriteLcs(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbLCS& lcs)
{
    KxdbMODEL& model = *State(ctx).model;
    double srfSize = 0;
    // The axes are drawn a tenth of the model's size long: 20 for a model of size 200. A model
    // with no size gets a tiny fixed length, so the lines still have a direction.
    double L = 0.1 * model.GetSize(srfSize);
    if (!(L > 1e-10))
        L = 0.00001;
    const KxframeREC& f = lcs.Frame();
    auto* group = New<KxigesASSOCIATIVITYinstance>(ctx, 402, 15);
    InitFromDb(*group, ctx, lcs, nullptr, lcs.GetColor());
    const double* axes[3] = {f.xAxis, f.yAxis, f.zAxis};
    for (int i = 0; i < 3; ++i) {
        double end[3];
        for (int k = 0; k < 3; ++k)
            end[k] = f.origin[k] + L * axes[i][k];
        KxigesLINE* l = MakeLine(ctx, f.origin, end);
        l->SetPhysicallyDependent();
        l->MakeLogicallyDependent();
        // The standard colours 2, 3 and 4 are red, green and blue, for the x, y and z axes.
        l->color = 2 + i;
        group->members.push_back(l);
        out.push_back(l);
    }
    ctx.MoveToEnd(group);
    out.push_back(group);
}

void WriteGroup(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbGROUP& g, const KxdrawPATH* path)
{
    KxigesWRITEstate& st = State(ctx);
    auto* group = New<KxigesASSOCIATIVITYinstance>(ctx, 402, 7);
    InitFromDb(*group, ctx, g, nullptr, PathColor(g, path));
    // Lists each entity once and marks it as belonging to the group; a member reached both by
    // itself and through its body is not repeated.
    const auto add = [group](KxigesAent* e) {
        if (e && std::find(group->members.begin(), group->members.end(), e) == group->members.end()) {
            group->members.push_back(e);
            e->MakeLogicallyDependent();
        }
    };
    const auto linkedFaces = [&st](KxdbBODY& body) {
        std::vector<KxigesAent*> r;
        for (KxdbSHELL* s : KxBodyShells(body))
            for (KxdbFACE* f : KxShellFaces(*s))
                if (auto it = st.links.find(f); it != st.links.end())
                    r.push_back(it->second);
        return r;
    };
    const auto& members = g.Members();
    // Members are taken from last to first, so the 402 lists three members as 2, 1, 0.
    for (int32_t i = members.Count() - 1; i >= 0; --i) {
        KxdbENTITY* m = members[i];
        if (!m)
            continue;
        // Whatever is linked already is referred to, not written again. Bodies are left to the
        // branch below, because without a solid they stand for their faces.
        if (auto it = st.links.find(m); it != st.links.end() && m->TypeCode() != KxdbTypeBody) {
            add(it->second);
            continue;
        }
        // A face without a link was not exported, and it is not written alone outside its body.
        if (m->TypeCode() == KxdbTypeFace)
            continue;
        if (m->TypeCode() == KxdbTypeBody) {
            auto& body = static_cast<KxdbBODY&>(*m);
            if (st.solids && body.BodyKind() == KxdbSHELL::kClosed) {
                if (!st.links.count(&body)) {
                    // The body is written now if the export has not reached it yet. The list is
                    // ignored because the entity is found through its link, which is recorded only
                    // while keepTops is on.
                    std::vector<KxigesAent*> ignored;
                    KxIgesWriteEnt(ignored, ctx, body, path);
                }
                if (auto it = st.links.find(&body); it != st.links.end())
                    add(it->second);
                continue;
            }
            std::vector<KxigesAent*> faces = linkedFaces(body);
            if (faces.empty()) {
                std::vector<KxigesAent*> ignored;
                KxIgesWriteEnt(ignored, ctx, body, path);
                faces = linkedFaces(body);
            }
            for (KxigesAent* f : faces)
                add(f);
            continue;
        }
        // Only codes from 1 to the group's belong to top entities, which the cast below needs.
        if (m->TypeCode() < 1 || m->TypeCode() > KxdbTypeGroup)
            continue;
        std::vector<KxigesAent*> made;
        KxIgesWriteEnt(made, ctx, static_cast<KxdbTOPent&>(*m), path);
        if (m->TypeCode() == KxdbTypeGroup && !made.empty())
            add(made.front());
        else
            for (KxigesAent* e : made)
                add(e);
    }
    ctx.MoveToEnd(group);
    Link(ctx, &g, group);
    out.push_back(group);
}

// ---- stored views

// The IGES entities a model entity stands for in a view: a body's faces (or its solid), else the
// entity's own; an entity not yet exported is exported here.
std::vector<KxigesAent*> ViewMembers(KxigesMODEL& ctx, KxdbTOPent& e)
{
    KxigesWRITEstate& st = State(ctx);
    std::vector<KxigesAent*> r;
    if (e.TypeCode() == KxdbTypeBody) {
        auto& body = static_cast<KxdbBODY&>(e);
        // Takes the solid if the body was written as one, and otherwise its linked faces. Called a
        // second time after an export made here, as the links exist only then.
        const auto linked = [&] {
            if (auto it = st.links.find(&body); it != st.links.end())
                r.push_back(it->second);
            for (KxdbSHELL* s : KxBodyShells(body))
                for (KxdbFACE* f : KxShellFaces(*s))
                    if (auto it = st.links.find(f); it != st.links.end())
                        r.push_back(it->second);
        };
        linked();
        if (r.empty()) {
            std::vector<KxigesAent*> made;
            KxIgesWriteEnt(made, ctx, body, nullptr);
            linked();
            if (r.empty())
                r = made;
        }
        return r;
    }
    if (auto it = st.links.find(&e); it != st.links.end()) {
        r.push_back(it->second);
        return r;
    }
    // Entities without a link of their own, such as the planes of a mesh, are found in the list
    // Remember kept for them.
    if (auto it = st.topMade.find(&e); it != st.topMade.end())
        return it->second;
    KxIgesWriteEnt(r, ctx, e, nullptr);
    return r;
}

// The view number of a view: its name read as a decimal integer, 0 when it does not start with one.
int ViewNumber(const std::u16string& name)
{
    int64_t n = 0;
    size_t i = 0;
    // Reads at most nine digits, so the value always fits an int. "12 Front" gives 12 and "Top"
    // gives 0.
    for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9' && n < 100000000; ++i)
        n = 10 * n + (name[i] - u'0');
    return i ? static_cast<int>(n) : 0;
}

// The 410 of a stored view, made once, with the IGES entities it shows; null for a view that
// shows nothing. A view that keeps a camera (a user view) shows the whole model, another its own
// members.
KxigesVIEW* MakeView(KxigesMODEL& ctx, Kxview& view,
                     std::unordered_map<KxigesAent*, std::vector<KxigesAent*>>& shownIn,
                     std::vector<KxigesAent*>& order)
{
    KxigesWRITEstate& st = State(ctx);
    if (auto it = st.links.find(&view); it != st.links.end())
        return static_cast<KxigesVIEW*>(it->second);
    std::vector<KxdbTOPent*> members;
    // A half height of 0 or more marks a view with a camera, which takes every entity of the
    // model's table.
    if (view.HalfHeight() >= 0) {
        KxdbMODEL& model = *st.model;
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i))
                members.push_back(e);
    } else {
        for (int32_t i = 0; i < view.Members().Count(); ++i)
            if (KxdbTOPent* e = view.Members()[i])
                members.push_back(e);
    }
    std::vector<KxigesAent*> shown;
    // Two members can lead to the same IGES entity, a body and a group for example, so it is
    // listed once.
    for (KxdbTOPent* e : members)
        for (KxigesAent* x : ViewMembers(ctx, *e))
            if (x && std::find(shown.begin(), shown.end(), x) == shown.end())
                shown.push_back(x);
    if (shown.empty())
        return nullptr;
    auto* v = New<KxigesVIEW>(ctx, 410, 0);
    v->label = "View";
    v->SetUseFlag(1);
    v->viewNumber = ViewNumber(view.GetName());
    v->scale = view.ScaleValue();
    const KxviewMATRIX& m = view.Matrix();
    if (!KxIdentityMatrixP(4, m.m)) {
        auto* x = New<KxigesTRANSFORMATIONmatrix>(ctx, 124);
        x->SetPhysicallyDependent();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                x->m[static_cast<size_t>(4 * r + c)] = m.At(r, c);
        v->xform.reset(x);
    }
    // Each shown entity collects the views it appears in. order records when it was first seen,
    // because the map's own order depends on pointer values and would make the file differ from
    // run to run.
    for (KxigesAent* x : shown) {
        auto [it, added] = shownIn.try_emplace(x);
        if (added)
            order.push_back(x);
        it->second.push_back(v);
    }
    Link(ctx, &view, v);
    return v;
}

// Every stored view, then every user view, as a 410; each entity's view field then names its one
// view, a views-visible associativity (402 form 3) of its several views, or none when it is seen
// in every view (a reader puts an entity without a view into all of them).
void WriteViews(KxigesMODEL& ctx, KxdbMODEL& model)
{
    std::unordered_map<KxigesAent*, std::vector<KxigesAent*>>& shownIn = State(ctx).viewShownIn;
    std::vector<KxigesAent*>& order = State(ctx).viewOrder;
    size_t views = 0;
    // Only views that gave a 410 are counted; a view that shows nothing must not keep an entity
    // from counting as seen in all of them.
    for (const auto* list : {&model.GetViews(), &model.GetUserViews()})
        for (const KxrPTR<Kxview>& v : *list)
            if (v && MakeView(ctx, *v, shownIn, order))
                ++views;
    // Entities seen in the same views share one 402. With three views, an entity in all three gets
    // no view field, one in a single view names it, and two entities both in the first and second
    // name the same 402. The lists compare equal because views are added in the order they are
    // made.
    std::map<std::vector<KxigesAent*>, KxigesASSOCIATIVITYinstance*> visible;
    for (KxigesAent* e : order) {
        const std::vector<KxigesAent*>& in = shownIn[e];
        if (in.size() == views)
            continue;
        if (in.size() == 1) {
            e->view = in.front();
            continue;
        }
        KxigesASSOCIATIVITYinstance*& group = visible[in];
        if (!group) {
            group = New<KxigesASSOCIATIVITYinstance>(ctx, 402, 3);
            group->members = in;
        }
        e->view = group;
    }
}

std::string FileDate(const KxigesCLOCK& clock)
{
    std::tm tm{};
    // A caller's clock replaces the local time, so that the same model can give the same file
    // again.
    if (clock) {
        tm = clock();
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &tm);
    }
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d.%H%M%S", &tm);
    return buf;
}

// The entity's WriteIges: its IGES entities into a list of the model's kind.
void WriteIgesHook(KxrefLIST<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPent& e, const KxdrawPATH* path)
{
    std::vector<KxigesAent*> made;
    KxIgesWriteEnt(made, ctx, e, path);
    for (KxigesAent* x : made)
        out.Append(x);
}

// The model's stored views show what was made for a top-level entity.
void Remember(KxigesMODEL& ctx, KxdbTOPent& e, const KxdrawPATH* path, const KxrefLIST<KxigesAent*>& out)
{
    KxdbMODEL& model = *State(ctx).model;
    // Only entities met directly matter to the stored views, so anything made along an instance
    // path is skipped, as is the whole record when the model has no views.
    if (path || out.EmptyP() || (!model.HasViewsP() && model.GetUserViews().empty()))
        return;
    std::vector<KxigesAent*>& made = State(ctx).topMade[&e];
    // The list is a ring, so the walk ends when it is back at the head.
    auto* n = out.Head();
    do {
        n->item->exportKept = true;
        made.push_back(n->item);
        n = n->next;
    } while (n && n != out.Head());
}

// Every top-level entity of the walk through its WriteIges; a file writer writes what was made.
void WriteTop(KxigesMODEL& ctx, KxdbTOPent& e, const KxdrawPATH* path)
{
    KxigesWRITEstate& st = State(ctx);
    KxrefLIST<KxigesAent*> out;
    // Nothing made before a top-level body's faces waits for what follows them; while nothing
    // looks the faces up again (no groups, no stored views) each is written once built.
    st.writeByFace = e.TypeCode() == KxdbTypeBody && !st.keepTops;
    e.WriteIges(out, ctx, path);
    st.writeByFace = false;
    // Remember has to come before WriteBuilt: it marks the entities as kept, and the writer would
    // otherwise be free to release those that the views still refer to.
    Remember(ctx, e, path, out);
    if (st.writer)
        st.writer->WriteBuilt();
}

// The writing context: options, global section, start section, level table.
void InitContext(KxigesMODEL& ctx, KxdbMODEL& model, const std::u16string& path, const KxigesCLOCK& clock)
{
    // The hook ties the entities' WriteIges to the writers here, so it has to be set before the
    // first entity is written.
    KxSetIgesWriteHook(&WriteIgesHook);
    ctx.exporting = std::make_unique<KxigesWRITEstate>();
    KxigesWRITEstate& st = *ctx.exporting;
    const KxtransOPTIONS& o = KxGetTransOptions();
    st.model = &model;
    st.solids = o.IgesSolidsOut != 0;
    st.splines = o.SplinesOut != 0;
    st.colorIndex = o.IgesColorIndexOut != 0;
    st.levelFunction = o.IgesLevelFunction != 0;
    st.trimCurves = o.IgesTrimCurvesOut;
    ctx.path = path;
    KxigesGLOBAL& g = ctx.global;
    g = KxigesGLOBAL{};
    g.senderProductId = "None";
    g.fileName = path;
    g.nativeSystemId = KxAppName() ? KxU16ToCodePage(*KxAppName()) : std::string();
    g.preprocessorVersion = KxGetVersionedNameA();
    g.receiverProductId = "None";
    g.SetUnit(model.Unit());
    g.fileDate = FileDate(clock);
    double srfSize = 0;
    const double size = model.GetSize(srfSize);
    // The source file's own resolution when the model came from one: a larger figure lets a reader
    // take curves near a surface's side for that side.
    const double own = model.SourceUncertainty();
    // Without a source value the resolution is the basic accuracy scaled to the model: 1e-6 and a
    // size of 200 would give 2e-4. The floor on the size keeps it above zero for an empty model.
    g.resolution = own > 0.0 ? own : KxGetTolerances().CompAcc() * std::max(size, 1e-10);
    KxgeomBOX all, srf;
    model.ComputeBoxes(all, srf);
    g.maxCoord = all.EmptyP() ? 0.0 : all.MaxAbsCoord();
    g.author = KxUserName() ? KxU16ToCodePage(*KxUserName()) : std::string("None");
    g.organisation = KxOrgName() ? KxU16ToCodePage(*KxOrgName()) : std::string("None");
    g.versionFlag = 10;
    g.draftingStandard = 3;
    KxIgesStartBanner(ctx);
    // Without layers the level table stays null, and LevelOf then gives level 0 throughout.
    if (model.HasLayersP()) {
        std::vector<Kxlayer*> layers;
        for (const auto& l : model.GetLayers())
            layers.push_back(l.get());
        st.levels = KxLayerLevelsInit(layers);
    }
}

// The level-function property of every level used, named after its layer; a level that takes
// part in level sets stands on a definition-levels property listing it and its sets.
void FinishLevels(KxigesMODEL& ctx)
{
    KxigesWRITEstate& st = State(ctx);
    if (st.levels && st.levelFunction) {
        // Levels count from 1, and a level without a property record was not used and is passed
        // over. By now all entities are built, so every level handed out is known.
        for (int32_t l = 1; l <= st.levels->HighestLevel(); ++l) {
            const KxlevelPROPERTY* rec = st.levels->Property(l);
            if (!rec)
                continue;
            auto* p = New<KxigesPROPERTY>(ctx, 406, 3);
            p->text = KxU16ToCodePage(rec->name);
            if (rec->definitionLevels) {
                auto* def = New<KxigesPROPERTY>(ctx, 406, 1);
                def->levels = rec->levels;
                p->levelProperty = def;
                p->level = -1;
            } else {
                p->level = rec->level;
            }
        }
    }
    // The links are keyed by model entities and serve only the build; after this nothing can be
    // looked up, so it has to be the last step.
    st.links.clear();
    st.levels.reset();
}

} // namespace

// ---- what the annotation export shares with the rest of the build

void KxIgesExportInit(KxigesAent& e, KxigesMODEL& ctx, const KxdbENTITY& src, Kxcolor* color)
{
    InitFromDb(e, ctx, src, nullptr, color);
}

KxigesAent* KxIgesExportBsplCrv(KxigesMODEL& ctx, KxrPTR<KxgeomBSPLcrv> crv)
{
    return MakeBsplCrv(ctx, std::move(crv), true);
}

void KxIgesExportLink(KxigesMODEL& ctx, const void* key, KxigesAent* e)
{
    // Recorded as a plain link, not a top one, so it is kept even when keepTops is off.
    Link(ctx, key, e);
}

KxigesAent* KxIgesMakeView(KxigesMODEL& ctx, Kxview& view)
{
    KxigesWRITEstate& st = State(ctx);
    // Uses the same state as WriteViews, so a view first made for a drawing is not made again, and
    // what it shows is counted with the rest.
    return MakeView(ctx, view, st.viewShownIn, st.viewOrder);
}

void KxIgesWriteEnt(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPent& e, const KxdrawPATH* path)
{
    // The type code alone decides the cast, so it has to match the entity's class. Instances,
    // groups and views come back here for their members; a type with no case adds nothing to out.
    switch (e.TypeCode()) {
    case KxdbTypePoint:
        WritePoint(out, ctx, static_cast<KxdbTOPpt&>(e), path);
        break;
    case KxdbTypeCurve:
        WriteFreeCurve(out, ctx, static_cast<KxdbTOPbsplCRV&>(e), path);
        break;
    case KxdbTypeComposite:
        WriteComposite(out, ctx, static_cast<KxdbCOMPOSITE&>(e), path);
        break;
    case KxdbTypeSurface:
        WriteFreeSurface(out, ctx, static_cast<KxdbTOPbsplSRF&>(e), path);
        break;
    case KxdbTypeBody:
        WriteBody(out, ctx, static_cast<KxdbBODY&>(e), path);
        break;
    case KxdbTypePolygon:
        WritePolygon(out, ctx, static_cast<KxdbPOLYGON&>(e), path);
        break;
    case KxdbTypeInstance:
        WriteInstance(out, ctx, static_cast<KxdbINSTANCE&>(e), path);
        break;
    case KxdbTypeLcs:
        WriteLcs(out, ctx, static_cast<KxdbLCS&>(e));
        break;
    case KxdbTypeGroup:
        WriteGroup(out, ctx, static_cast<KxdbGROUP&>(e), path);
        break;
    case KxdbTypeNoteSym:
    case KxdbTypeMarkup:
    case KxdbTypeDimension:
    case KxdbTypeWitnessLine:
    case KxdbTypeLeader:
    case KxdbTypeSection:
        KxIgesWriteAnnotation(out, ctx, e, path);
        break;
    case KxdbTypeDrawing:
        KxIgesWriteDrawing(out, ctx, static_cast<KxdbDRAWING&>(e), path);
        break;
    default:
        break;
    }
}

namespace
{

// The top-level entities of the model (picks null) or of a selection, then the stored views and
// the levels, into a context InitContext made.
void BuildTops(KxigesMODEL& ctx, KxdbMODEL& model, const std::vector<KxpickedENT>* picks)
{
    // A selection is written as picked, each entity with its own path, and the stored views are
    // left out.
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                WriteTop(ctx, *p.entity, p.path);
        FinishLevels(ctx);
        return;
    }
    // Faces are the unit of progress; the floor of 1 keeps the total from being zero in a model
    // without any.
    ctx.io.progress.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    for (const auto& lcs : model.GetLcsList())
        if (lcs)
            WriteTop(ctx, *lcs, nullptr);
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i))
            WriteTop(ctx, *e, nullptr);
    for (const auto& d : model.GetDrawings())
        if (d)
            WriteTop(ctx, *d, nullptr);
    // Groups follow the entities they collect, so most members are found through their links
    // instead of being exported from inside the group.
    if (model.HasGroupsP())
        for (const auto& g : model.GetGroups())
            if (g)
                WriteTop(ctx, *g, nullptr);
    WriteViews(ctx, model);
    FinishLevels(ctx);
}

} // namespace

void KxIgesBuildModel(KxigesMODEL& ctx, KxdbMODEL& model, const std::u16string& path,
                      const KxigesCLOCK& clock)
{
    // No file writer is set here, so nothing is written out on the way and the whole result stays
    // in ctx for the caller.
    InitContext(ctx, model, path, clock);
    BuildTops(ctx, model, nullptr);
}

void KxIgesBuildSelection(KxigesMODEL& ctx, const std::vector<KxpickedENT>& picks, KxdbMODEL& model,
                          const std::u16string& path, const KxigesCLOCK& clock)
{
    InitContext(ctx, model, path, clock);
    BuildTops(ctx, model, &picks);
}

KxioRESULT KxIgesWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, bool summary, const KxigesCLOCK& clock)
{
    // Declared outside the writing step because the failure, the summary and the notes on omitted
    // geometry are read from it once the file is closed.
    KxigesMODEL ctx(io);
    // The file is written while the model is built: the start and global sections first, then
    // each top-level entity's IGES entities as they are made.
    const auto write = [&](std::ostream& out) {
        InitContext(ctx, model, path, clock);
        KxigesWRITEstate& st = State(ctx);
        // Has to be settled before the first entity is built, since Link drops top links while it
        // is off.
        st.keepTops = model.HasGroupsP() || model.HasViewsP() || !model.GetUserViews().empty();
        return KxIgesWriteGuarded(ctx, [&] {
            KxigesFILEwriter writer(ctx, out, true);
            // The writer lives only inside this block, so the state points to it just while the
            // entities are built.
            st.writer = &writer;
            BuildTops(ctx, model, picks);
            st.writer = nullptr;
            ctx.io.progress.EndPhase();
            writer.Finish();
            // The count is copied out because the writer ends with this block.
            st.written = writer.Written();
        });
    };
    KxioRESULT written = KxWriteOutputFile(path, [&](std::ostream& out) {
        // Status 5 is a failure the writer has reported itself.
        const int status = write(out);
        KxioRESULT r = KxOutcome(status == 0, status == 5 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
        r.failure = ctx.writeFailure;
        return r;
    });
    if (!written.OkP())
        return written;
    if (summary)
        KxIgesCountWritten(ctx);
    // What had to be left out goes into the result too, so a file that was written can still
    // report the parts missing from it.
    if (ctx.exporting)
        for (KxioCHECK& item : ctx.exporting->passedOver.checks)
            written.Check(std::move(item.where), std::move(item.what));
    return written;
}
