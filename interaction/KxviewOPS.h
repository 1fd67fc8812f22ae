// The commands that re-centre the view on something picked: a point or vertex (the centre of
// rotation), a point on a face or surface with the face turned to the viewer, and the axis of a
// face or surface. Each runs on top of a running operation and keeps nothing afterwards.
#pragma once

#include "interaction/Kxoper.h"

// "選択した点のビュー中心": the picked point or vertex (vertex marks shown) becomes the centre.
class KxchangeCOA : public Kxoper
{
  public:
    KxchangeCOA();
    ~KxchangeCOA() override;
    bool Execute() override;
};

// "選択したフェース/サーフェスと点のビュー中心": the view looks straight at the picked point of
// a face or surface, never turning to its hidden side.
class KxfaceVIEW : public Kxoper
{
  public:
    KxfaceVIEW();
    bool Execute() override;
};

// "選択したフェース/サーフェスの軸上のビュー中心": the view looks along the axis of the picked
// face or surface, centred on the axis at the end nearest the viewer.
class KxaxisVIEW : public Kxoper
{
  public:
    KxaxisVIEW();
    bool Execute() override;
};

void KxStartChangeCoaCommand();
void KxStartFaceViewCommand();
void KxStartAxisViewCommand();
