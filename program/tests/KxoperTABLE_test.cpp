// The command table as the program installs it at start-up: every command id whose operation
// this build has makes its class (the clip and section planes, whose classes stay inside their
// file, are told by their ids), the ids of commands not built yet make nothing or their own
// operation, and an id outside the table makes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <typeinfo>
#include <vector>

#include "holes/KxholeOPS.h"
#include "inspection/KxboxDIMS.h"
#include "inspection/KxdimCHAMFER.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimCRVCMDS.h"
#include "inspection/KxdimMOVE.h"
#include "inspection/KxdimPARALLEL.h"
#include "interaction/KxasmOPS.h"
#include "interaction/KxblankOPS.h"
#include "inspection/KxcentreMEASURE.h"
#include "inspection/KxclosestMEASURE.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxcrINTrayBODY.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxdeleteENT.h"
#include "inspection/KxdirMEASURE.h"
#include "interaction/KxdirectionOPS.h"
#include "interaction/KxentINFO.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/KxmarkupOPS.h"
#include "inspection/KxmassMEASURE.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxmotionOPS.h"
#include "interaction/KxopenFILE.h"
#include "interaction/KxpointFILE.h"
#include "interaction/KxstitchOPS.h"
#include "interaction/KxviewOPS.h"
#include "interaction/KxwFILE.h"
#include "interaction/KxwQRN.h"
#include "interaction/KxoperREGISTRY.h"
#include "program/KxfileREGISTRY.h"

namespace
{

struct ROW {
    int32_t id;
    const std::type_info* cls; // null: a class of its own file, told by the operation's id
};

const ROW kTable[] = {
    {61204, &typeid(KxopenFILE)},
    {61205, &typeid(KxopenFILE)},
    {61206, &typeid(KxwQRN)},
    {61207, &typeid(KxwIGES)},
    {61208, &typeid(KxwIGES)},
    {61209, &typeid(KxwIGES)},
    {61210, &typeid(KxwSTEP)},
    {61211, &typeid(KxwSTEP)},
    {61212, &typeid(KxwSTEP)},
    {61213, &typeid(KxwSTEP)},
    {61214, &typeid(KxwSTEP)},
    {61215, &typeid(KxwSTEP)},
    {61216, &typeid(KxwVDA)},
    {61217, &typeid(KxwVDA)},
    {61218, &typeid(KxwVDA)},
    {61219, &typeid(KxwSAT)},
    {61220, &typeid(KxwSAT)},
    {61221, &typeid(KxwSAT)},
    {61222, &typeid(KxwSAT)},
    {61223, &typeid(KxwXT)},
    {61224, &typeid(KxwXT)},
    {61225, &typeid(KxwXT)},
    {61226, &typeid(KxwVRML)},
    {61227, &typeid(KxwVRML)},
    {61228, &typeid(KxwVRML)},
    {61229, &typeid(KxwSTL)},
    {61230, &typeid(KxwSTL)},
    {61231, &typeid(KxsetENTcolOP)},
    {61232, &typeid(KxsetENTcolOP)},
    {61233, &typeid(KxcolorBYname)},
    {61234, &typeid(KxcolorBYsourceID)},
    {61235, &typeid(KxblankENTITIES)},
    {61236, &typeid(KxblankENTITIES)},
    {61237, &typeid(KxchangeCOA)},
    {61238, &typeid(KxinstantiateOP)},
    {61239, &typeid(KxcopyASSEMBLYop)},
    {61240, &typeid(KxextractPARTSop)},
    {61241, &typeid(KxcrXYZpnt)},
    {61242, &typeid(KxcrMIDpnt)},
    {61243, &typeid(KxcrFILExyzPNT)},
    {61244, &typeid(KxcrCRVEDGEpnt)},
    {61245, &typeid(KxcrCRVEDGEmidPNT)},
    {61246, &typeid(KxcrCRVEDGEperPNT)},
    {61247, &typeid(KxcrCRVEDGEctrPNT)},
    {61248, &typeid(KxcrCRVEDGEextPNT)},
    {61249, &typeid(KxcrCRVEDGEextPNT)},
    {61250, &typeid(KxcrCRVEDGEextPNT)},
    {61251, &typeid(KxcrSRFFACEpnt)},
    {61252, &typeid(KxcrSRFFACEctrPNT)},
    {61253, &typeid(KxcrSRFFACEisoctrPNT)},
    {61254, &typeid(KxcrSRFFACEextPNT)},
    {61255, &typeid(KxcrSRFFACEextPNT)},
    {61256, &typeid(KxcrSRFFACEextPNT)},
    {61257, &typeid(KxcrCLOSEpnt)},
    {61258, &typeid(KxcrCLOSEpnt)},
    {61259, &typeid(KxcrCLOSEpnt)},
    {61260, &typeid(KxcrFILExyzCLOSEST)},
    {61261, &typeid(KxcrINTcrvPNT)},
    {61262, &typeid(KxcrCENTROIDpnt)},
    {61263, &typeid(KxcrLINE2pts)},
    {61264, &typeid(KxcrCRVfrmEDGE)},
    {61265, &typeid(KxcrSRFfrmFACE)},
    {61266, &typeid(KxchangeDIR)},
    {61267, &typeid(KxchangeDIR)},
    {61268, &typeid(KxchangeDIR)},
    {61269, &typeid(KxchangeBREPdir)},
    {61270, &typeid(KxdeleteENT)},
    {61271, &typeid(KxautoSTITCHpick)},
    {61272, &typeid(KxpickSTITCH)},
    {61274, nullptr}, // KxclipPLANEcurrentVIEW
    {61275, nullptr}, // KxclipPLANEdefinePLANE
    {61276, nullptr}, // KxclipPLANEptAXIS
    {61277, nullptr}, // KxclipPLANEptAXIS
    {61278, nullptr}, // KxclipPLANEptAXIS
    {61279, nullptr}, // KxclipPLANEenterXYZ
    {61280, &typeid(KxshowFACEinfo)},
    {61281, &typeid(KxshowSOURCE)},
    {61282, &typeid(KxshowSOURCE)},
    {61283, &typeid(KxptMEASURE)},
    {61284, &typeid(KxptDISTmeasure)},
    {61285, &typeid(KxpntORDINATEmeas)},
    {61286, &typeid(KxpntORDINATEmeas)},
    {61287, &typeid(KxpntORDINATEmeas)},
    {61288, &typeid(KxcrvedgeCTRpntMEAS)},
    {61289, &typeid(KxsrffaceISOCTRpntMEAS)},
    {61290, &typeid(KxsrffaceCTRpntMEAS)},
    {61291, &typeid(KxclosestPNTmeasure)},
    {61292, &typeid(KxclosestPNTpickMEASURE)},
    {61293, &typeid(KxclosestPNTpickcrvMEASURE)},
    {61294, &typeid(KxsrfPARALdistMEAS)},
    {61295, &typeid(KxcrvsrfPARALdistMEAS)},
    {61296, &typeid(KxcrvPARALdistMEAS)},
    {61297, &typeid(KxsrfplPARALdistMEAS)},
    {61298, &typeid(KxcrvplPARALdistMEAS)},
    {61299, &typeid(KxpntplPARALdistMEAS)},
    {61300, &typeid(KxthreePNTangleMEAS)},
    {61301, &typeid(KxsrfANGLEmeas)},
    {61302, &typeid(KxcrvANGLEmeas)},
    {61303, &typeid(KxplsrfANGLEmeas)},
    {61304, &typeid(KxplANGLEmeas)},
    {61305, &typeid(KxedgeLENmeasure)},
    {61306, &typeid(KxbodyAREAmeasure)},
    {61307, &typeid(KxfaceAREAmeasure)},
    {61308, &typeid(KxvolumeMEASURE)},
    {61309, &typeid(KxcentroidMEASURE)},
    {61310, &typeid(KxmomentXYZorigMEASURE)},
    {61312, &typeid(KxptLOCdim)},
    {61313, &typeid(KxptDISTdim)},
    {61314, &typeid(KxpntORDINATEdim)},
    {61315, &typeid(KxpntORDINATEdim)},
    {61316, &typeid(KxpntORDINATEdim)},
    {61317, &typeid(KxsrfPARALdistDIM)},
    {61318, &typeid(KxcrvsrfPARALdistDIM)},
    {61319, &typeid(KxcrvPARALdistDIM)},
    {61320, &typeid(KxsrfplPARALdistDIM)},
    {61321, &typeid(KxcrvplPARALdistDIM)},
    {61322, &typeid(KxpntplPARALdistDIM)},
    {61323, &typeid(KxcrvCTRdim)},
    {61324, &typeid(KxsrfISOCTRdim)},
    {61325, &typeid(KxcrvANGLEdim)},
    {61326, &typeid(KxcrvLENGTHdim)},
    {61327, &typeid(KxmoveDIM)},
    {61328, &typeid(KxscreenMARKUP)},
    {61329, &typeid(KxptMARKUP)},
    {61330, &typeid(KxcrvMARKUP)},
    {61331, &typeid(KxsrfMARKUP)},
    {61332, &typeid(KxmoveMARKUP)},
    {61333, &typeid(KxmodifyMARKUP)},
    {62881, &typeid(KxptDIRmeasure)},
    {62887, &typeid(KxedgeDIRmeasure)},
    {62888, &typeid(KxfaceNORMALmeasure)},
    {62891, &typeid(KxfaceAXISmeasure)},
    {62897, &typeid(KxinspectMODELbbox)},
    {62898, &typeid(KxinspectOBJECTbbox)},
    {62899, &typeid(KxfaceVIEW)},
    {62900, &typeid(KxaxisVIEW)},
    {62910, &typeid(KxtranslateENT)},
    {62911, &typeid(KxrotateENT)},
    {62912, &typeid(KxscaleENT)},
    {62929, &typeid(KxmodelBOXdim)},
    {62930, &typeid(KxobjectBOXdim)},
    {62935, &typeid(Kx3ptCTRdim)},
    {62938, &typeid(Kx3pntCTRmeasure)},
    {62958, &typeid(KxcornerMARKUP)},
    {62959, &typeid(KxcornerMARKUP)},
    {62960, &typeid(KxcornerMARKUP)},
    {62961, &typeid(KxcornerMARKUP)},
    {62962, &typeid(KxcolorHOLES)},
    {62968, &typeid(KxautoFILLholes)},
    {62971, &typeid(KxfillAHOLE)},
    {62977, &typeid(KxfillGENERAL)},
    {62980, nullptr}, // KxxsecPLANEdefinePLANE
    {62981, nullptr}, // KxxsecPLANEptAXIS
    {62982, nullptr}, // KxxsecPLANEptAXIS
    {62983, nullptr}, // KxxsecPLANEptAXIS
    {62985, nullptr}, // KxxsecPLANEenterXYZ
    {62987, &typeid(KxcrLCSpick)},
    {62992, &typeid(KxsetACTIVElcs)},
    {62994, &typeid(KxdeleteLCS)},
    {63000, &typeid(KxchamferDIM)},
    {63004, &typeid(KxcrLCSpart)},
    {63015, &typeid(KxcrINTrayBODY)},
    {63021, &typeid(Kx2pntORDINATEdim)},
    {63022, &typeid(Kx2pntORDINATEdim)},
    {63023, &typeid(Kx2pntORDINATEdim)},
    {63031, &typeid(KxpickpolySTITCH)},
    {63046, &typeid(KxdeleteFACE)},
    {63048, &typeid(KxfacetMEASURE)},
    {63054, &typeid(KxlistHOLES)},
    {63061, &typeid(KxupdateHOLElist)},
};

} // namespace

TEST(CommandTable, EveryCommandOfTheTableMakesItsClass)
{
    KxInstallProgramHooks();
    for (const ROW& r : kTable) {
        std::unique_ptr<Kxoper> op = KxCreateOperByID(r.id);
        ASSERT_NE(op, nullptr) << r.id;
        EXPECT_EQ(op->opId, r.id);
        if (r.cls)
            EXPECT_EQ(typeid(*op), *r.cls) << r.id;
    }
    // Everything registered is in the table.
    std::vector<int32_t> known;
    for (const ROW& r : kTable)
        known.push_back(r.id);
    for (int32_t id : KxRegisteredOperIds())
        EXPECT_NE(std::find(known.begin(), known.end(), id), known.end()) << id;
    for (int32_t id : {61273, 61311, 63027, 0})
        EXPECT_EQ(KxCreateOperByID(id), nullptr) << id;
}
