// Picking in the view for a measuring command: the vertices it takes through an occurrence.
#include "interaction/tests/KxpickATfixture.h"

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "inspection/KxmeasureCMDS.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace
{

// The two-point distance on two corners: one of the part itself, one of the occurrence that an
// assembly places 12 to the left and below; the occurrence's corner counts at its placement.
TEST_F(PickAtTest, TheTwoPointDistanceTakesVerticesAlsoThroughAnOccurrence)
{
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(cube->model.NameTable(), nullptr));
    group->AddEnt(cube->body);
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group.get(), &cube->model, nullptr));
    inst->SetXform(std::make_unique<KxviewMATRIX>(-12.0, -12.0, 0.0));
    KxResetModelHolder(&cube->model);
    std::ostringstream text;
    KxGetMsgStream() = KxmsgSTREAM(&text);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxptDISTmeasure>());
    // Corner (8, 8, 8) lies under window pixel (90, 90), the occurrence's under (30, 30).
    EXPECT_FALSE(mgr.PickAt(70, 29)); // inside a face: no vertex
    ASSERT_TRUE(mgr.PickAt(90, 9));
    ASSERT_TRUE(mgr.PickAt(30, 69));
    EXPECT_EQ(mgr.Current(), nullptr);
    const std::string out = text.str();
    const size_t at = out.find("への距離は");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::atof(out.c_str() + at + std::string("への距離は").size()), std::sqrt(288.0), 1e-3)
        << out;
    KxResetMsgStream();
    KxResetModelHolder(nullptr);
}

} // namespace
