/*
 * Both curve services throw std::logic_error whatever their arguments, so a caller gets no curve,
 * and fitError keeps the value it had before the call.
 */
#include "model/KxpcurvePROJECT.h"

#include <stdexcept>

std::vector<KxrPTR<KxgeomBSPLcrv>> KxProjectEdgeCrvToSrf(const KxgeomBSPLcrv&, const KxgeomBSPLsrf&, double,
                                                         const double*, Kxtolerances&, double&)
{
    throw std::logic_error("projecting curves onto surfaces is not available in this build");
}

KxrPTR<KxgeomBSPLcrv> KxJoinPcurvePieces(const std::vector<KxgeomBSPLcrv*>&)
{
    throw std::logic_error("joining pcurve pieces is not available in this build");
}
