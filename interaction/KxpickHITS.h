// The hit list of a pick and the choice among its records: which entity a click, an unselect
// click or an area takes, with its draw path and sub-index, and how Shift-clicks step through the
// other candidates. Plain code on a list of decoded hits (display/KxentDRAW.h), so that the
// choice is the same for a pass in the view and for a list made up by hand.
//
// The chain of a record is the instances of its draw path from the top down, then the drawn
// entity (a face or an edge of a body, or a top entity). A level is an index into the chain.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display/KxentDRAW.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdrawPATH.h"

class KxdbENTITY;

// One candidate of a record: the entity at a level, the path before it (null for the top) and
// the sub-index (the record's for the drawn entity, -1 above it).
struct KxpickCANDIDATE {
    KxdbENTITY* entity = nullptr;
    KxrPTR<KxdrawPATH> path;
    int32_t sub = -1;
    const KxdrawPATH* Path() const { return KxdrawPATH::IfNotEmpty(path.get()); }
};

// Whether the selection types (ending at the first 0) hold an assembly-level type (12, 28, 29,
// 30), or only the top-level kinds 28 and 30, or only 12, 28 and 30.
bool KxSelAssemblyTypeP(std::span<const int32_t> types);
bool KxSelOnlyTopP(std::span<const int32_t> types);
bool KxSelOnlyAssemblyP(std::span<const int32_t> types);

class KxpickHITS
{
  public:
    // Forgets the records and the choice.
    void Reset();
    // Takes the records of a pass.
    void Set(std::vector<KxpickHIT> hits);
    bool EmptyP() const { return records.empty(); }
    int32_t Count() const { return static_cast<int32_t>(records.size()); }

    // The first choice. prefer (clicks): with the on-top display bit every annotation hit counts
    // as nearest and the last one is chosen; otherwise a point or vertex, or a wire-like entity,
    // whose depth range meets the nearest area entity's is preferred to it. False without records.
    bool Choose(bool prefer, uint32_t displayFlags);
    // The second choice of a single click: records whose candidate is already picked with mark are
    // dropped, repeated candidates in a row merged (the smaller depth kept), the nearest chosen.
    // False when nothing is left.
    bool MergeAndChoose(int32_t mark, std::span<const int32_t> types);
    // Orders the records by their nearest depth and chooses the first.
    void SortByDepth();
    // The level the selection types pick in the chosen record.
    int32_t ChooseLevel(std::span<const int32_t> types) const;
    // Places the cursor at the chosen record and its level.
    void PlaceCursor(std::span<const int32_t> types) { level = ChooseLevel(types); }
    // Whether a Shift-click has another candidate to offer.
    bool MoreChoicesP(std::span<const int32_t> types) const;
    // One level up the chain while the types allow assembly levels and there is one, else the next
    // record (the last wraps to the first) at its chosen level.
    void Next(std::span<const int32_t> types);
    // The candidate at the cursor.
    KxpickCANDIDATE Candidate() const;
    // The first level of the chosen record's chain that is already picked (along the chain above
    // it); -1 when none.
    int32_t FindPickedLevel() const;

    // The candidate of record i at a level.
    KxpickCANDIDATE CandidateAt(int32_t i, int32_t lvl) const;
    int32_t ChainLength(int32_t i) const;
    KxdbENTITY* ChainAt(int32_t i, int32_t lvl) const;

    std::vector<KxpickHIT> records;
    int32_t cursor = -1; // the chosen record; -1 none
    int32_t level = -1;  // the chosen level of it
};
