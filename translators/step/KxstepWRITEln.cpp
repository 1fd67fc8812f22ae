// The STEP instance and file writer: tokens, lines, header, trailer, the entity writers of the
// reader's classes, the product skeleton and the unit context.
#include "translators/step/KxstepWRITEln.h"

#include <charconv>
#include <cstdio>
#include <ostream>

#include "app/KxappINFO.h"
#include "foundation/KxlenUNIT.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxprogramDIR.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepPRESN.h"
#include "translators/step/KxstepSCHEMA.h"

namespace
{

// Turns STEP entity objects into ISO 10303-21 text on a stream. The Write methods put their tokens
// between BeginInstance and EndInstance; Separator places the commas from the stack of open levels
// in first, and Emit gathers the tokens in line, which Flush sends out. Placement, ProductSkeleton
// and UnitContext number their instances with Next and write each one before those that refer to
// it. Some fixed texts go straight to out, which keeps the file in order only if line is empty by
// then. WriteHeader has to come before the instances and WriteTrailer after them.
constexpr size_t kLineWidth = 79;

// Levels of the instance being written: a list whose next item needs a comma before it or not,
// and the parts of a complex instance, which follow one another without one.
enum : uint8_t { kFirst = 0, kMore = 1, kParts = 2 };

std::string ProductText()
{
    return std::string(kKxProductWord) + "_v" + std::string(kKxVersionText);
}

} // namespace

// Text that is all ASCII, the empty text included, comes out the same whatever local says; the
// flag matters only once some character is 0x80 or above. The result has no surrounding quotes,
// which PutString adds.
std::string KxStepEncodeString(std::u16string_view text, bool local)
{
    std::string out;
    bool ascii = true;
    for (char16_t c : text)
        ascii = ascii && c < 0x80;
    if (ascii || local) {
        // The plain narrowing copy loses nothing, since this branch of the choice has every
        // character below 0x80.
        const std::string bytes = ascii ? std::string(text.begin(), text.end()) : KxU16ToCodePage(text);
        for (char c : bytes) {
            out += c;
            if (c == '\'' || c == '\\')
                out += c;
        }
        return out;
    }
    // Neighbouring characters outside ASCII share one run, so the run is opened and closed only
    // where the kind of character changes. For example, A, É, É, B becomes A\X2\00C900C9\X0\B.
    bool inRun = false;
    char hex[8];
    for (char16_t c : text) {
        if (c < 0x80) {
            // The run must end before an ASCII character is added, or that character would be read
            // as hex digits.
            if (inRun) {
                out += "\\X0\\";
                inRun = false;
            }
            out += static_cast<char>(c);
            if (c == u'\'' || c == u'\\')
                out += static_cast<char>(c);
            continue;
        }
        if (!inRun) {
            out += "\\X2\\";
            inRun = true;
        }
        // Each 16-bit unit takes exactly four digits, zero padded, because a run has no separators
        // between its characters; four digits and the final null fit in hex.
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
        out += hex;
    }
    // Text that ends in a non-ASCII character leaves the loop with its run still open.
    if (inRun)
        out += "\\X0\\";
    return out;
}

std::string KxStepRealText(double v)
{
    // Negative zero compares equal too, so both zeros are written without a sign.
    if (v == 0.0)
        return "0.";
    char buf[40];
    // Without a precision argument to_chars gives the shortest digits that read back to the same
    // double, independent of the locale, so the decimal mark cannot turn into a comma. It writes
    // no final null, hence the string is built from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    // With no exponent e is npos and substr takes the whole text. The point has to go into the
    // mantissa, not at the end: 1e-07 splits into 1 and -07 and is joined again as 1.E-07, while 5
    // becomes 5. with nothing after it.
    std::string mantissa = s.substr(0, e);
    std::string exponent = e == std::string::npos ? std::string() : s.substr(e + 1);
    if (mantissa.find('.') == std::string::npos)
        mantissa += '.';
    if (exponent.empty())
        return mantissa;
    return mantissa + "E" + exponent;
}

// Protocol 203 is kept and every other value becomes 214, so Ap214P alone decides between the two
// forms everywhere else. The stream is held by reference and must outlive the writer; the
// environment is copied.
KxwriteSTEP::KxwriteSTEP(std::ostream& o, int p, const KxstepWRITEenv& e)
    : out(o), env(e), protocol(p == 203 ? 203 : 214)
{
    auto table = std::make_unique<KxstepNAMEtable>();
    const std::filesystem::path folder = env.programFolder ? *env.programFolder : KxProgramFolder();
    // names is set only when the table has loaded, which is what SchemaLoadedP reports; until then
    // Name finds no entity names.
    if (table->LoadPath(folder / "stepschema"))
        names = std::move(table);
    if (env.clock) {
        time = env.clock();
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &time);
    }
}

// Defined here and not in the header because the header only declares KxstepNAMEtable, and
// unique_ptr needs the full type to delete it.
KxwriteSTEP::~KxwriteSTEP() = default;

bool KxwriteSTEP::GoodP() const
{
    return static_cast<bool>(out);
}

// Gives an empty view when no table is loaded or the code has no record. An empty name means a
// complex instance to BeginInstance, so a code passed there has to be one the table knows.
std::string_view KxwriteSTEP::Name(int code) const
{
    if (!names)
        return {};
    const KxstepNAMErec* rec = names->CodeRecord(code);
    return rec ? std::string_view(rec->name) : std::string_view();
}

// ---------------------------------------------------------------------------------------
// Tokens and lines

void KxwriteSTEP::Flush()
{
    if (line.empty())
        return;
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    line.clear();
}

// A token is never split: if it would take the line past 79 characters, the line goes out first
// and the token starts the next one. With 70 characters buffered a token of 9 still fits and one
// of 10 wraps. A token longer than the width gets an overlong line, so strings and numbers stay
// whole.
void KxwriteSTEP::Emit(std::string_view token)
{
    if (!line.empty() && line.size() + token.size() > kLineWidth)
        Flush();
    line.append(token);
}

// Called before each item of a list. The first item only turns the level from kFirst to kMore,
// later ones get a comma, and a kParts level stays as it is. Three items thus come out as a,b,c
// without the caller keeping count.
void KxwriteSTEP::Separator()
{
    if (first.empty())
        return;
    if (first.back() == kMore)
        Emit(",");
    else if (first.back() == kFirst)
        first.back() = kMore;
}

void KxwriteSTEP::BeginInstance(int32_t number, int code)
{
    BeginInstance(number, Name(code));
}

void KxwriteSTEP::BeginInstance(int32_t number, std::string_view name)
{
    // Anything still buffered goes out and the level stack is reset, so each instance starts on
    // its own line with one open level.
    Flush();
    first.clear();
    Emit("#" + std::to_string(number) + "=" + std::string(name) + "(");
    // Without a name the text is #n=( and the level is kParts, so the entity parts that follow are
    // not parted by commas.
    first.push_back(name.empty() ? kParts : kFirst);
}

void KxwriteSTEP::EndInstance()
{
    // Closes the outer parenthesis that BeginInstance opened. The flush leaves line empty, which
    // lets the next text go directly to out.
    Emit(");");
    first.clear();
    Flush();
}

void KxwriteSTEP::BeginList()
{
    // The comma belongs to the enclosing level, so it is settled before the new level is pushed.
    // The parent then already counts the list as an item, and EndList only has to pop.
    Separator();
    Emit("(");
    first.push_back(kFirst);
}

void KxwriteSTEP::EndList()
{
    Emit(")");
    if (!first.empty())
        first.pop_back();
}

void KxwriteSTEP::PutRef(int32_t number)
{
    // Instance numbers start at 1, so 0 or less can only be a reference that was never set.
    if (number <= 0)
        throw KxstepUNSETref{"reference"};
    Separator();
    Emit("#" + std::to_string(number));
}

// An empty vector gives (), and one unset number among the references throws from PutRef. Writers
// that may not have an empty list test for it themselves.
void KxwriteSTEP::PutRefs(const std::vector<int32_t>& refs)
{
    BeginList();
    for (int32_t r : refs)
        PutRef(r);
    EndList();
}

void KxwriteSTEP::PutReal(double v)
{
    Separator();
    Emit(KxStepRealText(v));
}

void KxwriteSTEP::PutReals(const double* v, int n)
{
    BeginList();
    for (int i = 0; i < n; ++i)
        PutReal(v[i]);
    EndList();
}

void KxwriteSTEP::PutInt(int64_t v)
{
    Separator();
    Emit(std::to_string(v));
}

void KxwriteSTEP::PutInts(const std::vector<int32_t>& v)
{
    BeginList();
    for (int32_t x : v)
        PutInt(x);
    EndList();
}

// Adds only the outer quotes. The text must have been through KxStepEncodeString or be known to
// hold no quote or backslash, since a single quote inside would end the string early.
void KxwriteSTEP::PutString(std::string_view encoded)
{
    Separator();
    std::string s;
    s.reserve(encoded.size() + 2);
    s += '\'';
    s.append(encoded);
    s += '\'';
    Emit(s);
}

void KxwriteSTEP::PutWord(std::string_view dotted)
{
    Separator();
    Emit(dotted);
}

void KxwriteSTEP::PutLogical(int32_t v)
{
    PutWord(v == 0 ? ".F." : v == 1 ? ".T." : ".U.");
}

// The text counts as one item whatever commas it holds, and it is neither checked nor encoded.
void KxwriteSTEP::PutRaw(std::string_view text)
{
    Separator();
    Emit(text);
}

// ---------------------------------------------------------------------------------------
// Header and trailer

void KxwriteSTEP::WriteHeader(std::u16string_view fileName)
{
    // One product text serves both the opening comment and the FILE_NAME entry.
    const std::string product = ProductText();
    out << "ISO-10303-21;\nHEADER;\n\n";
    out << "/* STEP file generated using " << product << ".  (" << kKxBuildDate << ") */\n";
    out << "/* Visit " << kKxWebAddress << " for more information on Quorlin translators */\n";
    out << "/* and viewers. */\n\n";
    out << "FILE_DESCRIPTION((''),'2;1');\n";
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &time);
    // A value in the environment wins even when it is an empty string; the program's own setting
    // is used only when the environment has none, and empty text when neither is there.
    const auto text = [](const std::optional<std::u16string>& given,
                         const std::optional<std::u16string>& set) {
        return given ? *given : set ? *set : std::u16string();
    };
    // FILE_NAME has no instance number, so the line and its first level are set up by hand in
    // place of BeginInstance. Assigning line drops whatever it held, so the header has to be
    // written before any instance.
    line = "FILE_NAME(";
    first.assign(1, kFirst);
    PutString(KxStepEncodeString(fileName, localNames));
    PutString(stamp);
    BeginList();
    PutString(KxStepEncodeString(text(env.author, KxUserName()), localNames));
    EndList();
    BeginList();
    PutString(KxStepEncodeString(text(env.org, KxOrgName()), localNames));
    EndList();
    PutString(product);
    PutString(KxStepEncodeString(text(env.system, KxAppName()), localNames));
    PutString("");
    // The flush in EndInstance is needed here: FILE_SCHEMA goes directly to out and would
    // otherwise come before FILE_NAME.
    EndInstance();
    if (Ap214P())
        out << "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 2 10303 214 0 1 1 1 }'));\n";
    else
        out << "FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\n";
    out << "ENDSEC;\nDATA;\n";
}

void KxwriteSTEP::WriteTrailer()
{
    // The closing lines bypass the buffer, so buffered text has to leave first.
    Flush();
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
}

// ---------------------------------------------------------------------------------------
// Simple instances

void KxwriteSTEP::WritePoint(const KxstepCARTEpoint& e, int32_t n, bool twoD)
{
    BeginInstance(n, e.typeCode);
    PutString("");
    PutReals(e.xyz, twoD ? 2 : 3);
    EndInstance();
}

void KxwriteSTEP::WriteVector(const KxstepVECTOR& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutString("");
    PutRef(e.orientation);
    PutReal(e.magnitude);
    EndInstance();
}

void KxwriteSTEP::WriteAxis3d(const KxstepAXIS2placement3D& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutString("");
    PutRef(e.location);
    PutRef(e.axis);
    PutRef(e.refDirection);
    EndInstance();
}

// The sizes are written in the order of the list, and an empty list, as for a plane, leaves just
// name and placement. A caller passing end as false must call EndInstance itself.
void KxwriteSTEP::WritePlaced(int32_t n, int typeCode, const Kxstr& name, int32_t position,
                              std::initializer_list<double> sizes, bool end)
{
    BeginInstance(n, typeCode);
    PutName(name);
    PutRef(position);
    for (double v : sizes)
        PutReal(v);
    if (end)
        EndInstance();
}

void KxwriteSTEP::WriteLine(const KxstepLINE& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRef(e.point);
    PutRef(e.direction);
    EndInstance();
}

void KxwriteSTEP::WriteCircle(const KxstepCIRCLE& e, int32_t n)
{
    WritePlaced(n, e.typeCode, e.name, e.position, {e.radius});
}

void KxwriteSTEP::WritePlane(const KxstepPLANE& e, int32_t n)
{
    WritePlaced(n, e.typeCode, e.name, e.position, {});
}

void KxwriteSTEP::WriteRefReal(const KxstepCYLsrf& e, int32_t n)
{
    WritePlaced(n, e.typeCode, e.name, e.position, {e.radius});
}

void KxwriteSTEP::WriteEllipse(const KxstepELLIPSE& e, int32_t n)
{
    WritePlaced(n, e.typeCode, e.name, e.position, {e.semiAxis1, e.semiAxis2});
}

void KxwriteSTEP::WriteCone(const KxstepCONICsrf& e, int32_t n)
{
    WritePlaced(n, e.typeCode, e.name, e.position, {e.radius, e.semiAngle});
}

void KxwriteSTEP::WriteTorus(const KxstepTORUSsrf& e, int32_t n)
{
    WritePlaced(n, e.typeCode, e.name, e.position, {e.majorRadius, e.minorRadius});
}

void KxwriteSTEP::WriteDegTorus(const KxstepDEGtorusSRF& e, int32_t n)
{
    // The instance stays open because the outer or inner choice follows the two radii as one more
    // parameter.
    WritePlaced(n, e.typeCode, e.name, e.position, {e.majorRadius, e.minorRadius}, false);
    PutLogical(e.selectOuter ? 1 : 0);
    EndInstance();
}

void KxwriteSTEP::WriteTrimmed(const KxstepTRIMMEDcurve& e, int32_t n)
{
    // Tested before BeginInstance, so a refused curve has put no token into the buffer.
    if (!e.basisCurve)
        throw KxstepUNSETref{"TRIMMED_CURVE"};
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRef(e.basisCurve);
    // Each trim is a list of its own, here with a single typed value: a parameter of 0.5 gives
    // (PARAMETER_VALUE(0.5)).
    for (const KxstepTRIM* t : {&e.trim1, &e.trim2}) {
        BeginList();
        PutRaw("PARAMETER_VALUE(" + KxStepRealText(t->param) + ")");
        EndList();
    }
    // Any value but 0 counts as true. Passing the field straight to PutLogical would turn values
    // other than 0 and 1 into .U.
    PutLogical(e.senseAgreement == 0 ? 0 : 1);
    PutWord(".PARAMETER.");
    EndInstance();
}

void KxwriteSTEP::WriteComposite(const KxstepCOMPOSITEcurve& e, int32_t n)
{
    // PutRefs would write () for no segments, so an empty curve is refused before its instance
    // begins.
    if (e.segments.empty())
        throw KxstepUNSETref{"COMPOSITE_CURVE"};
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRefs(e.segments);
    PutLogical(e.selfIntersect);
    EndInstance();
}

void KxwriteSTEP::WriteCompositeSegment(const KxstepCOMPcrvSEG& e, int32_t n)
{
    if (!e.parentCurve)
        throw KxstepUNSETref{"COMPOSITE_CURVE_SEGMENT"};
    BeginInstance(n, e.typeCode);
    // The transition is the same fixed word for every segment and is not taken from the entity.
    PutWord(".CONTINUOUS.");
    PutLogical(e.sameSense == 0 ? 0 : 1);
    PutRef(e.parentCurve);
    EndInstance();
}

void KxwriteSTEP::WriteLayerAssignment(const KxstepPRESNlayerASS& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutName(e.name);
    PutRefs(e.items);
    EndInstance();
}

namespace
{

// The parameters shared by the simple and the rational curve: degree, control points, form, closed
// and self-intersecting. An empty form becomes .UNSPECIFIED. and self-intersection is written as
// false. The caller must already have opened the level these go into.
void PutCurveHead(KxwriteSTEP& w, const KxstepBSPLcrvWITHknts& e)
{
    w.PutInt(e.degree);
    w.PutRefs(e.ctlpts);
    w.PutWord(e.form.Length() ? e.form.View() : ".UNSPECIFIED.");
    w.PutLogical(e.closed);
    w.PutLogical(0);
}

void PutKnots(KxwriteSTEP& w, const std::vector<int32_t>& mults, const std::vector<double>& knots)
{
    w.PutInts(mults);
    w.PutReals(knots.data(), static_cast<int>(knots.size()));
}

// Writes the control points as a list of rows, one row per u index. uUpper and vUpper are the last
// indexes, not counts, so both loops include them.
void PutNet(KxwriteSTEP& w, const KxstepSRFnet& net)
{
    w.PutInt(net.uDegree);
    w.PutInt(net.vDegree);
    w.BeginList();
    for (int32_t i = 0; i <= net.uUpper; ++i) {
        w.BeginList();
        for (int32_t j = 0; j <= net.vUpper; ++j)
            w.PutRef(net.ctlpts[static_cast<size_t>(i * (net.vUpper + 1) + j)]);
        w.EndList();
    }
    w.EndList();
    w.PutWord(net.form.Length() ? net.form.View() : ".UNSPECIFIED.");
    w.PutLogical(net.uClosed);
    w.PutLogical(net.vClosed);
    w.PutLogical(0);
}

// Both multiplicity lists come before both knot lists, u ahead of v in each pair; readers go by
// position, so this order has to stay.
void PutSurfaceKnots(KxwriteSTEP& w, const KxstepBSPLsrfWITHknts& e)
{
    w.PutInts(e.uMults);
    w.PutInts(e.vMults);
    w.PutReals(e.uKnots.data(), static_cast<int>(e.uKnots.size()));
    w.PutReals(e.vKnots.data(), static_cast<int>(e.vKnots.size()));
}

} // namespace

void KxwriteSTEP::WriteBsplCurve(const KxstepBSPLcrvWITHknts& e, int32_t n)
{
    // The type code is fixed and not taken from the entity, because the parameters below always
    // follow the form with knots.
    BeginInstance(n, kxstep::kBsplCurveWithKnots);
    PutName(e.name);
    PutCurveHead(*this, e);
    PutKnots(*this, e.mults, e.knots);
    PutWord(".UNSPECIFIED.");
    EndInstance();
}

void KxwriteSTEP::WriteBsplSurface(const KxstepBSPLsrfWITHknts& e, int32_t n)
{
    BeginInstance(n, kxstep::kBsplSurfaceWithKnots);
    PutName(e.name);
    PutNet(*this, e.net);
    PutSurfaceKnots(*this, e);
    PutWord(".UNSPECIFIED.");
    EndInstance();
}

// The parts of a complex instance: each an entity name and its own parameter list.
void KxwriteSTEP::WriteRationalCurve(const KxstepBSPLcrvWITHknts& e, const std::vector<double>& weights,
                                     int32_t n)
{
    // The empty name opens a complex instance. Its parts stand in ascending order of their names,
    // as the exchange format asks, so a new part must go in at its sorted place.
    BeginInstance(n, std::string_view());
    Emit("BOUNDED_CURVE()");
    Emit("B_SPLINE_CURVE(");
    // The part's opening parenthesis is already in the token, so only its level is pushed;
    // BeginList would write a second one. EndList closes and pops the level as usual.
    first.push_back(kFirst);
    PutCurveHead(*this, e);
    EndList();
    Emit("B_SPLINE_CURVE_WITH_KNOTS(");
    first.push_back(kFirst);
    PutKnots(*this, e.mults, e.knots);
    PutWord(".UNSPECIFIED.");
    EndList();
    Emit("CURVE()");
    Emit("GEOMETRIC_REPRESENTATION_ITEM()");
    Emit("RATIONAL_B_SPLINE_CURVE(");
    first.push_back(kFirst);
    // The count comes from the vector alone, so the caller must give one weight for each control
    // point, in the same order.
    PutReals(weights.data(), static_cast<int>(weights.size()));
    EndList();
    Emit("REPRESENTATION_ITEM(");
    first.push_back(kFirst);
    PutName(e.name);
    EndList();
    EndInstance();
}

void KxwriteSTEP::WriteRationalSurface(const KxstepBSPLsrfWITHknts& e, const std::vector<double>& weights,
                                       int32_t n)
{
    // Built like the rational curve, with the parts again in ascending order of name, which puts
    // SURFACE last.
    BeginInstance(n, std::string_view());
    Emit("BOUNDED_SURFACE()");
    Emit("B_SPLINE_SURFACE(");
    first.push_back(kFirst);
    PutNet(*this, e.net);
    EndList();
    Emit("B_SPLINE_SURFACE_WITH_KNOTS(");
    first.push_back(kFirst);
    PutSurfaceKnots(*this, e);
    PutWord(".UNSPECIFIED.");
    EndList();
    Emit("GEOMETRIC_REPRESENTATION_ITEM()");
    Emit("RATIONAL_B_SPLINE_SURFACE(");
    first.push_back(kFirst);
    BeginList();
    // The weights use the same row layout as the control points in PutNet. With uUpper 1 and
    // vUpper 2 the rows start at entries 0 and 3, and six weights are needed.
    for (int32_t i = 0; i <= e.net.uUpper; ++i)
        PutReals(weights.data() + static_cast<size_t>(i * (e.net.vUpper + 1)), e.net.vUpper + 1);
    EndList();
    // The first EndList closes the list of rows, this one the RATIONAL_B_SPLINE_SURFACE part.
    EndList();
    Emit("REPRESENTATION_ITEM(");
    first.push_back(kFirst);
    PutName(e.name);
    EndList();
    Emit("SURFACE()");
    EndInstance();
}

void KxwriteSTEP::WriteVertex(const KxstepVERTEXpoint& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRef(e.geometry);
    EndInstance();
}

void KxwriteSTEP::WriteEdgeCurve(const KxstepEDGEcurve& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRef(e.start);
    PutRef(e.end);
    PutRef(e.geometry);
    PutLogical(e.sameSense);
    EndInstance();
}

void KxwriteSTEP::WriteOrientedEdge(const KxstepORIENTEDedge& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    // An asterisk marks a value derived from elsewhere, here the two end vertices, which follow
    // from the edge. Their places must still be filled to keep the later parameters in position.
    PutWord("*");
    PutWord("*");
    PutRef(e.edge);
    PutLogical(e.orientation);
    EndInstance();
}

void KxwriteSTEP::WriteEdgeLoop(const KxstepEDGEloop& e, int32_t n)
{
    // An empty loop is refused before BeginInstance, so nothing of it reaches the buffer.
    if (e.refs.empty())
        throw KxstepUNSETref{"EDGE_LOOP"};
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRefs(e.refs);
    EndInstance();
}

void KxwriteSTEP::WriteFaceBound(const KxstepFACEbound& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    // The name is always written empty here, unlike in the edge and face writers.
    PutString("");
    PutRef(e.bound);
    PutLogical(e.orientation);
    EndInstance();
}

void KxwriteSTEP::WriteFace(const KxstepFACEsurface& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRefs(e.bounds);
    PutRef(e.geometry);
    PutLogical(e.sameSense);
    EndInstance();
}

void KxwriteSTEP::WriteShell(const KxstepMETAent& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRefs(e.items);
    EndInstance();
}

void KxwriteSTEP::WriteOrientedShell(const KxstepORIENTEDclosedSHELL& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    // The asterisk stands for the derived face list, which follows from the shell being oriented.
    PutWord("*");
    PutRef(e.element);
    PutLogical(e.orientation);
    EndInstance();
}

void KxwriteSTEP::WriteSolid(const KxstepMANIsolidBREP& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRef(e.outer);
    EndInstance();
}

void KxwriteSTEP::WriteBrepWithVoids(const KxstepBREPwithVOIDS& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRef(e.outer);
    PutRefs(e.voids);
    EndInstance();
}

void KxwriteSTEP::WriteRepresentation(const KxstepSHAPErepresentation& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.name);
    PutRefs(e.items);
    PutRef(e.context);
    EndInstance();
}

void KxwriteSTEP::WriteTwoRefsOnly(const KxstepREFpair& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutRef(e.first);
    PutRef(e.second);
    EndInstance();
}

void KxwriteSTEP::WriteNauo(const KxstepNAUO& e, int32_t n)
{
    BeginInstance(n, e.typeCode);
    PutName(e.id);
    PutString("");
    PutString("");
    PutRef(e.relating);
    PutRef(e.related);
    // The dollar sign leaves the last, optional parameter unset.
    PutWord("$");
    EndInstance();
}

// ---------------------------------------------------------------------------------------
// Pieces of every file

int32_t KxwriteSTEP::Point(const double* p, bool direction)
{
    KxstepCARTEpoint e(direction ? kxstep::kDirection : kxstep::kCartesianPoint);
    std::copy(p, p + 3, e.xyz);
    const int32_t n = Next();
    WritePoint(e, n);
    return n;
}

int32_t KxwriteSTEP::Placement(const double* origin, const double* z, const double* x)
{
    KxstepAXIS2placement3D a(kxstep::kAxis2Placement3D);
    // The three parts are written first so that the placement refers back to them. If the next
    // number is 10, the origin is 10, z is 11, x is 12, and the placement, whose number is
    // returned, is 13.
    a.location = Point(origin);
    a.axis = Point(z, true);
    a.refDirection = Point(x, true);
    const int32_t n = Next();
    WriteAxis3d(a, n);
    return n;
}

int32_t KxwriteSTEP::DefaultPlacement()
{
    const double o[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    return Placement(o, z, x);
}

// Supplies the commas and the number, while the parameters are written as they come. Quoting,
// encoding and setting references are the caller's part, as PutRaw does not test for an unset
// number the way PutRef does.
int32_t KxwriteSTEP::Generic(int code, const std::vector<std::string>& params)
{
    const int32_t n = Next();
    BeginInstance(n, code);
    for (const std::string& p : params)
        PutRaw(p);
    EndInstance();
    return n;
}

namespace
{

std::string Ref(int32_t n)
{
    return "#" + std::to_string(n);
}

// Only adds quotes, so its argument must already be encoded.
std::string Str(std::string_view s)
{
    return "'" + std::string(s) + "'";
}

} // namespace

// Writes eight instances, each referring only to earlier ones. On a fresh writer the product gets
// number 4, the formation 5, the definition 7, and 8 is returned. The protocol changes some type
// codes and texts but not this count.
int32_t KxwriteSTEP::ProductSkeleton(std::u16string_view name, int32_t& product, int32_t& formation,
                                     int32_t& definition)
{
    const int32_t c =
        Generic(28, {Ap214P() ? "'AUTOMOTIVE_DESIGN'"
                              : "'CONFIGURATION CONTROLLED 3D DESIGNS OF MECHANICAL PARTS AND ASSEMBLIES'"});
    if (Ap214P())
        Generic(30, {"'DISTRIBUTED INTERNATIONAL STANDARD'", "'AUTOMOTIVE_DESIGN_CC2'", "1999", Ref(c)});
    else
        Generic(30, {"'INTERNATIONAL STANDARD'", "'config_control_design'", "1994", Ref(c)});
    const int32_t m = Generic(174, {"''", Ref(c), "'mechanical'"});
    const std::string encoded = Str(KxStepEncodeString(name, localNames));
    // The one encoded name fills both the first and the second parameter of the product.
    product = Generic(214, {encoded, encoded, "''", "(" + Ref(m) + ")"});
    if (Ap214P())
        formation = Generic(223, {"''", "''", Ref(product)});
    else
        formation = Generic(224, {"''", "''", Ref(product), ".MADE."});
    const int32_t d = Generic(Ap214P() ? 221 : 109, {"''", Ref(c), "'design'"});
    definition = Generic(220, {"'design'", "''", Ref(formation), Ref(d)});
    return Generic(226, {"''", "''", Ref(definition)});
}

// Writes the angle units, the length unit, the uncertainty and then the context that ties them
// together. A metric unit takes five instance numbers, any other takes eight.
int32_t KxwriteSTEP::UnitContext(const KxlenUNIT& unit)
{
    const int32_t s = Next();
    BeginInstance(s, std::string_view());
    // Whole parts go out as one token through Emit, so the commas inside are literal and no level
    // is needed.
    Emit("NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT()");
    EndInstance();
    const int32_t r = Next();
    BeginInstance(r, std::string_view());
    Emit("NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.)");
    EndInstance();
    const bool metric = unit.base == KxlenUNIT::kMeters;
    static constexpr const char* kPrefixes[] = {"$", ".MILLI.", ".CENTI.", ".MICRO.", ".KILO."};
    // The prefix indexes the table only for a metric unit and only from 0 to 4; otherwise $ is
    // written, meaning plain metres. Reordering the table would change the scale of the model.
    const char* prefix = metric && unit.prefix >= 0 && unit.prefix < 5 ? kPrefixes[unit.prefix] : "$";
    int32_t l = Next();
    BeginInstance(l, std::string_view());
    Emit("LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(" + std::string(prefix) + ",.METRE.)");
    EndInstance();
    // A unit that is not metric is defined by its size in the plain metre just written: a Size()
    // of 0.0254 gives LENGTH_MEASURE(0.0254) with a reference to that metre.
    if (!metric) {
        const int32_t a = Next();
        BeginInstance(a, kxstep::kLengthMeasureWithUnit);
        PutRaw("LENGTH_MEASURE(" + KxStepRealText(unit.Size()) + ")");
        PutRef(l);
        EndInstance();
        const int32_t x = Next();
        // The next line goes straight to out, so the buffer must be empty for it to land in its
        // place.
        Flush();
        out << "#" << x << "=DIMENSIONAL_EXPONENTS(1.E0,0.E0,0.E0,0.E0,0.E0,0.E0,0.E0);\n";
        // From here l is the converted unit and no longer the metre, so the uncertainty and the
        // context below refer to the unit the model is written in.
        l = Next();
        BeginInstance(l, std::string_view());
        Emit("CONVERSION_BASED_UNIT('" + unit.Name(true) + "'," + Ref(a) + ")");
        Emit("LENGTH_UNIT()NAMED_UNIT(" + Ref(x) + ")");
        EndInstance();
    }
    const int32_t t = Next();
    BeginInstance(t, kxstep::kUncertaintyMeasureWithUnit);
    // The number is written without conversion and so counts in the unit l. The default 1e-7
    // appears as 1.E-07.
    PutRaw("LENGTH_MEASURE(" + KxStepRealText(uncertainty) + ")");
    PutRef(l);
    PutString("closure");
    PutString("Maximum model space distance between geometric entities");
    EndInstance();
    const int32_t c = Next();
    BeginInstance(c, std::string_view());
    Emit("GEOMETRIC_REPRESENTATION_CONTEXT(3)");
    Emit("GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((" + Ref(t) + "))");
    Emit("GLOBAL_UNIT_ASSIGNED_CONTEXT((" + Ref(l) + "," + Ref(r) + "," + Ref(s) + "))");
    Emit("REPRESENTATION_CONTEXT('','')");
    EndInstance();
    return c;
}
