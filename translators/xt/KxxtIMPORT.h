// The conversion of a node model into model entities: the bodies of the node model are turned into
// model bodies through the import layer (the one analytic-face builder and seam rule) and the totals
// are written. The read entry (translators/xt/KxxtREAD.h) reads the file and calls it.
//
// Built so far: the geometry of translators/xt/KxxtCURVE.h and translators/xt/KxxtSURFACE.h (lines, circles,
// ellipses, B-curves, SP-curves, intersection curves and trimmed curves; planes, cylinders, cones,
// spheres, tori, B-surfaces, swept and spun surfaces and offsets of these). A face on another
// surface (blend) or with an edge whose curve cannot be made is left out with a warning naming its
// node, and counted in the line that closes the conversion: nothing is dropped silently. Solid, sheet, wire
// and general bodies, acorn vertices (free points), wire edges (free curves), assemblies with their
// instances, and the names, colours, translucency and layers of the attributes come over.
//
// Damaged topology loses only what it touches: a loop whose half-edge ring does not close, a face
// without a loop that could be made, an edge without vertices; every chain (regions, shells,
// faces, loops, half-edges, wire edges, vertices, instances, pointer-list blocks, attributes) is
// walked with a visited set, and assembly nesting is bounded.
#pragma once

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

#include <string>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class KxxtMODEL;
struct KxpendingNAMES;

// What one conversion left out.
struct KxxtCONVERTcounts {
    int32_t facesDropped = 0; // faces whose surface or edges could not be made
    int32_t edgesDropped = 0; // edges whose curve could not be made
    int32_t partsSkipped = 0; // assemblies, instances and other parts not converted
};

// The node model's parts as new top-level entities of the model (added to out), in the model's unit (the file
// is in metres: the model takes metres when it has no unit, else the bodies are scaled by the model units per
// metre). Writes the totals of top assemblies and parts; counts what was left out, each piece a warning
// naming its node and an item of the answer's check list. Names the model already uses go to names (when
// given) for the import's final renaming. Everything the conversion keeps is its own: a second conversion of
// the same node model starts afresh.
KxioRESULT KxXtImport(const KxioCONTEXT& io, KxdbMODEL& model, KxxtMODEL& xt,
                      std::vector<KxrPTR<KxdbTOPent>>& out, KxxtCONVERTcounts& counts,
                      KxpendingNAMES* names = nullptr);
