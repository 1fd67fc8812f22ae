// The STEP export: the model, or picked entities, as one AP203 or AP214 file. The entities are
// sorted into free geometry, sheets (open bodies) and solids (closed bodies); each kind that is
// not empty becomes one product with its shape representation: a GEOMETRIC_SET, a
// SHELL_BASED_SURFACE_MODEL, or MANIFOLD_SOLID_BREPs and BREP_WITH_VOIDSs over ADVANCED_FACEs.
// AP203 files get the configuration-management data that schema asks for.
//
// The file is written to a temporary file renamed over the target only when all is written; a
// stream that fails while or after writing is a failed save.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "translators/step/KxstepWRITEln.h"

class KxdbMODEL;
class KxmsgSTREAM;
struct KxpickedENT;

// What a write produced, for the batch summary and the tests.
struct KxstepWRITTEN {
    int64_t instances = 0;
    int64_t solids = 0, sheets = 0, shells = 0, faces = 0, edges = 0, vertices = 0;
    int64_t surfaces = 0, curves = 0, points = 0;
    int64_t leftOut = 0; // entities left out with a warning
    // What was left out or written otherwise than it stands in the model, each naming its entity.
    std::vector<KxioCHECK> checks;
};

struct KxstepWRITEoptions {
    int protocol = 214;   // 203 or 214
    bool splines = false; // every curve and surface as a B-spline ("-write_as_splines")
    // A group of several kinds of geometry as one representation ("-write_step_old_style")
    // rather than one per kind related to the group's own.
    bool oldStyle = false;
    bool localNames = true;
    KxstepWRITEenv env;
};

// Writes the model (picks null) or the picked entities to the stream: 0 written, 1 the stream
// failed, 2 the schema file is missing (reported; nothing written).
int KxStepWriteStream(const KxioCONTEXT& io, std::ostream& out, KxdbMODEL& model,
                      const std::vector<KxpickedENT>* picks, const std::u16string& path,
                      const KxstepWRITEoptions& options, KxstepWRITTEN& written);
// The options the batch run and the File menu set (KxtransOPTIONS).
KxstepWRITEoptions KxStepWriteOptions();
// Builds and writes a file through a temporary file; failures are reported. summary: the counts
// are printed on the message stream. What was left out is in the answer's check list.
KxioRESULT KxStepWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, bool summary, const KxstepWRITEoptions& options);
// The counts of a write on the message stream.
void KxStepCountWritten(KxmsgSTREAM& ms, const KxstepWRITTEN& written);
