// quorlin: the viewer and batch translator. Batch commands ("-console", "-log", "-help", "-h")
// run before any toolkit starts and need no display.
#include "app/CQuorlinApp.h"
#include "program/KxfileREGISTRY.h"

int main(int argc, char** argv)
{
    KxInstallProgramHooks();
    return KxAppMain(argc, argv);
}
