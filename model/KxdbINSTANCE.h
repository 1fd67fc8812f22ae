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
#include <vector>

class KxviewMATRIX;
class KxnameTABLE;
class KxgeomBOX;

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
    bool VisitedP() const { return visited != 0; }
    void SetVisited(bool on) { visited = on ? 1 : 0; }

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
    KxgeomBOX* GetBox(bool& mustFree, bool exact, const KxdrawPATH* path) override;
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

    bool TopLevelP() const { return topLevel != 0; }
    void SetTopLevel(bool on) { topLevel = on ? 1 : 0; }
    KxdbINSTgroup* Group() const { return group.get(); }
    // Takes a reference on the new group before releasing the old one.
    void SetGroup(KxdbINSTgroup* g) { group.reset(g); }
    const KxviewMATRIX* Xform() const { return placement.get(); }
    void SetXform(std::unique_ptr<KxviewMATRIX> m);

  private:
    uint8_t topLevel = 1;
    KxrPTR<KxdbINSTgroup> group;
    std::unique_ptr<KxviewMATRIX> placement;
};
