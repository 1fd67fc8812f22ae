/*
 * Turns the tokens of a record into typed fields and writes fields back in matching order,
 * including B-spline data and nested subtypes. KxacisCURSOR walks a token vector it does not own
 * and throws KxacisDECODE when a token has the wrong kind, while KxacisOUT breaks composite values
 * down to its virtual primitives. On reading, KxacisSUBtable groups the braces of a flat record
 * into KxacisSUB objects, numbers them as they open, and passes their contents to
 * KxAcisDecodeSubtype. KxacisOUT::Sub also numbers by order of opening, and its numbers run on
 * from one record to the next.
 */
#include "kernel/KxacisIO.h"

#include "kernel/KxacisENTITY.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

KxacisTOKEN KxacisTOKEN::MakeInt(int64_t v)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Int;
    t.i = v;
    return t;
}

KxacisTOKEN KxacisTOKEN::MakeReal(double v)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Real;
    t.r = v;
    return t;
}

KxacisTOKEN KxacisTOKEN::MakeWord(std::string w)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Word;
    t.s = std::move(w);
    return t;
}

KxacisTOKEN KxacisTOKEN::MakeStr(std::string w)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Str;
    t.s = std::move(w);
    return t;
}

KxacisTOKEN KxacisTOKEN::MakeBool(bool v)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Bool;
    t.i = v ? 1 : 0;
    return t;
}

KxacisTOKEN KxacisTOKEN::MakePtr(KxacisENTITY* e)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Ptr;
    t.i = -1;
    t.ent = e;
    return t;
}

// ---------------------------------------------------------------- B-spline data

namespace
{

bool FiniteAll(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Returns empty text when the knots pass. The degree and count bounds come first so that the casts
// to size_t and the indexing at the end stay in range. A cubic with 4 control points needs 4 + 3 +
// 1 = 8 knots.
std::string KnotFault(const std::vector<double>& k, int deg, int count, const char* dir)
{
    if (deg < 1 || deg > 30)
        return std::string("degree out of range in ") + dir;
    if (count < deg + 1)
        return std::string("too few control points in ") + dir;
    if (k.size() != static_cast<size_t>(count) + static_cast<size_t>(deg) + 1)
        return std::string("knot count does not match in ") + dir;
    if (!FiniteAll(k))
        return std::string("knot not finite in ") + dir;
    for (size_t i = 1; i < k.size(); ++i)
        if (k[i] < k[i - 1])
            return std::string("knots not sorted in ") + dir;
    // The curve is defined from k[deg] to k[count], for that cubic k[3] to k[4]; sorted knots may
    // still make this range zero, as eight equal knots do.
    if (!(k[static_cast<size_t>(count)] > k[static_cast<size_t>(deg)]))
        return std::string("empty knot range in ") + dir;
    return {};
}

} // namespace

std::string KxacisBSPLINE::Fault() const
{
    if (dim != 2 && dim != 3)
        return "bad dimension";
    std::string f = KnotFault(knotsU, degU, countU, "u");
    if (!f.empty())
        return f;
    size_t n = static_cast<size_t>(countU);
    if (surface) {
        f = KnotFault(knotsV, degV, countV, "v");
        if (!f.empty())
            return f;
        n *= static_cast<size_t>(countV);
    }
    if (ctrl.size() != n * static_cast<size_t>(dim))
        return "control point count does not match";
    if (!FiniteAll(ctrl))
        return "control point not finite";
    if (rational) {
        if (weights.size() != n)
            return "weight count does not match";
        // The comparison is negated so that NaN, for which w > 0 is false, is refused along with
        // zero and negative weights.
        for (double w : weights)
            if (!(w > 0) || !std::isfinite(w))
                return "weight not positive";
    } else if (!weights.empty()) {
        // Bspline writes weights for rational splines alone, so weights accepted here would be
        // lost without notice on saving.
        return "weights on a polynomial spline";
    }
    return {};
}

// ---------------------------------------------------------------- cursor

const KxacisTOKEN& KxacisCURSOR::Take(const char* what)
{
    // The position moves before the caller checks the kind, so after a kind error the cursor
    // already stands past the bad token.
    if (AtEnd())
        throw KxacisDECODE(std::string("record ends where ") + what + " belongs");
    return toks_[pos_++];
}

int64_t KxacisCURSOR::Int()
{
    const KxacisTOKEN& t = Take("an integer");
    if (t.kind != KxacisTOK::Int && t.kind != KxacisTOK::Enum)
        throw KxacisDECODE("integer expected");
    return t.i;
}

double KxacisCURSOR::Real()
{
    const KxacisTOKEN& t = Take("a real");
    if (t.kind == KxacisTOK::Real)
        return t.r;
    if (t.kind == KxacisTOK::Int)
        return static_cast<double>(t.i);
    throw KxacisDECODE("real expected");
}

void KxacisCURSOR::Vec(std::array<double, 3>& v)
{
    for (double& x : v)
        x = Real();
}

int64_t KxacisCURSOR::Ptr()
{
    const KxacisTOKEN& t = Take("a pointer");
    if (t.kind != KxacisTOK::Ptr)
        throw KxacisDECODE("pointer expected");
    // Indexes gather in ptrs in reading order, so a caller may ignore the return value and still
    // have them for setting entity pointers later.
    ptrs.push_back(t.i);
    return t.i;
}

bool KxacisCURSOR::Logical(const char* f, const char* t)
{
    const KxacisTOKEN& k = Take("a flag");
    if (k.kind == KxacisTOK::Bool)
        return k.i != 0;
    if (k.kind == KxacisTOK::Word) {
        if (k.s == f)
            return false;
        if (k.s == t)
            return true;
    }
    throw KxacisDECODE(std::string("\"") + f + "\" or \"" + t + "\" expected");
}

std::string KxacisCURSOR::Word()
{
    const KxacisTOKEN& t = Take("a word");
    if (t.kind != KxacisTOK::Word)
        throw KxacisDECODE("word expected");
    return t.s;
}

std::string KxacisCURSOR::Str()
{
    const KxacisTOKEN& t = Take("a string");
    if (t.kind != KxacisTOK::Str)
        throw KxacisDECODE("string expected");
    return t.s;
}

KxacisLIMIT KxacisCURSOR::Limit()
{
    const KxacisTOKEN& t = Take("a limit");
    KxacisLIMIT l;
    if (t.kind == KxacisTOK::Word && t.s == "I")
        return l;
    // F, or a false logical, is followed by the bound itself. A true logical matches neither
    // branch and throws.
    if ((t.kind == KxacisTOK::Word && t.s == "F") || (t.kind == KxacisTOK::Bool && t.i == 0)) {
        l.finite = true;
        l.v = Real();
        return l;
    }
    throw KxacisDECODE("limit expected");
}

std::shared_ptr<KxacisSUB> KxacisCURSOR::Sub()
{
    const KxacisTOKEN& t = Take("a subtype");
    if (t.kind != KxacisTOK::Sub || !t.sub)
        throw KxacisDECODE("subtype expected");
    return t.sub;
}

bool KxAcisPlainStringP(std::string_view s)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    // The two-character minimum matters to Rest: without it the integer 1 followed by the flag
    // word T would merge into the string "T".
    if (s.size() < 2 || !letter(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// Tokens are moved out of the vector the cursor refers to, so their contents must not be used
// there afterwards. A second call returns nothing.
std::vector<KxacisTOKEN> KxacisCURSOR::Rest(bool logicals)
{
    std::vector<KxacisTOKEN> r;
    r.reserve(toks_.size() - std::min(pos_, toks_.size()));
    const bool plainStrings = logicals && version_ < kKxacisEntityIdVersion;
    for (; pos_ < toks_.size(); ++pos_) {
        KxacisTOKEN& t = toks_[pos_];
        // An integer 5 followed by the word Hello becomes the one string Hello. With 4 before
        // Hello the length differs, and with 5 before 12345 a digit comes first, so those pairs
        // stay two tokens.
        if (plainStrings && t.kind == KxacisTOK::Int && pos_ + 1 < toks_.size() &&
            toks_[pos_ + 1].kind == KxacisTOK::Word &&
            static_cast<int64_t>(toks_[pos_ + 1].s.size()) == t.i && KxAcisPlainStringP(toks_[pos_ + 1].s)) {
            r.push_back(KxacisTOKEN::MakeStr(std::move(toks_[++pos_].s)));
            continue;
        }
        if (logicals && t.kind == KxacisTOK::Word && (t.s == "T" || t.s == "F"))
            r.push_back(KxacisTOKEN::MakeBool(t.s == "T"));
        else
            r.push_back(std::move(t));
    }
    return r;
}

// ---------------------------------------------------------------- writer

void KxacisOUT::Ptr(const KxacisENTITY* e)
{
    if (!e) {
        PtrIndex(-1);
        return;
    }
    // An entity that the save gave no index is written as none rather than as a dangling number.
    auto it = index_.find(e);
    PtrIndex(it == index_.end() ? -1 : it->second);
}

void KxacisOUT::Vec(const std::array<double, 3>& v)
{
    for (double x : v)
        Real(x);
}

void KxacisOUT::Limit(const KxacisLIMIT& l)
{
    if (!l.finite) {
        Word("I");
        return;
    }
    Word("F");
    Real(l.v);
}

void KxacisOUT::Token(const KxacisTOKEN& t)
{
    switch (t.kind) {
    case KxacisTOK::Int:
        Int(t.i);
        break;
    case KxacisTOK::Real:
        Real(t.r);
        break;
    case KxacisTOK::Ptr:
        Ptr(t.ent);
        break;
    case KxacisTOK::Str:
        Str(t.s);
        break;
    case KxacisTOK::Word:
        Word(t.s);
        break;
    case KxacisTOK::Bool:
        Logical(t.i != 0, "F", "T");
        break;
    case KxacisTOK::Enum:
        Enum(t.i);
        break;
    case KxacisTOK::Sub:
        Sub(t.sub);
        break;
    }
}

void KxacisOUT::Tokens(const std::vector<KxacisTOKEN>& ts)
{
    for (const KxacisTOKEN& t : ts)
        Token(t);
}

void KxacisOUT::Sub(const std::shared_ptr<KxacisSUB>& s)
{
    Open();
    if (!s) {
        Close();
        return;
    }
    auto it = subs_.find(s.get());
    if (it != subs_.end()) {
        Word("ref");
        Int(it->second);
        Close();
        return;
    }
    // The number is taken before the contents go out, because subtypes nested inside call Sub in
    // turn: if the outer one is 0, the first new one inside it is 1. Group gives numbers at the
    // same moment.
    const int64_t number = nextSub_++;
    subs_[s.get()] = number;
    Word(s->name);
    if (s->numbered)
        Int(number);
    for (const std::string& w : s->form)
        Word(w);
    if (s->nullbs)
        Word("nullbs");
    else if (s->bs)
        Bspline(*s->bs);
    Tokens(s->rest);
    Close();
}

namespace
{

// The file form of a full knot vector: the end knots dropped, equal knots as value and count.
void WriteKnots(KxacisOUT& out, const std::vector<double>& full)
{
    if (full.size() < 2)
        return;
    // For the full vector 0 0 0 0 1 1 1 1, i starts at 1 and end is 7, so the pairs written are 0
    // with 3 and 1 with 3.
    size_t i = 1;
    const size_t end = full.size() - 1;
    while (i < end) {
        size_t j = i;
        while (j < end && full[j] == full[i])
            ++j;
        out.Real(full[i]);
        out.Int(static_cast<int64_t>(j - i));
        i = j;
    }
}

// Gives the number of pairs WriteKnots will write, so both must skip the same end knots and split
// runs by the same comparison; ReadKnots relies on this number to know where the knots stop. For 0
// 0 0 0 1 1 1 1 it is 2.
size_t DistinctCount(const std::vector<double>& full)
{
    size_t n = 0;
    for (size_t i = 1; i + 1 < full.size(); ++i)
        if (i == 1 || full[i] != full[i - 1])
            ++n;
    return n;
}

} // namespace

void KxacisOUT::Bspline(const KxacisBSPLINE& bs)
{
    Word(bs.rational ? "nurbs" : "nubs");
    Int(bs.degU);
    if (bs.surface) {
        Int(bs.degV);
        if (!bs.rationalForm.empty())
            Word(bs.rationalForm);
        Word(bs.closeU);
        Word(bs.closeV);
        Word(bs.singU);
        Word(bs.singV);
        Int(static_cast<int64_t>(DistinctCount(bs.knotsU)));
        Int(static_cast<int64_t>(DistinctCount(bs.knotsV)));
        WriteKnots(*this, bs.knotsU);
        WriteKnots(*this, bs.knotsV);
    } else {
        Word(bs.closeU);
        Int(static_cast<int64_t>(DistinctCount(bs.knotsU)));
        WriteKnots(*this, bs.knotsU);
    }
    const size_t n = bs.ctrl.size() / static_cast<size_t>(bs.dim);
    for (size_t i = 0; i < n; ++i) {
        for (int d = 0; d < bs.dim; ++d)
            Real(bs.ctrl[i * static_cast<size_t>(bs.dim) + static_cast<size_t>(d)]);
        // A missing weight goes out as 1, the neutral value, so that a rational point still takes
        // dim + 1 numbers.
        if (bs.rational)
            Real(i < bs.weights.size() ? bs.weights[i] : 1.0);
    }
}

// ---------------------------------------------------------------- subtypes

namespace
{

constexpr int kMaxSubDepth = 64;

bool BraceP(const KxacisTOKEN& t, const char* b)
{
    return t.kind == KxacisTOK::Word && t.s == b;
}

} // namespace

// A dry run of Group over the same tokens with the same limits, changing neither them nor the
// table; the two must be kept in step. Subtypes that would open here are numbered from base on, so
// with 5 in the table the first gets 5 and its state sits in closedHere[0].
std::string KxacisSUBtable::Fault(const std::vector<KxacisTOKEN>& flat) const
{
    std::vector<size_t> open; // numbers of the subtypes open here
    std::vector<bool> closedHere;
    const size_t base = subs_.size();
    for (size_t pos = 0; pos < flat.size(); ++pos) {
        const KxacisTOKEN& t = flat[pos];
        if (BraceP(t, "}")) {
            if (open.empty())
                return "\"}\" without \"{\"";
            closedHere[open.back() - base] = true;
            open.pop_back();
            continue;
        }
        if (!BraceP(t, "{"))
            continue;
        if (open.size() >= static_cast<size_t>(kMaxSubDepth))
            return "subtypes nested too deeply";
        if (pos + 1 < flat.size() && flat[pos + 1].kind == KxacisTOK::Word && flat[pos + 1].s == "ref") {
            if (pos + 3 >= flat.size() || flat[pos + 2].kind != KxacisTOK::Int || !BraceP(flat[pos + 3], "}"))
                return "bad subtype reference";
            const int64_t n = flat[pos + 2].i;
            if (n < 0 || static_cast<uint64_t>(n) >= base + closedHere.size())
                return "subtype reference outside the table";
            const size_t k = static_cast<size_t>(n);
            // Older subtypes are looked up in closed_, those of this record in closedHere. One
            // still open would come to own itself through its shared_ptr and never be freed.
            if (!(k < base ? closed_[k] : closedHere[k - base]))
                return "subtype reference to a subtype not yet closed";
            // Lands on the closing brace, and the loop steps past it. A reference opens nothing
            // and takes no number.
            pos += 3;
            continue;
        }
        open.push_back(base + closedHere.size());
        closedHere.push_back(false);
    }
    if (!open.empty())
        return "\"{\" without \"}\"";
    return {};
}

std::vector<KxacisTOKEN> KxacisSUBtable::Nest(std::vector<KxacisTOKEN>&& flat)
{
    size_t pos = 0;
    return Group(flat, pos, 0, false);
}

// Builds one level and calls itself for the next, sharing pos by reference so that the outer level
// resumes just after the inner closing brace. The outermost level must finish at the end of the
// tokens, an inner one at its brace.
std::vector<KxacisTOKEN> KxacisSUBtable::Group(std::vector<KxacisTOKEN>& flat, size_t& pos, int depth,
                                               bool inner)
{
    std::vector<KxacisTOKEN> out;
    out.reserve(inner ? 16 : flat.size());
    while (pos < flat.size()) {
        KxacisTOKEN& t = flat[pos];
        if (BraceP(t, "}")) {
            if (!inner)
                throw KxacisDECODE("\"}\" without \"{\"");
            ++pos;
            return out;
        }
        if (!BraceP(t, "{")) {
            out.push_back(std::move(t));
            ++pos;
            continue;
        }
        if (depth >= kMaxSubDepth)
            throw KxacisDECODE("subtypes nested too deeply");
        ++pos;
        KxacisTOKEN s;
        s.kind = KxacisTOK::Sub;
        if (pos < flat.size() && flat[pos].kind == KxacisTOK::Word && flat[pos].s == "ref") {
            ++pos;
            if (pos + 1 >= flat.size() || flat[pos].kind != KxacisTOK::Int || !BraceP(flat[pos + 1], "}"))
                throw KxacisDECODE("bad subtype reference");
            const int64_t n = flat[pos].i;
            if (n < 0 || static_cast<uint64_t>(n) >= subs_.size())
                throw KxacisDECODE("subtype reference outside the table");
            if (!closed_[static_cast<size_t>(n)])
                throw KxacisDECODE("subtype reference to a subtype not yet closed");
            s.sub = subs_[static_cast<size_t>(n)];
            pos += 2;
            out.push_back(std::move(s));
            continue;
        }
        auto sub = std::make_shared<KxacisSUB>();
        // The slot is taken before the contents are read, so nested subtypes get later numbers;
        // subs_ and closed_ must grow together.
        const size_t number = subs_.size();
        subs_.push_back(sub);
        closed_.push_back(false);
        // A subtype may lack a name: then name stays as constructed and the first token belongs to
        // the contents.
        if (pos < flat.size() && flat[pos].kind == KxacisTOK::Word && !BraceP(flat[pos], "{") &&
            !BraceP(flat[pos], "}")) {
            sub->name = flat[pos].s;
            ++pos;
        }
        std::vector<KxacisTOKEN> contents = Group(flat, pos, depth + 1, true);
        KxAcisDecodeSubtype(*sub, std::move(contents));
        closed_[number] = true;
        s.sub = std::move(sub);
        out.push_back(std::move(s));
    }
    if (inner)
        throw KxacisDECODE("\"{\" without \"}\"");
    return out;
}

namespace
{

// Subtypes whose contents begin with their approximating B-spline (after form words).
const std::set<std::string_view>& SplineSubtypes()
{
    static const std::set<std::string_view> names{
        "exactcur", "exact_int_cur",    "surfintcur", "surf_int_cur",  "intcur", "int_int_cur",
        "parcur",   "par_int_cur",      "exactsur",   "exact_spl_sur", "exppc",  "exp_par_cur",
        "rbblnsur", "rb_blend_spl_sur", "lawintcur",  "law_int_cur"};
    return names;
}

// Control points of these have two coordinates, not three; a wrong answer here would make
// ReadBspline take the numbers that follow out of step.
bool PlanarSubtypeP(std::string_view name)
{
    return name == "exppc" || name == "exp_par_cur";
}

// Room check before any allocation sized from the file: n items of each tokens must still be there.
void NeedTokens(size_t have, uint64_t n, uint64_t each)
{
    // Dividing avoids the overflow that n * each could suffer: with 10 tokens left and 3 to an
    // item, 10 / 3 allows 3 items.
    if (each != 0 && n > have / each)
        throw KxacisDECODE("spline data runs past the record");
}

// Expands pairs of value and multiplicity into a full knot vector and derives the control point
// count. One knot at each end is missing from the file, so total + 2 = count + deg + 1. For degree
// 3 and the pairs 0 with 3 and 1 with 3, total is 6, count is 6 - 3 + 1 = 4 and the vector holds 8
// knots.
std::vector<double> ReadKnots(KxacisCURSOR& in, size_t left, int64_t pairs, int deg, int& count)
{
    if (pairs < 2)
        throw KxacisDECODE("fewer than two knots");
    NeedTokens(left, static_cast<uint64_t>(pairs), 2);
    std::vector<double> k;
    int64_t total = 0;
    std::vector<std::pair<double, int64_t>> read;
    read.reserve(static_cast<size_t>(pairs));
    for (int64_t i = 0; i < pairs; ++i) {
        const double v = in.Real();
        const int64_t m = in.Int();
        if (m < 1 || m > deg + 1)
            throw KxacisDECODE("bad knot multiplicity");
        total += m;
        read.emplace_back(v, m);
    }
    // Counts come from the multiplicities: bounded by pairs * (deg + 1), both checked.
    count = static_cast<int>(total - deg + 1);
    // Also catches a count of zero or below. Degree 3 with three single knots gives 3 - 3 + 1 = 1,
    // short of the 4 needed.
    if (count < deg + 1)
        throw KxacisDECODE("too few knots for the degree");
    k.reserve(static_cast<size_t>(total) + 2);
    k.push_back(0); // the end knot the file leaves out, set below
    for (const auto& [v, m] : read)
        k.insert(k.end(), static_cast<size_t>(m), v);
    k.push_back(0);
    const size_t n = k.size();
    // By default an end knot repeats its neighbour; ReadBspline replaces both when the U direction
    // is periodic.
    k[0] = k[1];
    k[n - 1] = k[n - 2];
    return k;
}

KxacisBSPLINE ReadBspline(KxacisCURSOR& in, bool planar)
{
    KxacisBSPLINE bs;
    const std::string kw = in.Word();
    bs.rational = kw == "nurbs";
    const int64_t degU = in.Int();
    if (degU < 1 || degU > 30)
        throw KxacisDECODE("degree out of range");
    bs.degU = static_cast<int>(degU);
    // A second integer here is the V degree, since a curve has its closure word in this place.
    bs.surface = in.PeekKind(KxacisTOK::Int);
    if (bs.surface) {
        const int64_t degV = in.Int();
        if (degV < 1 || degV > 30)
            throw KxacisDECODE("degree out of range");
        bs.degV = static_cast<int>(degV);
        std::vector<std::string> words;
        while (in.PeekKind(KxacisTOK::Word) && words.size() < 5)
            words.push_back(in.Word());
        // With five words the first is the optional form; with four, rationalForm stays empty, and
        // Bspline then leaves the word out again.
        if (words.size() == 5) {
            bs.rationalForm = words[0];
            words.erase(words.begin());
        }
        if (words.size() != 4)
            throw KxacisDECODE("surface forms expected");
        bs.closeU = words[0];
        bs.closeV = words[1];
        bs.singU = words[2];
        bs.singV = words[3];
        const int64_t nu = in.Int();
        const int64_t nv = in.Int();
        bs.knotsU = ReadKnots(in, in.Left(), nu, bs.degU, bs.countU);
        bs.knotsV = ReadKnots(in, in.Left(), nv, bs.degV, bs.countV);
    } else {
        bs.dim = planar ? 2 : 3;
        bs.closeU = in.Word();
        const int64_t n = in.Int();
        bs.knotsU = ReadKnots(in, in.Left(), n, bs.degU, bs.countU);
        bs.countV = 1;
    }
    if (bs.closeU == "periodic" && bs.knotsU.size() >= 4) {
        // A periodic curve's end knots continue the spacing of the other end.
        auto& k = bs.knotsU;
        const size_t n = k.size();
        // Knots 0 1 3 4 6 of degree 2 arrive as 0 0 1 3 4 6 6; the first becomes 0 - (6 - 4) = -2
        // and the last 6 + (1 - 0) = 7. Where the knots at the ends are repeated, the differences
        // are 0 and nothing changes.
        k[0] = k[1] - (k[n - 2] - k[n - 3]);
        k[n - 1] = k[n - 2] + (k[2] - k[1]);
    }
    const uint64_t points =
        static_cast<uint64_t>(bs.countU) * static_cast<uint64_t>(bs.surface ? bs.countV : 1);
    const uint64_t each = static_cast<uint64_t>(bs.dim) + (bs.rational ? 1 : 0);
    NeedTokens(in.Left(), points, each);
    bs.ctrl.reserve(static_cast<size_t>(points) * static_cast<size_t>(bs.dim));
    if (bs.rational)
        bs.weights.reserve(static_cast<size_t>(points));
    for (uint64_t i = 0; i < points; ++i) {
        for (int d = 0; d < bs.dim; ++d)
            bs.ctrl.push_back(in.Real());
        if (bs.rational)
            bs.weights.push_back(in.Real());
    }
    if (!bs.surface)
        bs.countV = 0;
    // ReadKnots does not test the order of the knots, nor the loop above the sign of the weights;
    // this check does, before the spline is handed out.
    const std::string fault = bs.Fault();
    if (!fault.empty())
        throw KxacisDECODE(fault);
    return bs;
}

} // namespace

// A failure to decode is not an error to the caller: the KxacisDECODE is caught and the contents
// stay in rest, from which Sub can write them out again.
void KxAcisDecodeSubtype(KxacisSUB& sub, std::vector<KxacisTOKEN>&& contents)
{
    if (!SplineSubtypes().count(sub.name)) {
        sub.rest = std::move(contents);
        return;
    }
    // The cursor moves tokens only in Rest, the last step: a throw leaves contents whole.
    try {
        KxacisCURSOR in(contents);
        if (in.PeekKind(KxacisTOK::Int)) {
            // The value is dropped because Sub writes the number it assigns itself.
            in.Int();
            sub.numbered = true;
        }
        while (in.PeekKind(KxacisTOK::Word) && !in.PeekWord("nubs") && !in.PeekWord("nurbs") &&
               !in.PeekWord("nullbs") && sub.form.size() < 2)
            sub.form.push_back(in.Word());
        if (in.PeekWord("nullbs")) {
            in.Word();
            sub.nullbs = true;
        } else if (in.PeekWord("nubs") || in.PeekWord("nurbs")) {
            sub.bs = ReadBspline(in, PlanarSubtypeP(sub.name));
        } else {
            throw KxacisDECODE("no spline data");
        }
        sub.rest = in.Rest(false);
    } catch (const KxacisDECODE&) {
        // What was read so far is also still in contents, so these fields must be cleared or Sub
        // would write them twice.
        sub.numbered = false;
        sub.form.clear();
        sub.nullbs = false;
        sub.bs.reset();
        sub.rest = std::move(contents);
    }
}
