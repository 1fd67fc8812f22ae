/*
 * Gathers the top-level dimensions tied to an entity, as measured entity or as coordinate system,
 * and only then deletes, hides or shows them, so the model is not altered while the iterator walks
 * it.
 */
#include "interaction/KxentDIMS.h"

#include <vector>

#include "interaction/KxblankOPS.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"

namespace
{

// The top-level dimensions of the model that refer to e, held while the caller changes them.
std::vector<KxrPTR<KxdbDIMENSION>> DimsOf(const KxdbTOPent* e, const KxdbMODEL& model)
{
    std::vector<KxrPTR<KxdbDIMENSION>> out;
    if (!e)
        return out;
    KxdbMODELiter it(model);
    while (KxdbTOPent* t = it.Next()) {
        if (t == e || t->TypeCode() != KxdbTypeDimension)
            continue;
        auto* d = static_cast<KxdbDIMENSION*>(t);
        // A dimension without a coordinate system gives null here, which cannot match because e is
        // known to be non-null.
        if (d->MeasuredEnt() == e || static_cast<const KxdbTOPent*>(d->Lcs()) == e)
            out.emplace_back(d);
    }
    return out;
}

} // namespace

void KxDeleteDimsOfEnt(KxdbTOPent* e, KxdbMODEL& model)
{
    for (const KxrPTR<KxdbDIMENSION>& d : DimsOf(e, model))
        model.DeleteEnt(d.get());
}

// Showing works on a whole group at once, so two dimensions of one group simply clear the same
// members' blanking twice.
void KxBlankDimsOfEnt(KxdbTOPent* e, bool hide, KxdbMODEL& model)
{
    for (const KxrPTR<KxdbDIMENSION>& d : DimsOf(e, model)) {
        if (hide)
            KxBlankEnt(nullptr, d.get());
        else if (KxdimGROUP* g = d->DimGroup())
            g->SetMembersBlank(false);
        else
            d->SetBlankFlag(false);
    }
}
