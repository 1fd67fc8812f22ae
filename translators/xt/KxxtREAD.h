// The Parasolid XT read entry as the format's descriptor calls it: the file is read into a node
// model (translators/xt/KxxtMODEL.h: every record up to the terminator, references resolved), the
// node model is converted into model entities (translators/xt/KxxtIMPORT.h), the processing summary
// is written, and the merge that follows takes the new entities into the model.
#pragma once

#include "app/KxfileTYPES.h"

#include <string>

class KxdbMODEL;
struct KxpendingNAMES;

// Reads the file at path into result.newEnts. Reading and conversion end a progress phase each.
// The answer is Failed when the file could not be read, nothing converted when it held no face
// and gave nothing, and carries the check list of what the conversion left out. Names the model
// already uses go to names (when given) for the import's final renaming.
KxioRESULT KxXtReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        KxreadRESULT& result, KxpendingNAMES* names = nullptr);
