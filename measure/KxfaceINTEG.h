// Mass-property integrals of faces and shells: area, signed volume, area centroid, volume
// centroid and second moments (the kinds and values of analysis/KxmassINTEG.h).
//
// With the bound the largest double a face is integrated over the triangles of its export
// tessellation taken flat (facet mode: exact for faceted geometry, cheap, enough for the sign of
// a volume). With any other bound the face triangulation decomposes the trimmed parameter domain
// into the grid cells wholly inside the face, integrated as rectangles, and boundary rings, whose
// fan triangles are integrated with their sides along trimming curves following the pcurves;
// both over the true surface by the adaptive rules, to the absolute accuracy computational
// accuracy x bound^k (k = 2 for area kinds, 3 for volume kinds, 4 for moments). The faces of a
// shell run on the thread pool, never two faces that share an edge at once; a shell of one face, or an
// inactive pool, integrates face by face on the calling thread with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class KxdbBODY;
class KxdbFACE;
class KxdbSHELL;
class KxprogSINK;
class KxtessBODY;
class KxthreadPOOL;
class Kxtolerances;
class KxviewMATRIX;
struct KxtessFACETpt;

// The meshing state of one body integration: the export tessellation of every face of the body.
class KxintegMESH
{
  public:
    // Meshes the body's faces (on a pool of their own when parallel) for a shape of the given
    // size (0: the model's surface size, else the body's box).
    KxintegMESH(KxdbBODY& body, const Kxtolerances& tol, bool parallel = true, double size = 0.0);
    ~KxintegMESH();
    KxintegMESH(const KxintegMESH&) = delete;
    KxintegMESH& operator=(const KxintegMESH&) = delete;

    // The face's triangles (three corners each); null for a face of another body or one whose
    // meshing failed.
    const std::vector<KxtessFACETpt>* Facets(const KxdbFACE& face) const;
    const KxtessBODY& Tessellation() const { return *tess_; }
    // The face's number in the tessellation; false for a face of another body.
    bool Index(const KxdbFACE& face, size_t& index) const;
    // The chord tolerance the body was meshed at.
    double Size() const noexcept { return size_; }
    // Hands the tessellation over; the state is empty afterwards.
    std::unique_ptr<KxtessBODY> Release();

  private:
    std::unique_ptr<KxtessBODY> tess_;
    double size_ = 0.0;
    std::unordered_map<const KxdbFACE*, size_t> index_;
};

// Writes the face's contribution of the quantity kind (0, 1, 2, 4 or 7) into result (the value
// count of the kind): zeros for a face with the tiny or bad mark, or without triangles. bound:
// the largest double for facet mode, else the size that scales the accuracy. xf (or null) maps
// the face's points first. Throws std::invalid_argument for another kind.
void KxFaceIntegral(const KxdbFACE& face, double bound, const KxviewMATRIX* xf, int kind, double* result,
                    const KxintegMESH& mesh, const Kxtolerances& tol);
// The same as a work item of the pool: integrates on a private copy of the tolerance set and
// adds the face's values into the shared result under the pool's third section, where it also
// advances the meter (when given) by 300 (the sink is not safe for threads of its own).
void KxFaceIntegralJob(const KxdbFACE& face, double bound, const KxviewMATRIX* xf, int kind, double* result,
                       KxthreadPOOL& pool, const KxintegMESH& mesh, const Kxtolerances& tol,
                       KxprogSINK* meter = nullptr);

// Adds over the shell's faces the face integral of the quantity kind (KxFaceIntegral: the value
// count of the kind into result; bound the largest double for facet mode; xf or null) from the
// body's meshing state. The faces run on the pool unless the shell holds a single face. With a
// meter, 300 is added to it per face integrated.
void KxShellIntegrate(const KxdbSHELL& shell, const KxviewMATRIX* xf, int32_t kind, double bound,
                      double* result, KxthreadPOOL& pool, const KxintegMESH& mesh, const Kxtolerances& tol,
                      KxprogSINK* meter = nullptr);

// The signed volume integral (three times the volume; positive for outward faces round a solid)
// of every shell of the body in shell order, in facet mode, on a mesh sized by meshSize (0: the
// model's surface size, else the body's box). The import turns closed shells by its sign
// (import/KxbodyORIENT.h). keepMesh: the mesh stays on the body for the next export tessellation
// of the same size (tessellation/KxtessKEEP.h).
bool KxShellVolumes(KxdbBODY& body, std::vector<double>& volumes, double meshSize = 0.0,
                    bool keepMesh = false);

// The signed volume integrals of the shells as KxShellVolumes gives them, in sign only. A closed
// body's shell whose planar faces include one open to the outside (a ray from a point well inside
// the face, along its normal or against it, meets no other face's control-net box, while the
// other ray does), or a sphere or cylinder face open to the outside (the ray from it away from
// the centre or axis, which never meets the surface again, meets no other face's box), takes its
// sign from that face's normal alone, with no mesh, when every such face tried agrees; the value then stands
// for the sign only (the cube of the body's size). Otherwise the signs come from a mesh of the body a good
// deal coarser than the export tessellation (chords of a two-hundredth of the body's box), which costs a
// small part of its work: curved faces are triangulated, planes give their share from their loops
// (KxPlanarFaceVolume). False when a sign is not sure: a face of a shell the coarse mesh could not mesh, or a
// shell whose integral is not well above what the coarse chords over its curved faces, or the box's own size,
// can account for. The caller then measures on the export tessellation (KxShellVolumes). The mesh's notes are
// nobody's: the message stream sees nothing of it.
bool KxShellVolumeSigns(KxdbBODY& body, std::vector<double>& volumes, double meshSize = 0.0);

// The signed volume integral of one planar face of a meshing job (its index in the job) in facet
// mode, without triangles: its loops' boundary chains (outer counter-clockwise, holes clockwise in
// (u, v), as the triangulation takes them) give the plane's area vector, and the triangles of any
// cut of the chains add up to a point of the plane times it. False when the chains give no plain
// answer (no chain of three points, next to no area): the face is then triangulated.
bool KxPlanarFaceVolume(const KxtessBODY& job, size_t face, Kxtolerances& tol, double& volume);

// Whether the body is inside out: the signed volume of all its shells together (the integral of
// KxShellVolumes, in facet mode with the tolerance set given) is negative. False when the faces
// cannot be meshed. A writer that must put a solid down outward turns the faces it writes by it.
bool KxNegativeVolumeP(KxdbBODY& body, const Kxtolerances& tol);
// The same for one shell of a body (meshed with its body); false for a shell without body.
bool KxNegativeVolumeP(const KxdbSHELL& shell, const Kxtolerances& tol);
