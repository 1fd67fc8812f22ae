// The stitch commands' services (interaction/KxstitchOPS.h) filled with the stitch layer's
// engine, polygon welder, whole-model stitch and open-edge draw items.
#pragma once

void KxInstallStitchServices();
