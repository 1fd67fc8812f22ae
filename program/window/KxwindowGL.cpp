#include "program/window/KxwindowGL.h"

#include <GL/glx.h>

#include "display/KxglENTRY.h"

namespace
{

void* WindowProc(const char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

} // namespace

void KxUseWindowGL()
{
    KxglUseEntries(KxglEntries(&WindowProc));
}

bool KxWindowGLInUseP()
{
    return KxglCurrentEntries() == KxglEntries(&WindowProc);
}

void KxUnbindWindowGL()
{
    if (Display* display = glXGetCurrentDisplay())
        glXMakeCurrent(display, None, nullptr);
}
