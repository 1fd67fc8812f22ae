// Arc length of B-spline curves by adaptive Gauss-Legendre quadrature of the
// speed |C'(t)| span by span (KxgeomBSPLcrv::LengthBetween, ParamsAtFractions,
// ParamsAtLengths are defined here).
#pragma once

class KxbsplCRVeval;
class KxgeomBSPLcrv;

// |C'(t)| through the evaluator, in the given span.
double KxCrvSpeed(double t, KxbsplCRVeval* eval, int span);
// Gauss rule for the curve: 4 points (checked with 8) for polynomial curves up
// to degree 8 and rational ones up to degree 4, else 8 (checked with 12).
int KxLengthRuleFor(const KxgeomBSPLcrv& crv);
