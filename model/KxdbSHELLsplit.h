// Post-processing of freshly built shells and bodies of an import: a shell whose faces meet along
// edges shared by more than two faces is split into manifold pairs and connected pieces, and
// bodies that came from one shape and share vertices get their own copies of them.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <vector>

class KxdbBODY;
class KxdbEDGE;
class KxdbEDGEuse;
class KxdbMODEL;
class KxdbSHELL;
class Kxtolerances;

// Pairs the uses of every edge that has more than two of them, gives each pair and each unpaired
// use its own edge, and splits the shell into one shell per connected set of faces. The shell
// keeps its largest part; out receives the shell followed by the new shells (appended), each with
// its kind set by the closure test.
void KxSplitShellAtNonManifoldEdges(KxdbSHELL& shell, KxdbMODEL* model, std::vector<KxrPTR<KxdbSHELL>>& out,
                                    Kxtolerances& tol);

// Gives every body its own copy of each vertex that edges of several of the bodies use.
void KxSeparateBodyVertices(const std::vector<KxdbBODY*>& bodies, KxdbMODEL* model);

// The pair split of one edge: uses (uses of the edge, in the order the caller chose) has its first
// use and a partner for it (the first later use of the other sense, else the second) moved onto a
// new edge of their own; every other listed use gets a new edge as a free use, except that one of
// them stays on the old edge when the list holds all of its uses or all but one, and with all of
// them a second one of the other sense stays too, so that the old edge keeps a pair. True when the
// edge is settled (no further split is needed). Moved entries are set to null.
bool KxSplitNonManifoldEdge(KxdbEDGE& edge, KxdbMODEL* model, std::vector<KxdbEDGEuse*>& uses);
