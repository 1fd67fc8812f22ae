// IGES drafting entities into model annotations: notes, labels, flag notes and symbols become
// notes and symbols, a lone leader a free leader, copious-data witness, centre and section lines
// their model lines, the six dimensions their model dimensions, and drawings drawing sheets.
//
// Every conversion starts with the conversion guard, names the new entity by the import's
// naming rule, applies the entity's own matrix to the whole annotation (the leader and the
// copious lines put it into their record instead) and ends with the common finishing step.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "translators/iges/KxigesANNOT.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesSTRUCT.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"

namespace
{

// An empty name becomes null. The pointer aims into the string passed in, so it holds only while
// that string lives; a temporary made inside the constructor call lasts until that call has
// finished.
const char16_t* NameArg(const std::u16string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The unit vector from a to b and the distance.
double UnitFrom(const double* a, const double* b, double* u)
{
    // Points that coincide leave u at zero and return 0. A zero u gives a dot product of 0 with
    // everything, so direction tests near 1 or -1 simply fail for it.
    for (int k = 0; k < 3; ++k)
        u[k] = b[k] - a[k];
    const double len = std::sqrt(Dot(u, u));
    if (len > 0.0)
        for (int k = 0; k < 3; ++k)
            u[k] /= len;
    return len;
}

// The usable tuples of copious data: the count the file gave, never more than the data read.
int CopiousCount(const KxigesCOPIOUSdata& c)
{
    // The file's count is not trusted beyond the values held: a count of 10 with 12 values in
    // triples gives 4, and a negative count gives 0.
    const size_t size = static_cast<size_t>(c.TupleSize());
    return static_cast<int>(std::clamp<int64_t>(c.n, 0, static_cast<int64_t>(c.data.size() / size)));
}

// The common end of an annotation: the entity's own matrix over the whole annotation (unless
// a record took it), the pending name, the finishing step.
void FinishAnnot(KxigesAent& src, KxdbTOPent* e, KxdbMODEL& model, bool addToViews, KxpendingNAMES& names,
                 const std::u16string& wanted, bool ownMatrix = true)
{
    KxviewMATRIX m;
    // Records that already carry the matrix as their placement pass ownMatrix false; transforming
    // them here as well would move them twice.
    if (ownMatrix && KxIgesXformMatrix(src, m))
        e->Transform(m);
    // The name asked for in the file is noted here, while the entity itself was created under a
    // free name that may differ from it.
    KxIgesNoteName(names, wanted, *e);
    src.FinishDbEnt(e, model, addToViews);
}

// A model curve of an IGES curve (its own matrix applied), counted into curves; false when the
// entity gives none.
bool AppendCurve(KxigesAent* g, KxcrvARRAY& curves)
{
    // The CrvP test has to come before the cast to KxigesAcrv below, which is unchecked.
    if (!g || !g->CrvP() || !KxIgesAnnotUsableP(g))
        return false;
    KxrPTR<KxgeomBSPLcrv> crv = static_cast<KxigesAcrv*>(g)->GetBsplCrv(false, true, nullptr, false);
    if (!crv)
        return false;
    // To3D changes a curve in place, so the annotation gets its own copy and the curve handed out
    // by the IGES entity stays as it was.
    auto copy = KxMakeRef<KxgeomBSPLcrv>(*crv);
    if (copy->Dim() == 2)
        copy->To3D();
    curves.AppendRef(copy.get());
    return true;
}

// A missing, unusable or differently typed note adds no text, and the parent annotation is still
// made. With xform true the note's own matrix is applied here, because the parent's finishing step
// knows only the parent's matrix.
void NoteTexts(KxigesAent* note, KxbasicARRAY<KxtextBLOCK>& texts, bool xform)
{
    if (note && note->type == 212 && KxIgesAnnotUsableP(note))
        static_cast<KxigesGENERALnote*>(note)->ToTextBlocks(texts, xform);
}

// Appends one record for each usable leader in list order. Entries that are null, not of type 214
// or not usable are passed over without a warning, so the result can be shorter than the list.
void LeaderRecs(const std::vector<KxigesAent*>& leaders, KxbasicARRAY<KxleaderREC>& out)
{
    for (KxigesAent* l : leaders)
        if (l && l->type == 214 && KxIgesAnnotUsableP(l)) {
            KxleaderREC rec;
            static_cast<KxigesLEADER*>(l)->ToLeaderRec(rec);
            out.Append(std::move(rec));
        }
}

} // namespace

bool KxIgesAnnotUsableP(const KxigesAent* e)
{
    // The type comparison rejects placeholder entries, whose type lies at or above the mark.
    // Parents call this on their children before casting them to a concrete class.
    return e && e->type < kIgesPlaceholderMark && e->readOk && !e->UnsupportedFormP();
}

// ---------------------------------------------------------------------------------------
// Records

void KxigesGENERALnote::ToTextBlocks(KxbasicARRAY<KxtextBLOCK>& out, bool xform) const
{
    // A note that was not read whole leaves out untouched, so the caller sees no texts from it.
    if (!readOk)
        return;
    out.SetGrowStep(std::max<int32_t>(static_cast<int32_t>(texts.size()), 1));
    KxviewMATRIX m;
    const bool moved = xform && KxIgesXformMatrix(*this, m);
    for (const KxigesTEXTrec& r : texts) {
        // The record holds the block as read: start point, unit axes, model font, the decoded
        // text (pair text of 3001 already in font 8), sized by its box.
        KxtextBLOCK b = r.block;
        if (moved)
            b.Transform(m);
        out.Append(b);
    }
}

KxarrowREC KxigesLEADER::Arrow() const
{
    KxarrowREC a;
    // A form outside 1 to 12 falls back to 1, so form 0 or 13 still yields an arrowhead of the
    // leader's own size.
    a.form = form >= 1 && form <= 12 ? form : 1;
    a.height = arrowHeight;
    a.width = arrowWidth;
    return a;
}

// Builds the point list from the arrowhead and the tail, first looking for a fold to decide
// whether the arrowhead is stored as the first or the second point. flags[0] and flags[1] tell
// which of the two carries the arrow.
void KxigesLEADER::ToLeaderRec(KxleaderREC& rec) const
{
    // The line style is taken before the empty-tail return, so a leader without segments still has
    // its font and weight, with both arrow flags off.
    GetLineStyle(rec.lineFont, rec.lineWeight);
    const int n = static_cast<int>(tail.size() / 3);
    if (n <= 0) {
        rec.flags[0] = rec.flags[1] = 0;
        return;
    }
    // Room for the arrowhead and n tail points at three coordinates each.
    rec.points.SetGrowStep(3 * n + 3);
    rec.flags[2] = 0;
    const double h[3] = {head[0], head[1], depth};
    const auto P = [&](int i, double* p) {
        p[0] = tail[3 * static_cast<size_t>(i)];
        p[1] = tail[3 * static_cast<size_t>(i) + 1];
        p[2] = depth;
    };
    // The fold: points behind the arrowhead (or on it) are passed over; the first point after
    // them that lies ahead along the first segment folds the leader back through its arrowhead.
    double p0[3], d[3];
    P(0, p0);
    // d is the direction from the arrowhead to the first tail point. If the two coincide d is
    // zero, and no fold can be found below.
    UnitFrom(h, p0, d);
    const double tiny = KxGetTolerances().ComputationalAccuracy;
    int i = 1;
    for (; i < n; ++i) {
        double p[3], u[3];
        P(i, p);
        const double len = UnitFrom(h, p, u);
        // A dot product near -1 means the point lies opposite to d, behind the arrowhead; a point
        // closer than the tolerance counts as lying on it.
        if (len < tiny || std::abs(Dot(u, d) + 1.0) <= 0.001)
            continue;
        break;
    }
    int fold = -1, start = 0;
    // With every later point behind or on the arrowhead, only the last one is kept: head (0,0)
    // with tail (1,0), (-2,0) gives (0,0), (-2,0).
    if (n > 1 && i == n) {
        start = n - 1;
    } else if (n > 1) {
        double p[3], u[3];
        P(i, p);
        UnitFrom(h, p, u);
        // The point that stopped the search marks a fold only if it lies along d within the
        // tolerance. Any other direction is an ordinary bend, and the whole tail is kept from its
        // first point.
        if (std::abs(Dot(u, d) - 1.0) <= 0.001)
            fold = i;
    }
    double p[3];
    if (fold < 0) {
        rec.flags[0] = 1;
        rec.flags[1] = 0;
        rec.arrows[0] = Arrow();
        rec.AppendPt(h[0], h[1], h[2]);
        for (int k = start; k < n; ++k) {
            P(k, p);
            rec.AppendPt(p[0], p[1], p[2]);
        }
    } else {
        // The point before the fold comes first and the arrowhead second. Head (0,0) with tail
        // (2,0), (-3,0), (5,0) has its fold at index 2 and gives (-3,0), (0,0), (5,0), with the
        // arrow in slot 1.
        rec.flags[0] = 0;
        rec.flags[1] = 1;
        rec.arrows[1] = Arrow();
        P(fold - 1, p);
        rec.AppendPt(p[0], p[1], p[2]);
        rec.AppendPt(h[0], h[1], h[2]);
        for (int k = fold; k < n; ++k) {
            P(k, p);
            rec.AppendPt(p[0], p[1], p[2]);
        }
    }
    KxviewMATRIX m;
    // The points stay in the leader's own coordinates and the matrix goes into the placement,
    // which is why the leader's ToDb skips the matrix in the finishing step.
    if (KxIgesXformMatrix(*this, m))
        rec.placement = m;
}

// Measures the first two tail points as angles about the centre, starting from the arrowhead's
// direction, and picks the point order and flags from the side of the arrowhead on which each
// lies. Further tail points follow in file order.
void KxigesLEADER::ToArcLeader(KxdimREC& rec, const double* centre) const
{
    GetLineStyle(rec.lineFont, rec.lineWeight);
    std::copy(centre, centre + 3, rec.centre);
    const int n = static_cast<int>(tail.size() / 3);
    // The style and centre are already set at this point; an empty tail adds no points and no
    // arrow.
    if (n < 1)
        return;
    rec.points.SetGrowStep(3 * n + 3);
    const double* pts = tail.data();
    const double h[3] = {head[0], head[1], depth};
    double u[3];
    // An arrowhead on the centre has no direction, so the x axis serves as the zero angle.
    if (UnitFrom(centre, h, u) <= 0.0)
        u[0] = 1.0, u[1] = u[2] = 0.0;
    // w is u turned a quarter turn counterclockwise in x and y. With centre (0,0) and head (1,0),
    // a tail point at (0,1) is at a quarter turn and one at (0,-1) at three quarters.
    const double w[3] = {-u[1], u[0], 0.0};
    const auto angle = [&](int i) {
        const double v[3] = {pts[3 * i] - centre[0], pts[3 * i + 1] - centre[1], pts[3 * i + 2] - centre[2]};
        return KxAngleInFrame(u, w, v);
    };
    const double twoPi = 2.0 * std::numbers::pi;
    const double a0 = angle(0);
    const double a1 = n > 1 ? angle(1) : 0.0;
    const auto pt = [&](int i) { rec.AppendPt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]); };
    // The plain case: arrowhead first, then the first tail point. flags[2] is 1 when that point is
    // at most half a turn counterclockwise from the arrowhead.
    const auto single = [&] {
        rec.flags[0] = 1;
        rec.flags[1] = 0;
        rec.flags[2] = a0 <= std::numbers::pi ? 1 : 0;
        rec.flags[3] = 0;
        rec.arrows[0] = Arrow();
        rec.AppendPt(h[0], h[1], h[2]);
        pt(0);
    };
    // rest is the index of the first tail point still to be appended after the cases below. It is
    // 2 unless the second point has been neither stored nor dropped.
    int rest = 2;
    // The second point lies in the same direction as the first, so it is dropped. The test against
    // a full turn catches directions on either side of the zero angle, such as 0.0002 and 6.2830.
    if (n == 1 || std::abs(a0 - a1) < 0.001 || std::abs(std::abs(a0 - a1) - twoPi) < 0.001) {
        single();
    } else {
        // The stored order now runs from the tail point to the arrowhead, so the half-turn test is
        // the reverse of the one in the single case.
        const uint8_t g = a0 >= std::numbers::pi ? 1 : 0;
        // The second point falls back on the arrowhead's direction; the arrowhead itself stands in
        // for it, so the point is not stored again.
        if (std::abs(a1) < 0.001 || std::abs(a1 - twoPi) < 0.001) {
            rec.flags[0] = 0, rec.flags[1] = 1, rec.flags[2] = g, rec.flags[3] = 0;
            rec.arrows[1] = Arrow();
            pt(0);
            // skip
            rec.AppendPt(h[0], h[1], h[2]);
        } else if ((a0 > std::numbers::pi) == (a1 > std::numbers::pi)) {
            single();
            // Both points lie on the same side, as with angles 0.3 and 1.2. Only the first has
            // been stored, so the closing loop starts at the second.
            rest = 1;
        } else {
            // The points lie on opposite sides, as with angles 0.3 and 6.0, so the arrowhead goes
            // between them in slot 1 and flags[3] marks the part beyond it.
            rec.flags[0] = 0, rec.flags[1] = 1, rec.flags[2] = g, rec.flags[3] = 1;
            rec.arrows[1] = Arrow();
            pt(0);
            rec.AppendPt(h[0], h[1], h[2]);
            pt(1);
        }
    }
    for (int k = rest; k < n; ++k)
        pt(k);
    KxviewMATRIX m;
    if (KxIgesXformMatrix(*this, m))
        rec.placement = m;
}

void KxIgesCopiousToWitnessRec(const KxigesCOPIOUSdata& c, KxwitnessREC& rec, bool centre)
{
    // Data not read whole leaves the record untouched, without points or placement.
    if (!c.readOk)
        return;
    const int n = CopiousCount(c);
    rec.points.SetGrowStep(n > 0 ? 3 * n : std::max(c.TupleSize(), 1));
    for (int i = 0; i < n; ++i) {
        double p[3] = {0, 0, 0};
        c.Tuple(i, p);
        // Pairs carry no depth of their own, so they take zt; a centre line takes it even when its
        // tuples hold a z.
        if (centre || c.ip == 1)
            p[2] = c.zt;
        rec.AppendPt(p[0], p[1], p[2]);
    }
    KxviewMATRIX m;
    if (KxIgesXformMatrix(c, m))
        rec.placement = m;
}

// ---------------------------------------------------------------------------------------
// Notes, leaders, labels, flags and symbols

KxdbTOPent* KxigesGENERALnote::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    const std::u16string wanted = WideName();
    auto* label = new KxdbLABELandSYMBOL(&model, NameArg(KxIgesFreeName(model, wanted)));
    // The note is the annotation itself here, so its matrix is left to the finishing step; passing
    // true would apply it twice.
    ToTextBlocks(label->texts, false);
    FinishAnnot(*this, label, model, addToViews, names, wanted);
    return label;
}

KxdbTOPent* KxigesLEADER::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    const std::u16string wanted = WideName();
    auto* leader = new KxdbLINEARleader(&model, NameArg(KxIgesFreeName(model, wanted)));
    ToLeaderRec(leader->leader);
    // ToLeaderRec has already put the matrix into the record's placement, hence ownMatrix false.
    FinishAnnot(*this, leader, model, addToViews, names, wanted, false);
    return leader;
}

KxdbTOPent* KxigesGENERALlabel::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    const std::u16string wanted = WideName();
    auto* label = new KxdbLABELandSYMBOL(&model, NameArg(KxIgesFreeName(model, wanted)));
    // The note is a separate entity with its own matrix, applied to the texts here; the label's
    // matrix then moves texts and leaders together in the finishing step.
    NoteTexts(note, label->texts, true);
    LeaderRecs(leaders, label->leaders);
    FinishAnnot(*this, label, model, addToViews, names, wanted);
    return label;
}

KxdbTOPent* KxigesGENERALsymbol::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    const std::u16string wanted = WideName();
    auto* label = new KxdbLABELandSYMBOL(&model, NameArg(KxIgesFreeName(model, wanted)));
    NoteTexts(note, label->texts, true);
    for (KxigesAent* g : geometry)
        if (!AppendCurve(g, label->curves) && g && ctx)
            ctx->Warning(u"Geometry of a symbol that is not a curve is not kept", *g);
    LeaderRecs(leaders, label->leaders);
    FinishAnnot(*this, label, model, addToViews, names, wanted);
    return label;
}

KxdbTOPent* KxigesFLAGnote::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    const std::u16string wanted = WideName();
    auto* label = new KxdbLABELandSYMBOL(&model, NameArg(KxIgesFreeName(model, wanted)));
    // The texts come without the note's matrix because their origins and rotations are replaced
    // below; a matrix on the note is reported instead.
    NoteTexts(note, label->texts, false);
    // The flag places its texts itself.
    if (note && note->xform && ctx)
        ctx->Warning(u"The matrix of a flag note's own note is not kept", *note);
    const double c = std::cos(angle), s = std::sin(angle);
    // Local points turned by the flag's angle about z, then moved to its origin.
    const auto place = [&](double x, double y, double* out) {
        out[0] = origin[0] + c * x - s * y;
        out[1] = origin[1] + s * x + c * y;
        out[2] = origin[2];
    };
    KxbasicARRAY<KxtextBLOCK>& texts = label->texts;
    double h = -1.0, sum = 0.0;
    std::vector<double> steps;
    for (int32_t i = 0; i < texts.Count(); ++i) {
        texts[i].rotation = angle;
        h = std::max(h, texts[i].height);
        sum += texts[i].width;
        if (i + 1 < texts.Count()) {
            // The distances between neighbouring text starts are saved before the second loop
            // overwrites the origins they come from.
            steps.push_back(texts[i + 1].frame.origin[0] - texts[i].frame.origin[0]);
            sum += steps.back();
        }
    }
    // g is the flag's height and e the length up to the start of the point. One text 10 high and
    // 50 wide gives g 20, e 54, and its start at f 2, t 5: centred in both directions.
    const double g = 2.0 * h, e = 0.4 * h + sum;
    double f = (e - sum) / 2.0;
    const double t = (g - h) / 2.0;
    for (int32_t i = 0; i < texts.Count(); ++i) {
        place(f, t, texts[i].frame.origin);
        if (i < static_cast<int32_t>(steps.size()))
            f += steps[static_cast<size_t>(i)];
    }
    LeaderRecs(leaders, label->leaders);
    // The outline: a flag with a pointed end, closed.
    const double tip = e + (g / 2.0) / std::tan(0.6108652381980153);
    double outline[18];
    place(0, 0, outline);
    place(e, 0, outline + 3);
    place(tip, g / 2.0, outline + 6);
    place(e, g, outline + 9);
    place(0, g, outline + 12);
    // The first corner is repeated as the sixth point to close the outline.
    place(0, 0, outline + 15);
    if (KxrPTR<KxgeomBSPLcrv> crv = KxBsplPolyline(outline, 6, 3, 3))
        label->curves.AppendRef(crv.get());
    FinishAnnot(*this, label, model, addToViews, names, wanted);
    return label;
}

// ---------------------------------------------------------------------------------------
// Copious-data lines and the sectioned area

KxdbTOPent* KxIgesCopiousToWitness(KxigesCOPIOUSdata& c, KxdbMODEL& model, bool addToViews,
                                   KxpendingNAMES& names)
{
    if (!c.ConvertibleP())
        return nullptr;
    const std::u16string wanted = c.WideName();
    auto* line = new KxdbWITNESSctrline(&model, NameArg(KxIgesFreeName(model, wanted)));
    const bool centre = c.form == 20 || c.form == 21;
    line->line.firstPoint = centre ? 1 : 0;
    // The record takes the matrix as its placement, so the finishing step below is told not to
    // apply it.
    KxIgesCopiousToWitnessRec(c, line->line, centre);
    line->form = c.form;
    FinishAnnot(c, line, model, addToViews, names, wanted, false);
    return line;
}

KxdbTOPent* KxIgesCopiousToSection(KxigesCOPIOUSdata& c, KxdbMODEL& model, bool addToViews,
                                   KxpendingNAMES& names)
{
    if (!c.ConvertibleP())
        return nullptr;
    const std::u16string wanted = c.WideName();
    const int n = CopiousCount(c);
    auto* section = new KxdbEXPLICITsection(&model, NameArg(KxIgesFreeName(model, wanted)), std::max(n, 1));
    section->points.SetGrowStep(n > 0 ? 3 * n : 3);
    for (int i = 0; i < n; ++i) {
        double p[3] = {0, 0, 0};
        c.Tuple(i, p);
        // Each point gets the common depth, whatever z its tuple holds.
        p[2] = c.zt;
        KxPolyAppendPt(section->points, p);
    }
    // A form outside 31 to 38 is stored as 31.
    section->form = c.form >= 31 && c.form <= 38 ? c.form : 31;
    // Unlike the witness record, the section receives bare points without a placement, so its
    // matrix is applied by the finishing step.
    FinishAnnot(c, section, model, addToViews, names, wanted);
    return section;
}

void KxigesSECTIONEDarea::ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                                  KxpendingNAMES& names)
{
    // A blanked area is skipped unless the options ask for blanked entities; convertedP then stays
    // false.
    if (!readOk || (!KxGetTransOptions().IgesBlankedIn && BlankStatus() == 1))
        return;
    if (ctx)
        ctx->io.progress.AddProgress(1.0);
    // out may already hold entities of other conversions. Those from this index on were made here,
    // and the loop below must touch no others.
    const size_t first = out.size();
    std::vector<KxigesAent*> curves{exterior};
    curves.insert(curves.end(), islands.begin(), islands.end());
    for (KxigesAent* c : curves)
        if (c && !c->convertedP)
            c->ConvertInto(out, model, false, names);
    if (ctx)
        ctx->Warning(u"The hatching of a sectioned area is not kept; its boundary curves are", *this);
    for (size_t i = first; i < out.size(); ++i) {
        out[i]->SetColor(GetColor());
        out[i]->SetSourceTag(KxSourceIges, deNumber, 0);
        ApplyLevelsAndBlank(model, out[i]);
        if (addToViews)
            AddToViews(out[i]);
        // The list of results lets a drawing that refers to this area pick up the same entities
        // instead of converting it again.
        converted.push_back(out[i]);
    }
    convertedP = true;
}

// ---------------------------------------------------------------------------------------
// Dimensions

namespace
{

// Creates the dimension under a free name, fills its texts with the note's matrix applied, and
// hands the name from the file back through wanted for the finishing step.
template <class DIM> DIM* NewDim(KxigesAent& src, KxigesAent* note, KxdbMODEL& model, std::u16string& wanted)
{
    wanted = src.WideName();
    auto* d = new DIM(&model, nullptr, NameArg(KxIgesFreeName(model, wanted)));
    d->texts.SetGrowStep(1);
    NoteTexts(note, d->texts, true);
    return d;
}

// Null stands for a leader that is absent, of another type or not usable, so callers need no check
// before the cast.
KxigesLEADER* UsableLeader(KxigesAent* e)
{
    return e && e->type == 214 && KxIgesAnnotUsableP(e) ? static_cast<KxigesLEADER*>(e) : nullptr;
}

// Accepts copious data of any supported form; the form number itself is not compared with that of
// a witness line.
KxigesCOPIOUSdata* UsableWitness(KxigesAent* e)
{
    return e && e->type == 106 && KxIgesAnnotUsableP(e) ? static_cast<KxigesCOPIOUSdata*>(e) : nullptr;
}

template <class DIM> void WitnessLines(DIM& d, KxigesAent* w1, KxigesAent* w2)
{
    d.witnessCount = 0;
    for (KxigesAent* w : {w1, w2})
        if (KxigesCOPIOUSdata* c = UsableWitness(w))
            KxIgesCopiousToWitnessRec(*c, d.witness[d.witnessCount++], false);
}

} // namespace

KxdbTOPent* KxigesANGULARdimension::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::u16string wanted;
    auto* d = NewDim<KxdbANGULARdimension>(*this, note, model, wanted);
    // The vertex has to be set before the leaders are converted, since ToArcLeader measures its
    // angles about it.
    d->vertex[0] = vertex[0];
    d->vertex[1] = vertex[1];
    d->vertex[2] = 0.0;
    d->radius = radius;
    KxigesLEADER* first = UsableLeader(leader1);
    if (first)
        first->ToArcLeader(d->arcs[0], d->vertex);
    if (KxigesLEADER* second = UsableLeader(leader2)) {
        // The second leader moves into slot 0 when the first is unusable, and secondArc then stays
        // 0 because a single arc is held.
        d->secondArc = first ? 1 : 0;
        second->ToArcLeader(d->arcs[first ? 1 : 0], d->vertex);
    }
    WitnessLines(*d, witness1, witness2);
    FinishAnnot(*this, d, model, addToViews, names, wanted);
    return d;
}

KxdbTOPent* KxigesDIAMETERdimension::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::u16string wanted;
    auto* d = NewDim<KxdbDIAMETERdimension>(*this, note, model, wanted);
    d->centre[0] = center[0];
    d->centre[1] = center[1];
    d->centre[2] = 0.0;
    KxigesLEADER* second = UsableLeader(leader2);
    // Slots are fixed here: the second leader goes to slot 1 whether or not the first is usable.
    d->secondLeader = second ? 1 : 0;
    if (KxigesLEADER* first = UsableLeader(leader1))
        first->ToLeaderRec(d->leaders[0]);
    if (second)
        second->ToLeaderRec(d->leaders[1]);
    FinishAnnot(*this, d, model, addToViews, names, wanted);
    return d;
}

KxdbTOPent* KxigesLINEARdimension::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::u16string wanted;
    auto* d = NewDim<KxdbLINEARdimension>(*this, note, model, wanted);
    KxigesLEADER* first = UsableLeader(leader1);
    if (first)
        first->ToLeaderRec(d->leaders[0]);
    if (KxigesLEADER* second = UsableLeader(leader2)) {
        // As with the angular dimension, a lone second leader takes slot 0 and the flag stays 0.
        d->secondLeader = first ? 1 : 0;
        second->ToLeaderRec(d->leaders[first ? 1 : 0]);
    }
    WitnessLines(*d, witness1, witness2);
    FinishAnnot(*this, d, model, addToViews, names, wanted);
    return d;
}

KxdbTOPent* KxigesORDINATEdimension::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    // This check comes before the dimension is created, so leaving it out needs no clean-up.
    if (!KxIgesAnnotUsableP(first)) {
        if (ctx)
            ctx->Warning(u"An ordinate dimension without a usable witness line or leader is left out", *this);
        return nullptr;
    }
    std::u16string wanted;
    auto* d = NewDim<KxdbORDINATEdimension>(*this, note, model, wanted);
    // The first reference may be a leader or a witness line, told apart by entity type; part code
    // 2 is added for a leader and 1 for a witness line.
    if (KxigesLEADER* l = UsableLeader(first)) {
        d->AddPart(2);
        l->ToLeaderRec(d->leader);
    } else if (KxigesCOPIOUSdata* w = UsableWitness(first)) {
        d->AddPart(1);
        KxIgesCopiousToWitnessRec(*w, d->witness, false);
    }
    // The second reference counts for form 1 alone; in other forms it is ignored even if set.
    if (KxigesLEADER* l = form == 1 ? UsableLeader(second) : nullptr) {
        d->AddPart(2);
        l->ToLeaderRec(d->leader);
    }
    FinishAnnot(*this, d, model, addToViews, names, wanted);
    return d;
}

KxdbTOPent* KxigesPOINTdimension::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::u16string wanted;
    auto* d = NewDim<KxdbPOINTdimension>(*this, note, model, wanted);
    if (KxigesLEADER* l = UsableLeader(leader))
        l->ToLeaderRec(d->leader);
    d->curves.SetGrowStep(2);
    // The result is not checked: geometry that gives no curve leaves the list empty and the
    // dimension is still made.
    AppendCurve(geometry, d->curves);
    FinishAnnot(*this, d, model, addToViews, names, wanted);
    return d;
}

KxdbTOPent* KxigesRADIUSdimension::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::u16string wanted;
    auto* d = NewDim<KxdbRADIUSdimension>(*this, note, model, wanted);
    d->centre[0] = center[0];
    d->centre[1] = center[1];
    d->centre[2] = 0.0;
    if (KxigesLEADER* l = UsableLeader(leader))
        l->ToLeaderRec(d->leaders[0]);
    // A second leader is taken for form 1 alone and goes to slot 1, independent of the first.
    if (KxigesLEADER* l = form == 1 ? UsableLeader(leader2) : nullptr) {
        d->secondLeader = 1;
        l->ToLeaderRec(d->leaders[1]);
    }
    FinishAnnot(*this, d, model, addToViews, names, wanted);
    return d;
}

// ---------------------------------------------------------------------------------------
// Drawings

KxdbDRAWING* KxIgesDrawingToDb(KxigesDRAWING& d, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (!d.ConvertibleP())
        return nullptr;
    const std::u16string wanted = d.WideName();
    const std::u16string given = KxIgesFreeName(model, wanted);
    // The counts handed to the constructor are capped at 1000, but the loops below still go
    // through the whole lists. given is a named string, so the pointer from NameArg stays valid
    // past this statement.
    KxrPTR<KxdbDRAWING> drawing(new KxdbDRAWING(
        model.NameTable(), NameArg(given), static_cast<int32_t>(std::min<size_t>(d.views.size(), 1000)),
        static_cast<int32_t>(std::min<size_t>(d.annotations.size(), 1000))));
    // Views, angles and origins are matched by index, and the loop stops where one list runs out:
    // two views with four origin values place only the first, as the second needs index 4.
    for (size_t i = 0; i < d.views.size() && i < d.angles.size() && 3 * i + 1 < d.origins.size(); ++i) {
        KxigesAent* v = d.views[i];
        if (!v || v->type != 410 || !KxIgesAnnotUsableP(v))
            continue;
        if (Kxview* view = KxIgesViewToDb(static_cast<KxigesVIEW&>(*v), model))
            drawing->AddView(view, d.origins[3 * i], d.origins[3 * i + 1], d.angles[i]);
    }
    for (KxigesAent* a : d.annotations) {
        // Skips the drawing itself and other drawings, so sheets do not nest, along with views and
        // entities of type 402.
        if (!KxIgesAnnotUsableP(a) || a == &d || a->type == 404 || a->type == 402 || a->type == 410)
            continue;
        std::vector<KxdbTOPent*> made;
        // An annotation that was converted before is put on the sheet with its existing entities;
        // converting it again would duplicate them.
        if (a->convertedP)
            made = a->converted;
        else
            a->ConvertInto(made, model, false, names);
        if (made.empty())
            continue;
        if (d.ctx)
            if (KxigesSUMMARYrow* row = d.ctx->summary.Row(a->type))
                ++row->counts[2];
        for (KxdbTOPent* e : made)
            drawing->AddEnt(e);
    }
    KxIgesNoteName(names, wanted, *drawing);
    drawing->SetColor(d.GetColor());
    drawing->SetSourceTag(KxSourceIges, d.deNumber, 0);
    d.converted.push_back(drawing.get());
    d.convertedP = true;
    // The local reference ends with this function, so the model must take the drawing before the
    // plain pointer is returned.
    model.AddDrawing(drawing.get());
    return drawing.get();
}
