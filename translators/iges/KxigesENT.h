// IGES entity objects: the directory-entry values every entity holds, the factory that makes
// the right object for a directory entry, placeholders for types and forms this translator does
// not handle, the structure entities (matrices, colours, associativities, properties, views,
// subfigures, external references) and the parameter data of the geometry entities.
//
// Ownership: the context's table holds one counted reference to every entity; the
// transformation matrix and colour definition of a directory entry, subfigure members,
// composite members and view planes hold references of their own; every other pointer between
// entities is plain and valid while the context lives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KxrCOUNT.h"

class KxigesLN;
class KxigesMODEL;
class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
struct KximportANALYTIC;
struct KxframeREC;
class KxdbMODEL;
class KxdbENTITY;
class KxdbTOPent;
class Kxcolor;
class Kxview;
struct KxpendingNAMES;
struct KxbdryLOOPS;
enum class KxoffsetMEASURE : int; // geometry/KxgeomBSPLsrf.h

// Type number mark of a placeholder: the type read plus this.
constexpr int32_t kIgesPlaceholderMark = 5000;

class KxigesAobj : public KxrCOUNT
{
  public:
    explicit KxigesAobj(int32_t t) : type(t) {}
    int32_t type; // IGES type, plus 5000 for a placeholder
    // The type as the file gives it (the placeholder mark removed).
    int32_t FileType() const { return type >= kIgesPlaceholderMark ? type - kIgesPlaceholderMark : type; }
};

struct KxigesPDtext;
class KxigesPROPERTY;
class KxigesTRANSFORMATIONmatrix;
class KxigesCOLORdefinition;

class KxigesAent : public KxigesAobj
{
  public:
    // Reads D record 1 at the reader's cursor.
    explicit KxigesAent(KxigesLN& ln);
    // Copy of another entity's directory entry (the placeholder copy).
    KxigesAent(const KxigesAent& other, int32_t newType);
    // An entity built for writing: export defaults (solid line font, read OK), in no context
    // until KxIgesNew enters it into one.
    explicit KxigesAent(int32_t newType);
    ~KxigesAent() override;
    // Drops the counted references to other entities (the context does this for every entity
    // before it releases the table, so that reference cycles in a file never keep entities).
    virtual void ReleaseLinks();

    virtual bool CrvP() const { return false; }
    virtual bool SrfP() const { return false; }
    virtual bool GeomP() const { return false; }
    virtual bool UnsupportedFormP() const { return false; }
    // Reads the class's parameter data (after the record's type number is checked).
    virtual bool ReadPD(KxigesLN& ln);
    // Writes the parameter data after the type number (pointers as the DE numbers the writer
    // gave); false for types that are not written.
    virtual bool WritePD(KxigesPDtext&) const { return false; }

    // ---- writing
    // The two directory-entry records (DE numbers, P pointers and line counts set by the file
    // writer).
    void WriteDE(KxigesLN& ln) const;
    void SetStatusPair(int shift, int value)
    {
        const int unit = shift == 0 ? 1 : shift == 1 ? 100 : shift == 2 ? 10000 : 1000000;
        status = status - (status / unit % 100) * unit + value * unit;
    }
    void SetBlank(bool on) { SetStatusPair(3, on ? 1 : 0); }
    void SetUseFlag(int u) { SetStatusPair(1, u); }
    void SetPhysicallyDependent() { SetStatusPair(2, 1); }
    // Subordinate switch 00 becomes 02 and 01 becomes 03.
    void MakeLogicallyDependent();

    // ---- conversion into the model
    // One model entity for this entity, or null.
    virtual KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names);
    // Model entities for an entity that makes several (appended to out).
    virtual void ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                         KxpendingNAMES& names);
    // ToDb, else ToDbLst when ToDb made nothing; an external reference only through ToDbLst.
    void ConvertInto(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews, KxpendingNAMES& names);
    // The guard every conversion starts with (counts progress): read without error, supported,
    // not an internal copy, not a blanked entity left out by option.
    bool ConvertibleP() const;
    // A physically dependent entity that is converted at top level all the same.
    bool ConvertAsOrphanP() const;
    // The entity's colour: its colour definition, else palette entry 0 to 8.
    Kxcolor* GetColor() const;
    // Line font pattern 0 to 5 (else 0) and line weight number.
    void GetLineStyle(int& font, int& weight) const;
    // Colour, source number, levels and blanking, views; records the result as converted.
    void FinishDbEnt(KxdbTOPent* e, KxdbMODEL& model, bool addToViews);
    void ApplyLevelsAndBlank(KxdbMODEL& model, KxdbTOPent* e);
    // Puts the model entity into the stored views this entity's view field names: every view
    // the import made when the field is empty, else the converted view or the views of a view
    // list.
    void AddToViews(KxdbTOPent* e);
    // The entity's name in wide characters (empty without one).
    std::u16string WideName() const;
    // The model entities already made for this entity (set once converted).
    bool convertedP = false;
    std::vector<KxdbTOPent*> converted;
    bool leftOut = false; // the conversion left the entity out on purpose (and said so)

    void ReadDE2(KxigesLN& ln);
    void ResolveDE(KxigesMODEL& ctx);
    void CheckType(int typeRead, KxigesLN& ln);
    void ReadPDRecord(KxigesLN& ln);
    // Refused parameter data: the entity error "不正なエンティティ: " and the reason, naming the
    // entity's type and DE number.
    void RefuseData(std::u16string_view reason) const;
    // Whether the entity a pointer names (for the role, such as "the surface S") can stand
    // there: false, with RefuseData, when there is none, it is this entity itself, or kindOk
    // says its type cannot.
    bool UsableRef(const KxigesAent* p, bool kindOk, std::u16string_view role) const;
    void ReadBackPointers(KxigesLN& ln);

    std::string GetName() const;
    int GetLevel() const;
    void SetXform(KxigesTRANSFORMATIONmatrix* m);
    void SetReadFailed() { readOk = false; }

    int BlankStatus() const { return status / 1000000; }
    int SubordinateSwitch() const { return status / 10000 % 100; }
    int UseFlag() const { return status / 100 % 100; }
    int Hierarchy() const { return status % 100; }
    void SetSubordinateSwitch(int s) { status = status - SubordinateSwitch() * 10000 + s * 10000; }
    // The line font pattern of an entity built for export: 0 to 5; another stays as it was.
    void SetLineFont(int32_t pattern)
    {
        if (pattern >= 0 && pattern <= 5)
            lineFont = pattern;
    }

    int32_t form = 0;
    int32_t deNumber = 0;
    int32_t pdPointer = 0;
    KxigesAent* structure = nullptr;
    int32_t lineFont = 0;
    KxigesAent* lineFontDef = nullptr;
    int32_t level = 0;
    KxigesPROPERTY* levelProperty = nullptr;
    KxigesAent* view = nullptr;
    KxrPTR<KxigesTRANSFORMATIONmatrix> xform;
    KxigesAent* labelDisplay = nullptr;
    int32_t status = 0;
    int32_t lineWeight = 0;
    int32_t color = 0;
    KxrPTR<KxigesCOLORdefinition> colorDef;
    int32_t paramLineCount = 0;
    std::string label;
    int32_t subscript = 0;
    bool readOk = false;
    // Writing: the export still refers to the entity after the file writer has written it (it
    // may change the directory entry; see KxigesFILEwriter).
    bool exportKept = false;
    int32_t users = 0; // parameter-data pointers of other entities that lead here
    // Some other entity refers to this one (and converts it).
    bool UsedP() const { return users > 0 || RefCount() >= 2; }
    std::vector<KxigesAent*> associativities;
    std::vector<KxigesAent*> properties;
    int32_t index = 0;
    KxigesMODEL* ctx = nullptr;

    // Raw directory-entry pointer fields until they are resolved.
    int32_t rawStructure = 0, rawView = 0, rawXform = 0, rawLabelDisplay = 0;
};

// Stand-in for a directory entry that cannot be used; its parameter record is passed over.
class KxigesUNKNOWN : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool UnsupportedFormP() const override { return true; }
    bool ReadPD(KxigesLN&) override { return true; }
};

class KxigesAstruct : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
};
class KxigesAgeom : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool GeomP() const override { return true; }
};
// Parameter data written as free-format text: values separated by the parameter delimiter.
// Each value is also kept as a token of its own, strings as Hollerith constants, so that the
// record writer can place them in 64-column records.
struct KxigesPDtext {
    char delim = ',';
    std::string text;
    struct TOKEN {
        std::string text;
        bool hollerith = false; // the characters of a string (its count prefix is added on writing)
    };
    std::vector<TOKEN> tokens;
    void PutInt(int64_t v);
    void PutReal(double v);
    void PutString(std::string_view v);
    // The DE number of the entity (0 for none).
    void PutPointer(const KxigesAent* e);
};
// A real as the writer puts it: 15 significant digits, the decimal point always present and
// the mantissa's trailing zeros removed (1. 0.5 -2.25 1.5E-20).
std::string KxIgesRealText(double v);

class KxigesAsrf;

// The pieces a composite or offset curve hands over one by one instead of joining them.
using KxigesCRVpieces = std::vector<KxrPTR<KxgeomBSPLcrv>>;

class KxigesAcrv : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool CrvP() const override { return true; }
    // A free curve (a composite of curves for type 102).
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;

    // The class evaluates this entity (the operations below answer).
    virtual bool EvaluableP() const { return false; }
    // The B-spline of ToBsplCrv keeps the entity's own parameter.
    virtual bool SameParamBsplP() const { return false; }
    double ParamLength() const { return EvaluableP() ? EndParam() - StartParam() : 0.0; }
    virtual double StartParam() const { return 0.0; }
    virtual double EndParam() const { return 1.0; }
    // Points in the entity's own coordinates (3 values).
    virtual void StartPt(double*) const {}
    virtual void EndPt(double*) const {}
    // Point and, with tangent, first derivative (3 more values) at t.
    virtual void Eval(double, bool, double*) const {}
    virtual void AddToBox(KxgeomBOX&) const {}
    // The curve as a B-spline in its own coordinates, or null; see GetBsplCrv.
    virtual KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool arcLength, bool modelSpace, KxigesCRVpieces* pieces,
                                            bool fullIfClosed);

    // ToBsplCrv with the entity's transformation and reversal applied; null for invalid
    // parameter data. With pieces, a composite or offset curve puts its pieces there and
    // returns null.
    KxrPTR<KxgeomBSPLcrv> GetBsplCrv(bool arcLength, bool modelSpace, KxigesCRVpieces* pieces,
                                     bool fullIfClosed);
    // StartPt, EndPt, Eval and AddToBox followed by the entity's matrix (z set to 0 first).
    void XformStartPt(double* p) const;
    void XformEndPt(double* p) const;
    void XformEval(double t, bool withTangent, double* out) const;
    void XformAddToBox(KxgeomBOX& box) const;
    // A polyline with at least one interior corner.
    bool PolylineP() const;
    // This curve, given in the parameter space of the IGES surface, as model-space curves on it
    // (appended to out); srf is the surface's B-spline. False when some piece could not be mapped.
    bool MapToModelOn(KxigesAsrf& surface, const KxgeomBSPLsrf& srf, KxigesCRVpieces& out, bool fullIfClosed);
};
class KxigesAsrf : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool SrfP() const override { return true; }
    // A free surface.
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    // The surface as a B-spline in its own coordinates, or null.
    virtual KxrPTR<KxgeomBSPLsrf> ToBsplSrf();
    // ToBsplSrf gives this surface exactly, with the entity's own parameters.
    virtual bool ExactBsplP() const { return false; }
    // Point and, with derivatives, the derivatives along u and v (3 doubles each) in the
    // surface's own parameters; false where the class has no evaluation or it fails.
    virtual bool Eval(double, double, bool, double*) const { return false; }
    // The parameter lengths along u and v of the own parameterisation.
    virtual void ParamLengths(double& lu, double& lv) const { lu = lv = 1.0; }
    // The model-space images of a curve given in this surface's own parameter space (its first
    // two coordinates are u and v), appended to out; srf is the B-spline made for this entity.
    virtual bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                                     const KxgeomBSPLsrf* srf);
    // The larger side of the surface's box as the approximation measures it.
    virtual double SizeMeasure() const { return 1.0; }
    // ToBsplSrf with the entity's transformation applied; null for invalid parameter data.
    KxrPTR<KxgeomBSPLsrf> GetBsplSrf();
    // Eval followed by the entity's matrix.
    bool XformEval(double u, double v, bool withDerivs, double* out) const;
    // Through any offset surfaces, the surface reached is a surface of revolution or one of the
    // analytic surfaces 190-198 (whose faces are sized to their loops).
    bool AnalyticBaseP() const;
};
// The drafting entities (KxigesANNOT.h): read, written and converted into model annotations.
class KxigesAannot : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
};

class KxviewMATRIX;
// The entity's folded transformation matrix as a view matrix; false when it has none.
bool KxIgesXformMatrix(const KxigesAent& e, KxviewMATRIX& out);
// Reports the result of snapping the knots of an entity's B-spline (1 snapped: warning; 2
// decreasing: warning); false when the knots cannot be used.
bool KxIgesReportSnap(KxigesAent& e, int snap);

// Makes the entity of the directory entry whose first record is current; never fails.
KxrPTR<KxigesAent> KxIgesEntityFactory(KxigesLN& ln);

// ---- structure entities

class KxigesTRANSFORMATIONmatrix : public KxigesAstruct
{
  public:
    explicit KxigesTRANSFORMATIONmatrix(KxigesLN& ln);
    explicit KxigesTRANSFORMATIONmatrix(int32_t t) : KxigesAstruct(t) {}
    bool WritePD(KxigesPDtext& out) const override;
    bool ReadPD(KxigesLN& ln) override;
    // Folds the chain of parent matrices into this one; afterwards there is no parent. A chain
    // that comes back to a matrix already being folded stops there.
    void Flatten();
    // Points (x, y, z triples) through the folded matrix.
    void XformPts(double* pts, int count);
    // A top-level matrix as a coordinate system entered in the model; null (with a warning)
    // for a matrix that is not a rigid motion.
    KxdbTOPent* XformToLcs(KxdbMODEL& model, KxpendingNAMES& names);
    // Rows 1-3: rotation in columns 1-3, translation in column 4.
    std::array<double, 12> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

  private:
    bool folding = false;
};

class KxigesCOLORdefinition : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    double rgb[3] = {0, 0, 0}; // percent
    std::string name;
};

class KxigesASSOCIATIVITYinstance : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool UnsupportedFormP() const override;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    void AddMember(KxigesAent* e);
    void SetBackPointers();
    // A group (forms 1, 7, 14, 15) as a model group of its members' model entities, entered
    // in the model; null when nothing can be made.
    KxdbTOPent* ToGroup(KxdbMODEL& model, KxpendingNAMES& names);
    // Three converted lines from one origin (files written by this system) as one coordinate
    // system; the lines are taken out of made and deleted. Null, nothing changed, otherwise.
    KxdbTOPent* ToLcs(KxdbMODEL& model, KxpendingNAMES& names, std::vector<KxdbTOPent*>& made);
    // A coloured group (forms 1, 7) of trimmed or bounded surfaces, each made a one-face body of
    // made, as one body of those faces: the body takes the group's colour and each face the colour
    // of its own surface entity; the one-face bodies are taken out of made and deleted. Null,
    // nothing changed, otherwise.
    KxdbTOPent* ToBody(KxdbMODEL& model, KxpendingNAMES& names, std::vector<KxdbTOPent*>& made);
    std::vector<KxigesAent*> members;
};

class KxigesPROPERTY : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool UnsupportedFormP() const override { return form != 1 && form != 3 && form != 15; }
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    void AddLevel(int l);
    int np = 0;
    std::string text;
    std::vector<int> levels;
};

class KxigesPLANE;

class KxigesVIEW : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool UnsupportedFormP() const override { return form != 0; }
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    void ReleaseLinks() override;
    int viewNumber = 0;
    double scale = 0;
    Kxview* stored = nullptr;                 // the model's stored view made for it (owned by the model)
    std::array<KxrPTR<KxigesAent>, 6> planes; // XV1, YV1, XV2, YV2, ZV1, ZV2
};

class KxigesSUBFIGUREdefinition : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    void ReleaseLinks() override;
    int depth = 0;
    std::string name;
    std::vector<KxrPTR<KxigesAent>> members;
    bool converting = false; // its members are being converted (a definition met inside itself)
};

class KxigesSUBFIGUREinstance : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    void ReleaseLinks() override;
    KxrPTR<KxigesSUBFIGUREdefinition> definition;
    double x = 0, y = 0, z = 0, s = 0;
};

class KxigesXTERNref : public KxigesAstruct
{
  public:
    using KxigesAstruct::KxigesAstruct;
    bool UnsupportedFormP() const override { return form != 0 && form != 1; }
    bool ReadPD(KxigesLN& ln) override;
    void ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                 KxpendingNAMES& names) override;
    std::u16string fileName;
    std::string entityName;
};

// ---- points, directions, boundaries

class KxigesPOINT : public KxigesAgeom
{
  public:
    using KxigesAgeom::KxigesAgeom;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    // The point through the entity's matrix.
    void XformPoint(double* out) const;
    double p[3] = {0, 0, 0};
    KxigesAent* symbol = nullptr;
};

class KxigesDIRECTION : public KxigesAgeom
{
  public:
    using KxigesAgeom::KxigesAgeom;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    double d[3] = {0, 0, 0};
};

class KxigesBOUNDARY : public KxigesAgeom
{
  public:
    using KxigesAgeom::KxigesAgeom;
    bool ReadPD(KxigesLN& ln) override;
    struct Element {
        KxigesAent* curve = nullptr;
        int sense = 1;
        std::vector<KxigesAent*> paramCurves;
    };
    int boundaryType = 0, preference = 0;
    KxigesAent* surface = nullptr;
    std::vector<Element> elements;
};

// ---- curves

class KxigesCIRCULARarc : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool EvaluableP() const override { return true; }
    double StartParam() const override;
    double EndParam() const override;
    void StartPt(double* p) const override;
    void EndPt(double* p) const override;
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool, bool, KxigesCRVpieces*, bool fullIfClosed) override;
    bool WritePD(KxigesPDtext& out) const override;
    // The ends coincide within the file's precision or resolution: the arc is a full circle.
    bool FullCircleP() const;
    double centre[3] = {0, 0, 0}, start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
};

class KxigesCOMPOSITEcurve : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    void ReleaseLinks() override;
    bool EvaluableP() const override;
    bool SameParamBsplP() const override;
    double StartParam() const override { return 0.0; }
    double EndParam() const override;
    void StartPt(double* p) const override;
    void EndPt(double* p) const override;
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool arcLength, bool modelSpace, KxigesCRVpieces* pieces,
                                    bool fullIfClosed) override;
    std::vector<KxrPTR<KxigesAent>> members; // an empty member where a pointer failed
    mutable int nesting = 0;                 // guards member chains that come back here
};

class KxigesCONICarc : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool EvaluableP() const override { return true; }
    double StartParam() const override;
    double EndParam() const override;
    void StartPt(double* p) const override;
    void EndPt(double* p) const override;
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool, bool, KxigesCRVpieces*, bool fullIfClosed) override;
    // 1 ellipse, 2 parabola, 3 hyperbola, 4 degenerate, 5 intersecting lines (cached).
    int ConicType();
    double coef[6] = {0, 0, 0, 0, 0, 0}; // A..F
    double start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
    int conicType = -1;

  private:
    int Type() const;
    double EndValue(bool atEnd) const;
};

class KxigesCOPIOUSdata : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    void ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                 KxpendingNAMES& names) override;
    bool EvaluableP() const override; // n tuples are there
    bool SameParamBsplP() const override { return true; }
    double StartParam() const override { return 0.0; }
    double EndParam() const override { return n > 0 ? n - 1.0 : 0.0; }
    void StartPt(double* p) const override;
    void EndPt(double* p) const override;
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool, bool modelSpace, KxigesCRVpieces*, bool) override;
    bool WritePD(KxigesPDtext& out) const override;
    void Tuple(int i, double* p) const;
    int TupleSize() const;
    int ip = 0, n = 0;
    double zt = 0;
    std::vector<double> data; // n tuples of 2, 3 or 6 reals
};

class KxigesLINE : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool EvaluableP() const override { return true; }
    bool SameParamBsplP() const override { return true; }
    void StartPt(double* p) const override;
    void EndPt(double* p) const override;
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool arcLength, bool, KxigesCRVpieces*, bool) override;
    bool WritePD(KxigesPDtext& out) const override;
    double start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
};

class KxigesPARAMsplineCRV : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool EvaluableP() const override { return true; }
    bool SameParamBsplP() const override { return true; }
    double StartParam() const override { return breaks.empty() ? 0.0 : breaks.front(); }
    double EndParam() const override { return breaks.empty() ? 0.0 : breaks.back(); }
    void StartPt(double* p) const override { Eval(StartParam(), false, p); }
    void EndPt(double* p) const override { Eval(EndParam(), false, p); }
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool, bool, KxigesCRVpieces*, bool) override;
    int ctype = 0, h = 0, ndim = 0, n = 0;
    std::vector<double> breaks;       // n + 1
    std::vector<double> coefficients; // 12 per segment, then 12 terminal values
};

class KxigesBSPLcrv : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool EvaluableP() const override { return static_cast<bool>(bspl); }
    bool SameParamBsplP() const override { return true; }
    double StartParam() const override;
    double EndParam() const override;
    void StartPt(double* p) const override;
    void EndPt(double* p) const override;
    void Eval(double t, bool withTangent, double* out) const override;
    void AddToBox(KxgeomBOX& box) const override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool, bool, KxigesCRVpieces*, bool) override;
    bool WritePD(KxigesPDtext& out) const override;
    // Replaces the held B-spline (for writing: sizes, flags and values are taken from it; the
    // curve's form code becomes the entity's form number).
    void SetBspl(KxrPTR<KxgeomBSPLcrv> crv);
    // Settles the held B-spline after reading; false when it cannot be used.
    bool CheckBspl();
    KxrPTR<KxgeomBSPLcrv> bspl; // built while reading
    int k = 0, degree = 0;
    bool planar = false, closed = false, polynomial = false, periodic = false;
    std::vector<double> knots, weights, ctlpts; // ctlpts: x, y, z of each, as in the file
    double v0 = 0, v1 = 0;
    double normal[3] = {0, 0, 0};
};

class KxigesOFFSETcurve : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(bool arcLength, bool modelSpace, KxigesCRVpieces* pieces,
                                    bool fullIfClosed) override;
    KxigesAent *base = nullptr, *distanceFn = nullptr;
    int flag = 0, tt = 0;
    double tf = 0, d1 = 0, td1 = 0, d2 = 0, td2 = 0, vec[3] = {0, 0, 0}, tt1 = 0, tt2 = 0;
};

class KxigesCURVEonPARAMETRICsurface : public KxigesAcrv
{
  public:
    using KxigesAcrv::KxigesAcrv;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    int creation = 0, preference = 0;
    KxigesAent *surface = nullptr, *paramCurve = nullptr, *modelCurve = nullptr;
};

// ---- surfaces

class KxigesPLANE : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool UnsupportedFormP() const override { return form < -1 || form > 1; }
    bool ReadPD(KxigesLN& ln) override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    // A bounded plane becomes a one-face open body trimmed by its bounding curve.
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    bool WritePD(KxigesPDtext& out) const override;
    // The plane as the import layer's face builder takes it (the point of it nearest the origin,
    // the unit normal as z), through the entity's matrix when throughMatrix; false for none.
    bool AnalyticForm(KximportANALYTIC& form, bool throughMatrix) const;
    double coef[4] = {0, 0, 0, 0};
    KxigesAent* boundary = nullptr;
    double symbolPt[3] = {0, 0, 0}, symbolSize = 0;
};

class KxigesPARAMsplineSRF : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    bool ExactBsplP() const override { return true; }
    int ctype = 0, ptype = 0, m = 0, n = 0;
    std::vector<double> uBreaks, vBreaks, coefficients; // 48 per patch
};

class KxigesRULEDsurface : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    // Two lines, or form 1 between points and curves whose B-splines keep their parameters.
    bool ExactBsplP() const override;
    KxigesAent *curve1 = nullptr, *curve2 = nullptr;
    int dirFlag = 0, devFlag = 0;
};

class KxigesSURFACEofREVOLUTION : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    bool WritePD(KxigesPDtext& out) const override;
    // The axis line's transformed start point and the unit direction towards its transformed
    // end point; false unless the axis is a line of some length.
    bool GetAxis(double* point, double* dir) const;
    // The same axis taken through this entity's own matrix (the model space its faces' loops
    // are in): the frame whose z axis it is. False where GetAxis is.
    bool ModelAxisFrame(KxframeREC& frame) const;
    // The generatrix is a circular arc, an elliptic arc or another curve (not a composite) whose
    // B-spline keeps its parameter: curves on the surface given by parameters map exactly.
    bool CircularGeneratrixP() const;
    // A B-spline form of this surface, in model space, covering the boundary (model-space loops of
    // a face on it); the whole surface for an empty boundary; null when it cannot be made.
    KxrPTR<KxgeomBSPLsrf> BsplSrfForBdry(const KxbdryLOOPS& loops);
    // Point and, with derivatives, the derivatives along u (generatrix) and v (angle).
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    KxigesAent *axis = nullptr, *generatrix = nullptr;
    double startAngle = 0, endAngle = 0;
};

class KxigesTABULATEDcylinder : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    // The directrix's B-spline keeps its parameter.
    bool ExactBsplP() const override;
    // The directrix is a circular or elliptic arc.
    bool CircularDirectrixP() const;
    KxigesAent* directrix = nullptr;
    double end[3] = {0, 0, 0};
};

class KxigesBSPLsrf : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    bool ExactBsplP() const override { return true; }
    bool WritePD(KxigesPDtext& out) const override;
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void SetBspl(KxrPTR<KxgeomBSPLsrf> srf);
    // Settles the held B-spline after reading; false when it cannot be used.
    bool CheckBspl();
    KxrPTR<KxgeomBSPLsrf> bspl; // built while reading
    int k1 = 0, k2 = 0, m1 = 0, m2 = 0;
    bool closedU = false, closedV = false, polynomial = false, periodicU = false, periodicV = false;
    std::vector<double> uKnots, vKnots, weights, ctlpts;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};

class KxigesOFFSETsurface : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    KxrPTR<KxgeomBSPLsrf> ToBsplSrf() override;
    // That of the base surface.
    bool ExactBsplP() const override;
    bool WritePD(KxigesPDtext& out) const override;
    double normal[3] = {0, 0, 0}, distance = 0;
    KxigesAent* base = nullptr;
};

// While one lives on this thread, the explicit B-splines made of offset surfaces must follow the
// offset at the same (u, v) of the base, not only in shape: the curves that bound a face on the
// offset (a bounded or trimmed surface) are given in the base's parameters.
class KxigesOFFSETparamSCOPE
{
  public:
    KxigesOFFSETparamSCOPE();
    ~KxigesOFFSETparamSCOPE();
    KxigesOFFSETparamSCOPE(const KxigesOFFSETparamSCOPE&) = delete;
    KxigesOFFSETparamSCOPE& operator=(const KxigesOFFSETparamSCOPE&) = delete;
    // The measure an offset's approximation is checked by now.
    static KxoffsetMEASURE Measure();

  private:
    bool previous_;
};

class KxigesBOUNDEDsurface : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    int boundaryType = 0;
    KxigesAent* surface = nullptr;
    std::vector<KxigesAent*> boundaries;
};

class KxigesTRIMMEDparametricSURFACE : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *surface = nullptr, *outer = nullptr;
    int n1 = 0;
    std::vector<KxigesAent*> inner;
};

// Analytic surfaces 190-198: pointers to points and directions and their sizes.
class KxigesANALYTICsrf : public KxigesAsrf
{
  public:
    using KxigesAsrf::KxigesAsrf;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxigesAent *location = nullptr, *axis = nullptr, *refDir = nullptr;
    double radius = 0, minorRadius = 0, angle = 0;
};
class KxigesPLANEsrf : public KxigesANALYTICsrf
{
  public:
    using KxigesANALYTICsrf::KxigesANALYTICsrf;
};
class KxigesRIGHTcylSRF : public KxigesANALYTICsrf
{
  public:
    using KxigesANALYTICsrf::KxigesANALYTICsrf;
    // Form 1 in its own parameters as trimming curves give them: u the angle round the axis Z from
    // the reference direction X in degrees, v the length along Z: L + R (cos u X + sin u Y) + v Z.
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
};
class KxigesRIGHTconicSRF : public KxigesANALYTICsrf
{
  public:
    using KxigesANALYTICsrf::KxigesANALYTICsrf;
    // Form 1 in its own parameters: u the angle round Z from X in degrees, v the length along the
    // generatrix: L + (R + v sin a)(cos u X + sin u Y) + v cos a Z, a the semi-angle.
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
};
class KxigesSPHEREsrf : public KxigesANALYTICsrf
{
  public:
    using KxigesANALYTICsrf::KxigesANALYTICsrf;
    // Form 1 in its own parameters: u the angle round Z from X, v the latitude, both in degrees:
    // C + R cos v (cos u X + sin u Y) + R sin v Z.
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
};
class KxigesTORUSsrf : public KxigesANALYTICsrf
{
  public:
    using KxigesANALYTICsrf::KxigesANALYTICsrf;
    // Form 1 (with a reference direction X) in its own parameters, both angles in degrees as
    // trimming curves give them: u round the tube from its outside towards the axis Z, v round Z
    // from X, the point C + (R + r cos u)(cos v X + sin v Y) + r sin u Z with Y = Z x X. False for
    // form 0.
    bool Eval(double u, double v, bool withDerivs, double* out) const override;
    void ParamLengths(double& lu, double& lv) const override;
    bool ParamCrvToModelCrvs(const KxgeomBSPLcrv& pcrv, KxigesCRVpieces& out,
                             const KxgeomBSPLsrf* srf) override;
    double SizeMeasure() const override;
};

// ---- B-rep entities

class KxigesMSBO : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent* shell = nullptr;
    bool orientation = true;
    std::vector<KxigesAent*> voids;
    std::vector<bool> voidOrientations;
};

class KxigesVERTEXlst : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    std::vector<double> vertices; // x, y, z
};

class KxigesEDGElst : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    struct Edge {
        KxigesAent *curve = nullptr, *startList = nullptr, *endList = nullptr;
        int startIndex = 0, endIndex = 0;
    };
    std::vector<Edge> edges;
};

class KxigesLOOP : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    struct ParamCurve {
        bool isoparametric = false;
        KxigesAent* curve = nullptr;
    };
    struct Edge {
        int kind = 0; // 0 edge, 1 vertex
        KxigesAent* list = nullptr;
        int index = 0;
        bool orientation = true;
        std::vector<ParamCurve> paramCurves;
    };
    std::vector<Edge> edges;
};

class KxigesFACE : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    // A face that no shell holds: with the other such faces that share its edge lists, an open
    // body.
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent* surface = nullptr;
    bool outerFirst = false;
    std::vector<KxigesAent*> loops;
};

class KxigesSHELL : public KxigesAent
{
  public:
    using KxigesAent::KxigesAent;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    std::vector<KxigesAent*> faces;
    std::vector<bool> orientations;
};
