// The STEP import as the file-type table dispatches it: the file is read into a reading model
// (header, instances, link pass) and its entity processing summary is written. Converting the
// instances into model entities is not part of this build: after reading, the import says so and
// fails, so that no run reports success without the model data.
#pragma once

#include <string>

class KxdbMODEL;
class KxstepMODEL;
struct KxreadRESULT;

// Reads one STEP file into model (the reading model is built, summarised and freed). False when
// the file cannot be read, and while the conversion into model entities is not available.
bool KxStepImportFile(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result);

// Reads a STEP file into a reading model only (no conversion); false when the file cannot be
// opened or parsing failed. The model holds whatever was read either way.
bool KxStepReadFile(KxstepMODEL& reading, const std::u16string& path);

// Enters the STEP reader into the file type table.
void KxRegisterStepTranslator();
