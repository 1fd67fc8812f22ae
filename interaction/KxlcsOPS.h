// Local coordinate systems: making one current (or none, the model's own axes) and the command
// that picks the one to make current ("LCSを選択"); making one from picked geometry or from the
// placement of a picked part; deleting picked ones.
#pragma once

#include "foundation/KxframeREC.h"
#include "interaction/Kxoper.h"

class KxdbLCS;

// Makes the coordinate system current (null: the model's own), says so on an information line
// ("現在の座標系は %1 です" with its label, or "現在の座標系はグローバル座標系です") and asks
// for a redraw.
void KxSetCurrentLcs(KxdbLCS* lcs);

// "アクティブ・ローカル座標系を設定": one coordinate system picked ("アクティブLCSとして設定")
// becomes current.
class KxsetACTIVElcs : public Kxoper
{
  public:
    KxsetACTIVElcs();
    bool Execute() override;
};

void KxStartSetActiveLcsCommand();

// "点/曲線/エッジからローカル座標系を作成": the origin (a point or a vertex), a point or straight
// curve or edge for the x direction, and one for the y reference direction; each direction may be
// turned round in the flip dialog. The new system becomes current.
class KxcrLCSpick : public Kxoper
{
  public:
    KxcrLCSpick();
    // Takes the vertex marks away.
    ~KxcrLCSpick() override;
    bool Execute() override;
    // The x direction (0) and the y reference direction (1), set by KxLcsDirPickP.
    double dirs[2][3] = {{1, 0, 0}, {0, 1, 0}};
};

// The direction a candidate of the direction method `index` (0 x, 1 y reference) gives from the
// origin picked first: towards a point, a vertex or a mesh corner (a zero length is refused with
// "方向ベクトルは、長さゼロ、度 = %1です。"), or along a straight curve, composite member or edge
// ("曲線 / エッジはまっすぐではありません。..." for a curved one), placed by the draw path; offered
// for flipping and stored. False refuses the candidate.
bool KxLcsDirPickP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op, int index);
bool KxLcsXDirPickP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);
bool KxLcsYDirPickP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);

// "部品座標系からLCSを作成": a body or polygon mesh picked; the new system is the placement of the
// picked occurrence (the model's own axes at top level), made current; the view is fitted again
// when the new system lies outside it.
class KxcrLCSpart : public Kxoper
{
  public:
    KxcrLCSpart();
    bool Execute() override;
};

// "ローカル座標系を削除": the picked coordinate systems are deleted.
class KxdeleteLCS : public Kxoper
{
  public:
    KxdeleteLCS();
    bool Execute() override;
};

// A new coordinate system of the frame, named by the model's default, added to the model and made
// current; null without a model.
KxdbLCS* KxAddNewLcs(const KxframeREC& frame);

void KxStartCrLcsPickCommand();
void KxStartCrLcsPartCommand();
void KxStartDeleteLcsCommand();
