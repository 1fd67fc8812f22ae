// The display state's draw items: what the frame draws besides the cosmetic graphics, in four
// arrays (display items, pick items, model display items, model pick items), with the display
// context, the pixel size and the device resolution; and the rest of the display state that
// the display library keeps: the mouse code's view state (KxmouseVIEW.h) and the pick filter of
// the running operation (KxpickMARK.h). The flag word of the same state is the model's record
// (model/KxdispSTATE.h): the model sets it too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxrCOUNT.h"

class Kxcolor;
class KxdbTOPent;
class KxdbMODEL;
class KxgeomBOX;
class KxcosmeticGRAPHIC;
struct KxviewSTATE;

// Kind codes of draw items.
enum KxdrawKIND : int32_t {
    kDrawVertexPick = 5,
    kDrawWholeModel = 6,
    kDrawGroup = 7,
    kDrawLayer = 8,
    kDrawView = 9,
    kDrawDrawing = 10,
    kDrawClipPlane = 11,
    kDrawClipCurves = 12,
    kDrawSectionCurves = 13,
    kDrawStitch = 14,
};

// Display contexts: what the model part of the picture is.
enum KxdispCONTEXT : int32_t {
    kContextModel = 1,
    kContextGroup = 2,
    kContextLayer = 4,
    kContextView = 8,
    kContextDrawing = 16,
};

// Something the frame draws, the picker draws in selection mode and view fitting measures.
class KxdrawITEM : public KxrCOUNT
{
  public:
    explicit KxdrawITEM(int32_t kind) : kind(kind) {}
    ~KxdrawITEM() override = default;

    int32_t Kind() const { return kind; }

    // Draws the item in the frame.
    virtual void Draw(Kxcolor* defaultColor);
    // Draws the item in selection mode: every named entity is appended to the pick table and its
    // index loaded as the selection name.
    virtual void DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable);
    // The same for an item whose highlight flag is set (nothing by default).
    virtual void DrawForPickHighlighted(KxbasicARRAY<KxdbTOPent*>& pickTable);
    // The pick form the highlight flag chooses.
    void DrawPickForm(KxbasicARRAY<KxdbTOPent*>& pickTable)
    {
        if (highlight)
            DrawForPickHighlighted(pickTable);
        else
            DrawForPick(pickTable);
    }
    // Grows the box by the item's extents.
    virtual void AddBox(KxgeomBOX& box);

    // Set while the item is shown highlighted: a pick pass then draws its highlighted form.
    int32_t highlight = 0;

  private:
    int32_t kind;
};

// The whole model (the model is not counted: the model holder owns it).
class KxdrawWHOLEmodel : public KxdrawITEM
{
  public:
    explicit KxdrawWHOLEmodel(KxdbMODEL* model) : KxdrawITEM(kDrawWholeModel), model(model) {}
    void Draw(Kxcolor* defaultColor) override;
    void DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable) override;
    void AddBox(KxgeomBOX& box) override;
    KxdbMODEL* Model() const { return model; }

  protected:
    // The model drawn as a whole for a subset whose blanking decides what shows.
    KxdrawWHOLEmodel(KxdbMODEL* model, int32_t kind) : KxdrawITEM(kind), model(model) {}

  private:
    KxdbMODEL* model;
};

// One drawing sheet.
class KxdrawDRAWING : public KxdrawITEM
{
  public:
    explicit KxdrawDRAWING(KxdbTOPent* drawing);
    ~KxdrawDRAWING() override;
    void Draw(Kxcolor* defaultColor) override;
    void DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable) override;
    void AddBox(KxgeomBOX& box) override;
    KxdbTOPent* Drawing() const { return drawing.get(); }

  private:
    KxrPTR<KxdbTOPent> drawing;
};

using KxdrawITEMarray = KxbasicARRAY<KxdrawITEM*>;
using KxcosmeticARRAY = KxbasicARRAY<KxcosmeticGRAPHIC*>;

struct KxdispITEMS {
    KxdispITEMS();
    ~KxdispITEMS();
    KxdispITEMS(const KxdispITEMS&) = delete;
    KxdispITEMS& operator=(const KxdispITEMS&) = delete;

    // The last item of the kind (highest index) in the display items, pick items or model display
    // items; null when there is none.
    KxdrawITEM* FindItem(int32_t kind) const;
    KxdrawITEM* FindPickItem(int32_t kind) const;
    KxdrawITEM* FindModelItem(int32_t kind) const;
    // Remove and release the last item of the kind from the display items (RemoveItem) or the
    // pick items (RemoveItem2); false when there is none.
    bool RemoveItem(int32_t kind);
    bool RemoveItem2(int32_t kind);
    // True in the drawing context when a model display item holds exactly that sheet.
    bool ShowsDrawingP(const KxdbTOPent* drawing) const;
    // Grows the box by the extents of the display items, then of the model display items (each
    // last to first; items without extents are passed over).
    void AddItemBoxes(KxgeomBOX& box) const;

    int32_t context = kContextModel;
    KxdrawITEMarray displayItems{5};   // clip plane, section curves, stitch pairs, ...
    KxdrawITEMarray pickItems{5};      // drawn only in selection mode
    KxdrawITEMarray modelItems{5};     // the whole model, or the item of the display context
    KxdrawITEMarray modelPickItems{5}; // their selection-mode twins
    std::unique_ptr<KxcosmeticARRAY> cosmetics;
    double pixelSize = 1.0;        // model units per window pixel
    int32_t deviceResolution = 72; // pixels per inch of the device last painted on
    double textScale = 1.0;        // multiplied by the unit factor when the model's unit changes
    // The view state of the mouse code: model-view matrix, client size, drag in progress
    // (KxGetViewState; KxResetViewState gives a fresh one).
    std::unique_ptr<KxviewSTATE> view;
    // The accepted selection types of the running pick, ending at the first 0 (KxSetPickTypes,
    // which the operation manager calls as a pick starts and ends).
    std::vector<int32_t> pickTypes;
};

// The display state: a single instance for the program's one view, made on first use. Tests
// reset its parts: KxClearDispItems the draw items, KxResetViewState the view state,
// KxSetPickTypes({}) the pick filter.
KxdispITEMS& KxGetDispItems();
// Releases every item and graphic and restores the initial values of the draw items, context
// and sizes (tests, program end); the view state and the pick filter are kept.
void KxClearDispItems();

// Leaves the display context: one whole-model item of the current model in each model array, no
// cosmetic graphics; the display items and pick items are kept.
void KxResetDrawItems();
