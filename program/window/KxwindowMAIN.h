// The window front end: installs its start into the application's start-up.
#pragma once

void KxInstallWindow();
