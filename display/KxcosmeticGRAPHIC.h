// Cosmetic graphics: temporary markers drawn over the model with the depth test off (points,
// crosses, line sets and arrows, box outlines, arcs). They live in the display state's cosmetic
// list; their sizes are fractions of the view size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/KxrCOUNT.h"

class Kxcolor;
class KxdbENTITY;
class KxdrawPATH;
class KxgeomBOX;
class KxviewMATRIX;

enum KxcosmeticKIND : int32_t {
    kCosmeticPoint = 0,
    kCosmeticCross = 1,
    kCosmeticLead = 2,
    kCosmeticBox = 3,
    kCosmeticArc = 4,
    kCosmeticEnt = 5,
};

class KxcosmeticGRAPHIC : public KxrCOUNT
{
  public:
    explicit KxcosmeticGRAPHIC(int32_t kind) : kind(kind) {}
    ~KxcosmeticGRAPHIC() override = default;
    int32_t Kind() const { return kind; }
    // Draws the marker; the caller has set the colour and the lighting.
    virtual void Draw(Kxcolor* color) = 0;

  private:
    int32_t kind;
};

class KxcosmeticPOINT : public KxcosmeticGRAPHIC
{
  public:
    explicit KxcosmeticPOINT(const double* p);
    void Draw(Kxcolor* color) override;
    double point[3];
};

class KxcosmeticPOINT2 : public KxcosmeticGRAPHIC
{
  public:
    explicit KxcosmeticPOINT2(const double* p);
    void Draw(Kxcolor* color) override;
    double point[3];
};

// n segments: 2n points, drawn from the last to the first.
class KxcosmeticLEAD : public KxcosmeticGRAPHIC
{
  public:
    explicit KxcosmeticLEAD(int32_t n);
    void Draw(Kxcolor* color) override;
    int32_t SegmentCount() const { return static_cast<int32_t>(points.size() / 6); }
    double* Point(int32_t i) { return &points[static_cast<size_t>(i) * 3]; }
    std::vector<double> points;
};

// The outline of a box: positions 0, 2, 4, 6 go around the low-z square, 1, 3, 5, 7 around the
// high-z square, each pair (2m, 2m + 1) is a vertical edge.
class KxcosmeticBBOX : public KxcosmeticGRAPHIC
{
  public:
    // frame: the local frame of the box (mapped to model coordinates), or null.
    KxcosmeticBBOX(const KxgeomBOX& box, const KxviewMATRIX* frame);
    void Draw(Kxcolor* color) override;
    double corners[8][3];
};

// An arc compiled into a display list of the current context.
class KxcosmeticARC : public KxcosmeticGRAPHIC
{
  public:
    KxcosmeticARC(const double* c, const double* u, const double* v, double r, double a0, double a1);
    ~KxcosmeticARC() override;
    void Draw(Kxcolor* color) override;
    int32_t PointCount() const { return pointCount; }
    uint32_t List() const { return list; }

  private:
    uint32_t list = 0;
    int32_t pointCount = 0;
};

// The highlight of an entity occurrence (the entity is not counted: the model keeps it); with
// visible-only the hidden parts stay hidden and faces show filled.
class KxcosmeticENT : public KxcosmeticGRAPHIC
{
  public:
    KxcosmeticENT(KxdbENTITY* entity, const KxdrawPATH* path, int32_t visibleOnly);
    ~KxcosmeticENT() override;
    void Draw(Kxcolor* color) override;
    KxdbENTITY* Entity() const { return entity; }
    const KxdrawPATH& Path() const { return *path; }
    int32_t VisibleOnly() const { return visibleOnly; }

  private:
    KxdbENTITY* entity;
    KxrPTR<KxdrawPATH> path;
    int32_t visibleOnly;
};

// Removes every entity highlight (entity null), or those of the entity along the path.
void KxRemoveCosmeticEnt(const KxdbENTITY* entity, const KxdrawPATH* path);

// Number of arc samples: max(5, sweep x (r / view size) x 360 / pi), rounded.
int32_t KxArcSampleCount(double r, double a0, double a1, double viewSize);

// Segments of an arrow from p to q (points 2 per segment into out, at least 8 segments of room):
// single head at p, or heads at both ends (outside when the arrow is too short for them).
// n is the view normal (the plane of the heads), fallback the direction when p and q coincide.
int32_t KxArrowGeometry(const double* p, const double* q, const double* n, std::vector<double>& out,
                        const double* fallback, bool single);

void KxAppendCosmetic(KxcosmeticGRAPHIC* graphic);
void KxAddCosmeticLine(const double* p, const double* q);
int32_t KxAddCosmeticArrow(const double* tip, const double* tail);
int32_t KxAddCosmeticArrowMark(const double* point, const double* d, bool single);
int32_t KxAddCosmeticArrowBetween(const double* p, const double* q, bool single);
// Draws the cosmetic list (the frame calls it with the depth test off).
void KxdrawCosmetics();
