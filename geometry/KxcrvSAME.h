// Whether two curves are the same edge: their ends meet in one of the two directions and the
// interior samples of one lie on the other, with lengths that agree.
#pragma once

#include <cfloat>
#include <vector>

class KxgeomBSPLcrv;
class Kxtolerances;

// direction: in -1 unknown (found from the ends and written back), 0 same, 1 reversed.
bool KxSameCrvP(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, int& direction, double x,
                Kxtolerances& tol);

// The largest distance of the interior samples of the curve of higher degree from the other
// curve, in the given direction; DBL_MAX when a sample does not project within x or the lengths
// differ by x and 10% of the larger; -DBL_MAX without interior samples. lengths (or null): the
// two curve lengths when known. params1/params2 (or null) receive the matching parameters of c1
// and c2 (the second list from the start of c2 for direction 0, from its end for 1).
double KxCrvsCoincideDist(int direction, const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, double x,
                          Kxtolerances& tol, const double* lengths = nullptr,
                          std::vector<double>* params1 = nullptr, std::vector<double>* params2 = nullptr);
