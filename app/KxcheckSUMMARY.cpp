/*
 * Turns a file's check list into a short printed report. One pass counts the items by kind and
 * keeps pointers to the leading ones; the printing then writes those figures as info lines, worded
 * from the string table. The pointers refer into the caller's vector, so it must stay unchanged
 * until the lines are out.
 */
#include "app/KxcheckSUMMARY.h"

#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

#include <string>

namespace
{

constexpr int kStrCheckTotal = 69480;  // "%2における %1チェック項目の総数"
constexpr int kStrPassedOver = 69481;  // "%1 見送られた項目"
constexpr int kStrMended = 69482;      // "%1 修正された項目"
constexpr int kStrFirstPlaces = 69483; // "最初の%1箇所:"
constexpr int kStrMorePlaces = 69484;  // "ほか%1箇所"
constexpr int kStrLeftOut = 69485;     // "%1 省かれた項目"

// The line of each kind, in the order of KxioCHECKkind.
constexpr int kKindLines[kKxioCheckKinds] = {kStrPassedOver, kStrMended, kStrLeftOut};

std::u16string Count(size_t n)
{
    const std::string digits = std::to_string(n);
    return {digits.begin(), digits.end()};
}

} // namespace

KxcheckSUMMARY KxSummarizeChecks(const std::vector<KxioCHECK>& checks, size_t firstPlaces)
{
    KxcheckSUMMARY s;
    for (const KxioCHECK& c : checks) {
        const auto kind = static_cast<size_t>(c.kind);
        // A kind outside the table is not counted here but still takes a place below, so the
        // counts can sum to less than the total.
        if (kind < s.counts.size())
            ++s.counts[kind];
        // With 12 items and a limit of 10, first holds ten and more ends at 2.
        if (s.first.size() < firstPlaces)
            s.first.push_back(&c);
        else
            ++s.more;
    }
    return s;
}

void KxPutCheckSummary(KxmsgSTREAM& ms, std::u16string_view file, const std::vector<KxioCHECK>& checks,
                       size_t firstPlaces)
{
    if (checks.empty())
        return;
    const KxcheckSUMMARY s = KxSummarizeChecks(checks, firstPlaces);
    ms.PutInfoTag().PutText(KxInsertArgs(KxLoadString(kStrCheckTotal), Count(checks.size()), file)).EndLine();
    for (size_t k = 0; k < s.counts.size(); ++k)
        if (s.counts[k] > 0)
            ms.PutInfoTag()
                .PutText(u"  ")
                .PutText(KxInsertArg(KxLoadString(kKindLines[k]), Count(s.counts[k])))
                .EndLine();
    // Empty here only when the caller asked for zero places; the closing remainder line is then
    // skipped too.
    if (s.first.empty())
        return;
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrFirstPlaces), Count(s.first.size()))).EndLine();
    for (const KxioCHECK* c : s.first) {
        ms.PutInfoTag().PutText(u"  ").PutText(c->where);
        if (!c->what.empty())
            ms.PutText(u": ").PutText(c->what);
        ms.EndLine();
    }
    if (s.more > 0)
        ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrMorePlaces), Count(s.more))).EndLine();
}
