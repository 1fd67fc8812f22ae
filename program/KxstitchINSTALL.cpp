/*
 * Puts the stitch layer's engines behind the job interfaces and the service table of the
 * interaction layer. Installing fills the table with functions that build a job around an engine
 * and hand it to the caller, or stitch a whole model in one call. A job owns its engine and
 * forwards to it, so the engine lives as long as the job does.
 */
#include "program/KxstitchINSTALL.h"

#include <memory>
#include <vector>

#include "foundation/Kxtolerances.h"
#include "interaction/KxstitchOPS.h"
#include "stitch/KxdrawSTITCH.h"
#include "stitch/KxdrawSTITCHpoly.h"
#include "stitch/KxpolySTITCHER.h"
#include "stitch/KxstitchMODEL.h"
#include "stitch/Kxstitcher.h"

namespace
{

// A Kxstitcher; the automatic driver may replace it.
class StitcherJOB final : public KxstitcherJOB
{
  public:
    // Tolerances are fetched here for the engine's construction and fetched again in RunStitch.
    StitcherJOB(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* path, bool strict)
        : st(std::make_unique<Kxstitcher>(ents, path, strict, KxGetTolerances(), nullptr))
    {
    }
    double InitialTol() const override { return st->InitialTol(); }
    double EdgeTol(double vtxTol) const override { return st->EdgeTol(vtxTol); }
    bool RunPass(double vtxTol, double edgeTol, bool split) override
    {
        return st->RunPass(vtxTol, edgeTol, split);
    }
    void Commit(bool repair) override { st->Commit(repair); }
    void GetBodies(std::vector<KxdbBODY*>& out) const override { st->GetBodies(out); }
    int32_t OneSidedCount() const override { return st->OneSidedCount(); }
    void RunStitch(int32_t& total, int32_t& before, int32_t& after) override
    {
        // The driver gets the owning pointer itself, not the engine. Later calls such as Commit
        // and GetBodies act on whatever engine it leaves there, so no reference to the earlier one
        // may be kept across this call.
        KxRunStitch(st, total, before, after, KxGetTolerances());
    }
    // Built from the engine held at the time of the call. The job keeps no pointer to the item, so
    // the receiver must take charge of it.
    KxdrawITEM* MakeDrawItem() const override { return new KxdrawSTITCH(*st); }

  private:
    std::unique_ptr<Kxstitcher> st;
};

// Holds its welder by value, since nothing here swaps it for another.
class WelderJOB final : public KxwelderJOB
{
  public:
    WelderJOB(const std::vector<KxdbPOLYGON*>& meshes, KxdrawPATH* path) : welder(meshes, path) {}
    double Tolerance() const override { return welder.Tolerance(); }
    bool Weld(double tolerance) override { return welder.Weld(tolerance); }
    int32_t OneSidedCount() const override { return welder.OneSidedCount(); }
    void Commit() override { welder.Commit(); }
    KxdrawITEM* MakeDrawItem() const override { return new KxdrawSTITCHpoly(welder); }

  private:
    KxpolySTITCHER welder;
};

} // namespace

void KxInstallStitchServices()
{
    KxstitchSERVICES& s = KxGetStitchServices();
    // The conversion makes the deduced return type the interface pointer; without it the lambda
    // would return a pointer to the local class.
    s.makeStitcher = [](const std::vector<KxdbTOPent*>& ents, KxdrawPATH* path, bool strict) {
        return std::unique_ptr<KxstitcherJOB>(std::make_unique<StitcherJOB>(ents, path, strict));
    };
    s.makeWelder = [](const std::vector<KxdbPOLYGON*>& meshes, KxdrawPATH* path) {
        return std::unique_ptr<KxwelderJOB>(std::make_unique<WelderJOB>(meshes, path));
    };
    // Tolerances are read at each call, not once at installation.
    s.stitchModel = [](KxdbMODEL& model) { KxStitchModel(model, KxGetTolerances()); };
}
