// The draw items of a display subset: one group, one layer or one stored view shown alone. Each
// draws the model as a whole (the blanking done when the subset was installed decides what
// shows) and names what it stands for, so that a panel can tell what the view shows now.
#pragma once

#include "display/KxdispITEMS.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdbTOPent.h"

class Kxcolor;
class Kxlayer;
class Kxview;

// A group. While the item lives, a group with a colour of its own gives that colour to every
// entity drawn that is not picked (the display state's override colour).
class KxdrawGROUP : public KxdrawWHOLEmodel
{
  public:
    KxdrawGROUP(KxdbMODEL* model, KxdbTOPent* group);
    ~KxdrawGROUP() override;
    KxdrawGROUP(const KxdrawGROUP&) = delete;
    KxdrawGROUP& operator=(const KxdrawGROUP&) = delete;

    const KxdbTOPent* Group() const { return group.get(); }

  private:
    KxrPTR<KxdbTOPent> group;
    Kxcolor* color = nullptr; // the group's colour while it is the override colour
};

// A layer (the model owns it; the item only tells which one is shown).
class KxdrawLAYER : public KxdrawWHOLEmodel
{
  public:
    KxdrawLAYER(KxdbMODEL* model, const Kxlayer* layer) : KxdrawWHOLEmodel(model, kDrawLayer), layer(layer) {}
    const Kxlayer* Layer() const { return layer; }

  private:
    const Kxlayer* layer;
};

// A stored view (the model owns it; the item only tells which one is shown).
class KxdrawVIEW : public KxdrawWHOLEmodel
{
  public:
    KxdrawVIEW(KxdbMODEL* model, const Kxview* view) : KxdrawWHOLEmodel(model, kDrawView), view(view) {}
    const Kxview* View() const { return view; }

  private:
    const Kxview* view;
};

// Whether the display context shows that group, layer or stored view now.
bool KxShowsGroupP(const KxdbTOPent* group);
bool KxShowsLayerP(const Kxlayer* layer);
bool KxShowsViewP(const Kxview* view);
