/*
 * Holds what model objects have in common: a registration in a name table and an attribute list
 * that carries colour, source tags, pick marks and the scaling mark. The getters for a whole name
 * all build their text through FullName, so an unnamed entity gives the same placeholder
 * everywhere. SetName and SetColor let go of the old value before they store the new one.
 * BlankedAlongPathP walks a pick path from the root and leaves the last step to virtual tests of
 * the entity itself. WriteQrn and ReadQrn handle the head of a native record, and a derived class
 * such as a face calls them first and then handles its own fields.
 */
#include "model/KxdbENTITY.h"

#include "model/Kxcolor.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxnameLINK.h"
#include "foundation/KxnameTABLE.h"
#include "model/KxdispSTATE.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr const char16_t* kNoName = u"********";

struct SourceTagName {
    const char* name;
    int32_t source;
};
// Lookup order of GetSourceTag.
constexpr SourceTagName kTagLookup[] = {
    {"IgesEnt", KxSourceIges}, {"StepEnt", KxSourceStep}, {"VdaEnt", KxSourceVda},
    {"NcEnt", KxSourceNc},     {"AcisEnt", KxSourceAcis}, {"XtEnt", KxSourceXt},
};

// Null for KxSourceNone and for codes outside the table, which makes SetSourceTag store nothing.
const char* TagNameOf(int32_t source)
{
    for (const auto& t : kTagLookup)
        if (t.source == source)
            return t.name;
    return nullptr;
}

char16_t* WideScratch()
{
    thread_local char16_t buf[1024]; // per-call: the returned name, valid until the next call on the thread
    return buf;
}

} // namespace

int32_t& KxPickedItemCount()
{
    // A reference into the display state, so the decrement in ClearOwnMark changes the stored
    // count itself.
    return KxGetDispState().pickedCount;
}

KxdbENTITY::KxdbENTITY(int32_t code) : typeCode(code) {}

KxdbENTITY::~KxdbENTITY()
{
    FreeName();
    KxAttriFreeList(attributes);
}

// ---------------------------------------------------------------------------
// Names

void KxdbENTITY::FreeName()
{
    KxNameRelease(nameRef);
}

void KxdbENTITY::ClearName()
{
    FreeName();
}

std::u16string KxdbENTITY::FullName() const
{
    if (!nameRef)
        return kNoName;
    return KxNameFullText(*nameRef);
}

void KxdbENTITY::CopyName(std::span<char16_t> buffer) const
{
    // An empty buffer must leave here, because size() - 1 below would wrap round to a huge count.
    if (buffer.empty())
        return;
    std::u16string s = FullName();
    // One place is kept for the terminator: a buffer of 8 takes at most 7 characters and a longer
    // name is cut.
    size_t n = std::min(s.size(), buffer.size() - 1);
    std::copy_n(s.data(), n, buffer.data());
    buffer[n] = u'\0';
}

const char16_t* KxdbENTITY::GetName() const
{
    // GetMarkedName writes to the same buffer, so a pointer from one of the two shows the other's
    // text after the next call.
    char16_t* buf = WideScratch();
    CopyName(std::span<char16_t>(buf, 1024));
    return buf;
}

const char* KxdbENTITY::GetNameA() const
{
    thread_local char buf[512]; // per-call: the returned name, valid until the next call on the thread
    std::u16string s = FullName();
    KxWideToMb(s.c_str(), buf, sizeof buf);
    return buf;
}

const char16_t* KxdbENTITY::GetMarkedName() const
{
    char16_t* buf = WideScratch();
    buf[0] = u'>';
    CopyName(std::span<char16_t>(buf + 1, 1023));
    return buf;
}

KxnamePARTS KxdbENTITY::GetNameParts() const
{
    KxnamePARTS parts;
    if (!nameRef)
        return parts;
    std::u16string base = KxNameBaseText(*nameRef);
    parts.base = Kxwstr(std::u16string_view(base));
    parts.number = KxNameNumber(*nameRef);
    return parts;
}

void KxdbENTITY::SetName(KxnameTABLE* table, const char16_t* name)
{
    // The old name goes before the table is checked, so a null table leaves the entity unnamed.
    FreeName();
    if (!table)
        return;
    if (name && name[0])
        nameRef = KxNameRegister(*table, name, this, true);
    // Reached with an empty slot both when no text was given and when registering the text failed.
    if (!nameRef)
        nameRef = KxNameRegister(*table, KxTypeName(typeCode), this, false);
}

bool KxdbENTITY::DefaultNameP() const
{
    return nameRef && KxNameDefaultP(*nameRef);
}

KxnameTABLE* KxdbENTITY::NameTable() const
{
    return nameRef ? KxNameTableOf(*nameRef) : nullptr;
}

std::u16string KxdbENTITY::Label() const
{
    std::u16string s = FullName();
    s += u" [";
    s += KxTypeName(typeCode);
    s += u"]";
    return s;
}

KxdbENTITY* KxFindNamedEntity(const char16_t* name, KxnameTABLE* table)
{
    if (!name || !table)
        return nullptr;
    return KxNameLookup(*table, name);
}

// ---------------------------------------------------------------------------
// Source tags

int32_t KxdbENTITY::GetSourceTag(int32_t& number, int32_t& nodeId) const
{
    // Tags are int records; a record of another kind under a tag's name (a damaged file, a
    // translator's own mark) is not a tag.
    nodeId = -1;
    // The first tag found in table order wins: an entity with both "IgesEnt" and "StepEnt" reports
    // IGES.
    for (const auto& t : kTagLookup) {
        const Kxattri* tag = KxAttriFindRecordKind(attributes, t.name, KxattriInt);
        if (!tag)
            continue;
        number = tag->Value().i;
        if (t.source == KxSourceXt) {
            if (const Kxattri* node = KxAttriFindRecordKind(attributes, "XtNodeId", KxattriInt))
                nodeId = node->Value().i;
        }
        return t.source;
    }
    number = -1;
    return KxSourceNone;
}

void KxdbENTITY::SetSourceTag(int32_t source, int32_t number, int32_t nodeId)
{
    const char* name = TagNameOf(source);
    if (!name)
        return;
    KxAttriAdd(attributes, name, KxattriInt, KxattriVALUE::Int(number));
    // A negative node number is not stored; GetSourceTag then answers -1 for it.
    if (source == KxSourceXt && nodeId >= 0)
        KxAttriAdd(attributes, "XtNodeId", KxattriInt, KxattriVALUE::Int(nodeId));
}

// ---------------------------------------------------------------------------
// Colour

Kxcolor* KxdbENTITY::OwnColor() const
{
    return KxAttriFindObject<Kxcolor>(attributes, KxAttrColor);
}

void KxdbENTITY::SetColor(Kxcolor* color)
{
    // Null does not clear the colour; that is RemoveColor's task.
    if (!color || color == OwnColor())
        return;
    KxrPTR<Kxcolor> keep(color); // the old colour may be the last holder of nothing else
    RemoveColor();
    KxAttriAdd(attributes, KxAttrColor, KxattriObject, KxattriVALUE::Object(color));
}

bool KxdbENTITY::RemoveColor()
{
    return KxAttriRemoveRecord(attributes, KxAttriFindObjectRecord<Kxcolor>(attributes, KxAttrColor));
}

Kxcolor* KxdbENTITY::GetColor() const
{
    Kxcolor* c = OwnColor();
    return c ? c : KxGetColorTable().DefaultEntityColor();
}

// ---------------------------------------------------------------------------
// Blanking

bool KxdbENTITY::BlankedInPathP(const KxdrawPATH*) const
{
    return false;
}

// For a path A, B, C the flag of A is tested first, then B is asked with the prefix A and C with
// the prefix A, B. Last, this entity and its blank owner are asked with the whole path. The first
// positive answer ends the walk.
bool KxdbENTITY::BlankedAlongPathP(const KxdrawPATH* path) const
{
    if (!path || path->Count() == 0)
        return BlankedWithoutPathP();

    // Entries that are not top-level entities give null in the cast and are passed over.
    auto* first = dynamic_cast<const KxdbTOPent*>((*path)[0]);
    if (first && first->BlankFlag())
        return true;

    KxdrawPATH prefix;
    const int32_t n = path->Count();
    for (int32_t i = 0; i < n; ++i) {
        prefix.Push((*path)[i]);
        if (i + 1 < n) {
            auto* next = dynamic_cast<const KxdbTOPent*>((*path)[i + 1]);
            if (next && next->BlankedP(&prefix))
                return true;
        } else {
            // The last step asks this entity, not the path's last entry, so the caller must pass a
            // path that leads to it.
            if (BlankedInPathP(&prefix))
                return true;
            // With an owner, its answer is final.
            if (KxdbTOPent* owner = BlankOwner())
                return owner->BlankedP(&prefix);
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Per-path attributes

void KxdbENTITY::ClearOwnMark(const char* attrName)
{
    if (!attrName)
        return;
    if (std::strcmp(attrName, KxAttrColorPath) == 0) {
        RemoveColor();
    } else if (std::strcmp(attrName, KxAttrPickPath) == 0) {
        // The count drops only when a pick mark was really removed and the entity is a shape, so
        // clearing an unpicked entity leaves it alone.
        if (KxAttriRemove(attributes, KxAttrWhichPick) && ShapeP())
            --KxPickedItemCount();
    } else if (std::strcmp(attrName, KxAttrBlankPath) == 0) {
        ClearOwnBlank();
    }
}

void KxdbENTITY::DropPathAttr(const char* attrName, bool clearOwn)
{
    if (clearOwn)
        ClearOwnMark(attrName);
    KxRemovePathList(this, attrName);
}

bool KxdbENTITY::XformedP() const
{
    // Presence alone counts; the attribute's value is not read.
    return !KxAttriFind(attributes, KxAttrXformed).AbsentP();
}

bool KxdbENTITY::NonSurfaceP() const
{
    switch (typeCode) {
    case KxdbTypeSurface:
    case KxdbTypeBody:
    case KxdbTypeInstance:
    case KxdbTypePolygon:
    case KxdbTypeBsplSrf:
    case KxdbTypeFace:
        return false;
    // A new type code counts as non-surface until it is listed above.
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------
// Native record

bool KxdbENTITY::WriteQrn(KxqrnWRITEctx& ctx) const
{
    // ReadQrn expects the same order, code before attributes; the name is not part of this block.
    ctx.out.WriteI32(typeCode);
    return KxQrnWriteAttributes(attributes, ctx);
}

bool KxdbENTITY::ReadQrn(KxqrnREADctx& ctx)
{
    int32_t stored = 0;
    if (!ctx.in.ReadI32(stored))
        return false;
    // The class is fixed by the entity factory; a record of another class is a damaged file.
    if (ctx.MapCode(stored) != typeCode) {
        // Marks the stream itself as failed, so callers that test FailedP see the damage as well
        // as the false result.
        ctx.in.Fail();
        return false;
    }
    return KxQrnReadAttributes(attributes, ctx);
}
