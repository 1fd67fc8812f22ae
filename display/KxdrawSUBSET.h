// The draw items of a display subset: one group, one layer or one stored view shown alone. A group
// or layer item draws the model as a whole (the blanking done when the subset was installed
// decides what shows), a stored view's item its members; each names what it stands for, so that
// a panel can tell what the view shows now.
#pragma once

#include "display/KxdispITEMS.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdbTOPent.h"
#include "model/Kxlayer.h"

class Kxcolor;

// A group. While the item lives, a group with a colour of its own gives that colour to every
// entity drawn that is not picked (the display state's override colour).
class KxdrawGROUP : public KxdrawWHOLEmodel
{
  public:
    KxdrawGROUP(KxdbMODEL* model, KxdbTOPent* group);
    ~KxdrawGROUP() override;
    KxdrawGROUP(const KxdrawGROUP&) = delete;
    KxdrawGROUP& operator=(const KxdrawGROUP&) = delete;
    // The visible extents of the model.
    void AddBox(KxgeomBOX& box) override;

    const KxdbTOPent* Group() const { return group.get(); }

  private:
    KxrPTR<KxdbTOPent> group;
    Kxcolor* color = nullptr; // the group's colour while it is the override colour
};

// A layer.
class KxdrawLAYER : public KxdrawWHOLEmodel
{
  public:
    KxdrawLAYER(KxdbMODEL* model, Kxlayer* layer) : KxdrawWHOLEmodel(model, kDrawLayer), layer(layer) {}
    // The visible extents of the model.
    void AddBox(KxgeomBOX& box) override;
    const Kxlayer* Layer() const { return layer.get(); }

  private:
    KxrPTR<Kxlayer> layer;
};

// A stored view.
class KxdrawVIEW : public KxdrawWHOLEmodel
{
  public:
    KxdrawVIEW(KxdbMODEL* model, Kxview* view) : KxdrawWHOLEmodel(model, kDrawView), view(view) {}
    // The view's members, last to first (annotations after the rest when they are drawn in front).
    void Draw(Kxcolor* defaultColor) override;
    void DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable) override;
    // The exact extents of the view's members.
    void AddBox(KxgeomBOX& box) override;
    const Kxview* View() const { return view.get(); }
    // The view, for adding members to it.
    Kxview* ShownView() const { return view.get(); }

  private:
    KxrPTR<Kxview> view;
};

// Whether the display context shows that group, layer or stored view now.
bool KxShowsGroupP(const KxdbTOPent* group);
bool KxShowsLayerP(const Kxlayer* layer);
bool KxShowsViewP(const Kxview* view);

// After a model file was read: a model whose drawing sheets are all it holds is shown as its
// first sheet that is not empty (drawing display, seen from the front, line 62669); a model with
// sheets that is then not shown as a sheet gets the line 62670 naming the drawing display.
// Nothing for a model without sheets.
void KxShowDrawingsIfOnly(KxdbMODEL& model);
