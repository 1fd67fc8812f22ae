// The record readers of Parasolid transmit files: KxxtLN reads the text form, KxxtBINln the
// binary form. Both take the header with its schema key and then one value at a time, so that the
// record loop, the schema's type definitions and every node class read through one interface.
//
// Text: the file is one stream of characters (line ends are dropped, so a token may run across
// them); tokens are separated by white space, "?" stands for an unset value, a character value
// follows a number after one blank. Binary: values of fixed width in the byte order of the format
// mark ("+PS" and "PS" big-endian, "B" little-endian); a pointer is one 16-bit word, or two when
// the first is negative.
//
// Every malformed value throws KxxtIOthrow after its report; the read fails with it. Only the first
// error is reported (after "too many errors"); later ones throw without a word. A text report names
// the chunk of input that holds the failing place: its number (chunks of 512 bytes counted from 1,
// " @ 直線 n :"), for a malformed token the position in it (" paring @ 直線 n, 位置 p :"), and its
// text with the line ends dropped. A binary report names the byte counter (" @ byte n").
#pragma once

#include "platform/KxfileTHROW.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include <cstdint>
#include <deque>
#include <istream>
#include <string>
#include <string_view>

class KxpsSCHEMAset;
class KxpsSCHEMA;
struct KxpsFIELDdesc;

// A malformed transmit file: raised by the readers and the node classes, caught by the read frame.
struct KxxtIOthrow : KxfileTHROW {
};

// The unset values of the format, written "?" in text.
inline constexpr double kXtUnsetReal = -31415800000000.0;
inline constexpr int32_t kXtUnsetInt = -32764;
// Longest schema key read.
inline constexpr int kXtMaxKeyLength = 127;
// Most values a header's user field may declare for every record.
inline constexpr int32_t kXtMaxUserFieldSize = 64;

// The three numbers of a schema key "SCH_<modeller>_<schema>[_<base>]". False when the text does not
// begin with "SCH_" or has no second part.
struct KxxtSCHEMAkey {
    int32_t modeller = 0;
    int32_t schema = 0;
    int32_t base = 0;
};
bool KxParseSchemaKey(std::string_view key, KxxtSCHEMAkey& out);

// One value as ReadValue delivers it: integers (bytes, 16- and 32-bit integers, logicals, 16-bit
// characters and pointers) in i, reals in r (one, two for an interval, three for a vector), a
// character in c; nine is set when a character value was the nine-blanks escape.
struct KxxtVALUE {
    int64_t i = 0;
    double r[3] = {0, 0, 0};
    char c = 0;
    bool nine = false;
};

class KxxtLN
{
  public:
    // Reads from in; size is the number of bytes the input holds (bounds and progress). Reports and
    // progress go to io.
    KxxtLN(const KxioCONTEXT& io, std::istream& in, int64_t size);
    virtual ~KxxtLN() = default;
    KxxtLN(const KxxtLN&) = delete;
    KxxtLN& operator=(const KxxtLN&) = delete;

    bool BinaryP() const { return binary; }
    bool EndP() const { return endFlag; }
    int64_t Size() const { return size; }
    // Bytes taken from the input so far.
    int64_t Consumed() const { return consumed - int64_t(buf.size() - pos); }

    // The header and the schema key: version receives the schema version of the set that the key
    // selects (and the version's file key is set). False when the header is not recognised; quiet
    // is set when the reader reported the case itself.
    virtual bool ReadHeader(KxpsSCHEMAset& set, KxpsSCHEMA*& version, int32_t& userFieldSize, bool& quiet);

    // Value operations: 1 when a value was read. A malformed value throws KxxtIOthrow.
    virtual int ReadNodeType(int32_t& v);
    virtual int ReadVarCount(int32_t& v);
    virtual int ReadNodeIndex(int32_t& v);
    virtual int ReadByte(int32_t& v);
    virtual int ReadChar(char& c);
    virtual int ReadLogical(bool& v);
    virtual int ReadShort(int32_t& v);
    virtual int ReadInt(int32_t& v);
    virtual int ReadReal(double& v);
    virtual int ReadString(std::string& s);
    // True when nothing but the integer 0 and white space follows.
    virtual bool AtCleanEnd();
    // Reads the mark that may stand before a type definition: true (consumed) when it is the
    // "unchanged" mark (text 255, binary byte 0xFF); otherwise the input is left as it was.
    virtual bool TakeUnchangedMark();
    // Reads and drops one value of the user field of a record.
    virtual void SkipUserValue();
    // Whether a string that begins with a letter (a name) stands next; nothing is consumed but
    // white space.
    virtual bool NextIsName();

    // One value of a field of a node type (the field's type letter decides the operation).
    int ReadValue(const KxpsFIELDdesc& field, int nodeType, KxxtVALUE& out);

    // Reports an error once (see above), then throws KxxtIOthrow.
    [[noreturn]] void Fail(std::u16string_view message);
    // The same for a malformed token at the position: text names the position in its chunk.
    [[noreturn]] void FailToken(std::u16string_view message);
    // Ends the read without a report of the reader's own: the caller names what does not read.
    [[noreturn]] void FailQuietly();
    // While set, errors throw without the reader's report (the caller reports them in its words).
    void SetQuiet(bool on) { quiet = on; }
    // Chunks read from the input so far.
    int32_t Chunks() const { return chunks; }
    // Text: the line of the file (from 1) on which the last integer token began. Asked for places
    // that only move forward (the starts of records).
    int64_t LineOfLastToken() { return LineAt(tokenStart); }
    // The same for the place the reader stands at (where the input ended, say).
    int64_t LineOfPosition() { return LineAt(pos); }
    // Where the reports of this read go.
    KxmsgSTREAM& Messages() const { return io.messages; }

  protected:
    // Makes at least n bytes available from pos (keeping what is unread); false when the input
    // ends first.
    bool Need(size_t n);
    // Skips white space; false at the end of the input.
    bool SkipWhite();
    // The integer token at the position (digits and "-"); unset for "?".
    // mayEnd: the token may be the last of the input (else one that runs into the end is cut).
    int64_t IntegerToken(bool count, bool mayEnd = false);
    [[noreturn]] void FailAtEnd();
    // The report of an error: the chunk's number and text (with the position for a token); binary:
    // the byte counter.
    virtual void Report(std::u16string_view message, bool token);
    void CountProgress(size_t n);
    // Moves the position to the next occurrence of text; false when the input ends first.
    bool FindText(std::string_view text);

    KxioCONTEXT io;
    std::istream& in;
    int64_t size = 0;
    std::string buf; // unread input from pos on
    size_t pos = 0;
    size_t tokenStart = 0; // where the last integer token began (no refill since)
    int64_t consumed = 0;  // bytes read from the input into buf so far
    bool endFlag = false;
    bool binary = false;
    int32_t errors = 0;
    int32_t chunks = 0;      // chunks read (the line counter of reports)
    bool valueStart = false; // a number was read: the next character value skips one blank
    bool trailByte = false;  // the next character is the second byte of a double-byte character
    bool quiet = false;      // errors throw without a report
    // Line ends dropped from the text: where each next line begins, counted in the characters
    // kept; bufStart is that count at buf[0].
    std::deque<int64_t> lineStarts;
    int64_t bufStart = 0;
    int64_t linesBehind = 0; // line ends before the last place asked for

  private:
    int64_t LineAt(size_t at);
    bool Fill();
    bool RewindToStart();
};

class KxxtBINln : public KxxtLN
{
  public:
    KxxtBINln(const KxioCONTEXT& io, std::istream& in, int64_t size);

    bool ReadHeader(KxpsSCHEMAset& set, KxpsSCHEMA*& version, int32_t& userFieldSize, bool& quiet) override;
    int ReadNodeType(int32_t& v) override;
    int ReadVarCount(int32_t& v) override;
    int ReadNodeIndex(int32_t& v) override;
    int ReadByte(int32_t& v) override;
    int ReadChar(char& c) override;
    int ReadLogical(bool& v) override;
    int ReadShort(int32_t& v) override;
    int ReadInt(int32_t& v) override;
    int ReadReal(double& v) override;
    int ReadString(std::string& s) override;
    bool AtCleanEnd() override;
    bool TakeUnchangedMark() override;
    void SkipUserValue() override;
    bool NextIsName() override;

    int ByteOrder() const { return order; }

  protected:
    void Report(std::u16string_view message, bool token) override;

  private:
    uint64_t Take(size_t n);
    int order = 0; // 0 "+PS", 1 "PS" (big-endian), 2 "B" (little-endian)
};

// Splits the schema key, finds the version and sets its file key (both header forms).
bool KxXtApplySchemaKey(std::string_view key, KxpsSCHEMAset& set, KxpsSCHEMA*& version, int32_t& base);
