// API blocks of the kernel layer: every step that builds or changes entities runs in one block;
// a step that fails (throws, or returns false) is rolled back: the entities it made are gone, the
// ones it changed are as before, the ones it deleted are back, the top-level list is as it was.
// Nothing is printed and the caller goes on without the step's result. Also the walks and queries
// the import needs: faces, edges, coedges and vertices of an entity, attribute chains, all with
// bounds, so that a ring or chain that never closes ends.
#pragma once

#include "kernel/KxacisDOC.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The bulletin board of one block.
struct KxacisBOARD {
    std::vector<KxacisENTITY*> created;
    std::map<KxacisENTITY*, std::unique_ptr<KxacisENTITY>> saved; // state before the first change
    std::map<KxacisSUB*, KxacisSUB> savedSubs;                    // the same for subtype objects
    std::vector<std::pair<int64_t, std::unique_ptr<KxacisENTITY>>> deleted;
    std::vector<KxacisENTITY*> top;
};

struct KxacisOUTCOME {
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
};

// A step's failure with its reason (what the outcome says).
class KxacisERROR : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Runs step in a block of doc. A block inside a block belongs to the outer one.
KxacisOUTCOME KxAcisApi(KxacisDOC& doc, const std::function<bool()>& step);
// The block's roll-back (used by KxAcisApi; public for the tests of the board).
void KxAcisRollBack(KxacisDOC& doc, KxacisBOARD& b);

// ---- attributes (each call is one block)

// An attribute of type added at the end of owner's chain, with the action integers later versions
// write and then values; null when the block failed (no owner, or no such type).
KxacisATTRIB* KxAcisAddAttrib(KxacisDOC& doc, KxacisENTITY* owner, const char* type,
                              std::vector<KxacisTOKEN> values);
// A generic named attribute with an integer or a text value added to owner's chain; null when
// the block failed.
KxacisATTRIB* KxAcisAddNamedInt(KxacisDOC& doc, KxacisENTITY* owner, const std::string& name, int64_t value);
KxacisATTRIB* KxAcisAddNamedStr(KxacisDOC& doc, KxacisENTITY* owner, const std::string& name,
                                const std::string& value);
// The first generic attribute of that name on owner, or null.
KxacisATTRIB* KxAcisFindNamed(const KxacisDOC& doc, const KxacisENTITY* owner, const std::string& name);
// owner's attributes in chain order; the walk stops at a repeat or after the table's size.
std::vector<KxacisATTRIB*> KxAcisAttribs(const KxacisDOC& doc, const KxacisENTITY* owner);
// Unlinks and deletes one attribute.
KxacisOUTCOME KxAcisRemoveAttrib(KxacisDOC& doc, KxacisATTRIB* a);

// ---- topology walks (bounded)

std::vector<KxacisLUMP*> KxAcisLumps(const KxacisDOC& doc, const KxacisBODY* body);
std::vector<KxacisSHELL*> KxAcisShells(const KxacisDOC& doc, const KxacisLUMP* lump);
std::vector<KxacisFACE*> KxAcisShellFaces(const KxacisDOC& doc, const KxacisSHELL* shell);
std::vector<KxacisLOOP*> KxAcisLoops(const KxacisDOC& doc, const KxacisFACE* face);
// The coedges of a loop's ring (or a wire's), following next until it comes round.
std::vector<KxacisCOEDGE*> KxAcisRing(const KxacisDOC& doc, const KxacisENTITY* loopOrWire);
std::vector<KxacisWIRE*> KxAcisWires(const KxacisDOC& doc, const KxacisBODY* body);
// Everything of a body (or face, shell, lump, wire), each once, in walk order.
std::vector<KxacisFACE*> KxAcisGetFaces(const KxacisDOC& doc, const KxacisENTITY* e);
std::vector<KxacisCOEDGE*> KxAcisGetCoedges(const KxacisDOC& doc, const KxacisENTITY* e);
std::vector<KxacisEDGE*> KxAcisGetEdges(const KxacisDOC& doc, const KxacisENTITY* e);
std::vector<KxacisVERTEX*> KxAcisGetVertices(const KxacisDOC& doc, const KxacisENTITY* e);
// The faces of every body of the top-level list.
size_t KxAcisCountFaces(const KxacisDOC& doc);

// ---- changes

// Deletes a top-level entity and everything only it reaches.
KxacisOUTCOME KxAcisDelEntity(KxacisDOC& doc, KxacisENTITY* topEntity);
// Bakes a body's transform into its geometry: points, curves, surfaces and the 3-D B-spline data
// of their subtypes move (parameters stay as they were: directions and axes are scaled with the
// transform, unit normals stay unit); the transform becomes the identity. scale gets the
// transform's scaling factor (1 without a transform). A reflecting or shearing transform, or one
// that is not finite, is refused and nothing changes. Boxes kept in the entities' tails are
// not moved.
KxacisOUTCOME KxAcisBakeBodyTrans(KxacisDOC& doc, KxacisBODY* body, double* scale = nullptr);
// Sets a body's transform (made when it has none).
KxacisOUTCOME KxAcisChangeBodyTrans(KxacisDOC& doc, KxacisBODY* body, const KxacisTRANSFORM& t);
