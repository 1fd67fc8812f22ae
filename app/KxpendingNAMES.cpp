/*
 * Records names that cannot be given yet and applies them later by looking up each entity under
 * its temporary name.
 */
#include "app/KxpendingNAMES.h"

#include "foundation/KxnameTABLE.h"
#include "foundation/Kxstr.h"
#include "model/KxdbENTITY.h"

void KxAddPendingName(KxpendingNAMES& list, std::u16string_view wanted, std::u16string_view current)
{
    if (wanted.empty())
        return;
    list.records.push_back({std::u16string(wanted), std::u16string(current)});
}

void KxApplyPendingNames(const KxpendingNAMES& list, KxnameTABLE* table)
{
    if (!table)
        return;
    for (const KxpendingNAME& rec : list.records) {
        KxdbENTITY* entity = table->Find(rec.current);
        if (!entity)
            continue;
        // A copy is made unique, as MakeUniqueName changes its argument and the record is const.
        Kxwstr name(std::u16string_view(rec.wanted));
        table->MakeUniqueName(name);
        entity->SetName(table, name.c_str());
    }
}
