// The export meshes of the IGES corpus as they would be written, as the STEP corpus's are: every
// closed solid meshes closed (no side used once or more than twice) and, with an accuracy, no
// triangle lies farther from its exact face than it where it lies farthest.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <map>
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
#include "translators/iges/tests/KxigesTEST.h"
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

// Reads a corpus file and converts it as the batch does; the model's bodies come back (empty
// when the file gave no model).
std::vector<KxdbBODY*> LoadCorpusBodies(const char* file, KxdbMODEL& model)
{
    std::ostringstream messages;
    KxResetTransOptions();
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    KxigesMODEL ctx{KxGlobalIoContext()};
    std::vector<KxdbBODY*> all;
    if (!KxReadGaveModelP(KxIgesReadModel(ctx, KxCorpusPath(std::string("iges/") + file).u16string()))) {
        KxResetMsgStream();
        return all;
    }
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxIgesImport(ctx.io, model, ctx, names, ents);
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, ents, shown, ctx.ownFile, KxFT_IGES, KxGetTolerances());
    KxResetMsgStream();
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        if (e->TypeCode() == KxdbTypeBody)
            all.push_back(static_cast<KxdbBODY*>(e));
    return all;
}

TEST_P(IgesChordCorpus, ClosedSolidsMeshClosedWithinTheChord)
{
    KX_REQUIRE_CORPUS("iges");
    const ChordCASE& c = GetParam();
    KxdbMODEL model(KxDefaultTypeNames());
    const std::vector<KxdbBODY*> all = LoadCorpusBodies(c.file, model);
    ASSERT_FALSE(all.empty());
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

// Trimmed and bounded sheets meshed as the batch writes them: the area of the mesh of the whole
// file against an independent reader's exact area, at the sample grid and at a fine accuracy, and
// the sides that three or more triangles use (corners welded at single precision, as in the
// written STL). A trim bounds its face at every accuracy: a mesh that grows past the exact area as
// the accuracy tightens is a face reaching past its trim.
struct TrimCASE {
    const char* file;
    double relative; // the accuracy over the model's surface size ("-tessAccRelative"); 0: none
    // Open CASCADE's exact area of the file (sprops), in the file's own units.
    double occtArea;
    double within;   // the mesh's area over Open CASCADE's, less 1, at most this far from 0
    size_t overUsed; // sides used three times or more, at most
};

std::string TrimCaseName(const ::testing::TestParamInfo<TrimCASE>& info)
{
    return kxtesscheck::ChordCaseName(info.param.file, info.param.relative);
}

class IgesTrimCorpus : public ::testing::TestWithParam<TrimCASE>
{
};

TEST_P(IgesTrimCorpus, MeshCoversTheTrimmedArea)
{
    KX_REQUIRE_CORPUS("iges");
    const TrimCASE& c = GetParam();
    KxdbMODEL model(KxDefaultTypeNames());
    const std::vector<KxdbBODY*> all = LoadCorpusBodies(c.file, model);
    ASSERT_FALSE(all.empty());
    double size = 0.0;
    model.GetSize(size);
    KxtessACCURACY acc;
    acc.chord = c.relative > 0.0 ? c.relative * size : 0.0;
    KxtessLOG log;
    double area = 0.0;
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> sides;
    for (KxdbBODY* b : all) {
        const auto t = KxTessBodyForExport(*b, size, KxGetTolerances(), acc, true, &log);
        EXPECT_EQ(t->FailedCount(), 0u);
        area += igestest::TessArea(*t);
        for (size_t f = 0; f < t->FaceCount(); ++f) {
            const auto& r = t->Facets(f);
            for (size_t i = 0; i + 2 < r.size(); i += 3) {
                std::array<std::array<float, 3>, 3> p;
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k)
                        p[j][k] = static_cast<float>(r[i + j].point[k]);
                if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0])
                    continue;
                for (int j = 0; j < 3; ++j) {
                    auto s = std::make_pair(p[j], p[(j + 1) % 3]);
                    if (s.second < s.first)
                        std::swap(s.first, s.second);
                    ++sides[s];
                }
            }
        }
    }
    size_t over = 0;
    for (const auto& [side, n] : sides)
        over += n >= 3;
    const double ratio = area / c.occtArea - 1.0;
    std::printf(
        "[ TRIM  ] %s accuracy %g: area %.6g against %.6g (%+.2f %%), %zu sides used 3 times or more\n",
        c.file, acc.chord, area, c.occtArea, 100.0 * ratio, over);
    EXPECT_LE(std::fabs(ratio), c.within);
    EXPECT_LE(over, c.overUsed);
}

// Open CASCADE's areas: VZ-387 167,436 (mm); test_Bad 11,386.5 (mm); bad_header 27,700.86 mm^2,
// which its damaged global section leaves to this reader in inches (27,700.86 / 25.4^2).
// Today's results beside each row.
const TrimCASE kTrimCases[] = {
    {"occtdata_bug23591_VZ-387.igs", 0.0, 167436.0, 0.01, 0},      // -0.3 %
    {"occtdata_bug23591_VZ-387.igs", 1e-4, 167436.0, 0.01, 0},     // +0.0 %
    {"occtdata_bug22566_test_Bad.igs", 0.0, 11386.5, 0.01, 0},     // -0.1 %
    {"occtdata_bug22566_test_Bad.igs", 1e-4, 11386.5, 0.01, 1},    // -0.0 %; one side at a pole
    {"occtdata_bad_header.igs", 0.0, 27700.86 / 645.16, 0.01, 0},  // -0.0 %
    {"occtdata_bad_header.igs", 1e-4, 27700.86 / 645.16, 0.01, 0}, // -0.0 %
};

INSTANTIATE_TEST_SUITE_P(Files, IgesTrimCorpus, ::testing::ValuesIn(kTrimCases), TrimCaseName);

} // namespace
