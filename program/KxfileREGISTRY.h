// The program's start-up wiring of the layers: the built-in translators and the services that a
// lower layer calls through a hook that a higher one fills.
#pragma once

// Registers the descriptor of every built-in format.
void KxRegisterTranslators();

// Installs what the layers below call upward: the translators into the file type table (on first
// use), the display's drawing interface and the progress meter as the progress sink, and the
// inspection and hole commands' ids into the command table. main() calls it before anything else.
void KxInstallProgramHooks();
