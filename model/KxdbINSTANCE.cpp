#include "model/KxdbINSTANCE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"

#include <stdexcept>

namespace
{

// Marks a group while a recursion is inside it, so that a group reached again
// through its own members (a damaged assembly) is not entered twice.
class GroupVisit
{
  public:
    explicit GroupVisit(KxdbINSTgroup* g) : group(g && !g->VisitedP() ? g : nullptr)
    {
        if (group)
            group->SetVisited(true);
    }
    ~GroupVisit()
    {
        if (group)
            group->SetVisited(false);
    }
    GroupVisit(const GroupVisit&) = delete;
    GroupVisit& operator=(const GroupVisit&) = delete;
    // The group to walk, or null when it is already being walked.
    KxdbINSTgroup* Group() const { return group; }

  private:
    KxdbINSTgroup* group;
};

} // namespace

KxdbINSTgroup::KxdbINSTgroup(KxnameTABLE* table, const char16_t* name) : KxdbENTITY(KxdbTypeInstGroup)
{
    if (table)
        SetName(table, name);
}

KxdbINSTgroup::~KxdbINSTgroup() = default;

void KxdbINSTgroup::AddEnt(KxdbTOPent* e)
{
    if (!e)
        return;
    if (e->TypeCode() == KxdbTypeInstance)
        static_cast<KxdbINSTANCE*>(e)->SetTopLevel(false);
    members.emplace_back(e);
}

KxdbINSTANCE::KxdbINSTANCE(KxdbMODEL* model, const char16_t* name) : KxdbTOPent(KxdbTypeInstance, model)
{
    if (model)
        SetName(model->NameTable(), name);
}

KxdbINSTANCE::KxdbINSTANCE(KxdbINSTgroup* g, KxdbMODEL* model, const char16_t* name)
    : KxdbINSTANCE(model, name)
{
    SetGroup(g);
}

KxdbINSTANCE::~KxdbINSTANCE() = default;

void KxBoxMergeInto(KxgeomBOX& into, const KxgeomBOX& other)
{
    if (other.EmptyP())
        return;
    into.AddPt(other.min);
    into.AddPt(other.max);
}

KxgeomBOX* KxdbINSTANCE::GetBox(bool& mustFree, bool exact, const KxdrawPATH* path)
{
    mustFree = true;
    auto box = std::make_unique<KxgeomBOX>(3);
    KxdrawPATH local;
    KxdrawPATH* p = nullptr;
    if (exact) {
        p = path ? const_cast<KxdrawPATH*>(path) : &local;
        p->Push(this);
    }
    GroupVisit visit(group.get());
    if (visit.Group()) {
        for (const auto& m : visit.Group()->Members()) {
            if (!m || (exact && m->BlankedP(p)))
                continue;
            bool owned = false;
            KxgeomBOX* b = m->GetBox(owned, exact, p);
            if (b)
                KxBoxMergeInto(*box, *b);
            if (owned)
                std::unique_ptr<KxgeomBOX> drop(b);
        }
    }
    if (placement)
        box->Transform(*placement);
    if (exact)
        p->PopLast();
    return box.release();
}

void KxdbINSTANCE::GetBoxes(KxgeomBOX& a, KxgeomBOX& s) const
{
    GroupVisit visit(group.get());
    if (visit.Group()) {
        for (const auto& m : visit.Group()->Members()) {
            if (!m)
                continue;
            if (m->TypeCode() == KxdbTypeInstance) {
                KxgeomBOX ma(3), ms(3);
                static_cast<const KxdbINSTANCE*>(m.get())->GetBoxes(ma, ms);
                KxBoxMergeInto(a, ma);
                KxBoxMergeInto(s, ms);
                continue;
            }
            bool owned = false;
            KxgeomBOX* b = m->GetBox(owned, false, nullptr);
            if (b && !b->EmptyP()) {
                const bool srf = m->TypeCode() == KxdbTypeBody || m->TypeCode() == KxdbTypeSurface;
                KxBoxMergeInto(srf ? s : a, *b);
            }
            if (owned)
                std::unique_ptr<KxgeomBOX> drop(b);
        }
    }
    KxBoxMergeInto(a, s);
    if (placement) {
        if (!a.EmptyP())
            a.Transform(*placement);
        if (!s.EmptyP())
            s.Transform(*placement);
    }
}

void KxdbINSTANCE::SetXform(std::unique_ptr<KxviewMATRIX> m)
{
    placement = std::move(m);
}

void KxdbINSTANCE::Transform(const KxviewMATRIX& m)
{
    if (!placement) {
        placement = std::make_unique<KxviewMATRIX>(m);
        return;
    }
    placement.reset(m.Product(*placement));
}

int32_t KxdbINSTANCE::ElementCount() const
{
    int32_t n = 0;
    GroupVisit visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            n += e->ElementCount();
    return n;
}

void KxdbINSTANCE::Scale(double f)
{
    if (XformedP())
        return;
    if (placement) {
        placement->m[12] *= f;
        placement->m[13] *= f;
        placement->m[14] *= f;
    }
    KxAttriAdd(attributes, KxAttrXformed, KxattriInt, KxattriVALUE::Int(1));
    if (group)
        for (const auto& e : group->Members())
            e->Scale(f);
}

void KxdbINSTANCE::ClearXformed()
{
    KxdbTOPent::ClearXformed();
    GroupVisit visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            e->ClearXformed();
}

void KxdbINSTANCE::SetModel(KxdbMODEL* m)
{
    KxdbTOPent::SetModel(m);
    GroupVisit visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            e->SetModel(m);
}

KxdbTOPent* KxdbINSTANCE::FindBySourceId(int32_t number)
{
    if (KxdbTOPent* self = KxdbTOPent::FindBySourceId(number))
        return self;
    GroupVisit visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            if (KxdbTOPent* r = e->FindBySourceId(number))
                return r;
    return nullptr;
}
