// The IGES file writer: the start, global, directory, parameter and terminate sections of a
// writing context's entities (KxIgesWriteFile). Every record is 80 columns and CR LF (82 bytes);
// the directory section is written last into room left for it by a seek, so the file is
// written in one pass over the entities.
#pragma once

#include <iosfwd>

class KxigesCONTEXT;

// Writes the context as a whole file: 0 written, 1 the stream failed, 5 the file limit of
// 9,999,999 records was exceeded ("ファイル・リミットを超えました"; the context's error flag
// is set for 1 and 5).
int KxIgesWriteFile(KxigesCONTEXT& ctx, std::ostream& out);
// The start-section text of a file this program writes.
void KxIgesStartBanner(KxigesCONTEXT& ctx);
