// The STEP instance and file writer (KxwriteSTEP): instance numbers, the token and line output of
// an ISO 10303-21 file, the writers of the entity classes the reader also uses (one class per STEP
// entity), the header, the trailer, the per-product skeleton and the unit and uncertainty context.
//
// A content writer fills an entity object on the stack, takes the next number (Next) and hands
// both to one of the writers here, which writes the instance's line; numbers follow the order of
// writing without gaps, and an instance is written before every instance that refers to it. A
// reference that was never set (0) is not written: the writer refuses it and the caller leaves the
// referring entity out with a warning.
#pragma once

#include "platform/KxfileTHROW.h"
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Kxstr.h"

class KxstepNAMEtable;
class KxstepAent;
class KxstepCARTEpoint;
class KxstepVECTOR;
class KxstepAXIS2placement3D;
class KxstepLINE;
class KxstepCIRCLE;
class KxstepELLIPSE;
class KxstepTRIMMEDcurve;
class KxstepCOMPOSITEcurve;
class KxstepCOMPcrvSEG;
class KxstepCONICsrf;
class KxstepTORUSsrf;
class KxstepDEGtorusSRF;
class KxstepPRESNlayerASS;
class KxstepPLANE;
class KxstepCYLsrf;
class KxstepVERTEXpoint;
class KxstepEDGEcurve;
class KxstepORIENTEDedge;
class KxstepEDGEloop;
class KxstepFACEbound;
class KxstepFACEsurface;
class KxstepMETAent;
class KxstepMANIsolidBREP;
class KxstepBREPwithVOIDS;
class KxstepORIENTEDclosedSHELL;
class KxstepSHAPErepresentation;
class KxstepREFpair;
class KxstepNAUO;
class KxstepBSPLcrvWITHknts;
class KxstepBSPLsrfWITHknts;
struct KxlenUNIT;

// Thrown by a writer given an incomplete instance (a reference never set); the caller leaves the
// instance out with a warning.
struct KxstepUNSETref : KxfileTHROW {
    explicit KxstepUNSETref(const char* what) noexcept : entity(what) {}
    const char* entity;
};

// What a writer takes from its surroundings; every field empty means the system's own (tests give
// fixed ones so that files come out the same byte for byte).
struct KxstepWRITEenv {
    std::function<std::tm()> clock;                     // local time of the header and the AP203 dates
    std::function<int()> utcOffsetHours;                // local minus universal time in hours
    std::optional<std::u16string> author;               // FILE_NAME author (else the "-author" text)
    std::optional<std::u16string> org;                  // FILE_NAME organisation (else "-authorOrg")
    std::optional<std::u16string> system;               // FILE_NAME originating system (else "-appl")
    std::optional<std::filesystem::path> programFolder; // where "stepschema" is read from
};

// A STEP text: quotes and backslashes doubled, characters outside ASCII in the local code page
// (local) or as "\X2\" UTF-16 runs ended by "\X0\".
std::string KxStepEncodeString(std::u16string_view text, bool local);
// The shortest text of a real that reads back to the same double, always with a decimal point
// ("1.", "0.25", "1.E-07").
std::string KxStepRealText(double v);

class KxwriteSTEP
{
  public:
    KxwriteSTEP(std::ostream& out, int protocol, const KxstepWRITEenv& env = {});
    ~KxwriteSTEP();
    KxwriteSTEP(const KxwriteSTEP&) = delete;
    KxwriteSTEP& operator=(const KxwriteSTEP&) = delete;

    bool SchemaLoadedP() const { return names != nullptr; }
    int Protocol() const { return protocol; }
    bool Ap214P() const { return protocol == 214; }
    const KxstepWRITEenv& Env() const { return env; }
    // The next instance number, counted as taken.
    int32_t Next() { return nextNumber++; }
    // Instances written so far.
    int32_t Count() const { return nextNumber - 1; }
    // True while the stream has not failed.
    bool GoodP() const;
    // The local time recorded when writing began.
    const std::tm& Time() const { return time; }
    void SetUncertainty(double u) { uncertainty = u; }
    bool localNames = true; // names in the local code page (else "\X2\" runs)

    // ---- header and trailer
    void WriteHeader(std::u16string_view fileName);
    void WriteTrailer();

    // ---- tokens of the instance being written
    void BeginInstance(int32_t number, int code);
    void BeginInstance(int32_t number, std::string_view name);
    void EndInstance();
    void BeginList();
    void EndList();
    void PutRef(int32_t number);
    void PutRefs(const std::vector<int32_t>& refs);
    void PutReal(double v);
    void PutReals(const double* v, int n);
    void PutInt(int64_t v);
    void PutInts(const std::vector<int32_t>& v);
    void PutString(std::string_view encoded);
    void PutName(const Kxstr& name) { PutString(name.View()); }
    void PutWord(std::string_view dotted); // .T., .MADE., $, *
    void PutLogical(int32_t v);            // 0 .F., 1 .T., else .U.
    void PutRaw(std::string_view text);    // a typed parameter written as it is: LENGTH_MEASURE(1.)
    // The entity name of a type code from the name table.
    std::string_view Name(int code) const;

    // ---- simple instances of the reader's classes (each writes one line)
    void WritePoint(const KxstepCARTEpoint& e, int32_t n, bool twoD = false);
    void WriteVector(const KxstepVECTOR& e, int32_t n);
    void WriteAxis3d(const KxstepAXIS2placement3D& e, int32_t n);
    // An entity of a name, a placement and sizes (circles, planes and the other elementary
    // surfaces and conics); end false leaves the instance open for what follows the sizes.
    void WritePlaced(int32_t n, int typeCode, const Kxstr& name, int32_t position,
                     std::initializer_list<double> sizes, bool end = true);
    void WriteLine(const KxstepLINE& e, int32_t n);
    void WriteCircle(const KxstepCIRCLE& e, int32_t n);
    void WritePlane(const KxstepPLANE& e, int32_t n);
    void WriteRefReal(const KxstepCYLsrf& e, int32_t n); // cylinders and spheres
    void WriteEllipse(const KxstepELLIPSE& e, int32_t n);
    void WriteCone(const KxstepCONICsrf& e, int32_t n);
    void WriteTorus(const KxstepTORUSsrf& e, int32_t n);
    void WriteDegTorus(const KxstepDEGtorusSRF& e, int32_t n);
    // Both trims as parameter values only, the master representation the parameter.
    void WriteTrimmed(const KxstepTRIMMEDcurve& e, int32_t n);
    void WriteComposite(const KxstepCOMPOSITEcurve& e, int32_t n);
    void WriteCompositeSegment(const KxstepCOMPcrvSEG& e, int32_t n);
    // The layer's name as its name and description.
    void WriteLayerAssignment(const KxstepPRESNlayerASS& e, int32_t n);
    void WriteBsplCurve(const KxstepBSPLcrvWITHknts& e, int32_t n);
    void WriteBsplSurface(const KxstepBSPLsrfWITHknts& e, int32_t n);
    // The rational forms as complex instances (weights of the curve, rows of the surface).
    void WriteRationalCurve(const KxstepBSPLcrvWITHknts& e, const std::vector<double>& weights, int32_t n);
    void WriteRationalSurface(const KxstepBSPLsrfWITHknts& e, const std::vector<double>& weights, int32_t n);
    void WriteVertex(const KxstepVERTEXpoint& e, int32_t n);
    void WriteEdgeCurve(const KxstepEDGEcurve& e, int32_t n);
    void WriteOrientedEdge(const KxstepORIENTEDedge& e, int32_t n);
    void WriteEdgeLoop(const KxstepEDGEloop& e, int32_t n);
    void WriteFaceBound(const KxstepFACEbound& e, int32_t n);
    void WriteFace(const KxstepFACEsurface& e, int32_t n);
    void WriteShell(const KxstepMETAent& e, int32_t n); // shells, surface models, geometric sets
    void WriteOrientedShell(const KxstepORIENTEDclosedSHELL& e, int32_t n);
    void WriteSolid(const KxstepMANIsolidBREP& e, int32_t n);
    void WriteBrepWithVoids(const KxstepBREPwithVOIDS& e, int32_t n);
    void WriteRepresentation(const KxstepSHAPErepresentation& e, int32_t n);
    void WriteTwoRefsOnly(const KxstepREFpair& e, int32_t n);
    void WriteNauo(const KxstepNAUO& e, int32_t n);

    // ---- writer-level pieces of every file
    // A CARTESIAN_POINT or DIRECTION of three values; returns its number.
    int32_t Point(const double* p, bool direction = false);
    // CARTESIAN_POINT, DIRECTION (z), DIRECTION (x), AXIS2_PLACEMENT_3D; returns the placement.
    int32_t Placement(const double* origin, const double* z, const double* x);
    int32_t DefaultPlacement();
    // The product skeleton: contexts, PRODUCT, formation, PRODUCT_DEFINITION and
    // PRODUCT_DEFINITION_SHAPE (returned); product, formation and definition numbers come back.
    int32_t ProductSkeleton(std::u16string_view name, int32_t& product, int32_t& formation,
                            int32_t& definition);
    // The units and uncertainty of a representation; returns the context.
    int32_t UnitContext(const KxlenUNIT& unit);
    // A generic instance: name and its parameters as written text (a helper of the management data).
    int32_t Generic(int code, const std::vector<std::string>& params);

  private:
    void Emit(std::string_view token);
    void Flush();
    void Separator();

    std::ostream& out;
    std::unique_ptr<KxstepNAMEtable> names;
    KxstepWRITEenv env;
    int protocol = 214;
    int32_t nextNumber = 1;
    std::tm time{};
    double uncertainty = 1e-7;
    std::string line;
    std::vector<uint8_t> first; // per open level: no item yet, items, or the parts of a complex instance
    bool instanceFirst = true;
};
