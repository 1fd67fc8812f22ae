// quorlin: the viewer and batch translator. Batch commands ("-console", "-log", "-help", "-h")
// run before any toolkit starts and need no display.
#include "app/CQuorlinApp.h"
#include "program/KxfileREGISTRY.h"
#ifdef QUORLIN_WINDOW
#include "program/window/KxwindowMAIN.h"
#endif

int main(int argc, char** argv)
{
    KxInstallProgramHooks();
#ifdef QUORLIN_WINDOW
    KxInstallWindow();
#endif
    return KxAppMain(argc, argv);
}
