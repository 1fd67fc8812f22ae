/*
 * Turns what was typed or pasted in the entry dialogs into checked values, with no window
 * involved. A line of text becomes an integer, a real or a word, three numbers become a unit
 * direction, and a copied point is laid over a group of three coordinates. Failure comes back as
 * an empty optional or as false, so a caller tests the result before using it.
 */
#include "app/KxvalueFORMS.h"

#include <cfloat>
#include <cmath>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxpointTEXT.h"
#include "foundation/KxwcharLINE.h"
#include "resources/KxstringTABLE.h"

namespace
{
constexpr int32_t kStrZeroDirection = 62681;
constexpr int kReadFailed = 10;
} // namespace

std::optional<KxenteredVALUE> KxReadEnteredValue(KxvalueREAD how, std::u16string_view text)
{
    KxtextINPUTln ln(text);
    int status = 0;
    switch (how) {
    case KxvalueREAD::Integer: {
        const int n = ln.GetIntReq(false, status);
        if (status == kReadFailed)
            return std::nullopt;
        return KxenteredVALUE(static_cast<int32_t>(n));
    }
    case KxvalueREAD::Real:
    case KxvalueREAD::PositiveReal: {
        const double x = ln.GetRealReq(false, status);
        if (status == kReadFailed)
            return std::nullopt;
        // The negated test also refuses NaN, which compares false with everything; the limit 1e-5
        // itself is refused too.
        if (how == KxvalueREAD::PositiveReal && !(x > kKxLeastScaleFactor))
            return std::nullopt;
        return KxenteredVALUE(x);
    }
    case KxvalueREAD::Text: {
        Kxwstr word;
        ln.GetTextReq(word, false, status);
        if (status == kReadFailed || word.Str().empty())
            return std::nullopt;
        return KxenteredVALUE(std::u16string(word.Str()));
    }
    }
    return std::nullopt;
}

std::optional<KxvalueENTRY> KxEnteredDirection(const double v[3])
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A component such as 1e200 overflows when squared, so the length is infinite and the vector
    // is refused here instead of being divided down to zero.
    if (!(length > DBL_MIN) || !std::isfinite(length)) {
        KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrZeroDirection)).EndLine();
        return std::nullopt;
    }
    KxvalueENTRY e;
    for (int k = 0; k < 3; ++k)
        e.dir[k] = v[k] / length;
    return e;
}

void KxPutPastedPoint(const double pasted[3], double group[3])
{
    group[0] = pasted[0];
    group[1] = pasted[1];
    // An absent Z leaves the value the group already held.
    if (pasted[2] != KxPointNoZ)
        group[2] = pasted[2];
}

bool KxPastePointText(std::string_view text, double group[3])
{
    double p[3];
    if (!KxParsePointText(text, p))
        return false;
    KxPutPastedPoint(p, group);
    return true;
}
