// KxvdaLN: the fixed-column text line of VDA-FS files, for reading and writing.
//
// A line holds at most 80 characters: data in columns 1-72 and a sequence field in columns
// 73-80. Fields are separated by commas, blanks or both and go on over following lines; a '$'
// starts a comment that runs to the end of the line. Reading takes lines shorter than 80
// columns as they come (files that other systems write in free form are common); blank lines
// are passed over and counted. Writing pads every line to 72 columns and numbers it in columns
// 73-80, so that a value never stands in the sequence field.
#pragma once

#include "foundation/KxbasicLINE.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class KxprogSINK;

class KxvdaLN : public KxbasicLINE
{
  public:
    static constexpr int kDataColumns = 72;
    static constexpr int kLineColumns = 80;

    KxvdaLN(std::istream* input, std::ostream* output);

    // Where the bytes read are counted (null: nowhere).
    KxprogSINK* progress = nullptr;

    // ---- reading
    // The next non-blank line, cut after column 72; at the end of the input the end flag is
    // set and the line is empty.
    void ReadLine() override;
    // A real (exponent letter E, e, D or d); 0 when there is none or it is no finite number.
    int GetReal(double& value);
    // An integer of at least 1; 0 when there is none or it is smaller.
    int GetPosInt(int& value);
    // Steps over one separating comma (and what the skip function passes) between fields.
    void SkipComma();
    // The header record from the current word on: "HEADER", '/', the count of header lines,
    // then those lines, which are not interpreted. False when the record is not there, has no
    // count or the input ends inside it.
    bool ReadHeader();
    // Drops the rest of the current record: reads lines until one begins with a name followed
    // by '=' and leaves the cursor at its start (or stops at the end of the input). With the
    // number of the line the record began on, a later current line that begins a record is kept.
    void SkipToNextRecord(int recordLine = 0);
    // The current line begins with a name followed by '='.
    bool RecordStartP() const;
    // The integer of the current line's sequence field (columns 74-80); 0 without one.
    int SequenceNumber() const noexcept { return sequence; }
    // Characters read so far (progress).
    int64_t CharsRead() const noexcept { return charsRead; }
    // The input stopped inside a line: its last line has no line end (a file cut mid-way).
    bool LastLineUnendedP() const noexcept { return lastLineUnended; }

    // ---- writing
    // Characters still free in columns 1-72.
    int Room() const override;
    // Pads the line to 72 columns, writes the line number right-aligned in columns 73-80 and a
    // line end; the cursor returns to column 1.
    void WriteLine() override;
    // Appends ',' without a room test.
    void PutComma();
    // The number of the last line written.
    int OutputLines() const noexcept { return outputLines; }

    static bool VdaDelimiterP(const KxbasicLINE& ln, char c);

  private:
    int64_t charsRead = 0;
    int32_t sequence = 0;
    int32_t outputLines = 0;
    bool headerMode = false;
    bool resyncMode = false;
    bool lastLineUnended = false;
};
