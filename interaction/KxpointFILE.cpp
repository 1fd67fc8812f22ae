/*
 * Turns a text file of points into entities of the current model, and in the second command also
 * finds the model's closest point to each of them. Both commands go through OpenChosen and then
 * KxReadPointFile, which takes the stream apart with NextLine and NextNumber and returns
 * coordinates and names under one index. The plain command then makes its points directly. The
 * closest-point command opens its output, runs KxClosestPointsToFile (through the window's worker
 * hook when there is one), and only afterwards adds entities and writes records, so the search
 * sees the model without the file's points.
 */
#include "interaction/KxpointFILE.h"

#include "app/KxfileTYPES.h"
#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "interaction/KxcreatePNT.h"
#include "measure/KxclosestPT.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "model/Kxcolor.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>

namespace
{

// The kId numbers go to the Kxoper constructor of the two commands, the kStr numbers to
// KxLoadString.
constexpr int32_t kIdFilePoints = 61243;
constexpr int32_t kIdFileClosest = 61260;
constexpr int32_t kStrChooseFile = 62380;
constexpr int32_t kStrReading = 62442;
constexpr int32_t kStrSearchingClosest = 62446;
constexpr int32_t kStrCannotWrite = 62483;
constexpr int32_t kStrLineTooLong = 62492;
constexpr int32_t kStrAtLine = 62493;
constexpr int32_t kStrCannotRead = 62506;
constexpr int32_t kStrWritten = 62513;
constexpr int32_t kStrSyntax = 62539;
constexpr int32_t kStrPointsRead = 62623;
constexpr int32_t kStrClosestFound = 62864;
constexpr size_t kLineChars = 2047;
constexpr const char16_t* kTextFilter = u"Text Files (*.txt;*.text)|*.txt;*.text|";

// The exponent letters count here but not in NumberStartP: "2e3" is taken as one run, while an "e"
// outside a run does not begin a number.
bool NumberCharP(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

bool NumberStartP(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A line feed is not listed because getline has already removed it; a carriage return in mid-line
// counts as a blank and so also ends a name.
bool BlankP(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The next number of the line from at: every character up to a digit, sign or point is passed
// over; the longest run of number characters is taken and its longest leading part that is a
// number read. False (at unchanged) when the line holds no further number.
bool NextNumber(const std::string& line, size_t& at, double& value)
{
    // Traced on "(1.5, -2e3, 4)": the bracket is passed over and "1.5" read, leaving at on the
    // comma; the next call gives -2000, the one after it 4. Brackets, commas and "=" therefore
    // need no handling of their own.
    size_t i = at;
    while (i < line.size() && !NumberStartP(line[i]))
        ++i;
    if (i >= line.size())
        return false;
    size_t end = i;
    while (end < line.size() && NumberCharP(line[end]))
        ++end;
    // The copy ends where the run ends, which gives strtod a terminated string holding nothing but
    // number characters.
    const std::string run = line.substr(i, end - i);
    char* stop = nullptr;
    value = std::strtod(run.c_str(), &stop);
    // Moves past the whole run, not just the part strtod used: "1.2.3" gives 1.2, and the
    // left-over ".3" is not taken as the next coordinate.
    at = end;
    return true;
}

// The lines of the stream as the reader takes them: a line longer than the buffer is cut, the
// rest read as the next line (with a warning).
bool NextLine(std::istream& in, std::string& pending, std::string& line)
{
    // The tail of a cut line comes before anything new from the stream, so the caller has to pass
    // the same pending string each time. A line of 5000 characters arrives as pieces of 2047, 2047
    // and 906, with two warnings.
    if (pending.empty()) {
        if (!std::getline(in, line))
            return false;
        // The commands open the file in binary mode, so the carriage return of a CR LF line end is
        // still here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    } else {
        line = std::move(pending);
        // A moved-from string has unspecified content; clearing it keeps the pending.empty() test
        // above reliable.
        pending.clear();
    }
    if (line.size() > kLineChars) {
        pending = line.substr(kLineChars);
        line.resize(kLineChars);
        KxGetMsgStream().PutWarningTag().PutText(KxLoadString(kStrLineTooLong)).EndLine();
    }
    return true;
}

std::filesystem::path NativePath(std::u16string_view path)
{
    return std::filesystem::path(KxPathToNative(path));
}

// The file of a file command: the preset path or the open dialog's choice; empty when cancelled.
std::u16string ChooseFile(const std::u16string& preset)
{
    KxSetStatusText(KxLoadString(kStrChooseFile));
    if (!preset.empty())
        return preset;
    // Without a dialog hook the result is empty, which the caller treats like a cancelled dialog.
    if (const auto& open = KxGetWindowHooks().openFileDialog)
        if (std::optional<std::u16string> chosen = open(kTextFilter))
            return *chosen;
    return {};
}

// Opens the file of a file command (the preset path or the open dialog's choice); false without a
// current model, when cancelled or when it cannot be opened (said on an error line).
bool OpenChosen(const std::u16string& preset, std::u16string& file, std::ifstream& in)
{
    // The points go into the current model.
    if (!KxGetModelHolder().model)
        return false;
    file = ChooseFile(preset);
    if (file.empty())
        return false;
    in.open(NativePath(file), std::ios::binary);
    if (!in) {
        KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrCannotRead), file)).EndLine();
        return false;
    }
    return true;
}

// The number text of the output file: six significant digits, the shortest general form.
std::string Num(double x)
{
    // 32 characters are ample, as "%g" gives at most something like "-1.23457e+308"; 1234567.8
    // becomes "1.23457e+06".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", x);
    return buffer;
}

std::string EntityName(const KxdbENTITY* e)
{
    return e ? KxU16ToUtf8(e->FullName()) : std::string();
}

} // namespace

KxpointFILEdata KxReadPointFile(std::istream& in)
{
    // names and xyz grow together, one name and three reals for each accepted line, so point i
    // starts at xyz[3 * i]. Callers index both by that rule.
    KxpointFILEdata out;
    // first stays true over empty lines and comments, so the "!#" header may follow them; it ends
    // with the first "!" or the first record.
    bool homogeneous = false, first = true;
    std::string line, pending;
    int32_t lineNo = 0;
    while (out.badLine == 0 && NextLine(in, pending, line)) {
        ++lineNo;
        size_t at = 0;
        // White space before the header or a record; an empty line or a comment ends the line.
        for (;;) {
            while (at < line.size() && BlankP(line[at]))
                ++at;
            if (at >= line.size() || line[at] == '#')
                break;
            if (first && line[at] == '!') {
                first = false;
                if (at + 1 < line.size() && line[at + 1] == '#') {
                    homogeneous = true;
                    // Jumping to the end discards the rest of the header line, and the test after
                    // the loop then goes on to the next line.
                    at = line.size();
                    break;
                }
                ++at; // a '!' alone is dropped
                continue;
            }
            break;
        }
        if (at >= line.size() || line[at] == '#')
            continue;
        first = false;
        std::u16string name;
        const char c = line[at];
        // A digit, sign, point or opening bracket starts the coordinates of an unnamed point;
        // anything else starts a name. In "P1 = (1, 2, 3)" the name stops at the blank, so at is
        // already past the 1 of "P1" when the numbers are read.
        if (!NumberStartP(c) && c != '(' && c != '{') {
            const size_t start = at;
            while (at < line.size() && !BlankP(line[at]) && line[at] != '#' && line[at] != '=')
                ++at;
            name = KxNativeToU16(std::string_view(line).substr(start, at - start));
        }
        // Coordinates the line leaves out stay 0: "5" gives (5, 0, 0). Only a line without a first
        // number is bad.
        double v[4] = {0, 0, 0, 0};
        if (!NextNumber(line, at, v[0])) {
            out.badLine = lineNo;
            break;
        }
        const bool y = NextNumber(line, at, v[1]);
        const bool z = y && NextNumber(line, at, v[2]);
        // The last number given is the divisor: "2 4 6 2" becomes (1, 2, 3), while "2 4 2" is
        // taken as x y w and becomes (1, 2, 0). With fewer than three numbers nothing is divided.
        if (homogeneous && z) {
            const bool w = NextNumber(line, at, v[3]);
            const double divisor = w ? v[3] : v[2];
            // A divisor of 0 stands for a point at infinity: no point of the model.
            if (divisor == 0.0) {
                out.badLine = lineNo;
                break;
            }
            if (w) {
                v[0] /= divisor;
                v[1] /= divisor;
                v[2] /= divisor;
            } else {
                v[0] /= divisor;
                v[1] /= divisor;
                v[2] = 0.0;
            }
        }
        out.xyz.insert(out.xyz.end(), v, v + 3);
        out.names.push_back(std::move(name));
    }
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (out.badLine != 0) {
        const std::u16string number(ms.FormatInt(out.badLine));
        ms.PutErrorTag()
            .PutText(KxLoadString(kStrSyntax))
            .PutText(KxInsertArg(KxLoadString(kStrAtLine), number))
            .EndLine();
    }
    // The count is reported after a syntax error too, since the points read before it are kept.
    const std::u16string count(ms.FormatInt(static_cast<int>(out.names.size())));
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrPointsRead), count)).EndLine();
    return out;
}

std::vector<KxfileCLOSEST> KxClosestPointsToFile(const KxpointFILEdata& data)
{
    // Sized to the points up front with found false, so the result matches data index for index
    // even when there is no model.
    std::vector<KxfileCLOSEST> out(data.names.size());
    const KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return out;
    KxprogMETER& meter = KxGetProgMeter();
    const int64_t pieces = KxClosestPieceCount(*model);
    Kxtolerances tol = KxGetTolerances();
    for (size_t i = 0; i < out.size(); ++i) {
        // Each point is one meter phase of as many steps as the model has pieces; the caller sets
        // up as many equal phases as there are points.
        meter.SetPhaseTotal(pieces);
        KxclosestRESULT r;
        for (int k = 0; k < 3; ++k)
            r.query[k] = data.xyz[i * 3 + static_cast<size_t>(k)];
        out[i].found = KxClosestToModel(*model, r, tol, &meter) && r.found;
        meter.EndPhase();
        if (out[i].found) {
            for (int k = 0; k < 3; ++k)
                out[i].point[k] = r.point[k];
            out[i].on = r.entity;
            out[i].distance = r.distance;
        }
    }
    return out;
}

KxcrFILExyzPNT::KxcrFILExyzPNT(std::u16string path) : Kxoper(kIdFilePoints, 1), path(std::move(path)) {}

bool KxcrFILExyzPNT::Execute()
{
    std::u16string file;
    std::ifstream in;
    if (!OpenChosen(path, file, in))
        return false;
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(KxLoadString(kStrReading)).PutText(u"  ").PutText(file).EndLine();
    // The view box has to be taken before the points are added, because KxFitViewToAdded is given
    // the extents from before next to the box of the new points.
    KxgeomBOX before(3);
    KxViewBox(KxGetViewParams(), before);
    const KxpointFILEdata data = KxReadPointFile(in);
    KxModelHolder& h = KxGetModelHolder();
    KxgeomBOX added(3);
    for (size_t i = 0; i < data.names.size(); ++i) {
        const double* p = &data.xyz[i * 3];
        const std::u16string& name = data.names[i];
        // An unnamed point passes null rather than an empty string as its name.
        auto* pt = new KxdbTOPpt(p[0], p[1], p[2], h.model, name.empty() ? nullptr : name.c_str()); // model's
        KxAddEntToViewOrDrawing(pt, false);
        added.AddPt(p);
    }
    KxShowCreated();
    KxFitViewToAdded(before, added);
    KxGetDispState().flags |= kDispRedraw;
    // The result is false on success as well as on the early exits, so it does not tell a caller
    // whether points were made.
    return false;
}

KxcrFILExyzCLOSEST::KxcrFILExyzCLOSEST(std::u16string path) : Kxoper(kIdFileClosest, 1), path(std::move(path))
{
}

bool KxcrFILExyzCLOSEST::Execute()
{
    std::u16string file;
    std::ifstream in;
    if (!OpenChosen(path, file, in))
        return false;
    KxmsgSTREAM& ms = KxGetMsgStream();
    const KxpointFILEdata data = KxReadPointFile(in);
    // The suffix goes after the whole name: "pts.txt" gives "pts.txt_out.txt".
    const std::u16string outName = file + u"_out.txt";
    KxoutputFILE output(NativePath(outName));
    // Opened ahead of the search, so a target that cannot be opened ends the command before the
    // long part and before the model is changed.
    if (!output.Open()) {
        KxReportCannotOpenOutput(outName, output.Error());
        return false;
    }
    // The search only reads the model; the points are made once it has ended, on this thread.
    std::vector<KxfileCLOSEST> found;
    KxprogMETER& meter = KxGetProgMeter();
    meter.SetEqualPhases(static_cast<int>(data.names.size()));
    const auto body = [&] {
        found = KxClosestPointsToFile(data);
        meter.Finish();
    };
    // body captures locals by reference and found is read right after this call, so the hook must
    // not return before body has ended.
    if (const auto& run = KxGetWindowHooks().runWorker)
        run(body, KxLoadString(kStrSearchingClosest));
    else
        body();
    KxcolorTABLE& table = KxGetColorTable();
    Kxcolor* current = table.Current();
    Kxcolor* mark = nullptr;
    if (current) {
        mark = KxContrastColor(table, current->rgba[0], current->rgba[1], current->rgba[2]);
        const Kxcolor* bg = table.Background();
        // When the contrast colour nearly matches the background, the mark takes the midpoint
        // between it and the current colour: components 1.0 and 0.0 give 0.5. Without a current
        // colour mark stays null and no colour is set on the closest points.
        if (mark && bg &&
            KxColorDistance(mark->rgba[0], mark->rgba[1], mark->rgba[2], bg->rgba[0], bg->rgba[1],
                            bg->rgba[2]) < 0.01f)
            mark = table.FindOrAdd((current->rgba[0] + mark->rgba[0]) / 2,
                                   (current->rgba[1] + mark->rgba[1]) / 2,
                                   (current->rgba[2] + mark->rgba[2]) / 2, 1e-4, 1.0);
    }
    KxModelHolder& h = KxGetModelHolder();
    std::ostream& os = output.Stream();
    // Starts at the number of file points and drops by one for each failed search: 10 points with
    // 2 failures report 8.
    int n = static_cast<int>(data.names.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const double* p = &data.xyz[i * 3];
        const std::u16string& name = data.names[i];
        auto* filePt =
            new KxdbTOPpt(p[0], p[1], p[2], h.model, name.empty() ? nullptr : name.c_str()); // model's
        KxAddEntToViewOrDrawing(filePt, false);
        // Taken from the entity after it was added, so the record uses its full name in the model
        // and not the text of the file.
        const std::string fileName = EntityName(filePt);
        const std::string at = "# at " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]);
        if (found[i].found) {
            const double* q = found[i].point;
            auto* closest = new KxdbTOPpt(q[0], q[1], q[2], h.model); // the model owns it
            KxAddEntToViewOrDrawing(closest, false);
            if (mark)
                closest->SetColor(mark);
            // The coordinates come first and the words follow "#", so the output can itself be
            // read by KxReadPointFile. A stream that has failed stops the writing, but the
            // entities are still made.
            if (os.good())
                os << Num(q[0]) << ' ' << Num(q[1]) << ' ' << Num(q[2]) << " # " << EntityName(closest)
                   << " on " << EntityName(found[i].on) << " is closest to " << fileName << '\n'
                   << at << " with distance = " << Num(found[i].distance) << "\n\n";
        } else {
            if (os.good())
                os << "# Error happened in finding closest point to " << fileName << '\n' << at << "\n\n";
            --n;
        }
    }
    KxShowCreated();
    const std::u16string count(ms.FormatInt(n));
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrClosestFound), count)).EndLine();
    // The entities are in the model by now; a failed commit is reported but does not take them
    // back.
    if (output.Commit()) {
        ms.PutInfoTag().PutText(KxLoadString(kStrWritten)).PutText(u" ").PutText(outName).EndLine();
    } else {
        // A failed write is said, with what the system says of it.
        ms.PutErrorTag()
            .PutText(KxInsertArg(KxLoadString(kStrCannotWrite), outName))
            .PutText(u" ")
            .PutText(KxUtf8ToU16(output.Error()))
            .EndLine();
    }
    KxGetDispState().flags |= kDispRedraw;
    KxViewDepthFromExtents(KxGetViewParams());
    return false;
}
