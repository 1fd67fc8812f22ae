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
// KxTriadAxisOrder for the current matrices: the axis most towards the viewer comes last.
void KxCurrentTriadOrder(int order[3]);
// The state every triad is drawn in: no clip plane 0, no depth test, the current, line and
// lighting attributes saved, light 1 in place of light 0. The begin answers whether clip plane 0
// was on, which the end takes to restore it.
bool KxBeginTriadState();
void KxEndTriadState(bool clipOn);
// Side in pixels of the lower-left triad's viewport in a window of w x h.
int KxCornerTriadSide(int w, int h);
