// KxdbCOMPOSITE: a top-level curve made of a chain of B-spline curves that
// follow each other end to start (type 13). Each piece is a curve holder
// (KxdbBSPLcrv) with its own colour and attributes; the composite is drawn,
// picked, blanked and exported as one entity.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "model/KxdbTOPent.h"

class KxdbBSPLcrv;
class KxgeomBSPLcrv;
class Kxtolerances;

class KxdbCOMPOSITE : public KxdbTOPent
{
  public:
    // Registered in the model and named ("CompCrv" by default); a null model
    // makes the reader's unregistered entity.
    KxdbCOMPOSITE(KxdbMODEL* model, const char16_t* name = nullptr);
    ~KxdbCOMPOSITE() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    // Refuses a member that is not a curve holder with a curve.
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    KxdbTOPent* Copy(KxdbMODEL* target) override;
    // The union of the members' control-point boxes.
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    void Transform(const KxviewMATRIX& m) override;
    void DeleteDisplayLists() override;
    void CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const override;

    int32_t MemberCount() const { return members.Count(); }
    KxdbBSPLcrv* Member(int32_t i) const;
    // Appends a piece (a reference is taken); null is refused.
    void AppendMember(KxdbBSPLcrv* piece);
    // Runs the chain the other way: the pieces in reverse order, each piece's curve reversed.
    void Reverse();

    // Start of the first piece and end of the last; false without members.
    bool StartPt(double* out) const;
    bool EndPt(double* out) const;
    // The first piece's colour (its own, else the default); null without members.
    Kxcolor* FirstMemberColor() const;
    // Appends the arc length of each piece over its whole range.
    void MemberLengths(std::vector<double>& out, Kxtolerances& tol) const;
    // The point at the fraction x of the chain's arc length (fractions within a
    // thousandth of an end snap to the end points): 0, or 4 (nothing written)
    // when the length cannot be inverted. A chain of no length writes nothing.
    int PointAtFraction(double x, double* out, Kxtolerances& tol) const;
    // One curve joining the pieces end to end; null without members.
    KxrPTR<KxgeomBSPLcrv> JoinToBspl() const;

    int32_t DisplayList() const { return displayList; }
    void SetDisplayList(int32_t id) { displayList = id; }
    int32_t LineFont() const { return lineFont; }
    void SetLineFont(int32_t f) { lineFont = f; }
    int32_t LineStyle2() const { return lineStyle2; }
    void SetLineStyle2(int32_t s) { lineStyle2 = s; }

  private:
    int32_t displayList = 0;
    KxrefARRAY<KxdbENTITY*> members{5};
    int32_t lineFont = 1;
    int32_t lineStyle2 = 2;
};
