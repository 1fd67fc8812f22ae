#include "model/Kxlayer.h"

#include "model/KxdbTOPent.h"

#include <algorithm>

Kxlayer::~Kxlayer()
{
    for (KxdbTOPent* e : members)
        e->RemoveLayer(this);
}

void Kxlayer::AddMember(KxdbTOPent* e)
{
    if (!e || std::find(members.begin(), members.end(), e) != members.end())
        return;
    members.push_back(e);
    e->AddLayer(this);
}

void Kxlayer::RemoveMember(const KxdbTOPent* e)
{
    auto it = std::find(members.begin(), members.end(), e);
    if (it != members.end())
        members.erase(it);
}

void KxRemoveEntFromLayers(KxdbTOPent* e)
{
    std::vector<Kxlayer*> layers = e->Layers();
    for (Kxlayer* l : layers) {
        l->RemoveMember(e);
        e->RemoveLayer(l);
    }
}
