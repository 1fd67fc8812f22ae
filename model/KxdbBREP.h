// The boundary representation: vertices, edges, edge uses (coedges), loops,
// faces, shells and bodies.
//
// Ownership runs downwards through counted references: body -> shells ->
// faces -> loops (and surface) -> edge uses -> edge (or, for a degenerate use,
// vertex) and pcurves -> vertices and curve. Upward and sideways links (a
// use's loop, partner and ring node, a loop's face, a face's shells, a shell's
// body, an edge's representative use, a vertex's edge lists) are plain
// pointers that every destructor and release takes back, so none of them
// outlives what it names.
//
// The uses of one edge form a partner ring: each member's partner is the next
// member, a ring of one is stored as a null partner, and the edge points to one
// member, its representative. Sense 0 runs along the edge curve, 1 against it,
// -1 marks a degenerate use sitting on a vertex where a surface side collapses.
#pragma once

#include "foundation/KxgenLIST.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdbTOPent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxgeomBOX;
class KxcnvtMAPstack;
class Kxtolerances;
class KxcrvCRVintsec;
class KxviewMATRIX;
struct KxcrvCLOSEpair;
class KxnameTABLE;
class KxdbMODEL;
class Kxlayer;
class KxdbVERTEX;
class KxdbEDGE;
class KxdbEDGEuse;
class KxdbLOOP;
class KxdbFACE;
class KxdbSHELL;
class KxdbBODY;
class KxholeTABLE;

using KxeuNODE = KxlistNODE<KxdbEDGEuse*>;
using KxeuRING = KxrefLIST<KxdbEDGEuse*>;
using KxpcurveLIST = KxrefLIST<KxgeomBSPLcrv*>;

// ---------------------------------------------------------------------------
// Vertex

class KxdbVERTEX : public KxdbENTITY
{
  public:
    KxdbVERTEX(const double* point, KxnameTABLE* table, const char16_t* name = nullptr);
    KxdbVERTEX(); // for the native reader
    ~KxdbVERTEX() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool BlankedInPathP(const KxdrawPATH* path) const override { return BlankedP(path); }

    const double* Point() const { return pt; }
    void SetPoint(const double* p)
    {
        pt[0] = p[0];
        pt[1] = p[1];
        pt[2] = p[2];
    }
    const KxgenLIST<KxdbEDGE*>& Edges() const { return edges; }
    const KxgenLIST<KxdbEDGEuse*>& DegEus() const { return degEus; }

    // The linked copy of this vertex, or a new one at the same point linked to it (on the
    // current level of links, when one is open).
    KxdbVERTEX* CnvtCopy(KxnameTABLE* table, KxcnvtMAPstack& links);

    void AddEdge(KxdbEDGE* e) { edges.Append(e); }
    void RemoveEdge(KxdbEDGE* e);
    void AddDegEu(KxdbEDGEuse* eu) { degEus.Append(eu); }
    void RemoveDegEu(KxdbEDGEuse* eu);
    // Empties both lists (their items are not touched).
    void ClearLists();

    // Moves every degenerate use and every edge end of this vertex onto other.
    KxdbVERTEX* ReplaceBy(KxdbVERTEX* other);
    // Appends the edges of this vertex whose ends are this vertex and other.
    void EdgesTo(const KxdbVERTEX* other, std::vector<KxdbEDGE*>& out) const;
    // Sets the point and moves the matching curve end of every edge with it
    // (both ends of a closed edge).
    void MovePt(const double* p);
    bool BlankedP(const KxdrawPATH* path) const;
    bool UvOnFace(const KxdbFACE* face, double* uv) const;
    void SplitByBody(KxdbMODEL* model);

    uint8_t visited = 0;

  private:
    double pt[3] = {0, 0, 0};
    KxgenLIST<KxdbEDGE*> edges;
    KxgenLIST<KxdbEDGEuse*> degEus;
};

// Removes the edge's node from an edge list; true when it was there.
bool KxRemoveEdgeFromList(KxgenLIST<KxdbEDGE*>& list, const KxdbEDGE* e);
// Searching from the last element to the first, the first vertex closer than tol.
KxdbVERTEX* KxFindVertexNear(const std::vector<KxdbVERTEX*>& vertices, const double* p, double tol);

// ---------------------------------------------------------------------------
// Edge

class KxdbEDGE : public KxdbENTITY
{
  public:
    KxdbEDGE(KxdbVERTEX* start, KxdbVERTEX* end, KxgeomBSPLcrv* crv, KxnameTABLE* table,
             const char16_t* name = nullptr);
    KxdbEDGE(); // for the native reader
    ~KxdbEDGE() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    bool BlankedInPathP(const KxdrawPATH* path) const override { return BlankedP(path); }

    KxdbEDGE* CnvtCopy(KxnameTABLE* table, KxcnvtMAPstack& links);

    KxdbVERTEX* StartVtx() const { return start.get(); }
    KxdbVERTEX* EndVtx() const { return end.get(); }
    KxgeomBSPLcrv* Crv() const { return crv.get(); }
    KxdbEDGEuse* RepEu() const { return rep; }
    void SetRepEu(KxdbEDGEuse* eu) { rep = eu; }

    void SetCrv(KxgeomBSPLcrv* c);
    void SetStartVtx(KxdbVERTEX* v);
    void SetEndVtx(KxdbVERTEX* v);
    // Re-points the ends that name old to v (lists kept right, curve untouched).
    void RepointVtx(KxdbVERTEX* old, KxdbVERTEX* v);
    // Sets both ends as they are, touching neither the vertices' lists nor the
    // curve (a topology backup puts those back itself).
    void RestoreEnds(KxdbVERTEX* s, KxdbVERTEX* e)
    {
        start.reset(s);
        end.reset(e);
    }
    // Swaps the vertices, flips every use of the ring and reverses the curve.
    void Reverse();
    KxgeomBOX CrvBox() const;

    KxdbEDGEuse* GetEuPair(KxdbEDGEuse*& first, KxdbEDGEuse*& second) const;
    KxdbEDGEuse* EuOnFace(const KxdbFACE* face) const;
    KxdbEDGEuse* OtherEu(const KxdbEDGEuse* eu) const;
    // Free: no use at all, or a representative without partner.
    bool FreeP() const;
    bool SeamP() const;
    bool NonManifoldP() const;
    // Takes the use out of the partner ring (and clears its edge link when it names this edge).
    void RemoveEu(KxdbEDGEuse* eu);
    // Every member of the partner ring, the representative first.
    std::vector<KxdbEDGEuse*> Uses() const;
    // Replaces the edge by t.size() + 1 edges split at the curve parameters (sorted here): new
    // vertices between the pieces, new uses in the loops of the representative and its partner
    // (in loop order), the old uses' pcurves handed on, the old uses taken out of their loops.
    // False when a parameter lies at an end of the (remaining) curve: nothing changes when it is
    // the first, else the pieces made so far stay and the last one reaches the end vertex.
    // vertices and edges (or null) receive the new ones. The new entities are named in the
    // model's name table, or in the edge's own when no model is given.
    bool SplitAtParams(std::vector<double> t, KxdbMODEL* model, Kxtolerances& tol,
                       std::vector<KxdbVERTEX*>* vertices = nullptr, std::vector<KxdbEDGE*>* edges = nullptr);

    // ---- measures against the faces (6 interior samples of the curve, the ends left out)
    // Which uses are measured: 1 the representative, 2 its partner, 3 both (only the
    // representative of a seam edge).
    enum KxsrfUSES : int { kRepUse = 1, kPartnerUse = 2, kBothUses = 3 };
    // The largest distance between the curve and its images on the surfaces through the
    // pcurves (a "splSense" int and a "splPscs" pcurve-list pointer on a use stand for its
    // sense and pcurves meanwhile); 0 when no sample could be mapped, -1 when the chosen uses
    // have no pcurves.
    double MaxSrfGap(int uses, Kxtolerances& tol) const;
    // The same with each curve point projected onto the surface from its pcurve point.
    double MaxSrfDist(int uses, Kxtolerances& tol) const;
    // Whether the faces of the representative and its partner have parallel normals (1 - |cos|
    // below 0.01 pi / 180, an angle under about one degree) at some sample; true at once for a seam edge or a
    // use without pcurves (dist untouched), else dist receives the largest curve-to-surface gap seen.
    bool TangentFacesP(double& dist, Kxtolerances& tol) const;

    // ---- edits
    // Joins this free edge onto the free edge other: the representative use moves to other and
    // becomes the partner of other's representative, its sense inverted with flip; its pcurves
    // are mapped onto other's curve range (keepPcurves) or dropped. Returns other.
    KxdbEDGE* MergeInto(bool flip, KxdbEDGE* other, bool keepPcurves);
    // What Collapse took away: the faces left without loops (out of their shells) and the
    // loops of one edge use (out of their faces), first slots first.
    struct KxcollapseOUT {
        KxrPTR<KxdbFACE> faces[2];
        KxrPTR<KxdbLOOP> loops[2];
    };
    // Removes an edge of (near) zero length: its end vertices merge (the one with fewer edges
    // gives way, the start at equal counts) and its uses leave their loops; a loop with no
    // other real use is a sliver: its face leaves its shell when it has no other loop (with
    // report, an error line "Removed sliver face " names it), else the loop leaves the face.
    // With two sliver uses no vertices merge.
    void Collapse(KxcollapseOUT& out, bool report = false);
    bool BlankedP(const KxdrawPATH* path) const;

    int32_t displayList = 0;
    uint8_t visited = 0;
    uint8_t colorIndex = 0xFF;
    void* polyline = nullptr; // the tessellation's; the edge neither builds nor frees it

  private:
    // Vertex lists: register in both ends (once for a closed edge) / take out.
    void Register();
    void Unregister();

    KxrPTR<KxdbVERTEX> start;
    KxrPTR<KxdbVERTEX> end;
    KxdbEDGEuse* rep = nullptr;
    KxrPTR<KxgeomBSPLcrv> crv;
};

// ---------------------------------------------------------------------------
// Edge use

class KxdbEDGEuse : public KxdbENTITY
{
  public:
    // A use of edge appended to loop; join: enter partner's ring (of two or
    // more) just before partner, else pair with partner.
    KxdbEDGEuse(KxdbEDGE* edge, KxdbLOOP* loop, KxdbEDGEuse* partner, bool along, KxnameTABLE* table,
                const char16_t* name = nullptr, bool join = false);
    // The same, inserted right after a ring node (no loop without a node).
    KxdbEDGEuse(KxdbEDGE* edge, KxeuNODE* node, KxdbEDGEuse* partner, bool along, KxnameTABLE* table,
                const char16_t* name = nullptr);
    // Degenerate uses on a vertex with their one pcurve.
    KxdbEDGEuse(KxdbVERTEX* vertex, KxdbLOOP* loop, KxgeomBSPLcrv* pcurve, KxnameTABLE* table,
                const char16_t* name = nullptr);
    KxdbEDGEuse(KxdbVERTEX* vertex, KxeuNODE* node, KxgeomBSPLcrv* pcurve, KxnameTABLE* table,
                const char16_t* name = nullptr);
    KxdbEDGEuse(); // for the native reader
    ~KxdbEDGEuse() override;

    static KxdbEDGEuse* CnvtCopy(const KxdbEDGEuse& source, KxnameTABLE* table, KxcnvtMAPstack& links);

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    // ---- links
    KxdbEDGE* GetEdge() const;     // null for a degenerate use
    KxdbVERTEX* GetVertex() const; // the vertex of a degenerate use
    KxdbEDGEuse* GetPartner() const { return partner; }
    void SetPartnerLink(KxdbEDGEuse* p) { partner = p; }
    KxdbLOOP* GetLoop() const { return loop; }
    KxeuNODE* GetNode() const { return node; }
    void SetLoopLink(KxdbLOOP* l, KxeuNODE* n)
    {
        loop = l;
        node = n;
    }
    KxdbFACE* GetFace() const;
    KxdbFACE* GetPartnerFace() const;
    KxgeomBSPLsrf* GetSurface() const;
    KxgeomBSPLsrf* GetEvalSrf() const;
    KxdbEDGEuse* GetPrevInLoop() const;
    KxdbEDGEuse* GetNextInLoop() const;
    KxdbEDGEuse* PrevRealInLoop() const;
    KxdbEDGEuse* NextRealInLoop() const;
    int32_t Sense() const { return sense; }
    void SetSense(int32_t s) { sense = s; }
    bool DegenerateP() const { return sense == -1; }
    // The vertex the use starts / ends at (a degenerate use's vertex for both).
    KxdbVERTEX* StartVtx() const;
    KxdbVERTEX* EndVtx() const;

    bool FreeP() const;
    int32_t FaceSense() const;
    double MapParamToPartner(double s) const;
    double MapParamToCrv(double s) const;
    void SetEdge(KxdbEDGE* e);
    void SetVertex(KxdbVERTEX* v);
    // The edge, or the vertex of a degenerate use, as stored; the setter keeps
    // no vertex list (a topology backup puts those back itself).
    KxdbENTITY* EdgeEntity() const { return edge.get(); }
    void RestoreEdgeEntity(KxdbENTITY* e) { edge.reset(e); }
    void SetPartner(KxdbEDGEuse* p);
    void RemoveFromLoop();
    void InsertInLoop(KxdbEDGEuse* other, bool before);

    // ---- pcurves
    const KxpcurveLIST& Pcurves() const { return pcurves; }
    int32_t PcurveCount() const { return pcurves.Length(); }
    bool HasPcurvesP() const { return !pcurves.EmptyP(); }
    KxgeomBSPLcrv* PcurveAt(double s, int32_t& index) const;
    // values receives (derivs + 1) points of three doubles each, the curve evaluator's layout (u and
    // v first), so it must hold 3 (derivs + 1) doubles.
    void PcurveEval(double s, double* values, int derivs, int32_t* index = nullptr) const;
    void PcrvPoint(double s, double* uv) const;
    double PcurveStartParam() const;
    double PcurveEndParam() const;
    void PcurveStartPt(double* uv) const;
    void PcurveEndPt(double* uv) const;
    void SetPcurveStartPt(const double* uv);
    void SetPcurveEndPt(const double* uv);
    void AddPcurve(KxgeomBSPLcrv* c);
    void FreePcurves();
    // Exchanges the pcurve chain with list (a temporary stand-in, swapped back by the caller).
    void SwapPcurves(KxpcurveLIST& list);
    KxrPTR<KxgeomBSPLcrv> JoinedPcurve() const;
    void ReversePcurves();
    void Reverse();
    void ReparamPcurves();
    bool PcurveLineP(const Kxtolerances& tol) const;
    // Projects the edge curve onto the face's surface (0, or 4 when nothing resulted).
    int MakePcurve(double tolerance, Kxtolerances& tol);
    int MakePcurveFrom(double tolerance, const double* startUv, Kxtolerances& tol);
    // The chain MakePcurve would make, into out (0), with its fit error; 4 when nothing resulted.
    // The use, its edge curve and its surface are only read, so the uses of one body may be
    // projected on several threads at once once the curves' and surfaces' caches are built
    // (BuildSharedCaches). AdoptPcurves then gives the use what MakePcurve would have.
    int ProjectedPcurves(double tolerance, Kxtolerances& tol, KxpcurveLIST& out, double& fitErr) const;
    // Takes a chain of ProjectedPcurves (status 0) as this use's pcurves, with its fit error.
    void AdoptPcurves(KxpcurveLIST& chain, double fitErr);
    // The edge curve projected afresh at the projection's finest tolerance factor (the pcurves
    // made for a loop are only as close as the loop's size over the surface's allows), into out:
    // false, out empty, unless the new chain covers the use's own chain parameters, starts and
    // ends where it does and keeps closer to the curve.
    bool FinerPcurves(KxpcurveLIST& out, Kxtolerances& tol) const;
    // Hands this use's pcurve chain, cut at the sorted edge-curve parameters t, to the
    // t.size() + 1 new uses found from the ring node first on (in reverse parameter order for
    // sense 1). 0, the mapping's failure code, or 4 when a cut leaves no first part.
    int SplitPcurves(KxeuNODE* first, const std::vector<double>& t, KxdbMODEL* model, Kxtolerances& tol);
    void CloseGapToNext();
    // The side of the surface's parameter box the chain's chord runs along:
    // 0 or 2 for a chord mostly along u, 3 or 1 otherwise (-1 without pcurves).
    int SrfBdrySideByChord() const;
    // The side of the surface's parameter box (0 v start, 1 u end, 2 v end,
    // 3 u start) on which the whole chain lies within the parameter tolerance
    // and along which its chord runs; -1 for none.
    int SrfBdrySide(double tolerance) const;
    // The directions at the corner with the neighbouring real use (the next one
    // at this use's end, the previous one at its start): d1 back into the first
    // use, d2 along the second; stepped inward while they are parallel within
    // tolerance, false after 100 steps.
    bool CornerDirs(bool atEnd, double* d1, double* d2, double tolerance) const;
    // Whether the loop corner at this use's start (atEnd: its end) and the one of other lie
    // apart: the wedges of face between each corner's two sides overlap by no more than margin
    // (radians). undecided is set where the corners cannot be compared (no directions, both
    // straight, or in different planes); the answer is then false.
    bool CornersApartP(bool atEnd, const KxdbEDGEuse& other, bool otherAtEnd, double margin,
                       const Kxtolerances& tol, bool& undecided) const;

    // ---- edge-curve parameters to the face
    // The (u, v) of edge-curve parameter t: the pcurve point refined against
    // the curve point (0), or 4 and the surface's low corner without pcurves.
    int CrvParamToUv(double t, Kxtolerances& tol, double* uv, double* pcurveParam = nullptr,
                     int32_t* piece = nullptr) const;
    // The same start, then the curve point projected onto the surface: (u, v),
    // the surface point and its distance; 4 without pcurves or when the
    // projection fails.
    int CrvParamToUvProj(double t, Kxtolerances& tol, double* uv, double* point, double& dist) const;
    // Moves the chain parameter s (piece k; found from s when negative) to the
    // chain point whose surface point is closest to the 3D point.
    void RefineUv(const double* point, const double* tangent, double& s, double* uv, int32_t& k,
                  Kxtolerances& tol) const;

    double fitError = -1.0;
    void* samples = nullptr; // the tessellation's

    // Takes this use out of its edge's partner ring: whichever member named it
    // names its successor, and the representative role passes on.
    void LeaveRing();

  private:
    void Init(KxnameTABLE* table, const char16_t* name);
    void InitDegenerate(KxdbVERTEX* v, KxgeomBSPLcrv* pcurve);
    // Enters the loop of ring node n right after it (nothing without a node).
    void JoinLoopAfter(KxeuNODE* n);
    // The edge curve projected onto the face's surface (from startUv when given).
    int ProjectPcurve(double tolerance, const double* startUv, Kxtolerances& tol);
    // The same into out, the use unchanged; err is the fit error (startUv: left as it is).
    int ProjectInto(double tolerance, const double* startUv, Kxtolerances& tol, KxpcurveLIST& out,
                    double& err) const;

    KxdbEDGEuse* partner = nullptr;
    KxrPTR<KxdbENTITY> edge; // the edge, or the vertex of a degenerate use
    int32_t sense = 0;
    KxdbLOOP* loop = nullptr;
    KxeuNODE* node = nullptr;
    KxpcurveLIST pcurves;
};

// A new ring node holding the item (with a reference) linked before / after
// node; without a node the new node becomes the list's only one.
KxeuNODE* KxRefListInsertBefore(KxeuRING& list, KxeuNODE* node, KxdbEDGEuse* item);
KxeuNODE* KxRefListInsertAfter(KxeuRING& list, KxeuNODE* node, KxdbEDGEuse* item);
// Whether the wedges of two corners overlap by more than angTol (overlap 1) or
// not (0); false when the corners are both straight or lie in different planes.
bool KxCornerWedgesOverlap(const KxdbEDGEuse& a, bool atEndA, const KxdbEDGEuse& b, bool atEndB,
                           double angTol, double tolerance, int& overlap);
// The item k places before the tail (0: the last); null for an empty list.
KxgeomBSPLcrv* KxListNthFromEnd(const KxpcurveLIST& list, int32_t k);

// ---------------------------------------------------------------------------
// Loop

class KxdbLOOP : public KxdbENTITY
{
  public:
    explicit KxdbLOOP(KxnameTABLE* table, const char16_t* name = nullptr);
    KxdbLOOP(); // for the native reader
    // A copy whose shared edges and vertices are copied once through the links of the copy.
    KxdbLOOP(const KxdbLOOP& source, KxnameTABLE* table, KxcnvtMAPstack& links);
    ~KxdbLOOP() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    const KxeuRING& Ring() const { return ring; }
    KxeuRING& RingForEdit() { return ring; }
    KxdbFACE* GetFace() const { return face; }
    void SetFace(KxdbFACE* f) { face = f; }
    KxgeomBSPLsrf* GetSrf() const;

    void AddEu(KxdbEDGEuse* eu);
    void RemoveEuNode(KxeuNODE* n);
    void SetEuOwner();
    KxpLiter<KxdbEDGEuse*, KxeuRING> EuIterator() const { return KxpLiter<KxdbEDGEuse*, KxeuRING>(ring); }
    int32_t EuCount() const { return ring.Length(); }
    void Reverse();
    void ReverseWithCrvs(bool reverse);

    KxcrvCRVintsec* GetPspaceChain();
    void FreePspaceChain();
    void FreePcurves();
    // Signed area of the pcurve chain; 0 when it cannot be integrated.
    double PspaceArea(double accuracy) const;
    KxdbEDGEuse* EuOfPcurveIndex(int32_t k) const;
    bool PartnersOkP() const;
    int32_t RealEuCount() const;
    bool HasDegEuP() const;
    bool AnyPcurvesP() const;
    bool AllPcurvesP() const;
    void RemoveDegEus();
    void RemoveDegAndSeamEus();
    double CrvBoxSize() const;
    // Every pcurve piece of the uses in ring order.
    std::vector<const KxgeomBSPLcrv*> PcurvePieces() const;
    // Splits the edges of the loop where curve A (and in mode 2 also curve B) crosses them
    // (seam edges and edges shrunk to a point are left alone).
    // True when the crossings were refused (strict: a shallow crossing; a tangential or
    // overlapping one) and nothing was split; otherwise false.
    bool SplitAtCrvs(int mode, KxgeomBSPLcrv& a, KxgeomBSPLcrv* b, KxdbMODEL* model, bool strict,
                     Kxtolerances& tol);
    // Splits the edges that pass within their tolerance (at least 2 x) of the point away from
    // their ends; true when an edge was split.
    bool SplitAtPt(const double* p, KxdbMODEL* model, double x, Kxtolerances& tol);

    uint8_t zeroArea = 0;
    uint8_t chainError = 0;
    uint8_t natural = 0;

  private:
    KxeuRING ring;
    KxdbFACE* face = nullptr;
    std::unique_ptr<KxcrvCRVintsec> chain;
};

// Filters the crossings of cutting curve a with edge curve e (as KxCrvCrvIntersect gives
// them): points at the edge's ends and tangential touches go; an overlap empties the list and
// answers strict; in strict mode a crossing shallower than about 37 degrees answers true.
// tolerance < 0: derived from the tolerance set.
bool KxFilterSplitPts(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& e, std::vector<KxcrvCLOSEpair>& records,
                      bool strict, double tolerance, Kxtolerances& tol);

KxgeomBOX& KxLoopsCrvBox(const std::vector<KxdbLOOP*>& loops, KxgeomBOX& box);
// The same box of the curves' control points transformed by the matrix.
KxgeomBOX& KxLoopsCrvBoxXform(const std::vector<KxdbLOOP*>& loops, const KxviewMATRIX& m, KxgeomBOX& box);

// ---- loop building
// The four sides of the parameter box (null where a side is collapsed), each
// running from corner i to corner i + 1, with the 3D corners.
void KxSrfBoxSides(const KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxgeomBSPLcrv>>& sides, double (*corners)[3],
                   Kxtolerances& tol);
// The natural boundary loop of a surface.
KxrPTR<KxdbLOOP> KxMakeSrfBoxLoop(KxgeomBSPLsrf& srf, Kxtolerances& tol, KxnameTABLE* table);
bool KxSrfPoleTolerance(const KxgeomBSPLsrf& srf, const std::vector<KxrPTR<KxgeomBSPLcrv>>& sides,
                        double& tol);
// A loop of one closed edge around a closed curve (the curve's ends are closed first).
KxrPTR<KxdbLOOP> KxMakeClosedCrvLoop(const char16_t* name, KxgeomBSPLcrv* crv, KxnameTABLE* table,
                                     KxgeomBSPLcrv* pcurve = nullptr);
bool KxUseFreeEdge(KxdbVERTEX* a, KxdbVERTEX* b, KxgeomBSPLcrv* crv, KxdbLOOP* loop, KxgeomBSPLcrv* pcurve,
                   KxnameTABLE* table, double tolerance, Kxtolerances& tol);
void KxCloseLoopGaps(KxdbLOOP& loop);

// ---- loops from lists of 3D curves
// A loop through the curves in loop order (directions unknown): ends chained within the
// tolerance of the tolerance set scaled by the curves' size, vertices merged (unless
// alwaysNewVertex), a free edge whose curve is crossed again reused as a partner use (a seam).
// The edges hold the given curves; pcurves (or null; ignored when their count differs) go to
// the uses, reversed in place where their curve runs against the loop; edgeNames (or null) name
// the edges. gap receives the largest gap between consecutive ends. Null when no curve with
// extent is given.
KxrPTR<KxdbLOOP> KxLoopFromCrvs(std::vector<KxrPTR<KxgeomBSPLcrv>> curves,
                                std::vector<std::u16string>* edgeNames, const char16_t* loopName,
                                KxnameTABLE* table, double& gap, Kxtolerances& tol,
                                std::vector<KxrPTR<KxgeomBSPLcrv>>* pcurves, bool alwaysNewVertex);
// The usual entry for a face on srf: the surface's size on the size stack, new vertices always
// unless a side of the surface is joined to the opposite one.
KxrPTR<KxdbLOOP> KxMakeLoopFromCrvs(const KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxgeomBSPLcrv>> curves,
                                    std::vector<std::u16string>* edgeNames, const char16_t* loopName,
                                    KxnameTABLE* table, double& gap, Kxtolerances& tol,
                                    std::vector<KxrPTR<KxgeomBSPLcrv>>* pcurves);
// The meeting point of the last and the first curve: the end f of the first and l of the last
// curve there and the squared gap; true when the closing joint was decided directly.
bool KxCrvChainEnds(const std::vector<KxrPTR<KxgeomBSPLcrv>>& curves, double* point, int& f, int& l,
                    double& sqrGap, double sqrTol);
// The ends of c1 and c2 that meet (x1, x2: an excluded end or -1): their squared distance with
// the mid-point, or -1 when the choice is undecided.
double KxCrvEndsMatch(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, double* mid, int& e1, int& e2, int x1,
                      int x2, double sqrTol);
// The squared distance from end k of c1 to the nearer end e2 of c2 (the start on a tie), the
// mid-point, and whether both ends of c2 are within the tolerance.
double KxCrvEndToCrvEnds(const KxgeomBSPLcrv& c1, int k, const KxgeomBSPLcrv& c2, double sqrTol, double* mid,
                         int& e2, bool& bothNear);

// ---------------------------------------------------------------------------
// Face

class KxdbFACE : public KxdbENTITY
{
  public:
    KxdbFACE(KxgeomBSPLsrf* srf, KxnameTABLE* table, const char16_t* name = nullptr,
             KxdbLOOP* first = nullptr);
    KxdbFACE(); // for the native reader
    KxdbFACE(const KxdbFACE& source, KxnameTABLE* table, KxcnvtMAPstack& links);
    ~KxdbFACE() override;

    static KxrPTR<KxdbFACE> NewFromSrf(KxgeomBSPLsrf* srf, Kxtolerances& tol, KxnameTABLE* table,
                                       const char16_t* name = nullptr);

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    bool BlankedInPathP(const KxdrawPATH* path) const override { return BlankedP(path); }
    // A face hidden by its own flag is shown again when its blank marks are cleared.
    void ClearOwnBlank() override { blank = 0; }

    KxgeomBSPLsrf* GetSurface() const { return srf.get(); }
    void SetSurface(KxgeomBSPLsrf* s);
    const KxrefLIST<KxdbLOOP*>& Loops() const { return loops; }
    KxdbSHELL* GetShell() const { return shell; }
    void SetShell(KxdbSHELL* s) { shell = s; }
    KxdbSHELL* GetShell2() const { return shell2; }
    void SetShell2(KxdbSHELL* s) { shell2 = s; }
    KxdbBODY* GetBody() const;
    KxgeomBOX GetBox() const;
    double Size() const;
    KxdbLOOP* FirstLoop() const;
    void AddLoop(KxdbLOOP* l);
    bool RemoveLoop(KxdbLOOP* l);
    void ClearLoops();
    bool BlankedP(const KxdrawPATH* path) const;
    // The face's own list of its layers; Kxlayer::AddMember keeps both sides.
    void AddLayer(Kxlayer* layer);
    void RemoveLayer(const Kxlayer* layer);
    const std::vector<Kxlayer*>& Layers() const { return layers; }
    // Puts the face on every layer of the top-level entity.
    void JoinLayersOf(const KxdbTOPent& e);
    void SetEdgesColorIndex(uint8_t n);

    bool AnyPcurvesP() const;
    bool AllPcurvesP() const;
    bool ClosedOnItselfP() const;
    int32_t EdgeUseCount() const;
    int32_t EdgeCount() const;
    void GetPspaceChains(std::vector<KxcrvCRVintsec*>& out);
    void NeighbourShells(std::vector<KxdbSHELL*>& out) const;

    // Area tolerance in the parameter plane for a model of size modelSize.
    double AreaTolerance() const;
    int32_t OrientLoops();
    bool AddNaturalLoop(Kxtolerances& tol);
    void SwapUV();
    void Reparam(double a, double b);
    KxdbBODY* AttachToBody(KxdbMODEL* model, int32_t& outcome, std::vector<KxdbBODY*>& emptied);

    uint32_t displayListBase = 0;
    int32_t reversed = 0;
    int32_t companion = 0;
    KxdbENTITY* linked = nullptr; // kept with the face, never interpreted here
    uint8_t mark = 0;
    uint8_t blank = 0;
    uint8_t tiny = 0;
    uint8_t bad = 0;
    int32_t workState = 0;

  private:
    bool OrientBandLoops(const std::vector<KxdbLOOP*>& list);
    int32_t OrientLoopsInUv();
    bool PartneredP() const;
    KxrefLIST<KxdbLOOP*> loops;
    KxdbSHELL* shell = nullptr;
    KxdbSHELL* shell2 = nullptr;
    KxrPTR<KxgeomBSPLsrf> srf;
    std::vector<Kxlayer*> layers;
};

// Area tolerance of a surface's parameter plane for a model of the given size.
double KxSrfParamAreaTol(const KxgeomBSPLsrf& srf, double modelSize);

// Area tolerance in space for a model of the given size: the square of its length tolerance, the
// area that KxSrfParamAreaTol stands for on any surface.
double KxModelAreaTol(double modelSize);

// ---------------------------------------------------------------------------
// Shell

class KxdbSHELL : public KxdbENTITY
{
  public:
    static constexpr int32_t kClosed = 1;
    static constexpr int32_t kOpen = 2;

    KxdbSHELL(KxnameTABLE* table, const char16_t* name, int32_t kind);
    KxdbSHELL(); // for the native reader
    KxdbSHELL(const KxdbSHELL& source, KxnameTABLE* table, KxcnvtMAPstack& links);
    ~KxdbSHELL() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;

    int32_t kind = kOpen;
    const KxrefLIST<KxdbFACE*>& Faces() const { return faces; }
    KxdbBODY* GetBody() const { return body; }
    void SetBody(KxdbBODY* b) { body = b; }
    void AddFace(KxdbFACE* f, bool check);
    bool RemoveFace(KxdbFACE* f);
    // Makes the face list run in the given order: faces of the list keep their nodes, faces
    // missing from it are added. Linear in the face count; faces of the list not in the order
    // stay in front.
    void SetFaceOrder(const std::vector<KxdbFACE*>& order);
    bool ClosedP() const;
    bool TouchesP(const KxdbSHELL& other) const;
    KxdbFACE* SingleFace() const;

  private:
    void Unlink(KxdbFACE* f);
    KxrefLIST<KxdbFACE*> faces;
    KxdbBODY* body = nullptr;
};

// ---------------------------------------------------------------------------
// Body

// Something made from a body that its maker keeps on the body for the next user that asks for the
// same (a mesh: tessellation/KxtessKEEP.h). The body owns it; ClearCaches and the body's end drop it.
class KxbodyKEPT
{
  public:
    virtual ~KxbodyKEPT() = default;
};

class KxdbBODY : public KxdbTOPent
{
  public:
    static constexpr int32_t kClosed = 1;
    static constexpr int32_t kOpen = 2;

    KxdbBODY(KxdbMODEL* model, const char16_t* name = nullptr);
    KxdbBODY(KxdbFACE* face, KxdbMODEL* model, const char16_t* name = nullptr);
    KxdbBODY(const KxdbBODY& source, KxdbMODEL* model);
    KxdbBODY(); // for the native reader
    ~KxdbBODY() override;

    bool WriteQrn(KxqrnWRITEctx& ctx) const override;
    bool ReadQrn(KxqrnREADctx& ctx) override;
    bool ShapeP() const override { return true; }
    KxdbTOPent* Copy(KxdbMODEL* target) override;
    KxgeomBOX GetBox(bool exact, const KxdrawPATH* path) override;
    void Transform(const KxviewMATRIX& m) override;
    int32_t ElementCount() const override { return FaceCount(); }
    // The body when one of its faces, edges or shells has the source number.
    KxdbTOPent* FindBySourceId(int32_t number) override;
    // The first face, else edge, else shell with the source number.
    KxdbENTITY* FindPartBySourceId(int32_t number) const;
    int32_t BodyKind() const override { return kind; }
    int32_t ShellCount() const override { return shells.Length(); }
    int32_t FirstShellFaceCount() const override;
    int32_t FaceCount() const override;

    int32_t kind = kOpen;
    int32_t orientation = 0;
    const KxrefLIST<KxdbSHELL*>& Shells() const { return shells; }
    void AddShell(KxdbSHELL* s);
    void RemoveShell(KxdbSHELL* s);
    void ClearShellFaces();
    void SwapFacesUV();
    void ClearCaches();
    // The kept result (one at a time: a new one replaces the old); Take hands it over and leaves
    // the body without.
    void Keep(std::unique_ptr<KxbodyKEPT> result) { kept = std::move(result); }
    std::unique_ptr<KxbodyKEPT> TakeKept() { return std::move(kept); }

    int32_t CountEdges(int32_t& freeCount) const;
    int32_t CountVertices() const;
    int32_t CountEdgeUses() const;
    bool HasFreeEdgesP() const;
    void CollectFreeEdges(std::vector<KxdbEDGE*>& out) const;
    bool AllShellsClosedP() const;
    KxdbFACE* SingleFace() const;
    // Per-occurrence records of a body are kept for its faces too.
    void CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const override;
    // Makes every plain link of the body's topology agree with the counted
    // ones (after reading records from a file, which name their links
    // independently): shell, face, loop and ring-node links follow ownership,
    // partner rings and representatives hold exactly the uses of their edge,
    // and vertex lists hold exactly the edges and degenerate uses that name
    // the vertex. Returns the number of links it changed.
    int32_t RepairLinks();

    // Makes the faces of each shell consistently oriented, splitting seams
    // that cannot be (reported once); sets the shell and body kinds and
    // returns the body kind.
    int32_t OrientFaces(KxdbMODEL* model);
    // True once the import's check has oriented the body (import/KxbodyORIENT.h).
    bool OrientedP() const { return orientation == 1; }
    // Recognises the analytic forms of the face surfaces not yet examined
    // (recognise false: marks them examined without a form); recomputeKind sets
    // the body kind from its free edges. onlyFace (the batch option
    // "-ithOnlyAnalytic"; -2 off) restricts the recognition to the face of that
    // number, counted over every face examined since the program started.
    void RecogniseSurfaces(bool recognise, bool recomputeKind, int32_t onlyFace = -2);
    // The box of the faces that are shown along the path.
    KxgeomBOX PathBox(const KxdrawPATH* path) const;

    // The saved hole lists, earliest added first (model/KxholeTABLE.h). They name faces of this
    // body, so a copy of the body starts without them.
    std::vector<KxrPTR<KxholeTABLE>> holeTables;

  private:
    KxrefLIST<KxdbSHELL*> shells;
    std::unique_ptr<KxgeomBOX> box;
    std::unique_ptr<KxbodyKEPT> kept;
};

// Restarts the count of faces examined by KxdbBODY::RecogniseSurfaces (tests).
void KxResetRecogniseCounter();

// After topology records were read: with ok, repairs the links of every body
// among the entities (KxdbBODY::RepairLinks) and clears the plain links of the
// topology entities that no body reaches; without ok (a failed read) clears
// the plain links of all of them. Either way the entities can then be released
// in any order. Returns the number of links repaired or cleared.
int32_t KxBrepSettleLinks(const std::vector<KxdbENTITY*>& read, bool ok);
