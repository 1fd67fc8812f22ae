// The native archive (".qrn") writer: the model in the model database's file format, through a
// temporary file renamed over the target only when all is written.
#pragma once

#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;

// Writes the model as an archive through a temporary file. Failed when it could not be written.
KxioRESULT KxQrnWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path);
// Whether the archive file holds exactly what writing the model to it would write now (false when
// it cannot be read or the model cannot be written).
bool KxQrnArchiveMatchesP(KxdbMODEL& model, const std::u16string& path);
