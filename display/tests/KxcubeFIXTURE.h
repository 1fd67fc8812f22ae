// Rendering tests with a model: a cube from 0 to 8 whose lists are built in the test's
// off-screen context, the display installed and the view's model-view matrix reset. Seen
// from +z in the 100 x 100 view of size 10, the pixel (70, 70) lies on its front face.
#pragma once

#include "display/tests/KxglFIXTURE.h"

#include "display/KxdispINSTALL.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

class KxcubeTEST : public KxglTEST
{
  public:
    std::unique_ptr<kxtest::PolyBody> cube;

  protected:
    void SetUp() override
    {
        KxglTEST::SetUp();
        if (HasFatalFailure())
            return;
        KxInstallDisplay();
        KxGetViewState().modelView = KxviewMATRIX();
        KxGetViewState().redraw = nullptr;
        KxGetDispState().pickedCount = 0;
        cube = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(8.0));
        kxtest::AddCubeFaces(*cube);
    }
    void TearDown() override
    {
        KxClearDispItems();
        KxGetDispState().pickedCount = 0;
        KxGetViewParams().interactionFlags = 0;
        cube.reset();
        KxglTEST::TearDown();
    }
    void Build(KxdbTOPent& e, bool keep = false) { e.BuildMesh(8.0, 8.0, keep ? 1 : 0); }
};
