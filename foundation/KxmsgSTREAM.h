// The message stream: every line the program shows the user goes through it.
//
// Line mode collects text in a line of at most 1023 characters and sends each finished line to
// the message pane or, in a console run, to the console. Stream mode writes straight to an output
// stream (the "-log" file and the per-format log files, UTF-8). Reals are written with the real
// format, "%.6f" until SetDigits changes the decimal count. Points and directions are mapped into
// the active local coordinate system and carry the model's unit (see KxmodelLINK).
//
// Not thread-safe: only the thread that owns the model writes to the global instance. Work that
// runs beside it (on other threads) writes to a stream of its own: a thread can send what it
// writes through KxGetMsgStream() to another stream for a while (KxmsgREDIRECT), and a captured
// text is put onto a stream later, in the order the work would have written it (PutCaptured).
// Results of the Format operations live in the stream's scratch buffer until the next such call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/KxcNUMBERS.h"

class KxdbENTITY;

// The window that shows finished lines (the message pane). It registers itself with
// KxmsgSTREAM::SetPane when it is created.
class KxmsgPANE
{
  public:
    virtual ~KxmsgPANE() = default;
    // One finished line, without its line end.
    virtual void AppendText(std::u16string_view line) = 0;
};

// What the geometry descriptions need of a B-spline curve or surface.
struct KxmsgBSPLcrvINFO {
    bool rational = false;
    int degree = 0;
    int ctlptCount = 0;
};

struct KxmsgBSPLsrfINFO {
    bool rational = false;
    int uDegree = 0;
    int uCtlptCount = 0;
    int vDegree = 0;
    int vCtlptCount = 0;
};

// An analytic curve: kind 2 point, 4 line, 8 circle, 16 ellipse. start and end are the first and
// last control points of its B-spline; closed tells a full circle or ellipse from an arc.
struct KxmsgANALYcrvINFO {
    int kind = 0;
    double point[3] = {0, 0, 0};
    double direction[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    double normal[3] = {0, 0, 0};
    double majorDirection[3] = {0, 0, 0};
    double radius = 0;
    bool closed = false;
    double start[3] = {0, 0, 0};
    double end[3] = {0, 0, 0};
};

// An analytic surface: kind 2 plane, 4 sphere, 8 torus, 16 circular cylinder, 32 elliptic cylinder,
// 64 circular cone, 128 elliptic cone, 256 surface of revolution.
struct KxmsgANALYsrfINFO {
    int kind = 0;
    double point[3] = {0, 0, 0};  // plane point, centre, axis point or base point
    double normal[3] = {0, 0, 0}; // plane normal
    double axis[3] = {0, 0, 0};
    double majorDirection[3] = {0, 0, 0};
    double radius = 0; // sphere, cylinder and cone base radius; major radius otherwise
    double minorRadius = 0;
    double angle = 0;         // cone taper angle; elliptic cone base cone angle
    double backAngle = 0;     // elliptic cone back cone angle
    KxmsgBSPLcrvINFO profile; // profile of a surface of revolution
};

// What a message names of an argument item: its entity and, for an element of a polygon mesh,
// the element's kind (1 vertex, 2 facet; -1 none) and number.
struct KxmsgARGitem {
    const KxdbENTITY* entity = nullptr;
    int32_t elementKind = -1;
    int32_t elementIndex = 0;
};

class KxmsgSTREAM
{
  public:
    static constexpr int kLineUnits = 1024; // 1023 characters and the terminator
    static constexpr int kScratchUnits = 768;

    // The global instance's form: stream mode without a stream until the shell configures it.
    KxmsgSTREAM();
    // Stream mode over an output stream (UTF-8 text).
    explicit KxmsgSTREAM(std::ostream* stream);
    KxmsgSTREAM(const KxmsgSTREAM&) = default;
    KxmsgSTREAM& operator=(const KxmsgSTREAM&) = default;

    // Configuration.
    void SetLineMode(bool on) { lineMode = on; }
    bool LineModeP() const { return lineMode; }
    void SetPane(KxmsgPANE* p) { pane = p; } // upward slot
    KxmsgPANE* Pane() const { return pane; }
    // The console of a "-console" run (standard output).
    void SetConsole(std::ostream* c) { console = c; }
    std::ostream* Console() const { return console; }
    std::ostream* Stream() const { return stream; }

    // Number of decimals of reals (0..99); stored as the setting "NDigitsOutput".
    void SetDigits(int n);
    int Digits() const { return digits; }
    // The real format, "%.6f" at construction.
    std::string_view RealFormat() const { return realFormat; }

    // Stream mode with a stream only (else 0 and nothing changes): replace the format flags under
    // mask / add flags / set the field width. Each returns the old value.
    std::ios_base::fmtflags SetFlags(std::ios_base::fmtflags flags, std::ios_base::fmtflags mask);
    std::ios_base::fmtflags OrFlags(std::ios_base::fmtflags flags);
    std::streamsize SetWidth(std::streamsize n);

    // Text and numbers.
    KxmsgSTREAM& PutText(std::u16string_view text);
    KxmsgSTREAM& PutText(const char16_t* text); // null ignored
    // Narrow text in the ANSI code page; null ignored.
    KxmsgSTREAM& PutText(const char* text);
    KxmsgSTREAM& PutWideZ(const char16_t* text);
    KxmsgSTREAM& AppendToLine(const char16_t* text, std::size_t n);
    KxmsgSTREAM& PutInt(int n);
    KxmsgSTREAM& PutUInt(unsigned n);
    KxmsgSTREAM& PutReal(double x);
    KxmsgSTREAM& PutWarningTag();
    KxmsgSTREAM& PutInfoTag();
    KxmsgSTREAM& PutErrorTag();
    KxmsgSTREAM& EndLine();
    KxmsgSTREAM& Flush();
    // Puts text that a capturing stream collected (UTF-8, lines ended by '\n') as if it were
    // written here: each finished line with EndLine, an unfinished rest as text.
    KxmsgSTREAM& PutCaptured(std::string_view utf8);
    // Becomes a capturing stream: stream mode over `to`, no pane and no console; the number
    // settings stay.
    void CaptureInto(std::ostream* to);
    // The text collected so far in line mode.
    std::u16string_view Line() const { return std::u16string_view(line.data(), writePos); }
    // Error lines (begun with the error tag) that this stream passed on to be shown: those written
    // here and those of captured text put here. A capturing stream counts none (its text counts
    // where it is put). The batch run fails when the count grew.
    int ErrorLineCount() const { return errorLines; }

    // Values with units and coordinates (kind 0 plain, 1 length, 2 area, 3 volume, 4 fourth power).
    KxmsgSTREAM& PutUnitName();
    KxmsgSTREAM& PutRealUnit(double x, int kind);
    KxmsgSTREAM& PutVec(const double v[3], bool withUnit);
    KxmsgSTREAM& PutPt(const double p[3]);
    KxmsgSTREAM& PutDirLcs(const double v[3], bool withUnit);

    // Formatting; results in the scratch buffer (valid until the next call).
    std::u16string_view FormatInt(int n);
    std::u16string_view FormatReal(double x, int kind);
    std::u16string_view FormatPtText(const double p[3], bool withUnit, std::u16string_view name);
    std::u16string_view FormatPt(const double p[3]);
    // Into the caller's buffer (always terminated, cut to its size); returns the text written.
    std::u16string_view FormatIntTo(int n, std::span<char16_t> buffer) const;
    std::u16string_view FormatRealUnit(double x, std::span<char16_t> buffer, int kind) const;

    // Entities: the label the model gives (KxmodelLINK).
    KxmsgSTREAM& PutEntity(const KxdbENTITY* entity);
    std::u16string_view EntityLabel(const KxdbENTITY* entity);
    // Argument items: an item without an element, or of a composite curve, by its entity's label;
    // an element of a polygon mesh by the mesh's label, " Vertex " or " Facet " and its number;
    // anything else writes nothing (ArgItemLabel: null).
    KxmsgSTREAM& PutArgItem(const KxmsgARGitem& item);
    const char16_t* ArgItemLabel(const KxmsgARGitem& item);
    // Layers and stored views by their names: the name (or nothing), a blank and "[Layer]" or
    // "[View]".
    std::u16string_view LayerLabel(std::u16string_view name);
    std::u16string_view ViewLabel(std::u16string_view name);
    KxmsgSTREAM& PutLayer(std::u16string_view name);
    KxmsgSTREAM& PutView(std::u16string_view name);

    // Command echoes: "-------- " and the caption of a menu command (accelerator text dropped),
    // or the text of a dialog control (at most 1023 characters). The caller ends the line.
    KxmsgSTREAM& PutMenuPath(int menuId, int commandId);
    KxmsgSTREAM& PutDlgItemEcho(std::u16string_view controlText);

    // Descriptions of geometry, one value per line.
    KxmsgSTREAM& DescribeBsplCrv(const KxmsgBSPLcrvINFO& crv);
    KxmsgSTREAM& DescribeBsplSrf(const KxmsgBSPLsrfINFO& srf);
    KxmsgSTREAM& DescribeAnalyCrv(const KxmsgANALYcrvINFO& crv);
    KxmsgSTREAM& DescribeAnalySrf(const KxmsgANALYsrfINFO& srf);

  private:
    std::u16string RealText(double x) const;
    std::u16string UnitName() const;
    std::u16string RealUnitText(double x, int kind) const;
    std::u16string VecText(const double v[3]) const;
    std::u16string_view ToScratch(std::u16string_view text, std::size_t units);
    void WriteStream(std::u16string_view text);
    KxmsgSTREAM& PutLabelledLine(int id, std::u16string_view value);

    bool lineMode = false;
    std::ostream* stream = nullptr;
    std::array<char16_t, kLineUnits> line{};
    std::size_t writePos = 0;
    bool lineFull = false; // text was cut: the rest is dropped until the line is flushed
    KxmsgPANE* pane = nullptr;
    std::ostream* console = nullptr;
    std::array<char16_t, kScratchUnits> scratch{};
    std::string realFormat = "%.6f";
    int realDecimals = 6;
    int digits = 4;
    int errorLines = 0;
    bool capturing = false;
};

// The message stream of the calling thread: the global one unless a KxmsgREDIRECT is in force.
KxmsgSTREAM& KxGetMsgStream();
// The stream the calling thread's messages go to instead of the global one, or null.
KxmsgSTREAM* KxMsgRedirection() noexcept;

// While in scope, KxGetMsgStream() on this thread answers `to` (null: the global stream).
class KxmsgREDIRECT
{
  public:
    explicit KxmsgREDIRECT(KxmsgSTREAM* to) noexcept;
    ~KxmsgREDIRECT();
    KxmsgREDIRECT(const KxmsgREDIRECT&) = delete;
    KxmsgREDIRECT& operator=(const KxmsgREDIRECT&) = delete;

  private:
    KxmsgSTREAM* previous;
};
// Puts the global stream back to its starting state (tests).
void KxResetMsgStream();

// A message text with every "%1" replaced by the argument.
std::u16string KxInsertArg(std::u16string_view text, std::u16string_view arg);
// The same with every "%1" replaced by a and every "%2" by b (neither read again).
std::u16string KxInsertArgs(std::u16string_view text, std::u16string_view a, std::u16string_view b);
// UTF-8 text into a wide buffer, always terminated and cut to its size; returns the units written.
int KxCopyToWide(std::span<char16_t> buffer, std::string_view utf8);
// printf-style formatting in the "C" locale (exponents as the Windows run-time writes them) into a
// wide buffer, always terminated and cut to its size; returns the units written.
template <class... Args> int KxSwprintf(std::span<char16_t> buffer, const char* format, Args... args)
{
    return KxCopyToWide(buffer, format ? KxFormatC(format, args...) : std::string());
}
// KxmsgSTREAM::ArgItemLabel into the caller's buffer (always terminated, cut to its size); null,
// nothing written, for other items.
const char16_t* KxFormatArgItemLabel(const KxmsgARGitem& item, std::span<char16_t> buffer);
// A direction mapped (linear part) into the active local coordinate system: "(x y z)", the unit
// name when asked, a blank and the system's name when one is active.
std::u16string KxFormatDirInActiveLcs(const double v[3], bool withUnit);
