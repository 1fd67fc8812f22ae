// The value-entry dialogs without their windows: the one-value entry ("値を入力", a line of text
// read as an integer, a real, a real above 1e-5 or a word), the three-value entry (X, Y, Z) and
// the point-and-direction entry ("点と方向を入力"); their controls, the reading of what was typed,
// the paste of a copied point into a group of three fields and the unit direction they hand on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The three dialogs: at most one of each kind is open at a time.
enum class KxvalueDLG { One = 0, Three = 1, PointDirection = 2 };

// What a dialog hands to its completion callback: the typed text (one value), X, Y, Z (three
// values, or the point of the point-and-direction entry) and the direction.
struct KxvalueENTRY {
    std::u16string text;
    double xyz[3] = {0, 0, 0};
    double dir[3] = {1, 0, 0};
};

// Captions and control texts (UTF-8) and the control ids of the dialogs.
inline constexpr const char* kKxValueCaption = "値を入力";
inline constexpr const char* kKxPointDirCaption = "点と方向を入力";
inline constexpr const char* kKxPasteCaption = "クリップボードから貼り付け";
inline constexpr const char* kKxCancelCaption = "キャンセル";
inline constexpr const char* kKxPositionLabel = "位置：";
inline constexpr const char* kKxDirectionLabel = "方向：";
inline constexpr const char* kKxAxisLabels[3] = {"X:", "Y:", "Z:"};
inline constexpr int kKxOneEditId = 1113;
inline constexpr int kKxThreeEditIds[3] = {1114, 1117, 1119};
inline constexpr int kKxPositionEditIds[3] = {1160, 1163, 1165};
inline constexpr int kKxDirectionEditIds[3] = {1168, 1170, 1172};
inline constexpr int kKxPastePositionId = 1207;
inline constexpr int kKxPasteDirectionId = 1213;

// A scale factor must lie above this.
inline constexpr double kKxLeastScaleFactor = 1e-5;

// How the one-value entry reads its text.
enum class KxvalueREAD { Integer, Real, PositiveReal, Text };
using KxenteredVALUE = std::variant<int32_t, double, std::u16string>;

// The value the text holds, read by the text-input line reader: an integer, a real, a real above
// kKxLeastScaleFactor or a word. A text without one gives nothing, and the reader's error line
// ("無効な値"); a real not above the limit gives nothing without a line.
std::optional<KxenteredVALUE> KxReadEnteredValue(KxvalueREAD how, std::u16string_view text);

// The unit vector of (x, y, z); nothing, with the error line "方向ベクトルは、長さゼロ、度 = %1です。"
// as stored, when its length is not above the smallest positive double.
std::optional<KxvalueENTRY> KxEnteredDirection(const double v[3]);

// A group of three fields (X, Y, Z) takes a pasted point: the first two values go into X and Y and
// the third into Z unless it is absent (KxPointNoZ).
void KxPutPastedPoint(const double pasted[3], double group[3]);
// The same from a point copied as text (KxParsePointText). False, the group unchanged, when the
// text holds no point.
bool KxPastePointText(std::string_view text, double group[3]);
