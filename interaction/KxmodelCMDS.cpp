/*
 * Applies one change to a whole model per call. The deletions first gather held references or a
 * copy of the list and only then delete, so the model's tables may change while they run. The grey
 * rules for markups and annotations use the same entity tests as the deletions, which keeps a menu
 * item in step with what it would remove. The unit change scales the model together with the
 * holder, view and pixel sizes while the model's display is switched off.
 */
#include "interaction/KxmodelCMDS.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGENinfo.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrUnitChanged = 62878;    // "現在の単位を変更："
constexpr int32_t kStrDimsNotScaled = 62505;  // imported dimension values keep their values
constexpr int32_t kStrDimsNotRegened = 62896; // imported dimension texts keep their height

// The top-level entities that pass the test, each held while the deletions run.
std::vector<KxrPTR<KxdbTOPent>> TopLevel(const KxdbMODEL& model, bool (*keep)(const KxdbTOPent&))
{
    std::vector<KxrPTR<KxdbTOPent>> found;
    // Table slots can be empty, so a null entity is skipped before the test sees it.
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i); e && keep(*e))
            found.emplace_back(e);
    return found;
}

bool MarkupP(const KxdbTOPent& e)
{
    return e.TypeCode() == KxdbTypeMarkup;
}

bool AnnotationP(const KxdbTOPent& e)
{
    return e.DrawingEntP();
}

// Deletes the entities still in the model (one may have gone with an earlier one's group).
int32_t DeleteAll(KxdbMODEL& model, const std::vector<KxrPTR<KxdbTOPent>>& ents)
{
    int32_t deleted = 0;
    for (const KxrPTR<KxdbTOPent>& e : ents) {
        // The held reference keeps e readable after it has left the model. A negative index, or a
        // slot that no longer holds e, means it is already gone, so it is neither deleted again
        // nor counted: three gathered, one of them lost with another's group, give 2.
        if (e->TableIndex() < 0 || model.EntAt(e->TableIndex()) != e.get())
            continue;
        model.DeleteEnt(e.get());
        ++deleted;
    }
    return deleted;
}

} // namespace

int32_t KxDeleteAllMarkups(KxdbMODEL& model)
{
    return DeleteAll(model, TopLevel(model, &MarkupP));
}

int32_t KxDeleteAllAnnotations(KxdbMODEL& model)
{
    int32_t deleted = DeleteAll(model, TopLevel(model, &AnnotationP));
    // The drawing sheets, with what lives on them, are outside the table: they go with their list.
    deleted += model.DrawingCount();
    // The sheets have to be counted before this call empties their list. Three annotations and two
    // sheets give 5.
    model.ResetDrawings();
    model.ClearDimGroups();
    return deleted;
}

int32_t KxDeleteAllLcs(KxdbMODEL& model)
{
    const std::vector<KxrPTR<KxdbTOPent>> all(model.GetLcsList());
    for (auto e = all.rbegin(); e != all.rend(); ++e)
        model.DeleteEnt(e->get());
    return static_cast<int32_t>(all.size());
}

bool KxModelHasMarkupP(const KxdbMODEL& model)
{
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const KxdbTOPent* e = model.EntAt(i); e && MarkupP(*e))
            return true;
    return false;
}

bool KxMarkupItemEnabledP(const KxdbMODEL& model)
{
    const KxdispITEMS& d = KxGetDispItems();
    if (d.context != kContextDrawing)
        return KxModelHasMarkupP(model);
    // Either cast yields null when the drawing item is absent or of another class, and the menu
    // item is then grey.
    const auto* item = dynamic_cast<const KxdrawDRAWING*>(d.FindModelItem(kDrawDrawing));
    const auto* sheet = item ? dynamic_cast<const KxdbDRAWING*>(item->Drawing()) : nullptr;
    if (!sheet)
        return false;
    const auto& ents = sheet->Entities().Items();
    return std::any_of(ents.begin(), ents.end(), [](const KxdbTOPent* e) { return e && MarkupP(*e); });
}

bool KxModelHasAnnotationP(const KxdbMODEL& model)
{
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const KxdbTOPent* e = model.EntAt(i); e && AnnotationP(*e))
            return true;
    return model.HasDrawingsP();
}

int32_t KxRegenerateAllDims(KxdbMODEL& model)
{
    int32_t regenerated = 0;
    bool warned = false;
    for (const KxrPTR<KxdbTOPent>& e :
         TopLevel(model, [](const KxdbTOPent& t) { return t.TypeCode() == KxdbTypeDimension; })) {
        auto* dim = dynamic_cast<KxdbDIMENSION*>(e.get());
        if (!dim)
            continue;
        if (KxdimGENinfo* info = dim->GenInfo()) {
            info->Regenerate(*dim);
            ++regenerated;
        } else if (!warned) {
            KxGetMsgStream().PutWarningTag().PutText(KxLoadString(kStrDimsNotRegened)).EndLine();
            warned = true;
        }
    }
    return regenerated;
}

bool KxUnitItemEnabledP(const KxdbMODEL& model, int igesFlag)
{
    const KxlenUNIT& unit = model.Unit();
    if (!unit.DeterminedP())
        return true;
    int flag = 0;
    std::string name;
    unit.IgesFlag(flag, name);
    return flag != igesFlag;
}

bool KxChangeModelUnit(KxdbMODEL& model, int igesFlag)
{
    const KxlenUNIT unit = KxUnitFromIgesFlag(igesFlag);
    const KxlenUNIT& old = model.Unit();
    if (old.prefix == unit.prefix && old.base == unit.base)
        return false;
    // This comes after the same-unit test, so choosing the current unit leaves running operations
    // alone.
    KxoperMANAGER::theManager().CancelAll();
    const auto printChanged = [&unit] {
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrUnitChanged)).PutText(u" ");
        KxGetMsgStream().PutText(unit.WideName()).EndLine();
    };
    const double f = model.SetUnit(unit);
    // A factor this close to 1 leaves the numbers as they are, so the unit's name is reported but
    // nothing is scaled, and false tells the caller that no rebuild is needed.
    if (std::fabs(f - 1.0) < 1e-5) {
        printChanged();
        return false;
    }
    // Sizes are multiplied by the reciprocal of the factor: with f = 25.4, d is about 0.03937 and
    // a viewSize of 254 becomes 10.
    const double d = 1.0 / f;
    model.SetDisplayEnabled(false);
    KxModelHolder& holder = KxGetModelHolder();
    holder.modelSize *= d;
    holder.surfaceSize *= d;
    KxviewPARAMS& params = KxGetViewParams();
    params.viewSize = static_cast<float>(params.viewSize * d);
    KxdispITEMS& items = KxGetDispItems();
    items.pixelSize *= d;
    if (std::fabs(model.ChangeUnit(unit) - 1.0) >= 1e-9)
        KxGetMsgStream().PutWarningTag().PutText(KxLoadString(kStrDimsNotScaled)).EndLine();
    printChanged();
    // When the holder shows this model, the size is measured afresh from the scaled geometry,
    // using the surfaceSize already converted above. This precedes the view depth update.
    if (holder.model == &model)
        holder.modelSize = model.GetSize(holder.surfaceSize);
    KxViewDepthFromExtents(params);
    // The view keeps looking at the same place of the scaled model.
    double* m = KxGetViewState().modelView.m;
    // Elements 12 to 14 are the translation, the part of the matrix that is a length; the rotation
    // part does not depend on the unit.
    for (int i = 12; i < 15; ++i)
        m[i] *= d;
    // The temporary graphics were made from coordinates in the old unit, so they are dropped
    // instead of scaled.
    if (items.cosmetics)
        items.cosmetics->ReleaseAll();
    model.SetDisplayEnabled(true);
    return true;
}
