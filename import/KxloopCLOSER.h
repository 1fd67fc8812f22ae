// Closing a face's loops along the sides of its surface's parameter rectangle.
//
// On a surface closed in u or v, or collapsed to a point along a side, a loop
// that is closed in 3D can fall apart in parameter space: its pieces end on a
// side and continue on the opposite one (a seam), or end at a pole line. The
// closer links the joints of the uses it is given, walks along the sides from
// one end to the next, and makes seam edges along joined sides and degenerate
// uses along collapsed sides where nothing runs there yet. The result is a set
// of chains, each a closed ring of uses in walking order, that the loop
// rebuild (KxloopREBUILD) turns into loops.
//
// Sides: 0 v = start (walked with increasing u), 1 u = end (increasing v),
// 2 v = end (decreasing u), 3 u = start (decreasing v); counter-clockwise.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstddef>
#include <deque>
#include <vector>

class KxdbEDGEuse;
class KxdbLOOP;
class KxdbVERTEX;
class KxgeomBSPLsrf;
class KxnameTABLE;
class Kxtolerances;

struct KxclseEU;

// The corner at which two sides of the parameter rectangle meet: corner k joins sides k - 1 and k,
// corner 0 sides 3 and 0. Called with a side and the side that follows it; the larger of the two
// codes, except that 0 and 3 (either order) give 0.
int KxCornerOfSides(int a, int b);

// One end of a record: the end at the edge's start vertex (first) or at its
// end vertex (second).
struct KxclseEND {
    KxclseEU* owner = nullptr;
    KxclseEND* linked = nullptr; // the end of the neighbouring record it is joined to
    int side = -1;               // the side the end lies on
    int side2 = -1;              // at a corner, the other side
};

// One use taken into the closing (given or created by the closer).
struct KxclseEU {
    int reversed = 0; // the chain runs against the use's sense
    KxdbEDGEuse* eu = nullptr;
    KxclseEND first;
    KxclseEND second;
    int side = -1;      // side of a record walked along a side
    int direction = -1; // 0 or 1 for a use lying on a v- or u-constant side
    bool used = false;
    bool snapped = false;

    // The end the chain enters by and the one it leaves by.
    KxclseEND& StartEnd();
    KxclseEND& EndEnd();
    KxclseEND& Other(const KxclseEND& e) { return &e == &first ? second : first; }
    void EndPoint(const KxclseEND& e, double* uv) const;
    KxdbVERTEX* EndVertex(const KxclseEND& e) const;
};

struct KxclseCHAIN {
    std::vector<KxclseEU*> records;
    bool alongSides = false;
};

class KxloopCLOSER
{
  public:
    // paramTol: per direction; rangeTol: for the whole parameter range.
    KxloopCLOSER(const KxgeomBSPLsrf& srf, const int* sideStatus, KxnameTABLE* names, double tol3D,
                 const double* paramTol, double rangeTol);
    ~KxloopCLOSER();
    KxloopCLOSER(const KxloopCLOSER&) = delete;
    KxloopCLOSER& operator=(const KxloopCLOSER&) = delete;

    // Records for the uses of the loops, their joints linked and their ends sorted onto the sides.
    void Collect(const std::vector<KxdbLOOP*>& loops);
    void SortEnds();
    // No end lies on a side and none is left unlinked.
    bool AllLinkedP() const;
    // The closure type of the surface (0 ... 6), its joined direction and its
    // last collapsed (or partly collapsed) side.
    int SurfaceType(int& joinedDir, int& collapsedSide) const;
    // Collect, sort and close by type; true when every chain closed and every
    // side record was taken into a chain.
    bool Close(const std::vector<KxdbLOOP*>& loops, int type, int joinedDir, int collapsedSide, bool reverse);
    // Releases the created uses and empties everything for another attempt.
    void Reset();

    const std::deque<KxclseCHAIN>& Chains() const { return chains_; }
    // The sides the last chain walked.
    int SidesWalked() const { return sidesWalked_; }
    // The uses the closer made (seam pairs, side edges and pole uses).
    std::vector<KxdbEDGEuse*> CreatedUses() const;

  private:
    enum class Stop { Closed, Side, Failed };

    bool CloseByType(int type, int joinedDir, int collapsedSide, bool reverse);
    void LinkLoopJoints(std::size_t from, std::size_t to);
    int SnapPairToPole(double* P, double* Q) const;
    int PtBdrySide(const double* uv, const double* tangent, double scale, int& second) const;
    void StoreSide(KxclseEND& end, const double* uv, const double* tangent, double scale,
                   const KxclseEU& rec);

    bool TakeSideEnds(int side, bool reverse, int startRule);
    bool WalkFrom(KxclseEND& start, bool crossFirst, int crossSide);
    Stop Follow(KxclseEND* q, KxclseEND*& leaving, int& side);
    KxclseEND* WalkJoined(int b, KxclseEND* E, int stopSide, bool& closed);
    KxclseEND* WalkCollapsed(int b, KxclseEND* E, bool& closed);
    KxclseEND* CrossSeam(int b, KxclseEND* E, KxclseEND* T);
    KxclseEND* CrossSeamToCorner(int b, KxclseEND* E);
    bool CloseFreeEnds(bool reverse);
    bool CloseAlongSides();
    bool CloseLinked();
    void JoinChainsAtOwnSeams();
    bool CoincideReversedP(KxclseEU& a, KxclseEU& b) const;

    KxclseEND* NextOnSide(int b, const KxclseEND* E, bool fromCorner) const;
    KxclseEU* FindSeamRecord(int b, KxdbVERTEX* v, const double* from);
    KxclseEND* NearestEndAhead(int b, const KxclseEND* E, const KxclseEND* T) const;
    KxclseEU* MakeSeamPair(int b, KxdbVERTEX* v1, const double* p, KxdbVERTEX* v2, const double* q,
                           int startSide2, int endSide2);
    KxclseEU* MakePoleRecord(KxdbVERTEX* v, const double* p, const double* q);
    KxdbVERTEX* FindCornerVertex(int corner) const;
    void SnapToSide(KxclseEU& rec, int b) const;
    int RecordSide(const KxclseEU& rec) const;
    void StartChain(KxclseEND* start);
    bool Append(KxclseEU& rec);
    double WalkCoord(int b, const KxclseEND& e) const;

    const KxgeomBSPLsrf& srf_;
    int status_[4];
    bool special_ = false;
    bool joined_ = false;
    KxnameTABLE* names_;
    double tol3D_;
    double paramTol_[2];
    double rangeTol_;

    std::deque<KxclseEU> records_;
    std::deque<KxclseEU> created_;
    std::vector<KxrPTR<KxdbEDGEuse>> createdUses_;
    std::vector<KxrPTR<KxdbVERTEX>> createdVertices_;
    std::vector<KxclseEND*> sideEnds_[4];
    std::vector<KxclseEU*> sideRecords_;
    std::vector<KxclseEND*> freeEnds_;
    std::deque<KxclseCHAIN> chains_;
    KxclseCHAIN* chain_ = nullptr;
    KxclseEND* chainStart_ = nullptr;
    int budget_ = 0;
    int sidesWalked_ = 0;
};
