// The IGES reader as the file-type table calls it: reads the file into a context, reports the
// processing summary, and hands the entities on to the conversion into the model.
#pragma once

#include <string>

class KxdbMODEL;
class KxigesCONTEXT;

// Reads path into ctx (estimate, open, read, summary). False when the file cannot be opened or
// reading failed; ctx.incomplete tells a file that ended early.
bool KxIgesReadIntoContext(KxigesCONTEXT& ctx, const std::u16string& path);

// Enters the IGES reader into the file type table.
void KxRegisterIgesTranslator();

// Converts the independent curves of the file into model curves. The model holds no free curves
// in this build, so when the file has such curves this reports that none can be converted and
// returns false; a file without them gives true. Nothing is added to the model.
bool KxIgesCurvesToDb(KxigesCONTEXT& ctx, KxdbMODEL& model);
