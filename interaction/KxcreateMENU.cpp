// The Create menu: its entries with their menu command ids and the operations they start.
#include "interaction/KxcreatePNT.h"
#include "interaction/KxcrINTrayBODY.h"
#include "interaction/Kxoper.h"
#include "interaction/KxvalueENTRY.h"
#include "interaction/KxpointFILE.h"

#include <array>

namespace
{

constexpr std::array kCreateMenu = {
    KxmenuCMD{32830, 61241, "XYZ点", "XYZを入力 ..."},
    KxmenuCMD{32949, 61242, "XYZ点", "2点間中点"},
    KxmenuCMD{32894, 61243, "XYZ点", "XYZファイルを読み込み"},
    KxmenuCMD{32833, 61244, "曲線/エッジ 点", "位置を選択"},
    KxmenuCMD{32948, 61245, "曲線/エッジ 点", "中点で"},
    KxmenuCMD{32918, 61246, "曲線/エッジ 点", "長さのパーセントで"},
    KxmenuCMD{32919, 61247, "曲線/エッジ 点", "円/湾曲の中心で"},
    KxmenuCMD{32944, 61249, "曲線/エッジ 点", "法線方向"},
    KxmenuCMD{32939, 61248, "曲線/エッジ 点", "平面方向"},
    KxmenuCMD{32940, 61250, "曲線/エッジ 点", "XYZ方向"},
    KxmenuCMD{32834, 61251, "曲面/フェイス 点", "位置を選択"},
    KxmenuCMD{32934, 61252, "曲面/フェイス 点", "主湾曲の中心で"},
    KxmenuCMD{32972, 61253, "曲面/フェイス 点", "IsoCurveの中心で"},
    KxmenuCMD{32943, 61255, "曲面/フェイス 点", "法線方向"},
    KxmenuCMD{32942, 61254, "曲面/フェイス 点", "平面方向"},
    KxmenuCMD{32941, 61256, "曲面/フェイス 点", "XYZ方向"},
    KxmenuCMD{32920, 61257, "右記に最も近い点：", "全てのサーフェス/フェース/ポリゴン"},
    KxmenuCMD{32921, 61258, "右記に最も近い点：", "選択したサーフェス/フェース/ファセット"},
    KxmenuCMD{32922, 61259, "右記に最も近い点：", "選択した曲線/エッジ"},
    KxmenuCMD{32923, 61260, "右記に最も近い点：", "全てのサーフェス/フェース上の点をファイル化"},
    KxmenuCMD{32951, 61261, "交点", "2曲線/エッジ"},
    KxmenuCMD{33205, 63015, "交点", "レイとサーフェス/ボディ/ポリゴン"},
    KxmenuCMD{33216, 63027, "交点", "三つの平坦なサーフェス/フェース/ファセット"},
    KxmenuCMD{32990, 61262, "", "重心"},
    KxmenuCMD{32907, 61263, "", "2点から直線", true},
    KxmenuCMD{32880, 61264, "", "エッジから曲線"},
    KxmenuCMD{32818, 61265, "", "フェースからサーフェス"},
};

} // namespace

std::unique_ptr<Kxoper> KxCreateCreateOper(int32_t id, const KxcreateDIALOGS& dialogs)
{
    switch (id) {
    case 61241:
        return std::make_unique<KxcrXYZpnt>(dialogs.xyzEntry);
    case 61242:
        return std::make_unique<KxcrMIDpnt>();
    case 61243:
        return std::make_unique<KxcrFILExyzPNT>();
    case 61244:
        return std::make_unique<KxcrCRVEDGEpnt>();
    case 61245:
        return std::make_unique<KxcrCRVEDGEmidPNT>();
    case 61246:
        return std::make_unique<KxcrCRVEDGEperPNT>(dialogs.percentEntry);
    case 61247:
        return std::make_unique<KxcrCRVEDGEctrPNT>();
    case 61248:
        return std::make_unique<KxcrCRVEDGEextPNT>(1, dialogs);
    case 61249:
        return std::make_unique<KxcrCRVEDGEextPNT>(2, dialogs);
    case 61250:
        return std::make_unique<KxcrCRVEDGEextPNT>(0, dialogs);
    case 61251:
        return std::make_unique<KxcrSRFFACEpnt>();
    case 61252:
        return std::make_unique<KxcrSRFFACEctrPNT>();
    case 61253:
        return std::make_unique<KxcrSRFFACEisoctrPNT>();
    case 61254:
        return std::make_unique<KxcrSRFFACEextPNT>(1, dialogs);
    case 61255:
        return std::make_unique<KxcrSRFFACEextPNT>(2, dialogs);
    case 61256:
        return std::make_unique<KxcrSRFFACEextPNT>(0, dialogs);
    case 61257:
    case 61258:
    case 61259:
        return std::make_unique<KxcrCLOSEpnt>(id);
    case 61260:
        return std::make_unique<KxcrFILExyzCLOSEST>();
    case 61261:
        return std::make_unique<KxcrINTcrvPNT>();
    case 61262:
        return std::make_unique<KxcrCENTROIDpnt>();
    case 61263:
        return std::make_unique<KxcrLINE2pts>();
    case 61264:
        return std::make_unique<KxcrCRVfrmEDGE>();
    case 61265:
        return std::make_unique<KxcrSRFfrmFACE>();
    case 63015:
        return std::make_unique<KxcrINTrayBODY>(dialogs.rayEntry);
    case 63027:
        return std::make_unique<KxcrINTplPNT>();
    default:
        return nullptr;
    }
}

int32_t KxCreateCommandOfMenu(int32_t menuId)
{
    return KxMenuOpOf(kCreateMenu, menuId);
}

std::span<const KxmenuCMD> KxCreateMenuItems()
{
    return kCreateMenu;
}

bool KxStartCreateCommand(int32_t menuId, const KxcreateDIALOGS& dialogs)
{
    return KxStartMenuOp(kCreateMenu, menuId,
                         [&dialogs](int32_t id) { return KxCreateCreateOper(id, dialogs); });
}

KxcreateDIALOGS KxCreateEntryDialogs()
{
    KxcreateDIALOGS d;
    d.xyzEntry = KxValueDialogOpener(KxvalueDLG::Three, 62378, &KxEnterXyzDone); // "点位置を入力"
    d.dirEntry = KxValueDialogOpener(KxvalueDLG::Three, 0, &KxEnterDirectionDone);
    d.percentEntry = KxValueDialogOpener(KxvalueDLG::One, 0, [](const KxvalueENTRY& e, Kxoper* op) {
        if (op)
            KxPercentEntered(e.text, *op);
    });
    d.rayEntry = KxValueDialogOpener(KxvalueDLG::PointDirection, 63016, &KxEnterPointDirectionDone);
    d.flipDir = &KxShowFlipDirDlg;
    return d;
}
