// The conversion of a STEP reading model into model entities: the state one import shares between
// its steps (model, reading model, pending names, the vertices and edges shared between the faces
// of one shape, the parts counter, colours and layers), and the conversions of topology,
// representations and assemblies.
//
// Lengths stay in file units while a representation is converted; the representation scales what
// it made. Nothing is passed over silently: an item that yields nothing because its data is
// unusable is named in a warning with its instance number.
#pragma once

#include "foundation/KxcheckNOTE.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdbBREP.h"
#include "platform/KxrefFILES.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KxdbBODY;
class KxdbEDGE;
class KxdbEDGEuse;
class KxdbENTITY;
class KxdbFACE;
class KxdbINSTANCE;
class KxdbINSTgroup;
class KxdbLOOP;
class KxdbMODEL;
class KxdbSHELL;
class KxdbTOPent;
class KxdbVERTEX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxmsgSTREAM;
class KxstepAent;
class KxstepCARTEpoint;
class KxstepCOMPOSITEcurve;
class KxstepMODEL;
class KxstepSHAPErepresentation;
class KxstepSHAPEdefREP;
class KxstepSTYLES;
class Kxstr;
struct KxpendingNAMES;

using KxstepENTlist = std::vector<KxrPTR<KxdbTOPent>>;

class KxstepIMPORT
{
  public:
    KxstepIMPORT(const KxioCONTEXT& io, KxdbMODEL& model, KxstepMODEL& reading, KxpendingNAMES* names);
    ~KxstepIMPORT();
    KxstepIMPORT(const KxstepIMPORT&) = delete;
    KxstepIMPORT& operator=(const KxstepIMPORT&) = delete;

    KxioCONTEXT io;
    KxdbMODEL& model;
    KxstepMODEL& reading;
    KxpendingNAMES* names;
    // Where the conversion's messages go: the context's stream, or for a while the stream that
    // holds them back to be put in order later (the loops of a shell converted in phases).
    KxmsgSTREAM* messages;
    KxmsgSTREAM& Messages() const { return *messages; }

    // ---- topology shared between the faces of one shape
    std::unordered_map<const KxstepAent*, KxrPTR<KxdbVERTEX>> vertexCache; // VERTEX_POINT, CARTESIAN_POINT
    std::unordered_map<const KxstepAent*, KxrPTR<KxdbEDGEuse>> edgeCache;  // EDGE_CURVE: its first use
    // Forgets the cached vertices and edges: what is converted next shares no topology with what came
    // before.
    void FreeGeomCache();
    // From how many faces a shell is converted in phases: every face's loops first, in face order,
    // then the surfaces on the worker pool, then the faces in face order. Smaller shells convert
    // face by face.
    static constexpr size_t kPhasedFaces = 16;
    size_t phasedFaces = kPhasedFaces;

    // ---- representations under conversion (guards reference cycles)
    std::vector<const KxstepAent*> active;
    // Angle factors of the enclosing representations.
    std::vector<double> angleStack;
    int partsCount = 0;
    // The faces of the shells of the file's solids (filled on first use): a face that a solid's
    // shell reaches is converted there, and never again as a face of its own.
    std::unordered_set<const KxstepAent*> solidFaces;
    bool solidFacesFound = false;

    // ---- assemblies
    // The instance group of each shape representation placed somewhere (null: it gave none).
    std::unordered_map<const KxstepAent*, KxrPTR<KxdbINSTgroup>> groups;
    std::vector<const KxstepAent*> groupsUnderway;
    // The instance number of an instance of the reading model (0 when it is not there).
    int32_t NumberOf(const KxstepAent* e);

    // The APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT that identifies a DOCUMENT_FILE (the first
    // one listing it); null for none.
    const KxstepAent* DocumentAssignment(int32_t documentFile);

  private:
    std::unordered_map<const KxstepAent*, int32_t> numbers;
    std::unordered_map<int32_t, const KxstepAent*> assignments;
    bool assignmentsMapped = false;

  public:
    // ---- colours and layers (null until the presentation pre-pass ran)
    std::unique_ptr<KxstepSTYLES> styles;
    // Gives the entity the layers assigned to the instance number and, when it has no colour of its
    // own, the colour styled for it.
    void ApplyPresentation(KxdbENTITY& e, int32_t number);
    void ApplyPresentation(const KxstepENTlist& list, size_t from, int32_t number);

    // Tags an entity with its source instance number.
    static void Tag(KxdbENTITY& e, int32_t number);
};

// ---- names
// A name decoded from a file text (at most 512 characters); empty for none.
std::u16string KxStepEntityName(const Kxstr& text);
// Names the entity with the decoded text unless it already has a name of its own; a name already
// used in the model goes to the pending names instead.
void KxStepNameEntity(KxstepIMPORT& cv, const Kxstr& text, KxdbENTITY& e);
void KxStepNameEntity(KxstepIMPORT& cv, std::u16string_view name, KxdbENTITY& e);
// A warning line that names the instance: "STEP #n: " and the text.
// A warning line naming the instance, and an item of the file's check list; for geometry of the
// file's shapes that the read leaves out (an edge, a loop, a face, a shell), an item left out.
void KxStepWarnInstance(KxmsgSTREAM& ms, int32_t number, std::u16string_view text,
                        KxioCHECKkind kind = KxioCHECKkind::PassedOver);
void KxStepWarnInstance(const KxstepIMPORT& cv, int32_t number, std::u16string_view text,
                        KxioCHECKkind kind = KxioCHECKkind::PassedOver);
void KxStepLoseInstance(KxmsgSTREAM& ms, int32_t number, std::u16string_view text);
void KxStepLoseInstance(const KxstepIMPORT& cv, int32_t number, std::u16string_view text);

// ---- topology
KxdbVERTEX* KxStepVertexToDb(KxstepIMPORT& cv, const KxstepAent& vertexPoint);
KxdbVERTEX* KxStepPointVertex(KxstepIMPORT& cv, const KxstepCARTEpoint& point);
// The edge of an EDGE_CURVE (null when it cannot be made); its curve runs from the start vertex
// to the end vertex.
KxrPTR<KxdbEDGE> KxStepEdgeCurveToDb(KxstepIMPORT& cv, const KxstepAent& edgeCurve, bool closed,
                                     int32_t number, double loopSize);
KxrPTR<KxdbLOOP> KxStepEdgeLoopToDb(KxstepIMPORT& cv, const KxstepAent& loop, int32_t number);
KxrPTR<KxdbLOOP> KxStepPolyLoopToDb(KxstepIMPORT& cv, const KxstepAent& loop, int32_t number);
// The face of an ADVANCED_FACE or FACE_SURFACE; null (with a warning) when it cannot be made.
KxrPTR<KxdbFACE> KxStepFaceToDb(KxstepIMPORT& cv, const KxstepAent& face, int32_t number);
// The shells of an OPEN_SHELL or CLOSED_SHELL, split into connected manifold pieces.
void KxStepShellToShells(KxstepIMPORT& cv, const KxstepAent& shell, int32_t number,
                         std::vector<KxrPTR<KxdbSHELL>>& out);
void KxStepSolidsToBodies(KxstepIMPORT& cv, const KxstepAent& solid, int32_t number, bool nested,
                          std::vector<KxrPTR<KxdbBODY>>& out);
void KxStepBrepWithVoidsToBodies(KxstepIMPORT& cv, const KxstepAent& solid, int32_t number, bool nested,
                                 std::vector<KxrPTR<KxdbBODY>>& out);
void KxStepShellBasedModelToBodies(KxstepIMPORT& cv, const KxstepAent& model, int32_t number, bool nested,
                                   KxstepENTlist& out);
// Free entities (points, curves, surfaces, faces and solids that stand alone) of one item.
void KxStepGeomItemToDb(KxstepIMPORT& cv, const KxstepAent& item, int32_t number, bool nested,
                        KxstepENTlist& out);
void KxStepSetToDb(KxstepIMPORT& cv, const KxstepAent& set, bool nested, KxstepENTlist& out);
void KxStepEdgeSetToDb(KxstepIMPORT& cv, const KxstepAent& set, KxstepENTlist& out);
// The 3D curve of a boundary segment of a curve-bounded surface. A segment whose parent has no 3D
// curve of its own (a bare PCURVE) is traced on the basis through its parameter-space curves, when
// the basis is a B-spline whose parameters are the file's (bspl, the basis as converted).
KxrPTR<KxgeomBSPLcrv> KxStepBoundarySegmentCurve(KxstepIMPORT& cv, const KxstepAent& segment, bool close,
                                                 int32_t basisRef, const KxgeomBSPLsrf* bspl);
// The loop of a BOUNDARY_CURVE as Pro/ENGINEER writes it: an edge for each segment, the segments
// chained end to start through new vertices, the last closing on the first one's start; a segment
// without curve, or one that does not meet the chain, breaks it (with a warning). Null when a
// segment reference leads nowhere or nothing is made.
KxrPTR<KxdbLOOP> KxStepBoundaryLoopPerSegment(KxstepIMPORT& cv, const KxstepCOMPOSITEcurve& boundary,
                                              int32_t number, int32_t basisRef, const KxgeomBSPLsrf* bspl);
// The sense of a boundary's parameter-space curves on the basis instance: 1 when they enclose a
// positive area, -1 otherwise, 0 when a segment has no such curve or the area cannot be measured.
int KxStepOuterBoundaryArea(KxstepIMPORT& cv, const KxstepCOMPOSITEcurve& boundary, int32_t basisRef,
                            const KxgeomBSPLsrf& srf);
// Pro/ENGINEER boundaries: by the sense of the outer boundary (the first OUTER_BOUNDARY_CURVE, else
// the last boundary) every loop is reversed, and on a positive sense the surface's u and v are
// exchanged as well, so that the face lies on the side its boundary runs round.
void KxStepFixOuterBoundary(KxstepIMPORT& cv, const KxstepAent& cbs, std::vector<KxrPTR<KxdbLOOP>>& loops,
                            KxgeomBSPLsrf& srf);
// The one-face open body of a CURVE_BOUNDED_SURFACE; null (with a warning) when it cannot be made.
KxrPTR<KxdbBODY> KxStepBoundedSurfaceToBody(KxstepIMPORT& cv, const KxstepAent& item, int32_t number);
void KxStepFaceToEnts(KxstepIMPORT& cv, const KxstepAent& face, int32_t number, KxstepENTlist& out);

// ---- representations and the driver
// Converts one representation or representation item; the new top-level entities are appended.
void KxStepItemToDb(KxstepIMPORT& cv, const KxstepAent* item, int32_t number, bool nested,
                    KxstepENTlist& out);
// A representation, then the geometry cache freed.
void KxStepRepToDb(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep, bool nested, KxstepENTlist& out);
// The whole reading model: the new top-level entities go to made, in conversion order.
KxioRESULT KxStepImport(const KxioCONTEXT& io, KxdbMODEL& model, KxstepMODEL& reading, KxstepENTlist& made,
                        KxpendingNAMES* names = nullptr);

// ---- external documents
// The files of one import (platform/KxrefFILES.h): the outermost import owns the record, the
// imports of files that it names enter and leave it.
class KxstepIMPORTchain
{
  public:
    explicit KxstepIMPORTchain(const std::u16string& file);
    ~KxstepIMPORTchain();
    KxstepIMPORTchain(const KxstepIMPORTchain&) = delete;
    KxstepIMPORTchain& operator=(const KxstepIMPORTchain&) = delete;

    // True for the outermost import when a file that a reference names was refused or could not
    // be read, here or in a file read for it: what it holds is lost and the import is cut short.
    bool LostP() const { return owner && lost; }
    // Notes such a loss on the outermost import under way on this thread.
    static void NoteLoss();

  private:
    KxrefFILES files;
    bool owner = false;
    bool lost = false;
};
// Reads the STEP files that the representation names as external documents into the model; their
// new top-level entities are appended.
void KxStepExternalRefsToDb(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep, KxstepENTlist& out);

// ---- assemblies
KxrPTR<KxdbINSTANCE> KxStepTopAssemblyToDb(KxstepIMPORT& cv, KxstepSHAPEdefREP& def);
// The colours styled for entities in the context of the occurrences that place them, stored on
// each entity made for the styled instance for the path of the occurrences below top that meets
// the whole context.
void KxStepOccurrenceColoursToDb(KxstepIMPORT& cv, KxdbINSTANCE& top);
// A warning for each such colour that no path met.
void KxStepWarnOccurrenceColoursLeft(KxstepIMPORT& cv);
KxdbINSTgroup* KxStepRepInstGroup(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep);
KxrPTR<KxdbINSTANCE> KxStepMappedItemToInstance(KxstepIMPORT& cv, const KxstepAent& mappedItem, double scale);
// The placement of a MAPPED_ITEM (mapping origin onto mapping target); null without one, with a
// warning naming the item when its origin or target gives no frame (one that names the item itself
// among them).
std::unique_ptr<class KxviewMATRIX> KxStepMappedItemXform(KxstepIMPORT& cv, const KxstepAent& mappedItem);
const KxstepSHAPErepresentation* KxStepMappedRep(const KxstepMODEL& reading, const KxstepAent& mappedItem);
// The PRODUCT id of a shape definition's product (empty for none).
std::u16string KxStepSdrProductId(const KxstepMODEL& reading, const KxstepSHAPEdefREP* def);
