// NC programs in G-code (".nc", ".iso"): the line reader that turns a tool path
// into free curves of the model, one block (line) at a time.
//
// Rapid moves (G0, G80) gather into degree-1 curves in palette colour 3 drawn
// stippled (line font 2), feed moves (G1) into degree-1 curves in colour 2;
// each circular or helical arc block (G2 clockwise, G3 counter-clockwise, seen
// from the positive axis) is one rational curve in colour 2, a drilling cycle
// block (G81) one degree-1 curve in colour 4. Every curve carries "NcEnt": the
// block number where its path began (its N word, else its line number, blank
// and comment lines counted).
//
// Arcs: in absolute mode (G90) I, J and K are the centre's coordinates, in
// incremental mode (G91) offsets from the current position, as X, Y and Z are
// increments there. The arc's axis follows from the centre words the block
// gives: I and J the Z axis, I without J the Y axis, J or K without I the X
// axis (G17, G18 and G19 change nothing). An arc block whose target leaves the
// start's plane is a helix. A block of an arc mode without centre words, and
// one that gives a radius (R) instead, is a straight segment; the R word is
// passed over with a warning naming the line.
//
// G20/G70 and G21/G71 give the program's unit: a model without a unit takes
// it, otherwise the curves are scaled into the model's unit. Numbers are read
// in the "C" locale. A G word without a number fails the read: the curves
// made so far are deleted from the model and nothing is returned.
//
// A program has no end mark of its own: it is cut short only when it opens with a '%' tape mark
// and ends without the closing one, or when its last line has no line end and the last word of
// that line does not read (a letter without its number, or with a sign alone).
#pragma once

#include "foundation/KxcheckNOTE.h"

#include "app/KxfileTYPES.h"
#include "app/KxioRESULT.h"
#include "foundation/KxbasicLINE.h"
#include "foundation/KxrCOUNT.h"

#include <iosfwd>
#include <string_view>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class KxgeomBSPLcrv;
struct KxreadRESULT;

class KxncLN : public KxbasicLINE
{
  public:
    // Messages and progress go to io.
    KxncLN(const KxioCONTEXT& io, std::istream* input);

    // One line of the input as it stands: blank lines are read and counted,
    // CR LF is one line end. The rest of a line longer than the buffer is
    // passed over with a warning.
    void ReadLine() override;

    // Parses every block and makes the curves in the model, in the order made.
    // ok becomes false when a G word has no number (the curves stay in the
    // model; KxNcReadStream deletes them).
    std::vector<KxrPTR<KxdbTOPent>> ReadProgram(KxdbMODEL& model, bool& ok);
    // After ReadProgram: the program is cut short (see above).
    bool CutShortP() const noexcept
    {
        return (tapeOpened && !tapeClosed) || (lastLineUnended && !lastWordRead);
    }

    // Motion modes.
    static constexpr int kNone = -1, kRapid = 0, kFeed = 1, kClockwise = 2, kCounterClockwise = 3,
                         kDrill = 81;

  private:
    // A warning on the line being read that is also an item of the file's check list: a block or
    // the rest of one left out, or a motion mended.
    void LineCheck(std::u16string_view message, KxioCHECKkind kind);
    void ScanBlock(KxdbMODEL& model, bool& ok);
    void DoMotion(KxdbMODEL& model);
    void ClosePath(KxdbMODEL& model, int kind);
    void AddPathPoint(const double* p);
    void RestartPath(const double* p);
    void MakeArc(KxdbMODEL& model);
    void MakeDrillPath(KxdbMODEL& model);
    void SetUnit(KxdbMODEL& model, bool inches);
    // Registers the curve (program units, scaled here) with its colour, font
    // and block number; a curve that cannot be made is named in a warning.
    void AddCurve(KxdbMODEL& model, KxrPTR<KxgeomBSPLcrv> crv, int palette, int font, int number,
                  const char16_t* what);
    const double* Current() const { return path.data() + path.size() - 3; }

    KxioCONTEXT io;
    int previousMode = kNone;
    int mode = kNone;
    int distanceMode = 90;
    double drillDepth = 0.0;
    // I, J, K, X, Y, Z given in the current block.
    bool given[6] = {false, false, false, false, false, false};
    int blockNumber = -1;
    int pathStart = -1;
    // The path being collected (program units); its last point is the current position.
    std::vector<double> path;
    double unitFactor = 1.0;
    double target[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    std::vector<KxrPTR<KxdbTOPent>> made;
    bool lastLineUnended = false; // the last line read has no line end
    bool lastWordRead = true;     // the last word of the last line read has its number
    bool contentSeen = false;     // a line other than blank ones was read
    bool tapeOpened = false;      // the first such line is a '%' tape mark
    bool tapeClosed = false;      // a '%' tape mark follows it
};

// Ramps one coordinate (axis 0 to 2) of the curve's control points from a at
// the first to b at the last, in proportion to the length of the control
// polygon (Euclidean points) up to each point; weights are kept. A polygon of
// length 0 is left as it is.
void KxNcRampAxisCoord(KxgeomBSPLcrv& crv, double a, double b, int axis);

// Reads an NC program from the stream (name: for the messages) into curves of
// the model; false (with every curve it made deleted and out empty) when the
// program holds a G word without a number. status (when given) becomes cut short
// for a program cut short, also when the read fails.
bool KxNcReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, std::u16string_view name,
                    std::vector<KxrPTR<KxdbTOPent>>& out, KxioRESULT* status = nullptr);
