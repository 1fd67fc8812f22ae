// The stitch commands and the rules of their dialogs against a scripted stitcher: what each
// button does to the command, which engine calls it makes and what reaches the model.
#include "interaction/KxstitchOPS.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdrawPATH.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// What the scripted engine does and what was asked of it.
struct SCRIPT {
    int32_t open = 4;                             // one-sided edges of the picks
    std::vector<std::pair<bool, int32_t>> passes; // each pass: success, one-sided edges left
    std::vector<KxdbBODY*> bodies;                // the result bodies
    int builds = 0;
    int commits = 0;
    int runs = 0;
    bool strict = false;
    size_t picked = 0;
    double vertex = 0.0, edge = 0.0;
    bool split = false;
    int modelStitches = 0;
};

class ScriptedStitcher final : public KxstitcherJOB
{
  public:
    explicit ScriptedStitcher(SCRIPT& s) : s(s), left(s.open) {}
    double InitialTol() const override { return 0.01; }
    double EdgeTol(double v) const override { return 2 * v; }
    bool RunPass(double v, double e, bool split) override
    {
        s.vertex = v;
        s.edge = e;
        s.split = split;
        const auto r = s.passes.at(static_cast<size_t>(s.runs++));
        left = r.second;
        return r.first;
    }
    void Commit(bool) override { ++s.commits; }
    void GetBodies(std::vector<KxdbBODY*>& out) const override { out = s.bodies; }
    int32_t OneSidedCount() const override { return left; }
    void RunStitch(int32_t& total, int32_t& before, int32_t& after) override
    {
        before = left;
        total = 3;
        after = left = 1;
    }
    KxdrawITEM* MakeDrawItem() const override { return nullptr; }

  private:
    SCRIPT& s;
    int32_t left;
};

class ScriptedWelder final : public KxwelderJOB
{
  public:
    explicit ScriptedWelder(SCRIPT& s) : s(s), left(s.open) {}
    double Tolerance() const override { return 0.25; }
    bool Weld(double t) override
    {
        s.vertex = t;
        const auto r = s.passes.at(static_cast<size_t>(s.runs++));
        left = r.second;
        return r.first;
    }
    int32_t OneSidedCount() const override { return left; }
    void Commit() override { ++s.commits; }
    KxdrawITEM* MakeDrawItem() const override { return nullptr; }

  private:
    SCRIPT& s;
    int32_t left;
};

class StitchCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxstitchSERVICES& s = KxGetStitchServices();
        s.makeStitcher = [this](const std::vector<KxdbTOPent*>& ents, KxdrawPATH*, bool strict) {
            ++script.builds;
            script.strict = strict;
            script.picked = ents.size();
            return std::unique_ptr<KxstitcherJOB>(std::make_unique<ScriptedStitcher>(script));
        };
        s.makeWelder = [this](const std::vector<KxdbPOLYGON*>& meshes, KxdrawPATH*) {
            ++script.builds;
            script.picked = meshes.size();
            return std::unique_ptr<KxwelderJOB>(std::make_unique<ScriptedWelder>(script));
        };
        s.stitchModel = [this](KxdbMODEL&) { ++script.modelStitches; };
        s.windows.openP = [this] { return dialogOpen; };
        s.windows.showOpen = [this] { ++shown; };
        s.windows.create = [this](KxstitchBASE& op) {
            flow = std::make_unique<KxstitchFLOW>(op);
            dialogOpen = true;
        };
        s.windows.close = [this](bool disableOnly) {
            if (disableOnly)
                ++disabled;
            else
                dialogOpen = false;
        };
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxGetStitchServices() = KxstitchSERVICES{};
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    // Starts the command, picks the entities (each along its path) and finishes the pick.
    void Run(std::unique_ptr<Kxoper> op, const std::vector<std::pair<KxdbTOPent*, const KxdrawPATH*>>& picks)
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        mgr.Start(std::move(op));
        for (const auto& [e, path] : picks) {
            Kxoper* cur = mgr.Current();
            ASSERT_TRUE(cur);
            cur->pickMarks.push_back(
                {KxrPTR<KxdbENTITY>(e), path ? KxMakeRef<KxdrawPATH>(path) : KxrPTR<KxdrawPATH>()});
            cur->AddArgItem(new KxentARGitem(e));
        }
        mgr.FinishMethod();
    }
    bool Says(const char* words) const { return text.str().find(words) != std::string::npos; }

    KxdbMODEL model;
    std::ostringstream text;
    SCRIPT script;
    std::unique_ptr<KxstitchFLOW> flow;
    bool dialogOpen = false;
    int shown = 0;
    int disabled = 0;
};

} // namespace

// The tolerance dialog opens with the schedule's tolerances; the polygon weld opens with edge
// tolerance 1 and no edge field, and its defaults are the welder's tolerance for both.
TEST_F(StitchCommands, TheDialogOpensWithTheDefaultTolerances)
{
    struct CASE {
        const char* name;
        bool polygon;
        double vertex, edge, resetEdge;
        bool edgeField;
    };
    for (const CASE& c :
         {CASE{"bodies", false, 0.01, 0.02, 0.02, true}, CASE{"meshes", true, 0.25, 1.0, 0.25, false}}) {
        SCOPED_TRACE(c.name);
        flow.reset();
        dialogOpen = false;
        KxdbTOPent* a =
            c.polygon ? static_cast<KxdbTOPent*>(new KxdbPOLYGON(&model, nullptr)) : new KxdbBODY(&model);
        KxdbTOPent* b =
            c.polygon ? static_cast<KxdbTOPent*>(new KxdbPOLYGON(&model, nullptr)) : new KxdbBODY(&model);
        if (c.polygon)
            Run(std::make_unique<KxpickpolySTITCH>(), {{a, nullptr}, {b, nullptr}});
        else
            Run(std::make_unique<KxpickSTITCH>(), {{a, nullptr}, {b, nullptr}});
        ASSERT_TRUE(flow);
        EXPECT_EQ(script.picked, 2u);
        EXPECT_FALSE(script.strict); // the interactive stitch is not strict
        EXPECT_EQ(flow->vertexTol, c.vertex);
        EXPECT_EQ(flow->edgeTol, c.edge);
        EXPECT_EQ(flow->EdgeEnabledP(), c.edgeField);
        EXPECT_EQ(flow->oneSided, 4);
        flow->vertexTol = 5;
        flow->edgeTol = 7;
        flow->UseDefaults();
        EXPECT_EQ(flow->vertexTol, c.vertex);
        EXPECT_EQ(flow->edgeTol, c.resetEdge);
        KxoperMANAGER::theManager().CancelAll();
        EXPECT_FALSE(dialogOpen); // cancelling the command closes its dialogs
    }
}

// The values of the two fields: not numbers or too large is the range message; too small names
// the field; nothing runs in either case.
TEST_F(StitchCommands, TheToleranceFieldsAreChecked)
{
    struct CASE {
        const char16_t* vertex;
        const char16_t* edge;
        KxstitchFLOW::Outcome outcome;
        const char* says;
    };
    const CASE cases[] = {
        {u"abc", u"0.1", KxstitchFLOW::Outcome::OutOfRange, nullptr},
        {u"0.1", u"", KxstitchFLOW::Outcome::OutOfRange, nullptr},
        {u"2e10", u"0.1", KxstitchFLOW::Outcome::OutOfRange, nullptr},
        {u"1e-13", u"0.1", KxstitchFLOW::Outcome::TooSmall, "頂点トレランスが小さすぎます"},
        {u"0.1", u"1e-13", KxstitchFLOW::Outcome::TooSmall, "エッジ・トレランスが小さすぎます"},
        {u"-1", u"0.1", KxstitchFLOW::Outcome::TooSmall, "頂点トレランスが小さすぎます"},
    };
    auto* a = new KxdbBODY(&model);
    Run(std::make_unique<KxpickSTITCH>(), {{a, nullptr}});
    ASSERT_TRUE(flow);
    for (const CASE& c : cases) {
        text.str("");
        EXPECT_EQ(flow->Stitch(c.vertex, c.edge), c.outcome);
        if (c.says)
            EXPECT_TRUE(Says(c.says));
    }
    EXPECT_EQ(script.runs, 0);
    EXPECT_TRUE(dialogOpen);
    EXPECT_TRUE(KxoperMANAGER::theManager().Current());
}

// A stitch that closes every edge skips the result dialog, takes the result and ends the
// command; for meshes without the body count line.
TEST_F(StitchCommands, AStitchThatClosesEverythingEndsTheCommand)
{
    for (bool polygon : {false, true}) {
        SCOPED_TRACE(polygon ? "meshes" : "bodies");
        script = SCRIPT{};
        script.passes = {{true, 0}};
        text.str("");
        auto* a = new KxdbBODY(&model);
        auto* b = new KxdbBODY(&model);
        script.bodies = {a};
        if (polygon)
            Run(std::make_unique<KxpickpolySTITCH>(),
                {{new KxdbPOLYGON(&model, nullptr), nullptr}, {new KxdbPOLYGON(&model, nullptr), nullptr}});
        else
            Run(std::make_unique<KxpickSTITCH>(), {{a, nullptr}, {b, nullptr}});
        ASSERT_TRUE(flow);
        EXPECT_EQ(flow->Stitch(u"0.5", u"0.75"), KxstitchFLOW::Outcome::Done);
        EXPECT_EQ(script.vertex, 0.5);
        if (!polygon) {
            EXPECT_EQ(script.edge, 0.75);
            EXPECT_TRUE(script.split);
        }
        EXPECT_EQ(script.commits, 1);
        EXPECT_FALSE(dialogOpen);
        EXPECT_FALSE(KxoperMANAGER::theManager().Current());
        EXPECT_EQ(Says("1個のソリッド・ボディが作成されました。"), !polygon);
    }
}

// One-sided edges left: the result dialog; its Cancel sets the pass aside (the engine is built
// again, nothing committed), and a second stitch applied takes the result.
TEST_F(StitchCommands, CancellingTheResultRestoresTheModel)
{
    script.passes = {{true, 3}, {true, 2}};
    auto* a = new KxdbBODY(&model);
    Run(std::make_unique<KxpickSTITCH>(), {{a, nullptr}});
    ASSERT_TRUE(flow);
    EXPECT_EQ(script.builds, 1);
    EXPECT_EQ(flow->Stitch(u"0.1", u"0.2"), KxstitchFLOW::Outcome::ShowResult);
    EXPECT_EQ(flow->leftCount, 3);
    flow->CancelResult();
    EXPECT_EQ(script.commits, 0);
    EXPECT_EQ(script.builds, 2);
    EXPECT_TRUE(dialogOpen);
    ASSERT_TRUE(KxoperMANAGER::theManager().Current());

    EXPECT_EQ(flow->Stitch(u"0.3", u"0.6"), KxstitchFLOW::Outcome::ShowResult);
    EXPECT_EQ(flow->leftCount, 2);
    flow->Apply();
    EXPECT_EQ(script.commits, 1);
    EXPECT_FALSE(dialogOpen);
    EXPECT_FALSE(KxoperMANAGER::theManager().Current());
}

// A failed pass: the message, the engine built again, the dialog stays.
TEST_F(StitchCommands, AFailedPassIsSetAside)
{
    script.passes = {{false, 4}};
    Run(std::make_unique<KxpickSTITCH>(), {{new KxdbBODY(&model), nullptr}});
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->Stitch(u"0.1", u"0.2"), KxstitchFLOW::Outcome::Failed);
    EXPECT_TRUE(Says("2つ以上のエッジがトレランス上で同一です。"));
    EXPECT_EQ(script.builds, 2);
    EXPECT_EQ(script.commits, 0);
    EXPECT_TRUE(dialogOpen);
}

// Picks refused before the dialog opens: from two occurrences, or with nothing one-sided.
TEST_F(StitchCommands, RefusedPicksCancelTheCommand)
{
    auto* body = new KxdbBODY(&model);
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    g->AddEnt(body);
    model.ReleaseEnt(body);
    auto* i1 = new KxdbINSTANCE(g.get(), &model, nullptr);
    auto* i2 = new KxdbINSTANCE(g.get(), &model, nullptr);
    KxdrawPATH p1, p2;
    p1.Push(i1);
    p2.Push(i2);
    auto* other = new KxdbBODY(&model);

    struct CASE {
        const char* name;
        int32_t open;
        std::vector<std::pair<KxdbTOPent*, const KxdrawPATH*>> picks;
        const char* says;
    };
    const CASE cases[] = {
        {"two occurrences",
         4,
         {{body, &p1}, {body, &p2}},
         "同じパートからなるボディ/サーフェスだけを選択して編み合わせ"},
        {"top level and an occurrence", 4, {{other, nullptr}, {body, &p1}}, "同じパートからなるボディ"},
        {"nothing one-sided", 0, {{other, nullptr}}, "片側エッジはありません。"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        flow.reset();
        script.open = c.open;
        Run(std::make_unique<KxpickSTITCH>(), c.picks);
        EXPECT_FALSE(flow);
        EXPECT_TRUE(Says(c.says));
        EXPECT_FALSE(KxoperMANAGER::theManager().Current());
    }
}

// The automatic stitch of picks runs the driver once, strict, and reports the counts.
TEST_F(StitchCommands, TheAutomaticStitchOfPicks)
{
    Run(std::make_unique<KxautoSTITCHpick>(),
        {{new KxdbBODY(&model), nullptr}, {new KxdbBODY(&model), nullptr}});
    EXPECT_TRUE(script.strict);
    EXPECT_FALSE(KxoperMANAGER::theManager().Current());
    EXPECT_TRUE(Says("4個の片側のエッジが編みあわせ前のオブジェクトにありました。"));
    EXPECT_TRUE(Says("1個の片側のエッジが編みあわせ後もオブジェクトに残りました。"));
}

// Whole-model stitching: the stitch runs, a kept undo is dropped, the end is said; without the
// stitcher it says that stitching is not available.
TEST_F(StitchCommands, StitchingTheWholeModel)
{
    KxStartStitchCommand(2);
    EXPECT_EQ(script.modelStitches, 1);
    EXPECT_TRUE(Says("全ての要素を編み合わせ中..."));
    EXPECT_TRUE(Says("編み合わせが完了しました。"));
    EXPECT_FALSE(KxoperMANAGER::theManager().LastUndoable());

    KxGetStitchServices() = KxstitchSERVICES{};
    text.str("");
    KxStartStitchCommand(2);
    EXPECT_TRUE(Says("Stitching is not available"));
    EXPECT_FALSE(Says("編み合わせが完了しました。"));
    text.str("");
    Run(std::make_unique<KxautoSTITCHpick>(), {{new KxdbBODY(&model), nullptr}});
    EXPECT_TRUE(Says("Stitching is not available"));
}
