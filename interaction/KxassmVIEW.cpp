/*
 * Ties the model tree to the window: it turns clicks, searches and menu commands into selections,
 * operation picks and edits of the assembly structure. A click enters through LeftClick, which
 * passes it to SelectClick or, in pick mode, to PickClick. The menu rules read the selection and
 * the cut set; the commands then edit model and tree together and finish through EndCommand or
 * FinishMove. The vectors selected and selectedPaths are parallel, so an entry must enter and
 * leave both at the same index. They, current and anchor refer to tree nodes by raw pointer, so
 * these must be dropped before a node is freed, as RemoveNodes and RefreshTree do.
 */
#include "interaction/KxassmVIEW.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxpickMARK.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxstr.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/Kxoper.h"
#include "model/KxasmREPAIR.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATHbackup.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cwctype>
#include <unordered_set>

namespace
{

constexpr int32_t kStrEnterName = 62833; // "「名前で検索」ウィンドウにパート/アセンブリ名を入力。 "
constexpr int32_t kStrNotFound = 62834; // "%1の例が見つかりません。"
constexpr int32_t kStrNewSearch = 62835; // "新規検索を開始するには「名前で検索」ボタンを…"
constexpr int32_t kStrNoMore = 62876;        // "これ以上%1は見つかりません。"
constexpr int32_t kStrAlreadyPicked = 62877; // "%1は既に選択済みです。"
constexpr int32_t kStrHiddenNoPick = 62844;  // "%1は隠されて、選択できません。"
constexpr int32_t kStrTransformed = 63010;   // "変形・移動を含む。"
// This and the next two ids, like kStrMixedGroups, title lists in the report of
// KxVerifyAssemblies; kStrAllSound is written only when nothing was found.
constexpr int32_t kStrEmptyGroups = 63011;
constexpr int32_t kStrTopReferrers = 63012;
constexpr int32_t kStrGroupReferrers = 63013;
constexpr int32_t kStrAllSound = 63014;
constexpr int32_t kStrMixedGroups = 63036;

// Paste compares a group's whole name with this, so "IGroup" matches and "IGroup2" does not.
constexpr std::u16string_view kDefaultGroupName = u"IGroup";

// The type code is tested before the cast, so null and entities of other types give null. The
// result is mutable even from a const entity.
KxdbINSTANCE* AsInstance(const KxdbENTITY* e)
{
    return e && e->TypeCode() == KxdbTypeInstance
               ? const_cast<KxdbINSTANCE*>(static_cast<const KxdbINSTANCE*>(e))
               : nullptr;
}

bool BodyOrMeshP(const KxdbENTITY* e)
{
    return e && (e->TypeCode() == KxdbTypeBody || e->TypeCode() == KxdbTypePolygon);
}

// Registered in the model's entity table.
bool InTableP(const KxdbENTITY* e)
{
    // A dynamic_cast of null gives null, so a null entity, like one that is not a KxdbTOPent,
    // counts as not in the table.
    const auto* t = dynamic_cast<const KxdbTOPent*>(e);
    return t && t->InModelP();
}

std::u16string WithArg(int32_t id, std::u16string_view arg)
{
    return KxInsertArg(KxLoadString(id), arg);
}

std::u16string Label(const KxdbENTITY* e)
{
    return std::u16string(KxGetMsgStream().EntityLabel(e));
}

std::u16string Trim(std::u16string_view s)
{
    // The kept text is the half-open range from a to b: " ab " ends with a = 1 and b = 3, giving
    // "ab". Text of blanks only lets a reach the end and gives an empty string.
    std::size_t a = 0, b = s.size();
    while (a < b && std::iswspace(static_cast<wint_t>(s[a])))
        ++a;
    while (b > a && std::iswspace(static_cast<wint_t>(s[b - 1])))
        --b;
    return std::u16string(s.substr(a, b - a));
}

const KxdrawPATH* NonEmpty(const KxdrawPATH* p)
{
    return KxdrawPATH::IfNotEmpty(p);
}

// Gives an owned copy that outlives the caller's local path. An empty path becomes null, so a
// stored path is either null or has at least one instance.
KxrPTR<KxdrawPATH> CopyPath(const KxdrawPATH* p)
{
    if (!NonEmpty(p))
        return nullptr;
    return KxrPTR<KxdrawPATH>(new KxdrawPATH(p));
}

// The types that a KxSEL_GEOMETRIC entry accepts. Instances and groups are not among them.
bool GeometricTypeP(int32_t t)
{
    switch (t) {
    case KxdbTypeCurve:
    case KxdbTypeSurface:
    case KxdbTypePoint:
    case KxdbTypeBody:
    case KxdbTypeComposite:
    case KxdbTypePolygon:
    case KxdbTypeBsplCrv:
    case KxdbTypeBsplSrf:
    case KxdbTypeFace:
        return true;
    default:
        return false;
    }
}

// Null both when no operation runs and when the operation's current method is not a KxpickMETHOD;
// KxTreePickOccurrence answers NotAccepted in either case.
KxpickMETHOD* EntityMethod()
{
    Kxoper* op = KxoperMANAGER::theManager().Current();
    return op ? dynamic_cast<KxpickMETHOD*>(op->CurrentMethod()) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Free rules

bool KxTreePickableP(int32_t typeCode, const std::vector<int32_t>& selTypes, bool topLevel)
{
    // Entries are tried in order and the first match decides. KxSEL_END stops the search, so
    // entries behind it have no effect; a list without it simply runs out.
    for (const int32_t t : selTypes) {
        if (t == KxSEL_END)
            return false;
        if (t == KxSEL_GEOMETRIC && GeometricTypeP(typeCode))
            return true;
        // A failed test goes on to the next entry instead of refusing. With KxSEL_OCCURRENCE
        // followed by KxdbTypeInstance, a nested instance fails the first entry and is accepted by
        // the second.
        if (t == KxSEL_OCCURRENCE) {
            if (typeCode == KxdbTypeInstance && topLevel)
                return true;
            continue;
        }
        if (t == KxSEL_ANY) {
            if (topLevel)
                return true;
            continue;
        }
        if (t == typeCode)
            return true;
    }
    return false;
}

// An occurrence is hidden when the entity is blanked for its path or when an instance above it is
// blanked for its own part of the path. For the path A, B the entity is tested with A, B, then A
// with no path, then B with A.
bool KxHiddenOnPathP(const KxdbENTITY* e, const KxdrawPATH* path)
{
    if (e->BlankedInPathP(NonEmpty(path)))
        return true;
    if (!NonEmpty(path))
        return false;
    KxdrawPATH prefix;
    for (int32_t i = 0; i < path->Count(); ++i) {
        if ((*path)[i]->BlankedInPathP(NonEmpty(&prefix)))
            return true;
        // Pushed after the test, so the prefix holds just the instances above the one being
        // tested.
        prefix.Push((*path)[i]);
    }
    return false;
}

// Offers one occurrence to the running operation. Acceptance is tested before visibility, so
// Hidden is answered only for something the method would otherwise take, and nothing is marked or
// recorded until both tests have passed.
KxtreePICK KxTreePickOccurrence(KxdbENTITY* entity, const KxdrawPATH* path, bool topLevel)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxpickMETHOD* method = EntityMethod();
    if (!method || !KxTreePickableP(entity->TypeCode(), method->selTypes, topLevel))
        return KxtreePICK::NotAccepted;
    KxrPTR<KxentARGitem> item(new KxentARGitem(entity, -1));
    if (!method->AcceptP(*item, NonEmpty(path), *mgr.Current()))
        return KxtreePICK::NotAccepted;
    if (KxHiddenOnPathP(entity, path))
        return KxtreePICK::Hidden;
    // One copy serves both the mark on the display and the operation's record of it, so the
    // caller's path may be a local.
    KxrPTR<KxdrawPATH> copy = CopyPath(path);
    KxMarkPicked(entity, copy.get(), method->markNo);
    mgr.Current()->pickMarks.push_back({KxrPTR<KxdbENTITY>(entity), copy});
    const bool complete = mgr.Current()->AddArgItem(item.get());
    KxGetDispState().flags |= kDispRedraw;
    // AddArgItem can move the operation on to another method. That also counts as Complete, since
    // further occurrences would reach a method they were not chosen for; the old method pointer is
    // only compared here, not followed.
    return complete || mgr.Current()->CurrentMethod() != method ? KxtreePICK::Complete : KxtreePICK::Taken;
}

// Joins name and suffix and asks the name table for another name only when the result is already
// in use. Without a name table the joined text is returned unchecked.
std::u16string KxUniqueNameWith(const KxdbMODEL& model, std::u16string_view name, std::u16string_view suffix)
{
    std::u16string text(name);
    text += suffix;
    if (model.NameTable() && model.NameTable()->NameUsedP(text)) {
        Kxwstr unique{std::u16string_view(text)};
        model.NameTable()->MakeUniqueName(unique);
        return unique.Data() ? std::u16string(unique.Data()) : text;
    }
    return text;
}

// A trailing "Part" is replaced, not extended: "GearPart" and "Gear" both lead to "GearInst",
// which is then made unique if taken. The comparison is case-sensitive.
std::u16string KxInstanceNameFor(const KxdbMODEL& model, std::u16string_view groupName)
{
    constexpr std::u16string_view part = u"Part";
    if (groupName.size() >= part.size() && groupName.substr(groupName.size() - part.size()) == part)
        return KxUniqueNameWith(model, groupName.substr(0, groupName.size() - part.size()), u"Inst");
    return KxUniqueNameWith(model, groupName, u"Inst");
}

// Writes the findings to the message stream and returns their number: one for each placed
// instance, one for each empty or mixed group, and one for each referrer beyond the first kept
// one. Title lines are not counted.
int32_t KxVerifyAssemblies(const KxdbMODEL& model)
{
    KxoccurrenceMAP map;
    model.BuildOccurrenceMap(map);
    KxmsgSTREAM& msg = KxGetMsgStream();
    int32_t findings = 0;
    for (const KxdbINSTANCE* inst : map.placed) {
        msg.PutEntity(inst).PutText(KxLoadString(kStrTransformed)).EndLine();
        ++findings;
    }
    auto listGroups = [&](int32_t title, const std::vector<KxdbINSTgroup*>& groups) {
        if (groups.empty())
            return;
        msg.PutText(KxLoadString(title)).EndLine();
        for (const KxdbINSTgroup* g : groups) {
            msg.PutEntity(g).EndLine();
            ++findings;
        }
    };
    listGroups(kStrEmptyGroups, map.emptyGroups);
    listGroups(kStrMixedGroups, map.mixedGroups);

    // The entities in a fixed order: as met from the table, each group's members after it.
    std::vector<const KxdbENTITY*> order;
    std::unordered_set<const KxdbENTITY*> seen;
    std::vector<const KxdbENTITY*> stack;
    // Pushed from the last slot to the first, so that the stack hands out the lowest slot first.
    for (int32_t i = model.TableCount() - 1; i >= 0; --i)
        if (model.EntAt(i))
            stack.push_back(model.EntAt(i));
    while (!stack.empty()) {
        const KxdbENTITY* e = stack.back();
        stack.pop_back();
        // An entity can be reached from the table and through several groups. It is listed where
        // it is first met, and skipping it afterwards also keeps the walk finite.
        if (!seen.insert(e).second)
            continue;
        order.push_back(e);
        if (const KxdbINSTANCE* inst = AsInstance(e); inst && inst->Group()) {
            const auto& members = inst->Group()->Members();
            for (auto it = members.rbegin(); it != members.rend(); ++it)
                if (*it)
                    stack.push_back(it->get());
            stack.push_back(inst->Group());
        }
    }
    // Lists entities that have at least two referrers accepted by keep. The title is written with
    // the first such entity, so an empty list leaves no title behind.
    auto referrers = [&](int32_t title, auto keep) {
        bool titled = false;
        for (const KxdbENTITY* e : order) {
            const auto it = map.places.find(e);
            if (it == map.places.end() || it->second.size() < 2)
                continue;
            const KxdbENTITY* first = nullptr;
            // A null referrer stands for the model itself, so first being null cannot show whether
            // a referrer was met; firstSeen records that.
            bool firstSeen = false, firstWritten = false;
            for (const KxdbENTITY* p : it->second) {
                if (!keep(p))
                    continue;
                if (!firstSeen) {
                    first = p;
                    firstSeen = true;
                    continue;
                }
                if (!titled) {
                    msg.PutText(KxLoadString(title)).EndLine();
                    titled = true;
                }
                auto line = [&](const KxdbENTITY* r) {
                    msg.PutEntity(e).PutText(u" referenced by ");
                    if (r)
                        msg.PutEntity(r);
                    else
                        msg.PutText(u"model");
                    msg.EndLine();
                };
                // The first referrer is held back until a second one turns up, because a single
                // one is no finding. Three kept referrers give three lines but add two to the
                // findings.
                if (!firstWritten) {
                    line(first);
                    firstWritten = true;
                }
                line(p);
                ++findings;
            }
        }
    };
    // The first list leaves out groups as referrers and keeps the model; the second leaves out the
    // model and instances.
    referrers(kStrTopReferrers, [](const KxdbENTITY* p) { return !p || p->TypeCode() != KxdbTypeInstGroup; });
    referrers(kStrGroupReferrers, [](const KxdbENTITY* p) { return p && p->TypeCode() != KxdbTypeInstance; });
    if (findings == 0)
        msg.PutText(KxLoadString(kStrAllSound)).EndLine();
    return findings;
}

// Null for a top node, whose path is empty.
KxrPTR<KxdrawPATH> KxNodePath(const KxassmNODE& node)
{
    KxdrawPATH path;
    node.GetPath(path);
    return CopyPath(&path);
}

// ---------------------------------------------------------------------------
// The window's rules

KxassmVIEW::KxassmVIEW(KxdbMODEL& m, KxassmCONTROL& c) : tree(m), filter(tree), model(m), control(c) {}

KxassmVIEW::~KxassmVIEW() = default;

// Compares node addresses, not entities: another occurrence of the same entity is not selected
// with this one.
bool KxassmVIEW::SelectedP(const KxassmNODE& node) const
{
    return std::find(selected.begin(), selected.end(), &node) != selected.end();
}

// Adds the node without looking whether it is already selected. The callers clear the selection
// first or test the image, which keeps a node from being entered twice. The node needs an entity,
// so the roots must not come here.
void KxassmVIEW::SelectNode(KxassmNODE& node, const KxdrawPATH* path, int32_t visibleOnly)
{
    node.image = KxIMG_SELECTED;
    KxrPTR<KxdrawPATH> copy = CopyPath(path);
    selectedPaths.push_back(copy);
    auto marker = KxMakeRef<KxcosmeticENT>(node.entity, copy.get(), visibleOnly);
    KxAppendCosmetic(marker.get());
    selected.push_back(&node);
}

// With a node, takes back that one selection; with null, all of them, and the anchor too. False
// means that nothing was selected, which lets callers skip a redraw.
bool KxassmVIEW::Deselect(KxassmNODE* node, const KxdrawPATH* path)
{
    if (selected.empty())
        return false;
    // The hidden image depends on the entity's own blanking for the path. Blanked instances above
    // it do not count here, unlike in KxHiddenOnPathP.
    auto restore = [](KxassmNODE& n, const KxdrawPATH* p) {
        n.image = n.entity && n.entity->BlankedInPathP(NonEmpty(p)) ? KxIMG_HIDDEN : n.TypeImage();
    };
    if (node) {
        restore(*node, path);
        KxRemoveCosmeticEnt(node->entity, NonEmpty(path));
        const auto it = std::find(selected.begin(), selected.end(), node);
        if (it != selected.end()) {
            // The index is taken before the erase, which invalidates the iterator, so that the
            // same entry can be removed from selectedPaths.
            const auto i = it - selected.begin();
            selected.erase(it);
            selectedPaths.erase(selectedPaths.begin() + i);
        }
        return true;
    }
    for (std::size_t i = 0; i < selected.size(); ++i)
        restore(*selected[i], selectedPaths[i].get());
    KxRemoveCosmeticEnt(nullptr, nullptr);
    selected.clear();
    selectedPaths.clear();
    anchor = nullptr;
    return true;
}

// The clicked node becomes current whatever the outcome. A root cannot be selected or picked:
// clicking it clears the selection and the anchor. Otherwise a successful click makes its node the
// start of the next shift range, and a failed one leaves no start.
bool KxassmVIEW::LeftClick(KxassmNODE& node, bool ctrl, bool shift, bool pickMode)
{
    current = &node;
    if (node.RootP()) {
        anchor = nullptr;
        if (DeselectAll())
            KxGetDispState().flags |= kDispRedraw;
        return false;
    }
    const bool done = pickMode ? PickClick(node, shift) : SelectClick(node, ctrl, shift);
    anchor = done ? &node : nullptr;
    if (done && pickMode)
        KxoperMANAGER::theManager().PromptNext();
    return done;
}

bool KxassmVIEW::SelectClick(KxassmNODE& node, bool ctrl, bool shift)
{
    KxdrawPATH path;
    node.GetPath(path);
    KxGetDispState().flags |= kDispRedraw;
    // Without an anchor, ctrl and shift have no effect and the click selects just this node. With
    // both keys held, ctrl wins and toggles the node.
    if ((ctrl || shift) && anchor) {
        if (ctrl) {
            if (node.image == KxIMG_SELECTED)
                Deselect(&node, &path);
            else
                SelectNode(node, &path, 0);
            return true;
        }
        // Clearing the whole selection also resets the anchor, which is still needed as the start
        // of the range.
        KxassmNODE* keep = anchor;
        DeselectAll();
        anchor = keep;
        const std::vector<KxassmNODE*> range = tree.CollectRange(anchor, &node);
        // Nodes that are not siblings give no range. The old selection is already gone by then,
        // and false makes LeftClick drop the anchor as well.
        if (range.empty())
            return false;
        for (KxassmNODE* n : range) {
            // A picked node keeps its picked image and stays out of the selection, as SelectNode
            // would overwrite the image.
            if (n->image == KxIMG_PICKED)
                continue;
            KxdrawPATH p;
            n->GetPath(p);
            SelectNode(*n, &p, 0);
        }
        return true;
    }
    DeselectAll();
    SelectNode(node, &path, 0);
    return true;
}

// A shift click with an anchor replaces the current method's items by the range; any other click
// picks the node or, when it is already picked, gives it back.
bool KxassmVIEW::PickClick(KxassmNODE& node, bool shift)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto alreadyPicked = [](const KxdbENTITY* e) {
        KxGetMsgStream().PutText(WithArg(kStrAlreadyPicked, Label(e))).EndLine();
    };
    if (shift && anchor) {
        // Items are given back before the range is collected, so the range replaces earlier picks
        // of this method and does not add to them.
        mgr.ClearMethodItems();
        // The picks given back no longer show as picked.
        tree.ForEach([](KxassmNODE& n) {
            if (n.image != KxIMG_PICKED)
                return;
            KxdrawPATH p;
            n.GetPath(p);
            n.image = n.entity->BlankedInPathP(NonEmpty(&p)) ? KxIMG_HIDDEN : n.TypeImage();
        });
        const std::vector<KxassmNODE*> range = tree.CollectRange(anchor, &node);
        if (range.empty()) {
            KxGetDispState().flags |= kDispRedraw;
            return false;
        }
        for (KxassmNODE* n : range) {
            if (n->image == KxIMG_PICKED)
                continue;
            if (n->UnderPickedP()) {
                alreadyPicked(n->entity);
                continue;
            }
            KxdrawPATH p;
            n->GetPath(p);
            // Hidden nodes in a range are passed over without a message; a single click on one
            // reports it.
            if (KxHiddenOnPathP(n->entity, &p))
                continue;
            // Nodes without a parent are the top nodes, which is what the top-level selection
            // types ask for.
            const KxtreePICK r = KxTreePickOccurrence(n->entity, &p, !n->parent);
            if (r == KxtreePICK::Taken || r == KxtreePICK::Complete)
                n->image = KxIMG_PICKED;
            // The method has what it needs, so the rest of the range must not be offered to
            // whatever comes next.
            if (r == KxtreePICK::Complete)
                break;
        }
        return true;
    }
    KxdrawPATH path;
    node.GetPath(path);
    if (node.image == KxIMG_PICKED) {
        // Shift gets here only without an anchor. It leaves the pick in place, while a plain or
        // ctrl click takes it back.
        if (shift)
            return true;
        node.image = node.entity->BlankedInPathP(NonEmpty(&path)) ? KxIMG_HIDDEN : node.TypeImage();
        if (Kxoper* op = mgr.Current())
            op->UnpickItemOf(node.entity, -1, NonEmpty(&path));
        KxGetDispState().flags |= kDispRedraw;
        return true;
    }
    // A picked ancestor already covers this occurrence. The test starts at the parent because the
    // node's own picked image was dealt with above.
    if (node.parent && node.parent->UnderPickedP()) {
        alreadyPicked(node.entity);
        return false;
    }
    switch (KxTreePickOccurrence(node.entity, &path, !node.parent)) {
    case KxtreePICK::Taken:
    case KxtreePICK::Complete:
        node.image = KxIMG_PICKED;
        return true;
    case KxtreePICK::Hidden:
        KxGetMsgStream().PutInfoTag().PutText(WithArg(kStrHiddenNoPick, Label(node.entity))).EndLine();
        return false;
    case KxtreePICK::NotAccepted:
        // A node that the operation does not want clears the window's selection, and a redraw is
        // asked for only if there was one.
        if (DeselectAll())
            KxGetDispState().flags |= kDispRedraw;
        return false;
    }
    return false;
}

// While an operation runs, a match only becomes the current node and the selection stays as it is;
// otherwise the match replaces the selection.
KxassmNODE* KxassmVIEW::TakeFound(KxassmNODE& found, bool operationRunning)
{
    current = &found;
    if (!operationRunning) {
        DeselectAll();
        KxdrawPATH path;
        found.GetPath(path);
        SelectNode(found, &path, 0);
        KxGetDispState().flags |= kDispRedraw;
    }
    return &found;
}

// Sets a new pattern and takes its first match; FindNext then goes on with the same filter.
KxassmNODE* KxassmVIEW::SearchByName(std::u16string text, bool operationRunning)
{
    // The text is cut to 2048 units before trimming, so leading blanks use up part of that length.
    text = Trim(text.substr(0, std::min<std::size_t>(text.size(), 2048)));
    if (text.empty()) {
        KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrEnterName)).EndLine();
        return nullptr;
    }
    if (!filter.SetPattern(&text, matchCase, syntax))
        return nullptr;
    KxassmNODE* found = filter.FindNext();
    if (!found) {
        KxGetMsgStream().PutInfoTag().PutText(WithArg(kStrNotFound, text)).EndLine();
        return nullptr;
    }
    return TakeFound(*found, operationRunning);
}

KxassmNODE* KxassmVIEW::FindNext(bool operationRunning)
{
    // An empty pattern means there is no search to continue, so the user is told to start one.
    if (filter.Pattern().empty()) {
        KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrNewSearch)).EndLine();
        return nullptr;
    }
    KxassmNODE* found = filter.FindNext();
    if (!found) {
        KxGetMsgStream().PutInfoTag().PutText(WithArg(kStrNoMore, filter.Pattern())).EndLine();
        RestartSearch();
        return nullptr;
    }
    return TakeFound(*found, operationRunning);
}

// ---------------------------------------------------------------------------
// Context menu

const KxassmNODE* KxassmVIEW::SelectedAncestor(std::size_t i) const
{
    const KxassmNODE* n = selected[i];
    // Starts at the parent, so a selected node does not count as its own ancestor. The nearest
    // selected one is returned.
    for (const KxassmNODE* a = n->parent; a; a = a->parent)
        if (SelectedP(*a))
            return a;
    return nullptr;
}

// One pass over the selection gathers facts about all its nodes, and the flags are then derived
// from them. It is not const because MoveDownP stores the paste mode. Some facts start out true,
// so the flags built on them also require a non-empty selection.
uint32_t KxassmVIEW::MenuFlags(bool operationRunning)
{
    uint32_t flags = 0;
    const std::size_t count = selected.size();
    bool anyShown = false, anyHidden = false, faceSelected = false, ancestorSelected = false, twice = false;
    bool instanceColor = true, partColor = true, createInstance = count > 0, cut = count > 0;
    std::unordered_set<const KxdbENTITY*> entities;
    for (std::size_t i = 0; i < count; ++i) {
        const KxassmNODE* n = selected[i];
        const KxdbENTITY* e = n->entity;
        (KxHiddenOnPathP(e, selectedPaths[i].get()) ? anyHidden : anyShown) = true;
        faceSelected = faceSelected || n->FaceP();
        ancestorSelected = ancestorSelected || SelectedAncestor(i);
        // Two selected occurrences of one entity make the second insert fail. Delete and cut are
        // then withheld, since RemoveNodes works on every node of an entity and not on one
        // occurrence.
        twice = twice || !entities.insert(e).second;
        // A face is judged by its body, so a face of a body in the table rules out instance colour
        // just as the body itself does.
        const KxdbENTITY* owner = n->FaceP() ? static_cast<const KxdbFACE*>(e)->GetBody() : e;
        if ((BodyOrMeshP(e) || n->FaceP()) && InTableP(owner))
            instanceColor = false;
        if (n->InstanceP())
            partColor = false;
        const KxdbINSTANCE* inst = AsInstance(e);
        // These are the two cases that CreateInstance handles: a body or mesh in the table, and an
        // instance that is not at top level. One other node in the selection withdraws the
        // command.
        if (!((BodyOrMeshP(e) && InTableP(e)) || (inst && !inst->TopLevelP())))
            createInstance = false;
        if (!BodyOrMeshP(e) && !inst)
            cut = false;
    }
    if (anyShown)
        flags |= KxMNU_HIDE;
    if (anyHidden)
        flags |= KxMNU_SHOW;
    if (count > 0 && !faceSelected && !ancestorSelected && !twice)
        flags |= KxMNU_DELETE;
    if (count == 1)
        flags |= KxMNU_PROPERTIES | KxMNU_RENAME;
    if (count > 0 && instanceColor)
        flags |= KxMNU_INSTANCE_COLOR;
    if (count > 0 && partColor)
        flags |= KxMNU_PART_COLOR;
    if (count == 1 && selected[0]->InstanceP())
        flags |= KxMNU_RENAME_SUB;
    if (createInstance)
        flags |= KxMNU_CREATE_INSTANCE;
    if (cut && !ancestorSelected && !twice)
        flags |= KxMNU_CUT;
    if (PasteP())
        flags |= KxMNU_PASTE;
    if (MoveDownP())
        flags |= KxMNU_MOVE_DOWN;
    // Needs one selected instance and one cut instance with a transform that does something; the
    // two must be different instances.
    if (count == 1 && selected[0]->InstanceP() && cutSet.size() == 1) {
        const KxdbINSTANCE* c = AsInstance(cutSet[0].entity.get());
        if (c && c != selected[0]->entity && !c->IdentityXformP())
            flags |= KxMNU_APPLY_TRANSFORM;
    }
    // A running operation withholds the commands that change the structure or placement. Hiding,
    // showing, renaming, properties and colours stay available.
    if (operationRunning)
        flags &= ~static_cast<uint32_t>(KxMNU_DELETE | KxMNU_CREATE_INSTANCE | KxMNU_CUT | KxMNU_PASTE |
                                        KxMNU_MOVE_DOWN | KxMNU_APPLY_TRANSFORM);
    return flags;
}

// Decides whether all of the cut set can go into the group of the one selected instance; a single
// unsuitable entity refuses the whole paste.
bool KxassmVIEW::PasteP() const
{
    if (selected.size() != 1 || cutSet.empty())
        return false;
    const KxdbINSTANCE* target = AsInstance(selected[0]->entity);
    if (!target || !target->Group())
        return false;
    const KxdbINSTgroup* g = target->Group();
    bool bodies = false, instances = false;
    for (const CUT& c : cutSet) {
        const KxdbENTITY* e = c.entity.get();
        if (g->ContainsP(e))
            return false;
        if (const KxdbINSTANCE* inst = AsInstance(e)) {
            instances = true;
            // An instance that itself uses the group would make the group contain itself, and the
            // target cannot go into its own group.
            if (inst->UsesGroupP(g) || inst == target)
                return false;
        } else if (BodyOrMeshP(e)) {
            bodies = true;
        } else {
            return false;
        }
    }
    if (bodies && instances)
        return false;
    // A group holds either instances or other entities, not both. An empty group takes either
    // kind, because any_of is false and all_of is true for no members.
    const bool groupHasInstance = std::any_of(g->Members().begin(), g->Members().end(),
                                              [](const auto& m) { return AsInstance(m.get()); });
    const bool groupAllInstances = std::all_of(g->Members().begin(), g->Members().end(),
                                               [](const auto& m) { return AsInstance(m.get()); });
    return bodies ? !groupHasInstance : groupAllInstances;
}

// Besides the answer it sets pasteMode, which MoveDown reads: 1 places the cut entities first
// under the selected instance, 2 places them after the selected sibling, and 0 means the move is
// not possible.
bool KxassmVIEW::MoveDownP()
{
    pasteMode = 0;
    if (selected.size() != 1 || cutSet.empty())
        return false;
    const KxdrawPATH* cutPath = cutSet[0].path.get();
    // A cut from the top level has no path and so no group in which it could change its place.
    if (!NonEmpty(cutPath))
        return false;
    for (const CUT& c : cutSet)
        if (!KxPathsEqualP(NonEmpty(c.path.get()), cutPath))
            return false;
    const KxdbINSTANCE* p = AsInstance(cutPath->Last());
    if (!p || !p->Group())
        return false;
    const KxdbINSTgroup* g = p->Group();
    // At least one member must stay behind to move past: in a group of three, two cut entities can
    // move and three cannot.
    if (g->Members().size() <= cutSet.size())
        return false;
    const KxassmNODE* s = selected[0];
    if (s->FaceP())
        return false;
    for (const CUT& c : cutSet)
        if (c.entity.get() == s->entity)
            return false;
    const KxdrawPATH* sPath = selectedPaths[0].get();
    if (s->InstanceP()) {
        if (s->entity == p) {
            pasteMode = 1;
            return true;
        }
        if (!KxPathHasFrontP(cutPath, NonEmpty(sPath)))
            return false;
    } else if (!KxPathsEqualP(NonEmpty(sPath), cutPath)) {
        return false;
    }
    if (!g->ContainsP(s->entity))
        return false;
    pasteMode = 2;
    return true;
}

bool KxassmVIEW::PasteToTopLevelP() const
{
    // The test for an empty set is needed because all_of is true for no elements.
    return !cutSet.empty() && std::all_of(cutSet.begin(), cutSet.end(), [](const CUT& c) {
        return !AsInstance(c.entity.get()) && !InTableP(c.entity.get());
    });
}

// ---------------------------------------------------------------------------
// Commands

void KxassmVIEW::EndCommand()
{
    DeselectAll();
    cutSet.clear();
    RestartSearch();
    anchor = nullptr;
    control.Repaint();
}

void KxassmVIEW::RemoveNodes(const KxdbENTITY* entity, bool prune)
{
    // The callback runs for each node before it is freed, the last moment at which the raw
    // pointers to it can be dropped. The tree itself clears current, which is passed by reference.
    tree.RemoveEntity(entity, prune, current, [this](KxassmNODE& n) {
        // A selected node inside the removed subtree leaves the selection.
        for (std::size_t i = 0; i < selected.size();) {
            const KxassmNODE* s = selected[i];
            bool inside = false;
            // Walks up from the selected node, so a selection anywhere below the removed node is
            // found too.
            for (const KxassmNODE* a = s; a; a = a->parent)
                inside = inside || a == &n;
            if (inside) {
                KxRemoveCosmeticEnt(s->entity, NonEmpty(selectedPaths[i].get()));
                selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(i));
                selectedPaths.erase(selectedPaths.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        for (const KxassmNODE* a = anchor; a; a = a->parent)
            if (a == &n) {
                anchor = nullptr;
                break;
            }
        // Last, while the node still exists and holds the handle of its item.
        control.DeleteItem(n);
    });
}

KxassmNODE* KxassmVIEW::NewAssembly()
{
    auto group = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group.get(), &model, nullptr));
    KxassmNODE* node = tree.AddTopInstance(inst.get(), false);
    // The new node has no item until the control inserts it, so this comes before ShowNode.
    control.InsertItems(nullptr);
    current = node;
    control.ShowNode(*node);
    return node;
}

void KxassmVIEW::SortByTreeOrder()
{
    if (selected.size() < 2)
        return;
    // Only a selection with one common path is sorted. Since all paths are then equal,
    // selectedPaths still matches selected without being reordered.
    for (const auto& p : selectedPaths)
        if (!KxPathsEqualP(NonEmpty(p.get()), NonEmpty(selectedPaths[0].get())))
            return;
    std::stable_sort(selected.begin(), selected.end(), [this](const KxassmNODE* a, const KxassmNODE* b) {
        return tree.SiblingIndex(a) < tree.SiblingIndex(b);
    });
    // Instances move to the front and both parts keep their tree order: b1, i1, b2 becomes i1, b1,
    // b2.
    std::stable_partition(selected.begin(), selected.end(),
                          [](const KxassmNODE* n) { return n->InstanceP(); });
}

void KxassmVIEW::SortCutSet()
{
    std::vector<std::pair<const KxassmNODE*, CUT>> keyed;
    // The cut set keeps entities and paths, not nodes, so each node is looked up anew and used as
    // the sort key.
    for (const CUT& c : cutSet)
        keyed.emplace_back(tree.FindNode(c.entity.get(), c.path.get()), c);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
        return tree.WalkIndex(a.first) < tree.WalkIndex(b.first);
    });
    cutSet.clear();
    for (auto& k : keyed)
        cutSet.push_back(std::move(k.second));
}

// Wraps a body or mesh in a new group with an instance, or gives a nested instance's group a
// further instance at top level. In the second case both instances share the group and the nested
// one stays where it is.
void KxassmVIEW::CreateInstance()
{
    SortByTreeOrder();
    // Copies are taken before DeselectAll empties the vectors. The entities are held by reference
    // because their nodes and table entries go away below.
    const std::vector<KxassmNODE*> nodes = selected;
    std::vector<KxrPTR<KxdbENTITY>> entities;
    std::vector<KxrPTR<KxdrawPATH>> paths = selectedPaths;
    for (KxassmNODE* n : nodes)
        entities.emplace_back(n->entity);
    DeselectAll();
    for (std::size_t i = 0; i < entities.size(); ++i) {
        KxdbENTITY* b = entities[i].get();
        KxrPTR<KxdbINSTANCE> made;
        if (BodyOrMeshP(b)) {
            auto* top = static_cast<KxdbTOPent*>(b);
            RemoveNodes(b, true);
            const std::u16string base = b->FullName();
            const std::u16string instName = KxUniqueNameWith(model, base, u"Inst");
            const std::u16string groupName = KxUniqueNameWith(model, base, u"IGroup");
            auto group = KxMakeRef<KxdbINSTgroup>(model.NameTable(), groupName.c_str());
            KxrPTR<KxdbTOPent> keep(top);
            // The group takes the entity before the table gives it up, so it is owned throughout.
            group->AddEnt(top);
            model.ReleaseEnt(top);
            made.reset(new KxdbINSTANCE(group.get(), &model, instName.c_str()));
        } else if (KxdbINSTANCE* inst = AsInstance(b); inst && inst->Group()) {
            // Set up with the old occurrence before the new instance exists, then rekeyed to that
            // instance.
            KxdrawPATHbackup carrier(inst, NonEmpty(paths[i].get()), false, false, true);
            const std::u16string name = KxInstanceNameFor(model, inst->Group()->FullName());
            made.reset(new KxdbINSTANCE(inst->Group(), &model, name.c_str()));
            carrier.RekeyToInstance(made.get());
        } else {
            continue;
        }
        current = tree.AddTopInstance(made.get(), false);
    }
    control.InsertItems(nullptr);
    if (current)
        control.ShowNode(*current);
    EndCommand();
}

// Moves one entity to the front of the group. It takes out every node of the entity, so the caller
// must insert the new ones afterwards.
void KxassmVIEW::MoveInto(KxdbINSTgroup& g, KxdbTOPent& e, const KxdrawPATH* cutPath)
{
    g.AddEntFirst(&e);
    model.ReleaseEnt(&e);
    // Out of the group it was cut from (the same group keeps its new first place).
    if (cutPath)
        if (KxdbINSTANCE* holder = AsInstance(cutPath->Last()); holder && holder->Group())
            holder->Group()->RemoveEntFromEnd(&e);
    RemoveNodes(&e, false);
}

void KxassmVIEW::FinishMove()
{
    if (current) {
        control.InsertItems(nullptr);
        control.ShowNode(*current);
    }
    cutSet.clear();
    control.Repaint();
}

// Only records the entities and their paths in place of an earlier cut; nothing moves until a
// paste command runs.
void KxassmVIEW::Cut()
{
    cutSet.clear();
    for (std::size_t i = 0; i < selected.size(); ++i)
        cutSet.push_back({KxrPTR<KxdbENTITY>(selected[i]->entity), selectedPaths[i]});
}

// Sorting and then going backwards keeps the tree order, because each entity is put first. Cutting
// a, b and pasting into a group with x gives b, x and then a, b, x.
void KxassmVIEW::Paste()
{
    SortCutSet();
    if (cutSet.empty() || selected.size() != 1 || !selected[0]->InstanceP())
        return;
    // The reference keeps the target and its group alive while the selection is cleared and
    // entities move.
    KxrPTR<KxdbINSTANCE> target(AsInstance(selected[0]->entity));
    KxdbINSTgroup* g = target->Group();
    if (!g)
        return;
    // Copied before DeselectAll drops the selected paths. With the target pushed, the path leads
    // into its group, which is where the new nodes belong.
    KxdrawPATH targetPath;
    if (selectedPaths[0])
        KxPathCopyTo(selectedPaths[0].get(), targetPath);
    targetPath.Push(target.get());
    RestartSearch();
    anchor = nullptr;
    DeselectAll();
    for (auto it = cutSet.rbegin(); it != cutSet.rend(); ++it) {
        KxrPTR<KxdbENTITY> keepEntity = it->entity;
        auto* e = dynamic_cast<KxdbTOPent*>(keepEntity.get());
        if (!e)
            continue;
        const KxdrawPATH* cutPath = NonEmpty(it->path.get());
        KxdbINSTANCE* inst = AsInstance(e);
        // Read before the move, which takes the entity out of the table.
        const bool topLevel = inst ? inst->TopLevelP() : InTableP(e);
        KxdrawPATHbackup carrier(e, cutPath, topLevel, false, false);
        if (inst && inst->TopLevelP() && inst->Group() && inst->Group()->FullName() == kDefaultGroupName) {
            // The wrapper's name goes to its group; the instance is named after it.
            const std::u16string oldName = inst->FullName();
            // The name is cleared first so that the group can take it over. An instance "Gear" of
            // a group "IGroup" gives a group "Gear" and an instance "GearInst".
            inst->ClearName();
            inst->Group()->SetName(model.NameTable(), oldName.c_str());
            const std::u16string newName = KxInstanceNameFor(model, oldName);
            inst->SetName(model.NameTable(), newName.c_str());
        }
        MoveInto(*g, *e, cutPath);
        carrier.RekeyToGroup(g);
        current = tree.InsertUnderGroup(g, &targetPath, e, nullptr);
    }
    FinishMove();
}

// Moves cut bodies and meshes out of their groups into the model's table. Instances and entities
// already in the table are passed over.
void KxassmVIEW::PasteToTopLevel()
{
    if (cutSet.empty())
        return;
    DeselectAll();
    RestartSearch();
    anchor = nullptr;
    for (const CUT& c : cutSet) {
        // Holds the entity between leaving its group and entering the table.
        KxrPTR<KxdbENTITY> keepEntity = c.entity;
        auto* e = dynamic_cast<KxdbTOPent*>(keepEntity.get());
        if (!e || AsInstance(e) || InTableP(e))
            continue;
        const KxdrawPATH* cutPath = NonEmpty(c.path.get());
        {
            KxdrawPATHbackup carrier(e, cutPath, false, false, false);
        }
        if (cutPath)
            if (KxdbINSTANCE* holder = AsInstance(cutPath->Last()); holder && holder->Group())
                holder->Group()->RemoveEnt(e);
        RemoveNodes(e, false);
        current = tree.AddTopBody(e, false);
        // Its old slot when free, else a new one: the entity never stays out of the table.
        if (!model.ReinsertEnt(e))
            model.AddEnt(e);
    }
    FinishMove();
}

void KxassmVIEW::MoveDown()
{
    SortCutSet();
    // Tested again at this point because it also sets pasteMode for the selection and cut set as
    // they are now.
    if (!MoveDownP())
        return;
    KxassmNODE* s = selected[0];
    KxrPTR<KxdbENTITY> sEntity(s->entity);
    // In mode 1 the selected instance holds the group; in mode 2 it is the last instance on the
    // selected node's path.
    KxrPTR<KxdbINSTANCE> r(pasteMode == 1 ? AsInstance(s->entity) : AsInstance(selectedPaths[0]->Last()));
    KxdbINSTgroup* g = r ? r->Group() : nullptr;
    if (!g)
        return;
    KxdrawPATH insertPath;
    KxPathCopyTo(selectedPaths[0].get(), insertPath);
    if (pasteMode == 1)
        insertPath.Push(s->entity);
    const int32_t mode = pasteMode;
    RestartSearch();
    anchor = nullptr;
    DeselectAll();
    // Each node goes in at the same spot, so going backwards leaves them in order: after s, the
    // cut a, b gives s, b and then s, a, b.
    for (auto it = cutSet.rbegin(); it != cutSet.rend(); ++it) {
        KxrPTR<KxdbENTITY> keepEntity = it->entity;
        auto* e = dynamic_cast<KxdbTOPent*>(keepEntity.get());
        if (!e)
            continue;
        MoveInto(*g, *e, NonEmpty(it->path.get()));
        current = tree.InsertUnderGroup(g, &insertPath, e, mode == 2 ? sEntity.get() : nullptr);
    }
    FinishMove();
}

bool KxassmVIEW::ApplyTransform()
{
    if (cutSet.size() != 1 || selected.size() != 1 || !selected[0]->InstanceP())
        return false;
    const KxdbINSTANCE* c = AsInstance(cutSet[0].entity.get());
    if (!c || !c->Xform() || c->IdentityXformP())
        return false;
    // The transform belongs to the cut instance, so it is applied before EndCommand clears the cut
    // set and its reference.
    AsInstance(selected[0]->entity)->Transform(*c->Xform());
    EndCommand();
    return true;
}

// Takes the first selected node. Asking for the subassembly of something that is not an instance
// gives null.
KxdbENTITY* KxassmVIEW::RenameTarget(bool subassembly) const
{
    if (selected.empty())
        return nullptr;
    KxdbENTITY* e = selected[0]->entity;
    if (!subassembly)
        return e;
    const KxdbINSTANCE* inst = AsInstance(e);
    return inst ? inst->Group() : nullptr;
}

bool KxassmVIEW::Rename(KxdbENTITY& target, std::u16string name)
{
    // Only trailing blanks go: " Gear  " becomes " Gear". A name that is empty after that or
    // already in use is refused, and nothing has changed then.
    while (!name.empty() && std::iswspace(static_cast<wint_t>(name.back())))
        name.pop_back();
    if (name.empty() || (model.NameTable() && model.NameTable()->NameUsedP(name)))
        return false;
    target.SetName(model.NameTable(), name.c_str());
    UpdateLabels(&target);
    EndCommand();
    return true;
}

void KxassmVIEW::UpdateLabels(const KxdbENTITY* entity)
{
    const bool group = entity && entity->TypeCode() == KxdbTypeInstGroup;
    tree.ForEach([&](KxassmNODE& n) {
        // An entity can have several nodes, so all are visited. An instance's label includes its
        // group's name, so renaming a group renews the labels of all its instances.
        if (n.entity == entity || (group && n.InstanceP() && AsInstance(n.entity)->Group() == entity))
            n.SetLabel();
    });
    control.Repaint();
}

// Rebuilds the tree from the model. Selection and anchor point to old nodes and are dropped first;
// current is needed by TakeState to find its successor.
KxassmNODE* KxassmVIEW::RefreshTree()
{
    KxRemoveCosmeticEnt(nullptr, nullptr);
    selected.clear();
    selectedPaths.clear();
    anchor = nullptr;
    control.ClearItems();
    // Owns the old nodes until the function returns, so Continue and InsertItems can still compare
    // against them after the new ones are built.
    KxassmTREEstate state = tree.TakeState(current);
    tree.Build(model);
    current = tree.Continue(state);
    control.InsertItems(&state);
    if (current)
        control.ShowNode(*current);
    RestartSearch();
    return current;
}
