/*
 * Turns command line text into a KxbatchOPTIONS record, then moves that record into the translator
 * options, the global tolerances and the header names. KxParseOptions takes a keyword from a
 * Scanner, finds its row in kOptions and calls the row's handler, which reads any argument from
 * the same Scanner; the shared position keeps keywords and arguments in step. A handler returns
 * false to stop the parse and true to go on, even after it has reported an error. Parsing changes
 * only the record and writes messages; the options take effect when KxApplyBatchOptions runs on
 * the filled record.
 */
#include "app/KxbatchOPTIONS.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "app/KxtolDEFAULT.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnextTOKEN.h"
#include "foundation/Kxstr.h"
#include "foundation/Kxtolerances.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// ---- messages of the option parser

void Warn(std::u16string_view text)
{
    KxGetMsgStream().PutWarningTag().PutText(text).EndLine();
}
void Error(std::u16string_view text)
{
    KxGetMsgStream().PutErrorTag().PutText(text).EndLine();
}

// What a real option's argument gave.
enum class KxrealREAD { Missing, Finite, NotFinite };

// ---- the scanner over the command line
//
// White space separates tokens; a '?' where a token begins ends the options, and option and
// number tokens also end at a '?'. File names and other texts are path tokens: quoted texts
// may hold blanks, and only white space ends an unquoted one.
class Scanner
{
  public:
    explicit Scanner(std::u16string_view t) : text(t) {}

    // The next option keyword, or nothing when the options are used up.
    std::optional<std::u16string> NextWord()
    {
        SkipBlanks();
        // The '?' is not consumed, so once it is reached every later call ends here too. For
        // "-stitch?-o x" the first word is "-stitch" and the next call returns nothing.
        if (AtStop())
            return std::nullopt;
        const std::size_t start = pos;
        // This takes at least one character, because the end, '?' and white space have just been
        // ruled out. The loop in KxParseOptions therefore moves forward with each word and must
        // end.
        while (pos < text.size() && !KxAsciiSpaceP(text[pos]) && text[pos] != u'?')
            ++pos;
        return std::u16string(text.substr(start, pos - start));
    }

    // A real: the characters up to white space, '?' or the end (token receives them), read as a
    // decimal number in the "C" notation from their start ("5abc" gives 5). Missing when there
    // are no characters or they begin with no number (the value then is 0); NotFinite for "nan",
    // "inf" and numbers too large for a double.
    KxrealREAD Real(double& value, std::u16string& token)
    {
        // Cleared first because LeadingReal writes value only when it answers Finite. Callers such
        // as RealWithMissing store this 0 when the argument is missing.
        value = 0.0;
        token.clear();
        SkipBlanks();
        if (AtStop())
            return KxrealREAD::Missing;
        const std::size_t start = pos;
        // The whole token is consumed even if only its start is a number, so after "5abc" the scan
        // goes on behind the 'c'. The untrimmed token is also what RefuseNotFinite shows in its
        // message.
        while (pos < text.size() && !KxAsciiSpaceP(text[pos]) && text[pos] != u'?')
            ++pos;
        token = std::u16string(text.substr(start, pos - start));
        return LeadingReal(token, value);
    }

    // The run of digits, '+', '-' and '.' that follows; empty when there is none.
    std::string NumberRun()
    {
        SkipBlanks();
        std::string run;
        // NumberChar lets only ASCII characters through, so the narrowing cast loses nothing.
        // Unlike Real, this stops at the first other character: "12mm" gives "12", and "mm" is
        // then read as the next option word.
        while (pos < text.size() && NumberChar(text[pos]))
            run.push_back(static_cast<char>(text[pos++]));
        return run;
    }

    std::u16string Path() { return KxNextToken(text, pos); }

  private:
    static bool NumberChar(char16_t c)
    {
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    }
    void SkipBlanks()
    {
        while (pos < text.size() && KxAsciiSpaceP(text[pos]))
            ++pos;
    }
    bool AtStop() const { return pos >= text.size() || text[pos] == u'?'; }
    // The longest leading decimal number (sign, digits, point, exponent) into value.
    static KxrealREAD LeadingReal(std::u16string_view token, double& value)
    {
        std::string ascii;
        for (char16_t c : token) {
            // A character outside ASCII ends the number; narrowing it to char instead could turn
            // it into an unrelated digit or sign.
            if (c > 0x7F)
                break;
            ascii.push_back(static_cast<char>(c));
        }
        std::size_t i = 0;
        bool negative = false;
        // The sign is taken off here and put back at the end, because std::from_chars accepts no
        // leading '+'. From here on, i marks the first character after the sign.
        if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-'))
            negative = ascii[i++] == '-';
        // Tested after the sign, so "-inf" is caught as well, and before the digit scan, which
        // would find no digits and answer Missing. That answer would let the run go on with 0.
        if (NonFiniteWordP(std::string_view(ascii).substr(i)))
            return KxrealREAD::NotFinite;
        // Only plain decimal notation: digits, one point, an exponent.
        std::size_t end = i;
        int leadDigits = 0; // digits before the point, leading zeros left out
        int fracZeros = 0;  // zeros after the point before the first other digit
        bool digits = false;
        bool nonZero = false;
        while (end < ascii.size() && ascii[end] >= '0' && ascii[end] <= '9') {
            nonZero = nonZero || ascii[end] != '0';
            // Counting starts at the first digit other than 0, so "007" gives 1 and "120" gives 3.
            // The count serves only to tell overflow from underflow further down.
            leadDigits += nonZero ? 1 : 0;
            ++end;
            digits = true;
        }
        if (end < ascii.size() && ascii[end] == '.') {
            ++end;
            while (end < ascii.size() && ascii[end] >= '0' && ascii[end] <= '9') {
                if (!nonZero && ascii[end] == '0')
                    ++fracZeros;
                nonZero = nonZero || ascii[end] != '0';
                ++end;
                digits = true;
            }
        }
        // A sign or a point alone is no number, but one digit on either side of the point is
        // enough: "5." and ".5" both pass.
        if (!digits)
            return KxrealREAD::Missing;
        long exponent = 0;
        // The exponent counts only if at least one digit follows the 'e' and its optional sign.
        // Otherwise end stays in front of the 'e', so "5e" and "5e+" read as 5.
        if (end < ascii.size() && (ascii[end] == 'e' || ascii[end] == 'E')) {
            std::size_t e = end + 1;
            if (e < ascii.size() && (ascii[e] == '+' || ascii[e] == '-'))
                ++e;
            if (e < ascii.size() && ascii[e] >= '0' && ascii[e] <= '9') {
                // strtol starts right after the 'e' and so reads the exponent's sign itself. The
                // clamp keeps the later sum with the digit counts from overflowing, while 100000
                // is still far beyond what a double can hold.
                exponent = std::clamp(std::strtol(ascii.c_str() + end + 1, nullptr, 10), -100000L, 100000L);
                while (e < ascii.size() && ascii[e] >= '0' && ascii[e] <= '9')
                    ++e;
                end = e;
            }
        }
        double v = 0.0;
        const auto res = std::from_chars(ascii.data() + i, ascii.data() + end, v, std::chars_format::general);
        // from_chars reports the same error for too large and too small and leaves v unchanged, so
        // the decimal scale has to decide. "1e999" has one leading digit, scale 999 + 1 = 1000,
        // and is NotFinite; "0.001e-400" has two zeros after the point, scale -400 - 2 = -402, and
        // becomes 0.
        if (res.ec == std::errc::result_out_of_range) {
            // Too small for a double is 0; too large has no finite value.
            const long scale = exponent + (leadDigits > 0 ? leadDigits : -fracZeros);
            if (scale > 0)
                return KxrealREAD::NotFinite;
            v = 0.0;
        } else if (res.ec != std::errc()) {
            return KxrealREAD::Missing;
        }
        if (!std::isfinite(v))
            return KxrealREAD::NotFinite;
        value = negative ? -v : v;
        return KxrealREAD::Finite;
    }

    // "nan", "inf" and "infinity" in any case, as the C number readers take them.
    static bool NonFiniteWordP(std::string_view rest)
    {
        // Only the first three characters are compared, which covers "infinity" but also refuses
        // any other text that starts this way, such as "info". Setting bit 0x20 turns an ASCII
        // capital into its small letter.
        for (std::string_view word : {"inf", "nan"}) {
            if (rest.size() < word.size())
                continue;
            bool same = true;
            for (std::size_t k = 0; k < word.size(); ++k)
                same = same && (rest[k] | 0x20) == word[k];
            if (same)
                return true;
        }
        return false;
    }

    // A view, not a copy: the command line text must outlive the Scanner.
    std::u16string_view text;
    std::size_t pos = 0;
};

// A number run read as a decimal integer (leading sign, then digits; "12.5" gives 12);
// out-of-range values are held at the ends of the int32 range. Nothing when the run holds no
// number.
std::optional<int32_t> RunToInt(const std::string& run)
{
    if (run.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // strtoll stops at the first character that does not fit, so "1-2" gives 1. Its own result
    // saturates at the long long limits, and the tests below then narrow even a very long run to
    // the int32 ends.
    const long long v = std::strtoll(run.c_str(), &end, 10);
    if (end == run.c_str())
        return 0; // a sign or point alone converts to 0
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::optional<uint64_t> RunToUInt64(const std::string& run)
{
    if (run.empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(run.c_str(), &end, 10);
    // A sign or point alone gives nothing here, where RunToInt gives 0, so OptMeter leaves the
    // handle as it was.
    if (end == run.c_str())
        return std::nullopt;
    return static_cast<uint64_t>(v);
}

// ---- handlers of the options with an argument

bool OptInput(KxbatchOPTIONS& o, Scanner& s)
{
    std::u16string name = s.Path();
    // A missing input name is only a warning: nothing is added and the parse goes on. OptOutput
    // treats the same case as fatal.
    if (name.empty())
        Warn(u"Missing file name after the -i option");
    else
        o.inputFiles.push_back(std::move(name));
    return true;
}

bool OptOutput(KxbatchOPTIONS& o, Scanner& s)
{
    std::u16string name = s.Path();
    if (name.empty()) {
        Error(u"Missing file name after the -o option");
        return false;
    }
    o.outputFile = std::move(name);
    return true;
}

// A value after a real option that is no finite number ("nan", "inf", "1e999") never reaches a
// tolerance or a writer: the run stops before anything is read.
bool RefuseNotFinite(std::u16string_view keyword, std::u16string_view token)
{
    // The result is always false, so a handler can return this call directly and thereby end the
    // parse.
    constexpr int kStrNotANumber = 69601; // "%1の後の値「%2」は数値ではありません"
    Error(KxInsertArgs(KxLoadString(kStrNotANumber), keyword, token));
    return false;
}

// A real whose absence (or a text that begins with no number) is a warning and gives 0.
template <double KxbatchOPTIONS::*Field>
bool RealWithMissing(KxbatchOPTIONS& o, Scanner& s, std::u16string_view keyword, std::u16string_view missing)
{
    // The field is a template argument, so each instance is reached through a plain function with
    // the signature that the option table stores. A missing argument overwrites the default with
    // 0; for the two tolerances KxApplyBatchOptions passes over 0 just as it does the default -1.
    double v = 0.0;
    std::u16string token;
    const KxrealREAD got = s.Real(v, token);
    if (got == KxrealREAD::NotFinite)
        return RefuseNotFinite(keyword, token);
    if (got == KxrealREAD::Missing)
        Warn(missing);
    o.*Field = v;
    return true;
}

// A positive real: a warning when absent (the value is then 0), an error when not above 0; the
// value is kept either way, and the consumers take one that is not above 0 as not given.
template <double KxbatchOPTIONS::*Field>
bool PositiveReal(KxbatchOPTIONS& o, Scanner& s, std::u16string_view keyword)
{
    // A missing argument leaves v at 0 and so brings both messages, the warning and then the
    // error. Neither stops the parse; only a value that is not finite does.
    double v = 0.0;
    std::u16string token;
    const KxrealREAD got = s.Real(v, token);
    if (got == KxrealREAD::NotFinite)
        return RefuseNotFinite(keyword, token);
    if (got == KxrealREAD::Missing)
        Warn(std::u16string(u"Missing tolerance after the ") + std::u16string(keyword));
    if (v <= 0.0)
        Error(std::u16string(u"Non-positive tolerance after the ") + std::u16string(keyword));
    o.*Field = v;
    return true;
}

bool OptSamePtTol(KxbatchOPTIONS& o, Scanner& s)
{
    return RealWithMissing<&KxbatchOPTIONS::samePointTol>(o, s, u"-samepttol",
                                                          u"Missing tolerance after the -samepttol option");
}
bool OptCompTol(KxbatchOPTIONS& o, Scanner& s)
{
    return RealWithMissing<&KxbatchOPTIONS::compTol>(o, s, u"-comptol",
                                                     u"Missing tolerance after the -comptol option");
}
bool OptAcisVersion(KxbatchOPTIONS& o, Scanner& s)
{
    return RealWithMissing<&KxbatchOPTIONS::acisWriteVersion>(
        o, s, u"-acis_write_version", u"Missing tolerance after the -acis_write_version option");
}

// An integer option: the number run, when there is one, replaces the field; a value outside
// [low, high] (or equal to excluded) is the warning and the fallback.
bool IntOrFallback(Scanner& s, int32_t& field, int32_t low, int32_t high, int32_t fallback,
                   std::u16string_view warning, std::optional<int32_t> excluded = std::nullopt)
{
    // Without a number the field keeps its present value and still goes through the range test.
    // For -xt_write_version the default 15 passes silently, while for -xtunits the default -1
    // fails and brings the warning.
    if (auto v = RunToInt(s.NumberRun()))
        field = *v;
    // An empty excluded compares unequal to any number, so callers that leave it out get the plain
    // range test. With OptXtUnits, 2 and 4 are stored, while 3 and 12 warn and give -1.
    if (field < low || field > high || field == excluded) {
        Warn(warning);
        field = fallback;
    }
    return true;
}

bool OptXtVersion(KxbatchOPTIONS& o, Scanner& s)
{
    // The range is inclusive: 11 and 15 are stored, 10 and 16 are replaced by 15.
    return IntOrFallback(s, o.xtWriteVersion, 11, 15, 15,
                         u"Invalid Xt Writing version. Version 15 is written.");
}

bool OptXtUnits(KxbatchOPTIONS& o, Scanner& s)
{
    // Flag 3 (a unit named in the file) cannot be given here.
    return IntOrFallback(s, o.unitFlag, 1, 11, -1, u"Invalid unit flag after -xtunits option", 3);
}

bool OptMaxCtlPts(KxbatchOPTIONS& o, Scanner& s)
{
    return IntOrFallback(s, o.maxCtlPts, 100, 125000, -1, u"Invalid number after -max_num_ctlpts option");
}

// A fineness: missing, not finite or outside [1e-6, upper] is the error and leaves the setting.
bool Fineness(Scanner& s, double upper, std::optional<float>& field, std::u16string_view message)
{
    double v = 0.0;
    std::u16string token;
    // Finite is tested first, so v is judged only when it was really read. Unlike the other real
    // options, "nan" does not stop the run here. A refused value leaves the optional alone, so one
    // accepted earlier on the same line survives.
    if (s.Real(v, token) != KxrealREAD::Finite || v < 1e-6 || v > upper) {
        Error(message);
        return true;
    }
    field = static_cast<float>(v);
    return true;
}

bool OptCrvFineness(KxbatchOPTIONS& o, Scanner& s)
{
    // The upper limit differs from the surface option's: 3 is refused here but accepted by
    // OptSrfFineness, which allows up to 5.5.
    return Fineness(s, 2.5, o.crvFineness, u"crv_fineness value out of range");
}
bool OptSrfFineness(KxbatchOPTIONS& o, Scanner& s)
{
    return Fineness(s, 5.5, o.srfFineness, u"srf_fineness value out of range");
}

bool OptNcTol(KxbatchOPTIONS& o, Scanner& s)
{
    return PositiveReal<&KxbatchOPTIONS::ncTol>(o, s, u"-ncTol");
}
bool OptTessAcc(KxbatchOPTIONS& o, Scanner& s)
{
    return PositiveReal<&KxbatchOPTIONS::tessAcc>(o, s, u"-tessAcc");
}
bool OptTessAccRelative(KxbatchOPTIONS& o, Scanner& s)
{
    return PositiveReal<&KxbatchOPTIONS::tessAccRelative>(o, s, u"-tessAccRelative");
}
bool OptTessAngle(KxbatchOPTIONS& o, Scanner& s)
{
    return PositiveReal<&KxbatchOPTIONS::tessAngle>(o, s, u"-tessAngle");
}

bool OptMeter(KxbatchOPTIONS& o, Scanner& s)
{
    if (auto v = RunToUInt64(s.NumberRun()))
        o.meterHandle = *v;
    return true;
}

bool OptAuthor(KxbatchOPTIONS& o, Scanner& s)
{
    // The argument is stored without a test. An empty one counts as not given, since
    // KxApplyBatchOptions skips empty names.
    o.author = s.Path();
    return true;
}
bool OptAuthorOrg(KxbatchOPTIONS& o, Scanner& s)
{
    o.authorOrg = s.Path();
    return true;
}
bool OptAppl(KxbatchOPTIONS& o, Scanner& s)
{
    o.applicationName = s.Path();
    return true;
}

bool OptAnalyticFilter(KxbatchOPTIONS& o, Scanner& s)
{
    // There is no range test; without a number the field keeps its value, which is -2 by default.
    if (auto v = RunToInt(s.NumberRun()))
        o.analyticFaceFilter = *v;
    return true;
}

// ---- switches

template <auto Field, int Value> bool Switch(KxbatchOPTIONS& o, Scanner&)
{
    using T = std::remove_reference_t<decltype(o.*Field)>;
    // Field is declared auto because the switches set both uint8_t and int32_t members, and the
    // cast fits Value to the one at hand. Nothing is read from the scanner. Where two keywords
    // share a field, as -use_psc (2) and -use_msc (1) do, the later one on the command line wins.
    o.*Field = static_cast<T>(Value);
    return true;
}

using Handler = bool (*)(KxbatchOPTIONS&, Scanner&);

// One row ties a keyword to the function that consumes its argument. A handler must read exactly
// what belongs to its option, because the scan for the next keyword starts where it stops.
struct OptionRow {
    std::u16string_view keyword;
    Handler handle;
};

using O = KxbatchOPTIONS;

// The option table: keywords are matched without regard to case.
constexpr OptionRow kOptions[] = {
    {u"-i", OptInput},
    {u"-o", OptOutput},
    {u"-samepttol", OptSamePtTol},
    {u"-comptol", OptCompTol},
    {u"-acis_write_version", OptAcisVersion},
    {u"-xt_write_version", OptXtVersion},
    {u"-xtunits", OptXtUnits},
    {u"-max_num_ctlpts", OptMaxCtlPts},
    {u"-crv_fineness", OptCrvFineness},
    {u"-srf_fineness", OptSrfFineness},
    {u"-ncTol", OptNcTol},
    {u"-tessAcc", OptTessAcc},
    {u"-tessAccRelative", OptTessAccRelative},
    {u"-tessAngle", OptTessAngle},
    {u"-meter", OptMeter},
    {u"-author", OptAuthor},
    {u"-authorOrg", OptAuthorOrg},
    {u"-appl", OptAppl},
    {u"-ithOnlyAnalytic", OptAnalyticFilter},
    {u"-write_iges_solids", Switch<&O::igesSolids, 1>},
    {u"-use_psc", Switch<&O::trimPrimary, 2>},
    {u"-use_msc", Switch<&O::trimPrimary, 1>},
    {u"-write_iges_msc", Switch<&O::igesTrimCurvesOut, 1>},
    {u"-write_iges_psc", Switch<&O::igesTrimCurvesOut, 2>},
    {u"-write_ap214", Switch<&O::ap214, 1>},
    {u"-write_as_splines", Switch<&O::splines, 1>},
    {u"-write_acis_assembly", Switch<&O::acisAssembly, 1>},
    {u"-write_acis_saaonly", Switch<&O::acisSaaOnly, 1>},
    {u"-no_iges_blanked", Switch<&O::igesBlankedIn, 0>},
    {u"-iges_orphans", Switch<&O::igesOrphans, 1>},
    {u"-write_color_index", Switch<&O::igesColorIndex, 1>},
    {u"-iges_nolevel_function", Switch<&O::igesLevelFunction, 0>},
    {u"-not_keep_blank", Switch<&O::keepBlank, 0>},
    {u"-iges_no_one_assembly", Switch<&O::igesOneAssembly, 0>},
    {u"-iges_topxform", Switch<&O::igesTopXform, 1>},
    {u"-write_step_old_style", Switch<&O::stepOldStyle, 1>},
    {u"-no_step_related_geometry", Switch<&O::stepRelatedGeom, 0>},
    {u"-write_acis_drawing", Switch<&O::acisDrawing, 1>},
    {u"-write_acis_exactintcur", Switch<&O::acisExactIntcur, 1>},
    {u"-read_acis_noofset", Switch<&O::acisNoOffset, 1>},
    {u"-write_layeredfiles", Switch<&O::layeredFiles, 1>},
    {u"-stitch", Switch<&O::stitch, 1>},
    {u"-write_vrml_assembly", Switch<&O::vrmlAssembly, 1>},
    {u"-write_vrml_splinedata", Switch<&O::vrmlSplineData, 1>},
    {u"-write_vrml_edge", Switch<&O::vrmlEdges, 1>},
    {u"-vrml_inmeters", Switch<&O::vrmlMeters, 1>},
    {u"-logacis", Switch<&O::acisLog, 1>},
    {u"-binary_stl", Switch<&O::binaryStl, 1>},
    {u"-write_step_utf16", Switch<&O::stepNamesLocal, 0>},
    {u"-vda_pset_ptgrp", Switch<&O::vdaPsetGroup, 1>},
};

const OptionRow* FindOption(std::u16string_view word)
{
    // The first matching row is used, so a second row with the same keyword would never be
    // reached. The pointer refers to the constant table and stays valid for the whole run.
    for (const OptionRow& row : kOptions)
        if (KxWstrSameNoCaseP(row.keyword, word))
            return &row;
    return nullptr;
}

// Printed line by line in this order. The text is not derived from kOptions, so a change to the
// option table does not show here until a line is edited too.
constexpr std::u16string_view kUsage[] = {
    u"Usage: Quorlin.exe -console|-log logfile|-help|-h ",
    u"[-samepttol tolerance] [-comptol tolerance] ",
    u"[-use_psc/-use_msc] [-not_keep_blank] [-write_as_splines] ",
    u"[-write_iges_solids] [-no_iges_blanked] [-iges_orphans]",
    u" [-iges_no_one_assembly] [-iges_topxform] [-write_color_index]",
    u" [-iges_nolevel_function]",
    u"[-write_iges_msc/-write_iges_psc] [-no_step_related_geometry]",
    u"[-write_ap214] ",
    u"[-write_acis_assembly] [-write_acis_saaonly] [-acis_write_version] [-xtunits unit_number]",
    u"[-xt_write_version version] [-write_step_old_style] [-write_acis_drawing]",
    u"[-write_acis_exactintcur] [-write_acis_layeredfiles] [-read_acis_noofset]",
    u"[-vda_pset_ptgrp] [-author author_name ] [-authorOrg author_org] [-appl application_name] [-stitch]",
    u"[-crv_fineness val] [-srf_fineness val] [-write_vrml_assembly] [-write_vrml_splinedata]",
    u"[-write_vrml_edge] [-vrml_inmeters] [-binary_stl] [-max_num_ctlpts val] [-write_step_utf16]",
    u"[-meter meter] [-tessAcc accuracy] [-tessAngle angle]",
    u"-i inputfile [-i inputfile2 ...] -o outputfile",
    u"",
    u"-console : send output from Quorlin to a DOS console window.",
    u"-log logfile : send output from Quorlin to a logfile. Do not start logfile with a '-' character.",
    u"-help or -h : print this message.",
    u"-i: specify input files.",
    u"-o: specify the output file.",
    u"",
    u"The rest of the command line parameters are optional.",
    u"-samepttol: tolerance to determine two points are equal in file processing.",
    u"-comptol: tolerance to use in general computation.",
    u"-use_psc/-use_msc: use parameter space curve or model space curve as the ",
    u"     primary when import trimmed surfaces.",
    u"-not_keep_blank: not to keep the blanked attribute on data on import",
    u"-no_iges_blank: do not import iges blanked entities",
    u"-iges_orphans: import iges non-toplevel entities without parent entities",
    u"-iges_no_one_assembly: when there are multiple top-level assemblies in iges, do not ",
    u"   put them under a top-level assembly",
    u"-iges_topxform: import iges top-level transformations as DBLCS entities ",
    u"-write_as_splines: write all geometry as splines on export",
    u"-write_iges_solids: write solids as iges solid (entity type 186)",
    u"-write_color_index: when write iges file out do not use rgb color",
    u"-iges_nolevel_function: do not use iges level function entity for import/export",
    u"-write_iges_msc/-write_iges_psc: only write out iges msc or psc",
    u"-no_step_related_geometry: do not import step related (construction) geometry",
    u"-write_ap214: write step as ap214 (default as ap203)",
    u"-write_step_utf16: write names as utf16 strings in step ",
    u"-write_step_old_style: write out step file in alternative style",
    u"-write_acis_assembly: write out the special assembly format for export sat",
    u"-write_acis_saaonly: write out the assembly structure only when write .saa files",
    u"-acis_write_version: set the acis version on export to sat; eg. 6.0 for version 6",
    u"-write_acis_drawing: write out drawing to sat",
    u"-write_acis_exactintcur: export to sat use exactintcur for edges",
    u"-write_acis_layeredfiles: when export to sat, put parts in each layer into a part of an assembly",
    u"-read_acis_noofset: when import sat, approximate offset surfaces with splines",
    u"-xt_write_version: set the x_t version on export to x_t",
    u"   version: an integer version number from 11 to 15",
    u"-binary_stl: export stl file in binary format. Default to text format",
    u"-crv_fineness: curve tessellation fineness [.4,2.] on export to VRML/STL",
    u"-srf_fineness: surface tessellation fineness [.4,2.] on export to VRML/STL",
    u"-write_vrml_assembly: write out assembly structure [USE/DEF] on export to VRML",
    u"-write_vrml_splinedata: write out spline surface in comments on export to VRML",
    u"-write_vrml_edge: write out edges to VRML",
    u"-vrml_inmeters: whether VRML length units should be in meters. Default is not",
    u"-tessAcc: tessellation accuracy for stl/vrml export. accuracy should not be less ",
    u"   than 1/10000 of the model size. When high accuracy is needed, you should also use",
    u"   larger values for -srf_fineness and -crv_fineness. Default:use tessellation",
    u"   for graphics",
    u"-tessAngle: tessellation angle accuracy (in degrees) for stl/vrml export.",
    u"-vda_pset_ptgrp: put vda pset into a group",
    u"-author: specifiy the author used in file export",
    u"-authorOrg: specifiy the author's organization used in file export",
    u"-appl: specifiy the application used in file export",
    u"-stitch: automatically stitch into solids on import.",
    u"   On importing VRML, only each indexed face set is stitched.",
    u"-xtunits unit_number: set the length units of exported file",
    u"   unit_number: is the unit number (integer) in IGES standard",
    u"-max_num_ctlpts: limits the maximum number of control points exported in splines",
    u"-meter: translation progress meter",
};

// The low byte of an integer part; values outside the int range give 0.
uint8_t LowByte(double v)
{
    // Converting a double outside the int range is undefined behaviour, so such values are turned
    // away before the cast. Inside the range only the lowest eight bits stay: 26.7 gives 26 and
    // 260 gives 4.
    if (!std::isfinite(v) || v < static_cast<double>(INT_MIN) || v > static_cast<double>(INT_MAX))
        return 0;
    return static_cast<uint8_t>(static_cast<unsigned>(static_cast<int>(v)) & 0xFFu);
}

} // namespace

bool KxParseOptions(KxbatchOPTIONS& options, std::u16string_view text)
{
    Scanner scanner(text);
    while (std::optional<std::u16string> word = scanner.NextWord()) {
        // The table is searched only for words in keyword position. A stray argument left behind
        // by a handler therefore ends up here and is reported as an invalid option.
        const OptionRow* row = FindOption(*word);
        if (!row) {
            Error(u"Invalid option: " + *word);
            return false;
        }
        // Whatever the earlier handlers stored stays in options when the parse stops, so after
        // false the record is only partly filled.
        if (!row->handle(options, scanner))
            return false;
    }
    return true;
}

std::vector<std::u16string_view> KxBatchKeywords()
{
    // The views point at the string literals of the table, so they remain valid after the vector
    // is gone.
    std::vector<std::u16string_view> out;
    for (const OptionRow& row : kOptions)
        out.push_back(row.keyword);
    return out;
}

void KxPrintUsage()
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    for (std::u16string_view line : kUsage)
        ms.PutText(line).EndLine();
}

int32_t KxApplyBatchOptions(const KxbatchOPTIONS& o, KxtransOPTIONS& t)
{
    t.ReportToStream = 1;
    // Copied only when set: without the switch the record keeps the value it already had, unlike
    // the direct assignments below.
    if (o.igesSolids)
        t.IgesSolidsOut = 1;
    t.AcisReservedOut = 0;
    t.SplinesOut = o.splines;
    // Asking for the structure only implies the assembly format, so -write_acis_saaonly works
    // without -write_acis_assembly.
    t.AcisAssemblyOut = (o.acisAssembly || o.acisSaaOnly) ? 1 : 0;
    t.AcisSaaOnly = o.acisSaaOnly;
    t.TrimPrimary = o.trimPrimary;
    t.IgesTrimCurvesOut = o.igesTrimCurvesOut;
    t.IgesBlankedIn = o.igesBlankedIn;
    t.IgesOrphansIn = o.igesOrphans;
    t.IgesColorIndexOut = o.igesColorIndex;
    t.IgesLevelFunction = o.igesLevelFunction;
    t.KeepBlankIn = o.keepBlank;
    t.AcisDrawingOut = o.acisDrawing;
    t.AcisExactIntcurOut = o.acisExactIntcur;
    t.AcisNoOffsetIn = o.acisNoOffset;
    t.LayeredFilesOut = o.layeredFiles;
    t.IgesOneAssemblyIn = o.igesOneAssembly;
    t.IgesTopXformIn = o.igesTopXform;
    t.StepOldStyleOut = o.stepOldStyle;
    // The sense is reversed between the two records: the batch field says to group, the translator
    // field says not to.
    t.VdaPsetNoGroup = o.vdaPsetGroup ? 0 : 1;
    t.StepRelatedGeomIn = o.stepRelatedGeom;
    t.StitchIn = o.stitch;
    t.VrmlAssemblyOut = o.vrmlAssembly;
    t.VrmlSplineDataOut = o.vrmlSplineData;
    t.VrmlEdgesOut = o.vrmlEdges;
    t.VrmlMetersOut = o.vrmlMeters;
    t.StlBinaryOut = o.binaryStl;
    t.StepNamesLocal = o.stepNamesLocal;
    t.MaxCtlPtsOut = o.maxCtlPts;
    t.AcisLogOn = o.acisLog;
    t.TessAccOut = o.tessAcc;
    // Degrees become radians, so 15 gives about 0.2618. The default -1 becomes about -0.01745 and
    // is still not above 0, which marks it as not given.
    t.TessAngleOut = o.tessAngle * std::numbers::pi / 180.0;

    Kxtolerances& tol = KxGetTolerances();
    // The defaults must be loaded before the two tests below; loaded afterwards, they could
    // replace the tolerances given on the command line.
    KxLoadTolDefault();
    // Only values above 1e-7 are taken, which leaves out the default -1, the 0 of a missing
    // argument and tolerances too small to use. In those cases the loaded default stays.
    if (o.samePointTol > 1e-7)
        tol.MsSamePointTolerance = o.samePointTol;
    if (o.compTol > 1e-7)
        tol.ReplaceCompAcc(o.compTol);

    // The small addition makes up for decimal fractions that a double holds slightly too low. For
    // 7.3 the major part is 7; the rest times ten comes to just under 3, and adding 1e-5 lets
    // LowByte cut it to 3 instead of 2. The default 26.0 gives 26 and 0.
    const double major = std::trunc(o.acisWriteVersion + 1e-5);
    t.AcisXPortVerMaj = LowByte(o.acisWriteVersion + 1e-5);
    t.AcisXPortVerMin = LowByte((o.acisWriteVersion - major) * 10.0 + 1e-5);

    t.XtXPortVer = o.xtWriteVersion;
    t.ReportOn = 1;
    t.StepAp214 = o.ap214;

    // An empty text is skipped because the setter would store it as a present but empty name. This
    // way a name set earlier, such as the application name from start-up, stays in place.
    if (!o.author.empty())
        KxSetUserName(o.author);
    if (!o.authorOrg.empty())
        KxSetOrgName(o.authorOrg);
    if (!o.applicationName.empty())
        KxSetAppName(o.applicationName);

    // The type comes from the output name alone, and the caller receives the same code that is
    // stored in the record.
    t.BatchOutputType = KxGetFileType(o.outputFile);
    return t.BatchOutputType;
}
