// Mass properties of bodies, polygon meshes and faces: the sums of the integral kinds of
// geometry/KxmassINTEG.h (0 area, 1 volume, 2 area centroid, 4 volume centroid, 7 second
// moments) over whole bodies (their faces on the tessellation pool, measure/KxfaceINTEG.h) and
// meshes (their facets taken flat), and the quantities the measurements make of them: area,
// volume, centroid and the moments of inertia about the axes through a point.
//
// Every sum is relative to a reference point (the caller adds it back); a body's faces are
// integrated to the absolute accuracy computational accuracy x size^k of the kind, or in facet
// mode when the size is the largest double. A meter, when given, is advanced by 300 per face and
// 1 per facet; pool workers advance it under the pool's lock.
#pragma once

#include "foundation/KxviewMATRIX.h"

#include <cstdint>
#include <optional>
#include <vector>

class KxdbBODY;
class KxdbENTITY;
class KxdbFACE;
class KxdbPOLYGON;
class KxgeomBSPLsrf;
class KxprogSINK;
class Kxtolerances;
class KxviewMATRIX;

// The transform of the points: xf followed by the shift by minus ref; none when neither is given.
std::optional<KxviewMATRIX> KxShiftedXform(const KxviewMATRIX* xf, const double* ref);
// The centre of the body's box, mapped by xf when given: the point to take a closed body's
// volume integral about (KxShiftedXform), where the small misfits of its faces' pcurves along
// their shared edges weigh little (about an origin far away they weigh with the distance).
void KxBodyCentre(KxdbBODY& body, const KxviewMATRIX* xf, double centre[3]);

// The sums of the kind into result (the value count of the kind, zeroed first). xf (or null)
// maps the body's points first; ref (or null) is then subtracted. size: the largest double for
// facet mode, else the size that scales the accuracy. parallel false keeps every face on the
// calling thread.
void KxBodyIntegrate(KxdbBODY& body, const KxviewMATRIX* xf, int kind, double* result, const double* ref,
                     double size, const Kxtolerances& tol, KxprogSINK* meter = nullptr, bool parallel = true);

// The same for a polygon mesh, kind 0, 1, 4 or 7, from its facets taken flat (a quad as the
// triangles 0-1-2 and 2-3-0). Throws std::invalid_argument for another kind.
void KxMeshIntegrate(const KxdbPOLYGON& mesh, const KxviewMATRIX* xf, int kind, double* result,
                     const double* ref, KxprogSINK* meter = nullptr);

// The area of the trimmed face (xf or null), to computational accuracy x the square of the
// largest side of the face's box.
double KxFaceArea(KxdbFACE& face, const KxviewMATRIX* xf, const Kxtolerances& tol);
// The area centroid of the face (xf or null) into centroid and its area into area; false, with
// nothing written to centroid, when the face has no area.
bool KxFaceCentroid(KxdbFACE& face, const KxviewMATRIX* xf, double centroid[3], double& area,
                    const Kxtolerances& tol);

// One picked body or polygon mesh with the transform of its draw path (null: none).
struct KxmassITEM {
    KxdbENTITY* entity = nullptr;
    const KxviewMATRIX* xf = nullptr;
};

// The sums of one pass over a selection.
struct KxmassSUMS {
    int kind = 0;
    double ref[3] = {0, 0, 0}; // the reference point the sums are relative to
    double size = 0.0;         // the largest side of the selection's box
    double sums[7] = {0, 0, 0, 0, 0, 0, 0};
    int64_t faces = 0;  // faces of the picked bodies
    int64_t facets = 0; // facets of the picked meshes
};

// The reference point (the centre of the selection's box, in the frame of toFrame when given),
// the size (its largest side) and the face and facet counts of the picked bodies and meshes.
// Items of another kind are passed over. False when the selection has no box.
bool KxMassRefPoint(const std::vector<KxmassITEM>& items, KxmassSUMS& out,
                    const KxviewMATRIX* toFrame = nullptr);

// One pass of the kind (0, 1, 4 or 7) over the selection: the reference point and size, the
// phase total of the meter (350 per face and 1 per facet), then the sums of every body
// (KxBodyIntegrate) and mesh (KxMeshIntegrate) added up. toFrame (or null) maps the points into a
// local frame after each item's transform (the moments about a local system's axes).
KxmassSUMS KxMassIntegrate(const std::vector<KxmassITEM>& items, int kind, const Kxtolerances& tol,
                           KxprogSINK* meter = nullptr, const KxviewMATRIX* toFrame = nullptr,
                           bool parallel = true);

// The enclosed volume of volume sums (kind 1 or 4 or 7: the last value / 3).
double KxMassVolume(const KxmassSUMS& s) noexcept;
// True when the sums say the faces point inward (a negative volume, or for kind 7 a negative
// second moment).
bool KxMassInsideOutP(const KxmassSUMS& s) noexcept;
// The volume centroid of kind-4 sums in the frame of the reference point; false, with nothing
// written, for a zero volume (no centroid exists).
bool KxMassCentroid(const KxmassSUMS& s, double centroid[3]) noexcept;
// The moments of inertia (unit density) about the three axes through origin, from kind-7 sums
// (origin in the same frame as the reference point).
void KxMassMoments(const KxmassSUMS& s, const double origin[3], double moments[3]) noexcept;
