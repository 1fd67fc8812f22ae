// One step of a walk over the getters, movers, writers and reports of a line class, narrow or
// wide: the robustness test drives the line classes with a random generator, the fuzz target with
// the bytes of its program. pick() gives the next choice (any unsigned number).
#pragma once

#include "foundation/KxtextLINE.h"
#include "foundation/Kxstr.h"

#include <cstdint>
#include <string>

template <class Ch, class Pick> void KxDriveLineStep(KxtextLINE<Ch>& ln, Pick&& pick)
{
    using Str = typename KxtextLINE<Ch>::Str;
    // A short text of the characters readers care about (and an odd one now and then).
    const auto text = [&pick]() {
        static constexpr char16_t kPieces[] = u"#- .1e\"x;\xD800\x540D";
        std::basic_string<Ch> s;
        const unsigned n = pick() % 6;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned c = pick();
            s.push_back(static_cast<Ch>(c % 3 == 0 ? c : unsigned(kPieces[c % 11])));
        }
        return s;
    };
    int i = 0, status = 0;
    uint64_t u = 0;
    double d = 0;
    Str word;
    switch (pick() % 30) {
    case 0:
        ln.GetInt(i);
        break;
    case 1:
        ln.GetUInt64(u);
        break;
    case 2:
        ln.GetReal(d);
        break;
    case 3:
        ln.GetRealInLine(d);
        break;
    case 4:
        ln.GetRealToken(d);
        break;
    case 5:
        ln.GetNonNegInt(i);
        break;
    case 6:
        ln.GetPositiveReal(d);
        break;
    case 7:
        ln.GetWord(word);
        break;
    case 8:
        ln.GetToComment(word);
        break;
    case 9:
        ln.GetToken(word);
        break;
    case 10:
        ln.FindText(text());
        break;
    case 11:
        ln.SkipTo(static_cast<Ch>("#;\n,\""[pick() % 5]));
        break;
    case 12:
        (void)ln.ReadRealBackward(d);
        break;
    case 13:
        ln.SkipWord();
        break;
    case 14:
        ln.UnreadWord();
        break;
    case 15:
        ln.UnreadText(text());
        break;
    case 16:
        ln.NextChar();
        break;
    case 17:
        ln.PrevChar();
        break;
    case 18:
        (void)ln.GetRealReq(pick() % 2, status);
        break;
    case 19:
        (void)ln.GetIntReq(pick() % 2, status);
        break;
    case 20:
        ln.GetTextReq(word, pick() % 2, status);
        break;
    case 21:
        ln.ReadLine();
        break;
    case 22:
        ln.SetCursor(int(pick() % 5000) - 100);
        break;
    case 23:
        ln.SkipEmptyLines();
        break;
    case 24:
        ln.PutInt(int(pick()));
        break;
    case 25:
        ln.PutReal(pick() % 2 ? double(pick()) * 1e300 : -double(pick()) / 7.0);
        break;
    case 26:
        ln.PutText(std::basic_string<Ch>(size_t(pick() % 200), static_cast<Ch>('y')).c_str());
        break;
    case 27:
        ln.ReportLine(u"bad");
        break;
    case 28:
        ln.ParseError(u"odd");
        break;
    default:
        ln.Warning(u"odd");
        break;
    }
}
