// Where an entity came from in the file it was read from, as a message line.
#pragma once

class KxdbENTITY;
class KxmsgSTREAM;

#include <string>

// Writes "<label> <source text>" and ends the line: where the entity came from.
void KxPutSourceInfo(KxmsgSTREAM& out, const KxdbENTITY* entity);
// The same text without the line: the place a check item names ("Face131 はSTEPエンティティ #8217から").
std::u16string KxSourcePlace(const KxdbENTITY* entity);
