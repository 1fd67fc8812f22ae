// The analytic type of surfaces made by sweeping or revolving a profile curve
// (KxgeomBSPLcrv::SetExtrudedSrfType and SetRevolvedSrfType, defined with
// these), and the axis tests they rest on.
#pragma once

struct KxframeREC;
class KxgeomBSPLcrv;

// The profile's control polygon lies in one plane through the frame's z axis
// (coplanar, within tol); true when it also lies on both sides of the axis, or
// on it altogether.
bool KxProfilePlanarWithAxis(const KxgeomBSPLcrv& profile, const KxframeREC& axis, double tol,
                             bool& coplanar);
// The circle (centre, unit normal) cannot be the profile of a sphere about the
// axis: its plane does not hold the axis, its centre lies off it, or the
// profile runs on both sides of it.
bool KxCircleProfileOnAxisP(const KxgeomBSPLcrv& profile, const KxframeREC& axis, const double* centre,
                            const double* normal);
// Turns the frame's x axis (same z) towards the profile's control point
// farthest from the axis; false when every one lies on it. distance gets its
// distance from the axis.
bool KxAxisFrameToFarthestCtlpt(KxframeREC& frame, const KxgeomBSPLcrv& profile, double& distance);
