// A small concrete top-level entity for the model tests: a point that moves
// with Transform and counts how often it was transformed.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"

#include <stdexcept>

class KxtestPOINT : public KxdbTOPent
{
  public:
    explicit KxtestPOINT(KxdbMODEL* model, double x = 0, double y = 0, double z = 0,
                         int32_t code = KxdbTypePoint)
        : KxdbTOPent(code, model), p{x, y, z}
    {
    }

    bool ShapeP() const override { return shape; }
    KxdbTOPent* Copy(KxdbMODEL*) override { return nullptr; }
    // A box around the point (empty for a hidden point).
    KxgeomBOX GetBox(bool, const KxdrawPATH*) override
    {
        KxgeomBOX b(3);
        if (!emptyBox)
            b.AddPt(p);
        return b;
    }
    void Transform(const KxviewMATRIX& m) override
    {
        m.XformPt(p);
        ++transforms;
    }

    double p[3];
    int transforms = 0;
    bool shape = true;
    bool emptyBox = false;
};
