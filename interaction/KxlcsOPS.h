// The current local coordinate system: making one current (or none, the model's own axes) and
// the command that picks the one to make current ("LCSを選択").
#pragma once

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
