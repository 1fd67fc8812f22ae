// Assemblies: KxdbINSTgroup holds the placed parts and sub-assemblies (its
// members, counted, in order); KxdbINSTANCE is one placement of a group, with
// an optional placement matrix (null for the identity) that maps the members'
// coordinates into the coordinates of the instance's parent.
//
// A group placed by several instances makes its members occur several times;
// a draw path names one occurrence.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "model/KxdbTOPent.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KxviewMATRIX;
class KxnameTABLE;
class KxgeomBOX;
class KxdrawPATHlst;
class Kxtolerances;
class KxdbINSTANCE;
class KxdbINSTgroup;

// Walks over assembly trees descend at most this many instances deep: a tree
// read from a file may place itself or nest without end, and such a walk stops
// there (queries) or refuses the tree (operations that build).
inline constexpr int32_t KxAssemblyWalkLimit = 1000;

// The tree below the instance neither places itself nor nests deeper than the
// walk limit (checked without recursion).
bool KxAssemblyTreeSoundP(const KxdbINSTANCE* root);

// Height of the tree below the instance (1 for an instance of parts only),
// counted without recursion; cyclic is set (and INT32_MAX returned) when the
// tree places itself.
int32_t KxAssemblyHeight(const KxdbINSTANCE* root, bool& cyclic);

// Marks a group while a walk is inside it: a group reached again through its
// own members (a tree that places itself) or past the walk limit is not entered.
class KxgroupVISIT
{
  public:
    explicit KxgroupVISIT(KxdbINSTgroup* g);
    ~KxgroupVISIT();
    KxgroupVISIT(const KxgroupVISIT&) = delete;
    KxgroupVISIT& operator=(const KxgroupVISIT&) = delete;
    // The group to walk, or null when it may not be entered.
    KxdbINSTgroup* Group() const { return group; }

  private:
    KxdbINSTgroup* group;
};

// Entities that use each group and member (KxdbINSTANCE::MapOwners).
using KxasmOWNERmap = std::unordered_map<const KxdbENTITY*, std::vector<const KxdbENTITY*>>;
// Entities a deletion removes (KxdbINSTANCE::MarkCovered).
using KxasmCOVERset = std::unordered_set<const KxdbENTITY*>;

// Enlarges a box to contain another (an empty one changes nothing).
void KxBoxMergeInto(KxgeomBOX& into, const KxgeomBOX& other);
// Merges an entity's box into a box (the entity's own box record or a computed one).
void KxMergeEntBox(KxdbTOPent* e, bool exact, KxgeomBOX& into, const KxdrawPATH* path = nullptr);

class KxdbINSTgroup : public KxdbENTITY
{
  public:
    // Named in the table (default base name "IGroup" for a null or empty name);
    // a null table leaves it unnamed (file reader).
    KxdbINSTgroup(KxnameTABLE* table, const char16_t* name);
    ~KxdbINSTgroup() override;

    const std::vector<KxrPTR<KxdbTOPent>>& Members() const { return members; }
    // Appends a member (a reference is taken); an instance member stops being top level.
    void AddEnt(KxdbTOPent* e);
    // The same, as the first member.
    void AddEntFirst(KxdbTOPent* e);
    // Unlinks the first (RemoveEnt) or last (RemoveEntFromEnd) member slot
    // holding e and releases it; false when e is not a member.
    bool RemoveEnt(const KxdbENTITY* e);
    bool RemoveEntFromEnd(const KxdbENTITY* e);
    bool ContainsP(const KxdbENTITY* e) const;
    // Releases every member (a refused file read breaks its rings this way).
    void ClearMembers() { members.clear(); }
    bool VisitedP() const { return visited != 0; }
    void SetVisited(bool on) { visited = on ? 1 : 0; }

    // Native record: the entity record, int32 member count, one reference per
    // member. The reader refuses members that are not top-level entities.
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    bool NoSubAssemblyP() const;
    bool HasPartP() const;
    // A body member, or a sub-assembly whose tree has one.
    bool HasBodyP() const;
    KxdbTOPent* FirstBody() const { return FirstOfCode(11); }
    KxdbTOPent* FirstCurve() const { return FirstOfCode(1); }
    KxdbTOPent* FirstSurface() const { return FirstOfCode(2); }
    // Appends every member that is not an instance (no references taken).
    void AppendParts(std::vector<KxdbTOPent*>& out) const;
    // Parts of the tree, each group visited once (visited flags set; the
    // caller clears them with ClearVisited).
    void CollectParts(std::vector<KxdbTOPent*>& out, int32_t depth = 0);
    void ClearVisited(int32_t depth = 0);
    // The exact or plain box of the members, in the group's coordinates; the
    // path names the occurrence (blanked members are left out of exact boxes).
    KxgeomBOX GetBox(bool exact, KxdrawPATH* path);

    // Copies the group with every member once per source (see KxdbINSTANCE::DeepCopy).
    KxrPTR<KxdbINSTgroup> DeepCopy(KxdbMODEL* model, std::vector<KxdbENTITY*>& recorded, KxdrawPATH& oldPath,
                                   KxdrawPATH& newPath);
    // Moves the parts of every group of the tree that also places sub-assemblies
    // into a new sub-assembly of their own; true when this group was split.
    bool SplitMixedTree(KxdbMODEL* model);
    bool SplitMixed(KxdbMODEL* model, int32_t depth = 0);

  private:
    KxdbTOPent* FirstOfCode(int32_t code) const;

  private:
    std::vector<KxrPTR<KxdbTOPent>> members;
    uint8_t visited = 0;
};

class KxdbINSTANCE : public KxdbTOPent
{
  public:
    // Registered in the model and named in its name table ("Assembly" by default).
    KxdbINSTANCE(KxdbMODEL* model, const char16_t* name);
    KxdbINSTANCE(KxdbINSTgroup* group, KxdbMODEL* model, const char16_t* name);
    ~KxdbINSTANCE() override;

    bool ShapeP() const override { return true; }
    KxdbTOPent* Copy(KxdbMODEL*) override { return nullptr; }
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    // The placement becomes M x P (M acts after the placement).
    void Transform(const KxviewMATRIX& m) override;
    int32_t ElementCount() const override;
    // Scales the placement's translation and every member once.
    void Scale(double f) override;
    void ClearXformed() override;
    void SetModel(KxdbMODEL* model) override;
    KxdbTOPent* FindBySourceId(int32_t number) override;
    // Enlarges a by the boxes of every member and s by those of the bodies and
    // surfaces only (then merged into a), both in the parent's coordinates.
    void GetBoxes(KxgeomBOX& a, KxgeomBOX& s) const;
    // GetBoxes into fresh boxes, then merged into a and s: the placement never
    // moves what a and s already hold.
    void MergeBoxesInto(KxgeomBOX& a, KxgeomBOX& s) const;

    // Native record: the top-level record, the top-level flag, the group
    // reference and the placement (a flag byte, then 16 doubles). The reader
    // refuses a group reference of another type and a placement that is not finite.
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    // The placement becomes P x M (M acts first, in the members' coordinates).
    void TransformLocal(const KxviewMATRIX& m);
    // No placement, or one within the minimum-size tolerance of the identity.
    bool IdentityXformP() const;
    // M x P, a copy of whichever exists, or null.
    std::unique_ptr<KxviewMATRIX> ComposeXform(const KxviewMATRIX* m) const;
    // 1 for an instance of parts only, 1 more per level of sub-assemblies; a
    // tree deeper than 51 levels (or one that places itself) gives 101 - level.
    int32_t NestingDepth(int32_t level = 0) const;
    // Every part of the tree, each group once, in depth-first member order.
    void CollectParts(std::vector<KxdbTOPent*>& out) const;
    bool UsesGroupP(const KxdbINSTgroup* g) const;
    bool ContainsP(const KxdbENTITY* e) const;
    // Depth-first; code 27 takes any member. path receives the instances below
    // this one down to the holder of the result.
    KxdbTOPent* FindFirstOfType(int32_t code, KxdrawPATH& path) const;

    // ---- tree operations
    // Every occurrence of target below this instance, as a path of the instances above it.
    void CollectPathsTo(const KxdbENTITY* target, KxdrawPATH& path, KxdrawPATHlst& out);
    void CollectPathsToGroup(const KxdbINSTgroup* g, KxdrawPATH& path, KxdrawPATHlst& out);
    // Removes sub-assemblies that became empty; true when this instance itself
    // was empty and was deleted from its model.
    bool PruneEmpty();
    // An empty instance at or below this one (depth-first in member order; the
    // depth of a tree says nothing about emptiness, and a group that places
    // itself is not entered again); path then holds the chain down to its parent.
    void FindEmptyInstance(KxdrawPATH& path, KxdbINSTANCE*& found);
    // Places a copy of every part occurrence below this instance into the
    // model (transformed by M x the placements above it); the copies are
    // appended to out. Without colours under layered output. False (nothing
    // copied) for a tree that places itself or nests too deep.
    bool ExtractParts(std::vector<KxrPTR<KxdbTOPent>>& out, KxdrawPATH& path, const KxviewMATRIX* m,
                      bool layeredOutput = false);
    // Copies every distinct part once, untransformed.
    bool ExtractDistinctParts(std::vector<KxrPTR<KxdbTOPent>>& out);
    // A new top-level instance holding a new copy of the whole tree, sharing
    // copied parts and groups as the source shares them; null for a tree that
    // places itself or nests too deep.
    KxdbINSTANCE* DeepCopy(const KxviewMATRIX* m, KxdbMODEL* model, const KxdrawPATH* path);
    KxdbINSTANCE* DeepCopySub(KxdbMODEL* model, std::vector<KxdbENTITY*>& recorded, KxdrawPATH& oldPath,
                              KxdrawPATH& newPath);
    // Moves the placement P one level down: a sub-assembly member's placement becomes P x its
    // own, any other member is transformed by P, and the instance keeps no placement. Nothing
    // for an instance without a placement or one within the tolerance of the identity.
    void PushXformDown();
    // Puts the members of the group back into the model as top-level entities, placed where this
    // instance showed them (a sub-assembly member's placement pushed into its own members), and
    // empties the group; the caller then deletes the instance. A group that another instance
    // also places is copied before anything moves, so that the other occurrences stay where they
    // were. False, nothing changed, for a tree that places itself or nests too deep.
    bool Dissolve(KxdbMODEL& model);
    // Maps each group and member of the tree to the roots and groups using it.
    void MapOwners(const KxdbENTITY* root, std::vector<KxdbINSTgroup*>& emptyGroups,
                   std::vector<KxdbINSTgroup*>& mixedGroups, KxasmOWNERmap& map);
    bool MarkCovered(KxasmCOVERset& set);
    void CollectSetPaths(KxdrawPATH& path, const KxasmCOVERset& set, KxdrawPATHlst& out);
    void CollectDeletePaths(KxasmCOVERset& set, KxdrawPATHlst& out);

    bool TopLevelP() const { return topLevel != 0; }
    void SetTopLevel(bool on) { topLevel = on ? 1 : 0; }
    KxdbINSTgroup* Group() const { return group.get(); }
    // Takes a reference on the new group before releasing the old one.
    void SetGroup(KxdbINSTgroup* g) { group.reset(g); }
    const KxviewMATRIX* Xform() const { return placement.get(); }
    void SetXform(std::unique_ptr<KxviewMATRIX> m);

  private:
    void ExtractPartsAt(std::vector<KxrPTR<KxdbTOPent>>& out, KxdrawPATH& path, const KxviewMATRIX* m,
                        bool layeredOutput);
    uint8_t topLevel = 1;
    KxrPTR<KxdbINSTgroup> group;
    std::unique_ptr<KxviewMATRIX> placement;
};

// Every occurrence of the entity below the assemblies of the current model's table.
void KxCollectOccurrencePaths(const KxdbENTITY* e, KxdrawPATHlst& out);
