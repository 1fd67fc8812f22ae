// The entity classes of our ACIS kernel layer: topology (body down to vertex, wires), points,
// transforms, the curves and surfaces real files hold, and attributes. Entities are plain records:
// the document's record table owns them, their pointer fields point into that table.
#pragma once

#include "kernel/KxacisDATA.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KxacisCURSOR;
class KxacisOUT;

enum class KxacisKIND : uint8_t {
    Body,
    Lump,
    Shell,
    Subshell,
    Face,
    Loop,
    Coedge,
    Edge,
    Vertex,
    Point,
    Wire,
    Transform,
    Straight,
    Ellipse,
    Intcurve,
    Pcurve,
    Plane,
    Cone,
    Sphere,
    Torus,
    Spline,
    Attrib, // any attribute; the named, colour and identity ones below are its kinds
    Unknown,
    Refinement,
    // KxacisGROUP.h: groups, the working coordinate system, cellular topology.
    Group,
    Wcs,
    Cell,
    Cshell,
    Cface,
    // KxacisLABEL.h: the program's own drawing types, registered at start-up.
    Label,
    GenLabel,
    Leader,
};

using KxacisPTRfn = std::function<void(KxacisENTITY*&, std::string_view expected)>;

class KxacisENTITY
{
  public:
    virtual ~KxacisENTITY() = default;
    // The full type name as a file writes it ("spline-surface", "string_attrib-name_attrib-gen-attrib").
    const std::string& TypeName() const { return type; }
    // The last part of the type name: the base class ("surface", "curve", "attrib", "body").
    std::string_view Level1() const;
    virtual KxacisKIND Kind() const = 0;
    virtual std::unique_ptr<KxacisENTITY> Clone() const = 0;
    virtual void AssignFrom(const KxacisENTITY& other) = 0;

    // Reads the fields after the common ones; throws KxacisDECODE when they are not there.
    virtual void Decode(KxacisCURSOR& in) = 0;
    virtual void Encode(KxacisOUT& out) const = 0;
    // Calls f on every pointer field with the level-1 type it must have ("" for any).
    virtual void Pointers(const KxacisPTRfn& f) = 0;
    // Every pointer the entity holds: its fields, then those in its tail and subtypes.
    void AllPointers(const KxacisPTRfn& f);

    std::string type;
    // The record's type is derived from the class's own ("tedge-edge" of an edge): what the
    // derived type adds follows the class's fields, in the tail.
    bool derived = false;
    KxacisENTITY* attrib = nullptr; // first attribute of the chain
    int64_t history = -1;
    bool hasHistory = true;
    // The fields of entities that may carry a pattern: the integer later versions write and the
    // pattern holder, which saves before 7.0 do not write (hasPattern false then).
    bool patterned = false;
    bool hasPattern = false;
    bool hasExtraInt = false;
    int64_t extraInt = -1;
    KxacisENTITY* pattern = nullptr;
    // What follows the fields this layer reads, kept as it came (boxes and flags of later versions).
    std::vector<KxacisTOKEN> tail;

  protected:
    void DecodeHeader(KxacisCURSOR& in);
    void EncodeHeader(KxacisOUT& out) const;
    void HeaderPointers(const KxacisPTRfn& f);
};

template <class T, KxacisKIND K> class KxacisOF : public KxacisENTITY
{
  public:
    KxacisKIND Kind() const override { return K; }
    std::unique_ptr<KxacisENTITY> Clone() const override
    {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
    void AssignFrom(const KxacisENTITY& other) override
    {
        static_cast<T&>(*this) = static_cast<const T&>(other);
    }
};

using KxacisVEC = std::array<double, 3>;

class KxacisBODY final : public KxacisOF<KxacisBODY, KxacisKIND::Body>
{
  public:
    // The integer later versions (28.0) write before the lump.
    bool hasLeadInt = false;
    int64_t leadInt = 0;
    KxacisENTITY* lump = nullptr;
    KxacisENTITY* wire = nullptr;
    KxacisENTITY* transform = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisLUMP final : public KxacisOF<KxacisLUMP, KxacisKIND::Lump>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* shell = nullptr;
    KxacisENTITY* body = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisSHELL final : public KxacisOF<KxacisSHELL, KxacisKIND::Shell>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* subshell = nullptr;
    KxacisENTITY* face = nullptr;
    KxacisENTITY* wire = nullptr;
    KxacisENTITY* lump = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisSUBSHELL final : public KxacisOF<KxacisSUBSHELL, KxacisKIND::Subshell>
{
  public:
    KxacisENTITY* parent = nullptr;
    KxacisENTITY* next = nullptr;
    KxacisENTITY* child = nullptr;
    KxacisENTITY* face = nullptr;
    KxacisENTITY* wire = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisFACE final : public KxacisOF<KxacisFACE, KxacisKIND::Face>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* loop = nullptr;
    KxacisENTITY* shell = nullptr;
    KxacisENTITY* subshell = nullptr;
    KxacisENTITY* surface = nullptr;
    bool reversed = false;
    bool doubleSided = false;
    bool inside = false; // containment of a double-sided face
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisLOOP final : public KxacisOF<KxacisLOOP, KxacisKIND::Loop>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* coedge = nullptr;
    KxacisENTITY* face = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisCOEDGE final : public KxacisOF<KxacisCOEDGE, KxacisKIND::Coedge>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* prev = nullptr;
    KxacisENTITY* partner = nullptr;
    KxacisENTITY* edge = nullptr;
    bool reversed = false;
    KxacisENTITY* owner = nullptr; // loop or wire
    KxacisENTITY* pcurve = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
    // A tolerant coedge ("tcoedge-coedge") adds its range on the edge's curve: the first two
    // numbers after the fields. False for a plain coedge or when they are not there.
    bool OwnRange(double& t0, double& t1) const;
    // The curve a tolerant coedge holds of its own after its range (later saves), or null.
    KxacisENTITY* OwnCurve() const;
};

class KxacisEDGE final : public KxacisOF<KxacisEDGE, KxacisKIND::Edge>
{
  public:
    KxacisENTITY* start = nullptr;
    double startParam = 0;
    KxacisENTITY* end = nullptr;
    double endParam = 0;
    bool hasParams = true;    // the parameters are known
    bool paramsInFile = true; // the record holds them (saves before 5.0 leave them out)
    KxacisENTITY* coedge = nullptr;
    KxacisENTITY* curve = nullptr;
    bool reversed = false;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
    // The tolerance of a tolerant edge ("tedge-edge": the last number after the fields); 0 for
    // a plain edge.
    double Tolerance() const;
    // For a record without parameters, once its pointers are set: the parameters of its vertices
    // on its straight or elliptic curve as the edge runs (negated on a reversed edge), the end one
    // turn on where it meets or passes the start on an ellipse; on an intcurve whose spline runs
    // between the edge's vertices, the spline's range. False (parameters unknown) for other
    // curves or when the vertices or the curve do not give them.
    bool ParamsFromCurve();
};

class KxacisVERTEX final : public KxacisOF<KxacisVERTEX, KxacisKIND::Vertex>
{
  public:
    KxacisENTITY* edge = nullptr;
    KxacisENTITY* point = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
    // The tolerance of a tolerant vertex ("tvertex-vertex": the last number after the fields);
    // 0 for a plain vertex.
    double Tolerance() const;
};

class KxacisPOINT final : public KxacisOF<KxacisPOINT, KxacisKIND::Point>
{
  public:
    KxacisVEC p{};
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisWIRE final : public KxacisOF<KxacisWIRE, KxacisKIND::Wire>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* coedge = nullptr;
    KxacisENTITY* owner = nullptr; // body or shell
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// A rigid motion with a uniform scale: rows of the 3x3 matrix, the translation, the scale and
// the three flags the file writes.
class KxacisTRANSFORM final : public KxacisOF<KxacisTRANSFORM, KxacisKIND::Transform>
{
  public:
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    KxacisVEC t{};
    double scale = 1;
    bool rotate = false, reflect = false, shear = false;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisSTRAIGHT final : public KxacisOF<KxacisSTRAIGHT, KxacisKIND::Straight>
{
  public:
    KxacisVEC root{}, dir{};
    KxacisLIMIT lo, hi;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisELLIPSE final : public KxacisOF<KxacisELLIPSE, KxacisKIND::Ellipse>
{
  public:
    KxacisVEC centre{}, normal{}, major{};
    double ratio = 1;
    KxacisLIMIT lo, hi;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// A curve or surface whose shape is a subtype object (intcurve, pcurve, spline surface).
class KxacisINTCURVE final : public KxacisOF<KxacisINTCURVE, KxacisKIND::Intcurve>
{
  public:
    bool reversed = false;
    std::shared_ptr<KxacisSUB> sub;
    // The approximating B-spline curve of the subtype, or null.
    const KxacisBSPLINE* Bspline() const { return sub && sub->bs ? &*sub->bs : nullptr; }
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisPCURVE final : public KxacisOF<KxacisPCURVE, KxacisKIND::Pcurve>
{
  public:
    int64_t form = 0; // 0: own subtype; otherwise the rest refers to a curve and is kept in the tail
    bool reversed = false;
    std::shared_ptr<KxacisSUB> sub;
    const KxacisBSPLINE* Bspline() const { return sub && sub->bs ? &*sub->bs : nullptr; }
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisPLANE final : public KxacisOF<KxacisPLANE, KxacisKIND::Plane>
{
  public:
    KxacisVEC root{}, normal{}, udir{};
    bool reverseV = false;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// A cone (or cylinder when sinAngle is 0): its base ellipse, the half angle's sine and cosine and
// the radius scale.
class KxacisCONE final : public KxacisOF<KxacisCONE, KxacisKIND::Cone>
{
  public:
    KxacisVEC centre{}, normal{}, major{};
    double ratio = 1;
    KxacisLIMIT lo, hi;
    double sinAngle = 0, cosAngle = 1, scale = 1;
    bool reversed = false;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisSPHERE final : public KxacisOF<KxacisSPHERE, KxacisKIND::Sphere>
{
  public:
    KxacisVEC centre{};
    double radius = 0;
    KxacisVEC udir{}, pole{};
    bool reverseV = false;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisTORUS final : public KxacisOF<KxacisTORUS, KxacisKIND::Torus>
{
  public:
    KxacisVEC centre{}, normal{};
    double major = 0, minor = 0;
    KxacisVEC udir{};
    bool reverseV = false;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisSPLINE final : public KxacisOF<KxacisSPLINE, KxacisKIND::Spline>
{
  public:
    bool reversed = false;
    std::shared_ptr<KxacisSUB> sub;
    const KxacisBSPLINE* Bspline() const { return sub && sub->bs ? &*sub->bs : nullptr; }
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// Any attribute: the chain pointers and the owner, the rest kept as it came. Named generic
// attributes, colours and identities are read from it (Name, StrValue, IntValue, Rgb, ColourIndex).
class KxacisATTRIB final : public KxacisOF<KxacisATTRIB, KxacisKIND::Attrib>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* prev = nullptr;
    KxacisENTITY* owner = nullptr;
    // Generic attributes ("...-gen-attrib"): the name and the value, when the tail holds them.
    bool NamedP() const;
    std::string Name() const;
    bool StrValue(std::string& v) const;
    bool IntValue(int64_t& v) const;
    // "rgb_color-st-attrib": the last three numbers; "colour-tsl-attrib": the last integer.
    bool Rgb(double& r, double& g, double& b) const;
    bool ColourIndex(int64_t& v) const;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// A record of a type this layer does not know: its tokens kept whole, so that pointers to it
// stay valid and saving writes it back.
class KxacisUNKNOWN final : public KxacisOF<KxacisUNKNOWN, KxacisKIND::Unknown>
{
  public:
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// The faceter's refinement ("eye_refinement"): the meshing settings that the faceter's
// attributes name. It holds no geometry; its values are kept as they came, and it never stands
// at the top level (it belongs to the attributes that name it).
class KxacisREFINEMENT final : public KxacisOF<KxacisREFINEMENT, KxacisKIND::Refinement>
{
  public:
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// A new entity of a known type name, or an unknown one.
std::unique_ptr<KxacisENTITY> KxAcisMakeEntity(const std::string& type);

// The kernel types of KxacisGROUP.h (groups, coordinate system, cells), or null for another name.
std::unique_ptr<KxacisENTITY> KxAcisMakeGroupingEntity(const std::string& type);

// Entity types of the program's own (the drawing types of KxacisLABEL.h): registered at start-up,
// before any restore, so that a restore knows them by name. Registering a name again keeps the
// first maker; a built-in type name cannot be registered.
using KxacisMAKER = std::unique_ptr<KxacisENTITY> (*)();
void KxAcisRegisterType(const std::string& type,
                        KxacisMAKER make); // not an upward slot: the kernel's own types
bool KxAcisRegisteredTypeP(const std::string& type);

template <class T> T* KxAcisAs(KxacisENTITY* e)
{
    return e ? dynamic_cast<T*>(e) : nullptr;
}
template <class T> const T* KxAcisAs(const KxacisENTITY* e)
{
    return e ? dynamic_cast<const T*>(e) : nullptr;
}
