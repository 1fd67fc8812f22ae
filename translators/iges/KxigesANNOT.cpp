// IGES drafting entities: parameter data read and written, the note's text record.
#include "translators/iges/KxigesANNOT.h"

#include <numbers>
#include <string_view>

#include "foundation/KxlinALG.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesLN.h"

namespace
{

// A pointer whose entity must be of the given type: the entity, else null.
KxigesAent* OfType(KxigesAent* e, int type)
{
    // A null pointer and an entity of another type give the same result, so callers treat a wrong
    // reference as a missing one.
    return e && e->type == type ? e : nullptr;
}

// Copious data of one form (witness lines 40, closed planar boundaries 63).
KxigesAent* CopiousOfForm(KxigesAent* e, int form)
{
    return e && e->type == 106 && e->form == form ? e : nullptr;
}

// The next list item: the record must still hold parameters (a count larger than what the
// record holds ends the entity there, with a warning, before anything was sized by it).
void NextItem(KxigesLN& ln)
{
    // Has to run before an item is read or appended. With a count of 1000 and two items present,
    // two are taken and the third pass ends the list here.
    if (ln.AtRecordEnd())
        ln.ListEndsEarly();
}

// A counted list of pointers; keep decides which resolved entities are appended.
template <class KEEP>
void ReadPointerList(KxigesLN& ln, std::u16string_view name, std::vector<KxigesAent*>& out, KEEP keep)
{
    // The count covers the items in the file, not those kept: out may end up shorter, but keeps
    // the file's order and any repeated entries.
    const int64_t n = ln.GetCount(name);
    for (int64_t i = 0; i < n; ++i) {
        NextItem(ln);
        // The readers in this file pass true for pointers that an entity can do without. The item
        // is consumed even if it is then dropped, so the next read starts at the right parameter.
        KxigesAent* e = ln.GetPointer(true);
        if (e && keep(e))
            out.push_back(e);
    }
}

void PutPointerList(KxigesPDtext& out, const std::vector<KxigesAent*>& list)
{
    // The count is taken from the list as it is now, so entries dropped on reading are not counted
    // when it is written again.
    out.PutInt(static_cast<int64_t>(list.size()));
    for (const KxigesAent* e : list)
        out.PutPointer(e);
}

bool LeaderP(const KxigesAent* e)
{
    // Needs a non-null entity; ReadPointerList tests for null before it calls the filter.
    return e->type == 214;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Text records and fonts

KxigesTEXTrec::KxigesTEXTrec()
{
    block.frame = KxframeREC{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    block.fontCode = KxtextBLOCK::kDefaultFont;
    // A right angle is upright lettering, not a slanted one.
    block.slant = std::numbers::pi / 2;
    block.rotation = 0.0;
    block.size = -1.0; // sized by the box
}

void KxIgesFontToDb(KxigesTEXTrec& rec)
{
    // Must run before KxIgesTextToDb, which picks its decoding by the font code set here.
    rec.block.fontCode = KxTextFontOfIges(rec.igesFont);
}

int32_t KxIgesFontFromDb(int32_t font)
{
    return KxTextIgesFontOf(font);
}

void KxIgesTextToDb(const KxigesTEXTrec& rec, KxtextBLOCK& block)
{
    // Decodes into a local text first, so that a failed decoding leaves the block's text as it
    // was. The block may be the record's own, as in the general note's reader, because only its
    // text is assigned.
    std::u16string text;
    if (KxTextDecodeForFont(rec.hollerith, block.fontCode, text))
        block.text = Kxwstr(std::u16string_view(text));
}

void KxIgesTextFromDb(KxigesTEXTrec& rec, const KxtextBLOCK& block)
{
    // The whole block is copied and the frame is changed in the copy; the caller's block stays as
    // it is and is still read below.
    rec.block = block;
    KxframeREC& f = rec.block.frame;
    // The start point in the block's axes: s.x X + s.y Y + s.z Z = origin (columns X, Y, Z).
    double axes[9];
    // Stored column by column: X fills elements 0 to 2, Y 3 to 5 and Z 6 to 8.
    for (int i = 0; i < 3; ++i) {
        axes[i] = f.xAxis[i];
        axes[3 + i] = f.yAxis[i];
        axes[6 + i] = f.zAxis[i];
    }
    double s[3] = {f.origin[0], f.origin[1], f.origin[2]};
    // Solves for s in place, and a failure leaves the origin unchanged. For X = (0, 1, 0), Y =
    // (-1, 0, 0), Z = (0, 0, 1) and origin (3, 4, 5) the result is (4, -3, 5), since 4 X - 3 Y + 5
    // Z gives the origin back.
    if (KxInvertMatrix(3, axes, 1, s))
        for (int i = 0; i < 3; ++i)
            f.origin[i] = s[i];
    // The axes are cleared only after the system above was built from them. From here on the
    // record's frame holds just a start point and cannot serve as a coordinate system.
    for (int i = 0; i < 3; ++i)
        f.xAxis[i] = f.yAxis[i] = f.zAxis[i] = 0.0;
    rec.igesFont = KxIgesFontFromDb(block.fontCode);
    // The bytes are encoded with the same font code that gave the IGES font above; the two must
    // agree for the text to be read back.
    rec.hollerith = KxTextEncodeForFont(block.text.View(), block.fontCode);
}

bool KxIgesSectionCurveP(const KxigesAent* e)
{
    // Accepts null, so it can be applied directly to a pointer just read, as the sectioned area
    // does.
    if (!e)
        return false;
    // Arcs, composite curves and B-spline curves count whatever their form. A conic counts only as
    // an ellipse (form 1), and copious data only as a closed planar boundary.
    switch (e->type) {
    case 100:
    case 102:
    case 126:
        return true;
    case 104:
        return e->form == 1;
    case 106:
        return e->form == 63;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Dimensions

bool KxigesANGULARdimension::ReadPD(KxigesLN& ln)
{
    // Each call consumes the next parameter, so the calls must stay in the order of the record,
    // and WritePD must match it. The checks wait until all parameters are read.
    note = OfType(ln.GetPointer(false), 212);
    witness1 = CopiousOfForm(ln.GetPointer(true), 40);
    witness2 = CopiousOfForm(ln.GetPointer(true), 40);
    ln.GetReal(vertex[0]);
    ln.GetReal(vertex[1]);
    // The record holds only x and y of the vertex.
    vertex[2] = 0.0;
    ln.GetReal(radius);
    leader1 = OfType(ln.GetPointer(false), 214);
    leader2 = OfType(ln.GetPointer(false), 214);
    // Witness lines may be missing, but the note and both leaders must be present and of the right
    // type.
    return note && leader1 && leader2;
}

bool KxigesANGULARdimension::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    // Witness lines are put out without a test for null, because the reader relies on fixed
    // positions.
    out.PutPointer(witness1);
    out.PutPointer(witness2);
    out.PutReal(vertex[0]);
    out.PutReal(vertex[1]);
    out.PutReal(radius);
    out.PutPointer(leader1);
    out.PutPointer(leader2);
    return true;
}

bool KxigesDIAMETERdimension::ReadPD(KxigesLN& ln)
{
    note = OfType(ln.GetPointer(false), 212);
    leader1 = OfType(ln.GetPointer(false), 214);
    // The second leader is optional: one of another type becomes null and the dimension is still
    // accepted.
    leader2 = OfType(ln.GetPointer(true), 214);
    ln.GetReal(center[0]);
    ln.GetReal(center[1]);
    center[2] = 0.0;
    return note && leader1;
}

bool KxigesDIAMETERdimension::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    out.PutPointer(leader1);
    out.PutPointer(leader2);
    out.PutReal(center[0]);
    out.PutReal(center[1]);
    return true;
}

bool KxigesLINEARdimension::ReadPD(KxigesLN& ln)
{
    note = OfType(ln.GetPointer(false), 212);
    leader1 = OfType(ln.GetPointer(false), 214);
    leader2 = OfType(ln.GetPointer(false), 214);
    witness1 = CopiousOfForm(ln.GetPointer(true), 40);
    witness2 = CopiousOfForm(ln.GetPointer(true), 40);
    // Only the note decides. Leaders or witness lines that are missing or of another type are left
    // null.
    return note != nullptr;
}

bool KxigesLINEARdimension::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    out.PutPointer(leader1);
    out.PutPointer(leader2);
    out.PutPointer(witness1);
    out.PutPointer(witness2);
    return true;
}

bool KxigesORDINATEdimension::ReadPD(KxigesLN& ln)
{
    note = OfType(ln.GetPointer(false), 212);
    KxigesAent* p = ln.GetPointer(false);
    if (form == 0) {
        // Form 0 has a single pointer after the note, either a leader or a witness line; both
        // kinds are stored in first.
        first = p && (p->type == 214 || CopiousOfForm(p, 40)) ? p : nullptr;
        return note && first;
    }
    // Form 1 has both, the witness line before the leader, and neither may be missing.
    if (form == 1) {
        first = CopiousOfForm(p, 40);
        second = OfType(ln.GetPointer(false), 214);
        return note && first && second;
    }
    // Other forms are refused, after the note and one pointer have been consumed.
    return false;
}

bool KxigesORDINATEdimension::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    out.PutPointer(first);
    // The same condition as in ReadPD: a second pointer in form 0 would be one parameter too many.
    if (form == 1)
        out.PutPointer(second);
    return true;
}

bool KxigesPOINTdimension::ReadPD(KxigesLN& ln)
{
    note = OfType(ln.GetPointer(false), 212);
    leader = OfType(ln.GetPointer(false), 214);
    KxigesAent* g = ln.GetPointer(true);
    // The enclosing shape may be an arc, a composite curve or a closed planar boundary. Anything
    // else is dropped without failing the dimension.
    geometry = g && (g->type == 100 || g->type == 102 || CopiousOfForm(g, 63)) ? g : nullptr;
    return note && leader;
}

bool KxigesPOINTdimension::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    out.PutPointer(leader);
    out.PutPointer(geometry);
    return true;
}

bool KxigesRADIUSdimension::ReadPD(KxigesLN& ln)
{
    note = OfType(ln.GetPointer(false), 212);
    leader = OfType(ln.GetPointer(false), 214);
    ln.GetReal(center[0]);
    ln.GetReal(center[1]);
    center[2] = 0.0;
    // Form 1 adds a second leader after the centre. It may be null, so it has no part in the
    // result.
    if (form == 1)
        leader2 = OfType(ln.GetPointer(true), 214);
    return note && leader;
}

bool KxigesRADIUSdimension::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    out.PutPointer(leader);
    out.PutReal(center[0]);
    out.PutReal(center[1]);
    if (form == 1)
        out.PutPointer(leader2);
    return true;
}

// ---------------------------------------------------------------------------------------
// Notes, labels, flags, symbols, leaders

bool KxigesFLAGnote::ReadPD(KxigesLN& ln)
{
    for (double& v : origin)
        ln.GetReal(v);
    ln.GetReal(angle);
    note = OfType(ln.GetPointer(false), 212);
    // A flag without leaders is valid; entries that are not leaders are dropped from the list.
    ReadPointerList(ln, u"N (leaders)", leaders, LeaderP);
    return note != nullptr;
}

bool KxigesFLAGnote::WritePD(KxigesPDtext& out) const
{
    for (double v : origin)
        out.PutReal(v);
    out.PutReal(angle);
    out.PutPointer(note);
    PutPointerList(out, leaders);
    return true;
}

bool KxigesGENERALlabel::ReadPD(KxigesLN& ln)
{
    note = OfType(ln.GetPointer(false), 212);
    ReadPointerList(ln, u"N (leaders)", leaders, LeaderP);
    return note != nullptr;
}

bool KxigesGENERALlabel::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    PutPointerList(out, leaders);
    return true;
}

bool KxigesGENERALnote::ReadPD(KxigesLN& ln)
{
    const int64_t n = ln.GetCount(u"NS (strings)");
    for (int64_t i = 0; i < n; ++i) {
        // Checked before the record is appended, so a count that is too large does not leave an
        // empty text behind.
        NextItem(ln);
        // The reference is used only within this pass; the next emplace_back may move the records.
        KxigesTEXTrec& r = texts.emplace_back();
        int nc = 0, mirror = 0, vertical = 0;
        ln.GetInt(nc); // the file's character count; the Hollerith text has its own
        ln.GetReal(r.block.width);
        ln.GetReal(r.block.height);
        ln.GetInt(r.igesFont);
        ln.GetReal(r.block.slant);
        ln.GetReal(r.block.rotation);
        ln.GetInt(mirror);
        ln.GetInt(vertical);
        // The mirror value is kept as read, while any nonzero vertical value becomes 1.
        r.block.mirror = mirror;
        r.block.vertical = vertical != 0 ? 1 : 0;
        for (double& v : r.block.frame.origin)
            ln.GetReal(v);
        ln.GetString(r.hollerith);
        // The order matters: the font number and the raw string must have been read, then the font
        // code is set, and only then can the text be decoded.
        KxIgesFontToDb(r);
        KxIgesTextToDb(r, r.block);
    }
    return true;
}

bool KxigesGENERALnote::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(texts.size()));
    for (const KxigesTEXTrec& r : texts) {
        out.PutInt(static_cast<int64_t>(r.block.text.View().size())); // characters, not bytes
        out.PutReal(r.block.width);
        out.PutReal(r.block.height);
        // The font number and the encoded string come from the record, not from the block. A text
        // taken from the database must therefore have gone through KxIgesTextFromDb first.
        out.PutInt(r.igesFont);
        out.PutReal(r.block.slant);
        out.PutReal(r.block.rotation);
        out.PutInt(r.block.mirror);
        out.PutInt(r.block.vertical ? 1 : 0);
        for (double v : r.block.frame.origin)
            out.PutReal(v);
        out.PutString(r.hollerith);
    }
    return true;
}

bool KxigesLEADER::ReadPD(KxigesLN& ln)
{
    // The number of segments comes first in the record but the points last, so it is held until
    // the arrow data has been read.
    const int64_t n = ln.GetCount(u"N (segments)");
    ln.GetReal(arrowHeight);
    ln.GetReal(arrowWidth);
    ln.GetReal(depth);
    ln.GetReal(head[0]);
    ln.GetReal(head[1]);
    // The depth applies to the whole leader: it is stored once in the file and copied as z into
    // the head and each tail point.
    head[2] = depth;
    for (int64_t i = 0; i < n; ++i) {
        NextItem(ln);
        double x = 0, y = 0;
        ln.GetReal(x);
        ln.GetReal(y);
        tail.insert(tail.end(), {x, y, depth});
    }
    return true;
}

bool KxigesLEADER::WritePD(KxigesPDtext& out) const
{
    // Three numbers are kept per tail point, so six numbers are two segments. Their z is not
    // written, as the depth below covers it.
    out.PutInt(static_cast<int64_t>(tail.size() / 3));
    out.PutReal(arrowHeight);
    out.PutReal(arrowWidth);
    out.PutReal(depth);
    out.PutReal(head[0]);
    out.PutReal(head[1]);
    for (size_t i = 0; i + 2 < tail.size(); i += 3) {
        out.PutReal(tail[i]);
        out.PutReal(tail[i + 1]);
    }
    return true;
}

bool KxigesGENERALsymbol::ReadPD(KxigesLN& ln)
{
    // The note is optional here, and the symbol is accepted even if both lists turn out empty.
    note = OfType(ln.GetPointer(true), 212);
    ReadPointerList(ln, u"N (geometry)", geometry,
                    [](const KxigesAent* e) { return e->CrvP() || e->GeomP() || e->SrfP(); });
    ReadPointerList(ln, u"M (leaders)", leaders, LeaderP);
    return true;
}

bool KxigesGENERALsymbol::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(note);
    PutPointerList(out, geometry);
    PutPointerList(out, leaders);
    return true;
}

// ---------------------------------------------------------------------------------------
// Sectioned area and drawing

bool KxigesSECTIONEDarea::ReadPD(KxigesLN& ln)
{
    // The exterior pointer may be missing only in form 1, which is what the argument tells the
    // reader.
    KxigesAent* e = ln.GetPointer(form == 1);
    // A boundary of an unsuitable type becomes null, but the area is still accepted and the
    // remaining parameters are read.
    exterior = KxIgesSectionCurveP(e) ? e : nullptr;
    ln.GetInt(pattern);
    ln.GetReal(point[0]);
    ln.GetReal(point[1]);
    ln.GetReal(point[2]);
    ln.GetReal(distance);
    ln.GetReal(angle);
    ReadPointerList(ln, u"N (islands)", islands, KxIgesSectionCurveP);
    // The boundaries belong to the area.
    if (exterior)
        exterior->SetPhysicallyDependent();
    // No test for null is needed, as ReadPointerList appends only resolved entities.
    for (KxigesAent* island : islands)
        island->SetPhysicallyDependent();
    return true;
}

bool KxigesSECTIONEDarea::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(exterior);
    out.PutInt(pattern);
    out.PutReal(point[0]);
    out.PutReal(point[1]);
    out.PutReal(point[2]);
    out.PutReal(distance);
    out.PutReal(angle);
    PutPointerList(out, islands);
    return true;
}

bool KxigesDRAWING::ReadPD(KxigesLN& ln)
{
    const int64_t n = ln.GetCount(u"N (views)");
    for (int64_t i = 0; i < n; ++i) {
        NextItem(ln);
        KxigesAent* v = ln.GetPointer(true);
        double x = 0, y = 0, a = 0;
        ln.GetReal(x);
        ln.GetReal(y);
        // Only form 1 stores an angle for each view; in other forms it stays 0.
        if (form == 1)
            ln.GetReal(a);
        // An entry whose pointer names no view is read all the same and dropped.
        if (v && v->type == 410) {
            // The three lists grow together: view i has its origin at 3i to 3i + 2 and its angle
            // at i. Two views thus have six origin numbers and two angles, and WritePD relies on
            // this.
            views.push_back(v);
            origins.insert(origins.end(), {x, y, 0.0});
            angles.push_back(a);
        }
    }
    ReadPointerList(ln, u"M (annotations)", annotations, [](const KxigesAent*) { return true; });
    // The drawing adds itself to the context's list as a plain pointer, so it has to stay alive as
    // long as that list is used. Reading it twice would list it twice.
    if (ctx)
        ctx->drawings.push_back(this);
    return true;
}

bool KxigesDRAWING::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(views.size()));
    for (size_t i = 0; i < views.size(); ++i) {
        out.PutPointer(views[i]);
        // Only x and y are written; the third number of each origin is the 0 that ReadPD added.
        out.PutReal(origins[3 * i]);
        out.PutReal(origins[3 * i + 1]);
        if (form == 1)
            out.PutReal(angles[i]);
    }
    PutPointerList(out, annotations);
    return true;
}
