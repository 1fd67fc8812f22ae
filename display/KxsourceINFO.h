// Where an entity came from in the file it was read from, as a message line.
#pragma once

class KxdbENTITY;
class KxmsgSTREAM;

// Writes "<label> <source text>" and ends the line: where the entity came from.
void KxPutSourceInfo(KxmsgSTREAM& out, const KxdbENTITY* entity);
