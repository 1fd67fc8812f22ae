// How the model database uses the entity name table: registration of names,
// their texts, and the bucket / ring positions through which native files
// refer to named entities.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KxnameTABLE;
struct KxnameREF;
class KxdbENTITY;

// Registers a name for an entity: with split, a full name whose trailing
// number is split off; without, a base that takes its next free number. Null
// when the table refuses it. The caller owns the reference until released.
std::unique_ptr<KxnameREF> KxNameRegister(KxnameTABLE& table, const char16_t* name, KxdbENTITY* e,
                                          bool split);
// Removes the name from its table and frees the reference.
void KxNameRelease(std::unique_ptr<KxnameREF>& ref);
std::u16string KxNameFullText(const KxnameREF& ref);
std::u16string KxNameBaseText(const KxnameREF& ref);
int32_t KxNameNumber(const KxnameREF& ref);
bool KxNameDefaultP(const KxnameREF& ref);
KxnameTABLE* KxNameTableOf(const KxnameREF& ref);
KxdbENTITY* KxNameLookup(KxnameTABLE& table, const char16_t* fullName);

// Bucket (0-127) of a base text, as the file format fixes it.
int32_t KxNameBucket(std::u16string_view base);
// Position of the reference's element in its bucket ring (0 = head), -1 when absent.
int32_t KxNameRingPosition(const KxnameREF& ref);
// Number of elements in a bucket ring.
int32_t KxNameRingLength(const KxnameTABLE& table, int32_t bucket);
// The entity of the element at a ring position: its single entity for number
// 49999, else its numbered entity at that index; null when there is none.
KxdbENTITY* KxNameEntityAt(const KxnameTABLE& table, int32_t bucket, int32_t position, int32_t number);
