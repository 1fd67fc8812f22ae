// The axis triads of local coordinate systems.
#pragma once

class KxdbLCS;

// Three lines from the local origin along the local axes, 0.105 x the view half-height long, the
// axis most towards the viewer drawn last; in the colour given (RGBA) or, without one, in dark
// red, green and blue.
void KxDrawAxisTriad(const float* rgba);
// A coordinate system's triad in its frame (the display's drawer's DrawTriad): three times the
// line width when highlighted; rgba null: the axis colours.
void KxDrawLcsTriad(const KxdbLCS& lcs, bool highlight, const float* rgba);
