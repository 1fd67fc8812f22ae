// The batch options: the record that the console entry fills from the command line, the option
// parser, the usage text and the transfer of the options into the translator option record and
// the tolerance set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KxtransOPTIONS;

// One record per batch run, filled by KxParseOptions.
struct KxbatchOPTIONS {
    std::vector<std::u16string> inputFiles; // each "-i"
    std::u16string outputFile;              // "-o" (the last one wins)
    double samePointTol = -1.0;             // "-samepttol"
    double compTol = -1.0;                  // "-comptol"
    uint8_t igesSolids = 0;                 // "-write_iges_solids"
    uint8_t ap214 = 1;                      // "-write_ap214"
    uint8_t acisReserved = 0;
    uint8_t splines = 0;             // "-write_as_splines"
    uint8_t acisAssembly = 0;        // "-write_acis_assembly"
    double acisWriteVersion = 26.0;  // "-acis_write_version"
    uint8_t acisSaaOnly = 0;         // "-write_acis_saaonly"
    uint8_t igesBlankedIn = 1;       // "-no_iges_blanked" clears
    uint8_t keepBlank = 1;           // "-not_keep_blank" clears
    uint8_t acisDrawing = 0;         // "-write_acis_drawing"
    uint8_t acisExactIntcur = 0;     // "-write_acis_exactintcur"
    uint8_t acisNoOffset = 0;        // "-read_acis_noofset"
    uint8_t layeredFiles = 0;        // "-write_layeredfiles"
    uint8_t igesOneAssembly = 1;     // "-iges_no_one_assembly" clears
    uint8_t igesTopXform = 0;        // "-iges_topxform"
    uint8_t stepOldStyle = 0;        // "-write_step_old_style"
    uint8_t vdaPsetGroup = 0;        // "-vda_pset_ptgrp"
    uint8_t igesOrphans = 0;         // "-iges_orphans"
    uint8_t igesColorIndex = 0;      // "-write_color_index"
    uint8_t igesLevelFunction = 1;   // "-iges_nolevel_function" clears
    uint8_t stepRelatedGeom = 1;     // "-no_step_related_geometry" clears
    uint8_t stitch = 0;              // "-stitch"
    uint8_t vrmlAssembly = 0;        // "-write_vrml_assembly"
    uint8_t vrmlSplineData = 0;      // "-write_vrml_splinedata"
    uint8_t vrmlEdges = 0;           // "-write_vrml_edge"
    uint8_t acisLog = 0;             // "-logacis"
    uint8_t binaryStl = 0;           // "-binary_stl"
    uint8_t stepNamesLocal = 1;      // "-write_step_utf16" clears
    uint8_t vrmlMeters = 0;          // "-vrml_inmeters"
    int32_t trimPrimary = 0;         // "-use_msc" 1, "-use_psc" 2
    int32_t igesTrimCurvesOut = 0;   // "-write_iges_msc" 1, "-write_iges_psc" 2
    int32_t unitFlag = -1;           // "-xtunits": IGES unit flag of the new model; -1 none
    int32_t xtWriteVersion = 15;     // "-xt_write_version"
    std::u16string applicationName;  // "-appl"
    std::u16string author;           // "-author"
    std::u16string authorOrg;        // "-authorOrg"
    int32_t maxCtlPts = 125000;      // "-max_num_ctlpts"
    uint64_t meterHandle = 0;        // "-meter": descriptor of the progress records; 0 none
    double ncTol = -1.0;             // "-ncTol"
    double tessAcc = -1.0;           // "-tessAcc"
    double tessAccRelative = -1.0;   // "-tessAccRelative"
    double tessAngle = -1.0;         // "-tessAngle", degrees
    int32_t analyticFaceFilter = -2; // "-ithOnlyAnalytic"; -2 no filter
    // Tessellation fineness given with "-crv_fineness" / "-srf_fineness" (accepted values only).
    std::optional<float> crvFineness;
    std::optional<float> srfFineness;
};

// Parses the options in text (the command line after its first token). False on a fatal error
// (an unknown keyword, a missing output name, or a real value that is no finite number such as
// "nan", "inf" or "1e999"); every other error is reported and the option keeps its fallback.
bool KxParseOptions(KxbatchOPTIONS& options, std::u16string_view text);

// Copies the options into the translator option record and the global tolerance set (after
// loading "TolDefault"), sets the header names, and answers the output file's type code (also
// stored in BatchOutputType).
int32_t KxApplyBatchOptions(const KxbatchOPTIONS& options, KxtransOPTIONS& trans);

// Writes the usage text to the message stream.
void KxPrintUsage();

// The keywords of the option table, in table order (tests and documentation).
std::vector<std::u16string_view> KxBatchKeywords();
