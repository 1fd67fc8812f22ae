// The STL export driver: walks the whole model, through every assembly
// occurrence, and hands every visible polygon-mesh facet to the STL line
// writer as triangles (a four-corner facet as (1, 2, 3) and (1, 3, 4)), and
// every visible body's faces through the body's export tessellation (made just
// before the body is written and dropped right after).
//
// Free surfaces are written through their export tessellation over their
// whole parameter range. A body or surface with invalid geometry refuses the
// export with a message, and no file is written.
#pragma once

#include <string>

class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;
class KxstlLN;
class KxtessLOG;
class Kxtolerances;

// Writes the model to path as binary or text STL; false when the file cannot
// be opened or written, or the model holds what this build cannot write (the
// old file then stays as it was).
bool KxStlExportFile(KxdbMODEL& model, const std::u16string& path, bool binary, const Kxtolerances& tol);
// Dispatch by type code: 2 free surface, 11 body, 12 assembly, 15 polygon mesh.
// Each answers false when the entity cannot be written (the reason is on the
// message stream). log: the refinement messages of the export, which all its
// tessellations share.
bool KxStlWriteEnt(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteInstance(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteBody(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteSurface(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteMesh(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);

// Enters the STL reader and writer into the file type table.
void KxRegisterStlTranslator();
