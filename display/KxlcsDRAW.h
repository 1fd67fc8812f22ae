// The axis triads of local coordinate systems.
#pragma once

// Three lines from the local origin along the local axes, 0.105 x the view half-height long, the
// axis most towards the viewer drawn last; in the colour given (RGBA) or, without one, in dark
// red, green and blue.
void KxDrawAxisTriad(const float* rgba);
// Installs the display's drawer of coordinate systems into the model database.
void KxInstallLcsDrawing();
