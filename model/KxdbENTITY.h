// KxdbENTITY: the base of every object of the in-memory model.
//
// An entity has a fixed type code (model/KxdbTYPES.h), a ring of named typed
// attributes and an optional name registered in a name table. Colour, source
// tags and the per-occurrence settings of assemblies are attributes:
//   "color"    kind 5  the entity's colour object (counted)
//   "xformed"  kind 3  present while the entity was scaled in the current pass
//   "IgesEnt", "StepEnt", "VdaEnt", "AcisEnt", "XtEnt", "NcEnt"  kind 3  number in the source file
//   "XtNodeId" kind 3  Parasolid node identifier (only with "XtEnt")
//   "blnkPth", "clrPth", "pckPth"  kind 5  per-occurrence lists (KxdrawPATHlst)
#pragma once

#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/Kxstr.h"

class KxnameTABLE;
struct KxnameREF;
class KxdrawPATH;
class KxdbTOPent;
class Kxcolor;
struct KxqrnWRITEctx;
struct KxqrnREADctx;

// Number stored in a name that has no number suffix.
inline constexpr int32_t KxNoNameNumber = 49999;

// Source codes of KxdbENTITY::GetSourceTag / SetSourceTag.
enum KxdbSOURCE : int32_t {
    KxSourceIges = 0,
    KxSourceStep = 1,
    KxSourceVda = 2,
    KxSourceAcis = 3,
    KxSourceXt = 4,
    KxSourceNc = 5,
    KxSourceNone = 9,
};

// Base text and number of an entity's name.
struct KxnamePARTS {
    Kxwstr base;
    int32_t number = KxNoNameNumber;
};

class KxdbENTITY : public KxrCOUNT
{
  public:
    explicit KxdbENTITY(int32_t typeCode);
    ~KxdbENTITY() override;
    KxdbENTITY(const KxdbENTITY&) = delete;
    KxdbENTITY& operator=(const KxdbENTITY&) = delete;

    int32_t TypeCode() const { return typeCode; }
    KxattriLIST& Attributes() { return attributes; }
    const KxattriLIST& Attributes() const { return attributes; }

    // Native record: int32 type code, then the attribute block; false on a
    // damaged record.
    virtual bool WriteQrn(KxqrnWRITEctx& ctx) const;
    virtual bool ReadQrn(KxqrnREADctx& ctx);
    virtual bool ShapeP() const { return false; }
    // The subtype stored after type code 6 (dimensions); -1 for other classes.
    virtual int32_t Subtype() const { return -1; }

    // ---- names
    KxnameREF* NameRef() const { return nameRef.get(); }
    // The registration slot (a name-table merge replaces registrations through it).
    std::unique_ptr<KxnameREF>& NameSlot() { return nameRef; }
    // The full name (base text and number suffix), "********" when unnamed.
    std::u16string FullName() const;
    // FullName into a caller's buffer (always terminated when it has room).
    void CopyName(std::span<char16_t> buffer) const;
    // FullName in a buffer shared by every call on this thread; valid until the next call.
    const char16_t* GetName() const;
    // The narrow form in a 512-byte buffer shared by every call on this thread.
    const char* GetNameA() const;
    // ">" and the full name (">********" when unnamed), in GetName's buffer.
    const char16_t* GetMarkedName() const;
    // The base text and number; an unnamed entity gives an empty base and 49999.
    KxnamePARTS GetNameParts() const;
    // Replaces the name: the old one leaves its table; a non-empty text is
    // registered with its trailing number split off; an empty text (or a
    // failed registration) gives the default base name of the type code.
    void SetName(KxnameTABLE* table, const char16_t* name);
    // Removes the name from its table (the entity becomes unnamed).
    void ClearName();
    // Named, and the base is one of the pre-registered type names.
    bool DefaultNameP() const;
    KxnameTABLE* NameTable() const;
    // "name [type]" as the message stream prints entities.
    std::u16string Label() const;

    // ---- source tags
    // 0 IGES, 1 STEP, 2 VDA-FS, 3 ACIS, 4 Parasolid, 5 NC; 9 with number -1 when untagged.
    int32_t GetSourceTag(int32_t& number, int32_t& nodeId) const;
    void SetSourceTag(int32_t source, int32_t number, int32_t nodeId);

    // ---- colour
    // A null colour or the colour already stored changes nothing.
    void SetColor(Kxcolor* color);
    bool RemoveColor();
    // The stored colour, else the colour table's default entity colour.
    Kxcolor* GetColor() const;
    // The stored colour or null.
    Kxcolor* OwnColor() const;

    // ---- blanking
    // Blanked for the occurrence named by path (faces, edges and vertices
    // have their own test; other non-top entities are never blanked).
    virtual bool BlankedInPathP(const KxdrawPATH* path) const;
    // Blank test along a pick path (the chain of entities from the root down).
    bool BlankedAlongPathP(const KxdrawPATH* path) const;
    // Blanked as a whole, without a path: the blank flag for top-level
    // entities; a face: its hidden flag or its body's blank flag.
    virtual bool BlankedWithoutPathP() const { return false; }
    // The entity whose occurrence blanking also hides this one (a face's body).
    virtual KxdbTOPent* BlankOwner() const { return nullptr; }
    // Clears the entity-wide blank (blank flag of codes 1-15, a face's hidden flag).
    virtual void ClearOwnBlank() {}

    // ---- per-occurrence attributes ("clrPth", "blnkPth", "pckPth")
    // Clears the entity-wide counterpart of a per-path attribute.
    void ClearOwnMark(const char* attrName);
    // ClearOwnMark when asked, then removes the attribute with its whole list.
    void DropPathAttr(const char* attrName, bool clearOwn);
    // Entities below this one that keep their own per-path entries under the
    // same front (a body's faces; a composite curve's members, last first).
    virtual void CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const { (void)out; }

    // ---- scaling guard
    bool XformedP() const;

    // False for codes 2, 11, 12, 15, 20, 22; true for all others.
    bool NonSurfaceP() const;

  protected:
    KxattriLIST attributes;

  private:
    void FreeName();
    int32_t typeCode;
    std::unique_ptr<KxnameREF> nameRef;
};

// The entity registered under a full name, or null.
KxdbENTITY* KxFindNamedEntity(const char16_t* name, KxnameTABLE* table);

// Attribute names used on entities.
inline constexpr const char* KxAttrColor = "color";
inline constexpr const char* KxAttrXformed = "xformed";
inline constexpr const char* KxAttrBlankPath = "blnkPth";
inline constexpr const char* KxAttrColorPath = "clrPth";
inline constexpr const char* KxAttrPickPath = "pckPth";
inline constexpr const char* KxAttrWhichPick = "whchpck";

// The global count of picked items (kept with the display state).
int32_t& KxPickedItemCount();
