/*
 * Registers, releases and looks up entity names in a name table, and reads the parts of a name
 * from its reference. Those three operations hold a KxnameACCESS on the table while they work.
 * Bucket, ring position and number together address a named entity: KxNameRingPosition finds the
 * position from a reference, and KxNameEntityAt leads from the three back to the entity.
 */
#include "model/KxnameLINK.h"

#include "foundation/KxnameTABLE.h"

std::unique_ptr<KxnameREF> KxNameRegister(KxnameTABLE& table, const char16_t* fullName, KxdbENTITY* e,
                                          bool split)
{
    if (!fullName)
        return nullptr;
    std::u16string_view text(fullName);
    const KxnameACCESS access(table);
    return split ? access.Into().AddFullName(text, e) : access.Into().AddName(text, e);
}

void KxNameRelease(std::unique_ptr<KxnameREF>& ref)
{
    if (!ref)
        return;
    // A reference without a table is just freed. Otherwise its name is removed first, because
    // RemoveName still needs the object.
    if (ref->table) {
        const KxnameACCESS access(*ref->table);
        ref->table->RemoveName(*ref);
    }
    ref.reset();
}

std::u16string KxNameFullText(const KxnameREF& ref)
{
    return ref.FullName();
}

std::u16string KxNameBaseText(const KxnameREF& ref)
{
    return ref.entry ? ref.entry->base : std::u16string();
}

int32_t KxNameNumber(const KxnameREF& ref)
{
    return static_cast<int32_t>(ref.number);
}

bool KxNameDefaultP(const KxnameREF& ref)
{
    return ref.PermanentBaseP();
}

KxnameTABLE* KxNameTableOf(const KxnameREF& ref)
{
    return ref.table;
}

KxdbENTITY* KxNameLookup(KxnameTABLE& table, const char16_t* fullName)
{
    if (!fullName)
        return nullptr;
    const KxnameACCESS access(table);
    return table.Find(fullName);
}

int32_t KxNameBucket(std::u16string_view base)
{
    return KxNameHash(base);
}

// The bucket is found by hashing the base name again; -1 means that the reference has no table or
// no entry.
int32_t KxNameRingPosition(const KxnameREF& ref)
{
    if (!ref.table || !ref.entry)
        return -1;
    return KxBucketPosition(ref.table->Bucket(KxNameHash(ref.entry->base)), ref.entry);
}

int32_t KxNameRingLength(const KxnameTABLE& table, int32_t bucket)
{
    if (bucket < 0 || bucket >= kKxNameBuckets)
        return 0;
    return table.Bucket(bucket).Length();
}

KxdbENTITY* KxNameEntityAt(const KxnameTABLE& table, int32_t bucket, int32_t position, int32_t number)
{
    if (bucket < 0 || bucket >= kKxNameBuckets || position < 0)
        return nullptr;
    const auto& ring = table.Bucket(bucket);
    if (position >= ring.Length())
        return nullptr;
    const KxdbTXTelmt* e = KxListNodeAt(ring.Head(), position);
    if (!e)
        return nullptr;
    // This number selects the entity held without a number, so it is tested before the range check
    // on the numbered ones.
    if (number == static_cast<int32_t>(kKxNoNameNumber))
        return e->single;
    if (number < 0 || number >= e->numbered.Count())
        return nullptr;
    return e->numbered[number];
}
