// The conversion of a parsed VRML scene (translators/vrml/KxvrmlMODEL.h) into model entities: every
// top-level grouping or geometry node that is named once, with assembly structure for shared nodes
// (or for every node when asked), in the model's unit.
#pragma once

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class KxvrmlMODEL;

// The scene's nodes as new top-level entities, added to out. A node that cannot be converted is
// left out with a warning naming the file and an item of the answer's check list.
KxioRESULT KxVrmlImport(const KxioCONTEXT& io, KxdbMODEL& model, KxvrmlMODEL& scene,
                        std::vector<KxrPTR<KxdbTOPent>>& out);
