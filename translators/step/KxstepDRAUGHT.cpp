/*
 * Turns the annotations of a STEP file into model entities: curves, notes, linear dimensions and
 * drawing sheets. KxStepDraughtingToDb runs the whole conversion: drawing sheets first, then the
 * items of the draughting models, then leftover callouts and occurrences. Each list of items goes
 * through ConvertItems to Draughting, which picks a converter by KxStepDraughtingKind and appends
 * what it makes to a shared output list. The flag on each instance is the common state: a
 * converter sets it on what it consumes, so whoever comes first owns an annotation, and the order
 * of the passes decides the result. Sheets and models also convert under the units of their own
 * context, which ConvertInContext sets up and undoes.
 */
#include "translators/step/KxstepDRAUGHT.h"

#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/Kxcolor.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"
#include "translators/step/KxstepSTYLE.h"
#include "translators/step/KxstepUNITS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

using namespace kxstep;

namespace
{

// How deep styled items may style styled items (a chain without a cycle still ends).
constexpr int kMaxDraughtDepth = 64;

// Indexes into the slots of KxstepSTYLEcolours, so they have to agree with the order in which
// KxStepResolveStyles fills them.
enum : int { kTextColour = 0, kCurveColour = 2 };

using ENTlist = std::vector<KxrPTR<KxdbTOPent>>;
using TEXTS = KxbasicARRAY<KxtextBLOCK>;

// Null goes in and comes out as null, so the result of FindInstance can be passed straight in and
// tested once.
KxstepCMPLXent* Complex(KxstepAent* e)
{
    return e && e->typeCode == kComplex ? static_cast<KxstepCMPLXent*>(e) : nullptr;
}

// A range test: it holds only while the text literal codes are contiguous. A code put between the
// two ends would be cast to KxstepTEXTliteral2 by the callers.
bool TextLiteralP(const KxstepAent& e)
{
    return e.typeCode >= kTextLiteral && e.typeCode <= kTextLiteralWithExtent;
}

// Relies on contiguous type codes in the same way; what passes is cast to KxstepCOMPOSITEtext.
bool CompositeTextP(const KxstepAent& e)
{
    return e.typeCode >= kCompositeText && e.typeCode <= kCompositeTextWithExtent;
}

// Null when the complex instance has no styled item part; the callers test for it or hand it to
// PresentationColour, which accepts null.
const KxstepSTYLEDitem* StyledPart(const KxstepCMPLXent& cx)
{
    return static_cast<const KxstepSTYLEDitem*>(cx.FindPart(kStyledItemPart));
}

// The colour of a presentation slot of a styled item (null for none).
KxrPTR<Kxcolor> PresentationColour(const KxstepMODEL& reading, const KxstepSTYLEDitem* styled, int slot)
{
    if (!styled)
        return {};
    KxstepSTYLEcolours colours = KxStepResolveStyles(reading, *styled);
    return colours.slots[static_cast<size_t>(slot)];
}

// The curve of an annotation curve occurrence: its styled item's item as a 3D curve.
KxrPTR<KxgeomBSPLcrv> OccurrenceCurve(KxstepIMPORT& cv, const KxstepCMPLXent& cx)
{
    const KxstepSTYLEDitem* styled = StyledPart(cx);
    if (!styled)
        return {};
    const KxstepAent* curve = KxStepCurve3d(styled->item, cv.reading);
    if (!curve || KxStepGeometryKind(*curve) != 1)
        return {};
    return KxStepCurveToBsplFull(curve, cv.reading, true);
}

// ---- texts

bool TextLiteralToRecord(KxstepIMPORT& cv, KxstepTEXTliteral2& literal, TEXTS& texts)
{
    // Marked here because ToTextRecords marks only nested composites; without this a literal used
    // inside a composite text could become a second note when it is met as an item. The mark is
    // set even if the placement then fails.
    literal.flag = 1;
    KxtextBLOCK t;
    const std::u16string text = KxStepDecodeString(literal.literal.View());
    t.text = Kxwstr(std::u16string_view(text));
    // One character above 255 switches the whole text to font code 5. A diameter sign stored as
    // U+00D8 (216) keeps code 8, one stored as U+2300 (8960) gives 5.
    t.fontCode = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 255; }) ? 5 : 8;
    double frame[12];
    if (!cv.reading.PlacementFrame(literal.placement, frame))
        return false;
    // The placement arrives as twelve doubles in a row: origin at 0, x axis at 3, y axis at 6, z
    // axis at 9.
    std::memcpy(t.frame.origin, frame, sizeof t.frame.origin);
    std::memcpy(t.frame.xAxis, frame + 3, sizeof t.frame.xAxis);
    std::memcpy(t.frame.yAxis, frame + 6, sizeof t.frame.yAxis);
    std::memcpy(t.frame.zAxis, frame + 9, sizeof t.frame.zAxis);
    if (literal.typeCode == kTextLiteralWithExtent || literal.typeCode == kTextLiteralWithBlankingBox) {
        const auto& withExtent = static_cast<const KxstepTEXTliteralWextent&>(literal);
        const KxstepAent* box = cv.reading.FindInstance(withExtent.extent);
        // A planar box counts for both literal types, a bare planar extent only for a literal with
        // extent. Any other instance leaves the record's size, height and width at their defaults.
        if (box && (box->typeCode == kPlanarBox ||
                    (box->typeCode == kPlanarExtent && literal.typeCode == kTextLiteralWithExtent))) {
            const auto& extent = static_cast<const KxstepPLANARextent&>(*box);
            t.size = -1.0;
            t.height = extent.sizeY;
            t.width = extent.sizeX;
        }
    }
    texts.Append(t);
    return true;
}

// The text records of a text literal or composite text; true when records were added. The
// caller has marked e; a composite text met again (marked) adds nothing.
bool ToTextRecords(KxstepIMPORT& cv, KxstepAent& e, TEXTS& texts, int depth)
{
    if (TextLiteralP(e))
        return TextLiteralToRecord(cv, static_cast<KxstepTEXTliteral2&>(e), texts);
    // A composite at the depth limit adds nothing, which bounds the recursion for deeply nested
    // texts; cycles are already stopped by the marks below.
    if (!CompositeTextP(e) || depth >= kMaxDraughtDepth)
        return false;
    bool added = false;
    for (const int32_t ref : static_cast<const KxstepCOMPOSITEtext&>(e).collectedText) {
        KxstepAent* element = cv.reading.FindInstance(ref);
        if (!element)
            continue;
        // Only composites are tested and marked, which breaks cycles. A literal listed twice in
        // the collection gives two records.
        if (CompositeTextP(*element)) {
            if (element->flag)
                continue;
            element->flag = 1;
        }
        // The recursive call has to stand on the left of the ||: the other way round, the first
        // element that added a record would stop all later ones from being read.
        added = ToTextRecords(cv, *element, texts, depth + 1) || added;
    }
    return added;
}

// The text records of an annotation text occurrence, with the text box of its first box style
// applied to them; the text colour of its styled item into colour.
void OccurrenceTexts(KxstepIMPORT& cv, const KxstepCMPLXent& cx, TEXTS& texts, KxrPTR<Kxcolor>& colour)
{
    const KxstepSTYLEDitem* styled = StyledPart(cx);
    if (!styled)
        return;
    // Set before the item is examined, so the caller can get a colour even when no text record
    // comes out.
    colour = PresentationColour(cv.reading, styled, kTextColour);
    KxstepAent* item = cv.reading.FindInstance(styled->item);
    // A composite that is already marked has been converted elsewhere and is skipped; a literal is
    // taken even when marked.
    if (!item || (!TextLiteralP(*item) && !CompositeTextP(*item)) || (CompositeTextP(*item) && item->flag))
        return;
    item->flag = 1;
    // The list may already hold texts of other occurrences of the same callout; the box style
    // below must touch only the records from here on.
    const int32_t from = texts.Count();
    if (!ToTextRecords(cv, *item, texts, 0) || texts.Count() == from)
        return;
    // The angle factor in force now, which is the one of the context being converted; read outside
    // that context, the same style would give other angles.
    const double A = cv.reading.angleFactor;
    for (const int32_t psaRef : styled->styles) {
        const auto* psa =
            static_cast<const KxstepPRESNstyleASS*>(cv.reading.FindTyped(psaRef, kStyleAssignment));
        if (!psa)
            continue;
        for (const int32_t styleRef : psa->refs) {
            const KxstepAent* style = cv.reading.FindInstance(styleRef);
            if (!style)
                continue;
            // A mirror or spacing style met first ends the search, so a box style listed after it
            // is not applied.
            if (style->typeCode == kTextStyleWithMirror || style->typeCode == kTextStyleWithSpacing)
                return;
            if (style->typeCode != kTextStyleWithBoxCharacteristics)
                continue;
            const auto& box = static_cast<const KxstepTEXTstyleWboxCHAR&>(*style);
            // Written as a negated comparison so that a NaN height is refused along with zero and
            // negative ones.
            if (!(box.boxHeight > 0))
                continue;
            for (int32_t i = from; i < texts.Count(); ++i) {
                KxtextBLOCK& t = texts[i];
                // The box style replaces a height and width the literal took from its own extent.
                // With a box width of 2.5, the five characters of 12.50 give a width of 12.5.
                t.size = -1.0;
                t.height = box.boxHeight;
                // The box width is a character's: times the characters, the terminator not among them.
                t.width = box.boxWidth * static_cast<double>(t.text.View().size());
                t.rotation = A * box.boxRotateAngle;
                // The threshold is compared with the angle as the file gives it, before the factor
                // is applied. The slant is subtracted from what the record already has, whereas
                // the rotation is overwritten.
                if (std::abs(box.boxSlantAngle) >= 1e-5)
                    t.slant -= A * box.boxSlantAngle;
            }
            // Only the first usable box style counts; going on would subtract the slant a second
            // time.
            return;
        }
    }
}

// ---- leaders and terminators

// Arrowhead forms of the terminator codes 0-10.
constexpr int32_t kArrowForms[11] = {11, 7, 5, 12, 3, 8, 6, 10, 1, 9, 2};

// The curves and the terminator items of a callout's contents: the occurrences that have the
// part `curvePart`, each with the TERMINATOR_SYMBOL items that annotate it.
struct CALLOUTcurves {
    // The three vectors run in parallel: entry i of each belongs to the same curve occurrence. A
    // curve without terminators has an empty list, not a missing one.
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    std::vector<int32_t> ids;
    std::vector<std::vector<KxstepAent*>> terminators;
};

// Works in two passes over the contents, since a terminator may be listed before the curve it
// annotates. Only curves that convert get an entry.
CALLOUTcurves CollectCurves(KxstepIMPORT& cv, const std::vector<int32_t>& contents, int curvePart)
{
    CALLOUTcurves out;
    std::unordered_map<int32_t, size_t> indexOf;
    for (const int32_t ref : contents) {
        KxstepCMPLXent* cx = Complex(cv.reading.FindInstance(ref));
        if (!cx || !cx->FindPart(curvePart))
            continue;
        // Marked before the curve is read, so an occurrence whose curve cannot be converted still
        // belongs to the callout and is not tried again on its own.
        cx->flag = 1;
        if (KxrPTR<KxgeomBSPLcrv> c = OccurrenceCurve(cv, *cx)) {
            // The index is taken before the push, so it is that of the curve about to be added. If
            // the contents list an occurrence twice, emplace keeps the first index and its
            // terminators go there.
            indexOf.emplace(ref, out.curves.size());
            out.curves.push_back(c);
            out.ids.push_back(ref);
        }
    }
    out.terminators.resize(out.curves.size());
    for (const int32_t ref : contents) {
        KxstepCMPLXent* cx = Complex(cv.reading.FindInstance(ref));
        const auto* ts =
            cx ? static_cast<const KxstepTERMINATORsymbol2*>(cx->FindPart(kTerminatorSymbolPart)) : nullptr;
        if (!ts)
            continue;
        // A terminator whose curve is outside this callout, or did not convert, finds no index and
        // is left out, unmarked.
        const auto at = indexOf.find(ts->annotatedCurve);
        if (at != indexOf.end())
            out.terminators[at->second].push_back(cx);
    }
    return out;
}

// Gathers the texts of all unmarked text occurrences in a callout's contents into one list. The
// callout gets a single colour: that of the last occurrence that has one.
void AddOccurrenceTexts(KxstepIMPORT& cv, const std::vector<int32_t>& contents, TEXTS& texts,
                        KxrPTR<Kxcolor>& colour)
{
    for (const int32_t ref : contents) {
        KxstepCMPLXent* cx = Complex(cv.reading.FindInstance(ref));
        if (!cx || !cx->FindPart(kAnnotationTextOccurrence) || cx->flag)
            continue;
        cx->flag = 1;
        KxrPTR<Kxcolor> found;
        OccurrenceTexts(cv, *cx, texts, found);
        if (found)
            colour = found;
    }
}

// ---- dimensions and callouts

KxrPTR<KxdbTOPent> LinearDimensionToDb(KxstepIMPORT& cv, const KxstepCMPLXent& cx)
{
    const auto* callout = static_cast<const KxstepDRAUGHTINGcallout2*>(cx.FindPart(kDraughtingCalloutPart));
    if (!callout)
        return {};
    // The entity is made in the model before it is known whether anything will fill it, which is
    // why the empty case below has to delete it again.
    KxrPTR<KxdbLINEARdimension> dim(new KxdbLINEARdimension(&cv.model));
    const CALLOUTcurves dimCurves = CollectCurves(cv, callout->contents, kDimensionCurve);
    int filled = 0;
    // A curve that gives no leader uses up no slot: if the first fails and the second converts,
    // the second lands in leaders[0] and secondLeader stays 0. Curves after the second leader are
    // not used.
    for (size_t i = 0; i < dimCurves.curves.size() && filled < 2; ++i)
        if (KxStepLeaderFromCurve(cv, *dimCurves.curves[i], dimCurves.terminators[i], dim->leaders[filled]))
            ++filled;
    dim->secondLeader = filled == 2 ? 1 : 0;
    for (const int32_t ref : callout->contents) {
        KxstepCMPLXent* occ = Complex(cv.reading.FindInstance(ref));
        // The count is tested before marking, so a projection curve beyond the second witness line
        // is not claimed by this dimension.
        if (!occ || !occ->FindPart(kProjectionCurve) || dim->witnessCount >= 2)
            continue;
        occ->flag = 1;
        KxrPTR<KxgeomBSPLcrv> c = OccurrenceCurve(cv, *occ);
        if (!c)
            continue;
        double p0[3], p1[3];
        if (c->EvalDerivs(c->RangeStart(), 0, p0, false, false) != 0 ||
            c->EvalDerivs(c->RangeEnd(), 0, p1, true, false) != 0)
            continue;
        // The count goes up only after both ends were evaluated, so a failed curve leaves no
        // half-filled witness line. Each one gets three points, the start twice and then the end:
        // (0,0,0), (0,0,0), (0,5,0) for a line of length 5 along y.
        KxwitnessREC& w = dim->witness[dim->witnessCount++];
        w.AppendPt(p0[0], p0[1], p0[2]);
        w.AppendPt(p0[0], p0[1], p0[2]);
        w.AppendPt(p1[0], p1[1], p1[2]);
    }
    TEXTS texts;
    KxrPTR<Kxcolor> colour;
    AddOccurrenceTexts(cv, callout->contents, texts, colour);
    for (const KxtextBLOCK& t : texts)
        dim->AddText(t);
    // Any one of leader, witness line or text is enough to keep the dimension.
    if (filled == 0 && dim->witnessCount == 0 && dim->texts.Count() == 0) {
        cv.model.DeleteEnt(dim.get());
        return {};
    }
    if (colour)
        dim->SetColor(colour.get());
    return KxrPTR<KxdbTOPent>(dim.get());
}

// Builds one note from a callout's leader curves and texts. A curve with terminators becomes a
// leader, one without stays a plain curve of the note. Terminators that cannot be read still make
// it a leader, only without arrows.
KxrPTR<KxdbTOPent> LeaderCalloutToDb(KxstepIMPORT& cv, const std::vector<int32_t>& contents)
{
    KxrPTR<KxdbLABELandSYMBOL> note(new KxdbLABELandSYMBOL(&cv.model));
    const CALLOUTcurves leaders = CollectCurves(cv, contents, kLeaderCurve);
    for (size_t i = 0; i < leaders.curves.size(); ++i) {
        if (leaders.terminators[i].empty()) {
            note->curves.AppendRef(leaders.curves[i].get());
            continue;
        }
        KxleaderREC leader;
        if (KxStepLeaderFromCurve(cv, *leaders.curves[i], leaders.terminators[i], leader))
            note->leaders.Append(leader);
    }
    KxrPTR<Kxcolor> colour;
    AddOccurrenceTexts(cv, contents, note->texts, colour);
    // As with dimensions, a note that received nothing is taken out of the model again.
    if (note->texts.Count() == 0 && note->leaders.Count() == 0 && note->curves.CountNonNull() == 0) {
        cv.model.DeleteEnt(note.get());
        return {};
    }
    if (colour)
        note->SetColor(colour.get());
    return KxrPTR<KxdbTOPent>(note.get());
}

// Tests for texts before it creates the note, so no empty entity needs deleting. A null colour
// leaves the note's own.
KxrPTR<KxdbTOPent> NoteOfTexts(KxstepIMPORT& cv, const TEXTS& texts, Kxcolor* colour)
{
    if (texts.Count() == 0)
        return {};
    KxrPTR<KxdbLABELandSYMBOL> note(new KxdbLABELandSYMBOL(&cv.model));
    for (const KxtextBLOCK& t : texts)
        note->AddText(t);
    if (colour)
        note->SetColor(colour);
    return KxrPTR<KxdbTOPent>(note.get());
}

// Converts one item by its kind and appends the results to out. The mark set at the start makes a
// second visit return at once, which also ends cycles of styled items.
void Draughting(KxstepIMPORT& cv, KxstepAent& item, int32_t number, ENTlist& out, int depth)
{
    if (item.flag)
        return;
    item.flag = 1;
    // Whatever this item adds, directly or through nested styled items, lies from this index on;
    // the colouring and tagging below depend on out only growing.
    const size_t from = out.size();
    KxstepCMPLXent* cx = Complex(&item);
    switch (KxStepDraughtingKind(item)) {
    case KxstepDRAUGHTkind::AnnotationCurve:
        // cx is not null here: KxStepDraughtingKind gives the annotation curve, annotation text
        // and linear dimension kinds only to complex instances.
        if (KxrPTR<KxgeomBSPLcrv> c = OccurrenceCurve(cv, *cx)) {
            KxrPTR<KxdbTOPent> e(new KxdbTOPbsplCRV(c.get(), &cv.model));
            if (KxrPTR<Kxcolor> colour = PresentationColour(cv.reading, StyledPart(*cx), kCurveColour))
                e->SetColor(colour.get());
            out.push_back(e);
        }
        break;
    case KxstepDRAUGHTkind::AnnotationText: {
        TEXTS texts;
        KxrPTR<Kxcolor> colour;
        OccurrenceTexts(cv, *cx, texts, colour);
        if (KxrPTR<KxdbTOPent> note = NoteOfTexts(cv, texts, colour.get()))
            out.push_back(note);
        break;
    }
    case KxstepDRAUGHTkind::TextLiteral:
    case KxstepDRAUGHTkind::CompositeText: {
        TEXTS texts;
        // The item was marked above, as ToTextRecords expects of its caller.
        if (ToTextRecords(cv, item, texts, 0))
            if (KxrPTR<KxdbTOPent> note = NoteOfTexts(cv, texts, nullptr))
                out.push_back(note);
        break;
    }
    case KxstepDRAUGHTkind::LeaderCallout: {
        // A leader callout comes either as a complex instance, with its contents in the callout
        // part, or as a simple one that is itself the callout.
        const KxstepDRAUGHTINGcallout2* callout =
            cx ? static_cast<const KxstepDRAUGHTINGcallout2*>(cx->FindPart(kDraughtingCalloutPart))
               : static_cast<const KxstepDRAUGHTINGcallout2*>(&item);
        if (callout)
            if (KxrPTR<KxdbTOPent> note = LeaderCalloutToDb(cv, callout->contents))
                out.push_back(note);
        break;
    }
    case KxstepDRAUGHTkind::LinearDimension:
        if (KxrPTR<KxdbTOPent> dim = LinearDimensionToDb(cv, *cx))
            out.push_back(dim);
        break;
    case KxstepDRAUGHTkind::StyledItem: {
        const auto& styled = static_cast<const KxstepSTYLEDitem&>(item);
        KxstepAent* target = cv.reading.FindInstance(styled.item);
        if (!target || depth >= kMaxDraughtDepth)
            break;
        Draughting(cv, *target, styled.item, out, depth + 1);
        // Applied after the target has converted, so the outer style overrides the colours set
        // further in, and the outermost of a chain wins. A target that was already converted adds
        // nothing here and keeps its colour.
        if (KxrPTR<Kxcolor> colour = PresentationColour(cv.reading, &styled, kCurveColour))
            for (size_t i = from; i < out.size(); ++i)
                out[i]->SetColor(colour.get());
        break;
    }
    case KxstepDRAUGHTkind::None:
        break;
    }
    // Entities from a nested call have already been through this loop with the number of their own
    // instance before the outer item sees them.
    for (size_t i = from; i < out.size(); ++i) {
        int32_t n = -1, node = -1;
        if (out[i]->GetSourceTag(n, node) == 9)
            KxstepIMPORT::Tag(*out[i], number);
    }
}

// Callouts and dimensions first, so that the occurrences they hold are theirs; then the rest.
void ConvertItems(KxstepIMPORT& cv, const std::vector<std::pair<int32_t, KxstepAent*>>& items, ENTlist& out)
{
    // Pass 0 takes dimensions and leader callouts, pass 1 the rest. In a single pass, a text
    // occurrence listed before its dimension would become a separate note and be missing from the
    // dimension, while a dimension curve would appear twice.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [number, e] : items) {
            const KxstepDRAUGHTkind kind = KxStepDraughtingKind(*e);
            const bool callout =
                kind == KxstepDRAUGHTkind::LinearDimension || kind == KxstepDRAUGHTkind::LeaderCallout;
            if (callout == (pass == 0))
                Draughting(cv, *e, number, out, 0);
        }
}

// The items of one draughting model or sheet in the units of its context: the context's angle
// unit holds while they convert, and the new entities are scaled once from the context's length
// unit to the model's (no context, or one without a length unit, leaves them as they are).
void ConvertInContext(KxstepIMPORT& cv, int32_t context,
                      const std::vector<std::pair<int32_t, KxstepAent*>>& items, ENTlist& out)
{
    // Saved before KxStepContextScale, which puts the context's angle unit in force; saving
    // afterwards would keep the wrong factor.
    cv.angleStack.push_back(cv.reading.angleFactor);
    const double scale = KxStepContextScale(cv.reading, context, cv.model);
    // out may hold entities of earlier contexts that are already in model units; scaling from here
    // on keeps them from being scaled again.
    const size_t from = out.size();
    ConvertItems(cv, items, out);
    if (KxStepScaleNeededP(scale))
        for (size_t i = from; i < out.size(); ++i) {
            out[i]->Scale(scale);
            out[i]->ClearXformed();
        }
    // Put back for the next context, so that one without an angle unit does not inherit this
    // one's.
    cv.reading.angleFactor = cv.angleStack.back();
    cv.angleStack.pop_back();
}

} // namespace

// Classifies an instance without changing it. For complex instances the order of the tests
// matters: an annotation curve or text part wins over a dimension, and a linear dimension that
// also has the leader callout parts is still a dimension.
KxstepDRAUGHTkind KxStepDraughtingKind(const KxstepAent& e)
{
    if (e.typeCode == kComplex) {
        const auto& cx = static_cast<const KxstepCMPLXent&>(e);
        if (cx.FindPart(kAnnotationCurveOccurrence))
            return KxstepDRAUGHTkind::AnnotationCurve;
        if (cx.FindPart(kAnnotationTextOccurrence))
            return KxstepDRAUGHTkind::AnnotationText;
        if (cx.FindPart(kLinearDimension))
            return KxstepDRAUGHTkind::LinearDimension;
        // Both parts are required because the contents of the callout are read from the draughting
        // callout part.
        if (cx.FindPart(kLeaderDirectedCalloutPart) && cx.FindPart(kDraughtingCalloutPart))
            return KxstepDRAUGHTkind::LeaderCallout;
        return KxstepDRAUGHTkind::None;
    }
    if (e.typeCode == kLeaderDirectedCallout)
        return KxstepDRAUGHTkind::LeaderCallout;
    if (e.typeCode == kStyledItem)
        return KxstepDRAUGHTkind::StyledItem;
    if (TextLiteralP(e))
        return KxstepDRAUGHTkind::TextLiteral;
    if (CompositeTextP(e))
        return KxstepDRAUGHTkind::CompositeText;
    return KxstepDRAUGHTkind::None;
}

// Entry for a single item. It switches no units and scales nothing, so the entities come out in
// file units and the caller has to see to the rest.
void KxStepToDraughting(KxstepIMPORT& cv, KxstepAent& item, int32_t number, ENTlist& out)
{
    Draughting(cv, item, number, out, 0);
}

// Needs both the predefined symbol and its target; if either is missing the arrow is left
// untouched. Height comes from the x scale and width from the y scale.
bool KxStepReadTerminator(const KxstepMODEL& reading, const KxstepDEFINEDsymbol& symbol, KxarrowREC& arrow)
{
    const auto* def = static_cast<const KxstepPREdefinedTermSymbol*>(
        reading.FindTyped(symbol.definition, kPreDefinedTerminatorSymbol));
    const auto* target =
        static_cast<const KxstepSYMBOLtarget*>(reading.FindTyped(symbol.target, kSymbolTarget));
    if (!def || !target)
        return false;
    // Code 3, for example, gives form 12. A code outside 0 to 10 keeps the form the arrow came
    // with, but its size is still read and the call succeeds.
    if (def->terminator >= 0 && def->terminator <= 10)
        arrow.form = kArrowForms[def->terminator];
    arrow.height = target->xScale;
    arrow.width = target->yScale;
    return true;
}

// Samples the curve into points and sets an arrow at either end from the terminators. It succeeds
// without any readable terminator, as a leader with no arrows.
bool KxStepLeaderFromCurve(KxstepIMPORT& cv, const KxgeomBSPLcrv& curve,
                           const std::vector<KxstepAent*>& terminators, KxleaderREC& leader)
{
    std::vector<double> params, pts;
    // Fewer than two points (six coordinates) is no leader. This comes before anything is written,
    // so on failure the caller's leader is unchanged and the slot can be reused.
    if (KxCrvSampleParams(curve, 0.8f, 0.0, 2, &params, &pts) < 2 || pts.size() < 6)
        return false;
    bool start = false, end = false;
    KxarrowREC startArrow, endArrow;
    for (KxstepAent* t : terminators) {
        t->flag = 1;
        KxstepCMPLXent* cx = Complex(t);
        const KxstepSTYLEDitem* styled = cx ? StyledPart(*cx) : nullptr;
        auto* symbol =
            styled ? static_cast<KxstepDEFINEDsymbol*>(cv.reading.FindTyped(styled->item, kDefinedSymbol))
                   : nullptr;
        if (!symbol)
            continue;
        symbol->flag = 1;
        if (const auto* role =
                static_cast<const KxstepDIMcrvTERMINATOR2*>(cx->FindPart(kDimensionCurveTerminatorPart))) {
            // Role 0 is the start, any other role the end. The || keeps an earlier success when a
            // later terminator at the same end cannot be read; if both can be read, the later
            // arrow stands.
            if (role->role == 0)
                start = KxStepReadTerminator(cv.reading, *symbol, startArrow) || start;
            else
                end = KxStepReadTerminator(cv.reading, *symbol, endArrow) || end;
        } else if (cx->FindPart(kLeaderTerminator)) {
            start = KxStepReadTerminator(cv.reading, *symbol, startArrow) || start;
        }
    }
    bool reverse = false;
    // A single arrow is moved to the start by turning the leader round: points A, B, C with an
    // arrow only at C become C, B, A with the arrow at the first point.
    if (!start && end) {
        startArrow = endArrow;
        start = true;
        end = false;
        reverse = true;
    }
    leader.points.SetCount(0);
    const size_t rows = pts.size() / 3;
    for (size_t k = 0; k < rows; ++k) {
        // Three coordinates a point: with three rows reversed, k = 0 reads row 2, which begins at
        // offset 6.
        const double* p = pts.data() + 3 * (reverse ? rows - 1 - k : k);
        leader.AppendPt(p[0], p[1], p[2]);
    }
    // Index 0 holds the start and index 2 the end, in flags and arrows alike; index 1 is not
    // written here.
    leader.flags[0] = start ? 1 : 0;
    leader.flags[2] = end ? 1 : 0;
    if (start)
        leader.arrows[0] = startArrow;
    if (end)
        leader.arrows[2] = endArrow;
    return true;
}

// Makes a drawing from one sheet usage, or null when its area is not a drawing sheet revision. The
// drawing is not added to the model here; the caller does that.
KxrPTR<KxdbDRAWING> KxStepDrawingSheetToDb(KxstepIMPORT& cv, const KxstepAent& usage)
{
    const auto& u = static_cast<const KxstepDRAWsheetREVusage&>(usage);
    const auto* sheet =
        static_cast<const KxstepDRAWsheetREV*>(cv.reading.FindTyped(u.area, kDrawingSheetRevision));
    if (!sheet)
        return {};
    const std::u16string name = KxStepEntityName(sheet->name);
    KxrPTR<KxdbDRAWING> drawing(
        new KxdbDRAWING(cv.model.NameTable(), name.empty() ? nullptr : name.c_str(), 0,
                        static_cast<int32_t>(std::min<size_t>(sheet->items.size(), 1024))));
    std::vector<std::pair<int32_t, KxstepAent*>> items;
    for (const int32_t ref : sheet->items)
        if (KxstepAent* e = cv.reading.FindInstance(ref)) {
            // A placed view of the sheet: the sheet keeps its annotations, not its views.
            if (e->typeCode == kMappedItem)
                KxStepWarnInstance(cv, ref, u"a view placed on a drawing sheet is not imported");
            else
                items.emplace_back(ref, e);
        }
    // A list of its own, so the sheet's entities go into the drawing and not among the free
    // entities of the caller.
    ENTlist made;
    ConvertInContext(cv, sheet->context, items, made);
    for (const auto& e : made)
        drawing->AddEnt(e.get());
    return drawing;
}

// Adds the sheets to the model as drawings, appends the other entities to out and returns the
// number of sheets only. Sheets go first, so an annotation listed both by a sheet and by a
// draughting model ends up on the sheet.
int KxStepDraughtingToDb(KxstepIMPORT& cv, ENTlist& out)
{
    int sheets = 0;
    for (const KxstepAent* usage : cv.reading.drawingSheetUsages)
        if (KxrPTR<KxdbDRAWING> d = KxStepDrawingSheetToDb(cv, *usage)) {
            cv.model.AddDrawing(d.get());
            ++sheets;
        }
    // The items of the draughting models, each model in its own units, then whatever callout or
    // occurrence is left (in file units: nothing says otherwise).
    std::vector<const KxstepDRAUGHTINGmodel*> models;
    std::vector<std::pair<int32_t, KxstepAent*>> rest;
    // The walk only collects: converting at once would let a leftover occurrence that precedes its
    // draughting model in the file be taken without the model's units.
    cv.reading.ForEachInstance([&](int32_t n, KxstepAent* e) {
        if (e->typeCode == kDraughtingModel) {
            models.push_back(static_cast<const KxstepDRAUGHTINGmodel*>(e));
            return;
        }
        // Bare text literals, composite texts and styled items are not collected as leftovers;
        // they convert only when a sheet, model or other item refers to them.
        switch (KxStepDraughtingKind(*e)) {
        case KxstepDRAUGHTkind::AnnotationCurve:
        case KxstepDRAUGHTkind::AnnotationText:
        case KxstepDRAUGHTkind::LinearDimension:
        case KxstepDRAUGHTkind::LeaderCallout:
            rest.emplace_back(n, e);
            break;
        default:
            break;
        }
    });
    for (const KxstepDRAUGHTINGmodel* m : models) {
        std::vector<std::pair<int32_t, KxstepAent*>> items;
        for (const int32_t ref : m->items)
            if (KxstepAent* item = cv.reading.FindInstance(ref))
                items.emplace_back(ref, item);
        ConvertInContext(cv, m->context, items, out);
    }
    // The list was gathered before the models were converted, so it also holds occurrences they
    // have used; Draughting skips those by their mark.
    ConvertItems(cv, rest, out);
    return sheets;
}
