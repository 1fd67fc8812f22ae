#include "interaction/KxoperREGISTRY.h"

#include "app/KxformatDESC.h"
#include "interaction/KxwFILE.h"

#include <map>
#include <utility>

namespace
{

struct Slot {
    std::function<std::unique_ptr<Kxoper>(int32_t)> make;
    bool repeat = true;
};

void Put(std::map<int32_t, Slot>& table, std::span<const KxoperENTRY> entries, bool repeat)
{
    for (const KxoperENTRY& e : entries)
        if (e.make)
            table[e.opId] = {[make = e.make, arg = e.arg](int32_t id) { return make(id, arg); }, repeat};
}

void PutInteraction(std::map<int32_t, Slot>& table)
{
    Put(table, KxInteractionOperEntries(), true);
    Put(table, KxInteractionMenuOnlyEntries(), false);
}

struct KxOperRegistry {
    static std::map<int32_t, Slot>& Get()
    {
        static std::map<int32_t, Slot> table = [] {
            std::map<int32_t, Slot> t;
            PutInteraction(t);
            return t;
        }();
        return table;
    }
};

const Slot* Find(int32_t id)
{
    const auto& table = KxOperRegistry::Get();
    const auto it = table.find(id);
    return it != table.end() ? &it->second : nullptr;
}

} // namespace

void KxRegisterOpers(std::span<const KxoperENTRY> entries, bool repeat)
{
    Put(KxOperRegistry::Get(), entries, repeat);
}

void KxRegisterOper(int32_t opId, std::function<std::unique_ptr<Kxoper>(int32_t)> make)
{
    if (make)
        KxOperRegistry::Get()[opId] = {std::move(make), true};
}

bool KxOperRegisteredP(int32_t opId)
{
    return Find(opId) != nullptr;
}

std::vector<int32_t> KxRegisteredOperIds()
{
    std::vector<int32_t> ids;
    for (const auto& [id, slot] : KxOperRegistry::Get())
        if (slot.repeat)
            ids.push_back(id);
    return ids;
}

void KxInstallInteractionOpers()
{
    PutInteraction(KxOperRegistry::Get());
}

namespace
{

// An export operation that a format brings in its descriptor and the table does not name.
std::unique_ptr<Kxoper> FormatExport(int32_t id)
{
    return KxFindExport(id) ? std::make_unique<KxwFILE>(id) : nullptr;
}

} // namespace

std::unique_ptr<Kxoper> KxCreateOperByID(int32_t id)
{
    const Slot* slot = Find(id);
    if (!slot)
        return FormatExport(id);
    return slot->repeat ? slot->make(id) : nullptr;
}

std::unique_ptr<Kxoper> KxMakeMenuOper(int32_t id)
{
    const Slot* slot = Find(id);
    return slot ? slot->make(id) : FormatExport(id);
}

bool KxStartOperByID(int32_t id)
{
    std::unique_ptr<Kxoper> op = KxMakeMenuOper(id);
    if (!op)
        return false;
    KxoperMANAGER::theManager().Start(std::move(op));
    return true;
}
