/*
 * Turns a G-code stream into curves of the model. KxNcReadStream drives one reader object:
 * ReadLine fills the line buffer, ScanBlock turns the words of a block into modal state and a
 * target, and DoMotion acts on them. Rapid and feed moves collect in path until the kind of motion
 * changes or the program ends, while an arc or drilling block makes its curve at once. The last
 * three numbers of path are the current position, so path must be seeded before the first block
 * and never emptied. Positions stay in program units and are scaled only when a curve is made.
 */
#include "translators/nc/KxncLN.h"

#include "foundation/KxcheckNOTE.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/Kxcolor.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <string>

namespace
{

// Two path points closer than this (squared) are one.
constexpr double kSamePointSq = 1e-20;
// A coordinate on an arc's axis, or a drilling depth, that differs by more
// than this is a different height.
constexpr double kHeightGap = 1e-6;

// Palette entries and line fonts of the curve kinds.
constexpr int kRapidColour = 3, kFeedColour = 2, kArcColour = 2, kDrillColour = 4;
constexpr int kSolidFont = 1, kStippledFont = 2;

// Word flags: I, J, K, X, Y, Z.
constexpr int kI = 0, kJ = 1, kK = 2, kX = 3;

// The point counts as an integer character so that "12.5" is taken as one run and its ".5" is not
// left behind as stray text.
bool IntCharP(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool RealCharP(char c)
{
    return IntCharP(c) || c == 'E' || c == 'e';
}
bool BlankP(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The run of characters accepted by ok from pos.
template <class Ok> size_t RunEnd(const std::string& s, size_t pos, Ok ok)
{
    while (pos < s.size() && ok(s[pos]))
        ++pos;
    return pos;
}

// An integer after optional blanks: a run of digits, signs and points read up
// to its first other character ("01" is 1, "12.5" is 12, ".5" is 0). pos moves
// behind the run when it holds a number; false (pos unchanged) otherwise.
bool TakeInt(const std::string& s, size_t& pos, int& value)
{
    const size_t start = RunEnd(s, pos, BlankP);
    const size_t end = RunEnd(s, start, IntCharP);
    const std::string_view run(s.data() + start, end - start);
    int v = 0;
    bool read = !run.empty() && KxParseInt(run, v);
    if (!read && !run.empty()) {
        // A fraction without integer digits.
        size_t i = run[0] == '+' || run[0] == '-' ? 1 : 0;
        // i steps over a sign, so "-.5" counts as 0, while a sign or a point without a digit still
        // fails.
        read = i + 1 < run.size() && run[i] == '.' && run[i + 1] >= '0' && run[i + 1] <= '9';
        v = 0;
    }
    if (!read)
        return false;
    value = v;
    pos = end;
    return true;
}

// A real after optional blanks: a first character that can start a number,
// then digits, signs, points and exponent letters; read in the "C" locale.
bool TakeReal(const std::string& s, size_t& pos, double& value)
{
    const size_t start = RunEnd(s, pos, BlankP);
    const size_t end = RunEnd(s, start, RealCharP);
    // An exponent letter cannot open a number: in "XE5" the X stays without a value and E5 is
    // scanned as a word of its own, while "X1E5" gives 100000.
    if (end == start || !IntCharP(s[start]))
        return false;
    double v = 0.0;
    if (!KxParseReal(std::string_view(s.data() + start, end - start), v) || !std::isfinite(v))
        return false;
    value = v;
    pos = end;
    return true;
}

// The limit applies to the squared distance, so points up to 1e-10 apart count as one.
bool ZeroGapP(const double* a, const double* b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz <= kSamePointSq;
}

} // namespace

void KxNcRampAxisCoord(KxgeomBSPLcrv& crv, double a, double b, int axis)
{
    if (axis < 0 || axis > 2)
        return;
    if (crv.Planar2DP())
        crv.To3D();
    // N() is the index of the last control point, so there are n + 1 points and as many lengths.
    const int n = crv.N();
    std::vector<double> lengths(size_t(n) + 1, 0.0);
    double prev[3], p[3];
    crv.GetCtlpt(0, prev);
    // All lengths are measured before any point is moved, since the ramp itself would change them.
    for (int i = 1; i <= n; ++i) {
        crv.GetCtlpt(i, p);
        lengths[size_t(i)] = lengths[size_t(i) - 1] + std::sqrt((p[0] - prev[0]) * (p[0] - prev[0]) +
                                                                (p[1] - prev[1]) * (p[1] - prev[1]) +
                                                                (p[2] - prev[2]) * (p[2] - prev[2]));
        std::copy(p, p + 3, prev);
    }
    const double total = lengths[size_t(n)];
    // Written as a negation so that a NaN total is turned away too; it would otherwise spread to
    // the inner points.
    if (!(total > 0.0))
        return;
    for (int i = 0; i <= n; ++i) {
        crv.GetCtlpt(i, p);
        // The end points get a and b themselves, free of rounding. With a = 0, b = 6 and lengths
        // 0, 1, 3, the middle point gets 6 * 1 / 3 = 2.
        p[axis] = i == 0 ? a : i == n ? b : a + (b - a) * lengths[size_t(i)] / total;
        crv.SetCtlpt(i, p);
    }
    crv.ClearCaches(true);
}

KxncLN::KxncLN(const KxioCONTEXT& c, std::istream* in) : KxbasicLINE(in, nullptr), io(c)
{
    comment = '(';
    SetLimits(10, 50);
}

// Reads straight from the stream buffer, so the end-of-file state has to be set by hand. A null
// input counts as ended. At the end of the input it returns before the two last-line flags change,
// so they still describe the last real line when CutShortP asks.
void KxncLN::ReadLine()
{
    line.clear();
    cursor = 0;
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    using Traits = std::char_traits<char>;
    const auto eof = Traits::eof();
    auto c = sb ? sb->sgetc() : eof;
    if (c == eof) {
        endOfInput = true;
        if (input)
            input->setstate(std::ios_base::eofbit);
        return;
    }
    ++lineNumber;
    bool cut = false;
    // An overlong line is read to its end even when nothing more is stored; otherwise its tail
    // would be taken for the next block.
    while (c != eof && c != '\n' && c != '\r') {
        if (static_cast<int>(line.size()) < kLineChars - 1)
            line.push_back(Traits::to_char_type(c));
        else
            cut = true;
        c = sb->snextc();
    }
    lastLineUnended = c == eof;
    lastWordRead = true;
    if (c == '\r') {
        // snextc steps past the CR and looks at what follows. Only an LF is consumed with it, so a
        // lone CR ends a line too and CR LF is not counted twice.
        if (sb->snextc() == '\n')
            sb->sbumpc();
    } else if (c == '\n') {
        sb->sbumpc();
    }
    if (cut)
        LineCheck(u"NC block longer than 2047 characters: the rest of the line is passed over",
                  KxioCHECKkind::LeftOut);
}

std::vector<KxrPTR<KxdbTOPent>> KxncLN::ReadProgram(KxdbMODEL& model, bool& ok)
{
    ok = true;
    path.assign({0.0, 0.0, 0.0}); // the program starts at the origin
    KxprogSINK& meter = io.progress;
    for (;;) {
        ReadLine();
        if (endOfInput)
            break;
        const size_t first = RunEnd(line, 0, [](char c) { return BlankP(c); });
        if (first >= line.size())
            continue;
        if (line[first] == '%') {
            // tapeClosed must be worked out first, from the state before this line: the first '%'
            // finds contentSeen false and only opens, a later one closes. A '%' that follows other
            // content without an opening mark sets neither flag.
            tapeClosed = contentSeen && tapeOpened;
            tapeOpened = tapeOpened || !contentSeen;
        }
        contentSeen = true;
        // A comment line still counts as content, so a '%' after it is no longer an opening mark.
        if (line[first] == '(')
            continue;
        meter.AddProgress(double(line.size() - first));
        cursor = static_cast<int>(first);
        ScanBlock(model, ok);
    }
    // The last straight path has no later block to close it. After a failed read it is not made,
    // as the caller deletes the curves anyway.
    if (ok && (previousMode == kRapid || previousMode == kFeed))
        ClosePath(model, previousMode);
    // made is a member, so it is moved out explicitly; the reader holds no curves afterwards.
    return std::move(made);
}

// All words are collected before anything moves, so their order in the block does not matter: "X5
// G1" does the same as "G1 X5". Modes and target outlive the block, the given flags do not.
void KxncLN::ScanBlock(KxdbMODEL& model, bool& ok)
{
    std::fill(std::begin(given), std::end(given), false);
    double value[6] = {0, 0, 0, 0, 0, 0};
    bool numbered = false, radiusWord = false;
    size_t pos = size_t(cursor);
    const std::string& s = line;
    while (pos < s.size()) {
        pos = RunEnd(s, pos, BlankP);
        if (pos >= s.size())
            break;
        const char c = s[pos];
        if (c == '%' || c == '(' || c == '/')
            break; // program marker, comment or block delete: the rest of the line goes
        const char up = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        ++pos;
        if (up == 'G') {
            int g = 0;
            lastWordRead = TakeInt(s, pos, g);
            // Scanning goes on after the error, so further faulty words are reported too. ok is
            // never set back to true here.
            if (!lastWordRead) {
                ok = false;
                Error(u"G word without a number: the NC program cannot be read");
                continue;
            }
            switch (g) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 81:
                mode = g;
                break;
            case 80:
                mode = kRapid;
                break;
            case 20:
            case 70:
                SetUnit(model, true);
                break;
            case 21:
            case 71:
                SetUnit(model, false);
                break;
            case 90:
            case 91:
                distanceMode = g;
                break;
            default: // G17, G18, G19 (the centre words decide the plane) and the rest
                break;
            }
        } else if (up == 'X' || up == 'Y' || up == 'Z' || up == 'I' || up == 'J' || up == 'K') {
            // The slots match given: I, J, K are 0 to 2 and X, Y, Z are 3 to 5, so Y lands on 3 +
            // 1 = 4.
            const int w = up == 'I' ? 0 : up == 'J' ? 1 : up == 'K' ? 2 : 3 + (up - 'X');
            double v = 0.0;
            lastWordRead = TakeReal(s, pos, v);
            if (lastWordRead) {
                value[w] = v;
                given[w] = true;
            }
        } else if (up == 'N') {
            int n = 0;
            lastWordRead = TakeInt(s, pos, n);
            if (lastWordRead) {
                blockNumber = n;
                numbered = true;
            }
        } else {
            // Every other word with its number (F, S, T, M, P, ...) and stray characters.
            radiusWord = radiusWord || up == 'R';
            double v = 0.0;
            lastWordRead = TakeReal(s, pos, v);
            // When the number does not read, TakeReal leaves pos where it was. The characters are
            // skipped here so that they are not scanned one by one as stray words.
            pos = RunEnd(s, pos, RealCharP);
        }
    }
    cursor = static_cast<int>(pos);
    if (!numbered)
        blockNumber = lineNumber;
    if (radiusWord)
        LineCheck(u"NC radius word (R) passed over: an arc block without I, J or K gives a straight segment",
                  KxioCHECKkind::Mended);
    if (!std::any_of(std::begin(given), std::end(given), [](bool b) { return b; }))
        return; // only modal state changed
    const double* cur = Current();
    for (int k = 0; k < 3; ++k) {
        // In incremental mode a missing word adds 0: from X 10, "X5" gives 15, and a block without
        // X stays at 10. In absolute mode a missing word keeps the value of earlier blocks, for
        // the centre as well.
        if (distanceMode == 91) {
            target[k] = cur[k] + (given[kX + k] ? value[kX + k] : 0.0);
            if (mode == kClockwise || mode == kCounterClockwise)
                centre[k] = cur[k] + (given[kI + k] ? value[kI + k] : 0.0);
        } else {
            if (given[kX + k])
                target[k] = value[kX + k];
            if (given[kI + k])
                centre[k] = value[kI + k];
        }
    }
    // Each number read is finite, but an incremental sum can still overflow, as 1e308 added to
    // 1e308 does. The target goes back to the current position so that later blocks naming only
    // some axes do not inherit the overflow.
    if (!std::isfinite(target[0]) || !std::isfinite(target[1]) || !std::isfinite(target[2])) {
        LineCheck(u"NC block passed over: its target is beyond the range of numbers", KxioCHECKkind::LeftOut);
        const double* now = Current();
        std::copy(now, now + 3, target);
        return;
    }
    DoMotion(model);
}

void KxncLN::SetUnit(KxdbMODEL& model, bool inches)
{
    const KxlenUNIT unit =
        inches ? KxlenUNIT(KxlenUNIT::kInches) : KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    unitFactor = model.SetUnit(unit);
}

void KxncLN::RestartPath(const double* p)
{
    // p may point into path itself, as Current() does, so the point is copied before assign
    // overwrites the storage.
    const double q[3] = {p[0], p[1], p[2]};
    path.assign(q, q + 3);
}

// A repeated position adds no point, which keeps zero-length pieces out of the polyline. p must
// not point into path, since insert can move its storage.
void KxncLN::AddPathPoint(const double* p)
{
    if (ZeroGapP(p, Current()))
        return;
    path.insert(path.end(), p, p + 3);
}

// Compares the mode with that of the previous motion to see whether the collected path has ended.
// The path must be closed before RestartPath drops its points, and previousMode changes last
// because ClosePath needs the old kind.
void KxncLN::DoMotion(KxdbMODEL& model)
{
    const bool linearBefore = previousMode == kRapid || previousMode == kFeed;
    switch (mode) {
    case kRapid:
    case kFeed:
        // "G0 X10" followed by "G1 X20" gives a rapid curve from 0 to 10 and starts the feed path
        // at 10, so the two curves share that point.
        if (linearBefore && previousMode != mode) {
            ClosePath(model, previousMode);
            pathStart = blockNumber;
            RestartPath(Current());
        }
        AddPathPoint(target);
        break;
    case kClockwise:
    case kCounterClockwise:
        if (linearBefore)
            ClosePath(model, previousMode);
        // MakeArc takes its start from Current(), so the path may restart at the target only
        // afterwards.
        MakeArc(model);
        pathStart = blockNumber;
        RestartPath(target);
        break;
    case kDrill: {
        if (linearBefore) {
            ClosePath(model, previousMode);
            pathStart = blockNumber;
        }
        // The depth is saved before target[2] goes back to the current height, where the tool ends
        // up. At Z 5, "G81 X10 Z-3" keeps the depth -3 and leaves the tool at X 10, Z 5.
        drillDepth = target[2];
        const double currentZ = Current()[2];
        if (!given[kX] && !given[kX + 1]) {
            target[2] = currentZ; // the depth alone: recorded, nothing drawn
        } else if (std::fabs(drillDepth - currentZ) > kHeightGap) {
            target[2] = currentZ;
            MakeDrillPath(model);
            pathStart = blockNumber;
        }
        RestartPath(target);
        break;
    }
    default:
        return; // no motion mode yet: the target waits for one
    }
    previousMode = mode;
}

void KxncLN::AddCurve(KxdbMODEL& model, KxrPTR<KxgeomBSPLcrv> crv, int palette, int font, int number,
                      const char16_t* what)
{
    // The callers pass on a null curve unchecked, and it is reported here. Nothing joins made, and
    // reading goes on from the block's target as if the curve had been drawn.
    if (!crv || !crv->ValidP()) {
        KxNoteLeftOut(u"NC block " + KxUtf8ToU16(std::to_string(number)),
                      std::u16string(what) + u" could not be made and is left out");
        io.messages.PutWarningTag()
            .PutText(what)
            .PutText(u" of the NC block ")
            .PutInt(number)
            .PutText(u" could not be made and is left out")
            .EndLine();
        return;
    }
    auto* ent = new KxdbTOPbsplCRV(crv.get(), &model);
    made.emplace_back(ent);
    ent->SetColor(KxGetColorTable().Palette(palette));
    ent->SetLineFont(font);
    ent->SetSourceTag(KxSourceNc, number, -1);
}

// Makes the collected points into one curve but leaves path as it is; a caller that goes on
// reading must restart it.
void KxncLN::ClosePath(KxdbMODEL& model, int kind)
{
    const int count = static_cast<int>(path.size() / 3);
    // A single point is just the current position, with no move to draw.
    if (count < 2)
        return;
    // A copy is scaled because the end of path must remain the current position in program units.
    std::vector<double> scaled(path);
    for (double& v : scaled)
        v *= unitFactor;
    const bool rapid = kind == kRapid;
    AddCurve(model, KxBsplPolyline(scaled.data(), count, 3, 3), rapid ? kRapidColour : kFeedColour,
             rapid ? kStippledFont : kSolidFont, pathStart, rapid ? u"The rapid path" : u"The feed path");
}

void KxncLN::MakeArc(KxdbMODEL& model)
{
    Kxtolerances& tol = KxGetTolerances();
    KxtolSIZEscope size(tol, std::max(tol.ComputationalAccuracy, 1e-6));
    const double* cur = Current();
    const double f = unitFactor;
    double S[3], E[3];
    for (int k = 0; k < 3; ++k) {
        S[k] = cur[k] * f;
        E[k] = target[k] * f;
    }
    // Without centre words, a target equal to the start draws nothing. With them this test is not
    // made, so start and target may coincide.
    if (!given[kI] && !given[kJ] && !given[kK]) {
        // No centre: a straight segment (also for a block that gave a radius).
        if (ZeroGapP(cur, target))
            return;
        AddCurve(model, KxBsplLineSeg(S, E, 1, 3), kArcColour, kSolidFont, blockNumber, u"The segment");
        return;
    }
    const int axis = given[kI] && given[kJ] ? 2 : given[kI] ? 1 : 0;
    double C[3], T[3];
    // T becomes the target dropped into the start plane, while E keeps the real height for the
    // ramp. From (10, 0, 0) to (0, 10, 5) about Z, T is (0, 10, 0) and the ramp then lifts Z from
    // 0 to 5.
    for (int k = 0; k < 3; ++k) {
        C[k] = centre[k] * f;
        T[k] = E[k];
    }
    // The arc is built in the plane of the start point.
    C[axis] = T[axis] = S[axis];
    // Clockwise about the positive axis for G2 is counter-clockwise about the negative one.
    double A[3] = {0, 0, 0};
    A[axis] = mode == kClockwise ? -1.0 : 1.0;
    KxrPTR<KxgeomBSPLcrv> crv;
    const double r2 =
        (S[0] - C[0]) * (S[0] - C[0]) + (S[1] - C[1]) * (S[1] - C[1]) + (S[2] - C[2]) * (S[2] - C[2]);
    // A start on the centre gives no radius, and an overflowing centre gives no finite one. crv
    // then stays null and AddCurve reports the arc.
    if (std::isfinite(r2) && r2 > kSamePointSq)
        crv = KxBsplArc3Pt(C, S, T, true, tol, A);
    // The height test compares program units; the ramp takes the scaled S and E because the curve
    // is already in model units.
    if (crv && std::fabs(target[axis] - cur[axis]) > kHeightGap)
        KxNcRampAxisCoord(*crv, S[axis], E[axis], axis); // a helix
    AddCurve(model, std::move(crv), kArcColour, kSolidFont, blockNumber, u"The arc");
}

// Needs drillDepth set and target[2] already back at the current height, as DoMotion does. From
// (0, 0, 5) to X 10 with depth -3, the points are (0, 0, 5), (10, 0, 5), (10, 0, -3) and (10, 0,
// 5).
void KxncLN::MakeDrillPath(KxdbMODEL& model)
{
    const double* cur = Current();
    const double bottom[3] = {target[0], target[1], drillDepth};
    std::vector<double> pts(cur, cur + 3);
    // Drilling at the current position skips the move across, which leaves three points and no
    // zero-length piece.
    if (!ZeroGapP(target, cur))
        pts.insert(pts.end(), target, target + 3); // across at the current height
    pts.insert(pts.end(), bottom, bottom + 3);     // plunge
    pts.insert(pts.end(), target, target + 3);     // retract
    for (double& v : pts)
        v *= unitFactor;
    AddCurve(model, KxBsplPolyline(pts.data(), static_cast<int>(pts.size() / 3), 3, 3), kDrillColour,
             kSolidFont, blockNumber, u"The drilling path");
}

bool KxNcReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, std::u16string_view name,
                    std::vector<KxrPTR<KxdbTOPent>>& out, KxioRESULT* status)
{
    out.clear();
    const KxmsgREDIRECT toContext(&io.messages);
    KxmsgSTREAM& ms = io.messages;
    KxprogSINK& meter = io.progress;
    // The progress total is the number of characters left, found by seeking to the end and back. A
    // stream that cannot seek reports -1 and sets no total; clear() then removes the failure
    // state.
    if (meter.ActiveP()) {
        const auto at = in.tellg();
        in.seekg(0, std::ios::end);
        const auto end = in.tellg();
        in.seekg(at);
        if (at >= 0 && end >= at)
            meter.SetPhaseTotal(std::max<int64_t>(int64_t(end - at), 1));
        in.clear();
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(name).EndLine();
    KxncLN ln(io, &in);
    bool ok = true;
    std::vector<KxrPTR<KxdbTOPent>> curves = ln.ReadProgram(model, ok);
    ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    meter.EndPhase();
    // Done before the test of ok so that a failed read also reports a program cut short.
    if (status && ln.CutShortP())
        status->Worsen(KxioSTATUS::CutShort);
    // The curves entered the model as they were made, so a failure has to take them out one by
    // one. The vector itself is not emptied, so its size still gives the count for the message.
    if (!ok) {
        // A program that cannot be read leaves nothing of itself in the model.
        for (const KxrPTR<KxdbTOPent>& e : curves)
            model.DeleteEnt(e.get());
        ms.PutErrorTag()
            .PutText(u"The NC program ")
            .PutText(name)
            .PutText(u" is not read: it holds a G word without a number (curves made from it and deleted: ")
            .PutInt(static_cast<int>(curves.size()))
            .PutText(u")")
            .EndLine();
        return false;
    }
    out = std::move(curves);
    return true;
}

// The message goes out twice: as a check item that carries the line number, and as a warning of
// the reader.
void KxncLN::LineCheck(std::u16string_view message, KxioCHECKkind kind)
{
    KxNoteCheck(u"line " + KxUtf8ToU16(std::to_string(LineNumber())), std::u16string(message), kind);
    Warning(message);
}
