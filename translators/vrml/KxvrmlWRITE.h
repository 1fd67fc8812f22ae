// The VRML export of model entities: the drivers for the whole model and for picked entities,
// and the writer of each kind of entity through the text layer of KxvrmlWRITEln. Everything is
// written as tessellated or sampled geometry: bodies, free surfaces and polygon meshes as indexed
// face sets (one shape a face, with its colour), curves, composite curves and, with the edge
// switch, the edges of bodies as indexed line sets, points as point sets.
//
// Assemblies are written flattened (each occurrence's members again, with their coordinates
// placed) or, with the assembly switch, as shared definitions: the definition is written under
// DEF inside the first occurrence's Transform nodes and named by USE in every later one.
//
// A body's faces are meshed together (on the tessellation pool unless the export runs serially)
// and written in the body's face order, so the file does not depend on the run's threads.
// Entities that cannot be written in VRML in this build (drawings and annotations) are left out
// with a warning naming them; a body or surface with invalid geometry refuses the export.
#pragma once

#include "app/KxfileTYPES.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class KxdbMODEL;

struct KxvrmlOPTIONS {
    int version = 2;         // 2 or 1
    bool assembly = false;   // "-write_vrml_assembly": DEF once, USE after
    bool edges = false;      // "-write_vrml_edge": the edges of bodies as lines
    bool splineData = false; // "-write_vrml_splinedata": spline surfaces in the comments
    bool meters = false;     // the file's length unit is the metre
    double chord = 0.0;      // tessellation accuracy ("-tessAcc"; 0: the sample grids decide)
    double angle = 0.0;      // angle accuracy in radians (0: none)
    bool parallel = true;    // faces of a body meshed on the pool
};

// The options of the translator option record.
KxvrmlOPTIONS KxVrmlExportOptions();

// What an export wrote.
struct KxvrmlWRITTEN {
    int64_t faceSets = 0; // indexed face sets (faces, surfaces, meshes)
    int64_t facets = 0;   // facets of those sets
    int64_t lineSets = 0; // curves, composite curves, edges
    int64_t points = 0;   // point sets
    int64_t leftOut = 0;  // entities left out with a warning
    // The entities left out, each by its label.
    std::vector<KxioCHECK> checks;
};

// Writes the model (picks null) or the picked entities to out, named path in the messages.
// 0 when all was written; 2 when the export was refused (the reason is on the message stream);
// 1 when the stream failed.
int KxVrmlWriteStream(const KxioCONTEXT& io, std::ostream& out, KxdbMODEL& model,
                      const std::vector<KxpickedENT>* picks, const std::u16string& path,
                      const KxvrmlOPTIONS& options, KxvrmlWRITTEN* written = nullptr);

// Writes the model (picks null) or the picked entities to the file through a temporary file renamed
// on success; Failed when it could not be written (an older file then stays as it was). The
// answer's check list names the entities left out.
KxioRESULT KxVrmlWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, const KxvrmlOPTIONS& options);
