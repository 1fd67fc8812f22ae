// The ACIS writer: the model (or picked entities) as an ACIS document of our kernel layer
// (kernel/), saved as SAT text or SAB binary.
//
// Bodies keep their shared edges and vertices (vertices closer than 1e-6 become one), faces get
// exact PLANE, SPHERE, TORUS and CONE surfaces where the surface is one, else a B-spline SPLINE
// ("-write_as_splines" forces splines); edges STRAIGHT, ELLIPSE or INTCURVE curves (an edge's
// INTCURVE names its faces' surfaces and its pcurves on them), the coedges of spline faces the
// PCURVEs of their uses' parameter-space curves. A cone's apex
// becomes a point loop, a loop of seam edges alone on a periodic analytic surface is left to the
// surface, and an inside-out solid (negative signed volume) is written with its faces turned.
// Free curves and composite curves become wire bodies, free surfaces one-face sheet bodies,
// points vertices, polygon meshes faceted bodies whose facets share edges, and occurrences
// kernel groups (SPAGROUP) of their converted contents with a TRANSFORM on each body; the model's
// groups become kernel groups too, and its coordinate systems working coordinate systems (WCS). Names,
// layers, blanking, line styles and colours travel as the attributes the ACIS reader reads back.
//
// Every step runs in its own API block: a step that fails leaves nothing behind and the
// conversion goes on without it. The model is not changed by an export.
#pragma once

#include "app/KxioRESULT.h"

#include <cstdint>
#include <string>
#include <vector>

class KxacisDOC;
class KxdbMODEL;
struct KxioCONTEXT;
struct KxpickedENT;

struct KxacisEXPORToptions {
    int version = 2800;   // the save version asked for, 100 * major + minor
    bool splines = false; // every surface as a B-spline ("-write_as_splines")
    // Edge curves as exact curves on their faces' surfaces ("-write_acis_exactintcur"); otherwise
    // intersection curves between transversal faces, surface curves along tangent faces and free
    // edges, iso-parameter curves along the seams of splines.
    bool exactIntcur = false;
    // The drawing sheets' curves and points written with the model's ("-write_acis_drawing");
    // notes and leaders are written as the program's own entity types either way.
    bool drawing = false;
};

// What an export made, for the summary and the tests.
struct KxacisWRITTEN {
    int64_t bodies = 0, faces = 0, edges = 0, vertices = 0;
    int64_t wires = 0, points = 0, meshes = 0, groups = 0;
    int64_t coordinateSystems = 0;
    int64_t notes = 0;              // notes and free leaders written ("Kx_LABEL", "Kx_GENLABEL", "Kx_LEADER")
    int64_t annotationsLeftOut = 0; // markups, dimensions, witness and section lines (no ACIS form)
    int64_t leftOut = 0;            // model entities or faces the export could not write
    // What was left out, each item naming its entity.
    std::vector<KxioCHECK> checks;
};

// The versions the kernel layer writes: 7.0, 20.0, 24.0, 26.0 (in the record forms of 24.0) and
// 28.0.
bool KxAcisWritableVersionP(int version);

// Millimetres per unit of the model; a model whose unit is undetermined counts in inches, as every
// length factor takes it.
double KxAcisModelMillimetres(const KxdbMODEL& model);

// Starts an empty document for an export: header (product, unit in millimetres per model unit)
// and the save version. A version the layer cannot write prints 62583 and the document keeps the
// layer's current version (28.0); false then.
bool KxAcisStartExportDoc(const KxioCONTEXT& io, KxacisDOC& doc, double unitMillimetres, int version);

// Fills a started document from the model (picks null) or from the picked entities.
void KxDbToAcis(const KxioCONTEXT& io, KxacisDOC& doc, KxdbMODEL& model,
                const std::vector<KxpickedENT>* picks, const KxacisEXPORToptions& options,
                KxacisWRITTEN& written);

// The options the batch run and the File menu set (KxtransOPTIONS).
KxacisEXPORToptions KxAcisExportOptions();

// Writes the model (picks null) or a selection as SAT, or as SAB when binary; through a
// temporary file renamed over path only when all is written. summary: the counts are printed. The
// answer's check list names what was left out.
KxioRESULT KxAcisWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, bool summary, const KxacisEXPORToptions& options);
