// Conversion of the entities of an IGES context into model entities: the driver, the naming
// rule every conversion follows, and the loop chaining the boundary conversions share.
#pragma once

#include <string>
#include <vector>

#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
class KxdbLOOP;
class KxgeomBSPLcrv;
class KxigesCONTEXT;
class KxnameTABLE;
struct KxpendingNAMES;

// Converts the context's entities into the model; returns the top-level entities made, in the
// order made. Prints the processing summary (or writes "iges.log") when reports are asked for.
std::vector<KxrPTR<KxdbTOPent>> KxIgesToDb(KxdbMODEL& model, KxigesCONTEXT& ctx, KxpendingNAMES& names);

// The growth step of a layer or stored view the import makes: a sixth of the context's entity
// count, within 10 .. 1000.
int KxIgesGrowStep(const KxigesCONTEXT* ctx);

// The name a new entity is to be made under: the wanted name, or empty (the model's default
// name) when wanted is empty or already in use; KxIgesNoteName then records the pair for the
// pending-name list once the entity exists.
std::u16string KxIgesFreeName(const KxdbMODEL& model, const std::u16string& wanted);
// Adds (wanted, given) to the pending names when the entity did not get the wanted name.
void KxIgesNoteName(KxpendingNAMES& names, const std::u16string& wanted, const KxdbTOPent& made);

// Copies of the curves in three dimensions, for the edges of a new loop (the loop builder keeps
// the curves it is given; the reader's objects stay as they are). Null entries stay null.
std::vector<KxrPTR<KxgeomBSPLcrv>> KxIgesEdgeCurves(const std::vector<KxrPTR<KxgeomBSPLcrv>>& curves);
