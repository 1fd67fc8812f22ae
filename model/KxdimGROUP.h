// KxdimGROUP: the annotations that one measurement made (its dimensions and the
// curves generated with them). They are blanked, coloured and deleted together.
//
// The model's dimension-group list holds the reference that keeps a group
// alive; the group holds one reference on each member. A member curve (type 1)
// or dimension (type 6) points back to its group (not counted); the group
// clears those links when a member leaves it or the group goes.
//
// Native records refer to a group by its position in the model's list (-1 for
// none).
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <cstdint>

class KxdbENTITY;
class KxdbTOPent;
class KxdbMODEL;
class Kxcolor;
struct KxqrnWRITEctx;
struct KxqrnREADctx;

class KxdimGROUP : public KxrCOUNT
{
  public:
    explicit KxdimGROUP(int32_t growStep = 5);
    ~KxdimGROUP() override;
    KxdimGROUP(const KxdimGROUP&) = delete;
    KxdimGROUP& operator=(const KxdimGROUP&) = delete;

    KxattriLIST& Attributes() { return attributes; }
    const KxattriLIST& Attributes() const { return attributes; }
    // Member slots in order; an emptied slot is null.
    const KxrefARRAY<KxdbENTITY*>& Members() const { return members; }

    // Takes a reference and sets the back-link of a curve or dimension.
    void AddMember(KxdbTOPent* e);
    void SetMembersBlank(bool on);
    void SetMembersColor(Kxcolor* color);
    // Deletes every member from the model (each slot emptied and its link
    // cleared first), then takes the group off the model's list.
    void DeleteWithMembers(KxdbMODEL& model);

    // Block of the native model file: the attribute block, then the members as
    // a reference array. The reader fills an empty group and refuses members
    // that are not top-level entities.
    bool WriteQrn(KxqrnWRITEctx& ctx) const;
    bool ReadQrn(KxqrnREADctx& ctx);

  private:
    KxattriLIST attributes;
    KxrefARRAY<KxdbENTITY*> members;
};

// Position of the group in the model's list, -1 when absent (or null).
int32_t KxDimGroupIndex(const KxdbMODEL& model, const KxdimGROUP* group);
// Takes the group off the model's list and releases it; false when absent.
bool KxDimGroupListRemove(KxdbMODEL& model, KxdimGROUP* group);

// Group reference: int32 -1 for none, else the position in the writer's model's list.
bool KxQrnWriteDimGroupRef(const KxdimGROUP* group, KxqrnWRITEctx& ctx);
// A negative number reads as none; a position past the model's list fails the reader.
KxdimGROUP* KxQrnReadDimGroupRef(KxqrnREADctx& ctx);
