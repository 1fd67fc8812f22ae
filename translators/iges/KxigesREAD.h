// The IGES reader as the file-type table calls it: reads the file into a context and converts its
// entities into the model (KxIgesToDb), which reports the processing summary.
#pragma once

#include <string>

class KxdbMODEL;
class KxigesCONTEXT;

// Reads path into ctx (estimate, open, read, summary). False when the file cannot be opened or
// reading failed; ctx.incomplete tells a file that ended early.
bool KxIgesReadIntoContext(KxigesCONTEXT& ctx, const std::u16string& path);
