// The mass-property measurements: the surface area of faces and meshes (on the calling thread)
// or of whole bodies, the enclosed volume, the centroid and the moments of inertia about the
// axes through the origin of bodies and meshes (one pass of measure/KxmassPROPS.h on the worker
// thread behind the progress dialog; without a window the pass runs inline). Faces turned inward
// are reported with "フェースが、正しい位置にありません。マニュアルを確かめてください。".
#pragma once

#include "interaction/Kxoper.h"
#include "measure/KxmassPROPS.h"

#include <vector>

// The picked entities of argument 0 with the transforms of their draw paths (into the local
// system of lcs when given). xfs keeps the transforms the items point at.
std::vector<KxmassITEM> KxMassItems(const Kxoper& op, std::vector<std::unique_ptr<KxviewMATRIX>>& xfs);

// One pass of the kind over the items on the worker thread (inline without a window), with the
// dialog title of the kind; toFrame maps into a local system (the moments).
KxmassSUMS KxMassWorkerRun(const std::vector<KxmassITEM>& items, int kind,
                           const KxviewMATRIX* toFrame = nullptr);

// The volume centroid of the items in model coordinates and their volume; false when no volume
// is enclosed (no centroid exists). Faces turned inward are reported.
bool KxComputeCentroid(const std::vector<KxmassITEM>& items, double centroid[3], double& volume);
// The moments of inertia (unit density) about the axes through origin, in the active local
// system when there is one.
bool KxComputeMoments(const std::vector<KxmassITEM>& items, const double origin[3], double moments[3]);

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
