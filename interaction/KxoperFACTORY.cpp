// Interaction's part of the command table: one line an id, in id order.
#include "interaction/KxoperFACTORY.h"

#include "interaction/KxasmOPS.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxclipPLANE.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxcrINTrayBODY.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxdirectionOPS.h"
#include "interaction/KxentINFO.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/KxmarkupOPS.h"
#include "interaction/KxmotionOPS.h"
#include "interaction/KxopenFILE.h"
#include "interaction/KxpointFILE.h"
#include "interaction/KxstitchOPS.h"
#include "interaction/KxviewOPS.h"
#include "interaction/KxwFILE.h"
#include "interaction/KxwQRN.h"
#include "model/KxdbNOTE.h"

namespace
{

// The exports: mode 3 the whole model, 4 picked entities, 5 the variant without a name text.
template <class T> std::unique_ptr<Kxoper> Export(int32_t, int32_t mode)
{
    return std::make_unique<T>(mode);
}
std::unique_ptr<Kxoper> Step203(int32_t, int32_t mode)
{
    return std::make_unique<KxwSTEP>(mode, 203);
}
std::unique_ptr<Kxoper> Step214(int32_t, int32_t mode)
{
    return std::make_unique<KxwSTEP>(mode, 214);
}
std::unique_ptr<Kxoper> Stl(int32_t, int32_t binary)
{
    return std::make_unique<KxwSTL>(binary != 0);
}

// The Create commands whose values come from the value-entry and flip dialogs.
std::unique_ptr<Kxoper> XyzPoint(int32_t, int32_t)
{
    return std::make_unique<KxcrXYZpnt>(KxCreateEntryDialogs().xyzEntry);
}
std::unique_ptr<Kxoper> PercentPoint(int32_t, int32_t)
{
    return std::make_unique<KxcrCRVEDGEperPNT>(KxCreateEntryDialogs().percentEntry);
}
// kind: 1 along a plane's normal, 2 along a surface normal, 0 along a typed direction.
std::unique_ptr<Kxoper> CurveExtreme(int32_t, int32_t kind)
{
    return std::make_unique<KxcrCRVEDGEextPNT>(kind, KxCreateEntryDialogs());
}
std::unique_ptr<Kxoper> SurfaceExtreme(int32_t, int32_t kind)
{
    return std::make_unique<KxcrSRFFACEextPNT>(kind, KxCreateEntryDialogs());
}
std::unique_ptr<Kxoper> RayPoint(int32_t, int32_t)
{
    return std::make_unique<KxcrINTrayBODY>(KxCreateEntryDialogs().rayEntry);
}
std::unique_ptr<Kxoper> FilePoint(int32_t, int32_t)
{
    return std::make_unique<KxcrFILExyzPNT>();
}
std::unique_ptr<Kxoper> FileClosest(int32_t, int32_t)
{
    return std::make_unique<KxcrFILExyzCLOSEST>();
}

// The clip and section planes by their kind (KxStartClipCommand, KxStartSectionCommand).
std::unique_ptr<Kxoper> Clip(int32_t, int32_t type)
{
    return KxMakeClipOper(type);
}
std::unique_ptr<Kxoper> Section(int32_t, int32_t type)
{
    return KxMakeSectionOper(type);
}

constexpr KxoperENTRY kInteractionOpers[] = {
    {61204, KxMakeOperId<KxopenFILE>},
    {61205, KxMakeOperId<KxopenFILE>},
    {61206, KxMakeOper<KxwQRN>},
    {61207, Export<KxwIGES>, 3},
    {61208, Export<KxwIGES>, 5},
    {61209, Export<KxwIGES>, 4},
    {61210, Step203, 3},
    {61211, Step203, 4},
    {61212, Step203, 5},
    {61213, Step214, 3},
    {61214, Step214, 4},
    {61215, Step214, 5},
    {61216, Export<KxwVDA>, 3},
    {61217, Export<KxwVDA>, 5},
    {61218, Export<KxwVDA>, 4},
    {61219, KxMakeOperId<KxwSAT>},
    {61220, KxMakeOperId<KxwSAT>},
    {61221, KxMakeOperId<KxwSAT>},
    {61222, KxMakeOperId<KxwSAT>},
    {61223, KxMakeOperId<KxwXT>},
    {61224, KxMakeOperId<KxwXT>},
    {61225, KxMakeOperId<KxwXT>},
    {61226, Export<KxwVRML>, 3},
    {61227, Export<KxwVRML>, 5},
    {61228, Export<KxwVRML>, 4},
    {61229, Stl, 1},
    {61230, Stl, 0},
    {61231, KxMakeOperArg<KxsetENTcolOP>, 1},
    {61232, KxMakeOperArg<KxsetENTcolOP>, 2},
    {61233, KxMakeOper<KxcolorBYname>},
    {61234, KxMakeOper<KxcolorBYsourceID>},
    {61235, KxMakeOperArg<KxblankENTITIES>, 1},
    {61236, KxMakeOperArg<KxblankENTITIES>, 2},
    {61237, KxMakeOper<KxchangeCOA>},
    {61238, KxMakeOper<KxinstantiateOP>},
    {61239, KxMakeOper<KxcopyASSEMBLYop>},
    {61240, KxMakeOper<KxextractPARTSop>},
    {61241, XyzPoint},
    {61242, KxMakeOper<KxcrMIDpnt>},
    {61243, FilePoint},
    {61244, KxMakeOper<KxcrCRVEDGEpnt>},
    {61245, KxMakeOper<KxcrCRVEDGEmidPNT>},
    {61246, PercentPoint},
    {61247, KxMakeOper<KxcrCRVEDGEctrPNT>},
    {61248, CurveExtreme, 1},
    {61249, CurveExtreme, 2},
    {61250, CurveExtreme, 0},
    {61251, KxMakeOper<KxcrSRFFACEpnt>},
    {61252, KxMakeOper<KxcrSRFFACEctrPNT>},
    {61253, KxMakeOper<KxcrSRFFACEisoctrPNT>},
    {61254, SurfaceExtreme, 1},
    {61255, SurfaceExtreme, 2},
    {61256, SurfaceExtreme, 0},
    {61257, KxMakeOperId<KxcrCLOSEpnt>},
    {61258, KxMakeOperId<KxcrCLOSEpnt>},
    {61259, KxMakeOperId<KxcrCLOSEpnt>},
    {61260, FileClosest},
    {61261, KxMakeOper<KxcrINTcrvPNT>},
    {61262, KxMakeOper<KxcrCENTROIDpnt>},
    {61263, KxMakeOper<KxcrLINE2pts>},
    {61264, KxMakeOper<KxcrCRVfrmEDGE>},
    {61265, KxMakeOper<KxcrSRFfrmFACE>},
    {61266, KxMakeOperArg<KxchangeDIR>, 1},
    {61267, KxMakeOperArg<KxchangeDIR>, 2},
    {61268, KxMakeOperArg<KxchangeDIR>, 3},
    {61269, KxMakeOper<KxchangeBREPdir>},
    {61270, KxMakeOper<KxdeleteENT>},
    {61271, KxMakeOper<KxautoSTITCHpick>},
    {61272, KxMakeOper<KxpickSTITCH>},
    {61274, Clip, 1},
    {61275, Clip, 2},
    {61276, Clip, 3},
    {61277, Clip, 4},
    {61278, Clip, 5},
    {61279, Clip, 6},
    {61280, KxMakeOper<KxshowFACEinfo>},
    {61281, KxMakeOperArg<KxshowSOURCE>, 1},
    {61282, KxMakeOperArg<KxshowSOURCE>, 2},
    {61328, KxMakeOper<KxscreenMARKUP>},
    {61329, KxMakeOper<KxptMARKUP>},
    {61330, KxMakeOper<KxcrvMARKUP>},
    {61331, KxMakeOper<KxsrfMARKUP>},
    {61332, KxMakeOper<KxmoveMARKUP>},
    {61333, KxMakeOper<KxmodifyMARKUP>},
    {62897, KxMakeOper<KxinspectMODELbbox>},
    {62898, KxMakeOper<KxinspectOBJECTbbox>},
    {62899, KxMakeOper<KxfaceVIEW>},
    {62900, KxMakeOper<KxaxisVIEW>},
    {62910, KxMakeOper<KxtranslateENT>},
    {62911, KxMakeOper<KxrotateENT>},
    {62912, KxMakeOper<KxscaleENT>},
    {62958, KxMakeOperArg<KxcornerMARKUP>, KxdbMARKUP::LowerLeft},
    {62959, KxMakeOperArg<KxcornerMARKUP>, KxdbMARKUP::LowerRight},
    {62960, KxMakeOperArg<KxcornerMARKUP>, KxdbMARKUP::UpperLeft},
    {62961, KxMakeOperArg<KxcornerMARKUP>, KxdbMARKUP::UpperRight},
    {62980, Section, 2},
    {62981, Section, 3},
    {62982, Section, 4},
    {62983, Section, 5},
    {62985, Section, 6},
    {62987, KxMakeOper<KxcrLCSpick>},
    {62992, KxMakeOper<KxsetACTIVElcs>},
    {62994, KxMakeOper<KxdeleteLCS>},
    {63004, KxMakeOper<KxcrLCSpart>},
    {63015, RayPoint},
    {63031, KxMakeOper<KxpickpolySTITCH>},
    {63046, KxMakeOper<KxdeleteFACE>},
};

// Made by its menu command only: the repeat command does not make it again.
constexpr KxoperENTRY kInteractionMenuOnly[] = {
    {63027, KxMakeOper<KxcrINTplPNT>}, // three planes
};

} // namespace

std::span<const KxoperENTRY> KxInteractionOperEntries()
{
    return kInteractionOpers;
}

std::span<const KxoperENTRY> KxInteractionMenuOnlyEntries()
{
    return kInteractionMenuOnly;
}
