// The Create menu: its entries with their menu command ids and the operations they start.
#include "interaction/KxcreatePNT.h"
#include "interaction/KxcrINTrayBODY.h"
#include "interaction/Kxoper.h"
#include "interaction/KxvalueENTRY.h"
#include "interaction/KxpointFILE.h"

#include <array>

namespace
{

// Each row pairs a menu command id with an operation id, followed by the group and entry texts.
// 32951, for example, leads to 61261, the id that KxcrINTcrvPNT hands to Kxoper. The ids are not
// in ascending order, so a row has to be found by comparing ids and not by its index.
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

int32_t KxCreateCommandOfMenu(int32_t menuId)
{
    return KxMenuOpOf(kCreateMenu, menuId);
}

// The span points into the constant table, which lasts for the whole program, so callers may keep
// it without copying.
std::span<const KxmenuCMD> KxCreateMenuItems()
{
    return kCreateMenu;
}

bool KxStartCreateCommand(int32_t menuId)
{
    return KxStartMenuOp(kCreateMenu, menuId);
}

// Gathers the dialog openers that the point commands take in their constructors, each tied to the
// function that receives the typed text. The percent entry has its own adapter because
// KxPercentEntered needs a live operation; without one the text is dropped.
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
