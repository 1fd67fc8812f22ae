// The Dimension menu's parallel distances ("平行距離"): two surfaces or faces, a surface and a
// curve, two curves, and a plane against a surface, a curve or a point. The parallel-distance
// measurements decide which distance is meant (at the picked points, at a parallel point searched
// near a pick, between tangent lines, between a curve's plane and a tangent plane) and write their
// lines; the commands then lay the chosen distance out as a linear dimension at the clicked screen
// position and say which distance was dimensioned.
#pragma once

#include <cstdint>
#include <memory>

#include "inspection/KxdimLAYOUT.h"
#include "interaction/Kxoper.h"

// The creation functions of the distances along a line direction and from a tangent line (text
// size -1: the setting); null when no dimension was made.
// From A along W, in the plane that also holds the vector V.
KxdbLINEARdimension* KxCreateCrvSrfDistDim(double value, const double* A, const double* V, const double* B,
                                           const double* W, const KxscreenRAY& ray, double textSize);
// From A to the line through B along T.
KxdbLINEARdimension* KxCreateCrvTangDistDim(double value, const double* A, const double* T, const double* B,
                                            const KxscreenRAY& ray, double textSize);

// 61317: two surfaces, faces or facets.
class KxsrfPARALdistDIM : public Kxoper
{
  public:
    KxsrfPARALdistDIM();
    bool Execute() override;
};

// 61318: a surface or face (first pick) and a curve or edge (second).
class KxcrvsrfPARALdistDIM : public Kxoper
{
  public:
    KxcrvsrfPARALdistDIM();
    bool Execute() override;
};

// 61319: two curves or edges.
class KxcrvPARALdistDIM : public Kxoper
{
  public:
    KxcrvPARALdistDIM();
    bool Execute() override;
};

// The commands that start with a plane: argument 0 holds the plane's origin and unit normal.
// 61320: a plane and a surface or face.
class KxsrfplPARALdistDIM : public Kxoper
{
  public:
    KxsrfplPARALdistDIM();
    ~KxsrfplPARALdistDIM() override;
    bool Execute() override;
};

// 61321: a plane and a curve or edge.
class KxcrvplPARALdistDIM : public Kxoper
{
  public:
    KxcrvplPARALdistDIM();
    ~KxcrvplPARALdistDIM() override;
    bool Execute() override;
};

// 61322: a plane and a point or vertex.
class KxpntplPARALdistDIM : public Kxoper
{
  public:
    KxpntplPARALdistDIM();
    ~KxpntplPARALdistDIM() override;
    bool Execute() override;
};
