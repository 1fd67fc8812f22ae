// Pending names: entity names from a file that a reader can only give once the new entities are
// in the model, where the name may already be taken. The reader records the wanted name with the
// name it gave the entity meanwhile; after conversion the list renames each entity that still
// carries its temporary name to a unique form of the wanted one.
#pragma once

#include "foundation/KxnameTABLE.h"
#include "foundation/KxrCOUNT.h"

#include <string>
#include <string_view>
#include <vector>

class KxnameTABLE;

struct KxpendingNAME {
    std::u16string wanted;  // the name in the file
    std::u16string current; // the name the reader gave the entity
};

struct KxpendingNAMES {
    explicit KxpendingNAMES(int growStep = 50)
    {
        records.reserve(static_cast<std::size_t>(growStep > 0 ? growStep : 1));
    }
    std::vector<KxpendingNAME> records;
};

// Appends a record; an empty wanted name is ignored.
void KxAddPendingName(KxpendingNAMES& list, std::u16string_view wanted, std::u16string_view current);

// A new entity made by make(name) and given the wanted name: a name the table already holds is
// given later (make gets no name and a record is appended), as is none when wanted is empty.
template <class T, class Make>
KxrPTR<T> KxMakeNamed(KxnameTABLE* table, KxpendingNAMES& list, const std::u16string& wanted, Make make)
{
    const bool taken = !wanted.empty() && table && table->NameUsedP(wanted);
    KxrPTR<T> e(make(taken || wanted.empty() ? nullptr : wanted.c_str()));
    if (taken)
        KxAddPendingName(list, wanted, e->FullName());
    return e;
}

// Renames, in record order, every entity registered under a record's current name to the wanted
// name made unique ("_" unless it ends with one, then the next free number of that base).
// Records whose current name is no longer registered are skipped.
void KxApplyPendingNames(const KxpendingNAMES& list, KxnameTABLE* table);
