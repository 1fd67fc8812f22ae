// The fixture of the dimension command tests: the command fixture with the text scale of an
// 18-point text at one model unit, and the dimensions the model holds.
#pragma once

#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "interaction/tests/KxoperFIXTURE.h"
#include "model/KxdbDIMENSION.h"

class KxdimTEST : public KxoperTEST
{
  protected:
    void SetUp() override
    {
        KxoperTEST::SetUp();
        savedScale = KxGetDispItems().textScale;
        KxGetDispItems().textScale = 1.0 / 18.0;
    }
    void TearDown() override
    {
        KxGetDispItems().textScale = savedScale;
        KxoperTEST::TearDown();
        KxGetFontTable().Clear(); // the fonts the text widths loaded
    }
    // The dimensions of the model, in table order.
    std::vector<KxdbDIMENSION*> Dims() const
    {
        std::vector<KxdbDIMENSION*> out;
        for (KxdbTOPent* e : model.Table())
            if (auto* d = dynamic_cast<KxdbDIMENSION*>(e))
                out.push_back(d);
        return out;
    }

    double savedScale = 1.0;
};
