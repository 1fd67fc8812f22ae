/*
 * Stores, draws, measures and scales dimension entities of six kinds, and formats their value
 * texts. The base class reads and writes the shared part of a record, and each kind calls it first
 * and then handles its own leaders, arcs or witness lines in a fixed order that reader and writer
 * must share. Scaling goes through ScaleTexts, whose result tells the caller whether its own
 * geometry still has to be scaled. UpdateText either has the dimension rebuilt from its generation
 * info or reformats the text from a value kept in the attributes. The number of decimals comes
 * from one program-wide source.
 */
#include "model/KxdbDIMENSION.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/KxqrnRECORD.h"

namespace
{

// The reader of the program-wide decimals (KxSetDimDecimalsSource).
std::atomic<KxdimDECIMALSfn> gDecimalsSource{nullptr};

// These names are the lookup keys of the measured value: a double under the first, at least three
// doubles under the second. UpdateText tries them in that order.
constexpr const char* kAttrLength = "lndim";
constexpr const char* kAttrPoint = "ptdim";

int32_t ClampDecimals(int32_t d)
{
    // The upper limit of 15 also bounds the text length that the fixed buffers below have to hold.
    return std::clamp(d, 0, 15);
}

void WriteVec(KxbinWRITER& out, const double* v)
{
    for (int k = 0; k < 3; ++k)
        out.WriteF64(v[k]);
}

// An 8-byte presence word of the older files: non-zero means present.
bool ReadWord(KxbinREADER& in, bool& present)
{
    int64_t w = 0;
    if (!in.ReadI64(w))
        return false;
    present = w != 0;
    return true;
}

// From version 150 on a presence flag is one byte, before that an 8-byte word. Reading the wrong
// width would shift everything that follows in the record. The writers here produce the one-byte
// form.
bool ReadPresence(KxqrnREADctx& ctx, bool& present)
{
    if (ctx.version >= 150) {
        uint8_t b = 0;
        if (!ctx.in.ReadU8(b))
            return false;
        present = b != 0;
        return true;
    }
    return ReadWord(ctx.in, present);
}

void ScaleVec(double* v, double f)
{
    for (int k = 0; k < 3; ++k)
        v[k] *= f;
}

} // namespace

std::string KxDimValueText(std::string_view prefix, double value, int32_t decimals)
{
    // The largest double has 309 digits before the point; with sign, point and 15 decimals that
    // makes 326 characters, which fits.
    char format[32], text[512];
    // The format is built first: 2 decimals give "%.2f", so prefix "R" and value 2.5 end up as "R
    // 2.50". An empty prefix adds no leading space.
    std::snprintf(format, sizeof format, "%%.%df", ClampDecimals(decimals));
    std::snprintf(text, sizeof text, format, value);
    std::string s;
    if (!prefix.empty()) {
        s.assign(prefix);
        s += ' ';
    }
    return s + text;
}

std::string KxDimPointText(const double* p, int32_t decimals)
{
    // Three numbers of at most 326 characters plus brackets and commas stay below 1000 characters.
    // With one decimal the point 1, 2.5, 0 becomes "(1.0,2.5,0.0)".
    char format[48], text[1600];
    const int d = ClampDecimals(decimals);
    std::snprintf(format, sizeof format, "(%%.%df,%%.%df,%%.%df)", d, d, d);
    std::snprintf(text, sizeof text, format, p[0], p[1], p[2]);
    return text;
}

// Makes an empty dimension of the class that belongs to a subtype number, and null for an unknown
// number. The class has to be right before reading starts, because ReadQrn refuses a record whose
// subtype differs from the object's.
KxrPTR<KxdbDIMENSION> KxNewDimension(int32_t subtype)
{
    switch (subtype) {
    case KxdbDIMENSION::Angular:
        return KxMakeRef<KxdbANGULARdimension>();
    case KxdbDIMENSION::Diameter:
        return KxMakeRef<KxdbDIAMETERdimension>();
    case KxdbDIMENSION::Linear:
        return KxMakeRef<KxdbLINEARdimension>();
    case KxdbDIMENSION::Ordinate:
        return KxMakeRef<KxdbORDINATEdimension>();
    case KxdbDIMENSION::Point:
        return KxMakeRef<KxdbPOINTdimension>();
    case KxdbDIMENSION::Radius:
        return KxMakeRef<KxdbRADIUSdimension>();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------

KxdbDIMENSION::KxdbDIMENSION(int32_t st, KxdbMODEL* model, KxdbTOPent* m, const char16_t* name)
    : KxdbDRAWINGbase(KxdbTypeDimension, model, name), texts(1), subtype(st), measured(m)
{
}

KxdbDIMENSION::~KxdbDIMENSION() = default;

int32_t KxdbDIMENSION::Decimals() const
{
    return KxDimDecimals();
}

int32_t KxDimDecimals() noexcept
{
    // The pointer is loaded once into a local, so the test and the call use the same function even
    // if another thread replaces it in between. The acquire pairs with the release in the setter.
    const KxdimDECIMALSfn source = gDecimalsSource.load(std::memory_order_acquire);
    // Without a source the answer is 2. The function is noexcept, so an exception leaving the
    // source would end the program.
    return ClampDecimals(source ? source() : 2);
}

// Passing null goes back to the built-in 2 decimals. The source is asked on each call, so its
// later answers take effect without registering it again.
void KxSetDimDecimalsSource(KxdimDECIMALSfn source) noexcept
{
    gDecimalsSource.store(source, std::memory_order_release);
}

bool KxdbDIMENSION::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbDRAWINGbase::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    out.WriteI32(subtype);
    KxWriteTextArray(out, texts);
    // Each optional part is preceded by a flag byte, so the reader knows whether to expect it. The
    // order of generation info, group and measured entity is fixed by ReadQrn.
    out.WriteU8(gen ? 1 : 0);
    if (gen)
        gen->Write(ctx);
    out.WriteU8(group ? 1 : 0);
    if (group)
        ok = KxQrnWriteDimGroupRef(group, ctx) && ok;
    out.WriteU8(measured ? 1 : 0);
    if (measured)
        ok = KxQrnWriteEntRef(measured.get(), ctx) && ok;
    return ok && out.OkP();
}

bool KxdbDIMENSION::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbDRAWINGbase::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    int32_t st = -1;
    if (!in.ReadI32(st))
        return false;
    // A record of another kind would have a different layout after the shared part, so the stream
    // is marked failed instead of reading on.
    if (st != subtype) {
        in.Fail();
        return false;
    }
    if (!KxReadTextArray(ctx, texts))
        return false;
    // Old generation info is dropped before the version test, so an object read from a file before
    // version 90 ends up without any.
    gen.reset();
    if (ctx.version >= 90) {
        bool present = false;
        if (!ReadPresence(ctx, present))
            return false;
        if (present) {
            bool refused = false;
            gen = KxReadDimGenInfo(ctx, refused);
            // An unknown kind has no known length: nothing after it can be read.
            if (refused || in.FailedP()) {
                in.Fail();
                return false;
            }
        }
    }
    // Group and measured entity are stored from version 110 on; for older files the shared part
    // ends here and the derived class reads on from this position.
    if (ctx.version < 110)
        return true;
    bool present = false;
    if (!ReadPresence(ctx, present))
        return false;
    if (present) {
        KxdimGROUP* g = KxQrnReadDimGroupRef(ctx);
        if (in.FailedP())
            return false;
        // The group may list this dimension already, and the test keeps it from being added twice.
        if (g && g->Members().IndexOf(this) < 0)
            g->AddMember(this);
    }
    if (!ReadPresence(ctx, present))
        return false;
    if (present) {
        KxdbENTITY* e = KxQrnReadEntRef(ctx);
        if (in.FailedP())
            return false;
        // A null entity counts as code 0 and is accepted, leaving nothing measured. Any other
        // entity must have a type code within the range tested, which is what the cast to a
        // top-level entity below rests on.
        const int32_t c = e ? e->TypeCode() : 0;
        if (e && (c < KxdbTypeCurve || c > KxdbTypePolygon)) {
            in.Fail();
            return false;
        }
        measured.reset(static_cast<KxdbTOPent*>(e));
    }
    return true;
}

// Brings the value text up to date. A positive f also scales the kept value; zero or a negative f
// only formats it again with the given decimals. Only the first text block is rewritten, and
// nothing changes when neither attribute is found with the expected kind.
void KxdbDIMENSION::UpdateText(double f, int32_t decimals)
{
    // Without the rebuild a new number of decimals still reaches the value text (from the value
    // kept with the dimension); a scale is refused before anything changes.
    if (gen && !KxDimRegeneratorP() && f > 0)
        throw std::logic_error("dimension regeneration is not available in this build");
    if (gen && KxDimRegeneratorP()) {
        if (f > 0) {
            // The generation info and the kept length are scaled before the rebuild, so that
            // Regenerate starts from values that agree with each other.
            gen->Scale(f);
            int32_t kind = -1;
            const KxattriVALUE v = KxAttriFindKind(attributes, kAttrLength, kind);
            if (!v.AbsentP() && kind == KxattriDouble && v.d != 0.0) {
                // The product is taken before the old attribute is removed; the remove and add
                // pair then replaces the value under the same name.
                const double a = v.d * f;
                KxAttriRemove(attributes, kAttrLength);
                KxAttriAdd(attributes, kAttrLength, KxattriDouble, KxattriVALUE::Double(a));
            }
        }
        gen->Regenerate(*this);
        return;
    }
    int32_t kind = -1;
    const KxattriVALUE v = KxAttriFindKind(attributes, kAttrLength, kind);
    std::string text;
    if (!v.AbsentP() && kind == KxattriDouble) {
        double a = v.d;
        if (f > 0 && a != 0.0) {
            a *= f;
            KxAttriRemove(attributes, kAttrLength);
            KxAttriAdd(attributes, kAttrLength, KxattriDouble, KxattriVALUE::Double(a));
        }
        std::string_view prefix;
        // The prefix is recovered from the present text, as it is not kept elsewhere here. With
        // "Rc 2.50", factor 2 and 2 decimals the value 2.5 becomes 5 and the text "Rc 5.00"; a
        // text starting with R and any other second character gives "R".
        if (texts.Count() > 0 && texts[0].text.Length() >= 1 && texts[0].text.Data()[0] == u'R')
            prefix = texts[0].text.Length() >= 2 && texts[0].text.Data()[1] == u'c' ? "Rc" : "R";
        text = KxDimValueText(prefix, a, decimals);
    } else {
        const KxattriVALUE p = KxAttriFindKind(attributes, kAttrPoint, kind);
        // Fewer than three numbers cannot be a point, and the three elements read next depend on
        // this test.
        if (p.AbsentP() || kind != KxattriDoubles || p.count < 3)
            return;
        // The coordinates are copied out because p refers to them by pointer and the attribute is
        // removed before the new one is added.
        double q[3] = {p.dbls[0], p.dbls[1], p.dbls[2]};
        if (f > 0) {
            ScaleVec(q, f);
            KxAttriRemove(attributes, kAttrPoint);
            KxAttriAdd(attributes, kAttrPoint, KxattriDoubles, KxattriVALUE::Doubles(q, 3));
        }
        text = KxDimPointText(q, decimals);
    }
    if (texts.Count() == 0)
        texts.Append(KxtextBLOCK());
    // Widening character by character is enough, since the formatted text holds plain ASCII only.
    std::u16string wide(text.begin(), text.end());
    texts[0].text.Assign(wide.c_str());
}

// Scales the text blocks and, on request, updates the value text. True means the caller must scale
// its own geometry. False is returned after a text update when there is generation info, and the
// caller then leaves its geometry alone.
bool KxdbDIMENSION::ScaleTexts(double f, bool rebuildText)
{
    for (KxtextBLOCK& t : texts)
        t.Scale(f);
    if (!rebuildText)
        return true;
    UpdateText(f, Decimals());
    return !gen;
}

// ---------------------------------------------------------------------------
// Angular

bool KxdbANGULARdimension::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbDIMENSION::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    // The flag goes ahead of the arcs because the second arc is written only when it is set. Both
    // witness records are written whatever witnessCount says, and ReadQrn expects them both.
    out.WriteU8(secondArc);
    arcs[0].Write(out);
    if (secondArc)
        arcs[1].Write(out);
    WriteVec(out, vertex);
    out.WriteF64(radius);
    out.WriteI32(witnessCount);
    witness[0].Write(out);
    witness[1].Write(out);
    return ok && out.OkP();
}

bool KxdbANGULARdimension::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbDIMENSION::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    if (!in.ReadU8(secondArc) || !arcs[0].Read(in, ctx.version))
        return false;
    // Without the flag the second arc keeps its old contents, which is harmless because every use
    // of it here tests secondArc first.
    if (secondArc && !arcs[1].Read(in, ctx.version))
        return false;
    if (!in.ReadF64s(vertex, 3) || !in.ReadF64(radius) || !in.ReadI32(witnessCount))
        return false;
    return witness[0].Read(in) && witness[1].Read(in);
}

void KxdbANGULARdimension::AddPolylines(KxpolyLIST& list)
{
    KxAddTextPolylines(texts, list);
    arcs[0].AddPolylines(list, radius);
    if (secondArc)
        arcs[1].AddPolylines(list, radius);
    // A count of 1 draws the first witness line and a count of 2 draws both; zero draws none.
    if (witnessCount != 0)
        witness[0].AddPolylines(list);
    if (witnessCount == 2)
        witness[1].AddPolylines(list);
}

KxgeomBOX KxdbANGULARdimension::GetLocalBox()
{
    KxgeomBOX box(3);
    KxAddTextBoxes(texts, box);
    // With two witness lines the box is formed from the texts and those lines alone. In the other
    // cases the arcs are added.
    if (witnessCount != 2) {
        arcs[0].AddToBox(box);
        if (secondArc)
            arcs[1].AddToBox(box);
    }
    if (witnessCount != 0)
        witness[0].AddToBox(box);
    if (witnessCount == 2)
        witness[1].AddToBox(box);
    return box;
}

void KxdbANGULARdimension::ScaleLocal(double f)
{
    // A false result means the dimension has generation info, so scaling the parts here as well
    // would apply the factor on top of a rebuild.
    if (!ScaleTexts(f, true))
        return;
    arcs[0].Scale(f);
    if (secondArc)
        arcs[1].Scale(f);
    ScaleVec(vertex, f);
    radius *= f;
    if (witnessCount >= 1)
        witness[0].Scale(f);
    if (witnessCount == 2)
        witness[1].Scale(f);
}

// ---------------------------------------------------------------------------
// Diameter

bool KxdbDIAMETERdimension::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbDIMENSION::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    // The leader flag comes first and the centre last, unlike the radius record, so the two
    // layouts are not interchangeable.
    out.WriteU8(secondLeader);
    leaders[0].Write(out);
    if (secondLeader)
        leaders[1].Write(out);
    WriteVec(out, centre);
    return ok && out.OkP();
}

bool KxdbDIAMETERdimension::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbDIMENSION::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    if (!in.ReadU8(secondLeader) || !leaders[0].Read(in, ctx.version))
        return false;
    if (secondLeader && !leaders[1].Read(in, ctx.version))
        return false;
    return in.ReadF64s(centre, 3);
}

void KxdbDIAMETERdimension::AddPolylines(KxpolyLIST& list)
{
    KxAddTextPolylines(texts, list);
    leaders[0].AddPolylines(list);
    if (secondLeader)
        leaders[1].AddPolylines(list);
}

KxgeomBOX KxdbDIAMETERdimension::GetLocalBox()
{
    KxgeomBOX box(3);
    KxAddTextBoxes(texts, box);
    // The leaders are added unconditionally here, as this kind has no witness lines that could
    // stand in for them.
    leaders[0].AddToBox(box);
    if (secondLeader)
        leaders[1].AddToBox(box);
    return box;
}

void KxdbDIAMETERdimension::ScaleLocal(double f)
{
    ScaleTexts(f, false);
    leaders[0].Scale(f);
    if (secondLeader)
        leaders[1].Scale(f);
    ScaleVec(centre, f);
}

// ---------------------------------------------------------------------------
// Linear

bool KxdbLINEARdimension::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbDIMENSION::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    out.WriteU8(secondLeader);
    leaders[0].Write(out);
    if (secondLeader)
        leaders[1].Write(out);
    // The count is stored for drawing and scaling and does not shorten the record: two witness
    // records follow in any case.
    out.WriteI32(witnessCount);
    witness[0].Write(out);
    witness[1].Write(out);
    return ok && out.OkP();
}

bool KxdbLINEARdimension::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbDIMENSION::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    if (!in.ReadU8(secondLeader) || !leaders[0].Read(in, ctx.version))
        return false;
    // The second leader is in the stream only when the flag just read is set; reading it
    // regardless would consume the witness count.
    if (secondLeader && !leaders[1].Read(in, ctx.version))
        return false;
    return in.ReadI32(witnessCount) && witness[0].Read(in) && witness[1].Read(in);
}

void KxdbLINEARdimension::AddPolylines(KxpolyLIST& list)
{
    KxAddTextPolylines(texts, list);
    leaders[0].AddPolylines(list);
    if (secondLeader)
        leaders[1].AddPolylines(list);
    if (witnessCount != 0)
        witness[0].AddPolylines(list);
    if (witnessCount == 2)
        witness[1].AddPolylines(list);
}

KxgeomBOX KxdbLINEARdimension::GetLocalBox()
{
    KxgeomBOX box(3);
    KxAddTextBoxes(texts, box);
    // As with the angular kind, the leaders count towards the box only when there are not two
    // witness lines.
    if (witnessCount != 2) {
        leaders[0].AddToBox(box);
        if (secondLeader)
            leaders[1].AddToBox(box);
    }
    if (witnessCount != 0)
        witness[0].AddToBox(box);
    if (witnessCount == 2)
        witness[1].AddToBox(box);
    return box;
}

void KxdbLINEARdimension::ScaleLocal(double f)
{
    // The texts are handled first, and the leaders and witness lines are scaled here only if there
    // is no generation info to rebuild them from.
    if (!ScaleTexts(f, true))
        return;
    leaders[0].Scale(f);
    if (secondLeader)
        leaders[1].Scale(f);
    if (witnessCount >= 1)
        witness[0].Scale(f);
    if (witnessCount == 2)
        witness[1].Scale(f);
}

// ---------------------------------------------------------------------------
// Ordinate

void KxdbORDINATEdimension::AddPart(int32_t part)
{
    // The first part is taken as it is, the same part again changes nothing, and a different one
    // gives 3. So 1 followed by 2 gives 3, 1 followed by 1 stays 1, and 3 stays 3 whatever is
    // added.
    if (parts == 0)
        parts = part;
    else if (parts != part)
        parts = 3;
}

bool KxdbORDINATEdimension::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbDIMENSION::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    out.WriteI32(parts);
    // Witness and leader are both stored whatever parts says, so the record has the same sequence
    // for every combination.
    witness.Write(out);
    leader.Write(out);
    KxWriteRecArray(out, further, [&](const KxwitnessREC& r) { r.Write(out); });
    return ok && out.OkP();
}

bool KxdbORDINATEdimension::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbDIMENSION::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    if (!in.ReadI32(parts) || !witness.Read(in) || !leader.Read(in, ctx.version))
        return false;
    // The array of further witness records exists from version 110 on; an older record is complete
    // at this point.
    if (ctx.version < 110)
        return true;
    return KxReadRecArray(in, further, KxWitnessRecMinBytes, [&](KxwitnessREC& r) { return r.Read(in); });
}

void KxdbORDINATEdimension::AddPolylines(KxpolyLIST& list)
{
    KxAddTextPolylines(texts, list);
    // The part tests decide what is drawn, because a record can hold a witness or leader that this
    // dimension does not use.
    if (WitnessPartP())
        witness.AddPolylines(list);
    if (LeaderPartP())
        leader.AddPolylines(list);
}

KxgeomBOX KxdbORDINATEdimension::GetLocalBox()
{
    KxgeomBOX box(3);
    KxAddTextBoxes(texts, box);
    if (WitnessPartP())
        witness.AddToBox(box);
    if (LeaderPartP())
        leader.AddToBox(box);
    return box;
}

void KxdbORDINATEdimension::ScaleLocal(double f)
{
    if (!ScaleTexts(f, true))
        return;
    // A part that is not in use keeps its old size, in step with the drawing and the box, which
    // skip it too.
    if (WitnessPartP())
        witness.Scale(f);
    if (LeaderPartP())
        leader.Scale(f);
}

// ---------------------------------------------------------------------------
// Point

KxdbPOINTdimension::~KxdbPOINTdimension()
{
    curves.ReleaseAndFree();
}

bool KxdbPOINTdimension::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbDIMENSION::WriteQrn(ctx);
    leader.Write(ctx.out);
    ok = KxWriteCurveArray(ctx, curves) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbPOINTdimension::ReadQrn(KxqrnREADctx& ctx)
{
    // The chain of && keeps the stored order of shared part, leader and curves, and stops at the
    // first one that fails.
    return KxdbDIMENSION::ReadQrn(ctx) && leader.Read(ctx.in, ctx.version) && KxReadCurveArray(ctx, curves);
}

void KxdbPOINTdimension::AddPolylines(KxpolyLIST& list)
{
    KxAddTextPolylines(texts, list);
    leader.AddPolylines(list);
    KxAddCurvePolylines(curves, list);
}

KxgeomBOX KxdbPOINTdimension::GetLocalBox()
{
    KxgeomBOX box(3);
    KxAddTextBoxes(texts, box);
    leader.AddToBox(box);
    // The curves are added to the box as well as the leader, matching what AddPolylines draws.
    KxAddCurveBoxes(curves, box);
    return box;
}

void KxdbPOINTdimension::ScaleLocal(double f)
{
    // Leader and curves are scaled together or not at all, so that they keep fitting each other.
    if (!ScaleTexts(f, true))
        return;
    leader.Scale(f);
    KxScaleCurves(curves, f);
}

// ---------------------------------------------------------------------------
// Radius

bool KxdbRADIUSdimension::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbDIMENSION::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    // The first leader and the centre come before the flag here, so the flag sits directly ahead
    // of the optional second leader.
    leaders[0].Write(out);
    WriteVec(out, centre);
    out.WriteU8(secondLeader);
    if (secondLeader)
        leaders[1].Write(out);
    return ok && out.OkP();
}

bool KxdbRADIUSdimension::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbDIMENSION::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    if (!leaders[0].Read(in, ctx.version) || !in.ReadF64s(centre, 3) || !in.ReadU8(secondLeader))
        return false;
    // Without a second leader the record ends at the flag, and that counts as success.
    return !secondLeader || leaders[1].Read(in, ctx.version);
}

void KxdbRADIUSdimension::AddPolylines(KxpolyLIST& list)
{
    KxAddTextPolylines(texts, list);
    leaders[0].AddPolylines(list);
    if (secondLeader)
        leaders[1].AddPolylines(list);
}

KxgeomBOX KxdbRADIUSdimension::GetLocalBox()
{
    KxgeomBOX box(3);
    KxAddTextBoxes(texts, box);
    leaders[0].AddToBox(box);
    if (secondLeader)
        leaders[1].AddToBox(box);
    return box;
}

void KxdbRADIUSdimension::ScaleLocal(double f)
{
    if (!ScaleTexts(f, true))
        return;
    leaders[0].Scale(f);
    // The centre is scaled by the same factor as the leaders, so it keeps its place relative to
    // them.
    ScaleVec(centre, f);
    if (secondLeader)
        leaders[1].Scale(f);
}
