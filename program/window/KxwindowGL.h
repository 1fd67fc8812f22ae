// The OpenGL functions of the window's context (kept apart from the wxWidgets headers, which the
// X11 headers behind GLX would disturb).
#pragma once

// Sends this thread's OpenGL calls to the window system's library; called after the window's
// context is made current.
void KxUseWindowGL();

// Whether this thread's OpenGL calls go to the window system's library. They do not after an
// off-screen render (image export, printing) took the thread over.
bool KxWindowGLInUseP();

// Leaves the window system's current context so that making the window's context current again
// really binds it. Mesa's off-screen renderer and its window-system library share one dispatch:
// after an off-screen render the window system still counts the window's context as current and
// would skip the bind, and the view's calls would go to the off-screen context.
void KxUnbindWindowGL();
