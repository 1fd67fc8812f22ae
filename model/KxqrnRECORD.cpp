/*
 * Reads and writes the small pieces that entity records are built from: texts, type codes,
 * references to entities, arrays and lists of references, and attribute blocks. Each piece has a
 * writer and a reader that must agree byte for byte, because no piece stores its own length. A
 * reference is stored as a place in the model's name table, so the table and the context's
 * position maps must be filled before references are read. Writers carry on past an entity they
 * cannot refer to and collect it in the context, while readers mark the shared input as failed,
 * which is how a damaged reference is told from a stored null.
 */
#include "model/KxqrnRECORD.h"

#include "model/Kxcolor.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxstr.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxnameLINK.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{

// Takes the place of the name number in a reference. The reader stops at a negative number, so no
// bucket or position follows it.
constexpr int32_t kNullRef = -1;

// Refuses a negative count, or one the input cannot hold at elemSize bytes per element, before the
// caller allocates by it. elemSize is the least an element can take, not its usual size.
bool ReadSizedCount(KxbinREADER& in, int32_t& n, size_t elemSize)
{
    if (!in.ReadI32(n))
        return false;
    if (n < 0 || !in.CanHoldP(n, elemSize)) {
        in.Fail();
        return false;
    }
    return true;
}

// Attributes whose values the file stores in the generic form.
constexpr const char* kGenericNames[] = {"IgesEnt", "StepEnt",  "NcEnt", "AcisEnt",
                                         "XtEnt",   "XtNodeId", "lndim"};

bool GenericNameP(const char* name, bool reading)
{
    if (!name)
        return false;
    for (const char* g : kGenericNames)
        if (std::strcmp(name, g) == 0)
            return true;
    // This name is accepted only on reading. Such an attribute is loaded from a file but left out
    // when the model is written again.
    return reading && std::strcmp(name, "ptdim") == 0;
}

bool PathNameP(const char* name)
{
    return name && (std::strcmp(name, KxAttrColorPath) == 0 || std::strcmp(name, KxAttrBlankPath) == 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Contexts and code maps

KxqrnREADctx::KxqrnREADctx(KxbinREADER& reader, KxdbMODEL* m, int32_t v)
    : in(reader), model(m), version(v), codeMap(KxQrnCodeMap(v))
{
    for (auto& p : positions)
        p.SetGrowStep(6);
}

// A code outside the map gives 0, the same as an empty slot, and does not fail the input; the
// caller decides what a 0 means.
int32_t KxqrnREADctx::MapCode(int32_t stored) const
{
    if (stored < 0 || stored >= static_cast<int32_t>(codeMap.size()))
        return 0;
    return codeMap[static_cast<size_t>(stored)];
}

// Makes file position i stand for ring position i in each bucket, which holds only while the
// table's rings are in the order the file's positions were taken from. Call it after the table is
// filled, since the ring lengths are taken now.
void KxqrnREADctx::SetIdentityPositions()
{
    for (int b = 0; b < kKxNameBuckets; ++b) {
        auto& p = positions[static_cast<size_t>(b)];
        // Emptying the map first lets a second call replace the old positions instead of appending
        // to them.
        p.SetCount(0);
        const int32_t n = model && model->NameTable() ? KxNameRingLength(*model->NameTable(), b) : 0;
        // Positions are 16-bit in the file, so entries past 32767 could not be referred to and are
        // not mapped.
        for (int32_t i = 0; i < n && i <= INT16_MAX; ++i)
            p.Append(static_cast<int16_t>(i));
    }
}

// The index is the code stored in the file and the value is the code used in memory. For version
// 100 a stored 14 gives 16 and 25 gives 27; for version 110 a stored 15 gives 16 and 25 gives 26.
// Versions above 110 map each code to itself. A 0 marks a stored code that has no class in that
// version.
std::vector<int32_t> KxQrnCodeMap(int32_t version)
{
    std::vector<int32_t> map(28, 0);
    for (int32_t c = 0; c <= 13; ++c)
        map[static_cast<size_t>(c)] = c;
    if (version <= 100) {
        map[14] = 16;
        map[15] = 17;
        for (int32_t c = 16; c <= 25; ++c)
            map[static_cast<size_t>(c)] = c + 2;
        map[26] = 0;
        map[27] = 0;
    } else if (version == 110) {
        map[14] = 14;
        map[15] = 16;
        for (int32_t c = 16; c <= 25; ++c)
            map[static_cast<size_t>(c)] = c + 1;
        map[26] = 27;
        map[27] = 0;
    } else {
        for (int32_t c = 14; c <= 27; ++c)
            map[static_cast<size_t>(c)] = c;
    }
    return map;
}

// ---------------------------------------------------------------------------
// Texts

bool KxQrnWriteText(KxqrnWRITEctx& ctx, std::u16string_view text)
{
    // The length counts 16-bit units, not bytes, and no terminator is written.
    ctx.out.WriteI32(static_cast<int32_t>(text.size()));
    ctx.out.WriteU16s(text.data(), text.size());
    return ctx.out.OkP();
}

// Up to version 90 a text is stored as single bytes, later as 16-bit units, so the count is
// checked against a different element size. A negative maxLength means no limit. The whole stored
// text is consumed before any cut, so the input stands at the next field either way.
bool KxQrnReadText(KxqrnREADctx& ctx, std::u16string& text, int32_t maxLength)
{
    KxbinREADER& in = ctx.in;
    const bool narrow = ctx.version <= 90;
    int32_t n = 0;
    if (!ReadSizedCount(in, n, narrow ? 1 : 2))
        return false;
    if (narrow) {
        std::string bytes(static_cast<size_t>(n), '\0');
        if (!in.ReadBytes(bytes.data(), bytes.size()))
            return false;
        std::vector<char16_t> wide(1024, u'\0');
        // The conversion gets no length, so a narrow text ends at its first zero byte even when
        // the stored count is larger.
        KxMbToWide(bytes.c_str(), wide.data(), static_cast<int>(wide.size()));
        text.assign(wide.data());
    } else {
        text.resize(static_cast<size_t>(n));
        if (!in.ReadU16s(text.data(), text.size()))
            return false;
    }
    // A text longer than its buffer keeps what fits.
    if (maxLength >= 0 && text.size() > static_cast<size_t>(maxLength))
        text.resize(static_cast<size_t>(maxLength));
    return true;
}

// ---------------------------------------------------------------------------
// Type codes

bool KxQrnWriteTypeCode(KxqrnWRITEctx& ctx, const KxdbENTITY* e)
{
    // A null entity is written as code 0 alone, which reads back as an empty slot.
    if (!e)
        return ctx.out.WriteI32(0);
    ctx.out.WriteI32(e->TypeCode());
    if (e->TypeCode() == KxdbTypeDimension)
        ctx.out.WriteI32(e->Subtype());
    return ctx.out.OkP();
}

bool KxQrnReadTypeCode(KxqrnREADctx& ctx, int32_t& code, int32_t& subtype)
{
    int32_t stored = 0;
    subtype = -1;
    code = 0;
    if (!ctx.in.ReadI32(stored))
        return false;
    code = ctx.MapCode(stored);
    // The test is on the mapped code, because the stored one may have another meaning in an older
    // version. For other classes no subtype is stored and it stays -1.
    if (code == KxdbTypeDimension && !ctx.in.ReadI32(subtype))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Entity references

bool KxQrnWriteEntRef(const KxdbENTITY* e, KxqrnWRITEctx& ctx)
{
    KxbinWRITER& out = ctx.out;
    const KxnameREF* ref = e ? e->NameRef() : nullptr;
    const int32_t pos = ref ? KxNameRingPosition(*ref) : -1;
    // A name of another model's table cannot be referred to in this model's file.
    const bool foreign = ref && ctx.model && ref->table != ctx.model->NameTable();
    if (!e)
        return out.WriteI32(kNullRef);
    // Both cases end up in the unnamed list, so an entity named only in another model's table is
    // also given a name in this one.
    if (!ref || foreign) {
        // An unnamed entity cannot be referred to: the writer names it and writes again.
        ctx.unnamed.push_back(e);
        // The null keeps the place of the reference so that the pass can go on and find further
        // unnamed entities. The false result says that this output does not stand for the model.
        out.WriteI32(kNullRef);
        return false;
    }
    if (pos < 0 || pos > INT16_MAX) {
        out.WriteI32(kNullRef);
        return false; // a ring longer than the file's positions reach
    }
    // A full reference takes 7 bytes: 4 for the number, 1 for the bucket and 2 for the position in
    // the bucket's ring. A null one takes 4.
    out.WriteI32(static_cast<int32_t>(ref->number));
    out.WriteU8(static_cast<uint8_t>(KxNameBucket(ref->entry->base)));
    out.WriteI16(static_cast<int16_t>(pos));
    return out.OkP();
}

// Null is returned both for a stored null and for a failure, so callers must ask the input whether
// it failed. The pointer comes back without a count taken here; a caller that keeps it must take
// its own.
KxdbENTITY* KxQrnReadEntRef(KxqrnREADctx& ctx)
{
    KxbinREADER& in = ctx.in;
    int32_t number = 0;
    if (!in.ReadI32(number) || number < 0)
        return nullptr;
    uint8_t bucket = 0;
    int16_t filePos = 0;
    if (!in.ReadU8(bucket) || !in.ReadI16(filePos))
        return nullptr;
    const KxnameTABLE* table = ctx.model ? ctx.model->NameTable() : nullptr;
    // The map is picked before the bucket is checked, so the mask holds the index to 127 at most.
    // The test below uses the unmasked bucket and refuses one that is out of range.
    const auto& map = ctx.positions[bucket & 0x7f];
    if (bucket >= kKxNameBuckets || filePos < 0 || filePos >= map.Count() || !table) {
        in.Fail();
        return nullptr;
    }
    const int32_t ringPos = map[filePos];
    // The mapped position is checked again against the table as it is now, since the map was
    // filled separately and may hold a place the ring does not have.
    if (ringPos < 0 || ringPos >= KxNameRingLength(*table, bucket)) {
        in.Fail();
        return nullptr;
    }
    const KxdbTXTelmt* elem = KxListNodeAt(table->Bucket(bucket).Head(), ringPos);
    // The special number for no number skips the range check. Any other number is an index: with
    // two numbered entities, 0 and 1 pass and 2 is refused.
    if (number != static_cast<int32_t>(kKxNoNameNumber) && number >= elem->numbered.Count()) {
        in.Fail(); // a number past the element's numbered entities
        return nullptr;
    }
    return KxNameEntityAt(*table, bucket, ringPos, number);
}

// ---------------------------------------------------------------------------
// Reference arrays and lists

bool KxQrnWriteRefArray(std::span<KxdbENTITY* const> items, int32_t capacity, int32_t growStep,
                        KxqrnWRITEctx& ctx)
{
    KxaryHEADER h;
    h.count = static_cast<int32_t>(items.size());
    // The stored capacity is never below the count: 8 items with a capacity of 6 are written as 8.
    h.capacity = std::max(capacity, h.count);
    h.growStep = growStep;
    h.notOwned = 0;
    KxWriteArrayHeader(ctx.out, h);
    bool ok = true;
    // The call stands before "&& ok" on purpose. The other way round, the first failure would skip
    // the remaining items, and their unnamed entities would not be collected.
    for (const KxdbENTITY* e : items)
        ok = KxQrnWriteEntRef(e, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxQrnWriteRefArray(const KxbasicARRAY<KxdbENTITY*>& array, KxqrnWRITEctx& ctx)
{
    return KxQrnWriteRefArray(array.Items(), array.Capacity(), array.GrowStep(), ctx);
}

namespace
{

// With counted set, the array holds a count on each entity it receives; without it, the array only
// points at them.
bool ReadRefArray(KxbasicARRAY<KxdbENTITY*>& array, KxqrnREADctx& ctx, bool counted)
{
    if (!array.ReadHeader(ctx.in, 4))
        return false;
    const int32_t n = array.Count();
    for (int32_t i = 0; i < n; ++i) {
        KxdbENTITY* e = KxQrnReadEntRef(ctx);
        // Asks the input rather than testing e, since a null item is valid and keeps its slot.
        if (ctx.in.FailedP()) {
            // Only the slots before i were filled. A failure at i = 2 gives back the counts of
            // slots 0 and 1, then leaves the array empty, so nothing is released twice later.
            for (int32_t k = 0; k < i; ++k) {
                if (counted)
                    KxRelease(array[k]);
                array[k] = nullptr;
            }
            array.SetCount(0);
            return false;
        }
        array[i] = e;
        if (counted)
            KxAddRef(e);
    }
    return true;
}

} // namespace

bool KxQrnReadRefArray(KxbasicARRAY<KxdbENTITY*>& array, KxqrnREADctx& ctx)
{
    return ReadRefArray(array, ctx, true);
}

// Entities in such an array must be kept alive by another owner, and the array's holder must not
// release them.
bool KxQrnReadRefArrayUncounted(KxbasicARRAY<KxdbENTITY*>& array, KxqrnREADctx& ctx)
{
    return ReadRefArray(array, ctx, false);
}

// Stores just the count and the references, without the capacity and grow step of an array header,
// so it must be read as a list and not as an array.
bool KxQrnWriteRefList(std::span<KxdbENTITY* const> items, KxqrnWRITEctx& ctx)
{
    ctx.out.WriteI32(static_cast<int32_t>(items.size()));
    bool ok = true;
    for (const KxdbENTITY* e : items)
        ok = KxQrnWriteEntRef(e, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxQrnWriteRefList(const std::vector<KxrPTR<KxdbTOPent>>& items, KxqrnWRITEctx& ctx)
{
    std::vector<KxdbENTITY*> plain;
    plain.reserve(items.size());
    for (const auto& e : items)
        plain.push_back(e.get());
    return KxQrnWriteRefList(std::span<KxdbENTITY* const>(plain), ctx);
}

bool KxQrnReadRefList(std::vector<KxdbENTITY*>& items, KxqrnREADctx& ctx)
{
    int32_t n = 0;
    // The element size is 4 because a null reference takes no more; checking with 7 could refuse a
    // valid list of nulls.
    if (!ReadSizedCount(ctx.in, n, 4))
        return false;
    std::vector<KxdbENTITY*> read;
    read.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        KxdbENTITY* e = KxQrnReadEntRef(ctx);
        if (ctx.in.FailedP())
            return false;
        read.push_back(e);
    }
    // Appended only once all references were read, so a failure leaves items as it was. Nulls are
    // kept, so the order and count match the file.
    items.insert(items.end(), read.begin(), read.end());
    return true;
}

bool KxQrnReadRefList(std::vector<KxrPTR<KxdbENTITY>>& items, KxqrnREADctx& ctx)
{
    std::vector<KxdbENTITY*> read;
    if (!KxQrnReadRefList(read, ctx))
        return false;
    items.reserve(items.size() + read.size());
    for (KxdbENTITY* e : read)
        items.emplace_back(e);
    return true;
}

// ---------------------------------------------------------------------------
// Attribute blocks

namespace
{

// Writes the kind, the count and then the values, in the order KxQrnReadGenericAttribute expects.
// The single kinds write one value whatever the count; kinds without a stored form end after the
// count.
void WriteGeneric(const Kxattri& a, KxbinWRITER& out)
{
    const KxattriVALUE& v = a.Value();
    out.WriteI32(a.Kind());
    out.WriteI32(v.count);
    const size_t n = v.count > 0 ? static_cast<size_t>(v.count) : 0;
    switch (a.Kind()) {
    case KxattriDouble:
        out.WriteF64(v.d);
        break;
    case KxattriInt:
        out.WriteI32(v.i);
        break;
    case KxattriDoubles:
        out.WriteF64s(v.dbls, n);
        break;
    case KxattriInts:
        for (size_t i = 0; i < n; ++i)
            out.WriteI32(v.ints[i]);
        break;
    default:
        break;
    }
}

} // namespace

bool KxQrnWriteAttributes(const KxattriLIST& list, KxqrnWRITEctx& ctx)
{
    KxbinWRITER& out = ctx.out;
    // Only the attributes the file holds a form for are written, and counted: an entry for one it
    // has none for would be read as nothing, so the model read back would write a shorter block.
    // (Files with such empty entries, a zero name length alone, are still read.)
    struct STORED {
        const Kxattri* attribute;
        const Kxcolor* color;
        const KxdrawPATHlst* paths;
    };
    // Collected first because the number of entries is written ahead of them. The pointers are
    // borrowed from the list, which must not change until the block is written.
    std::vector<STORED> stored;
    list.ForEach([&](const Kxattri& a) {
        const char* name = a.Name();
        // A colour or path attribute whose object is missing or of another class gives null here
        // and is left out of the block.
        const Kxcolor* color =
            name && std::strcmp(name, KxAttrColor) == 0 ? KxAttriObjectOf<const Kxcolor>(a) : nullptr;
        const KxdrawPATHlst* paths = PathNameP(name) ? KxAttriObjectOf<const KxdrawPATHlst>(a) : nullptr;
        if (name && (color || paths || GenericNameP(name, false)))
            stored.push_back({&a, color, paths});
    });
    out.WriteI32(static_cast<int32_t>(stored.size()));
    bool ok = true;
    for (const STORED& s : stored) {
        const char* name = s.attribute->Name();
        const int32_t len = static_cast<int32_t>(std::strlen(name));
        out.WriteI32(len);
        out.WriteBytes(name, static_cast<size_t>(len));
        if (s.color)
            ok = KxWriteColorRef(s.color, ctx) && ok;
        else if (s.paths)
            ok = KxQrnWritePathList(s.paths, ctx, name) && ok;
        else
            WriteGeneric(*s.attribute, out);
    }
    return ok && out.OkP();
}

bool KxQrnReadGenericAttribute(KxattriLIST& list, const char* name, KxqrnREADctx& ctx)
{
    KxbinREADER& in = ctx.in;
    int32_t kind = 0, count = 0;
    if (!in.ReadI32(kind) || !in.ReadI32(count))
        return false;
    // Up to version 150 a single kind may carry a count other than 1 and then holds an array. A
    // KxattriInt with count 3 is read as three integers, and one with count 0 as an empty array.
    if (ctx.version <= 150) {
        if (kind == KxattriDouble && count != 1)
            kind = KxattriDoubles;
        if (kind == KxattriInt && count != 1)
            kind = KxattriInts;
    }
    switch (kind) {
    case KxattriDouble: {
        double d = 0;
        if (!in.ReadF64(d))
            return false;
        KxattriVALUE v = KxattriVALUE::Double(d);
        // The file's count is put back on the value, so that writing the attribute again gives the
        // same count.
        v.count = count;
        KxAttriAdd(list, name, kind, v);
        return true;
    }
    case KxattriInt: {
        int32_t i = 0;
        if (!in.ReadI32(i))
            return false;
        KxattriVALUE v = KxattriVALUE::Int(i);
        v.count = count;
        KxAttriAdd(list, name, kind, v);
        return true;
    }
    case KxattriDoubles: {
        // Checked before the vector is sized, so a damaged count cannot ask for more memory than
        // the input could fill.
        if (count < 0 || !in.CanHoldP(count, 8)) {
            in.Fail();
            return false;
        }
        std::vector<double> d(static_cast<size_t>(count));
        if (!in.ReadF64s(d.data(), d.size()))
            return false;
        KxAttriAdd(list, name, kind, KxattriVALUE::Doubles(d.data(), count));
        return true;
    }
    case KxattriInts: {
        if (count < 0 || !in.CanHoldP(count, 4)) {
            in.Fail();
            return false;
        }
        std::vector<int32_t> v(static_cast<size_t>(count));
        for (auto& x : v)
            if (!in.ReadI32(x))
                return false;
        KxAttriAdd(list, name, kind, KxattriVALUE::Ints(v.data(), count));
        return true;
    }
    default:
        return true; // no value stored for other kinds
    }
}

// Attributes are added as they are read, so after a failure the list keeps those that came before
// it.
bool KxQrnReadAttributes(KxattriLIST& list, KxqrnREADctx& ctx)
{
    KxbinREADER& in = ctx.in;
    int32_t n = 0;
    // The smallest entry is a zero name length alone, hence 4 bytes.
    if (!ReadSizedCount(in, n, 4))
        return false;
    std::string name;
    for (int32_t i = 0; i < n; ++i) {
        int32_t len = 0;
        if (!in.ReadI32(len))
            return false;
        if (len == 0)
            continue;
        if (len < 0 || len > KxQrnAttrNameMax || !in.CanHoldP(len, 1)) {
            in.Fail();
            return false;
        }
        name.assign(static_cast<size_t>(len), '\0');
        if (!in.ReadBytes(name.data(), name.size()))
            return false;
        const char* nm = name.c_str();
        if (std::strcmp(nm, KxAttrColor) == 0) {
            Kxcolor* c = KxReadColorRef(ctx);
            // A null colour is accepted as long as the input has not failed, whereas a null path
            // list below always ends the reading.
            if (in.FailedP())
                return false;
            KxAttriAdd(list, KxAttrColor, KxattriObject, KxattriVALUE::Object(c));
        } else if (PathNameP(nm)) {
            KxdrawPATHlst* paths = KxQrnReadPathList(ctx, nm);
            if (!paths)
                return false;
            KxAttriAdd(list, nm, KxattriObject, KxattriVALUE::Object(paths));
        } else if (GenericNameP(nm, true)) {
            if (!KxQrnReadGenericAttribute(list, nm, ctx))
                return false;
        }
    }
    return true;
}
