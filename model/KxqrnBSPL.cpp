/*
 * Hands the stream of a model file context to the shared B-spline record functions, adding the
 * file version when reading.
 */
#include "model/KxqrnBSPL.h"

#include "geometry/KxbsplRECORD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxqrnRECORD.h"

KxrPTR<KxgeomBSPLcrv> KxQrnReadBsplCrv(KxqrnREADctx& ctx)
{
    return KxReadBsplCrv(ctx.in, ctx.version);
}

KxrPTR<KxgeomBSPLsrf> KxQrnReadBsplSrf(KxqrnREADctx& ctx)
{
    return KxReadBsplSrf(ctx.in, ctx.version);
}

bool KxWriteBsplCrv(const KxgeomBSPLcrv* crv, KxqrnWRITEctx& ctx)
{
    // The writer argument selects the other overload, so this is no recursion.
    return KxWriteBsplCrv(crv, ctx.out);
}

bool KxWriteBsplSrf(const KxgeomBSPLsrf* srf, KxqrnWRITEctx& ctx)
{
    return KxWriteBsplSrf(srf, ctx.out);
}
