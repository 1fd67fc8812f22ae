// B-spline curve and surface records inside the native model file: the
// record layouts and their checks live with the curves (curves/KxbsplRECORD.h);
// these take the file's read and write contexts (the reader honours the
// file version).
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
struct KxqrnREADctx;
struct KxqrnWRITEctx;

// New curve or surface, or null for the missing marker; a refused
// record also gives null and leaves ctx.in failed.
KxrPTR<KxgeomBSPLcrv> KxQrnReadBsplCrv(KxqrnREADctx& ctx);
KxrPTR<KxgeomBSPLsrf> KxQrnReadBsplSrf(KxqrnREADctx& ctx);
// Current records; null writes the int32 255.
bool KxWriteBsplCrv(const KxgeomBSPLcrv* crv, KxqrnWRITEctx& ctx);
bool KxWriteBsplSrf(const KxgeomBSPLsrf* srf, KxqrnWRITEctx& ctx);
