/*
 * Chooses how a model goes out to ACIS and writes the forms that take several files: a file per
 * definition or per layer, and a .saa description whose records name them. One SETfiles object
 * sees every file of an export and stops the rest after a failure. Part names are made unique once
 * and then shared by the files and the records, so both sides must take them from the same place.
 * In the assembly form the description comes last; in the layer form it comes first.
 */
#include "translators/acis/KxasmEXPORT.h"

#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxasmACIS.h"
#include "import/KxlistLN.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxstr.h"
#include "model/Kxcolor.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <functional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

constexpr int kStrNoAssembly = 62586; // "モデルにはアセンブリがありません"
constexpr int kStrSetPartly = 69640;  // the set is written only in part; %1: the files that are new

// The files of one set (the main file, the part files, the description) as they are written. Each
// file replaces its target only when it is written whole; after the first that fails nothing more
// is written, and the files already written are named as new, so that nobody takes the set for a
// whole one.
bool WriteEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxdbTOPent*>& ents,
                   const std::u16string& path, KxioRESULT& into);

// One object serves one export, as failed is never reset. The paths in made stay in the order of
// writing.
struct SETfiles {
    std::vector<std::u16string> made;
    bool failed = false;

    // Writes one file of the set unless one before it failed.
    bool Write(const std::function<bool()>& write, const std::u16string& path)
    {
        if (failed)
            return false;
        if (write())
            made.push_back(path);
        else
            failed = true;
        return !failed;
    }
    // The error line of a set written in part.
    void Report(KxmsgSTREAM& ms) const
    {
        // A failure on the first file leaves nothing new on disk, so there is no partly written
        // set to tell of.
        if (!failed || made.empty())
            return;
        std::u16string list;
        for (const std::u16string& f : made)
            list += (list.empty() ? u"" : u", ") + f;
        ms.PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrSetPartly), list)).EndLine();
    }
};

// The full-width and no-break spaces count too, so part names are trimmed of them as well.
bool SpaceP(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00a0';
}

// The folder is joined without a separator and so has to end in one. With folder "d/", base "box"
// and ext "sat", Part(u"wheel") gives "d/box_wheel.sat" and Saa() gives "d/box.saa".
struct OUTpath {
    std::u16string folder, base, ext;
    bool binary = false;
    std::u16string Part(std::u16string_view part) const
    {
        return folder + base + u"_" + std::u16string(part) + u"." + ext;
    }
    std::u16string Saa() const { return folder + base + u".saa"; }
};

// A path without an extension gives the part files the extension sat. The extension keeps its
// letter case for the names; lower case serves the comparison alone.
OUTpath SplitOut(const std::u16string& path)
{
    const KxsplitPATH s = KxSplitPath(path);
    OUTpath o{s.folder.value_or(u""), s.name.value_or(u""), s.ext.value_or(u"sat")};
    o.binary = KxWstrAsciiLower(o.ext) == u"sab";
    return o;
}

// Writes entities (null: the model's top level without its occurrences) to one file; what the
// writer left out goes to the check list of into.
bool WriteEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxdbTOPent*>& ents,
                   const std::u16string& path, KxioRESULT& into, SETfiles& set)
{
    return set.Write([&] { return WriteEntities(io, model, ents, path, into); }, path);
}

bool WriteEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxdbTOPent*>& ents,
                   const std::u16string& path, KxioRESULT& into)
{
    std::vector<KxpickedENT> picks;
    picks.reserve(ents.size());
    for (KxdbTOPent* e : ents)
        picks.push_back({e, nullptr});
    // An empty selection is still passed as a list, never as null, which is what KxAcisWriteModel
    // passes when it writes a single file without picks.
    KxioRESULT written = KxAcisWriteFile(io, model, &picks, path, false, KxAcisExportOptions());
    // What was left out is passed on even when the write fails. The status is not merged here: it
    // comes back as the bool, and the callers worsen the result themselves.
    for (KxioCHECK& c : written.checks)
        into.Check(std::move(c.where), std::move(c.what));
    return written.OkP();
}

// The description through a temporary file.
bool WriteSaa(const std::u16string& path, const std::function<void(KxlistLN&)>& fill)
{
    return KxWriteOutputFile(path,
                             [&](std::ostream& out) {
                                 KxlistLN w(nullptr, &out);
                                 fill(w);
                                 out.flush();
                                 return KxOutcome(out.good());
                             })
        .OkP();
}

// Call WritePartFiles for every top occurrence before WriteRecords for any. The first pass settles
// the part names and the second looks them up, and both must go through the same object to agree.
// The output path, result and set are held by reference.
class KxasmWRITE
{
  public:
    KxasmWRITE(const KxioCONTEXT& io, KxdbMODEL& model, const OUTpath& out, bool saaOnly, KxioRESULT& result,
               SETfiles& set)
        : io(io), model(model), out(out), saaOnly(saaOnly), result(result), set(set)
    {
    }

    bool WritePartFiles(KxdbINSTANCE& inst, int depth);
    void WriteRecords(KxdbINSTANCE& inst, KxlistLN& w, bool last, KxdrawPATH& path, int depth);

  private:
    // The part name of a definition, unique among the definitions of this export.
    const std::u16string& PartNameOf(const KxdbINSTgroup& g);
    static bool HasPartsP(const KxdbINSTgroup& g)
    {
        for (const auto& m : g.Members())
            if (m && m->TypeCode() != KxdbTypeInstance)
                return true;
        return false;
    }

    KxioCONTEXT io;
    KxdbMODEL& model;
    const OUTpath& out;
    bool saaOnly;
    KxioRESULT& result; // the check list of the whole export
    SETfiles& set;
    std::unordered_map<const KxdbINSTgroup*, std::u16string> partNames;
    std::unordered_set<std::u16string> usedNames; // lower case: the names of files on any system
    // Definitions already visited, whether or not they got a file of their own.
    std::unordered_set<const KxdbINSTgroup*> written;
};

// The first request fixes the name, so numbering follows the order of the walk. Definitions with
// the clean names "wheel", "Wheel" and "wheel" become "wheel", "Wheel_2" and "wheel_3", since the
// comparison ignores case. The returned reference stays valid as more names are added, because
// unordered_map does not move its elements when it grows.
const std::u16string& KxasmWRITE::PartNameOf(const KxdbINSTgroup& g)
{
    if (const auto it = partNames.find(&g); it != partNames.end())
        return it->second;
    const std::u16string clean = KxAcisPartName(g);
    std::u16string name = clean;
    for (int n = 2; usedNames.count(KxWstrAsciiLower(name)); ++n)
        name = clean + u"_" + KxUtf8ToU16(std::to_string(n));
    usedNames.insert(KxWstrAsciiLower(name));
    return partNames[&g] = name;
}

bool KxasmWRITE::WritePartFiles(KxdbINSTANCE& inst, int depth)
{
    KxdbINSTgroup* g = inst.Group();
    // An occurrence without a definition counts as a failure, while stopping at the depth limit
    // does not.
    if (!g || depth > KxAssemblyWalkLimit)
        return g != nullptr;
    // Marked before the children are walked, so a shared definition is written once and one that
    // contains itself ends the recursion.
    if (!written.insert(g).second)
        return true;
    bool ok = true;
    // An assembly gets a file only for entities it holds directly beside its occurrences.
    // WriteRecords uses the same test to decide whether a record names a file.
    if ((g->NoSubAssemblyP() || HasPartsP(*g)) && !saaOnly) {
        std::vector<KxdbTOPent*> parts;
        g->AppendParts(parts);
        ok = WriteEntities(io, model, parts, out.Part(PartNameOf(*g)), result, set);
    } else {
        // The name is claimed even when no file is written, so the numbering comes out the same
        // with and without saaOnly.
        PartNameOf(*g);
    }
    // Loops over a copy, so a change to the group's member list during the recursion cannot upset
    // the loop, and the copied pointers keep the members alive.
    for (const auto& m : std::vector<KxrPTR<KxdbTOPent>>(g->Members()))
        if (auto* child = dynamic_cast<KxdbINSTANCE*>(m.get()))
            ok = WritePartFiles(*child, depth + 1) && ok;
    return ok;
}

// Writes the record of the occurrence, then those of its children, depth first. The path must hold
// the occurrences above inst and be empty for a top one, as its count is what tells the two apart.
void KxasmWRITE::WriteRecords(KxdbINSTANCE& inst, KxlistLN& w, bool last, KxdrawPATH& path, int depth)
{
    KxdbINSTgroup* g = inst.Group();
    const bool part = !g || g->NoSubAssemblyP();
    const bool top = path.Count() == 0;
    // A top occurrence gets 3 for a part and 0 for an assembly; a lower one gets 1 or 2. A top
    // assembly with one part child therefore gives 0, then 1.
    w.PutType(top ? (part ? 3 : 0) : (part ? 1 : 2));
    w.PutInstanceName(inst.FullName());
    // A definition with geometry of its own is named by its part file, a pure assembly by its
    // plain full name, and an occurrence without a definition by "NoName".
    if (g && (part || HasPartsP(*g)))
        w.PutSubAssemblyName(PartNameOf(*g) + u"." + out.ext);
    else
        w.PutSubAssemblyName(g ? g->FullName() : std::u16string(u"NoName"));
    // A top occurrence has nothing above it and uses its own colour; a lower one is asked for the
    // colour it has along this path, so one definition can show different colours in different
    // places.
    Kxcolor* c = top ? inst.OwnColor() : inst.GetPathColor(&path);
    if (c && c != KxGetColorTable().DefaultEntityColor())
        w.PutColor(*c);
    for (const Kxlayer* l : inst.Layers())
        if (l && !l->Name().empty())
            w.PutLayer(l->Name());
    if (const KxviewMATRIX* m = inst.Xform(); m && !KxIdentityMatrixP(4, m->m))
        w.PutPlacement(*m);
    w.PutEnd(last);
    w.PutBlankLine();
    // The test follows the record, so an occurrence past the limit is still listed, but without
    // its children.
    if (part || depth > KxAssemblyWalkLimit)
        return;
    // Children are gathered first because each record must say whether it is the last among its
    // siblings. Occurrences without a definition are kept here and get a record.
    std::vector<KxdbINSTANCE*> children;
    for (const auto& m : g->Members())
        if (auto* child = dynamic_cast<KxdbINSTANCE*>(m.get()))
            children.push_back(child);
    path.Push(&inst);
    for (size_t j = 0; j < children.size(); ++j)
        WriteRecords(*children[j], w, j + 1 == children.size(), path, depth + 1);
    path.PopLast();
}

std::vector<KxdbINSTANCE*> TopInstances(const KxdbMODEL& model)
{
    std::vector<KxdbINSTANCE*> out;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (auto* inst = dynamic_cast<KxdbINSTANCE*>(model.EntAt(i)))
            out.push_back(inst);
    return out;
}

} // namespace

// Blanks are skipped while nothing has been kept yet, so they are also dropped when only invalid
// characters came before them. Clean names need not be unique; the callers number them.
std::u16string KxAcisCleanPartName(std::u16string_view name)
{
    std::u16string out;
    for (char16_t c : name) {
        if (out.empty() && SpaceP(c))
            continue;
        if (KxValidPathCharP(c))
            out.push_back(c);
    }
    while (!out.empty() && SpaceP(out.back()))
        out.pop_back();
    // "." and ".." would name the folder, not a file.
    if (out.find_first_not_of(u'.') == std::u16string::npos)
        out.clear();
    if (out.empty()) {
        // The fallback depends on the given name alone, so a repeated export finds the same one.
        // For ".." the sum is 46 + 46 = 92, giving "NoName92".
        uint32_t sum = 0;
        for (char16_t c : name)
            sum += c;
        out = u"NoName" + KxUtf8ToU16(std::to_string(sum % 4096));
    }
    return out;
}

std::u16string KxAcisPartName(const KxdbINSTgroup& g)
{
    std::u16string name = g.FullName();
    // A group whose name starts with "IGroup" and that has exactly one member takes that member's
    // name instead.
    if (name.rfind(u"IGroup", 0) == 0 && g.Members().size() == 1 && g.Members()[0])
        name = g.Members()[0]->FullName();
    return KxAcisCleanPartName(name);
}

std::u16string KxAcisLayerPartName(const Kxlayer& layer)
{
    return KxAcisCleanPartName(layer.Name());
}

// Writes the loose entities to path, then the part files, then the description. With saaOnly the
// first two are skipped, but the definitions are still walked for their names.
KxioRESULT KxAcisWriteFiles(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool saaOnly)
{
    const OUTpath out = SplitOut(path);
    KxioRESULT result;
    SETfiles set;
    bool ok = true;
    const std::vector<KxdbINSTANCE*> tops = TopInstances(model);
    if (!saaOnly) {
        std::vector<KxdbTOPent*> loose;
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() != KxdbTypeInstance)
                loose.push_back(e);
        // The main file is written even when there are no loose entities.
        ok = WriteEntities(io, model, loose, path, result, set);
    }
    KxasmWRITE writer(io, model, out, saaOnly, result, set);
    for (KxdbINSTANCE* inst : tops)
        ok = writer.WritePartFiles(*inst, 0) && ok;
    // Without occurrences there is no assembly to describe: the export ends after the main file,
    // or with saaOnly after the message alone.
    if (tops.empty()) {
        io.messages.PutInfoTag().PutText(KxLoadString(kStrNoAssembly)).EndLine();
        set.Report(io.messages);
        if (!ok)
            result.Worsen(KxioSTATUS::Failed);
        return result;
    }
    // Going through the set means no description is written once a main or part file has failed,
    // so it cannot point to files this export did not make.
    const bool saa = set.Write(
        [&] {
            return WriteSaa(out.Saa(), [&](KxlistLN& w) {
                w.PutUnitHeader(KxAcisModelMillimetres(model));
                for (size_t k = 0; k < tops.size(); ++k) {
                    w.PutRootComment();
                    KxdrawPATH p;
                    p.SetGrowStep(20);
                    writer.WriteRecords(*tops[k], w, k + 1 == tops.size(), p, 0);
                    w.PutBlankLine();
                }
            });
        },
        out.Saa());
    set.Report(io.messages);
    // Both are tested because an occurrence without a definition clears ok without marking the set
    // as failed; the description is then written, but the export still counts as failed.
    if (!saa || !ok)
        result.Worsen(KxioSTATUS::Failed);
    return result;
}

// The layer form: one file per layer, and one for the entities that are in none. The description
// is a single root with one flat record per file.
KxioRESULT KxAcisWriteFilesBatch(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                                 bool saaOnly)
{
    KxioRESULT result;
    const OUTpath out = SplitOut(path);
    std::vector<KxdbTOPent*> unlayered;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i); e && e->Layers().empty())
            unlayered.push_back(e);
    // Layer part names, unique as the definitions' are.
    std::vector<std::u16string> names;
    std::unordered_set<std::u16string> used;
    // Claimed ahead of the layers when the file for unlayered entities is needed, so a layer that
    // is itself called "no_set" becomes "no_set_2".
    if (!unlayered.empty())
        used.insert(u"no_set");
    for (const KxrPTR<Kxlayer>& l : model.GetLayers()) {
        const std::u16string clean = KxAcisLayerPartName(*l);
        std::u16string name = clean;
        for (int n = 2; used.count(KxWstrAsciiLower(name)); ++n)
            name = clean + u"_" + KxUtf8ToU16(std::to_string(n));
        used.insert(KxWstrAsciiLower(name));
        // One name per layer in the order of GetLayers(), also for empty layers; the part files
        // below pick theirs by the same position.
        names.push_back(name);
    }
    SETfiles set;
    const bool saa = set.Write(
        [&] {
            return WriteSaa(out.Saa(), [&](KxlistLN& w) {
                w.PutUnitHeader(KxAcisModelMillimetres(model));
                w.PutRootComment();
                // A model with neither layers nor unlayered entities gets the header and the root
                // comment but no records.
                if (!model.HasLayersP() && unlayered.empty())
                    return;
                w.PutType(0);
                const char16_t* modelName = model.Name().Data();
                w.PutInstanceName(modelName && *modelName ? std::u16string(modelName)
                                                          : std::u16string(u"Model"));
                w.PutSubAssemblyName(u"0");
                w.PutEnd(true);
                w.PutBlankLine();
                // The total is needed to mark the last record. With unlayered entities and two
                // layers n is 3: the records are Assembly1 to Assembly3, the unlayered one first,
                // and the third ends the list.
                const size_t n = names.size() + (unlayered.empty() ? 0 : 1);
                size_t k = 1;
                const auto record = [&](const std::u16string& part) {
                    w.PutType(1);
                    w.PutInstanceName(u"Assembly" + KxUtf8ToU16(std::to_string(k)));
                    w.PutSubAssemblyName(part + u"." + out.ext);
                    w.PutEnd(k == n);
                    w.PutBlankLine();
                    ++k;
                };
                if (!unlayered.empty())
                    record(u"no_set");
                for (const std::u16string& name : names)
                    record(name);
            });
        },
        out.Saa());
    // The description is the first file of this set, so if it fails nothing else has been written
    // and there is nothing to report.
    if (!saa)
        return KxOutcome(false);
    if (saaOnly)
        return result;
    bool ok = true;
    if (!unlayered.empty())
        ok = WriteEntities(io, model, unlayered, out.Part(u"no_set"), result, set) && ok;
    const std::vector<KxrPTR<Kxlayer>> layers = model.GetLayers();
    for (size_t i = 0; i < layers.size(); ++i) {
        // An entity listed by two layers goes into both files. An empty layer is written too, as
        // the description already names its file.
        std::vector<KxdbTOPent*> members(layers[i]->Members().begin(), layers[i]->Members().end());
        ok = WriteEntities(io, model, members, out.Part(names[i]), result, set) && ok;
    }
    set.Report(io.messages);
    if (!ok)
        result.Worsen(KxioSTATUS::Failed);
    return result;
}

// The order of the tests decides: the extension first, then layers, then the assembly switches.
// The layer form applies only to a model without top-level occurrences; one that has them falls
// through to the next test. The summary flag reaches the single-file form alone.
KxioRESULT KxAcisWriteModel(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool summary)
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    // An assembly file holds the assembly structure whatever the switches say.
    if (KxAcisAssemblyPathP(path))
        return KxAcisWriteAssembly(io, model, path);
    if (t.LayeredFilesOut && TopInstances(model).empty())
        return KxAcisWriteFilesBatch(io, model, path, t.AcisSaaOnly != 0);
    if (t.AcisAssemblyOut || t.AcisSaaOnly)
        return KxAcisWriteFiles(io, model, path, t.AcisSaaOnly != 0);
    return KxAcisWriteFile(io, model, nullptr, path, summary, KxAcisExportOptions());
}
