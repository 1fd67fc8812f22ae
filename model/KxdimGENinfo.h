// The generation records of dimensions: how a measuring command made a dimension (the picked
// points and directions and the screen placement of its text), so that the dimension can be
// rebuilt when its value or the decimal places change and scaled with the model.
//
// Kinds: 0 point location, 1 point to point, 2 surface parallel, 3 curve-surface parallel,
// 4 curve tangent, 5 radius, 6 angle, 7 ordinates of several points, 8 fillet or chamfer.
// Positions (P) are scaled, directions (D), bytes and the two placement directions are not.
//
// Rebuilding belongs to the measuring layer above: it installs its rebuild with
// KxSetDimRegenerator. Without one Regenerate throws std::logic_error (no dimension is ever
// changed half-way).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/KxbasicARRAY.h"

class KxdbDIMENSION;
struct KxqrnREADctx;
struct KxqrnWRITEctx;

class KxdimGENinfo
{
  public:
    enum Kind : int32_t {
        PointLoc = 0,
        TwoPoint = 1,
        SrfParallel = 2,
        CrvSrfParallel = 3,
        CrvTangent = 4,
        Radius = 5,
        Angle = 6,
        Ordinate = 7,
        Chamfer = 8,
    };
    static constexpr int32_t kKindCount = 9;

    virtual ~KxdimGENinfo() = default;
    int32_t KindCode() const { return kind; }
    // The native form (kind, placement vectors, the kind's fields).
    virtual void Write(KxqrnWRITEctx& ctx) const;
    virtual void Scale(double f);
    // Rebuilds the dimension's records, texts and value attributes (the installed rebuild).
    virtual void Regenerate(KxdbDIMENSION& dim);
    virtual std::unique_ptr<KxdimGENinfo> Clone() const;

    // The kind's fields after the placement: 'P' a position, 'D' a direction (three doubles each),
    // 'B' one byte; "" for kind 7, whose arrays follow. Null for a kind outside 0-8.
    static const char* Layout(int32_t kind);

    // A point of the view ray through the picked screen position, the ray's unit direction and
    // the screen's unit up direction.
    double placement[3][3] = {};
    // The kind's vectors and bytes in the order of Layout.
    std::vector<double> vectors;
    std::vector<uint8_t> bytes;

  protected:
    explicit KxdimGENinfo(int32_t k);
    // Reads the kind's fields; false (reader failed) on a damaged record.
    virtual bool ReadFields(KxqrnREADctx& ctx);
    friend std::unique_ptr<KxdimGENinfo> KxReadDimGenInfo(KxqrnREADctx& ctx, bool& refused);

  private:
    int32_t kind;
};

// Vectors are given as three doubles each; the placement as three vectors.
class KxptDIMgenINFO : public KxdimGENinfo
{
  public:
    KxptDIMgenINFO(const double* p1, const double placement[3][3]);
    KxptDIMgenINFO() : KxdimGENinfo(PointLoc) {}
};

// Kinds 1-4: P1, P2, then D1 (kinds 2, 3, 4) and D2 (kind 3).
class KxlnDIMgenINFO : public KxdimGENinfo
{
  public:
    KxlnDIMgenINFO(int32_t kind, const double* p1, const double* p2, const double placement[3][3]);
    explicit KxlnDIMgenINFO(int32_t kind) : KxdimGENinfo(kind) {}
};

class Kx2ptGENinfo : public KxlnDIMgenINFO
{
  public:
    Kx2ptGENinfo(const double* p1, const double* p2, const double placement[3][3])
        : KxlnDIMgenINFO(TwoPoint, p1, p2, placement)
    {
    }
};

class KxsrfPARALgenINFO : public KxlnDIMgenINFO
{
  public:
    KxsrfPARALgenINFO(const double* p1, const double* p2, const double* d1, const double placement[3][3]);
};

class KxcrvTANGgenINFO : public KxlnDIMgenINFO
{
  public:
    KxcrvTANGgenINFO(const double* p1, const double* p2, const double* d1, const double placement[3][3]);
};

// Given P1, D1, P2, D2; stored in the order P1, P2, D1, D2.
class KxcrvsrfPARALgenINFO : public KxlnDIMgenINFO
{
  public:
    KxcrvsrfPARALgenINFO(const double* p1, const double* d1, const double* p2, const double* d2,
                         const double placement[3][3]);
};

// prefix 1: "R" (an arc or circle), 0: "Rc" (a radius of curvature).
class KxradGENinfo : public KxdimGENinfo
{
  public:
    KxradGENinfo(uint8_t prefix, const double* p1, const double* d1, const double* p2,
                 const double placement[3][3]);
    KxradGENinfo() : KxdimGENinfo(Radius) {}
};

// d: D1 and D2, six doubles; p23: P2 and P3, six doubles.
class KxangGENinfo : public KxdimGENinfo
{
  public:
    KxangGENinfo(const double* p1, const double* d, uint8_t flag, const double* p23,
                 const double placement[3][3]);
    KxangGENinfo() : KxdimGENinfo(Angle) {}
};

class KxchamferGENinfo : public KxdimGENinfo
{
  public:
    KxchamferGENinfo(const double* p1, const double* p2, const double* d1, const double placement[3][3]);
    KxchamferGENinfo() : KxdimGENinfo(Chamfer) {}
};

// The ordinates of several points: 4 values a point, one value a point.
class KxordGENinfo : public KxdimGENinfo
{
  public:
    // The command's points (perPoint values each), kept as four values a point; one value 0 a
    // point.
    KxordGENinfo(const double* pts, int32_t count, int32_t perPoint, uint8_t axis,
                 const double placement[3][3]);
    KxordGENinfo();
    void Write(KxqrnWRITEctx& ctx) const override;
    void Scale(double f) override;
    std::unique_ptr<KxdimGENinfo> Clone() const override;

    uint8_t axis = 0;
    KxbasicARRAY<double> points; // four values a point
    KxbasicARRAY<double> values;

  protected:
    bool ReadFields(KxqrnREADctx& ctx) override;
};

// Reads a record written after a dimension's presence byte: null (nothing read) for files before
// version 90. A kind outside 0-8 sets refused: the record's length is unknown, so nothing after
// it can be read (the file is refused). A damaged record fails the reader.
std::unique_ptr<KxdimGENinfo> KxReadDimGenInfo(KxqrnREADctx& ctx, bool& refused);

// The measuring layer's rebuild of a dimension from its record.
using KxdimREGENfn = void (*)(KxdimGENinfo& info, KxdbDIMENSION& dim);
void KxSetDimRegenerator(KxdimREGENfn fn) noexcept; // upward slot
// Whether a rebuild is installed.
bool KxDimRegeneratorP() noexcept;
