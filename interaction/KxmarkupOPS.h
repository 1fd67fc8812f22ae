// The markup commands: notes that stay fixed on the screen while the model turns, at a clicked
// window position or in a corner of the view, optionally with a leader to a picked point; the
// change of a note's text, size and font, and the move of a note by dragging it.
//
// The text is typed in the window's note dialog (KxoperUI::openMarkupDialog), which makes the
// markup on the first keystroke through KxmarkupOP::CreateMarkup, rewrites it while the text
// changes and hands the final text over as the text method's item.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interaction/Kxoper.h"

class KxdbMARKUP;
class KxdbMODEL;
class KxdbTOPent;

// The base of the markup-creating commands.
class KxmarkupOP : public Kxoper
{
  public:
    KxmarkupOP(int32_t id, int methodCount) : Kxoper(id, methodCount) {}
    // A new markup in the current model: the current colour, added to the shown view or drawing
    // (reported), the window position of the screen argument and, for the anchored commands, the
    // anchor point and one leader record.
    virtual KxdbMARKUP* CreateMarkup();

  protected:
    // The argument holding the screen position, -1 for none.
    virtual int ScreenArg() const { return -1; }
    // The anchor of the leader; false for a markup without one.
    virtual bool Anchor(double p[3]) const
    {
        (void)p;
        return false;
    }
    // The corner code of the new markup (-1: at a window position).
    virtual int32_t Corner() const { return -1; }
};

// "スクリーン位置に注記を作成": at a clicked window position.
class KxscreenMARKUP : public KxmarkupOP
{
  public:
    KxscreenMARKUP();
    bool Execute() override;

  protected:
    int ScreenArg() const override { return 0; }
};

// In a corner of the view: 0 lower left, 1 lower right, 2 upper right, 3 upper left.
class KxcornerMARKUP : public KxmarkupOP
{
  public:
    explicit KxcornerMARKUP(int32_t corner);
    bool Execute() override;

    int32_t corner;

  protected:
    int32_t Corner() const override { return corner; }
};

// "点に注記を作成": a leader to a picked point or vertex.
class KxptMARKUP : public KxmarkupOP
{
  public:
    KxptMARKUP();
    ~KxptMARKUP() override;
    bool Execute() override { return false; }

  protected:
    int ScreenArg() const override { return 1; }
    bool Anchor(double p[3]) const override;
};

// "曲線に注記を作成" and "サーフェスに注記を作成": a leader to a picked point on a curve or edge, or
// on a surface, face or facet.
class KxcrvMARKUP : public KxmarkupOP
{
  public:
    KxcrvMARKUP();
    bool Execute() override { return false; }

  protected:
    explicit KxcrvMARKUP(int32_t id);
    int ScreenArg() const override { return 1; }
    bool Anchor(double p[3]) const override;
};

class KxsrfMARKUP : public KxcrvMARKUP
{
  public:
    KxsrfMARKUP();
};

// "テキスト修正/サイズ/注記のフォント": a picked markup's text, size and font in the note dialog.
class KxmodifyMARKUP : public Kxoper
{
  public:
    KxmodifyMARKUP();
    bool Execute() override { return false; }
    // A markup whose first text is in a font of another system's code page (5 needs 932, 7 needs
    // 949) is refused with the message box 62457; anything else is taken.
    static bool FilterP(KxargITEM& item, int codePage);
    // The picked markup (null before the pick).
    KxdbMARKUP* Picked() const;
};

// "既存の注記を移動": a picked markup dragged to a new window position, keeping the grab offset.
class KxmoveMARKUP : public Kxoper
{
  public:
    KxmoveMARKUP();
    bool Execute() override;
    // A drag event at window position x, y; false when it was ignored (no markup, or too close
    // to an edge).
    bool Drag(int x, int y);

    int32_t startX = 0x7FFFFFFF; // the markup's window position at the first drag event
    int32_t startY = 0x7FFFFFFF;

  private:
    // The position (x, y) moves the markup to; false when it is outside the client area or
    // within 10 pixels of its right or bottom edge.
    bool NewPosition(int x, int y, int32_t& nx, int32_t& ny);
};

// The 注記 menu: command ids, the submenu ("" for none), caption, whether a separator goes
// before it, and the operation it starts.
struct KxmarkupMENUitem {
    int32_t menuId;
    const char* submenu;
    const char* caption;
    bool separatorBefore;
    int32_t opId;
};
const std::vector<KxmarkupMENUitem>& KxMarkupMenuItems();
// Starts the command of a 注記 menu id; false for an id it does not know.
bool KxStartMarkupCommand(int32_t menuId);
