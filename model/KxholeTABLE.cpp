#include "model/KxholeTABLE.h"

#include "foundation/KxnameTABLE.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"

namespace
{

// int32 n = characters including the terminator (0 for an empty text), then n UTF-16 units.
void WriteTerminatedText(KxqrnWRITEctx& ctx, std::u16string_view text)
{
    if (text.empty()) {
        ctx.out.WriteI32(0);
        return;
    }
    ctx.out.WriteI32(int32_t(text.size() + 1));
    ctx.out.WriteU16s(text.data(), text.size());
    ctx.out.WriteU16(0);
}

// The length is checked against the data that remains and the limit before anything is read; the
// text ends at its first terminator.
bool ReadTerminatedText(KxqrnREADctx& ctx, std::u16string& text)
{
    text.clear();
    int32_t n = 0;
    if (!ctx.in.ReadI32(n))
        return false;
    if (n == 0)
        return true;
    if (n < 0 || n > KxholeTABLE::kNameMax + 1 || !ctx.in.CanHoldP(n, 2)) {
        ctx.in.Fail();
        return false;
    }
    std::u16string units(size_t(n), u'\0');
    if (!ctx.in.ReadU16s(units.data(), units.size()))
        return false;
    const size_t end = units.find(u'\0');
    text = units.substr(0, end);
    return true;
}

} // namespace

KxdbFACE* KxholeINFO::FindFace(const KxnameTABLE& names) const
{
    if (faceNumber < 0)
        return nullptr;
    KxdbENTITY* e = names.FindByNumber(faceName, uint32_t(faceNumber));
    if (!e || e->TypeCode() != KxdbTypeFace)
        return nullptr;
    return dynamic_cast<KxdbFACE*>(e);
}

bool KxholeINFO::Write(KxqrnWRITEctx& ctx) const
{
    WriteTerminatedText(ctx, faceName);
    ctx.out.WriteI32(faceNumber);
    ctx.out.WriteI32(id);
    ctx.out.WriteU8(flip);
    return ctx.out.OkP();
}

bool KxholeINFO::Read(KxqrnREADctx& ctx)
{
    return ReadTerminatedText(ctx, faceName) && ctx.in.ReadI32(faceNumber) && ctx.in.ReadI32(id) &&
           ctx.in.ReadU8(flip);
}

bool KxholeTABLE::Write(KxqrnWRITEctx& ctx) const
{
    const int32_t count = int32_t(records.size());
    ctx.out.WriteI32(count);
    ctx.out.WriteI32(count);
    ctx.out.WriteI32(kGrowStep);
    ctx.out.WriteU8(0);
    bool ok = true;
    for (const KxholeINFO& r : records)
        ok = r.Write(ctx) && ok;
    WriteTerminatedText(ctx, name);
    ok = KxQrnWriteEntRef(owner, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxholeTABLE::Read(KxqrnREADctx& ctx, KxdbBODY* reader)
{
    records.clear();
    int32_t capacity = 0, count = 0, step = 0;
    uint8_t notOwned = 0;
    if (!ctx.in.ReadI32(capacity) || !ctx.in.ReadI32(count) || !ctx.in.ReadI32(step) ||
        !ctx.in.ReadU8(notOwned))
        return false;
    // The capacity only says how much room the writer had; it is never allocated from. A count
    // above it, or one the data cannot hold, refuses the table.
    if (capacity < 0 || count < 0 || count > capacity || !ctx.in.CanHoldP(count, kMinRecordBytes)) {
        ctx.in.Fail();
        return false;
    }
    records.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        KxholeINFO r;
        if (!r.Read(ctx))
            return false;
        records.push_back(std::move(r));
    }
    if (!ReadTerminatedText(ctx, name))
        return false;
    KxdbBODY* stored = nullptr;
    if (!KxQrnReadRefAs(ctx, stored))
        return false;
    if (stored && stored != reader) {
        ctx.in.Fail(); // a table is never another body's
        return false;
    }
    owner = reader;
    return true;
}

KxholeTABLE* KxFindHoleTable(const KxdbBODY& body, std::u16string_view name)
{
    for (const KxrPTR<KxholeTABLE>& t : body.holeTables)
        if (t->NameIsP(name))
            return t.get();
    return nullptr;
}
