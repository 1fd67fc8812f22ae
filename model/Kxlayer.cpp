/*
 * Links layers with their entities in both directions and keeps the member slots of stored views.
 * AddMember writes both sides of a layer link, while RemoveMember clears the layer's side alone;
 * KxRemoveEntFromLayers therefore calls RemoveLayer on the entity as well. A view's members are
 * linked from the view's side only.
 */
#include "model/Kxlayer.h"

#include "foundation/KxgeomBOX.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTOPent.h"

// RemoveLayer must not call back into RemoveMember, which would erase the list node this loop
// stands on.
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
    // The map keeps the list position for removal without a search; list iterators stay valid
    // while other nodes come and go.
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

void Kxlayer::MoveMemberToEnd(KxdbTOPent* e)
{
    const auto it = where.find(e);
    if (it == where.end())
        return;
    // Splicing relinks the same node, so the iterator stored in the map needs no update.
    members.splice(members.end(), members, it->second);
}

void KxRemoveEntFromLayers(KxdbTOPent* e)
{
    // A copy, because RemoveLayer works on the entity's own list during the loop.
    std::vector<Kxlayer*> layers = e->Layers();
    for (Kxlayer* l : layers) {
        l->RemoveMember(e);
        e->RemoveLayer(l);
    }
}

// ---------------------------------------------------------------------------
// Stored views

Kxview::Kxview(const KxviewMATRIX* m, int32_t growStep) : members(growStep < 1 ? 1 : growStep)
{
    if (m)
        matrix = *m;
    // Set after the copy, which would otherwise bring along the source's kind.
    matrix.kind = KxviewMATRIX::KIND_UNKNOWN;
}

Kxview::Kxview(const KxviewMATRIX* m, double h, double d) : Kxview(m, 1)
{
    halfHeight = h;
    depth = d;
}

Kxview::~Kxview() = default;

void Kxview::AddEnt(KxdbTOPent* e)
{
    if (e && members.IndexOf(e) < 0)
        members.Append(e);
}

bool Kxview::RemoveMember(const KxdbTOPent* e)
{
    for (int32_t i = 0; i < members.Count(); ++i)
        if (members[i] == e) {
            // The slot is kept so that other members hold their positions; loops over the slots
            // have to skip nulls.
            members[i] = nullptr;
            return true;
        }
    return false;
}

void Kxview::AddBoxes(KxgeomBOX& box, bool exact, const KxdrawPATH* path) const
{
    for (int32_t i = members.Count() - 1; i >= 0; --i) {
        KxdbTOPent* e = members[i];
        if (!e || (exact && e->BlankedP(path)))
            continue;
        KxMergeEntBox(e, exact, box, path);
    }
}

void Kxview::GetBox(KxgeomBOX& box) const
{
    AddBoxes(box, true, nullptr);
}

// The attribute marks the view as done: with f = 10 a translation of 2 becomes 20, and a second
// call leaves it at 20 until ClearXformed is called.
void Kxview::Scale(double f)
{
    if (!KxAttriFind(attributes, KxAttrXformed).AbsentP())
        return;
    KxAttriAdd(attributes, KxAttrXformed, KxattriInt, KxattriVALUE::Int(1));
    matrix.m[12] *= f;
    matrix.m[13] *= f;
    matrix.m[14] *= f;
}

void Kxview::ClearXformed()
{
    KxAttriRemove(attributes, KxAttrXformed);
}
void KxRemoveEntFromLayers(KxdbFACE* f)
{
    std::vector<Kxlayer*> layers = f->Layers();
    for (Kxlayer* l : layers) {
        l->RemoveMember(f);
        f->RemoveLayer(l);
    }
}
