// The display's start-up wiring: KxInstallDisplay fills the model's one drawing interface
// (model/KxdispDRAWER.h) with the display's drawer, through which the model and the tessellation
// draw entities, facets, face triangulations and coordinate-system triads, free display lists
// and measure annotation text. The program calls it once at start-up; rendering tests call it
// too. Display progress goes to the progress sink (foundation/KxprogSINK.h), which the
// application core installs.
#pragma once

void KxInstallDisplay();
