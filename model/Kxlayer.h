// Kxlayer: a named layer of top-level entities. Kxview: a stored view (a named view matrix with
// the entities it shows), as drawings of IGES files define them, or a user view that the
// stored-view dialog saves from the camera.
//
// Both are named through a named-item table of the model (KxnamedTABLE), one for layers and one
// for views. Members are not counted: an entity takes itself off its layers and views when it is
// destroyed.
//
// Layer members keep the order in which they were added; adding, finding and removing one takes
// constant time, so that a layer of many entities empties in time linear in their number.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxattri.h"
#include "model/KxnamedTABLE.h"

#include <list>
#include <string>
#include <unordered_map>

class KxdbFACE;
class KxdbTOPent;
class KxgeomBOX;
class KxdrawPATH;

class Kxlayer : public KxnamedITEM
{
  public:
    // An unnamed layer (the model binds its name slot); growStep shapes the stored member array.
    explicit Kxlayer(int32_t growStep = 1) : growStep(growStep < 1 ? 1 : growStep) {}
    ~Kxlayer() override;

    const std::u16string& Name() const { return GetName(); }
    KxattriLIST& Attributes() { return attributes; }
    const KxattriLIST& Attributes() const { return attributes; }
    // In the order of adding.
    const std::list<KxdbTOPent*>& Members() const { return members; }
    bool MemberP(const KxdbTOPent* e) const { return where.contains(e); }
    void AddMember(KxdbTOPent* e);
    void RemoveMember(const KxdbTOPent* e);
    // Moves a member to the end of the order (the file reader restores the stored order).
    void MoveMemberToEnd(KxdbTOPent* e);
    int32_t GrowStep() const { return growStep; }
    void SetGrowStep(int32_t step) { growStep = step < 1 ? 1 : step; }
    // Faces on the layer, in the order of adding; a face lists its layers itself.
    const std::list<KxdbFACE*>& FaceMembers() const { return faces; }
    bool MemberP(const KxdbFACE* f) const { return faceWhere.contains(f); }
    void AddMember(KxdbFACE* f);
    void RemoveMember(const KxdbFACE* f);

  private:
    KxattriLIST attributes;
    std::list<KxdbTOPent*> members;
    std::unordered_map<const KxdbTOPent*, std::list<KxdbTOPent*>::iterator> where;
    int32_t growStep;
    std::list<KxdbFACE*> faces;
    std::unordered_map<const KxdbFACE*, std::list<KxdbFACE*>::iterator> faceWhere;
};

// Takes the entity off every layer it lists and empties its layer list.
void KxRemoveEntFromLayers(KxdbTOPent* e);
void KxRemoveEntFromLayers(KxdbFACE* f);

class Kxview : public KxnamedITEM
{
  public:
    // matrix null: the identity. Scale 1, half-height and depth -1 (not set).
    Kxview(const KxviewMATRIX* matrix, int32_t growStep);
    // A user view: grow step 1, the camera's half-height and depth.
    Kxview(const KxviewMATRIX* matrix, double halfHeight, double depth);
    ~Kxview() override;

    KxattriLIST& Attributes() { return attributes; }
    const KxattriLIST& Attributes() const { return attributes; }
    // Member slots; a removed member leaves a null slot.
    KxbasicARRAY<KxdbTOPent*>& Members() { return members; }
    const KxbasicARRAY<KxdbTOPent*>& Members() const { return members; }
    // Appended when not yet a member (no reference taken).
    void AddEnt(KxdbTOPent* e);
    // The slot holding the entity becomes null; true when found.
    bool RemoveMember(const KxdbTOPent* e);

    KxviewMATRIX& Matrix() { return matrix; }
    const KxviewMATRIX& Matrix() const { return matrix; }
    double ScaleValue() const { return scale; }
    void SetScaleValue(double s) { scale = s; }
    double HalfHeight() const { return halfHeight; }
    double Depth() const { return depth; }
    void SetCamera(double h, double d)
    {
        halfHeight = h;
        depth = d;
    }

    // Merges the boxes of the members (last to first; with exact, members blanked for the path
    // are left out) into box.
    void AddBoxes(KxgeomBOX& box, bool exact, const KxdrawPATH* path) const;
    void GetBox(KxgeomBOX& box) const;
    // Once per pass ("xformed"): the translation of the matrix is multiplied by f.
    void Scale(double f);
    void ClearXformed();

  private:
    KxattriLIST attributes;
    KxbasicARRAY<KxdbTOPent*> members;
    KxviewMATRIX matrix;
    double scale = 1.0;
    double halfHeight = -1.0;
    double depth = -1.0;
};
