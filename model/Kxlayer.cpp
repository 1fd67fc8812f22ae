#include "model/Kxlayer.h"

#include "model/KxdbBREP.h"
#include "model/KxdbTOPent.h"

Kxlayer::~Kxlayer()
{
    for (KxdbTOPent* e : members)
        e->RemoveLayer(this);
    for (KxdbFACE* f : faces)
        f->RemoveLayer(this);
}

void Kxlayer::AddMember(KxdbFACE* f)
{
    if (!f || MemberP(f))
        return;
    faceWhere.emplace(f, faces.insert(faces.end(), f));
    f->AddLayer(this);
}

void Kxlayer::RemoveMember(const KxdbFACE* f)
{
    const auto it = faceWhere.find(f);
    if (it == faceWhere.end())
        return;
    faces.erase(it->second);
    faceWhere.erase(it);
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

void KxRemoveEntFromLayers(KxdbFACE* f)
{
    std::vector<Kxlayer*> layers = f->Layers();
    for (Kxlayer* l : layers) {
        l->RemoveMember(f);
        f->RemoveLayer(l);
    }
}
