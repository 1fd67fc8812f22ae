// Entity drawing: every top-level entity compiles its OpenGL display lists (BuildMesh), draws
// itself in the frame (Draw) and in selection mode with names (DrawForPick); the model keeps one
// list of all shape entities so that an ordinary frame draws the model with one call.
//
// Lists are made in the current context. With keep, lists an entity has already are saved in its
// "DisLst" attribute and new ones are made (a second, off-screen context); KxRestoreModelDisplay
// gives those back and restores the saved ids.
//
// Selection names: an entity loads its index in the pick table. An assembly pushes one more
// name under which each member loads its own, so a hit inside assemblies lists the instances
// from the outermost down, then the part. Below a part: a composite curve [0, member + 1]; a body
// [1, face + 1] for a face, [2, edge + 1] for an edge and, while vertices are picked,
// [3, vertex + 1] for a vertex (all in topology-walk order); a polygon mesh [0, 2, facet]; an ordinate
// dimension [0, part] (display/KxannotDRAW.h).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdrawPATH.h"

class Kxcolor;
class KxdbENTITY;
class KxdbEDGE;
class KxdbMODEL;
class KxdbTOPent;

// The entity operations of the display's drawer (model/KxdispDRAWER.h, installed by
// KxInstallDisplay): list building (an entity whose geometry cannot be sampled keeps no lists),
// which reports its progress to the progress sink (a body: 100 a face, 1 an edge); drawing; and
// drawing in selection mode with names.
void KxBuildEntLists(KxdbTOPent& e, double modelSize, double surfaceSize, bool keep);
void KxDrawEnt(KxdbTOPent& e, const KxdrawPATH* path, Kxcolor* defaultColor);
void KxDrawEntForPick(KxdbTOPent& e, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& pickTable);

// The colour an entity is drawn in along a path, or null for the inherited one; picked is set
// when it is a pick colour.
Kxcolor* KxEntDrawColor(const KxdbENTITY* e, const KxdrawPATH* path, const Kxcolor* inherited, bool& picked);
Kxcolor* KxEdgeDrawColor(const KxdbEDGE* e, const KxdrawPATH* path, const Kxcolor* inherited, bool& picked);

// The highlight of an entity (a top entity, a face or an edge) in the current colour, through
// the lists it already has: filled shows faces shaded, otherwise their outlines.
void KxDrawEntHighlight(KxdbENTITY& e, bool filled);

// The model as the whole-model draw item shows it.
void KxDrawModel(KxdbMODEL& model, const KxdrawPATH* path, Kxcolor* defaultColor);
// Every top entity last to first, annotations last with the depth test off when asked.
void KxDrawModelEach(KxdbMODEL& model, Kxcolor* defaultColor);
void KxDrawModelForPick(KxdbMODEL& model, KxbasicARRAY<KxdbTOPent*>& pickTable);
// Entities of a list (a stored view's members) drawn as KxDrawModelEach draws the model's, and
// drawn for picking, last to first.
void KxDrawEntsEach(const KxbasicARRAY<KxdbTOPent*>& ents, Kxcolor* defaultColor);
void KxDrawEntsForPick(const KxbasicARRAY<KxdbTOPent*>& ents, KxbasicARRAY<KxdbTOPent*>& pickTable);
// Every B-rep vertex of the model's bodies, through its assemblies, as a point in the current
// colour, unlit; a vertex picked along its path in its pick colour at twice the point size.
void KxDrawModelVertices(KxdbMODEL& model);
// Rebuilds the model's list of shape entities.
void KxModelDisplayList(KxdbMODEL& model);
// BuildMesh of every top entity and drawing sheet with the model's reference sizes.
void KxBuildModelDisplay(KxdbMODEL& model, bool keep);
// Gives back the lists made with keep and restores the saved ones.
void KxRestoreModelDisplay(KxdbMODEL& model);

// One hit of a selection pick: the part (a top entity or a face or edge of a body), the
// top-level entity it belongs to, the assemblies above it and the sub-item (composite member,
// mesh facet, dimension part less one; -1 none); depth is the hit's nearest window depth.
struct KxpickHIT {
    KxdbENTITY* entity = nullptr;
    KxdbTOPent* top = nullptr;
    KxrPTR<KxdrawPATH> path;
    int32_t sub = -1;
    uint32_t depth = 0;    // nearest window depth of the hit (0 to 2^32 - 1)
    uint32_t depthMax = 0; // farthest
};
// Renders the pick items in selection mode over a square of `size` pixels around the window
// point (x, y from the top); the hits nearest first. Needs the view's context current with the
// frame's projection and model-view matrices.
std::vector<KxpickHIT> KxSelectPick(int x, int y, int size);
std::vector<KxpickHIT> KxSelectPick(int x, int y, int width, int height);
// The same in the view window: its context made current with the frame's projection and
// model-view matrices first. Empty without a view.
std::vector<KxpickHIT> KxPickInView(int x, int y, int width, int height);
