/*
 * Reads presentation entities attribute by attribute in file order, which works only while the
 * cursor is moved over each comma exactly once. The Reads stop at the last attribute they keep,
 * except KxstepSTYLEDitem2, which also takes the closing parenthesis. References are stored as
 * numbers, while ToColor turns the values read into an entry of the shared colour table.
 */
#include "step/KxstepPRESN.h"

#include "model/Kxcolor.h"
#include "step/KxstepLN.h"
#include "step/KxstepREAD.h"

#include <cctype>
#include <memory>
#include <string_view>

namespace
{

// The name attribute checked and passed over.
void SkipName(KxstepLN& ln)
{
    // CheckLabel consumes nothing, so SkipParam must still pass the name and its comma.
    ln.CheckLabel();
    ln.SkipParam();
}

// "(" then `skips` attributes passed over; false when the "(" is missing.
bool OpenSkipping(KxstepLN& ln, int skips)
{
    if (!ln.ExpectOpen())
        return false;
    // This counts commas, even those inside nested parentheses: with skips 3,
    // ('',#5,LENGTH(0.1),#9) leaves the cursor at #9.
    for (int k = 0; k < skips; ++k)
        ln.SkipParam();
    return true;
}

bool EqualNoCaseP(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

int32_t KxStepPreDefinedColourIndex(std::string_view name)
{
    static constexpr std::string_view names[] = {"black",  "red",     "green", "blue",
                                                 "yellow", "magenta", "cyan",  "white"};
    // Shifted by one to keep 0 free for unknown names: "green" at k = 2 gives 3.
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
        // No skip after the third value, since the search for a comma would run past the end of
        // the list.
        if (k < 2)
            ln.SkipParam();
    }
}

Kxcolor* KxstepCOLOURrgb::ToColor() const
{
    KxcolorTABLE& table = KxGetColorTable();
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
    index = KxStepPreDefinedColourIndex(name.View());
}

Kxcolor* KxstepDRAFTpreDEFcolour::ToColor() const
{
    // The index is a public field, so its range is checked again before the lookup.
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
    // The base Read ends behind the item reference, so one more comma leads to the overridden
    // item.
    KxstepSTYLEDitem::Read(ln);
    ln.SkipParam();
    KxStepReadRef(ln, overridden);
}

void KxstepSTYLEDitem2::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    // Unlike in KxstepSTYLEDitem, no name is passed over here: the style list is the first
    // attribute.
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
    // The first skip passes the comma after the name, the second a whole attribute that is not
    // kept.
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
