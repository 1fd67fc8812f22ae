#include "model/KxdispSTATE.h"

KxdispSTATE& KxGetDispState()
{
    static KxdispSTATE state;
    return state;
}
