// The direction commands of the Edit menu: reverse a curve (or the u direction of a surface),
// reverse the v direction of a surface, exchange u and v of a surface, and turn a body or polygon
// mesh inside out. The entity stays where it is; its display data is made again.
#pragma once

#include <cstdint>

#include "interaction/Kxoper.h"

class KxdbTOPent;

// The three reversals of a curve or surface, by their command ids.
inline constexpr int32_t kKxReverseCrvOrU = 61266; // "曲線の方向またはサーフェスのU方向を反転"
inline constexpr int32_t kKxReverseV = 61267;      // "サーフェスのV方向を反転"
inline constexpr int32_t kKxSwapUV = 61268;        // "サーフェスのUとV方向を交換"
inline constexpr int32_t kKxSwapInOut = 61269;     // "ボディ/ポリゴンの内側と外側を交換"

// 61266: a curve reversed, a composite curve run the other way (its pieces in reverse order, each
// reversed), a surface's u reversed; 61267: a surface's v reversed; 61268: a surface's u and v
// exchanged. Any other combination changes nothing. Then the entity's display data is made again.
// True when something changed.
bool KxReverseEntDir(KxdbTOPent& e, int32_t id);
// A body's faces turned inside out (each face's surface transposed, its loops reversed), or a
// polygon mesh's facets turned round; the display data made again. False for anything else.
bool KxSwapInsideOut(KxdbTOPent& e);

// The curve and surface reversals: variant 1, 2 or 3 (ids 61266, 61267, 61268).
class KxchangeDIR : public Kxoper
{
  public:
    explicit KxchangeDIR(int variant);
    bool Execute() override;
};

// Turning a body or polygon mesh inside out.
class KxchangeBREPdir : public Kxoper
{
  public:
    KxchangeBREPdir();
    bool Execute() override;
};

void KxStartChangeDirCommand(int variant);
void KxStartChangeBrepDirCommand();
