// STL files, text and binary: the one STL line class for reading and writing
// (the read entry, KxstlREAD.h, opens the file).
//
// Reading decides by itself whether a file is text or binary: a file that does
// not begin with "solid" is binary; one that does is text only when an "end"
// keyword ("endsolid", "endfacet", "endloop") shows near its end. Every facet
// of the file becomes one facet record of the mesh with the normal the file
// gives. A file that ends inside a facet, or a binary file whose facet count
// asks for more data than the file holds, is a format error: no mesh.
// A facet the reader cannot take as written (a coordinate that is no finite
// number, other than 3 or 4 corners, a line too long for the line buffer) is
// left out with a warning that names its line (text) or its number (binary);
// a binary file holding more data than its count is read as counted, with a
// warning.
//
// Writing: the export driver hands over triangles one at a time
// (KxstlLN::WriteFacet); the writer computes each facet's normal from its
// corners and uses the given normals only for degenerate triangles. A
// triangle with a corner that the file cannot hold as a finite number is
// left out with a warning.
#pragma once

#include "app/KxfileTYPES.h"
#include "foundation/KxbasicLINE.h"

#include "platform/KxcNUMBERS.h"
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class KxdbMODEL;
class KxdbPOLYGON;

class KxstlLN : public KxbasicLINE
{
  public:
    // Either stream may be null (a reader has no output, a writer no input). Messages and
    // progress go to io.
    KxstlLN(const KxioCONTEXT& io, std::istream* input, std::ostream* output, bool binary);
    // Writes out what text is still gathered.
    ~KxstlLN() override;

    // As the base, and counts the characters consumed (progress of text reading).
    // A line too long for the buffer is reported by the base; the rest of it is
    // passed over here (the facet holding it is left out).
    void ReadLine() override;

    // ---- reading
    // Starts reading the input stream (opened by the caller, at its start): in
    // text mode reads the "solid" line and the line after it. False when a
    // text file has fewer than two lines.
    bool OpenRead(std::istream& in);
    // Skips white space and comments across lines and parses one number;
    // returns its count of significant digits. read tells whether a finite
    // number was there, written whole up to white space, a comment or the end
    // of the line; when not, value is unchanged, 0 is returned and the cursor
    // stays behind whatever number characters were taken.
    int GetCoord(double& value, bool* read = nullptr);
    // Parses the body of a text file; the new mesh or null.
    KxdbPOLYGON* ReadAscii(std::u16string_view fileName, KxdbMODEL& model, bool& empty, int64_t fileSize);

    // ---- writing
    // Writes the start of the file into out (opened by the caller, binary);
    // false when the stream has failed.
    bool WriteHeader(std::ostream& out, std::u16string_view fileName);
    // One triangle with the normals of its corners (model space). A corner
    // that is not finite (binary: not finite as a float) leaves the triangle
    // out with a warning.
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
    // A text read that ended without "endsolid", after a whole facet or inside the next one: the
    // whole facets read stay; CutLine is the line where the input ended.
    bool CutAfterFacetP() const noexcept { return cutAfterFacet; }
    int32_t CutLine() const noexcept { return cutLine; }
    uint32_t ByteCount() const noexcept { return byteCount; }
    uint32_t FacetCount() const noexcept { return facetCount; }

    const KxioCONTEXT& Io() const noexcept { return io; }
    // What the writer left out, each naming where (a triangle by its number, a face).
    std::vector<KxioCHECK>& Checks() noexcept { return checks; }

    // The text header's date ("%b %d, %Y" in the C locale); the writer's clock can be
    // replaced so that written files are reproducible (null: the system clock).
    using ClockFn = std::time_t (*)();
    void SetClock(ClockFn fn) noexcept { clockFn = fn; }

  private:
    // A warning on the line being read that is also an item of the file's check list: a facet left
    // out (faulty corners), mended (a normal computed) or what else the line passes over.
    void LineCheck(int message, KxioCHECKkind kind);

    void PutOut(std::string_view text);
    void EndOutLine();
    void FlushOut();

    // Skips the rest of a line cut at the buffer's length, line ends included;
    // returns the characters passed over.
    size_t PassOverRestOfLine();

    KxioCONTEXT io;
    std::vector<KxioCHECK> checks;
    ClockFn clockFn = nullptr;
    uint32_t byteCount = 0;
    uint32_t facetCount = 0;
    // Triangles left out by the writer (their numbers in warnings count them too).
    uint32_t skippedCount = 0;
    // The number of the last line that was cut (0: none).
    int32_t lastCutLine = 0;
    bool binary = false;
    // Set when a line beginning with "endsolid" is read (reading tells a cut
    // file from a facet without its loop).
    bool endSolidSeen = false;
    // Set when a text file ends without "endsolid" after a whole facet or inside the next one: the
    // facets read stay, and the read is cut short at cutLine.
    bool cutAfterFacet = false;
    int32_t cutLine = 0;
    std::string outLine;
};

// The number text of the STL writer ("%#.7G" shortened).
std::string KxStlRealText(double value);

// The number reading of the text reader: the same cursor, value and count of
// significant digits as KxParseReal, with a fast path for plain numbers.
// valid tells whether the characters taken form one number (optional sign,
// digits and point, optionally an exponent) whose value is finite.
int KxStlParseReal(const char*& cursor, double& value, bool* valid = nullptr);

// Where a read was cut short: the file ended before its facets did (text: without "endsolid";
// binary: before the counted facets). The whole facets before the cut stay. line (text) or byte
// (binary: the file's size, where its data ends) names the place.
struct KxstlCUT {
    bool cut = false;
    int32_t line = 0;
    int64_t byte = -1;
};

// Reads a binary body (after detection); the new mesh or null. A file that ends before its counted
// facets keeps those it holds whole (cut, when given, says where).
KxdbPOLYGON* KxStlReadBinary(const KxioCONTEXT& io, std::istream& in, std::u16string_view fileName,
                             KxdbMODEL& model, bool& empty, KxstlCUT* cut = nullptr);

// Reads one STL file from a seekable stream that holds the whole file (opened in binary mode)
// into a new polygon mesh of the model (registered and named after fileName's base name, which
// also names the messages). Null with empty set: the file holds an empty solid (success, nothing
// added); null without it: failure.
KxdbPOLYGON* KxStlReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in,
                             std::u16string_view fileName, bool& empty, KxstlCUT* cut = nullptr);
