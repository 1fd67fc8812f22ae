// The translators built into the program. Each translator provides a registration function
// that enters its reader, writer or list reader into the file type table
// (KxRegisterFileReader, KxRegisterFileWriter, KxRegisterListReader in app/KxfileTYPES.h) and
// adds its call here; the dispatchers need no change.
#include "app/KxfileTYPES.h"

void KxRegisterTranslators() {}
