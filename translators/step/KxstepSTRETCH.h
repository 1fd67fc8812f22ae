// Reading the DATA section of a large STEP file in stretches on the thread pool.
//
// The file is held in memory. The section is cut just behind a ";" that ends its line (found
// outside strings and comments), so that every stretch begins at a line start where the one-pass
// reader would begin a new instance with a fresh line. Each stretch is read on its own by a reader
// over its bytes: its instances, entity counts and messages are kept aside and the model takes
// them over in file order. A stretch is only taken over when reading it alone did what the one
// pass does: it began at the line number and with the error and warning counts where the stretch
// before it ended (or the counts cannot change what it reports), it ended exactly behind its last
// ";", and none of its instance numbers is taken. Otherwise the rest of the file, from that
// stretch on, is read in one pass; so the model, the counts and the messages are always those of
// the one pass.
#pragma once

#include "foundation/KxmsgSTREAM.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"

#include <cstddef>
#include <deque>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A place where the section may be cut: behind the ";" and at the start of the next line.
struct KxstepCUT {
    size_t semicolonEnd = 0;
    size_t next = 0;
};

// Finds the cut places from `from` (a line start outside strings and comments) on, one after the
// other, each at least `spacing` bytes behind the one before; the last stretch is never empty. An
// unterminated string or comment ends the search.
class KxstepCUTTER
{
  public:
    KxstepCUTTER(std::string_view text, size_t from, size_t spacing);
    // The next cut place; false when there is none.
    bool Next(KxstepCUT& cut);

  private:
    enum class State { Plain, String, Comment };
    // At the ";" at k: a cut place when only blanks and a line end follow, far enough on.
    bool CutAt(size_t k, KxstepCUT& cut);

    std::string_view text;
    size_t pos;
    size_t spacing;
    size_t want;
    State state = State::Plain; // at pos
};
// All of them.
std::vector<KxstepCUT> KxStepCutPoints(std::string_view text, size_t from, size_t spacing);
// The lines that the line reader counts in [from, to), both line starts: every physical line but
// those that hold nothing but carriage returns.
int KxStepCountLines(std::string_view text, size_t from, size_t to);
// The size of a stretch for a section of this many bytes.
size_t KxStepStretchBytes(size_t sectionBytes);

struct KxstepSTRETCH {
    size_t begin = 0;
    size_t end = 0;
    size_t semicolonEnd = 0; // behind the ";" that ends it (not for the last)
    bool last = false;       // runs to the end of the file
    int firstLine = 0;       // the line number before its first line
    int startErrors = 0;     // the counts it starts from
    int startWarnings = 0;
    bool direct = false; // read into the model (numbers checked there) instead of kept aside
    const KxmsgSTREAM* messageForm = nullptr; // whose settings its messages are written with

    bool done = false;    // the worker finished it
    bool clean = false;   // ended just behind its last ";"
    bool stopped = false; // came to what is no instance (the last: the end of the section)
    bool aborted = false; // too many errors
    bool sawEnd = false;  // ... after the reader had come to the end of the stretch
    int errors = 0;       // its own
    int warnings = 0;
    int endLine = 0;
    // Instances begun (as the progress counts them), and at which of them the reader had taken
    // blocks up to which offset.
    int statements = 0;
    std::vector<std::pair<int, int64_t>> reach;
    std::vector<std::pair<int32_t, KxstepAentPTR>> instances;
    std::vector<int32_t> stored;        // read into the model
    std::vector<KxstepDAMAGED> damaged; // passed over: a number could not be read
    std::vector<int32_t> passedRefs;    // what the instances it passes over refer to
    int32_t cut = 0;                    // its record the file ends inside (the last), taken out
    KxstepTALLY tally;
    std::string messages;             // UTF-8, one line each
    std::unique_ptr<KxstepLN> reader; // the last stretch's, to read the end of the section
};
