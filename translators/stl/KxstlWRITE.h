// The STL export driver: walks the whole model, through every assembly
// occurrence, and hands every visible polygon-mesh facet to the STL line
// writer as triangles (a four-corner facet as (1, 2, 3) and (1, 3, 4)), and
// every visible body's faces through the body's export tessellation. A body
// (or free surface) is meshed once however many occurrences it has: each
// occurrence is written from that mesh placed by the occurrence's transform,
// and the mesh is dropped when its last occurrence is written. A mirrored
// occurrence has the corners of each triangle reversed, so it still faces outwards.
//
// Free surfaces are written through their export tessellation over their
// whole parameter range. A body or surface with invalid geometry refuses the
// export with a message, and no file is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;
class KxstlLN;
class KxtessLOG;
class Kxtolerances;

// Writes the model to path as binary or text STL, the bodies tessellated with
// the tolerance set tol and the translator options' tessellation accuracy and
// angle; failed when the file cannot be opened or written, or the model holds
// what this build cannot write (the old file then stays as it was).
// What it left out (a face that could not be meshed, a triangle with a corner the file cannot
// hold) is in the answer's check list.
KxioRESULT KxStlWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool binary,
                          const Kxtolerances& tol);

// What one export shares across the model: the refinement messages of all its
// tessellations, and the meshes of the bodies and free surfaces that still
// have occurrences to write, with the number each has left.
class KxstlRUN
{
  public:
    struct STATE;
    // The run's tessellations are made with the calling thread's tolerance set, or with tol.
    KxstlRUN();
    explicit KxstlRUN(const Kxtolerances& tol);
    KxstlRUN(const KxstlRUN&) = delete;
    KxstlRUN& operator=(const KxstlRUN&) = delete;
    ~KxstlRUN();

    KxtessLOG& Log() noexcept;
    // The bodies and free surfaces meshed so far.
    int64_t MeshCount() const noexcept;
    // The meshes held for occurrences still to be written.
    size_t HeldCount() const noexcept;
    STATE& State() noexcept { return *state_; }

  private:
    std::unique_ptr<STATE> state_;
};

// Writes every entity of the model in table order, through every assembly
// occurrence: first counts the occurrences of each body and free surface that
// will be written, then writes them, meshing each once. False when an entity
// cannot be written (the reason is on the message stream).
bool KxStlWriteModel(KxstlLN& writer, KxstlRUN& run, KxdbMODEL& model);
// Dispatch by type code: 2 free surface, 11 body, 12 assembly, 15 polygon mesh.
// Each answers false when the entity cannot be written (the reason is on the
// message stream). A body or free surface met outside KxStlWriteModel's count
// is meshed for this occurrence alone.
bool KxStlWriteEnt(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteInstance(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteBody(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteSurface(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path);
bool KxStlWriteMesh(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path);
