// The plain geometry of the measurements: mean distances between tangent planes and tangent
// lines, angles between planes and at points, the ordinates of picked points along an axis, the
// extension lines of a distance graphic, and the searches for a curve tangent parallel or
// perpendicular to a direction and for a surface point whose normal is parallel to one. Nothing
// here reads the view or writes messages: the commands around it do.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// (|(P2 - P1).N2| + |(P1 - P2).N1|) / 2: the distance of two nearly parallel tangent planes.
double KxMeanPlaneDist(const double* P1, const double* N1, const double* P2, const double* N2);
// The mean of the distance of P2 from the line (P1, t1) and of P1 from the line (P2, t2).
double KxMeanLineDist(const double* P1, const double* t1, const double* P2, const double* t2);
// acos(c) in degrees, 0 when c > 1.
double KxAcosDeg(double c);
// 90 - acos(c) in degrees, 90 when c > 1.
double KxInclinationDeg(double c);
// The angle in degrees of two planes (points and unit normals): between the half-planes that hold
// the points (0 to 180) when neither point lies on the common line, otherwise the acute angle of
// the normals (0 to 90); 0 for parallel planes.
double KxPlanePlaneAngle(const double* P1, const double* N1, const double* P2, const double* N2);
// The angle in degrees between the unit directions a and b (0 to 180).
double KxAngleDeg(const double* a, const double* b);
// The end points S0..S3 (12 reals) of the two extension lines of a distance between P and Q shown
// along the unit direction e, for a view of half-height viewSize: both end c + h beyond the
// farther point (c = 0.02, h = 0.2 of the view size) and start c off their point.
void KxWitnessLinePts(const double* P, const double* Q, const double* e, double viewSize, double* S);

// One picked point measured along an axis.
struct KxordinateREC {
    double point[3];
    double ordinate;
};
// Ordinates of the points along the unit axis, measured from the first point, then moved so that
// the smallest is 0 (the first of equal smallest wins) and sorted ascending, equal ordinates in
// pick order.
std::vector<KxordinateREC> KxSortedOrdinates(const std::vector<const double*>& points, const double* axis);

// The curve searches: from parameter t, a parameter where the unit tangent is parallel to the unit
// direction d (perpendicular: perpendicular to it). t is moved to the best point reached and
// cosine gets |T.d| there. False when no tangent could be computed. The search keeps to the
// curve's range and, among the points it reaches, takes the one nearest t.
bool KxFindCrvTangentParallel(const KxgeomBSPLcrv& crv, const double* d, double& t, double& cosine);
bool KxFindCrvTangentPerp(const KxgeomBSPLcrv& crv, const double* d, double& t, double& cosine);
// The surface search: from (u, v), a point whose unit normal is parallel to the unit direction d
// (on its side); uv is moved to the best point reached and cosine gets N.d there. bounds, when
// given, keeps the search inside (u0, u1, v0, v1); inside, when given, tells the points that count
// (a face's trimmed domain): the best point reached inside, the start when none is. False when no
// normal could be computed at all.
bool KxFindSrfNormalDir(const KxgeomBSPLsrf& srf, const double* d, double* uv, double& cosine,
                        double angleTol, const double* bounds = nullptr,
                        const std::function<bool(const double*)>& inside = {});
