// The mass-property passes the measuring and creating commands share: the picked entities of an
// operation with the transforms of their draw paths, one pass of measure/KxmassPROPS.h on the
// worker thread behind the progress dialog (inline without a window), the centroid and the
// moments. Faces turned inward are reported with
// "フェースが、正しい位置にありません。マニュアルを確かめてください。".
#pragma once

#include "interaction/Kxoper.h"
#include "measure/KxmassPROPS.h"

#include <memory>
#include <vector>

class KxviewMATRIX;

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

// The error line of a pass whose faces are turned inward.
void KxReportFacesInward();
