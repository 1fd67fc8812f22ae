// KxdbGROUP: a named set of model entities (type code 17) that an importer or the user forms.
// The model keeps its groups in a list of their own (not in the entity table). Members are
// top-level entities or faces, not counted; a member that is destroyed leaves a null slot.
//
// Also the small operations beside it: the layer list positions and the pointer comparator.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "model/KxdbTOPent.h"

#include <cstdint>
#include <vector>

class KxnameTABLE;

class KxdbGROUP : public KxdbTOPent
{
  public:
    // Not entered in any model's table (the caller adds it to the model's group list); named
    // through the table (default "Group"). The member array grows by max(1, growStep).
    KxdbGROUP(KxnameTABLE* table, const char16_t* name, int32_t growStep);
    // The native reader's: unnamed, grow step 5.
    KxdbGROUP();
    ~KxdbGROUP() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    // Groups are not copied.
    KxdbTOPent* Copy(KxdbMODEL*) override { return nullptr; }
    // The union of the members' boxes; with exact, members blanked
    // for the path are left out.
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    // Members are transformed by themselves.
    void Transform(const KxviewMATRIX&) override {}
    // Only a group that has a model takes the new one; members other than faces follow.
    void SetModel(KxdbMODEL* model) override;
    bool RemoveMemberEnt(KxdbTOPent* member) override { return RemoveMember(member); }

    // Appended when not yet a member (no reference taken); a top-level entity or a face.
    void AddMember(KxdbENTITY* e);
    // The slot holding the entity becomes null (the count stays); true when found.
    bool RemoveMember(const KxdbENTITY* e);
    const KxbasicARRAY<KxdbENTITY*>& Members() const { return members; }

  private:
    KxbasicARRAY<KxdbENTITY*> members;
};

// Cursor over a group's members that skips null slots and faces.
class KxgroupMEMBERiter
{
  public:
    explicit KxgroupMEMBERiter(const KxdbGROUP& g) : group(&g) {}
    KxdbTOPent* Next();

  private:
    const KxdbGROUP* group;
    int32_t index = -1;
};

// Takes a destroyed face or entity off every group of the model.
void KxRemoveFromGroups(KxdbMODEL& model, const KxdbENTITY* e);

// 0-based position of the layer in the list, -1 when absent.
class Kxlayer;
int32_t KxLayerIndexInList(const std::vector<Kxlayer*>& layers, const Kxlayer* layer);
// Kxlayer::AddMember for every layer of the list.
void KxAddEntToLayers(KxdbTOPent* e, const std::vector<Kxlayer*>& layers);

// Sort comparison of two pointers: -1, 0 or 1.
int KxComparePtrs(const void* a, const void* b);
