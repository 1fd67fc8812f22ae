// Parameter direction of a surface: 0 along u, 1 along v, -1 none. Also the
// answer of a parameter-space isoline test (a curve whose u stays constant
// runs along v).
#pragma once

enum KxsrfDIRECTION : int {
    KxsrfDIR_NONE = -1,
    KxsrfDIR_U = 0,
    KxsrfDIR_V = 1,
};
