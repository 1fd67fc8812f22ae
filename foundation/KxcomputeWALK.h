// Point-array visitors: one walk over the points of a control polygon,
// polyline or point array, handing each point (or segment vector, or pair of
// points, or pair of segment vectors) to the object's visit.
//
// The walkers divide homogeneous points by their weight (the last stored value)
// before handing them out. A visit that has its answer early throws a small
// stop record; the walk does not catch it, the code that started it does.
// Handed-out points hold at most kMaxCoords values.
#pragma once

#include <cstdint>
#include <memory>

class KxviewMATRIX;
class KxgeomBOX;

// Stop records (thrown by value, caught by type).
struct KxcomputeLENGTHthrow {
};
struct KxcomputeCOMPAREcordTRHOW {
};
struct KxcomputePLANARITYthow {
};

// The record every walker reads.
struct KxcomputeREC {
    static constexpr int kMaxCoords = 4;

    const double* cursor = nullptr; // current point; the walk advances it by the stride
    int32_t dimension = 0;          // doubles stored per point (weight included when not plain)
    bool plain = true;              // false: the last value of each point is its weight
    int32_t lastIndex = -1;         // point count - 1
    int64_t stride = 0;             // bytes from one point to the next
    int32_t coordinates = 0;        // values per handed-out point

    // Sets the record from an array of count points strideBytes apart.
    void SetPoints(const double* points, int dim, bool isPlain, int count, int64_t strideBytes) noexcept;
    // Loads the point at the cursor into buf (kMaxCoords values, unused ones 0).
    void Load(double* buf) const noexcept;
    void Advance() noexcept;
    // Whether the record can be walked (a handed-out point fits the buffers).
    bool WalkableP() const noexcept { return coordinates >= 1 && coordinates <= kMaxCoords; }
};

// Hands out every point: Visit(P(i), i) for i = 0 ... last index.
class KxcomputePTARY : public KxcomputeREC
{
  public:
    virtual ~KxcomputePTARY() = default;
    void Compute();
    // pt is a work copy the visit may change.
    virtual void Visit(double* pt, int i) = 0;
};

// Hands out every segment vector: Visit(P(i+1) - P(i), i) for i = 0 ... last index - 1.
class KxcomputeUNARY : public KxcomputeREC
{
  public:
    virtual ~KxcomputeUNARY() = default;
    void Compute();
    virtual void Visit(const double* v, int i) = 0;
};

// Hands out every pair of consecutive points, then the closing pair:
// Visit(P(i), P(i+1), i) for i = 0 ... last index - 1, then Visit(P(last), P(0), last index).
class KxcomputeBINARY : public KxcomputeREC
{
  public:
    virtual ~KxcomputeBINARY() = default;
    void Compute();
    virtual void Visit(const double* a, const double* b, int i) = 0;

  protected:
    double first[kMaxCoords] = {0, 0, 0, 0}; // P(0), kept for the closing pair
};

// At every inner point, its incoming and outgoing segment vectors (three values each):
// Visit(P(i+1) - P(i), P(i+2) - P(i+1), i) for i = 0 ... last index - 2.
class KxcomputeBINARY2 : public KxcomputeREC
{
  public:
    virtual ~KxcomputeBINARY2() = default;
    void Compute();
    virtual void Visit(const double* in, const double* out, int i) = 0;
};

// Adds every point (transformed by the matrix when one is set) to a box. The
// box is not touched at construction: the caller sets it empty first.
class KxcomputePTSbbox : public KxcomputePTARY
{
  public:
    KxcomputePTSbbox(const double* points, int dimension, bool plain, int count, int strideDoubles,
                     KxgeomBOX* box) noexcept;
    KxcomputePTSbbox(const double* points, int dimension, int64_t strideBytes, int count, bool plain,
                     KxgeomBOX* box) noexcept;
    KxcomputePTSbbox(const double* points, int dimension, bool plain, int count, int strideDoubles,
                     const KxviewMATRIX* matrix, KxgeomBOX* box) noexcept;
    void Visit(double* pt, int i) override;

    const KxviewMATRIX* matrix = nullptr;
    KxgeomBOX* box = nullptr;
};

// Sum of the segment lengths (the polygon is not closed).
class KxcomputeLENGTH : public KxcomputeUNARY
{
  public:
    void Visit(const double* v, int i) override;
    double sum = 0.0;
};

// As KxcomputeLENGTH; throws KxcomputeLENGTHthrow once the sum exceeds the limit.
class KxcomputeLENGTHwithTHROW : public KxcomputeLENGTH
{
  public:
    explicit KxcomputeLENGTHwithTHROW(double lim) noexcept : limit(lim) {}
    void Visit(const double* v, int i) override;
    double limit;
};

// One metric value per segment, written in order into an owned array.
class KxcomputeDIST : public KxcomputeUNARY
{
  public:
    using Metric = double (*)(const double* v, int n);
    // Sets up the walk over count points and allocates one value per segment.
    KxcomputeDIST(const double* points, int dimension, bool plain, int count, int64_t strideBytes,
                  Metric metric);
    void Visit(const double* v, int i) override;

    std::unique_ptr<double[]> values; // one per segment
    int32_t segments = 0;
    Metric metric = nullptr;
    int32_t written = 0; // write cursor
};
