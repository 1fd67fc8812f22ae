/*
 * Reads and writes the records of three drawing entities: a text with its entries, a leader with
 * its points, and a label that refers to one text and a list of leaders. Decode takes the common
 * header first, then the entity's own fields in a fixed order, and keeps what is left in tail;
 * Encode must follow the same order. Counts are checked against the room left in the record before
 * a container is sized by them. Entity pointers are read as indexes, and Pointers later offers
 * their slots to a callback.
 */
#include "kernel/KxacisLABEL.h"

#include "kernel/KxacisIO.h"

#include <limits>

namespace
{

// Tokens a placement takes, and the least an entry or a point takes: a count above what is
// left of the record cannot be true.
constexpr uint64_t kPlacementTokens = 16;
// Character count, two box sizes, font, slant, rotation, mirror, vertical flag and three start
// coordinates make 11; the string is not counted because an entry without characters has none.
constexpr uint64_t kEntryTokens = 11;
constexpr uint64_t kPointTokens = 3;

// The three numbers of t, the scale and the three flags make 7, which leaves 9 of the 16 tokens
// for m. A field added here must also go into WritePlacement and kPlacementTokens.
void ReadPlacement(KxacisCURSOR& in, KxacisPLACEMENT& p)
{
    for (double& x : p.m)
        x = in.Real();
    in.Vec(p.t);
    p.scale = in.Real();
    p.rotate = in.Logical("no_rotate", "rotate");
    p.reflect = in.Logical("no_reflect", "reflect");
    p.shear = in.Logical("no_shear", "shear");
}

void WritePlacement(KxacisOUT& out, const KxacisPLACEMENT& p)
{
    for (double x : p.m)
        out.Real(x);
    out.Vec(p.t);
    out.Real(p.scale);
    out.Logical(p.rotate, "no_rotate", "rotate");
    out.Logical(p.reflect, "no_reflect", "reflect");
    out.Logical(p.shear, "no_shear", "shear");
}

// A count read from the record: not negative and at most what the rest of the record can hold
// at per tokens an item (beside reserve tokens that must follow the items).
size_t ReadCount(KxacisCURSOR& in, uint64_t per, uint64_t reserve, const char* what)
{
    const int64_t n = in.Int();
    const uint64_t left = in.Left();
    // The reserve is tested first because the unsigned subtraction would wrap otherwise. With 40
    // tokens left, 16 reserved and 3 an item, (40 - 16) / 3 allows 8 items.
    if (n < 0 || left < reserve || static_cast<uint64_t>(n) > (left - reserve) / per)
        throw KxacisDECODE(std::string("the ") + what + " count exceeds the record");
    return static_cast<size_t>(n);
}

int32_t Int32(KxacisCURSOR& in)
{
    const int64_t v = in.Int();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw KxacisDECODE("an integer out of range");
    return static_cast<int32_t>(v);
}

} // namespace

// ---------------------------------------------------------------- Kx_LABEL

void KxacisTEXT::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    reserved = Int32(in);
    ReadPlacement(in, placement);
    const size_t n = ReadCount(in, kEntryTokens, 0, "text entry");
    entries.clear();
    entries.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        KxacisTEXTentry e;
        const int64_t chars = in.Int();
        if (chars < 0 || static_cast<uint64_t>(chars) > std::numeric_limits<uint32_t>::max())
            throw KxacisDECODE("a text's character count is out of range");
        e.boxWidth = in.Real();
        e.boxHeight = in.Real();
        e.font = Int32(in);
        e.slant = in.Real();
        e.rotation = in.Real();
        e.mirror = Int32(in);
        e.vertical = in.Int() == 1;
        in.Vec(e.start);
        // A count of zero has no string token after it, and Encode likewise writes none; asking
        // for one would run into the next entry.
        if (chars > 0) {
            e.text = in.Str();
            if (e.text.size() != static_cast<uint64_t>(chars))
                throw KxacisDECODE("a text's character count does not match its string");
        }
        entries.push_back(std::move(e));
    }
    tail = in.Rest();
}

void KxacisTEXT::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Int(reserved);
    WritePlacement(out, placement);
    out.Int(static_cast<int64_t>(entries.size()));
    for (const KxacisTEXTentry& e : entries) {
        out.Int(static_cast<int64_t>(e.text.size()));
        out.Real(e.boxWidth);
        out.Real(e.boxHeight);
        out.Int(e.font);
        out.Real(e.slant);
        out.Real(e.rotation);
        out.Int(e.mirror);
        out.Int(e.vertical ? 1 : 0);
        out.Vec(e.start);
        if (!e.text.empty())
            out.Str(e.text);
    }
    out.Tokens(tail);
}

void KxacisTEXT::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
}

// ---------------------------------------------------------------- Kx_LEADER

void KxacisLEADER::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    arrowKind = Int32(in);
    arrowHeight = in.Real();
    arrowWidth = in.Real();
    in.Vec(head);
    // The placement must still follow the points, so its 16 tokens are not open to them.
    const size_t n = ReadCount(in, kPointTokens, kPlacementTokens, "point");
    points.assign(n, KxacisVEC{});
    for (KxacisVEC& p : points)
        in.Vec(p);
    ReadPlacement(in, placement);
    tail = in.Rest();
}

void KxacisLEADER::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Int(arrowKind);
    out.Real(arrowHeight);
    out.Real(arrowWidth);
    out.Vec(head);
    out.Int(static_cast<int64_t>(points.size()));
    for (const KxacisVEC& p : points)
        out.Vec(p);
    WritePlacement(out, placement);
    out.Tokens(tail);
}

void KxacisLEADER::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
}

// ---------------------------------------------------------------- Kx_GENLABEL

void KxacisGENLABEL::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    // The index is kept in in.ptrs, so the result can be ignored; text stays null until a callback
    // given to Pointers sets it.
    in.Ptr();
    text = nullptr;
    const size_t n = ReadCount(in, 1, kPlacementTokens, "leader");
    leaders.assign(n, nullptr);
    for (size_t i = 0; i < n; ++i)
        in.Ptr();
    ReadPlacement(in, placement);
    tail = in.Rest();
}

void KxacisGENLABEL::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Ptr(text);
    out.Int(static_cast<int64_t>(leaders.size()));
    for (const KxacisENTITY* l : leaders)
        out.Ptr(l);
    WritePlacement(out, placement);
    out.Tokens(tail);
}

void KxacisGENLABEL::Pointers(const KxacisPTRfn& f)
{
    // The order matches Decode, with the text before the leaders, so a callback that walks the
    // cursor's ptrs alongside meets the right index for each slot.
    HeaderPointers(f);
    f(text, kKxacisLabelType);
    for (KxacisENTITY*& l : leaders)
        f(l, kKxacisLeaderType);
}

// ---------------------------------------------------------------- registration

void KxAcisRegisterDrawingTypes()
{
    // The factories return an object with no record read yet; its Decode fills it afterwards.
    KxAcisRegisterType(kKxacisLabelType,
                       []() -> std::unique_ptr<KxacisENTITY> { return std::make_unique<KxacisTEXT>(); });
    KxAcisRegisterType(kKxacisGenLabelType,
                       []() -> std::unique_ptr<KxacisENTITY> { return std::make_unique<KxacisGENLABEL>(); });
    KxAcisRegisterType(kKxacisLeaderType,
                       []() -> std::unique_ptr<KxacisENTITY> { return std::make_unique<KxacisLEADER>(); });
}
