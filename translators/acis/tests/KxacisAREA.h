// The exact area of what an ACIS read made, for the reader's tests.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"

#include <vector>

// The area of the faces of every body among the entities, integrated over the true surfaces.
inline double KxAcisTestArea(const std::vector<KxrPTR<KxdbTOPent>>& top)
{
    double total = 0.0;
    for (const auto& e : top) {
        if (e->TypeCode() != 11)
            continue;
        auto& body = static_cast<KxdbBODY&>(*e);
        Kxtolerances tol = KxGetTolerances();
        const KxtolCOMPACCscope accuracy(tol, 1e-9);
        KxthreadPOOL pool(false);
        KxintegMESH mesh(body, tol, false);
        const KxgeomBOX box = body.GetBox(false, nullptr);
        for (KxdbSHELL* s : KxBodyShells(body)) {
            double area = 0.0;
            KxShellIntegrate(*s, nullptr, 0, box.MaxSide(), &area, pool, mesh, tol);
            total += area;
        }
    }
    return total;
}
