// Kxlayer: a named layer of top-level entities (the parts that the entity
// base and the model container use: name, attributes, members).
//
// Members are not counted: an entity takes itself off its layers when it is
// destroyed (KxRemoveEntFromLayers).
#pragma once

#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <string>
#include <vector>

class KxdbTOPent;

class Kxlayer : public KxrCOUNT
{
  public:
    explicit Kxlayer(std::u16string name) : name(std::move(name)) {}
    ~Kxlayer() override;

    const std::u16string& Name() const { return name; }
    KxattriLIST& Attributes() { return attributes; }
    const std::vector<KxdbTOPent*>& Members() const { return members; }
    void AddMember(KxdbTOPent* e);
    void RemoveMember(const KxdbTOPent* e);

  private:
    std::u16string name;
    KxattriLIST attributes;
    std::vector<KxdbTOPent*> members;
};

// Takes the entity off every layer it lists and empties its layer list.
void KxRemoveEntFromLayers(KxdbTOPent* e);
