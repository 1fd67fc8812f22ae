// The frame: clear, the draw items (with the hidden-line depth pre-pass or the translucent
// second pass), the coordinate systems, the cosmetic graphics, the axis triad and the buffer swap;
// and the selection-mode pass of the picker.
#pragma once

#include "foundation/KxbasicARRAY.h"

class KxdbTOPent;

// The OpenGL state every new context starts from.
void KxSetupGLState();
// Draws one frame into the current context; the result of the buffer swap.
bool KxRenderFrame();
// One frame when the current model's display is enabled; nothing otherwise.
void KxRedraw();
// Fills the depth buffer with the faces only (hidden-line mode).
void KxHiddenLinePrepass();
void KxDrawMainPass();
// Selection mode: every pick item and model pick item, last to first, then the coordinate systems.
void KxDrawAllForPick(KxbasicARRAY<KxdbTOPent*>& pickTable);
void KxDrawAxisTriad();
void KxDrawTriadAxes();
// The order in which the triad draws its axes (x 0, y 1, z 2): ascending by their component
// towards the viewer, ties in the order x, y, z.
void KxTriadAxisOrder(const double* towardsViewer, int order[3]);
// Side in pixels of the lower-left triad's viewport in a window of w x h.
int KxCornerTriadSide(int w, int h);
