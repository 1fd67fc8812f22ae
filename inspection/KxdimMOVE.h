// Moving the program's own dimensions: a picked dimension is dragged and, at every mouse move, laid
// out again from its generation record as if it had been created at the screen position under the
// cursor. One label of an ordinate dimension may be grabbed alone: it follows the cursor while the
// other labels keep their places.
//
// Only dimensions with a generation record move; those read from other formats have none.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KxframeREC.h"
#include "inspection/KxdimLAYOUT.h"
#include "interaction/Kxoper.h"

class KxargITEM;
class KxordGENinfo;

// The state of one label drag of an ordinate dimension: the ordinate frame and the label offsets
// as they were after the first move.
struct KxordDRAGstate {
    KxframeREC frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<double> offsets;
};

// Moves label k of the ordinate record for a drag to the screen position ray. The first move
// turns the offsets into offsets from label k in the new frame (flipped when the frame turned
// round) and keeps them in state; later moves shift every label by the frame's move along its x
// axis and put label k on the ordinate line. False (the record unchanged) when a frame cannot be
// made or k is not a label.
bool KxDragOrdinateLabel(KxordGENinfo& info, int32_t k, const KxscreenRAY& ray, bool first,
                         const KxdbLCS* lcs, KxordDRAGstate& state);

// 61327 "既存の寸法を移動": pick a dimension, drag it, release the button.
class KxmoveDIM : public Kxoper
{
  public:
    static constexpr int32_t kId = 61327;
    KxmoveDIM();
    // The model's size and the view depth again; false.
    bool Execute() override;
    // A picked dimension without a generation record is refused with a line (62647).
    static bool FilterP(KxargITEM& item);
    // A mouse move to window position (x, y): the dimension laid out again there. False when the
    // event was ignored: no dimension, a position outside the view or within 10 pixels of its
    // right or bottom edge, no generation record, no pick ray, or a first label move that failed.
    bool Drag(int x, int y);

    int32_t firstMove = 1;
    KxordDRAGstate labelDrag;
};
