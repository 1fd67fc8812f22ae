/*
 * Computes area, volume, centroid and second-moment integrals of lists of bodies and polygon
 * meshes, and turns the raw sums into physical quantities. KxMassIntegrate first has
 * KxMassRefPoint settle a common reference point and size, then integrates each item relative to
 * that point and adds the values into one KxmassSUMS. The volume, centroid, moment and inside-out
 * queries only read that record, so they must follow the integration and depend on the kind it was
 * made with. The single-face functions stand apart and mesh the face's own body for each call.
 */
#include "measure/KxmassPROPS.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxmassINTEG.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace
{

void Add(double* into, const double* values, int count)
{
    for (int k = 0; k < count; ++k)
        into[k] += values[k];
}

} // namespace

// The reference point is subtracted after xf has acted, so ref must be given in the mapped frame,
// not the entity's own. With neither argument the result is empty and callers pass null, which
// spares mapping the points.
std::optional<KxviewMATRIX> KxShiftedXform(const KxviewMATRIX* xf, const double* ref)
{
    if (!xf && !ref)
        return std::nullopt;
    KxviewMATRIX m = xf ? *xf : KxviewMATRIX();
    if (ref)
        for (int r = 0; r < 3; ++r)
            m.At(r, 3) -= ref[r];
    return m;
}

// This is the centre of the bounding box, not the centroid. A body with an empty box yields the
// origin as mapped by xf.
void KxBodyCentre(KxdbBODY& body, const KxviewMATRIX* xf, double centre[3])
{
    std::fill(centre, centre + 3, 0.0);
    const KxgeomBOX box = body.GetBox(false, nullptr);
    if (!box.EmptyP())
        box.Centre(centre);
    if (xf)
        xf->XformPt(centre);
}

void KxBodyIntegrate(KxdbBODY& body, const KxviewMATRIX* xf, int kind, double* result, const double* ref,
                     double size, const Kxtolerances& tol, KxprogSINK* meter, bool parallel)
{
    // Kind 2, the area centroid, is refused here; it is reached through single faces in FaceSums.
    if (kind != 0 && kind != 1 && kind != 4 && kind != 7)
        throw std::invalid_argument("no body integral of this kind");
    const int count = KxIntegValueCount(kind);
    std::fill(result, result + count, 0.0);
    if (body.Shells().EmptyP())
        return;
    // A zero, negative or NaN size falls back to facet mode; the negated comparison is what
    // catches NaN.
    const double bound = size == DBL_MAX || !(size > 0.0) ? DBL_MAX : size;
    const std::optional<KxviewMATRIX> m = KxShiftedXform(xf, ref);
    // One mesh serves all shells of the body, so meshing is paid for once and every shell is
    // measured on the same tessellation.
    const KxintegMESH mesh(body, tol, parallel);
    KxthreadPOOL pool(parallel);
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(body.Shells());
    while (const KxdbSHELL* s = it.NextItem()) {
        double local[KxtwodEVALobj::kMaxValues] = {};
        KxShellIntegrate(*s, m ? &*m : nullptr, kind, bound, local, pool, mesh, tol, meter);
        Add(result, local, count);
    }
}

void KxMeshIntegrate(const KxdbPOLYGON& mesh, const KxviewMATRIX* xf, int kind, double* result,
                     const double* ref, KxprogSINK* meter)
{
    if (kind != 0 && kind != 1 && kind != 4 && kind != 7)
        throw std::invalid_argument("no mesh integral of this kind");
    const int count = KxIntegValueCount(kind);
    std::fill(result, result + count, 0.0);
    const std::optional<KxviewMATRIX> m = KxShiftedXform(xf, ref);
    double local[KxtwodEVALobj::kMaxValues] = {};
    // The integrand accumulates into local through the pointer it is given here, so local must be
    // zeroed first and outlive it.
    const std::unique_ptr<KxmassEVAL> flat = KxMakeMassIntegrand(kind, nullptr, DBL_MAX, false, local);
    const auto triangle = [&](const double* p0, const double* p1, const double* p2) {
        // The triangle p1, p1 + a, p1 + b with a = p2 - p1, b = p0 - p1 winds as p0, p1, p2.
        const double a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const double b[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
        flat->AddTriangle(a, b, p1);
    };
    KxfacetITER facets(mesh);
    while (const KxfacetREC* f = facets.Next()) {
        const int corners = f->TriangleP() ? 3 : 4;
        double c[4][3];
        for (int k = 0; k < corners; ++k) {
            // The corner is copied because XformPt maps in place and the mesh's own points must
            // stay unchanged.
            std::copy_n(f->corner[k], 3, c[k]);
            if (m)
                m->XformPt(c[k]);
        }
        if (meter)
            meter->AddProgress(1.0);
        // A four-cornered facet is split along the diagonal from corner 0 to corner 2. Both halves
        // keep the facet's winding, so their signed contributions agree; a quad that is not flat
        // is measured as these two triangles.
        triangle(c[0], c[1], c[2]);
        if (corners == 4)
            triangle(c[2], c[3], c[0]);
    }
    Add(result, local, count);
}

namespace
{

// The face's integral of kind 0 or 2 relative to ref (or null), on the meshing of its body.
bool FaceSums(KxdbFACE& face, const KxviewMATRIX* xf, const double* ref, int kind, double* result,
              const Kxtolerances& tol)
{
    KxdbBODY* body = face.GetBody();
    const KxgeomBOX box = face.GetBox();
    if (!body || box.EmptyP())
        return false;
    const std::optional<KxviewMATRIX> m = KxShiftedXform(xf, ref);
    const KxintegMESH mesh(*body, tol, false);
    // The lower limit keeps the accuracy bound above zero for a face whose box has no extent.
    KxFaceIntegral(face, std::max(box.MaxSide(), tol.ComputationalAccuracy), m ? &*m : nullptr, kind, result,
                   mesh, tol);
    return true;
}

} // namespace

double KxFaceArea(KxdbFACE& face, const KxviewMATRIX* xf, const Kxtolerances& tol)
{
    double area = 0.0;
    return FaceSums(face, xf, nullptr, 0, &area, tol) ? area : 0.0;
}

// Integrates about the centre of the face's mapped box, which keeps the first moments small, and
// adds that centre back at the end. With r = {2, 0, 0, 4} and a centre at x = 10, the centroid's x
// is 2 / 4 + 10 = 10.5. On failure centroid is left untouched, while area is still set.
bool KxFaceCentroid(KxdbFACE& face, const KxviewMATRIX* xf, double centroid[3], double& area,
                    const Kxtolerances& tol)
{
    KxgeomBOX box = face.GetBox();
    if (xf)
        box.Transform(*xf);
    double centre[3];
    box.Centre(centre);
    double r[4] = {};
    area = 0.0;
    if (!FaceSums(face, xf, centre, 2, r, tol))
        return false;
    area = r[3];
    if (!(std::fabs(r[3]) > DBL_MIN))
        return false;
    for (int k = 0; k < 3; ++k)
        centroid[k] = r[k] / r[3] + centre[k];
    return true;
}

// Fills the reference point and size from the joint box of all items in the final frame, and
// counts faces and facets for the progress total. Entities other than bodies and polygons are
// ignored. It returns false when no item has a non-empty box; ref and size are then not set,
// though the counts are.
bool KxMassRefPoint(const std::vector<KxmassITEM>& items, KxmassSUMS& out, const KxviewMATRIX* toFrame)
{
    KxgeomBOX box(3);
    out.faces = 0;
    out.facets = 0;
    for (const KxmassITEM& item : items) {
        if (!item.entity)
            continue;
        KxgeomBOX one(3);
        if (item.entity->TypeCode() == KxdbTypeBody) {
            auto& body = static_cast<KxdbBODY&>(*item.entity);
            out.faces += body.FaceCount();
            one = body.GetBox(false, nullptr);
        } else if (item.entity->TypeCode() == KxdbTypePolygon) {
            auto& mesh = static_cast<KxdbPOLYGON&>(*item.entity);
            out.facets += mesh.Count();
            one = mesh.GetBox(false, nullptr);
        } else {
            continue;
        }
        if (one.EmptyP())
            continue;
        // The item's transform comes before toFrame, the same order as in KxMassIntegrate;
        // otherwise ref would lie in another frame than the integrated points.
        if (item.xf)
            one.Transform(*item.xf);
        if (toFrame)
            one.Transform(*toFrame);
        double c[3];
        for (int i = 0; one.Corner(i, c); ++i)
            box.AddPt(c);
    }
    if (box.EmptyP())
        return false;
    box.Centre(out.ref);
    out.size = box.MaxSide();
    return true;
}

KxmassSUMS KxMassIntegrate(const std::vector<KxmassITEM>& items, int kind, const Kxtolerances& tol,
                           KxprogSINK* meter, const KxviewMATRIX* toFrame, bool parallel)
{
    KxmassSUMS s;
    s.kind = kind;
    if (!KxMassRefPoint(items, s, toFrame))
        return s;
    if (meter)
        meter->SetPhaseTotal(350 * s.faces + s.facets);
    const int count = KxIntegValueCount(kind);
    for (const KxmassITEM& item : items) {
        if (!item.entity)
            continue;
        // The item's transform followed by the mapping into the local frame.
        std::optional<KxviewMATRIX> xf;
        if (item.xf)
            xf = *item.xf;
        if (toFrame) {
            KxviewMATRIX m = *toFrame;
            if (item.xf)
                m.MultiplyBy(*item.xf);
            xf = m;
        }
        // All items share s.ref, which is why their values can be added directly without shifting
        // moments between origins.
        double local[KxtwodEVALobj::kMaxValues] = {};
        if (item.entity->TypeCode() == KxdbTypeBody)
            KxBodyIntegrate(static_cast<KxdbBODY&>(*item.entity), xf ? &*xf : nullptr, kind, local, s.ref,
                            s.size, tol, meter, parallel);
        else if (item.entity->TypeCode() == KxdbTypePolygon)
            KxMeshIntegrate(static_cast<KxdbPOLYGON&>(*item.entity), xf ? &*xf : nullptr, kind, local, s.ref,
                            meter);
        else
            continue;
        Add(s.sums, local, count);
    }
    return s;
}

// The last value of the volume kinds is three times the signed volume. For kind 0 that slot holds
// the area, so the result has no meaning there.
double KxMassVolume(const KxmassSUMS& s) noexcept
{
    return s.sums[KxIntegValueCount(s.kind) - 1] / 3.0;
}

// Area carries no orientation, so kind 0 never reports inside out. For kind 7 the first three sums
// are integrals of squared coordinates, which an outward solid cannot make negative, so one
// negative value is enough even if the volume is positive.
bool KxMassInsideOutP(const KxmassSUMS& s) noexcept
{
    if (s.kind == 0)
        return false;
    if (KxMassVolume(s) < 0.0)
        return true;
    return s.kind == 7 && (s.sums[0] < 0.0 || s.sums[1] < 0.0 || s.sums[2] < 0.0);
}

// Only kind 4 has the first moments at the front of its sums, and they are stored doubled, hence
// the factor 0.5. A unit cube with ref at its low corner gives sums {1, 1, 1, 3}: v = 1 and each
// coordinate is 0.5 + ref.
bool KxMassCentroid(const KxmassSUMS& s, double centroid[3]) noexcept
{
    if (s.kind != 4)
        return false;
    const double v = KxMassVolume(s);
    // A volume lost in the rounding of its sums is no volume: the centroid would be noise.
    const double floor = std::max(DBL_MIN, 1e-12 * s.size * s.size * s.size);
    if (!(std::fabs(v) > floor))
        return false;
    for (int k = 0; k < 3; ++k)
        centroid[k] = s.sums[k] * 0.5 / v + s.ref[k];
    return true;
}

// Gives the moments of inertia about the three axes through origin, by the parallel-axis shift
// from s.ref. It needs sums of kind 7 and does not check for them: q[0..2] are three times the
// second moments, q[3..5] twice the first moments, q[6] three times the volume. For a unit cube
// with ref at its low corner, q = {1, 1, 1, 1, 1, 1, 3}; with origin at the cube's centre each m
// is 0.5 and each moment is 2/3 - 0.5 - 0.5 + 0.5 = 1/6.
void KxMassMoments(const KxmassSUMS& s, const double origin[3], double moments[3]) noexcept
{
    const double* q = s.sums;
    const double m[3] = {origin[0] - s.ref[0], origin[1] - s.ref[1], origin[2] - s.ref[2]};
    moments[0] = (q[1] + q[2]) / 3 - q[4] * m[1] - q[5] * m[2] + (m[1] * m[1] + m[2] * m[2]) * q[6] / 3;
    moments[1] = (q[0] + q[2]) / 3 - q[3] * m[0] - q[5] * m[2] + (m[0] * m[0] + m[2] * m[2]) * q[6] / 3;
    moments[2] = (q[0] + q[1]) / 3 - q[3] * m[0] - q[4] * m[1] + (m[0] * m[0] + m[1] * m[1]) * q[6] / 3;
}
