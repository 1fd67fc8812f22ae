// The ACIS conversion: the bodies, free edges, vertices and points of a document that the kernel
// layer (kernel/) restored are turned into model entities on the import layer
// (the one analytic-face builder and seam rule; the merge prepares and orients the bodies).
// Each body's transform is baked into its geometry first; everything made is scaled by the
// file's unit when it differs from the model's. Model entities carry their source number as
// "AcisEnt".
#pragma once

#include "translators/acis/KxacisSUMMARY.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

#include <string>
#include <string_view>
#include <vector>

class KxacisDOC;
struct KxacisHEADER;
class KxdbMODEL;
class KxdbTOPent;

// What one conversion tells beside its entities.
struct KxacisIMPORTinfo {
    KxacisSUMMARY summary;
    double scale = 1; // the factor applied to everything made (file unit against the model's)
    // How the restore and conversion went: cut short when the file ends before its data does,
    // and a check item for each record or entity passed over with a warning.
    KxioRESULT io;
    // Records of the file that make model entities or belong to them (all but attributes, WCS,
    // groups and refinements), read or kept unknown: a file with some that gives no entity
    // converted nothing.
    int64_t modelRecords = 0;
};

// The top-level model entities of a restored document, in file order, added to out. The
// document's body transforms are baked into its geometry on the way (the document changes). The
// answer's check list holds each entity passed over with a warning.
KxioRESULT KxAcisImport(const KxioCONTEXT& io, KxdbMODEL& model, KxacisDOC& doc,
                        std::vector<KxrPTR<KxdbTOPent>>& out, KxacisIMPORTinfo& info);

// Whether the file comes from AutoCAD's modeller, whose bodies keep a solid in each shell: each
// shell becomes a body of its own.
bool KxAcisAutoCadShellsP(const KxacisHEADER& header);

// The keys of the program's own ACIS attributes that carry a property and never a name.
bool KxAcisReservedKeyP(std::string_view key);
// Whether a key is another system's name attribute, whose text is the name (it ends in "NAME",
// as "ATTRIB_XACIS_NAME" and "HKS_PART_NAME" do).
bool KxAcisNameKeyP(std::string_view key);
// The entity's name: "Kx_Name", else its first generic named attribute that is not one of the
// property keys: the text of a name attribute (KxAcisNameKeyP), the key of any other.
std::u16string KxAcisNameOf(const KxacisDOC& doc, const class KxacisENTITY* e);
