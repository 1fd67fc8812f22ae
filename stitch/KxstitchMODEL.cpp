/*
 * Stitches the visible bodies and free surfaces of a model and reports the one-sided edges before
 * and after. Entities the model iterator yields directly go through one stitcher run; visible
 * occurrences are then descended recursively, with a separate run for a definition's own members.
 * Run does the stitching and brings back the two counts, which the callers put into message texts.
 * The descent shares a path, which grows and shrinks with it, and visit marks on the definitions,
 * which must be clear before the first KxStitchMembers call.
 */
#include "stitch/KxstitchMODEL.h"

#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"
#include "stitch/Kxstitcher.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int kStrModelCounts = 62525; // "%1個の片側のエッジが編みあわせの前に...%2個の...のままです。"
constexpr int kStrMembersBefore = 62526; // "%1個の片側エッジは編みあわせ前には%2個でした。"
constexpr int kStrMembersAfter = 62527; // "%1個の片側エッジが編みあわせ後に残ります。"

// Replaces the first occurrence of key only; a text without the key comes back unchanged.
std::u16string Replace(std::u16string text, std::u16string_view key, std::u16string_view arg)
{
    const size_t at = text.find(key);
    if (at != std::u16string::npos)
        text.replace(at, key.size(), arg);
    return text;
}

std::u16string IntText(int n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d", n);
    std::u16string w;
    for (const char* s = b; *s; ++s)
        w.push_back(char16_t(*s));
    return w;
}

// Accepts null, so callers can pass group members unchecked and rely on the short circuit before
// they read the blank flag.
bool StitchedKindP(const KxdbTOPent* e)
{
    return e && (e->TypeCode() == KxdbTypeBody || e->TypeCode() == KxdbTypeSurface);
}

void Run(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* path, Kxtolerances& tol, int32_t& before,
         int32_t& after)
{
    auto st = std::make_unique<Kxstitcher>(ents, path, true, tol, nullptr);
    int32_t total = 0;
    KxRunStitch(st, total, before, after, tol);
}

// Descends whatever the marks say, because an unmarked definition can still hold marked ones. The
// recursion ends only if no definition contains itself.
void ClearVisits(KxdbINSTgroup* g)
{
    if (!g)
        return;
    g->SetVisited(false);
    for (const auto& m : g->Members())
        if (m && m->TypeCode() == KxdbTypeInstance)
            ClearVisits(static_cast<KxdbINSTANCE*>(m.get())->Group());
}

} // namespace

void KxStitchModel(KxdbMODEL& model, Kxtolerances& tol)
{
    // Gathered in full before the stitch, because joining bodies changes the model the iterator
    // walks.
    std::vector<KxdbTOPent*> ents;
    {
        KxdbMODELiter it(model);
        while (KxdbTOPent* e = it.Next())
            if (StitchedKindP(e) && !e->BlankFlag())
                ents.push_back(e);
    }
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (!ents.empty()) {
        int32_t before = 0, after = 0;
        Run(ents, nullptr, tol, before, after);
        const std::u16string text =
            Replace(Replace(KxLoadString(kStrModelCounts), u"%1", IntText(before)), u"%2", IntText(after));
        // A text with one line feed goes out as two lines: the second find returns npos, and
        // substr then takes the rest.
        size_t from = 0;
        for (;;) {
            const size_t nl = text.find(u'\n', from);
            ms.PutText(std::u16string_view(text).substr(from, nl == std::u16string::npos ? nl : nl - from))
                .EndLine();
            if (nl == std::u16string::npos)
                break;
            from = nl + 1;
        }
        ms.EndLine();
    }
    std::vector<KxrPTR<KxdbTOPent>> occurrences;
    {
        KxdbMODELiter it(model);
        while (KxdbTOPent* e = it.Next())
            if (e->TypeCode() == KxdbTypeInstance && !e->BlankFlag())
                occurrences.emplace_back(e);
    }
    // The visit marks hold over the whole walk, so that a definition placed by two top-level
    // occurrences is stitched once, along the first.
    auto clearAll = [&occurrences] {
        for (auto& o : occurrences)
            ClearVisits(static_cast<KxdbINSTANCE*>(o.get())->Group());
    };
    clearAll();
    try {
        for (auto& o : occurrences) {
            KxrPTR<KxdrawPATH> path(new KxdrawPATH());
            KxStitchMembers(*static_cast<KxdbINSTANCE*>(o.get()), *path, tol);
        }
    } catch (...) {
        // Marks left behind would make a later descent skip these definitions, so they are cleared
        // before the exception travels on.
        clearAll();
        throw;
    }
    clearAll();
}

void KxStitchAssembly(KxdbINSTANCE& occurrence, Kxtolerances& tol)
{
    KxrPTR<KxdrawPATH> path(new KxdrawPATH());
    ClearVisits(occurrence.Group());
    try {
        KxStitchMembers(occurrence, *path, tol);
    } catch (...) {
        ClearVisits(occurrence.Group());
        throw;
    }
    ClearVisits(occurrence.Group());
}

void KxStitchMembers(KxdbINSTANCE& occurrence, KxdrawPATH& path, Kxtolerances& tol)
{
    KxdbINSTgroup* g = occurrence.Group();
    // The path still ends at the parent here. Returning without setting the mark leaves a
    // definition that is hidden here open to a later visible occurrence.
    if (!g || g->VisitedP() || occurrence.BlankFlag() || occurrence.BlankedP(KxdrawPATH::IfNotEmpty(&path)))
        return;
    // Pushed before the members are tested, since their visibility is judged along a path that
    // includes this occurrence.
    path.Push(&occurrence);
    std::vector<KxdbTOPent*> ents;
    for (const auto& m : g->Members())
        if (StitchedKindP(m.get()) && !m->BlankFlag() && !m->BlankedP(&path))
            ents.push_back(m.get());
    if (!ents.empty()) {
        int32_t before = 0, after = 0;
        Run(ents, &path, tol, before, after);
        KxmsgSTREAM& ms = KxGetMsgStream();
        // The definition is labelled as the stream labels entities, in place of %2.
        const std::u16string text = Replace(KxLoadString(kStrMembersBefore), u"%1", IntText(before));
        const size_t at = text.find(u"%2");
        if (at == std::u16string::npos) {
            ms.PutText(text).EndLine();
        } else {
            ms.PutText(std::u16string_view(text).substr(0, at));
            ms.PutEntity(g);
            ms.PutText(std::u16string_view(text).substr(at + 2)).EndLine();
        }
        ms.PutText(Replace(KxLoadString(kStrMembersAfter), u"%1", IntText(after))).EndLine();
        ms.EndLine();
    }
    // Copied after the run, as counted references, so the recursion does not depend on the member
    // list staying unchanged.
    std::vector<KxrPTR<KxdbTOPent>> subs;
    for (const auto& m : g->Members())
        if (m && m->TypeCode() == KxdbTypeInstance)
            subs.push_back(m);
    for (auto& s : subs)
        KxStitchMembers(*static_cast<KxdbINSTANCE*>(s.get()), path, tol);
    g->SetVisited(true);
    path.PopLast();
}

bool KxStitchModelHook(KxdbMODEL& model)
{
    KxStitchModel(model, KxGetTolerances());
    return true;
}
