// KxdbDRAWINGbase: the base of the annotations (notes and symbols, markups, dimensions, witness
// and centre lines, leaders and section lines; type codes 4 to 9). An annotation's records, points
// and texts live in a local frame whose x-y plane is the annotation plane; one placement maps that
// frame into the model.
//
// The base turns the five operations every annotation class supplies (its polylines, its local
// box, the scaling of its own records, and through the display its graphics and pick graphics)
// into the top-level operations: box, transform, scale once, native record. Drawing goes through
// the installed KxdispDRAWER like every other entity; the display draws an annotation from its
// records (display/KxannotDRAW.h).
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxannotREC.h"
#include "model/KxdbTOPent.h"
#include "model/KxtextBLOCK.h"

class KxdbDRAWINGbase : public KxdbTOPent
{
  public:
    // type: 4-9. With a model the annotation is registered there and named (an empty or null
    // name gives the default base name of the type).
    KxdbDRAWINGbase(int32_t type, KxdbMODEL* model, const char16_t* name);
    // A copy's base: the source's type, placement, blank flag and colour, registered in model.
    KxdbDRAWINGbase(const KxdbDRAWINGbase& source, KxdbMODEL* model);
    ~KxdbDRAWINGbase() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    KxdbTOPent* Copy(KxdbMODEL* target) override
    {
        (void)target;
        return nullptr;
    }
    bool DrawingEntP() const override { return true; }
    bool AnnotationP() const override { return true; }
    // The local box mapped by the placement (the box of its transformed corners).
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    // placement := m x placement; the local records are not touched.
    void Transform(const KxviewMATRIX& m) override;
    // Once per pass ("xformed"): the placement's translation and the local records times f;
    // the placement's rotation part is not scaled.
    void Scale(double f) override;

    // The graphics as polylines in local coordinates (the texts through the display's fonts).
    virtual void AddPolylines(KxpolyLIST& list) = 0;
    // The box of the graphics in local coordinates (empty when there are none).
    virtual KxgeomBOX GetLocalBox() = 0;
    // Scales the annotation's own records, texts and stored values.
    virtual void ScaleLocal(double f) = 0;

    // The polylines in world coordinates: M = (the path's instance transform when it has one)
    // x placement, with extra (when given) in front; separators are left alone.
    void AddWorldPolylines(const KxdrawPATH* path, const KxviewMATRIX* extra, KxpolyLIST& list);

    KxviewMATRIX placement;
};

// ---- helpers the annotation classes share

// An array of counted curve pointers; the owner releases it.
using KxcrvARRAY = KxbasicARRAY<KxgeomBSPLcrv*>;

// Every text's stroke polylines in frame mode (through the installed drawer; none without one).
void KxAddTextPolylines(KxbasicARRAY<KxtextBLOCK>& texts, KxpolyLIST& list);
void KxAddTextBoxes(KxbasicARRAY<KxtextBLOCK>& texts, KxgeomBOX& box);
// The display sample points of every curve (KxCrvSamplePts at the model size), one run each.
void KxAddCurvePolylines(const KxcrvARRAY& curves, KxpolyLIST& list);
void KxAddCurveBoxes(const KxcrvARRAY& curves, KxgeomBOX& box);
void KxScaleCurves(KxcrvARRAY& curves, double f);
// New copies of every curve of from, each counted, into an empty to.
void KxCopyCurves(const KxcrvARRAY& from, KxcrvARRAY& to);

// Native forms of the arrays: header, then one record each.
void KxWriteTextArray(KxbinWRITER& out, const KxbasicARRAY<KxtextBLOCK>& texts);
bool KxReadTextArray(KxqrnREADctx& ctx, KxbasicARRAY<KxtextBLOCK>& texts);
void KxWriteLeaderArray(KxbinWRITER& out, const KxbasicARRAY<KxleaderREC>& leaders);
bool KxReadLeaderArray(KxqrnREADctx& ctx, KxbasicARRAY<KxleaderREC>& leaders);
bool KxWriteCurveArray(KxqrnWRITEctx& ctx, const KxcrvARRAY& curves);
// Replaces curves (releasing what it held) only when the whole array was read.
bool KxReadCurveArray(KxqrnREADctx& ctx, KxcrvARRAY& curves);
