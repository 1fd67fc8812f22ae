// The program's start-up wiring of the layers: the built-in translators and the services that a
// lower layer calls through a hook that a higher one fills.
#pragma once

// Enters every built-in translator's reader, writer and list reader into the file type table.
void KxRegisterTranslators();

// Installs the hooks: the translators into the file type table (on first use) and the display's
// services (the entity drawer, the text measures of the fonts, the coordinate-system drawing and
// the display's progress on the meter). main() calls it before anything else.
void KxInstallProgramHooks();
