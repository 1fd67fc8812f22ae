// The stitch commands of the Edit menu: automatic stitching of picked bodies and surfaces,
// stitching them with tolerances the user chooses in the stitch dialog, welding picked polygon
// meshes through the same dialog, and automatic stitching of the whole model.
//
// The stitcher lives in a layer above this one: the commands reach it through KxstitchSERVICES,
// which the program fills at start-up. Until it is filled a stitch command says that stitching
// is not available and changes nothing.
//
// The two stitch dialogs are windows of the program; their rules (tolerances, range checks, what
// each button does to the command) are KxstitchFLOW's, tested without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KxrCOUNT.h"
#include "interaction/Kxoper.h"

class KxdbBODY;
class KxdbMODEL;
class KxdbPOLYGON;
class KxdbTOPent;
class KxdrawITEM;
class KxdrawPATH;
class KxstitchBASE;

// One stitch job over bodies and surfaces (the stitch layer's Kxstitcher).
class KxstitcherJOB
{
  public:
    virtual ~KxstitcherJOB() = default;
    // The first tolerance of the schedule, and the edge tolerance that goes with a vertex one.
    virtual double InitialTol() const = 0;
    virtual double EdgeTol(double vtxTol) const = 0;
    // One pass; false when it failed (two or more edges equal within the tolerance).
    virtual bool RunPass(double vtxTol, double edgeTol, bool split) = 0;
    // The pass turned into topology (the model changes here).
    virtual void Commit(bool repair) = 0;
    virtual void GetBodies(std::vector<KxdbBODY*>& out) const = 0;
    virtual int32_t OneSidedCount() const = 0;
    // The automatic driver (KxRunStitch): passes run, one-sided edges before and after.
    virtual void RunStitch(int32_t& total, int32_t& before, int32_t& after) = 0;
    // The draw item of the edges left open (the view's context current).
    virtual KxdrawITEM* MakeDrawItem() const = 0;
};

// One weld of polygon meshes (the stitch layer's KxpolySTITCHER).
class KxwelderJOB
{
  public:
    virtual ~KxwelderJOB() = default;
    virtual double Tolerance() const = 0;
    // False when the weld leaves an edge used by more than two facets.
    virtual bool Weld(double tolerance) = 0;
    virtual int32_t OneSidedCount() const = 0;
    // The first mesh takes the weld; the other meshes leave the model.
    virtual void Commit() = 0;
    virtual KxdrawITEM* MakeDrawItem() const = 0;
};

// The stitch dialogs' windows, which the program's window fills.
struct KxstitchWINDOWS {
    // Whether the tolerance dialog is open.
    std::function<bool()> openP;
    // Shows and enables the open result dialog, or else the tolerance dialog.
    std::function<void()> showOpen;
    // Creates the tolerance dialog for the command, shown and enabled.
    std::function<void(KxstitchBASE&)> create;
    // KxCloseStitchDialogs: with disableOnly the result dialog (or the tolerance dialog) is
    // disabled; otherwise both go.
    std::function<void(bool disableOnly)> close;
};

// What the program installs: the stitch engine, the polygon welder, the whole-model stitch and
// the dialogs' windows. Empty members: not available.
struct KxstitchSERVICES {
    std::function<std::unique_ptr<KxstitcherJOB>(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* path,
                                                 bool strict)>
        makeStitcher;
    std::function<std::unique_ptr<KxwelderJOB>(const std::vector<KxdbPOLYGON*>& meshes, KxdrawPATH* path)>
        makeWelder;
    std::function<void(KxdbMODEL& model)> stitchModel;
    KxstitchWINDOWS windows;
};
KxstitchSERVICES& KxGetStitchServices(); // upward slot

// The command ids.
inline constexpr int32_t kKxStitchPickOp = 61272; // "選択したボディ/サーフェスを編み合わせ"
inline constexpr int32_t kKxStitchAutoPickOp = 61271; // "選択したボディ/サーフェスを自動編みあわせ"
inline constexpr int32_t kKxStitchPolyOp = 63031; // "選択してポリゴンを編み合わせ"

class KxstitchBASE : public Kxoper
{
  public:
    KxstitchBASE(int32_t id, int methodCount);
    ~KxstitchBASE() override;

    // The picks in order into targets, all along the first pick's draw path; then the engine.
    // False (a message box said why) for picks from different occurrences, no picks or, for
    // bodies and surfaces, nothing one-sided to stitch.
    bool CollectPicks();
    virtual bool BuildStitcher();
    bool PolygonP() const { return opId == kKxStitchPolyOp; }

    double InitialTolerance() const;
    double NextTolerance(double tol) const;
    bool RunPass(double vtxTol, double edgeTol);
    int32_t CountOneSided() const;
    // The last pass set aside: the engine is built again from the picks.
    void UndoPass();
    // The result taken into the model; the number of result bodies (1 for the polygon weld).
    int32_t Finish();
    // The draw item of the edges left open, or null without an engine.
    KxdrawITEM* MakeOpenEdgesItem() const;
    // The first result (a body of the stitch or the first mesh), for the model tree.
    KxdbTOPent* FirstResult() const;

    std::vector<KxrPTR<KxdbTOPent>> targets;
    std::unique_ptr<KxstitcherJOB> stitcher;
    std::unique_ptr<KxwelderJOB> welder;
    KxrPTR<KxdrawPATH> basePath;
    std::vector<KxrPTR<KxdbTOPent>> results;
};

// "選択で自動編みあわせ": any number of bodies and surfaces stitched at once.
class KxautoSTITCHpick : public KxstitchBASE
{
  public:
    KxautoSTITCHpick();
    bool Execute() override;

  protected:
    KxautoSTITCHpick(int32_t id, int methodCount);
};

// "選択して編み合わせ": the same picks, then the stitch dialog.
class KxpickSTITCH : public KxautoSTITCHpick
{
  public:
    KxpickSTITCH();
    bool Execute() override;
};

// "選択してポリゴンを編み合わせ": polygon meshes, then the stitch dialog.
class KxpickpolySTITCH : public KxstitchBASE
{
  public:
    KxpickpolySTITCH();
    bool Execute() override;
};

// 0: KxpickSTITCH; 1: KxautoSTITCHpick; 2: the whole model stitched at once (blanked entities and
// occurrences left out; a kept undo is dropped, since the stitch may replace its entities).
void KxStartStitchCommand(int kind);
void KxStartPolyStitchCommand();

// The open callback of the stitch dialog's argument: the open dialog shown again, or the picks
// collected and the dialog created.
void KxOpenStitchDialog(Kxoper* op);
// Its close callback: flag 1 (suspended) disables the dialogs, 0 (cancelled) closes them.
void KxCloseStitchDialog(int flag, KxmodalessMETHOD& method);

// The rules of the two stitch dialogs without their windows: the tolerance dialog (vertex and
// edge tolerance, the one-sided count, "ディフォルトのトレランスを使用", "編み合わせ",
// "キャンセル") and the result dialog ("適用", "キャンセル").
class KxstitchFLOW
{
  public:
    static constexpr double kMinTol = 1e-12;
    static constexpr double kMaxTol = 1e10;
    // What the window does after "編み合わせ".
    enum class Outcome {
        OutOfRange, // a value is not a number or above 1e10: the range message, the dialog stays
        TooSmall,   // a value below 1e-12: 62488 or 62489 in a message box; the dialog stays
        Failed,     // 62454 in a message box; the pass set aside; the dialog stays
        ShowResult, // one-sided edges left: the result dialog with leftCount, this one disabled
        Done        // the result taken; both dialogs close and the command goes on
    };

    explicit KxstitchFLOW(KxstitchBASE& op);
    // "ディフォルトのトレランスを使用": both tolerances back to the defaults.
    void UseDefaults();
    // "編み合わせ" with the texts of the two edit fields (the edge field is ignored for meshes).
    Outcome Stitch(const std::u16string& vertexText, const std::u16string& edgeText);
    // The result dialog's "適用": the result taken; the command goes on.
    void Apply();
    // The result dialog's "キャンセル": the stitch set aside; the tolerance dialog again.
    void CancelResult();
    // The message of the last outcome (the string id of the message box, 0 for none).
    int32_t messageId = 0;
    bool EdgeEnabledP() const { return !op.PolygonP(); }

    KxstitchBASE& op;
    double vertexTol = 0.0;
    double edgeTol = 0.0;
    int32_t oneSided = 0;
    int32_t leftCount = 0;
};
