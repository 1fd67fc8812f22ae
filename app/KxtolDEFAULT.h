// The "TolDefault" file: optional overrides of the tolerance set, read from the program folder at
// start-up (the window after the message pane exists; batch runs before "-samepttol" and
// "-comptol" are applied, so that those options win).
//
// The file is text: keywords, each followed by a positive real (on the same or a later line);
// '#' starts a comment; unknown words, numbers in place of keywords and values of 0 or below are
// skipped without a message, and the affected tolerances keep their values.
//
//   SameKnotTolerance      knot tolerance
//   ZTolerance             z tolerance
//   SameWeightTolerance    weight tolerance
//   MsSamePointTolerance   same-point tolerance
//   ComputationalAccuracy  computational accuracy
//   MsComputationAccuracy  replaces the top of the relative-accuracy stack
#pragma once

#include <filesystem>
#include <iosfwd>

#include "foundation/KxbasicLINE.h"

class Kxtolerances;

// The keyword reader of the file.
class KxreadRCline : public KxbasicLINE
{
  public:
    enum Code {
        kSameKnotTolerance = 0,
        kZTolerance = 1,
        kSameWeightTolerance = 2,
        kMsSamePointTolerance = 3,
        kComputationalAccuracy = 4,
        kMsComputationAccuracy = 5,
        kNumber = 112,    // a number where a keyword is expected (not consumed)
        kOtherWord = 113, // a word that is no keyword (already skipped)
        kEndOfLine = 114,
        kEndOfInput = 115,
    };

    KxreadRCline(std::istream* in, std::ostream* out);

    // Skips white space, empty and comment lines, then classifies what follows. A keyword must
    // match whole (case matters) and be followed by a delimiter; the cursor then stands behind it.
    int NextKeyword();
};

// Reads a tolerance file into tol. False when the file cannot be opened (nothing changes, nothing
// is reported).
bool KxLoadTolDefault(Kxtolerances& tol, const std::filesystem::path& file);
// Reads "TolDefault" in the program folder into the global tolerance set, when the file exists.
bool KxLoadTolDefault();
