// The assembly commands: flatten a picked (sub-)assembly occurrence into independent entities
// where it shows them, copy it as a new top-level assembly at the same place, or copy each of
// its distinct parts once at its own definition coordinates. Each adds new top-level entities
// and leaves the picked assembly as it was; none can be undone.
#pragma once

#include <vector>

#include "foundation/KxrCOUNT.h"
#include "interaction/Kxoper.h"
#include "model/KxdbTOPent.h"

class KxdbINSTANCE;
class KxdbMODEL;

// What the three commands share: one pick of an assembly occurrence and the entities made.
class KxasmBASEop : public Kxoper
{
  public:
    KxasmBASEop(int32_t id, int32_t prompt);
    // The picked occurrence with the draw path above it (null at top level) and the current
    // model; null when the pick is not an assembly or there is no model.
    KxdbINSTANCE* Picked(const KxdrawPATH*& path, KxdbMODEL*& model) const;
    // Under the wait cursor with the model's display off: the command's own work on the picked
    // occurrence (path: the instances above it), then the display of what it made.
    bool Execute() override;

    std::vector<KxrPTR<KxdbTOPent>> created;

  protected:
    // Fills created and says what it did; false when nothing was made.
    virtual bool Make(KxdbINSTANCE& inst, const KxdrawPATH* path, KxdbMODEL& model) = 0;
};

// "平坦化": every part occurrence below the picked one becomes a top-level copy where the
// occurrence shows it, with its colour and blank state there.
class KxinstantiateOP : public KxasmBASEop
{
  public:
    KxinstantiateOP();

  protected:
    bool Make(KxdbINSTANCE& inst, const KxdrawPATH* path, KxdbMODEL& model) override;
};

// "複製": the picked occurrence copied as a new top-level assembly at its place; the copy's
// placement is pushed one level down into its members.
class KxcopyASSEMBLYop : public KxasmBASEop
{
  public:
    KxcopyASSEMBLYop();

  protected:
    bool Make(KxdbINSTANCE& inst, const KxdrawPATH* path, KxdbMODEL& model) override;
};

// "部品を抽出": every distinct part below the picked occurrence copied once, untransformed; the
// view is fitted again (the old view kept on the view stack) when the copies lie outside it.
class KxextractPARTSop : public KxasmBASEop
{
  public:
    KxextractPARTSop();

  protected:
    bool Make(KxdbINSTANCE& inst, const KxdrawPATH* path, KxdbMODEL& model) override;
};

void KxStartInstantiateCommand();
void KxStartCopyAssemblyCommand();
void KxStartExtractPartsCommand();
