/*
 * Measures exact bounding boxes and reports them. KxShowModelBox measures the whole model and
 * KxShowObjectBox unites the boxes of the picked entities; both work in the axes of the active
 * coordinate system and end in Found, which either says that the box is empty or copies it out and
 * calls ReportBox. The two command classes are thin wrappers that start these functions with the
 * outline switched on. Box values stay in the active system throughout, and ReportBox converts
 * them only for display.
 */
#include "interaction/KxinspectBBOX.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/KxoperREGISTRY.h"
#include "measure/KxextentSEARCH.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

#include <cfloat>
#include <memory>
#include <string>

namespace
{

constexpr int32_t kStrModelBoxOp = 62897;
constexpr int32_t kStrObjectBoxOp = 62898;
constexpr int32_t kStrObjectBoxPick = 62903;
constexpr int32_t kStrBoxCorners = 62904;
constexpr int32_t kStrBoxEmpty = 62920;
constexpr int32_t kStrBoxVolume = 62957;

// The frame of the active coordinate system, null for the model's own.
const KxframeREC* ActiveFrame()
{
    const KxdbLCS* lcs = KxActiveLcs();
    return lcs ? &lcs->Frame() : nullptr;
}

// Outline, corners and volume of a box in the active coordinate system.
void ReportBox(bool show, const KxgeomBOX& b)
{
    const KxdbLCS* lcs = KxActiveLcs();
    if (show) {
        // The outline needs the frame to stand in the model at the right place and angle; a null
        // frame leaves the box in model axes.
        std::unique_ptr<KxviewMATRIX> frame;
        if (lcs)
            frame = std::make_unique<KxviewMATRIX>(lcs->Frame(), false);
        KxAppendCosmetic(new KxcosmeticBBOX(b, frame.get()));
    }
    // The corners are converted to model coordinates on copies, because the volume below must
    // still be worked out from the untouched extents.
    double lo[3] = {b.min[0], b.min[1], b.min[2]}, hi[3] = {b.max[0], b.max[1], b.max[2]};
    KxdbLCS::LocalToModelPt(lcs, lo);
    KxdbLCS::LocalToModelPt(lcs, hi);
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string low(ms.FormatPt(lo));
    const std::u16string high(ms.FormatPt(hi));
    std::u16string text = KxInsertArg(KxLoadString(kStrBoxCorners), low);
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, high);
    ms.PutText(text).EndLine();
    // The edges run along the axes of the active system, so the plain product holds however that
    // system is turned: corners (0,0,0) and (2,3,4) give 24, and a flat box gives 0.
    const double volume = (b.max[0] - b.min[0]) * (b.max[1] - b.min[1]) * (b.max[2] - b.min[2]);
    const std::u16string v(ms.FormatReal(volume, 3));
    ms.PutText(KxInsertArg(KxLoadString(kStrBoxVolume), v)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
}

// A box whose minimum lies above its maximum in x counts as empty as well.
bool EmptyBoxP(const KxgeomBOX& b)
{
    return b.EmptyP() || b.min[0] > b.max[0];
}

// Empty boxes are left out so that their corner values cannot stretch the union. For the others
// two opposite corners are enough, as both boxes share the same axes.
void Unite(KxgeomBOX& into, const KxgeomBOX& b)
{
    if (EmptyBoxP(b))
        return;
    into.AddPt(b.min);
    into.AddPt(b.max);
}

// The box found, reported and handed back; an empty one is said to be empty.
bool Found(bool show, const KxgeomBOX& b, KxgeomBOX& box)
{
    if (EmptyBoxP(b)) {
        KxGetMsgStream().PutText(KxLoadString(kStrBoxEmpty)).EndLine();
        return false;
    }
    box = b;
    ReportBox(show, b);
    return true;
}

} // namespace

// The wait cursor hooks are optional and each is tested before use. Without a model b stays empty
// and is reported as such; box is written only when true is returned.
bool KxShowModelBox(bool show, KxgeomBOX& box)
{
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    KxgeomBOX b(3);
    if (const KxdbMODEL* model = KxGetModelHolder().model)
        KxModelExtents(*model, b, ActiveFrame(), KxGetTolerances());
    if (ui.endWaitCursor)
        ui.endWaitCursor();
    return Found(show, b, box);
}

// The command has no arguments to pick, hence the 0.
KxinspectMODELbbox::KxinspectMODELbbox() : Kxoper(kStrModelBoxOp, 0)
{
    isTransient = true;
}

bool KxinspectMODELbbox::Execute()
{
    KxgeomBOX box(3);
    KxShowModelBox(true, box);
    return false;
}

KxinspectOBJECTbbox::KxinspectOBJECTbbox() : Kxoper(kStrObjectBoxOp, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrObjectBoxPick));
    pick->selTypes = {KxdbTypeInstance, KxdbTypeBody, KxdbTypePolygon, KxdbTypeSurface, KxdbTypeCurve, 0};
    AddMethod(pick);
}

bool KxinspectOBJECTbbox::KxShowObjectBox(bool show, KxgeomBOX& box)
{
    // The leading :: is needed, since inside the class the plain name finds this member and hides
    // the free function.
    return ::KxShowObjectBox(*this, show, box);
}

bool KxShowObjectBox(const Kxoper& op, bool show, KxgeomBOX& box)
{
    const auto& pickMarks = op.pickMarks;
    KxgeomBOX b(3);
    // One flag per pick mark, so that an entity picked twice along different paths is measured at
    // both places: the first item takes its first mark and the second item the next one.
    std::vector<bool> taken(pickMarks.size(), false);
    for (const KxrPTR<KxargITEM>& item : op.Items(0)) {
        if (item->kind != KxargITEM::kEntity)
            continue;
        KxdbENTITY* e = static_cast<const KxentARGitem&>(*item).Entity();
        // An item with no mark left keeps a null path and is measured without a placement.
        if (!e)
            continue;
        // The draw path the item was picked along: its pick mark not yet taken.
        const KxdrawPATH* path = nullptr;
        for (size_t i = 0; i < pickMarks.size(); ++i)
            if (!taken[i] && pickMarks[i].entity.get() == e) {
                taken[i] = true;
                path = KxdrawPATH::IfNotEmpty(pickMarks[i].path.get());
                break;
            }
        KxgeomBOX one(3);
        KxEntityExtents(*e, one, path, ActiveFrame(), KxGetTolerances());
        Unite(b, one);
    }
    // Picks that measure nothing (blanked along their paths) leave no box to show.
    return Found(show, b, box);
}

bool KxinspectOBJECTbbox::Execute()
{
    KxgeomBOX box(3);
    KxShowObjectBox(true, box);
    return false;
}

// The number is the value of kStrModelBoxOp, the id the command passes to Kxoper; the two must
// change together. The object box command below is tied to kStrObjectBoxOp in the same way.
void KxStartModelBoxCommand()
{
    KxStartOperByID(62897);
}

void KxStartObjectBoxCommand()
{
    KxStartOperByID(62898);
}
