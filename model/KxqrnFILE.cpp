#include "model/KxqrnFILE.h"
#include "model/KxdbPOLYGON.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxnameLINK.h"
#include "model/KxqrnRECORD.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <istream>
#include <numbers>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

constexpr int kStrNewerFile =
    62523; // "ファイルの読込みに失敗しました。%1は、新しいバージョン（バージョン%2）です。"
constexpr int32_t kMaxTagLength = 19;
// Elements of a name-table bucket: no bucket of a table this program writes comes near as many.
// The numbers of one element are not bounded so: a base whose numbers below 49999 are taken goes
// on past it (a mesh made into faces names every edge use), and each needs its type code.
constexpr int32_t kMaxBucketElements = 49999;
// Bytes a block takes at least: a layer (attributes, array header, name), a dimension group,
// a stored view (without and with the two camera values).
constexpr size_t kLayerBlockBytes = 4 + 13 + 4;
constexpr size_t kDimGroupBlockBytes = 4 + 13;
constexpr size_t kViewBlockBytes = 4 + 13 + 128 + 8 + 4;

// Type-name tables of older files: the current names of codes 0-13 (0-14 from version 110 on),
// an empty entry, then the current names from "Group" on.
std::vector<const char16_t*> OldTypeNames(int32_t lastSame)
{
    const auto current = KxDefaultTypeNames();
    std::vector<const char16_t*> names(current.begin(), current.begin() + lastSame + 1);
    names.push_back(u"");
    // "Group" ... "Vertex", "NoType" and the model-tree labels, without "Facet".
    names.insert(names.end(), current.begin() + KxdbTypeGroup, current.begin() + KxdbTypeNameCount - 1);
    return names;
}

// The marker of the dimension slot: the factory makes a dimension of the record's subtype.
KxrPTR<KxdbENTITY> DimensionMaker()
{
    return nullptr;
}

template <class T, auto... args> KxrPTR<KxdbENTITY> New()
{
    return KxMakeRef<T>(args...);
}

KxqrnMAKERfn& MakerSlot(int32_t code)
{
    static std::array<KxqrnMAKERfn, KxdbTypeNoType> makers = [] {
        std::array<KxqrnMAKERfn, KxdbTypeNoType> m{};
        m[KxdbTypeCurve] = &New<KxdbTOPbsplCRV, nullptr, nullptr>;
        m[KxdbTypeSurface] = &New<KxdbTOPbsplSRF, nullptr, nullptr>;
        m[KxdbTypePoint] = &New<KxdbTOPpt, 0, 0, 0, nullptr>;
        m[KxdbTypeDimension] = DimensionMaker;
        m[KxdbTypeNoteSym] = &New<KxdbLABELandSYMBOL>;
        m[KxdbTypeMarkup] = &New<KxdbMARKUP>;
        m[KxdbTypeWitnessLine] = &New<KxdbWITNESSctrline>;
        m[KxdbTypeLeader] = &New<KxdbLINEARleader>;
        m[KxdbTypeSection] = &New<KxdbEXPLICITsection>;
        m[KxdbTypeDrawing] = &New<KxdbDRAWING>;
        m[KxdbTypeBody] = &New<KxdbBODY>;
        m[KxdbTypeInstance] = &New<KxdbINSTANCE, nullptr, nullptr>;
        m[KxdbTypeComposite] = &New<KxdbCOMPOSITE, nullptr>;
        m[KxdbTypeLcs] = &New<KxdbLCS>;
        m[KxdbTypeGroup] = &New<KxdbGROUP>;
        m[KxdbTypeInstGroup] = &New<KxdbINSTgroup, nullptr, nullptr>;
        m[KxdbTypeBsplCrv] = &New<KxdbBSPLcrv, nullptr, nullptr>;
        m[KxdbTypeBsplSrf] = &New<KxdbBSPLsrf, nullptr, nullptr>;
        m[KxdbTypeShell] = &New<KxdbSHELL>;
        m[KxdbTypeFace] = &New<KxdbFACE>;
        m[KxdbTypePolygon] = &New<KxdbPOLYGON>;
        m[KxdbTypeEdge] = &New<KxdbEDGE>;
        m[KxdbTypeEdgeUse] = &New<KxdbEDGEuse>;
        m[KxdbTypeLoop] = &New<KxdbLOOP>;
        m[KxdbTypeVertex] = &New<KxdbVERTEX>;
        return m;
    }();
    static KxqrnMAKERfn none = nullptr;
    if (code < 0 || code >= KxdbTypeNoType)
        return none = nullptr;
    return makers[static_cast<size_t>(code)];
}

std::u16string Widen(std::string_view s)
{
    return std::u16string(s.begin(), s.end());
}

std::u16string Decimal(int64_t n)
{
    return Widen(std::to_string(n));
}

// Writing ---------------------------------------------------------------------------------

bool WriteF32(KxbinWRITER& out, float f)
{
    return out.WriteBytes(&f, sizeof f);
}

bool WriteBlockText(KxqrnWRITEctx& ctx, const std::u16string& text)
{
    return KxQrnWriteText(ctx, text);
}

bool WriteNameTable(const KxnameTABLE& table, KxqrnWRITEctx& ctx, std::u16string& problem)
{
    KxbinWRITER& out = ctx.out;
    bool ok = true;
    // Element headers and the type codes of their entities, bucket by bucket.
    for (int b = 0; b < kKxNameBuckets; ++b) {
        const auto& ring = table.Bucket(b);
        out.WriteI32(ring.Length());
        const KxdbTXTelmt* head = ring.Head();
        for (const KxdbTXTelmt* e = head; e; e = (e->next == head ? nullptr : e->next)) {
            ok = KxQrnWriteText(ctx, e->base) && ok;
            out.WriteI32(e->PermanentP() ? e->position : -1);
            ok = KxQrnWriteTypeCode(ctx, e->single) && ok;
            // The numbers' array is stored by its count: its capacity and grow step tell only
            // how it grew (the entities renamed or deleted on the way), which no reader can
            // rebuild, so the file would change from one generation to the next.
            const int32_t n = e->numbered.Count();
            KxWriteArrayHeader(out, KxaryHEADER{n, n, e->FirstGrowStep(), 0});
            for (int32_t i = 0; i < n; ++i)
                ok = KxQrnWriteTypeCode(ctx, e->numbered[i]) && ok;
        }
    }
    // The records, in the same order.
    for (int b = 0; b < kKxNameBuckets && ok; ++b) {
        const KxdbTXTelmt* head = table.Bucket(b).Head();
        for (const KxdbTXTelmt* e = head; e && ok; e = (e->next == head ? nullptr : e->next)) {
            if (e->single)
                ok = e->single->WriteQrn(ctx) && ok;
            e->numbered.ForEach([&](int32_t, KxdbENTITY* ent) { ok = ok && ent->WriteQrn(ctx); });
        }
    }
    if (!ok && problem.empty() && out.OkP())
        problem = ctx.unnamed.empty()
                      ? u"An entity of the model could not be written"
                      : ctx.unnamed.front()->Label() + u" is referred to but has no name in the model";
    // The reader keeps the state word with bit 80 (hex) set: written with it, the file that a
    // model read from a file gives is the file that model was read from.
    out.WriteI32(table.Counter() | 0x80);
    return ok && out.OkP();
}

template <class ITEMS>
bool WriteMembers(const ITEMS& items, int32_t capacity, int32_t growStep, KxqrnWRITEctx& ctx)
{
    std::vector<KxdbENTITY*> plain;
    for (auto* e : items)
        plain.push_back(e);
    return KxQrnWriteRefArray(std::span<KxdbENTITY* const>(plain), capacity, growStep, ctx);
}

bool WriteLayer(const Kxlayer& layer, KxqrnWRITEctx& ctx)
{
    bool ok = KxQrnWriteAttributes(layer.Attributes(), ctx);
    // Top-level entities, then faces.
    std::vector<KxdbENTITY*> members(layer.Members().begin(), layer.Members().end());
    members.insert(members.end(), layer.FaceMembers().begin(), layer.FaceMembers().end());
    const auto n = static_cast<int32_t>(members.size());
    ok = WriteMembers(members, n, layer.GrowStep(), ctx) && ok;
    return WriteBlockText(ctx, layer.Name()) && ok;
}

bool WriteView(const Kxview& view, KxqrnWRITEctx& ctx)
{
    bool ok = KxQrnWriteAttributes(view.Attributes(), ctx);
    const auto& m = view.Members();
    ok = WriteMembers(m.Items(), m.Capacity(), m.GrowStep(), ctx) && ok;
    ok = view.Matrix().WriteBinary(ctx.out) && ok;
    ctx.out.WriteF64(view.ScaleValue());
    ok = WriteBlockText(ctx, view.GetName()) && ok;
    ctx.out.WriteF64(view.HalfHeight());
    ctx.out.WriteF64(view.Depth());
    return ok && ctx.out.OkP();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entity factory

void KxQrnSetEntityMaker(int32_t code, KxqrnMAKERfn maker)
{
    if (code > 0 && code < KxdbTypeNoType)
        MakerSlot(code) = maker;
}

KxrPTR<KxdbENTITY> KxQrnCreateEntity(KxqrnREADctx& ctx, int32_t& unbuilt)
{
    unbuilt = 0;
    int32_t code = 0, subtype = -1;
    if (!KxQrnReadTypeCode(ctx, code, subtype))
        return nullptr;
    if (code <= 0 || code == KxdbTypeUnused16 || code >= KxdbTypeNoType)
        return nullptr;
    if (code == KxdbTypeDimension && (subtype < 0 || subtype > 5))
        return nullptr;
    // Dimensions are made by their subtype.
    if (code == KxdbTypeDimension && MakerSlot(code) == DimensionMaker)
        return KxNewDimension(subtype);
    const KxqrnMAKERfn maker = MakerSlot(code);
    if (!maker) {
        unbuilt = code;
        return nullptr;
    }
    return maker();
}

std::span<const char16_t* const> KxQrnTypeNames(int32_t version)
{
    static const std::vector<const char16_t*> names100 = OldTypeNames(KxdbTypeComposite);
    static const std::vector<const char16_t*> names110 = OldTypeNames(KxdbTypeLcs);
    if (version <= 100)
        return names100;
    if (version == 110)
        return names110;
    return KxDefaultTypeNames();
}

// ---------------------------------------------------------------------------------------------
// Writing

KxqrnSETTINGS KxQrnCurrentSettings(const KxModelHolder& holder, int32_t dimDecimals)
{
    KxqrnSETTINGS s;
    s.surfaceQuality = holder.surfaceQuality;
    s.thirdQuality = holder.thirdQuality;
    s.curveQuality = holder.curveQuality;
    const Kxtolerances& tol = KxGetTolerances();
    s.compAccuracy = tol.CompAcc();
    s.angleTolerance = tol.AngleTolerance;
    // The reader takes 0-16 (older files); the texts never show more than 15.
    s.dimDecimals = std::clamp(dimDecimals, 0, 15);
    return s;
}

namespace
{

bool WriteModelSection(const KxdbMODEL& model, KxqrnWRITEctx& ctx, std::u16string& problem)
{
    KxbinWRITER& out = ctx.out;
    out.WriteI32(model.LayerCount());
    out.WriteI32(static_cast<int32_t>(model.GetDimGroups().size()));
    out.WriteI32(model.ViewCount());
    out.WriteI32(model.UserViewCount());
    const Kxwstr& name = model.Name();
    bool ok = KxQrnWriteText(ctx, name.Data() ? std::u16string_view(name.Data()) : std::u16string_view());
    ok = model.Unit().Write(out) && ok;
    if (ok && !WriteNameTable(*model.NameTable(), ctx, problem))
        ok = false;
    ok = ok && KxQrnWriteRefList(model.GetGroups(), ctx);
    ok = ok && KxQrnWriteRefList(model.GetDrawings(), ctx);
    ok = ok && KxQrnWriteRefList(model.GetLcsList(), ctx);
    for (const auto& l : model.GetLayers())
        ok = ok && WriteLayer(*l, ctx);
    for (const auto& g : model.GetDimGroups())
        ok = ok && g->WriteQrn(ctx);
    for (const auto& v : model.GetViews())
        ok = ok && WriteView(*v, ctx);
    for (const auto& v : model.GetUserViews())
        ok = ok && WriteView(*v, ctx);
    if (ok) {
        const auto& t = model.Table();
        ok = WriteMembers(t.Items(), t.Capacity(), t.GrowStep(), ctx);
    }
    KxdbLCS* active = KxActiveLcs();
    const auto& lcs = model.GetLcsList();
    if (active && std::none_of(lcs.begin(), lcs.end(), [&](const auto& p) { return p.get() == active; }))
        active = nullptr; // the active system of another model
    out.WriteU8(active ? 1 : 0);
    if (active)
        ok = ok && KxQrnWriteEntRef(active, ctx);
    if (!ok && problem.empty() && !ctx.unnamed.empty())
        problem = ctx.unnamed.front()->Label() + u" is referred to but has no name in the model";
    return ok && out.OkP();
}

// Gives every entity that a write met without a name in the model's table a name there (the
// default name of its type, or the name it has in another table where that is free); the
// number of entities named.
size_t NameUnnamed(KxdbMODEL& model, const std::vector<const KxdbENTITY*>& unnamed)
{
    KxnameTABLE* table = model.NameTable();
    size_t named = 0;
    for (const KxdbENTITY* c : unnamed) {
        // The writer's list is of the model's own entities, which the write may not change; the
        // names are the model's to give.
        auto* e = const_cast<KxdbENTITY*>(c);
        if (e->NameRef() && e->NameTable() == table)
            continue; // named already (an entity is listed once per reference)
        const std::u16string wish = e->NameRef() ? std::u16string(e->FullName()) : std::u16string();
        e->SetName(table, wish.empty() ? nullptr : wish.c_str());
        if (e->NameRef() && e->NameTable() == table)
            ++named;
    }
    return named;
}

} // namespace

bool KxQrnWriteModel(const KxdbMODEL& model, KxqrnWRITEctx& ctx)
{
    std::u16string problem;
    const bool ok = WriteModelSection(model, ctx, problem);
    if (!ok && !problem.empty())
        KxGetMsgStream().PutErrorTag().PutText(problem).EndLine();
    return ok;
}

bool KxQrnWriteFile(const KxModelHolder& holder, std::ostream& stream, std::u16string_view fileName,
                    int32_t dimDecimals)
{
    (void)fileName;
    if (!holder.model)
        return false;
    KxdbMODEL& model = *holder.model;
    KxbinWRITER out(stream);
    const std::string tag = std::string(KxQrnProductWord) + "_v" + KxQrnVersionText;
    out.WriteU8(static_cast<uint8_t>(tag.size()));
    out.WriteBytes(tag.data(), tag.size());
    if (!out.Flush())
        return false;
    const KxqrnSETTINGS s = KxQrnCurrentSettings(holder, dimDecimals);
    WriteF32(out, s.surfaceQuality);
    WriteF32(out, s.thirdQuality);
    WriteF32(out, s.curveQuality);
    out.WriteF64(s.compAccuracy);
    out.WriteF64(s.angleTolerance);
    out.WriteI32(s.dimDecimals);
    // Every reference is written: an entity that a record refers to but that has no name in the
    // model (the name table is how the reader creates entities) is named, and the model section
    // is passed over again, until nothing is left unnamed. Those passes keep no bytes: only the
    // pass that is known to be complete is written, straight to the stream.
    std::u16string problem;
    bool ok = false;
    for (int pass = 0;; ++pass) {
        const bool last = pass > 0 && ok;
        KxbinWRITER counted;
        KxbinWRITER& body = last ? out : counted;
        // Colour references write each colour once and refer to it afterwards through this level.
        KxqrnWRITEctx ctx{body, &model};
        KxcnvtLEVELscope level(1024, ctx.links);
        problem.clear();
        ok = WriteModelSection(model, ctx, problem);
        if (last || (!ok && (ctx.unnamed.empty() || NameUnnamed(model, ctx.unnamed) == 0)))
            break;
    }
    if (!ok) {
        if (!problem.empty())
            KxGetMsgStream().PutErrorTag().PutText(problem).EndLine();
        return false;
    }
    return out.Flush();
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace
{

// What one read makes and learns on its way.
struct ReadRun {
    KxqrnREADctx& ctx;
    KxdbMODEL& model;
    std::u16string problem;
    std::vector<KxrPTR<KxdbENTITY>> created; // file order of the name-table section

    bool Damaged(std::u16string what)
    {
        if (problem.empty())
            problem = std::move(what);
        ctx.in.Fail();
        return false;
    }
    bool Cut()
    {
        return Damaged(u"The file is damaged or cut short near byte " + Decimal(int64_t(ctx.in.Position())));
    }

    bool ReadCount(int32_t& n, size_t minBytes, int32_t limit = INT32_MAX)
    {
        if (!ctx.in.ReadI32(n))
            return Cut();
        if (n < 0 || n > limit || !ctx.in.CanHoldP(n, minBytes))
            return Damaged(u"A count of " + Decimal(n) + u" near byte " +
                           Decimal(int64_t(ctx.in.Position())) + u" does not fit the file");
        return true;
    }

    // One entity of the name-table section; null for an empty slot. False on an unbuilt class.
    bool Create(KxdbENTITY*& out)
    {
        int32_t unbuilt = 0;
        out = nullptr;
        KxrPTR<KxdbENTITY> made = KxQrnCreateEntity(ctx, unbuilt);
        if (ctx.in.FailedP())
            return Cut();
        if (unbuilt) {
            problem = u"The file holds entities of type " + Decimal(unbuilt) + u" (" + KxTypeName(unbuilt) +
                      u"), which this build cannot read; nothing of it was read";
            ctx.in.Fail();
            return false;
        }
        out = made.get();
        if (made)
            created.push_back(std::move(made));
        return true;
    }

    bool NameTable();
    bool Register(const std::u16string& base, uint32_t number, KxdbENTITY* e);
    bool Lists();
    bool Layer(Kxlayer& layer);
    bool View(Kxview& view);
    bool Table();
    bool ActiveLcs(KxdbLCS*& active);
    bool AssembliesSound();
    void BreakCycles();
    void DropOrphans();
};

// Entities that nothing but this read holds (a file may keep names of entities that were no
// longer part of the model) go now; the groups and views that list them without holding them
// forget them first. Releasing one may leave its parts held by nothing, so this runs until no
// more go.
void ReadRun::DropOrphans()
{
    for (bool again = true; again;) {
        again = false;
        for (auto& e : created) {
            if (!e || e->RefCount() > 1)
                continue;
            KxRemoveFromGroups(model, e.get());
            if (e->TypeCode() != KxdbTypeFace && e->TypeCode() <= KxdbTypePolygon) {
                const auto* top = static_cast<const KxdbTOPent*>(e.get());
                for (const auto& v : model.GetViews())
                    v->RemoveMember(top);
                for (const auto& v : model.GetUserViews())
                    v->RemoveMember(top);
            }
            e.reset();
            again = true;
        }
    }
}

bool ReadRun::Register(const std::u16string& base, uint32_t number, KxdbENTITY* e)
{
    KxnameTABLE& table = *model.NameTable();
    std::unique_ptr<KxnameREF> ref = number > kKxNoNameNumber ? table.AddPastNoNumber(base, number, e)
                                                              : table.AddNumbered(base, number, e);
    if (!ref)
        return Damaged(u"The name " + base + (number == kKxNoNameNumber ? u"" : Decimal(number)) +
                       u" is stored twice or cannot be a name");
    e->NameSlot() = std::move(ref);
    return true;
}

bool ReadRun::NameTable()
{
    KxbinREADER& in = ctx.in;
    KxnameTABLE& table = *model.NameTable();
    // Bytes an element takes at least: text length, kind word, type code, array header.
    constexpr size_t kElementBytes = 4 + 4 + 4 + 13;
    for (int b = 0; b < kKxNameBuckets; ++b) {
        auto& positions = ctx.positions[static_cast<size_t>(b)];
        positions.SetCount(0);
        int32_t n = 0;
        if (!ReadCount(n, kElementBytes, kMaxBucketElements))
            return false;
        for (int32_t k = 0; k < n; ++k) {
            std::u16string text;
            int32_t kind = 0;
            if (!KxQrnReadText(ctx, text, KxQrnNameTextMax) || !in.ReadI32(kind))
                return Cut();
            if (KxNameHash(text) != b)
                return Damaged(u"The name " + text + u" is stored in bucket " + Decimal(b) +
                               u", where it does not belong");
            KxdbENTITY* single = nullptr;
            if (!Create(single))
                return false;
            KxaryHEADER h;
            if (!KxReadArrayHeader(in, h, 4))
                return Cut();
            if (!in.CanHoldP(h.count, sizeof(int32_t)))
                return Damaged(u"The name " + text + u" holds " + Decimal(h.count) +
                               u" numbers, more than the rest of the file can hold");
            if (single && !Register(text, kKxNoNameNumber, single))
                return false;
            for (int32_t i = 0; i < h.count; ++i) {
                KxdbENTITY* e = nullptr;
                if (!Create(e))
                    return false;
                if (e && !Register(text, static_cast<uint32_t>(i), e))
                    return false;
            }
            // The element's place in this table's ring; an element that names nothing has none.
            KxdbTXTelmt* entry = nullptr;
            table.FindEntry(text, entry);
            const int pos = entry ? KxBucketPosition(table.Bucket(b), entry) : -1;
            positions.Append(static_cast<int16_t>(pos >= 0 && pos <= INT16_MAX ? pos : -1));
        }
    }
    for (const auto& e : created)
        if (!e->ReadQrn(ctx) || in.FailedP())
            return problem.empty() ? Damaged(u"The record of " + e->Label() + u" is damaged or cut short")
                                   : false;
    int32_t state = 0;
    if (!in.ReadI32(state))
        return Cut();
    table.SetCounter(state | 0x80);
    return true;
}

bool ReadRun::Lists()
{
    std::vector<KxdbENTITY*> items;
    if (!KxQrnReadRefList(items, ctx))
        return Cut();
    for (KxdbENTITY* e : items) {
        if (!e || e->TypeCode() != KxdbTypeGroup)
            return Damaged(u"The group list holds an entity that is no group");
        model.AddGroup(static_cast<KxdbTOPent*>(e));
    }
    items.clear();
    if (!KxQrnReadRefList(items, ctx))
        return Cut();
    for (KxdbENTITY* e : items) {
        if (!e || e->TypeCode() != KxdbTypeDrawing)
            return Damaged(u"The drawing-sheet list holds an entity that is no drawing sheet");
        model.AddDrawing(static_cast<KxdbTOPent*>(e));
    }
    items.clear();
    if (ctx.version > 109) {
        if (!KxQrnReadRefList(items, ctx))
            return Cut();
        for (KxdbENTITY* e : items) {
            if (!e || e->TypeCode() != KxdbTypeLcs)
                return Damaged(u"The coordinate-system list holds an entity that is no coordinate system");
            model.AddLcs(static_cast<KxdbTOPent*>(e));
        }
    }
    return true;
}

// Members of layers and views are top-level entities of the table's kinds.
bool MemberKindP(const KxdbENTITY* e)
{
    const int32_t c = e->TypeCode();
    return c >= KxdbTypeCurve && c <= KxdbTypePolygon;
}

bool ReadRun::Layer(Kxlayer& layer)
{
    if (!KxQrnReadAttributes(layer.Attributes(), ctx))
        return Cut();
    KxbasicARRAY<KxdbENTITY*> members;
    if (!KxQrnReadRefArrayUncounted(members, ctx))
        return Cut();
    for (KxdbENTITY* e : members.Items()) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeFace) {
            layer.AddMember(static_cast<KxdbFACE*>(e));
            continue;
        }
        if (!MemberKindP(e))
            return Damaged(u"A layer lists " + e->Label() + u", which cannot lie on a layer");
        auto* top = static_cast<KxdbTOPent*>(e);
        layer.AddMember(top);
        layer.MoveMemberToEnd(top); // the stored order
    }
    layer.SetGrowStep(members.GrowStep());
    std::u16string name;
    if (!KxQrnReadText(ctx, name, KxQrnLabelTextMax))
        return Cut();
    if (!model.NameLayer(&layer, name.c_str()))
        return Damaged(u"The file holds more layer names than a model can");
    return true;
}

bool ReadRun::View(Kxview& view)
{
    if (!KxQrnReadAttributes(view.Attributes(), ctx))
        return Cut();
    KxbasicARRAY<KxdbENTITY*> members;
    if (!KxQrnReadRefArrayUncounted(members, ctx))
        return Cut();
    for (KxdbENTITY* e : members.Items())
        if (e && !MemberKindP(e))
            return Damaged(u"A view lists " + e->Label() + u", which a view cannot show");
    auto& m = view.Members();
    m = KxbasicARRAY<KxdbTOPent*>();
    m.SetShape(members.Capacity(), members.GrowStep());
    for (KxdbENTITY* e : members.Items())
        m.Append(static_cast<KxdbTOPent*>(e));
    double scale = 0;
    std::u16string name;
    if (!view.Matrix().ReadBinary(ctx.in) || !ctx.in.ReadF64(scale) ||
        !KxQrnReadText(ctx, name, KxQrnLabelTextMax))
        return Cut();
    double h = -1.0, d = -1.0;
    if (ctx.version > 139 && (!ctx.in.ReadF64(h) || !ctx.in.ReadF64(d)))
        return Cut();
    bool finite = std::isfinite(scale) && std::isfinite(h) && std::isfinite(d);
    for (double x : view.Matrix().m)
        finite = finite && std::isfinite(x);
    if (!finite)
        return Damaged(u"The view " + name + u" holds a matrix or scale that is not a number");
    view.SetScaleValue(scale);
    view.SetCamera(h, d);
    if (!model.NameView(&view, name.c_str()))
        return Damaged(u"The file holds more view names than a model can");
    return true;
}

bool ReadRun::Table()
{
    KxbasicARRAY<KxdbENTITY*> slots;
    if (!KxQrnReadRefArrayUncounted(slots, ctx))
        return Cut();
    std::vector<KxdbTOPent*> table;
    std::unordered_set<const KxdbENTITY*> seen;
    for (int32_t i = 0; i < slots.Count(); ++i) {
        KxdbENTITY* e = slots[i];
        if (!e) {
            table.push_back(nullptr);
            continue;
        }
        const int32_t c = e->TypeCode();
        // Coordinate systems, groups and drawing sheets live in their lists, never in the table.
        const bool tableKind = MemberKindP(e) && c != KxdbTypeLcs && c != KxdbTypeDrawing;
        auto* top = tableKind ? static_cast<KxdbTOPent*>(e) : nullptr;
        if (i == 0 || !top || top->TableIndex() != i || !seen.insert(e).second)
            return Damaged(u"The entity table of the file is damaged at slot " + Decimal(i));
        table.push_back(top);
    }
    model.InstallTable(table, slots.Capacity(), slots.GrowStep());
    // An entity outside the table keeps the slot it had (it can be put back there) only when
    // the table reaches that far.
    for (const auto& e : created) {
        const int32_t c = e->TypeCode();
        if (c < KxdbTypeCurve || c > KxdbTypePolygon)
            continue;
        auto* top = static_cast<KxdbTOPent*>(e.get());
        if (top->TableIndex() >= model.TableCount())
            top->SetTableIndex(-1);
    }
    return true;
}

bool ReadRun::ActiveLcs(KxdbLCS*& active)
{
    active = nullptr;
    if (ctx.version <= 109)
        return true;
    uint8_t set = 0;
    if (!ctx.in.ReadU8(set))
        return Cut();
    if (!set)
        return true;
    KxdbENTITY* e = KxQrnReadEntRef(ctx);
    if (ctx.in.FailedP())
        return Cut();
    const auto& lcs = model.GetLcsList();
    if (!e || std::none_of(lcs.begin(), lcs.end(), [&](const auto& p) { return p.get() == e; }))
        return Damaged(u"The active coordinate system of the file is not one of its coordinate systems");
    active = static_cast<KxdbLCS*>(e);
    return true;
}

// The assemblies read must form trees: no group may be placed, through any chain of instances,
// inside itself, and no chain may nest deeper than the walks over assemblies go. Checked over the
// graph of groups (group -> the groups its instance members place) without recursion.
bool ReadRun::AssembliesSound()
{
    std::unordered_map<const KxdbINSTgroup*, int32_t> state; // 1 on the walk, 2 done
    std::unordered_map<const KxdbINSTgroup*, int32_t> height;
    struct Frame {
        const KxdbINSTgroup* group;
        size_t next;
    };
    auto placed = [](const KxdbTOPent* m) -> const KxdbINSTgroup* {
        return m && m->TypeCode() == KxdbTypeInstance ? static_cast<const KxdbINSTANCE*>(m)->Group()
                                                      : nullptr;
    };
    for (const auto& e : created) {
        if (e->TypeCode() != KxdbTypeInstGroup)
            continue;
        const auto* root = static_cast<const KxdbINSTgroup*>(e.get());
        if (state[root] == 2)
            continue;
        std::vector<Frame> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& members = f.group->Members();
            if (f.next < members.size()) {
                const KxdbINSTgroup* g = placed(members[f.next++].get());
                if (!g)
                    continue;
                const int32_t s = state[g];
                if (s == 1)
                    return Damaged(u"An assembly of the file places itself");
                if (s == 0) {
                    state[g] = 1;
                    stack.push_back({g, 0});
                }
                continue;
            }
            int32_t h = 1;
            for (const auto& m : members)
                if (const KxdbINSTgroup* g = placed(m.get()))
                    h = std::max(h, height[g] + 1);
            if (h > KxAssemblyWalkLimit)
                return Damaged(u"The assemblies of the file nest deeper than " +
                               Decimal(KxAssemblyWalkLimit) + u" levels");
            height[f.group] = h;
            state[f.group] = 2;
            stack.pop_back();
        }
    }
    return true;
}

// After a refused read nothing may keep anything alive in a ring: groups let go of their
// members and instances of their groups.
void ReadRun::BreakCycles()
{
    for (const auto& e : created) {
        if (e->TypeCode() == KxdbTypeInstance)
            static_cast<KxdbINSTANCE*>(e.get())->SetGroup(nullptr);
        else if (e->TypeCode() == KxdbTypeInstGroup)
            static_cast<KxdbINSTgroup*>(e.get())->ClearMembers();
    }
}

bool ReadModelSection(ReadRun& run, KxdbLCS*& active)
{
    KxqrnREADctx& ctx = run.ctx;
    KxbinREADER& in = ctx.in;
    KxdbMODEL& model = run.model;
    const int32_t v = ctx.version;
    int32_t nLayers = 0, nDims = 0, nViews = 0, nUser = 0;
    if (!run.ReadCount(nLayers, kLayerBlockBytes) ||
        (v > 109 && !run.ReadCount(nDims, kDimGroupBlockBytes)) || !run.ReadCount(nViews, kViewBlockBytes) ||
        (v > 139 && !run.ReadCount(nUser, kViewBlockBytes + 16)))
        return false;
    if (!in.CanHoldP(int64_t(nLayers) + nDims + nViews + nUser, kDimGroupBlockBytes))
        return run.Damaged(u"The counts of layers, dimension groups and views do not fit the file");
    std::u16string name;
    if (!KxQrnReadText(ctx, name))
        return run.Cut();
    model.SetName(name.c_str());
    KxlenUNIT unit;
    if (!unit.Read(in))
        return run.Cut();
    model.ChangeUnit(unit);
    // Everything the blocks fill exists before any record refers to it.
    std::vector<Kxlayer*> layers;
    for (int32_t i = 0; i < nLayers; ++i)
        layers.push_back(model.AppendLayer(5));
    std::vector<KxdimGROUP*> dims;
    for (int32_t i = 0; i < nDims; ++i)
        dims.push_back(model.NewDimGroup(5));
    std::vector<Kxview*> views;
    for (int32_t i = 0; i < nViews; ++i)
        views.push_back(model.AppendView(5));
    for (int32_t i = 0; i < nUser; ++i)
        views.push_back(model.AppendUserView());

    if (!run.NameTable() || !run.Lists())
        return false;
    for (Kxlayer* l : layers)
        if (!run.Layer(*l))
            return false;
    for (KxdimGROUP* g : dims)
        if (!g->ReadQrn(ctx) || in.FailedP())
            return run.Damaged(u"A dimension group of the file is damaged");
    for (Kxview* view : views)
        if (!run.View(*view))
            return false;
    return run.Table() && run.ActiveLcs(active) && run.AssembliesSound();
}

// The first header value out of range, as "the <value> <number>"; empty when all are sound.
std::u16string SettingOutOfRange(const KxqrnSETTINGS& s)
{
    auto quality = [](float q) { return std::isfinite(q) && q > 0.0f && q <= 100.0f; };
    auto named = [](const char16_t* what, double value) {
        char text[32];
        if (std::isfinite(value))
            std::snprintf(text, sizeof text, "%.17g", value);
        else
            std::snprintf(text, sizeof text, "%s", std::isnan(value) ? "not a number" : "infinite");
        return std::u16string(what) + u" " + Widen(text);
    };
    if (!quality(s.surfaceQuality))
        return named(u"the surface display quality", s.surfaceQuality);
    if (!quality(s.thirdQuality))
        return named(u"the third display quality", s.thirdQuality);
    if (!quality(s.curveQuality))
        return named(u"the curve display quality", s.curveQuality);
    if (!(std::isfinite(s.compAccuracy) && s.compAccuracy > 0.0 && s.compAccuracy < 1.0))
        return named(u"the computation accuracy", s.compAccuracy);
    if (!(std::isfinite(s.angleTolerance) && s.angleTolerance > 0.0 &&
          s.angleTolerance < std::numbers::pi / 2))
        return named(u"the angle tolerance", s.angleTolerance);
    if (s.dimDecimals < 0 || s.dimDecimals > 16)
        return u"the number of dimension decimals " + Decimal(s.dimDecimals);
    return {};
}

// The tag as text for a message: printable ASCII kept, anything else as "?".
std::u16string TagText(std::string_view tag)
{
    std::u16string t;
    for (char c : tag)
        t += c >= 0x20 && c < 0x7f ? char16_t(c) : u'?';
    return t;
}

void ReportRefused(std::u16string_view fileName, const std::u16string& problem)
{
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(problem.empty() ? u"The file is damaged" : std::u16string_view(problem))
        .PutText(u": ")
        .PutText(fileName)
        .EndLine();
}

// Every role colour of the colour table becomes the nearest opaque palette entry of its colour.
void ResolveRoleColors()
{
    KxcolorTABLE& t = KxGetColorTable();
    auto nearest = [&](Kxcolor* c) -> Kxcolor* {
        if (!c)
            return nullptr;
        Kxcolor* n = t.FindOpaque(c->rgba[0], c->rgba[1], c->rgba[2], 10.0f);
        return n ? n : c;
    };
    t.SetCurrent(nearest(t.Current()));
    t.SetBackground(nearest(t.Background()));
    t.SetOneSidedEdge(nearest(t.OneSidedEdge()));
    t.SetTwoSidedEdge(nearest(t.TwoSidedEdge()));
}

} // namespace

bool KxQrnReadModel(KxdbMODEL& model, KxqrnREADctx& ctx, std::u16string* problem)
{
    ReadRun run{ctx, model, {}, {}};
    KxdbLCS* active = nullptr;
    const bool ok = ReadModelSection(run, active);
    std::vector<KxdbENTITY*> plain;
    for (const auto& e : run.created)
        plain.push_back(e.get());
    KxBrepSettleLinks(plain, ok);
    if (!ok) {
        run.BreakCycles();
        if (problem)
            *problem = run.problem;
        return false;
    }
    run.DropOrphans();
    if (active)
        KxSetActiveLcs(active);
    return true;
}

int32_t KxQrnTagVersion(std::string_view tag, std::string* versionText)
{
    if (tag.substr(0, std::char_traits<char>::length(KxQrnProductWord)) != KxQrnProductWord)
        return -1;
    const size_t v = tag.find('v');
    if (v == std::string_view::npos)
        return -1;
    const std::string_view text = tag.substr(v + 1);
    if (versionText)
        *versionText = std::string(text);
    std::string digits(text);
    if (const size_t dot = digits.find('.'); dot != std::string::npos)
        digits.erase(dot, 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(digits);
}

void KxQrnAdoptModel(KxdbMODEL& target, KxdbMODEL& temp)
{
    target.AdoptFrom(temp);
}

bool KxQrnReadFile(KxModelHolder& holder, std::istream& stream, std::u16string_view fileName,
                   int32_t* dimDecimals)
{
    if (!holder.model)
        return false;
    KxbinREADER in(stream);
    // Every header that is refused says what is wrong with it.
    auto refuse = [&](const std::u16string& why) {
        ReportRefused(fileName, why);
        return false;
    };
    uint8_t n = 0;
    if (!in.ReadU8(n))
        return refuse(u"The file is empty");
    if (n < 1 || n > kMaxTagLength)
        return refuse(u"The header's tag length " + Decimal(n) + u" is outside 1 to " +
                      Decimal(kMaxTagLength) + u": the file is no native file");
    std::string tag(n, '\0');
    if (in.Remaining() < n)
        return refuse(u"The header is cut short in its tag: " + Decimal(n) + u" bytes announced, " +
                      Decimal(int64_t(in.Remaining())) + u" present");
    if (!in.ReadBytes(tag.data(), tag.size()))
        return refuse(u"The header is cut short in its tag");
    std::string versionText;
    const int32_t version = KxQrnTagVersion(tag, &versionText);
    if (version < 0) {
        const std::string_view product = KxQrnProductWord;
        if (!std::string_view(tag).starts_with(product))
            return refuse(u"The header's tag \"" + TagText(tag) + u"\" does not begin with \"" +
                          Widen(product) + u"\": the file is no native file");
        return refuse(u"The header's tag \"" + TagText(tag) + u"\" holds no version number");
    }
    if (version > KxQrnVersion) {
        std::u16string text = KxInsertArg(KxLoadString(kStrNewerFile), fileName);
        if (const size_t p = text.find(u"%2"); p != std::u16string::npos)
            text.replace(p, 2, Widen(versionText));
        KxGetMsgStream().PutText(text).EndLine();
        return false;
    }
    KxqrnSETTINGS s;
    struct Field {
        const char16_t* name;
        void* value;
        size_t bytes;
    };
    std::vector<Field> fields = {{u"the surface display quality", &s.surfaceQuality, 4},
                                 {u"the third display quality", &s.thirdQuality, 4},
                                 {u"the curve display quality", &s.curveQuality, 4},
                                 {u"the computation accuracy", &s.compAccuracy, 8},
                                 {u"the angle tolerance", &s.angleTolerance, 8}};
    if (version > 89)
        fields.push_back({u"the number of dimension decimals", &s.dimDecimals, 4});
    for (const Field& f : fields) {
        const size_t at = in.Position();
        if (!in.ReadBytes(f.value, f.bytes))
            return refuse(u"The header is cut short at " + std::u16string(f.name) + u" (byte " +
                          Decimal(int64_t(at)) + u")");
    }
    if (const std::u16string bad = SettingOutOfRange(s); !bad.empty())
        return refuse(u"The header holds " + bad + u", which is out of range");
    if (!holder.model->EmptyP()) {
        ReportRefused(fileName, u"A native file is read only into an empty model");
        return false;
    }

    std::u16string problem;
    {
        // The file is read into a model of its own (built with the type names of its version, so
        // that its name rings are those the writer had) and moved over only when all went well.
        KxdbMODEL temp(KxQrnTypeNames(version));
        KxqrnREADctx ctx(in, &temp, version);
        if (!KxQrnReadModel(temp, ctx, &problem)) {
            ReportRefused(fileName, problem);
            return false;
        }
        // The model section is all a file holds: whatever follows it is passed over, and said so.
        if (const size_t extra = in.Remaining(); extra > 0)
            KxGetMsgStream()
                .PutWarningTag()
                .PutText(Decimal(int64_t(extra)) + u" bytes after the model section, from byte " +
                         Decimal(int64_t(in.Position())) + u", were passed over: ")
                .PutText(fileName)
                .EndLine();
        KxQrnAdoptModel(*holder.model, temp);
    }

    holder.surfaceQuality = s.surfaceQuality;
    holder.thirdQuality = s.thirdQuality;
    holder.curveQuality = s.curveQuality;
    Kxtolerances& tol = KxGetTolerances();
    if (tol.CompAccStack.EmptyP())
        tol.PushCompAcc(s.compAccuracy);
    else
        tol.ReplaceCompAcc(s.compAccuracy);
    tol.AngleTolerance = s.angleTolerance;
    // A file before version 90 holds no decimals: the setting stays as it was.
    if (dimDecimals && version > 89)
        *dimDecimals = s.dimDecimals;
    ResolveRoleColors();
    holder.modelSize = holder.model->GetSize(holder.surfaceSize);
    return true;
}
