// The fixture of picking in the view for the running operation: the cube drawn for picking, the
// operation manager reset before and after.
#pragma once

#include "display/tests/KxcubeFIXTURE.h"

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "interaction/Kxoper.h"

class PickAtTest : public KxcubeTEST
{
  protected:
    void SetUp() override
    {
        KxcubeTEST::SetUp();
        if (HasFatalFailure())
            return;
        KxoperMANAGER::Reset();
        Build(*cube->body);
        KxGetDispItems().modelPickItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxcubeTEST::TearDown();
    }
};
