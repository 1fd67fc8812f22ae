// Colour commands: the current colour given to picked entities or faces, to an entity found by its
// name or by the id it had in its source file, to every entity of one kind, and to the planar
// faces of the model by their height. A colour can be given to one occurrence inside assemblies
// only: the occurrence's draw path is recorded on the entity ("clrPth") with the colour.
#pragma once

#include <cstdint>
#include <vector>

#include "interaction/Kxoper.h"

class Kxcolor;
class KxdbFACE;
class KxdbMODEL;

// Gives the entity the colour along the path (null or empty: as its own colour). With a path the
// finer colours below the occurrence go first; without one every per-occurrence colour of the
// entity and of what lies below it goes, and a curve or dimension of a dimension group colours
// the whole group instead.
void KxApplyEntColor(const KxdrawPATH* path, KxdbENTITY* e, Kxcolor* color);

// The pick command: variant 1 top-level entities and assembly components, otherwise faces.
class KxsetENTcolOP : public Kxoper
{
  public:
    explicit KxsetENTcolOP(int variant);
    bool Execute() override;
};

// The lookup commands: one text item (a name) or one integer item (a source id), which the window
// supplies through `open`.
class KxcolorBYname : public Kxoper
{
  public:
    explicit KxcolorBYname(KxmodalessMETHOD::OpenFN open = {});
    bool Execute() override;
};
class KxcolorBYsourceID : public Kxoper
{
  public:
    explicit KxcolorBYsourceID(KxmodalessMETHOD::OpenFN open = {});
    bool Execute() override;
};

void KxStartSetColorCommand(int variant);

// Every entity of the kind (a type code; 27 every kind, 11 also the bodies inside assemblies)
// takes the current colour; drawing-sheet members of the kind too.
void KxColorAllOfKind(KxdbMODEL& model, int32_t kind);

// One planar face examined for the depth colouring, with its occurrence (null at top level).
struct KxdepthFACE {
    KxdbFACE* face;
    KxrPTR<KxdrawPATH> path;
};
// The horizontal planar faces of the model (in the active coordinate system) grouped by height:
// faces whose heights lie within the tolerance of a group's first height join it; groups in
// rising height.
std::vector<std::vector<KxdepthFACE>> KxFacesByDepth(KxdbMODEL& model);
// Colours the groups of KxFacesByDepth, lowest first, with the colour-table entries 2, 3, 4, 5,
// 6, 7 and 1 in turn; every body's colours are removed first so that faces that are not
// horizontal planes show their body's colour. The number of groups.
int32_t KxColorFacesByDepth(KxdbMODEL& model);
