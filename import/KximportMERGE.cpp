#include "import/KximportMERGE.h"

#include <vector>

#include "app/KxprogMETER.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "import/KxdbIMPORT.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"

namespace
{

// The merge's progress on the progress meter.
class MeterProgress : public KxmergePROGRESS
{
  public:
    explicit MeterProgress(KxprogMETER& m) : meter(m) {}
    bool ActiveP() const override { return meter.ActiveP(); }
    void SetTotal(int64_t amount) override { meter.SetPhaseTotal(amount); }
    void Step(int64_t amount) override { meter.AddProgress(static_cast<double>(amount)); }

  private:
    KxprogMETER& meter;
};

} // namespace

bool KxMergeReadEntities(KxdbMODEL& model, KxreadRESULT& read, int32_t type)
{
    if (read.newEnts.empty())
        return true;
    MeterProgress progress(KxGetProgMeter());
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, read.newEnts, shown, read.ownFile, type, KxGetTolerances(), &progress);
    read.newEnts = std::move(shown);
    KxSourceSystem() = KxsourceSYSTEM{};
    return true;
}

void KxRegisterImportReader(int32_t type, KxpartREADER reader)
{
    KxRegisterFileReader(type, std::move(reader));
    KxRegisterImportMerge(type, &KxMergeReadEntities);
}
