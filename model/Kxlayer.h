// Kxlayer: a named layer of top-level entities (the parts that the entity
// base and the model container use: name, attributes, members).
//
// Members are not counted: an entity takes itself off its layers when it is
// destroyed (KxRemoveEntFromLayers). Members keep the order in which they were
// added; adding, finding and removing one takes constant time, so that a layer
// of many entities empties in time linear in their number.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <list>
#include <string>
#include <unordered_map>

class KxdbFACE;
class KxdbTOPent;

class Kxlayer : public KxrCOUNT
{
  public:
    explicit Kxlayer(std::u16string name) : name(std::move(name)) {}
    ~Kxlayer() override;

    const std::u16string& Name() const { return name; }
    KxattriLIST& Attributes() { return attributes; }
    // In the order of adding.
    const std::list<KxdbTOPent*>& Members() const { return members; }
    bool MemberP(const KxdbTOPent* e) const { return where.contains(e); }
    void AddMember(KxdbTOPent* e);
    void RemoveMember(const KxdbTOPent* e);
    // Faces on the layer, in the order of adding; a face lists its layers itself.
    const std::list<KxdbFACE*>& FaceMembers() const { return faces; }
    bool MemberP(const KxdbFACE* f) const { return faceWhere.contains(f); }
    void AddMember(KxdbFACE* f);
    void RemoveMember(const KxdbFACE* f);

  private:
    std::u16string name;
    KxattriLIST attributes;
    std::list<KxdbTOPent*> members;
    std::unordered_map<const KxdbTOPent*, std::list<KxdbTOPent*>::iterator> where;
    std::list<KxdbFACE*> faces;
    std::unordered_map<const KxdbFACE*, std::list<KxdbFACE*>::iterator> faceWhere;
};

// Takes the entity off every layer it lists and empties its layer list.
void KxRemoveEntFromLayers(KxdbTOPent* e);
void KxRemoveEntFromLayers(KxdbFACE* f);
