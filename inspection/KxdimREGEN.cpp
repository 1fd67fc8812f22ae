/*
 * Lays an existing dimension out again by building a temporary one from the stored inputs and
 * copying its layout fields across. Because the object itself stays, whatever is not copied, such
 * as its attributes and measured entity, is kept. KxRegenerateDim chooses the builder by the
 * record's kind, and the model reaches it only after KxInstallDimRegeneration has registered it.
 * The two Make functions use the same builders, but with the current model, to create new
 * dimensions.
 */
#include "inspection/KxdimREGEN.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Kxattri.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"

namespace
{

constexpr const char* kValueAttr = "lndim";

// False when the attribute is absent or is not a double; value is then left as it was.
bool ShownValue(const KxdbDIMENSION& dim, double& value)
{
    int32_t kind = -1;
    const KxattriVALUE v = KxAttriFindKind(const_cast<KxdbDIMENSION&>(dim).Attributes(), kValueAttr, kind);
    if (v.AbsentP() || kind != KxattriDouble)
        return false;
    value = v.d;
    return true;
}

// The part shared by all kinds; the leaders, arcs and witness lines differ by class and are copied
// by the callers.
void CopyCommon(KxdbDIMENSION& to, const KxdbDIMENSION& from)
{
    to.placement = from.placement;
    to.texts = from.texts;
}

// Leaves dim alone when the build gave null or dim is of another class. The callers pass get() of
// a temporary that lives only until the call ends, so t must not be kept.
void CopyLinear(KxdbDIMENSION& dim, const KxdbLINEARdimension* t)
{
    auto* d = dynamic_cast<KxdbLINEARdimension*>(&dim);
    if (!d || !t)
        return;
    CopyCommon(*d, *t);
    d->secondLeader = t->secondLeader;
    // Both slots are copied even when only one is in use, so nothing of the old layout remains in
    // the second.
    d->leaders[0] = t->leaders[0];
    d->leaders[1] = t->leaders[1];
    d->witnessCount = t->witnessCount;
    d->witness[0] = t->witness[0];
    d->witness[1] = t->witness[1];
}

} // namespace

KxscreenRAY KxGenInfoRay(const KxdimGENinfo& info)
{
    // Row 0 of the placement is the point, row 1 the direction and row 2 the up vector; code that
    // fills a record must keep this order.
    KxscreenRAY ray;
    std::copy_n(info.placement[0], 3, ray.point);
    std::copy_n(info.placement[1], 3, ray.dir);
    std::copy_n(info.placement[2], 3, ray.up);
    return ray;
}

KxdbPOINTdimension* KxMakePointDim(const double* P, const KxscreenRAY& ray, KxdbTOPent* measured,
                                   double textSize)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    KxrPTR<KxdbPOINTdimension> dim = KxBuildPointDim(model, P, ray, KxActiveLcs(), textSize);
    dim->SetMeasuredEnt(measured);
    return dim.get();
}

KxdbRADIUSdimension* KxMakeRadiusDim(double radius, bool arc, const double* C, const double* axis,
                                     const double* P, const KxscreenRAY& ray, KxdbTOPent* measured,
                                     double textSize)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    KxrPTR<KxdbRADIUSdimension> dim =
        KxBuildRadiusDim(model, radius, arc, C, axis, P, true, ray, KxActiveLcs(), textSize, true);
    // The builder can return null here, so the test has to come before the measured entity is set.
    if (!dim)
        return nullptr;
    dim->SetMeasuredEnt(measured);
    return dim.get();
}

void KxRegenerateDim(KxdimGENinfo& info, KxdbDIMENSION& dim)
{
    // The size comes from the dimension's own first text, so a new layout keeps it. A size of 3.5
    // is passed on as 3.5; no text, or a size of 0, gives -1.
    double size = dim.texts.Count() > 0 ? dim.texts[0].size : -1.0;
    if (size <= 0)
        size = -1.0;
    KxdbLCS* lcs = dim.Lcs();
    const KxscreenRAY ray = KxGenInfoRay(info);
    const std::vector<double>& v = info.vectors;
    // Counts doubles, not vectors: two points need 6 and four vectors 12. A record that is too
    // short leaves the dimension unchanged.
    const auto has = [&](size_t n) { return v.size() >= n; };
    const double* p = v.data();
    double value = 0.0;
    const int32_t kind = info.KindCode();
    // These kinds cannot do without the stored number, since their builders take it as an
    // argument. The range test relies on the order of the enum: a kind inserted between its ends
    // would need the attribute too.
    if (kind >= KxdimGENinfo::SrfParallel && kind <= KxdimGENinfo::Radius && !ShownValue(dim, value))
        return;

    switch (kind) {
    case KxdimGENinfo::PointLoc: {
        auto* d = dynamic_cast<KxdbPOINTdimension*>(&dim);
        if (!d || !has(3))
            return;
        // The model is null, so the temporary only serves as a source for the copy.
        KxrPTR<KxdbPOINTdimension> t = KxBuildPointDim(nullptr, p, ray, lcs, size);
        CopyCommon(*d, *t);
        d->leader = t->leader;
        return;
    }
    case KxdimGENinfo::TwoPoint:
        if (has(6))
            CopyLinear(dim, KxBuild2ptDim(nullptr, p, p + 3, ray, lcs, size).get());
        return;
    case KxdimGENinfo::SrfParallel:
        if (has(9))
            CopyLinear(dim, KxBuildDirDistDim(nullptr, value, p, p + 3, p + 6, ray, lcs, size).get());
        return;
    // The record is read as A, B, V, W at offsets 0, 3, 6 and 9, while the builder wants A, V, B,
    // W; hence p + 6 before p + 3.
    case KxdimGENinfo::CrvSrfParallel:
        if (has(12))
            CopyLinear(dim,
                       KxBuildCrvSrfDistDim(nullptr, value, p, p + 6, p + 3, p + 9, ray, lcs, size).get());
        return;
    case KxdimGENinfo::CrvTangent:
        if (has(9))
            CopyLinear(dim, KxBuildCrvTangDistDim(nullptr, value, p, p + 6, p + 3, ray, lcs, size).get());
        return;
    // Centre, axis and point lie at offsets 0, 3 and 6, and the first byte tells an arc from a
    // radius of curvature.
    case KxdimGENinfo::Radius: {
        auto* d = dynamic_cast<KxdbRADIUSdimension*>(&dim);
        if (!d || !has(9) || info.bytes.empty())
            return;
        KxrPTR<KxdbRADIUSdimension> t = KxBuildRadiusDim(nullptr, value, info.bytes[0] != 0, p, p + 3, p + 6,
                                                         true, ray, lcs, size, false);
        if (!t)
            return;
        CopyCommon(*d, *t);
        d->leaders[0] = t->leaders[0];
        std::copy_n(t->centre, 3, d->centre);
        d->secondLeader = t->secondLeader;
        d->leaders[1] = t->leaders[1];
        return;
    }
    // Needs five vectors, 15 doubles, and the flag in the first byte.
    case KxdimGENinfo::Angle: {
        auto* d = dynamic_cast<KxdbANGULARdimension*>(&dim);
        if (!d || !has(15) || info.bytes.empty())
            return;
        KxrPTR<KxdbANGULARdimension> t = KxBuildAngleDim(nullptr, p, p + 3, p + 6, info.bytes[0] != 0, p + 9,
                                                         p + 12, ray, lcs, size, false);
        CopyCommon(*d, *t);
        d->secondArc = t->secondArc;
        d->arcs[0] = t->arcs[0];
        d->arcs[1] = t->arcs[1];
        std::copy_n(t->vertex, 3, d->vertex);
        d->radius = t->radius;
        d->witnessCount = t->witnessCount;
        d->witness[0] = t->witness[0];
        d->witness[1] = t->witness[1];
        return;
    }
    case KxdimGENinfo::Ordinate: {
        auto* d = dynamic_cast<KxdbORDINATEdimension*>(&dim);
        auto* o = dynamic_cast<KxordGENinfo*>(&info);
        if (!d || !o)
            return;
        // This kind does not use the vectors checked by has; its inputs are the points, axis and
        // label offsets of the derived record, copied into the double vectors that the builder
        // takes.
        const std::vector<double> tuples(o->points.begin(), o->points.end());
        const std::vector<double> offsets(o->values.begin(), o->values.end());
        KxrPTR<KxdbORDINATEdimension> t =
            KxBuildOrdinateDim(nullptr, tuples, o->axis, ray, lcs, size, offsets);
        if (!t)
            return;
        CopyCommon(*d, *t);
        d->parts = t->parts;
        d->witness = t->witness;
        d->leader = t->leader;
        d->further = t->further;
        return;
    }
    case KxdimGENinfo::Chamfer:
        if (has(9))
            CopyLinear(dim, KxBuildChamferLegDim(nullptr, p, p + 3, p + 6, ray, lcs, size).get());
        return;
    default:
        return;
    }
}

void KxInstallDimRegeneration()
{
    KxSetDimRegenerator(&KxRegenerateDim);
}
