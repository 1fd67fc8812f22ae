/*
 * Carries the model's occurrence tree to and from a flat list of models that refer to each other
 * by index. Both directions walk depth first from the top-level occurrences and remember each
 * definition by its slot, so a shared definition is converted once. Colours below a top entry are
 * addressed by chains of reference positions, so the order of references carries meaning. Writing
 * builds the whole list in memory before it is saved as bytes; reading restores the whole list
 * before it makes the first group.
 */
#include "translators/acis/KxasmACIS.h"

#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisIMPORT.h"
#include "translators/acis/KxacisREAD.h"
#include "import/KxlistFILE.h"
#include "import/KximportMERGE.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxstr.h"
#include "model/Kxcolor.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "platform/KxwideTEXT.h"
#include "kernel/KxacisASSEMBLY.h"
#include "kernel/KxacisDOC.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace
{

constexpr int kLowestAssemblyVersion = 2000; // assembly files are not written below 20.0

// The extension comes without its dot; a path that has none gives an empty string, which matches
// neither assembly type.
std::u16string LowerExt(const std::u16string& path)
{
    return KxWstrAsciiLower(KxSplitPath(path).ext.value_or(u""));
}

std::string Utf8(std::u16string_view s)
{
    return KxU16ToUtf8(s);
}

// A null transform stands for identity, so every reference gets a full matrix. The translation
// sits in elements 12 to 14, where the reader scales it.
KxacisMATRIX16 MatrixOf(const KxviewMATRIX* m)
{
    KxacisMATRIX16 out{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (m)
        std::copy(std::begin(m->m), std::end(m->m), out.begin());
    return out;
}

// Compares addresses, not components: a null pointer or the table's own default entry counts as
// default, and a default colour is not written.
bool DefaultColourP(const Kxcolor* c)
{
    return !c || c == KxGetColorTable().DefaultEntityColor();
}

std::array<double, 3> Rgb(const Kxcolor& c)
{
    return {static_cast<double>(c.rgba[0]), static_cast<double>(c.rgba[1]), static_cast<double>(c.rgba[2])};
}

// Sub-occurrences of a definition that become references, in member order.
std::vector<KxdbINSTANCE*> PlacedChildren(const KxdbINSTgroup& g)
{
    // Occurrences without a definition are passed over and take no position. Members body, A, B
    // (no definition), C give A = 0 and C = 1. Model and Colours both take their order from here,
    // so position r means the same child to both.
    std::vector<KxdbINSTANCE*> out;
    for (const auto& m : g.Members())
        if (auto* inst = dynamic_cast<KxdbINSTANCE*>(m.get()); inst && inst->Group())
            out.push_back(inst);
    return out;
}

// Collects one file's content. The caller sets list.unit, calls Model for the definition of each
// top-level occurrence, then Colours for the occurrence, and appends the finished top entry to
// list itself.
class KxasmACISwrite
{
  public:
    KxasmACISwrite(const KxioCONTEXT& io, KxdbMODEL& model, bool binary, double unit)
        : io(io), model(model), binary(binary), unit(unit)
    {
        options = KxAcisExportOptions();
        options.version = std::max(options.version, kLowestAssemblyVersion);
    }

    // Returns the slot of the definition in list.models, converting it and all below it on the
    // first call, or -1 when it lies too deep. The lookup comes before the depth test, so a
    // definition already converted is found at any depth.
    int32_t Model(KxdbINSTgroup& g, int depth)
    {
        if (const auto it = index.find(&g); it != index.end())
            return it->second;
        if (depth > kKxacisAsmMaxDepth)
            return -1;
        const auto self = static_cast<int32_t>(list.models.size());
        // The slot is registered before the children are visited. A definition met again below
        // itself then gets this number back from the lookup, which ends the recursion.
        index[&g] = self;
        list.models.emplace_back();
        // The model is built in a local and moved into its slot at the end. The recursive calls
        // append to list.models and may reallocate it, so a reference to the slot held across them
        // would dangle.
        KxacisASMmodel m;
        m.name = Utf8(g.FullName());
        // Everything but occurrences goes into the document. A definition that holds occurrences
        // alone keeps an empty document, which the reader takes as nothing to restore.
        std::vector<KxpickedENT> picks;
        for (const auto& e : g.Members())
            if (e && e->TypeCode() != KxdbTypeInstance)
                picks.push_back({e.get(), nullptr});
        if (!picks.empty()) {
            KxacisDOC doc;
            KxAcisStartExportDoc(io, doc, unit, options.version);
            KxacisWRITTEN written;
            KxDbToAcis(io, doc, model, &picks, options, written);
            for (KxioCHECK& c : written.checks)
                checks.push_back(std::move(c));
            m.document = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
        }
        for (KxdbINSTANCE* child : PlacedChildren(g)) {
            KxacisASMref r;
            r.model = Model(*child->Group(), depth + 1);
            r.name = Utf8(child->FullName());
            r.placement = MatrixOf(child->Xform());
            m.refs.push_back(std::move(r)); // a reference left out keeps its slot (model -1) until saved
        }
        m.assembly = !m.refs.empty();
        list.models[static_cast<size_t>(self)] = std::move(m);
        return self;
    }

    // Component colours below a top-level occurrence, by chains of reference indices.
    void Colours(KxdbINSTANCE& inst, KxdrawPATH& path, std::vector<int32_t>& chain, KxacisASMtop& top)
    {
        // This walk keeps no record of visited definitions, since the same one can have other
        // colours on another path. The chain length is therefore what stops it when a definition
        // contains itself. Returning before the Push keeps Push and PopLast paired.
        if (chain.size() >= static_cast<size_t>(kKxacisAsmMaxDepth) || !inst.Group())
            return;
        // While a child's colour is looked up, the path holds the occurrences from the top down to
        // its parent, not the child. For top T, its child 0 (A) and A's child 2 (B), the colour of
        // B is asked with path T, A and stored under chain {0, 2}.
        path.Push(&inst);
        const std::vector<KxdbINSTANCE*> children = PlacedChildren(*inst.Group());
        for (size_t r = 0; r < children.size(); ++r) {
            chain.push_back(static_cast<int32_t>(r));
            if (Kxcolor* c = children[r]->GetPathColor(&path); !DefaultColourP(c))
                top.colours.push_back({chain, Rgb(*c)});
            Colours(*children[r], path, chain, top);
            chain.pop_back();
        }
        path.PopLast();
    }

    KxioCONTEXT io;
    KxdbMODEL& model;
    bool binary;
    double unit;
    KxacisEXPORToptions options;
    KxacisASMlist list;
    // Slot numbers in list.models, one entry per definition converted or being converted.
    std::unordered_map<const KxdbINSTgroup*, int32_t> index;
    std::vector<KxioCHECK> checks; // what the models' documents left out
};

// Builds groups on demand from the tops, so a model that no top entry reaches is never made. The
// list and the pending names are held by reference and must outlive the reader. After the last Top
// call the caller collects documents.
class KxasmACISread
{
  public:
    KxasmACISread(const KxioCONTEXT& io, KxdbMODEL& model, const KxacisASMlist& list, KxpendingNAMES& names,
                  double scale)
        : io(io), model(model), list(list), names(names), scale(scale), groups(list.models.size()),
          refInsts(list.models.size()), state(list.models.size(), 0)
    {
    }

    // Returns the group for slot i, which must be a valid index into list.models, or null when it
    // is left out. The pointer is borrowed: groups holds the owning reference.
    KxdbINSTgroup* Model(size_t i, int depth)
    {
        if (state[i] == 2)
            return groups[i].get();
        // State 1 means the model is still being built further up the call stack, so it would
        // contain itself. A model refused for depth alone keeps state 0, and a shallower reference
        // met later can still build it.
        if (state[i] == 1 || depth > kKxacisAsmMaxDepth) {
            Warn(u"a model reference places a model in itself or nests too deep; it is left out");
            return nullptr;
        }
        state[i] = 1;
        const KxacisASMmodel& m = list.models[i];
        KxrPTR<KxdbINSTgroup> g = Named<KxdbINSTgroup>(KxUtf8ToU16(m.name), [&](const char16_t* name) {
            return new KxdbINSTgroup(model.NameTable(), name);
        });
        for (const KxacisASMref& r : m.refs) {
            KxdbINSTgroup* child = r.model >= 0 ? Model(static_cast<size_t>(r.model), depth + 1) : nullptr;
            if (!child) {
                // The null keeps refInsts[i] in step with the model's refs, as colour chains index
                // both by the same position.
                refInsts[i].push_back(nullptr);
                continue;
            }
            KxrPTR<KxdbINSTANCE> inst = Placed(*child, r);
            g->AddEnt(inst.get());
            model.ReleaseEnt(inst.get());
            // A raw pointer is enough here: the group holds the occurrence as a member, and groups
            // keeps the group.
            refInsts[i].push_back(inst.get());
        }
        if (!m.document.empty()) {
            std::vector<KxrPTR<KxdbTOPent>> made;
            KxacisIMPORTinfo info;
            // Restored entities are moved from the model's top level into the group. If the
            // document cannot be restored, none are added, but the group is still made with its
            // occurrences.
            const bool restored = KxAcisReadBytes(io, model, m.document, made, info);
            if (restored)
                for (const KxrPTR<KxdbTOPent>& e : made) {
                    g->AddEnt(e.get());
                    model.ReleaseEnt(e.get());
                }
            // The document passes its status on to the file it sits in: one cut short cuts the
            // file, one that cannot be restored fails it, as the same document alone would.
            documents.Worsen(restored ? info.io.status : KxioSTATUS::Failed);
            for (KxioCHECK& c : info.io.checks)
                documents.checks.push_back(std::move(c));
        }
        groups[i] = g;
        state[i] = 2;
        return g.get();
    }

    // Gives the occurrence for one top entry, or null when its model is left out. Model must run
    // first, because the colour chains are followed through the refInsts it fills.
    KxrPTR<KxdbINSTANCE> Top(const KxacisASMtop& top)
    {
        KxdbINSTgroup* g = Model(static_cast<size_t>(top.ref.model), 0);
        if (!g)
            return {};
        KxrPTR<KxdbINSTANCE> inst = Placed(*g, top.ref);
        if (top.hasColour)
            inst->SetColor(ColourOf(top.rgb));
        for (const KxacisASMcolour& c : top.colours) {
            // Follow the chain; a chain that leaves the tree is not applied.
            KxdrawPATH path;
            path.Push(inst.get());
            size_t mi = static_cast<size_t>(top.ref.model);
            KxdbINSTANCE* d = nullptr;
            // With chain {0, 2}, step 0 takes reference 0 of the top's model, pushes it and moves
            // to the model it places; step 1 takes reference 2 there and does not push it, so the
            // path ends at the parent as it did in Colours. A negative index turns into a huge
            // size_t and fails the range test. An empty chain leaves d null and sets nothing.
            for (size_t k = 0; k < c.chain.size(); ++k) {
                const auto r = static_cast<size_t>(c.chain[k]);
                if (r >= refInsts[mi].size() || !refInsts[mi][r]) {
                    d = nullptr;
                    break;
                }
                d = refInsts[mi][r];
                if (k + 1 < c.chain.size()) {
                    path.Push(d);
                    mi = static_cast<size_t>(list.models[mi].refs[r].model);
                }
            }
            if (d)
                d->SetPathColor(&path, ColourOf(c.rgb));
        }
        return inst;
    }

  private:
    KxrPTR<KxdbINSTANCE> Placed(KxdbINSTgroup& g, const KxacisASMref& r)
    {
        KxrPTR<KxdbINSTANCE> inst = Named<KxdbINSTANCE>(
            KxUtf8ToU16(r.name), [&](const char16_t* name) { return new KxdbINSTANCE(&g, &model, name); });
        // An identity placement leaves the transform unset, the counterpart of MatrixOf turning a
        // null one into identity. Only the translation is multiplied, as rotation has no length
        // unit: with scale 25.4, an offset of (1, 2, 0) becomes (25.4, 50.8, 0).
        if (!KxIdentityMatrixP(4, r.placement.data())) {
            auto m = std::make_unique<KxviewMATRIX>();
            std::copy(r.placement.begin(), r.placement.end(), std::begin(m->m));
            for (int i = 12; i < 15; ++i)
                m->m[i] *= scale;
            inst->SetXform(std::move(m));
        }
        return inst;
    }
    template <class T> KxrPTR<T> Named(const std::u16string& wanted, auto make)
    {
        return KxMakeNamed<T>(model.NameTable(), names, wanted, make);
    }
    static Kxcolor* ColourOf(const std::array<double, 3>& c)
    {
        // Components outside 0 to 1 are brought to the nearest end before the table is searched,
        // so a file value of 1.2 gives 1.0.
        return KxGetColorTable().FindOrAdd(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0),
                                           std::clamp(c[2], 0.0, 1.0), 0.0001, 1.0);
    }
    void Warn(std::u16string_view text)
    {
        io.messages.PutWarningTag().PutText(u"ACIS assembly: ").PutText(text).EndLine();
    }

    KxioCONTEXT io;
    KxdbMODEL& model;
    const KxacisASMlist& list;
    KxpendingNAMES& names;
    double scale;
    std::vector<KxrPTR<KxdbINSTgroup>> groups;
    std::vector<std::vector<KxdbINSTANCE*>> refInsts; // per model, per reference (null: left out)
    std::vector<uint8_t> state;                       // 0 not met, 1 being built, 2 built

  public:
    // How the embedded documents went: the worst status and every item passed over.
    KxioRESULT documents;
};

} // namespace

bool KxAcisAssemblyPathP(const std::u16string& path)
{
    const std::u16string e = LowerExt(path);
    return e == u"asat" || e == u"asab";
}

KxioRESULT KxAcisWriteAssembly(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path)
{
    // Every extension but asab gives text.
    const bool binary = LowerExt(path) == u"asab";
    const double unit = KxAcisModelMillimetres(model);
    // Lives outside the callback because the writer object is gone when the callback returns,
    // while its checks go into the result only after the file is in place.
    std::vector<KxioCHECK> checks;
    const auto write = [&](std::ostream& out) {
        io.messages.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
        KxasmACISwrite w(io, model, binary, unit);
        w.list.unit = unit;
        for (int32_t i = 0; i < model.TableCount(); ++i) {
            auto* inst = dynamic_cast<KxdbINSTANCE*>(model.EntAt(i));
            if (!inst || !inst->Group())
                continue;
            KxacisASMtop top;
            top.ref.model = w.Model(*inst->Group(), 0);
            if (top.ref.model < 0)
                continue;
            top.ref.name = Utf8(inst->FullName());
            top.ref.placement = MatrixOf(inst->Xform());
            if (Kxcolor* c = inst->OwnColor(); !DefaultColourP(c)) {
                top.hasColour = true;
                top.rgb = Rgb(*c);
            }
            // Path and chain start empty for each top entry, as chain positions count from the
            // references of the top's own model.
            KxdrawPATH path;
            std::vector<int32_t> chain;
            w.Colours(*inst, path, chain, top);
            w.list.tops.push_back(std::move(top));
        }
        // References left out (too deep) are dropped here; the colour chains count the placed ones.
        for (KxacisASMmodel& m : w.list.models)
            std::erase_if(m.refs, [](const KxacisASMref& r) { return r.model < 0; });
        const std::string bytes = KxAcisSaveAssembly(w.list);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The stream is flushed before its state is tested, so a write error that shows up only
        // when the buffer is emptied still counts as failure.
        out.flush();
        checks = std::move(w.checks);
        return out.good() ? 0 : 1;
    };
    if (!KxWriteOutputFile(path, [&](std::ostream& out) {
             // Status 2 is a failure the writer has reported itself.
             const int status = write(out);
             return KxOutcome(status == 0, status == 2 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
         }).OkP())
        return KxOutcome(false);
    io.messages.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    KxioRESULT result;
    for (KxioCHECK& c : checks)
        result.Check(std::move(c.where), std::move(c.what));
    return result;
}

KxioRESULT KxAcisReadAssemblyFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                                  KxreadRESULT& result, KxpendingNAMES& names)
{
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in) {
        io.messages.PutErrorTag().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
        return KxReadOutcome(false, result.io);
    }
    io.messages.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(path).EndLine();
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KxacisASMlist list;
    std::string why;
    if (!KxAcisRestoreAssembly(list, bytes, why)) {
        io.messages.PutErrorTag()
            .PutText(u"ACIS assembly: ")
            .PutText(KxUtf8ToU16(why))
            .PutText(u": ")
            .PutText(path)
            .EndLine();
        return KxReadOutcome(false, result.io);
    }
    const double s = KxListSetModelUnit(model, list.unit);
    // Factors from 0.99 to 1.1 and those that are not finite are replaced by 1.0: 1.05 leaves the
    // placements as they are, 25.4 is applied.
    KxasmACISread reader(io, model, list, names, (s < 0.99 || s > 1.1) && std::isfinite(s) ? s : 1.0);
    for (const KxacisASMtop& top : list.tops)
        if (KxrPTR<KxdbINSTANCE> inst = reader.Top(top)) {
            // An occurrence for which PruneEmpty returns true is not reported as new.
            if (!inst->PruneEmpty())
                result.newEnts.push_back(inst);
        }
    // Taken before documents is moved away in the next call; the status must not be read from it
    // afterwards.
    const bool failed = reader.documents.status == KxioSTATUS::Failed;
    KxImportTakeIo(io.messages, result, std::move(reader.documents), u"ACIS", path);
    return KxReadOutcome(!failed, result.io);
}
