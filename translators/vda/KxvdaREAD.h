// VDA-FS 2.0 files read into the model.
//
// A file is read record by record (KxvdaLN lines: a name, '=', a keyword, '/' and the data
// fields) into the reader's own entities, whose names a hash table binds; then they become
// model entities: free points, point sets (curves through the points, or with "-vda_pset_ptgrp"
// groups of points), curves, surfaces, one-face bodies (a FACE with the CONS of its boundaries),
// groups and layers (one per set). Every point, curve, surface, face and body made carries its
// record's sequence number as its source tag ("VdaEnt"). The counts of every kind read, taken
// as top-level and converted are printed as the entity processing summary (on the message
// stream in batch runs, else into "vda.log" beside the file).
//
// The input is untrusted: every count is checked and only ever compared with what has been
// read, never used to size storage.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "app/KxioRESULT.h"
#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
class KxmsgSTREAM;
struct KxpendingNAMES;

// The type codes of VDA-FS records.
enum KxvdaTYPE : int32_t {
    KxvdaSETcode = 0,
    KxvdaPOINTcode = 1,
    KxvdaPSETcode = 2,
    KxvdaMDIcode = 3,
    KxvdaCURVEcode = 4,
    KxvdaSURFcode = 5,
    KxvdaCONScode = 6,
    KxvdaFACEcode = 7,
    KxvdaGROUPcode = 8,
    KxvdaTOPcode = 9,
    KxvdaCIRCLEcode = 10,
    KxvdaTMATcode = 11,
    KxvdaTYPEcount = 12,
};

// One row of the summary.
struct KxvdaCOUNTS {
    uint32_t inFile = 0;
    uint32_t topLevel = 0;
    uint32_t converted = 0;
};

// What one read gives: the new top-level entities, the counts by type code and how the read
// went: cut short when the file ends inside a record or its header (an END record that is
// missing after whole records is a warning only), a check item for every record or entity
// passed over or mended with a message.
struct KxvdaREADresult {
    bool ok = false;
    std::vector<KxrPTR<KxdbTOPent>> newEnts;
    KxvdaCOUNTS counts[KxvdaTYPEcount];
    KxioRESULT io;
};

// Reads a VDA-FS file from a stream (text) into the model; path names the file in messages
// and the summary and places "vda.log". False when the file is rejected (no header record,
// a record without a name); nothing is converted then.
bool KxVdaReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, const std::u16string& path,
                     int64_t size, KxpendingNAMES& names, KxvdaREADresult& result);
// Reads the file at path into the model: its new top-level entities and what it passed over go
// into result. Failed when it cannot be opened or is rejected, nothing converted when it holds
// geometry and gave nothing.
KxioRESULT KxVdaReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result, KxpendingNAMES& names);
// The summary of a read as the reader prints it.
void KxVdaWriteSummary(KxmsgSTREAM& ms, const std::u16string& path, const KxvdaREADresult& result);
