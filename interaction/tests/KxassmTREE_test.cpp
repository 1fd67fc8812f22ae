// The model tree without its window: nodes per occurrence, the walk, ranges, rebuilds that keep
// the current node, removal with pruning, insertion under a group; the name search; the window's
// selection, picking, context-menu rules and assembly commands; the assembly check.
#include "interaction/KxassmTREE.h"
#include "interaction/KxassmVIEW.h"
#include "interaction/KxnameFILTER.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/Kxoper.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/tests/KxtestBREP.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using kxtest::Cube;

class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    bool Has(int32_t id) const
    {
        // The longest piece of the text between its arguments.
        std::string text;
        const std::string whole = KxLoadStringUtf8(id);
        for (std::size_t at = 0; at <= whole.size();) {
            std::size_t end = whole.find("%1", at);
            if (end == std::string::npos)
                end = whole.size();
            if (end - at > text.size())
                text = whole.substr(at, end - at);
            at = end + 2;
        }
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

class TestCONTROL : public KxassmCONTROL
{
  public:
    void DeleteItem(KxassmNODE& node) override { deleted.push_back(&node); }
    void ClearItems() override { ++cleared; }
    void InsertItems(const KxassmTREEstate*) override { ++inserted; }
    void ShowNode(KxassmNODE& node) override { shown = &node; }
    void Repaint() override {}
    std::vector<const KxassmNODE*> deleted;
    int cleared = 0;
    int inserted = 0;
    const KxassmNODE* shown = nullptr;
};

// A cube body (six faces) placed twice through one group ("Bolt" in "BoltPart", placed by "A"
// and "B"); the tree window's rules over it.
class AssmTree : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxRemoveCosmeticEnt(nullptr, nullptr);
        KxResetModelHolder(&cube.model);
        body = cube.body;
        body->SetName(cube.model.NameTable(), u"Bolt");
        group = KxMakeRef<KxdbINSTgroup>(cube.model.NameTable(), u"BoltPart");
        group->AddEnt(body);
        cube.model.ReleaseEnt(body);
        a = new KxdbINSTANCE(group.get(), &cube.model, u"A");
        b = new KxdbINSTANCE(group.get(), &cube.model, u"B");
    }
    void TearDown() override
    {
        KxRemoveCosmeticEnt(nullptr, nullptr);
        KxResetModelHolder(nullptr);
        KxoperMANAGER::Reset();
        KxResetMsgStream();
    }
    static KxrPTR<KxdrawPATH> PathOf(std::initializer_list<KxdbENTITY*> list)
    {
        auto p = KxMakeRef<KxdrawPATH>();
        for (KxdbENTITY* e : list)
            p->Push(e);
        return p;
    }
    static int32_t CosmeticCount() { return KxGetDispItems().cosmetics->Count(); }

    Cube cube;
    KxdbBODY* body = nullptr;
    KxrPTR<KxdbINSTgroup> group;
    KxdbINSTANCE* a = nullptr;
    KxdbINSTANCE* b = nullptr;
    LinePANE pane;
    TestCONTROL control;
};

TEST(AssmTreeRoots, EmptyModelShowsBothEmptyRootLabels)
{
    KxdbMODEL model;
    KxassmTREE tree(model);
    EXPECT_TRUE(tree.instances.empty());
    EXPECT_TRUE(tree.bodies.empty());
    EXPECT_EQ(tree.assmRoot.label, KxLoadString(62481));
    EXPECT_EQ(tree.bodyRoot.label, KxLoadString(63008));
    KxassmTREEiter it(tree);
    EXPECT_EQ(it.Next(nullptr), nullptr);
    EXPECT_EQ(tree.NodeAtWalkIndex(0), nullptr);
}

TEST(AssmTreeRoots, TopLevelBodyListsItsFacesAndAFaceIsFoundThroughIt)
{
    Cube cube;
    KxassmTREE tree(cube.model);
    ASSERT_EQ(tree.bodies.size(), 1u);
    EXPECT_EQ(tree.assmRoot.label, KxLoadString(62481));
    EXPECT_EQ(tree.bodyRoot.label, KxLoadString(63009));
    const KxassmNODE& node = *tree.bodies[0];
    EXPECT_EQ(node.image, KxIMG_SOLID);
    ASSERT_EQ(node.children.size(), 6u);
    EXPECT_EQ(node.children[2]->entity, cube.faces[2].get());
    EXPECT_EQ(node.children[2]->image, KxIMG_FACE);
    EXPECT_EQ(tree.FindNode(cube.faces[3].get(), nullptr), node.children[3].get());
    EXPECT_EQ(tree.FindNode(cube.body, nullptr), &node);
}

TEST_F(AssmTree, TwiceInstancedGroupShowsTwoSubtreesToldApartByPath)
{
    KxassmTREE tree(cube.model);
    ASSERT_EQ(tree.instances.size(), 2u);
    EXPECT_TRUE(tree.bodies.empty());
    EXPECT_EQ(tree.assmRoot.label, KxLoadString(62482));
    EXPECT_EQ(tree.instances[0]->label, u"A / BoltPart");
    EXPECT_EQ(tree.instances[0]->image, KxIMG_ASSEMBLY);
    KxassmNODE* fa = tree.FindNode(cube.faces[1].get(), PathOf({a}).get());
    KxassmNODE* fb = tree.FindNode(cube.faces[1].get(), PathOf({b}).get());
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_NE(fa, fb);
    KxdrawPATH p;
    fb->GetPath(p);
    ASSERT_EQ(p.Count(), 1);
    EXPECT_EQ(p[0], b);
    // A body inside a group is not found without its path.
    EXPECT_EQ(tree.FindNode(body, nullptr), nullptr);
    EXPECT_EQ(tree.FindNode(cube.faces[1].get(), nullptr), nullptr);
}

TEST_F(AssmTree, WalkIndexAndNodeAtWalkIndexAreInverseAndTheWalkEndsForGood)
{
    KxassmTREE tree(cube.model);
    KxassmTREEiter it(tree);
    int32_t i = 0;
    for (KxassmNODE* n = it.Next(nullptr); n; n = it.Next(n), ++i) {
        EXPECT_EQ(tree.WalkIndex(n), i);
        EXPECT_EQ(tree.NodeAtWalkIndex(i), n);
    }
    EXPECT_EQ(i, 2 * (1 + 1 + 6)); // instance, body, six faces, twice
    EXPECT_EQ(it.Next(nullptr), nullptr);
    EXPECT_EQ(tree.WalkIndex(&tree.assmRoot), -1);
}

TEST_F(AssmTree, RangesBetweenSiblingsOnlyInEitherOrder)
{
    KxdbTOPpt* p = new KxdbTOPpt(0, 0, 0, &cube.model); // no node
    (void)p;
    KxassmTREE tree(cube.model);
    const KxassmNODE* bodyA = tree.instances[0]->children[0].get();
    const KxassmNODE* bodyB = tree.instances[1]->children[0].get();
    struct CASE {
        const char* name;
        const KxassmNODE* anchor;
        const KxassmNODE* node;
        size_t count;
    };
    const CASE cases[] = {
        {"same node", bodyA, bodyA, 1},
        {"faces forward", bodyA->children[1].get(), bodyA->children[4].get(), 4},
        {"faces backward", bodyA->children[4].get(), bodyA->children[1].get(), 4},
        {"faces of different occurrences", bodyA->children[1].get(), bodyB->children[4].get(), 0},
        {"top instances", tree.instances[1].get(), tree.instances[0].get(), 2},
        {"root", &tree.assmRoot, tree.instances[0].get(), 0},
        {"instance and member", tree.instances[0].get(), bodyA, 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(tree.CollectRange(c.anchor, c.node).size(), c.count) << c.name;
}

TEST(AssmTreeRanges, TopInstanceAndTopBodyGiveNothing)
{
    Cube cube;
    auto g = KxMakeRef<KxdbINSTgroup>(cube.model.NameTable(), nullptr);
    new KxdbINSTANCE(g.get(), &cube.model, nullptr);
    KxassmTREE tree(cube.model);
    ASSERT_EQ(tree.instances.size(), 1u);
    ASSERT_EQ(tree.bodies.size(), 1u);
    EXPECT_TRUE(tree.CollectRange(tree.instances[0].get(), tree.bodies[0].get()).empty());
    EXPECT_EQ(tree.SiblingIndex(tree.bodies[0].get()), 1);
}

TEST_F(AssmTree, RebuildKeepsTheCurrentOccurrenceAndExpandedNodes)
{
    KxassmTREE tree(cube.model);
    KxassmNODE* face = tree.FindNode(cube.faces[2].get(), PathOf({b}).get());
    tree.instances[1]->expanded = true;
    KxassmTREEstate state = tree.TakeState(face);
    EXPECT_TRUE(tree.instances.empty());
    tree.Build(cube.model);
    KxassmNODE* again = tree.Continue(state);
    EXPECT_NE(again, face);
    EXPECT_EQ(again, tree.FindNode(cube.faces[2].get(), PathOf({b}).get()));
    EXPECT_TRUE(tree.instances[1]->expanded);
    EXPECT_FALSE(tree.instances[0]->expanded);
}

TEST_F(AssmTree, RebuildFallsBackToTheOldWalkPositionThenTheRoot)
{
    KxassmTREE tree(cube.model);
    // The second instance goes: its old walk position (8) is now past the end.
    KxassmTREEstate gone = tree.TakeState(tree.instances[1].get());
    cube.model.DeleteEnt(b);
    tree.Build(cube.model);
    EXPECT_EQ(tree.Continue(gone), &tree.assmRoot);

    // A face of the first occurrence whose face list changed position stays found by walk index.
    KxassmNODE* third = tree.NodeAtWalkIndex(3);
    KxassmTREEstate state = tree.TakeState(third);
    state.current = nullptr; // the occurrence is not found again
    tree.Build(cube.model);
    EXPECT_EQ(tree.Continue(state), tree.NodeAtWalkIndex(3));
}

TEST_F(AssmTree, RemovalPrunesEmptiedInstancesOnlyWhenAsked)
{
    for (const bool prune : {false, true}) {
        KxassmTREE tree(cube.model);
        KxassmNODE* current = tree.FindNode(cube.faces[0].get(), PathOf({a}).get());
        int removed = 0;
        tree.RemoveEntity(body, prune, current, [&](KxassmNODE&) { ++removed; });
        EXPECT_EQ(current, nullptr);
        EXPECT_EQ(tree.instances.size(), prune ? 0u : 2u) << prune;
        EXPECT_EQ(removed, prune ? 4 : 2) << prune; // the two body nodes, and with pruning their instances
        if (!prune) {
            EXPECT_TRUE(tree.instances[0]->children.empty());
        }
        EXPECT_EQ(tree.assmRoot.label, KxLoadString(prune ? 62481 : 62482));
    }
}

TEST_F(AssmTree, InsertionUnderAGroupReachesEveryOccurrence)
{
    KxassmTREE tree(cube.model);
    KxdbTOPpt* p = new KxdbTOPpt(0, 0, 0, nullptr);
    KxrPTR<KxdbTOPpt> keep(p);
    group->AddEnt(p);
    KxassmNODE* at = tree.InsertUnderGroup(group.get(), PathOf({b}).get(), p, body);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->parent, tree.instances[1].get());
    for (const auto& inst : tree.instances) {
        ASSERT_EQ(inst->children.size(), 2u);
        EXPECT_EQ(inst->children[1]->entity, p);
        EXPECT_EQ(inst->children[1]->image, KxIMG_CURVE);
    }
    // Without the `after` member nothing is inserted.
    EXPECT_EQ(tree.InsertUnderGroup(group.get(), PathOf({b}).get(), p, cube.faces[0].get()), nullptr);
}

// ---------------------------------------------------------------------------
// Name search

TEST(NameSearchConversion, SpecialCharactersBecomeLiteralOrPatterns)
{
    struct CASE {
        std::u16string_view in;
        std::u16string_view exact;
        std::u16string_view wildcard;
    };
    const CASE cases[] = {
        {u"a.b", u"a\\.b", u"a\\.b"},
        {u"p*", u"p\\*", u"p.*"},
        {u"n#?", u"n#\\?", u"n[0-9]."},
        {u"[!ab]", u"\\[!ab\\]", u"[^ab]"},
        {u"[ab]-", u"\\[ab\\]-", u"[ab]-"},
        {u"\\*x", u"\\\\\\*x", u"\\*x"},
        {u"\\#\\!", u"\\\\#\\\\!", u"#!"},
        {u"\\q\\", u"\\\\q\\\\", u"q"},
        {u"$(+^{|})", u"\\$\\(\\+\\^\\{\\|\\}\\)", u"\\$\\(\\+\\^\\{\\|\\}\\)"},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(KxExactNameToRegex(c.in), c.exact) << KxU16ToUtf8(c.in);
        EXPECT_EQ(KxWildcardToRegex(c.in), c.wildcard) << KxU16ToUtf8(c.in);
    }
}

TEST_F(AssmTree, SearchMatchesWholeNamesByTheChosenSyntax)
{
    KxdbTOPpt* keep1 = new KxdbTOPpt(0, 0, 0, nullptr);
    KxrPTR<KxdbTOPpt> k1(keep1);
    keep1->SetName(cube.model.NameTable(), u"Bolt7");
    KxdbTOPpt* keep2 = new KxdbTOPpt(0, 0, 0, nullptr);
    KxrPTR<KxdbTOPpt> k2(keep2);
    keep2->SetName(cube.model.NameTable(), u"Bolt.x*");
    group->AddEnt(keep1);
    group->AddEnt(keep2);
    KxassmTREE tree(cube.model);
    KxnameFILTER filter(tree);
    struct CASE {
        const char16_t* pattern;
        int32_t syntax;
        bool matchCase;
        int matches; // nodes found over both occurrences
    };
    const CASE cases[] = {
        {u"Bolt", KxnameFILTER::Exact, true, 2},
        {u"Bol", KxnameFILTER::Exact, true, 0},      // a beginning is not a match
        {u"Bolt.x*", KxnameFILTER::Exact, true, 2},  // a dot and a star match only themselves
        {u"Bolt*", KxnameFILTER::Wildcard, true, 8}, // the base name and every continuation
        {u"Bolt#", KxnameFILTER::Wildcard, true, 2}, // one digit
        {u"Bolt[!7]", KxnameFILTER::Wildcard, true, 0},
        {u"Bolt[!x]", KxnameFILTER::Wildcard, true, 2},
        {u"Bolt.x\\*", KxnameFILTER::Wildcard, true, 2},
        {u"BOLT", KxnameFILTER::Exact, true, 0},
        {u"BOLT", KxnameFILTER::Exact, false, 2},
        {u"boltpart", KxnameFILTER::Exact, false, 2}, // an instance by its group's name
        {u"B", KxnameFILTER::Exact, true, 1},
        {u"[AB]", KxnameFILTER::RegExp, true, 2},
        {u"BOLT\\d", KxnameFILTER::RegExp, false, 2},
    };
    for (const CASE& c : cases) {
        const std::u16string text(c.pattern);
        ASSERT_TRUE(filter.SetPattern(&text, c.matchCase, c.syntax)) << KxU16ToUtf8(text);
        int found = 0;
        while (filter.FindNext())
            ++found;
        EXPECT_EQ(found, c.matches) << KxU16ToUtf8(text);
        EXPECT_EQ(filter.FindNext(), nullptr);
    }
}

TEST_F(AssmTree, BadOrOverlongPatternsAreRefusedWithTheirMessage)
{
    KxassmVIEW view(cube.model, control);
    view.syntax = KxnameFILTER::RegExp;
    const std::u16string cases[] = {u"(Bolt", u"[", std::u16string(KxNameFilterLimit + 1, u'a'),
                                    std::u16string(600, u'(') + std::u16string(600, u')')};
    for (const std::u16string& text : cases) {
        pane.lines.clear();
        EXPECT_EQ(view.SearchByName(text, false), nullptr);
        EXPECT_TRUE(pane.Has(63082)) << text.size();
        EXPECT_TRUE(view.filter.Pattern().empty());
        pane.lines.clear();
        EXPECT_EQ(view.FindNext(false), nullptr);
        EXPECT_TRUE(pane.Has(62835));
    }
    // Nested to the length limit: compiled and matched within the stack.
    const std::u16string nested = std::u16string(509, u'(') + u"Bolt" + std::u16string(509, u')');
    ASSERT_EQ(nested.size(), KxNameFilterLimit - 1);
    EXPECT_NE(view.SearchByName(nested, false), nullptr);
    // The exact form of a long name doubles with its escapes.
    view.syntax = KxnameFILTER::Exact;
    pane.lines.clear();
    EXPECT_EQ(view.SearchByName(std::u16string(600, u'.'), false), nullptr);
    EXPECT_TRUE(pane.Has(63082));
}

TEST_F(AssmTree, SearchSelectsEachMatchThenEndsAndAsksForANewSearch)
{
    KxassmVIEW view(cube.model, control);
    pane.lines.clear();
    EXPECT_EQ(view.SearchByName(u"   ", false), nullptr);
    EXPECT_TRUE(pane.Has(62833));
    KxassmNODE* first = view.SearchByName(u" Bolt ", false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(view.selected, std::vector<KxassmNODE*>{first});
    EXPECT_EQ(first->image, KxIMG_SELECTED);
    EXPECT_EQ(CosmeticCount(), 1);
    KxassmNODE* second = view.FindNext(false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->image, KxIMG_SOLID);
    pane.lines.clear();
    EXPECT_EQ(view.FindNext(false), nullptr);
    EXPECT_TRUE(pane.Has(62876));
    pane.lines.clear();
    EXPECT_EQ(view.FindNext(false), nullptr);
    EXPECT_TRUE(pane.Has(62835));
    pane.lines.clear();
    EXPECT_EQ(view.SearchByName(u"Nut", false), nullptr);
    EXPECT_TRUE(pane.Has(62834));
}

// ---------------------------------------------------------------------------
// Selection and picking

TEST_F(AssmTree, ClicksSelectWithCtrlAndShiftAndTheRootClearsTheSelection)
{
    KxassmVIEW view(cube.model, control);
    KxassmNODE* bodyA = view.tree.instances[0]->children[0].get();
    KxassmNODE* f1 = bodyA->children[1].get();
    KxassmNODE* f4 = bodyA->children[4].get();
    EXPECT_TRUE(view.LeftClick(*f1, false, false, false));
    EXPECT_EQ(view.anchor, f1);
    EXPECT_TRUE(view.LeftClick(*f4, false, true, false)); // Shift: the range of four faces
    EXPECT_EQ(view.selected.size(), 4u);
    EXPECT_EQ(CosmeticCount(), 4);
    EXPECT_TRUE(view.LeftClick(*bodyA->children[2], true, false, false)); // Ctrl: out again
    EXPECT_EQ(view.selected.size(), 3u);
    EXPECT_EQ(bodyA->children[2]->image, KxIMG_FACE);
    // A range to a node of another occurrence selects nothing and clears the anchor.
    view.anchor = f1;
    EXPECT_FALSE(view.LeftClick(*view.tree.instances[1]->children[0]->children[0], false, true, false));
    EXPECT_TRUE(view.selected.empty());
    EXPECT_EQ(view.anchor, nullptr);
    view.LeftClick(*f1, false, false, false);
    view.LeftClick(view.tree.assmRoot, false, false, false);
    EXPECT_TRUE(view.selected.empty());
    EXPECT_EQ(CosmeticCount(), 0);
    EXPECT_EQ(f1->image, KxIMG_FACE);
}

class PickOPER : public Kxoper
{
  public:
    PickOPER(std::vector<int32_t> types, int32_t count) : Kxoper(61204, 1)
    {
        auto* m = new KxpickMETHOD(count, u"pick");
        m->selTypes = std::move(types);
        AddMethod(m);
    }
    bool Execute() override
    {
        ++executed;
        return false;
    }
    int executed = 0;
};

TEST(TreePickTypes, SelectionTypesAcceptByKindAndLevel)
{
    struct CASE {
        std::vector<int32_t> types;
        int32_t type;
        bool top;
        bool accepted;
    };
    const CASE cases[] = {
        {{22, 0}, 22, false, true},  {{22, 0}, 11, true, false}, {{28, 0}, 11, true, true},
        {{28, 0}, 11, false, false}, {{30, 0}, 12, true, true},  {{30, 0}, 12, false, false},
        {{29, 0}, 22, false, true},  {{29, 0}, 12, true, false}, {{0, 22}, 22, false, false},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(KxTreePickableP(c.type, c.types, c.top), c.accepted) << c.type << " " << c.types[0];
}

TEST_F(AssmTree, PickingInTheTreeHandsOccurrencesToTheRunningOperation)
{
    KxassmVIEW view(cube.model, control);
    auto op = std::make_unique<PickOPER>(std::vector<int32_t>{22, 12, 0}, 0x7FFFFFFF);
    PickOPER* running = op.get();
    KxoperMANAGER::theManager().Start(std::move(op));
    ASSERT_EQ(KxoperMANAGER::theManager().Current(), running);
    KxassmNODE* instA = view.tree.instances[0].get();
    KxassmNODE* faceA = instA->children[0]->children[0].get();
    KxassmNODE* bodyA = instA->children[0].get();

    EXPECT_FALSE(view.LeftClick(*bodyA, false, false, true)); // a body is not accepted
    EXPECT_TRUE(view.LeftClick(*faceA, false, false, true));
    EXPECT_EQ(faceA->image, KxIMG_PICKED);
    ASSERT_EQ(running->Items(0).size(), 1u);
    EXPECT_TRUE(view.LeftClick(*faceA, false, false, true)); // clicking it again unpicks it
    EXPECT_EQ(faceA->image, KxIMG_FACE);
    EXPECT_EQ(running->Items(0).size(), 0u);

    EXPECT_TRUE(view.LeftClick(*instA, false, false, true));
    pane.lines.clear();
    EXPECT_FALSE(view.LeftClick(*faceA, false, false, true)); // under a picked instance
    EXPECT_TRUE(pane.Has(62877));

    // A hidden occurrence cannot be picked.
    KxassmNODE* faceB = view.tree.instances[1]->children[0]->children[0].get();
    KxEnsurePathList(cube.faces[0].get(), "blnkPth")->Append(std::make_unique<KxdrawPATH>(PathOf({b}).get()));
    pane.lines.clear();
    EXPECT_FALSE(view.LeftClick(*faceB, false, false, true));
    EXPECT_TRUE(pane.Has(62844));
}

TEST_F(AssmTree, AShiftRangeInPickModeReplacesThePicksOfTheArgument)
{
    KxassmVIEW view(cube.model, control);
    auto op = std::make_unique<PickOPER>(std::vector<int32_t>{22, 0}, 0x7FFFFFFF);
    PickOPER* running = op.get();
    KxoperMANAGER::theManager().Start(std::move(op));
    KxassmNODE* bodyA = view.tree.instances[0]->children[0].get();
    ASSERT_TRUE(view.LeftClick(*bodyA->children[1], false, false, true));
    ASSERT_TRUE(view.LeftClick(*bodyA->children[4], false, true, true));
    EXPECT_EQ(running->Items(0).size(), 4u);
    int picked = 0;
    view.tree.ForEach([&](KxassmNODE& n) { picked += n.image == KxIMG_PICKED; });
    EXPECT_EQ(picked, 4);
    // From the new anchor back to the third face: three picks, the others given back.
    ASSERT_TRUE(view.LeftClick(*bodyA->children[2], false, true, true));
    EXPECT_EQ(running->Items(0).size(), 3u);
    picked = 0;
    view.tree.ForEach([&](KxassmNODE& n) { picked += n.image == KxIMG_PICKED; });
    EXPECT_EQ(picked, 3);
    EXPECT_EQ(bodyA->children[1]->image, KxIMG_FACE);
}

// ---------------------------------------------------------------------------
// Context menu and commands

TEST_F(AssmTree, MenuFlagsFollowTheSelectionAndTheCutSet)
{
    KxassmVIEW view(cube.model, control);
    KxassmNODE* instA = view.tree.instances[0].get();
    KxassmNODE* bodyA = instA->children[0].get();
    view.LeftClick(*bodyA, false, false, false);
    uint32_t f = view.MenuFlags(false);
    EXPECT_TRUE(f & KxMNU_HIDE);
    EXPECT_FALSE(f & KxMNU_SHOW);
    EXPECT_TRUE(f & KxMNU_DELETE);
    EXPECT_TRUE(f & KxMNU_CUT);
    EXPECT_TRUE(f & KxMNU_INSTANCE_COLOR); // a member body is not in the entity table
    EXPECT_FALSE(f & KxMNU_CREATE_INSTANCE);
    EXPECT_FALSE(f & KxMNU_RENAME_SUB);
    // A face with its body selected: no delete, no cut.
    view.LeftClick(*bodyA->children[0], true, false, false);
    f = view.MenuFlags(false);
    EXPECT_FALSE(f & KxMNU_DELETE);
    EXPECT_FALSE(f & KxMNU_CUT);
    EXPECT_FALSE(f & KxMNU_PROPERTIES);
    // The instance: rename of its group; running operations take the editing commands away.
    view.LeftClick(*instA, false, false, false);
    f = view.MenuFlags(false);
    EXPECT_TRUE(f & KxMNU_RENAME_SUB);
    EXPECT_FALSE(f & KxMNU_PART_COLOR);
    EXPECT_FALSE(view.MenuFlags(true) & (KxMNU_DELETE | KxMNU_CUT));
    // Cutting A and selecting B: pasting would place the group inside itself.
    view.Cut();
    view.LeftClick(*view.tree.instances[1], false, false, false);
    EXPECT_FALSE(view.PasteP());
}

TEST(AssmTreeCommands, CreateInstanceWrapsATopBodyInIGroupAndInst)
{
    Cube cube;
    KxResetModelHolder(&cube.model);
    cube.body->SetName(cube.model.NameTable(), u"Plate");
    // "PlateInst" is taken: the new instance gets a number.
    KxdbTOPpt* p = new KxdbTOPpt(0, 0, 0, &cube.model, u"PlateInst");
    (void)p;
    TestCONTROL control;
    KxassmVIEW view(cube.model, control);
    view.LeftClick(*view.tree.bodies[0], false, false, false);
    EXPECT_TRUE(view.MenuFlags(false) & KxMNU_CREATE_INSTANCE);
    view.CreateInstance();
    EXPECT_TRUE(view.tree.bodies.empty());
    ASSERT_EQ(view.tree.instances.size(), 1u);
    const auto* inst = static_cast<const KxdbINSTANCE*>(view.tree.instances[0]->entity);
    EXPECT_EQ(inst->Group()->FullName(), u"PlateIGroup");
    EXPECT_NE(inst->FullName(), u"PlateInst");
    EXPECT_EQ(inst->FullName().rfind(u"PlateInst", 0), 0u);
    EXPECT_FALSE(cube.body->InModelP());
    EXPECT_EQ(view.tree.instances[0]->children[0]->entity, cube.body);
    EXPECT_GE(control.inserted, 1);
    KxRemoveCosmeticEnt(nullptr, nullptr);
    KxResetModelHolder(nullptr);
}

TEST_F(AssmTree, RenameRefusesANameInUseAndRelabelsEveryNode)
{
    KxassmVIEW view(cube.model, control);
    view.LeftClick(*view.tree.instances[0], false, false, false);
    KxdbENTITY* sub = view.RenameTarget(true);
    ASSERT_EQ(sub, group.get());
    EXPECT_FALSE(view.Rename(*sub, u"B"));   // the other instance's name
    EXPECT_FALSE(view.Rename(*sub, u"   ")); // empty once trimmed
    EXPECT_TRUE(view.Rename(*sub, u"Screw  "));
    EXPECT_EQ(group->FullName(), u"Screw");
    EXPECT_EQ(view.tree.instances[0]->label, u"A / Screw");
    EXPECT_EQ(view.tree.instances[1]->label, u"B / Screw");
    EXPECT_TRUE(view.selected.empty());
}

TEST_F(AssmTree, NewAssemblyAndCreateInstanceOfAMemberAddTopNodes)
{
    auto inner = KxMakeRef<KxdbINSTgroup>(cube.model.NameTable(), u"WheelPart");
    auto* member = new KxdbINSTANCE(inner.get(), nullptr, u"W");
    group->AddEnt(member);
    KxassmVIEW view(cube.model, control);
    KxassmNODE* made = view.NewAssembly();
    ASSERT_EQ(view.tree.instances.size(), 3u);
    EXPECT_EQ(made, view.tree.instances[2].get());
    EXPECT_EQ(control.shown, made);
    EXPECT_TRUE(made->children.empty());
    // A member instance (not top level): a new top-level instance of its group, "WheelInst".
    KxassmNODE* w = view.tree.FindNode(member, PathOf({a}).get());
    ASSERT_NE(w, nullptr);
    view.LeftClick(*w, false, false, false);
    EXPECT_TRUE(view.MenuFlags(false) & KxMNU_CREATE_INSTANCE);
    view.CreateInstance();
    ASSERT_EQ(view.tree.instances.size(), 4u);
    const auto* inst = static_cast<const KxdbINSTANCE*>(view.tree.instances[3]->entity);
    EXPECT_EQ(inst->Group(), inner.get());
    EXPECT_EQ(inst->FullName(), u"WheelInst");
    EXPECT_TRUE(inst->TopLevelP());
}

TEST_F(AssmTree, ApplyTransformMovesTheSelectedInstanceByTheCutOne)
{
    b->SetXform(std::make_unique<KxviewMATRIX>(0.0, 0.0, 5.0));
    KxassmVIEW view(cube.model, control);
    view.LeftClick(*view.tree.instances[1], false, false, false);
    view.Cut();
    view.LeftClick(*view.tree.instances[0], false, false, false);
    EXPECT_TRUE(view.MenuFlags(false) & KxMNU_APPLY_TRANSFORM);
    EXPECT_TRUE(view.ApplyTransform());
    ASSERT_NE(a->Xform(), nullptr);
    EXPECT_DOUBLE_EQ(a->Xform()->m[14], 5.0);
    EXPECT_TRUE(view.cutSet.empty());
    // The identity gives nothing to apply.
    view.LeftClick(*view.tree.instances[1], false, false, false);
    view.Cut();
    view.LeftClick(*view.tree.instances[0], false, false, false);
    EXPECT_TRUE(view.MenuFlags(false) & KxMNU_APPLY_TRANSFORM);
    b->SetXform(nullptr);
    EXPECT_FALSE(view.MenuFlags(false) & KxMNU_APPLY_TRANSFORM);
    EXPECT_FALSE(view.ApplyTransform());
}

TEST(AssmTreeCommands, InstanceNamesReplaceAFinalPart)
{
    KxdbMODEL model;
    EXPECT_EQ(KxInstanceNameFor(model, u"BoltPart"), u"BoltInst");
    EXPECT_EQ(KxInstanceNameFor(model, u"Bolt"), u"BoltInst");
    EXPECT_EQ(KxInstanceNameFor(model, u"PartBolt"), u"PartBoltInst");
    KxdbTOPpt p(0, 0, 0, &model, u"BoltInst");
    EXPECT_NE(KxInstanceNameFor(model, u"BoltPart"), u"BoltInst");
}

TEST_F(AssmTree, PastingATopInstanceOfADefaultGroupRenamesBoth)
{
    // "Wheel" wraps a default-named group; it is cut and pasted into A's group... which holds a
    // body, so a second assembly of instances is the target.
    auto wrapGroup = KxMakeRef<KxdbINSTgroup>(cube.model.NameTable(), nullptr);
    ASSERT_EQ(wrapGroup->FullName().rfind(u"IGroup", 0), 0u);
    wrapGroup->SetName(cube.model.NameTable(), u"IGroup");
    auto* wheel = new KxdbINSTANCE(wrapGroup.get(), &cube.model, u"WheelPart");
    auto holder = KxMakeRef<KxdbINSTgroup>(cube.model.NameTable(), u"Car");
    auto* carA = new KxdbINSTANCE(holder.get(), &cube.model, u"CarA");
    auto* sub = new KxdbINSTANCE(group.get(), nullptr, u"Sub");
    holder->AddEnt(sub);
    KxassmVIEW view(cube.model, control);
    KxassmNODE* wheelNode = view.tree.FindNode(wheel, nullptr);
    KxassmNODE* carNode = view.tree.FindNode(carA, nullptr);
    ASSERT_NE(wheelNode, nullptr);
    ASSERT_NE(carNode, nullptr);
    view.LeftClick(*wheelNode, false, false, false);
    view.Cut();
    view.LeftClick(*carNode, false, false, false);
    ASSERT_TRUE(view.PasteP());
    view.Paste();
    EXPECT_EQ(wrapGroup->FullName(), u"WheelPart");
    EXPECT_EQ(wheel->FullName(), u"WheelInst");
    EXPECT_FALSE(wheel->TopLevelP());
    EXPECT_EQ(holder->Members().front().get(), wheel);
    EXPECT_EQ(view.tree.FindNode(wheel, nullptr), nullptr);
    ASSERT_NE(view.current, nullptr);
    EXPECT_EQ(view.current->entity, wheel);
    EXPECT_EQ(view.current->parent, view.tree.FindNode(carA, nullptr));
}

TEST_F(AssmTree, MovingDownPlacesTheCutMemberAfterTheSelectedSibling)
{
    KxrPTR<KxdbTOPpt> p(new KxdbTOPpt(0, 0, 0, nullptr));
    group->AddEnt(p.get());
    KxassmVIEW view(cube.model, control);
    KxassmNODE* instB = view.tree.instances[1].get();
    ASSERT_EQ(instB->children.size(), 2u);
    view.LeftClick(*instB->children[1], false, false, false);
    view.Cut();
    view.LeftClick(*instB->children[0], false, false, false);
    ASSERT_TRUE(view.MoveDownP());
    EXPECT_EQ(view.pasteMode, 2);
    EXPECT_TRUE(view.MenuFlags(false) & KxMNU_MOVE_DOWN);
    view.MoveDown();
    ASSERT_EQ(group->Members().size(), 2u);
    EXPECT_EQ(group->Members().front().get(), p.get());
    for (const auto& inst : view.tree.instances) {
        ASSERT_EQ(inst->children.size(), 2u);
        EXPECT_EQ(inst->children[0]->entity, body);
        EXPECT_EQ(inst->children[1]->entity, p.get());
    }
    ASSERT_NE(view.current, nullptr);
    EXPECT_EQ(view.current->parent, view.tree.instances[1].get());
    EXPECT_TRUE(view.cutSet.empty());
}

TEST_F(AssmTree, PastingOnTheBodiesRootTakesAMemberBodyToTopLevel)
{
    KxassmVIEW view(cube.model, control);
    view.LeftClick(*view.tree.instances[0]->children[0], false, false, false);
    view.Cut();
    ASSERT_TRUE(view.PasteToTopLevelP());
    view.PasteToTopLevel();
    EXPECT_TRUE(group->Members().empty());
    EXPECT_TRUE(body->InModelP());
    ASSERT_EQ(view.tree.bodies.size(), 1u);
    EXPECT_EQ(view.tree.bodies[0]->children.size(), 6u);
    EXPECT_EQ(view.current, view.tree.bodies[0].get());
    for (const auto& inst : view.tree.instances)
        EXPECT_TRUE(inst->children.empty());
    EXPECT_FALSE(view.PasteToTopLevelP());
}

// ---------------------------------------------------------------------------
// The assembly check

TEST(AssmVerify, FindingsByKind)
{
    struct CASE {
        const char* name;
        std::function<void(KxdbMODEL&, std::vector<KxrPTR<KxdbENTITY>>&)> build;
        std::vector<int32_t> messages;
    };
    const CASE cases[] = {
        {"sound",
         [](KxdbMODEL& m, auto& keep) {
             auto g = KxMakeRef<KxdbINSTgroup>(m.NameTable(), nullptr);
             auto* p = new KxdbTOPpt(0, 0, 0, &m);
             g->AddEnt(p);
             m.ReleaseEnt(p);
             new KxdbINSTANCE(g.get(), &m, nullptr);
             keep.emplace_back(g.get());
         },
         {63014}},
        {"empty and transformed",
         [](KxdbMODEL& m, auto& keep) {
             auto g = KxMakeRef<KxdbINSTgroup>(m.NameTable(), nullptr);
             auto* i = new KxdbINSTANCE(g.get(), &m, nullptr);
             i->SetXform(std::make_unique<KxviewMATRIX>(1.0, 2.0, 3.0));
             keep.emplace_back(g.get());
         },
         {63010, 63011}},
        {"mixed",
         [](KxdbMODEL& m, auto& keep) {
             auto inner = KxMakeRef<KxdbINSTgroup>(m.NameTable(), nullptr);
             auto* p = new KxdbTOPpt(0, 0, 0, &m);
             inner->AddEnt(p);
             m.ReleaseEnt(p);
             auto outer = KxMakeRef<KxdbINSTgroup>(m.NameTable(), nullptr);
             outer->AddEnt(new KxdbINSTANCE(inner.get(), nullptr, nullptr));
             auto* q = new KxdbTOPpt(0, 0, 0, nullptr);
             outer->AddEnt(q);
             new KxdbINSTANCE(outer.get(), &m, nullptr);
             keep.emplace_back(inner.get());
             keep.emplace_back(outer.get());
         },
         {63036}},
        {"member also at top level",
         [](KxdbMODEL& m, auto& keep) {
             auto g = KxMakeRef<KxdbINSTgroup>(m.NameTable(), nullptr);
             auto* p = new KxdbTOPpt(0, 0, 0, &m);
             g->AddEnt(p);
             new KxdbINSTANCE(g.get(), &m, nullptr);
             keep.emplace_back(g.get());
         },
         {63012}},
        {"member of two groups",
         [](KxdbMODEL& m, auto& keep) {
             auto* p = new KxdbTOPpt(0, 0, 0, &m);
             for (int i = 0; i < 2; ++i) {
                 auto g = KxMakeRef<KxdbINSTgroup>(m.NameTable(), nullptr);
                 g->AddEnt(p);
                 new KxdbINSTANCE(g.get(), &m, nullptr);
                 keep.emplace_back(g.get());
             }
             m.ReleaseEnt(p);
         },
         {63012, 63013}},
    };
    for (const CASE& c : cases) {
        KxdbMODEL model;
        KxResetModelHolder(&model);
        std::vector<KxrPTR<KxdbENTITY>> keep;
        c.build(model, keep);
        LinePANE pane;
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxVerifyAssemblies(model);
        for (const int32_t id : {63010, 63011, 63012, 63013, 63014, 63036}) {
            const bool expected = std::find(c.messages.begin(), c.messages.end(), id) != c.messages.end();
            EXPECT_EQ(pane.Has(id), expected) << c.name << " " << id;
        }
        KxResetMsgStream();
        KxResetModelHolder(nullptr);
    }
}

} // namespace
