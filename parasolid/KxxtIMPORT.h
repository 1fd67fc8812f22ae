// The Parasolid XT reader as the file-type table dispatches it, and the conversion of a node model
// into model entities. The file is read into a node model (every record up to the terminator,
// references resolved), its bodies are turned into model bodies through the import layer (the one
// analytic-face builder and seam rule), the totals and the processing summary are written, and the
// merge takes the bodies into the model.
//
// Built so far: the geometry of parasolid/KxxtCURVE.h and parasolid/KxxtSURFACE.h (lines, circles,
// ellipses, B-curves and trimmed curves; planes, cylinders, cones, spheres, tori, B-surfaces and
// offsets of these). A face on another surface (swept, spun, blend) or with an edge on another
// curve (intersection, SP-curve) is left out with a warning naming its node, and counted in the
// line that closes the conversion: nothing is dropped silently.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <string>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class KxxtMODEL;
struct KxreadRESULT;

// What one conversion left out.
struct KxxtCONVERTcounts {
    int32_t facesDropped = 0; // faces whose surface or edges could not be made
    int32_t edgesDropped = 0; // edges whose curve could not be made
    int32_t partsSkipped = 0; // assemblies, instances and other parts not converted
};

// The node model's parts as new top-level entities of the model, in the model's unit (the file is
// in metres: the model takes metres when it has no unit, else the bodies are scaled by the model
// units per metre). Writes the totals of top assemblies and parts; counts what was left out.
std::vector<KxrPTR<KxdbTOPent>> KxXtToDb(KxdbMODEL& model, KxxtMODEL& xt, KxxtCONVERTcounts& counts);

bool KxXtImportFile(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result);

// Enters the XT reader into the file type table.
void KxRegisterXtTranslator();
