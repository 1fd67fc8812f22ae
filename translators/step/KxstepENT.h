// The instance objects of the STEP reader: the base record every entity class derives from, the
// generic and complex instances, the skip marker, the geometry, topology, product,
// representation, unit and header classes, and the entity factory.
//
// Every class keeps only the attributes that the import uses; references stay instance numbers
// (kStepUnsetRef for "$", 0 for none) until a lookup of the reading model resolves them. The class
// of an instance is chosen by its type code alone (KxStepCreateEntity); the data file "stepschema"
// decides whether a name is read into its class, kept as values, or passed over.
#pragma once

#include "foundation/Kxstr.h"
#include "translators/step/KxstepPARAM.h"

#include <cstdint>
#include <memory>
#include <vector>

class KxstepLN;
class KxstepMODEL;
struct KxstepTALLY;

class KxstepAent
{
  public:
    KxstepAent() = default;
    explicit KxstepAent(int code) : typeCode(static_cast<uint16_t>(code)) {}
    virtual ~KxstepAent() = default;
    KxstepAent(const KxstepAent&) = delete;
    KxstepAent& operator=(const KxstepAent&) = delete;

    // Adds one use to each instance that this one refers to where that decides the roots.
    virtual void CountRefs(KxstepMODEL&) {}
    // Reads the parameter list, cursor before its "("; the base passes the whole list over.
    virtual void Read(KxstepLN& ln);

    uint8_t flag = 0;      // set when a conversion has taken the instance over
    uint16_t useCount = 0; // instances that refer to this one (saturates)
    uint16_t typeCode = 0;
};
using KxstepAentPTR = std::unique_ptr<KxstepAent>;

// The one skip marker: returned for instances that are not kept; never stored, never freed,
// never written to (a constant).
class KxstepDOnotPROCESSent : public KxstepAent
{
};
const KxstepAent* KxStepSkipMarker();

// An instance kept as values (schema marker "=").
class KxstepGENent : public KxstepAent
{
  public:
    explicit KxstepGENent(int code) : KxstepAent(code) {}
    void Read(KxstepLN& ln) override;
    std::vector<KxstepITEMptr> items;
};

// A complex instance: its partial entities in file order.
class KxstepCMPLXent : public KxstepAent
{
  public:
    KxstepCMPLXent() : KxstepAent(12) {}
    void Read(KxstepLN& ln) override;
    KxstepAent* FindPart(int code) const;
    std::vector<KxstepAentPTR> parts;

  protected:
    // A simple instance kept in the parts of its complex form, under its own code.
    explicit KxstepCMPLXent(int code) : KxstepAent(code) {}
};

// ---- points, directions, vectors, placements

class KxstepCARTEpoint : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    double xyz[3] = {0, 0, 0};
};
class KxstepDIRECTION : public KxstepCARTEpoint
{
  public:
    using KxstepCARTEpoint::KxstepCARTEpoint;
};
class KxstepVECTOR : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t orientation = 0;
    double magnitude = 0;
};
class KxstepAXIS2placement3D : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t location = 0;
    int32_t axis = 0;
    int32_t refDirection = 0;
};
class KxstepAXIS2placement2D : public KxstepAXIS2placement3D
{
  public:
    using KxstepAXIS2placement3D::KxstepAXIS2placement3D;
    void Read(KxstepLN& ln) override;
};
class KxstepAXIS1placement : public KxstepAXIS2placement3D
{
  public:
    using KxstepAXIS2placement3D::KxstepAXIS2placement3D;
    void Read(KxstepLN& ln) override;
};
class KxstepCARTExformOPER3d : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t axis1 = 0;
    int32_t axis2 = 0;
    int32_t localOrigin = 0;
    int32_t axis3 = 0;
};

// ---- curves

class KxstepCURVE : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    Kxstr name;

  protected:
    // "(" and the name, then past the comma after it; false when the "(" is missing.
    bool ReadHead(KxstepLN& ln);
};
class KxstepLINE : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t point = 0;
    int32_t direction = 0;
};
class KxstepCIRCLE : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double radius = 0;
};
class KxstepELLIPSE : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double semiAxis1 = 0;
    double semiAxis2 = 0;
};
class KxstepHYPERBOLA : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double semiAxis = 0;
    double semiImagAxis = 0;
};
class KxstepPARABOLA : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double focalDist = 0;
};
class KxstepPOLYLINE : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> points;
};
class KxstepPCURVE : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t basisSurface = 0;
    int32_t refCurve = 0;
};

// One trim of a trimmed curve: flags 1 a parameter was given, 2 a point.
struct KxstepTRIM {
    double param = 0;
    int32_t point = 0;
    int32_t flags = 0;
};
class KxstepTRIMMEDcurve : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    static bool ReadTrim(KxstepLN& ln, KxstepTRIM& trim);
    int32_t basisCurve = 0;
    KxstepTRIM trim1;
    KxstepTRIM trim2;
    int32_t senseAgreement = 4;
};
class KxstepQUASIuniformCURVE : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t degree = 0;
    std::vector<int32_t> ctlpts;
    Kxstr form;
    int32_t closed = 4;
};
class KxstepBEZIERcrv : public KxstepQUASIuniformCURVE
{
  public:
    using KxstepQUASIuniformCURVE::KxstepQUASIuniformCURVE;
};
class KxstepBSPLcrvWITHknts : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    int32_t degree = 0;
    std::vector<int32_t> ctlpts;
    Kxstr form;
    int32_t closed = 4;
    std::vector<int32_t> mults;
    std::vector<double> knots;
};
class KxstepCOMPOSITEcurve : public KxstepCURVE
{
  public:
    using KxstepCURVE::KxstepCURVE;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> segments;
    int32_t selfIntersect = 4;
};
class KxstepCOMPcrvONsrf : public KxstepCOMPOSITEcurve
{
  public:
    using KxstepCOMPOSITEcurve::KxstepCOMPOSITEcurve;
};
class KxstepBOUNDARYcurve : public KxstepCOMPcrvONsrf
{
  public:
    using KxstepCOMPcrvONsrf::KxstepCOMPcrvONsrf;
};
class KxstepOUTERbdryCRV : public KxstepBOUNDARYcurve
{
  public:
    using KxstepBOUNDARYcurve::KxstepBOUNDARYcurve;
};
class KxstepCOMPcrvSEG : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t sameSense = 4;
    int32_t parentCurve = 0;
};

// Partial entities of complex B-spline curves.
class KxstepBSPLcrv : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t degree = 0;
    std::vector<int32_t> ctlpts;
    Kxstr form;
    int32_t closed = 4;
};
class KxstepBSPLcrvWITHknts2 : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> mults;
    std::vector<double> knots;
};
class KxstepRbsplCRV : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<double> weights;
};

// ---- surface curves

class KxstepSURFACEcurve : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t curve3d = 0;
    int32_t assoc1 = 0;
    int32_t assoc2 = 0;

  protected:
    // The associated geometry: one or two references kept, a longer list keeps none.
    void ReadAssociated(KxstepLN& ln);
};
class KxstepINTERSECTIONcrv : public KxstepSURFACEcurve
{
  public:
    using KxstepSURFACEcurve::KxstepSURFACEcurve;
};
class KxstepSEAMcrv : public KxstepSURFACEcurve
{
  public:
    using KxstepSURFACEcurve::KxstepSURFACEcurve;
};
class KxstepBNDEDsrfCRV : public KxstepSURFACEcurve
{
  public:
    using KxstepSURFACEcurve::KxstepSURFACEcurve;
};
class KxstepSURFACEcurve2 : public KxstepSURFACEcurve
{
  public:
    using KxstepSURFACEcurve::KxstepSURFACEcurve;
    void Read(KxstepLN& ln) override;
    Kxstr masterRep;
};

// ---- surfaces

class KxstepSURFACE : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    Kxstr name;

  protected:
    bool ReadHead(KxstepLN& ln);
};
class KxstepPLANE : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
};
class KxstepCYLsrf : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double radius = 0;
};
class KxstepSPHEREsrf : public KxstepCYLsrf
{
  public:
    using KxstepCYLsrf::KxstepCYLsrf;
};
class KxstepCONICsrf : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double radius = 0;
    double semiAngle = 0;
};
class KxstepTORUSsrf : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t position = 0;
    double majorRadius = 0;
    double minorRadius = 0;
};
class KxstepDEGtorusSRF : public KxstepTORUSsrf
{
  public:
    using KxstepTORUSsrf::KxstepTORUSsrf;
    void Read(KxstepLN& ln) override;
    bool selectOuter = false;
};
class KxstepSRFofREV : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t sweptCurve = 0;
    int32_t axisPosition = 0;
};
class KxstepSRFlinEXTRUDE : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t sweptCurve = 0;
    int32_t extrusionAxis = 0;
};
class KxstepRECtrimmedSRF : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t basisSurface = 0;
    double u1 = 0, u2 = 0, v1 = 0, v2 = 0;
    int32_t uSense = 4;
    int32_t vSense = 4;
};
class KxstepOFFSETsrf : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t basisSurface = 0;
    double distance = 0;
};
class KxstepCRVbndedSRF : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    int32_t basisSurface = 0;
    std::vector<int32_t> boundaries;
    int32_t implicitOuter = 4;
};
// The control net of a B-spline surface: uUpper + 1 rows of vUpper + 1 references.
struct KxstepSRFnet {
    int32_t uDegree = 0;
    int32_t vDegree = 0;
    std::vector<int32_t> ctlpts;
    int32_t uUpper = -1;
    int32_t vUpper = -1;
    Kxstr form;
    int32_t uClosed = 4;
    int32_t vClosed = 4;
    void Read(KxstepLN& ln);
};
class KxstepQUASIuniformSURFACE : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    KxstepSRFnet net;
};
class KxstepBEZIERsrf : public KxstepQUASIuniformSURFACE
{
  public:
    using KxstepQUASIuniformSURFACE::KxstepQUASIuniformSURFACE;
};
class KxstepBSPLsrfWITHknts : public KxstepSURFACE
{
  public:
    using KxstepSURFACE::KxstepSURFACE;
    void Read(KxstepLN& ln) override;
    KxstepSRFnet net;
    std::vector<int32_t> uMults, vMults;
    std::vector<double> uKnots, vKnots;
};
class KxstepBSPLsrf : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    KxstepSRFnet net;
};
class KxstepBSPLsrfWITHknts2 : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> uMults, vMults;
    std::vector<double> uKnots, vKnots;
};
class KxstepRbsplSRF : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<double> weights;
    int32_t uUpper = -1;
    int32_t vUpper = -1;
};

// Partial entities that keep nothing: their parameter lists are passed over.
#define KX_STEP_EMPTY_PART(Name)                                                                             \
    class Name : public KxstepAent                                                                           \
    {                                                                                                        \
      public:                                                                                                \
        using KxstepAent::KxstepAent;                                                                        \
    };
KX_STEP_EMPTY_PART(KxstepBEZIERcrv2)
KX_STEP_EMPTY_PART(KxstepBEZIERsrf2)
KX_STEP_EMPTY_PART(KxstepQUASIuniformCURVE2)
KX_STEP_EMPTY_PART(KxstepQUASIuniformSURFACE2)
KX_STEP_EMPTY_PART(KxstepLENGTHmeasureWITHunit2)
KX_STEP_EMPTY_PART(KxstepPLANEangleMEASwithUNIT2)
KX_STEP_EMPTY_PART(KxstepUNCERTAINTYmeasureWunit2)
KX_STEP_EMPTY_PART(KxstepSHAPErepRELATIONSHIP2)
#undef KX_STEP_EMPTY_PART

// ---- topology

class KxstepVERTEXpoint : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    int32_t geometry = 0;
};
class KxstepEDGEcurve : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    int32_t start = 0;
    int32_t end = 0;
    int32_t geometry = 0;
    int32_t sameSense = 4;
};
class KxstepORIENTEDedge : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    int32_t edge = 0;
    int32_t orientation = 4;
};
// A name and one list of references (loops).
class KxstepEDGEloop : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    std::vector<int32_t> refs;
};
class KxstepPOLYloop : public KxstepEDGEloop
{
  public:
    using KxstepEDGEloop::KxstepEDGEloop;
};
class KxstepVERTEXloop : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t vertex = 0;
};
class KxstepFACEbound : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t bound = 0;
    int32_t orientation = 4;
};
class KxstepFACEouterBOUND : public KxstepFACEbound
{
  public:
    using KxstepFACEbound::KxstepFACEbound;
};
class KxstepFACEsurface : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    std::vector<int32_t> bounds;
    int32_t geometry = 0;
    int32_t sameSense = 4;
};
class KxstepADVANCEDface : public KxstepFACEsurface
{
  public:
    using KxstepFACEsurface::KxstepFACEsurface;
};

// A name and a list of instances, every one of them used by this one.
class KxstepMETAent : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    void CountRefs(KxstepMODEL& m) override;
    Kxstr name;
    std::vector<int32_t> items;
};
class KxstepOPENshell : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
};
class KxstepCLOSEDshell : public KxstepOPENshell
{
  public:
    using KxstepOPENshell::KxstepOPENshell;
};
class KxstepSHELLbasedSRFmodel : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
};
class KxstepGEOMETRICset : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
};
class KxstepGEOMETRICcrvSET : public KxstepGEOMETRICset
{
  public:
    using KxstepGEOMETRICset::KxstepGEOMETRICset;
};
class KxstepCONNECTEDedgeSET : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
};
class KxstepEDGEbasedWIREmodel : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
};
class KxstepORIENTEDclosedSHELL : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    int32_t element = 0;
    int32_t orientation = 4;
};
// A face of a shell used in the sense the orientation gives (.F.: turned over).
class KxstepORIENTEDface : public KxstepORIENTEDclosedSHELL
{
  public:
    using KxstepORIENTEDclosedSHELL::KxstepORIENTEDclosedSHELL;
    void CountRefs(KxstepMODEL& m) override;
};
class KxstepMANIsolidBREP : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    void CountRefs(KxstepMODEL& m) override;
    Kxstr name;
    int32_t outer = 0;
};
class KxstepFACETEDbrep : public KxstepMANIsolidBREP
{
  public:
    using KxstepMANIsolidBREP::KxstepMANIsolidBREP;
};
class KxstepBREPwithVOIDS : public KxstepMANIsolidBREP
{
  public:
    using KxstepMANIsolidBREP::KxstepMANIsolidBREP;
    void Read(KxstepLN& ln) override;
    void CountRefs(KxstepMODEL& m) override;
    std::vector<int32_t> voids;
};

// ---- representations

class KxstepSHAPEdefREP;
class KxstepPROPERTYdefinitionREPRESENTATION;
class KxstepSHAPErepRELATIONSHIP;

class KxstepSHAPErepresentation : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
    void Read(KxstepLN& ln) override;
    int32_t context = 0;
    // Filled by the link pass.
    KxstepSHAPEdefREP* shapeDef = nullptr;
    std::vector<KxstepSHAPErepRELATIONSHIP*> relationships;
    std::vector<KxstepPROPERTYdefinitionREPRESENTATION*> properties;
};
#define KX_STEP_SHAPE_REP(Name)                                                                              \
    class Name : public KxstepSHAPErepresentation                                                            \
    {                                                                                                        \
      public:                                                                                                \
        using KxstepSHAPErepresentation::KxstepSHAPErepresentation;                                          \
    };
KX_STEP_SHAPE_REP(KxstepADVbrepSHAPErep)
KX_STEP_SHAPE_REP(KxstepMANIsrfSHAPErep)
KX_STEP_SHAPE_REP(KxstepGEOMbndedSRFshape)
KX_STEP_SHAPE_REP(KxstepFACETEDbrepSHAPErep)
KX_STEP_SHAPE_REP(KxstepGEOMbndedWIREshape)
KX_STEP_SHAPE_REP(KxstepEDGEbasedWIREshape)
#undef KX_STEP_SHAPE_REP

class KxstepDRAUGHTINGmodel : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
    void Read(KxstepLN& ln) override;
    int32_t context = 0;
};
// The construction history of a shape (profiles, features): history, not shape. Its items are
// used (so that nothing of it is converted as a free item) and the representation is never
// converted.
class KxstepHISTORYrep : public KxstepMETAent
{
  public:
    using KxstepMETAent::KxstepMETAent;
};
class KxstepDEFINITIONALrep : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> items;
};
class KxstepMAPPEDitem : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t source = 0;
    int32_t target = 0;
    std::vector<KxstepAent*> placed; // filled by the assembly import
};
// Two references that the instance uses (representation maps and their kin).
class KxstepREFpair : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    void CountRefs(KxstepMODEL& m) override;
    int32_t first = 0;
    int32_t second = 0;
};
class KxstepREPmap : public KxstepREFpair
{
  public:
    using KxstepREFpair::KxstepREFpair;
};
class KxstepSHAPEdefREP : public KxstepREFpair
{
  public:
    using KxstepREFpair::KxstepREFpair;
    int32_t& Definition() { return first; }
    int32_t& UsedRep() { return second; }
    // Filled by the link pass.
    bool unresolved = false;
    std::vector<KxstepAent*> mappedItems;
    std::vector<KxstepAent*> children; // context dependent shape representations placed in it
};
class KxstepPROPERTYdefinitionREPRESENTATION : public KxstepREFpair
{
  public:
    using KxstepREFpair::KxstepREFpair;
};
class KxstepCONTEXTdepSHAPErep : public KxstepREFpair
{
  public:
    using KxstepREFpair::KxstepREFpair;
    int32_t& RepRelation() { return first; }
    int32_t& ProductRelation() { return second; }
    // Set by the link pass.
    bool reversed = false;
    bool invalid = false;
    KxstepSHAPEdefREP* parentDef = nullptr;
};
// Name and description passed over, then two references.
class KxstepSHAPErepRELATIONSHIP : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    void CountRefs(KxstepMODEL& m) override;
    int32_t rep1 = 0;
    int32_t rep2 = 0;
};
class KxstepITEMdefinedXFORM : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t item1 = 0;
    int32_t item2 = 0;
};
class KxstepREPrelationship2 : public KxstepSHAPErepRELATIONSHIP
{
  public:
    using KxstepSHAPErepRELATIONSHIP::KxstepSHAPErepRELATIONSHIP;
    void Read(KxstepLN& ln) override;
};
class KxstepREPrelationWITHxform : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t transform = 0;
};
// REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION written as a simple instance (the supertype's
// name, description, rep_1 and rep_2, then its own transformation operator): kept in the parts of
// the complex instance that the other writers give, a REPRESENTATION_RELATIONSHIP part and a
// REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION part (KxStepFindRelationship finds both forms).
class KxstepREPrelationWITHxformWHOLE : public KxstepCMPLXent
{
  public:
    explicit KxstepREPrelationWITHxformWHOLE(int code) : KxstepCMPLXent(code) {}
    void Read(KxstepLN& ln) override;
    void CountRefs(KxstepMODEL& m) override;
};

// ---- products

class KxstepPRODUCT : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr id;
};
// Two attributes passed over, then one reference (formation, definition, product).
class KxstepTHIRDref : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t ref = 0;
};
class KxstepPRODdefFORMATION : public KxstepTHIRDref
{
  public:
    using KxstepTHIRDref::KxstepTHIRDref;
};
class KxstepPRODdefinition : public KxstepTHIRDref
{
  public:
    using KxstepTHIRDref::KxstepTHIRDref;
    std::vector<KxstepSHAPErepresentation*> reps; // filled by the link pass
};
class KxstepPRODdefWITHdocs : public KxstepPRODdefinition
{
  public:
    using KxstepPRODdefinition::KxstepPRODdefinition;
};
class KxstepPRODdefSHAPE : public KxstepTHIRDref
{
  public:
    using KxstepTHIRDref::KxstepTHIRDref;
};
class KxstepPROPERTYdefinition : public KxstepTHIRDref
{
  public:
    using KxstepTHIRDref::KxstepTHIRDref;
};
class KxstepNAUO : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr id;
    Kxstr description;
    int32_t relating = 0;
    int32_t related = 0;
};

// ---- units, measures, contexts

class KxstepSIunit : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr prefix;
    Kxstr name;
};
class KxstepCONVERSIONbasedUNIT : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t factor = 0;
};
class KxstepLENGTHmeasureWITHunit : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    double value = 0;
    int32_t unit = 0;
};
class KxstepPLANEangleMEASwithUNIT : public KxstepLENGTHmeasureWITHunit
{
  public:
    using KxstepLENGTHmeasureWITHunit::KxstepLENGTHmeasureWITHunit;
};
class KxstepUNCERTAINTYmeasureWunit : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr typeName;
    double value = 0;
    int32_t unit = 0;
};
class KxstepGLOBALunitASSIGNEDcontext : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> refs;
};
class KxstepGLOBALuncertaintyASSIGNEDcontext : public KxstepGLOBALunitASSIGNEDcontext
{
  public:
    using KxstepGLOBALunitASSIGNEDcontext::KxstepGLOBALunitASSIGNEDcontext;
};

// ---- header

// None of its fields shapes the model: a field of another form than its own (an author given as
// a string, not a list) is taken as far as it goes, with a parse warning, and named in oddities.
class KxstepFILEname : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    Kxstr timeStamp;
    std::vector<Kxstr> authors;
    std::vector<Kxstr> organizations;
    Kxstr preprocessor;
    Kxstr originatingSystem;
    std::vector<std::u16string> oddities; // one line a field of another form
};
class KxstepFILEschema : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<Kxstr> schemas;
};

// ---- the factory

// What the factory makes of a type code: a new object, or the skip marker (a code without a
// class), or neither (the class exists only in the other variant).
struct KxstepNEWent {
    KxstepAentPTR object;
    bool skip = false;
};
// A new object of the class of a type code (partial: as a part of a complex instance), its type
// code set. The classes are one table, a row per named code (KxstepCODES.h), in KxstepENT.cpp:
// a new entity class is one row there.
KxstepNEWent KxStepCreateEntity(int code, bool partial);
// The object for an instance of that name: the skip marker for unknown and "-" names, a generic
// instance for "=" names, the factory's object for "+" names (counted in the file's counters).
// tally: where a worker counts (null: in the model).
const KxstepAent* KxStepCreateByName(std::string_view name, KxstepMODEL& model, bool partial,
                                     KxstepAentPTR& owned, KxstepTALLY* tally = nullptr);
