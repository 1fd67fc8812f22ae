// The members of the KxanalySRF family, their shared accessors, the cone,
// sweep-angle and seam operations, and the binary record reader.
//
// All points and directions are three doubles in model coordinates;
// directions are unit vectors; angles are radians. The circular direction is
// the parameter direction (0 u, 1 v) of the owning B-spline surface whose
// iso-curves are the form's circles or ellipses (for an extrusion, the sweep
// direction); -1 when not known (2 after u and v of an unknown one were
// exchanged): users take only 0 and 1 as a direction.
//
// Origin code (`flag`): 0 given exactly (importer or exact builder), 1
// recognised from a control net (what every constructor starts with), 256
// typed from a surface of revolution, 512 from a linear sweep.
//
// Record (little-endian): int32 kind, int32 origin code, then per kind:
//   2   origin, normal, orthogonality byte                          57 bytes
//   4   centre, radius, axis, direction index                        68
//   8   centre, axis, major, minor radius, direction index           76
//   16  axis point, axis, radius, direction index                    68
//   32  centre, major direction, major, minor radius, axis, index   100
//   64  base centre, radius, half angle, axis, index                 76
//   128 base centre, major direction, major, minor radius, major,
//       minor half angle, axis, index                               116
//   256 axis point, axis, index                                      60
//   512 sweep direction, index                                       36
// A surface without a form writes the int32 1 instead. The plane's reference
// direction, the flag bytes and the curve references are not stored: a form
// read back has reference direction (1, 0, 0), reversed and sense flags
// false, axis-kept flags true and no curves.
#pragma once

#include "geometry/KxanalySRF.h"
#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <utility>
#include <vector>

class KxbinREADER;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
struct KxframeREC;
struct KxbdryLOOPS;

class Kxplane : public KxanalySRF
{
  public:
    double origin[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    bool cornerFlag = false;      // the surface's two parameter directions are perpendicular
    double refDir[3] = {1, 0, 0}; // the first parameter direction

    Kxplane() : KxanalySRF(KIND_PLANE, 1) {}
    // Origin and z axis of the frame; reference direction its x axis; corner flag 1.
    explicit Kxplane(const KxframeREC& frame);
    Kxplane(const Kxplane&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new Kxplane(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    bool Write(KxbinWRITER& out) const override;
    // The rectangle of this plane over the boundary's box with a 5% margin each
    // way (defined in the analysis library, analysis/KxbdrySRF.cpp).
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf(const KxbdryLOOPS& loops) const;
};

class Kxsphere : public KxanalySRF
{
  public:
    double centre[3] = {0, 0, 0};
    double radius = 0.0;
    double axis[3] = {0, 0, 1};
    int32_t circDir = -1;
    bool reversed = true; // meridians run against the axis

    Kxsphere() : KxanalySRF(KIND_SPHERE, 1) {}
    Kxsphere(const Kxsphere&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new Kxsphere(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    void EvalAngles(const double* angles, const double* refDir, double* point, double* normal) const override;
    bool Write(KxbinWRITER& out) const override;
};

class Kxtorus : public KxanalySRF
{
  public:
    double centre[3] = {0, 0, 0};
    double axis[3] = {0, 0, 1};
    double majorRadius = 0.0; // may be negative
    double minorRadius = 0.0;
    int32_t circDir = -1;
    bool sense = true; // side of the axis the tube circles turn on

    Kxtorus() : KxanalySRF(KIND_TORUS, 1) {}
    Kxtorus(const Kxtorus&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new Kxtorus(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    void EvalAngles(const double* angles, const double* refDir, double* point, double* normal) const override;
    bool Write(KxbinWRITER& out) const override;
};

class KxcirCYLINDER : public KxanalySRF
{
  public:
    double axisPt[3] = {0, 0, 0};
    double axis[3] = {0, 0, 1};
    double radius = 0.0;
    int32_t circDir = -1;
    bool reversed = true; // the rulings run against the axis

    KxcirCYLINDER() : KxanalySRF(KIND_CIR_CYLINDER, 1) {}
    KxcirCYLINDER(const KxcirCYLINDER&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new KxcirCYLINDER(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    bool Write(KxbinWRITER& out) const override;
};

class KxellCYLINDER : public KxanalySRF
{
  public:
    double axisPt[3] = {0, 0, 0};
    double majorDir[3] = {1, 0, 0};
    double majorRadius = 0.0;
    double minorRadius = 0.0;
    double axis[3] = {0, 0, 1};
    int32_t circDir = -1;
    bool reversed = false;

    KxellCYLINDER() : KxanalySRF(KIND_ELL_CYLINDER, 1) {}
    KxellCYLINDER(const KxellCYLINDER&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new KxellCYLINDER(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    bool Write(KxbinWRITER& out) const override;
    // The major direction when it points into the gap the net does not sweep, else its negation.
    void SeamDir(const KxgeomBSPLsrf& srf, double* out) const;
};

class KxcirCONE : public KxanalySRF
{
  public:
    double basePt[3] = {0, 0, 0}; // centre of the reference circle
    double radius = 0.0;
    double halfAngle = 0.0;
    double axis[3] = {0, 0, 1}; // from the reference circle towards the apex
    int32_t circDir = -1;
    bool reversed = true; // ruling flag
    bool axisKept = true;

    KxcirCONE() : KxanalySRF(KIND_CIR_CONE, 1) {}
    KxcirCONE(const KxcirCONE&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new KxcirCONE(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    bool Write(KxbinWRITER& out) const override;

    void Apex(double* out) const;
    // Keeps the reference circle at least 0.1 from the apex.
    void LimitApexDist();
    // Moves the end row of a ruled two-row cone patch onto the reference point;
    // false (the net possibly half rewritten) when the weights disagree.
    bool SnapRulingRow(KxgeomBSPLsrf& srf) const;
    // The middle of the part of the turn that the net does not sweep.
    void GapMidDir(const KxgeomBSPLsrf& srf, double* out) const;
};

class KxellCONE : public KxanalySRF
{
  public:
    double basePt[3] = {0, 0, 0};
    double majorDir[3] = {1, 0, 0};
    double majorRadius = 0.0;
    double minorRadius = 0.0;
    double majorHalfAngle = 0.0;
    double minorHalfAngle = 0.0;
    double axis[3] = {0, 0, 1};
    int32_t circDir = -1;
    bool reversed = false;
    bool axisKept = true;

    KxellCONE() : KxanalySRF(KIND_ELL_CONE, 1) {}
    KxellCONE(const KxellCONE&) = default;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new KxellCONE(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const override;
    bool Write(KxbinWRITER& out) const override;

    void Apex(double* out) const;
    void SeamDir(const KxgeomBSPLsrf& srf, double* out) const;
};

class KxrevolveSRF : public KxanalySRF
{
  public:
    double axisPt[3] = {0, 0, 0};
    double axis[3] = {0, 0, 1};
    int32_t circDir = -1;
    KxrPTR<KxgeomBSPLcrv> profile; // generating row, set by recognition; not copied

    KxrevolveSRF() : KxanalySRF(KIND_REVOLVE, 1) {}
    KxrevolveSRF(const KxrevolveSRF& o);
    ~KxrevolveSRF() override;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new KxrevolveSRF(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool Write(KxbinWRITER& out) const override;

    // The sweep members below are surface analysis: they are defined in the
    // analysis library (analysis/KxanalySWEEP.cpp) and callable from there up.
    // Angle the net sweeps about the axis along the circular direction.
    double SweepAngle(const KxgeomBSPLsrf& srf) const;
    // Some control row lies farther than 50000 from the axis.
    bool TooWideP(const KxgeomBSPLsrf& srf) const;
    // Sum of the cross products of consecutive control points of row `row`
    // along dir, projected into the plane normal to the axis (twice the swept area).
    static void GetRevCirCtlptCrvNormal(const KxgeomBSPLsrf& srf, int dir, int row, const double* axisPt,
                                        const double* axis, double* normal);
    // The control polygon runs along the axis (sum of segment . axis >= 0).
    static bool CrvInAxisDirP(const KxgeomBSPLcrv& crv, const double* axis);
};

class KxextrudeSRF : public KxanalySRF
{
  public:
    double sweepDir[3] = {0, 0, 1};
    int32_t circDir = -1;        // parameter direction of the straight sweep
    KxrPTR<KxgeomBSPLcrv> curve; // swept row, set by recognition; not copied

    KxextrudeSRF() : KxanalySRF(KIND_EXTRUDE, 1) {}
    KxextrudeSRF(const KxextrudeSRF& o);
    ~KxextrudeSRF() override;
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new KxextrudeSRF(*this)); }
    void Transform(const KxviewMATRIX& m) override;
    bool Write(KxbinWRITER& out) const override;
};

// ---- record ----
// One record; null for an unknown kind (only the kind is consumed) and, with the
// reader failed, for a record cut short.
KxrPTR<KxanalySRF> KxReadAnalySrf(KxbinREADER& in);
// The form's record, or the int32 1 for none.
bool KxWriteAnalySrf(const KxanalySRF* form, KxbinWRITER& out);
