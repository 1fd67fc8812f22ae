// The translator option record: the one global set of switches and values that the readers
// and writers of every format consult. Filled from its initial values, the settings loaded at
// start-up, the translator option pages and, in batch runs, the command-line options.
//
// Bytes are booleans (0 false, anything else true) unless said otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct KxtransOPTIONS {
    int32_t TrimPrimary =
        0; // primary curves of imported trimmed surfaces: 0 reader decides, 1 model space, 2 parameter space
    int32_t IgesTrimCurvesOut =
        0; // IGES trimming curves written: 0 both, 1 model space only, 2 parameter space only
    uint8_t IgesSolidsOut = 0;    // write solids as IGES solid entities (type 186)
    int32_t StepAp214 = 1;        // STEP schema of the batch writer: not 0 AP214, 0 AP203
    int32_t DimDecimals = 2;      // decimals of dimension texts (the one owner; see KxApplyDimDecimals)
    int32_t TextSize = 18;        // annotation text size
    uint8_t SplinesOut = 0;       // write all geometry as splines
    uint8_t AcisReservedOut = 0;  // always off
    uint8_t AcisAssemblyOut = 0;  // SAT output as part files plus a ".saa" file
    uint8_t AcisSaaOnly = 0;      // only the assembly structure of ".saa" files; batch imports skip the merge
    uint8_t IgesBlankedIn = 1;    // import IGES blanked entities
    uint8_t IgesTopXformIn = 0;   // IGES top-level transformations become coordinate-system entities
    uint8_t ReportOn = 0;         // readers write their entity processing report
    int32_t XtXPortVer = 15;      // Parasolid schema version of XT output, 11 to 15
    uint8_t ReportToStream = 1;   // reports go to the message stream (else to the format's log file)
    uint8_t AcisXPortVerMaj = 16; // major ACIS version of SAT/SAB output
    uint8_t AcisXPortVerMin = 0;  // minor ACIS version
    uint8_t KeepBlankIn = 1;      // keep the blanked attribute of imported data
    uint8_t AcisNoOffsetIn = 0;   // approximate ACIS offset surfaces by splines
    uint8_t AcisDrawingOut = 1;   // write drawings to SAT
    uint8_t AcisExactIntcurOut = 0;   // exact intersection curves for SAT edges
    uint8_t LayeredFilesOut = 0;      // SAT: layers as assembly parts; IGES/STEP: flatten assemblies first
    uint8_t IgesOneAssemblyIn = 1;    // several top-level IGES assemblies go under one
    uint8_t StepOldStyleOut = 0;      // STEP in the alternative style
    uint8_t VdaPsetNoGroup = 1;       // VDA-FS point sets are not grouped
    uint8_t IgesOrphansIn = 0;        // import IGES non-top-level entities without parent
    uint8_t StepRelatedGeomIn = 1;    // import STEP related (construction) geometry
    uint8_t StitchIn = 0;             // stitch imported bodies and surfaces into solids
    uint8_t VrmlAssemblyOut = 0;      // assembly structure as DEF/USE in VRML
    uint8_t VrmlDefUseAssemblyIn = 0; // VRML DEF/USE always makes assemblies
    uint8_t VrmlSplineDataOut = 0;    // spline surfaces into VRML comments
    uint8_t VrmlEdgesOut = 0;         // edges to VRML
    uint8_t IgesColorIndexOut = 0;    // IGES colours as colour numbers, not RGB
    uint8_t StlBinaryOut = 0;         // binary STL (default text)
    int32_t MaxCtlPtsOut =
        125000;                 // largest control-point count of exported splines; -1 after an invalid option
    int32_t VrmlVersionOut = 2; // VRML version written (1 or 2)
    uint8_t VrmlMetersOut = 1;  // VRML length unit is the metre
    uint8_t StepNamesLocal = 1; // STEP names in the local code page (else UTF-16 escapes)
    double TessAccOut = -1.0;   // absolute chord accuracy of faceted exports; <= 0: display tessellation
    double TessAngleOut = -1.0; // angular accuracy of faceted exports in radians; <= 0: not set
    uint8_t IgesLevelFunction = 1;   // use the IGES level function entity
    int32_t BatchOutputType = 9;     // file type code of the batch output file; 9 none or unrecognised
    uint8_t AcisLogOn = 0;           // with ReportOn and ReportToStream the ACIS conversion logs too
    int32_t AnalyticFaceFilter = -2; // "-analytic_face": only the face with this running number gets an
                                     // analytic form in the recognition of imported faces; -2 every face
    // The names written into the headers of exported files ("-appl", "-author", "-authorOrg";
    // KxSetAppName and its kind): absent until set.
    std::optional<std::u16string> AppNameOut;
    std::optional<std::u16string> UserNameOut;
    std::optional<std::u16string> OrgNameOut;

    // Imported bodies with at least this many faces orient their face loops on the thread pool in
    // the import merge; smaller ones inline (<= 0: never on the pool).
    int32_t ImportParallelFaces = 64;
};

// The option record: the program's one instance.
KxtransOPTIONS& KxGetTransOptions();
// Puts the global record back to its initial values (tests).
void KxResetTransOptions();

class KxdbMODEL;
// Makes the record's DimDecimals the decimals the model layer's dimension texts use
// (KxDimDecimals); the program installs it at start-up.
void KxInstallDimDecimals();
// Sets DimDecimals to decimals clamped to 0-15; when that changes the setting, the value texts of
// the model's dimensions (when given) are built again. True when the setting changed.
bool KxApplyDimDecimals(int32_t decimals, KxdbMODEL* model);
