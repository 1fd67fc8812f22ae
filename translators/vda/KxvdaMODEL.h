// The reader's own entities of VDA-FS records (one class per keyword), the reader context with
// its name table and counters, and the conversion of the entities to the model. Used by
// KxvdaREAD.cpp (records) and KxvdaIMPORT.cpp (conversion) only.
#pragma once

#include "app/KxfileTYPES.h"
#include "app/KxioRESULT.h"
#include "foundation/KxrCOUNT.h"
#include "translators/vda/KxvdaREAD.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxvdaLN;
class KxvdaREADER;
struct KxpendingNAMES;

// Largest segment or patch order taken (a polynomial of degree 31).
inline constexpr int kVdaMaxOrder = 32;
// Largest number of patches of one SURF (the product of its interval counts, in 64 bits).
inline constexpr int64_t kVdaMaxPatches = 1000000;

// One polynomial segment: its order k and, coordinate after coordinate, the k coefficients of
// the powers 0 .. k-1 of the local parameter on [0, 1].
struct KxvdaSEG {
    int order = 0;
    std::vector<double> coef;
};

class KxvdaAent
{
  public:
    explicit KxvdaAent(int32_t code) : type(code) {}
    virtual ~KxvdaAent() = default;
    KxvdaAent(const KxvdaAent&) = delete;
    KxvdaAent& operator=(const KxvdaAent&) = delete;

    // An entity for the keyword, or null for a keyword not recognised.
    static std::unique_ptr<KxvdaAent> Create(const std::string& keyword);

    // Reads the data after '/'; false when the data is refused (or the input ends).
    virtual bool ReadRecord(KxvdaLN&) { return false; }
    // Binds the names the record refers to; false makes the entity invalid.
    virtual bool ResolveRefs(KxvdaREADER&) { return true; }
    // The model entity (made once), or null.
    virtual KxdbTOPent* ToDb(KxvdaREADER&, KxdbMODEL&, KxpendingNAMES&) { return nullptr; }

    int32_t type;
    int32_t sequence = 0;
    std::string name;
    bool valid = true;
    bool used = false; // a FACE uses it (directly or through a CONS)
    bool convertedP = false;
    KxdbTOPent* converted = nullptr; // owned by the model
};

class KxvdaPOINT : public KxvdaAent
{
  public:
    KxvdaPOINT() : KxvdaAent(KxvdaPOINTcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
    double xyz[3] = {0, 0, 0};
};

// PSET (stride 3) and MDI (stride 6: the point, then its vector).
class KxvdaPSET : public KxvdaAent
{
  public:
    explicit KxvdaPSET(int32_t code) : KxvdaAent(code), stride(code == KxvdaMDIcode ? 6 : 3) {}
    bool ReadRecord(KxvdaLN& ln) override;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
    // The point-group form: a group of points (also appended to the list).
    KxdbTOPent* ToPointGroup(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names,
                             std::vector<KxrPTR<KxdbTOPent>>& list);
    int PointCount() const { return static_cast<int>(points.size() / static_cast<size_t>(stride)); }
    int stride;
    std::vector<double> points;
};

// CURVE and CIRCLE: entities that give a model-space curve.
class KxvdaCURVES : public KxvdaAent
{
  public:
    using KxvdaAent::KxvdaAent;
    virtual KxrPTR<KxgeomBSPLcrv> ToBsplCrv(KxvdaREADER& rd) = 0;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
};

class KxvdaPOLYcurve : public KxvdaCURVES
{
  public:
    KxvdaPOLYcurve() : KxvdaCURVES(KxvdaCURVEcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(KxvdaREADER& rd) override;
    std::vector<double> params;
    std::vector<KxvdaSEG> segs;
};

class KxvdaCIRCLE : public KxvdaCURVES
{
  public:
    KxvdaCIRCLE() : KxvdaCURVES(KxvdaCIRCLEcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    KxrPTR<KxgeomBSPLcrv> ToBsplCrv(KxvdaREADER& rd) override;
    double centre[3] = {0, 0, 0};
    double radius = 0;
    double v1[3] = {0, 0, 0};
    double v2[3] = {0, 0, 0};
    double a1 = 0, a2 = 0; // radians
};

struct KxvdaPATCH {
    int orderS = 0, orderT = 0;
    std::vector<double> coef; // x, then y, then z: orderS x orderT each, the s power fastest
};

class KxvdaSURF : public KxvdaAent
{
  public:
    KxvdaSURF() : KxvdaAent(KxvdaSURFcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
    // A new B-spline surface of the patches, or null.
    KxrPTR<KxgeomBSPLsrf> BuildSurface() const;
    int ns = 0, nt = 0;
    std::vector<double> sParams, tParams;
    std::vector<KxvdaPATCH> patches;
};

class KxvdaCONS : public KxvdaAent
{
  public:
    KxvdaCONS() : KxvdaAent(KxvdaCONScode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    bool ResolveRefs(KxvdaREADER& rd) override;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
    std::string surfName, curveName;
    KxvdaSURF* surf = nullptr;    // in the name table
    KxvdaCURVES* curve = nullptr; // in the name table; null without a model-space curve
    double s1 = 0, s2 = 0;
    std::vector<double> params;
    std::vector<KxvdaSEG> segs; // two coordinates (u, v)
};

struct KxvdaLOOP {
    std::vector<std::string> consNames;
    std::vector<KxvdaCONS*> cons;
    std::vector<double> w; // w1, w2 of each cons
};

class KxvdaFACE : public KxvdaAent
{
  public:
    KxvdaFACE() : KxvdaAent(KxvdaFACEcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    bool ResolveRefs(KxvdaREADER& rd) override;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
    std::string surfName;
    KxvdaSURF* surf = nullptr;
    std::vector<KxvdaLOOP> loops;
};

class KxvdaGROUP : public KxvdaAent
{
  public:
    KxvdaGROUP() : KxvdaAent(KxvdaGROUPcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    bool ResolveRefs(KxvdaREADER& rd) override;
    KxdbTOPent* ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names) override;
    std::vector<std::string> memberNames;
    std::vector<KxvdaAent*> members;
};

class KxvdaSET : public KxvdaAent
{
  public:
    KxvdaSET() : KxvdaAent(KxvdaSETcode) {}
    // The layer named after the set with the converted members.
    void ToLayer(KxvdaREADER& rd, KxdbMODEL& model);
    std::vector<KxvdaAent*> members;
};

class KxvdaTOP : public KxvdaAent
{
  public:
    KxvdaTOP() : KxvdaAent(KxvdaTOPcode) {}
};

class KxvdaTMAT : public KxvdaAent
{
  public:
    KxvdaTMAT() : KxvdaAent(KxvdaTMATcode) {}
    bool ReadRecord(KxvdaLN& ln) override;
    double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

// The reader context of one read.
class KxvdaREADER
{
  public:
    // context: where the messages of the read go.
    KxvdaREADER(const KxioCONTEXT& context, const std::u16string& path, int64_t size);

    // Reads every record; false when the file is rejected.
    bool ReadRecords(std::istream& in);
    KxvdaAent* FindEntity(const std::string& name) const;
    // Entity-level messages, at most 20 of each kind.
    void EntityError(const std::u16string& message, const KxvdaAent& e);
    void EntityWarning(const std::u16string& message, const KxvdaAent& e);
    // A warning for geometry of the file's shapes that is left out: an item left out of the
    // check list, which makes the file cut short.
    void EntityLoss(const std::u16string& message, const KxvdaAent& e);
    void CountTopLevel(int32_t code);
    void CountConverted(int32_t code);
    void CountRead(int32_t code);

    // Entities in the table's slot order.
    template <class Fn> void ForEach(Fn fn) const
    {
        for (const SLOT& s : slots)
            if (s.entity)
                fn(*s.entity);
    }

    KxioCONTEXT context;
    std::u16string path;
    KxvdaCOUNTS counts[KxvdaTYPEcount];
    int entityErrors = 0;
    int entityWarnings = 0;
    bool failed = false;
    // Cut short when the file ends inside a record (or its header); a check item for every
    // record or entity passed over or mended with a message, named by the record's name.
    KxioRESULT io;

  private:
    struct SLOT {
        std::string name;
        bool named = false;
        std::unique_ptr<KxvdaAent> entity;
        uint32_t next = 0;
    };
    // 1 found (index), 2 a free slot of the chain, 3 the chain's last slot.
    int Find(const std::string& key, uint32_t& index) const;
    bool Register(const std::string& key, std::unique_ptr<KxvdaAent>& e);

    std::vector<SLOT> slots;
    uint32_t modulus = 512;
    int replacementCounter = 1;
};
