// KxvrmlREADLN: the token reader under the VRML 1.0 and 2.0 reader.
//
// It reads the file a line at a time (UTF-8, blank lines passed over) and gives the node parsers
// words, numbers, booleans and strings. A line longer than 2046 characters is handed out in
// pieces of at most that length that end at a separator, so that no word or number is cut; a run
// without separators longer than a piece is one piece of its own, and a run longer than
// kTokenChars fails the read (FailureText says so). Separators are white space and ','; '#' where
// a token is expected starts a comment to the end of the line, whatever its length; a word ends at
// white space, ',', '.', '[', ']', '{', '}' or the end of the line.
// Keywords and field names match case-sensitively. A failure that ends the whole read is the
// throw of KxvrmlTHROW, which the scene parse catches; the reader writes no messages.
#pragma once

#include "platform/KxfileTHROW.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxwcharLINE.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class KxvrmlMODEL;
class KxprogSINK;
class KxvrmlENTITY;
template <class T> class KxrPTR;

// The reader's failure: the read of the whole scene ends.
struct KxvrmlTHROW : KxfileTHROW {
};

// Keyword codes of the node and statement keywords (0: an unknown word; -2: no word).
enum KxvrmlCODE : int32_t {
    KxvrmlNoWord = -2,
    KxvrmlUnknown = 0,
    KxvrmlDef = 1,
    KxvrmlUse = 2,
    KxvrmlNull = 3,
    KxvrmlProto = 4,
    KxvrmlExternProto = 5,
    KxvrmlRoute = 6,
    KxvrmlScript = 7,
    KxvrmlTransform = 8,
    KxvrmlGroup = 9,
    KxvrmlShape = 10,
    KxvrmlAppearance = 11,
    KxvrmlMaterial = 12,
    KxvrmlBox = 13,
    KxvrmlCone = 14,
    KxvrmlCylinder = 15,
    KxvrmlIndexedFaceSet = 16,
    KxvrmlColor = 17,
    KxvrmlCoordinate = 18,
    KxvrmlNormal = 19,
    KxvrmlIndexedLineSet = 20,
    KxvrmlPointSet = 21,
    KxvrmlSphere = 22,
    KxvrmlCube = 23,
    KxvrmlExtrusion = 24,
    KxvrmlCoordinate3 = 25,
    KxvrmlSeparator = 26,
    KxvrmlMatrixTransform = 27,
    KxvrmlRotation = 28,
    KxvrmlScale = 29,
    KxvrmlTranslation = 30,
    KxvrmlWWWAnchor = 31,
    KxvrmlAnchor = 32,
    KxvrmlInline = 33,
    KxvrmlSwitch = 34,
    KxvrmlTransformSeparator = 35,
};

// A list of n-tuples stored flat (the count of values is a multiple of the tuple size).
struct KxvrmlTUPLES {
    std::vector<double> values;
    int32_t size = 3;
    int32_t Count() const { return size > 0 ? static_cast<int32_t>(values.size()) / size : 0; }
    const double* At(int32_t i) const { return values.data() + static_cast<size_t>(i) * size; }
};

class KxvrmlREADLN : public KxwcharLINE
{
  public:
    static constexpr int kPieceChars = 2046;  // characters of a piece of a long line at most
    static constexpr int kTokenChars = 65536; // characters of one run without separators at most

    // progress (when given) takes the bytes read.
    explicit KxvrmlREADLN(std::istream* input, KxprogSINK* progress = nullptr);

    // The next line or piece of a long line (blank lines passed over); adds its bytes to the
    // progress meter. A run without separators longer than kTokenChars throws.
    void ReadLine() override;
    // The skip function: separators, comments and line ends.
    bool SkipSpace();
    // Passes over the rest of the line, the pieces of it not yet read included (a comment); the
    // cursor stands at the end of the current piece.
    void SkipComment();
    // Why the read failed when the reader knows it (empty otherwise).
    const std::u16string& FailureText() const noexcept { return failure; }
    // True where a word ends.
    static bool WordEndP(const KxwcharLINE& ln, char16_t c);

    // Finds the header "#VRML V2.0" or "#VRML V1.0" as the first text (after a byte-order mark that
    // opens the file) and sets the version; the comment this program's writer puts at the top sets
    // unit from its length factor.
    bool ReadHeader(KxlenUNIT& unit);
    int32_t Version() const noexcept { return version; }
    // The input has ended and the cursor stands at the end of the (empty) last line.
    bool AtEndP() const noexcept { return endOfInput && AtLineEndP(); }
    // No line follows the current one and the rest of it from the cursor is one word that the
    // end of the input cuts (a number cut to its sign, a name without its closing brace).
    bool EndsInWordP() const;

    // One word: its code, 0 for a word that is no keyword, -2 when no word could be read.
    int32_t NextKeyword();
    // The word of the last statement keyword (NextKeyword, or a statement body's SetStatementWord).
    const std::u16string& StatementWord() const noexcept { return statementWord; }
    void SetStatementWord(std::u16string_view w) { statementWord = w; }
    static int32_t KeywordCode(std::u16string_view word);

    // n reals; false at the first one missing (the values read stay).
    bool ReadReals(double* out, int n);
    // "TRUE" or "FALSE"; anything else throws.
    bool ReadBool(uint8_t& out);
    // Passes over one quoted string; false when no double quote stands at the cursor.
    bool SkipString();
    // Passes over the rest of a block closed by '}' or ']' (nested blocks, strings and comments
    // included); false for another character; throws at the end of the input.
    bool SkipBlock(char16_t closing);
    // Passes over one string or a bracketed list of strings.
    bool SkipStrings();
    // One value or a bracketed list, appended; a missing number throws.
    bool ReadInts(std::vector<int32_t>& out);
    bool ReadRealList(std::vector<double>& out);
    // Tuples of n values; a tuple cut short by ']' takes its missing values from the one before.
    bool ReadTuples(KxvrmlTUPLES& out, int n);
    bool ReadVec3s(KxvrmlTUPLES& out) { return ReadTuples(out, 3); }
    // One string or a bracketed list of strings, stored as they stand between the quotes; false
    // when an expected string is missing.
    bool ReadStrings(std::vector<std::u16string>& out);

    // Steps past the next occurrence of c (across lines); false at the end of the input.
    bool SkipPast(char16_t c);
    // Puts text in front of the cursor so that it is read next.
    void PushBack(std::u16string_view text) { UnreadText(text); }

    // Nested statements (the scene parser): one statement or a bracketed list; ReadChildren
    // keeps the nodes made, ReadChoices every result (null included).
    void ReadChildren(KxvrmlMODEL& scene, std::vector<KxrPTR<KxvrmlENTITY>>& list);
    void ReadChoices(KxvrmlMODEL& scene, std::vector<KxrPTR<KxvrmlENTITY>>& list);

  private:
    bool SeparatorP(char16_t c) const;
    void ReadList(KxvrmlMODEL& scene, std::vector<KxrPTR<KxvrmlENTITY>>& list, bool keepNull);
    // Passes over one string; its characters go to text when given (pieces of one line joined,
    // lines joined by a line feed).
    bool TakeString(std::u16string* text);
    // Reads the next bytes of the current line from the stream and appends their characters to
    // rest; when the line ends there its line ends (and the blank lines after it) are taken too.
    void TakeBytes();
    // Starts the next line that holds characters; false at the end of the input.
    bool StartLine();
    // The length of the next piece of rest (rest holds more than a piece, or the line is open).
    size_t PieceLength();
    size_t RestSize() const noexcept { return rest.size() - restAt; }

    int32_t version = -1;
    std::u16string statementWord;
    std::u16string rest; // characters of the current line not yet handed out, from restAt
    size_t restAt = 0;
    bool lineOpen = false;    // bytes of the current line are still in the stream
    bool pieceGoesOn = false; // the piece in the buffer continues the line of the piece before
    int32_t linesBehind = 0;  // blank lines passed over before the next line
    std::u16string failure;
    KxprogSINK* progress = nullptr;
};
