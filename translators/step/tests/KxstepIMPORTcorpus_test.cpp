// The corpus files imported: solids closed with their faces, watertight meshes at a fine chord,
// the same facets in every parallel run, and volumes that agree with the closed meshes.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "foundation/KxthreadPOOL.h"
#include "geometry/KxcrvPROJECT.h"
#include "measure/KxfaceINTEG.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cfloat>
#include <cstdio>
#include <iterator>

using namespace kxstepimport;

namespace
{

// ---- real files

TEST(StepCorpusImport, SolidsComeOutClosedWithTheirFaces)
{
    KX_REQUIRE_CORPUS("step");
    const struct {
        const char* file;
        int bodies;   // distinct bodies
        int closed;   // of them closed
        int faces;    // faces of all distinct bodies
        int topLevel; // entities of the result
        // Faces whose vertices lie off their surfaces by more than a millionth of the body's
        // size, as the file has them (the independent reader finds these shapes valid).
        size_t offSurface = 0;
        // A file that does not come out whole today: what is short of the whole model (the
        // independent reader's figures), with the row holding what it gives today, and the
        // error it reads with (its message). A file that comes out whole loses both.
        const char* partial = nullptr;
        const char* error = nullptr;
        // The faces it cannot bound today (their STEP entities).
        std::vector<std::string> badFaces = {};
    } cases[] = {
        {"ansys_TutorialBoard.stp", 222, 222, 1476, 222},
        {"cadquery_red_cube_blue_cylinder.step", 2, 2, 9, 2},
        {"kicad_TO-220-3_Vertical.step", 1, 1, 48, 1},
        {"occt_screw.step", 1, 1, 10, 1},
        {"gmsh_component8.step", 1, 1, 21, 1},
        {"gmsh_step_boundary_colors.stp", 1, 1, 6, 1},
        {"adapy_as1-oc-214.stp", 5, 5, 53, 1},
        {"adapy_hullskin_face_0.stp", 1, 0, 1, 1},
        {"ansys_flow_over_cylinder.stp", 1, 0, 1, 1},
        {"ansys_race_car_nose.stp", 141, 0, 141, 141, 6}, // open shells of one face each
        {"kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 3, 3, 123, 3},
        {"calculix_halter.stp", 1, 1, 105, 1},
        {"cadex_omni_wheel.stp", 5, 5, 263, 1}, // an assembly placing its five parts
        {"adapy_Ventilator.stp", 1, 1, 305, 1, 20},
        {"occt_linkrods.step", 1, 1, 37, 1, 4},
        {"adapy_plate_2_curved_complex.stp", 1, 0, 1, 1},
        // Its drill points (cones closed by a vertex at the apex) come in with every face, and
        // its shell closes with every face bounded (two bands between closed B-spline edges keep
        // their pcurves where a neighbour's seam cuts the edge they share; the four bands keep
        // their whole surfaces, so no vertex lies off its face).
        {"cadex_nist_ctc_02_asme1_ap242-1.stp", 1, 1, 487, 10},
        {"kicad_JST_SH_SM04B-SRSS-TB.STEP", 7, 7, 111, 7}, // its FILE_NAME author a string: warned
        // 384 of its 792 faces stand outside every shape, named only by styled items (a copy of the
        // second solid's faces): left out with a warning, as the independent reader leaves them.
        // The winding's shell meets itself along 6 edges of four uses each: split into two pairs.
        {"kicad_L_CommonMode_Toroid_Bourns_8100.step", 2, 2, 408, 2},
        // A sphere of radius 10 in two faces.
        {"meshkit_sphere.stp", 1, 1, 2, 1},
        // Two sphere caps about opposite poles of their frames, each with its seam edge on its
        // frame's seam: 10 faces (the corpus figures test holds the volume).
        {"kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step", 1, 1, 10, 1},
        // An assembly of 22 solids placed 35 times under two roots.
        {"occtdata_as1_motor.step", 22, 22, 276, 2},
        // 313 faces; 3 of them have vertices off their surfaces as written.
        {"occtdata_bug27453_165-174_piattello.stp", 1, 1, 313, 1, 3},
        {"occtdata_bug32596_abc_0_13.step", 1, 1, 99, 1, 1},
        // An Inventor assembly of 8 solids placed 11 times, whole: the solids as their faces bound
        // them, 15.9 % below the independent reader's volume and 6.2 % below its area: it turns one
        // outer sphere face of #1097 (a thin dome) over and takes the other's complement, giving the
        // ball less the dome; ours is the dome's worked out by hand
        // (StepCorpusForms.InventorAssemblySolidsAsTheirFacesBoundThem).
        {"occtdata_trj5_s1-in-214.stp", 8, 8, 108, 1, 0},
        // Four closed solids whose shells share faces, each closed with its own 6 faces, read with
        // each of the five readings its three representations and shape definitions give, all at the
        // identity (StepCorpusImport.AnalysisShapesStandWhereTheirRepresentationsPutThem; the
        // independent reader follows the "basis" relationship both ways and reads 6).
        {"occtdata_trj9_ap209-mp.stp", 20, 20, 120, 20},
        // Its construction history's profile, named only by the history's operations, is left out.
        {"occtdata_trj10_ch1-id-chs.stp", 1, 1, 12, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) +
                     (c.partial ? std::string(" (partial today: ") + c.partial + ")" : ""));
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + c.file));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.removed, 0) << capture.text;
        EXPECT_EQ(static_cast<int>(r.bodies.size()), c.bodies);
        int closed = 0;
        for (const KxdbBODY* b : r.bodies)
            closed += b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP();
        EXPECT_EQ(closed, c.closed) << capture.text;
        EXPECT_EQ(FaceTotal(r.bodies), c.faces);
        EXPECT_EQ(BadFaces(r.bodies), c.badFaces);
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-6).size(), c.offSurface);
        EXPECT_EQ(static_cast<int>(r.top.size()), c.topLevel);
        // Single parts are named after their PRODUCT.
        if (std::string(c.file) == "ansys_TutorialBoard.stp")
            for (const KxdbBODY* b : r.bodies)
                EXPECT_FALSE(b->DefaultNameP()) << KxU16ToUtf8(b->FullName());
        if (c.error) {
            EXPECT_TRUE(capture.Has("[エラー]")) << "reads without an error now: the row loses its message\n"
                                                 << capture.text;
            EXPECT_TRUE(capture.Has(c.error)) << capture.text;
        } else {
            EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
        }
    }
    // A file without a row fails, with what it gives today for its row.
    for (const auto& entry : fs::directory_iterator(KxCorpusPath("step"))) {
        const std::string name = entry.path().filename().string();
        if (std::any_of(std::begin(cases), std::end(cases), [&](const auto& c) { return name == c.file; }))
            continue;
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFile(entry.path());
        int closed = 0;
        for (const KxdbBODY* b : r.bodies)
            closed += b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP();
        ADD_FAILURE() << name << " has no row in the table of corpus files; today it gives {\"" << name
                      << "\", " << r.bodies.size() << ", " << closed << ", " << FaceTotal(r.bodies) << ", "
                      << r.top.size() << ", " << FacesOffSurface(r.bodies, 1e-6).size() << "}"
                      << (r.ok ? "" : ", not read") << (capture.Has("[エラー]") ? ", with an error" : "")
                      << "\n"
                      << capture.text;
    }
}

// Closed solids export closed meshes, at the default accuracy (the sample grid alone) and at a
// fine chord: no facet side without its reverse twin, in every solid.
TEST(StepCorpusImport, SolidsMeshWatertightAtAFineChord)
{
    KX_REQUIRE_CORPUS("step");
    const struct {
        const char* file;
        double chord; // 0: the default accuracy
        size_t leaks; // unpaired facet sides of all solids
    } cases[] = {
        {"occt_screw.step", 0.001, 0},
        {"gmsh_component8.step", 0.001, 0},
        // 6 open edges before (a sample beside the other face's grid crossing mapped behind it).
        {"occt_linkrods.step", 0.0, 0},
        {"occt_linkrods.step", 0.001, 0},
        // 24 open edges before (a vertex a hair off the grid line that its edge runs along).
        {"kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 0.0, 0},
        {"kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 0.001, 0},
        // 676 open and 44 over-used edges before in its STL, from both causes above.
        {"adapy_Ventilator.stp", 0.0, 0},
        // 564 open edges before; then 6 sides where a face's collapsed side (a pole) meets its
        // loop at a vertex: the pcurve of the edge that begins on the pole ran off the edge.
        {"calculix_halter.stp", 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " chord " + std::to_string(c.chord));
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + c.file));
        ASSERT_TRUE(r.ok);
        double size = 0.0;
        r.model->GetSize(size);
        size_t leaks = 0;
        for (KxdbBODY* b : r.bodies) {
            const auto t = KxTessBodyForExport(*b, size, KxGetTolerances(), {c.chord, 0.0});
            EXPECT_EQ(t->FailedCount(), 0u);
            leaks += UnpairedSides(*t);
        }
        EXPECT_EQ(leaks, c.leaks);
    }
}

// The parameter-space curves that the preparation makes follow their edges: the omni wheel's
// roller halves turn about an axis and end in a tip (a pole of their surfaces), and the meridian
// that runs from the tip along the closed direction's seam was once projected across the face.
TEST(StepCorpusImport, PcurvesFollowTheirEdgesToATip)
{
    KX_REQUIRE_CORPUS("step/cadex_omni_wheel.stp");
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/cadex_omni_wheel.stp"));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.bodies.size(), 5u);
    Kxtolerances& tol = KxGetTolerances();
    for (KxdbBODY* b : r.bodies) {
        const double size = b->GetBox(false, nullptr).MaxSide();
        KxtopoWALK walk(*b);
        while (KxdbEDGEuse* eu = walk.NextEu()) {
            if (eu->DegenerateP() || !eu->HasPcurvesP())
                continue;
            const KxgeomBSPLsrf& srf = *eu->GetSurface();
            const KxgeomBSPLcrv& crv = *eu->GetEdge()->Crv();
            double worst = 0.0;
            const double s0 = eu->PcurveStartParam(), s1 = eu->PcurveEndParam();
            for (int k = 0; k <= 16; ++k) {
                double uv[3], p[12], foot[3], t = 0.0, dist = DBL_MAX;
                eu->PcrvPoint(s0 + (s1 - s0) * k / 16.0, uv);
                srf.EvalDerivsLeftCode(uv, 0, 0, p, false);
                ASSERT_EQ(KxProjectPtToCrv(crv, p, t, foot, dist, tol), 0);
                worst = std::max(worst, dist);
            }
            int32_t n = -1, node = -1;
            eu->GetFace()->GetSourceTag(n, node);
            EXPECT_LT(worst, 1e-3 * size) << "face #" << n;
        }
    }
}

// The board's bodies mesh in parallel again and again: every run gives the
// facets of the inline run, closed, with no face missing.
TEST(StepCorpusImport, BoardMeshesTheInlineFacetsInEveryParallelRun)
{
    KX_REQUIRE_CORPUS("step/ansys_TutorialBoard.stp");
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/ansys_TutorialBoard.stp"));
    ASSERT_TRUE(r.ok);
    double size = 0.0;
    r.model->GetSize(size);
    struct Cores {
        Cores() { KxSetCoreCount(8); }
        ~Cores() { KxSetCoreCount(0); }
    } cores;
    std::vector<std::set<std::array<std::array<double, 3>, 3>>> serial;
    for (KxdbBODY* b : r.bodies)
        serial.push_back(TriangleSet(*KxTessBodyForExport(*b, size, KxGetTolerances(), {}, false)));
    for (int run = 0; run < 25; ++run)
        for (size_t i = 0; i < r.bodies.size(); ++i) {
            const auto t = KxTessBodyForExport(*r.bodies[i], size, KxGetTolerances(), {}, true);
            ASSERT_EQ(t->FailedCount(), 0u) << "run " << run << " body " << i;
            ASSERT_EQ(UnpairedSides(*t), 0u) << "run " << run << " body " << i;
            ASSERT_EQ(TriangleSet(*t), serial[i]) << "run " << run << " body " << i;
        }
}

// The closed solids of files whose solids the independent reader measures (the corpus README's
// figures): their count, and their volume and area integrated over the exact faces.
TEST(StepCorpusImport, SolidFiguresMatchTheIndependentReader)
{
    KX_REQUIRE_CORPUS("step");
    const struct {
        const char* file;
        int closed;
        double volume, area;
        // A file that does not come out whole today: what it gives (its closed solids), why.
        const char* partial = nullptr;
    } cases[] = {
        // Its FILE_NAME gives the author and the organization as strings: warnings, a whole read.
        {"kicad_JST_SH_SM04B-SRSS-TB.STEP", 7, 45.0252, 185.761},
        {"kicad_L_CommonMode_Toroid_Bourns_8100.step", 2, 13495.55, 9413.26},
        {"cadex_nist_ctc_02_asme1_ap242-1.stp", 1, 47100131, 2481849},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) +
                     (c.partial ? std::string(" (partial today: ") + c.partial + ")" : ""));
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + c.file));
        ASSERT_TRUE(r.ok);
        int closed = 0;
        KxbodyFIGURES sum;
        for (KxdbBODY* b : r.bodies) {
            if (b->kind != KxdbBODY::kClosed || !b->AllShellsClosedP() || b->HasFreeEdgesP())
                continue;
            ++closed;
            const KxbodyFIGURES f = BodyFigures(*b, *r.model);
            sum.volume += f.volume;
            sum.area += f.area;
        }
        EXPECT_EQ(closed, c.closed);
        if (c.partial)
            continue;
        EXPECT_NEAR(sum.volume, c.volume, 1e-3 * c.volume);
        EXPECT_NEAR(sum.area, c.area, 1e-3 * c.area);
    }
}

// The volume of each corpus solid integrated over its exact faces agrees with the signed
// tetrahedra of its closed export mesh (what an STL export writes) at a fine chord.
TEST(StepCorpusImport, SolidVolumesAgreeWithTheirClosedMesh)
{
    KX_REQUIRE_CORPUS("step");
    for (const char* file :
         {"occt_screw.step", "cadquery_red_cube_blue_cylinder.step", "gmsh_component8.step"}) {
        SCOPED_TRACE(file);
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + file));
        ASSERT_TRUE(r.ok);
        double size = 0.0;
        r.model->GetSize(size);
        int solids = 0;
        for (KxdbBODY* b : r.bodies) {
            if (b->kind != KxdbBODY::kClosed)
                continue;
            ++solids;
            const auto t = KxTessBodyForExport(*b, size, KxGetTolerances(), {1e-5 * size, 0.0});
            double tetra = 0.0;
            for (size_t f = 0; f < t->FaceCount(); ++f) {
                const auto& m = t->Facets(f);
                for (size_t i = 0; i + 2 < m.size(); i += 3) {
                    const double* p = m[i].point;
                    const double* q = m[i + 1].point;
                    const double* w = m[i + 2].point;
                    tetra += (p[0] * (q[1] * w[2] - q[2] * w[1]) + p[1] * (q[2] * w[0] - q[0] * w[2]) +
                              p[2] * (q[0] * w[1] - q[1] * w[0])) /
                             6.0;
                }
            }
            Kxtolerances tol = KxGetTolerances();
            const KxintegMESH mesh(*b, tol);
            KxthreadPOOL pool(true);
            double integral = 0.0;
            KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(b->Shells());
            while (const KxdbSHELL* s = shells.NextItem()) {
                double v = 0.0;
                KxShellIntegrate(*s, nullptr, 1, size, &v, pool, mesh, tol);
                integral += v;
            }
            EXPECT_GT(tetra, 0.0);
            EXPECT_NEAR(integral / 3.0, tetra, 1e-3 * std::fabs(tetra));
        }
        EXPECT_GT(solids, 0);
    }
}

} // namespace
