// The progress the window's import reports, without the window: the import runs on the calling
// thread and the dialog's callback records every percentage the meter reports.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxfileTYPES.h"
#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "program/KxfileREGISTRY.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

struct ProgressCase {
    const char* file;
    int32_t type;
};

// Every percentage reported, and the phase boundaries the meter had while reading.
struct Recorded {
    std::vector<int> percents;
    std::vector<int32_t> boundaries;
};

Recorded ImportRecording(const std::u16string& path, int32_t type, KxentLIST& ents)
{
    Recorded r;
    KxwindowHOOKS& hooks = KxGetWindowHooks();
    const KxwindowHOOKS saved = hooks;
    hooks = KxwindowHOOKS{};
    hooks.workerProgress = [&r](int percent, const std::vector<int32_t>& boundaries, int) {
        r.percents.push_back(percent);
        if (boundaries.size() > 1) // the final 100 comes after the meter's reset
            r.boundaries = boundaries;
    };
    KxNewModel();
    EXPECT_TRUE(KxImportModelFile(path, type, ents));
    hooks = saved;
    return r;
}

} // namespace

// A large import rises phase by phase to 100: each phase's end boundary is reported on its way
// (the conversion ends its own phase, so the merge that prepares the faces has the last reading
// phase with its face-count total) and no more than a few percent are left for the final 100.
TEST(KximportPROGRESS, LargeImportsRiseToTheEndWithoutStalling)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    const ProgressCase cases[] = {
        {"step/cadex_omni_wheel.stp", KxFT_STEP},
        {"step/adapy_Ventilator.stp", KxFT_STEP},
        {"iges/occt_hammer.iges", KxFT_IGES},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path p = KxCorpusPath(c.file);
        if (!std::filesystem::exists(p))
            continue;
        KxentLIST ents;
        const Recorded r = ImportRecording(p.u16string(), c.type, ents);
        EXPECT_FALSE(ents.empty());
        ASSERT_FALSE(r.percents.empty());
        EXPECT_EQ(r.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(r.percents.begin(), r.percents.end()));
        // Three reading phases: start, two phase ends and the end of the last one.
        ASSERT_EQ(r.boundaries.size(), 4u);
        for (size_t k = 1; k < r.boundaries.size(); ++k)
            EXPECT_NE(std::find(r.percents.begin(), r.percents.end(), r.boundaries[k]), r.percents.end())
                << "phase " << k - 1 << " never reached its end " << r.boundaries[k];
        // The last reading phase rises with the faces it prepares rather than jumping at its end.
        const int from = r.boundaries[2], to = r.boundaries[3];
        const auto inside =
            std::count_if(r.percents.begin(), r.percents.end(), [&](int p) { return p > from && p < to; });
        if (to - from >= 4)
            EXPECT_GE(inside, (to - from) / 2) << "the merge phase " << from << ".." << to << " stalls";
        const int beforeEnd = r.percents.size() >= 2 ? r.percents[r.percents.size() - 2] : 0;
        EXPECT_GE(beforeEnd, 99);
        KxNewModel();
    }
}
