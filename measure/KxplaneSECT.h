// Plane sections of the model: where a plane cuts the faces of bodies, polygon meshes and free
// surfaces, in three stages.
//  1. Segments: every piece the plane crosses (a face of a body, a mesh, a free surface) is
//     tessellated and each triangle cut into a straight segment (signed distances within 1e-7 of
//     0 count as 0, so a plane through a mesh vertex takes the vertex itself as the end).
//  2. Chains: the segments of a piece are joined end to end into polylines (ends within a
//     relative 1e-6 meet, repeated segments count once), closed where they come round; the
//     points of a face's chains are moved onto the exact intersection of the plane and the face's
//     surface.
//  3. Curves: the chains are fitted, in the plane's own 2D frame, by quadratic B-splines placed
//     back in model space (a mesh's chains become polylines).
// Pieces are held in a vector the caller owns: their number is whatever the model gives, never
// a count fixed beforehand.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "geometry/KxplanePCRV.h" // the plane frame of the section curves

#include <array>
#include <memory>
#include <vector>

class KxdbBODY;
class KxdbENTITY;
class KxdbMODEL;
class KxdbPOLYGON;
class KxdbTOPbsplSRF;
class KxdbTOPent;
class KxdrawPATH;
class KxgeomBOX;
class KxgeomBSPLcrv;
class Kxtolerances;
class KxviewMATRIX;

// The plane n·x + d = 0 with a unit normal n.
struct KxsecPLANE {
    double n[3] = {0, 0, 1};
    double d = 0.0;

    // The plane through point with the normal given (normalised); false, leaving the plane as
    // it was, for a normal of no length.
    bool Through(const double* point, const double* normal) noexcept;
    double Distance(const double* p) const noexcept { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + d; }
    // The plane in the coordinates that xf maps into these (null: unchanged). False when xf
    // cannot be inverted.
    bool ToLocal(const KxviewMATRIX* xf, KxsecPLANE& local) const;
};

struct KxsecSEGMENT {
    double a[3];
    double b[3];
};

// One cut face, mesh or free surface with its segments in its own coordinates.
struct KxsecPIECE {
    bool mesh = false;
    KxdbENTITY* entity = nullptr;       // the face, mesh or surface entity cut
    KxdbTOPent* top = nullptr;          // the top-level entity it belongs to
    std::unique_ptr<KxviewMATRIX> xf;   // own -> model coordinates; null for the identity
    std::unique_ptr<KxdrawPATH> path;   // the instances it is placed through
    std::vector<KxsecSEGMENT> segments; // in its own coordinates
};

// Whether the plane meets the box (a corner on the plane counts).
bool KxPlaneCutsBoxP(const KxsecPLANE& plane, const KxgeomBOX& box) noexcept;
// The segment where the plane cuts the triangle; false unless exactly two distinct ends arise
// (a triangle that misses the plane, touches it at a corner or lies in it gives none).
bool KxCutTriangle(const KxsecPLANE& plane, const double* p0, const double* p1, const double* p2,
                   KxsecSEGMENT& out) noexcept;

// The pieces of one top-level entity placed along path (null: at the top), appended to out.
void KxSectionBody(KxdbBODY& body, const KxsecPLANE& plane, const KxdrawPATH* path, const Kxtolerances& tol,
                   std::vector<KxsecPIECE>& out);
void KxSectionMesh(KxdbPOLYGON& mesh, const KxsecPLANE& plane, const KxdrawPATH* path,
                   std::vector<KxsecPIECE>& out);
void KxSectionSurface(KxdbTOPbsplSRF& srf, const KxsecPLANE& plane, const KxdrawPATH* path,
                      std::vector<KxsecPIECE>& out);
// Every piece of the model (bodies, meshes and, unless left out, free surfaces) through its
// instances; entities blanked along their path are passed over.
std::vector<KxsecPIECE> KxSectionModel(KxdbMODEL& model, const KxsecPLANE& plane, const Kxtolerances& tol,
                                       bool freeSurfaces = true);

// One chain of section points (model coordinates).
struct KxsecCHAIN {
    std::vector<std::array<double, 3>> points;
    // With points moved onto a surface: the section's direction at each (not of unit length; of
    // no length where the point could not be moved); empty otherwise.
    std::vector<std::array<double, 3>> tangents;
    bool closed = false; // the last point repeats the first
};

// The chains of one piece in model coordinates. The points of a face's chains are moved onto
// the plane and the face's surface within tol (0: the chains as cut).
std::vector<KxsecCHAIN> KxSectionChains(const KxsecPIECE& piece, const KxsecPLANE& plane, double tol);
// The chains of every body, mesh and surface placement: the pieces of the faces of one body along
// one path are chained together (a solid cut through gives closed chains).
std::vector<KxsecCHAIN> KxSectionJoinedChains(const std::vector<KxsecPIECE>& pieces, const KxsecPLANE& plane,
                                              double tol);

// A frame of the plane: its origin the foot of near, its x axis the model axis farthest from
// the normal projected into the plane.
KxsecFRAME KxSectionFrame(const KxsecPLANE& plane, const double* near);

// The section curves of one piece in model coordinates, appended to out: a mesh's chains as
// polylines, a face's fitted within 1e-5 x size in the frame's 2D coordinates.
void KxSectionCurves(const KxsecPIECE& piece, const KxsecPLANE& plane, const KxsecFRAME& frame, double size,
                     std::vector<KxrPTR<KxgeomBSPLcrv>>& out);
