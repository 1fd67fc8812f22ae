/*
 * Reads an assembly list into a tree of occurrences and shared definitions. KxListCollectPartFiles
 * is a silent pass that gathers file sizes; KxListReadAssembly does the real read, with the unit
 * first and then one BuildInstance call for each top-level record. BuildInstance and BuildGroup
 * call each other down the tree and take records from the same line reader, so the order of the
 * calls must follow the order of the records in the list. The draw path and the depth counter go
 * along with the recursion, and defs lets later occurrences reuse a definition. A bad record
 * unwinds everything through KxlistIOthrow, while a part file that fails is noted in lost and the
 * read goes on.
 */
#include "import/KxlistFILE.h"

#include "platform/KxfileTHROW.h"
#include "import/KxlistLN.h"
#include "app/KxpendingNAMES.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxstr.h"
#include "model/Kxcolor.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "platform/KxrefFILES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace
{

constexpr int kStrFormatError = 62552;    // "ファイル・フォーマット・エラー"
constexpr int kStrBadComponent = 62585;   // "サブアセンブリに不正なコンポーネント"
constexpr double kColorMatchTol = 0.0001; // colours within this share a colour-table entry
constexpr int32_t kLayerGrowStep = 200;

// A bad record: the read stops (the message is written where it was found).
struct KxlistIOthrow : KxfileTHROW {
};

// The base name and extension of a part name; both empty unless the two are there.
bool SplitPartName(std::u16string_view name, std::u16string& base, std::u16string& ext)
{
    // The last point counts: "Bolt.v2.prt" gives "Bolt.v2" and "prt", while ".prt" and "Bolt." are
    // turned down and leave base and ext untouched.
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size())
        return false;
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
    return true;
}

// The state of one open. It keeps references to the caller's list path, parts, part reader and
// pending names, so these must outlive it; ln and scale have to be set before the first
// BuildInstance.
class KxlistREAD
{
  public:
    KxlistREAD(const KxioCONTEXT& io, const KxlistPARTS& parts, KxdbMODEL& model,
               const std::u16string& listPath, const KxpartREADER& partReader, KxpendingNAMES& names)
        : io(io), parts(parts), model(model), listPath(listPath), partReader(partReader), names(names),
          reading(files, std::filesystem::path(KxPathToNative(listPath)))
    {
    }

    // The unit factor, or a negative value when the list has none.
    double ReadUnitScale(KxlistLN& ln);
    KxrPTR<KxdbINSTANCE> BuildInstance(KxlistRECORD& r, KxdrawPATH& path);
    KxdbINSTgroup* BuildGroup(KxlistRECORD& r, KxdrawPATH& path);

    // Not owned; the list's line reader, from which all records of the recursion are taken in
    // turn.
    KxlistLN* ln = nullptr;
    // Factor for the translation part of placements; 1 leaves them as they were read.
    double scale = 1;
    // What the part files left out: their check items, and each part file that could not be
    // read, which leaves the list cut short.
    KxioRESULT lost;

  private:
    void ReadRecordOrThrow(KxlistRECORD& r);
    void ReadSharedChildren(KxdbINSTgroup& g, KxdrawPATH& path);
    void ApplyColor(KxdbTOPent& e, const KxlistRECORD& r, const KxdrawPATH& path);
    void ColorGroupMembers(Kxcolor* c, const KxdrawPATH& path, KxdbINSTgroup& g);
    bool ReadPartFile(const std::u16string& partName, KxdbINSTgroup& g);
    // False (the refusal reported) unless the part file may be opened; file receives the real
    // path that is read.
    bool PartFileTakenP(const std::u16string& partName, const std::u16string& path, std::u16string& file);
    Kxcolor* ColorOf(const KxlistRECORD& r);
    // A name the name table already holds is given later (pending names).
    template <class T> KxrPTR<T> Named(const std::u16string& wanted, auto make)
    {
        return KxMakeNamed<T>(model.NameTable(), names, wanted, make);
    }

    KxioCONTEXT io;
    const KxlistPARTS& parts;
    KxdbMODEL& model;
    const std::u16string& listPath;
    const KxpartREADER& partReader;
    // The references held here keep the groups alive while BuildGroup hands them out as plain
    // pointers.
    KxpendingNAMES& names;
    // Definitions by sub-assembly name, for one open.
    std::unordered_map<std::u16string, KxrPTR<KxdbINSTgroup>> defs;
    // Number of occurrences open above the current record, counted by BuildInstance and
    // ReadSharedChildren together.
    int32_t depth = 0;
    // Which part files may be opened: the list is the file being read.
    KxrefFILES files;
    // Built from files, so it must stay declared after it: members are constructed in the order of
    // declaration.
    KxrefREADING reading;
};

// Must run before the first record, because the unit is the first number of the list. The answer
// is never negative for a list that has a unit, as long as the model's own factor is not.
double KxlistREAD::ReadUnitScale(KxlistLN& lr)
{
    double mm = 0;
    if (!lr.ReadUnit(mm)) {
        lr.Error(KxLoadString(kStrFormatError));
        return -1;
    }
    return KxListSetModelUnit(model, mm);
}

void KxlistREAD::ReadRecordOrThrow(KxlistRECORD& r)
{
    if (!ln->ReadRecord(r)) {
        // ReadRecord is silent when the input simply ends, so the message is written here; for a
        // bad value it has already reported the error. Inside a sub-assembly an end of input is an
        // error, since a record marked as last is still due.
        if (ln->EndOfInputP())
            ln->Error(KxLoadString(kStrFormatError));
        throw KxlistIOthrow{};
    }
}

Kxcolor* KxlistREAD::ColorOf(const KxlistRECORD& r)
{
    if (!r.color)
        return nullptr;
    const auto& c = *r.color;
    // One NaN or infinite component discards the whole colour, and the callers then leave the
    // entity's colour as it is. Finite values are clamped, so {1.2, 0.5, -0.1} becomes {1, 0.5,
    // 0}.
    for (double x : c)
        if (!std::isfinite(x))
            return nullptr;
    return KxGetColorTable().FindOrAdd(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0),
                                       std::clamp(c[2], 0.0, 1.0), kColorMatchTol, 1.0);
}

void KxlistREAD::ApplyColor(KxdbTOPent& e, const KxlistRECORD& r, const KxdrawPATH& path)
{
    Kxcolor* c = ColorOf(r);
    if (!c)
        return;
    // The path holds the occurrences above e. With a path the colour counts for e under those
    // occurrences, which matters as the definition may be shared; a top-level occurrence has an
    // empty path and takes the colour itself.
    if (path.Count() > 0)
        e.SetPathColor(&path, c);
    else
        e.SetColor(c);
}

void KxlistREAD::ColorGroupMembers(Kxcolor* c, const KxdrawPATH& path, KxdbINSTgroup& g)
{
    if (!c)
        return;
    for (const KxrPTR<KxdbTOPent>& m : g.Members()) {
        // Nested occurrences are left out: their colours come from their own child records.
        if (dynamic_cast<KxdbINSTANCE*>(m.get()))
            continue;
        if (path.Count() > 0)
            m->SetPathColor(&path, c);
        else
            m->SetColor(c);
    }
}

// Reads one part file into g. The name is judged first, then the file it leads to, and only then
// is the part reader called. The answer is false when nothing was added because the file was
// refused or gave no model; the reason is then in lost.
bool KxlistREAD::ReadPartFile(const std::u16string& partName, KxdbINSTgroup& g)
{
    std::u16string base, ext;
    if (!SplitPartName(partName, base, ext) || !KxListPartNameSafeP(partName)) {
        io.messages.PutErrorTag()
            .PutText(u"The part file \"")
            .PutText(partName)
            .PutText(u"\" lies outside the folder of the assembly file; it is not read")
            .EndLine();
        lost.Check(partName, u"outside the folder of the assembly file: not read");
        lost.Worsen(KxioSTATUS::CutShort);
        return false;
    }
    KxreadRESULT read;
    const std::u16string path = KxListPartPath(listPath, partName);
    // The file read is the one the rule judged: the real path, in the real folder of the list.
    std::u16string file;
    if (!PartFileTakenP(partName, path, file))
        return false;
    // Stands as the answer when no part reader was given, so the part is then recorded as not
    // read.
    KxioRESULT part = KxOutcome(false);
    if (partReader)
        part = partReader(io, model, file, u"." + ext, read, names);
    const bool ok = KxReadGaveModelP(part);
    // The part's name is put in front of each place, so an item from a nested file can still be
    // traced in the check list of the whole assembly.
    for (KxioCHECK& c : part.checks)
        lost.Check(partName + u": " + c.where, std::move(c.what), c.kind);
    // A part that was cut short still counts as ok: its entities are kept below, but the assembly
    // as a whole becomes cut short.
    if (!ok || part.status == KxioSTATUS::CutShort) {
        lost.Check(partName, ok ? u"cut short" : u"not read");
        lost.Worsen(KxioSTATUS::CutShort);
    }
    for (const KxrPTR<KxdbTOPent>& e : read.newEnts) {
        if (!e)
            continue;
        // The entity joins the group before the model releases it, so the group already holds its
        // reference. Entities of a part that failed are released without being added.
        if (ok)
            g.AddEnt(e.get());
        model.ReleaseEnt(e.get());
    }
    return ok;
}

bool KxlistREAD::PartFileTakenP(const std::u16string& partName, const std::u16string& path,
                                std::u16string& taken)
{
    namespace fs = std::filesystem;
    fs::path file;
    // Passes the bare file name, such as "car_Bolt.prt", and lets Check find it next to the list;
    // file comes back as the real path.
    const KxrefCASE c = files.Check(fs::path(KxPathToNative(listPath)),
                                    fs::path(KxPathToNative(path)).filename().string(), file);
    if (c == KxrefCASE::Taken) {
        taken = KxNativeToU16(file.string());
        return true;
    }
    std::u16string text = u"part file " + partName;
    if (!file.empty())
        text += u" (" + KxNativeToU16(file.string()) + u")";
    text += u": ";
    text += KxRefCaseText(c);
    lost.Check(partName, std::u16string(KxRefCaseText(c)) + u": not read");
    // The check item above is recorded in both cases. A case that is no loss gives a warning and
    // leaves the status alone; a loss gives an error and makes the list cut short.
    if (!KxRefLossP(c)) {
        io.messages.PutWarningTag().PutText(text).EndLine();
        return false;
    }
    io.messages.PutErrorTag().PutText(text).EndLine();
    lost.Worsen(KxioSTATUS::CutShort);
    return false;
}

// Makes the occurrence for one record and then its definition, which may consume many more records
// from the list.
KxrPTR<KxdbINSTANCE> KxlistREAD::BuildInstance(KxlistRECORD& r, KxdrawPATH& path)
{
    // Tested before anything is made. A top-level record has depth 0, so depths 0 to 63 pass and a
    // record at depth 64 ends the read.
    if (depth >= kListMaxDepth) {
        ln->Error(u"The assembly nests too deep");
        throw KxlistIOthrow{};
    }
    KxrPTR<KxdbINSTANCE> inst = Named<KxdbINSTANCE>(
        r.instanceName, [&](const char16_t* name) { return new KxdbINSTANCE(&model, name); });
    if (r.placement) {
        // A placement with a NaN or infinite element is dropped whole, and the occurrence stays
        // without a transform.
        bool finite = true;
        for (double x : r.placement->m)
            finite = finite && std::isfinite(x);
        if (finite) {
            // Elements 12 to 14 are the translation and carry a length; the other elements have no
            // unit. With a scale of 25.4 the position {1, 2, 3} becomes {25.4, 50.8, 76.2}.
            if (scale != 1)
                for (int i = 12; i < 15; ++i)
                    r.placement->m[i] *= scale;
            inst->SetXform(std::move(r.placement));
        }
    }
    // Comes before the push: the colour of an occurrence is keyed on the path above it, without
    // itself.
    ApplyColor(*inst, r, path);
    for (auto it = r.layers.rbegin(); it != r.layers.rend(); ++it)
        if (Kxlayer* layer = model.GetLayer(it->c_str(), kLayerGrowStep))
            layer->AddMember(inst.get());
    // The members coloured in BuildGroup need this occurrence on the path. A KxlistIOthrow skips
    // the two steps back, which does no harm because it ends the read and neither path nor depth
    // is used again.
    path.Push(inst.get());
    ++depth;
    KxdbINSTgroup* g = BuildGroup(r, path);
    --depth;
    path.PopLast();
    if (g)
        inst->SetGroup(g);
    return inst;
}

// Finds or makes the definition a record names. Part records (type 1 or 3) have no child records;
// for other types the children follow in the list and are consumed here, even when the name also
// led to a part file.
KxdbINSTgroup* KxlistREAD::BuildGroup(KxlistRECORD& r, KxdrawPATH& path)
{
    std::u16string base, ext;
    const bool named = SplitPartName(r.subName, base, ext);
    const bool partFile = r.type == 1 || r.type == 3 || (named && KxListAcceptsPartExtensionP(parts, ext));
    // A definition met before in this open is shared.
    if (const auto it = defs.find(r.subName); it != defs.end()) {
        KxdbINSTgroup* g = it->second.get();
        // A shared part needs just its colour for this path. A shared sub-assembly repeats its
        // child records in the list, and they must be read even though the members exist, or the
        // next record would be taken for the wrong level.
        if (r.type == 1 || r.type == 3)
            ColorGroupMembers(ColorOf(r), path, *g);
        else
            ReadSharedChildren(*g, path);
        return g;
    }
    // A part's group is named without the extension, "Bolt" for "Bolt.prt". ReadRecord has refused
    // part records without a base name and extension, so base is not empty here.
    KxrPTR<KxdbINSTgroup> g = Named<KxdbINSTgroup>(partFile ? base : r.subName, [&](const char16_t* name) {
        return new KxdbINSTgroup(model.NameTable(), name);
    });
    // Entered before the part file or the children are read, so the group is already held while
    // they are filled in.
    defs[r.subName] = g;
    if (partFile) {
        // The answer is not needed: a part that failed leaves its definition empty, the loss is in
        // lost, and the following records are still read.
        ReadPartFile(r.subName, *g);
        ColorGroupMembers(ColorOf(r), path, *g);
        if (r.type == 1 || r.type == 3)
            return g.get();
    }
    // Reads at least one child and stops after the one marked as last.
    for (;;) {
        KxlistRECORD child;
        ReadRecordOrThrow(child);
        KxrPTR<KxdbINSTANCE> inst = BuildInstance(child, path);
        g->AddEnt(inst.get());
        model.ReleaseEnt(inst.get());
        if (child.last)
            break;
    }
    return g.get();
}

// Walks the records of a repeated sub-assembly alongside its existing members and takes over their
// colours for this path; names, layers and placements in these records are not used.
void KxlistREAD::ReadSharedChildren(KxdbINSTgroup& g, KxdrawPATH& path)
{
    if (depth >= kListMaxDepth) {
        ln->Error(u"The assembly nests too deep");
        throw KxlistIOthrow{};
    }
    // The members as they are now: the records name them in member order.
    const std::vector<KxrPTR<KxdbTOPent>> members = g.Members();
    size_t next = 0;
    for (;;) {
        KxlistRECORD r;
        ReadRecordOrThrow(r);
        auto* inst = next < members.size() ? dynamic_cast<KxdbINSTANCE*>(members[next].get()) : nullptr;
        // With the members {body, A, B}, the first record passes over the body and matches A, the
        // second matches B.
        while (!inst && next < members.size()) {
            ++next; // parts of the definition have no records
            inst = next < members.size() ? dynamic_cast<KxdbINSTANCE*>(members[next].get()) : nullptr;
        }
        // More records than occurrences: the repeated sub-assembly does not agree with its first
        // description.
        if (!inst) {
            ln->Error(KxLoadString(kStrBadComponent));
            throw KxlistIOthrow{};
        }
        ++next;
        ApplyColor(*inst, r, path);
        if (inst->Group() && !inst->Group()->NoSubAssemblyP() && r.type != 1) {
            // The path must name this occurrence while its children are coloured, as in
            // BuildInstance.
            path.Push(inst);
            ++depth;
            ReadSharedChildren(*inst->Group(), path);
            --depth;
            path.PopLast();
        }
        if (r.last)
            return;
    }
}

} // namespace

double KxListSetModelUnit(KxdbMODEL& model, double mm)
{
    if (mm < 0)
        return 1;
    mm = std::abs(mm);
    // Catches zero before the factor is used; a unit of 0 is read as 1 millimetre.
    if (mm < 1e-10)
        mm = 1;
    const KxlenUNIT millimetre(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    KxlenUNIT unit = KxUnitFromFactor(millimetre, mm);
    double extra = 1;
    // When the size matches no known unit, the model gets millimetres and the size moves into the
    // factor: a unit of 7 mm then makes a length of 2 count as 14, before the model's own factor.
    if (!unit.DeterminedP()) {
        unit = millimetre;
        extra = mm;
    }
    return model.SetUnit(unit) * extra;
}

bool KxListAcceptsPartExtensionP(const KxlistPARTS& parts, std::u16string_view ext)
{
    // Only the asked extension is lowered, so the entries in parts.extensions must already be in
    // lower case.
    const std::u16string e = KxWstrAsciiLower(ext);
    return std::find(parts.extensions.begin(), parts.extensions.end(), e) != parts.extensions.end();
}

std::u16string KxListPartPath(const std::u16string& listPath, std::u16string_view partName)
{
    const KxsplitPATH s = KxSplitPath(listPath);
    std::u16string p = s.folder.value_or(u"");
    p += s.name.value_or(u"");
    p += u'_';
    p += partName;
    return p;
}

bool KxListCollectPartFiles(const KxlistPARTS& parts, const std::u16string& listPath,
                            std::vector<int64_t>& sizes)
{
    if (KxOpenedFileCase(KxPathToNative(listPath)) != KxrefCASE::Taken)
        return false;
    std::ifstream in(KxPathToNative(listPath), std::ios::binary);
    if (!in)
        return false;
    KxlistLN ln(&in, nullptr);
    ln.SetLimits(0, 0); // the first pass reports nothing
    double unit = 0;
    if (!ln.ReadUnit(unit))
        return false;
    std::unordered_set<std::u16string> seen;
    for (;;) {
        KxlistRECORD r;
        const bool ok = ln.ReadRecord(r);
        // The end of the input is the normal way out; a record that cannot be parsed gives false,
        // with the sizes found so far left in the vector.
        if (!ok)
            return ln.EndOfInputP();
        std::u16string base, ext;
        const bool named = SplitPartName(r.subName, base, ext);
        if ((r.type == 0 || r.type == 2) && !(named && KxListAcceptsPartExtensionP(parts, ext)))
            continue;
        // Passed over silently here; ReadPartFile reports the name in the real read.
        if (!KxListPartNameSafeP(r.subName))
            continue;
        const std::u16string path = KxListPartPath(listPath, r.subName);
        // A part placed many times counts once, as its definition is also read once. An empty file
        // counts as 1, like a missing one.
        if (seen.insert(path).second) {
            const int64_t n = KxGetFileSize(path);
            sizes.push_back(n > 0 ? n : 1);
        }
    }
}

KxioRESULT KxListReadAssembly(const KxioCONTEXT& io, const KxlistPARTS& parts, KxdbMODEL& model,
                              const std::u16string& listPath, const KxpartREADER& partReader,
                              KxreadRESULT& result, KxpendingNAMES& names)
{
    KxmsgSTREAM& ms = io.messages;
    // The list meets the rule of the files it names: a regular file of bounded size.
    if (const KxrefCASE c = KxOpenedFileCase(KxPathToNative(listPath));
        c != KxrefCASE::Taken && c != KxrefCASE::Missing) {
        ms.PutErrorTag()
            .PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), listPath))
            .PutText(u" (")
            .PutText(KxRefCaseText(c))
            .PutText(u")")
            .EndLine();
        return KxReadOutcome(false, result.io);
    }
    std::ifstream in(KxPathToNative(listPath), std::ios::binary);
    if (!in) {
        ms.PutErrorTag().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), listPath)).EndLine();
        return KxReadOutcome(false, result.io);
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(listPath).EndLine();
    KxlistLN ln(&in, nullptr);
    KxlistREAD reader(io, parts, model, listPath, partReader, names);
    reader.ln = &ln;
    const double s = reader.ReadUnitScale(ln);
    if (s < 0)
        return KxReadOutcome(false, result.io);
    // A factor from 0.99 to 1.1, or one that is not finite, is taken as 1; 25.4 is kept as it is.
    reader.scale = (s < 0.99 || s > 1.1) && std::isfinite(s) ? s : 1.0;

    // Marks where this read's entities begin; the clean-up after a bad record does not go below
    // it.
    const int32_t tableStart = model.TableCount();
    std::vector<KxrPTR<KxdbTOPent>> made;
    try {
        for (;;) {
            KxlistRECORD r;
            if (!ln.ReadRecord(r)) {
                // Between top-level records the end of the input closes the list normally, unlike
                // in ReadRecordOrThrow.
                if (ln.EndOfInputP())
                    break;
                throw KxlistIOthrow{};
            }
            // ReadRecord has already moved past the End line, so the input may be at its end with
            // a full record in hand. The mark does not stop the loop while input is left, so
            // several top-level trees can follow one another.
            if (ln.EndOfInputP() && !r.last)
                break; // the last top-level record is marked
            KxdrawPATH path;
            path.SetGrowStep(20);
            KxrPTR<KxdbINSTANCE> inst = reader.BuildInstance(r, path);
            // An occurrence for which PruneEmpty answers true is not handed on to the caller.
            if (inst && !inst->PruneEmpty())
                made.push_back(inst);
        }
        ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    } catch (const KxlistIOthrow&) {
        // What the failing record made goes; the trees read before it stay.
        std::unordered_set<const KxdbTOPent*> keep;
        for (const auto& e : made)
            keep.insert(e.get());
        // Runs from the top down, so a deletion cannot shift an entry that is still to be visited.
        for (int32_t i = model.TableCount() - 1; i >= tableStart; --i)
            if (KxdbTOPent* e = model.EntAt(i); e && !keep.count(e))
                model.DeleteEnt(e);
    }
    for (auto& e : made)
        result.newEnts.push_back(std::move(e));
    // Reached after a bad record too, so losses from part files are passed on in both cases.
    result.io.Worsen(reader.lost.status);
    for (KxioCHECK& c : reader.lost.checks)
        result.io.checks.push_back(std::move(c));
    return KxReadOutcome(true, result.io);
}

KxlistREADER KxListReader(KxlistPARTS parts)
{
    KxlistREADER r;
    // Both callables hold their own copy of parts, so the reader stays usable after the argument
    // is gone.
    r.collectPartFiles = [parts](const std::u16string& path, std::vector<int64_t>& sizes) {
        return KxListCollectPartFiles(parts, path, sizes);
    };
    r.readAssembly = [parts](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                             const KxpartREADER& partReader, KxreadRESULT& result, KxpendingNAMES& names) {
        return KxListReadAssembly(io, parts, model, path, partReader, result, names);
    };
    return r;
}
