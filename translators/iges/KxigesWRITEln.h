// The IGES file writer: the start, global, directory, parameter and terminate sections of a
// writing context's entities (KxIgesWriteModel, KxigesFILEwriter). Every record is 80 columns and
// CR LF (82 bytes). The directory records go into the file as the entities are written, their
// parameter records into a scratch file that follows the directory when the last entity is
// written, so that an export can write and let go of each top-level entity's IGES entities as
// soon as they are built.
#pragma once

#include "platform/KxfileTHROW.h"
#include <cstdint>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "foundation/KxrCOUNT.h"

class KxigesAent;
class KxigesMODEL;
class KxigesLN;

// The file limit of 9,999,999 records was exceeded (a file writer reports it).
struct KxigesFILElimitTHROW : KxfileTHROW {
};

// Writes one file from a context whose table fills while it writes. The start and global
// sections are written at once (the context's start text and global section must be final);
// each WriteBuilt writes the entities entered since the last one, Finish the rest. Failures
// throw KxigesENDIOthrow (the stream failed) or KxigesFILElimitTHROW.
class KxigesFILEwriter
{
  public:
    // release: the entities written leave the context's table (an export building as it
    // writes); those whose directory entry the build may still change (exportKept) are held here
    // and their entries written again by Finish.
    KxigesFILEwriter(KxigesMODEL& ctx, std::ostream& out, bool release);
    ~KxigesFILEwriter();
    KxigesFILEwriter(const KxigesFILEwriter&) = delete;
    KxigesFILEwriter& operator=(const KxigesFILEwriter&) = delete;

    // The entities entered since the last call, in table order: DE numbers, parameter records,
    // directory entries.
    void WriteBuilt();
    // The rest of the entities, the kept entities' directory entries again, the parameter
    // section and the terminate record.
    void Finish();
    // Entities written so far.
    int64_t Written() const { return entities; }

  private:
    KxigesMODEL& ctx;
    std::ostream& out;
    bool release;
    std::unique_ptr<KxigesLN> dLn, pLn;
    std::fstream scratch;
    int next = 1; // the first table slot not written yet
    int64_t entities = 0;
    int sCount = 0, gCount = 0;
    std::vector<KxrPTR<KxigesAent>> kept;
};

// Runs a write (a KxigesFILEwriter's work) and gives its status: 0 written, 1 the stream
// failed, 5 the file limit was exceeded ("ファイル・リミットを超えました", reported here); the
// context's error flag is set for 1 and 5.
int KxIgesWriteGuarded(KxigesMODEL& ctx, const std::function<void()>& write);
// Writes the context's table as a whole file (the table is left as it is): the status of
// KxIgesWriteGuarded.
int KxIgesWriteModel(KxigesMODEL& ctx, std::ostream& out);
// The start-section text of a file this program writes.
void KxIgesStartBanner(KxigesMODEL& ctx);
