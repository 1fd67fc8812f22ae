// The fuzz target of the assembly, free-geometry and dimension-group records
// and its seed maker share this small model: a point, a curve in a dimension
// group, a surface, curve and surface holders, a composite curve, and an
// instance of a group that holds the point and the composite.
#pragma once

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdimGROUP.h"

#include <memory>

namespace kxfuzz
{

struct AsmModel {
    KxdbMODEL model;
    KxdbTOPpt* point;
    KxdbTOPbsplCRV* curve;
    KxdbTOPbsplSRF* surface;
    KxrPTR<KxdbBSPLcrv> crvHolder;
    KxrPTR<KxdbBSPLsrf> srfHolder;
    KxdbCOMPOSITE* composite;
    KxrPTR<KxdbINSTgroup> group;
    KxdbINSTANCE* instance;
    KxdimGROUP* dimGroup;

    AsmModel()
    {
        KxnameTABLE* t = model.NameTable();
        const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
        point = new KxdbTOPpt(1, 2, 3, &model);
        curve = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &model);
        surface = new KxdbTOPbsplSRF(KxgeomBSPLsrf::MakeRectangle(a, 1, u, 1, v).get(), &model);
        crvHolder = KxMakeRef<KxdbBSPLcrv>(KxBsplLineSeg(b, a, 2, 3).get(), t);
        srfHolder = KxMakeRef<KxdbBSPLsrf>(KxgeomBSPLsrf::MakeRectangle(a, 2, u, 2, v).get(), t);
        composite = new KxdbCOMPOSITE(&model);
        composite->AppendMember(crvHolder.get());
        group = KxMakeRef<KxdbINSTgroup>(t, nullptr);
        group->AddEnt(point);
        group->AddEnt(composite);
        instance = new KxdbINSTANCE(group.get(), &model, nullptr);
        instance->SetXform(std::make_unique<KxviewMATRIX>(1.0, 2.0, 3.0));
        dimGroup = model.NewDimGroup(2);
        dimGroup->AddMember(curve);
    }

    // The records in the order the fuzz target's selector byte names them.
    static constexpr int kKinds = 9;
    const KxdbENTITY* Written(int kind) const
    {
        const KxdbENTITY* all[kKinds - 1] = {point,           curve,     surface,     crvHolder.get(),
                                             srfHolder.get(), composite, group.get(), instance};
        return kind < kKinds - 1 ? all[kind] : nullptr;
    }
};

} // namespace kxfuzz
