#include "holes/KxholeOPS.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxpickMARK.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "interaction/KxpickMETHODS.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

#include <string>

namespace
{

constexpr int32_t kStrColorHolesOp = 62962;   // "現在の色でボディの穴に色をつけます"
constexpr int32_t kStrColorHolesPick = 62963; // "穴の色づけ"
constexpr int32_t kStrHolesFound = 62966;     // "%1個の穴が見つかりました"
constexpr int32_t kStrHolesFilled = 62967;    // "%1個の穴が埋められました"
constexpr int32_t kStrAutoFillOp = 62968;     // "ボディの穴をフィル"
constexpr int32_t kStrAutoFillPick = 62969;   // "穴をフィル"
constexpr int32_t kStrFillHoleOp = 62971;     // "穴のフェースを選択して穴をフィル"
constexpr int32_t kStrFillHolePick = 62972;   // "ホールを形成"
constexpr int32_t kStrNotHoleFace = 62973; // "選択されたフェースは、穴の要素でありません。..."
constexpr int32_t kStrCannotFill = 62976; // "フィル出来ません。問題ある境界はハイライトされます。"
constexpr int32_t kStrFillGeneralOp = 62977; // "一般領域をフィル/削除"
constexpr int32_t kStrFillGeneralPick = 62978;
constexpr int32_t kStrInAssembly = 63072; // "アセンブリ中のエンティティは許可されません"

std::u16string Count(int32_t id, int n)
{
    const std::string s = std::to_string(n);
    return KxInsertArg(KxLoadString(id), std::u16string(s.begin(), s.end()));
}

KxdbENTITY* ItemEntity(const KxargITEM& item)
{
    return item.kind == KxargITEM::kEntity ? static_cast<const KxentARGitem&>(item).Entity() : nullptr;
}

// A body of the current model that can stand for a solid.
bool BodyPickAcceptP(KxargITEM& item)
{
    if (!KxNotFaceInModelP(item)) {
        KxGetMsgStream().PutText(KxLoadString(kStrInAssembly)).EndLine();
        return false;
    }
    auto* body = dynamic_cast<KxdbBODY*>(ItemEntity(item));
    return body && KxBodySolidEnoughP(*body);
}

KxpickMETHOD* BodyPick(int32_t prompt)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeBody, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return BodyPickAcceptP(item); };
    return pick;
}

KxdbBODY* PickedBody(const Kxoper& op)
{
    for (const KxrPTR<KxargITEM>& item : op.Items(0))
        if (auto* b = dynamic_cast<KxdbBODY*>(ItemEntity(*item)))
            return b;
    return nullptr;
}

struct KxwaitCURSOR {
    KxwaitCURSOR()
    {
        if (KxoperMANAGER::theManager().ui.beginWaitCursor)
            KxoperMANAGER::theManager().ui.beginWaitCursor();
    }
    ~KxwaitCURSOR()
    {
        if (KxoperMANAGER::theManager().ui.endWaitCursor)
            KxoperMANAGER::theManager().ui.endWaitCursor();
    }
};

// The holes of the body, filtered by the options (none dropped); faces: every face of every hole,
// held for the clean-up of "pHls".
void FindAndFilter(KxdbBODY& body, bool mark, std::vector<std::unique_ptr<Kxahole>>& holes,
                   std::vector<KxrPTR<KxdbFACE>>& faces)
{
    Kxtolerances& tol = KxGetTolerances();
    KxBodyFindHoles(body, holes, mark, tol, false);
    for (const std::unique_ptr<Kxahole>& h : holes)
        for (KxdbFACE* f : h->Faces())
            faces.emplace_back(f);
    KxFilterHoles(holes, KxGetHoleOptions(), false, tol, KxActiveLcs());
}

void CleanUp(std::vector<std::unique_ptr<Kxahole>>& holes, std::vector<KxrPTR<KxdbFACE>>& faces)
{
    for (const KxrPTR<KxdbFACE>& f : faces)
        KxAttriRemove(f->Attributes(), KxHoleListKey);
    holes.clear();
    faces.clear();
}

} // namespace

KxholeOPTIONS& KxGetHoleOptions()
{
    static KxholeOPTIONS options; // the program's one record
    return options;
}

void KxResetHoleOptions()
{
    KxGetHoleOptions() = KxholeOPTIONS{};
}

// ---------------------------------------------------------------------------

KxcolorHOLES::KxcolorHOLES() : Kxoper(kStrColorHolesOp, 1)
{
    AddMethod(BodyPick(kStrColorHolesPick));
}

bool KxcolorHOLES::Execute()
{
    KxdbBODY* body = PickedBody(*this);
    if (!body)
        return false;
    int coloured = 0;
    {
        KxwaitCURSOR wait;
        const KxholeOPTIONS& o = KxGetHoleOptions();
        const bool mark =
            o.mode == KxholeOPTIONS::kFillable || (o.mode == KxholeOPTIONS::kCriteria && o.fillableOnly);
        std::vector<std::unique_ptr<Kxahole>> holes;
        std::vector<KxrPTR<KxdbFACE>> faces;
        FindAndFilter(*body, mark, holes, faces);
        Kxcolor* colour = KxGetColorTable().Current();
        for (const std::unique_ptr<Kxahole>& h : holes) {
            if (!h->selected)
                continue;
            for (KxdbFACE* f : h->Faces())
                f->SetColor(colour);
            ++coloured;
        }
        CleanUp(holes, faces);
    }
    KxGetMsgStream().PutText(Count(kStrHolesFound, coloured)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

KxautoFILLholes::KxautoFILLholes() : Kxoper(kStrAutoFillOp, 1)
{
    AddMethod(BodyPick(kStrAutoFillPick));
}

bool KxautoFILLholes::Execute()
{
    KxdbBODY* body = PickedBody(*this);
    if (!body)
        return false;
    int found = 0, filled = 0;
    {
        KxwaitCURSOR wait;
        std::vector<std::unique_ptr<Kxahole>> holes;
        std::vector<KxrPTR<KxdbFACE>> faces;
        FindAndFilter(*body, true, holes, faces);
        for (const std::unique_ptr<Kxahole>& h : holes) {
            // A fill clears the selection of the holes that shared a surrounding face.
            if (!h->selected)
                continue;
            ++found;
            if (h->Fill(KxGetTolerances()) == -1)
                ++filled;
        }
        CleanUp(holes, faces);
    }
    KxGetMsgStream().PutText(Count(kStrHolesFound, found)).EndLine();
    KxGetMsgStream().PutText(Count(kStrHolesFilled, filled)).EndLine();
    KxUnpick(body);
    body->ClearCaches();
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

KxfillAHOLE::KxfillAHOLE() : KxfillAHOLE(kStrFillHoleOp, kStrFillHolePick, true) {}

KxfillAHOLE::KxfillAHOLE(int32_t id, int32_t prompt, bool complete) : Kxoper(id, 1), completeHole(complete)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeFace, 0};
    const bool hole = complete;
    pick->filter = [hole](KxargITEM& item, const KxdrawPATH* path, Kxoper& op) {
        auto* face = dynamic_cast<KxdbFACE*>(ItemEntity(item));
        if (!face)
            return false;
        if (!op.Items(0).empty())
            return KxSameBodyAdjacentFaceP(*face, path, op, 0);
        KxdbBODY* body = face->GetBody();
        if (!body || !KxBodySolidEnoughP(*body))
            return false;
        if (!hole)
            return true;
        // The first face must belong to a recognised hole.
        KxwaitCURSOR wait;
        std::vector<std::unique_ptr<Kxahole>> holes;
        KxBodyFindHoles(*body, holes, false, KxGetTolerances(), false);
        for (const std::unique_ptr<Kxahole>& h : holes)
            if (h->HasFaceP(face))
                return true;
        KxGetMsgStream().PutText(KxLoadString(kStrNotHoleFace)).EndLine();
        return false;
    };
    AddMethod(pick);
}

bool KxfillAHOLE::Execute()
{
    KxgeneralHOLE hole;
    const KxdrawPATH* path = pickMarks.empty() ? nullptr : KxdrawPATH::IfNotEmpty(pickMarks[0].path.get());
    for (const KxrPTR<KxargITEM>& item : Items(0))
        if (auto* f = dynamic_cast<KxdbFACE*>(ItemEntity(*item)))
            if (!hole.HasFaceP(f))
                hole.faces.push_back(f);
    if (hole.faces.empty())
        return false;
    KxdbBODY* body = hole.faces[0]->GetBody();
    if (completeHole && body) {
        // The other faces of the hole that holds the first face.
        std::vector<std::unique_ptr<Kxahole>> holes;
        KxBodyFindHoles(*body, holes, false, KxGetTolerances(), false);
        for (const std::unique_ptr<Kxahole>& h : holes)
            if (h->HasFaceP(hole.faces[0])) {
                for (KxdbFACE* f : h->Faces())
                    if (!hole.HasFaceP(f))
                        hole.faces.push_back(f);
                break;
            }
    }
    const int failed = hole.Fill(KxGetTolerances());
    if (failed == -1) {
        if (body) {
            KxUnpick(body);
            body->ClearCaches();
        }
        KxGetDispState().flags |= kDispRedraw;
        return true;
    }
    if (failed >= 0 && size_t(failed) < hole.ends.size())
        for (KxdbEDGE* e : hole.ends[size_t(failed)]->ring)
            KxAppendCosmetic(new KxcosmeticENT(e, path, 0));
    KxGetMsgStream().PutText(KxLoadString(kStrCannotFill)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

KxfillGENERAL::KxfillGENERAL() : KxfillAHOLE(kStrFillGeneralOp, kStrFillGeneralPick, false) {}

bool KxStartHoleCommand(int32_t menuId)
{
    std::unique_ptr<Kxoper> op;
    switch (menuId) {
    case KxCmdColorHoles:
        op = std::make_unique<KxcolorHOLES>();
        break;
    case KxCmdAutoFillHoles:
        op = std::make_unique<KxautoFILLholes>();
        break;
    case KxCmdFillHole:
        op = std::make_unique<KxfillAHOLE>();
        break;
    case KxCmdFillGeneral:
        op = std::make_unique<KxfillGENERAL>();
        break;
    default:
        return false;
    }
    KxoperMANAGER::theManager().Start(std::move(op));
    return true;
}

std::unique_ptr<Kxoper> KxCreateHoleOper(int32_t opId)
{
    switch (opId) {
    case kStrColorHolesOp:
        return std::make_unique<KxcolorHOLES>();
    case kStrAutoFillOp:
        return std::make_unique<KxautoFILLholes>();
    case kStrFillHoleOp:
        return std::make_unique<KxfillAHOLE>();
    case kStrFillGeneralOp:
        return std::make_unique<KxfillGENERAL>();
    default:
        return nullptr;
    }
}
