// The OpenGL functions of the window's context (kept apart from the wxWidgets headers, which the
// X11 headers behind GLX would disturb).
#pragma once

// Sends this thread's OpenGL calls to the window system's library; called after the window's
// context is made current.
void KxUseWindowGL();
