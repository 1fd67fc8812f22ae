// The export meshes of the STEP corpus as they would be written: every closed solid meshes closed
// (no side used once or more than twice) at the sample grid and at an accuracy, and with an
// accuracy no triangle lies farther from its exact face than it where it lies farthest, with
// facet counts in the range another mesher of the same files makes at that chord.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include "platform/tests/KxcorpusDIR.h"
#include "tessellation/KxtessLOG.h"
#include "tessellation/tests/KxtessCHORDcheck.h"

#include <chrono>
#include <cstdio>

using namespace kxstepimport;
using kxtesscheck::CheckTessBody;
using kxtesscheck::KxtessCHECK;

namespace
{

struct ChordCASE {
    const char* file;
    double relative; // the accuracy over the model's surface size ("-tessAccRelative"); 0: none
    // Sides of the closed solids used once or more than twice: 0 but where a crack is not yet mended.
    size_t open, over;
    // The largest distance of a triangle from its face (at its corners, along its sides and
    // inside) over the accuracy, past the gaps the reader's geometry leaves between edges and
    // faces (1: within the chord).
    double ratio;
    // The most triangles of the whole file: at the accuracy about what Open CASCADE's BRepMesh
    // makes at that chord (occt-draw 7.6, incmesh with the chord deciding) or fewer than twice it.
    size_t maxFacets;
};

std::string CaseName(const ::testing::TestParamInfo<ChordCASE>& info)
{
    return kxtesscheck::ChordCaseName(info.param.file, info.param.relative);
}

class StepChordCorpus : public ::testing::TestWithParam<ChordCASE>
{
};

TEST_P(StepChordCorpus, ClosedSolidsMeshClosedWithinTheChord)
{
    KX_REQUIRE_CORPUS("step");
    const ChordCASE& c = GetParam();
    KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + c.file));
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.bodies.empty());
    double srfSize = 0.0;
    r.model->GetSize(srfSize);
    ASSERT_GT(srfSize, 0.0);
    KxtessACCURACY acc;
    acc.chord = c.relative > 0.0 ? c.relative * srfSize : 0.0;
    KxtessLOG log;
    size_t facets = 0, solids = 0, open = 0, over = 0;
    double worst = 0.0, meshed = 0.0, gap = 0.0, seconds = 0.0;
    for (KxdbBODY* body : r.bodies) {
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<KxtessBODY> t =
            KxTessBodyForExport(*body, srfSize, KxGetTolerances(), acc, true, &log);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(t->FailedCount(), 0u);
        const KxtessCHECK k = CheckTessBody(*t, acc.chord);
        facets += k.facets;
        worst = std::max(worst, k.worst);
        meshed = std::max(meshed, k.worstMeshed);
        gap = std::max(gap, k.edgeGap);
        const bool closed =
            body->kind == KxdbBODY::kClosed && body->AllShellsClosedP() && !body->HasFreeEdgesP();
        if (closed) {
            ++solids;
            open += k.open;
            over += k.over;
        }
    }
    const double ratio = acc.chord > 0.0 ? meshed / acc.chord : 0.0;
    std::printf("[ CHORD ] %s accuracy %g: %zu bodies (%zu closed), open %zu, over-used %zu, %zu facets, "
                "worst/accuracy %.3g (%.3g counting the edges' gaps, largest gap %.3g), %.2f s\n",
                c.file, acc.chord, r.bodies.size(), solids, open, over, facets, ratio,
                acc.chord > 0.0 ? worst / acc.chord : 0.0, gap, seconds);
    EXPECT_LE(open, c.open);
    EXPECT_LE(over, c.over);
    EXPECT_LE(ratio, c.ratio);
    EXPECT_LE(facets, c.maxFacets);
}

// Figures measured on this tree; a ceiling above the rulings (0 open, 0 over-used, within the
// chord) marks a crack or a chord miss not yet mended: Open CASCADE's triangle counts at the same
// chord are given beside the fine cases.
const ChordCASE kCases[] = {
    {"occt_linkrods.step", 0.0, 0, 0, 0.0, 14000},
    {"occt_linkrods.step", 1e-3, 0, 0, 1.0, 5200},  // 4,142, peer 6,106
    {"occt_linkrods.step", 1e-4, 0, 0, 1.0, 60000}, // 41,660, peer 38,522
    {"calculix_halter.stp", 0.0, 0, 0, 0.0, 18000},
    {"calculix_halter.stp", 1e-3, 0, 0, 1.0, 1200}, // peer 2,820
    {"calculix_halter.stp", 1e-4, 0, 0, 1.0, 5300}, // 3,518, peer 6,264
    {"adapy_Ventilator.stp", 0.0, 0, 0, 0.0, 60000},
    {"adapy_Ventilator.stp", 1e-3, 0, 0, 1.0, 11000}, // 7,994, peer 11,908
    {"adapy_Ventilator.stp", 1e-4, 0, 0, 1.0, 85000}, // 53,184, peer 116,320
    {"cadex_omni_wheel.stp", 0.0, 0, 0, 0.0, 16000},
    {"cadex_omni_wheel.stp", 1e-4, 0, 0, 1.0, 40000}, // 35,496, peer 318,716
    {"kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 0.0, 0, 0, 0.0, 6000},
    {"kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 1e-4, 0, 0, 1.0, 24000}, // 20,904, peer 11,831
    {"kicad_TO-220-3_Vertical.step", 0.0, 0, 0, 0.0, 1000},
    {"kicad_TO-220-3_Vertical.step", 1e-4, 0, 0, 1.0, 1000}, // peer 504
    {"occt_screw.step", 0.0, 0, 0, 0.0, 1200},
    {"occt_screw.step", 1e-4, 0, 0, 1.0, 20000}, // 6,576, peer 12,598
    {"gmsh_component8.step", 0.0, 0, 0, 0.0, 3000},
    {"gmsh_component8.step", 1e-4, 0, 0, 1.0, 25240}, // 14,874, peer 12,620
    {"adapy_as1-oc-214.stp", 0.0, 0, 0, 0.0, 6000},
    {"adapy_as1-oc-214.stp", 1e-4, 0, 0, 1.0, 8000}, // 4,500, peer 8,056
    {"cadquery_red_cube_blue_cylinder.step", 0.0, 0, 0, 0.0, 500},
    {"cadquery_red_cube_blue_cylinder.step", 1e-4, 0, 0, 1.0, 1000},
    {"ansys_TutorialBoard.stp", 0.0, 0, 0, 0.0, 4000},
    {"ansys_TutorialBoard.stp", 1e-4, 0, 0, 1.0, 4000},
    {"ansys_flow_over_cylinder.stp", 0.0, 0, 0, 0.0, 100},
    {"ansys_flow_over_cylinder.stp", 1e-4, 0, 0, 1.0, 100},
    {"ansys_race_car_nose.stp", 0.0, 0, 0, 0.0, 45000},
    {"ansys_race_car_nose.stp", 1e-4, 0, 0, 1.0, 200000}, // 48,951
    {"adapy_hullskin_face_0.stp", 0.0, 0, 0, 0.0, 100},
    {"adapy_hullskin_face_0.stp", 1e-4, 0, 0, 1.0, 400}, // 94, peer 2,941
    {"gmsh_step_boundary_colors.stp", 0.0, 0, 0, 0.0, 50},
    {"gmsh_step_boundary_colors.stp", 1e-4, 0, 0, 1.0, 50},
    // Its solid closes (Open CASCADE: one closed solid) with every face bounded; its four bands on
    // closed rational B-spline surfaces are bounded across their seams and mesh closed.
    {"cadex_nist_ctc_02_asme1_ap242-1.stp", 0.0, 0, 0, 0.0, 70700},   // 56,264
    {"cadex_nist_ctc_02_asme1_ap242-1.stp", 1e-3, 0, 0, 1.0, 25600},  // 13,424
    {"cadex_nist_ctc_02_asme1_ap242-1.stp", 1e-4, 0, 0, 1.0, 148200}, // 63,402
    // The winding meets itself along 6 edges of four uses each (sides of four uses that pair up:
    // closed); its two solids read closed. Edge curves that run out and back over themselves
    // inside one edge mesh closed, and so do those that stay at a vertex and those that run on
    // past their end vertex and come back to it, and faces without area, where a wire end's edges
    // cross a hair apart, with triangles of their own. The large faces beside those slivers keep
    // every edge point they share with them, and so do the places where a winding's curve ends
    // in a small hook: on the plane faces a pcurve fitted to the tolerance of the curve's own size
    // follows the hook, and elsewhere the samples at a fold take their own feet.
    {"kicad_L_CommonMode_Toroid_Bourns_8100.step", 0.0, 0, 0, 0.0, 153600},  // 55,070
    {"kicad_L_CommonMode_Toroid_Bourns_8100.step", 1e-3, 0, 0, 1.0, 27200},  // 9,264
    {"kicad_L_CommonMode_Toroid_Bourns_8100.step", 1e-4, 0, 0, 1.0, 202200}, // 55,726
    {"kicad_JST_SH_SM04B-SRSS-TB.STEP", 0.0, 0, 0, 0.0, 600},
    {"kicad_JST_SH_SM04B-SRSS-TB.STEP", 1e-3, 0, 0, 1.0, 600},
    {"kicad_JST_SH_SM04B-SRSS-TB.STEP", 1e-4, 0, 0, 1.0, 600}, // 364
    {"adapy_plate_2_curved_complex.stp", 0.0, 0, 0, 0.0, 160},
    {"adapy_plate_2_curved_complex.stp", 1e-4, 0, 0, 1.0, 5600}, // 1,790
    {"meshkit_sphere.stp", 0.0, 0, 0, 0.0, 12000},               // 11,040
    {"meshkit_sphere.stp", 1e-3, 0, 0, 1.0, 10000},              // 7,372
    {"meshkit_sphere.stp", 1e-4, 0, 0, 1.0, 156000},             // 118,962
    // Two sphere caps about opposite poles of their frames, their seam edges on the surfaces'
    // seams: each cap bounded where the file bounds it.
    {"kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step", 0.0, 0, 0, 0.0, 3900},   // 3,514
    {"kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step", 1e-3, 0, 0, 1.0, 7000},  // 6,342
    {"kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step", 1e-4, 0, 0, 1.0, 65000}, // 59,030
};

INSTANTIATE_TEST_SUITE_P(Files, StepChordCorpus, ::testing::ValuesIn(kCases), CaseName);

// Where a winding lies against the core, its tube and the core's wall meet at an edge at a fold
// and each closes the sliver between three points of the edge with a triangle: the two triangles
// are one sheet both ways round, no part of the skin, and go. Sides of more than two uses are
// then only those of the six edges of four uses where the winding meets itself (a line each,
// one side at the sample grid) and one more near a wire end.
TEST(StepChordCorpusFolds, AWindingAgainstItsCoreLeavesNoDoubleSheet)
{
    KX_REQUIRE_CORPUS("step");
    KxstepIMPORTED r = ImportFile(KxCorpusPath("step/kicad_L_CommonMode_Toroid_Bourns_8100.step"));
    ASSERT_TRUE(r.ok);
    double srfSize = 0.0;
    r.model->GetSize(srfSize);
    KxtessLOG log;
    size_t paired = 0, over = 0;
    for (KxdbBODY* body : r.bodies) {
        const std::unique_ptr<KxtessBODY> t =
            KxTessBodyForExport(*body, srfSize, KxGetTolerances(), KxtessACCURACY{}, true, &log);
        const KxtessCHECK k = CheckTessBody(*t, 0.0);
        paired += k.paired;
        over += k.over;
    }
    EXPECT_LE(paired, 7u) << paired; // 32 while the slivers stayed
    EXPECT_EQ(over, 0u);
}

} // namespace
