// The layout of a resizable dialog without its window: every child control's rectangle as the
// dialog was made, and where each goes when the dialog's size changes, by anchor flags per axis.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Anchor flags of one axis (left and right edge horizontally, top and bottom vertically).
// 0 scales both edges with the dialog; the table of what each combination does is in Edges below.
enum : int {
    KxANCHOR_SCALE = 0,
    KxANCHOR_SIZE = 1, // keep the size
    KxANCHOR_NEAR = 2, // keep the near edge where it was
    KxANCHOR_FAR = 4,  // keep the far edge at its distance from the dialog's far edge
};

// A rectangle in the dialog's client coordinates (right and bottom exclusive).
struct KxlayoutRECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const KxlayoutRECT&) const = default;
};

// One child control: its rectangle at capture time, its id and its flags.
struct KxchildLAYOUT {
    KxlayoutRECT rect;
    int id = 0;
    int hFlags = KxANCHOR_SCALE;
    int vFlags = KxANCHOR_SCALE;
};

class KxchildLAYOUTlist
{
  public:
    // Empties the list and remembers the dialog's client size; the children are added after.
    void Capture(int width, int height);
    // Appends a child with flags 0, 0.
    void Add(int id, const KxlayoutRECT& rect);
    // Sets the flags of the child with that id; false when no record holds it.
    bool SetFlags(int id, int hFlags, int vFlags);

    // The near and far edge of one axis for a captured near and far edge, the captured and the
    // current size of the dialog on that axis:
    //   flags 0     scaled, scaled                  (proportional)
    //   flags 1     scaled, near + captured size    (proportional position, fixed size)
    //   flags 2     captured, scaled                (fixed start, proportional end)
    //   flags 3     captured, captured              (does not move)
    //   flags 4     scaled, captured + grow         (end follows the far edge)
    //   flags 5     captured + grow, same           (moves with the far edge)
    //   flags 6, 7  captured, captured + grow       (stretches with the dialog)
    // grow is current minus captured size; scaled is the coordinate times current over captured,
    // truncated.
    static std::pair<int, int> Edges(int nearEdge, int farEdge, int captured, int current, int flags);

    // Every child's rectangle at the dialog's current client size, in capture order.
    std::vector<KxlayoutRECT> Apply(int width, int height) const;

    // The smallest client size down to which the dialog may shrink, each axis with the other at
    // its captured size: below it a child would lose its size, leave the dialog (a child that
    // stays where it is, say) or run into a child it lay apart from. Never larger than the
    // captured size.
    std::pair<int, int> MinimumSize() const;

    const std::vector<KxchildLAYOUT>& Records() const { return records; }
    bool EmptyP() const { return records.empty(); }
    int CapturedWidth() const { return width; }
    int CapturedHeight() const { return height; }

  private:
    bool SoundAtP(int w, int h) const;

    std::vector<KxchildLAYOUT> records;
    int width = 0;
    int height = 0;
};
