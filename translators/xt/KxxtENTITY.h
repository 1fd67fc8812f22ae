// The node classes of Parasolid transmit files: one class per node type the reader understands,
// made by KxxtMakeNode from the record's type code. A node reads its record's values in schema
// order through its field table (fields are matched by their names in the loaded schema set, so a
// file's own type definitions are read right) and checks them; values of fields it does not know
// are read and dropped. Pointer fields hold node indices until KxxtMODEL::ResolveAll turns them
// into references; a reference always names a node of a type its field allows, else the read fails.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "translators/xt/KxxtCODES.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KxxtLN;
class KxxtMODEL;
struct KxpsTYPEdesc;

// What a pointer field may name.
enum class KxxtTO : uint8_t {
    Any,       // any node
    Attribute, // an attribute or a feature (the attribute-or-feature chains)
    Part,      // a body or an assembly
    Curve,     // any curve node
    Surface,   // any surface node
    Assembly,
    Instance,
    Body,
    Region,
    Shell,
    Face,
    Loop,
    Edge,
    Halfedge,
    Vertex,
    Point,
    Xform,
    Chart,
    Limit,
    BlendEdge,
    Bcurve,
    NurbsCurve,
    NurbsSurface,
    SurfaceData,
    Bvertices,
    KnotMult,
    KnotSet,
    KnotVector,
    BsplineCurve,
    BsplineSurface,
    AttDefId,
    AttribDef,
    AttribValue,
    Feature,
    PtrBlock,
};
// True when a node of that type code may stand in a pointer of that kind.
bool KxXtCodeFitsP(KxxtTO to, int code);

// A pointer field: the node index while the file is read, then the node (null for none).
template <class T> struct KxxtREF {
    int32_t index = 0;
    T* node = nullptr;
};

class KxxtENTITY
{
  public:
    explicit KxxtENTITY(int code) : typeCode(code) {}
    virtual ~KxxtENTITY() = default;
    KxxtENTITY(const KxxtENTITY&) = delete;
    KxxtENTITY& operator=(const KxxtENTITY&) = delete;

    int TypeCode() const { return typeCode; }
    int32_t Index() const { return index; }
    void SetIndex(int32_t i) { index = i; }

    // Takes the record's values (desc: the type's description in the file's schema version; the
    // record length of a variable-length type, else -1). The base reads and drops them.
    virtual void ReadFields(KxxtLN& ln, const KxpsTYPEdesc& desc, int32_t recordLength, KxxtMODEL& model);
    // Turns node indices into references (throws KxxtIOthrow for a reference of the wrong type).
    virtual void ResolvePtrs(KxxtMODEL&) {}
    // The length a variable-length record of the node carries; -1 for fixed-length nodes.
    virtual int32_t VarLength() const { return -1; }

  private:
    int typeCode;
    int32_t index = -1;
};

// Nodes with a sense ("+" forward 0, "-" or "?" reversed 1; -1 until read).
class KxxtCURVE : public KxxtENTITY
{
  public:
    using KxxtENTITY::KxxtENTITY;
    int sense = -1;
};

// The model curve or surface a B-spline node converts to, made on its first use and kept with the
// node, so that a node converted once is not converted again (defined with the conversion,
// translators/xt/KxxtCURVE.h).
struct KxxtMODELgeom;
struct KxxtMODELgeomFREE {
    void operator()(KxxtMODELgeom* g) const noexcept;
};
using KxxtGEOMcache = std::unique_ptr<KxxtMODELgeom, KxxtMODELgeomFREE>;

class KxxtSURFACE : public KxxtENTITY
{
  public:
    using KxxtENTITY::KxxtENTITY;
    int sense = -1;
    virtual double MeanParamRange() const { return 1.0; }
    virtual double ParamRange(int) const { return 1.0; }
    virtual double SizeScale() const { return 1.0; }
    virtual double NormalCurvature() const { return 1.0; }
};

using KxxtVEC = std::array<double, 3>;

// ---- topology and assemblies -------------------------------------------------------------------

class KxxtINSTANCE;
class KxxtBODY;
class KxxtREGION;
class KxxtSHELL;
class KxxtFACE;
class KxxtLOOP;
class KxxtEDGE;
class KxxtHEDGE;
class KxxtVERTEX;
class KxxtPOINT;
class KxxtXFORM;

class KxxtASSEMBLY : public KxxtENTITY
{
  public:
    KxxtASSEMBLY() : KxxtENTITY(kXtAssembly) {}
    KxxtREF<KxxtENTITY> attributes;
    KxxtREF<KxxtINSTANCE> subInstance;
    KxxtREF<KxxtSURFACE> surface;
    KxxtREF<KxxtCURVE> curve;
    KxxtREF<KxxtPOINT> point;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtINSTANCE : public KxxtENTITY
{
  public:
    KxxtINSTANCE() : KxxtENTITY(kXtInstance) {}
    KxxtREF<KxxtENTITY> attributes;
    int32_t nodeId = 0;
    KxxtREF<KxxtENTITY> part; // a body or an assembly
    KxxtREF<KxxtXFORM> transform;
    KxxtREF<KxxtINSTANCE> nextInPart;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtBODY : public KxxtENTITY
{
  public:
    KxxtBODY() : KxxtENTITY(kXtBody) {}
    KxxtREF<KxxtENTITY> attributes;
    int bodyType = -1; // 1 solid, 2 wire, 3 sheet, 6 general
    KxxtREF<KxxtREGION> region;
    KxxtREF<KxxtSHELL> shell;
    KxxtREF<KxxtSURFACE> surface;
    KxxtREF<KxxtCURVE> curve;
    KxxtREF<KxxtPOINT> point;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtREGION : public KxxtENTITY
{
  public:
    KxxtREGION() : KxxtENTITY(kXtRegion) {}
    KxxtREF<KxxtREGION> next;
    KxxtREF<KxxtSHELL> shell;
    char type = 'S'; // "S" solid, "V" void
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtSHELL : public KxxtENTITY
{
  public:
    KxxtSHELL() : KxxtENTITY(kXtShell) {}
    KxxtREF<KxxtFACE> face;
    KxxtREF<KxxtSHELL> next;
    KxxtREF<KxxtEDGE> edge;
    KxxtREF<KxxtVERTEX> vertex;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtFACE : public KxxtENTITY
{
  public:
    KxxtFACE() : KxxtENTITY(kXtFace) {}
    KxxtREF<KxxtENTITY> attributes;
    int32_t nodeId = 0;
    KxxtREF<KxxtFACE> next;
    KxxtREF<KxxtLOOP> loop;
    KxxtREF<KxxtSURFACE> surface;
    int sense = -1;
    bool converted = false;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtLOOP : public KxxtENTITY
{
  public:
    KxxtLOOP() : KxxtENTITY(kXtLoop) {}
    KxxtREF<KxxtHEDGE> halfedge;
    KxxtREF<KxxtLOOP> next;
    // Half-edges of the ring from "halfedge" along "forward" (0 without one).
    int HalfedgeCount() const;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtEDGE : public KxxtENTITY
{
  public:
    KxxtEDGE() : KxxtENTITY(kXtEdge) {}
    KxxtREF<KxxtENTITY> attributes;
    double tolerance = 0.0;
    KxxtREF<KxxtHEDGE> halfedge;
    KxxtREF<KxxtCURVE> curve;
    KxxtREF<KxxtEDGE> next;
    KxxtVERTEX* HalfedgeVertex() const;
    KxxtVERTEX* OtherHalfedgeVertex() const;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtHEDGE : public KxxtENTITY
{
  public:
    KxxtHEDGE() : KxxtENTITY(kXtHalfedge) {}
    KxxtREF<KxxtHEDGE> forward;
    KxxtREF<KxxtHEDGE> backward;
    KxxtREF<KxxtVERTEX> vertex;
    KxxtREF<KxxtHEDGE> other;
    KxxtREF<KxxtEDGE> edge;
    KxxtREF<KxxtCURVE> curve;
    int sense = -1;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtVERTEX : public KxxtENTITY
{
  public:
    KxxtVERTEX() : KxxtENTITY(kXtVertex) {}
    KxxtREF<KxxtHEDGE> halfedge;
    KxxtREF<KxxtPOINT> point;
    KxxtREF<KxxtVERTEX> next;
    KxxtREF<KxxtENTITY> attributes;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtPOINT : public KxxtENTITY
{
  public:
    KxxtPOINT() : KxxtENTITY(kXtPoint) {}
    KxxtVEC pvec{};
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtXFORM : public KxxtENTITY
{
  public:
    KxxtXFORM() : KxxtENTITY(kXtXform) {}
    // Row by row: element j is in row j / 3 and column j % 3 of the matrix applied to column vectors.
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    KxxtVEC translation{};
    double scale = 1.0;
    int flag = 0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

// ---- analytic curves and surfaces --------------------------------------------------------------

class KxxtLINE : public KxxtCURVE
{
  public:
    KxxtLINE() : KxxtCURVE(kXtLine) {}
    KxxtVEC pvec{}, direction{};
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtCIRCLE : public KxxtCURVE
{
  public:
    KxxtCIRCLE() : KxxtCURVE(kXtCircle) {}
    KxxtVEC centre{}, normal{}, xAxis{};
    double radius = 0.0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtELLIPSE : public KxxtCURVE
{
  public:
    KxxtELLIPSE() : KxxtCURVE(kXtEllipse) {}
    KxxtVEC centre{}, normal{}, xAxis{};
    double majorRadius = 0.0, minorRadius = 0.0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtPLANE : public KxxtSURFACE
{
  public:
    KxxtPLANE() : KxxtSURFACE(kXtPlane) {}
    KxxtVEC pvec{}, normal{}, xAxis{};
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtCYLINDER : public KxxtSURFACE
{
  public:
    KxxtCYLINDER() : KxxtSURFACE(kXtCylinder) {}
    KxxtVEC pvec{}, axis{}, xAxis{};
    double radius = 0.0;
    double MeanParamRange() const override;
    double ParamRange(int) const override;
    double SizeScale() const override { return radius; }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtCONE : public KxxtSURFACE
{
  public:
    KxxtCONE() : KxxtSURFACE(kXtCone) {}
    KxxtVEC pvec{}, axis{}, xAxis{};
    double radius = 0.0, sinHalfAngle = 0.0, cosHalfAngle = 1.0;
    double MeanParamRange() const override;
    double ParamRange(int) const override;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtSPHERE : public KxxtSURFACE
{
  public:
    KxxtSPHERE() : KxxtSURFACE(kXtSphere) {}
    KxxtVEC centre{}, axis{}, xAxis{};
    double radius = 0.0;
    double MeanParamRange() const override;
    double ParamRange(int direction) const override;
    double SizeScale() const override { return radius; }
    double NormalCurvature() const override { return 1.0 / radius; }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtTORUS : public KxxtSURFACE
{
  public:
    KxxtTORUS() : KxxtSURFACE(kXtTorus) {}
    KxxtVEC centre{}, axis{}, xAxis{};
    double majorRadius = 0.0, minorRadius = 0.0;
    double MeanParamRange() const override;
    double ParamRange(int) const override;
    double SizeScale() const override;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

// ---- procedural and derived curves and surfaces ------------------------------------------------

class KxxtCHART;
class KxxtLIMIT;
class KxxtBcrv;
class KxxtNURBScrv;
class KxxtNURBSsrf;
class KxxtSURFACEdata;
class KxxtBSPLINEcrv;
class KxxtBSPLINEsurf;
class KxxtBvertices;
class KxxtKNOTmult;
class KxxtKNOTset;
class KxxtKNOTvector;

class KxxtOFFSET : public KxxtSURFACE
{
  public:
    KxxtOFFSET() : KxxtSURFACE(kXtOffset) {}
    KxxtREF<KxxtSURFACE> surface;
    double offset = 0.0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtSWEPT : public KxxtSURFACE
{
  public:
    KxxtSWEPT() : KxxtSURFACE(kXtSwept) {}
    KxxtREF<KxxtCURVE> section;
    KxxtVEC sweep{};
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtSPUN : public KxxtSURFACE
{
  public:
    KxxtSPUN() : KxxtSURFACE(kXtSpun) {}
    KxxtREF<KxxtCURVE> profile;
    KxxtVEC base{}, axis{}, start{}, end{}, xAxis{};
    double startParam = 0.0, endParam = 0.0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

// What a blend keeps for projecting points onto it (translators/xt/KxxtBLEND.h), made on the
// first projection.
struct KxxtBLENDspineREC;

class KxxtBLENDedge : public KxxtSURFACE
{
  public:
    KxxtBLENDedge() : KxxtSURFACE(kXtBlend) {}
    char blendType = 0; // "R" rolling ball, "E" elliptic
    std::array<KxxtREF<KxxtSURFACE>, 2> surface;
    KxxtREF<KxxtCURVE> spine;
    std::array<double, 2> range{};
    KxxtREF<KxxtLIMIT> start, end;
    mutable std::shared_ptr<const KxxtBLENDspineREC> spineRec;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtBLENDbound : public KxxtSURFACE
{
  public:
    KxxtBLENDbound() : KxxtSURFACE(kXtBlendBound) {}
    int boundary = 0;
    KxxtREF<KxxtBLENDedge> blend;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

// What the reader works out of an intersection curve's chart (none of it is in the file): the
// chart's points as prepared (terminator limits put their own points at the ends), unit tangents,
// parameters and the span scales between them (t(i+1) - t(i) = scale(i) |P(i+1) - P(i)|), and
// the points, tangents and parameters after points refined onto both surfaces were inserted
// (empty when none were). state: 0 not prepared, 1 prepared inside a blend computation, 2 outside
// one; a preparation is used again only in the same state.
// pair: the two surfaces made ready for projection over the chart's box.
class KxxtSRFpair;
struct KxxtINTtable {
    int state = 0;
    std::vector<double> points, tangents, params, scales;
    std::vector<double> refPoints, refTangents, refParams;
    std::shared_ptr<const KxxtSRFpair> pair;
};

class KxxtINTSECT : public KxxtCURVE
{
  public:
    KxxtINTSECT() : KxxtCURVE(kXtIntersection) {}
    std::array<KxxtREF<KxxtSURFACE>, 2> surface;
    KxxtREF<KxxtCHART> chart;
    KxxtREF<KxxtLIMIT> start, end;
    mutable KxxtINTtable table;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtTRIMcrv : public KxxtCURVE
{
  public:
    KxxtTRIMcrv() : KxxtCURVE(kXtTrimmed) {}
    KxxtREF<KxxtCURVE> basisCurve;
    KxxtVEC point1{}, point2{};
    double parm1 = 0.0, parm2 = 0.0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtSPcrv : public KxxtCURVE
{
  public:
    KxxtSPcrv() : KxxtCURVE(kXtSpCurve) {}
    KxxtREF<KxxtSURFACE> surface;
    KxxtREF<KxxtBcrv> bCurve;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtBcrv : public KxxtCURVE
{
  public:
    KxxtBcrv() : KxxtCURVE(kXtBcurve) {}
    KxxtREF<KxxtNURBScrv> nurbs;
    mutable KxxtGEOMcache cached;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtCPC : public KxxtCURVE
{
  public:
    KxxtCPC() : KxxtCURVE(kXtCpc) {}
    KxxtREF<KxxtBSPLINEcrv> bspline;
    mutable KxxtGEOMcache cached;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtBsurf : public KxxtSURFACE
{
  public:
    KxxtBsurf() : KxxtSURFACE(kXtBsurface) {}
    KxxtREF<KxxtNURBSsrf> nurbs;
    KxxtREF<KxxtSURFACEdata> data;
    mutable KxxtGEOMcache cached;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtCPS : public KxxtSURFACE
{
  public:
    KxxtCPS() : KxxtSURFACE(kXtCps) {}
    KxxtREF<KxxtBSPLINEsurf> bspline;
    mutable KxxtGEOMcache cached;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

// ---- support nodes -----------------------------------------------------------------------------

class KxxtCHART : public KxxtENTITY
{
  public:
    KxxtCHART() : KxxtENTITY(kXtChart) {}
    double baseParameter = 0.0, baseScale = 1.0, chordalError = 0.0001, angularError = 0.0;
    std::vector<double> points; // three reals a point
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtLIMIT : public KxxtENTITY
{
  public:
    KxxtLIMIT() : KxxtENTITY(kXtLimit) {}
    char type = 0; // "B", "H", "L" or "T"
    std::array<KxxtVEC, 2> hvec{};
    int hvecCount = 0;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtNURBScrv : public KxxtENTITY
{
  public:
    KxxtNURBScrv() : KxxtENTITY(kXtNurbsCurve) {}
    int degree = 0, nVertices = 0, vertexDim = 0, nKnots = 0, knotType = 0, curveForm = 0;
    bool periodic = false, closed = false, rational = false;
    KxxtREF<KxxtBvertices> vertices;
    KxxtREF<KxxtKNOTmult> knotMult;
    KxxtREF<KxxtKNOTset> knots;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtNURBSsrf : public KxxtENTITY
{
  public:
    KxxtNURBSsrf() : KxxtENTITY(kXtNurbsSurface) {}
    bool uPeriodic = false, vPeriodic = false, rational = false, uClosed = false, vClosed = false;
    int uDegree = 0, vDegree = 0, nUVertices = 0, nVVertices = 0, uKnotType = 0, vKnotType = 0;
    int nUKnots = 0, nVKnots = 0, surfaceForm = 0, vertexDim = 0;
    KxxtREF<KxxtBvertices> vertices;
    KxxtREF<KxxtKNOTmult> uKnotMult, vKnotMult;
    KxxtREF<KxxtKNOTset> uKnots, vKnots;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtSURFACEdata : public KxxtENTITY
{
  public:
    KxxtSURFACEdata() : KxxtENTITY(kXtSurfaceData) {}
    // original u, original v, extended u, extended v: low and high ends (empty: DBL_MAX, -DBL_MAX)
    std::array<std::array<double, 2>, 4> intervals{
        {{DBL_MAX, -DBL_MAX}, {DBL_MAX, -DBL_MAX}, {DBL_MAX, -DBL_MAX}, {DBL_MAX, -DBL_MAX}}};
    // original u start, u end, v start, v end
    std::array<char, 4> originalEnds{};
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtBvertices : public KxxtENTITY
{
  public:
    KxxtBvertices() : KxxtENTITY(kXtBvertices) {}
    std::vector<double> values;
    int32_t VarLength() const override { return static_cast<int32_t>(values.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtKNOTmult : public KxxtENTITY
{
  public:
    KxxtKNOTmult() : KxxtENTITY(kXtKnotMult) {}
    std::vector<int32_t> values;
    int32_t VarLength() const override { return static_cast<int32_t>(values.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtKNOTset : public KxxtENTITY
{
  public:
    KxxtKNOTset() : KxxtENTITY(kXtKnotSet) {}
    std::vector<double> values;
    int32_t VarLength() const override { return static_cast<int32_t>(values.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtBSPLINEcrv : public KxxtENTITY
{
  public:
    KxxtBSPLINEcrv() : KxxtENTITY(kXtBsplineCurve) {}
    KxxtREF<KxxtKNOTvector> knotVector;
    int vertexDimension = 0, vertexCount = 0, order = 0;
    KxxtREF<KxxtBvertices> vertices;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtBSPLINEsurf : public KxxtENTITY
{
  public:
    KxxtBSPLINEsurf() : KxxtENTITY(kXtBsplineSurface) {}
    KxxtREF<KxxtKNOTvector> rowKnots, colKnots;
    int vertexDimension = 0, colCount = 0, rowCount = 0, uOrder = 0, vOrder = 0;
    KxxtREF<KxxtBvertices> vertices;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtKNOTvector : public KxxtENTITY
{
  public:
    KxxtKNOTvector() : KxxtENTITY(kXtKnotVector) {}
    bool periodic = false;
    int knotCount = 0;
    std::vector<double> knots;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

// ---- attributes, features, lists ---------------------------------------------------------------

class KxxtATTdefID : public KxxtENTITY
{
  public:
    KxxtATTdefID() : KxxtENTITY(kXtAttDefId) {}
    std::string text;
    int32_t VarLength() const override { return static_cast<int32_t>(text.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtATTRdef : public KxxtENTITY
{
  public:
    KxxtATTRdef() : KxxtENTITY(kXtAttribDef) {}
    int typeId = 0;
    KxxtREF<KxxtATTdefID> identifier;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtATTRIB : public KxxtENTITY
{
  public:
    KxxtATTRIB() : KxxtENTITY(kXtAttribute) {}
    KxxtREF<KxxtATTRdef> definition;
    KxxtREF<KxxtENTITY> next;
    std::vector<KxxtREF<KxxtENTITY>> fields; // the value nodes
    int32_t VarLength() const override { return static_cast<int32_t>(fields.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtFEATURE : public KxxtENTITY
{
  public:
    KxxtFEATURE() : KxxtENTITY(kXtFeature) {}
    KxxtREF<KxxtENTITY> next;
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

class KxxtFIELDvalue : public KxxtENTITY
{
  public:
    using KxxtENTITY::KxxtENTITY;
};

class KxxtINTvalues : public KxxtFIELDvalue
{
  public:
    KxxtINTvalues() : KxxtFIELDvalue(kXtIntValues) {}
    std::vector<int32_t> values;
    int32_t VarLength() const override { return static_cast<int32_t>(values.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtREALvalues : public KxxtFIELDvalue
{
  public:
    KxxtREALvalues() : KxxtFIELDvalue(kXtRealValues) {}
    std::vector<double> values;
    int32_t VarLength() const override { return static_cast<int32_t>(values.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtCHARvalues : public KxxtFIELDvalue
{
  public:
    KxxtCHARvalues() : KxxtFIELDvalue(kXtCharValues) {}
    std::string values;
    int32_t VarLength() const override { return static_cast<int32_t>(values.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

// 16-bit characters; the array grows by the rule of every plain array (KxbasicARRAY), which the
// native archive's tables of 16-bit positions use too.
class KxxtUNICODEvalues : public KxxtFIELDvalue
{
  public:
    KxxtUNICODEvalues() : KxxtFIELDvalue(kXtUnicodeValues), values(6) {}
    KxbasicARRAY<int16_t> values;
    int32_t VarLength() const override { return values.Count(); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
};

class KxxtPTRlstBLOCK : public KxxtENTITY
{
  public:
    KxxtPTRlstBLOCK() : KxxtENTITY(kXtPointerBlock) {}
    int32_t nEntries = -1; // -1 until read
    KxxtREF<KxxtPTRlstBLOCK> nextBlock;
    std::vector<KxxtREF<KxxtENTITY>> entries;
    int32_t VarLength() const override { return static_cast<int32_t>(entries.size()); }
    void ReadFields(KxxtLN&, const KxpsTYPEdesc&, int32_t, KxxtMODEL&) override;
    void ResolvePtrs(KxxtMODEL&) override;
};

// A new node for a type code; null for a code without a class (its records are read past).
std::unique_ptr<KxxtENTITY> KxxtMakeNode(int code);

// The field names the node classes look up in the schema set, for the check that the data file
// holds them all.
std::vector<std::string> KxXtClassFieldNames();
