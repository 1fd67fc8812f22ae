/*
 * Builds the operations that place, edit and drag screen-fixed notes, and maps menu ids to them.
 * Each constructor queues its pick methods in argument order, with the text method last in the
 * commands that take text. The note dialog calls back into CreateMarkup, which reads the earlier
 * arguments through the virtuals ScreenArg, Anchor and Corner, so those overrides must agree with
 * the order in which the constructor added its methods. The move command instead changes an
 * existing markup on each drag event, measuring from the position it stored at the first one.
 */
#include "interaction/KxmarkupOPS.h"
#include "interaction/KxcreatePNT.h"

#include <cmath>
#include <string>
#include <utility>

#include "app/KxmarkupFORM.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/Kxcolor.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrPlaceMarkup = 62420; // "注記を配置するスクリーン位置をクリックしてください。"
constexpr int32_t kStrTypeMarkup = 62421; // "注記を入力 (Ctrl+CRで次の行を入力)"
constexpr int32_t kStrAttach = 62422;     // "注記を付加"
constexpr int32_t kStrDrag = 62423;
constexpr int32_t kStrRelease = 62424;
constexpr int32_t kStrModify = 62425;
constexpr int32_t kStrOtherSetup = 62457;
constexpr int32_t kSelFacet = 31;
constexpr int kEdgeMargin = 10; // pixels a dragged markup keeps from the right and bottom edges

void SetRedraw()
{
    KxGetDispState().flags |= kDispRedraw;
}

// The text method of the markup commands: the note dialog of the window.
KxmodalessMETHOD* TextMethod(bool modify)
{
    // Both callbacks fetch the UI hooks when they run, not when the method is built, so hooks
    // installed after the operation was constructed are still used. With no hook set, nothing is
    // opened or closed.
    return new KxmodalessMETHOD(
        1, KxLoadString(kStrTypeMarkup),
        [modify](Kxoper* op) {
            KxoperUI& ui = KxoperMANAGER::theManager().ui;
            if (op && ui.openMarkupDialog)
                ui.openMarkupDialog(*op, modify);
        },
        [](int flag, KxmodalessMETHOD&) {
            KxoperUI& ui = KxoperMANAGER::theManager().ui;
            if (ui.closeMarkupDialog)
                ui.closeMarkupDialog(flag);
        });
}

// The window position of a screen item: the click's x and y of a screen-position pick (its
// reals 9 and 10), or the two integers of a drag's end.
bool ScreenXY(const KxargITEM& item, int32_t& x, int32_t& y)
{
    if (item.kind == KxargITEM::kRealArray) {
        const auto& v = static_cast<const KxdblaryARGitem&>(item).values;
        // Indices 9 and 10 need at least 11 values. The finite and 1e9 tests must come before the
        // casts, because converting a double outside the int32 range (about 2.1e9) is undefined.
        // The cast drops the fraction: 12.9 becomes 12.
        if (v.size() < 11 || !std::isfinite(v[9]) || !std::isfinite(v[10]) || std::fabs(v[9]) > 1e9 ||
            std::fabs(v[10]) > 1e9)
            return false;
        x = static_cast<int32_t>(v[9]);
        y = static_cast<int32_t>(v[10]);
        return true;
    }
    if (item.kind == KxargITEM::kIntArray) {
        const auto& v = static_cast<const KxintaryARGitem&>(item).values;
        if (v.size() < 2)
            return false;
        x = v[0];
        y = v[1];
        return true;
    }
    return false;
}

// The markup of the last item of argument 0 (null when there is none).
KxdbMARKUP* PickedMarkup(const Kxoper& op)
{
    // The kind is tested before the static_cast, since other item kinds are not entity items. The
    // dynamic_cast then turns a picked entity that is no markup into null, so callers have one
    // case to test.
    const auto items = op.Items(0);
    if (items.empty() ||
        (items.back()->kind != KxargITEM::kEntity && items.back()->kind != KxargITEM::kPickPoint))
        return nullptr;
    return dynamic_cast<KxdbMARKUP*>(static_cast<const KxentARGitem&>(*items.back()).Entity());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Creating markups

KxdbMARKUP* KxmarkupOP::CreateMarkup()
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    auto* m = new KxdbMARKUP(model); // the model's table holds it
    m->mode = Corner();
    KxAddEntToViewOrDrawing(m, true);
    if (const int arg = ScreenArg(); arg >= 0) {
        const auto items = Items(arg);
        int32_t x = 0, y = 0;
        // Without a usable screen item the markup is still made and keeps the window position it
        // was constructed with.
        if (!items.empty() && ScreenXY(*items.front(), x, y)) {
            m->screenX = x;
            m->screenY = y;
        }
    }
    // p starts uninitialised and is read only after Anchor returned true. A command without an
    // anchor therefore gets neither an anchor point nor a leader record.
    if (double p[3]; Anchor(p)) {
        for (int k = 0; k < 3; ++k)
            m->anchor[k] = p[k];
        m->leaders.Append(KxleaderREC());
    }
    return m;
}

// The screen pick is argument 0, which is what ScreenArg returns here. The 2 passed to the base
// matches the two methods added.
KxscreenMARKUP::KxscreenMARKUP() : KxmarkupOP(61328, 2)
{
    AddMethod(new KxpickSCRNmethod(1, KxLoadString(kStrPlaceMarkup)));
    AddMethod(TextMethod(false));
}

// Creates nothing: the markup already exists from the dialog's call to CreateMarkup, so finishing
// the command needs no more than a redraw.
bool KxscreenMARKUP::Execute()
{
    SetRedraw();
    return false;
}

namespace
{
int32_t CornerOpId(int32_t corner)
{
    // The ids do not follow the corner codes: code 2 (upper right) is 62961 and code 3 (upper
    // left) is 62960, so 62958 plus the code would swap the upper corners. An unknown code falls
    // to upper left.
    switch (corner) {
    case KxdbMARKUP::LowerLeft:
        return 62958;
    case KxdbMARKUP::LowerRight:
        return 62959;
    case KxdbMARKUP::UpperRight:
        return 62961;
    default:
        return 62960;
    }
}
} // namespace

// The id is computed from the parameter c because the base is constructed before the member corner
// has a value. There is no screen pick, so ScreenArg stays -1 and the text is argument 0.
KxcornerMARKUP::KxcornerMARKUP(int32_t c) : KxmarkupOP(CornerOpId(c), 1), corner(c)
{
    AddMethod(TextMethod(false));
}

bool KxcornerMARKUP::Execute()
{
    SetRedraw();
    return false;
}

// Argument 0 is the attached point, read by Anchor, and argument 1 the window position, named by
// ScreenArg. Reordering these calls would break both.
KxptMARKUP::KxptMARKUP() : KxmarkupOP(61329, 3)
{
    AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(kStrAttach), false));
    AddMethod(new KxpickSCRNmethod(1, KxLoadString(kStrPlaceMarkup)));
    AddMethod(TextMethod(false));
}

// Clearing the marks in the destructor covers a cancelled command as well as a completed one. The
// redraw belongs here too, as Execute does not ask for one.
KxptMARKUP::~KxptMARKUP()
{
    KxRemoveVertexMarks(false);
    SetRedraw();
}

bool KxptMARKUP::Anchor(double p[3]) const
{
    const auto items = Items(0);
    if (items.empty() ||
        (items.front()->kind != KxargITEM::kEntity && items.front()->kind != KxargITEM::kPickPoint))
        return false;
    // The point is taken along the draw path of the picked item, so that the leader can follow a
    // point shown through a placed part.
    return static_cast<const KxentARGitem&>(*items.front()).PathPoint(KxItemPath(*this, 0, 0), p);
}

KxcrvMARKUP::KxcrvMARKUP() : KxcrvMARKUP(61330) {}

KxcrvMARKUP::KxcrvMARKUP(int32_t id) : KxmarkupOP(id, 3)
{
    auto* pick = new KxpickSHOWptMETHOD(1, KxLoadString(kStrAttach), 2);
    // The id alone separates the two commands sharing this class: 61331, passed by KxsrfMARKUP,
    // picks surfaces, faces and facets, and any other id picks curves and edges. The type lists
    // end with 0.
    if (id == 61331)
        pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, kSelFacet, 0};
    else
        pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    AddMethod(pick);
    AddMethod(new KxpickSCRNmethod(1, KxLoadString(kStrPlaceMarkup)));
    AddMethod(TextMethod(false));
}

bool KxcrvMARKUP::Anchor(double p[3]) const
{
    const auto items = Items(0);
    // Stricter than the point command: the position lies in the pick-point item itself, so a plain
    // entity item has none to give and the markup gets no leader.
    if (items.empty() || items.front()->kind != KxargITEM::kPickPoint)
        return false;
    const auto& pick = static_cast<const KxpickENTpt&>(*items.front());
    for (int k = 0; k < 3; ++k)
        p[k] = pick.point[k];
    return true;
}

KxsrfMARKUP::KxsrfMARKUP() : KxcrvMARKUP(61331) {}

// ---------------------------------------------------------------------------------------
// Changing and moving markups

KxmodifyMARKUP::KxmodifyMARKUP() : Kxoper(61333, 2)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrModify));
    pick->selTypes = {KxdbTypeMarkup, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) {
        return FilterP(item, KxMarkupCodePage());
    };
    AddMethod(pick);
    AddMethod(TextMethod(true));
}

// Refuses only for the font reason. Items that are not markups pass, since the type list of the
// pick method does that selection. On code page 949, for example, a first text in font 7 passes
// and one in font 5 is refused.
bool KxmodifyMARKUP::FilterP(KxargITEM& item, int codePage)
{
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return true;
    const auto* m = dynamic_cast<const KxdbMARKUP*>(static_cast<const KxentARGitem&>(item).Entity());
    // A markup without texts must leave here, before texts[0] is read.
    if (!m || m->texts.Count() == 0)
        return true;
    const int32_t font = m->texts[0].fontCode;
    if ((font == 5 && codePage != 932) || (font == 7 && codePage != 949)) {
        const std::u16string text = KxLoadString(kStrOtherSetup);
        if (KxoperMANAGER::theManager().ui.warnBox)
            KxoperMANAGER::theManager().ui.warnBox(text);
        else
            KxGetMsgStream().PutWarningTag().PutText(text).EndLine();
        return false;
    }
    return true;
}

KxdbMARKUP* KxmodifyMARKUP::Picked() const
{
    return PickedMarkup(*this);
}

// Argument 0 is the dragged markup. The second method has no callbacks and just supplies argument
// 1, the end of the drag that Execute reads.
KxmoveMARKUP::KxmoveMARKUP() : Kxoper(61332, 2)
{
    auto* drag = new KxdragMETHOD(1, KxLoadString(kStrDrag));
    drag->selTypes = {KxdbTypeMarkup, 0};
    drag->move = [](int x, int y, Kxoper& op) {
        if (auto* self = dynamic_cast<KxmoveMARKUP*>(&op))
            self->Drag(x, y);
    };
    AddMethod(drag);
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrRelease), {}, {}));
}

bool KxmoveMARKUP::NewPosition(int x, int y, int32_t& nx, int32_t& ny)
{
    KxdbMARKUP* m = PickedMarkup(*this);
    if (!m || methods.empty())
        return false;
    // Latched once, because Drag overwrites screenX on each event. With the markup at 200 and
    // grabbed at 210, a mouse at 260 gives 200 + 260 - 210 = 250 and then at 270 gives 260.
    // Rereading screenX would give 250 + 270 - 210 = 310.
    if (startX == 0x7FFFFFFF) {
        startX = m->screenX;
        startY = m->screenY;
    }
    const auto* drag = dynamic_cast<const KxdragMETHOD*>(methods.front().get());
    if (!drag)
        return false;
    // The 64-bit sum cannot overflow for extreme coordinates, and the range test below runs before
    // the result is narrowed.
    const int64_t px = int64_t(startX) + x - drag->dragStart[0];
    const int64_t py = int64_t(startY) + y - drag->dragStart[1];
    const KxviewSTATE& view = KxGetViewState();
    // In a view 800 wide, 790 is the last accepted x. A refused position leaves nx and ny
    // untouched.
    if (px < 0 || py < 0 || px > view.width - kEdgeMargin || py > view.height - kEdgeMargin)
        return false;
    nx = static_cast<int32_t>(px);
    ny = static_cast<int32_t>(py);
    return true;
}

bool KxmoveMARKUP::Drag(int x, int y)
{
    int32_t nx = 0, ny = 0;
    if (!NewPosition(x, y, nx, ny))
        return false;
    // Not null here, because NewPosition succeeds only when a markup is picked.
    KxdbMARKUP* m = PickedMarkup(*this);
    m->screenX = nx;
    m->screenY = ny;
    SetRedraw();
    return true;
}

bool KxmoveMARKUP::Execute()
{
    const auto release = Items(1);
    int32_t x = 0, y = 0, nx = 0, ny = 0;
    // The release goes through the same calculation as the drag. If it is missing or out of range,
    // the markup stays where the last accepted drag event put it.
    if (!release.empty() && ScreenXY(*release.front(), x, y) && NewPosition(x, y, nx, ny)) {
        KxdbMARKUP* m = PickedMarkup(*this);
        m->screenX = nx;
        m->screenY = ny;
    }
    SetRedraw();
    return false;
}

// ---------------------------------------------------------------------------------------
// The command table

const std::vector<KxmarkupMENUitem>& KxMarkupMenuItems()
{
    // Each opId must equal the id its class passes to the base constructor. Entry 33117, for
    // instance, starts 62961, which CornerOpId gives for the upper right corner.
    static const std::vector<KxmarkupMENUitem> items = {
        {32964, "スクリーンに付加", "位置を選択", false, 61328},
        {33114, "スクリーンに付加", "スクリーン左上隅", false, 62960},
        {33117, "スクリーンに付加", "スクリーン右上隅", false, 62961},
        {33116, "スクリーンに付加", "スクリーン左下隅", false, 62958},
        {33118, "スクリーンに付加", "スクリーン右下隅", false, 62959},
        {32965, "", "点に付加", false, 61329},
        {32966, "", "曲線/エッジに付加", false, 61330},
        {32967, "", "サーフェス/フェース/ファセットに付加", false, 61331},
        {32968, "", "注記を移動", true, 61332},
        {32969, "", "注記を修正", false, 61333},
    };
    return items;
}

// For a known id the result is that of KxStartOperByID.
bool KxStartMarkupCommand(int32_t menuId)
{
    for (const KxmarkupMENUitem& item : KxMarkupMenuItems())
        if (item.menuId == menuId)
            return KxStartOperByID(item.opId);
    return false;
}
