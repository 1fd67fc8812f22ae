// Analytic curves (point, line, circle, ellipse) and their recognition in
// B-spline curves (KxgeomBSPLcrv::GetAnalyCrv), with the control-polygon
// planarity classification it starts from (KxgeomBSPLcrv::PlanarityType,
// PlanarityAt).
//
// Kind codes are single bits: 2 point, 4 line, 8 circle, 16 ellipse. Points and
// vectors are three doubles; directions and normals are unit vectors.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>

class KxgeomBSPLcrv;
class KxviewMATRIX;

class KxanalyCRV : public KxrCOUNT
{
  public:
    static constexpr int32_t KIND_POINT = 2;
    static constexpr int32_t KIND_LINE = 4;
    static constexpr int32_t KIND_CIRCLE = 8;
    static constexpr int32_t KIND_ELLIPSE = 16;

    int32_t kind = 0;

    explicit KxanalyCRV(int32_t k) : kind(k) {}
    ~KxanalyCRV() override = default;
    virtual void Transform(const KxviewMATRIX&) {}
};

class KxpointCRV : public KxanalyCRV
{
  public:
    double point[3] = {0, 0, 0};

    KxpointCRV() : KxanalyCRV(KIND_POINT) {}
    // The centre of the curve's control-point box.
    explicit KxpointCRV(const KxgeomBSPLcrv& crv);
    void Transform(const KxviewMATRIX& m) override;
};

class Kxline : public KxanalyCRV
{
  public:
    double point[3] = {0, 0, 0};
    double dir[3] = {1, 0, 0};

    Kxline() : KxanalyCRV(KIND_LINE) {}
    void Transform(const KxviewMATRIX& m) override;
    // Signed distance of P along the line from its point; P becomes P - point.
    double PtParam(double* P) const;
};

class Kxcircle : public KxanalyCRV
{
  public:
    double centre[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    double radius = 0.0;

    Kxcircle() : KxanalyCRV(KIND_CIRCLE) {}
    void Transform(const KxviewMATRIX& m) override;
    // Angle of P about the normal measured from the unit direction e, in (-pi, pi].
    double AngleOfPt(const double* e, const double* P) const;
    // Angle of the curve's end seen from its start; true when the curve gives no
    // usable arc (start at the centre, or ends meeting on a vanishing arc).
    bool EndAngleOfCrv(const KxgeomBSPLcrv& crv, double& angle) const;
};

class Kxellipse : public KxanalyCRV
{
  public:
    double centre[3] = {0, 0, 0};
    double majorDir[3] = {1, 0, 0};
    double normal[3] = {0, 0, 1};
    double majorRadius = 0.0;
    double minorRadius = 0.0;

    Kxellipse() : KxanalyCRV(KIND_ELLIPSE) {}
    void Transform(const KxviewMATRIX& m) override;
    void MinorDir(double* out) const;
    // Eccentric angle of P, in (-pi, pi].
    double AngleOfPt(const double* P) const;
    // -1 when the ellipses differ (radii or, with compareCentres, centres by more
    // than d; normals or major directions by more than c); else 2 when the major
    // directions are opposite plus 1 when the normals are.
    int SameEllipse(const Kxellipse& other, double d, double c, bool compareCentres) const;
    // Eccentric angles of the curve's ends; true when the curve gives no usable arc.
    bool EndAnglesOfCrv(const KxgeomBSPLcrv& crv, double& start, double& end) const;
};

// One walk over a control polygon that keeps the collinear and the planar
// hypothesis open and stops as soon as both have failed.
class KxcomputePLANARITY
{
  public:
    KxcomputePLANARITY(const double* points, int dimension, bool nonrational, int last, int stride,
                       double tol);
    // Walks the polygon.
    void Run();
    // 2 collinear, 8 planar, 1 neither.
    int Type() const noexcept;

    double minLength;
    double tolerance;
    double firstDir[3] = {0, 0, 0};
    double normal[3] = {0, 0, 0};
    double normalStrength = 0.0;
    double prevDir[3] = {0, 0, 0};
    bool havePrev = false;
    bool haveFirst = false;
    bool haveNormal = false;
    bool collinear = true;
    bool planar = true;

  private:
    // One segment vector; false when neither hypothesis is left.
    bool Visit(const double* s);

    const double* points_;
    int dimension_;
    bool nonrational_;
    int last_;
    int stride_;
};
