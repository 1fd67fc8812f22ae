// KxpcurveAHEAD: the first pcurves of a body's edge uses, made ahead on the thread pool.
//
// The closing of a body's loops goes face by face in walk order and gives each use without a
// pcurve one (KxdbEDGEuse::MakePcurve with its loop's size, under its face's size and parameter
// range) before it closes the loop; the projections are most of that work, and each reads only
// its use's edge curve and surface. So they are made beforehand, several at once, each into a
// chain of its own: the closing takes a chain up where it would make it, provided what it was
// made from is still what the use has (the same edge curve and surface, unchanged in shape, the
// same sense, closure, loop size and tolerances); where an earlier face's repair split, moved or
// replaced something, the closing makes the pcurve afresh, as it always did. What a projection
// wrote to the message stream comes out where its chain is taken up, so the model, the messages
// and their order are those of the closing making every pcurve itself.
//
// The caches that projections build when they first need them (breakpoint lists and control
// boxes of the curves and surfaces, the sides' status of a surface) are built as the faces are
// added, the same whether the pool runs the projections or not, so that one thread and many give
// the same results.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class KxanalySRF;
class KxdbEDGEuse;
class KxdbFACE;
class KxdbLOOP;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxsrfBDRYstat;
class KxthreadPOOL;
class Kxtolerances;

class KxpcurveAHEAD
{
  public:
    KxpcurveAHEAD();
    ~KxpcurveAHEAD();
    KxpcurveAHEAD(const KxpcurveAHEAD&) = delete;
    KxpcurveAHEAD& operator=(const KxpcurveAHEAD&) = delete;

    // The face's non-degenerate uses without a pcurve, each with its loop's curve-box size,
    // under `tol` as the closing will have it for the face (its size and parameter range
    // pushed); their curves' and the surface's caches are built now. Failed faces and faces
    // without a shell are passed over.
    void AddFace(const KxdbFACE& face, Kxtolerances& tol);
    // Makes the chains of the uses added on the pool when it is parallel (a projection outweighs
    // the hand-over of its item even on a small body); returns when all are made. Otherwise
    // nothing: the closing then makes every pcurve itself.
    void Project(KxthreadPOOL& pool);

    // Every non-degenerate use of the loop without a pcurve gets one, as MakePcurve with the
    // loop's curve-box size gives it: the chain made ahead when it was made from what the use has
    // now (its messages written and its exception thrown here), otherwise MakePcurve itself.
    // False when a projection gave nothing.
    bool MakeMissing(KxdbLOOP& loop, Kxtolerances& tol);

    // Chains made ahead, and of those taken up (tests and measures).
    size_t MadeCount() const noexcept { return made_; }
    size_t TakenCount() const noexcept { return taken_; }

  private:
    // What a projection reads besides the use itself, held so that nothing of it is freed and
    // its address given to something new while the chain waits.
    struct INPUTS {
        KxrPTR<KxgeomBSPLcrv> curve;
        KxrPTR<KxgeomBSPLsrf> surface;
        KxrPTR<KxsrfBDRYstat> sides;
        KxrPTR<KxanalySRF> analytic;
        uint64_t curveShape = 0;
        uint64_t surfaceShape = 0;
        int32_t sense = 0;
        bool closed = false;
        bool ownSet = false; // the closing's set is the thread's set
        double size = 0.0;
        double tolerances[22] = {};
    };
    struct CHAIN;
    struct FACEset;

    static void Read(const KxdbEDGEuse& eu, double size, const Kxtolerances& tol, uint64_t surfaceShape,
                     INPUTS& in);
    // The use's chain made ahead when it is still good, else MakePcurve; `shape` is the digest of
    // the use's surface, found on first need.
    int MakePcurve(KxdbEDGEuse& eu, double size, Kxtolerances& tol, uint64_t& shape, bool& shapeKnown);
    static bool SameP(const INPUTS& a, const INPUTS& b) noexcept;

    std::vector<CHAIN> chains_;
    std::vector<FACEset> faces_;
    std::unordered_map<const KxdbEDGEuse*, size_t> at_;
    size_t made_ = 0;
    size_t taken_ = 0;
};
