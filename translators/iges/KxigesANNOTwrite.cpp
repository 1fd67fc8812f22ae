// Model annotations and drawing sheets written as IGES drafting entities: notes and symbols as
// general notes, labels and symbols, free leaders as leaders, witness, centre and section lines
// as copious data, the six dimensions as their IGES dimensions, sheets as drawings.
//
// Every entity built takes its directory entry from the annotation (name, colour, level) with
// entity use 01; the main entity is independent, the notes, leaders, witness lines and curves
// it is made of are physically dependent; a blanked annotation is written blanked. The
// annotation's placement becomes the main entity's matrix. What the IGES entities cannot carry
// is named in a warning.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/Kxvec3.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "translators/iges/KxigesANNOT.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesWRITEann.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"

namespace
{

// Turns one annotation or drawing sheet at a time into linked IGES entities. KxIgesWriteAnnotation
// picks a writer by type code and hands it a KxannotOUT, which holds the target model and the
// source annotation. The writer first makes the parts through its helpers, then the main entity
// that points at them, then places it and records the link back to the annotation. Entities join
// the model as soon as they are made, so a helper must not be called for parts that will not be
// used. The main entity goes into the output list ahead of its parts, because the drawing writer
// takes the front of that list as the annotation it references.
bool IdentityP(const KxviewMATRIX& m)
{
    const double tiny = KxGetTolerances().ComputationalAccuracy;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(m.At(r, c) - (r == c ? 1.0 : 0.0)) > tiny)
                return false;
    return true;
}

// Whether c lies on the line through a and b (a or c at b counts as on it).
bool OnLineP(const double* a, const double* b, const double* c)
{
    using namespace kxvec3;
    const Vec u = Sub(Vec{a[0], a[1], a[2]}, Vec{b[0], b[1], b[2]});
    const Vec v = Sub(Vec{c[0], c[1], c[2]}, Vec{b[0], b[1], b[2]});
    return Len(Cross(u, v)) <= 1e-9 * Len(u) * Len(v);
}

// A part of an annotation that is not written: a warning and an item of the write's check list.
void Warn(KxigesMODEL& ctx, const KxdbTOPent& a, std::u16string_view what)
{
    ctx.io.messages.PutWarningTag()
        .PutText(what)
        .PutText(u" (")
        .PutText(a.FullName())
        .PutText(u")")
        .EndLine();
    // The check list exists only when the model is being exported; without it the message alone
    // reports the loss.
    if (ctx.exporting)
        ctx.exporting->passedOver.Check(a.FullName(), std::u16string(what));
}

// The entities of one annotation.
struct KxannotOUT {
    KxigesMODEL& ctx;
    KxdbDRAWINGbase& a;

    // The directory entry from the annotation; part: physically dependent.
    void Setup(KxigesAent& e, bool part, Kxcolor* color = nullptr) const
    {
        KxIgesExportInit(e, ctx, a, color);
        e.SetUseFlag(1);
        if (part)
            e.SetPhysicallyDependent();
        if (a.BlankFlag())
            e.SetBlank(true);
    }

    // Creates an entity, adds it to the model and gives it its directory entry. The local
    // reference ends with the call, so the returned plain pointer relies on the model's own
    // reference from AddEnt; callers must not delete it.
    template <class T> T* Make(int32_t type, int32_t form, bool part, Kxcolor* color = nullptr) const
    {
        auto e = KxMakeRef<T>(type);
        e->form = form;
        ctx.AddEnt(e);
        Setup(*e, part, color);
        return e.get();
    }

    // Copies the top three rows, rotation and translation, row by row into twelve numbers: the
    // element at row r, column c lands at 4 * r + c, so the x translation is m[3] and the z
    // translation m[11]. The bottom row is dropped, which assumes an affine placement.
    KxigesTRANSFORMATIONmatrix* Matrix(const KxviewMATRIX& m) const
    {
        auto x = KxMakeRef<KxigesTRANSFORMATIONmatrix>(124);
        ctx.AddEnt(x);
        x->SetPhysicallyDependent();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                x->m[static_cast<size_t>(4 * r + c)] = m.At(r, c);
        return x.get();
    }

    // A record's placement as the entity's own matrix.
    void OwnMatrix(KxigesAent& e, const KxviewMATRIX& m) const
    {
        if (!IdentityP(m))
            e.xform.reset(Matrix(m));
    }

    // The annotation's placement in front of the main entity's own matrix.
    void Place(KxigesAent& e) const
    {
        if (IdentityP(a.placement))
            return;
        // The product is placement times own matrix: a point goes through the record's matrix
        // first and through the annotation's placement second. Swapping the factors would move
        // every record that is itself turned or shifted.
        KxviewMATRIX m = a.placement;
        KxviewMATRIX own;
        if (KxIgesXformMatrix(e, own))
            m.MultiplyBy(own);
        e.xform.reset(Matrix(m));
    }

    // A leader takes its record's line font (a pattern IGES does not know stays solid); the
    // weight is the annotation's.
    KxigesLEADER* Leader(const KxarrowREC& arrow, const double* head, bool part, int32_t lineFont) const
    {
        auto* l = Make<KxigesLEADER>(214, arrow.form >= 1 && arrow.form <= 12 ? arrow.form : 1, part);
        l->SetLineFont(lineFont);
        l->arrowHeight = arrow.height;
        l->arrowWidth = arrow.width;
        l->head[0] = head[0];
        l->head[1] = head[1];
        l->depth = head[2];
        l->head[2] = head[2];
        return l;
    }

    // Puts a point at the depth of the arrowhead and drops its own z, so straight leaders come out
    // flat. The depth must be set before the first call.
    static void Tail(KxigesLEADER& l, const double* p) { l.tail.insert(l.tail.end(), {p[0], p[1], l.depth}); }

    // The leaders of a straight leader record: the first end's (arrowhead at point 0), then the
    // second end's (arrowhead at point 1).
    std::vector<KxigesLEADER*> Leaders(const KxleaderREC& r, bool part) const
    {
        std::vector<KxigesLEADER*> out;
        const int32_t m = r.PointCount();
        if (m < 2)
            return out;
        if (r.flags[2])
            Warn(ctx, a, u"The arrowhead at the last point of a leader is not written to IGES");
        double mid[3], last[3];
        for (int k = 0; k < 3; ++k) {
            // Both middles are computed up front: mid splits the first segment between two
            // leaders, last shortens the final segment. With last points (0,0) and (4,0) and an
            // arrowhead there, the tail stops at (2,0).
            mid[k] = (r.Pt(0)[k] + r.Pt(1)[k]) / 2.0;
            last[k] = (r.Pt(m - 2)[k] + r.Pt(m - 1)[k]) / 2.0;
        }
        // Points from..m-1, the last one halved back when the record has a last arrowhead.
        const auto tailFrom = [&](KxigesLEADER& l, int32_t from) {
            for (int32_t i = from; i < m; ++i)
                Tail(l, i == m - 1 && r.flags[2] ? last : r.Pt(i));
        };
        if (r.flags[0]) {
            KxigesLEADER* l = Leader(r.arrows[0], r.Pt(0), part, r.lineFont);
            if (r.flags[1])
                Tail(*l, mid);
            else
                tailFrom(*l, 1);
            OwnMatrix(*l, r.placement);
            out.push_back(l);
        }
        if (r.flags[1]) {
            KxigesLEADER* l = Leader(r.arrows[1], r.Pt(1), part, r.lineFont);
            // Without a leader from the first end nobody else draws the first half of the segment,
            // so the tail then goes all the way back to point 0.
            const double* back = r.flags[0] ? mid : r.Pt(0);
            Tail(*l, back);
            // The tail comes back through the arrowhead point before it goes on, unless the next
            // point lies on the line of the first segment: then the leader draws the same without
            // it, and a folded leader reads back as it was.
            if (m > 2 && !OnLineP(back, r.Pt(1), r.Pt(2)))
                Tail(*l, r.Pt(1));
            tailFrom(*l, 2);
            OwnMatrix(*l, r.placement);
            out.push_back(l);
        }
        return out;
    }

    // The leaders of an arc leader record (angular dimensions).
    std::vector<KxigesLEADER*> ArcLeaders(const KxdimREC& r) const
    {
        std::vector<KxigesLEADER*> out;
        const int32_t m = r.PointCount();
        if (m < 2)
            return out;
        double mid[3];
        r.MidPoint(mid);
        const auto tail = [](KxigesLEADER& l, const double* p) {
            l.tail.insert(l.tail.end(), {p[0], p[1], p[2]});
        };
        if (r.flags[0]) {
            KxigesLEADER* l = Leader(r.arrows[0], r.Pt(0), true, r.lineFont);
            if (r.flags[1])
                tail(*l, mid);
            else
                for (int32_t i = 1; i < m; ++i) // P1 once, also without the extra point
                    tail(*l, r.Pt(i));
            OwnMatrix(*l, r.placement);
            out.push_back(l);
        }
        if (r.flags[1]) {
            KxigesLEADER* l = Leader(r.arrows[1], r.Pt(1), true, r.lineFont);
            tail(*l, r.flags[0] ? mid : r.Pt(0));
            if (m > 2 && !r.flags[3])
                tail(*l, r.Pt(1));
            for (int32_t i = 2; i < m; ++i)
                tail(*l, r.Pt(i));
            OwnMatrix(*l, r.placement);
            out.push_back(l);
        }
        return out;
    }

    // One general note a run of text blocks that share their axes; the first is the one
    // referenced, the others are written unreferenced.
    std::vector<KxigesGENERALnote*> TextToNotes(const KxbasicARRAY<KxtextBLOCK>& texts) const
    {
        std::vector<KxigesGENERALnote*> notes;
        for (int32_t i = 0; i < texts.Count(); ++i) {
            const KxtextBLOCK& b = texts[i];
            if (notes.empty() || !KxSameTextOrientation(b, texts[i - 1])) {
                auto* n = Make<KxigesGENERALnote>(212, 0, true);
                // The blocks still to come are the most this note can receive, so its text list
                // does not reallocate while it grows.
                n->texts.reserve(static_cast<size_t>(texts.Count() - i));
                const KxframeREC& f = b.frame;
                const double unit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                bool axesUnit = true;
                for (int k = 0; k < 3; ++k)
                    axesUnit = axesUnit && std::abs(f.xAxis[k] - unit[0][k]) <= 1e-10 &&
                               std::abs(f.yAxis[k] - unit[1][k]) <= 1e-10 &&
                               std::abs(f.zAxis[k] - unit[2][k]) <= 1e-10;
                if (!axesUnit) {
                    // The frame's axes become the columns of the matrix. The translation stays
                    // zero, so the matrix turns the note without moving it. Axes within 1e-10 of
                    // the unit axes need no matrix.
                    KxviewMATRIX m;
                    for (int k = 0; k < 3; ++k) {
                        m.At(k, 0) = f.xAxis[k];
                        m.At(k, 1) = f.yAxis[k];
                        m.At(k, 2) = f.zAxis[k];
                        m.At(k, 3) = 0.0;
                    }
                    n->xform.reset(Matrix(m));
                }
                notes.push_back(n);
            }
            KxigesTEXTrec rec;
            KxIgesTextFromDb(rec, b);
            notes.back()->texts.push_back(std::move(rec));
        }
        if (notes.size() > 1)
            Warn(ctx, a, u"Texts in a second frame are written as notes the annotation does not reference");
        return notes;
    }

    // The curve exporter makes the entity itself, so the directory entry is set afterwards instead
    // of through Make. The curve is passed on in a counted reference; a caller that built it for
    // this purpose must hold its own reference until the call returns.
    KxigesAent* Curve(KxgeomBSPLcrv* c, bool part) const
    {
        KxigesAent* e = KxIgesExportBsplCrv(ctx, KxrPTR<KxgeomBSPLcrv>(c));
        Setup(*e, part);
        return e;
    }

    // Copious data of a point list (three doubles a point): coordinate pairs at a common depth
    // when every point lies at it, else triples.
    KxigesCOPIOUSdata* Copious(const double* pts, int32_t count, int32_t form, bool part,
                               Kxcolor* color = nullptr) const
    {
        auto* c = Make<KxigesCOPIOUSdata>(106, form, part, color);
        const double tiny = KxGetTolerances().ComputationalAccuracy;
        // The first point sets the common depth, and a depth within the tolerance of zero is
        // written as exactly zero. Points (0,0,5), (3,0,5) give ip 1, zt 5 and the data 0, 0, 3,
        // 0; with the second point at z = 6 they give ip 2, zt 0 and six numbers. The list may be
        // empty: then n is 0 at depth 0.
        double depth = count > 0 ? pts[2] : 0.0;
        if (std::abs(depth) < tiny)
            depth = 0.0;
        bool flat = true;
        for (int32_t i = 0; i < count; ++i)
            flat = flat && std::abs(pts[3 * i + 2] - depth) <= tiny;
        c->ip = count < 2 || flat ? 1 : 2;
        c->zt = c->ip == 1 ? depth : 0.0;
        // Counts points, not numbers: a reader needs ip to know whether two or three values belong
        // to a point.
        c->n = count;
        for (int32_t i = 0; i < count; ++i) {
            c->data.push_back(pts[3 * i]);
            c->data.push_back(pts[3 * i + 1]);
            if (c->ip == 2)
                c->data.push_back(pts[3 * i + 2]);
        }
        return c;
    }

    // The count is passed separately from the record because a second witness line may be written
    // without its last two points. The matrix set here is the record's own; the annotation's
    // placement reaches the line through the main entity.
    KxigesCOPIOUSdata* WitnessLine(const KxwitnessREC& w, int32_t count) const
    {
        KxigesCOPIOUSdata* c = Copious(w.points.Data(), count, 40, true);
        OwnMatrix(*c, w.placement);
        return c;
    }
};

void Append(std::vector<KxigesAent*>& out, KxigesAent* e)
{
    if (e)
        out.push_back(e);
}

KxigesAent* First(const std::vector<KxigesGENERALnote*>& notes)
{
    return notes.empty() ? nullptr : notes.front();
}

// The parts found decide the main entity: any curve makes a general symbol, leaders without curves
// make a general label, and notes alone are written as a plain note. If there is none of these,
// nothing is written and no link is recorded. A symbol or label without text has a null note.
void WriteLabel(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbLABELandSYMBOL& l)
{
    std::vector<KxigesAent*> leaders;
    for (const KxleaderREC& r : l.leaders)
        for (KxigesLEADER* x : w.Leaders(r, true))
            leaders.push_back(x);
    std::vector<KxigesAent*> curves;
    for (KxgeomBSPLcrv* c : l.curves)
        if (c)
            curves.push_back(w.Curve(c, true));
    const std::vector<KxigesGENERALnote*> notes = w.TextToNotes(l.texts);
    if (l.TypeCode() == KxdbTypeMarkup)
        Warn(w.ctx, l, u"The screen placement of a markup is not written to IGES");
    KxigesAent* main = nullptr;
    if (!curves.empty()) {
        auto* s = w.Make<KxigesGENERALsymbol>(228, 0, false);
        s->note = First(notes);
        s->geometry = curves;
        s->leaders = leaders;
        main = s;
        out.push_back(s);
        out.insert(out.end(), leaders.begin(), leaders.end());
        out.insert(out.end(), curves.begin(), curves.end());
    } else if (!leaders.empty()) {
        auto* s = w.Make<KxigesGENERALlabel>(210, 0, false);
        s->note = First(notes);
        s->leaders = leaders;
        main = s;
        out.push_back(s);
        Append(out, First(notes));
        out.insert(out.end(), leaders.begin(), leaders.end());
    } else if (!notes.empty()) {
        main = notes.front();
        // TextToNotes makes dependent notes; this one has no owner, so it is turned back into an
        // independent entity.
        main->SetSubordinateSwitch(0);
        out.push_back(main);
    }
    if (main) {
        w.Place(*main);
        KxIgesExportLink(w.ctx, &l, main);
    }
}

// A record with two arrowheads becomes two independent leaders. Nothing above them carries a
// placement, so each is placed by itself, while the link to the annotation goes to the first.
void WriteLeader(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbLINEARleader& l)
{
    const std::vector<KxigesLEADER*> made = w.Leaders(l.leader, false);
    for (KxigesLEADER* x : made) {
        w.Place(*x);
        out.push_back(x);
    }
    if (!made.empty())
        KxIgesExportLink(w.ctx, &l, made.front());
}

// The colour found for the display path wins over the entity's own; without a path, or without a
// colour on it, the entity's own is used.
Kxcolor* PathColor(KxdbTOPent& e, const KxdrawPATH* path)
{
    Kxcolor* c = path ? e.GetPathColor(path) : nullptr;
    return c ? c : e.GetColor();
}

void WriteWitness(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbWITNESSctrline& l,
                  const KxdrawPATH* path)
{
    KxigesCOPIOUSdata* c =
        w.Copious(l.line.points.Data(), l.line.PointCount(), l.form, false, PathColor(l, path));
    // The line's record has its own placement, which must be set before Place so that the
    // annotation's is put in front of it.
    w.OwnMatrix(*c, l.line.placement);
    out.push_back(c);
    w.Place(*c);
    KxIgesExportLink(w.ctx, &l, c);
}

void WriteSection(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbEXPLICITsection& s,
                  const KxdrawPATH* path)
{
    KxigesCOPIOUSdata* c = w.Copious(s.points.Data(), KxPolyRows(s.points),
                                     s.form >= 31 && s.form <= 38 ? s.form : 31, false, PathColor(s, path));
    out.push_back(c);
    w.Place(*c);
    KxIgesExportLink(w.ctx, &s, c);
}

// ---- dimensions

// The leaders of up to two straight records in order (the second only when asked for).
std::vector<KxigesAent*> DimLeaders(const KxannotOUT& w, const KxleaderREC* recs, bool second)
{
    std::vector<KxigesAent*> out;
    for (int i = 0; i < (second ? 2 : 1); ++i)
        for (KxigesLEADER* l : w.Leaders(recs[i], true))
            out.push_back(l);
    return out;
}

// Gives null for a missing position, so a dimension with fewer leaders gets empty references.
KxigesAent* Nth(const std::vector<KxigesAent*>& v, size_t i)
{
    return i < v.size() ? v[i] : nullptr;
}

void WarnUnreferenced(KxigesMODEL& ctx, const KxdbTOPent& d, const std::vector<KxigesAent*>& leaders,
                      size_t referenced)
{
    if (leaders.size() > referenced)
        Warn(ctx, d, u"Leaders beyond those a dimension references are written unreferenced");
}

// Witness lines of a dimension with witness records (count 1 or 2); the second loses its last
// two points when they form a separate segment.
void DimWitness(const KxannotOUT& w, const KxwitnessREC* recs, int32_t count, KxigesAent*& w1,
                KxigesAent*& w2)
{
    if (count >= 1)
        w1 = w.WitnessLine(recs[0], recs[0].PointCount());
    if (count >= 2) {
        int32_t n = recs[1].PointCount();
        if (recs[1].kept)
            n = std::max(n - 2, 0);
        w2 = w.WitnessLine(recs[1], n);
    }
}

// Keeps the main entity at the front, with its note next. Null parts are skipped, so callers can
// pass optional references as they are.
void Listed(std::vector<KxigesAent*>& out, KxigesAent* main, KxigesAent* note,
            std::initializer_list<KxigesAent*> rest)
{
    out.push_back(main);
    Append(out, note);
    for (KxigesAent* e : rest)
        Append(out, e);
}

// An ordinate dimension with further witness records: one ordinate dimension a witness record,
// each with its own text block's note and its witness line.
void WriteOrdinateGroups(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbORDINATEdimension& a)
{
    KxigesAent* main = nullptr;
    if (a.LeaderPartP())
        Warn(w.ctx, a, u"The leader of an ordinate dimension with several witness lines is not written");
    // Runs once more than there are further records, because step 0 takes the dimension's own
    // witness record. With two further records three ordinate dimensions result.
    for (int32_t k = 0; k <= a.further.Count(); ++k) {
        const KxwitnessREC& r = k == 0 ? a.witness : a.further[k - 1];
        KxigesCOPIOUSdata* c = w.WitnessLine(r, r.PointCount());
        // Handing over one block at a time keeps each group to a single note. A group without a
        // text block still gets an empty note, since the dimension must reference one.
        KxbasicARRAY<KxtextBLOCK> one(1);
        if (k < a.texts.Count())
            one.Append(a.texts[k]);
        const std::vector<KxigesGENERALnote*> single = w.TextToNotes(one);
        KxigesGENERALnote* n = single.empty() ? w.Make<KxigesGENERALnote>(212, 0, true) : single.front();
        auto* e = w.Make<KxigesORDINATEdimension>(218, 0, false);
        e->note = n;
        e->first = c;
        w.Place(*e);
        Listed(out, e, n, {c});
        // All groups are placed, but the link to the annotation goes to the first dimension
        // written.
        if (!main)
            main = e;
    }
    KxIgesExportLink(w.ctx, &a, main);
}

// An angular dimension: its arc leaders, witness lines and vertex.
KxigesAent* WriteAngular(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbANGULARdimension& a,
                         KxigesAent* note)
{
    std::vector<KxigesAent*> leaders;
    for (int i = 0; i < (a.secondArc ? 2 : 1); ++i)
        for (KxigesLEADER* l : w.ArcLeaders(a.arcs[i]))
            leaders.push_back(l);
    KxigesAent *w1 = nullptr, *w2 = nullptr;
    DimWitness(w, a.witness, a.witnessCount, w1, w2);
    if (a.witnessCount >= 2 && a.witness[1].kept)
        Warn(w.ctx, a,
             u"The separate last segment of an angular dimension's second witness line is not written");
    if (a.vertex[2] != 0.0)
        Warn(w.ctx, a, u"The depth of a dimension's vertex is not written to IGES");
    auto* e = w.Make<KxigesANGULARdimension>(202, 0, false);
    e->note = note;
    e->witness1 = w1;
    e->witness2 = w2;
    e->vertex[0] = a.vertex[0];
    e->vertex[1] = a.vertex[1];
    e->radius = a.radius;
    e->leader1 = Nth(leaders, 0);
    e->leader2 = Nth(leaders, 1);
    WarnUnreferenced(w.ctx, a, leaders, 2);
    Listed(out, e, note, {e->leader1, e->leader2, w1, w2});
    return e;
}

// A point dimension: its leader and the curve it points at, the curve's pieces joined into one.
KxigesAent* WritePointDim(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbPOINTdimension& a,
                          KxigesAent* note)
{
    std::vector<KxigesAent*> leaders;
    for (KxigesLEADER* l : w.Leaders(a.leader, true))
        leaders.push_back(l);
    std::vector<const KxgeomBSPLcrv*> pieces;
    for (KxgeomBSPLcrv* c : a.curves)
        if (c)
            pieces.push_back(c);
    KxigesAent* curve = nullptr;
    if (pieces.size() == 1)
        curve = w.Curve(const_cast<KxgeomBSPLcrv*>(pieces[0]), true);
    else if (pieces.size() > 1)
        if (KxrPTR<KxgeomBSPLcrv> joined = KxJoinCrvsToBspl(std::span<const KxgeomBSPLcrv* const>(pieces)))
            curve = w.Curve(joined.get(), true);
    auto* e = w.Make<KxigesPOINTdimension>(220, 0, false);
    e->note = note;
    e->leader = Nth(leaders, 0);
    e->geometry = curve;
    WarnUnreferenced(w.ctx, a, leaders, 1);
    Listed(out, e, note, {e->leader, curve});
    return e;
}

void WriteDimension(std::vector<KxigesAent*>& out, const KxannotOUT& w, KxdbDIMENSION& d)
{
    // Has to come before TextToNotes: that call would already add notes to the model, and the
    // groups build their own.
    if (d.Subtype() == KxdbDIMENSION::Ordinate &&
        static_cast<KxdbORDINATEdimension&>(d).further.Count() > 0) {
        WriteOrdinateGroups(out, w, static_cast<KxdbORDINATEdimension&>(d));
        return;
    }
    const std::vector<KxigesGENERALnote*> notes = w.TextToNotes(d.texts);
    // Every IGES dimension needs its note: one without strings stands for no text.
    KxigesAent* note = notes.empty() ? w.Make<KxigesGENERALnote>(212, 0, true) : notes.front();
    KxigesAent* main = nullptr;
    switch (d.Subtype()) {
    case KxdbDIMENSION::Angular:
        main = WriteAngular(out, w, static_cast<KxdbANGULARdimension&>(d), note);
        break;
    case KxdbDIMENSION::Diameter: {
        auto& a = static_cast<KxdbDIAMETERdimension&>(d);
        const std::vector<KxigesAent*> leaders = DimLeaders(w, a.leaders, a.secondLeader != 0);
        if (a.centre[2] != 0.0)
            Warn(w.ctx, d, u"The depth of a dimension's centre is not written to IGES");
        auto* e = w.Make<KxigesDIAMETERdimension>(206, 0, false);
        e->note = note;
        e->leader1 = Nth(leaders, 0);
        e->leader2 = Nth(leaders, 1);
        e->center[0] = a.centre[0];
        e->center[1] = a.centre[1];
        WarnUnreferenced(w.ctx, d, leaders, 2);
        Listed(out, e, note, {e->leader1, e->leader2});
        main = e;
        break;
    }
    case KxdbDIMENSION::Linear: {
        auto& a = static_cast<KxdbLINEARdimension&>(d);
        const std::vector<KxigesAent*> leaders = DimLeaders(w, a.leaders, a.secondLeader != 0);
        KxigesAent *w1 = nullptr, *w2 = nullptr;
        DimWitness(w, a.witness, a.witnessCount, w1, w2);
        auto* e = w.Make<KxigesLINEARdimension>(216, 0, false);
        e->note = note;
        e->leader1 = Nth(leaders, 0);
        e->leader2 = Nth(leaders, 1);
        e->witness1 = w1;
        e->witness2 = w2;
        WarnUnreferenced(w.ctx, d, leaders, 2);
        Listed(out, e, note, {e->leader1, e->leader2, w1, w2});
        main = e;
        const KxwitnessREC& r = a.witness[1];
        // The segment runs between points 3 and 4, the two that DimWitness left off the line, so
        // at least five points are needed. No field of the linear dimension can hold it, so it is
        // written as an independent curve of its own.
        if (a.witnessCount >= 2 && r.kept && r.PointCount() >= 5) {
            double p[3], q[3];
            // Works on copies because XformPt changes the point in place. The record's placement
            // is worked into the end points, which leaves the curve's matrix to the annotation's
            // placement.
            std::copy(r.Pt(3), r.Pt(3) + 3, p);
            std::copy(r.Pt(4), r.Pt(4) + 3, q);
            r.placement.XformPt(p);
            r.placement.XformPt(q);
            KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(p, q, 1, 3);
            KxigesAent* c = w.Curve(seg.get(), false);
            w.Place(*c);
            // Added after Listed, so the dimension itself stays at the front of the list.
            out.push_back(c);
        }
        break;
    }
    case KxdbDIMENSION::Ordinate: {
        auto& a = static_cast<KxdbORDINATEdimension&>(d);
        std::vector<KxigesAent*> leaders;
        if (a.LeaderPartP())
            for (KxigesLEADER* l : w.Leaders(a.leader, true))
                leaders.push_back(l);
        KxigesAent* witness = a.WitnessPartP() ? w.WitnessLine(a.witness, a.witness.PointCount()) : nullptr;
        auto* e = w.Make<KxigesORDINATEdimension>(218, 0, false);
        e->note = note;
        // The witness line takes the first reference when there is one, and the leader then moves
        // to the second. Form 1 marks that both are present; a witness line alone or a leader
        // alone gives form 0.
        if (witness) {
            e->first = witness;
            e->second = Nth(leaders, 0);
            e->form = e->second ? 1 : 0;
        } else {
            e->first = Nth(leaders, 0);
        }
        WarnUnreferenced(w.ctx, d, leaders, 1);
        Listed(out, e, note, {Nth(leaders, 0), Nth(leaders, 1), witness});
        main = e;
        break;
    }
    case KxdbDIMENSION::Point:
        main = WritePointDim(out, w, static_cast<KxdbPOINTdimension&>(d), note);
        break;
    case KxdbDIMENSION::Radius: {
        auto& a = static_cast<KxdbRADIUSdimension&>(d);
        // The two records are kept apart here instead of going through DimLeaders, because the
        // form depends on whether the second record itself gave a leader: 1 if it did, 0 if not.
        std::vector<KxigesLEADER*> first = w.Leaders(a.leaders[0], true);
        std::vector<KxigesLEADER*> second;
        if (a.secondLeader)
            second = w.Leaders(a.leaders[1], true);
        if (a.centre[2] != 0.0)
            Warn(w.ctx, d, u"The depth of a dimension's centre is not written to IGES");
        auto* e = w.Make<KxigesRADIUSdimension>(222, second.empty() ? 0 : 1, false);
        e->note = note;
        e->leader = first.empty() ? nullptr : first.front();
        e->center[0] = a.centre[0];
        e->center[1] = a.centre[1];
        e->leader2 = second.empty() ? nullptr : second.front();
        if (first.size() > 1 || second.size() > 1)
            Warn(w.ctx, d, u"Leaders beyond those a dimension references are written unreferenced");
        Listed(out, e, note, {e->leader, e->leader2});
        main = e;
        break;
    }
    default:
        // Leaves before the shared steps below, which need a main entity.
        return;
    }
    w.Place(*main);
    KxIgesExportLink(w.ctx, &d, main);
}

} // namespace

void KxIgesWriteAnnotation(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPent& e,
                           const KxdrawPATH* path)
{
    // Entities that are not drawing annotations are passed over without a message. The casts in
    // the switch are unchecked, so a type code must match the class it stands for.
    auto* a = dynamic_cast<KxdbDRAWINGbase*>(&e);
    if (!a)
        return;
    const KxannotOUT w{ctx, *a};
    switch (e.TypeCode()) {
    case KxdbTypeNoteSym:
    case KxdbTypeMarkup:
        WriteLabel(out, w, static_cast<KxdbLABELandSYMBOL&>(e));
        break;
    case KxdbTypeLeader:
        WriteLeader(out, w, static_cast<KxdbLINEARleader&>(e));
        break;
    case KxdbTypeWitnessLine:
        WriteWitness(out, w, static_cast<KxdbWITNESSctrline&>(e), path);
        break;
    case KxdbTypeSection:
        WriteSection(out, w, static_cast<KxdbEXPLICITsection&>(e), path);
        break;
    case KxdbTypeDimension:
        WriteDimension(out, w, static_cast<KxdbDIMENSION&>(e));
        break;
    default:
        break;
    }
}

// Adds just the drawing to the caller's list; the views and the annotations on the sheet hang from
// it. Views and annotations are referenced in the order in which the sheet lists them.
void KxIgesWriteDrawing(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbDRAWING& d,
                        const KxdrawPATH* path)
{
    auto drawing = KxMakeRef<KxigesDRAWING>(404);
    drawing->form = 1;
    ctx.AddEnt(drawing);
    KxIgesExportInit(*drawing, ctx, d, nullptr);
    drawing->SetUseFlag(1);
    // Must follow KxIgesExportInit, which would otherwise put the sheet's own level back.
    drawing->level = 0;
    for (int32_t i = 0; i < d.ViewCount(); ++i) {
        const double* position = nullptr;
        double angle = 0.0;
        Kxview* view = d.GetView(i, &position, &angle);
        KxigesAent* v = view ? KxIgesMakeView(ctx, *view) : nullptr;
        // A view that is absent or cannot be made is skipped before any list grows, so views,
        // origins and angles stay in step. Of three views with the second missing, two views, six
        // origin numbers and two angles remain.
        if (!v)
            continue;
        v->SetPhysicallyDependent();
        drawing->views.push_back(v);
        drawing->origins.insert(drawing->origins.end(), {position[0], position[1], position[2]});
        drawing->angles.push_back(angle);
    }
    for (KxdbTOPent* e : d.Entities()) {
        if (!e)
            continue;
        // A fresh list for each entity of the sheet: it shows what that entity produced and keeps
        // those parts out of the caller's list.
        std::vector<KxigesAent*> made;
        KxIgesWriteEnt(made, ctx, *e, path);
        for (KxigesAent* x : made) {
            // Overrides what the writers set: main entities made as independent become dependent
            // on the drawing, and geometry placed on the sheet is marked as annotation too.
            x->SetSubordinateSwitch(1);
            x->SetUseFlag(1);
        }
        if (!made.empty())
            drawing->annotations.push_back(made.front());
    }
    out.push_back(drawing.get());
}
