#include "model/KxdimGENinfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "foundation/KxbinSTREAM.h"
#include "model/KxannotREC.h"
#include "model/KxqrnRECORD.h"

namespace
{

std::atomic<KxdimREGENfn> gDimRegenerator{nullptr};

void CopyPlacement(double to[3][3], const double from[3][3])
{
    for (int i = 0; i < 3; ++i)
        std::copy_n(from[i], 3, to[i]);
}

void Push(std::vector<double>& v, const double* p, int n = 3)
{
    v.insert(v.end(), p, p + n);
}

} // namespace

KxdimGENinfo::KxdimGENinfo(int32_t k) : kind(k) {}

const char* KxdimGENinfo::Layout(int32_t k)
{
    static const char* const layouts[kKindCount] = {"P",    "PP",     "PPD", "PPDD", "PPD",
                                                    "BPDP", "PDDBPP", "",    "PPD"};
    return k >= 0 && k < kKindCount ? layouts[k] : nullptr;
}

void KxdimGENinfo::Write(KxqrnWRITEctx& ctx) const
{
    KxbinWRITER& out = ctx.out;
    out.WriteI32(kind);
    for (const auto& v : placement)
        for (double x : v)
            out.WriteF64(x);
    size_t vi = 0, bi = 0;
    for (const char* c = Layout(kind); c && *c; ++c) {
        if (*c == 'B') {
            out.WriteU8(bi < bytes.size() ? bytes[bi] : 0);
            ++bi;
            continue;
        }
        for (int k = 0; k < 3; ++k, ++vi)
            out.WriteF64(vi < vectors.size() ? vectors[vi] : 0.0);
    }
}

bool KxdimGENinfo::ReadFields(KxqrnREADctx& ctx)
{
    vectors.clear();
    bytes.clear();
    for (const char* c = Layout(kind); c && *c; ++c) {
        if (*c == 'B') {
            uint8_t b = 0;
            if (!ctx.in.ReadU8(b))
                return false;
            bytes.push_back(b);
            continue;
        }
        double v[3];
        if (!ctx.in.ReadF64s(v, 3))
            return false;
        Push(vectors, v);
    }
    return true;
}

void KxdimGENinfo::Scale(double f)
{
    for (double& x : placement[0])
        x *= f;
    size_t vi = 0;
    for (const char* c = Layout(kind); c && *c; ++c) {
        if (*c == 'B')
            continue;
        for (int k = 0; k < 3 && vi < vectors.size(); ++k, ++vi)
            if (*c == 'P')
                vectors[vi] *= f;
    }
}

void KxdimGENinfo::Regenerate(KxdbDIMENSION& dim)
{
    KxdimREGENfn fn = gDimRegenerator.load(std::memory_order_acquire);
    if (!fn)
        throw std::logic_error("dimension regeneration is not available in this build");
    fn(*this, dim);
}

std::unique_ptr<KxdimGENinfo> KxdimGENinfo::Clone() const
{
    return std::unique_ptr<KxdimGENinfo>(new KxdimGENinfo(*this));
}

void KxSetDimRegenerator(KxdimREGENfn fn) noexcept
{
    gDimRegenerator.store(fn, std::memory_order_release);
}

bool KxDimRegeneratorP() noexcept
{
    return gDimRegenerator.load(std::memory_order_acquire) != nullptr;
}

// ---------------------------------------------------------------------------

KxptDIMgenINFO::KxptDIMgenINFO(const double* p1, const double pl[3][3]) : KxdimGENinfo(PointLoc)
{
    Push(vectors, p1);
    CopyPlacement(placement, pl);
}

KxlnDIMgenINFO::KxlnDIMgenINFO(int32_t k, const double* p1, const double* p2, const double pl[3][3])
    : KxdimGENinfo(k)
{
    Push(vectors, p1);
    Push(vectors, p2);
    CopyPlacement(placement, pl);
}

KxsrfPARALgenINFO::KxsrfPARALgenINFO(const double* p1, const double* p2, const double* d1,
                                     const double pl[3][3])
    : KxlnDIMgenINFO(SrfParallel, p1, p2, pl)
{
    Push(vectors, d1);
}

KxcrvTANGgenINFO::KxcrvTANGgenINFO(const double* p1, const double* p2, const double* d1,
                                   const double pl[3][3])
    : KxlnDIMgenINFO(CrvTangent, p1, p2, pl)
{
    Push(vectors, d1);
}

KxcrvsrfPARALgenINFO::KxcrvsrfPARALgenINFO(const double* p1, const double* d1, const double* p2,
                                           const double* d2, const double pl[3][3])
    : KxlnDIMgenINFO(CrvSrfParallel, p1, p2, pl)
{
    Push(vectors, d1);
    Push(vectors, d2);
}

KxradGENinfo::KxradGENinfo(uint8_t prefix, const double* p1, const double* d1, const double* p2,
                           const double pl[3][3])
    : KxdimGENinfo(Radius)
{
    bytes.push_back(prefix);
    Push(vectors, p1);
    Push(vectors, d1);
    Push(vectors, p2);
    CopyPlacement(placement, pl);
}

KxangGENinfo::KxangGENinfo(const double* p1, const double* d, uint8_t flag, const double* p23,
                           const double pl[3][3])
    : KxdimGENinfo(Angle)
{
    Push(vectors, p1);
    Push(vectors, d, 6);
    bytes.push_back(flag);
    Push(vectors, p23, 6);
    CopyPlacement(placement, pl);
}

KxchamferGENinfo::KxchamferGENinfo(const double* p1, const double* p2, const double* d1,
                                   const double pl[3][3])
    : KxdimGENinfo(Chamfer)
{
    Push(vectors, p1);
    Push(vectors, p2);
    Push(vectors, d1);
    CopyPlacement(placement, pl);
}

// ---------------------------------------------------------------------------
// Ordinates

KxordGENinfo::KxordGENinfo() : KxdimGENinfo(Ordinate), points(6), values(6) {}

KxordGENinfo::KxordGENinfo(const double* pts, int32_t count, int32_t per, uint8_t ax, const double pl[3][3])
    : KxdimGENinfo(Ordinate), axis(ax), points(std::max(1, 4 * count)), values(std::max(1, count))
{
    // The file holds four values a point: the command's points are stored in that shape (cut or
    // filled with zeros), so that what is written reads back point for point.
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < 4; ++k)
            points.Append(k < per ? pts[i * per + k] : 0.0);
    for (int32_t i = 0; i < count; ++i)
        values.Append(0.0);
    CopyPlacement(placement, pl);
}

void KxordGENinfo::Write(KxqrnWRITEctx& ctx) const
{
    KxdimGENinfo::Write(ctx);
    ctx.out.WriteU8(axis);
    KxWriteDoubleArray(ctx.out, points);
    KxWriteDoubleArray(ctx.out, values);
}

bool KxordGENinfo::ReadFields(KxqrnREADctx& ctx)
{
    KxbasicARRAY<double> pts, vals;
    if (!ctx.in.ReadU8(axis) || !KxReadDoubleArray(ctx.in, pts))
        return false;
    const int32_t n = pts.Count() / 4;
    if (pts.Count() % 4 != 0) {
        ctx.in.Fail();
        return false;
    }
    if (ctx.version >= 120) {
        if (!KxReadDoubleArray(ctx.in, vals))
            return false;
        // Every point has its value: arrays that disagree would be read past their ends later.
        if (vals.Count() != n) {
            ctx.in.Fail();
            return false;
        }
    } else {
        vals.SetGrowStep(std::max(1, n));
        for (int32_t i = 0; i < n; ++i)
            vals.Append(0.0);
    }
    points = std::move(pts);
    values = std::move(vals);
    return true;
}

void KxordGENinfo::Scale(double f)
{
    KxdimGENinfo::Scale(f);
    for (double& v : points)
        v *= f;
    for (double& v : values)
        v *= f;
}

std::unique_ptr<KxdimGENinfo> KxordGENinfo::Clone() const
{
    return std::make_unique<KxordGENinfo>(*this);
}

// ---------------------------------------------------------------------------

std::unique_ptr<KxdimGENinfo> KxReadDimGenInfo(KxqrnREADctx& ctx, bool& refused)
{
    refused = false;
    if (ctx.version < 90)
        return nullptr;
    int32_t kind = 0;
    if (!ctx.in.ReadI32(kind))
        return nullptr;
    std::unique_ptr<KxdimGENinfo> info;
    switch (kind) {
    case KxdimGENinfo::PointLoc:
        info = std::make_unique<KxptDIMgenINFO>();
        break;
    case KxdimGENinfo::TwoPoint:
    case KxdimGENinfo::SrfParallel:
    case KxdimGENinfo::CrvSrfParallel:
    case KxdimGENinfo::CrvTangent:
        info = std::make_unique<KxlnDIMgenINFO>(kind);
        break;
    case KxdimGENinfo::Radius:
        info = std::make_unique<KxradGENinfo>();
        break;
    case KxdimGENinfo::Angle:
        info = std::make_unique<KxangGENinfo>();
        break;
    case KxdimGENinfo::Ordinate:
        info = std::make_unique<KxordGENinfo>();
        break;
    case KxdimGENinfo::Chamfer:
        info = std::make_unique<KxchamferGENinfo>();
        break;
    default:
        refused = true;
        return nullptr;
    }
    double pl[9];
    if (!ctx.in.ReadF64s(pl, 9))
        return nullptr;
    for (int i = 0; i < 3; ++i)
        std::copy_n(pl + 3 * i, 3, info->placement[i]);
    if (!info->ReadFields(ctx))
        return nullptr;
    return info;
}
