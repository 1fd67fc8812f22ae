// The export of annotations and drawing sheets (KxigesANNOTwrite.cpp) and what it shares with the
// rest of the IGES build (KxigesWRITE.cpp): the directory entry from a model entity, the
// B-spline curve entity, the links of the build and the views.
#pragma once

#include <vector>

#include "foundation/KxrCOUNT.h"

class KxdbDRAWING;
class KxdbENTITY;
class KxdbTOPent;
class KxdrawPATH;
class KxgeomBSPLcrv;
class KxigesAent;
class KxigesMODEL;
class Kxcolor;
class Kxview;

// Name, colour (the given one, else the entity's) and level of a model entity; no matrix.
void KxIgesExportInit(KxigesAent& e, KxigesMODEL& ctx, const KxdbENTITY& src, Kxcolor* color);
// A rational B-spline curve entity (126) holding the curve, registered in the context.
KxigesAent* KxIgesExportBsplCrv(KxigesMODEL& ctx, KxrPTR<KxgeomBSPLcrv> crv);
// Links a model entity to its IGES entity for the rest of the build.
void KxIgesExportLink(KxigesMODEL& ctx, const void* key, KxigesAent* e);
// The 410 of a stored view, made once; null for a view that shows nothing.
KxigesAent* KxIgesMakeView(KxigesMODEL& ctx, Kxview& view);

// The IGES entities of an annotation (type codes 4-9), main entity first, appended to out.
void KxIgesWriteAnnotation(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPent& e,
                           const KxdrawPATH* path);
// A drawing 404 with its placed views and its sheet entities.
void KxIgesWriteDrawing(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbDRAWING& d,
                        const KxdrawPATH* path);
