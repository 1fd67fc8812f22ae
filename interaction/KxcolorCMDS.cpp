/*
 * Sets colours on two levels: an entity's own colour, and colours recorded for single occurrences
 * under a draw path. The pick command and the depth colouring go through KxApplyEntColor, which
 * chooses the level by whether there is a path; the lookup commands and the colouring by kind
 * write own colours themselves. The depth colouring walks bodies and nested instances, collects
 * horizontal faces in height buckets, sorts these and colours each group. The commands read the
 * table's current colour when they execute, not when they are created.
 */
#include "interaction/KxcolorCMDS.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "display/KxentDRAW.h"
#include "display/KxframeRENDER.h"
#include "display/KxoccurCOLOR.h"
#include "display/KxpickMARK.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/KxdispSTATE.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrColorEntities = 61231;
constexpr int32_t kStrColorFaces = 61232;
constexpr int32_t kStrColorByName = 61233;
constexpr int32_t kStrColorById = 61234;
constexpr int32_t kStrColorPrompt = 62362;
constexpr int32_t kStrIdPrompt = 62363;
constexpr int32_t kStrNamePrompt = 62364;
constexpr int32_t kStrNoSuchName = 62599;
constexpr int32_t kStrNoSuchId = 62597;
constexpr int32_t kStrCannotColorName = 62907;
constexpr int32_t kStrCannotColorId = 62905;
constexpr int32_t kStrColoredByName = 62600;
constexpr int32_t kStrColoredById = 62598;
constexpr int32_t kStrIsBlanked = 62906;

// The colour-table entries of the depth colouring, lowest height first.
constexpr int32_t kDepthCycle[] = {2, 3, 4, 5, 6, 7, 1};

std::u16string Replace2(std::u16string text, std::u16string_view a1, std::u16string_view a2)
{
    // The first argument goes in through KxInsertArg, then a2 replaces the first %2 of the
    // resulting text; without a %2, a2 is dropped.
    text = KxInsertArg(text, a1);
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, a2);
    return text;
}

std::u16string Number(int32_t n)
{
    const std::string s = std::to_string(n);
    // Digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
    return {s.begin(), s.end()};
}

// The found entity coloured with the current colour in every occurrence, and reported.
bool ColorFound(KxdbENTITY* e, bool byName, std::u16string_view key, int32_t id)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (!e) {
        ms.PutErrorTag()
            .PutText(KxInsertArg(KxLoadString(byName ? kStrNoSuchName : kStrNoSuchId), key))
            .EndLine();
        return false;
    }
    const int32_t type = e->TypeCode();
    // The first test is a range of type codes and so depends on their order. The blank test
    // further down casts everything that is not a face to KxdbTOPent, so the range must hold
    // top-level entities only.
    if (!((type >= KxdbTypeCurve && type <= KxdbTypePolygon) || type == KxdbTypeFace)) {
        ms.PutErrorTag()
            .PutText(KxInsertArg(KxLoadString(byName ? kStrCannotColorName : kStrCannotColorId), key))
            .EndLine();
        return false;
    }
    // The occurrence records go first, so that the single own colour set next counts wherever the
    // entity appears.
    KxRemovePathAttrEverywhere(e, KxAttrColorPath, true);
    KxSetEntColor(e, KxGetColorTable().Current());
    const std::u16string label(ms.EntityLabel(e));
    ms.PutInfoTag();
    if (byName)
        ms.PutText(KxInsertArg(KxLoadString(kStrColoredByName), label));
    else
        ms.PutText(Replace2(KxLoadString(kStrColoredById), label, Number(id)));
    ms.EndLine();
    // Faces keep the blank state in a field, top-level entities behind BlankFlag. A blanked entity
    // is coloured all the same; the extra message only tells the user that it is hidden.
    const bool blanked = type == KxdbTypeFace ? static_cast<KxdbFACE*>(e)->blank != 0
                                              : static_cast<KxdbTOPent*>(e)->BlankFlag();
    if (blanked)
        ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrIsBlanked), label)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

// Colours and records of the bodies below an assembly occurrence replaced by the colour.
void ColorBodiesBelow(KxdbINSTANCE* inst, KxdrawPATH& path, Kxcolor* c)
{
    KxdbINSTgroup* g = inst->Group();
    // The recursion ends at an instance without a group, at the depth limit, or at an instance
    // already on the path, which would otherwise be entered again and again in an assembly that
    // contains itself.
    if (!g || path.Count() >= KxAssemblyWalkLimit ||
        std::find(path.begin(), path.end(), static_cast<KxdbENTITY*>(inst)) != path.end())
        return;
    path.Push(inst);
    // A copy that holds references, so the members stay alive and the loop stays valid while their
    // colours change.
    const std::vector<KxrPTR<KxdbTOPent>> members = g->Members();
    for (const KxrPTR<KxdbTOPent>& m : members) {
        if (!m)
            continue;
        if (m->TypeCode() == KxdbTypeInstance) {
            ColorBodiesBelow(static_cast<KxdbINSTANCE*>(m.get()), path, c);
        } else if (m->TypeCode() == KxdbTypeBody) {
            // The removal is limited by the path, but SetColor writes the body's own colour, which
            // other instances of the same group share.
            KxRemovePathAttr(m.get(), &path, KxAttrColorPath, true);
            m->SetColor(c);
        }
    }
    // Undoes the Push above, so the caller gets its path back unchanged; the early return comes
    // before the Push.
    path.PopLast();
}

// The key is the height of the first face and does not move when others join. With key 10 and a
// tolerance of 0.01, a face at 10.008 joins, while one at 10.015 opens a new bucket although it is
// only 0.007 from the second face.
struct BUCKET {
    double key;
    std::vector<KxdepthFACE> faces;
};

// The face joins the bucket of its height when it is a horizontal plane.
void ExamineFace(KxdbFACE* f, const KxdrawPATH* path, const KxframeREC* lcs, std::vector<BUCKET>& buckets)
{
    const KxgeomBSPLsrf* s = f ? f->GetSurface() : nullptr;
    if (!s)
        return;
    Kxtolerances& tol = KxGetTolerances();
    // The four corners used below cannot tell a plane from a curved face whose corners happen to
    // be level, so planarity is settled first.
    if (!s->GetSrfBdryStat(tol).planar)
        return;
    const KxgeomBOX box = s->GetCtlptBox();
    double size = 0;
    if (!box.EmptyP())
        for (int k = 0; k < 3; ++k)
            size = std::max(size, box.max[k] - box.min[k]);
    // The longest side of the control-point box sets the tolerance scale for this face, 0 for an
    // empty box. The tolerance must be read after this scope is set up.
    const KxtolSIZEscope scope(tol, size);
    const double t = tol.AbsTol();
    double c[4][3];
    s->CornerPt(0, 0, c[0]);
    s->CornerPt(1, 0, c[1]);
    s->CornerPt(0, 1, c[2]);
    s->CornerPt(1, 1, c[3]);
    double origin[3], du[3], dv[3], n[3];
    // The origin is the mean of the corners; du and dv each add up two opposite edges, so a
    // direction survives when one edge has shrunk to a point. A 4 by 2 rectangle at height 5 with
    // a corner at x = y = 0 gives origin (2, 1, 5), du (8, 0, 0), dv (0, 4, 0) and n (0, 0, 32),
    // which becomes (0, 0, 1).
    for (int k = 0; k < 3; ++k) {
        origin[k] = (c[0][k] + c[1][k] + c[2][k] + c[3][k]) / 4;
        du[k] = c[1][k] + c[3][k] - c[0][k] - c[2][k];
        dv[k] = c[2][k] + c[3][k] - c[0][k] - c[1][k];
    }
    n[0] = du[1] * dv[2] - du[2] * dv[1];
    n[1] = du[2] * dv[0] - du[0] * dv[2];
    n[2] = du[0] * dv[1] - du[1] * dv[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Corners that coincide or lie on one line give no normal, and the face stays out of the
    // groups.
    if (len <= 0)
        return;
    for (double& x : n)
        x /= len;
    // Into the active coordinate system, through the occurrence's placements.
    const KxdrawPATH none;
    // A face without a path uses an empty one, so that it too is taken into the frame. When no
    // matrix comes back, the coordinates are used as they are.
    if (std::unique_ptr<KxviewMATRIX> m = (path ? *path : none).EntXform(lcs)) {
        m->XformNormal(n);
        m->XformPt(origin);
    }
    // Both senses of the normal pass, so upward and downward faces are treated alike. For a unit
    // normal the limit allows a tilt of about 0.8 degrees.
    if (std::abs(std::abs(n[2]) - 1) > 1e-4)
        return;
    const double z = origin[2];
    // Takes the first bucket within the tolerance in the order they were made, not the nearest
    // one.
    auto it = std::find_if(buckets.begin(), buckets.end(),
                           [&](const BUCKET& b) { return std::abs(b.key - z) <= t; });
    if (it == buckets.end()) {
        buckets.push_back({z, {}});
        // push_back may have moved the storage, so the iterator is taken anew.
        it = buckets.end() - 1;
    }
    // The walk goes on pushing and popping its path, so the face gets a path object of its own.
    it->faces.push_back({f, path ? KxMakeRef<KxdrawPATH>(path) : KxrPTR<KxdrawPATH>()});
}

void ExamineBody(KxdbBODY& body, const KxdrawPATH* path, const KxframeREC* lcs, std::vector<BUCKET>& buckets)
{
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        ExamineFace(f, path, lcs, buckets);
}

// Stops under the same conditions as ColorBodiesBelow. A body is examined once per occurrence, so
// one face can land in several buckets: with a local height of 10, unrotated placements at heights
// 0 and 50 put it at 10 and 60.
void ExamineInstance(KxdbINSTANCE* inst, KxdrawPATH& path, const KxframeREC* lcs,
                     std::vector<BUCKET>& buckets)
{
    KxdbINSTgroup* g = inst->Group();
    if (!g || path.Count() >= KxAssemblyWalkLimit ||
        std::find(path.begin(), path.end(), static_cast<KxdbENTITY*>(inst)) != path.end())
        return;
    path.Push(inst);
    for (const KxrPTR<KxdbTOPent>& m : g->Members()) {
        if (!m)
            continue;
        if (m->TypeCode() == KxdbTypeInstance)
            ExamineInstance(static_cast<KxdbINSTANCE*>(m.get()), path, lcs, buckets);
        else if (m->TypeCode() == KxdbTypeBody)
            ExamineBody(static_cast<KxdbBODY&>(*m), &path, lcs, buckets);
    }
    path.PopLast();
}

} // namespace

void KxApplyEntColor(const KxdrawPATH* path, KxdbENTITY* e, Kxcolor* color)
{
    if (!e)
        return;
    // From here on an empty path counts as none, so one null test chooses the level.
    path = KxdrawPATH::IfNotEmpty(path);
    if (path) {
        // Finer colours below this occurrence go; the own colour stays.
        KxRemovePathAttr(e, path, KxAttrColorPath, false);
        // A null colour therefore only clears what was recorded below the occurrence.
        if (!color)
            return;
        KxdrawPATH work(path);
        if (e->TypeCode() == KxdbTypeInstance)
            KxSetColorInInstance(static_cast<KxdbINSTANCE*>(e), work, color, false);
        else if (e->TypeCode() == KxdbTypeBody)
            KxSetBodyPathColor(static_cast<KxdbBODY*>(e), work, color, false);
        else
            KxSetEntPathColor(e, path, color);
        return;
    }
    // A member of a dimension group is coloured through the group and the function ends there: no
    // occurrence records are removed, and a null colour changes nothing.
    if (e->TypeCode() == KxdbTypeCurve || e->TypeCode() == KxdbTypeDimension)
        if (KxdimGROUP* g = static_cast<KxdbTOPent*>(e)->DimGroup()) {
            if (color)
                g->SetMembersColor(color);
            return;
        }
    KxRemovePathAttr(e, nullptr, KxAttrColorPath, true);
    if (color)
        e->SetColor(color);
}

KxsetENTcolOP::KxsetENTcolOP(int variant) : Kxoper(variant == 1 ? kStrColorEntities : kStrColorFaces, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrColorPrompt));
    if (variant == 1)
        pick->selTypes = {KxSEL_ANY, KxSEL_GEOMETRIC, KxSEL_END};
    else
        pick->selTypes = {KxdbTypeFace, KxSEL_END};
    AddMethod(pick);
}

bool KxsetENTcolOP::Execute()
{
    const std::vector<KxpickedOCC> picks = KxItemOccurrences(*this, 0);
    Kxcolor* c = KxGetColorTable().Current();
    bool rebuild = false;
    for (const KxpickedOCC& p : picks) {
        KxApplyEntColor(p.path.get(), p.entity.get(), c);
        // One pick with a path, or one shape, is enough to make the result true for the whole
        // selection.
        rebuild = rebuild || p.path || (p.entity && p.entity->ShapeP());
    }
    return rebuild;
}

KxcolorBYname::KxcolorBYname(KxmodalessMETHOD::OpenFN open) : Kxoper(kStrColorByName, 1)
{
    isTransient = true;
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrNamePrompt), std::move(open), {}));
}

bool KxcolorBYname::Execute()
{
    const auto items = Items(0);
    if (items.empty() || items[0]->kind != KxargITEM::kText)
        return false;
    const std::u16string& name = static_cast<const KxstrARGitem&>(*items[0]).text;
    KxdbMODEL* model = KxGetModelHolder().model;
    // Without a model or a name table the entity is null, which ColorFound reports as an unknown
    // name.
    KxdbENTITY* e = model && model->NameTable() ? model->NameTable()->Find(name) : nullptr;
    return ColorFound(e, true, name, 0);
}

KxcolorBYsourceID::KxcolorBYsourceID(KxmodalessMETHOD::OpenFN open) : Kxoper(kStrColorById, 1)
{
    isTransient = true;
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrIdPrompt), std::move(open), {}));
}

bool KxcolorBYsourceID::Execute()
{
    const auto items = Items(0);
    if (items.empty() || items[0]->kind != KxargITEM::kInteger)
        return false;
    const int32_t id = static_cast<const KxintARGitem&>(*items[0]).value;
    KxdbMODEL* model = KxGetModelHolder().model;
    return ColorFound(model ? model->FindBySourceId(id) : nullptr, false, Number(id), id);
}

void KxStartSetColorCommand(int variant)
{
    // Any value but 2 starts the entity command, while the KxsetENTcolOP constructor takes any
    // value but 1 as faces; only 1 and 2 mean the same in both.
    KxStartOperByID(variant == 2 ? 61232 : 61231);
}

void KxColorAllOfKind(KxdbMODEL& model, int32_t kind)
{
    Kxcolor* c = KxGetColorTable().Current();
    if (!c)
        return;
    const std::vector<KxdbTOPent*> table(model.Table().Items().begin(), model.Table().Items().end());
    for (KxdbTOPent* e : table) {
        if (!e)
            continue;
        // For the body kind an instance is not coloured itself but searched for bodies. For
        // KxdbTypeNoType it falls to the next branch and takes the colour as an entity.
        if (kind == KxdbTypeBody && e->TypeCode() == KxdbTypeInstance) {
            KxdrawPATH path;
            path.SetGrowStep(std::max(static_cast<KxdbINSTANCE*>(e)->NestingDepth(), 1));
            ColorBodiesBelow(static_cast<KxdbINSTANCE*>(e), path, c);
        } else if (kind == KxdbTypeNoType || kind == e->TypeCode()) {
            KxRemovePathAttr(e, nullptr, KxAttrColorPath, true);
            e->SetColor(c);
        }
    }
    // Sheet members are held in each drawing's own list, so they need a second pass.
    for (const KxrPTR<KxdbTOPent>& d : model.GetDrawings()) {
        if (!d || d->TypeCode() != KxdbTypeDrawing)
            continue;
        for (KxdbTOPent* m : static_cast<KxdbDRAWING&>(*d).Entities().Items())
            if (m && (kind == KxdbTypeNoType || m->TypeCode() == kind))
                m->SetColor(c);
    }
    if (kind != KxdbTypeDimension && kind != KxdbTypeMarkup)
        KxModelDisplayList(model);
    KxGetDispState().flags |= kDispRedraw;
}

// Grouping also strips the occurrence colours of each body and instance it visits, so a call
// changes the model even when the result is empty.
std::vector<std::vector<KxdepthFACE>> KxFacesByDepth(KxdbMODEL& model)
{
    const KxdbLCS* lcs = KxActiveLcs();
    const KxframeREC* frame = lcs ? &lcs->Frame() : nullptr;
    std::vector<BUCKET> buckets;
    for (KxdbTOPent* e : model.Table().Items()) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeBody) {
            KxRemovePathAttr(e, nullptr, KxAttrColorPath, true);
            ExamineBody(static_cast<KxdbBODY&>(*e), nullptr, frame, buckets);
        } else if (e->TypeCode() == KxdbTypeInstance) {
            KxRemovePathAttr(e, nullptr, KxAttrColorPath, true);
            KxdrawPATH path;
            path.SetGrowStep(std::max(static_cast<KxdbINSTANCE*>(e)->NestingDepth(), 1));
            ExamineInstance(static_cast<KxdbINSTANCE*>(e), path, frame, buckets);
        }
    }
    // Rising height; buckets of equal height keep the order they were made in.
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const BUCKET& a, const BUCKET& b) { return a.key < b.key; });
    std::vector<std::vector<KxdepthFACE>> out;
    out.reserve(buckets.size());
    for (BUCKET& b : buckets)
        out.push_back(std::move(b.faces));
    return out;
}

int32_t KxColorFacesByDepth(KxdbMODEL& model)
{
    const std::vector<std::vector<KxdepthFACE>> groups = KxFacesByDepth(model);
    if (groups.empty())
        return 0;
    KxcolorTABLE& table = KxGetColorTable();
    for (size_t i = 0; i < groups.size(); ++i) {
        // Group 0 takes entry 2, group 5 entry 7 and group 6 entry 1; group 7 starts again with
        // entry 2.
        Kxcolor* c = table.At(kDepthCycle[i % std::size(kDepthCycle)]);
        // A top-level face has a null path and takes the colour as its own. A face inside an
        // assembly gets it for that occurrence only, so two placements of one body can differ.
        for (const KxdepthFACE& f : groups[i])
            KxApplyEntColor(f.path.get(), f.face, c);
    }
    KxModelDisplayList(model);
    KxGetDispState().flags |= kDispRedraw;
    return static_cast<int32_t>(groups.size());
}
