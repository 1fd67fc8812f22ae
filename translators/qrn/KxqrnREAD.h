// The native archive (".qrn") read entry: the model database's file format read into the current
// model, with the messages of the application.
#pragma once

#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;

// Reads the archive into the model (the current model). Failed, with the reason on the message
// stream, when it cannot be read.
KxioRESULT KxQrnReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result);
