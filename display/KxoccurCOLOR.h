// Colours per occurrence: an entity placed through assemblies can carry a colour for each draw
// path that reaches it ("clrPth"), beside its own colour.
#pragma once

#include <cstdint>

class Kxcolor;
class KxdbBODY;
class KxdbENTITY;
class KxdbFACE;
class KxdbINSTANCE;
class KxdrawPATH;

// An entity's colour: its own for a top-level entity or occurrence; a nested assembly is
// coloured for each of its occurrences below the model's top-level assemblies.
void KxSetEntColor(KxdbENTITY* e, Kxcolor* color);
// Inside the assembly (pushed on the path): the target gets the colour for each path that reaches
// it (with own also as its own colour, unless it is an assembly); a face is coloured in the bodies
// that hold it.
void KxSetColorInAssembly(KxdbINSTANCE* assembly, KxdbENTITY* target, KxdrawPATH& path, Kxcolor* color,
                          bool own);
// An assembly occurrence with everything below it.
void KxSetColorInInstance(KxdbINSTANCE* instance, KxdrawPATH& path, Kxcolor* color, bool own);
// A body and all its faces for the path.
void KxSetBodyPathColor(KxdbBODY* body, const KxdrawPATH& path, Kxcolor* color, bool own);
// The faces of the body equal to the face, for the path.
void KxSetFacePathColorInBody(KxdbBODY* body, const KxdbFACE* face, const KxdrawPATH& path, Kxcolor* color,
                              bool own);
// Removes the per-path attribute everywhere the entity (or a face's body) occurs.
void KxRemovePathAttrEverywhere(KxdbENTITY* e, const char* attrName, bool clearOwn);
