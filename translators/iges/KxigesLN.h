// The IGES record reader: 80-column records of the start (S), global (G), directory (D),
// parameter (P) and terminate (T) sections, and the parameters inside them (integers, reals,
// Hollerith strings, pointers, empty parameters, parameters cut at the end of a data area).
//
// One object reads one file. Every record lands in one fixed buffer; a parameter cut at the end
// of a data area is carried in front of the next record of the same section. Malformed records
// are reported on the message stream with the line they stand on; KxigesSKIPthrow abandons the
// current record or entity, KxigesENDIOthrow ends reading.
#pragma once

#include "platform/KxfileTHROW.h"
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class KxigesAent;
class KxigesMODEL;
class KxmsgSTREAM;

// Abandons the current record or entity.
struct KxigesSKIPthrow : KxfileTHROW {
};
// Ends reading (end of input).
struct KxigesENDIOthrow : KxfileTHROW {
    KxigesENDIOthrow() = default;
    explicit KxigesENDIOthrow(int e) noexcept : errnum(e) {}
    int errnum = 0; // the system's error number, when a write of the writer's own failed
};

// A message of the reader, line or entity, on ms: counts it and writes its prefix; false
// (nothing written) when 20 of its kind were counted before it. KxIgesEndMessage adds the "too
// many" line after the 20th.
bool KxIgesBeginMessage(KxmsgSTREAM& ms, int& count, bool isError);
void KxIgesEndMessage(KxmsgSTREAM& ms, int count, bool isError);

class KxigesLN
{
  public:
    static constexpr int kRecordUnits = 4096;
    static constexpr int kTokenUnits = 2047;
    static constexpr int kMessageLimit = 20;
    // The characters of a Hollerith string that are kept: the rest up to its count is passed
    // over with a warning naming the line where the string ends.
    static constexpr int kStringBytes = 65536;

    // in may be null (nothing to read: the first read ends the input); ctx resolves pointers
    // and takes the messages and the progress.
    KxigesLN(std::istream* in, KxigesMODEL& ctx);

    // ---- records
    void ReadRawLine(bool keepToken);
    void ReadRecord();
    char SectionLetter() const { return letter; }
    void SkipRecord(char stop);

    // ---- parameters, in file order
    void SkipBlanks();
    int FindTokenEnd(char key);
    void GetInt(int& value);
    void GetLogical(bool& value);
    void GetReal(double& value);
    void GetString(std::string& value);
    // The entity a pointer names; counted: the pointing entity uses it (converts it itself), so
    // that it is no orphan. Associativities only list their members and pass counted false.
    KxigesAent* GetPointer(bool emptyAllowed, bool counted = true);
    void GetDelimiter(char& value);
    void ExpectRecordEnd();
    void GetFixedInt(int& value, int n);
    void GetStatus(int& value);
    void TakeRestAsText(std::vector<std::string>& lines);
    // A count read from the file, refused (entity abandoned) when it is negative (parse warning)
    // or larger than the rest of the file could hold (CountTooLarge with the name).
    int GetCount(std::u16string_view name = u"count");
    // A count that is larger than the rest of the file could hold abandons the entity with an
    // error that names the entity and the count ("N (members) = 2000000000").
    void CheckCount(std::u16string_view name, int64_t value);
    [[noreturn]] void CountTooLarge(std::u16string_view name, std::u16string_view value);
    // The record delimiter is under the cursor: every further parameter of the record is empty.
    bool AtRecordEnd() const { return cursor < dataEnd && rec[cursor] == recordDelim; }
    // A list that a count announced ends early: parse warning, the entity is abandoned.
    [[noreturn]] void ListEndsEarly();

    // ---- messages
    void Error(std::u16string_view text);
    void Warning(std::u16string_view text);
    void ParseError(std::u16string_view text);
    void ParseWarning(std::u16string_view text);
    int ErrorCount() const { return errorCount; }
    int WarningCount() const { return warningCount; }

    // ---- writing: the record being written is built in the record buffer; the sequence number
    // is that of the next record, dePointer goes into the P records
    std::ostream* out = nullptr;
    // Starts a section: its letter, its data width (64 for P, else 72), sequence number 1.
    void BeginSection(char letter);
    // One parameter and the parameter delimiter; a text that does not fit in the rest of the
    // data area with its delimiter begins the next record.
    void PutToken(std::string_view text);
    void PutInt(int64_t value);
    void PutReal(double value);
    // A Hollerith constant; the empty string gives an empty parameter.
    void PutString(std::string_view value);
    void PutPointer(const KxigesAent* e);
    void PutPointerList(const std::vector<KxigesAent*>& list);
    // Ends the parameters of a section or entity: the last delimiter becomes the record
    // delimiter and the record is written.
    void EndParams();
    // Completes and writes the current record; KxigesENDIOthrow when the stream fails.
    void WriteRecord();
    // One record of the current section per string (text beyond the data area is lost).
    void PutTextLines(const std::vector<std::string>& lines);
    // Moves the output position by n records of 82 bytes.
    void SeekRecords(int64_t n);

    // ---- state the driver and the entities use
    char section = 'G';            // section being read
    char paramDelim = ',';         // from the global section
    char recordDelim = ';';        // from the global section
    KxigesAent* current = nullptr; // entity whose parameter record is being read
    int sequence = 0;              // of the current record
    int dePointer = 0;             // columns 66-72 of the current P record
    int64_t lineCount = 0;         // lines consumed
    int maxDigits = 0;             // most significant digits of any real read
    int64_t bytesRead = 0;         // characters of every line read
    int Cursor() const { return cursor; }
    void SetCursor(int c) { cursor = c; }
    std::string_view Data() const { return std::string_view(rec.data(), static_cast<size_t>(dataEnd)); }

  private:
    void TakeApart(char c, bool checkDe);
    void PutLetter(char c);
    void Message(bool error, bool parse, std::u16string_view text);
    std::u16string RecordText() const;
    bool AtEndOfInput() const;
    void NextRecordOfSection();
    void PassDelimiter(int end);
    std::string_view TokenText(int end) const
    {
        return std::string_view(rec.data() + cursor, static_cast<size_t>(end - cursor));
    }

    std::istream* in;
    KxigesMODEL* ctx;
    std::array<char, kRecordUnits> rec{};
    int rawLength = 0;   // characters of the current line
    int cursor = 0;      // next character to read
    int dataEnd = 0;     // end of the data area (token in front included)
    char saved = 0;      // character that stood at the data-area end
    char letter = 0;     // section letter of the current record
    char lastLetter = 0; // of the record before
    int lastDataWidth = 72;
    std::string token; // parameter carried over from the data area before
    bool tokenPending = false;
    int tokenLength = 0;  // token in front of the current record
    bool foreign = false; // the current record begins another entity's parameters
    int errorCount = 0;
    int warningCount = 0;
};
