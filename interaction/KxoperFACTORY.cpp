#include "interaction/KxoperFACTORY.h"

#include "interaction/KxblankOPS.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxcrINTrayBODY.h"
#include "interaction/KxdirectionOPS.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxentINFO.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxmarkupOPS.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/KxmassMEASURE.h"
#include "interaction/KxmeasureCMDS.h"
#include "interaction/KxmotionOPS.h"
#include "interaction/KxopenFILE.h"
#include "interaction/KxwFILE.h"

std::unique_ptr<Kxoper> KxCreateOperByID(int32_t id, const KxmodalessMETHOD::OpenFN& openRayEntry,
                                         const KxmodalessMETHOD::OpenFN& openTextEntry)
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
    case 62910:
        return std::make_unique<KxtranslateENT>();
    case 62911:
        return std::make_unique<KxrotateENT>();
    case 62912:
        return std::make_unique<KxscaleENT>();
    case 62987:
        return std::make_unique<KxcrLCSpick>();
    case 63004:
        return std::make_unique<KxcrLCSpart>();
    case 62992:
        return std::make_unique<KxsetACTIVElcs>();
    case 62994:
        return std::make_unique<KxdeleteLCS>();
    case kKxReverseCrvOrU:
    case kKxReverseV:
    case kKxSwapUV:
        return std::make_unique<KxchangeDIR>(id - kKxReverseCrvOrU + 1);
    case kKxSwapInOut:
        return std::make_unique<KxchangeBREPdir>();
    case 61235:
        return std::make_unique<KxblankENTITIES>(1);
    case 61236:
        return std::make_unique<KxblankENTITIES>(2);
    case 61231:
        return std::make_unique<KxsetENTcolOP>(1);
    case 61232:
        return std::make_unique<KxsetENTcolOP>(2);
    case 61233:
        return std::make_unique<KxcolorBYname>(openTextEntry);
    case 61234:
        return std::make_unique<KxcolorBYsourceID>(openTextEntry);
    case 61270:
        return std::make_unique<KxdeleteENT>();
    case 63046:
        return std::make_unique<KxdeleteFACE>();
    case 61280:
        return std::make_unique<KxshowFACEinfo>();
    case 61281:
        return std::make_unique<KxshowSOURCE>(1);
    case 61282:
        return std::make_unique<KxshowSOURCE>(2);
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
        if (std::unique_ptr<Kxoper> markup = KxCreateMarkupOper(id))
            return markup;
        return KxMakeExportOper(id);
    }
}
