// The menus of the main window: the menu tree against its table of commands, and the model-wide
// commands and display switches driven through their menus.
#include "program/tests/KxwindowTEST.h"

#include "model/KxdbDRAWING.h"
#include "model/KxdbNOTE.h"

using namespace kxwintest;

namespace
{

// Every command of the main menu: its id and its captions from the menu bar down.
struct MENUentry {
    int id;
    const char* path;
};
const MENUentry kMenuTree[] = {
    {32884, "ファイル(&F) > 開く"},
    {32885, "ファイル(&F) > 追加"},
    {57603, "ファイル(&F) > 保存"},
    {32784, "ファイル(&F) > 新規"},
    {32785, "ファイル(&F) > Igesで書き込み > 全て書き込み"},
    {32786, "ファイル(&F) > Igesで書き込み > 選択"},
    {32861, "ファイル(&F) > Step AP214で書き込み > 全て書き込み"},
    {32862, "ファイル(&F) > Step AP214で書き込み > 選択"},
    {32823, "ファイル(&F) > Step AP203で書き込み > 全て書き込み"},
    {32824, "ファイル(&F) > Step AP203で書き込み > 選択"},
    {32996, "ファイル(&F) > SATで書き込み > 全て書き込み"},
    {32999, "ファイル(&F) > SATで書き込み > 全てのアセンブリ"},
    {32998, "ファイル(&F) > SATで書き込み > 選択"},
    {32995, "ファイル(&F) > Parasolidで書き込み > 全て書き込み"},
    {33017, "ファイル(&F) > Parasolidで書き込み > 選択したトップレベル・ボディ"},
    {33018, "ファイル(&F) > Parasolidで書き込み > 選択したアセンブリ"},
    {32992, "ファイル(&F) > VDA-FSで全て書き込み"},
    {32826, "ファイル(&F) > Vrmlで書き込み > 全て書き込み"},
    {32827, "ファイル(&F) > Vrmlで書き込み > 選択"},
    {33019, "ファイル(&F) > STLで全て書き込み > バイナリ"},
    {33020, "ファイル(&F) > STLで全て書き込み > テキスト"},
    {32878, "ファイル(&F) > イメージファイル書き込み"},
    {57607, "ファイル(&F) > 印刷"},
    {32909, "ファイル(&F) > 高精細印刷"},
    {57609, "ファイル(&F) > 印刷プレビュー"},
    {32911, "ファイル(&F) > ページ設定"},
    {32821, "ファイル(&F) > メッセージ・バッファを書き込み"},
    {57665, "ファイル(&F) > 終了(&X)"},
    {32867, "外観 > ドローイング以外を全て表示"},
    {32870, "外観 > 図面要素"},
    {32869, "外観 > ファイルからのビュー"},
    {32866, "外観 > グループ"},
    {32868, "外観 > 単一レイヤ"},
    {32873, "外観 > 点/曲線/注釈"},
    {32874, "外観 > ソリッド/シェル"},
    {32871, "外観 > 点/曲線/注釈を隠す"},
    {32872, "外観 > 全ての注釈を隠す"},
    {32815, "外観 > 選択した要素をブランク"},
    {32816, "外観 > 選択したフェースをブランク"},
    {32781, "表示(&V) > グラフィックを精細描画"},
    {32811, "表示(&V) > 現在の色を選択"},
    {32903, "表示(&V) > 現在の色に設定 > 全ての要素"},
    {33075, "表示(&V) > 現在の色に設定 > 全てのフェース"},
    {33073, "表示(&V) > 現在の色に設定 > 全ての寸法"},
    {33074, "表示(&V) > 現在の色に設定 > 全ての注記"},
    {32899, "表示(&V) > 現在の色に設定 > 選択した要素"},
    {32900, "表示(&V) > 現在の色に設定 > 選択したフェース"},
    {32902, "表示(&V) > 現在の色に設定 > 名前付けした要素/フェース"},
    {32901, "表示(&V) > 現在の色に設定 > ソースID付きの要素/フェース"},
    {33072, "表示(&V) > フェースをZ深さで色づけ"},
    {33028, "表示(&V) > ビューの中心を設定 > 選択した点"},
    {33070, "表示(&V) > ビューの中心を設定 > フェース/サーフェス点"},
    {33071, "表示(&V) > ビューの中心を設定 > フェース/サーフェス軸"},
    {33258, "表示(&V) > カスタム・ビュー"},
    {33034, "表示(&V) > ランダム色で描画 > 要素/フェースの色付け"},
    {33035, "表示(&V) > ランダム色で描画 > 要素/ボディの色付け"},
    {32800, "表示(&V) > 要素色で描画"},
    {32798, "表示(&V) > 両側色付け"},
    {33031, "表示(&V) > 寸法テキスト・スタイル > ノーマル"},
    {33032, "表示(&V) > 寸法テキスト・スタイル > 常に手前に表示"},
    {33033, "表示(&V) > 寸法テキスト・スタイル > 正面と正面フェース"},
    {33157, "表示(&V) > アクティブな座標系を設定 > LCSを選択"},
    {33162, "表示(&V) > アクティブな座標系を設定 > グローバル座標系へ戻る"},
    {32791, "表示(&V) > グローバル座標軸 > 原点で表示"},
    {32792, "表示(&V) > グローバル座標軸 > スクリーン中心で表示"},
    {33016, "表示(&V) > グローバル座標軸 > 左下に表示"},
    {32793, "表示(&V) > グローバル座標軸 > 隠す"},
    {32851, "表示(&V) > 標準ビュー > 正面"},
    {32852, "表示(&V) > 標準ビュー > 背面"},
    {32853, "表示(&V) > 標準ビュー > 左側面"},
    {32854, "表示(&V) > 標準ビュー > 右側面"},
    {32855, "表示(&V) > 標準ビュー > 平面"},
    {32856, "表示(&V) > 標準ビュー > 底面"},
    {33056, "表示(&V) > 標準ビュー > アイソメ"},
    {33150, "表示(&V) > 標準ビュー > 非アイソメトリック"},
    {32779, "表示(&V) > 描画モード > 境界ワイヤ"},
    {32777, "表示(&V) > 描画モード > ワイヤー"},
    {32887, "表示(&V) > 描画モード > 隠れ線"},
    {32776, "表示(&V) > 描画モード > シェードのついたエッジ"},
    {32775, "表示(&V) > 描画モード > シェード"},
    {32782, "表示(&V) > フィット"},
    {32783, "表示(&V) > 矩形ズーム"},
    {59392, "表示(&V) > ツールバー(&T)"},
    {59393, "表示(&V) > ステータス・バー(&S)"},
    {57653, "表示(&V) > 分割(&P)"},
    {32847, "アセンブリ > アセンブリ・ビュー"},
    {32848, "アセンブリ > 平坦化"},
    {32849, "アセンブリ > 複製"},
    {32850, "アセンブリ > 部品を抽出"},
    {32915, "編集 > 装飾グラフィックをクリア"},
    {32812, "編集 > 選択して要素を削除"},
    {32978, "編集 > 全て削除 > 注記"},
    {32979, "編集 > 全て削除 > 注釈"},
    {33077, "編集 > 全て削除 > 点"},
    {33078, "編集 > 全て削除 > 曲線"},
    {33261, "編集 > 全て削除 > LCS"},
    {33159, "編集 > 選択してLCSを削除"},
    {33243, "編集 > 選択してフェースを削除"},
    {63053, "編集 > 穴/フィル > 穴リストを作成"},
    {33259, "編集 > 穴/フィル > 穴リストを更新"},
    {33121, "編集 > 穴/フィル > 自動で穴を色付け"},
    {33122, "編集 > 穴/フィル > 自動で穴をフィル"},
    {33124, "編集 > 穴/フィル > 穴をフィル"},
    {33126, "編集 > 一般形状をフィル/削除"},
    {33083, "編集 > 移動 ..."},
    {33082, "編集 > 回転"},
    {33084, "編集 > スケール ..."},
    {33090, "編集 > 直前の変形/移動をやりなおし"},
    {33060, "編集 > ボディ/サーフェスを編み合わせ > 全て自動編みあわせ"},
    {33059, "編集 > ボディ/サーフェスを編み合わせ > 選択で自動編みあわせ"},
    {33057, "編集 > ボディ/サーフェスを編み合わせ > 選択して編み合わせ"},
    {33220, "編集 > 選択してポリゴンを編み合わせ"},
    {32780, "編集 > ボディ/ポリゴンの法線方向を反転"},
    {32772, "編集 > 曲線/サーフェス U を反転"},
    {32773, "編集 > サーフェス V を反転"},
    {32774, "編集 > サーフェスのUとVを交換"},
    {32830, "作成 > XYZ点 > XYZを入力 ..."},
    {32949, "作成 > XYZ点 > 2点間中点"},
    {32894, "作成 > XYZ点 > XYZファイルを読み込み"},
    {32833, "作成 > 曲線/エッジ 点 > 位置を選択"},
    {32948, "作成 > 曲線/エッジ 点 > 中点で"},
    {32918, "作成 > 曲線/エッジ 点 > 長さのパーセントで"},
    {32919, "作成 > 曲線/エッジ 点 > 円/湾曲の中心で"},
    {32944, "作成 > 曲線/エッジ 点 > 法線方向"},
    {32939, "作成 > 曲線/エッジ 点 > 平面方向"},
    {32940, "作成 > 曲線/エッジ 点 > XYZ方向"},
    {32834, "作成 > 曲面/フェイス 点 > 位置を選択"},
    {32934, "作成 > 曲面/フェイス 点 > 主湾曲の中心で"},
    {32972, "作成 > 曲面/フェイス 点 > IsoCurveの中心で"},
    {32943, "作成 > 曲面/フェイス 点 > 法線方向"},
    {32942, "作成 > 曲面/フェイス 点 > 平面方向"},
    {32941, "作成 > 曲面/フェイス 点 > XYZ方向"},
    {32920, "作成 > 右記に最も近い点： > 全てのサーフェス/フェース/ポリゴン"},
    {32921, "作成 > 右記に最も近い点： > 選択したサーフェス/フェース/ファセット"},
    {32922, "作成 > 右記に最も近い点： > 選択した曲線/エッジ"},
    {32923, "作成 > 右記に最も近い点： > 全てのサーフェス/フェース上の点をファイル化"},
    {32951, "作成 > 交点 > 2曲線/エッジ"},
    {33205, "作成 > 交点 > レイとサーフェス/ボディ/ポリゴン"},
    {33216, "作成 > 交点 > 三つの平坦なサーフェス/フェース/ファセット"},
    {32990, "作成 > 重心"},
    {33155, "作成 > ローカル座標系 > 点/曲線/エッジを選択"},
    {33195, "作成 > ローカル座標系 > 部品座標系"},
    {32907, "作成 > 2点から直線"},
    {32880, "作成 > エッジから曲線"},
    {32818, "作成 > フェースからサーフェス"},
    {32924, "計測 > 点の位置"},
    {32925, "計測 > 点の距離 > 2点間3D距離"},
    {33024, "計測 > 点の距離 > X軸距離"},
    {33025, "計測 > 点の距離 > Y軸距離"},
    {33026, "計測 > 点の距離 > Z軸距離"},
    {32935, "計測 > 円/重心 中心 > 曲線/エッジ"},
    {32973, "計測 > 円/重心 中心 > サーフェス/フェース(等曲線)"},
    {32936, "計測 > 円/重心 中心 > サーフェス/フェース (Principals)"},
    {33100, "計測 > 円/重心 中心 > 3点円"},
    {32927, "計測 > 右記に最も近い点： > 全てのサーフェス/フェース/ポリゴン"},
    {32928, "計測 > 右記に最も近い点： > 選択したサーフェス/フェース//ファセット"},
    {32929, "計測 > 右記に最も近い点： > 選択した曲線/エッジ"},
    {32931, "計測 > 平行距離 > 二つのサーフェス/フェース/ファセット"},
    {32932, "計測 > 平行距離 > サーフェス/フェースと曲線/エッジ"},
    {32933, "計測 > 平行距離 > 二つの曲線/エッジ"},
    {32937, "計測 > 平行距離 > 平面とサーフェス/フェース"},
    {32938, "計測 > 平行距離 > 平面と曲線/エッジ"},
    {32952, "計測 > 平行距離 > 平面と点"},
    {32945, "計測 > 角度は > 3点"},
    {32946, "計測 > 角度は > 二つのサーフェス/フェース/ファセット"},
    {32947, "計測 > 角度は > 二つの曲線/エッジ"},
    {32953, "計測 > 角度は > 平面とサーフェス/フェース"},
    {32954, "計測 > 角度は > 2平面"},
    {33062, "計測 > 方向 > 点から点"},
    {33065, "計測 > 方向 > 曲線/エッジ 接線"},
    {33063, "計測 > 方向 > サーフェス/フェース/ファセットの法線"},
    {33064, "計測 > 方向 > サーフェス/フェース 軸"},
    {33068, "計測 > 最大ボックス > 全てのモデル"},
    {33069, "計測 > 最大ボックス > 要素を選択"},
    {32930, "計測 > 曲線/エッジ 長さ"},
    {32983, "計測 > 領域 > サーフェス/フェース/ポリゴン"},
    {32984, "計測 > 領域 > ボディ"},
    {32985, "計測 > 体積"},
    {32986, "計測 > 重心"},
    {32988, "計測 > 慣性モーメント"},
    {33246, "計測 > ファセット情報を取得"},
    {32975, "寸法 > 点の位置"},
    {32956, "寸法 > 2点間距離 > 3D"},
    {33211, "寸法 > 2点間距離 > X縦座標"},
    {33212, "寸法 > 2点間距離 > Y縦座標"},
    {33215, "寸法 > 2点間距離 > Z縦座標"},
    {33021, "寸法 > 点の座標 > X縦座標"},
    {33022, "寸法 > 点の座標 > Y縦座標"},
    {33023, "寸法 > 点の座標 > Z縦座標"},
    {32958, "寸法 > 平行距離 > 二つのサーフェス/フェース/ファセット"},
    {32960, "寸法 > 平行距離 > サーフェス/フェースと曲線/エッジ"},
    {32959, "寸法 > 平行距離 > 二つの曲線/エッジ"},
    {32961, "寸法 > 平行距離 > 平面とサーフェス/フェース"},
    {32962, "寸法 > 平行距離 > 平面と曲線/エッジ"},
    {32963, "寸法 > 平行距離 > 平面と点"},
    {32971, "寸法 > 円/重心 半径 > 曲線/エッジ"},
    {32974, "寸法 > 円/重心 半径 > サーフェス/フェース 等曲線"},
    {33098, "寸法 > 円/重心 半径 > 3点円"},
    {33169, "寸法 > 丸め/フィレット/面取り"},
    {32976, "寸法 > 2曲線/エッジ 角度"},
    {32991, "寸法 > 直線/ストレート・エッジ 長さ"},
    {33094, "寸法 > 延長 > 全てのモデル"},
    {33096, "寸法 > 延長 > 要素を選択"},
    {33058, "寸法 > 寸法を移動"},
    {33180, "寸法 > 全ての寸法を再生成"},
    {32964, "注記 > スクリーンに付加 > 位置を選択"},
    {33114, "注記 > スクリーンに付加 > スクリーン左上隅"},
    {33117, "注記 > スクリーンに付加 > スクリーン右上隅"},
    {33116, "注記 > スクリーンに付加 > スクリーン左下隅"},
    {33118, "注記 > スクリーンに付加 > スクリーン右下隅"},
    {32965, "注記 > 点に付加"},
    {32966, "注記 > 曲線/エッジに付加"},
    {32967, "注記 > サーフェス/フェース/ファセットに付加"},
    {32968, "注記 > 注記を移動"},
    {32969, "注記 > 注記を修正"},
    {33130, "検査 > クリップ平面 > 現在のビュー"},
    {33133, "検査 > クリップ平面 > X平面の法線方向"},
    {33135, "検査 > クリップ平面 > Y平面の法線方向"},
    {33137, "検査 > クリップ平面 > Z平面の法線方向"},
    {33139, "検査 > クリップ平面 > 平面を定義"},
    {33141, "検査 > クリップ平面 > XYZを入力 ..."},
    {33011, "検査 > 切断平面 > 現在のビュー"},
    {33013, "検査 > 切断平面 > X平面の法線方向"},
    {33014, "検査 > 切断平面 > Y平面の法線方向"},
    {33015, "検査 > 切断平面 > Z平面の法線方向"},
    {33012, "検査 > 切断平面 > 平面を定義"},
    {33027, "検査 > 切断平面 > XYZを入力 ..."},
    {32822, "検査 > 単位を表示"},
    {33000, "検査 > 単位を次へ変更： > インチ"},
    {33001, "検査 > 単位を次へ変更： > ミリ"},
    {33003, "検査 > 単位を次へ変更： > フィート"},
    {33002, "検査 > 単位を次へ変更： > メートル"},
    {33009, "検査 > 単位を次へ変更： > マイクロインチ"},
    {33007, "検査 > 単位を次へ変更： > ミル"},
    {33006, "検査 > 単位を次へ変更： > ミクロン"},
    {33008, "検査 > 単位を次へ変更： > センチ"},
    {33005, "検査 > 単位を次へ変更： > キロメートル"},
    {33004, "検査 > 単位を次へ変更： > マイル"},
    {32994, "検査 > フェース/サーフェス 情報"},
    {32801, "検査 > オブジェクト・ソース"},
    {32802, "検査 > フェース・ソース"},
    {32893, "オプション > ファイル生成..."},
    {32913, "オプション > 計算..."},
    {32977, "オプション > 寸法/注釈 ..."},
    {33257, "オプション > ビデオカード情報"},
    {57664, "ヘルプ(&H) > Quorlinについて(&A)"},
    {32841, "ヘルプ(&H) > マウスについて"},
    {32842, "ヘルプ(&H) > ユーザー・マニュアル"},
};

// A line of the state file that starts with the key (and a blank); empty when there is none.
std::string StateLine(const fs::path& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line == "pane")
            break;
        if (line.rfind(key + ' ', 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// The numbers of a state line.
std::vector<long> StateNumbers(const fs::path& file, const std::string& key)
{
    std::istringstream in(StateLine(file, key));
    std::vector<long> v;
    for (long x; in >> x;)
        v.push_back(x);
    return v;
}

// The menu items the program reports: id, enabled and checked flags, and captions.
struct MENUitem {
    bool enabled = false;
    bool checked = false;
    std::string path;
};
std::map<int, MENUitem> MenuItems(const fs::path& file)
{
    std::map<int, MENUitem> items;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line) && line != "pane";) {
        if (line.rfind("menuitem ", 0) != 0)
            continue;
        std::istringstream l(line.substr(9));
        int id = 0;
        std::string flags;
        MENUitem item;
        l >> id >> flags;
        std::getline(l >> std::ws, item.path);
        item.enabled = flags.size() == 2 && flags[0] == '1';
        item.checked = flags.size() == 2 && flags[1] == '1';
        items[id] = item;
    }
    return items;
}

// The ids of the menu items the program reports, in menu order (the bar's menus from left to
// right, each from its top down through its submenus).
std::vector<int> MenuOrder(const fs::path& file)
{
    std::vector<int> ids;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line) && line != "pane";)
        if (line.rfind("menuitem ", 0) == 0)
            ids.push_back(std::atoi(line.c_str() + 9));
    return ids;
}

// The display flags of the state.
uint32_t DispFlags(const RunningWINDOW& w)
{
    const std::vector<long> v = StateNumbers(w.StateFile(), "dispflags");
    return v.empty() ? 0 : static_cast<uint32_t>(v[0]);
}

// Keys that open the menu's item `steps` below its first one (above it, round from the last, when
// negative): Down (Up) steps, then Return, or for a submenu Right and `subDowns` steps in it
// before the Return.
std::vector<std::string> ItemKeys(int steps, int subDowns = -1)
{
    std::vector<std::string> keys;
    for (int i = 0; i < std::abs(steps); ++i)
        keys.insert(keys.end(), {"key", steps > 0 ? "Down" : "Up", "sleep", "0.1"});
    if (subDowns >= 0) {
        keys.insert(keys.end(), {"sleep", "0.2", "key", "Right", "sleep", "0.3"});
        for (int i = 0; i < subDowns; ++i)
            keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
    }
    keys.insert(keys.end(), {"sleep", "0.2", "key", "Return"});
    return keys;
}

// Positions in the 表示 menu (the keyboard passes over separators).
constexpr int kViewRandom = 6;
constexpr int kViewEntityColors = 7;
constexpr int kViewTextStyle = 9;
constexpr int kViewStandard = 12;
constexpr int kViewFit = 14;
constexpr int kViewToolbar = 16;
constexpr int kViewSplit = 18;
// Positions in the 編集 menu: 装飾グラフィックをクリア first while there are cosmetic graphics;
// without them it is greyed (the keyboard passes over it) and 全て削除 follows the first item.
constexpr int kEditDeleteAll = 1;
constexpr int kEditClearCosmetics = 0;

// The 表示(&V) menu as the program reports it open.
const std::string kViewMenu = "表示";

// Opens the menu of the bar captioned `menu` and presses the keys; false when the menu did not
// open in three tries.
bool Press(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& menu,
           const std::vector<std::string>& keys)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (PressInBarMenu(w, s, menu, keys))
            return true;
    return false;
}

// Chooses a menu item and waits for `done` to hold; tries again (three times in all) when it
// does not within a few seconds.
void Choose(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& menu,
            const std::vector<std::string>& keys, const std::function<bool(const ViewSTATE&)>& done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(Press(w, s, menu, keys)) << menu << " did not open";
        s = w.WaitFor(done, 5s);
        if (s && done(*s))
            return;
    }
    FAIL() << "the command of " << menu << " did nothing: " << (s ? s->pane : std::string("no state"));
}

// Waits for the echo line to show once more than it does now.
std::function<bool(const ViewSTATE&)> Echoed(const std::optional<ViewSTATE>& s, const std::string& echo)
{
    const std::size_t before = s ? CountOf(s->pane, echo) : 0;
    return [before, echo](const ViewSTATE& v) { return CountOf(v.pane, echo) > before; };
}

// Answers the question box that is opening (titled "Quorlin") with Return, its OK.
void AnswerOk()
{
    ASSERT_TRUE(FocusWindow("Quorlin")) << "no question was asked";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
}

} // namespace

TEST_F(WindowTest, TheMenuTreeHoldsEveryCommandUnderItsCaptions)
{
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const std::map<int, MENUitem> items = MenuItems(w->StateFile());
    ASSERT_FALSE(items.empty());
    int missing = 0;
    for (const MENUentry& e : kMenuTree) {
        const auto it = items.find(e.id);
        if (it == items.end()) {
            ADD_FAILURE() << e.id << " " << e.path << " is missing";
            ++missing;
            continue;
        }
        EXPECT_EQ(it->second.path, e.path) << e.id;
    }
    EXPECT_EQ(missing, 0);
    // In the table's order: the bar's menus, and the items of the menus and submenus.
    const auto menuOf = [](const std::string& path) { return path.substr(0, path.find(" > ")); };
    std::vector<std::string> bar, barWanted;
    std::vector<int> listed, wanted;
    for (const int id : MenuOrder(w->StateFile())) {
        const auto it = std::find_if(std::begin(kMenuTree), std::end(kMenuTree),
                                     [&](const MENUentry& e) { return e.id == id; });
        if (it == std::end(kMenuTree))
            continue;
        if (bar.empty() || bar.back() != menuOf(it->path))
            bar.push_back(menuOf(it->path));
        listed.push_back(id);
    }
    for (const MENUentry& e : kMenuTree) {
        if (barWanted.empty() || barWanted.back() != menuOf(e.path))
            barWanted.push_back(menuOf(e.path));
        if (items.count(e.id))
            wanted.push_back(e.id);
    }
    EXPECT_EQ(bar, barWanted);
    ASSERT_EQ(listed.size(), wanted.size());
    for (std::size_t k = 0; k < wanted.size(); ++k)
        if (listed[k] != wanted[k]) {
            ADD_FAILURE() << items.at(wanted[k]).path << " is not in its place: " << items.at(listed[k]).path
                          << " is there";
            break; // one misplaced item shifts every one after it
        }
    // Nothing besides the table's commands (the hole list's item carries its own toolkit id).
    for (const auto& [id, item] : items)
        EXPECT_TRUE(std::any_of(std::begin(kMenuTree), std::end(kMenuTree),
                                [&](const MENUentry& e) { return e.id == id; }))
            << id << " " << item.path;
}

// A model in millimetres changed to inches: the model, the view size and the view's translation
// shrink by 25.4, with the warning for imported dimension values; the inch item is then greyed.
TEST_F(WindowTest, ChangingTheUnitScalesTheModelAndTheViewAndGreysTheUnitItem)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        KxdbMODEL model;
        model.ChangeUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        new KxdbTOPpt(0, 0, 0, &model, u"A"); // the model's table holds them
        new KxdbTOPpt(254, 127, 0, &model, u"B");
        ASSERT_TRUE(WriteModelFile(dir / "mm.qrn", model));
    }
    RunningWINDOW w(dir, {"mm.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "mm.qrn"); });
    ASSERT_TRUE(s && s->matrix.size() == 16);
    EXPECT_EQ(StateLine(w.StateFile(), "unit"), "MilliMeters");
    const ViewSTATE before = *s;
    std::map<int, MENUitem> items = MenuItems(w.StateFile());
    EXPECT_FALSE(items[33001].enabled) << "the model's own unit is offered";
    EXPECT_TRUE(items[33000].enabled);

    // 検査: the two plane submenus, then 単位を表示 and the unit submenu, whose first item is inches.
    Choose(w, s, "検査", ItemKeys(3, 0), Echoed(s, "-------- インチ"));
    ASSERT_NO_FATAL_FAILURE();
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "現在の単位を変更："); }, 10s);
    ASSERT_TRUE(s);
    EXPECT_TRUE(PaneHasP(*s, "インポートされた寸法値は単位変更による縮尺はありません。")) << s->pane;
    EXPECT_EQ(StateLine(w.StateFile(), "unit"), "Inches");
    EXPECT_NEAR(s->viewSize, before.viewSize / 25.4, 1e-4 * before.viewSize);
    for (int i = 12; i < 15; ++i)
        EXPECT_NEAR(s->matrix[i], before.matrix[i] / 25.4, 1e-6 * (1 + std::abs(before.matrix[i])));
    items = MenuItems(w.StateFile());
    EXPECT_FALSE(items[33000].enabled) << "inches are offered again";
    EXPECT_TRUE(items[33001].enabled);

    // 単位を表示 names the new unit.
    Choose(w, s, "検査", ItemKeys(2), Echoed(s, "-------- 単位を表示"));
    ASSERT_NO_FATAL_FAILURE();
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "現在の単位はInches"); }, 10s);
    EXPECT_TRUE(s && PaneHasP(*s, "現在の単位はInches")) << (s ? s->pane : std::string());
}

// The delete-all items of 編集 > 全て削除 (注記, 注釈, 点, 曲線, LCS): each asks its question and on
// OK deletes every entity of its kind. The state's counts: entities, markups, dimensions, drawing
// entities, coordinate systems, dimension groups.
struct DELETEcase {
    const char* name;
    int downs; // steps from the submenu's first item
    std::vector<long> after;
};

class WindowDeleteAll : public WindowTest, public ::testing::WithParamInterface<DELETEcase>
{
};

TEST_P(WindowDeleteAll, DeletesEveryEntityOfItsKindOnOk)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    const DELETEcase& c = GetParam();
    {
        // Two points, a note, an imported dimension and a coordinate system.
        KxdbMODEL model;
        new KxdbTOPpt(-10, -10, 0, &model, u"A"); // the model's table holds them
        new KxdbTOPpt(10, 10, 0, &model, u"B");
        new KxdbMARKUP(&model, u"Note");
        new KxdbANGULARdimension(&model, nullptr, u"Angle");
        const KxframeREC frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        model.AddLcs(new KxdbLCS(frame, model.NameTable(), u"Work"));
        ASSERT_TRUE(WriteModelFile(dir / "all.qrn", model));
    }
    RunningWINDOW w(dir, {"all.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "all.qrn"); });
    ASSERT_TRUE(s);
    EXPECT_EQ(StateNumbers(w.StateFile(), "modelcounts"), (std::vector<long>{4, 1, 1, 2, 1, 0}));
    const std::map<int, MENUitem> items = MenuItems(w.StateFile());
    for (int id : {32978, 32979, 33261})
        EXPECT_TRUE(items.count(id) && items.at(id).enabled) << id;
    ASSERT_TRUE(Press(w, s, "編集", ItemKeys(kEditDeleteAll, c.downs)));
    AnswerOk();
    s = w.WaitFor([&](const ViewSTATE&) { return StateNumbers(w.StateFile(), "modelcounts") == c.after; },
                  10s);
    EXPECT_EQ(StateNumbers(w.StateFile(), "modelcounts"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowDeleteAll,
                         ::testing::Values(DELETEcase{"Notes", 0, {3, 0, 1, 1, 1, 0}},
                                           DELETEcase{"Annotations", 1, {2, 0, 0, 0, 1, 0}},
                                           DELETEcase{"CoordinateSystems", 4, {4, 1, 1, 2, 0, 0}}),
                         [](const ::testing::TestParamInfo<DELETEcase>& i) {
                             return std::string(i.param.name);
                         });

// The display switches of 表示: random colours per body and back to the entities' colours change
// the picture and the flag word; the dimension text style sets its two bits; the toolbar and the
// split go and come back.
TEST_F(WindowTest, TheDisplaySwitchesOfTheViewMenuChangeTheFlagsThePictureAndTheBars)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const ViewSTATE start = *s;
    const std::optional<PPM> plain = SettledScreen(dir, start);
    ASSERT_TRUE(plain);
    EXPECT_EQ(DispFlags(*w) & 0x820u, 0u);

    // Per face first (0x800 alone), then per body (0x820).
    Choose(*w, s, kViewMenu, ItemKeys(kViewRandom, 0),
           [&](const ViewSTATE&) { return (DispFlags(*w) & 0x820u) == 0x800u; });
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_TRUE(MenuItems(w->StateFile())[33034].checked);
    Choose(*w, s, kViewMenu, ItemKeys(kViewRandom, 1),
           [&](const ViewSTATE&) { return (DispFlags(*w) & 0x820u) == 0x820u; });
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_EQ(DispFlags(*w) & 0x820u, 0x820u);
    EXPECT_TRUE(MenuItems(w->StateFile())[33035].checked);
    const std::optional<PPM> random = SettledScreen(dir, start);
    ASSERT_TRUE(random);
    EXPECT_GT(ViewPixelsChanged(*plain, *random, start), 200) << "the part keeps its colour";

    Choose(*w, s, kViewMenu, ItemKeys(kViewEntityColors),
           [&](const ViewSTATE&) { return (DispFlags(*w) & 0x820u) == 0; });
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_EQ(DispFlags(*w) & 0x820u, 0u);
    const std::optional<PPM> back = SettledScreen(dir, start);
    ASSERT_TRUE(back);
    EXPECT_LT(ViewPixelsChanged(*plain, *back, start), 50) << "the entity colours are not back";

    // 寸法テキスト・スタイル: ノーマル clears both bits, 正面と正面フェース sets both.
    const struct {
        int downs;
        uint32_t bits;
    } styles[] = {{0, 0u}, {2, 0x1010u}, {1, 0x10u}};
    for (const auto& t : styles) {
        Choose(*w, s, kViewMenu, ItemKeys(kViewTextStyle, t.downs),
               [&](const ViewSTATE&) { return (DispFlags(*w) & 0x1010u) == t.bits; });
        ASSERT_NO_FATAL_FAILURE();
        EXPECT_TRUE(MenuItems(w->StateFile())[33031 + t.downs].checked) << t.downs;
    }

    // The toolbar hidden and shown; the message pane unsplit (the view takes its room) and back.
    const auto bars = [&] { return StateNumbers(w->StateFile(), "bars"); };
    ASSERT_EQ(bars().size(), 3u);
    EXPECT_EQ(bars()[0], 1);
    EXPECT_EQ(bars()[1], 1);
    for (long shown : {0L, 1L}) {
        Choose(*w, s, kViewMenu, ItemKeys(kViewToolbar),
               [&](const ViewSTATE&) { return bars()[0] == shown; });
        ASSERT_NO_FATAL_FAILURE();
    }
    const int height = s->view[3];
    Choose(*w, s, kViewMenu, ItemKeys(kViewSplit),
           [&](const ViewSTATE& v) { return bars()[1] == 0 && v.view[3] > height; });
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_FALSE(MenuItems(w->StateFile())[57653].checked);
    Choose(*w, s, kViewMenu, ItemKeys(kViewSplit),
           [&](const ViewSTATE& v) { return bars()[1] == 1 && v.view[3] < height + 5; });
}

// 標準ビュー turns the view and sets the screen-plane rotation for the six orthographic views, and
// clears it for the isometric one; フィット fits a zoomed view again; 現在の色を選択 opens the
// current colour's chooser.
TEST_F(WindowTest, TheStandardViewSubmenuAndTheFitOfTheViewMenu)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    // 右側面 (the fourth): the model's x axis points at the viewer.
    Choose(*w, s, kViewMenu, ItemKeys(kViewStandard, 3),
           [&](const ViewSTATE&) { return (DispFlags(*w) & 0x400000u) != 0; });
    ASSERT_NO_FATAL_FAILURE();
    ASSERT_TRUE(s && s->matrix.size() == 16);
    EXPECT_NEAR(s->matrix[2], 1.0, 1e-9) << "x does not point at the viewer";
    // アイソメ (the seventh) clears the bit.
    Choose(*w, s, kViewMenu, ItemKeys(kViewStandard, 6),
           [&](const ViewSTATE&) { return (DispFlags(*w) & 0x400000u) == 0; });
    ASSERT_NO_FATAL_FAILURE();
    // The isometric view is fitted to the model already: after a zoom フィット gives its size again.
    const double fitted = s->viewSize;

    // The wheel zooms.
    const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "sleep", "0.2",
                       "click", "4", "sleep", "0.2", "click", "4"}),
              0);
    s = w->WaitFor([&](const ViewSTATE& v) { return std::abs(v.viewSize - fitted) > 1e-6 * fitted; }, 10s);
    ASSERT_TRUE(s && std::abs(s->viewSize - fitted) > 1e-6 * fitted);
    Choose(*w, s, kViewMenu, ItemKeys(kViewFit),
           [&](const ViewSTATE& v) { return std::abs(v.viewSize - fitted) <= 1e-6 * fitted; });
    ASSERT_NO_FATAL_FAILURE();

    // 現在の色を選択, the second item, opens the current colour's chooser.
    for (int attempt = 0; attempt < 3 && !WindowShownP("現在の色を選択"); ++attempt) {
        ASSERT_TRUE(Press(*w, s, kViewMenu, ItemKeys(1)));
        for (int i = 0; i < 20 && !WindowShownP("現在の色を選択"); ++i)
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(FocusWindow("現在の色を選択")) << "the chooser did not open";
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
}

// The items of 標準ビュー size the view on the model as they turn it: a tall thin model (a screw
// standing on its head) seen from the side, from above and in the isometric views fills the view,
// every corner of its box inside the view and its larger extent across the screen taking the
// view's fitted share.
TEST_F(WindowTest, EveryStandardViewFitsTheTurnedModel)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    // The corners of a box 40 wide, 60 deep and 800 high.
    std::vector<std::array<double, 3>> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back({(k & 1) ? 40.0 : 0.0, (k & 2) ? 60.0 : 0.0, (k & 4) ? 800.0 : 0.0});
    ASSERT_TRUE(WritePointModel(dir / "tall.qrn", corners));
    RunningWINDOW w(dir, {"tall.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "tall.qrn"); });
    ASSERT_TRUE(s && s->matrix.size() == 16);
    const double r3 = 1 / std::sqrt(3.0);
    // The item (from the submenu's first) and the model direction that points at the viewer: the
    // views that turn the model's height across the screen (the front and back ones do not).
    const struct {
        const char* name;
        int downs;
        double toViewer[3];
    } views[] = {{"左側面", 2, {-1, 0, 0}},
                 {"平面", 4, {0, 1, 0}},
                 {"アイソメ", 6, {r3, r3, r3}},
                 {"非アイソメトリック", 7, {-r3, -r3, r3}}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        const auto turned = [&](const ViewSTATE& t) {
            return t.matrix.size() == 16 && std::abs(t.matrix[2] - v.toViewer[0]) < 1e-6 &&
                   std::abs(t.matrix[6] - v.toViewer[1]) < 1e-6 &&
                   std::abs(t.matrix[10] - v.toViewer[2]) < 1e-6;
        };
        Choose(w, s, kViewMenu, ItemKeys(kViewStandard, v.downs), turned);
        ASSERT_NO_FATAL_FAILURE();
        ASSERT_TRUE(s && turned(*s));
        double most = 0;
        for (const auto& c : corners) {
            double eye[3], pixel[2];
            ProjectToView(*s, c.data(), eye, pixel);
            EXPECT_TRUE(pixel[0] >= 0 && pixel[0] <= s->view[2] && pixel[1] >= 0 && pixel[1] <= s->view[3])
                << "a corner lies outside the view at " << pixel[0] << ", " << pixel[1];
            most = std::max({most, std::abs(eye[0]), std::abs(eye[1])});
        }
        // Fitted: the larger half-extent across the screen is the view size less a sixth.
        EXPECT_NEAR(most / s->viewSize, 1 / 1.2, 0.05);
    }
}

// A file of drawing sheets only opens on its sheet; 編集 > 全て削除 > 注釈, offered for the sheets,
// asks about them and on OK deletes them with what is on them: the model is drawn whole again and
// the item is greyed.
TEST_F(WindowTest, DeletingAllAnnotationsOfADrawingOnlyFileTakesItsSheets)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        KxdbMODEL model;
        auto* sheet = new KxdbDRAWING(model.NameTable(), u"Sheet");
        model.AddDrawing(sheet); // the model's drawing list holds it
        sheet->AddEnt(new KxdbMARKUP(&model, u"OnSheet"));
        sheet->AddEnt(new KxdbTOPpt(0, 0, 0, &model, u"A"));
        sheet->AddEnt(new KxdbTOPpt(100, 50, 0, &model, u"B"));
        ASSERT_TRUE(WriteModelFile(dir / "sheet.qrn", model));
    }
    RunningWINDOW w(dir, {"sheet.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor(
        [](const ViewSTATE& v) { return v.frames > 0 && PaneHasP(v, "sheet.qrn") && v.dispContext == 16; });
    ASSERT_TRUE(s && s->dispContext == 16) << (s ? s->pane : std::string("no state"));
    EXPECT_EQ(StateNumbers(w.StateFile(), "drawings"), std::vector<long>{1});
    std::map<int, MENUitem> items = MenuItems(w.StateFile());
    ASSERT_TRUE(items.count(32979) && items.at(32979).enabled) << "not offered for the sheet";
    // 注記 (enabled for the note on the sheet shown), then 注釈.
    ASSERT_TRUE(Press(w, s, "編集", ItemKeys(kEditDeleteAll, 1)));
    AnswerOk();
    ASSERT_NO_FATAL_FAILURE();
    s = w.WaitFor(
        [&](const ViewSTATE& v) {
            return v.dispContext == 1 && StateNumbers(w.StateFile(), "drawings") == std::vector<long>{0};
        },
        10s);
    ASSERT_TRUE(s);
    EXPECT_EQ(StateNumbers(w.StateFile(), "drawings"), std::vector<long>{0}) << "the sheet is still there";
    EXPECT_EQ(s->dispContext, 1) << "the deleted sheet is still shown";
    items = MenuItems(w.StateFile());
    ASSERT_TRUE(items.count(32979));
    EXPECT_FALSE(items.at(32979).enabled) << "offered with nothing left to delete";
}

// The background menu's "すべて表示" runs the 外観 menu's show-all-but-drawings command.
TEST_F(WindowTest, TheBackgroundMenusShowAllShowsEverythingButDrawings)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const std::string echo = "-------- ドローイング以外を全て表示";
    // A corner of the view, away from the part; the menu's twelfth item (past its separators).
    const std::string x = std::to_string(s->view[0] + 8), y = std::to_string(s->view[1] + 8);
    for (int attempt = 0; attempt < 3 && !PaneHasP(*s, echo); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "3"}), 0);
        if (!WaitForPopupMenu())
            continue;
        std::vector<std::string> keys{"xdotool", "sleep", "0.5"};
        for (int i = 0; i < 12; ++i)
            keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
        keys.insert(keys.end(), {"key", "Return"});
        ASSERT_EQ(RunTool(keys), 0);
        s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, echo); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, echo)) << s->pane;
    EXPECT_EQ(s->dispContext, 1);
}

// Save through the File menu is the save operation: the repeat key saves the model again.
TEST_F(WindowTest, RepeatAfterASaveSavesAgain)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const fs::path saved = dir / "saved.qrn";
    s = SaveUnder(*w, saved);
    ASSERT_TRUE(s && fs::exists(saved));
    EXPECT_EQ(CountOf(s->pane, "モデルをファイルへ保存"), 1u) << s->pane;
    fs::remove(saved);
    // R in the view repeats the last operation: the question for the known file, answered Yes.
    const int cx = s->view[0] + 8, cy = s->view[1] + 8;
    ASSERT_EQ(RunTool({"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus", "--sync", "mousemove",
                       std::to_string(cx), std::to_string(cy), "sleep", "0.3", "key", "r"}),
              0);
    AnswerOk();
    for (int i = 0; i < 100 && !fs::exists(saved); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(saved)) << "the repeated save wrote nothing";
    s = w->WaitFor([](const ViewSTATE& v) { return CountOf(v.pane, "モデルをファイルへ保存") == 2; }, 10s);
    EXPECT_TRUE(s && CountOf(s->pane, "モデルをファイルへ保存") == 2) << (s ? s->pane : std::string());
}

// ファイル > メッセージ・バッファを書き込み: Return in its save dialog accepts the name it offers,
// "message.txt" in the program's folder, and the pane's text is written there.
TEST_F(WindowTest, ReturnInTheMessageSaveDialogWritesTheOfferedFile)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const fs::path written = dir / "message.txt";
    ASSERT_FALSE(fs::exists(written));
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuMessages, {"key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog({}), 0) << "the save dialog did not open";
    for (int i = 0; i < 80 && !fs::exists(written); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(written)) << "Return wrote nothing";
    std::this_thread::sleep_for(300ms);
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("part.stl"), std::string::npos) << text;
    EXPECT_NE(text.find("-------- メッセージ・バッファを書き込み"), std::string::npos) << text;
}

// 寸法 > 全ての寸法を再生成 on a model whose one dimension is imported (it has no generation
// record): the warning is printed once; 編集 > 装飾グラフィックをクリア takes away the model box
// that 計測 drew.
TEST_F(WindowTest, RegeneratingImportedDimensionsWarnsOnceAndClearingTakesTheCosmeticsAway)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        KxdbMODEL model;
        new KxdbTOPpt(-10, -10, 0, &model, u"A"); // the model's table holds them
        new KxdbTOPpt(10, 10, 0, &model, u"B");
        new KxdbANGULARdimension(&model, nullptr, u"Angle");
        new KxdbANGULARdimension(&model, nullptr, u"Other");
        ASSERT_TRUE(WriteModelFile(dir / "dims.qrn", model));
    }
    RunningWINDOW w(dir, {"dims.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "dims.qrn"); });
    ASSERT_TRUE(s);
    const std::string warning = "インポートされた寸法値の文字高さの変更はありません。";
    Choose(w, s, "寸法", {"key", "Up", "sleep", "0.2", "key", "Return"}, Echoed(s, warning));
    ASSERT_NO_FATAL_FAILURE();
    std::this_thread::sleep_for(500ms);
    s = w.WaitFor([](const ViewSTATE&) { return true; });
    EXPECT_EQ(CountOf(s->pane, warning), 1u) << s->pane;

    const auto cosmetics = [&] {
        const std::vector<long> v = StateNumbers(w.StateFile(), "bars");
        return v.size() == 3 ? v[2] : -1;
    };
    EXPECT_EQ(cosmetics(), 0);
    EXPECT_FALSE(MenuItems(w.StateFile())[32915].enabled);
    ShowModelBox(w, s, "境界ボックスの正確なコーナーは");
    ASSERT_NO_FATAL_FAILURE();
    s = w.WaitFor([&](const ViewSTATE&) { return cosmetics() > 0; }, 10s);
    ASSERT_GT(cosmetics(), 0) << "the model box drew no cosmetic graphic";
    EXPECT_TRUE(MenuItems(w.StateFile())[32915].enabled);
    Choose(w, s, "編集", ItemKeys(kEditClearCosmetics), [&](const ViewSTATE&) { return cosmetics() == 0; });
}
