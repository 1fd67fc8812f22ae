// The export meshes of the IGES corpus as they would be written, as the STEP corpus's are: every
// closed solid meshes closed (no side used once or more than twice) and, with an accuracy, no
// triangle lies farther from its exact face than it where it lies farthest.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesREAD.h"
#include "translators/iges/KxigesIMPORT.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportMERGE.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/tests/KxcorpusDIR.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessLOG.h"
#include "tessellation/tests/KxtessCHORDcheck.h"

namespace
{

struct ChordCASE {
    const char* file;
    double relative; // the accuracy over the model's surface size ("-tessAccRelative"); 0: none
    // Sides of the closed solids used once or more than twice.
    size_t open, over;
    // The largest distance of a triangle from its face (at its corners, along its sides and
    // inside) over the accuracy, past the gaps the reader's geometry leaves between edges and
    // faces (1: within the chord).
    double ratio;
    size_t maxFacets; // the most triangles of the whole file: half as many again as measured
};

std::string CaseName(const ::testing::TestParamInfo<ChordCASE>& info)
{
    return kxtesscheck::ChordCaseName(info.param.file, info.param.relative);
}

class IgesChordCorpus : public ::testing::TestWithParam<ChordCASE>
{
};

TEST_P(IgesChordCorpus, ClosedSolidsMeshClosedWithinTheChord)
{
    KX_REQUIRE_CORPUS("iges");
    const ChordCASE& c = GetParam();
    std::ostringstream messages;
    KxResetTransOptions();
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    KxigesMODEL ctx{KxGlobalIoContext()};
    ASSERT_TRUE(
        KxReadGaveModelP(KxIgesReadModel(ctx, KxCorpusPath(std::string("iges/") + c.file).u16string())));
    KxdbMODEL model(KxDefaultTypeNames());
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxIgesImport(ctx.io, model, ctx, names, ents);
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, ents, shown, ctx.ownFile, KxFT_IGES, KxGetTolerances());
    KxResetMsgStream();
    std::vector<KxdbBODY*> all;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        if (e->TypeCode() == KxdbTypeBody)
            all.push_back(static_cast<KxdbBODY*>(e));
    const kxtesscheck::KxchordBODIES k = kxtesscheck::CheckModelBodies(model, all, c.relative);
    ASSERT_GT(k.size, 0.0);
    EXPECT_EQ(k.failed, 0u);
    const size_t bodies = k.bodies, solids = k.solids, facets = k.facets, open = k.open, over = k.over;
    const double meshed = k.worstMeshed, worst = k.worst, gap = k.edgeGap;
    const double ratio = k.chord > 0.0 ? meshed / k.chord : 0.0;
    std::printf("[ CHORD ] %s accuracy %g: %zu bodies (%zu closed), open %zu, over-used %zu, %zu facets, "
                "worst/accuracy %.3g (%.3g counting the edges' gaps, largest gap %.3g)\n",
                c.file, k.chord, bodies, solids, open, over, facets, ratio,
                k.chord > 0.0 ? worst / k.chord : 0.0, gap);
    EXPECT_LE(open, c.open);
    EXPECT_LE(over, c.over);
    EXPECT_LE(ratio, c.ratio);
    EXPECT_LE(facets, c.maxFacets);
}

// Figures measured on this tree (facets; worst/accuracy where it comes near 1).
const ChordCASE kCases[] = {
    {"ansys_bracket.iges", 0.0, 0, 0, 0.0, 6500},              // 4,282
    {"ansys_bracket.iges", 1e-3, 0, 0, 1.0, 3300},             // 2,029
    {"ansys_bracket.iges", 1e-4, 0, 0, 1.0, 23000},            // 16,080
    {"calculix_halter.igs", 0.0, 0, 0, 0.0, 24200},            // 16,128
    {"calculix_halter.igs", 1e-3, 0, 0, 1.0, 1600},            // 1,010
    {"calculix_halter.igs", 1e-4, 0, 0, 1.0, 6000},            // 3,518
    {"freecad_SOD_323.igs", 0.0, 0, 0, 0.0, 400},              // 232
    {"freecad_SOD_323.igs", 1e-3, 0, 0, 1.0, 400},             // 232
    {"freecad_SOD_323.igs", 1e-4, 0, 0, 1.0, 400},             // 232
    {"occt_hammer.iges", 0.0, 0, 0, 0.0, 6700},                // 4,409
    {"occt_hammer.iges", 1e-3, 0, 0, 1.0, 2700},               // 1,609
    {"occt_hammer.iges", 1e-4, 0, 0, 1.0, 24000},              // 13,317
    {"occtbrep_TO-220-3_Vertical.igs", 0.0, 0, 0, 0.0, 800},   // 476
    {"occtbrep_TO-220-3_Vertical.igs", 1e-3, 0, 0, 1.0, 600},  // 396
    {"occtbrep_TO-220-3_Vertical.igs", 1e-4, 0, 0, 1.0, 1100}, // 956
    {"occtbrep_component8.igs", 0.0, 0, 0, 0.0, 4200},         // 2,740
    {"occtbrep_component8.igs", 1e-3, 0, 0, 1.0, 4400},        // 3,168
    {"occtbrep_component8.igs", 1e-4, 0, 0, 1.0, 34000},       // 14,832
    {"occtbrep_screw.igs", 0.0, 0, 0, 0.0, 1700},              // 1,068
    {"occtbrep_screw.igs", 1e-3, 0, 0, 1.0, 3600},             // 1,760
    {"occtbrep_screw.igs", 1e-4, 0, 0, 1.0, 27000},            // 6,576
    {"pyiges_impeller.igs", 0.0, 0, 0, 0.0, 57200},            // 38,084
    {"pyiges_impeller.igs", 1e-3, 0, 0, 1.0, 13200},           // 7,937
    {"pyiges_impeller.igs", 1e-4, 0, 0, 1.0, 220000},          // 82,618
};

INSTANTIATE_TEST_SUITE_P(Files, IgesChordCorpus, ::testing::ValuesIn(kCases), CaseName);

} // namespace
