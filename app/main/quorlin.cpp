// quorlin: the viewer and batch translator. Batch commands ("-console", "-log", "-help", "-h")
// run before any toolkit starts and need no display.
#include "app/CQuorlinApp.h"

int main(int argc, char** argv)
{
    return KxAppMain(argc, argv);
}
