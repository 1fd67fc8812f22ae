#include "model/Kxlayer.h"

#include "model/KxdbTOPent.h"

Kxlayer::~Kxlayer()
{
    for (KxdbTOPent* e : members)
        e->RemoveLayer(this);
}

void Kxlayer::AddMember(KxdbTOPent* e)
{
    if (!e || MemberP(e))
        return;
    where.emplace(e, members.insert(members.end(), e));
    e->AddLayer(this);
}

void Kxlayer::RemoveMember(const KxdbTOPent* e)
{
    const auto it = where.find(e);
    if (it == where.end())
        return;
    members.erase(it->second);
    where.erase(it);
}

void KxRemoveEntFromLayers(KxdbTOPent* e)
{
    std::vector<Kxlayer*> layers = e->Layers();
    for (Kxlayer* l : layers) {
        l->RemoveMember(e);
        e->RemoveLayer(l);
    }
}
