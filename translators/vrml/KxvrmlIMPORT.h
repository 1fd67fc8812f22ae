// The conversion of a parsed VRML scene (translators/vrml/KxvrmlMODEL.h) into model entities: every
// top-level grouping or geometry node that is named once, with assembly structure for shared nodes
// (or for every node when asked), in the model's unit.
#pragma once

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

#include <filesystem>
#include <vector>

class KxdbENTITY;
class KxdbMODEL;
class KxdbTOPent;
class KxvrmlMODEL;
struct KxvrmlINLINES;

// The scene's nodes as new top-level entities, added to out. A node that cannot be converted is
// left out with a warning naming the file and an item of the answer's check list.
KxioRESULT KxVrmlImport(const KxioCONTEXT& io, KxdbMODEL& model, KxvrmlMODEL& scene,
                        std::vector<KxrPTR<KxdbTOPent>>& out);

// One placement of the inlined scene of file (parsed already), added to out: the first placement
// of a file takes the entities converted from it, every later one an occurrence of one group
// converted once for all of them, so that nested files placed many times cost what their files
// hold and not what their placements multiply to. What the conversions pass over goes to checks
// (when given).
void KxVrmlPlaceInline(const KxioCONTEXT& io, KxdbMODEL& model, KxvrmlMODEL& scene, KxvrmlINLINES& inlines,
                       const std::filesystem::path& file, KxioRESULT* checks,
                       std::vector<KxrPTR<KxdbENTITY>>& out);
