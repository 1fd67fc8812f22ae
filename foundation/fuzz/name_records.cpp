// Fuzz target: names from files through the name table. Stored name records
// (a wide string and a number) are read one after another and registered the
// ways a reader does: by base and number, as a full name, or by base alone;
// a selector byte in front of each record also lets registrations go again.
// After every step each registered entity's full name reads back to it, and no
// two entities share a full name.
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxstr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char16_t* const kDefaultBases[] = {u"Curve", u"Surface", u"Face", u"Body", u"NoType", u"Point"};

// The table never looks inside an entity: distinct addresses stand in for them.
KxdbENTITY* Entity(std::size_t i)
{
    static char storage[4096];
    return reinterpret_cast<KxdbENTITY*>(storage + i % sizeof storage);
}

void Check(const KxnameTABLE& table, const std::vector<std::unique_ptr<KxnameREF>>& refs)
{
    std::map<std::u16string, std::size_t> seen;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (!refs[i])
            continue;
        const std::u16string name = refs[i]->FullName();
        if (table.Find(name) != Entity(i))
            std::abort(); // the name does not read back to its entity
        if (!seen.emplace(name, i).second)
            std::abort(); // two entities under one name
        if (!table.NameUsedP(name))
            std::abort();
        (void)refs[i]->NarrowName();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxnameTABLE table(kDefaultBases);
    std::vector<std::unique_ptr<KxnameREF>> refs;
    KxbinREADER in(data, size);
    uint8_t op = 0;
    while (refs.size() < 512 && in.Remaining() > 0 && in.ReadU8(op)) {
        KxnameREC rec;
        if (!rec.Read(in))
            break;
        const std::u16string base(rec.base.View());
        KxdbENTITY* entity = Entity(refs.size());
        std::unique_ptr<KxnameREF> ref;
        switch (op % 5) {
        case 0:
            // The stored base and number, or the base's next number when that name is taken.
            ref = table.AddNumbered(base, static_cast<uint32_t>(rec.number), entity);
            if (!ref)
                ref = table.AddName(base, entity);
            break;
        case 1:
            ref = table.AddFullName(base, entity);
            break;
        case 2:
            ref = table.AddName(base, entity);
            break;
        case 3: {
            Kxwstr unique{std::u16string_view(base)};
            table.MakeUniqueName(unique);
            ref = table.AddFullName(unique.View(), entity);
            break;
        }
        case 4:
            // Remove an earlier registration chosen by the number.
            if (!refs.empty()) {
                auto& victim = refs[static_cast<std::size_t>(rec.number) % refs.size()];
                if (victim) {
                    table.RemoveName(*victim);
                    victim.reset();
                }
            }
            break;
        }
        refs.push_back(std::move(ref));
        Check(table, refs);
    }
    for (auto& r : refs)
        if (r)
            table.RemoveName(*r);
    return 0;
}
