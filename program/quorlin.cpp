// quorlin: the viewer and batch translator. Batch commands ("-console", "-log", "-help", "-h")
// run before any toolkit starts and need no display. The window is the same main built with the
// window installed (quorlin-window beside this program): quorlin itself loads no toolkit library
// and hands a window start over to that program, so a batch run starts at once.
#include "app/CQuorlinApp.h"
#include "program/KxfileREGISTRY.h"
#ifdef QUORLIN_WINDOW_MAIN
#include "program/window/KxwindowMAIN.h"
#elif defined(QUORLIN_WINDOW)
#include "program/KxwindowPROGRAM.h"
#endif

int main(int argc, char** argv)
{
    KxInstallProgramHooks();
#ifdef QUORLIN_WINDOW_MAIN
    KxInstallWindow();
#elif defined(QUORLIN_WINDOW)
    KxInstallWindowProgram();
#endif
    return KxAppMain(argc, argv);
}
