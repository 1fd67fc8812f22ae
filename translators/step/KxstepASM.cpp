// STEP product structure into assemblies: one instance group per shape representation that is
// placed somewhere, shared by every placement of it, and one instance per placement (assembly
// occurrences through CONTEXT_DEPENDENT_SHAPE_REPRESENTATION and NEXT_ASSEMBLY_USAGE_OCCURRENCE,
// and MAPPED_ITEMs).
#include "foundation/KxframeREC.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
#include "model/KxdbMODEL.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"
#include "translators/step/KxstepSTYLE.h"
#include "translators/step/KxstepUNITS.h"

#include <algorithm>

namespace
{

using namespace kxstep;

// Assembly trees nest; a file can make them place themselves.
constexpr size_t kMaxGroupDepth = 200;

const KxstepCMPLXent* RelationOf(const KxstepMODEL& reading, KxstepCONTEXTdepSHAPErep& c)
{
    return KxStepFindRelationship(&c.RepRelation(), reading);
}

// The child's representation, or the parent's: the one its parent shape definition uses (the link
// pass has taken the parent's side out of the relationship).
const KxstepSHAPErepresentation* CdsrRep(const KxstepMODEL& reading, KxstepCONTEXTdepSHAPErep& c, bool child)
{
    // The parent's side is null when no parent definition was linked.
    if (!child)
        return c.parentDef ? KxStepFindShapeRep(&c.parentDef->UsedRep(), reading) : nullptr;
    const KxstepCMPLXent* cx = RelationOf(reading, c);
    const auto* rel =
        cx ? static_cast<const KxstepREPrelationship2*>(cx->FindPart(kRepresentationRelationshipPart))
           : nullptr;
    if (!rel)
        return nullptr;
    // Only the child's side gets here, so this is true just when the relationship is reversed: the
    // child is then rep1, otherwise rep2.
    const bool first = child == c.reversed;
    return KxStepFindShapeRep(first ? &rel->rep1 : &rel->rep2, reading);
}

// The label of the occurrence: its description, else its id; none when made of digits only.
std::u16string NauoLabel(const KxstepMODEL& reading, KxstepCONTEXTdepSHAPErep& c)
{
    // The way to the label is product definition shape, then the usage occurrence it refers to; a
    // break in that chain gives no label.
    const auto* pds = static_cast<const KxstepPRODdefSHAPE*>(
        reading.FindTyped(c.ProductRelation(), kProductDefinitionShape));
    const auto* nauo = pds ? static_cast<const KxstepNAUO*>(reading.FindTyped(pds->ref, kNauo)) : nullptr;
    if (!nauo)
        return {};
    std::u16string label = KxStepEntityName(nauo->description);
    if (label.empty())
        label = KxStepEntityName(nauo->id);
    // An empty label passes this test too and ends the same way. "12" is dropped and "Bolt 12"
    // kept. A description of digits is dropped without falling back to the id.
    if (std::all_of(label.begin(), label.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; }))
        return {};
    return label;
}

// Looks at the representation's direct items only. CdsrXform uses it to tell which side a
// placement belongs to.
bool HasItem(const KxstepSHAPErepresentation& rep, int32_t ref)
{
    return std::find(rep.items.begin(), rep.items.end(), ref) != rep.items.end();
}

// The child's placement onto the parent's; null when the transformation cannot be built.
std::unique_ptr<KxviewMATRIX> CdsrXform(const KxstepMODEL& reading, KxstepCONTEXTdepSHAPErep& c)
{
    const KxstepCMPLXent* cx = RelationOf(reading, c);
    const auto* withXform =
        cx ? static_cast<const KxstepREPrelationWITHxform*>(cx->FindPart(kRelationWithTransformation))
           : nullptr;
    const auto* idt = withXform ? static_cast<const KxstepITEMdefinedXFORM*>(
                                      reading.FindTyped(withXform->transform, kItemDefinedTransformation))
                                : nullptr;
    if (!idt)
        return nullptr;
    // Copies, because the lookups take their addresses and the two may be swapped below, while the
    // entity itself is const.
    int32_t p1 = idt->item1, p2 = idt->item2;
    if (!KxStepFindPlacement(&p1, reading) || !KxStepFindPlacement(&p2, reading))
        return nullptr;
    const KxstepSHAPErepresentation* parent = CdsrRep(reading, c, false);
    const KxstepSHAPErepresentation* child = CdsrRep(reading, c, true);
    if (!parent || !child)
        return nullptr;
    const bool a = HasItem(*parent, p1), b = HasItem(*child, p1), cc = HasItem(*parent, p2),
               d = HasItem(*child, p2);
    // From here p1 must be the parent's placement and p2 the child's, but files give them in
    // either order. They are swapped when p1 is found only in the child, or when p1 tells nothing
    // (in both or in neither) and p2 is found only in the parent. With p1 = 40 listed by the child
    // alone and p2 = 20, p1 becomes 20 and p2 becomes 40. Where membership does not decide, the
    // file's order stands.
    if ((!a && b) || (!a && !b && cc && !d) || (a && b && cc && !d))
        std::swap(p1, p2);
    KxframeREC f1, f2;
    if (!KxStepFindTransform(reading, p1, f1) || !KxStepFindTransform(reading, p2, f2))
        return nullptr;
    // The matrix carries the first frame onto the second, so the child's frame comes first.
    // Exchanging the arguments would give the inverse placement.
    return std::unique_ptr<KxviewMATRIX>(KxFrameToFrameMatrix(f2, f1));
}

// The instance starts in the model with no group; callers set the group, or delete the instance
// again when there is none.
KxrPTR<KxdbINSTANCE> NewInstance(KxstepIMPORT& cv, std::u16string_view name)
{
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(&cv.model, nullptr));
    KxStepNameEntity(cv, name, *inst);
    return inst;
}

// Puts a member into a group and out of the model's top-level table.
void AddMember(KxstepIMPORT& cv, KxdbINSTgroup& g, KxdbTOPent* e)
{
    g.AddEnt(e);
    cv.model.ReleaseEnt(e);
}

// Makes one placement of a child representation inside its parent. The child's group is built on
// demand through KxStepRepInstGroup, which calls back here for the child's own occurrences, so
// this pair walks the whole tree. The result is empty when the occurrence is invalid or the child
// gives no group, and then it is not counted as converted.
KxrPTR<KxdbINSTANCE> CdsrToInstance(KxstepIMPORT& cv, KxstepCONTEXTdepSHAPErep& c, double scale)
{
    if (c.invalid)
        return {};
    const KxstepSHAPErepresentation* childRep = CdsrRep(cv.reading, c, true);
    KxdbINSTgroup* g = childRep ? KxStepRepInstGroup(cv, *childRep) : nullptr;
    if (!g)
        return {};
    // A group with a name of its own passes it to its placements; the occurrence label serves only
    // where the group still has its default name.
    const std::u16string name = g->DefaultNameP() ? NauoLabel(cv.reading, c) : g->FullName();
    KxrPTR<KxdbINSTANCE> inst = NewInstance(cv, name);
    KxstepIMPORT::Tag(*inst, cv.NumberOf(&c));
    inst->SetGroup(g);
    // A missing or identity placement leaves the instance without a matrix, so the child stands
    // where its group does.
    if (std::unique_ptr<KxviewMATRIX> t = CdsrXform(cv.reading, c); t && !KxIdentityMatrixP(4, t->m)) {
        // Elements 12 to 14 hold the translation, the only part measured in length. With a scale
        // of 25.4 a shift of (2, 0, 0) becomes (50.8, 0, 0), and the rotation must stay as it is.
        for (int i = 12; i < 15; ++i)
            t->m[i] *= scale;
        inst->SetXform(std::move(t));
    }
    cv.reading.CountConverted(c);
    return inst;
}

// The length scale of a representation's context, the angle factor left alone.
double ContextLengthScale(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep)
{
    const std::unique_ptr<KxstepUNITS> units = KxStepContextUnits(cv.reading, rep.context);
    // Missing units give -1, and any result that is not positive falls back to 1, so lengths are
    // never collapsed or mirrored.
    const double x = units ? units->ApplyLength(cv.model) : -1.0;
    return x > 0 ? x : 1.0;
}

} // namespace

// The cast is unchecked: the caller must pass a mapped item. Null when its source is not a
// representation map or the map leads to no shape representation.
const KxstepSHAPErepresentation* KxStepMappedRep(const KxstepMODEL& reading, const KxstepAent& mappedItem)
{
    const auto& m = static_cast<const KxstepMAPPEDitem&>(mappedItem);
    const auto* map = static_cast<const KxstepREPmap*>(reading.FindTyped(m.source, kRepresentationMap));
    return map ? KxStepFindShapeRep(&map->second, reading) : nullptr;
}

// Carries the map's origin frame onto the item's target frame, in file units; the caller scales
// the translation. Null means "leave it where the representation stands": silently when there is
// no map, with a warning when either frame cannot be found.
std::unique_ptr<KxviewMATRIX> KxStepMappedItemXform(KxstepIMPORT& cv, const KxstepAent& mappedItem)
{
    const auto& m = static_cast<const KxstepMAPPEDitem&>(mappedItem);
    const auto* map = static_cast<const KxstepREPmap*>(cv.reading.FindTyped(m.source, kRepresentationMap));
    if (!map)
        return nullptr;
    KxframeREC origin, target;
    if (KxStepFindTransform(cv.reading, map->first, origin) &&
        KxStepFindTransform(cv.reading, m.target, target))
        return std::unique_ptr<KxviewMATRIX>(KxFrameToFrameMatrix(origin, target));
    const int32_t number = cv.NumberOf(&mappedItem);
    // An item that names itself as target or origin can give no frame; it is told apart only to
    // word the warning.
    const bool itself = m.target == number || map->first == number;
    KxStepWarnInstance(cv, number,
                       itself ? u"the mapped item names itself as its placement; it is placed where its "
                                u"representation stands"
                              : u"the mapped item's placement gives no frame; it is placed where its "
                                u"representation stands");
    return nullptr;
}

// Returns the one group shared by all placements of a representation, building it at the first
// request. cv.groups keeps the finished groups and owns them, so the plain pointer returned is
// good while that entry stands. Null means there is nothing to place.
KxdbINSTgroup* KxStepRepInstGroup(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep)
{
    // Failures are stored as null entries, so a representation that gave nothing is not converted
    // again.
    if (const auto it = cv.groups.find(&rep); it != cv.groups.end())
        return it->second.get();
    // A representation met again while it is still being built contains itself; the depth limit of
    // 200 stops very deep trees as well. Nothing is stored in cv.groups here, since the outer call
    // still has to record its own result.
    if (std::find(cv.groupsUnderway.begin(), cv.groupsUnderway.end(), &rep) != cv.groupsUnderway.end() ||
        cv.groupsUnderway.size() >= kMaxGroupDepth) {
        KxStepWarnInstance(cv, cv.NumberOf(&rep),
                           u"the assembly places itself; the repeated placement is left out");
        return nullptr;
    }
    // Popped once the members are in. A return added between the two would leave the
    // representation marked as underway, and later requests would take it for a loop.
    cv.groupsUnderway.push_back(&rep);
    KxrPTR<KxdbINSTgroup> g(new KxdbINSTgroup(cv.model.NameTable(), nullptr));
    bool ok = true;
    KxstepSHAPEdefREP* def = rep.shapeDef;
    if (def && !def->children.empty()) {
        // With unresolved children the whole group is given up, the representation's own geometry
        // included.
        if (def->unresolved) {
            ok = false;
        } else {
            // The children's placements are written in this representation's units, so one scale
            // serves them all.
            const double x = ContextLengthScale(cv, rep);
            for (KxstepAent* child : def->children)
                if (KxrPTR<KxdbINSTANCE> inst =
                        CdsrToInstance(cv, *static_cast<KxstepCONTEXTdepSHAPErep*>(child), x))
                    AddMember(cv, *g, inst.get());
        }
    }
    if (ok) {
        KxstepENTlist own;
        KxStepRepToDb(cv, rep, true, own);
        std::u16string name = KxStepSdrProductId(cv.reading, def);
        if (name.empty())
            name = KxStepEntityName(rep.name);
        // Without placed children the representation's own entities go straight into the group,
        // which takes the name.
        if (g->Members().empty()) {
            for (const auto& e : own)
                AddMember(cv, *g, e.get());
            KxStepNameEntity(cv, name, *g);
        } else if (!own.empty()) {
            // Own geometry beside placed children goes into a subgroup, placed by an instance
            // without a matrix. Two children and one body give three instances in g and the body
            // in sub. The name goes to the subgroup, so g keeps its default name and its
            // placements use their occurrence labels.
            KxrPTR<KxdbINSTgroup> sub(new KxdbINSTgroup(cv.model.NameTable(), nullptr));
            for (const auto& e : own)
                AddMember(cv, *sub, e.get());
            KxStepNameEntity(cv, name, *sub);
            KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(sub.get(), &cv.model, nullptr));
            AddMember(cv, *g, inst.get());
        } else {
            KxStepNameEntity(cv, name, *g);
        }
    }
    cv.groupsUnderway.pop_back();
    if (!ok || g->Members().empty())
        g.reset();
    // Taken before the move, which empties g.
    KxdbINSTgroup* result = g.get();
    cv.groups[&rep] = std::move(g);
    return result;
}

// Makes the root instance of an assembly, named after the product or, without a product id, after
// the source path. It is empty when the definition leads to no representation or to one with
// nothing in it.
KxrPTR<KxdbINSTANCE> KxStepTopAssemblyToDb(KxstepIMPORT& cv, KxstepSHAPEdefREP& def)
{
    const KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&def.UsedRep(), cv.reading);
    if (!rep)
        return {};
    std::u16string name = KxStepSdrProductId(cv.reading, &def);
    if (name.empty())
        name = cv.reading.GetSourcePath();
    KxrPTR<KxdbINSTANCE> inst = NewInstance(cv, name);
    KxdbINSTgroup* g = KxStepRepInstGroup(cv, *rep);
    if (!g) {
        // The instance was made before its group was known, so it has to be taken out of the model
        // again or an empty one would remain.
        cv.model.DeleteEnt(inst.get());
        return {};
    }
    inst->SetGroup(g);
    KxstepIMPORT::Tag(*inst, cv.NumberOf(&def));
    return inst;
}

// The counterpart of CdsrToInstance for mapped items: same shared groups, but the placement comes
// from the map and the scale from the caller. If no matrix can be built the instance is still
// made, unmoved.
KxrPTR<KxdbINSTANCE> KxStepMappedItemToInstance(KxstepIMPORT& cv, const KxstepAent& mappedItem, double scale)
{
    const KxstepSHAPErepresentation* rep = KxStepMappedRep(cv.reading, mappedItem);
    KxdbINSTgroup* g = rep ? KxStepRepInstGroup(cv, *rep) : nullptr;
    if (!g)
        return {};
    std::unique_ptr<KxviewMATRIX> t = KxStepMappedItemXform(cv, mappedItem);
    if (t && KxStepScaleNeededP(scale))
        for (int i = 12; i < 15; ++i)
            t->m[i] *= scale;
    KxrPTR<KxdbINSTANCE> inst = NewInstance(cv, g->DefaultNameP() ? std::u16string() : g->FullName());
    inst->SetGroup(g);
    if (t)
        inst->SetXform(std::move(t));
    return inst;
}

namespace
{

// The instances an occurrence answers to in a style's context: the instance it was made of and,
// for a context-dependent shape representation, its relationship, its product definition shape
// and the usage that shape defines.
std::vector<int32_t> OccurrenceRefs(const KxstepMODEL& reading, int32_t number)
{
    // A context may name an occurrence by any of these. If 90 has relationship 80 and definition
    // shape 70 of usage 60, the list is {90, 80, 70, 60}; for any other entity it is the number
    // alone.
    std::vector<int32_t> refs{number};
    auto* c = static_cast<KxstepCONTEXTdepSHAPErep*>(reading.FindTyped(number, kContextDependentShapeRep));
    if (!c)
        return refs;
    refs.push_back(c->RepRelation());
    refs.push_back(c->ProductRelation());
    if (const auto* pds = static_cast<const KxstepPRODdefSHAPE*>(
            reading.FindTyped(c->ProductRelation(), kProductDefinitionShape)))
        refs.push_back(pds->ref);
    return refs;
}

// Walks the finished instance tree and colours entities by the path that leads to them. path and
// refs are stacks pushed and popped together, so refs holds the names of the occurrences now on
// the path.
struct OCCURRENCEwalk {
    KxstepIMPORT& cv;
    const std::vector<KxstepSTYLES::INcontext>& styles;
    KxdrawPATH path;
    std::vector<std::vector<int32_t>> refs; // of each occurrence on the path
    int depth = 0;

    // Each number in the context must be answered by some occurrence on the path, in any order.
    // With refs {{10}, {90, 80, 70, 60}} the context {60} is met and {60, 61} is not; an empty
    // context is met everywhere.
    bool MetP(const std::vector<int32_t>& context) const
    {
        return std::all_of(context.begin(), context.end(), [this](int32_t r) {
            return std::any_of(refs.begin(), refs.end(), [r](const std::vector<int32_t>& on) {
                return std::find(on.begin(), on.end(), r) != on.end();
            });
        });
    }

    // Goes down through instances and tests styles at the entities between them. A shared group is
    // visited once for each path to it, as the same body may need another colour in each
    // placement.
    void Members(const KxdbINSTgroup& g)
    {
        if (++depth > static_cast<int>(kMaxGroupDepth)) {
            --depth;
            return;
        }
        for (const auto& m : g.Members()) {
            if (auto* inst = dynamic_cast<KxdbINSTANCE*>(m.get())) {
                if (!inst->Group())
                    continue;
                int32_t number = 0, node = 0;
                inst->GetSourceTag(number, node);
                path.Push(inst);
                refs.push_back(OccurrenceRefs(cv.reading, number));
                Members(*inst->Group());
                refs.pop_back();
                path.PopLast();
                continue;
            }
            auto* top = dynamic_cast<KxdbTOPent*>(m.get());
            int32_t number = 0, node = 0;
            // Styles name entities by their number in the file, so one without a STEP tag or a
            // positive number cannot be matched.
            if (!top || top->GetSourceTag(number, node) != KxSourceStep || number <= 0)
                continue;
            // Styles sit in file order: a later one that meets the path wins.
            for (const KxstepSTYLES::INcontext& s : styles)
                if (s.number == number && MetP(s.context)) {
                    // The colour is set for this path only, so other placements of the shared
                    // entity keep theirs.
                    top->SetPathColor(&path, s.colour.get());
                    // Read by KxStepWarnOccurrenceColoursLeft, which reports the styles still
                    // unmarked.
                    s.applied = true;
                }
        }
        --depth;
    }
};

} // namespace

// Belongs after KxStepOccurrenceColoursToDb has run for the top instances: that walk marks the
// styles it uses, and an earlier call would warn about colours still to be applied.
void KxStepWarnOccurrenceColoursLeft(KxstepIMPORT& cv)
{
    if (!cv.styles)
        return;
    for (const KxstepSTYLES::INcontext& s : cv.styles->InContext())
        if (!s.applied)
            KxStepWarnInstance(
                cv, cv.NumberOf(s.source),
                u"the colour is styled for occurrences that place nothing it names; it is left out");
}

void KxStepOccurrenceColoursToDb(KxstepIMPORT& cv, KxdbINSTANCE& top)
{
    if (!cv.styles || cv.styles->InContext().empty() || !top.Group())
        return;
    OCCURRENCEwalk walk{cv, cv.styles->InContext(), {}, {}, 0};
    int32_t number = 0, node = 0;
    top.GetSourceTag(number, node);
    // The top instance goes on both stacks before its members are walked, so a context that names
    // the root can be met as well.
    walk.path.Push(&top);
    walk.refs.push_back(OccurrenceRefs(cv.reading, number));
    walk.Members(*top.Group());
}
