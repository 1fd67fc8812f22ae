// The check every imported body gets before it joins the model: the body preparation of the
// import (import/KxprepBODY.h), the consistent orientation of its faces, and a closed body's
// shells turned by the sign of their volume (the outer shell outward, voids inward).
//
// The work comes from the import services: the product's (KxImportServices) prepare with the
// translator options, measure the volumes over the export tessellation (measure/KxfaceINTEG.h)
// and run the turning of many bodies on the thread pool. A test gives the merge services of its
// own where it needs to see or steer that work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KxdbBODY;
class KxdbSHELL;
class Kxtolerances;

// Work the merge hands to other threads: the shells of the checked bodies turned by volume, each
// body's turning one job, while the merge goes on with the next bodies.
class KximportJOBS
{
  public:
    virtual ~KximportJOBS() = default;
    virtual void Submit(std::function<void()> job) = 0;
    // Returns when every job submitted so far has finished.
    virtual void WaitAll() = 0;
};

// What the check of imported bodies uses. Every member's default is the product's.
class KximportSERVICES
{
  public:
    virtual ~KximportSERVICES() = default;
    // The preparation of the body before its faces are oriented: KxPrepareImportedBody with the
    // producer of the file just read (KxSourceSystem), our own files as clean input, the repair
    // notes on the message stream when the translator options send reports there, and the
    // options' face count from which the loops are oriented on the thread pool. Non-zero when
    // the body did not survive it.
    virtual int Prepare(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol);
    // The signed volume of every shell in shell order (KxShellVolumes: positive for outward
    // faces round a solid), sure in its sign: from a coarse mesh (KxShellVolumeSigns) when that
    // is sure of every sign, else from the export tessellation sized by meshSize (0: the model's
    // surface size); false when it could not be computed. While the run keeps the check's
    // meshes (KxKeepImportMeshesP, tessellation/KxtessKEEP.h) the export tessellation is made
    // at once and stays on the body for the export that meshes it next.
    virtual bool ShellVolumes(KxdbBODY& body, std::vector<double>& volumes, double meshSize);
    // A job set on the worker pool (each job under the submitter's tolerance set) for bodies of
    // this many faces in all; null runs every job at once on the calling thread, as the product
    // does for fewer than 64 faces (the jobs would cost more than they save).
    virtual std::unique_ptr<KximportJOBS> MakeJobs(int64_t faces);
};

// The product's services.
KximportSERVICES& KxImportServices();

// Flips the faces of every shell whose signed volume has the wrong sign: the first shell must
// enclose (volume above minus the computational accuracy), later ones are voids (at most minus
// it), except a later shell whose vertices reach outside the first one's box: a solid beside it,
// which must enclose too. closedOnly: only for a closed body. The volumes come from the services
// (a mesh sized by meshSize, or by the model's surface size when it is 0). False when nothing
// was done (an open body with closedOnly, or no volumes).
bool KxOrientShellsByVolume(KxdbBODY& body, bool closedOnly, double meshSize = 0.0,
                            KximportSERVICES& services = KxImportServices());
// The decision alone: the shells KxOrientShellsByVolume would turn (in shell order) into wrong,
// nothing turned. False, and wrong empty, when it would do nothing.
bool KxShellsToTurn(KxdbBODY& body, bool closedOnly, double meshSize, KximportSERVICES& services,
                    std::vector<KxdbSHELL*>& wrong);

// The check in two halves, for an import that turns the shells of many bodies at once: the
// preparation and the consistent faces (false, and the body marked not oriented, when the
// preparation failed), then the shells turned by volume (meshSize as for
// KxOrientShellsByVolume) and the body marked oriented. Each body's second half touches that
// body alone.
bool KxPrepareBodyOrientation(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol,
                              KximportSERVICES& services);
void KxFinishBodyOrientation(KxdbBODY& body, double meshSize, KximportSERVICES& services);

// Loose faces (open bodies of one face each, as IGES trimmed surfaces come in) wound one way: faces
// whose boundaries meet along an edge (the same end points and middle, within the tolerances'
// same-point distance scaled to the faces' size) are turned so that they run it opposite ways,
// face by face from the first of each connected set, the way a body orients its faces. A face
// met with two windings keeps the first. Returns the number of faces turned.
int KxOrientLooseFaces(const std::vector<KxdbBODY*>& bodies);

// The whole check of one body: true when its faces are (now) consistently oriented and a closed
// body's shells turned by the sign of their volume; false when the preparation failed. A body
// already oriented passes as it is.
bool KxEnsureBodyOrientation(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol,
                             KximportSERVICES& services = KxImportServices());
