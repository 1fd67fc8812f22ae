// STL files, text and binary: the one STL line class for reading and writing,
// and the read entry that turns one STL file into one polygon mesh.
//
// Reading decides by itself whether a file is text or binary: a file that does
// not begin with "solid" is binary; one that does is text only when an "end"
// keyword ("endsolid", "endfacet", "endloop") shows near its end. Every facet
// of the file becomes one facet record of the mesh with the normal the file
// gives. A file that ends inside a facet, or a binary file whose facet count
// asks for more data than the file holds, is a format error: no mesh.
//
// Writing: the export driver hands over triangles one at a time
// (KxstlLN::WriteFacet); the writer computes each facet's normal from its
// corners and uses the given normals only for degenerate triangles.
#pragma once

#include "foundation/KxbasicLINE.h"

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <string_view>

class KxdbMODEL;
class KxdbPOLYGON;

class KxstlLN : public KxbasicLINE
{
  public:
    // Either stream may be null (a reader has no output, a writer no input).
    KxstlLN(std::istream* input, std::ostream* output, bool binary);
    // Writes out what text is still gathered.
    ~KxstlLN() override;

    // As the base, and counts the characters consumed (progress of text reading).
    void ReadLine() override;

    // ---- reading
    // Opens the stream (binary mode when the binary flag is set); in text mode
    // reads the "solid" line and the line after it. False when the file cannot
    // be opened or a text file has fewer than two lines.
    bool OpenRead(std::ifstream& in, std::u16string_view fileName);
    // Skips white space and comments across lines and parses one number;
    // returns its count of significant digits. read tells whether a number
    // was there (value unchanged when not).
    int GetCoord(double& value, bool* read = nullptr);
    // Parses the body of a text file; the new mesh or null.
    KxdbPOLYGON* ReadAscii(std::u16string_view fileName, KxdbMODEL& model, bool& empty, int64_t fileSize);

    // ---- writing
    // Writes the start of the file into out (opened by the caller, binary);
    // false when the stream has failed.
    bool WriteHeader(std::ostream& out, std::u16string_view fileName);
    // One triangle with the normals of its corners (model space).
    void WriteFacet(const double* c1, const double* c2, const double* c3, const double* n1, const double* n2,
                    const double* n3);
    // Patches the binary facet count or writes "endsolid"; reports the count.
    void WriteEnd();
    // Binary: 12 bytes of floats; text: the three numbers appended to the
    // output line, which then ends. What is written gathers in large pieces
    // and is all out after WriteEnd (or the destructor).
    void WritePoint(const double* p);
    // "%#.7G" shortened (trailing zeros go, the point stays), appended to the output line.
    void PutReal(double value);

    bool BinaryP() const noexcept { return binary; }
    uint32_t ByteCount() const noexcept { return byteCount; }
    uint32_t FacetCount() const noexcept { return facetCount; }

    // The text header's date ("%b %d, %Y" in the C locale); the clock can be
    // replaced so that written files are reproducible.
    using ClockFn = std::time_t (*)();
    static void SetClock(ClockFn fn) noexcept;

  private:
    void PutOut(std::string_view text);
    void EndOutLine();
    void FlushOut();

    uint32_t byteCount = 0;
    uint32_t facetCount = 0;
    bool binary = false;
    // Set when a line beginning with "endsolid" is read (reading tells a cut
    // file from a facet without its loop).
    bool endSolidSeen = false;
    std::string outLine;
};

// The number text of the STL writer ("%#.7G" shortened).
std::string KxStlRealText(double value);

// The number reading of the text reader: the same cursor, value and count of
// significant digits as KxParseReal, with a fast path for plain numbers.
int KxStlParseReal(const char*& cursor, double& value);

// Reads a binary body (after detection); the new mesh or null.
KxdbPOLYGON* KxStlReadBinary(std::istream& in, std::u16string_view fileName, KxdbMODEL& model, bool& empty);

// Reads one STL file into a new polygon mesh of the model (registered and named
// after the file's base name). Null with empty set: the file holds an empty
// solid (success, nothing added); null without it: failure.
KxdbPOLYGON* KxStlReadFile(KxdbMODEL& model, std::u16string_view fileName, bool& empty);
