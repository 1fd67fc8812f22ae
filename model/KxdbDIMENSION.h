// Dimensions (type code 6): annotations that show a measured value. Six kinds mirror the IGES
// dimension entities: angular (202), diameter (206), linear (216), ordinate (218), point (220) and
// radius (222). Each holds its value texts and its leader, arc leader and witness records in the
// dimension's local plane, and may carry the generation record that rebuilds it.
//
// The value text is rebuilt from the "lndim" attribute (the measured length, distance, radius or
// angle) or from "ptdim" (three coordinates, only in older files) with the program-wide number of
// decimals (KxDimDecimals, clamped to 0-15).
#pragma once

#include <memory>
#include <string>

#include "model/KxdbDRAWINGbase.h"
#include "model/KxdbLCS.h"
#include "model/KxdimGENinfo.h"

class KxdimGROUP;

class KxdbDIMENSION : public KxdbDRAWINGbase
{
  public:
    enum Kind : int32_t { Angular = 0, Diameter = 1, Linear = 2, Ordinate = 3, Point = 4, Radius = 5 };

    ~KxdbDIMENSION() override;
    int32_t Subtype() const override { return subtype; }

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    KxdimGROUP* DimGroup() const override { return group; }
    void SetDimGroup(KxdimGROUP* g) override { group = g; }

    // f > 0 scales the stored values first; f <= 0 only rebuilds. With a generation record the
    // record is scaled and regenerates the dimension; while no rebuild is installed
    // (KxSetDimRegenerator) a rebuild makes the value text only and a scale throws
    // std::logic_error, leaving the dimension as it was.
    void UpdateText(double f, int32_t decimals);
    // The program-wide number of decimals (KxDimDecimals).
    int32_t Decimals() const;

    KxdimGENinfo* GenInfo() const { return gen.get(); }
    void SetGenInfo(std::unique_ptr<KxdimGENinfo> g) { gen = std::move(g); }
    KxdbTOPent* MeasuredEnt() const { return measured.get(); }
    void SetMeasuredEnt(KxdbTOPent* e) { measured.reset(e); }
    void AddText(const KxtextBLOCK& t) { texts.Append(t); }
    // The coordinate system the dimension was laid out in (null: the model's own). It is not
    // part of the native record.
    KxdbLCS* Lcs() const { return lcs.get(); }
    void SetLcs(KxdbLCS* l) { lcs.reset(l); }

    KxbasicARRAY<KxtextBLOCK> texts;

  protected:
    KxdbDIMENSION(int32_t subtype, KxdbMODEL* model, KxdbTOPent* measured, const char16_t* name);
    // Every text scaled; true when the subclass still has to scale its records (no generation
    // record rebuilt them). rebuildText: the value text is rebuilt (all kinds but the diameter).
    bool ScaleTexts(double f, bool rebuildText);

  private:
    int32_t subtype;
    std::unique_ptr<KxdimGENinfo> gen;
    KxdimGROUP* group = nullptr; // not counted
    // Counted: the dimension never reaches an entity that was freed after it was measured.
    KxrPTR<KxdbTOPent> measured;
    KxrPTR<KxdbLCS> lcs;
};

class KxdbANGULARdimension : public KxdbDIMENSION
{
  public:
    explicit KxdbANGULARdimension(KxdbMODEL* model = nullptr, KxdbTOPent* measured = nullptr,
                                  const char16_t* name = nullptr)
        : KxdbDIMENSION(Angular, model, measured, name)
    {
    }
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    void AddPolylines(KxpolyLIST& list) override;
    KxgeomBOX GetLocalBox() override;
    void ScaleLocal(double f) override;

    uint8_t secondArc = 0;
    KxdimREC arcs[2];
    double vertex[3] = {0.0, 0.0, 0.0};
    double radius = 0.0;
    int32_t witnessCount = 0;
    KxwitnessREC witness[2];
};

class KxdbDIAMETERdimension : public KxdbDIMENSION
{
  public:
    explicit KxdbDIAMETERdimension(KxdbMODEL* model = nullptr, KxdbTOPent* measured = nullptr,
                                   const char16_t* name = nullptr)
        : KxdbDIMENSION(Diameter, model, measured, name)
    {
    }
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    void AddPolylines(KxpolyLIST& list) override;
    KxgeomBOX GetLocalBox() override;
    void ScaleLocal(double f) override;

    uint8_t secondLeader = 0;
    KxleaderREC leaders[2];
    double centre[3] = {0.0, 0.0, 0.0};
};

class KxdbLINEARdimension : public KxdbDIMENSION
{
  public:
    explicit KxdbLINEARdimension(KxdbMODEL* model = nullptr, KxdbTOPent* measured = nullptr,
                                 const char16_t* name = nullptr)
        : KxdbDIMENSION(Linear, model, measured, name)
    {
    }
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    void AddPolylines(KxpolyLIST& list) override;
    KxgeomBOX GetLocalBox() override;
    void ScaleLocal(double f) override;

    uint8_t secondLeader = 0;
    KxleaderREC leaders[2];
    int32_t witnessCount = 0;
    KxwitnessREC witness[2];
};

class KxdbORDINATEdimension : public KxdbDIMENSION
{
  public:
    explicit KxdbORDINATEdimension(KxdbMODEL* model = nullptr, KxdbTOPent* measured = nullptr,
                                   const char16_t* name = nullptr)
        : KxdbDIMENSION(Ordinate, model, measured, name), further(10)
    {
    }
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    void AddPolylines(KxpolyLIST& list) override;
    KxgeomBOX GetLocalBox() override;
    void ScaleLocal(double f) override;
    // part 1 (witness line) or 2 (leader): parts becomes part when 0, stays when equal, else 3.
    void AddPart(int32_t part);
    bool WitnessPartP() const { return parts == 1 || parts == 3; }
    bool LeaderPartP() const { return parts == 2 || parts == 3; }

    int32_t parts = 0;
    KxwitnessREC witness;
    KxleaderREC leader;
    KxbasicARRAY<KxwitnessREC> further;
};

class KxdbPOINTdimension : public KxdbDIMENSION
{
  public:
    explicit KxdbPOINTdimension(KxdbMODEL* model = nullptr, KxdbTOPent* measured = nullptr,
                                const char16_t* name = nullptr)
        : KxdbDIMENSION(Point, model, measured, name), curves(2)
    {
    }
    ~KxdbPOINTdimension() override;
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    void AddPolylines(KxpolyLIST& list) override;
    KxgeomBOX GetLocalBox() override;
    void ScaleLocal(double f) override;

    KxleaderREC leader;
    KxcrvARRAY curves;
};

class KxdbRADIUSdimension : public KxdbDIMENSION
{
  public:
    explicit KxdbRADIUSdimension(KxdbMODEL* model = nullptr, KxdbTOPent* measured = nullptr,
                                 const char16_t* name = nullptr)
        : KxdbDIMENSION(Radius, model, measured, name)
    {
    }
    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    void AddPolylines(KxpolyLIST& list) override;
    KxgeomBOX GetLocalBox() override;
    void ScaleLocal(double f) override;

    KxleaderREC leaders[2];
    double centre[3] = {0.0, 0.0, 0.0};
    uint8_t secondLeader = 0;
};

// An empty dimension of a subtype (0-5) for the file reader; null for another subtype.
KxrPTR<KxdbDIMENSION> KxNewDimension(int32_t subtype);

// The value text of a measured value with d decimals (clamped to 0-15): "R 12.500" when prefix
// is "R", "Rc 12.500" for "Rc", else "12.500".
std::string KxDimValueText(std::string_view prefix, double value, int32_t decimals);
// "(1.0,2.5,-3.0)": three coordinates with d decimals (clamped to 0-15), no spaces.
std::string KxDimPointText(const double* p, int32_t decimals);

// The number of decimals of dimension value texts, clamped to 0-15. It is a program-wide setting
// that the translator option record holds (its DimDecimals, restored from the native file
// header and set by the option pages); the application installs the reader of that record at
// start-up. Without one (tests of the lower layers) 2.
int32_t KxDimDecimals() noexcept;
// Installs the reader (null: none).
using KxdimDECIMALSfn = int32_t (*)();
void KxSetDimDecimalsSource(KxdimDECIMALSfn source) noexcept; // upward slot
