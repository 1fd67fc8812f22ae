#include "interaction/KxoperFACTORY.h"

#include "interaction/KxcrINTrayBODY.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxmassMEASURE.h"
#include "interaction/KxmeasureCMDS.h"
#include "interaction/KxopenFILE.h"
#include "interaction/KxwFILE.h"

std::unique_ptr<Kxoper> KxCreateOperByID(int32_t id, const KxmodalessMETHOD::OpenFN& openRayEntry)
{
    switch (id) {
    case KxopenFILE::kOpenId:
    case KxopenFILE::kAddId:
        return std::make_unique<KxopenFILE>(id);
    case 62897:
        return std::make_unique<KxinspectMODELbbox>();
    case 62898:
        return std::make_unique<KxinspectOBJECTbbox>();
    case 63015:
        return std::make_unique<KxcrINTrayBODY>(openRayEntry);
    case 61306:
    case 61307:
    case 61308:
    case 61309:
    case 61310:
        return KxCreateMassOper(id);
    case 63027:
        // Three planes are not made again by the repeat command.
        return nullptr;
    default:
        if (std::unique_ptr<Kxoper> create = KxCreateCreateOper(id))
            return create;
        if (std::unique_ptr<Kxoper> measure = KxCreateMeasureOper(id))
            return measure;
        return KxMakeExportOper(id);
    }
}
