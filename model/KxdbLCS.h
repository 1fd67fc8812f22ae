// KxdbLCS: a named local coordinate system of the model (type code 14): an origin and three axes,
// stored as given (nothing normalises them). The model keeps its coordinate systems in a list of
// their own, not in the entity table; one of them can be the active coordinate system, in which
// the message stream reports points.
#pragma once

#include "foundation/KxframeREC.h"
#include "model/KxdbTOPent.h"

class KxnameTABLE;

class KxdbLCS : public KxdbTOPent
{
  public:
    // Not entered in any model's table (the caller puts it on the model's list); named through
    // the table (default "Lcs").
    KxdbLCS(const KxframeREC& frame, KxnameTABLE* table, const char16_t* name = nullptr);
    // The native reader's: origin 0 and the unit axes, unnamed.
    KxdbLCS();
    // Clears the active coordinate system when it is this one.
    ~KxdbLCS() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    // Coordinate systems are not copied.
    KxdbTOPent* Copy(KxdbMODEL*) override { return nullptr; }
    // A box around the origin, half side 0.14 x the current model
    // size, or 1e-5 when the minimum size is not below that.
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    // The origin as a point, each axis as a normal.
    void Transform(const KxviewMATRIX& m) override;
    // The axis triad (through the installed KxdispDRAWER; nothing without one or when blanked);
    // the active system is drawn highlighted, a system with a colour of its own in that colour.
    void Draw(const KxdrawPATH* path, Kxcolor* defaultColor) override;
    // Appended to the pick table, its index the selection name, then drawn plain (nothing
    // without a drawer or when blanked).
    void DrawForPick(KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& pickTable) override;

    const KxframeREC& Frame() const { return frame; }
    void SetFrame(const KxframeREC& f) { frame = f; }

    // Model to and from local coordinates, in place; a null system changes nothing. A frame
    // whose axes are dependent maps model to local by the identity.
    static void LocalToModelPt(const KxdbLCS* lcs, double* p);
    static void ModelToLocalPt(const KxdbLCS* lcs, double* p);
    static void LocalToModelVec(const KxdbLCS* lcs, double* v);
    static void ModelToLocalVec(const KxdbLCS* lcs, double* v);

  private:
    KxframeREC frame;
};

// The active coordinate system (null: the model's own). Setting it makes the message stream
// report points and directions in it.
KxdbLCS* KxActiveLcs();
void KxSetActiveLcs(KxdbLCS* lcs);
