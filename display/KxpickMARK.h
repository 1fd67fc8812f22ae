// Pick marks: the state (pick colour number, -1 for none) of an entity picked as itself
// ("whchpck") or along a draw path ("pckPth"), with the program-wide count of picked items that
// makes the model be drawn entity by entity; and the pick-type filters that decide what the
// selection drawing names.
#pragma once

#include "model/KxPickIdMap.h"
#include "model/KxdrawCOLOR.h"

#include <cstdint>
#include <span>
#include <vector>

class KxdbENTITY;
class KxdbEDGE;
class KxdrawPATH;

// Interaction bits of a context-menu pick and a zoom-window pick: everything is accepted.
inline constexpr uint32_t KxCONTEXT_PICK = 0x10000000;
inline constexpr uint32_t KxZOOM_WINDOW_PICK = 0x20000000;

// Selection-type values besides the entity type codes.
enum KxpickSELtype : int32_t {
    KxSEL_END = 0,
    KxSEL_ANY = 28,
    KxSEL_GEOMETRIC = 29,
    KxSEL_OCCURRENCE = 30,
    KxSEL_FACET = 31,
};

// Marks the entity picked in the colour number `state` (a copy of the path is kept). A vertex
// or facet of a polygon mesh (element kind 1 or 2) is marked alone, in the mesh's pick maps.
void KxMarkPicked(KxdbENTITY* e, const KxdrawPATH* path, int32_t state, const KxsubITEM& element = {});
// Removes the mark of that path (or the own mark without a path), of the element when one is given.
void KxUnpickPath(KxdbENTITY* e, const KxdrawPATH* path, const KxsubITEM& element = {});
// The pick state of the entity, or of the mesh element when one is given; -1 when not picked.
int32_t KxPickStateOf(const KxdbENTITY* e, const KxdrawPATH* path, const KxsubITEM& element);
// Removes the own mark, else the first path mark.
void KxUnpick(KxdbENTITY* e);
// The first path the entity is picked along; null when picked as itself or not at all.
const KxdrawPATH* KxGetPickPath(const KxdbENTITY* e);
// The edge borrows the pick state of the face of its first use along the path; a partner use's
// face with a state wins.
void KxBorrowFacePickColour(KxdbEDGE& edge, const KxdrawPATH* path);

// The accepted selection types of the running pick (the list ends at the first 0), kept in the
// display state (KxdispITEMS::pickTypes).
void KxSetPickTypes(std::span<const int32_t> types);
const std::vector<int32_t>& KxGetPickTypes();
bool KxPickTypeAcceptedP(int32_t type, const KxdrawPATH* path);
// 0 nothing, 1 edges, 2 faces; flag: 0 the whole body, 1 faces named, 2 edges named.
int KxBodyPickMode(const KxdrawPATH* path, int& flag);
// Whether the running pick takes B-rep vertices (type 26): a body then names its vertices too.
bool KxPickVerticesP();
// 0 nothing, 2 the mesh; flag 1: facets named.
int KxPolygonPickMode(const KxdrawPATH* path, int& flag);
