// The Measure menu's positions, distances, ordinates, parallel distances, angles and facet
// corners. Every command is a transient operation: it takes its picks, writes its result lines
// and leaves temporary graphics over the model; none changes the model.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "interaction/Kxoper.h"
#include "interaction/KxmenuTABLE.h"
#include "interaction/KxoperREGISTRY.h"
#include "measure/KxmeasGEOM.h"

struct KxcrvPARALdist;
struct KxpickGEOM;

// Takes the vertex marks of a point and vertex pick away (the last draw item of kind 5 of both
// arrays) and asks for a redraw.
void KxDropVertexMarks();

// The two point or vertex picks of argument 0 of the operation as model points p1 and p2, and the
// line of their distance; false, nothing written, without two such picks.
bool KxReportPointDistance(const Kxoper& op, double p1[3], double p2[3]);

// "点位置を計測": the position of a point or vertex, in the active coordinate system.
class KxptMEASURE : public Kxoper
{
  public:
    KxptMEASURE();
    ~KxptMEASURE() override;
    bool Execute() override;
};

// "二点間距離を測定": the distance of two points or vertices, with a dimension in the screen plane.
class KxptDISTmeasure : public Kxoper
{
  public:
    KxptDISTmeasure();
    ~KxptDISTmeasure() override;
    bool Execute() override;
};

// Distances along the X, Y or Z axis (of the active coordinate system) between any number of
// points, from the lowest.
class KxpntORDINATEmeas : public Kxoper
{
  public:
    explicit KxpntORDINATEmeas(char16_t axis);
    ~KxpntORDINATEmeas() override;
    bool Execute() override;
    // The sorted ordinates of the picks, the axis in model coordinates, and the result lines.
    std::vector<KxordinateREC> Ordinates(char16_t axis, double* axisDir);

    char16_t axis;
};

// "ファセット情報を取得": the corners of a picked facet.
class KxfacetMEASURE : public Kxoper
{
  public:
    KxfacetMEASURE();
    ~KxfacetMEASURE() override;
    bool Execute() override;
};

// Parallel distance of two surfaces, faces or facets.
class KxsrfPARALdistMEAS : public Kxoper
{
  public:
    KxsrfPARALdistMEAS();
    bool Execute() override;
};

// Parallel distance of two curves or edges.
class KxcrvPARALdistMEAS : public Kxoper
{
  public:
    KxcrvPARALdistMEAS();
    bool Execute() override;
};

// Parallel distance of a surface or face (first pick) and a curve or edge (second).
class KxcrvsrfPARALdistMEAS : public Kxoper
{
  public:
    KxcrvsrfPARALdistMEAS();
    bool Execute() override;
};

// The commands that start with a plane: argument 0 holds the plane's origin and unit normal (two
// real-array items, as the plane method gives them), argument 1 the pick that follows.
class KxsrfplPARALdistMEAS : public Kxoper
{
  public:
    KxsrfplPARALdistMEAS();
    ~KxsrfplPARALdistMEAS() override;
    bool Execute() override;
};

class KxcrvplPARALdistMEAS : public Kxoper
{
  public:
    KxcrvplPARALdistMEAS();
    ~KxcrvplPARALdistMEAS() override;
    bool Execute() override;
};

class KxpntplPARALdistMEAS : public Kxoper
{
  public:
    KxpntplPARALdistMEAS();
    ~KxpntplPARALdistMEAS() override;
    bool Execute() override;
};

// The parallel distances of the picks of the parallel-distance measures (and dimensions), each
// pick's degenerate geometry refused with its error line first (-1 then):
// two surface, face or facet picks of argument 0, the shown point of a pick the search moved put
// where it went (KxSrfSrfParallelDist's result);
int KxPickedSrfSrfDist(const Kxoper& op, KxpickGEOM& g1, KxpickGEOM& g2, double& r);
// two curve or edge picks of argument 0 (1 found, 0 none; the distances into found when given);
int KxPickedCrvCrvDist(const Kxoper& op, KxpickGEOM& g1, KxpickGEOM& g2, KxcrvPARALdist* found = nullptr);
// the surface pick of argument 0 and the curve pick of argument 1 (KxSrfCrvParallelDist's result).
int KxPickedSrfCrvDist(const Kxoper& op, KxpickGEOM& gs, KxpickGEOM& gc, double& r,
                       double* tangentDist = nullptr);
// The parallel distance of the plane of argument 0 of op and its surface pick of argument 1 (error
// line 62616 when that is degenerate), with the surface's shown point moved where the search moved
// the pick: KxSrfSrfParallelDist's result, -1 also without the plane or the pick. O and N get the
// plane, gs the pick.
int KxPlaneSrfParallelDist(const Kxoper& op, double* O, double* N, KxpickGEOM& gs, double& r);
// The same for a curve pick of argument 1 (error line 62628): KxSrfCrvParallelDist's result, its
// distances in r and tangentDist.
int KxPlaneCrvParallelDist(const Kxoper& op, double* O, double* N, KxpickGEOM& gc, double& r,
                           double* tangentDist = nullptr);

// The angle at the second of three points.
class KxthreePNTangleMEAS : public Kxoper
{
  public:
    KxthreePNTangleMEAS();
    ~KxthreePNTangleMEAS() override;
    bool Execute() override;
};

// The angle of the tangent planes of two surface, face or facet picks.
class KxsrfANGLEmeas : public Kxoper
{
  public:
    KxsrfANGLEmeas();
    bool Execute() override;
};

// The angle of the tangents of two curves or edges, at a shared end when there is one.
class KxcrvANGLEmeas : public Kxoper
{
  public:
    KxcrvANGLEmeas();
    bool Execute() override;
};

// The angle between a plane and the tangent plane at a surface pick.
class KxplsrfANGLEmeas : public Kxoper
{
  public:
    KxplsrfANGLEmeas();
    ~KxplsrfANGLEmeas() override;
    bool Execute() override;
};

// The angle of two planes.
class KxplANGLEmeas : public Kxoper
{
  public:
    KxplANGLEmeas();
    ~KxplANGLEmeas() override;
    bool Execute() override;
};

// The measuring commands' entries of the command table (KxInstallInspectionOpers registers them).
std::span<const KxoperENTRY> KxMeasureOperEntries();
// The command id of a Measure menu command id (32924 ...), 0 for another.
int32_t KxMeasureCommandOfMenu(int32_t menuId);
// The Measure menu entries built so far, in menu order.
using KxmeasureMENUitem = KxmenuCMD;
std::span<const KxmenuCMD> KxMeasureMenuItems();
// Starts the command of a Measure menu command id; false for an id it does not know.
bool KxStartMeasureCommand(int32_t menuId);
