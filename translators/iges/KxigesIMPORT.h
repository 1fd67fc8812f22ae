// Conversion of the entities of an IGES context into model entities: the driver, the naming
// rule every conversion follows, and the loop chaining the boundary conversions share.
#pragma once

#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
class KxdbLOOP;
class KxgeomBSPLcrv;
class KxigesMODEL;
class KxnameTABLE;
struct KxpendingNAMES;

// Converts the file model's entities into the model; appends the top-level entities made to out,
// in the order made. Prints the processing summary (or writes "iges.log") when reports are asked
// for. Cut short when a file that the file names was refused or could not be read.
KxioRESULT KxIgesImport(const KxioCONTEXT& io, KxdbMODEL& model, KxigesMODEL& ctx, KxpendingNAMES& names,
                        std::vector<KxrPTR<KxdbTOPent>>& out);

// The growth step of a layer or stored view the import makes: a sixth of the context's entity
// count, within 10 .. 1000.
int KxIgesGrowStep(const KxigesMODEL* ctx);

// The name a new entity is to be made under: the wanted name, or empty (the model's default
// name) when wanted is empty or already in use; KxIgesNoteName then records the pair for the
// pending-name list once the entity exists.
std::u16string KxIgesFreeName(const KxdbMODEL& model, const std::u16string& wanted);
// Adds (wanted, given) to the pending names when the entity did not get the wanted name.
void KxIgesNoteName(KxpendingNAMES& names, const std::u16string& wanted, const KxdbTOPent& made);

// Copies of the curves in three dimensions, for the edges of a new loop (the loop builder keeps
// the curves it is given; the reader's objects stay as they are). Null entries stay null.
std::vector<KxrPTR<KxgeomBSPLcrv>> KxIgesEdgeCurves(const std::vector<KxrPTR<KxgeomBSPLcrv>>& curves);
