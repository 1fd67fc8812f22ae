// The STEP import as the file-type table dispatches it: the file is read into a reading model
// (header, instances, link pass), its instances are converted into model entities, and the
// summary lines and the entity processing summary are written.
#pragma once

#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxstepMODEL;
struct KxreadRESULT;
struct KxpendingNAMES;

// Reads one STEP file into model (the reading model is built, converted and freed); the new
// top-level entities go to result. The answer takes the check list of result.io (which keeps the
// status only); failed when the file cannot be read, nothing converted when it gave nothing.
KxioRESULT KxStepReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result, KxpendingNAMES* names = nullptr);

// Reads a STEP file into a reading model only (no conversion); failed when the file cannot be
// opened or parsing failed. The model holds whatever was read either way.
KxioRESULT KxStepReadModel(const KxioCONTEXT& io, KxstepMODEL& reading, const std::u16string& path);
