/*
 * Fills the presentation entities from the parameter text of STEP instances and turns colours,
 * alignments, text paths and terminator names into the codes the model works with. The Read
 * methods share one KxstepLN cursor and move it strictly forward, so the calls must follow the
 * attribute order in the file. After a value has been read, SkipParam carries the cursor on to the
 * next attribute; called again there, it passes over that attribute whole. Readers for parts of
 * complex instances expect no name attribute and finish with SkipBalanced, while the readers of
 * whole entities stop after their last field.
 */
#include "translators/step/KxstepPRESN.h"

#include "model/Kxcolor.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepPARAM.h"

#include <cctype>
#include <memory>
#include <string_view>

namespace
{

// The name attribute checked and passed over.
void SkipName(KxstepLN& ln)
{
    // The check must come first, while the cursor is still on the label; SkipParam then moves on
    // to the attribute after it.
    ln.CheckLabel();
    ln.SkipParam();
}

// "(" then `skips` attributes passed over; false when the "(" is missing.
bool OpenSkipping(KxstepLN& ln, int skips)
{
    if (!ln.ExpectOpen())
        return false;
    // With skips = 3 the cursor ends on the fourth attribute, with 0 on the first.
    for (int k = 0; k < skips; ++k)
        ln.SkipParam();
    return true;
}

// Equal lengths are required first, so b[i] stays in range. The casts to unsigned char are needed
// because std::tolower is undefined for negative char values, which bytes above 127 can be.
bool EqualNoCaseP(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

int32_t KxStepPreDefinedColourIndex(std::string_view name)
{
    // The order is part of the result: position plus one is the palette index, which keeps 0 free
    // for unknown names. "Cyan" matches position 6 and gives 7.
    static constexpr std::string_view names[] = {"black",  "red",     "green", "blue",
                                                 "yellow", "magenta", "cyan",  "white"};
    for (int32_t k = 0; k < 8; ++k)
        if (EqualNoCaseP(name, names[k]))
            return k + 1;
    return 0;
}

// ---- colours

void KxstepCOLOURrgb::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    for (int k = 0; k < 3; ++k) {
        ln.ReadReal(rgb[k]);
        // Steps from red to green and from green to blue; nothing is read after blue, so no step
        // follows it.
        if (k < 2)
            ln.SkipParam();
    }
}

Kxcolor* KxstepCOLOURrgb::ToColor() const
{
    KxcolorTABLE& table = KxGetColorTable();
    // Written as a negated range test so that NaN fails it too. A colour of (0.2, 0.5, 1.2) gets
    // palette entry 0 as a whole; its components are not clamped.
    for (const double c : rgb)
        if (!(c >= 0.0 && c <= 1.0))
            return table.Palette(0);
    return table.FindOrAdd(rgb[0], rgb[1], rgb[2], 0.0001, 1.0);
}

void KxstepDRAFTpreDEFcolour::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    Kxstr name;
    KxStepReadString(ln, name);
    // A name outside the table sets index to 0, so ToColor then asks for palette entry 0.
    index = KxStepPreDefinedColourIndex(name.View());
}

Kxcolor* KxstepDRAFTpreDEFcolour::ToColor() const
{
    // index is a public field, so the range is checked again before it selects a palette entry.
    return KxGetColorTable().Palette(index >= 0 && index <= 8 ? index : 0);
}

// ---- styles

void KxStepReadRefAfter(KxstepLN& ln, int skips, int32_t& ref)
{
    if (OpenSkipping(ln, skips))
        KxStepReadRef(ln, ref);
}

void KxstepSURFACEstyleUSAGE::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    ln.ReadWord(side);
    ln.SkipParam();
    KxStepReadRef(ln, ref);
}

void KxstepFILLareaSTYLEcolour::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRef(ln, ref);
}

void KxstepSURFACEsideSTYLE::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRefList(ln, refs);
}

void KxstepPRESNstyleASS::Read(KxstepLN& ln)
{
    // There is no name to pass over here: the list is the first attribute, unlike in
    // KxstepSURFACEsideSTYLE.
    if (ln.ExpectOpen())
        KxStepReadRefList(ln, refs);
}

// ---- styled items, layers, representations

void KxstepSTYLEDitem::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRefList(ln, styles);
    ln.SkipParam();
    KxStepReadRef(ln, item);
}

void KxstepOVERRIDINGstyledITEM::Read(KxstepLN& ln)
{
    // The base reader stops right after the item reference and leaves the ")" unread. The step
    // below and the context list of KxstepCTXoverridingSTYLEDitem depend on that.
    KxstepSTYLEDitem::Read(ln);
    ln.SkipParam();
    KxStepReadRef(ln, overridden);
}

void KxstepCTXoverridingSTYLEDitem::Read(KxstepLN& ln)
{
    KxstepOVERRIDINGstyledITEM::Read(ln);
    ln.SkipParam();
    KxStepReadRefList(ln, context);
}

void KxstepSTYLEDitem2::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    // The part has no name, so the styles come first; the base Read would pass over them as if
    // they were the name.
    KxStepReadRefList(ln, styles);
    ln.SkipParam();
    KxStepReadRef(ln, item);
    // The rest of the partial entity, its ")" included.
    ln.SkipBalanced();
}

void KxstepPRESNlayerASS::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadString(ln, name);
    // The first call leaves the name, the second passes over the attribute between the name and
    // the items.
    ln.SkipParam();
    ln.SkipParam();
    KxStepReadRefList(ln, items);
}

void KxstepREPRESENTATION::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRefList(ln, items);
    ln.SkipParam();
    KxStepReadRef(ln, context);
}

// ---- texts

int32_t KxStepTextAlignmentCode(std::string_view alignment)
{
    // The position is the code, so the order must match the codes listed at the alignment field.
    // Unknown text shares code 0 with "baseline left".
    static constexpr std::string_view names[] = {"baseline left", "baseline centre", "baseline right"};
    for (int32_t k = 0; k < 3; ++k)
        if (EqualNoCaseP(alignment, names[k]))
            return k;
    return 0;
}

int32_t KxStepTextPathCode(std::string_view path)
{
    // The words carry both dots because they are compared with the enumeration word as read.
    // ".up." gives 2; an unknown word gives 0, the same as ".LEFT.".
    static constexpr std::string_view words[] = {".LEFT.", ".RIGHT.", ".UP.", ".DOWN."};
    for (int32_t k = 0; k < 4; ++k)
        if (EqualNoCaseP(path, words[k]))
            return k;
    return 0;
}

// The caller must have taken the "(" and any name, so that the cursor is on the literal. It ends
// just after the font reference, which lets Read either pass over the rest of a part or go on to
// further attributes.
void KxstepTEXTliteral2::ReadFields(KxstepLN& ln)
{
    KxStepReadString(ln, literal);
    ln.SkipParam();
    KxStepReadRef(ln, placement);
    ln.SkipParam();
    Kxstr text;
    KxStepReadString(ln, text);
    alignment = KxStepTextAlignmentCode(text.View());
    ln.SkipParam();
    Kxstr word;
    ln.ReadWord(word);
    path = KxStepTextPathCode(word.View());
    ln.SkipParam();
    KxStepReadRef(ln, font);
}

void KxstepTEXTliteral2::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    ReadFields(ln);
    ln.SkipBalanced();
}

void KxstepTEXTliteral::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    ReadFields(ln);
}

void KxstepTEXTliteralWextent::Read(KxstepLN& ln)
{
    // Continues where the base reader stopped, after the font; the extent is the next attribute.
    KxstepTEXTliteral::Read(ln);
    ln.SkipParam();
    KxStepReadRef(ln, extent);
}

void KxstepDRAUGHTINGpreDEFINEDtextFONT::Read(KxstepLN& ln)
{
    if (ln.ExpectOpen())
        KxStepReadString(ln, name);
}

void KxstepTEXTstyleWboxCHAR::Read(KxstepLN& ln)
{
    if (!OpenSkipping(ln, 1))
        return;
    KxStepReadRef(ln, ref);
    ln.SkipParam();
    // Opens the list of typed values. For ('', #5, (BOX_HEIGHT(2.5), BOX_WIDTH(1.5))) ref becomes
    // 5, the first pass stores 2.5 in boxHeight and finds a comma, the second stores 1.5 in
    // boxWidth and ends the loop at the ")". The slant and rotation angles stay 0.
    if (!ln.ExpectOpen())
        return;
    ln.SkipSeparators();
    for (;;) {
        const char c = ln.Peek();
        // A value must begin with a type name. Anything else ends the loop, including the ")" of
        // an empty list.
        if (!((c >= 'A' && c <= 'Z') || c == '_'))
            break;
        // Copied because the name is compared only after the cursor has moved on through the
        // value.
        const std::string type(ln.ReadWordView());
        if (!ln.ExpectOpen())
            break;
        double value = 0;
        // The number is read before the name is looked at, so a value of an unknown type is passed
        // over and the list goes on.
        ln.ReadReal(value);
        if (type == "BOX_HEIGHT")
            boxHeight = value;
        else if (type == "BOX_WIDTH")
            boxWidth = value;
        else if (type == "BOX_SLANT_ANGLE")
            boxSlantAngle = value;
        else if (type == "BOX_ROTATE_ANGLE")
            boxRotateAngle = value;
        if (!ln.ExpectClose())
            break;
        ln.SkipSeparators();
        if (ln.Peek() != ',')
            break;
        ln.Advance();
        ln.SkipSeparators();
    }
}

void KxstepPLANARextent::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    ln.ReadReal(sizeX);
    ln.SkipParam();
    ln.ReadReal(sizeY);
}

void KxstepCOMPOSITEtext::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRefList(ln, collectedText);
}

// ---- symbols and callouts

int32_t KxStepTerminatorCode(std::string_view name)
{
    static constexpr std::string_view names[] = {
        "blanked arrow", "blanked box", "blanked dot",   "dimension origin",
        "filled arrow",  "filled box",  "filled dot",    "integral symbol",
        "open arrow",    "slash",       "unfilled arrow"};
    // The position is the code: "Filled Dot" gives 6. An unknown name gives 8, the code of "open
    // arrow" and also the default of the terminator field.
    for (int32_t k = 0; k < 11; ++k)
        if (EqualNoCaseP(name, names[k]))
            return k;
    return 8;
}

void KxstepDEFINEDsymbol::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRef(ln, definition);
    ln.SkipParam();
    KxStepReadRef(ln, target);
}

void KxstepSYMBOLtarget::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    SkipName(ln);
    KxStepReadRef(ln, placement);
    ln.SkipParam();
    ln.ReadReal(xScale);
    ln.SkipParam();
    ln.ReadReal(yScale);
}

void KxstepPREdefinedTermSymbol::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    Kxstr name;
    KxStepReadString(ln, name);
    terminator = KxStepTerminatorCode(name.View());
}

void KxstepTERMINATORsymbol2::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    // The curve reference is the first attribute of this part; SkipBalanced then takes the cursor
    // past the part's ")".
    KxStepReadRef(ln, annotatedCurve);
    ln.SkipBalanced();
}

void KxstepDIMcrvTERMINATOR2::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    Kxstr word;
    ln.ReadWord(word);
    // .TARGET. gives 1; .ORIGIN. and any word that is neither give 0.
    role = !word.EqualP(".ORIGIN.") && word.EqualP(".TARGET.") ? 1 : 0;
    ln.SkipBalanced();
}

void KxstepDRAUGHTINGcallout2::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadRefList(ln, contents);
    ln.SkipBalanced();
}

void KxstepDRAUGHTINGcallout::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    // The base Read cannot be reused: it expects the contents as the first attribute, and here the
    // name stands before them.
    SkipName(ln);
    KxStepReadRefList(ln, contents);
}

// ---- drawings

void KxstepDRAWdefinition::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadString(ln, drawingNumber);
    ln.SkipParam();
    KxStepReadString(ln, drawingType);
}

void KxstepDRAWsheetREV::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadString(ln, name);
    ln.SkipParam();
    KxStepReadRefList(ln, items);
    ln.SkipParam();
    KxStepReadRef(ln, context);
}

void KxstepDRAWsheetREVusage::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadRef(ln, area);
    ln.SkipParam();
    KxStepReadRef(ln, inSet);
    ln.SkipParam();
    KxStepReadString(ln, sheetNumber);
}

// ---- documents

void KxstepEXTERNALsource::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    ln.SkipSeparators();
    const char c = ln.Peek();
    // A letter or underscore means a typed value. For IDENTIFIER('abc') the type name and the
    // inner "(" are taken first, so the string reader starts at the quote; for a plain 'abc' it
    // starts there directly. The type name itself is not kept.
    if ((c >= 'A' && c <= 'Z') || c == '_') {
        ln.ReadWordView();
        if (!ln.ExpectOpen())
            return;
    }
    KxStepReadString(ln, sourceId);
}

void KxstepDOCUMENTfile::Read(KxstepLN& ln)
{
    if (ln.ExpectOpen())
        KxStepReadString(ln, id);
}

void KxstepAPPLIEDextIDassign::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadString(ln, assignedId);
    // Two steps again: one leaves the assigned id, the other passes over the attribute before the
    // source.
    ln.SkipParam();
    ln.SkipParam();
    KxStepReadRef(ln, source);
    ln.SkipParam();
    KxStepReadRefList(ln, items);
}
