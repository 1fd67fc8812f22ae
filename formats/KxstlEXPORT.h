// The STL export driver: walks the whole model, through every assembly
// occurrence, and hands every visible polygon-mesh facet to the STL line
// writer as triangles (a four-corner facet as (1, 2, 3) and (1, 3, 4)).
//
// Bodies and free surfaces need the export tessellation, which this build
// does not have yet: they write no facets (a free surface still counts one
// step of progress).
#pragma once

#include <string>

class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;
class KxstlLN;
class Kxtolerances;

// Writes the model to path as binary or text STL; false when the file cannot
// be opened or written.
bool KxStlExportFile(KxdbMODEL& model, const std::u16string& path, bool binary, const Kxtolerances& tol);
// Dispatch by type code: 2 free surface, 11 body, 12 assembly, 15 polygon mesh.
void KxStlWriteEnt(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);
void KxStlWriteInstance(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);
void KxStlWriteBody(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);
void KxStlWriteSurface(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);
void KxStlWriteMesh(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);

// Enters the STL reader and writer into the file type table.
void KxRegisterStlTranslator();
