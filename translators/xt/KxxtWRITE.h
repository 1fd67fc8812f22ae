// The Parasolid XT export: the model, or picked entities, as a text transmit file of output
// version 11 to 15 ("-xt_write_version", setting "XtXPortVer"). Bodies become XT bodies with their
// regions, shells, faces, loops, half-edges, edges and vertices (solids: an outer void region, a
// solid region holding the shells and a void region for each further shell; sheets: one void region
// whose shell bounds it on both sides, every shell of the model body in it); free curves become
// wire bodies, free surfaces sheet bodies, polygon meshes bodies of plane faces (solids when every
// edge joins two facets). Surfaces are written as planes, cylinders, cones, spheres and tori when the model
// recognises them, else as B-surfaces; curves as lines, circles and ellipses, else as B-curves
// ("-write_as_splines": every one as a B-spline). Names, colours, translucency and layers are
// attributes; an assembly occurrence becomes an assembly node with instances and transforms (the
// parts that stand beside occurrences in a group too), every group and part converted once. Lengths
// are written in metres. An edge whose curve keeps off its faces by the file's resolution (5e-9 m)
// or more is tolerant: its tolerance instead of a curve, fin curves in its faces' parameters on its
// half-edges (translators/xt/KxxtFINcrv.h), its vertices' tolerances raised to it. A solid whose signed
// volume is negative is written with every face turned (the model stays as it is).
//
// The node model is built first, written to a temporary file and renamed over the target only when
// all of it is written; the model is not changed by an export.
#pragma once

#include "app/KxioRESULT.h"
#include "translators/xt/KxxtWRITEln.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class KxdbINSTANCE;
class KxxtMODEL;
struct KxpickedENT;
struct KxioCONTEXT;

struct KxxtEXPORToptions {
    int version = 15;     // output version (outside 11 to 15: 15)
    bool splines = false; // every curve and surface as a B-spline
    KxxtWRITEenv env;
};

// What a build wrote, for the summary and the tests.
struct KxxtWRITTEN {
    int64_t bodies = 0, assemblies = 0, instances = 0;
    int64_t faces = 0, edges = 0, vertices = 0;
    int64_t analyticSurfaces = 0, bsurfaces = 0, analyticCurves = 0, bcurves = 0;
    int64_t attributes = 0;
    int64_t tolerantEdges = 0, finCurves = 0;
    int64_t leftOut = 0; // entities and faces left out with a warning
    // What was passed over or written otherwise, each item naming its entity.
    std::vector<KxioCHECK> checks;
};

// Fills an empty node model with the top-level parts given (bodies, free curves and surfaces,
// polygon meshes): one
// part at index 1, several in a pointer-list block at index 1 with the parts at 2 to n + 1. The
// model's schema set is loaded when the node model has none; false when it cannot be.
bool KxXtBuildFromEntities(const KxioCONTEXT& io, KxxtMODEL& xt, KxdbMODEL& model,
                           const std::vector<KxdbTOPent*>& parts, const KxxtEXPORToptions& options,
                           KxxtWRITTEN& written);
// Fills an empty node model with an assembly occurrence: the root assembly node at index 1, its
// instances, transforms and part bodies after it.
bool KxXtBuildFromAssembly(const KxioCONTEXT& io, KxxtMODEL& xt, KxdbMODEL& model, KxdbINSTANCE& occurrence,
                           const KxxtEXPORToptions& options, KxxtWRITTEN& written);

// True when the occurrence's group holds no body, free curve, free surface or polygon mesh at any
// depth.
bool KxXtEmptyInstanceP(const KxdbINSTANCE& occurrence);

// The part of the file name that an assembly written to its own file takes: the characters of name
// that may stand in a file name, or the number when none remains.
std::u16string KxXtAssemblyFilePart(std::u16string_view name, uint32_t number);

// The options the batch run and the File menu set (KxtransOPTIONS).
KxxtEXPORToptions KxXtExportOptions();

// Writes the model (picks null) or the picked bodies to path through temporary files. The whole
// model: its bodies, free curves and surfaces as top-level parts in path; each assembly occurrence
// that holds parts in a file of its own ("<path>_<name>.x_t", names made unique), or in path
// itself when the model holds no top-level part. Failures are reported; summary prints the totals.
// The answer's check list holds what was passed over or written otherwise.
KxioRESULT KxXtWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                         const std::u16string& path, bool summary, const KxxtEXPORToptions& options);
