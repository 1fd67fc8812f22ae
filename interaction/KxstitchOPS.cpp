/*
 * Runs the stitch commands from the picks to the committed result. CollectPicks turns the picks
 * into targets and builds one engine from them, a stitcher or, for the polygon command, a welder.
 * The automatic command runs that engine at once in Execute; the other two open a dialog, where
 * KxstitchFLOW calls RunPass and then Finish or UndoPass. Engines and windows come from one shared
 * services object, which has to be filled before a command can do its work. targets must stay as
 * picked between passes, because UndoPass builds the engine again from it.
 */
#include "interaction/KxstitchOPS.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/KxopenMODEL.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrPickPrompt = 62455; // "編み合わせされます"
constexpr int32_t kStrTolPrompt = 62456;  // "編み合せトレランスを入力"
constexpr int32_t kStrSamePart = 62453; // "同じパートからなるボディ/サーフェスだけを選択して編み合わせ"
constexpr int32_t kStrNothingOpen = 62458; // "片側エッジはありません。..."
constexpr int32_t kStrAutoCounts = 62831;  // before and after, on two lines
constexpr int32_t kStrSolidsMade = 62850;  // "%1個のソリッド・ボディが作成されました。"
constexpr int32_t kStrModelBusy = 62480;   // "全ての要素を編み合わせ中...  ..."
constexpr int32_t kStrModelDone = 62880;   // "編み合わせが完了しました。"
constexpr int32_t kStrVertexTooSmall = 62488;
constexpr int32_t kStrEdgeTooSmall = 62489;
constexpr int32_t kStrPassFailed = 62454;

constexpr char16_t kNotAvailable[] = u"Stitching is not available in this build";

// Falls back to a warning line in the message stream when no message box callback is installed, so
// the text is not lost without a window.
void WarnBox(int32_t id)
{
    const std::u16string text = KxLoadString(id);
    if (const auto& box = KxoperMANAGER::theManager().ui.warnBox)
        box(text);
    else
        KxGetMsgStream().PutWarningTag().PutText(text).EndLine();
}

void SayNotAvailable()
{
    KxGetMsgStream().PutErrorTag().PutText(kNotAvailable).EndLine();
}

// The text with %1 and %2 filled, one message line per line of the text.
void SayLines(std::u16string text, int32_t a, int32_t b)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string first(ms.FormatInt(a));
    text = KxInsertArg(text, first);
    // Replaces the first %2 only: "before %1\nafter %2" with 12 and 3 comes out as the lines
    // "before 12" and "after 3".
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, std::u16string(ms.FormatInt(b)));
    size_t from = 0;
    for (;;) {
        const size_t nl = text.find(u'\n', from);
        // Without a further newline the count is npos, which substr takes as the rest of the text.
        // from never exceeds the length, so a closing newline gives one empty line, not an
        // exception.
        std::u16string_view line =
            std::u16string_view(text).substr(from, nl == std::u16string::npos ? nl : nl - from);
        while (!line.empty() && line.front() == u' ')
            line.remove_prefix(1);
        ms.PutText(line).EndLine();
        if (nl == std::u16string::npos)
            break;
        from = nl + 1;
    }
}

void Redraw()
{
    KxGetDispState().flags |= kDispRedraw;
}

KxpickMETHOD* StitchPick(std::vector<int32_t> types)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrPickPrompt));
    pick->selTypes = std::move(types);
    return pick;
}

void StitchWholeModel()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    if (mgr.Current() && mgr.AskCancel() == 7)
        return;
    mgr.CancelAll();
    const std::u16string busy = KxLoadString(kStrModelBusy);
    KxSetStatusText(busy);
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(u"-------- ").PutText(busy).EndLine();
    KxstitchSERVICES& s = KxGetStitchServices();
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!s.stitchModel || !model) {
        SayNotAvailable();
        mgr.PromptNext();
        return;
    }
    {
        KxoperWAIT wait;
        // Display is off across the stitch and the preparing of the new displays; a return added
        // before the end of this block would leave it off.
        model->SetDisplayEnabled(false);
        // The stitch may free or replace any body of the model: an operation kept for undo could
        // name one of them.
        mgr.DropUndoable();
        s.stitchModel(*model);
        // Collected after the stitch, since the table may have changed. The counted pointers hold
        // each entity while its display is prepared; empty table slots are skipped.
        std::vector<KxrPTR<KxdbTOPent>> top;
        for (KxdbTOPent* e : model->Table().Items())
            if (e)
                top.emplace_back(e);
        KxPrepareEntDisplays(top);
        if (mgr.ui.rebuildModelDisplay)
            mgr.ui.rebuildModelDisplay();
        model->SetDisplayEnabled(true);
    }
    Redraw();
    mgr.PromptNext();
    ms.PutText(KxLoadString(kStrModelDone)).EndLine();
}

} // namespace

KxstitchSERVICES& KxGetStitchServices()
{
    static KxstitchSERVICES services;
    return services;
}

// ---------------------------------------------------------------------------------------
// The commands

KxstitchBASE::KxstitchBASE(int32_t id, int methodCount) : Kxoper(id, methodCount) {}

KxstitchBASE::~KxstitchBASE() = default;

bool KxstitchBASE::CollectPicks()
{
    targets.clear();
    basePath.reset();
    bool first = true;
    for (const auto& [e, path] : PickedEntities(0)) {
        if (first) {
            if (path)
                basePath = KxMakeRef<KxdrawPATH>(path);
            first = false;
        } else if (!KxPathsEqualP(path, KxdrawPATH::IfNotEmpty(basePath.get()))) {
            // A refused set is not left half collected: with A and B on one path and C on another,
            // neither A nor B stays in targets.
            targets.clear();
            WarnBox(kStrSamePart);
            return false;
        }
        targets.emplace_back(e);
    }
    if (targets.empty())
        return false;
    if (!BuildStitcher()) {
        SayNotAvailable();
        return false;
    }
    // BuildStitcher has succeeded, so stitcher is set here for bodies and surfaces. PolygonP has
    // to be tested first, as the polygon branch fills welder instead.
    if (!PolygonP() && stitcher->OneSidedCount() == 0) {
        WarnBox(kStrNothingOpen);
        return false;
    }
    return true;
}

// The old engine is dropped before the new one is asked for, so a failed build leaves null and the
// queries below answer 0 or null, not old values. Any uncommitted pass goes with the old engine,
// which is what UndoPass relies on.
bool KxstitchBASE::BuildStitcher()
{
    KxstitchSERVICES& s = KxGetStitchServices();
    if (PolygonP()) {
        welder.reset();
        if (!s.makeWelder)
            return false;
        std::vector<KxdbPOLYGON*> meshes;
        // The type code test is what makes the static_cast valid; a target of another type is left
        // out of the weld.
        for (const auto& t : targets)
            if (t && t->TypeCode() == KxdbTypePolygon)
                meshes.push_back(static_cast<KxdbPOLYGON*>(t.get()));
        welder = s.makeWelder(meshes, basePath.get());
        return welder != nullptr;
    }
    stitcher.reset();
    if (!s.makeStitcher)
        return false;
    std::vector<KxdbTOPent*> ents;
    for (const auto& t : targets)
        ents.push_back(t.get());
    // The last argument is true for the automatic command alone: KxpickSTITCH derives from its
    // class but has its own id, so it gets false.
    stitcher = s.makeStitcher(ents, basePath.get(), opId == kKxStitchAutoPickOp);
    return stitcher != nullptr;
}

double KxstitchBASE::InitialTolerance() const
{
    if (PolygonP())
        return welder ? welder->Tolerance() : 0.0;
    return stitcher ? stitcher->InitialTol() : 0.0;
}

// For meshes tol is ignored: the welder has a single tolerance, the one InitialTolerance returns
// too.
double KxstitchBASE::NextTolerance(double tol) const
{
    if (PolygonP())
        return welder ? welder->Tolerance() : 0.0;
    return stitcher ? stitcher->EdgeTol(tol) : 0.0;
}

// A missing engine counts as a failed pass. A weld uses vtxTol alone.
bool KxstitchBASE::RunPass(double vtxTol, double edgeTol)
{
    if (PolygonP())
        return welder && welder->Weld(vtxTol);
    return stitcher && stitcher->RunPass(vtxTol, edgeTol, true);
}

int32_t KxstitchBASE::CountOneSided() const
{
    if (PolygonP())
        return welder ? welder->OneSidedCount() : 0;
    return stitcher ? stitcher->OneSidedCount() : 0;
}

void KxstitchBASE::UndoPass()
{
    BuildStitcher();
}

int32_t KxstitchBASE::Finish()
{
    results.clear();
    if (PolygonP()) {
        if (!welder)
            return 0;
        welder->Commit();
        // The weld ends up in the first mesh, so the first target is the only result.
        if (!targets.empty())
            results.push_back(targets.front());
        KxPrepareEntDisplays(results);
        return 1;
    }
    if (!stitcher)
        return 0;
    stitcher->Commit(true);
    std::vector<KxdbBODY*> bodies;
    // Read after Commit, which is what turns the pass into topology. Null entries are dropped, so
    // three entries with one null return 2.
    stitcher->GetBodies(bodies);
    for (KxdbBODY* b : bodies)
        if (b)
            results.emplace_back(b);
    KxPrepareEntDisplays(results);
    return static_cast<int32_t>(results.size());
}

KxdrawITEM* KxstitchBASE::MakeOpenEdgesItem() const
{
    if (PolygonP())
        return welder ? welder->MakeDrawItem() : nullptr;
    return stitcher ? stitcher->MakeDrawItem() : nullptr;
}

KxdbTOPent* KxstitchBASE::FirstResult() const
{
    return results.empty() ? nullptr : results.front().get();
}

KxautoSTITCHpick::KxautoSTITCHpick() : KxautoSTITCHpick(kKxStitchAutoPickOp, 1) {}

// Shared with KxpickSTITCH, which passes its own id and a count of 2. The pick method is added
// here, ahead of the derived class's dialog method, so the picks are argument 0, the one
// CollectPicks reads.
KxautoSTITCHpick::KxautoSTITCHpick(int32_t id, int methodCount) : KxstitchBASE(id, methodCount)
{
    AddMethod(StitchPick({KxdbTypeBody, KxdbTypeSurface, 0}));
}

bool KxautoSTITCHpick::Execute()
{
    // A refused pick ends the command here (the manager lets it go when Execute returns).
    if (!CollectPicks())
        return false;
    int32_t total = 0, before = 0, after = 0;
    {
        KxoperWAIT wait;
        // stitcher is set because CollectPicks returned true. With a total of 0 no bodies are
        // gathered, but the two counts are still reported.
        stitcher->RunStitch(total, before, after);
        if (total > 0) {
            std::vector<KxdbBODY*> bodies;
            stitcher->GetBodies(bodies);
            results.clear();
            for (KxdbBODY* b : bodies)
                if (b)
                    results.emplace_back(b);
            KxPrepareEntDisplays(results);
        }
    }
    SayLines(KxLoadString(kStrAutoCounts), before, after);
    Redraw();
    return true;
}

KxpickSTITCH::KxpickSTITCH() : KxautoSTITCHpick(kKxStitchPickOp, 2)
{
    AddMethod(new KxmodalessMETHOD(0, KxLoadString(kStrTolPrompt), KxOpenStitchDialog, KxCloseStitchDialog));
}

// The stitching is already done by now: KxstitchFLOW finished it from the dialog and moved the
// command on with SkipArgument, so a redraw is all that remains.
bool KxpickSTITCH::Execute()
{
    Redraw();
    return true;
}

KxpickpolySTITCH::KxpickpolySTITCH() : KxstitchBASE(kKxStitchPolyOp, 2)
{
    AddMethod(StitchPick({KxdbTypePolygon, 0}));
    AddMethod(new KxmodalessMETHOD(0, KxLoadString(kStrTolPrompt), KxOpenStitchDialog, KxCloseStitchDialog));
}

bool KxpickpolySTITCH::Execute()
{
    Redraw();
    return true;
}

void KxStartStitchCommand(int kind)
{
    if (kind == 2) {
        StitchWholeModel();
        return;
    }
    // Any kind other than 0 and 2 starts the automatic command.
    KxStartOperByID(kind == 0 ? 61272 : 61271);
}

void KxStartPolyStitchCommand()
{
    KxStartOperByID(63031);
}

void KxOpenStitchDialog(Kxoper* op)
{
    auto* st = dynamic_cast<KxstitchBASE*>(op);
    if (!st)
        return;
    KxstitchWINDOWS& w = KxGetStitchServices().windows;
    // Tested before CollectPicks, because collecting again would replace the engine and lose the
    // pass the open dialogs are working on.
    if (w.openP && w.openP()) {
        if (w.showOpen)
            w.showOpen();
        return;
    }
    if (!st->CollectPicks()) {
        KxoperMANAGER::theManager().Cancel(nullptr);
        return;
    }
    if (w.create)
        w.create(*st);
}

void KxCloseStitchDialog(int flag, KxmodalessMETHOD&)
{
    if (const auto& close = KxGetStitchServices().windows.close)
        close(flag == 1);
}

// ---------------------------------------------------------------------------------------
// The dialogs' rules

namespace
{

// A real from the whole text (blanks around it allowed); false for anything else.
bool ParseTolerance(const std::u16string& text, double& value)
{
    std::string s;
    for (char16_t c : text) {
        // Tested before the cast, which would cut a wide character down to an unrelated one: the
        // full-width digit 0xFF11 would become 0x11.
        if (c > 0x7F)
            return false;
        s.push_back(static_cast<char>(c));
    }
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return false;
    const size_t b = s.find_last_not_of(" \t");
    s = s.substr(a, b - a + 1);
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    // The whole trimmed text must be used up: " 1e-3 " gives 0.001, while "0.1mm" stops at the m
    // and is refused. isfinite turns away "inf", "nan" and overflow such as "1e999".
    return end == s.c_str() + s.size() && std::isfinite(value);
}

} // namespace

// The engine has to be built first, as KxOpenStitchDialog does through CollectPicks; without one
// the vertex tolerance starts at 0. Meshes take no edge tolerance from the user, and 1.0 lies
// within the limits that Stitch checks.
KxstitchFLOW::KxstitchFLOW(KxstitchBASE& o) : op(o)
{
    vertexTol = op.InitialTolerance();
    edgeTol = op.PolygonP() ? 1.0 : op.NextTolerance(vertexTol);
    oneSided = op.CountOneSided();
}

void KxstitchFLOW::UseDefaults()
{
    vertexTol = op.InitialTolerance();
    edgeTol = op.NextTolerance(vertexTol);
}

KxstitchFLOW::Outcome KxstitchFLOW::Stitch(const std::u16string& vertexText, const std::u16string& edgeText)
{
    messageId = 0;
    double v = 0.0, e = edgeTol;
    if (!ParseTolerance(vertexText, v) || v > kMaxTol)
        return Outcome::OutOfRange;
    if (EdgeEnabledP() && (!ParseTolerance(edgeText, e) || e > kMaxTol))
        return Outcome::OutOfRange;
    // Too small (or not above zero): said in the words of each field.
    if (v < kMinTol || e < kMinTol) {
        // The vertex field is reported first when both are too small: "0" and "0" give 62488,
        // "0.01" and "-1" give 62489.
        messageId = v < kMinTol ? kStrVertexTooSmall : kStrEdgeTooSmall;
        WarnBox(messageId);
        return Outcome::TooSmall;
    }
    vertexTol = v;
    edgeTol = e;
    bool ok = false;
    {
        KxoperWAIT wait;
        ok = op.RunPass(vertexTol, edgeTol);
    }
    if (!ok) {
        messageId = kStrPassFailed;
        WarnBox(messageId);
        // Building the engine again from the picks keeps the next try from starting on top of the
        // failed pass.
        op.UndoPass();
        return Outcome::Failed;
    }
    leftCount = op.CountOneSided();
    if (leftCount > 0) {
        // Nothing is committed yet: with 3 edges left open the model waits for Apply, which calls
        // Finish, or for CancelResult, which drops the pass.
        Redraw();
        return Outcome::ShowResult;
    }
    const int32_t made = op.Finish();
    if (!op.PolygonP()) {
        KxmsgSTREAM& ms = KxGetMsgStream();
        const std::u16string count(ms.FormatInt(made));
        ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrSolidsMade), count)).EndLine();
    }
    // Finish has to come before this, since the Execute that follows the dialog does not commit
    // anything.
    if (const auto& close = KxGetStitchServices().windows.close)
        close(false);
    KxoperMANAGER::theManager().SkipArgument();
    return Outcome::Done;
}

void KxstitchFLOW::Apply()
{
    op.Finish();
    if (const auto& close = KxGetStitchServices().windows.close)
        close(false);
    KxoperMANAGER::theManager().SkipArgument();
}

void KxstitchFLOW::CancelResult()
{
    op.UndoPass();
    leftCount = 0;
    Redraw();
}
