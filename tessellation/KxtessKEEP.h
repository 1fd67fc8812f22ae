// A body's export tessellation kept on the body for the next user that meshes it the same way.
//
// The import meshes every closed body to turn its shells by the sign of their volume; a batch
// run that writes a faceted file (STL, VRML) then meshes the same bodies again at the same size
// and accuracy. The check hands its mesh to the body instead of freeing it, and the next export
// tessellation of that body at the same size, accuracy and tolerances takes it
// (KxTessBodyForExport does so first), so that a body is meshed once per accuracy a run asks
// for.
//
// The body owns what is kept (KxdbBODY::Keep); it is dropped with the body, by
// KxdbBODY::ClearCaches, and when taken. A mesh is handed over only while the body is as it was
// when it was meshed: the kept record carries a fingerprint of the body's topology and geometry
// (faces, their senses and surfaces, the edge uses with their pcurves, the edges' curves and the
// vertex points), and a body that differs in any of them gets nothing.
#pragma once

#include <cstdint>
#include <memory>

class KxdbBODY;
class KxtessBODY;
class Kxtolerances;
struct KxtessACCURACY;

// Keeps the tessellation (made for the body at chord tolerance `tolerance` with tol and acc) on
// the body, replacing what was kept there. A refined tessellation (an accuracy) is not kept: its
// refinement messages belong to the run that asked for it.
void KxKeepBodyTess(KxdbBODY& body, std::unique_ptr<KxtessBODY> tess, double tolerance,
                    const Kxtolerances& tol, const KxtessACCURACY& acc);

// The body's kept tessellation when it was made with the same tolerance, tolerance values and
// accuracy and the body has not changed since; null otherwise. Whatever was kept leaves the body.
std::unique_ptr<KxtessBODY> KxTakeBodyTess(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                           const KxtessACCURACY& acc);

// Whether the import's volume check keeps its meshes for a later user. Off by default (a window
// session would hold meshes nobody takes); the batch run turns it on while it translates into a
// faceted format.
bool KxKeepImportMeshesP() noexcept;
void KxSetKeepImportMeshes(bool on) noexcept;

// The number of body meshings (export tessellations computed, kept ones taken not counted)
// since the program started; a run's tests read its growth.
int64_t KxBodyMeshCount() noexcept;
void KxCountBodyMeshing() noexcept;
