/*
 * Reads and writes the fixed-column lines of VDA-FS files on top of KxbasicLINE. On input,
 * ReadLine loads a line, takes its sequence number and cuts it to the data columns; the field
 * getters then move the cursor through what is left. ReadHeader passes the header, and
 * SkipToNextRecord finds the start of the next record. On output, WriteLine pads, numbers and
 * writes the text up to the cursor. Both directions share the one line buffer and cursor, so they
 * must not be interleaved on a partly used line.
 */
#include "translators/vda/KxvdaLN.h"

#include "foundation/KxprogSINK.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>

namespace
{

// Fixed ASCII ranges keep the test independent of the locale; '_' and accented letters fail and so
// end a record name.
bool AlnumP(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

KxvdaLN::KxvdaLN(std::istream* in, std::ostream* out) : KxbasicLINE(in, out)
{
    comment = '$';
    delimiter = &KxvdaLN::VdaDelimiterP;
    SetLimits(20, 20);
    lineWidth = kDataColumns;
}

bool KxvdaLN::VdaDelimiterP(const KxbasicLINE& ln, char c)
{
    // The 0 lets a field end with the line, and the comment character lets "5$note" end after the
    // 5.
    return c == 0 || SpaceP(c) || c == ln.CommentChar() || c == ',' || c == '/' || c == '=';
}

void KxvdaLN::ReadLine()
{
    line.clear();
    cursor = 0;
    sequence = 0;
    // Reading goes straight to the stream buffer, which sets no stream state, so the end of input
    // is marked on the stream by hand below.
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    if (!sb) {
        endOfInput = true;
        return;
    }
    using Traits = std::char_traits<char>;
    const auto eof = Traits::eof();
    for (;;) {
        line.clear();
        auto c = sb->sgetc();
        while (static_cast<int>(line.size()) < kLineColumns && c != eof && c != '\n' && c != '\r') {
            line.push_back(Traits::to_char_type(c));
            c = sb->snextc();
        }
        const bool blank = line.find_first_not_of(" \t\f\v") == std::string::npos;
        if (line.empty() && c == eof) {
            endOfInput = true;
            input->setstate(std::ios_base::eofbit);
            return;
        }
        ++lineNumber;
        lastLineUnended = c == eof;
        // The 1 stands for the line end, however many characters its run holds, so the count is
        // approximate.
        charsRead += static_cast<int64_t>(line.size()) + 1;
        if (progress)
            progress->AddProgress(static_cast<double>(line.size()) + 1.0);
        // The line end (a run of them): a longer line goes on as the next line.
        while (c == '\n' || c == '\r')
            c = sb->snextc();
        if (!blank)
            break;
        if (c == eof) {
            line.clear();
            endOfInput = true;
            input->setstate(std::ios_base::eofbit);
            return;
        }
    }
    // Must run before the cut below removes these columns. Blanks are passed over, so "    120"
    // gives 120; any other non-digit gives 0.
    if (line.size() > 73) {
        int seq = 0;
        bool digits = true;
        for (size_t k = 73; k < line.size() && digits; ++k) {
            const char ch = line[k];
            if (ch >= '0' && ch <= '9') {
                if (seq < 100000000)
                    seq = seq * 10 + (ch - '0');
            } else if (ch != ' ')
                digits = false;
        }
        sequence = digits ? seq : 0;
    }
    if (line.size() > kDataColumns)
        line.resize(kDataColumns);
}

int KxvdaLN::GetReal(double& value)
{
    Skip();
    value = 0.0;
    if (!KxNumberStartP(static_cast<unsigned char>(Current())))
        return 0;
    const char* start = line.c_str() + cursor;
    const char* p = start;
    double v = 0.0;
    KxParseReal(p, v);
    const int n = static_cast<int>(p - start);
    if (n == 0 || !std::isfinite(v))
        return 0;
    // The number must end at a delimiter: "1.5x" is no number.
    if (*p != 0 && !DelimiterP(*p))
        return 0;
    // The cursor moves only on success; a refused word stays under it, with value at 0.
    cursor += n;
    value = v;
    return n;
}

int KxvdaLN::GetPosInt(int& value)
{
    int v = 0;
    if (GetInt(v) == 0 || v < 1)
        return 0;
    // On failure value keeps its old content, unlike in GetReal.
    value = v;
    return 1;
}

void KxvdaLN::SkipComma()
{
    Skip();
    if (!endOfInput && Current() == ',') {
        ++cursor;
        Skip();
    }
}

bool KxvdaLN::ReadHeader()
{
    headerMode = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{headerMode};
    if (!FindText("HEADER") || !SkipTo('/'))
        return false;
    int n = 0;
    if (GetNonNegInt(n) == 0)
        return false;
    // This call leaves the count's line, and the loop makes n more: with n = 2, the third call
    // loads the first line after the header.
    ReadLine();
    for (int k = 0; k < n && !endOfInput; ++k)
        ReadLine();
    return !endOfInput;
}

// Tests from column 1 whatever the cursor: "P1 = POINT/1,2,3" passes, while "1.5,2.0" fails at the
// '.'.
bool KxvdaLN::RecordStartP() const
{
    int k = 0;
    const int size = static_cast<int>(line.size());
    while (k < size && SpaceP(line[static_cast<size_t>(k)]))
        ++k;
    if (k >= size || !AlnumP(line[static_cast<size_t>(k)]))
        return false;
    while (k < size && AlnumP(line[static_cast<size_t>(k)]))
        ++k;
    while (k < size && SpaceP(line[static_cast<size_t>(k)]))
        ++k;
    return k < size && line[static_cast<size_t>(k)] == '=';
}

void KxvdaLN::SkipToNextRecord(int recordLine)
{
    // A record whose data ran short has read into the line of the next record: that one stays.
    if (recordLine > 0 && lineNumber > recordLine && !endOfInput && RecordStartP()) {
        cursor = 0;
        return;
    }
    resyncMode = true;
    while (!endOfInput) {
        ReadLine();
        if (endOfInput)
            break;
        int k = 0;
        const int size = static_cast<int>(line.size());
        while (k < size && SpaceP(line[static_cast<size_t>(k)]))
            ++k;
        if (k >= size || !AlnumP(line[static_cast<size_t>(k)]))
            continue;
        while (k < size && AlnumP(line[static_cast<size_t>(k)]))
            ++k;
        while (k < size && SpaceP(line[static_cast<size_t>(k)]))
            ++k;
        if (k < size && line[static_cast<size_t>(k)] == '=') {
            // Back to column 1, so that the caller reads the record's name.
            cursor = 0;
            break;
        }
    }
    resyncMode = false;
}

int KxvdaLN::Room() const
{
    return kDataColumns - cursor;
}

void KxvdaLN::WriteLine()
{
    // Drops anything beyond the cursor, which must be at most 72, since the padding only
    // lengthens: a cursor of 30 gets 42 blanks.
    line.resize(static_cast<size_t>(cursor));
    if (line.size() < kDataColumns)
        line.append(kDataColumns - line.size(), ' ');
    ++outputLines;
    char seq[16];
    // The remainder keeps the number within eight characters, for a line of 80.
    std::snprintf(seq, sizeof seq, "%8d", outputLines % 100000000);
    line.append(seq);
    if (output) {
        output->write(line.data(), static_cast<std::streamsize>(line.size()));
        output->put('\n');
    }
    line.clear();
    cursor = 0;
}

// The caller needs Room() of at least 1 first, or the comma lands in the sequence field.
void KxvdaLN::PutComma()
{
    line.resize(static_cast<size_t>(cursor));
    line.push_back(',');
    cursor = static_cast<int>(line.size());
}
