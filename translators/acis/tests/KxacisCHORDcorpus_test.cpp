// The export meshes of the closed solids of the SAT corpus as they would be written: closed (no
// side used once or more than twice) and, at two accuracies, no triangle farther from its exact
// face than the accuracy where it lies farthest.
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/Kxtolerances.h"
#include "import/KxdbIMPORT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "tessellation/KxtessLOG.h"
#include "tessellation/tests/KxtessCHORDcheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct ChordCASE {
    const char* file;
    double relative; // the accuracy over the model's surface size ("-tessAccRelative")
    size_t solids;   // closed solids the file holds
    size_t maxFacets;
    // The largest distance of a triangle from its face over the accuracy (1: within the chord).
    double ratio = 1.0;
};

std::string CaseName(const ::testing::TestParamInfo<ChordCASE>& info)
{
    return kxtesscheck::ChordCaseName(info.param.file, info.param.relative);
}

class AcisChordCorpus : public ::testing::TestWithParam<ChordCASE>
{
};

TEST_P(AcisChordCorpus, ClosedSolidsMeshClosedWithinTheChord)
{
    const ChordCASE& c = GetParam();
    KX_REQUIRE_CORPUS(std::string("sat/") + c.file);
    KxdbMODEL model(KxDefaultTypeNames());
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    KxreadRESULT read;
    ASSERT_TRUE(KxReadGaveModelP(KxAcisReadFile(
        KxGlobalIoContext(), model, KxUtf8ToU16(KxCorpusPath(std::string("sat/") + c.file).string()), read)));
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, read.newEnts, shown, false, KxFT_ACIS, KxGetTolerances());
    std::vector<KxdbBODY*> bodies;
    for (const auto& e : read.newEnts)
        if (e->TypeCode() == 11)
            bodies.push_back(static_cast<KxdbBODY*>(e.get()));
    const kxtesscheck::KxchordBODIES k = kxtesscheck::CheckModelBodies(model, bodies, c.relative);
    ASSERT_GT(k.size, 0.0);
    std::printf(
        "[ CHORD ] %s accuracy %g: %zu closed, open %zu, over-used %zu, %zu facets, worst/accuracy %.3g\n",
        c.file, k.chord, k.solids, k.open, k.over, k.facets, k.worstMeshed / k.chord);
    EXPECT_EQ(k.failed, 0u);
    EXPECT_EQ(k.solids, c.solids);
    EXPECT_EQ(k.open, 0u);
    EXPECT_EQ(k.over, 0u);
    EXPECT_LE(k.worstMeshed, c.ratio * k.chord);
    EXPECT_LE(k.facets, c.maxFacets);
}

// Figures measured on this tree beside each ceiling.
const ChordCASE kCases[] = {
    {"inventorloader_Dice.sat", 1e-3, 1, 24000},        // 11,734
    {"inventorloader_Dice.sat", 1e-4, 1, 220000},       // 106,774
    {"ansys_implant_rod.sat", 1e-3, 1, 200},            // 72
    {"ansys_implant_rod.sat", 1e-4, 1, 600},            // 284
    {"cadex_transmissionhousing1.sat", 1e-3, 1, 12000}, // 5,826
    {"cadex_transmissionhousing1.sat", 1e-4, 1, 40000}, // 22,118
    {"cubitcalculix_knuckle.sat", 1e-3, 1, 6000},       // 2,430
    {"cubitcalculix_knuckle.sat", 1e-4, 1, 38000},      // 12,980
    {"ezdxf_cube777.sat", 1e-3, 1, 12},
    {"ezdxf_cube777.sat", 1e-4, 1, 12},
    // Three solids with tolerant vertices, edges and coedges.
    {"cubitcalculix_Door_Lock_Assembly.sat", 1e-3, 3, 18000, 1.0},  // 8,918
    {"cubitcalculix_Door_Lock_Assembly.sat", 1e-4, 3, 145000, 1.0}, // 60,190
};

INSTANTIATE_TEST_SUITE_P(Files, AcisChordCorpus, ::testing::ValuesIn(kCases), CaseName);

} // namespace
