/*
 * Turns each record of a restored document into an entity and back, and makes the entity objects
 * from their type names. KxAcisMakeEntity picks the class; its Decode then reads the header and
 * the fields, and keeps the rest of the record as tokens in tail, so that Encode can write back
 * what no field holds. Pointers are null after Decode and get their values from a later visit
 * through Pointers or AllPointers, so methods that follow them, such as ParamsFromCurve, need that
 * fix-up done first. The registry of extra types is shared by the whole process and guarded by a
 * mutex.
 */
#include "kernel/KxacisENTITY.h"

#include "kernel/KxacisIO.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <mutex>
#include <numbers>
#include <type_traits>
#include <unordered_map>

namespace
{

// While restoring, a pointer field stays null: the cursor keeps the record indices in the order
// the fields were read, which is the order Pointers() visits them, and the fix-up sets them.
KxacisENTITY* Pending(int64_t)
{
    return nullptr;
}

} // namespace

// The part after the last dash: "plane-surface" gives "surface", and "body", having no dash, gives
// itself. The view looks into type, so it is good only while type is unchanged.
std::string_view KxacisENTITY::Level1() const
{
    const size_t dash = type.rfind('-');
    return dash == std::string::npos ? std::string_view(type) : std::string_view(type).substr(dash + 1);
}

// Visits the declared pointers first, then those kept as tokens in the tail, in token order. The
// callback gets each pointer by reference and may replace it. This is also how the pointers of a
// KxacisUNKNOWN are reached, since its own Pointers visits nothing.
void KxacisENTITY::AllPointers(const KxacisPTRfn& f)
{
    Pointers(f);
    // A lambda cannot name itself, so it is handed itself as self. The depth test bounds the
    // recursion through nested subtypes: tokens up to 64 levels below the tail are visited.
    auto walk = [&](auto&& self, std::vector<KxacisTOKEN>& ts, int depth) -> void {
        for (KxacisTOKEN& t : ts) {
            if (t.kind == KxacisTOK::Ptr)
                f(t.ent, "");
            else if (t.kind == KxacisTOK::Sub && t.sub && depth < 64)
                self(self, t.sub->rest, depth + 1);
        }
    };
    walk(walk, tail, 0);
}

void KxacisENTITY::DecodeHeader(KxacisCURSOR& in)
{
    attrib = Pending(in.Ptr());
    // Saves before 7.0 have neither the entity's identifier nor the pattern holder.
    const bool later = in.Version() >= kKxacisEntityIdVersion;
    // An integer here can only be the identifier, because what follows it otherwise is a pointer
    // or a field of another sort. The flag remembers that it was present, so that saving writes
    // the same tokens again.
    hasHistory = later && in.PeekKind(KxacisTOK::Int);
    if (hasHistory)
        history = in.Int();
    // MakeKnown set hasPattern for a new entity; restoring replaces it with what a file of this
    // version holds.
    hasPattern = later && patterned;
    if (!hasPattern)
        return;
    hasExtraInt = in.PeekKind(KxacisTOK::Int);
    if (hasExtraInt)
        extraInt = in.Int();
    pattern = Pending(in.Ptr());
}

// Goes by the flags and not by a version: a restored entity writes the header fields it was read
// with, and a new one those its flags were set to when it was made.
void KxacisENTITY::EncodeHeader(KxacisOUT& out) const
{
    out.Ptr(attrib);
    if (hasHistory)
        out.Int(history);
    if (!hasPattern)
        return;
    if (hasExtraInt)
        out.Int(extraInt);
    out.Ptr(pattern);
}

// Must report the same pointers in the same order as DecodeHeader reads them. If pattern were
// visited when it had not been read, every later pointer of the record would take its neighbour's
// index.
void KxacisENTITY::HeaderPointers(const KxacisPTRfn& f)
{
    f(attrib, "attrib");
    if (hasPattern)
        f(pattern, "");
}

// Each entity's record is one list of fields in file order (Fields below). The same list serves
// restoring (FieldREAD), saving (FieldWRITE) and the pointer visit (FieldPTRS), so the three can
// never disagree on the order of the pointers, which the restore's fix-up relies on.
namespace
{

// Strips const, so one Fields overload serves both Encode, where the entity is const, and Decode
// and Pointers, where it is not. The match is on the exact class: a class derived from one of
// these does not pick up its base's overload.
template <class E, class T>
concept KxacisAS = std::same_as<std::remove_const_t<E>, T>;

// Each call takes the next token or tokens from the cursor and stores them in the field, so the
// order of calls in Fields is the order of the file.
struct FieldREAD {
    KxacisCURSOR& in;
    void Ptr(KxacisENTITY*& p, std::string_view) { p = Pending(in.Ptr()); }
    template <class I> void Int(I& v) { v = static_cast<I>(in.Int()); }
    void Real(double& v) { v = in.Real(); }
    void Vec(KxacisVEC& v) { in.Vec(v); }
    void Limit(KxacisLIMIT& l) { l = in.Limit(); }
    void Sub(std::shared_ptr<KxacisSUB>& s) { s = in.Sub(); }
    void Logical(bool& b, const char* f, const char* t) { b = in.Logical(f, t); }
    // An integer some versions write and others leave out.
    void OptInt(bool& has, int64_t& v)
    {
        // The presence is stored beside the value; FieldWRITE then writes the integer only if it
        // was there, and the fields after it keep their places.
        has = in.PeekKind(KxacisTOK::Int);
        if (has)
            v = in.Int();
    }
    // Whether the next token is a number, for fields that are there only when it is.
    void NumberNext(bool& has) { has = in.PeekNumber(); }
};

// Takes its arguments by value or const reference because Encode works on a const entity. It
// offers the same calls as FieldREAD, so a field kind added to one is needed in all three
// visitors.
struct FieldWRITE {
    KxacisOUT& out;
    void Ptr(const KxacisENTITY* p, std::string_view) { out.Ptr(p); }
    template <class I> void Int(I v) { out.Int(static_cast<int64_t>(v)); }
    void Real(double v) { out.Real(v); }
    void Vec(const KxacisVEC& v) { out.Vec(v); }
    void Limit(const KxacisLIMIT& l) { out.Limit(l); }
    void Sub(const std::shared_ptr<KxacisSUB>& s) { out.Sub(s); }
    void Logical(bool b, const char* f, const char* t) { out.Logical(b, f, t); }
    void OptInt(bool has, int64_t v)
    {
        if (has)
            out.Int(v);
    }
    // Writes nothing: the flag set on restoring already decides which fields Fields goes on to
    // write.
    void NumberNext(bool) {}
};

// Acts on pointers alone. The flags set by Decode are left as they are, so the conditional parts
// of Fields take the same branches here as they did when reading. A subtype object is not entered.
struct FieldPTRS {
    const KxacisPTRfn& f;
    void Ptr(KxacisENTITY*& p, std::string_view expected) { f(p, expected); }
    void Int(int64_t) {}
    void Real(double) {}
    void Vec(const KxacisVEC&) {}
    void Limit(const KxacisLIMIT&) {}
    void Sub(const std::shared_ptr<KxacisSUB>&) {}
    void Logical(bool, const char*, const char*) {}
    void OptInt(bool, int64_t) {}
    void NumberNext(bool) {}
};

// ---------------------------------------------------------------- topology

void Fields(KxacisAS<KxacisBODY> auto& e, auto& io)
{
    // A pointer follows this integer, so the kind of the next token is enough to tell whether the
    // integer is there.
    io.OptInt(e.hasLeadInt, e.leadInt);
    io.Ptr(e.lump, "lump");
    io.Ptr(e.wire, "wire");
    io.Ptr(e.transform, "transform");
}

void Fields(KxacisAS<KxacisLUMP> auto& e, auto& io)
{
    io.Ptr(e.next, "lump");
    io.Ptr(e.shell, "shell");
    io.Ptr(e.body, "body");
}

void Fields(KxacisAS<KxacisSHELL> auto& e, auto& io)
{
    io.Ptr(e.next, "shell");
    io.Ptr(e.subshell, "subshell");
    io.Ptr(e.face, "face");
    io.Ptr(e.wire, "wire");
    io.Ptr(e.lump, "lump");
}

void Fields(KxacisAS<KxacisSUBSHELL> auto& e, auto& io)
{
    // A bar separates the classes the pointer may refer to: here the parent may be a shell or
    // another subshell. The visitor receives this text as it stands.
    io.Ptr(e.parent, "shell|subshell");
    io.Ptr(e.next, "subshell");
    io.Ptr(e.child, "subshell");
    io.Ptr(e.face, "face");
    io.Ptr(e.wire, "wire");
}

void Fields(KxacisAS<KxacisFACE> auto& e, auto& io)
{
    io.Ptr(e.next, "face");
    io.Ptr(e.loop, "loop");
    io.Ptr(e.shell, "shell");
    io.Ptr(e.subshell, "subshell");
    io.Ptr(e.surface, "surface");
    io.Logical(e.reversed, "forward", "reversed");
    io.Logical(e.doubleSided, "single", "double");
    // The third word is there only for a double-sided face, so doubleSided has to be read before
    // this test. A single-sided face leaves inside as it was.
    if (e.doubleSided)
        io.Logical(e.inside, "out", "in");
}

void Fields(KxacisAS<KxacisLOOP> auto& e, auto& io)
{
    io.Ptr(e.next, "loop");
    io.Ptr(e.coedge, "coedge");
    io.Ptr(e.face, "face");
}

void Fields(KxacisAS<KxacisCOEDGE> auto& e, auto& io)
{
    io.Ptr(e.next, "coedge");
    io.Ptr(e.prev, "coedge");
    io.Ptr(e.partner, "coedge");
    io.Ptr(e.edge, "edge");
    io.Logical(e.reversed, "forward", "reversed");
    io.Ptr(e.owner, "loop|wire");
    io.Ptr(e.pcurve, "pcurve");
}

void Fields(KxacisAS<KxacisEDGE> auto& e, auto& io)
{
    io.Ptr(e.start, "vertex");
    // Looked at once, after the start vertex, and used for both ends: with parameters the order is
    // start, start parameter, end, end parameter; without them the two vertices follow each other.
    io.NumberNext(e.paramsInFile);
    if (e.paramsInFile)
        io.Real(e.startParam);
    io.Ptr(e.end, "vertex");
    if (e.paramsInFile)
        io.Real(e.endParam);
    io.Ptr(e.coedge, "coedge");
    io.Ptr(e.curve, "curve");
    io.Logical(e.reversed, "forward", "reversed");
}

void Fields(KxacisAS<KxacisVERTEX> auto& e, auto& io)
{
    io.Ptr(e.edge, "edge");
    io.Ptr(e.point, "point");
}

void Fields(KxacisAS<KxacisPOINT> auto& e, auto& io)
{
    io.Vec(e.p);
}

void Fields(KxacisAS<KxacisWIRE> auto& e, auto& io)
{
    io.Ptr(e.next, "wire");
    io.Ptr(e.coedge, "coedge");
    io.Ptr(e.owner, "body|shell|subshell");
}

void Fields(KxacisAS<KxacisTRANSFORM> auto& e, auto& io)
{
    for (auto& x : e.m)
        io.Real(x);
    io.Vec(e.t);
    io.Real(e.scale);
    io.Logical(e.rotate, "no_rotate", "rotate");
    io.Logical(e.reflect, "no_reflect", "reflect");
    io.Logical(e.shear, "no_shear", "shear");
}

// ---------------------------------------------------------------- geometry

void Fields(KxacisAS<KxacisSTRAIGHT> auto& e, auto& io)
{
    io.Vec(e.root);
    io.Vec(e.dir);
    io.Limit(e.lo);
    io.Limit(e.hi);
}

void Fields(KxacisAS<KxacisELLIPSE> auto& e, auto& io)
{
    io.Vec(e.centre);
    io.Vec(e.normal);
    io.Vec(e.major);
    io.Real(e.ratio);
    io.Limit(e.lo);
    io.Limit(e.hi);
}

void Fields(KxacisAS<KxacisINTCURVE> auto& e, auto& io)
{
    io.Logical(e.reversed, "forward", "reversed");
    io.Sub(e.sub);
}

void Fields(KxacisAS<KxacisPCURVE> auto& e, auto& io)
{
    // Only form 0 has a curve of its own in these fields. For another form nothing more is read
    // here, and what the record still holds goes to the tail, where AllPointers finds its
    // pointers.
    io.Int(e.form);
    if (e.form == 0) {
        io.Logical(e.reversed, "forward", "reversed");
        io.Sub(e.sub);
    }
}

void Fields(KxacisAS<KxacisPLANE> auto& e, auto& io)
{
    io.Vec(e.root);
    io.Vec(e.normal);
    io.Vec(e.udir);
    io.Logical(e.reverseV, "forward_v", "reverse_v");
}

void Fields(KxacisAS<KxacisCONE> auto& e, auto& io)
{
    io.Vec(e.centre);
    io.Vec(e.normal);
    io.Vec(e.major);
    io.Real(e.ratio);
    io.Limit(e.lo);
    io.Limit(e.hi);
    io.Real(e.sinAngle);
    io.Real(e.cosAngle);
    io.Real(e.scale);
    io.Logical(e.reversed, "forward", "reversed");
}

void Fields(KxacisAS<KxacisSPHERE> auto& e, auto& io)
{
    io.Vec(e.centre);
    io.Real(e.radius);
    io.Vec(e.udir);
    io.Vec(e.pole);
    io.Logical(e.reverseV, "forward_v", "reverse_v");
}

void Fields(KxacisAS<KxacisTORUS> auto& e, auto& io)
{
    io.Vec(e.centre);
    io.Vec(e.normal);
    io.Real(e.major);
    io.Real(e.minor);
    io.Vec(e.udir);
    io.Logical(e.reverseV, "forward_v", "reverse_v");
}

void Fields(KxacisAS<KxacisSPLINE> auto& e, auto& io)
{
    io.Logical(e.reversed, "forward", "reversed");
    io.Sub(e.sub);
}

// ---------------------------------------------------------------- attributes

void Fields(KxacisAS<KxacisATTRIB> auto& e, auto& io)
{
    io.Ptr(e.next, "attrib");
    io.Ptr(e.prev, "attrib");
    io.Ptr(e.owner, "");
}

} // namespace

// The three record functions of an entity class, all from its field list: the header, the
// fields, and what follows them kept as tokens.
#define KX_ACIS_RECORD(T)                                                                                    \
    void T::Decode(KxacisCURSOR& in)                                                                         \
    {                                                                                                        \
        DecodeHeader(in);                                                                                    \
        FieldREAD io{in};                                                                                    \
        Fields(*this, io);                                                                                   \
        tail = in.Rest();                                                                                    \
    }                                                                                                        \
    void T::Encode(KxacisOUT& out) const                                                                     \
    {                                                                                                        \
        EncodeHeader(out);                                                                                   \
        FieldWRITE io{out};                                                                                  \
        Fields(*this, io);                                                                                   \
        out.Tokens(tail);                                                                                    \
    }                                                                                                        \
    void T::Pointers(const KxacisPTRfn& f)                                                                   \
    {                                                                                                        \
        HeaderPointers(f);                                                                                   \
        FieldPTRS io{f};                                                                                     \
        Fields(*this, io);                                                                                   \
    }

// A class listed here needs its Fields overload above this point, or the expansion does not
// compile. The Pointers made here stops at the declared fields; pointers in the tail are left to
// AllPointers.
KX_ACIS_RECORD(KxacisBODY)
KX_ACIS_RECORD(KxacisLUMP)
KX_ACIS_RECORD(KxacisSHELL)
KX_ACIS_RECORD(KxacisSUBSHELL)
KX_ACIS_RECORD(KxacisFACE)
KX_ACIS_RECORD(KxacisLOOP)
KX_ACIS_RECORD(KxacisCOEDGE)
KX_ACIS_RECORD(KxacisEDGE)
KX_ACIS_RECORD(KxacisVERTEX)
KX_ACIS_RECORD(KxacisPOINT)
KX_ACIS_RECORD(KxacisWIRE)
KX_ACIS_RECORD(KxacisTRANSFORM)
KX_ACIS_RECORD(KxacisSTRAIGHT)
KX_ACIS_RECORD(KxacisELLIPSE)
KX_ACIS_RECORD(KxacisINTCURVE)
KX_ACIS_RECORD(KxacisPCURVE)
KX_ACIS_RECORD(KxacisPLANE)
KX_ACIS_RECORD(KxacisCONE)
KX_ACIS_RECORD(KxacisSPHERE)
KX_ACIS_RECORD(KxacisTORUS)
KX_ACIS_RECORD(KxacisSPLINE)
KX_ACIS_RECORD(KxacisATTRIB)

#undef KX_ACIS_RECORD

namespace
{

// The length is compared first, since the subtraction would wrap round for a text shorter than the
// ending. A text equal to the ending counts as a match.
bool EndsWith(const std::string& s, std::string_view end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The index of the first string token, or -1. Tokens of other kinds before it are passed over.
int FirstStr(const std::vector<KxacisTOKEN>& tail)
{
    for (size_t i = 0; i < tail.size(); ++i)
        if (tail[i].kind == KxacisTOK::Str)
            return static_cast<int>(i);
    return -1;
}

// An integer token counts as a number, so a colour written 1 0 0 is read as well as one written
// with decimals.
bool NumberP(const KxacisTOKEN& t)
{
    return t.kind == KxacisTOK::Int || t.kind == KxacisTOK::Real;
}

double Number(const KxacisTOKEN& t)
{
    return t.kind == KxacisTOK::Real ? t.r : static_cast<double>(t.i);
}

} // namespace

// Both the type and a string in the tail are needed; Name, StrValue and IntValue all start from
// this test.
bool KxacisATTRIB::NamedP() const
{
    return EndsWith(type, "gen-attrib") && FirstStr(tail) >= 0;
}

std::string KxacisATTRIB::Name() const
{
    const int i = NamedP() ? FirstStr(tail) : -1;
    return i < 0 ? std::string() : tail[static_cast<size_t>(i)].s;
}

// The value has to be the token straight after the name. With a tail of 1, "part", "A" the name is
// "part" and the value "A"; IntValue answers false for the same tail. When false, v is left alone.
bool KxacisATTRIB::StrValue(std::string& v) const
{
    const int i = NamedP() ? FirstStr(tail) : -1;
    if (i < 0 || static_cast<size_t>(i) + 1 >= tail.size() ||
        tail[static_cast<size_t>(i) + 1].kind != KxacisTOK::Str)
        return false;
    v = tail[static_cast<size_t>(i) + 1].s;
    return true;
}

// Counterpart of StrValue for an integer straight after the name: a tail of "count", 12 gives 12.
// A real number there is refused, not rounded.
bool KxacisATTRIB::IntValue(int64_t& v) const
{
    const int i = NamedP() ? FirstStr(tail) : -1;
    if (i < 0 || static_cast<size_t>(i) + 1 >= tail.size() ||
        tail[static_cast<size_t>(i) + 1].kind != KxacisTOK::Int)
        return false;
    v = tail[static_cast<size_t>(i) + 1].i;
    return true;
}

// Takes the last three tokens, so further tokens in front do not matter: a tail of 5, 1, 0.5, 0
// gives r 1, g 0.5, b 0. All three are checked before any output is set.
bool KxacisATTRIB::Rgb(double& r, double& g, double& b) const
{
    if (type != "rgb_color-st-attrib" || tail.size() < 3)
        return false;
    const size_t n = tail.size();
    if (!NumberP(tail[n - 3]) || !NumberP(tail[n - 2]) || !NumberP(tail[n - 1]))
        return false;
    r = Number(tail[n - 3]);
    g = Number(tail[n - 2]);
    b = Number(tail[n - 1]);
    return true;
}

// The index is the last token, whatever comes before it. An attribute of this type that ends in
// something else has no index.
bool KxacisATTRIB::ColourIndex(int64_t& v) const
{
    if (type != "colour-tsl-attrib" || tail.empty() || tail.back().kind != KxacisTOK::Int)
        return false;
    v = tail.back().i;
    return true;
}

namespace
{

// Null when the entity is not a vertex or its point is not a KxacisPOINT. The result points into
// the point entity and is not a copy, so it must not outlive it.
const KxacisVEC* PositionOf(const KxacisENTITY* vertex)
{
    const auto* v = KxAcisAs<KxacisVERTEX>(vertex);
    const auto* p = v ? KxAcisAs<KxacisPOINT>(v->point) : nullptr;
    return p ? &p->p : nullptr;
}

double Dot(const KxacisVEC& a, const KxacisVEC& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

KxacisVEC Minus(const KxacisVEC& a, const KxacisVEC& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

} // namespace

// Gives the edge its parameter range: the file's own if it had one, otherwise worked out from the
// end positions and the curve. On failure hasParams is false and startParam and endParam keep
// their former values, so callers must look at the result or the flag before using them.
bool KxacisEDGE::ParamsFromCurve()
{
    hasParams = paramsInFile;
    if (paramsInFile)
        return true;
    const KxacisVEC* s = PositionOf(start);
    const KxacisVEC* e = PositionOf(end);
    if (!s || !e)
        return false;
    // An edge against its curve gets negated parameters, so that they still rise from start to
    // end. On a line with root 0 and dir (2,0,0), a reversed edge from x = 6 to x = 2 has curve
    // parameters 3 and 1, and gets -3 to -1.
    const double sign = reversed ? -1.0 : 1.0;
    double t0 = 0, t1 = 0;
    if (const auto* line = KxAcisAs<KxacisSTRAIGHT>(curve)) {
        const double dd = Dot(line->dir, line->dir);
        // Written as a negated comparison so that NaN is refused along with zero; dd is the
        // divisor below. Dividing by it gives the parameter in lengths of dir, which need not be a
        // unit vector.
        if (!(dd > 0) || !std::isfinite(dd))
            return false;
        t0 = sign * Dot(Minus(*s, line->root), line->dir) / dd;
        t1 = sign * Dot(Minus(*e, line->root), line->dir) / dd;
    } else if (const auto* el = KxAcisAs<KxacisELLIPSE>(curve)) {
        // The ellipse runs counter-clockwise about its normal from its major axis: its point of
        // angle t is centre + major cos t + ratio (normal x major) / |normal| sin t.
        const KxacisVEC& n = el->normal;
        const KxacisVEC& m = el->major;
        const double nl = std::sqrt(Dot(n, n));
        if (!(nl > 0) || !std::isfinite(nl))
            return false;
        const KxacisVEC minor{el->ratio * (n[1] * m[2] - n[2] * m[1]) / nl,
                              el->ratio * (n[2] * m[0] - n[0] * m[2]) / nl,
                              el->ratio * (n[0] * m[1] - n[1] * m[0]) / nl};
        const double mm = Dot(m, m), nn = Dot(minor, minor);
        // Both squared lengths divide in angle below. A ratio of 0 or a major axis along the
        // normal makes nn zero and ends here.
        if (!(mm > 0) || !(nn > 0) || !std::isfinite(mm) || !std::isfinite(nn))
            return false;
        const auto angle = [&](const KxacisVEC& p) {
            const KxacisVEC d = Minus(p, el->centre);
            // Each dot product is divided by its axis's squared length, which leaves the sine and
            // cosine of the parameter and not of the angle seen from the centre. With a major axis
            // of length 2 and ratio 0.5, the end of the minor axis gives atan2(1, 0), a quarter
            // turn.
            return std::atan2(Dot(d, minor) / nn, Dot(d, m) / mm);
        };
        t0 = sign * angle(*s);
        t1 = sign * angle(*e);
        constexpr double kTurn = 2 * std::numbers::pi;
        // atan2 gives angles within one turn, so an end that does not come after the start is
        // moved on by a full turn: 135 to -135 degrees becomes 135 to 225. A closed edge, whose
        // ends coincide, gets the full turn; the small margin keeps rounding from making it an
        // edge of no length.
        if (t1 - t0 < 1e-9 * kTurn)
            t1 += kTurn;
    } else if (const auto* ic = KxAcisAs<KxacisINTCURVE>(curve)) {
        // An edge that runs between the ends of its curve's spline (the curve was made for it)
        // spans the spline's whole range; against the spline, its parameters are the negated ones.
        const KxacisBSPLINE* bs = ic->Bspline();
        // The reads below index ctrl and knotsU without checks and take three coordinates per
        // control point, so a spline whose Fault() reports something, or of another dimension,
        // must stop here. A periodic spline is refused as well.
        if (!bs || bs->surface || bs->dim != 3 || bs->closeU == "periodic" || !bs->Fault().empty())
            return false;
        const size_t n = static_cast<size_t>(bs->countU);
        const KxacisVEC first{bs->ctrl[0], bs->ctrl[1], bs->ctrl[2]};
        // Control points lie one after another, three numbers each: with 4 of them the last is at
        // 9, 10 and 11.
        const KxacisVEC last{bs->ctrl[3 * n - 3], bs->ctrl[3 * n - 2], bs->ctrl[3 * n - 1]};
        // The largest coordinate of the two ends, at least 1, so that the tolerance grows with the
        // model but does not vanish near the origin.
        double size = 1;
        for (size_t k = 0; k < 3; ++k)
            size = std::max({size, std::fabs(first[k]), std::fabs(last[k])});
        const auto near = [&](const KxacisVEC& p, const KxacisVEC& q) {
            const KxacisVEC d = Minus(p, q);
            // Compares squares: the distance may be up to 1e-5 times size, so 0.002 when the
            // largest coordinate is 200.
            return Dot(d, d) <= 1e-10 * size * size;
        };
        // The edge may be reversed on its curve and the curve on its spline; two reversals cancel
        // out.
        const bool against = reversed != ic->reversed;
        if (!near(*s, against ? last : first) || !near(*e, against ? first : last))
            return false;
        // With degree p and n control points the spline's range runs from knot p to knot n. For
        // degree 3, 4 points and knots 0 0 0 0 1 1 1 1 these are knots 3 and 4: 0 to 1. Against
        // the spline, a range of 2 to 5 becomes -5 to -2.
        const double a = bs->knotsU[static_cast<size_t>(bs->degU)], b = bs->knotsU[n];
        t0 = against ? -b : a;
        t1 = against ? -a : b;
    } else {
        return false;
    }
    // Very large coordinates can overflow in the products above. Nothing is stored until both ends
    // have passed this test.
    if (!std::isfinite(t0) || !std::isfinite(t1))
        return false;
    startParam = t0;
    endParam = t1;
    hasParams = true;
    return true;
}

namespace
{

// The last number of a derived record's tail (its tolerance), 0 when there is none or it is not
// a finite positive number.
double TailTolerance(const KxacisENTITY& e)
{
    // In a plain record, trailing numbers are not a tolerance, so only derived kinds are searched.
    if (!e.derived)
        return 0.0;
    // The search ends at the last number even if that is not usable: a tail of 0.01, -1 gives 0,
    // not 0.01. Tokens after it that are not numbers are passed over.
    for (auto t = e.tail.rbegin(); t != e.tail.rend(); ++t)
        if (NumberP(*t)) {
            const double v = Number(*t);
            return v > 0 && std::isfinite(v) ? v : 0.0;
        }
    return 0.0;
}

} // namespace

double KxacisVERTEX::Tolerance() const
{
    return TailTolerance(*this);
}

// A plain "edge" answers 0; a "tedge-edge" answers the last number of its tail.
double KxacisEDGE::Tolerance() const
{
    return TailTolerance(*this);
}

// The range is the first two tokens a derived coedge has after the plain coedge's fields. The
// outputs are set before the finiteness test, so they mean something only when the result is true.
bool KxacisCOEDGE::OwnRange(double& t0, double& t1) const
{
    if (!derived || tail.size() < 2 || !NumberP(tail[0]) || !NumberP(tail[1]))
        return false;
    t0 = Number(tail[0]);
    t1 = Number(tail[1]);
    return std::isfinite(t0) && std::isfinite(t1);
}

// The first tail pointer to a curve record, which needs the pointers fixed up. The test is on the
// part after the last dash: an "intcurve-curve" is taken, while a "pcurve" has no dash, stays
// "pcurve" and is passed over. Pointers inside nested subtypes are not considered.
KxacisENTITY* KxacisCOEDGE::OwnCurve() const
{
    if (!derived)
        return nullptr;
    for (const KxacisTOKEN& t : tail)
        if (t.kind == KxacisTOK::Ptr && t.ent && t.ent->Level1() == "curve")
            return t.ent;
    return nullptr;
}

// Not even the header is read, since the layout is not known: the whole record stays in the tail,
// its attribute pointer included, and attrib stays null. Encode therefore must not write a header
// either, or the record would gain fields.
void KxacisUNKNOWN::Decode(KxacisCURSOR& in)
{
    tail = in.Rest(false);
}
void KxacisUNKNOWN::Encode(KxacisOUT& out) const
{
    out.Tokens(tail);
}
void KxacisUNKNOWN::Pointers(const KxacisPTRfn&) {}

// The header is read as for known kinds, so attrib works as usual; the remaining fields are
// carried through as tokens.
void KxacisREFINEMENT::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    tail = in.Rest(false);
}
void KxacisREFINEMENT::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Tokens(tail);
}
void KxacisREFINEMENT::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
}

// ---------------------------------------------------------------- factory

namespace
{

// The makers of types added at run time, by exact type name. Hold lock for every use of makers.
struct KxacisREGISTRY {
    std::mutex lock;
    std::unordered_map<std::string, KxacisMAKER> makers;
};

// Created on first use, so types may be registered from static initialisers of other files
// whatever order these run in.
KxacisREGISTRY& Registry()
{
    static KxacisREGISTRY types;
    return types;
}

std::unique_ptr<KxacisENTITY> MadeByRegistry(const std::string& type)
{
    KxacisREGISTRY& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.makers.find(type);
    // The maker runs while the lock is held, and the mutex is not recursive: a maker must not
    // register types or make entities by name itself.
    return it == r.makers.end() ? nullptr : it->second();
}

} // namespace

// Ignores an empty name or an empty maker. For a name registered twice the first maker stays,
// since emplace does not replace an entry.
void KxAcisRegisterType(const std::string& type, KxacisMAKER make)
{
    if (!make || type.empty())
        return;
    // A built-in name stays built-in.
    if (KxAcisMakeEntity(type)->Kind() != KxacisKIND::Unknown)
        return;
    KxacisREGISTRY& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.makers.emplace(type, make);
}

// Answers for exact registered names: a built-in name such as "face" gives false.
bool KxAcisRegisteredTypeP(const std::string& type)
{
    KxacisREGISTRY& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.makers.count(type) != 0;
}

namespace
{

// A new entity of a type name this layer knows, or null.
std::unique_ptr<KxacisENTITY> MakeKnown(const std::string& type)
{
    // Exact built-in names are tried first, then the attribute ending, the grouping kinds and last
    // the registry, so a registered maker cannot take over a name an earlier step accepts.
    std::unique_ptr<KxacisENTITY> e;
    bool patterned = true;
    if (type == "body")
        e = std::make_unique<KxacisBODY>();
    else if (type == "lump")
        e = std::make_unique<KxacisLUMP>();
    else if (type == "shell")
        e = std::make_unique<KxacisSHELL>();
    else if (type == "subshell")
        e = std::make_unique<KxacisSUBSHELL>();
    else if (type == "face")
        e = std::make_unique<KxacisFACE>();
    else if (type == "loop")
        e = std::make_unique<KxacisLOOP>();
    else if (type == "coedge")
        e = std::make_unique<KxacisCOEDGE>();
    else if (type == "edge")
        e = std::make_unique<KxacisEDGE>();
    else if (type == "vertex")
        e = std::make_unique<KxacisVERTEX>();
    else if (type == "point")
        e = std::make_unique<KxacisPOINT>();
    else if (type == "wire")
        e = std::make_unique<KxacisWIRE>();
    else if (type == "transform") {
        e = std::make_unique<KxacisTRANSFORM>();
        // A transform's header has no pattern holder; leaving the flag on would make DecodeHeader
        // take a matrix number for a pointer.
        patterned = false;
    } else if (type == "straight-curve")
        e = std::make_unique<KxacisSTRAIGHT>();
    else if (type == "ellipse-curve")
        e = std::make_unique<KxacisELLIPSE>();
    else if (type == "intcurve-curve")
        e = std::make_unique<KxacisINTCURVE>();
    else if (type == "pcurve")
        e = std::make_unique<KxacisPCURVE>();
    else if (type == "plane-surface")
        e = std::make_unique<KxacisPLANE>();
    else if (type == "cone-surface")
        e = std::make_unique<KxacisCONE>();
    else if (type == "sphere-surface")
        e = std::make_unique<KxacisSPHERE>();
    else if (type == "torus-surface")
        e = std::make_unique<KxacisTORUS>();
    else if (type == "spline-surface")
        e = std::make_unique<KxacisSPLINE>();
    else if (type == "eye_refinement") {
        e = std::make_unique<KxacisREFINEMENT>();
        patterned = false;
    } else if (type == "attrib" || EndsWith(type, "-attrib")) {
        // Every name ending in "-attrib" lands here, such as "rgb_color-st-attrib", with its full
        // name as type and without being marked derived. What its fields do not cover is read from
        // the tail by the value methods above.
        e = std::make_unique<KxacisATTRIB>();
        patterned = false;
    } else if ((e = KxAcisMakeGroupingEntity(type)) || (e = MadeByRegistry(type))) {
        patterned = false;
    } else {
        return nullptr;
    }
    // Set here and not by the constructors or makers, so these values override what a registered
    // maker chose. hasPattern starts equal to patterned so that an entity made new, without
    // Decode, writes a full header.
    e->type = type;
    e->patterned = patterned;
    e->hasPattern = patterned;
    return e;
}

} // namespace

// Does not return null: a name nothing matches gives a KxacisUNKNOWN. The endings are tried from
// the longest to the shortest, "a-b-edge" as "b-edge" and then "edge", so the closest known kind
// wins. A dash at the very end is not followed by a name and ends the search.
std::unique_ptr<KxacisENTITY> KxAcisMakeEntity(const std::string& type)
{
    if (std::unique_ptr<KxacisENTITY> e = MakeKnown(type))
        return e;
    // A kind derived from one this layer knows ("tedge-edge" from "edge") restores as that kind:
    // its fields first, then what the derived kind adds, kept in the tail.
    for (size_t dash = type.find('-'); dash != std::string::npos && dash + 1 < type.size();
         dash = type.find('-', dash + 1))
        if (std::unique_ptr<KxacisENTITY> e = MakeKnown(type.substr(dash + 1))) {
            // MakeKnown stored the shortened name; the full one has to be put back, or the record
            // would be saved as the plain kind. The derived flag is what lets Tolerance, OwnRange
            // and OwnCurve look into the tail.
            e->type = type;
            e->derived = true;
            return e;
        }
    auto e = std::make_unique<KxacisUNKNOWN>();
    e->type = type;
    e->patterned = false;
    e->hasPattern = false;
    return e;
}
