// The kernel's grouping entities: groups of entities (SPAGROUP), the working coordinate system
// (WCS) and the cellular topology a lump may carry (cells of faces). Records, after the common
// fields (attribute pointer, history number):
//
//   group   int n; n pointers to the members (any entity, a group among them)
//   wcs     pointer to the TRANSFORM that takes the system's coordinates to the model's
//   cell3d-cell  pointer to the next cell; pointer to the lump; pointer to the first cshell
//   cell2d-cell  pointer to the next cell; pointer to the lump; pointer to the first cface
//   cshell  pointer to the next cshell; pointer to the first cface; pointer to the cell
//   cface   pointer to the next cface; pointer to the face; "forward"/"reversed"; pointer to the
//           cshell or 2-D cell that holds it
//
// A lump's cells hang on its attribute "cell-ct-attrib", whose first pointer after the attribute
// fields names the first cell. Whatever follows these fields is kept as it came.
#pragma once

#include "kernel/KxacisENTITY.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class KxacisDOC;

class KxacisGROUP final : public KxacisOF<KxacisGROUP, KxacisKIND::Group>
{
  public:
    std::vector<KxacisENTITY*> members;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisWCS final : public KxacisOF<KxacisWCS, KxacisKIND::Wcs>
{
  public:
    KxacisENTITY* transform = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// A cell: three-dimensional (its cshells bound a region) or two-dimensional (its cfaces are a
// sheet). first is the first cshell, or the first cface of a 2-D cell.
class KxacisCELL final : public KxacisOF<KxacisCELL, KxacisKIND::Cell>
{
  public:
    bool ThreeDP() const { return type == "cell3d-cell"; }
    KxacisENTITY* next = nullptr;
    KxacisENTITY* lump = nullptr;
    KxacisENTITY* first = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisCSHELL final : public KxacisOF<KxacisCSHELL, KxacisKIND::Cshell>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* cface = nullptr;
    KxacisENTITY* cell = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisCFACE final : public KxacisOF<KxacisCFACE, KxacisKIND::Cface>
{
  public:
    KxacisENTITY* next = nullptr;
    KxacisENTITY* face = nullptr;
    bool reversed = false;
    KxacisENTITY* owner = nullptr;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

// Type names of the records above.
inline constexpr const char* kKxacisGroupType = "group";
inline constexpr const char* kKxacisWcsType = "wcs";
inline constexpr const char* kKxacisCell3dType = "cell3d-cell";
inline constexpr const char* kKxacisCell2dType = "cell2d-cell";
inline constexpr const char* kKxacisCshellType = "cshell";
inline constexpr const char* kKxacisCfaceType = "cface";
inline constexpr const char* kKxacisCellAttribType = "cell-ct-attrib";

// ---- walks (bounded: a chain that never ends stops after the table's size or at a repeat)

// A group's members, each once (nulls and the group itself left out).
std::vector<KxacisENTITY*> KxAcisGroupMembers(const KxacisDOC& doc, const KxacisGROUP* group);
// The cells of a lump (empty when it has no cell attribute).
std::vector<KxacisCELL*> KxAcisLumpCells(const KxacisDOC& doc, const KxacisLUMP* lump);
// The cshells of a 3-D cell (none for a 2-D one).
std::vector<KxacisCSHELL*> KxAcisCellShells(const KxacisDOC& doc, const KxacisCELL* cell);
// The faces of a cshell's cfaces, or of a 2-D cell's, in chain order.
std::vector<KxacisFACE*> KxAcisCellFaces(const KxacisDOC& doc, const KxacisENTITY* cshellOrCell);

// The mark a member of a group carries while a restored document is converted.
inline constexpr const char* kKxacisGroupMark = "Kx_AGroup";
// Every member of every group gets the integer attribute "Kx_AGroup" = 1, once per group it is a
// member of (each in its own API block).
void KxAcisMarkGroupMembers(KxacisDOC& doc);
// The entities that carry "Kx_AGroup".
std::unordered_set<const KxacisENTITY*> KxAcisMarkedMembers(const KxacisDOC& doc);

// ---- building (each call is one API block; null or false when the block failed)

// A group over the members (nulls left out).
KxacisGROUP* KxAcisMakeGroup(KxacisDOC& doc, const std::vector<KxacisENTITY*>& members);
// Adds one member at the end of a group.
bool KxAcisAddToGroup(KxacisDOC& doc, KxacisGROUP* group, KxacisENTITY* member);
// A working coordinate system over a new TRANSFORM: rows of the rotation (the system's axes),
// the origin.
KxacisWCS* KxAcisMakeWcs(KxacisDOC& doc, const KxacisVEC& origin, const KxacisVEC& x, const KxacisVEC& y,
                         const KxacisVEC& z);
// The origin and axes of a WCS (false without a sound transform).
bool KxAcisWcsFrame(const KxacisWCS& wcs, KxacisVEC& origin, KxacisVEC& x, KxacisVEC& y, KxacisVEC& z);
