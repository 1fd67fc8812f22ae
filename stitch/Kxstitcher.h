// Kxstitcher: the handle through which commands, readers and the whole-model driver stitch
// bodies and free B-spline surfaces. It owns one stitch engine and forwards the tolerance
// schedule, the passes and the commit. KxRunStitch is the automatic driver: passes with a
// growing vertex tolerance, first without and then with splitting of edges at vertices, each
// pass that leaves fewer one-sided edges committed, the engine rebuilt from the resulting
// entities before every further pass.
#pragma once

#include "stitch/KxstitchENGINE.h"

#include <memory>
#include <vector>

class Kxstitcher
{
  public:
    Kxstitcher(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* path, bool strict, Kxtolerances& tol,
               const KxstitchSIZE* size);
    ~Kxstitcher();
    Kxstitcher(const Kxstitcher&) = delete;
    Kxstitcher& operator=(const Kxstitcher&) = delete;

    double InitialTol() const { return engine->InitialTol(); }
    double EdgeTol(double vtxTol) const { return engine->EdgeTol(vtxTol); }
    double ModelSize() const { return engine->modelSize; }
    bool TryMatch(double vtxTol, double edgeTol);
    // True when the pass left the engine's status 0 or exactly 8.
    bool RunPass(double vtxTol, double edgeTol, bool split);
    void Commit(bool repair);
    void GetBodies(std::vector<KxdbBODY*>& out) const { engine->GetBodies(out); }

    // The walk over the records still one-sided: OneSidedEdges starts it, KxNextOneSidedEdge
    // moves on (null at the end).
    struct ITER {
        const Kxstitcher* owner = nullptr;
        size_t next = 0;
    };
    void OneSidedEdges(ITER& it) const
    {
        it.owner = this;
        it.next = 0;
    }
    int32_t OneSidedCount() const;

    KxdrawPATH* path = nullptr;
    Kxtolerances* tolerances = nullptr;
    // The edges sewn by the commits of this stitcher and of those it replaced.
    int32_t joined = 0;
    std::unique_ptr<KxstitchENGINE> engine;
};

KxequvEDGE* KxNextOneSidedEdge(Kxstitcher::ITER& it);

// One phase of the driver (split off or on); the handle may be replaced by a new stitcher.
void KxStitchPasses(std::unique_ptr<Kxstitcher>& st, int32_t current, bool split, KxdrawPATH* path,
                    int32_t& countOut, int32_t& iterations, double& vtxTol, Kxtolerances& tol);
// The whole driver; the handle may be replaced, the caller keeps whatever it holds afterwards.
void KxRunStitch(std::unique_ptr<Kxstitcher>& st, int32_t& total, int32_t& before, int32_t& after,
                 Kxtolerances& tol);
