// The mass-property measurements: the surface area of faces and meshes (on the calling thread)
// or of whole bodies, the enclosed volume, the centroid and the moments of inertia about the
// axes through the origin of bodies and meshes (one pass of measure/KxmassPROPS.h on the worker
// thread behind the progress dialog; without a window the pass runs inline). Faces turned inward
// are reported with "フェースが、正しい位置にありません。マニュアルを確かめてください。".
#pragma once

#include "interaction/KxmassITEMS.h"
#include "interaction/Kxoper.h"

#include <vector>

// "曲線/エッジの円弧長さを測定" (61305): the total length of curves, composite curves and edges,
// each as its draw path places it (an instance that scales scales the length).
class KxedgeLENmeasure : public Kxoper
{
  public:
    KxedgeLENmeasure();
    bool Execute() override;
};

// "ボディのサーフェス領域を測定" (61306).
class KxbodyAREAmeasure : public Kxoper
{
  public:
    KxbodyAREAmeasure();
    bool Execute() override;
};

// "サーフェス/フェース/ポリゴンのサーフェス領域を測定" (61307): free surfaces, faces and meshes.
class KxfaceAREAmeasure : public Kxoper
{
  public:
    KxfaceAREAmeasure();
    bool Execute() override;
};

// "ボディ/ポリゴンよって閉じられた体積を測定" (61308).
class KxvolumeMEASURE : public Kxoper
{
  public:
    KxvolumeMEASURE();
    bool Execute() override;
};

// "ボディ/ポリゴンの重心を計算" (61309): the line and a point mark at the centroid.
class KxcentroidMEASURE : public Kxoper
{
  public:
    KxcentroidMEASURE();
    bool Execute() override;
};

// "原点を通るX,Y,Z軸に関するボディ/ポリゴンの慣性モーメントを計算" (61310): the moments print with
// the unit of length to the fifth power.
class KxmomentXYZorigMEASURE : public Kxoper
{
  public:
    KxmomentXYZorigMEASURE();
    bool Execute() override;
};
