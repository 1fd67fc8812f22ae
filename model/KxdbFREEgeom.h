// Free geometry: B-spline curves, B-spline surfaces and points that stand in
// the model by themselves, outside any body (top-level entities of types 1, 2
// and 3), and the two holders that wrap a curve or a surface without being
// top-level (types 19 and 20; a curve holder is the piece of a composite
// curve). The geometry itself is shared by reference count; a copy of an
// entity never shares it.
#pragma once

#include "model/KxdbTOPent.h"

#include <memory>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxgeomBOX;
class KxnameTABLE;

class KxdbTOPbsplCRV : public KxdbTOPent
{
  public:
    // Registered in the model and named ("Curve" by default); a reference is
    // taken on the curve. A null model makes the reader's unregistered entity.
    KxdbTOPbsplCRV(KxgeomBSPLcrv* crv, KxdbMODEL* model, const char16_t* name = nullptr);
    ~KxdbTOPbsplCRV() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    KxdbTOPent* Copy(KxdbMODEL* target) override;
    // The box of the curve's control points.
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    void Transform(const KxviewMATRIX& m) override;
    void DeleteDisplayLists() override;
    KxdimGROUP* DimGroup() const override { return dimGroup; }
    void SetDimGroup(KxdimGROUP* g) override { dimGroup = g; }

    KxgeomBSPLcrv* Crv() const { return crv.get(); }
    // Takes a reference on the new curve before releasing the old one.
    void SetCrv(KxgeomBSPLcrv* c);
    int32_t DisplayList() const { return displayList; }
    void SetDisplayList(int32_t id) { displayList = id; }
    int32_t LineFont() const { return lineFont; }
    void SetLineFont(int32_t f) { lineFont = f; }
    int32_t LineStyle2() const { return lineStyle2; }
    void SetLineStyle2(int32_t s) { lineStyle2 = s; }

  private:
    int32_t displayList = 0;
    KxrPTR<KxgeomBSPLcrv> crv;
    int32_t lineFont = 1;
    int32_t lineStyle2 = 2;
    KxdimGROUP* dimGroup = nullptr;
};

class KxdbTOPbsplSRF : public KxdbTOPent
{
  public:
    KxdbTOPbsplSRF(KxgeomBSPLsrf* srf, KxdbMODEL* model, const char16_t* name = nullptr);
    ~KxdbTOPbsplSRF() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    KxdbTOPent* Copy(KxdbMODEL* target) override;
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    void Transform(const KxviewMATRIX& m) override;
    void DeleteDisplayLists() override;

    KxgeomBSPLsrf* Srf() const { return srf.get(); }
    void SetSrf(KxgeomBSPLsrf* s);
    // The first of the surface's two display lists.
    int32_t DisplayList() const { return displayList; }
    void SetDisplayList(int32_t id) { displayList = id; }

  private:
    int32_t displayList = 0;
    KxrPTR<KxgeomBSPLsrf> srf;
};

class KxdbTOPpt : public KxdbTOPent
{
  public:
    // Without a model the point is neither registered nor named.
    KxdbTOPpt(double x, double y, double z, KxdbMODEL* model, const char16_t* name = nullptr);
    ~KxdbTOPpt() override;
    bool ShapeP() const override { return true; }

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    KxdbTOPent* Copy(KxdbMODEL* target) override;
    // The point's own box, built on first request.
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    void Transform(const KxviewMATRIX& m) override;

    const double* Pt() const { return p; }

  private:
    double p[3];
    std::unique_ptr<KxgeomBOX> box;
};

class KxdbBSPLcrv : public KxdbENTITY
{
  public:
    // Named in the table ("nurbsCrv" by default); a null table leaves it unnamed.
    KxdbBSPLcrv(KxgeomBSPLcrv* crv, KxnameTABLE* table, const char16_t* name = nullptr);
    // A new holder with a copy of the other's curve, named by default.
    KxdbBSPLcrv(const KxdbBSPLcrv& other, KxnameTABLE* table);
    ~KxdbBSPLcrv() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    KxgeomBSPLcrv* Crv() const { return crv.get(); }
    void SetCrv(KxgeomBSPLcrv* c);

  private:
    KxrPTR<KxgeomBSPLcrv> crv;
};

class KxdbBSPLsrf : public KxdbENTITY
{
  public:
    KxdbBSPLsrf(KxgeomBSPLsrf* srf, KxnameTABLE* table, const char16_t* name = nullptr);
    ~KxdbBSPLsrf() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    KxgeomBSPLsrf* Srf() const { return srf.get(); }
    void SetSrf(KxgeomBSPLsrf* s);

  private:
    KxrPTR<KxgeomBSPLsrf> srf;
};

// Gives a copy the source's colour (its own, else the default colour).
void KxCopyEntColor(const KxdbENTITY& from, KxdbENTITY& to);

// Display lists belong to the display: they are freed through the installed
// drawer (KxdispDRAWER; none installed: lists are only forgotten).
void KxFreeDisplayLists(int32_t first, int32_t count);
