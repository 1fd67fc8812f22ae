// The native archive (".qrn"): its reader and writer over the model database's file format, with
// the messages and the temporary-file writing of the application.
#pragma once

#include <string>

class KxdbMODEL;
struct KxreadRESULT;

// Reads the archive into the model (the current model). False, with the reason on the message
// stream, when it cannot be read.
bool KxQrnReadFile(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result);
// Writes the model as an archive through a temporary file. False when it could not be written.
bool KxQrnWriteFile(KxdbMODEL& model, const std::u16string& path);
// Whether the archive file holds exactly what writing the model to it would write now (false when
// it cannot be read or the model cannot be written).
bool KxQrnArchiveMatchesP(KxdbMODEL& model, const std::u16string& path);
