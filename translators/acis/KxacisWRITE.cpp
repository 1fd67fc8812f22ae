/*
 * Converts model entities into records of an ACIS document and saves it as SAT or SAB.
 * KxAcisWriteFile drives the run: KxAcisStartExportDoc fills the header, KxDbToAcis fills the
 * document, and the finished bytes go to the output stream. KxDbToAcis hands the entities to
 * KxacisWRITER::Entity, which branches on the type code, appends what it made to a shared output
 * list and calls itself for the members of an occurrence. Counts and left-out items gather in one
 * KxacisWRITTEN, which later feeds the printed summary and the result's check list.
 */
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisWRITEint.h"
#include "foundation/Kxstr.h"

namespace kxacisexp
{

// ---------------------------------------------------------------- attributes

KxacisATTRIB* KxacisWRITER::Attrib(KxacisENTITY* owner, const char* type, std::vector<KxacisTOKEN> values)
{
    return KxAcisAddAttrib(doc, owner, type, std::move(values));
}

// An entity without a name reference, or whose full name is empty, gets no attribute at all.
void KxacisWRITER::SetName(KxacisENTITY* e, const KxdbENTITY& m)
{
    if (!e || !m.NameRef())
        return;
    const std::u16string name = m.FullName();
    if (!name.empty())
        KxAcisAddNamedStr(doc, e, "Kx_Name", KxU16ToUtf8(name));
}

void KxacisWRITER::SetLayers(KxacisENTITY* e, const std::vector<Kxlayer*>& own,
                             const std::vector<Kxlayer*>* source, bool firstOnly)
{
    // The two lists are not merged: source counts only when the entity has no layers of its own.
    // With own {A} and source {B}, A alone is written.
    const std::vector<Kxlayer*>& layers = own.empty() && source ? *source : own;
    for (const Kxlayer* l : layers) {
        if (!l || l->Name().empty())
            continue;
        KxAcisAddNamedStr(doc, e, "Kx_Layer", KxU16ToUtf8(l->Name()));
        // The stop comes after the first layer that was written, not the first in the list: null
        // and unnamed layers are passed over before it.
        if (firstOnly)
            break;
    }
}

void KxacisWRITER::SetBlanked(KxacisENTITY* e)
{
    // The lookup keeps a repeated call from adding a second Kx_Blanked to the same record.
    if (e && !KxAcisFindNamed(doc, e, "Kx_Blanked"))
        KxAcisAddNamedInt(doc, e, "Kx_Blanked", 1);
}

void KxacisWRITER::SetLineStyle(KxacisENTITY* e, int code)
{
    if (e && code != 0 && code != 1)
        KxAcisAddNamedInt(doc, e, "Kx_LineStyle", code);
}

// Palette entries 1 to 8 (black, red, green, blue, yellow, magenta, cyan, white) as the kernel's
// colour indices; other colours as RGB, each component clamped into [0, 1]; the default colour
// writes nothing.
void KxacisWRITER::SetColour(KxacisENTITY* e, const Kxcolor* c)
{
    KxcolorTABLE& table = KxGetColorTable();
    if (!e || !c || c == table.DefaultEntityColor())
        return;
    // The palette entries as KxPaletteColor names them (the reader maps the indices back the same
    // way); entry 0 is the default colour.
    if (c == KxPaletteColor(0))
        return;
    // Indexed by palette entry. Entries 5 and 6 keep their number, entry 7 (cyan) becomes 4, and
    // the others go down by one, so entry 8 (white) becomes 7. Slot 0 is a filler, since the loop
    // starts at 1.
    static constexpr int kIndexOfEntry[9] = {-1, 0, 1, 2, 3, 5, 6, 4, 7};
    // Colours are matched by identity, not by components: a separate colour object with the same
    // values as a palette entry falls through to the RGB form.
    for (int entry = 1; entry <= 8; ++entry)
        if (c == KxPaletteColor(entry)) {
            Attrib(e, "colour-tsl-attrib", {KxacisTOKEN::MakeInt(kIndexOfEntry[entry])});
            return;
        }
    std::vector<KxacisTOKEN> rgb;
    for (int k = 0; k < 3; ++k) {
        const double v = static_cast<double>(c->rgba[k]);
        // The finite test must come before the clamp, because std::clamp does not turn a NaN into
        // a number in range. NaN and infinities become 0, while 1.2 becomes 1 and -0.1 becomes 0.
        rgb.push_back(KxacisTOKEN::MakeReal(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0));
    }
    Attrib(e, "rgb_color-st-attrib", std::move(rgb));
}

// The entity's own colour, or the one handed down when it has none other than the default.
const Kxcolor* KxacisWRITER::Chosen(const KxdbENTITY& e, const Kxcolor* handedDown)
{
    const Kxcolor* c = e.OwnColor();
    if ((!c || c == KxGetColorTable().DefaultEntityColor()) && handedDown)
        return handedDown;
    // May be null or the default colour when nothing was handed down; SetColour writes nothing for
    // either.
    return c;
}

void KxacisWRITER::Tail(KxacisENTITY* e, const KxdbTOPent& m, const Kxcolor* c,
                        const std::vector<Kxlayer*>* layerSource, bool name)
{
    SetColour(e, c);
    SetLayers(e, m.Layers(), layerSource);
    if (m.BlankFlag())
        SetBlanked(e);
    // Entity passes false for a free point, which therefore gets colour, layers and blanking but
    // no name.
    if (name)
        SetName(e, m);
}

// ---------------------------------------------------------------- the walk

void KxacisWRITER::Entity(KxdbTOPent& e, const KxviewMATRIX* m, const Kxcolor* handedDown,
                          const std::vector<Kxlayer*>* layerSource, std::vector<KxacisENTITY*>& out,
                          int depth)
{
    // Settled once for the entity, and handed on to the members when it is an occurrence, so that
    // a member without a colour of its own takes the occurrence's.
    const Kxcolor* colour = Chosen(e, handedDown);
    const auto leftOut = [&](std::u16string_view what) {
        io.messages.PutWarningTag()
            .PutText(u"ACIS: ")
            .PutText(what)
            .PutText(u" (")
            .PutText(e.FullName())
            .PutText(u")")
            .EndLine();
        // The counter and the check item go up together, so the caller sees the same entity in the
        // summary and in the result.
        ++written.leftOut;
        written.checks.push_back({e.FullName(), std::u16string(what)});
    };
    // A body made of the entity takes its attributes and placement and joins the output; none is
    // a warning naming what was left out.
    const auto place = [&](KxacisBODY* b, std::u16string_view whatLeftOut) {
        if (!b) {
            leftOut(whatLeftOut);
            return;
        }
        Tail(b, e, colour, layerSource);
        SetTransform(b, m);
        out.push_back(b);
    };
    switch (e.TypeCode()) {
    case KxdbTypeBody: {
        place(Body(static_cast<KxdbBODY&>(e)), u"a body none of whose faces could be written was left out");
        return;
    }
    case KxdbTypeSurface: {
        KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(e).Srf();
        // A surface entity without geometry takes the same path as one whose conversion failed:
        // place gets null and reports it.
        place(s ? SheetBody(*s) : nullptr, u"a surface that could not be written was left out");
        return;
    }
    case KxdbTypePoint: {
        V3 p = Of(static_cast<KxdbTOPpt&>(e).Pt());
        // A point takes its placement into its coordinates, where the bodies handled by place get
        // it through SetTransform. p is a local copy, so the model's point stays as it is.
        if (m)
            m->XformPt(p.data());
        // Stays null when the block below does not get as far as the assignment, which is what the
        // test after it reports.
        KxacisVERTEX* v = nullptr;
        KxAcisApi(doc, [&]() {
            v = NewVertex(p);
            return true;
        });
        if (!v) {
            leftOut(u"a point that could not be written was left out");
            return;
        }
        ++written.points;
        // A free point is reported under points, so one is taken off the vertices to keep it from
        // counting twice.
        --written.vertices;
        Tail(v, e, colour, layerSource, false);
        out.push_back(v);
        return;
    }
    case KxdbTypeCurve:
    case KxdbTypeComposite: {
        // The curves are copied because the placement is applied to them below, and the model must
        // not change. The second member is the piece's own colour; a single curve has null there,
        // as its colour already travels in colour.
        std::vector<std::pair<KxrPTR<KxgeomBSPLcrv>, const Kxcolor*>> pieces;
        int lineStyle = 0;
        if (e.TypeCode() == KxdbTypeCurve) {
            if (KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(e).Crv())
                pieces.emplace_back(KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*c)), nullptr);
        } else {
            auto& comp = static_cast<KxdbCOMPOSITE&>(e);
            // Members without a curve are dropped without a message; the composite is reported as
            // left out only if no piece remains or the wire body fails.
            for (int32_t i = 0; i < comp.MemberCount(); ++i)
                if (KxdbBSPLcrv* piece = comp.Member(i); piece && piece->Crv())
                    pieces.emplace_back(KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*piece->Crv())),
                                        piece->OwnColor());
        }
        if (m)
            for (auto& [c, own] : pieces)
                c->Transform(*m, true);
        // WireBody is given the entity, colour and layers itself, so neither Tail nor SetTransform
        // is called for curves.
        KxacisBODY* b = pieces.empty() ? nullptr : WireBody(pieces, e, colour, layerSource, lineStyle);
        if (!b) {
            leftOut(u"a curve that could not be written was left out");
            return;
        }
        out.push_back(b);
        return;
    }
    case KxdbTypePolygon: {
        place(MeshBody(static_cast<KxdbPOLYGON&>(e)),
              u"a mesh without facets that could be written was left out");
        return;
    }
    case KxdbTypeInstance: {
        auto& inst = static_cast<KxdbINSTANCE&>(e);
        KxdbINSTgroup* g = inst.Group();
        // The outermost occurrence has depth 0, so 51 nested levels are converted and the next is
        // refused. The limit also ends the recursion when a group holds an occurrence of itself.
        if (!g || depth > 50) {
            leftOut(u"an occurrence without a group, or nested too deep, was left out");
            return;
        }
        // The outer matrix is composed in, so a member two occurrences deep gets both placements
        // through the one matrix passed down. placed owns that matrix and outlives the recursive
        // calls that borrow it.
        std::unique_ptr<KxviewMATRIX> placed = inst.ComposeXform(m);
        std::vector<KxacisENTITY*> members;
        // The occurrence's own layers replace those handed down from outside; they are not added
        // to them.
        const std::vector<Kxlayer*>* source = inst.Layers().empty() ? layerSource : &inst.Layers();
        for (const auto& member : g->Members())
            if (member)
                Entity(*member, placed.get(), colour, source, members, depth + 1);
        // An occurrence whose contents gave no records adds no group and no message of its own.
        if (members.empty())
            return;
        // The members go in first and their group last. KxDbToAcis relies on this order: it takes
        // the last record of an occurrence as its group.
        out.insert(out.end(), members.begin(), members.end());
        // The occurrence as a group of what it holds.
        if (KxacisENTITY* group = Group(members, inst, colour, nullptr))
            out.push_back(group);
        return;
    }
    case KxdbTypeNoteSym: {
        // The type code alone is not enough to reach the text, so an entity of another class under
        // this code ends up with the notes without text.
        const auto* note = dynamic_cast<const KxdbLABELandSYMBOL*>(&e);
        if (!note || note->texts.Count() == 0) {
            leftOut(u"a note without text was left out");
            return;
        }
        KxacisENTITY* n = Note(*note, m);
        if (!n) {
            leftOut(u"a note that could not be written was left out");
            return;
        }
        ++written.notes;
        Tail(n, e, colour, layerSource);
        out.push_back(n);
        return;
    }
    case KxdbTypeLeader: {
        const auto* free = dynamic_cast<const KxdbLINEARleader*>(&e);
        if (!free || free->leader.PointCount() == 0) {
            leftOut(u"a leader without points was left out");
            return;
        }
        KxacisENTITY* l = FreeLeader(*free, m);
        if (!l) {
            leftOut(u"a leader that could not be written was left out");
            return;
        }
        // Free leaders share the notes counter.
        ++written.notes;
        Tail(l, e, colour, layerSource);
        out.push_back(l);
        return;
    }
    case KxdbTypeMarkup:
    case KxdbTypeDimension:
    case KxdbTypeWitnessLine:
    case KxdbTypeSection:
        ++written.annotationsLeftOut; // counted in the summary: no ACIS form
        return;
    default:
        return; // drawings, coordinate systems and groups have no ACIS form here
    }
}

std::string DateText()
{
    // Local time, not UTC. n is the length strftime wrote; it is 0 if the text does not fit, which
    // gives an empty string.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &t);
    return std::string(buf, n);
}

} // namespace kxacisexp

using kxacisexp::DateText;
using kxacisexp::kCurrentVersion;
using kxacisexp::kKxstrAcisVersionRefused;
using kxacisexp::KxacisWRITER;

bool KxAcisWritableVersionP(int version)
{
    // Every version the file options and the batch option offer: 1.6, 1.7, 2.0, 2.1, 3.0 to 8.0
    // and 10.0 to 28.0 (there is no 9.0, and no other minor version). The kernel writes each in
    // its own record layout.
    const int major = version / 100, minor = version % 100;
    if (major == 1)
        return minor == 6 || minor == 7;
    if (major == 2)
        return minor == 0 || minor == 1;
    // For example, 2000 splits into 20 and 0 and passes, while 900 fails on its major and 2001 on
    // its minor version. Zero and negative numbers fail on the lower bound.
    return minor == 0 && major >= 3 && major <= kCurrentVersion / 100 && major != 9;
}

double KxAcisModelMillimetres(const KxdbMODEL& model)
{
    // The factor leads from model units to millimetres: a model in inches gives 25.4.
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    return KxUnitFactor(mm, model.Unit());
}

bool KxAcisStartExportDoc(const KxioCONTEXT& io, KxacisDOC& doc, double unitMillimetres, int version)
{
    const bool writable = KxAcisWritableVersionP(version);
    if (!writable)
        io.messages.PutText(KxLoadString(kKxstrAcisVersionRefused)).EndLine();
    // A refused version does not stop the export: the document is set up with the current version,
    // and the return value tells the caller about the change.
    const int v = writable ? version : kCurrentVersion;
    KxacisHEADER& h = doc.header;
    h.version = v;
    h.records = 0;
    h.flags = 0;
    h.product = "Quorlin_v18.0";
    // The minor version is not padded: 107 gives "ACIS 1.7 Linux" and 2800 gives "ACIS 28.0
    // Linux".
    h.acisVersion = "ACIS " + std::to_string(v / 100) + "." + std::to_string(v % 100) + " Linux";
    h.date = DateText();
    // Zero, negative, infinite and NaN units fall back to 1, which reads as a model in
    // millimetres.
    h.unit = unitMillimetres > 0 && std::isfinite(unitMillimetres) ? unitMillimetres : 1.0;
    h.resabs = 1e-6;
    h.resnor = 1e-10;
    h.hasCheck = v >= 2800;
    h.checkFlag = false;
    h.sequenceNumbers = false;
    return writable;
}

// Picked entities are converted alone, without coordinate systems, drawing sheets or model groups.
// For a whole model the groups must come after the table entities, because they are put together
// from the records those became.
void KxDbToAcis(const KxioCONTEXT& io, KxacisDOC& doc, KxdbMODEL& model,
                const std::vector<KxpickedENT>* picks, const KxacisEXPORToptions& options,
                KxacisWRITTEN& written)
{
    KxacisWRITER w(io, doc, options, written);
    std::vector<KxacisENTITY*> out;
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                w.Entity(*p.entity, nullptr, nullptr, nullptr, out, 0);
    } else {
        // Maps a model entity to the records it became. The group step below looks up members here
        // and also enters the groups it has finished.
        std::unordered_map<const KxdbENTITY*, std::vector<KxacisENTITY*>> made;
        // Coordinate systems first, then what the entity table holds.
        for (const KxrPTR<KxdbTOPent>& l : model.GetLcsList())
            if (const auto* lcs = dynamic_cast<const KxdbLCS*>(l.get()))
                if (KxacisENTITY* wcs = w.Wcs(*lcs))
                    out.push_back(wcs);
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i)) {
                // Entity appends to out, so the records from this position on are exactly those of
                // e. An entity that gave none keeps an empty list and adds nothing to its groups.
                const size_t from = out.size();
                w.Entity(*e, nullptr, nullptr, nullptr, out, 0);
                std::vector<KxacisENTITY*>& m = made[e];
                m.assign(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
                // An occurrence stands in a group as its own kernel group.
                if (e->TypeCode() == KxdbTypeInstance && !m.empty() && m.back()->Kind() == KxacisKIND::Group)
                    m = {m.back()};
            }
        // Drawing sheets: with "-write_acis_drawing" their curves and points as those of the
        // model; their other entities (the sheet's annotations among them), and without the
        // switch every sheet, are left out with a warning.
        for (const KxrPTR<KxdbTOPent>& d : model.GetDrawings()) {
            const auto* sheet = dynamic_cast<const KxdbDRAWING*>(d.get());
            if (!sheet || sheet->Entities().Count() == 0)
                continue;
            // Counted per sheet to give one warning instead of one per entity. A sheet with 12
            // such entities adds 12 to written.leftOut but a single check item.
            int64_t leftOut = 0;
            for (int32_t i = 0; i < sheet->Entities().Count(); ++i) {
                KxdbTOPent* e = sheet->Entities()[i];
                if (!e)
                    continue;
                const int32_t t = e->TypeCode();
                if (options.drawing && (t == KxdbTypeCurve || t == KxdbTypeComposite || t == KxdbTypePoint))
                    w.Entity(*e, nullptr, nullptr, nullptr, out, 0);
                else
                    ++leftOut;
            }
            if (leftOut > 0) {
                io.messages.PutWarningTag()
                    .PutText(u"ACIS: ")
                    .PutText(KxUtf8ToU16(std::to_string(leftOut)))
                    .PutText(options.drawing
                                 ? u" entities of a drawing sheet that have no ACIS form were left out ("
                                 : u" entities of a drawing sheet were left out without "
                                   u"-write_acis_drawing (")
                    .PutText(d->FullName())
                    .PutText(u")")
                    .EndLine();
                written.leftOut += leftOut;
                written.checks.push_back(
                    {d->FullName(),
                     KxUtf8ToU16(std::to_string(leftOut)) + u" entities of the drawing sheet were left out"});
            }
        }
        // The model's groups over what their members became; a group inside a group is one of
        // its members.
        const auto group = [&](auto&& self, const KxdbGROUP& g, int depth) -> KxacisENTITY* {
            auto it = made.find(&g);
            // A group reached a second time, through another group or through the model's list,
            // returns the record made before. An empty entry means that it gave no record or is
            // still being built further up the call chain; both answer null.
            if (it != made.end())
                return it->second.empty() ? nullptr : it->second.front();
            made[&g]; // a group that holds itself ends here
            std::vector<KxacisENTITY*> members;
            // A member is looked for in three places in turn: as a group, which is built first; as
            // a table entity in made; and as a face of a written body. One found in none of them
            // is passed over.
            const KxbasicARRAY<KxdbENTITY*>& list = g.Members();
            for (int32_t i = 0; i < list.Count(); ++i) {
                const KxdbENTITY* m = list[i];
                if (const auto* inner = dynamic_cast<const KxdbGROUP*>(m)) {
                    if (depth < 50)
                        if (KxacisENTITY* sub = self(self, *inner, depth + 1))
                            members.push_back(sub);
                } else if (auto found = made.find(m); found != made.end()) {
                    members.insert(members.end(), found->second.begin(), found->second.end());
                } else if (auto face = w.facesWritten.find(m);
                           face != w.facesWritten.end() && doc.SlotOf(face->second) >= 0) {
                    // The slot test matters because a step that fails takes its records out of the
                    // document again, while facesWritten may still hold the pointer.
                    members.push_back(face->second);
                }
            }
            KxacisENTITY* record = members.empty() ? nullptr : w.Group(members, g, g.OwnColor(), nullptr);
            // A group without a record keeps its empty entry, so later visits do not walk its
            // members again.
            if (record)
                made[&g] = {record};
            return record;
        };
        for (const KxrPTR<KxdbTOPent>& g : model.GetGroups())
            if (const auto* mg = dynamic_cast<const KxdbGROUP*>(g.get()))
                if (KxacisENTITY* e = group(group, *mg, 0))
                    out.push_back(e);
    }
    // The set removes duplicates from out, and the walk over the table puts doc.top in table order
    // instead of conversion order. Pointers in out are only compared by address, so one whose
    // record has left the table simply drops out.
    const std::unordered_set<const KxacisENTITY*> made(out.begin(), out.end());
    doc.top.clear();
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (KxacisENTITY* e = doc.At(i); e && made.count(e))
            doc.top.push_back(e);
}

KxacisEXPORToptions KxAcisExportOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxacisEXPORToptions o;
    // Packs the two option numbers the way KxAcisWritableVersionP takes them apart: 21 and 0 give
    // 2100, 1 and 7 give 107.
    o.version = 100 * t.AcisXPortVerMaj + t.AcisXPortVerMin;
    o.splines = t.SplinesOut != 0;
    o.exactIntcur = t.AcisExactIntcurOut != 0;
    o.drawing = t.AcisDrawingOut != 0;
    return o;
}

KxioRESULT KxAcisWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, bool summary, const KxacisEXPORToptions& options)
{
    const std::optional<std::u16string> ext = KxSplitPath(path).ext;
    const std::u16string lower = KxWstrAsciiLower(ext.value_or(u""));
    // The extension decides the format, whatever its case: "PART.SAB" is written as binary, and
    // any other extension or none as text.
    const bool binary = lower == u"sab" || lower == u"asab";
    // The phase is sized by the model's faces, with 1 as the least so that a model without faces
    // has no empty phase. A selection sets no total here.
    if (!picks)
        io.progress.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    KxacisWRITTEN written;
    const auto write = [&](std::ostream& out) {
        KxmsgSTREAM& ms = io.messages;
        ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
        KxacisDOC doc;
        KxAcisStartExportDoc(io, doc, KxAcisModelMillimetres(model), options.version);
        KxDbToAcis(io, doc, model, picks, options, written);
        // The whole file is built in memory before the first byte goes out, so the conversion is
        // over by the time writing starts.
        const std::string bytes = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the state is tested, so that an error which shows up only when the buffer
        // is emptied still counts as a failure.
        out.flush();
        io.progress.EndPhase();
        return out.good() ? 0 : 1;
    };
    if (!KxWriteOutputFile(path, [&](std::ostream& out) {
             // Status 2 is a failure the writer has reported itself.
             const int status = write(out);
             return KxOutcome(status == 0, status == 2 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
         }).OkP())
        return KxOutcome(false);
    // Reached only after a successful write. A failed one returns above, without the summary and
    // without the check items gathered so far.
    io.messages.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    if (summary) {
        const auto line = KxPutWrittenCount;
        line(u"ACIS bodies written", written.bodies);
        line(u"Faces", written.faces);
        line(u"Edges", written.edges);
        line(u"Vertices", written.vertices);
        line(u"Wires", written.wires);
        line(u"Points", written.points);
        line(u"Meshes", written.meshes);
        line(u"Groups", written.groups);
        line(u"Coordinate systems", written.coordinateSystems);
        line(u"Notes", written.notes);
        // Unlike the other counts, which are passed on even when zero, this line appears only when
        // annotations were met.
        if (written.annotationsLeftOut > 0)
            line(u"Annotations left out (markups, dimensions, lines)", written.annotationsLeftOut);
        line(u"Left out", written.leftOut);
    }
    KxioRESULT result;
    // The strings are moved out, so written.checks must not be read after this loop.
    for (KxioCHECK& c : written.checks)
        result.Check(std::move(c.where), std::move(c.what));
    return result;
}
