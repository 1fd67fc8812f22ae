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

// The name a new entity is to be made under: the wanted name, or empty (the model's default
// name) when wanted is empty or already in use; KxIgesNoteName then records the pair for the
// pending-name list once the entity exists.
std::u16string KxIgesFreeName(const KxdbMODEL& model, const std::u16string& wanted);
// Adds (wanted, given) to the pending names when the entity did not get the wanted name.
void KxIgesNoteName(KxpendingNAMES& names, const std::u16string& wanted, const KxdbTOPent& made);

// A loop chained from model-space curves end to end (each used in the direction the chain
// needs; copies go on the edges): new vertices at the joints, one edge and one use per curve,
// names[i] the name of edge i when present. One curve gives a loop of one closed edge. gap is
// the largest distance between ends joined. Null when no curve with extent is left. pcurves,
// when given with one per curve, go (copied, turned with the use) onto the edge uses.
KxrPTR<KxdbLOOP> KxIgesChainLoop(const std::vector<KxrPTR<KxgeomBSPLcrv>>& curves,
                                 const std::vector<std::u16string>& names, const char16_t* loopName,
                                 KxnameTABLE* table, double& gap,
                                 const std::vector<KxrPTR<KxgeomBSPLcrv>>* pcurves = nullptr);
