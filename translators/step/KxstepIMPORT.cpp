// The STEP import driver: which instances of a reading model become model entities and in which
// order (part shapes, free representations, top assemblies, faces and solids that stand alone),
// representations with their units and related representations, names, source numbers, and the
// summary lines.
#include "app/KxpendingNAMES.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxnameLINK.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepDRAUGHT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMACH.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"
#include "translators/step/KxstepSTYLE.h"
#include "translators/step/KxstepUNITS.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace
{

using namespace kxstep;

constexpr int kStrTopAssemblies = 62542;   // "%2における %1トップ・アセンブリの総数"
constexpr int kStrPartsElements = 62543;   // "%2における %1部品/要素の総数"
constexpr int kStrElements = 62544;        // "%2における %1要素の総数"
constexpr int kStrToolpaths = 62545;       // "%2には%1個NCツールパスを含んでいます"
constexpr int kStrDrawingElements = 62546; // "%2における %1図面要素の総数"

// Representations and sets nest through relationships, mapped items and elements; a file can make
// them refer to each other without end.
constexpr size_t kMaxItemDepth = 64;

// Puts the count and the path into one of the summary texts above. KxInsertArg takes the count as
// decimal digits; the path replaces the first %2 found here, and a text without %2 comes back with
// no path in it.
std::u16string Format(int id, int32_t n, std::u16string_view path)
{
    // The count goes in before the path, so a percent sign inside a file path never reaches
    // KxInsertArg and cannot be taken for a placeholder.
    std::u16string text = KxInsertArg(KxLoadString(id), KxUtf8ToU16(std::to_string(n)));
    const size_t at = text.find(u"%2");
    if (at != std::u16string::npos)
        text.replace(at, 2, path);
    return text;
}

// Scales the entities from `from` on that are not instances, when the scale must be applied.
void ScaleEnts(KxstepENTlist& list, size_t from, double scale, bool instancesToo)
{
    // When the units already agree, the entities are not touched at all.
    if (!KxStepScaleNeededP(scale))
        return;
    for (size_t i = from; i < list.size(); ++i)
        if (instancesToo || list[i]->TypeCode() != 12)
            list[i]->Scale(scale);
}

// Drops the marks that scaling leaves on the entities from index `from` to the end of the list.
// While the marks stand, an entity reached by two routes counts as scaled already, so they must
// stay until the outermost representation is finished.
void ClearXformed(KxstepENTlist& list, size_t from)
{
    for (size_t i = from; i < list.size(); ++i)
        list[i]->ClearXformed();
}

// The representation a relationship relates to R (rep_2 after the link pass put R first).
const KxstepSHAPErepresentation* RelatedRep(const KxstepMODEL& reading, const KxstepSHAPErepRELATIONSHIP& r)
{
    // Null when the reference leads to no shape representation; both callers then pass over the
    // relationship.
    return KxStepFindShapeRep(&r.rep2, reading);
}

// Picks one representation to stand for all those related to rep. An advanced B-rep wins at once,
// the first in list order. Otherwise the kinds rank as in kOrder, and within a kind the last one
// listed wins: relationships to a wireframe, faceted A and faceted B give faceted B. Null when no
// related representation is of these kinds.
const KxstepSHAPErepresentation* PreferredRelatedRep(const KxstepMODEL& reading,
                                                     const KxstepSHAPErepresentation& rep)
{
    static constexpr int kOrder[] = {kFacetedBrepShapeRep, kManifoldSurfaceShapeRep,
                                     kGeomBoundedSurfaceShapeRep, kGeomBoundedWireframeShapeRep,
                                     kEdgeBasedWireframeShapeRep};
    const KxstepSHAPErepresentation* best[std::size(kOrder)] = {};
    for (const KxstepSHAPErepRELATIONSHIP* r : rep.relationships) {
        const KxstepSHAPErepresentation* related = RelatedRep(reading, *r);
        if (!related)
            continue;
        if (related->typeCode == kAdvancedBrepShapeRep)
            return related;
        // The slots run parallel to kOrder, so the scan after this loop meets the preferred kind
        // first, whatever order the file lists the relationships in.
        for (size_t k = 0; k < std::size(kOrder); ++k)
            if (related->typeCode == kOrder[k])
                best[k] = related;
    }
    for (const auto* b : best)
        if (b)
            return b;
    return nullptr;
}

// Converts the representations related to rep, before rep's own items. With StepRelatedGeomIn off,
// one preferred representation is taken so that the same shape does not arrive in several forms.
void RelatedRepsToDb(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep, bool nested, KxstepENTlist& out)
{
    // Null here means no restriction. That holds when the option is on, and also when it is off
    // but none of the related representations is of a preferred kind; all of them are then
    // converted.
    const KxstepSHAPErepresentation* only = nullptr;
    if (!KxGetTransOptions().StepRelatedGeomIn)
        only = PreferredRelatedRep(cv.reading, rep);
    for (const KxstepSHAPErepRELATIONSHIP* r : rep.relationships) {
        const KxstepSHAPErepresentation* related = RelatedRep(cv.reading, *r);
        if (!related || (only && related != only))
            continue;
        // Going through KxStepItemToDb puts the related representation under the guard against
        // circular references, and it reads its own context and scales its own entities.
        KxStepItemToDb(cv, related, r->rep2, nested, out);
    }
}

// The coordinate system of a placement that a representation lists, its origin in model units;
// null for the identity frame and for a frame that a coordinate system of the model already has.
KxrPTR<KxdbLCS> KxStepPlacementToLcs(KxstepIMPORT& cv, int32_t placement, double scale)
{
    KxframeREC frame;
    if (!KxStepFindTransform(cv.reading, placement, frame))
        return {};
    // The origin is brought to model units before the model is searched for an equal frame; in
    // file units a frame already present would not be recognised. The axes are directions and
    // carry no length.
    if (KxStepScaleNeededP(scale))
        for (double& x : frame.origin)
            x *= scale;
    if (KxFrameIdentityP(frame) || cv.model.HasLcsFrameP(frame))
        return {};
    return KxrPTR<KxdbLCS>(new KxdbLCS(frame, cv.model.NameTable()));
}

// A representation with its units: items converted in list order and scaled to model units.
void RepresentationToDb(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep, bool nested,
                        KxstepENTlist& out)
{
    // Two marks are kept in the list. `from` stands before the related and external shapes, `own`
    // after them. With 2 entities on entry and 3 from related representations, from is 2 and own
    // is 5: scaling starts at 5, because the related ones have scaled themselves, while the marks
    // are cleared from 2.
    const size_t from = out.size();
    if (!rep.relationships.empty())
        RelatedRepsToDb(cv, rep, nested, out);
    if (!rep.properties.empty())
        KxStepExternalRefsToDb(cv, rep, out);
    // The angle factor is saved before the context is read and put back after the items, so the
    // angle unit of an inner representation does not carry over to the rest of the one around it.
    // Each push needs its pop on the way out; an early return between them would leave the wrong
    // factor in force.
    cv.angleStack.push_back(cv.reading.angleFactor);
    const double scale = KxStepContextScale(cv.reading, rep.context, cv.model);
    const size_t own = out.size();
    // A representation whose shape definition has mapped items is treated as an assembly: its
    // mapped items become instances instead of transformed copies of their geometry.
    const bool mapped = rep.shapeDef && !rep.shapeDef->mappedItems.empty();
    for (const int32_t ref : rep.items) {
        const KxstepAent* item = cv.reading.FindInstance(ref);
        if (!item)
            continue;
        // The instance is built with the scale already given to it. If none can be built the item
        // is dropped here and does not fall through to the conversion that copies geometry.
        if (mapped && item->typeCode == kMappedItem) {
            if (KxrPTR<KxdbINSTANCE> inst = KxStepMappedItemToInstance(cv, *item, scale)) {
                KxstepIMPORT::Tag(*inst, ref);
                cv.ApplyPresentation(*inst, ref);
                out.emplace_back(inst.get());
            }
            continue;
        }
        // Placements become coordinate systems only for a representation that is not nested.
        // KxStepItemToDb below makes nothing of a placement, so this is the one place where it has
        // an effect.
        if (!nested && item->typeCode == kAxis2Placement3D)
            if (KxrPTR<KxdbLCS> lcs = KxStepPlacementToLcs(cv, ref, scale))
                cv.model.AddLcs(lcs.get());
        KxStepItemToDb(cv, item, ref, nested, out);
    }
    // In an assembly the instances are left out of the scaling, since they received the scale when
    // they were built; scaling them again would apply it twice. In other representations all
    // entities from `own` on are scaled.
    ScaleEnts(out, own, scale, !mapped);
    cv.reading.angleFactor = cv.angleStack.back();
    cv.angleStack.pop_back();
    // One entry in `active` means this representation is the outermost item under conversion. A
    // representation reached through a mapped item of another has at least three entries (outer,
    // mapped item, inner) and leaves the marks for the outer one to clear.
    if (cv.active.size() == 1)
        ClearXformed(out, from);
}

} // namespace

// ---- the conversion state

KxstepIMPORT::KxstepIMPORT(const KxioCONTEXT& c, KxdbMODEL& m, KxstepMODEL& r, KxpendingNAMES* n)
    : io(c), model(m), reading(r), names(n), messages(&c.messages)
{
}

KxstepIMPORT::~KxstepIMPORT() = default;

// Looks up the instance number of an entity, or 0 when the model does not hold it. The reverse
// table is filled by one pass over all instances at the first call and then kept, so instances
// added to the reading model later would not be found.
int32_t KxstepIMPORT::NumberOf(const KxstepAent* e)
{
    if (numbers.empty())
        reading.ForEachInstance([this](int32_t n, KxstepAent* x) { numbers.emplace(x, n); });
    const auto it = numbers.find(e);
    return it == numbers.end() ? 0 : it->second;
}

// Forgets the vertices and edges made so far, so that the next item builds its own instead of
// picking up those of an earlier body. Conversions that must share edges have to run without a
// call to this in between.
void KxstepIMPORT::FreeGeomCache()
{
    vertexCache.clear();
    edgeCache.clear();
}

void KxstepIMPORT::Tag(KxdbENTITY& e, int32_t number)
{
    // Zero stands for an item without a number of its own, as when a representation is converted
    // directly; such an entity gets no source tag.
    if (number > 0)
        e.SetSourceTag(KxSourceStep, number, -1);
}

void KxstepIMPORT::ApplyPresentation(KxdbENTITY& e, int32_t number)
{
    // Has no effect until KxStepImport has set up `styles`, or for items that have no number.
    if (styles && number > 0)
        styles->Apply(e, number);
}

// Applies the presentation of one item to what that item added. `from` must be the list size taken
// before its conversion, or entities of earlier items would be restyled.
void KxstepIMPORT::ApplyPresentation(const KxstepENTlist& list, size_t from, int32_t number)
{
    for (size_t i = from; i < list.size(); ++i)
        ApplyPresentation(*list[i], number);
}

// ---- names and warnings

std::u16string KxStepEntityName(const Kxstr& text)
{
    if (text.EmptyP())
        return {};
    std::u16string name = KxStepDecodeString(text.View(), 513);
    // A name of nothing but spaces and tabs counts as no name, and so does one that decodes to
    // nothing, because all_of is true for an empty range. KxStepNameEntity then leaves the default
    // name alone.
    const bool blank =
        std::all_of(name.begin(), name.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
    return blank ? std::u16string() : name;
}

// Gives the entity a name from the file, unless the name is empty or the entity has already been
// named. The first entity to ask for a name gets it, so the order of conversion decides who keeps
// it.
void KxStepNameEntity(KxstepIMPORT& cv, std::u16string_view name, KxdbENTITY& e)
{
    if (name.empty() || !e.DefaultNameP())
        return;
    KxnameTABLE* table = cv.model.NameTable();
    const std::u16string wanted(name);
    // A name already in the table is not set again. If the caller passed a pending list, the wish
    // is recorded there against the entity's present full name; without one the entity simply
    // keeps its default name.
    if (KxFindNamedEntity(wanted.c_str(), table)) {
        if (cv.names)
            KxAddPendingName(*cv.names, wanted, e.FullName());
        return;
    }
    e.SetName(table, wanted.c_str());
}

void KxStepNameEntity(KxstepIMPORT& cv, const Kxstr& text, KxdbENTITY& e)
{
    KxStepNameEntity(cv, KxStepEntityName(text), e);
}

void KxStepWarnInstance(const KxstepIMPORT& cv, int32_t number, std::u16string_view text, KxioCHECKkind kind)
{
    KxStepWarnInstance(cv.Messages(), number, text, kind);
}

// Reports a problem twice: as a warning line on the stream and as a check entry with its kind.
// Instance 120 gives a line that reads "STEP #120: " and then the text, while the check entry is
// filed under "#120".
void KxStepWarnInstance(KxmsgSTREAM& ms, int32_t number, std::u16string_view text, KxioCHECKkind kind)
{
    const std::u16string where = u"#" + KxUtf8ToU16(std::to_string(number));
    ms.PutWarningTag().PutText(u"STEP ").PutText(where).PutText(u": ").PutText(text).EndLine();
    KxNoteCheck(where, std::u16string(text), kind);
}

// The same warning with the kind LeftOut, for an instance that does not reach the model; callers
// choose between this and a plain warning by whether something is lost.
void KxStepLoseInstance(KxmsgSTREAM& ms, int32_t number, std::u16string_view text)
{
    KxStepWarnInstance(ms, number, text, KxioCHECKkind::LeftOut);
}

void KxStepLoseInstance(const KxstepIMPORT& cv, int32_t number, std::u16string_view text)
{
    KxStepWarnInstance(cv.Messages(), number, text, KxioCHECKkind::LeftOut);
}

// ---- items and representations

namespace
{

// Marks an item as under conversion while it is: an item met again inside itself (a file whose
// references run in a circle) is cut there.
class KxstepUNDERWAY
{
  public:
    KxstepUNDERWAY(KxstepIMPORT& cv, const KxstepAent* item, int32_t number) : cv(cv)
    {
        // Entry is refused in two cases: the item is already on the stack of items under
        // conversion, or the stack holds kMaxItemDepth entries. The depth limit keeps the
        // recursion bounded for long chains without a repeat, and the linear search short. An item
        // that came without a number has it looked up for the message.
        if (std::find(cv.active.begin(), cv.active.end(), item) != cv.active.end() ||
            cv.active.size() >= kMaxItemDepth) {
            KxStepWarnInstance(cv, number > 0 ? number : cv.NumberOf(item),
                               u"the item refers back to itself; the repeated use is left out");
            return;
        }
        cv.active.push_back(item);
        entered = true;
    }
    ~KxstepUNDERWAY()
    {
        // A refused item was never pushed, so popping for it would remove the item around it.
        // Guards live in nested scopes, so the last entry is the one this guard added.
        if (entered)
            cv.active.pop_back();
    }
    // A copy would pop the same entry a second time.
    KxstepUNDERWAY(const KxstepUNDERWAY&) = delete;
    KxstepUNDERWAY& operator=(const KxstepUNDERWAY&) = delete;
    bool EnteredP() const { return entered; }

  private:
    KxstepIMPORT& cv;
    bool entered = false;
};

} // namespace

// Converts one item by its type and appends the results to `out`; it calls itself for wireframe
// models and mapped items, and representations come back here for their own items. `number` is the
// instance number for tags, styles and messages, or 0 for none. partsCount is raised where
// geometry is made, not in the branches that merely pass on to other items, so nothing is counted
// twice.
void KxStepItemToDb(KxstepIMPORT& cv, const KxstepAent* item, int32_t number, bool nested, KxstepENTlist& out)
{
    // Flagged items are skipped silently, here as in OrphansToDb.
    if (!item || item->flag)
        return;
    const KxstepUNDERWAY underway(cv, item, number);
    if (!underway.EnteredP())
        return;
    const size_t from = out.size();
    switch (item->typeCode) {
    case kAxis2Placement3D:
        return;
    case kManifoldSolidBrep:
    case kFacetedBrep:
    case kBrepWithVoids: {
        // Each solid starts with an empty cache, so its vertices and edges are not shared with
        // those of the solid before it.
        cv.FreeGeomCache();
        std::vector<KxrPTR<KxdbBODY>> bodies;
        if (item->typeCode == kBrepWithVoids)
            KxStepBrepWithVoidsToBodies(cv, *item, number, nested, bodies);
        else
            KxStepSolidsToBodies(cv, *item, number, nested, bodies);
        for (auto& b : bodies) {
            if (KxGetTransOptions().AcisSaaOnly)
                b->ClearShellFaces();
            out.emplace_back(b.get());
        }
        cv.partsCount += static_cast<int>(bodies.size());
        return;
    }
    case kConnectedEdgeSet:
        cv.FreeGeomCache();
        KxStepEdgeSetToDb(cv, *item, out);
        cv.partsCount += static_cast<int>(out.size() - from);
        cv.ApplyPresentation(out, from, number);
        return;
    case kEdgeBasedWireframeModel:
        // Each edge set comes back through this function and adds itself to partsCount, so this
        // branch does not count. The presentation of the model is applied after that of its sets.
        for (const int32_t ref : static_cast<const KxstepMETAent*>(item)->items)
            KxStepItemToDb(cv, cv.reading.FindInstance(ref), ref, nested, out);
        cv.ApplyPresentation(out, from, number);
        return;
    case kGeometricCurveSet:
    case kGeometricSet:
        cv.FreeGeomCache();
        KxStepSetToDb(cv, *item, nested, out);
        cv.partsCount += static_cast<int>(out.size() - from);
        cv.ApplyPresentation(out, from, number);
        return;
    case kMappedItem: {
        const KxstepSHAPErepresentation* rep = KxStepMappedRep(cv.reading, *item);
        if (!rep) {
            KxStepLoseInstance(cv, number, u"the mapped item names no shape representation");
            return;
        }
        std::unique_ptr<KxviewMATRIX> xform = KxStepMappedItemXform(cv, *item);
        // The mapped representation is converted afresh for each mapped item, so every use has its
        // own copy of the geometry. It has brought itself to model units by the time the matrix is
        // applied.
        KxStepItemToDb(cv, rep, 0, false, out);
        // Only the entities this mapped item added are moved. With no matrix, or the identity,
        // they stay where the representation put them.
        if (xform && !KxIdentityMatrixP(4, xform->m))
            for (size_t i = from; i < out.size(); ++i)
                out[i]->Transform(*xform);
        return;
    }
    case kShellBasedSurfaceModel: {
        KxStepShellBasedModelToBodies(cv, *item, number, nested, out);
        cv.partsCount += static_cast<int>(out.size() - from);
        // The cast relies on KxStepShellBasedModelToBodies having added nothing but bodies from
        // `from` on; an entity of another class there would make it invalid.
        if (KxGetTransOptions().AcisSaaOnly)
            for (size_t i = from; i < out.size(); ++i)
                static_cast<KxdbBODY*>(out[i].get())->ClearShellFaces();
        cv.ApplyPresentation(out, from, number);
        return;
    }
    default:
        break;
    }
    // Representations are told apart by a test on the code, as there are many kinds. What is
    // neither a representation nor a case above goes to the general geometry conversion and is
    // counted here.
    if (KxStepShapeRepCodeP(item->typeCode)) {
        RepresentationToDb(cv, *static_cast<const KxstepSHAPErepresentation*>(item), nested, out);
        return;
    }
    KxStepGeomItemToDb(cv, *item, number, nested, out);
    cv.partsCount += static_cast<int>(out.size() - from);
}

void KxStepRepToDb(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep, bool nested, KxstepENTlist& out)
{
    // Number 0 is passed because the entities get their tags from the items, not from the
    // representation. The cache is emptied afterwards so that the next representation starts
    // clean.
    KxStepItemToDb(cv, &rep, 0, nested, out);
    cv.FreeGeomCache();
}

// ---- product structure

std::u16string KxStepSdrProductId(const KxstepMODEL& reading, const KxstepSHAPEdefREP* def)
{
    if (!def)
        return {};
    // Follows the chain from shape definition to product definition shape, product definition,
    // formation and product, and returns the product's id. A link that is missing or of the wrong
    // type ends it with an empty name, which the naming function ignores.
    const auto* pds = static_cast<const KxstepPRODdefSHAPE*>(
        reading.FindTyped(const_cast<KxstepSHAPEdefREP*>(def)->Definition(), kProductDefinitionShape));
    const KxstepPRODdefinition* pd = pds ? KxStepFindProductDef(&pds->ref, reading) : nullptr;
    const KxstepAent* formation = pd ? reading.FindInstance(pd->ref) : nullptr;
    // FindInstance takes no type code, so both kinds of formation are checked here before the cast
    // to KxstepTHIRDref below.
    if (!formation || (formation->typeCode != kProductDefinitionFormation &&
                       formation->typeCode != kProductDefinitionFormationSS))
        return {};
    const auto* product = static_cast<const KxstepPRODUCT*>(
        reading.FindTyped(static_cast<const KxstepTHIRDref*>(formation)->ref, kProduct));
    return product ? KxStepEntityName(product->id) : std::u16string();
}

// ---- orphans

namespace
{

// Converts faces and solids that no other instance uses. It must run after the shapes and
// assemblies, because whether those gave any entities decides what happens to styled faces.
void OrphansToDb(KxstepIMPORT& cv, KxstepENTlist& out)
{
    cv.FreeGeomCache();
    KxstepENTlist faces;
    std::vector<std::pair<int32_t, const KxstepAent*>> orphans;
    std::unordered_set<int32_t> styled;
    // One pass gathers both the candidates and the instances that styled items name. Nothing is
    // converted during it, since a styled item may come after the face it names and the set is
    // complete only at the end.
    cv.reading.ForEachInstance([&](int32_t n, KxstepAent* e) {
        if (e->typeCode == kStyledItem || e->typeCode == kOverridingStyledItem)
            styled.insert(static_cast<const KxstepSTYLEDitem*>(e)->item);
        if (e->useCount != 0 || e->flag)
            return;
        switch (e->typeCode) {
        case kAdvancedFace:
        case kFaceSurface:
        case kManifoldSolidBrep:
        case kBrepWithVoids:
            orphans.emplace_back(n, e);
            break;
        default:
            break;
        }
    });
    // Faces that a styled item names but no shape holds, in a file whose shapes gave entities, are
    // what the writer styled of a copy of its shapes: they would come in a second time. Faces that
    // only instances the reader passes over name there (the profiles of a construction history's
    // operations) are no part of the shapes either.
    const bool shapesMade = !out.empty();
    size_t styledOnly = 0;
    std::unordered_set<int32_t> passedOver;
    // Stays empty when the shapes gave nothing, so in a file of loose faces neither of the two
    // tests below drops a face.
    if (shapesMade)
        passedOver.insert(cv.reading.PassedOverRefs().begin(), cv.reading.PassedOverRefs().end());
    for (const auto& [n, e] : orphans) {
        const bool face = e->typeCode == kAdvancedFace || e->typeCode == kFaceSurface;
        // This test comes first, so a face that is both styled and passed over goes into the
        // single count and gets no warning of its own. shapesMade was fixed before the loop;
        // solids added to `out` by the loop do not change it.
        if (face && shapesMade && styled.count(n)) {
            ++styledOnly;
            continue;
        }
        if (face && passedOver.count(n)) {
            KxStepWarnInstance(cv, n,
                               u"the face stands outside every shape, named only by instances the reader "
                               u"passes over (such as a construction history's operations): left out");
            continue;
        }
        // Faces gather in a list of their own and are appended after the loop, so they follow the
        // free solids whatever their order in the file. The cache is not emptied between orphans.
        if (face)
            KxStepFaceToEnts(cv, *e, n, faces);
        else
            KxStepGeomItemToDb(cv, *e, n, false, out);
    }
    cv.FreeGeomCache();
    for (auto& f : faces)
        out.push_back(std::move(f));
    // Faces outside every shape are information the file holds, not geometry lost from its shapes.
    if (styledOnly > 0) {
        // One line with the total replaces a warning for each face, as such faces can be numerous.
        const std::u16string text =
            KxUtf8ToU16(std::to_string(styledOnly) +
                        " faces that only styled items name, outside every shape, are left out");
        cv.Messages().PutWarningTag().PutText(text).EndLine();
        KxNoteCheck(u"STEP", text);
    }
}

} // namespace

// Runs the whole import and appends to `made`: shapes of the top definitions, free
// representations, top assemblies, orphans, drawings and toolpaths, then the summary. Problems met
// on the way go out as warnings; the function has a single exit and returns a default result.
// Entities already in `made` would count as shapes for the orphan rules.
KxioRESULT KxStepImport(const KxioCONTEXT& io, KxdbMODEL& model, KxstepMODEL& reading, KxstepENTlist& made,
                        KxpendingNAMES* names)
{
    const KxmsgREDIRECT toContext(&io.messages);
    KxstepIMPORT cv(io, model, reading, names);
    io.progress.SetPhaseTotal(reading.FaceCount());
    // Must exist before the first item is converted, because ApplyPresentation does nothing
    // without it.
    cv.styles = std::make_unique<KxstepSTYLES>(reading, model);
    if (model.Name().Length() == 0)
        model.SetName(reading.GetSourcePath().c_str());

    KxstepENTlist& result = made;
    for (KxstepSHAPEdefREP* def : reading.topLevelDefs) {
        const KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&def->UsedRep(), reading);
        if (!rep)
            continue;
        const size_t from = result.size();
        KxStepRepToDb(cv, *rep, false, result);
        // The product's name is given only when the definition produced exactly one entity. With 4
        // entities before, a size of 5 names the last one; a size of 6 names neither, as the name
        // could not belong to both.
        if (result.size() == from + 1)
            KxStepNameEntity(cv, KxStepSdrProductId(reading, def), *result.back());
    }
    for (const KxstepSHAPErepresentation* rep : reading.rootReps)
        KxStepRepToDb(cv, *rep, false, result);
    // Counts the definitions, not the instances made, so the summary still includes an assembly
    // that gave no instance.
    const int topAssemblies = static_cast<int>(reading.assemblyDefs.size());
    for (KxstepSHAPEdefREP* def : reading.assemblyDefs)
        if (KxrPTR<KxdbINSTANCE> inst = KxStepTopAssemblyToDb(cv, *def)) {
            KxStepOccurrenceColoursToDb(cv, *inst);
            result.emplace_back(inst.get());
        }
    // Comes after the loop, since occurrence colours can be called left over only once all
    // assemblies have had their turn.
    KxStepWarnOccurrenceColoursLeft(cv);
    OrphansToDb(cv, result);
    const int sheets = KxStepDraughtingToDb(cv, result);
    const int toolpaths = KxStepToolpathsToDb(cv, result);
    // The once-per-pass marks of the scaling end with the import (groups included).
    ClearXformed(result, 0);

    KxmsgSTREAM& ms = io.messages;
    const std::u16string& path = reading.Path();
    ms.PutInfoTag().PutText(Format(kStrTopAssemblies, topAssemblies, path)).EndLine();
    // With top assemblies the count is worded as parts and elements, without them as elements
    // alone.
    ms.PutInfoTag()
        .PutText(Format(topAssemblies > 0 ? kStrPartsElements : kStrElements, cv.partsCount, path))
        .EndLine();
    if (sheets > 0)
        ms.PutInfoTag().PutText(Format(kStrDrawingElements, sheets, path)).EndLine();
    if (toolpaths > 0)
        ms.PutInfoTag().PutText(Format(kStrToolpaths, toolpaths, path)).EndLine();

    const KxtransOPTIONS& options = KxGetTransOptions();
    // The report goes to one place, the message stream or the log, and uses the same assembly
    // count as the summary line.
    if (options.ReportOn) {
        if (options.ReportToStream)
            reading.PrintSummary(ms, topAssemblies);
        else
            reading.WriteLog(topAssemblies);
    }
    return {};
}
