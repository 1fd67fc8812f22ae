// The Dimension menu's point, distance and ordinate commands, and the creation sequence every
// dimension command runs: measure, lay the dimension out at the clicked screen position, keep the
// shown value ("lndim") and the generation record with it, colour it, refit the view when it
// stands outside, and ask for a redraw.
//
// The commands take points or vertices (keeping their marks until they end) and then a screen
// position; Execute returns false (the new dimension reaches the display by the redraw).
#pragma once

#include <span>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/KxgeomBOX.h"
#include "inspection/KxdimLAYOUT.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/Kxoper.h"

// ---- the creation sequence

// The box of everything drawn, enlarged by 0.15 of its extent for the point and ordinate
// dimensions.
KxgeomBOX KxDimViewBox(bool enlarge);
// What follows a successful layout: the shown value when given, the generation record, the
// current colour, the model's cached size and the view depth, a refit of the view (rotation
// kept) when the dimension lies outside before, and the redraw bit.
void KxFinishNewDim(KxdbDIMENSION& dim, const KxgeomBOX& before, const double* value,
                    std::unique_ptr<KxdimGENinfo> gen);
// The three vectors of a screen position as a generation record keeps them.
void KxDimPlacement(const KxscreenRAY& ray, double placement[3][3]);
// The screen position of argument arg of an operation; false when it holds none.
bool KxDimScreenArg(const Kxoper& op, int arg, KxscreenRAY& ray);

// The creation functions (text size -1: the setting); null when no dimension was made.
KxdbLINEARdimension* KxCreate2ptDim(const double* A, const double* B, const KxscreenRAY& ray,
                                    double textSize);
KxdbLINEARdimension* KxCreateDirDistDim(double value, const double* A, const double* B, const double* D,
                                        const KxscreenRAY& ray, double textSize);

// ---- commands

// 61312 "点位置の寸法を作成": the coordinates of a point or vertex.
class KxptLOCdim : public Kxoper
{
  public:
    KxptLOCdim();
    ~KxptLOCdim() override;
    bool Execute() override;
};

// 61313 "二点間距離の寸法を作成": the distance of two points or vertices.
class KxptDISTdim : public Kxoper
{
  public:
    KxptDISTdim();
    ~KxptDISTdim() override;
    bool Execute() override;
};

// 61314-61316: the X, Y or Z coordinates of any number of points, in the active coordinate
// system, labelled along one line.
class KxpntORDINATEdim : public Kxoper
{
  public:
    explicit KxpntORDINATEdim(char16_t axis);
    ~KxpntORDINATEdim() override;
    bool Execute() override;
    // The picks of argument 0 as tuples (model x, y, z, local coordinate along the axis), sorted by
    // the coordinate (equal ones in pick order).
    std::vector<double> CollectPoints(uint8_t axisLetter) const;

    char16_t axis;
};

// 63021-63023: the X, Y or Z distance of two points, as a linear dimension along that axis.
class Kx2pntORDINATEdim : public Kxoper
{
  public:
    explicit Kx2pntORDINATEdim(char16_t axis);
    ~Kx2pntORDINATEdim() override;
    bool Execute() override;

    char16_t axis;
};

// Registers the measuring and dimension commands' operation ids in the command table
// (interaction/KxoperREGISTRY.h); the program calls it at start-up.
void KxInstallInspectionOpers();
// The command id of a Dimension menu command id (32956 ...), 0 for another.
int32_t KxDimensionCommandOfMenu(int32_t menuId);
// The Dimension menu ("寸法") entries built so far, in menu order.
std::span<const KxmenuCMD> KxDimensionMenuItems();
// Starts the command of a Dimension menu id; false for an id it does not know.
bool KxStartDimensionCommand(int32_t menuId);
