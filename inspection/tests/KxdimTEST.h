// The fixture of the dimension command tests: the command fixture with the text scale of a view
// whose text is one model unit an 18-point letter, the fonts the text widths load let go again,
// and the dimensions of a model with their texts.
#pragma once

#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/tests/KxoperFIXTURE.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"

class KxdimTEST : public KxoperTEST
{
  protected:
    void SetUp() override
    {
        KxoperTEST::SetUp();
        KxInstallInspectionOpers();
        savedScale = KxGetDispItems().textScale;
        KxGetDispItems().textScale = 1.0 / 18.0;
    }
    void TearDown() override
    {
        KxGetDispItems().textScale = savedScale;
        KxoperTEST::TearDown();
        KxGetFontTable().Clear(); // the fonts the text widths loaded
    }
    // The dimensions of a model, in table order.
    static std::vector<KxdbDIMENSION*> DimsOf(const KxdbMODEL& m)
    {
        std::vector<KxdbDIMENSION*> out;
        for (KxdbTOPent* e : m.Table())
            if (auto* d = dynamic_cast<KxdbDIMENSION*>(e))
                out.push_back(d);
        return out;
    }
    std::vector<KxdbDIMENSION*> Dims() const { return DimsOf(model); }
    static std::string TextOf(const KxdbDIMENSION& d, int i = 0)
    {
        return i < d.texts.Count() ? KxU16ToUtf8(std::u16string(d.texts[i].text.Data())) : std::string();
    }

    double savedScale = 1.0;
};
