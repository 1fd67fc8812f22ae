// The conversion of STEP files into model entities: topology, bodies, assemblies, colours and
// layers, hostile inputs, and the corpus files.
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfPROJECT.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "import/KxdbIMPORT.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "step/KxstepCONVERT.h"
#include "step/KxstepIMPORT.h"
#include "step_test_util.h"
#include "import/KxprepBODY.h"
#include "measure/KxfaceINTEG.h"
#include "tessellation/KxtessEXPORT.h"
#include "foundation/KxthreadPOOL.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// From how many faces a body's loops are oriented on the thread pool in the merge.
size_t g_parallelFaces = KxprepIMPORT::kParallelFaces;

// The program's hooks that the merge of imported bodies needs.
void InstallHooks()
{
    // The static's initialiser runs once per process, at the first import, however many tests call
    // this function. Later calls find the hooks in place and do nothing, so calling it at the
    // start of each import costs nothing.
    static const bool done = [] {
        KxInstallSrfProjection();
        KxInstallCrvProjection();
        KxInstallQuadFit2D();
        // The lambda reads g_parallelFaces when a body is prepared, not when the hook is
        // installed. A test can therefore change the threshold between two imports without
        // installing anything again. The unnamed int32_t argument is ignored.
        KxSetBodyPreparation([](KxdbBODY& body, bool ownFile, int32_t, Kxtolerances& tol) {
            KxprepIMPORT import;
            import.cleanInput = ownFile;
            import.parallelFaces = g_parallelFaces;
            return KxPrepareImportedBody(body, 1, tol, import);
        });
        KxInstallShellVolume();
        KxInstallImportJobs();
        return true;
    }();
    (void)done;
}

// What one import made, the merge run on it.
struct KxstepIMPORTED {
    // Declared first, so it is destroyed last, after the references in top are released. The model
    // sits on the heap, so its address stays the same when the struct is returned or moved.
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> top;
    // Plain pointers without ownership: they are good for as long as this struct keeps the model
    // and the top entities alive. Bodies appear in the order Collect meets them, which tests rely
    // on when they index bodies[0] and bodies[1].
    std::vector<KxdbBODY*> bodies; // every distinct body, also inside assemblies
    std::vector<KxdbINSTANCE*> instances;
    // What the merge returned. Tests that expect no body to be dropped compare it with 0.
    int32_t removed = 0;
    bool ok = false;
};

// Walks depth first from a top entity through the groups of its instances. The set is shared by
// the whole walk, so a body or an instance inside a group that several instances share is listed
// once. That gives distinct entities; CountOccurrences gives the number of placements.
void Collect(KxdbTOPent* e, KxstepIMPORTED& r, std::set<const KxdbENTITY*>& seen, int depth)
{
    // The insertion stands last in the condition, so a null pointer or an entity beyond the depth
    // limit is not marked as seen. The set ends a walk through a cyclic structure, and the limit
    // of 50 bounds the recursion besides.
    if (!e || depth > 50 || !seen.insert(e).second)
        return;
    // Type code 11 goes with KxdbBODY and 12 with KxdbINSTANCE. The static_cast checks nothing at
    // run time, so the code has to be tested before the cast.
    if (e->TypeCode() == 11)
        r.bodies.push_back(static_cast<KxdbBODY*>(e));
    if (e->TypeCode() == 12) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        r.instances.push_back(inst);
        // An instance without a group is still listed, but leads to no further entities.
        if (KxdbINSTgroup* g = inst->Group())
            for (const auto& m : g->Members())
                Collect(m.get(), r, seen, depth + 1);
    }
}

// Runs the import the way the tests need it: hooks, unit, reading, merge, names, and last the
// collection of bodies and instances. The order matters, because each stage works on what the
// stage before it left in the model or in the list of new entities.
KxstepIMPORTED ImportFile(const fs::path& file, const KxlenUNIT* modelUnit = nullptr)
{
    InstallHooks();
    KxstepIMPORTED r;
    // The unit has to be set before the file is read, since lengths are scaled into the unit the
    // model has at that time. Without a unit argument the model keeps the one it was made with.
    if (modelUnit)
        r.model->SetUnit(*modelUnit);
    KxreadRESULT read;
    KxpendingNAMES names;
    r.ok = KxStepImportFile(*r.model, KxUtf8ToU16(file.string()), read, &names);
    // Filled by the merge and not looked at afterwards; the tests work from the list of new
    // entities.
    std::vector<KxrPTR<KxdbTOPent>> shown;
    r.removed = KxMergeImportedEnts(*r.model, read.newEnts, shown, read.ownFile, 1, KxGetTolerances());
    // Names wanted by the file are gathered during the reading and given here, after the merge.
    // Tests that compare FullName depend on this call.
    KxApplyPendingNames(names, r.model->NameTable());
    // Copied after the merge and the naming, so top and everything collected from it show the list
    // as the merge left it.
    r.top = read.newEnts;
    // One set serves all top entities, so a body reached from two of them is still listed once.
    std::set<const KxdbENTITY*> seen;
    for (const auto& e : r.top)
        Collect(e.get(), r, seen, 0);
    return r;
}

// A whole file text imported.
KxstepIMPORTED ImportFileText(const std::string& text, const KxlenUNIT* modelUnit = nullptr)
{
    // The process number in the folder name keeps test programs that run at the same time apart.
    // Within one process the same folder is made and removed again by each call.
    const fs::path dir = fs::temp_directory_path() / ("step_conv_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "part.stp";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the import opens it.
    std::ofstream(file, std::ios::binary) << text;
    KxstepIMPORTED r = ImportFile(file, modelUnit);
    // The import has returned by now, and its result refers to the model rather than to the file,
    // so the folder can go.
    fs::remove_all(dir);
    return r;
}

// Takes the instances alone and lets KxStepFile put the rest of the file round them. A test that
// has to change a header string calls ImportFileText with the finished text instead.
KxstepIMPORTED ImportText(const std::string& data, const KxlenUNIT* modelUnit = nullptr)
{
    return ImportFileText(KxStepFile(data), modelUnit);
}

int FaceTotal(const std::vector<KxdbBODY*>& bodies)
{
    // Sums over the list as given. For the distinct bodies of an import, a part placed six times
    // adds its faces once.
    int n = 0;
    for (const KxdbBODY* b : bodies)
        n += b->FaceCount();
    return n;
}

// Faces the preparation could not make ready (they are neither shown nor exported).
std::vector<std::string> BadFaces(const std::vector<KxdbBODY*>& bodies)
{
    // Returns the source instance numbers as text instead of a count, so that a comparison with an
    // empty list prints which faces of the file failed.
    std::vector<std::string> out;
    for (const KxdbBODY* b : bodies) {
        KxtopoWALK walk(*b);
        while (KxdbFACE* f = walk.NextFace())
            if (f->bad) {
                // Start values of -1 make a face without a source number show up as #-1 instead of
                // as a random number.
                int32_t n = -1, node = -1;
                f->GetSourceTag(n, node);
                out.push_back("#" + std::to_string(n));
            }
    }
    return out;
}

// Faces whose vertices lie off their surfaces by more than tol relative to the body's size.
std::vector<std::string> FacesOffSurface(const std::vector<KxdbBODY*>& bodies, double tol)
{
    // Takes the start vertex of each edge use of a face and projects it onto the face's surface.
    // In a closed loop the start vertices cover all its vertices, so the end vertices need no
    // projection of their own.
    std::vector<std::string> out;
    for (KxdbBODY* b : bodies) {
        // The tolerance is relative: with tol 1e-6 and a body whose longest box side is 20, a
        // vertex may lie 2e-5 off the surface.
        const double size = b->GetBox(false, nullptr).MaxSide();
        KxtopoWALK walk(*b);
        while (KxdbFACE* f = walk.NextFace()) {
            double worst = 0;
            KxtopoWALK uses(*f);
            while (KxdbEDGEuse* eu = uses.NextEu()) {
                // Degenerate uses are left out of the measurement; the other uses of the face
                // still bring in their start vertices.
                if (eu->DegenerateP())
                    continue;
                double uv[2], q[3], dist = DBL_MAX;
                // A result of 0 means that the projection succeeded and dist is set. A failed
                // projection sets worst to DBL_MAX, which no later distance can lower, so the face
                // is reported whatever the tolerance.
                if (KxProjectPtToSrf(*f->GetSurface(), eu->StartVtx()->Point(), uv, q, dist,
                                     KxGetTolerances()) == 0)
                    worst = std::max(worst, dist);
                else
                    worst = DBL_MAX;
            }
            if (worst > tol * size) {
                int32_t n = -1, node = -1;
                f->GetSourceTag(n, node);
                out.push_back("#" + std::to_string(n));
            }
        }
    }
    return out;
}

// ---- real files

TEST(StepCorpusImport, SolidsComeOutClosedWithTheirFaces)
{
    KX_REQUIRE_CORPUS("step");
    // The expected numbers are for distinct bodies. An assembly shows the difference from the
    // top-level count: as1 has five bodies and 53 faces but one top entity, the instance of the
    // whole assembly. The files with one face and no closed body are single sheets.
    const struct {
        const char* file;
        int bodies;   // distinct bodies
        int closed;   // of them closed
        int faces;    // faces of all distinct bodies
        int topLevel; // entities of the result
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Made before the import so that its messages are caught. Its text is printed with a
        // failed check, which tells what the import had to say about the file.
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + c.file));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.removed, 0) << capture.text;
        EXPECT_EQ(static_cast<int>(r.bodies.size()), c.bodies);
        int closed = 0;
        // A body counts as closed when three separate statements agree: its kind, the state of its
        // shells and the absence of free edges. A body merely marked closed while an edge is left
        // open lowers the count and fails the test.
        for (const KxdbBODY* b : r.bodies)
            closed += b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP();
        EXPECT_EQ(closed, c.closed) << capture.text;
        EXPECT_EQ(FaceTotal(r.bodies), c.faces);
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{});
        // Vertices may lie off their surfaces by a millionth of the body's size. Files written
        // with rounded coordinates need some allowance here; the boxes made by the tests are held
        // to 1e-9.
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-6), std::vector<std::string>{});
        EXPECT_EQ(static_cast<int>(r.top.size()), c.topLevel);
        // Single parts are named after their PRODUCT.
        if (std::string(c.file) == "ansys_TutorialBoard.stp")
            for (const KxdbBODY* b : r.bodies)
                EXPECT_FALSE(b->DefaultNameP()) << KxU16ToUtf8(b->FullName());
        // The text is the tag of an error message. Warnings are accepted for these files, but no
        // error.
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
    }
}

// The sides of a body's facets not used exactly once in each direction.
size_t UnpairedSides(const KxtessBODY& t)
{
    using P = std::array<double, 3>;
    // Sides are keyed by the exact coordinates of their ends, without tolerance. Two facets count
    // as neighbours when their common corners are equal as numbers, so faces that sample a shared
    // edge separately and differ in the last digit are found.
    std::map<std::pair<P, P>, int> directed;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        // The corners lie in one flat list, three to a triangle. The bound i + 2 keeps the loop
        // from reading past the end if the length is not a multiple of three.
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const auto& a = r[i + k].point;
                // The modulo closes the triangle: for k = 2 the side runs from corner 2 back to
                // corner 0.
                const auto& b = r[i + (k + 1) % 3].point;
                ++directed[{P{a[0], a[1], a[2]}, P{b[0], b[1], b[2]}}];
            }
    }
    size_t bad = 0;
    for (const auto& [side, n] : directed) {
        const auto back = directed.find({side.second, side.first});
        // Two triangles that meet properly use their common side once as a to b and once as b to
        // a, which adds nothing. A side at a hole lacks its reverse and adds 1. If a to b occurs
        // twice and b to a once, both directions are counted, giving 2.
        bad += n != 1 || back == directed.end() || back->second != 1;
    }
    return bad;
}

// Refines the mesh well beyond the default, so that gaps between neighbouring faces which a coarse
// mesh might not show would appear as unpaired sides.
TEST(StepCorpusImport, SolidsMeshWatertightAtAFineChord)
{
    KX_REQUIRE_CORPUS("step");
    for (const char* file : {"occt_screw.step", "gmsh_component8.step"}) {
        SCOPED_TRACE(file);
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + file));
        ASSERT_TRUE(r.ok);
        double size = 0.0;
        r.model->GetSize(size);
        for (KxdbBODY* b : r.bodies) {
            // The body is meshed with the size of the whole model, not of the body alone, as in
            // the other meshing tests.
            const auto t = KxTessBodyForExport(*b, size, KxGetTolerances(), {0.001, 0.0});
            EXPECT_EQ(t->FailedCount(), 0u);
            EXPECT_EQ(UnpairedSides(*t), 0u);
        }
    }
}

// The facets of a body as a set of triangles, each from its smallest corner.
std::set<std::array<std::array<double, 3>, 3>> TriangleSet(const KxtessBODY& t)
{
    // Makes two meshes comparable when their facets come in another order or start at another
    // corner. Facets that coincide fall together in the set, so it does not count repeats;
    // UnpairedSides is the check that notices those.
    std::set<std::array<std::array<double, 3>, 3>> out;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            std::array<std::array<double, 3>, 3> q;
            for (size_t k = 0; k < 3; ++k)
                std::copy_n(r[i + k].point, 3, q[k].begin());
            // Turning the corners keeps the triangle's direction: (c, a, b) becomes (a, b, c),
            // while the opposite triangle (a, c, b) stays different. Sorting the corners would
            // lose that difference and hide a flipped facet.
            std::rotate(q.begin(), std::min_element(q.begin(), q.end()), q.end());
            out.insert(q);
        }
    }
    return out;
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
    // Restores the core count in its destructor. The ASSERT macros leave the test by returning, so
    // a plain call at the end would be skipped after a failure and the setting would reach the
    // tests that follow.
    struct Cores {
        Cores() { KxSetCoreCount(8); }
        ~Cores() { KxSetCoreCount(0); }
    } cores;
    // The reference meshes, one per body in the order of r.bodies, made with the last argument
    // false. The runs below pass true and are compared by the same index.
    std::vector<std::set<std::array<std::array<double, 3>, 3>>> serial;
    for (KxdbBODY* b : r.bodies)
        serial.push_back(TriangleSet(*KxTessBodyForExport(*b, size, KxGetTolerances(), {}, false)));
    // A fault in the sharing of work between threads depends on timing and may show in one run out
    // of many, so the same bodies are meshed 25 times.
    for (int run = 0; run < 25; ++run)
        for (size_t i = 0; i < r.bodies.size(); ++i) {
            const auto t = KxTessBodyForExport(*r.bodies[i], size, KxGetTolerances(), {}, true);
            // Three separate checks: no face given up, no open side, and the same triangles as the
            // inline run. ASSERT stops at the first difference instead of repeating it for the
            // remaining runs.
            ASSERT_EQ(t->FailedCount(), 0u) << "run " << run << " body " << i;
            ASSERT_EQ(UnpairedSides(*t), 0u) << "run " << run << " body " << i;
            ASSERT_EQ(TriangleSet(*t), serial[i]) << "run " << run << " body " << i;
        }
}

// The volume of each corpus solid integrated over its exact faces agrees with the signed
// tetrahedra of its closed export mesh (what an STL export writes) at a fine chord.
TEST(StepCorpusImport, SolidVolumesAgreeWithTheirClosedMesh)
{
    KX_REQUIRE_CORPUS("step");
    // Compares two independent ways to a volume: the integral over the exact surfaces and the sum
    // over flat facets. A face with a wrong extent or a wrong side would have to spoil both
    // equally to pass.
    for (const char* file :
         {"occt_screw.step", "cadquery_red_cube_blue_cylinder.step", "gmsh_component8.step"}) {
        SCOPED_TRACE(file);
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + file));
        ASSERT_TRUE(r.ok);
        double size = 0.0;
        r.model->GetSize(size);
        int solids = 0;
        for (KxdbBODY* b : r.bodies) {
            // A volume is defined for closed bodies alone. The counter below makes sure that at
            // least one body per file was really compared, as the loop would otherwise pass with
            // nothing done.
            if (b->kind != KxdbBODY::kClosed)
                continue;
            ++solids;
            // The chord follows the size of the model, 1e-5 of it, so the error from flattening
            // curved faces stays far below the thousandth that the comparison allows.
            const auto t = KxTessBodyForExport(*b, size, KxGetTolerances(), {1e-5 * size, 0.0});
            double tetra = 0.0;
            for (size_t f = 0; f < t->FaceCount(); ++f) {
                const auto& m = t->Facets(f);
                for (size_t i = 0; i + 2 < m.size(); i += 3) {
                    const double* p = m[i].point;
                    const double* q = m[i + 1].point;
                    const double* w = m[i + 2].point;
                    // The signed volume of the tetrahedron from the origin to the facet, p times
                    // (q cross w) over 6. The corners (1,0,0), (0,1,0), (0,0,1) give 1/6. Parts
                    // outside the body cancel over a closed mesh, so the position of the origin
                    // does not matter.
                    tetra += (p[0] * (q[1] * w[2] - q[2] * w[1]) + p[1] * (q[2] * w[0] - q[0] * w[2]) +
                              p[2] * (q[0] * w[1] - q[1] * w[0])) /
                             6.0;
                }
            }
            Kxtolerances tol = KxGetTolerances();
            const KxintegMESH mesh(*b, tol);
            KxthreadPOOL pool(true);
            double integral = 0.0;
            // Integrates shell by shell and adds the results, so a body with an inner shell is
            // covered too.
            KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(b->Shells());
            while (const KxdbSHELL* s = shells.NextItem()) {
                double v = 0.0;
                s->Integrate(nullptr, 1, size, &v, pool, mesh, tol);
                integral += v;
            }
            // Checks the direction of the facets. A mesh turned inside out gives a negative sum,
            // which the comparison below would accept if the integral were negative as well.
            EXPECT_GT(tetra, 0.0);
            // The flux of the position vector through a closed surface is three times the enclosed
            // volume, by the divergence theorem, hence the division by 3. The tolerance is
            // relative, one thousandth of the mesh volume.
            EXPECT_NEAR(integral / 3.0, tetra, 1e-3 * std::fabs(tetra));
        }
        EXPECT_GT(solids, 0);
    }
}

// The bits of a double, so that two runs compare exactly (NaN included).
std::string Bits(double x)
{
    // Copying the bytes avoids any rounding by a text format. It also tells 0.0 from -0.0 and lets
    // equal NaN values compare equal, which the comparison of doubles does not. The blank at the
    // end keeps successive numbers from running together.
    uint64_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    return std::to_string(u) + ' ';
}

std::string KnotsPrint(const KxbsplKNOTS& k)
{
    // Writes n and the degree first, so two knot vectors of different length cannot give the same
    // text by accident. Without a knot array that prefix is all there is.
    std::string out = std::to_string(k.n) + '/' + std::to_string(k.degree) + ':';
    for (int i = 0; k.knots && i < k.KnotCount(); ++i)
        out += Bits(k.knots[i]);
    return out;
}

std::string CurvePrint(const KxgeomBSPLcrv* c)
{
    // A missing curve gets a mark of its own, so an edge that lost its curve in one run differs
    // from one that has it.
    if (!c)
        return "-";
    std::string out = KnotsPrint(c->knots) + std::to_string(c->Stride()) + ':';
    // The index n is that of the last control point, so the loop includes it: n = 1 means two
    // points. Each point has Stride() values, which are printed too.
    for (int i = 0; i <= c->knots.n; ++i)
        for (int k = 0; k < c->Stride(); ++k)
            out += Bits(c->Ctlpt(i)[k]);
    return out;
}

std::string SurfacePrint(const KxgeomBSPLsrf* s)
{
    if (!s)
        return "-";
    std::string out = KnotsPrint(s->uknots) + KnotsPrint(s->vknots) + std::to_string(s->stride) + ':';
    // One more row and column than the highest indices: a bilinear patch with n = 1 both ways and
    // a stride of 3 has 2 * 2 * 3 = 12 values. The factors are converted first so the product is
    // formed in size_t rather than int.
    const size_t values = size_t(s->uknots.n + 1) * size_t(s->vknots.n + 1) * size_t(s->stride);
    for (size_t i = 0; i < values; ++i)
        out += Bits(s->net[i]);
    return out;
}

std::string Name(const KxdbENTITY* e)
{
    // Accepts null, so the callers can print a missing edge, vertex or shell without testing for
    // it.
    return e ? KxU16ToUtf8(e->Label()) : std::string("-");
}

// Every entity of the model as a line: the table's entities in table order with their names and
// types, each body's topology entity by entity with its geometry bit for bit, and the name
// table's registrations (base, number, type) in table order.
std::vector<std::string> ModelPrint(const KxdbMODEL& model)
{
    // Builds text instead of comparing two models directly. Both runs can then be compared after
    // one model is gone, and the first differing line tells which entity differs.
    std::vector<std::string> out;
    for (const KxdbTOPent* e : model.Table().Items()) {
        // Empty places in the table are printed as well. An entity that lands in another slot is
        // therefore a difference, even if the rest of the model is the same.
        out.push_back(e ? Name(e) : "null");
        // Entities of other types give just their names here; the lines that follow need the
        // topology of a body.
        if (!e || e->TypeCode() != KxdbTypeBody)
            continue;
        const auto& body = static_cast<const KxdbBODY&>(*e);
        out.push_back("kind " + std::to_string(body.kind));
        KxtopoWALK faces(body);
        while (const KxdbFACE* f = faces.NextFace()) {
            // Three flags of the face go in beside its surface, so a face that was judged or
            // turned differently shows up even when its geometry is identical.
            out.push_back(Name(f) + " in " + Name(f->GetShell()) + ' ' + std::to_string(f->bad) +
                          std::to_string(f->tiny) + std::to_string(f->reversed) + ' ' +
                          SurfacePrint(f->GetSurface()));
            KxtopoWALK uses(*f);
            while (const KxdbEDGEuse* eu = uses.NextEu()) {
                const KxdbEDGE* edge = eu->GetEdge();
                std::string line = Name(eu) + ' ' + std::to_string(eu->Sense()) + ' ' + Name(edge);
                // A use without an edge is printed with its name and sense, and the mark for a
                // missing edge, but without vertices or curve.
                if (edge) {
                    line += ' ' + Name(edge->StartVtx()) + ' ' + Name(edge->EndVtx()) + ' ';
                    // The test of v inside the loop condition skips a missing end point; its name
                    // has already been printed as a mark above.
                    for (const KxdbVERTEX* v : {edge->StartVtx(), edge->EndVtx()})
                        for (int k = 0; v && k < 3; ++k)
                            line += Bits(v->Point()[k]);
                    line += CurvePrint(edge->Crv());
                }
                // Zeros stand in when there are no parameter curves, so the line has the same
                // number of fields either way.
                double p[2] = {0, 0}, q[2] = {0, 0};
                if (eu->HasPcurvesP()) {
                    eu->PcurveStartPt(p);
                    eu->PcurveEndPt(q);
                }
                out.push_back(line + " pcurve " + Bits(p[0]) + Bits(p[1]) + Bits(q[0]) + Bits(q[1]));
            }
        }
    }
    // Registrations in the name table are compared too. A name taken in another order would get
    // another number here, although the topology would look the same.
    model.NameTable()->ForEachNamed([&](const KxdbENTITY* e, const KxdbTXTelmt& entry, uint32_t number) {
        out.push_back("name " + KxU16ToUtf8(entry.base) + ' ' + std::to_string(number) + ' ' +
                      std::to_string(e->TypeCode()));
    });
    return out;
}

// Real files imported with every thread pool inline (one core) and on the pool (four cores, the
// loops of every body of two faces or more oriented there, the shells of the bodies turned beside
// the preparation of the next ones) give the same models entity by entity (numbers, names, types,
// topology and geometry bit for bit), the same messages and the same triangles.
TEST(StepCorpusImport, PoolAndInlineRunsGiveTheSameResult)
{
    KX_REQUIRE_CORPUS("step");
    for (const char* file : {"ansys_TutorialBoard.stp", "kicad_TO-220-3_Vertical.step", "occt_screw.step",
                             "adapy_as1-oc-214.stp"}) {
        SCOPED_TRACE(file);
        std::vector<double> runs[2];
        std::vector<std::set<std::array<std::array<double, 3>, 3>>> meshes[2];
        std::vector<std::string> models[2];
        std::string messages[2];
        for (int run = 0; run < 2; ++run) {
            // Run 0 works with one core, which makes the pools run inline; run 1 has four. The two
            // results are kept side by side in the arrays above.
            KxSetCoreCount(run == 0 ? 1 : 4);
            // Lowered for both runs, so that nearly any body reaches the parallel path when there
            // are cores for it. The normal threshold would leave small bodies untested.
            g_parallelFaces = 2;
            KxstepIMPORTED r;
            {
                // The capture ends with this block, so the messages compared are those of the
                // import and not of the meshing further down.
                KxstepCAPTURE capture;
                r = ImportFile(KxCorpusPath(std::string("step/") + file));
                messages[run] = capture.text;
            }
            // Put back before the next ASSERT, which could leave the test. The threshold is a
            // global that other imports in this program read.
            g_parallelFaces = KxprepIMPORT::kParallelFaces;
            ASSERT_TRUE(r.ok);
            models[run] = ModelPrint(*r.model);
            double size = 0.0;
            r.model->GetSize(size);
            std::vector<double>& out = runs[run];
            for (KxdbBODY* b : r.bodies) {
                KxtopoWALK faces(*b);
                while (KxdbFACE* f = faces.NextFace()) {
                    // Flags and senses are stored as doubles beside the parameter values, so one
                    // flat list describes the faces and their uses in walking order.
                    out.insert(out.end(), {double(f->bad), double(f->tiny), double(f->reversed)});
                    KxtopoWALK uses(*f);
                    while (KxdbEDGEuse* eu = uses.NextEu()) {
                        double p[2] = {0, 0}, q[2] = {0, 0};
                        if (eu->HasPcurvesP()) {
                            eu->PcurveStartPt(p);
                            eu->PcurveEndPt(q);
                        }
                        out.insert(out.end(), {double(eu->Sense()), p[0], p[1], q[0], q[1]});
                    }
                }
                const auto t = KxTessBodyForExport(*b, size, KxGetTolerances());
                EXPECT_EQ(t->FailedCount(), 0u);
                // Stored as triangle sets, which leaves the order of facets out of the comparison;
                // the model print above already covers the order of faces.
                meshes[run].push_back(TriangleSet(*t));
            }
        }
        KxSetCoreCount(0);
        // Guards against an empty comparison: two imports that both produced nothing would be
        // equal.
        EXPECT_GT(runs[0].size(), 100u);
        // EXPECT_TRUE on the comparison reports just that the lists differ. EXPECT_EQ would try to
        // print their contents, which are long.
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(meshes[0] == meshes[1]);
        // The lengths are asserted first, because the loop below indexes both lists with the same
        // i. The loop then stops at the first different line and names it.
        ASSERT_EQ(models[0].size(), models[1].size());
        for (size_t i = 0; i < models[0].size(); ++i)
            ASSERT_EQ(models[0][i], models[1][i]) << "line " << i;
        EXPECT_EQ(messages[0], messages[1]);
    }
}

} // namespace

namespace
{

// Body occurrences below an instance (each placement counted), and the instances on the way.
void CountOccurrences(const KxdbINSTANCE& inst, int& bodies, int& instances, int depth)
{
    // Counts the instance itself before looking at its group. No set of visited entities is kept
    // here: a group placed twice is walked twice, which is the point of counting placements. The
    // depth limit alone ends the walk in a cycle.
    ++instances;
    const KxdbINSTgroup* g = inst.Group();
    if (!g || depth > 50)
        return;
    for (const auto& m : g->Members()) {
        // Bodies end a branch and instances continue it; members of other types are ignored.
        if (m->TypeCode() == 11)
            ++bodies;
        else if (m->TypeCode() == 12)
            CountOccurrences(static_cast<const KxdbINSTANCE&>(*m), bodies, instances, depth + 1);
    }
}

TEST(StepCorpusImport, AssemblyBecomesSharedGroupsWithPlacedInstances)
{
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/adapy_as1-oc-214.stp"));
    ASSERT_EQ(r.top.size(), 1u);
    // Asserted before the cast in the next line, which performs no check of its own.
    ASSERT_EQ(r.top[0]->TypeCode(), 12);
    const auto& top = static_cast<const KxdbINSTANCE&>(*r.top[0]);
    EXPECT_EQ(top.FullName(), u"as1");
    // The assembly as a whole is not moved, so its instance has no matrix. Instances with a
    // placement of their own, such as the two brackets below, have one.
    EXPECT_EQ(top.Xform(), nullptr);
    ASSERT_NE(top.Group(), nullptr);
    EXPECT_EQ(top.Group()->Members().size(), 4u);
    int bodies = 0, instances = 0;
    CountOccurrences(top, bodies, instances, 0);
    // Placements, not distinct parts: the same file has 5 bodies and 14 instances in the result of
    // the import, but following each placement from the top gives 18 and 28. The difference is
    // what sharing the groups saves.
    EXPECT_EQ(bodies, 18);
    EXPECT_EQ(instances, 28);
    EXPECT_EQ(r.instances.size(), 1u + 13u);
    // Thirteen occurrences share nine groups: one per product.
    std::set<const KxdbINSTgroup*> groups;
    // The set keeps one entry per group however many instances refer to it, so its size shows
    // whether repeated parts share their group.
    for (const KxdbINSTANCE* i : r.instances)
        groups.insert(i->Group());
    EXPECT_EQ(groups.size(), 9u);
    std::set<std::u16string> names;
    for (const KxdbINSTgroup* g : groups)
        names.insert(g->FullName());
    // The top instance took the name "as1" first; its group's wanted name became unique.
    EXPECT_EQ(names,
              (std::set<std::u16string>{u"as1_1", u"rod-assembly", u"nut", u"rod", u"l-bracket-assembly",
                                        u"nut-bolt-assembly", u"bolt", u"l-bracket", u"plate"}));
    // The two brackets stand in different places.
    std::vector<const KxviewMATRIX*> brackets;
    // Picks the two placements by the name of the group they share. The casts take the members of
    // the top group to be instances, which holds for this file.
    for (const auto& m : top.Group()->Members())
        if (static_cast<const KxdbINSTANCE&>(*m).Group()->FullName() == u"l-bracket-assembly")
            brackets.push_back(static_cast<const KxdbINSTANCE&>(*m).Xform());
    ASSERT_EQ(brackets.size(), 2u);
    ASSERT_TRUE(brackets[0] && brackets[1]);
    // Each bracket assembly's origin goes onto its placement in the top assembly.
    std::set<std::array<double, 3>> at;
    // Elements 12 to 14 of the matrix hold the translation. They are rounded to six decimals,
    // because the set compares exactly and 124.9999999999 would otherwise not match 125.
    for (const KxviewMATRIX* m : brackets)
        at.insert({std::round(m->m[12] * 1e6) / 1e6, std::round(m->m[13] * 1e6) / 1e6,
                   std::round(m->m[14] * 1e6) / 1e6});
    EXPECT_EQ(at, (std::set<std::array<double, 3>>{{5, 125, 20}, {175, 25, 20}}));
    // The text is the import's summary line and reports one top assembly.
    EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
}

} // namespace

namespace
{

// Writes STEP instances of axis-aligned boxes: vertices, edges and their lines are shared by
// position, so boxes that touch share topology.
class KxstepBOXwriter
{
  public:
    // Numbers run from 1 without gaps. Arguments are evaluated before the call, so an instance
    // nested in the text of another is written first and gets the lower number. Between two nested
    // calls joined by + the language leaves the order open, so tests should use returned numbers
    // and not assume them.
    int Add(const std::string& text)
    {
        data += "#" + std::to_string(++last) + "=" + text + ";\n";
        return last;
    }
    static std::string Ref(int n) { return "#" + std::to_string(n); }
    static std::string Num(double x)
    {
        // Six decimals, and with them the decimal point that a STEP real number must have: 5
        // becomes 5.000000. Coordinates needing more digits are rounded to a millionth, which is
        // enough for the simple sizes used here.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", x);
        return buf;
    }
    // Writes a new point on each call, even for equal coordinates. Sharing happens one level up,
    // in Vertex and Edge.
    int Point(const std::array<double, 3>& p)
    {
        return Add("CARTESIAN_POINT('',(" + Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]) + "))");
    }
    int Direction(const std::array<double, 3>& d)
    {
        return Add("DIRECTION('',(" + Num(d[0]) + "," + Num(d[1]) + "," + Num(d[2]) + "))");
    }
    int Vertex(const std::array<double, 3>& p)
    {
        // Looks up and reserves the entry in one step; the 0 is replaced at once when the position
        // is new. Positions are compared exactly, so touching boxes must be given identical corner
        // values to share a vertex.
        auto [it, added] = vertices.emplace(p, 0);
        if (added)
            it->second = Add("VERTEX_POINT(''," + Ref(Point(p)) + ")");
        return it->second;
    }
    // The oriented edge from a to b (an EDGE_CURVE from the lower to the higher point, shared).
    int Edge(const std::array<double, 3>& a, const std::array<double, 3>& b)
    {
        // Points are ordered by x, then y, then z. Going from (1,0,0) to (0,0,0) finds or makes
        // the edge from (0,0,0) to (1,0,0) and returns an oriented use of it with .F., so both
        // directions lead to the same EDGE_CURVE.
        const bool along = a < b;
        const auto& lo = along ? a : b;
        const auto& hi = along ? b : a;
        auto [it, added] = edges.emplace(std::make_pair(lo, hi), 0);
        if (added) {
            const std::array<double, 3> d = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
            // The two points must differ, since the direction is divided by this length.
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const int vec = Add("VECTOR(''," + Ref(Direction({d[0] / len, d[1] / len, d[2] / len})) + "," +
                                Num(len) + ")");
            const int line = Add("LINE(''," + Ref(Point(lo)) + "," + Ref(vec) + ")");
            it->second =
                Add("EDGE_CURVE(''," + Ref(Vertex(lo)) + "," + Ref(Vertex(hi)) + "," + Ref(line) + ",.T.)");
        }
        // A new ORIENTED_EDGE is written per use, even when the edge exists already. The edge is
        // what neighbouring faces share, and the flag tells which way this use runs along it.
        return Add("ORIENTED_EDGE('',*,*," + Ref(it->second) + (along ? ",.T.)" : ",.F.)"));
    }
    // The faces of the box [lo, hi] (outward normals), optionally with the bound of the first face
    // given reversed and its surface turned over.
    std::vector<int> BoxFaces(const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                              bool inward = false, int reversedBound = -1, int turnedSurface = -1,
                              int extrudedFace = -1)
    {
        // The bits of the index choose the side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5,
        // binary 101, is at the high x, low y and high z.
        const auto corner = [&](int i) {
            return std::array<double, 3>{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
        };
        // Each row lists the corners of a face counterclockwise as seen from outside, and belongs
        // to the normal in the same row below. Row 0 is the bottom: 0, 2, 3, 1 runs clockwise seen
        // from above and so counterclockwise from below. Changing a row's order turns that face
        // over.
        static constexpr int kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        static constexpr double kNormals[6][3] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                                  {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
        std::vector<int> faces;
        for (int f = 0; f < 6; ++f) {
            std::string loop;
            // Two reversals cancel: a face that is both inward and the chosen one is walked
            // forwards. For the chosen face of an ordinary box the loop is written backwards, and
            // the .F. on its bound turns it again, so the described face stays the same.
            const bool back = inward != (f == reversedBound);
            for (int k = 0; k < 4; ++k) {
                // Backwards the pairs are 3 to 2, 2 to 1, 1 to 0 and 0 to 3. The expression (6 -
                // k) % 4 gives the ends 2, 1, 0, 3 for k from 0 to 3.
                const int a = kQuads[f][back ? 3 - k : k];
                const int b = kQuads[f][back ? (6 - k) % 4 : (k + 1) % 4];
                loop += (k ? "," : "") + Ref(Edge(corner(a), corner(b)));
            }
            const int el = Add("EDGE_LOOP('',(" + loop + "))");
            // The flag .F. says that the loop is to be read against its written direction, which
            // undoes the reversal made above.
            const int bound =
                Add("FACE_OUTER_BOUND(''," + Ref(el) + (f == reversedBound ? ",.F.)" : ",.T.)"));
            const double* n = kNormals[f];
            // The normal is flipped for an inward box or for the chosen face, and left alone when
            // both apply. For the chosen face the .F. at the end of the ADVANCED_FACE turns the
            // direction back, so the solid's outside does not change.
            const double s = inward != (f == turnedSurface) ? -1.0 : 1.0;
            const std::array<double, 3> normal = {s * n[0], s * n[1], s * n[2]};
            // The reference direction must not be parallel to the normal, or the placement would
            // have no defined x axis. Faces square to x therefore take y, the others x.
            const std::array<double, 3> ref =
                n[0] != 0 ? std::array<double, 3>{0, 1, 0} : std::array<double, 3>{1, 0, 0};
            const int place = Add("AXIS2_PLACEMENT_3D(''," + Ref(Point(corner(kQuads[f][0]))) + "," +
                                  Ref(Direction(normal)) + "," + Ref(Direction(ref)) + ")");
            int plane = Add("PLANE(''," + Ref(place) + ")");
            if (f == extrudedFace) {
                // The same plane as a line swept along the face's second side.
                const auto c0 = corner(kQuads[f][0]), c1 = corner(kQuads[f][1]), c3 = corner(kQuads[f][3]);
                const auto unit = [](std::array<double, 3> v) {
                    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
                };
                const int along =
                    Add("VECTOR(''," + Ref(Direction(unit({c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]}))) +
                        ",1.)");
                const int line = Add("LINE(''," + Ref(Point(c0)) + "," + Ref(along) + ")");
                const int sweep =
                    Add("VECTOR(''," + Ref(Direction(unit({c3[0] - c0[0], c3[1] - c0[1], c3[2] - c0[2]}))) +
                        ",7.)");
                plane = Add("SURFACE_OF_LINEAR_EXTRUSION(''," + Ref(line) + "," + Ref(sweep) + ")");
            }
            // The same_sense flag is the counterpart of the flipped normal above: the two must
            // change together, or the face would point into the solid.
            faces.push_back(Add("ADVANCED_FACE('',(" + Ref(bound) + ")," + Ref(plane) +
                                (f == turnedSurface ? ",.F.)" : ",.T.)")));
        }
        return faces;
    }
    static std::string List(const std::vector<int>& refs)
    {
        // An empty list gives "()", which is a valid STEP aggregate.
        std::string s = "(";
        for (size_t i = 0; i < refs.size(); ++i)
            s += (i ? "," : "") + Ref(refs[i]);
        return s + ")";
    }
    // The keyword is the caller's, so the same faces can be written as a closed or as an open
    // shell.
    int Shell(const char* kind, const std::vector<int>& faces)
    {
        return Add(std::string(kind) + "(''," + List(faces) + ")");
    }
    int Solid(const std::string& name, int shell)
    {
        return Add("MANIFOLD_SOLID_BREP('" + name + "'," + Ref(shell) + ")");
    }
    // A context in millimetres (or in a unit of that many millimetres) and a representation of the
    // items.
    int Representation(const std::vector<int>& items, const char* type = "ADVANCED_BREP_SHAPE_REPRESENTATION",
                       double unitInMm = 1.0)
    {
        // Written by the first call and shared by later ones, so the unit of the first
        // representation holds for the whole file. A unitInMm given to a second call has no
        // effect.
        if (!context) {
            int mm = Add("(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))");
            // With another unit the millimetre becomes the base of a conversion: for 25.4 the unit
            // is defined as 25.4 mm and the context refers to that new unit. The comparison is
            // exact because callers pass literal values.
            if (unitInMm != 1.0) {
                const int measure =
                    Add("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + Num(unitInMm) + ")," + Ref(mm) + ")");
                mm = Add("(CONVERSION_BASED_UNIT('UNIT'," + Ref(measure) + ") LENGTH_UNIT() NAMED_UNIT(*))");
            }
            const int rad = Add("(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.))");
            context = Add("(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((" + Ref(mm) +
                          "," + Ref(rad) + ")) REPRESENTATION_CONTEXT('',''))");
        }
        return Add(std::string(type) + "(''," + List(items) + "," + Ref(context) + ")");
    }

    // The instances written so far, one to a line. Tests read it when the box is complete and add
    // the frame of the file themselves or through ImportText.
    std::string data;
    // The number of the last instance. One test adds to it to refer to an instance that is written
    // later.
    int last = 0;
    // 0 means not written yet, as instance numbers start at 1. Code that refers to the context has
    // to call Representation first.
    int context = 0;

  private:
    // Filled by Vertex and Edge. Since a writer keeps these maps for its whole life, boxes added
    // to the same writer share topology where they touch, and a new test case needs a new writer.
    std::map<std::array<double, 3>, int> vertices;
    std::map<std::pair<std::array<double, 3>, std::array<double, 3>>, int> edges;
};

// The edges of a body and the uses on each.
struct KxedgeCOUNT {
    int edges = 0, vertices = 0, pairedOpposite = 0;
};
KxedgeCOUNT CountEdges(const KxdbBODY& b)
{
    // An edge counts as paired when it has exactly two uses that run in opposite directions. In a
    // closed, consistently turned shell that is true of its edges without exception, so
    // pairedOpposite equals edges; an open side or four uses on an edge lower it.
    KxedgeCOUNT c;
    KxtopoWALK walk(b);
    while (KxdbEDGE* e = walk.NextEdge()) {
        ++c.edges;
        const std::vector<KxdbEDGEuse*> uses = e->Uses();
        c.pairedOpposite += uses.size() == 2 && uses[0]->Sense() != uses[1]->Sense();
    }
    c.vertices = b.CountVertices();
    return c;
}

bool SharedVertexP(const KxdbBODY& a, const KxdbBODY& b)
{
    // Compares entities, not positions. Two bodies may touch at a point and still pass as
    // separate, provided that each has its own vertex there.
    std::set<const KxdbVERTEX*> va;
    KxtopoWALK wa(a);
    while (KxdbVERTEX* v = wa.NextVtx())
        va.insert(v);
    KxtopoWALK wb(b);
    while (KxdbVERTEX* v = wb.NextVtx())
        if (va.count(v))
            return true;
    return false;
}

TEST(StepTopology, BoxesBecomeClosedBodies)
{
    // The faces of the boxes in a case go into one shell, even when the boxes are apart. The
    // expected number of bodies is therefore the number of connected parts into which the import
    // has to split that shell.
    const struct {
        const char* what;
        std::vector<std::array<double, 6>> boxes; // in one closed shell
        int bodies;
    } cases[] = {
        {"one box", {{0, 0, 0, 1, 2, 3}}, 1},
        // Two boxes that touch along one edge: four uses on that edge; the shell splits in two.
        {"touching along an edge", {{0, 0, 0, 1, 1, 1}, {1, 1, 0, 2, 2, 1}}, 2},
        {"apart", {{0, 0, 0, 1, 1, 1}, {3, 0, 0, 4, 1, 1}}, 2},
        // Touching at one corner only: the shell splits and the corner becomes two vertices.
        {"touching at a corner", {{0, 0, 0, 1, 1, 1}, {1, 1, 1, 2, 2, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        std::vector<int> faces;
        for (const auto& b : c.boxes) {
            const std::vector<int> f = w.BoxFaces({b[0], b[1], b[2]}, {b[3], b[4], b[5]});
            faces.insert(faces.end(), f.begin(), f.end());
        }
        // One solid, one name and one shell for whatever boxes the case has; the writer has
        // already shared their common vertices and edges.
        w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_EQ(static_cast<int>(r.bodies.size()), c.bodies) << capture.text;
        for (const KxdbBODY* b : r.bodies) {
            EXPECT_EQ(b->kind, KxdbBODY::kClosed);
            EXPECT_EQ(b->FaceCount(), 6);
            // Holds for each body alone. Two boxes touching along an edge share it in the file,
            // which then has 23 edges and 14 vertices. After the split there are 12 and 8 in each
            // body, so the common edge and its two vertices have been doubled.
            const KxedgeCOUNT n = CountEdges(*b);
            EXPECT_EQ(n.edges, 12);
            EXPECT_EQ(n.vertices, 8);
            EXPECT_EQ(n.pairedOpposite, 12);
            // The bodies come from one solid and want the same name. The first gets it and the
            // second becomes block_1, since names are made unique.
            EXPECT_EQ(b->FullName(), u"block" + std::u16string(b == r.bodies[0] ? u"" : u"_1"));
        }
        // The doubled vertices must be separate entities, otherwise a change to one body would
        // move a corner of the other.
        if (r.bodies.size() == 2)
            EXPECT_FALSE(SharedVertexP(*r.bodies[0], *r.bodies[1]));
        // The text is the tag of a warning. Splitting a shell is normal work and is done without
        // one.
        EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
    }
}

} // namespace

namespace
{

// A box's text with one change made to it.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Changes the first occurrence. A pattern that is not found fails the test instead of letting
    // it run on unchanged text, where it would show nothing about the damage it is named after.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(StepTopology, FlagsAndDamagedData)
{
    // Damage is done by changing a keyword, for example LINE into LINES. The instance keeps its
    // number and stays readable, but is no longer of a usable type, so the references to it lead
    // to something the conversion has to pass over.
    const struct {
        const char* what;
        int reversedBound, turnedSurface;
        std::string from, to; // a change to the text
        int bodies, closed, faces;
        const char* message; // a message that names what was passed over
        int extruded = -1;   // the face whose plane is given as a line swept along a side
    } cases[] = {
        {"bound given reversed", 2, -1, "", "", 1, 1, 6, nullptr},
        {"surface turned over with same_sense .F.", -1, 3, "", "", 1, 1, 6, nullptr},
        {"a side as a linear extrusion", -1, -1, "", "", 1, 1, 6, nullptr, 2},
        // Both faces of the edge lose it: no free edge is left; the preparation closes the gap.
        {"edge without geometry", -1, -1, "LINE(", "LINES(", 1, 1, 6, "がありません"},
        {"face without surface", -1, -1, "PLANE(", "PLANET(", 1, 0, 5, "the surface of the face"},
        {"solid without shell", -1, -1, "CLOSED_SHELL(", "OPEN_SHELL(", 0, 0, 0, "no closed shell"},
        {"oriented edge of nothing", -1, -1, "EDGE_CURVE(", "EDGE_CURVES(", 1, 1, 6,
         "no oriented edge of an edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        const std::vector<int> faces =
            w.BoxFaces({0, 0, 0}, {1, 2, 3}, false, c.reversedBound, c.turnedSurface);
        w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
        // An empty pattern marks a case without damage. It must not reach Replaced, because an
        // empty string is found at position 0.
        const std::string text = c.from.empty() ? w.data : Replaced(w.data, c.from, c.to);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(text);
        // Damage inside a file is no failure of the import: it reports what it left out and still
        // succeeds, even when no body remains.
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(static_cast<int>(r.bodies.size()), c.bodies) << capture.text;
        int closed = 0;
        for (const KxdbBODY* b : r.bodies)
            closed += b->kind == KxdbBODY::kClosed;
        // Damage costs different things. The box that lost a surface has five faces left and is
        // open, while one that lost an edge's geometry keeps six faces and is closed.
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(FaceTotal(r.bodies), c.faces);
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{});
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-9), std::vector<std::string>{});
        // A case either names the message it must cause or must cause no warning at all. The flag
        // cases belong to the second group: two reversals that cancel are ordinary data.
        if (c.message)
            EXPECT_TRUE(capture.Has(c.message)) << capture.text;
        else
            EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
    }
}

} // namespace

namespace
{

// The text with the n-th (from 0) occurrence of a part changed.
std::string ReplacedNth(std::string text, const std::string& from, const std::string& to, int n)
{
    // Continues the search behind each match, so matches do not overlap. With n = 45 the 46th
    // occurrence changes; in a text of boxes with six planes each that is face 3 of box 7, since
    // 45 = 7 * 6 + 3.
    size_t at = text.find(from);
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = text.find(from, at + from.size());
    EXPECT_NE(at, std::string::npos) << from << ' ' << n;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// What a shell conversion made: each shell's faces with their surfaces, each use with its edge,
// the edge's vertices and its curve bit for bit; names only when asked (their numbers follow the
// order of making).
std::vector<std::string> ShellsPrint(const std::vector<KxrPTR<KxdbSHELL>>& shells, bool names)
{
    // The text must be the same for two conversions that built the same structure at different
    // addresses, so pointers are not printed; each entity gets a number at its first meeting
    // instead.
    std::vector<std::string> out;
    for (const auto& shell : shells) {
        // Starts anew for each shell, so the numbers count within it. An entity met again gets its
        // earlier number, which is how the text shows that two uses share an edge or two edges a
        // vertex.
        std::map<const void*, int> seen; // the entities by first meeting
        const auto id = [&](const KxdbENTITY* e) {
            // The size is taken before the insertion, so the first entity gets 0. Null is a key
            // like any other and is numbered too.
            const auto [it, fresh] = seen.try_emplace(e, static_cast<int>(seen.size()));
            return std::to_string(it->second) + (names ? '=' + Name(e) : std::string());
        };
        out.push_back("shell " + id(shell.get()));
        KxtopoWALK faces(*shell);
        while (const KxdbFACE* f = faces.NextFace()) {
            out.push_back("face " + id(f) + ' ' + SurfacePrint(f->GetSurface()));
            KxtopoWALK uses(*f);
            while (const KxdbEDGEuse* eu = uses.NextEu()) {
                const KxdbEDGE* e = eu->GetEdge();
                std::string line = id(eu) + ' ' + std::to_string(eu->Sense()) + ' ' + id(e);
                if (e)
                    line += ' ' + id(e->StartVtx()) + ' ' + id(e->EndVtx()) + ' ' + CurvePrint(e->Crv());
                out.push_back(line);
            }
        }
    }
    return out;
}

// A shell of many faces is converted in phases (the loops of all faces, then their surfaces,
// inline or on the worker pool, then the faces): the same shells, edges and messages as face by
// face, also when a face in the middle has no usable surface or an entry is no face.
TEST(StepTopology, ShellOfManyFacesConvertsAsFaceByFace)
{
    constexpr int kBoxes = 16; // 96 faces: several runs of surfaces on the pool
    constexpr int kBrokenFace = 45;
    const struct {
        const char* what;
        bool brokenSurface, strayEntry;
    } cases[] = {
        {"every face sound", false, false},
        {"a surface in the middle that cannot be converted", true, false},
        {"an entry that is no face", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        std::vector<int> faces;
        for (int b = 0; b < kBoxes; ++b) {
            // Boxes one unit wide are set three apart, so they share no vertex and each must come
            // out as a shell of its own.
            const double x = 3.0 * b;
            const std::vector<int> f = w.BoxFaces({x, 0, 0}, {x + 1, 2, 3});
            faces.insert(faces.end(), f.begin(), f.end());
        }
        // A point is put in the middle of the list, making 97 entries. The number of the following
        // faces in the list then no longer equals their number among the faces, which the phases
        // have to keep straight.
        if (c.strayEntry)
            faces.insert(faces.begin() + kBrokenFace, w.Point({9, 9, 9}));
        const int shell = w.Shell("CLOSED_SHELL", faces);
        std::string text = KxStepFile(w.data);
        // The writer makes one PLANE for each face in order, so occurrence 45 is the surface of
        // faces[45].
        if (c.brokenSurface)
            text = ReplacedNth(text, "PLANE(", "PLANET(", kBrokenFace);

        // Two prints are kept. Names carry numbers given in the order of making, and this order
        // differs between face by face and phased work. The print without names is compared over
        // the three runs, the one with names between the two phased runs.
        std::vector<std::string> prints[3], named[3];
        std::string messages[3];
        std::vector<size_t> shellCount(3);
        for (int run = 0; run < 3; ++run) {
            // 0: face by face; 1: in phases, every pool inline; 2: in phases on four cores.
            KxSetCoreCount(run == 2 ? 4 : 1);
            // Reading model, database model and names are made anew in each run, so that numbering
            // starts from the same state and no run finds entities of the one before.
            std::unique_ptr<KxstepMODEL> reading = KxStepParseText(text);
            KxdbMODEL model(KxDefaultTypeNames());
            KxpendingNAMES names;
            KxstepCONVERT cv(model, *reading, &names);
            // No shell has that many faces, so the phased way is not chosen. In the other runs the
            // threshold keeps its default.
            if (run == 0)
                cv.phasedFaces = SIZE_MAX;
            std::vector<KxrPTR<KxdbSHELL>> out;
            {
                KxstepCAPTURE capture;
                // The shell is converted directly, without import or merge, so the shells are seen
                // as the conversion left them, before any preparation changes them.
                KxStepShellToShells(cv, *reading->FindInstance(shell), shell, out);
                messages[run] = capture.text;
            }
            shellCount[run] = out.size();
            prints[run] = ShellsPrint(out, false);
            named[run] = ShellsPrint(out, true);
            // The absolute expectations are checked on the face by face result alone. The other
            // runs are compared with it below, which carries the expectations over to them.
            if (run != 0)
                continue;
            // The shells as they should come out of either way.
            ASSERT_EQ(out.size(), size_t(kBoxes));
            int total = 0;
            for (size_t b = 0; b < out.size(); ++b) {
                int n = 0;
                KxtopoWALK faceWalk(*out[b]);
                while (faceWalk.NextFace())
                    ++n;
                total += n;
                std::set<const KxdbEDGE*> edges;
                int paired = 0;
                KxtopoWALK walk(*out[b]);
                while (KxdbEDGE* e = walk.NextEdge()) {
                    edges.insert(e);
                    const std::vector<KxdbEDGEuse*> uses = e->Uses();
                    paired += uses.size() == 2 && uses[0]->Sense() != uses[1]->Sense();
                }
                // A box that lost one face keeps its 12 edges, but the four round the gap have one
                // use left. 12 - 4 = 8 edges are still used in both directions.
                const bool holed = c.brokenSurface && n == 5;
                EXPECT_EQ(edges.size(), 12u);
                EXPECT_EQ(paired, holed ? 8 : 12);
            }
            // 16 boxes of 6 faces make 96. The broken surface costs one face and leaves 95, while
            // the stray point costs none, as it was an extra entry.
            EXPECT_EQ(total, c.brokenSurface ? 6 * kBoxes - 1 : 6 * kBoxes);
            const auto count = [&](const std::string& part) {
                int n = 0;
                for (size_t p = messages[0].find(part); p != std::string::npos;
                     p = messages[0].find(part, p + 1))
                    ++n;
                return n;
            };
            EXPECT_EQ(count("the surface of the face could not be converted"), c.brokenSurface ? 1 : 0);
            EXPECT_EQ(count("an entry of the shell is no face"), c.strayEntry ? 1 : 0);
            // Beside the exact texts the total number of warnings is checked, so that one fault
            // gives one message and nothing else is complained about.
            EXPECT_EQ(count("[警告]"), c.brokenSurface || c.strayEntry ? 1 : 0) << messages[0];
        }
        // Reset before the comparisons, whose ASSERT macros could leave the test while the four
        // cores of the last run are still set.
        KxSetCoreCount(0);
        for (int run = 1; run < 3; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(shellCount[run], shellCount[0]);
            // The whole message text is compared, which includes the order of the messages. Work
            // spread over threads must therefore report in the order of the faces.
            EXPECT_EQ(messages[run], messages[0]);
            ASSERT_EQ(prints[run].size(), prints[0].size());
            for (size_t i = 0; i < prints[0].size(); ++i)
                ASSERT_EQ(prints[run][i], prints[0][i]) << "line " << i;
        }
        // Once the phased way is taken, the number of cores must not influence even the names, so
        // entities are not numbered in the order in which threads happen to finish.
        EXPECT_EQ(named[2], named[1]);
    }
}

} // namespace

namespace
{

TEST(StepTopology, SolidWithAVoid)
{
    KxstepBOXwriter w;
    const int outer = w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {3, 3, 3}));
    const int inner = w.Shell("CLOSED_SHELL", w.BoxFaces({1, 1, 1}, {2, 2, 2}));
    // The inner box is written with its faces pointing outwards like any other. The .F. of the
    // oriented shell turns them, so they point into the void and away from the material.
    const int oriented = w.Add("ORIENTED_CLOSED_SHELL('',*," + KxstepBOXwriter::Ref(inner) + ",.F.)");
    w.Representation({w.Add("BREP_WITH_VOIDS('hollow'," + KxstepBOXwriter::Ref(outer) + ",(" +
                            KxstepBOXwriter::Ref(oriented) + "))")});
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
    const KxdbBODY& b = *r.bodies[0];
    // Both shells belong to one body, 6 faces each. The merge must not take the inner shell for a
    // separate or a superfluous body, which the check of removed confirms.
    EXPECT_EQ(b.ShellCount(), 2);
    EXPECT_EQ(b.FaceCount(), 12);
    EXPECT_EQ(b.kind, KxdbBODY::kClosed);
    EXPECT_EQ(b.FullName(), u"hollow");
    EXPECT_EQ(r.removed, 0);
}

// The shells of a shell-based model share nothing, even where the file shares edges; faces that
// nothing lists become bodies of their own.
TEST(StepTopology, ShellBasedModelGivesOpenBodiesOfTheirShells)
{
    KxstepBOXwriter w;
    const std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 1, 1});
    // The bottom with the low y side, and the top with the high y side. Each pair has a common
    // edge, but the bottom also shares an edge with the high y side in the other shell, so in the
    // file the two shells are connected.
    const int a = w.Shell("OPEN_SHELL", {faces[0], faces[2]});
    const int b = w.Shell("OPEN_SHELL", {faces[1], faces[3]});
    w.Representation({w.Add("SHELL_BASED_SURFACE_MODEL('skin',(" + KxstepBOXwriter::Ref(a) + "," +
                            KxstepBOXwriter::Ref(b) + "))")},
                     "MANIFOLD_SURFACE_SHAPE_REPRESENTATION");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    // Two bodies from the shells and one each for faces 4 and 5, which no shell takes: 2 + 2 = 4.
    // The order is fixed as well and the checks below index by it.
    ASSERT_EQ(r.bodies.size(), 4u) << capture.text;
    for (const KxdbBODY* body : r.bodies)
        EXPECT_EQ(body->kind, KxdbBODY::kOpen);
    EXPECT_EQ(r.bodies[0]->FaceCount(), 2);
    EXPECT_EQ(r.bodies[1]->FaceCount(), 2);
    // Although an edge of the file belongs to both shells, each body has vertices of its own for
    // it.
    EXPECT_FALSE(SharedVertexP(*r.bodies[0], *r.bodies[1]));
    // The two faces of the box that no shell lists come last, one body each.
    EXPECT_EQ(r.bodies[2]->FaceCount(), 1);
    EXPECT_EQ(r.bodies[3]->FaceCount(), 1);
}

TEST(StepTopology, GeometricSetGivesFreeEntities)
{
    KxstepBOXwriter w;
    const int p = w.Point({1, 2, 3});
    const int frame = w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point({0, 0, 0})) + "," +
                            KxstepBOXwriter::Ref(w.Direction({0, 0, 1})) + "," +
                            KxstepBOXwriter::Ref(w.Direction({1, 0, 0})) + ")");
    const int circle = w.Add("CIRCLE('ring'," + KxstepBOXwriter::Ref(frame) + ",5.)");
    // Two rows of two control points. With degree 1 and both end knots of multiplicity 2, the knot
    // vector is 0, 0, 1, 1 each way, which is the smallest valid patch.
    std::string net;
    for (int i = 0; i < 2; ++i)
        net += std::string(i ? "," : "") + "(" + KxstepBOXwriter::Ref(w.Point({0, double(i), 0})) + "," +
               KxstepBOXwriter::Ref(w.Point({1, double(i), 0})) + ")";
    const int surface = w.Add("B_SPLINE_SURFACE_WITH_KNOTS('patch',1,1,(" + net +
                              "),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
    std::vector<int> segments;
    // Three polylines from x = 0 to 1, 1 to 2 and 2 to 3, each starting where the last one ended,
    // so they form one chain.
    for (int i = 0; i < 3; ++i) {
        const int line = w.Add("POLYLINE('',(" + KxstepBOXwriter::Ref(w.Point({double(i), 0, 0})) + "," +
                               KxstepBOXwriter::Ref(w.Point({double(i + 1), 0, 0})) + "))");
        segments.push_back(
            w.Add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + KxstepBOXwriter::Ref(line) + ")"));
    }
    const int composite = w.Add("COMPOSITE_CURVE('chain'," + KxstepBOXwriter::List(segments) + ",.F.)");
    w.Representation(
        {w.Add("GEOMETRIC_SET(''," + KxstepBOXwriter::List({p, circle, surface, composite}) + ")")},
        "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    // Counts the top entities by type. The map is compared as a whole, so a helper such as the
    // circle's frame or a single segment of the chain appearing as a free entity would fail the
    // test too.
    std::map<int, int> byType;
    for (const auto& e : r.top) {
        ++byType[e->TypeCode()];
        int32_t n = -1, node = -1;
        // Free entities must carry their origin in the STEP file like faces do, with a real
        // instance number and not the -1 that was put in before.
        EXPECT_EQ(e->GetSourceTag(n, node), KxSourceStep);
        EXPECT_GT(n, 0);
    }
    EXPECT_EQ(byType,
              (std::map<int, int>{
                  {KxdbTypeCurve, 1}, {KxdbTypeSurface, 1}, {KxdbTypePoint, 1}, {KxdbTypeComposite, 1}}))
        << capture.text;
    for (const auto& e : r.top)
        if (e->TypeCode() == KxdbTypeComposite)
            EXPECT_EQ(static_cast<const KxdbCOMPOSITE&>(*e).MemberCount(), 3);
}

// Files whose references run in circles or lead nowhere: the import ends, names what it passed
// over and keeps the rest.
TEST(StepHostile, CyclesAndMissingReferences)
{
    // Two kinds of cases. For a cycle the message has to say that an instance refers back to
    // itself. For a missing reference it has to name an instance whose data leads nowhere: the
    // solid #1 lacks its shell #9, so STEP #1 is expected and not the number that does not exist.
    const struct {
        const char* what;
        std::string data;
        const char* message;
    } cases[] = {
        {"representations related to each other",
         "#1=SHAPE_REPRESENTATION('a',(),$);\n#2=SHAPE_REPRESENTATION('b',(),$);\n"
         "#3=PRODUCT('p','p','',());\n#4=PRODUCT_DEFINITION_FORMATION('','',#3);\n"
         "#5=PRODUCT_DEFINITION('','',#4,$);\n#6=PRODUCT_DEFINITION_SHAPE('','',#5);\n"
         "#7=SHAPE_DEFINITION_REPRESENTATION(#6,#1);\n#10=PRODUCT_DEFINITION_SHAPE('','',#5);\n"
         "#11=SHAPE_DEFINITION_REPRESENTATION(#10,#2);\n"
         "#8=SHAPE_REPRESENTATION_RELATIONSHIP('','',#1,#2);\n#9=SHAPE_REPRESENTATION_RELATIONSHIP('','',#2,#"
         "1);",
         "refers back to itself"},
        {"a mapped item that places its own representation",
         "#1=SHAPE_REPRESENTATION('a',(#4),$);\n#2=AXIS2_PLACEMENT_3D('',#5,$,$);\n#3=REPRESENTATION_MAP(#2,#"
         "1);\n"
         "#4=MAPPED_ITEM('',#3,#2);\n#5=CARTESIAN_POINT('',(0.,0.,0.));\n#6=SHAPE_REPRESENTATION('b',(#4),$)"
         ";",
         "refers back to itself"},
        {"a wireframe model among its own elements",
         "#1=EDGE_BASED_WIREFRAME_MODEL('',(#1));\n#2=SHAPE_REPRESENTATION('',(#1),$);",
         "refers back to itself"},
        {"a set inside a wireframe model inside the set",
         "#1=GEOMETRIC_SET('',(#3));\n#3=EDGE_BASED_WIREFRAME_MODEL('',(#1));\n#2=SHAPE_REPRESENTATION('',(#"
         "1),$);",
         "refers back to itself"},
        {"solid of a missing shell", "#1=MANIFOLD_SOLID_BREP('s',#9);", "STEP #1"},
        {"shell of missing faces", "#1=MANIFOLD_SOLID_BREP('s',#2);\n#2=CLOSED_SHELL('',(#7,#8));",
         "STEP #2"},
        {"face of a missing loop",
         "#1=MANIFOLD_SOLID_BREP('s',#2);\n#2=CLOSED_SHELL('',(#3));\n#3=ADVANCED_FACE('',(#4),#6,.T.);\n"
         "#4=FACE_OUTER_BOUND('',#5,.T.);",
         "STEP #3"},
        {"edge of missing vertices",
         "#1=MANIFOLD_SOLID_BREP('s',#2);\n#2=CLOSED_SHELL('',(#3));\n#3=ADVANCED_FACE('',(#4),#6,.T.);\n"
         "#4=FACE_OUTER_BOUND('',#5,.T.);\n#5=EDGE_LOOP('',(#7));\n#7=ORIENTED_EDGE('',*,*,#8,.T.);\n"
         "#8=EDGE_CURVE('',#20,#21,#22,.T.);",
         "STEP #8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(c.data);
        // That this line is reached at all is half of the test: a conversion that followed a cycle
        // without a limit would not return.
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(capture.Has(c.message)) << capture.text;
    }
}

// An assembly whose parts place each other: each group is built once, the cycle is cut and named.
TEST(StepHostile, AssemblyThatPlacesItself)
{
    std::string d;
    // Two products A and B, each placing the other.
    d += "#1=PRODUCT('A','A','',());\n#2=PRODUCT_DEFINITION_FORMATION('','',#1);\n#3=PRODUCT_DEFINITION('',''"
         ",#2,$);\n";
    d += "#4=PRODUCT('B','B','',());\n#5=PRODUCT_DEFINITION_FORMATION('','',#4);\n#6=PRODUCT_DEFINITION('',''"
         ",#5,$);\n";
    d += "#7=PRODUCT_DEFINITION_SHAPE('','',#3);\n#8=PRODUCT_DEFINITION_SHAPE('','',#6);\n";
    d += "#9=CARTESIAN_POINT('',(0.,0.,0.));\n#10=AXIS2_PLACEMENT_3D('',#9,$,$);\n";
    d += "#11=SHAPE_REPRESENTATION('ra',(#10),$);\n#12=SHAPE_REPRESENTATION('rb',(#10),$);\n";
    d += "#13=SHAPE_DEFINITION_REPRESENTATION(#7,#11);\n#14=SHAPE_DEFINITION_REPRESENTATION(#8,#12);\n";
    // Places B in A; #20 further down places A in B with the same transformation. Each product
    // thus asks for the other before it is complete.
    d += "#15=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','ab','',#3,#6,$);\n#16=PRODUCT_DEFINITION_SHAPE('','',#15);"
         "\n";
    d += "#17=ITEM_DEFINED_TRANSFORMATION('','',#10,#10);\n";
    // A complex instance: the parts in one pair of brackets together form the relation between the
    // two shape representations and carry the transformation #17.
    d += "#18=(REPRESENTATION_RELATIONSHIP('','',#11,#12) "
         "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#17) "
         "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    d += "#19=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#18,#16);\n";
    d += "#20=NEXT_ASSEMBLY_USAGE_OCCURRENCE('2','ba','',#6,#3,$);\n#21=PRODUCT_DEFINITION_SHAPE('','',#20);"
         "\n";
    d += "#22=(REPRESENTATION_RELATIONSHIP('','',#12,#11) "
         "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#17) "
         "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    d += "#23=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#22,#21);\n";
    // The solid refers to a shell that is not in the file, so a missing reference is met in the
    // same import as the cycle.
    d += "#24=MANIFOLD_SOLID_BREP('s',#99);\n";
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(d);
    EXPECT_TRUE(r.ok);
    // How the cycle was cut is left open. What must hold is that no instance in the result leads
    // to an unsound tree.
    for (const KxdbINSTANCE* i : r.instances)
        EXPECT_TRUE(KxAssemblyTreeSoundP(i));
}

} // namespace

namespace
{

std::string ColourText(const Kxcolor* c)
{
    if (!c)
        return "none";
    char buf[64];
    // Three decimals make the colours comparable as text and absorb small differences from the
    // conversion of components. The fourth component is left out.
    std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", c->rgba[0], c->rgba[1], c->rgba[2]);
    return buf;
}

// The colours of a body's faces, by source number.
std::map<int32_t, std::string> FaceColours(const KxdbBODY& b)
{
    // Ordered by the instance number of the face in the file, which a test knows from writing it.
    // OwnColor gives the face's own colour, so a face that merely lies on a coloured body shows as
    // none.
    std::map<int32_t, std::string> out;
    KxtopoWALK walk(b);
    while (KxdbFACE* f = walk.NextFace()) {
        int32_t n = -1, node = -1;
        f->GetSourceTag(n, node);
        out[n] = ColourText(f->OwnColor());
    }
    return out;
}

TEST(StepCorpusImport, ColoursAndLayers)
{
    KX_REQUIRE_CORPUS("step");
    {
        SCOPED_TRACE("colours styled on faces");
        const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step"));
        ASSERT_EQ(r.bodies.size(), 2u);
        std::set<std::string> cube, cylinder;
        // The order of the two bodies is not assumed. The cube is told by its six faces, and each
        // body's colours go into the set that belongs to it.
        for (const auto& [n, c] : FaceColours(*r.bodies[0]))
            (r.bodies[0]->FaceCount() == 6 ? cube : cylinder).insert(c);
        for (const auto& [n, c] : FaceColours(*r.bodies[1]))
            (r.bodies[1]->FaceCount() == 6 ? cube : cylinder).insert(c);
        EXPECT_EQ(cube, std::set<std::string>{"0.867 0.322 0.157"});
        // One entry means that the faces of the cylinder agree on a colour; which one is not fixed
        // here, except that it is present and differs from the cube's.
        ASSERT_EQ(cylinder.size(), 1u);
        EXPECT_NE(*cylinder.begin(), "0.867 0.322 0.157");
        EXPECT_NE(*cylinder.begin(), "none");
    }
    {
        SCOPED_TRACE("overriding styles on faces of a styled solid");
        const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/gmsh_step_boundary_colors.stp"));
        ASSERT_EQ(r.bodies.size(), 1u);
        const std::map<int32_t, std::string> faces = FaceColours(*r.bodies[0]);
        const Kxcolor* green = KxGetColorTable().Palette(3);
        const Kxcolor* red = KxGetColorTable().Palette(2);
        // Faces named by their instance numbers in the file. The expected colours come from the
        // palette, so the test follows the table if its values change.
        EXPECT_EQ(faces.at(70), ColourText(green));
        EXPECT_EQ(faces.at(162), ColourText(red));
        // The solid keeps its own colour.
        EXPECT_EQ(ColourText(r.bodies[0]->OwnColor()), "0.882 0.882 0.882");
    }
    {
        SCOPED_TRACE("solids styled in an assembly and a layer");
        const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/adapy_as1-oc-214.stp"));
        std::set<std::string> colours;
        for (const KxdbBODY* b : r.bodies)
            colours.insert(ColourText(b->OwnColor()));
        // One colour for each of the five bodies and no two alike, so a colour applied to the
        // wrong part or to several parts would make the set smaller.
        EXPECT_EQ(colours.size(), 5u);
        EXPECT_FALSE(colours.count("none"));
        const Kxlayer* layer = nullptr;
        // Searched by name, as the position in the list of layers is not part of what is tested.
        for (const auto& l : r.model->GetLayers())
            if (l->Name() == u"256")
                layer = l.get();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->Members().size(), 5u);
    }
}

} // namespace

namespace
{

// A box whose first face and solid get the presentation instances that build() writes.
struct KxstyledBOX {
    KxstepBOXwriter w;
    // Instance number of the box's first face, its bottom; the styles of most cases are attached
    // to it.
    int face = 0;
    int solid = 0;
    KxstyledBOX()
    {
        const std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 1, 1});
        face = faces[0];
        solid = w.Solid("box", w.Shell("CLOSED_SHELL", faces));
        // Writing the representation here also writes the context, which Listed needs for its own
        // reference.
        w.Representation({solid});
    }
    int Rgb(double r, double g, double b)
    {
        return w.Add("COLOUR_RGB(''," + KxstepBOXwriter::Num(r) + "," + KxstepBOXwriter::Num(g) + "," +
                     KxstepBOXwriter::Num(b) + ")");
    }
    // A colour reaches a surface through three nested instances: the colour of the fill, the fill
    // style and the surface style. The number of the outermost one is returned, ready for Usage.
    int Fill(int colour)
    {
        const int fc = w.Add("FILL_AREA_STYLE_COLOUR(''," + KxstepBOXwriter::Ref(colour) + ")");
        const int fa = w.Add("FILL_AREA_STYLE('',(" + KxstepBOXwriter::Ref(fc) + "))");
        return w.Add("SURFACE_STYLE_FILL_AREA(" + KxstepBOXwriter::Ref(fa) + ")");
    }
    int Rendering(int colour)
    {
        return w.Add("SURFACE_STYLE_RENDERING(.NORMAL_SHADING.," + KxstepBOXwriter::Ref(colour) + ")");
    }
    // Elements given in one call belong to the same side style and compete there. To style two
    // sides differently a case calls this twice and passes both results to Styled.
    int Usage(const char* side, const std::vector<int>& elements)
    {
        const int sss = w.Add("SURFACE_SIDE_STYLE(''," + KxstepBOXwriter::List(elements) + ")");
        return w.Add(std::string("SURFACE_STYLE_USAGE(") + side + "," + KxstepBOXwriter::Ref(sss) + ")");
    }
    // The argument overridden is the number of the styled item to replace. 0 means a plain item,
    // which is unambiguous because instance numbers start at 1.
    int Styled(const std::vector<int>& usages, int target, int overridden = 0)
    {
        const int psa = w.Add("PRESENTATION_STYLE_ASSIGNMENT(" + KxstepBOXwriter::List(usages) + ")");
        if (overridden)
            return w.Add("OVER_RIDING_STYLED_ITEM('',(" + KxstepBOXwriter::Ref(psa) + ")," +
                         KxstepBOXwriter::Ref(target) + "," + KxstepBOXwriter::Ref(overridden) + ")");
        return w.Add("STYLED_ITEM('',(" + KxstepBOXwriter::Ref(psa) + ")," + KxstepBOXwriter::Ref(target) +
                     ")");
    }
    // Writes the presentation that lists the items. For an overriding item this decides whether it
    // counts at all, as one of the cases shows.
    void Listed(const std::vector<int>& items)
    {
        w.Add("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION(''," + KxstepBOXwriter::List(items) +
              "," + KxstepBOXwriter::Ref(w.context) + ")");
    }
    // The colour of the styled face after the import.
    std::string FaceColour()
    {
        // Runs a complete import of the text written so far. The result is text in any case: a
        // missing face gives an empty string and a wrong number of bodies gives words, neither of
        // which equals an expected colour.
        const KxstepIMPORTED r = ImportText(w.data);
        if (r.bodies.size() != 1)
            return "no body";
        return FaceColours(*r.bodies[0])[face];
    }
};

// In the format of ColourText, since the results are compared as text.
const std::string kRed = "1.000 0.000 0.000";
const std::string kBlue = "0.000 0.000 1.000";

TEST(StepStyles, PrioritiesAndOverridingItems)
{
    // Each case writes its styles with a function of its own, because the order and nesting of the
    // instances is what is being tested. Besides the ranking of sides and kinds, the cases cover
    // overriding items before, after and without a listing.
    const struct {
        const char* what;
        std::function<void(KxstyledBOX&)> build;
        std::string colour;
    } cases[] = {
        {"fill area beats rendering on the same side",
         [](KxstyledBOX& b) {
             b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0)), b.Rendering(b.Rgb(0, 0, 1))})}, b.face);
         },
         kRed},
        {"a positive rendering beats a negative fill area",
         [](KxstyledBOX& b) {
             // Two usages in one assignment. The side decides before the kind of style does: a
             // fill area would win on equal sides, but here it is on the negative side and loses.
             b.Styled({b.Usage(".NEGATIVE.", {b.Fill(b.Rgb(1, 0, 0))}),
                       b.Usage(".POSITIVE.", {b.Rendering(b.Rgb(0, 0, 1))})},
                      b.face);
         },
         kBlue},
        {"an overriding item wins over the plain item it overrides",
         [](KxstyledBOX& b) {
             const int plain = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.face);
             const int over = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))})}, b.face, plain);
             b.Listed({over});
         },
         kBlue},
        {"the same when the overriding item comes first in the file",
         [](KxstyledBOX& b) {
             const int usage = b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))});
             // The plain item comes eleven instances later: this item's assignment and itself, the
             // presentation, then the plain item's colour, fill, side style, usage and assignment.
             const int over = b.Styled({usage}, b.face, b.w.last + 11);
             b.Listed({over});
             // With n as the last number before it, the overriding item writes n + 1 and n + 2,
             // the listing n + 3 and the plain item ends at n + 11, that is over + 9. If a helper
             // ever writes more or fewer instances, this check fails instead of the reference
             // silently pointing elsewhere.
             EXPECT_EQ(b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.face), over + 9);
         },
         kBlue},
        {"an overriding item no presentation lists colours nothing",
         [](KxstyledBOX& b) {
             const int plain = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.face);
             // The item is written but not listed, so the plain red one stays in force.
             b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(0, 0, 1))})}, b.face, plain);
         },
         kRed},
        {"a component outside [0, 1] gives the default colour",
         [](KxstyledBOX& b) { b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1.2, 0, 0))})}, b.face); },
         ColourText(KxGetColorTable().Palette(0))},
        {"a pre-defined colour by name in any case",
         [](KxstyledBOX& b) {
             // The name is given with a capital letter, and the expected colour is the palette's
             // green.
             b.Styled({b.Usage(".BOTH.", {b.Fill(b.w.Add("DRAUGHTING_PRE_DEFINED_COLOUR('Green')"))})},
                      b.face);
         },
         ColourText(KxGetColorTable().Palette(3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new box for each case, so that no styles are carried over and the instance numbers
        // start again at 1.
        KxstyledBOX b;
        c.build(b);
        KxstepCAPTURE capture;
        EXPECT_EQ(b.FaceColour(), c.colour) << b.w.data;
    }
}

TEST(StepStyles, LayersByAssignment)
{
    const struct {
        const char* what;
        std::string name;
        bool throughStyledItem;
        const char16_t* layer; // null: no layer
        bool face = false;     // the face is assigned, not the solid
    } cases[] = {
        {"leading blanks are removed", "  top", false, u"top"},
        {"an empty name makes no layer", "", false, nullptr},
        {"a styled item stands for what it styles", "L", true, u"L"},
        {"a face on a layer", "F", false, u"F", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstyledBOX b;
        // The face and the solid take different ways into a layer, as the checks below show:
        // bodies are members, faces are kept in a list of their own.
        int item = c.face ? b.face : b.solid;
        // The layer then names the styled item and not the solid itself; the body has to be found
        // through the item.
        if (c.throughStyledItem)
            item = b.Styled({b.Usage(".BOTH.", {b.Fill(b.Rgb(1, 0, 0))})}, b.solid);
        b.w.Add("PRESENTATION_LAYER_ASSIGNMENT('" + c.name + "','',(" + KxstepBOXwriter::Ref(item) + "))");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(b.w.data);
        ASSERT_EQ(r.bodies.size(), 1u);
        // Without a name no layer is made, rather than one with an empty name. The remaining
        // checks need a layer, so the case ends here.
        if (!c.layer) {
            EXPECT_TRUE(r.model->GetLayers().empty());
            continue;
        }
        ASSERT_EQ(r.model->GetLayers().size(), 1u);
        const Kxlayer& layer = *r.model->GetLayers()[0];
        EXPECT_EQ(layer.Name(), c.layer);
        if (!c.face) {
            EXPECT_TRUE(layer.MemberP(r.bodies[0]));
            continue;
        }
        ASSERT_EQ(layer.FaceMembers().size(), 1u);
        const KxdbFACE* f = layer.FaceMembers().front();
        int32_t n = -1, node = -1;
        f->GetSourceTag(n, node);
        // The assigned face is identified by its instance number in the file, so a layer given to
        // another face of the box would be noticed.
        EXPECT_EQ(n, b.face);
        // The link is checked from both ends: the layer lists the face, and the face lists this
        // one layer.
        EXPECT_EQ(f->Layers(), (std::vector<Kxlayer*>{r.model->GetLayers()[0].get()}));
    }
}

} // namespace

namespace
{

// A round rod about z (radius 1, height 2): two discs and the side. Without a seam edge the side is
// bounded by its two circles; with one, the circles start on a line at the given angle (degrees)
// from the cylinder's reference direction and the side's loop runs along it twice.
std::string RodText(bool seamEdge, double angle = 180.0)
{
    // Without a seam edge the angle is ignored and the circles start at (1, 0). With one, 180
    // degrees puts the start at (-1, 0), opposite to the reference direction of the cylinder. The
    // arc cosine of -1 gives pi.
    const double a = seamEdge ? angle * std::acos(-1.0) / 180.0 : 0.0;
    char xy[64];
    // 17 significant digits reproduce a double exactly, so the vertices lie on the circles as
    // closely as the sine and cosine allow. Six decimals would leave them off by up to half a
    // millionth.
    std::snprintf(xy, sizeof xy, "%.17g,%.17g", std::cos(a), std::sin(a));
    std::string d;
    d += "#1=CARTESIAN_POINT('',(" + std::string(xy) + ",0.));\n#2=CARTESIAN_POINT('',(" + xy + ",2.));\n";
    d += "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\n";
    d += "#5=CARTESIAN_POINT('',(0.,0.,0.));\n#6=CARTESIAN_POINT('',(0.,0.,2.));\n";
    d += "#7=DIRECTION('',(0.,0.,1.));\n#8=DIRECTION('',(1.,0.,0.));\n";
    d += "#9=AXIS2_PLACEMENT_3D('',#5,#7,#8);\n#10=AXIS2_PLACEMENT_3D('',#6,#7,#8);\n";
    d += "#11=CIRCLE('',#9,1.);\n#12=CIRCLE('',#10,1.);\n";
    // Each circle is a single closed edge that starts and ends in the same vertex.
    d += "#13=EDGE_CURVE('',#3,#3,#11,.T.);\n#14=EDGE_CURVE('',#4,#4,#12,.T.);\n";
    d += "#15=DIRECTION('',(0.,0.,-1.));\n#16=AXIS2_PLACEMENT_3D('',#5,#15,#8);\n#17=PLANE('',#16);\n";
    // The bottom disc uses its circle against its direction and the side uses it along; for the
    // top it is the other way round. Both edges thus have two opposite uses, which the closed
    // shell needs.
    d += "#18=ORIENTED_EDGE('',*,*,#13,.F.);\n#19=EDGE_LOOP('',(#18));\n#20=FACE_OUTER_BOUND('',#19,.T.);\n";
    d += "#21=ADVANCED_FACE('',(#20),#17,.T.);\n";
    d += "#22=ORIENTED_EDGE('',*,*,#14,.T.);\n#23=EDGE_LOOP('',(#22));\n#24=FACE_OUTER_BOUND('',#23,.T.);\n";
    d += "#25=PLANE('',#10);\n#26=ADVANCED_FACE('',(#24),#25,.T.);\n";
    d += "#27=CYLINDRICAL_SURFACE('',#9,1.);\n#28=ORIENTED_EDGE('',*,*,#13,.T.);\n#31=ORIENTED_EDGE('',*,*,#"
         "14,.F.);\n";
    if (seamEdge) {
        // The edge from the lower to the upper vertex is used twice by the same face: up after the
        // lower circle and down after the upper one. That makes one loop of four uses.
        d += "#40=VECTOR('',#7,2.);\n#41=LINE('',#1,#40);\n#42=EDGE_CURVE('',#3,#4,#41,.T.);\n";
        d += "#43=ORIENTED_EDGE('',*,*,#42,.T.);\n#44=ORIENTED_EDGE('',*,*,#42,.F.);\n";
        d += "#29=EDGE_LOOP('',(#28,#43,#31,#44));\n#30=FACE_BOUND('',#29,.T.);\n";
        d += "#34=ADVANCED_FACE('',(#30),#27,.T.);\n";
    } else {
        // Without a seam edge the side has two separate loops of one use each, and no edge that
        // connects them.
        d += "#29=EDGE_LOOP('',(#28));\n#30=FACE_BOUND('',#29,.T.);\n";
        d += "#32=EDGE_LOOP('',(#31));\n#33=FACE_BOUND('',#32,.T.);\n#34=ADVANCED_FACE('',(#30,#33),#27,.T.);"
             "\n";
    }
    d += "#35=CLOSED_SHELL('',(#21,#26,#34));\n#36=MANIFOLD_SOLID_BREP('rod',#35);\n";
    return d;
}

// Whether the file writes the side with two loops or with one, the prepared face must have the
// same form: a single loop whose four uses bound it in the surface's parameters.
TEST(StepTopology, CylinderSidesAreBoundedWholeInTheirParameters)
{
    const struct {
        bool seamEdge;
        double angle;
    } cases[] = {{false, 0.0}, {true, 180.0}, {true, 30.0}};
    for (const auto& [seamEdge, angle] : cases) {
        SCOPED_TRACE(seamEdge ? "seam edge away from the surface's seam" : "band between two circles");
        SCOPED_TRACE(angle);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(RodText(seamEdge, angle));
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        const KxdbBODY& b = *r.bodies[0];
        EXPECT_EQ(b.kind, KxdbBODY::kClosed);
        EXPECT_EQ(b.FaceCount(), 3);
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{}) << capture.text;
        KxtopoWALK walk(b);
        while (KxdbFACE* f = walk.NextFace()) {
            int32_t n = -1, node = -1;
            f->GetSourceTag(n, node);
            // #34 is the instance of the side in both variants of the text; the two discs are not
            // examined.
            if (n == 34) {
                EXPECT_EQ(f->Loops().Length(), 1);
                // The two circles and the seam used twice. For the band, whose file has no seam,
                // this means that the preparation has added one and joined both loops through it.
                EXPECT_EQ(f->EdgeUseCount(), 4);
            }
        }
    }
}

} // namespace

namespace
{

// A representation that names a file as an external document, twice.
std::string ExternalRefText(const std::string& name)
{
    // Instances #5 and #9 both tie the same property to the same representation, so the document
    // is met twice in one file. It must nevertheless be read once.
    return "#1=SHAPE_REPRESENTATION('main',(),$);\n"
           "#2=DOCUMENT_FILE('" +
           name +
           "','',$,#3,'',$);\n#3=DOCUMENT_TYPE('');\n#4=PROPERTY_DEFINITION('external','',#2);\n"
           "#5=PROPERTY_DEFINITION_REPRESENTATION(#4,#1);\n"
           "#6=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('" +
           name + "',#7,#8,(#2));\n#7=IDENTIFICATION_ROLE('','');\n#8=EXTERNAL_SOURCE(IDENTIFIER('" + name +
           "'));\n#9=PROPERTY_DEFINITION_REPRESENTATION(#4,#1);\n";
}

TEST(StepExternalDocuments, OnlyStepFilesInsideTheFolderEachOnce)
{
    const fs::path dir = fs::temp_directory_path() / ("step_ext_" + std::to_string(::getpid()));
    // Creates the main folder as well as the subfolder, as create_directories makes the whole
    // path.
    fs::create_directories(dir / "parts");
    // The named files hold a box and name the first file back: from the subfolder by a path that
    // leaves it (refused), from beside it as a name that was read already (passed over).
    KxstepBOXwriter w;
    w.Representation({w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})))});
    const auto back = [](const std::string& name) {
        // Numbers from 9001 on lie far above those the writer gives to one box, so both texts can
        // be joined in one file.
        return "#9001=SHAPE_REPRESENTATION('back',(),$);\n#9002=DOCUMENT_FILE('" + name +
               "','',$,$,'',$);\n#9004=PROPERTY_DEFINITION('external','',#9002);\n"
               "#9005=PROPERTY_DEFINITION_REPRESENTATION(#9004,#9001);\n"
               "#9006=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('" +
               name + "',$,$,(#9002));\n";
    };
    // The extension is written in capitals, which must count as a STEP file too.
    std::ofstream(dir / "parts/sub.STEP", std::ios::binary) << KxStepFile(w.data + back("../main.stp"));
    for (const char* name : {"peer.stp", "outside.stp", "sub.igs"})
        std::ofstream(dir / name, std::ios::binary) << KxStepFile(w.data + back("main.stp"));
    const struct {
        const char* what;
        std::string name;
        size_t bodies;
        const char* message;
    } cases[] = {
        {"a file in a subfolder, named twice", "parts/sub.STEP", 1, nullptr},
        {"a file beside this one that names it back", "peer.stp", 1, nullptr},
        {"a file outside the folder", "../outside.stp", 0, "no STEP file inside the folder"},
        {"the same with an absolute path", (dir.parent_path() / "outside.stp").string(), 0,
         "no STEP file inside the folder"},
        {"not a STEP file", "sub.igs", 0, "no STEP file inside the folder"},
        {"a file that is not there", "missing.stp", 0, "no STEP file inside the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path main = dir / "main.stp";
        // The main file is written again for each case with another reference, while the files it
        // refers to stay as they are. The stream closes at the end of the statement, before the
        // import reads the file.
        std::ofstream(main, std::ios::binary) << KxStepFile(ExternalRefText(c.name));
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFile(main);
        // A refused or missing document does not make the import of the main file fail; the case
        // is told by the message and by the number of bodies.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.bodies.size(), c.bodies) << capture.text;
        if (c.message)
            EXPECT_TRUE(capture.Has(c.message)) << capture.text;
        else
            EXPECT_EQ(capture.Count("ファイルを読み込み中"), 2) << capture.text;
    }
    fs::remove_all(dir);
}

} // namespace

namespace
{

// An assembly of mapped items: one part placed twice through a representation map.
TEST(StepAssemblies, MappedItemsPlaceOnePartTwice)
{
    KxstepBOXwriter w;
    using W = KxstepBOXwriter;
    const int solid = w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})));
    const int z = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    const int origin = w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, 0})) + "," + W::Ref(z) + "," +
                             W::Ref(x) + ")");
    // The placement is an item of the part's representation, because the map below uses it as its
    // origin and refers to this representation.
    const int part = w.Representation({solid, origin});
    // The chain that makes a representation the shape of a product: product, formation,
    // definition, definition shape and the link to the representation. The import takes the name
    // of the assembly from here.
    const auto product = [&](const std::string& id, int rep) {
        const int p = w.Add("PRODUCT('" + id + "','" + id + "','',())");
        const int f = w.Add("PRODUCT_DEFINITION_FORMATION(''," + std::string("''") + "," + W::Ref(p) + ")");
        const int d = w.Add("PRODUCT_DEFINITION('',''," + W::Ref(f) + ",$)");
        const int s = w.Add("PRODUCT_DEFINITION_SHAPE(''," + std::string("''") + "," + W::Ref(d) + ")");
        w.Add("SHAPE_DEFINITION_REPRESENTATION(" + W::Ref(s) + "," + W::Ref(rep) + ")");
    };
    product("part", part);
    const int map = w.Add("REPRESENTATION_MAP(" + W::Ref(origin) + "," + W::Ref(part) + ")");
    std::vector<int> items;
    for (const std::array<double, 3>& at :
         {std::array<double, 3>{10, 0, 0}, std::array<double, 3>{0, 20, 0}}) {
        // Both targets have the directions of the origin, so the placements are pure shifts, and
        // the expected matrices can be read off the points.
        const int target =
            w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(at)) + "," + W::Ref(z) + "," + W::Ref(x) + ")");
        items.push_back(w.Add("MAPPED_ITEM(''," + W::Ref(map) + "," + W::Ref(target) + ")"));
    }
    product("assembly", w.Representation(items, "SHAPE_REPRESENTATION"));
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    // The part has a product of its own, but since the assembly places it, it must not appear a
    // second time at the top.
    ASSERT_EQ(r.top.size(), 1u) << capture.text;
    ASSERT_EQ(r.top[0]->TypeCode(), KxdbTypeInstance);
    const auto& top = static_cast<const KxdbINSTANCE&>(*r.top[0]);
    EXPECT_EQ(top.FullName(), u"assembly");
    ASSERT_EQ(top.Group()->Members().size(), 2u);
    std::set<std::array<double, 3>> at;
    std::set<const KxdbINSTgroup*> groups;
    for (const auto& m : top.Group()->Members()) {
        ASSERT_EQ(m->TypeCode(), KxdbTypeInstance);
        const auto& inst = static_cast<const KxdbINSTANCE&>(*m);
        groups.insert(inst.Group());
        ASSERT_NE(inst.Xform(), nullptr);
        // Origin and axes of the map are the standard frame, so the translation equals the target
        // point exactly and needs no rounding before it goes into the set.
        at.insert({inst.Xform()->m[12], inst.Xform()->m[13], inst.Xform()->m[14]});
    }
    // Two instances but one group and, as checked below, one body: the part was converted once and
    // is shared by its placements.
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(at, (std::set<std::array<double, 3>>{{10, 0, 0}, {0, 20, 0}}));
    EXPECT_EQ(r.bodies.size(), 1u);
    EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
}

} // namespace

namespace
{

// Lengths in a unit other than the model's are scaled into it, also by a few per cent; nothing
// keeps the scaling's once-per-pass mark afterwards.
TEST(StepUnits, BodiesScaledIntoTheModelUnit)
{
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    // The box has a side of one file unit, so its far corner in a millimetre model lies at the
    // unit's own length. A factor of 1.05 is close enough to 1 to be lost if a coarse comparison
    // were used to skip the scaling.
    const struct {
        double unitInMm;
        double size; // the box's far corner in the model
    } cases[] = {{25.4, 25.4}, {1.05, 1.05}, {1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unitInMm);
        KxstepBOXwriter w;
        w.Representation({w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})))},
                         "ADVANCED_BREP_SHAPE_REPRESENTATION", c.unitInMm);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data, &mm);
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        // The box starts at the origin and extends to positive coordinates, so the largest
        // coordinate of any vertex is the scaled side. A vertex scaled twice would give 25.4 *
        // 25.4 and stand out here.
        double far = 0;
        KxtopoWALK walk(*r.bodies[0]);
        while (KxdbVERTEX* v = walk.NextVtx())
            far = std::max({far, v->Point()[0], v->Point()[1], v->Point()[2]});
        EXPECT_NEAR(far, c.size, 1e-9);
        // A mark left set could make a later transformation take the body for one that has already
        // been moved.
        EXPECT_FALSE(r.bodies[0]->XformedP());
    }
}

} // namespace

// A curve-bounded surface becomes an open one-face body; its boundary segments may be 3D curves or
// curves in the parameters of a B-spline basis only.
TEST(StepTopology, CurveBoundedSurfacesBecomeOneFaceSheets)
{
    enum Basis { kBsplPatch, kPlaneBasis, kMissingBasis };
    // In the last columns stand the loops, edges and the range of the vertices in x and y. With
    // the natural boundary as the outer one, the square is a hole: 2 loops, 4 + 4 edges, and
    // vertices out to 0 and 10.
    const struct {
        const char* name;
        Basis basis;
        bool pcurves; // the boundary segments have no 3D curve
        bool implicitOuter;
        int bodies, loops, edges;
        double lo, hi; // the vertices' box in x and y
    } cases[] = {
        {"3D boundary on a B-spline patch", kBsplPatch, false, false, 1, 1, 4, 2, 8},
        {"parameter-space boundary on a B-spline patch", kBsplPatch, true, false, 1, 1, 4, 2, 8},
        {"a hole in the natural boundary", kBsplPatch, false, true, 1, 2, 8, 0, 10},
        {"3D boundary on an unbounded plane", kPlaneBasis, false, false, 1, 1, 4, 2, 8},
        {"missing basis", kMissingBasis, false, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxstepBOXwriter w;
        // A number that no instance of the text has. It stays in place for the case without a
        // basis, where the surface refers to nothing.
        int basis = 999999;
        if (c.basis == kBsplPatch) {
            std::string net;
            // The first index moves along x and the second along y, from 0 to 10 each, while the
            // parameters run from 0 to 1. A point (x, y) of the patch therefore has the parameters
            // (x / 10, y / 10), which the PCURVE branch below uses.
            for (int i = 0; i < 2; ++i)
                net += std::string(i ? "," : "") + "(" + KxstepBOXwriter::Ref(w.Point({10.0 * i, 0, 0})) +
                       "," + KxstepBOXwriter::Ref(w.Point({10.0 * i, 10, 0})) + ")";
            basis = w.Add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,(" + net +
                          "),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
        } else if (c.basis == kPlaneBasis) {
            const int frame = w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point({0, 0, 0})) +
                                    "," + KxstepBOXwriter::Ref(w.Direction({0, 0, 1})) + "," +
                                    KxstepBOXwriter::Ref(w.Direction({1, 0, 0})) + ")");
            basis = w.Add("PLANE(''," + KxstepBOXwriter::Ref(frame) + ")");
        }
        // Five points for four segments: the first is repeated at the end so that segment i can
        // take the points i and i + 1 without a special case for closing the square.
        const double square[5][2] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
        std::vector<int> segments;
        for (int i = 0; i < 4; ++i) {
            int parent = 0;
            if (c.pcurves) {
                // Writes a point with two coordinates, as curves in parameter space have them. The
                // corner (8, 2) becomes (0.8, 0.2).
                auto uv = [&w](const double* p) {
                    return KxstepBOXwriter::Ref(w.Add("CARTESIAN_POINT('',(" +
                                                      KxstepBOXwriter::Num(p[0] / 10) + "," +
                                                      KxstepBOXwriter::Num(p[1] / 10) + "))"));
                };
                const int line = w.Add("POLYLINE('',(" + uv(square[i]) + "," + uv(square[i + 1]) + "))");
                // A PCURVE refers to its curve through a representation; here that representation
                // holds just the polyline and has no context.
                const int rep =
                    w.Add("DEFINITIONAL_REPRESENTATION('',(" + KxstepBOXwriter::Ref(line) + "),$)");
                parent =
                    w.Add("PCURVE(''," + KxstepBOXwriter::Ref(basis) + "," + KxstepBOXwriter::Ref(rep) + ")");
            } else {
                parent = w.Add("POLYLINE('',(" +
                               KxstepBOXwriter::Ref(w.Point({square[i][0], square[i][1], 0})) + "," +
                               KxstepBOXwriter::Ref(w.Point({square[i + 1][0], square[i + 1][1], 0})) + "))");
            }
            segments.push_back(
                w.Add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + KxstepBOXwriter::Ref(parent) + ")"));
        }
        const int boundary = w.Add("BOUNDARY_CURVE(''," + KxstepBOXwriter::List(segments) + ",.F.)");
        // The last flag says whether the natural edge of the basis surface is the outer boundary.
        // It has no meaning on an unbounded plane, so that case leaves it at .F..
        const int cbs =
            w.Add("CURVE_BOUNDED_SURFACE('sheet'," + KxstepBOXwriter::Ref(basis) + ",(" +
                  KxstepBOXwriter::Ref(boundary) + ")," + (c.implicitOuter ? ".T." : ".F.") + ")");
        w.Representation({w.Add("GEOMETRIC_SET(''," + KxstepBOXwriter::List({cbs}) + ")")},
                         "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_EQ(int(r.bodies.size()), c.bodies) << capture.text;
        // Without a basis there is nothing to bound. No body may come out, and the message has to
        // name the bounded surface by its own number.
        if (c.bodies == 0) {
            EXPECT_TRUE(capture.Has("#" + std::to_string(cbs))) << capture.text;
            continue;
        }
        const KxdbBODY& body = *r.bodies[0];
        EXPECT_EQ(body.kind, KxdbBODY::kOpen);
        EXPECT_EQ(body.FaceCount(), 1);
        EXPECT_EQ(KxU16ToUtf8(body.FullName()), "sheet");
        int loops = 0;
        // Counts the loops by walking the body. With one face checked above, these are the loops
        // of that face.
        KxtopoWALK walk(body);
        while (walk.NextLoop())
            ++loops;
        EXPECT_EQ(loops, c.loops);
        EXPECT_EQ(CountEdges(body).edges, c.edges);
        KxgeomBOX box;
        KxtopoWALK vertices(body);
        while (KxdbVERTEX* v = vertices.NextVtx())
            box.AddPt(v->Point());
        double lo[3], hi[3];
        // Corner 0 of the box is the low one and corner 7 the high one.
        box.Corner(0, lo);
        box.Corner(7, hi);
        // The sheet lies in the plane z = 0, so x and y are enough. This check also shows that the
        // parameter curves were carried to the right places in space, as they have no 3D curve to
        // fall back on.
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(lo[k], c.lo, 1e-6) << k;
            EXPECT_NEAR(hi[k], c.hi, 1e-6) << k;
        }
        EXPECT_TRUE(FacesOffSurface(r.bodies, 1e-6).empty());
    }
}

// Placements that a top-level representation lists become the model's coordinate systems, one per
// distinct frame, in model units; the standard frame at the origin makes none.
TEST(StepPlacements, RepresentationPlacementsBecomeCoordinateSystems)
{
    // In centimetres an origin of 5 becomes 50 in the millimetre model and -1 becomes -10. The
    // frame at the origin between them makes nothing, and the order of the file is kept.
    const struct {
        const char* name;
        std::vector<std::array<double, 3>> origins; // each placed with z up and x along x
        double unitInMm;
        std::vector<double> expectedX; // origin x of each coordinate system made
    } cases[] = {
        {"the standard frame", {{0, 0, 0}}, 1.0, {}},
        {"one moved frame", {{5, 0, 0}}, 1.0, {5}},
        {"the same frame twice", {{5, 0, 0}, {5, 0, 0}}, 1.0, {5}},
        {"two frames in centimetres", {{5, 0, 0}, {0, 0, 0}, {-1, 0, 0}}, 10.0, {50, -10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxstepBOXwriter w;
        std::vector<int> items;
        // Each origin gets placement instances of its own, so the same frame twice means two
        // different instances with equal values. Duplicates thus have to be found by comparing
        // frames, not instance numbers.
        for (const auto& o : c.origins)
            items.push_back(w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point(o)) + "," +
                                  KxstepBOXwriter::Ref(w.Direction({0, 0, 1})) + "," +
                                  KxstepBOXwriter::Ref(w.Direction({1, 0, 0})) + ")"));
        w.Representation(items, "SHAPE_REPRESENTATION", c.unitInMm);
        KxstepCAPTURE capture;
        const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
        const KxstepIMPORTED r = ImportText(w.data, &mm);
        const auto& list = r.model->GetLcsList();
        ASSERT_EQ(list.size(), c.expectedX.size()) << capture.text;
        for (size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i]->TypeCode(), KxdbTypeLcs);
            const KxframeREC& f = static_cast<const KxdbLCS&>(*list[i]).Frame();
            EXPECT_NEAR(f.origin[0], c.expectedX[i], 1e-9);
            // The scaling to the model's unit applies to the origin; the axes remain unit vectors.
            EXPECT_NEAR(f.zAxis[2], 1.0, 1e-12);
        }
    }
}

namespace
{

// ---- solids turned about the z axis

// One side of the section of a solid of revolution, in the half plane of the radius (x) and the
// height (z), walked counterclockwise so that the solid's outside lies on its right; it ends at
// `to`. Arcs and elliptic arcs run counterclockwise about their centre, parabolas and hyperbolas
// along their own parameter.
struct KxsectionSIDE {
    enum Kind { kLine, kArc, kParabola, kHyperbola, kEllipse };
    Kind kind = kLine;
    // The start of a side is not stored, as it is the end of the side before it or the section's
    // start point. Sides therefore have to be given in walking order, and the last one must return
    // to the start.
    std::array<double, 2> to{};
    std::array<double, 2> centre{}; // the apex of a parabola
    double a = 0, b = 0; // arc radius; ellipse and hyperbola semi-axes along x and z; focal distance
    // The face's surface: empty for the analytic surface of the side ("REV": the side turned about
    // the axis as a SURFACE_OF_REVOLUTION); other text is the surface instance, #P standing for a
    // placement at the centre's height with axis z.
    std::string surface;
};

// A radius below this counts as on the axis: the point sweeps no circle, and a side with both ends
// there sweeps no face.
constexpr double kNoRadius = 1e-12;

// The point of a side at t in [0, 1] from `from`.
std::array<double, 2> SidePoint(const KxsectionSIDE& s, const std::array<double, 2>& from, double t)
{
    const auto& c = s.centre;
    const auto angle = [&](const std::array<double, 2>& p, double ra, double rb) {
        // Dividing by the semi-axes gives the angle in the parametrisation of the ellipse, not the
        // geometric angle. For a circle both are the same.
        return std::atan2((p[1] - c[1]) / rb, (p[0] - c[0]) / ra);
    };
    switch (s.kind) {
    case KxsectionSIDE::kLine:
        return {from[0] + t * (s.to[0] - from[0]), from[1] + t * (s.to[1] - from[1])};
    case KxsectionSIDE::kArc:
    case KxsectionSIDE::kEllipse: {
        const double ra = s.a, rb = s.kind == KxsectionSIDE::kArc ? s.a : s.b;
        const double a0 = angle(from, ra, rb);
        double a1 = angle(s.to, ra, rb);
        // Keeps the walk counterclockwise when the end angle is not larger. From (2, 0) to (4, 0)
        // about (3, 0) the angles are pi and 0; with the full turn added, the arc runs from pi to
        // 2 pi, through the lower half.
        if (a1 <= a0)
            a1 += 2 * M_PI;
        const double q = a0 + t * (a1 - a0);
        return {c[0] + ra * std::cos(q), c[1] + rb * std::sin(q)};
    }
    case KxsectionSIDE::kParabola: {
        // The curve is x = 2 a p, z = a p^2 from the apex, and p follows from x alone. From (0, 0)
        // to (2, 1) with a = 1 it runs from 0 to 1, and t = 0.5 gives (1, 0.25).
        const double p0 = (from[0] - c[0]) / (2 * s.a), p1 = (s.to[0] - c[0]) / (2 * s.a);
        const double p = p0 + t * (p1 - p0);
        return {c[0] + 2 * s.a * p, c[1] + s.a * p * p};
    }
    case KxsectionSIDE::kHyperbola: {
        // The parameter is taken from z, because the hyperbolic sine is one-to-one while the
        // cosine has the same value for p and -p. The branch is the one on the side of growing x.
        const double p0 = std::asinh((from[1] - c[1]) / s.b), p1 = std::asinh((s.to[1] - c[1]) / s.b);
        const double p = p0 + t * (p1 - p0);
        return {c[0] + s.a * std::cosh(p), c[1] + s.b * std::sinh(p)};
    }
    }
    return from;
}

// The volume the section sweeps: pi times the integral of r^2 dz round it.
double SectionVolume(const std::array<double, 2>& start, const std::vector<KxsectionSIDE>& sides)
{
    double v = 0;
    std::array<double, 2> from = start;
    for (const auto& s : sides) {
        std::array<double, 2> p = from;
        for (int i = 1; i <= 4000; ++i) {
            // Each side is cut into 4000 steps and r^2 is averaged over a step. Sides walked
            // downwards have a negative dz and subtract, which takes out the inside of a ring.
            // Flat sides and those on the axis add nothing. The line from (2, 0) to (0, 3) gives
            // about 4 pi, the cone's volume.
            const auto q = SidePoint(s, from, i / 4000.0);
            v += M_PI * 0.5 * (p[0] * p[0] + q[0] * q[0]) * (q[1] - p[1]);
            p = q;
        }
        from = s.to;
    }
    return v;
}

// The solid that the section sweeps, as one MANIFOLD_SOLID_BREP: a face for every side off the axis,
// bounded by the circles its ends sweep and by the side itself at angle 0 as the seam.
struct KxrevolvedSOLID {
    std::string data;
    int faces = 0;
};

KxrevolvedSOLID RevolvedSolid(const std::array<double, 2>& start, const std::vector<KxsectionSIDE>& sides)
{
    using R = KxstepBOXwriter;
    using P3 = std::array<double, 3>;
    KxstepBOXwriter w;
    // Puts the section into the half plane y = 0, x >= 0, which is angle 0 of the turn. The seams
    // and the vertices of the circles lie there.
    const auto at = [](const std::array<double, 2>& p) { return P3{p[0], 0, p[1]}; };
    const int zAxis = w.Direction({0, 0, 1}), xAxis = w.Direction({1, 0, 0});
    const auto place = [&](double z, int axis, int ref) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point({0, 0, z})) + "," + R::Ref(axis) + "," +
                     R::Ref(ref) + ")");
    };
    // In the plane of x and z, the frame whose second axis is z (first x) or x (first z).
    const auto sectionFrame = [&](const std::array<double, 2>& c, bool firstX) {
        // The second axis of a placement is its normal crossed with its reference direction.
        // Normal -y with reference x gives z, and normal +y with reference z gives x. With the
        // opposite normal the curve would run mirrored and miss the section's points.
        return w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point(at(c))) + "," +
                     R::Ref(w.Direction({0, firstX ? -1.0 : 1.0, 0})) + "," + R::Ref(firstX ? xAxis : zAxis) +
                     ")");
    };
    std::map<std::array<double, 2>, int> circles;
    // Returns the edge of the circle that a section point sweeps, or 0 for a point on the axis,
    // which the callers use as a condition. The map hands the same edge to both sides that meet at
    // the point; without it the shell would not close.
    const auto circle = [&](const std::array<double, 2>& p) {
        if (p[0] < kNoRadius)
            return 0;
        auto [it, added] = circles.emplace(p, 0);
        if (added) {
            const int c = w.Add("CIRCLE(''," + R::Ref(place(p[1], zAxis, xAxis)) + "," + R::Num(p[0]) + ")");
            const int v = w.Vertex(at(p));
            it->second = w.Add("EDGE_CURVE(''," + R::Ref(v) + "," + R::Ref(v) + "," + R::Ref(c) + ",.T.)");
        }
        return it->second;
    };
    const auto oriented = [&](int edge, bool along) {
        return w.Add("ORIENTED_EDGE('',*,*," + R::Ref(edge) + (along ? ",.T.)" : ",.F.)"));
    };
    std::vector<int> faces;
    std::array<double, 2> from = start;
    for (const auto& s : sides) {
        const auto to = s.to;
        const double dr = to[0] - from[0], dz = to[1] - from[1];
        const bool line = s.kind == KxsectionSIDE::kLine;
        // The inside of the solid lies all round the axis, so such a side bounds nothing. It still
        // moves the start point on for the next side.
        if (line && from[0] < kNoRadius && to[0] < kNoRadius) { // along the axis
            from = to;
            continue;
        }
        if (line && std::fabs(dz) < kNoRadius) { // a disc or ring square to the axis
            std::vector<int> bounds;
            // The circle at the start is used along its direction and the one at the end against
            // it. An end on the axis has no circle, so a disc gets one bound and a ring two.
            for (const auto& [p, along] : {std::pair{from, true}, std::pair{to, false}})
                if (const int c = circle(p))
                    bounds.push_back(
                        w.Add("FACE_BOUND(''," +
                              R::Ref(w.Add("EDGE_LOOP('',(" + R::Ref(oriented(c, along)) + "))")) + ",.T.)"));
            // With the outside on the right of the walk, going towards the axis means a top face,
            // normal +z, and going away from it a bottom face. The side from (0, 0) to (2, 0) gets
            // the normal -z.
            const int normal = w.Direction({0, 0, dr < 0 ? 1.0 : -1.0});
            const int plane = w.Add("PLANE(''," + R::Ref(place(from[1], normal, xAxis)) + ")");
            faces.push_back(w.Add("ADVANCED_FACE(''," + R::List(bounds) + "," + R::Ref(plane) + ",.T.)"));
            from = to;
            continue;
        }
        int curve = 0;
        std::string surface;
        bool sense = true;
        switch (s.kind) {
        case KxsectionSIDE::kLine: {
            const double len = std::hypot(dr, dz);
            const int vec =
                w.Add("VECTOR(''," + R::Ref(w.Direction({dr / len, 0, dz / len})) + "," + R::Num(len) + ")");
            curve = w.Add("LINE(''," + R::Ref(w.Point(at(from))) + "," + R::Ref(vec) + ")");
            // Cylinders and cones have normals that point away from the axis. That is the outside
            // of the solid on a side walked upwards; walked downwards it is the wall of a hole,
            // and the face needs .F..
            sense = dz > 0;
            if (std::fabs(dr) < kNoRadius) {
                surface =
                    "CYLINDRICAL_SURFACE(''," + R::Ref(place(0, zAxis, xAxis)) + "," + R::Num(from[0]) + ")";
            } else {
                // The radius at the side's start, growing along the axis direction.
                const int axis = dr / dz > 0 ? zAxis : w.Direction({0, 0, -1});
                surface = "CONICAL_SURFACE(''," + R::Ref(place(from[1], axis, xAxis)) + "," +
                          R::Num(from[0]) + "," + R::Num(std::atan(std::fabs(dr / dz))) + ")";
            }
            break;
        }
        case KxsectionSIDE::kArc:
            curve = w.Add("CIRCLE(''," + R::Ref(sectionFrame(s.centre, true)) + "," + R::Num(s.a) + ")");
            // An arc centred on the axis sweeps a sphere, one centred off it a torus with the
            // centre's distance as the major radius. Sides with their centre at a negative radius
            // bring their own surface text, which replaces this one below.
            surface = s.centre[0] < kNoRadius
                          ? "SPHERICAL_SURFACE(''," + R::Ref(place(s.centre[1], zAxis, xAxis)) + "," +
                                R::Num(s.a) + ")"
                          : "TOROIDAL_SURFACE(''," + R::Ref(place(s.centre[1], zAxis, xAxis)) + "," +
                                R::Num(s.centre[0]) + "," + R::Num(s.a) + ")";
            break;
        // The ellipse, and the hyperbola and parabola after it, leave the surface text empty, as
        // STEP has no analytic surface for what they sweep. The code below then turns the curve
        // about the axis.
        case KxsectionSIDE::kEllipse:
            curve = w.Add("ELLIPSE(''," + R::Ref(sectionFrame(s.centre, true)) + "," + R::Num(s.a) + "," +
                          R::Num(s.b) + ")");
            break;
        case KxsectionSIDE::kHyperbola:
            curve = w.Add("HYPERBOLA(''," + R::Ref(sectionFrame(s.centre, true)) + "," + R::Num(s.a) + "," +
                          R::Num(s.b) + ")");
            break;
        case KxsectionSIDE::kParabola:
            // A parabola in STEP opens along the first axis of its placement, so here that axis
            // has to be z.
            curve = w.Add("PARABOLA(''," + R::Ref(sectionFrame(s.centre, false)) + "," + R::Num(s.a) + ")");
            break;
        }
        if (s.surface == "REV" || surface.empty()) {
            const int axis =
                w.Add("AXIS1_PLACEMENT(''," + R::Ref(w.Point({0, 0, 0})) + "," + R::Ref(zAxis) + ")");
            surface = "SURFACE_OF_REVOLUTION(''," + R::Ref(curve) + "," + R::Ref(axis) + ")";
            // The normal of a surface of revolution follows the direction of its curve. The curve
            // runs the way the section is walked, so the normal points to the right of it, which
            // is outside, whether the side goes up or down.
            sense = true;
        } else if (!s.surface.empty()) {
            surface = s.surface;
            // The mark is replaced by a real placement, since the tables of cases cannot know its
            // instance number.
            const size_t p = surface.find("#P");
            if (p != std::string::npos)
                surface.replace(p, 2, R::Ref(place(s.centre[1], zAxis, xAxis)));
        }
        const int srf = w.Add(surface);
        // The side itself is the seam edge. Its vertices come from the same map as those of the
        // circles, so the ends connect.
        const int seam = w.Add("EDGE_CURVE(''," + R::Ref(w.Vertex(at(from))) + "," +
                               R::Ref(w.Vertex(at(to))) + "," + R::Ref(curve) + ",.T.)");
        // Along the circle at the start, along the seam, back along the end's circle and back
        // along the seam. An end on the axis leaves out its circle: a cone to its apex has three
        // uses, and a ball bounded by one arc has the seam twice and nothing else.
        std::vector<int> uses;
        if (const int c = circle(from))
            uses.push_back(oriented(c, true));
        uses.push_back(oriented(seam, true));
        if (const int c = circle(to))
            uses.push_back(oriented(c, false));
        uses.push_back(oriented(seam, false));
        const int loop = w.Add("EDGE_LOOP(''," + R::List(uses) + ")");
        const int bound = w.Add("FACE_OUTER_BOUND(''," + R::Ref(loop) + ",.T.)");
        faces.push_back(
            w.Add("ADVANCED_FACE('',(" + R::Ref(bound) + ")," + R::Ref(srf) + (sense ? ",.T.)" : ",.F.)")));
        from = to;
    }
    w.Representation({w.Solid("turned", w.Shell("CLOSED_SHELL", faces))});
    return {w.data, int(faces.size())};
}

// The volume inside a body's facets.
double FacetVolume(const KxtessBODY& t)
{
    double v = 0;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const auto& a = r[i].point;
            const auto& b = r[i + 1].point;
            const auto& c = r[i + 2].point;
            v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0])) /
                 6.0;
        }
    }
    // The absolute value leaves the direction of the facets open. The comparison is about the
    // amount; that neighbouring facets agree in direction is checked by UnpairedSides.
    return std::fabs(v);
}

TEST(StepRevolvedSolids, AnalyticFacesFitTheirBoundaries)
{
    using S = KxsectionSIDE;
    // A circle of radius 2 centred at distance 1 from the axis meets the axis at heights of plus
    // and minus the root of 2^2 - 1^2. The spindle cases start and end there.
    const double h = std::sqrt(3.0);
    const struct {
        const char* name;
        std::array<double, 2> start;
        std::vector<S> sides;
        // A multiset, because a torus in two halves must give its kind twice. The expectations
        // show which revolved curves are recognised: a line gives a cone and a circle centred on
        // the axis a sphere, while a circle off the axis stays a surface of revolution.
        std::multiset<int32_t> kinds; // the face surfaces' kinds besides the planes
        const char* origin = "orig";  // the file's originating system
    } cases[] = {
        {"revolved line to its apex: cone",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {0, 3}, {}, 0, 0, "REV"}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"cone frustum",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {1, 2}}, {S::kLine, {0, 2}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"cone to its apex",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {0, 3}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"cone widening upwards",
         {0, 0},
         {{S::kLine, {1, 0}}, {S::kLine, {3, 2}}, {S::kLine, {0, 2}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"hemisphere",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kArc, {0, 2}, {0, 0}, 2}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_SPHERE}},
        {"ball", {0, -2}, {{S::kArc, {0, 2}, {0, 0}, 2}, {S::kLine, {0, -2}}}, {KxgeomBSPLsrf::KIND_SPHERE}},
        {"ring torus in two halves",
         {4, 0},
         {{S::kArc, {2, 0}, {3, 0}, 1}, {S::kArc, {4, 0}, {3, 0}, 1}},
         {KxgeomBSPLsrf::KIND_TORUS, KxgeomBSPLsrf::KIND_TORUS}},
        {"quarter-tube fillet",
         {0, 0},
         {{S::kLine, {3, 0}},
          {S::kArc, {4, 1}, {3, 1}, 1},
          {S::kLine, {4, 3}},
          {S::kLine, {0, 3}},
          {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_TORUS, KxgeomBSPLsrf::KIND_CYLINDER}},
        {"spindle torus, outer part",
         {0, -h},
         {{S::kArc, {0, h}, {1, 0}, 2}, {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS}},
        {"degenerate torus, outer part",
         {0, -h},
         {{S::kArc, {0, h}, {1, 0}, 2, 0, "DEGENERATE_TOROIDAL_SURFACE('',#P,1.,2.,.T.)"},
          {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS}},
        {"degenerate torus, inner part",
         {0, -h},
         {{S::kArc, {0, h}, {-1, 0}, 2, 0, "DEGENERATE_TOROIDAL_SURFACE('',#P,1.,2.,.F.)"},
          {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS}},
        {"EUCLID's spindle torus is its inner part",
         {0, -h},
         {{S::kArc, {0, h}, {-1, 0}, 2, 0, "TOROIDAL_SURFACE('',#P,1.,2.)"}, {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS},
         "EUCLID"},
        {"revolved circle: ring torus",
         {4, 0},
         {{S::kArc, {2, 0}, {3, 0}, 1, 0, "REV"}, {S::kArc, {4, 0}, {3, 0}, 1, 0, "REV"}},
         {KxgeomBSPLsrf::KIND_REVOLUTION, KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved line: cone",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {1, 2}, {}, 0, 0, "REV"}, {S::kLine, {0, 2}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"revolved parabola",
         {0, 0},
         {{S::kParabola, {2, 1}, {0, 0}, 1}, {S::kLine, {0, 1}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved hyperbola",
         {0, -std::sinh(1.0)},
         {{S::kLine, {std::cosh(1.0), -std::sinh(1.0)}},
          {S::kHyperbola, {std::cosh(1.0), std::sinh(1.0)}, {0, 0}, 1, 1},
          {S::kLine, {0, std::sinh(1.0)}},
          {S::kLine, {0, -std::sinh(1.0)}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved ellipse clear of the axis",
         {5, 0},
         {{S::kEllipse, {3, 0}, {4, 0}, 1, 2}, {S::kEllipse, {5, 0}, {4, 0}, 1, 2}},
         {KxgeomBSPLsrf::KIND_REVOLUTION, KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved quarter ellipse to the axis: elliptic cap",
         {0, 0},
         {{S::kLine, {1, 0}}, {S::kEllipse, {0, 2}, {0, 0}, 1, 2}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved half ellipse: spheroid",
         {0, -2},
         {{S::kEllipse, {0, 2}, {0, 0}, 1, 2}, {S::kLine, {0, -2}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved half ellipse: oblate spheroid",
         {0, -1},
         {{S::kEllipse, {0, 1}, {0, 0}, 3, 1}, {S::kLine, {0, -1}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved half circle: ball",
         {0, -2},
         {{S::kArc, {0, 2}, {0, 0}, 2, 0, "REV"}, {S::kLine, {0, -2}}},
         {KxgeomBSPLsrf::KIND_SPHERE}},
        {"revolved quarter circle: hemisphere",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kArc, {0, 2}, {0, 0}, 2, 0, "REV"}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_SPHERE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KxrevolvedSOLID solid = RevolvedSolid(c.start, c.sides);
        KxstepCAPTURE capture;
        // The originating system is a string of the header, so the finished file text is changed
        // and imported as it is. For most cases the string is replaced by itself.
        const KxstepIMPORTED r =
            ImportFileText(Replaced(KxStepFile(solid.data), "'orig'", std::string("'") + c.origin + "'"));
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        KxdbBODY& b = *r.bodies[0];
        EXPECT_EQ(b.kind, KxdbBODY::kClosed);
        // The number comes from the writer, which makes no face for sides on the axis, so the
        // table does not have to repeat it.
        EXPECT_EQ(b.FaceCount(), solid.faces) << capture.text;
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{}) << capture.text;
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-6), std::vector<std::string>{});
        std::multiset<int32_t> kinds;
        KxtopoWALK walk(b);
        // Flat faces are left out, as the discs and rings are planes in any case and the table
        // lists the other kinds.
        while (KxdbFACE* f = walk.NextFace())
            if (f->GetSurface()->kind != KxgeomBSPLsrf::KIND_PLANAR)
                kinds.insert(f->GetSurface()->kind);
        EXPECT_EQ(kinds, c.kinds);
        double size = 0.0;
        r.model->GetSize(size);
        const auto t = KxTessBodyForExport(b, size, KxGetTolerances(), {0.001, 0.0});
        EXPECT_EQ(t->FailedCount(), 0u);
        // The places where a surface shrinks to a point on the axis, and the seam, are where a
        // mesh of a turned solid tends to open. Neither may leave an unpaired side.
        EXPECT_EQ(UnpairedSides(*t), 0u);
        const double v = SectionVolume(c.start, c.sides);
        // The mesh follows the surfaces with a finite chord, so one per cent is allowed. For a
        // ball of radius 2 the volume is about 33.5, and a face covering the wrong part of its
        // surface would miss by much more than the 0.34 allowed.
        EXPECT_NEAR(FacetVolume(*t), v, 0.01 * v);
    }
}

} // namespace

namespace
{

// ---- Pro/ENGINEER boundaries

// A sheet bounded by the square (2, 2)..(8, 8) on the patch [0, 10]^2 of the plane z = 0 (a bilinear
// B-spline whose parameters run 0..1 along x and y), its four segments POLYLINEs in space or, with
// `pcurves`, parameter-space PCURVEs only; `clockwise` walks the square the other way round and
// `broken` makes the second segment a PCURVE on another surface (no curve here); `gap` ends the
// last segment half a unit short of the start.
std::string ProeSheet(bool pcurves, bool clockwise, bool broken, bool gap)
{
    using R = KxstepBOXwriter;
    KxstepBOXwriter w;
    std::string net;
    for (int i = 0; i < 2; ++i)
        net += std::string(i ? "," : "") + "(" + R::Ref(w.Point({10.0 * i, 0, 0})) + "," +
               R::Ref(w.Point({10.0 * i, 10, 0})) + ")";
    const int basis = w.Add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,(" + net +
                            "),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
    // A plane at z = 5 that is not the basis of the sheet. A parameter curve on it gives no
    // position on the patch, which is what the broken case needs.
    const int other = w.Add(
        "PLANE(''," + R::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point({0, 0, 5})) + ",$,$)")) + ")");
    // Five points, the first repeated, so segment i joins the points i and i + 1. The array is not
    // constant, because the two variants below change it.
    double square[5][2] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
    // Reversing keeps (2, 2) as first and last point, so the chain still starts there and stays
    // closed.
    if (clockwise)
        std::reverse(std::begin(square), std::end(square));
    // Moves just the final end point, from (2, 2) to (2, 2.5). The first segment still starts at
    // (2, 2), so the chain has two loose ends.
    if (gap)
        square[4][1] += 0.5;
    std::vector<int> segments;
    for (int i = 0; i < 4; ++i) {
        int parent = 0;
        // The broken segment is written as a parameter curve even in the variant with 3D segments,
        // and refers to the other plane.
        if (pcurves || (broken && i == 1)) {
            auto uv = [&w](const double* p) {
                return R::Ref(
                    w.Add("CARTESIAN_POINT('',(" + R::Num(p[0] / 10) + "," + R::Num(p[1] / 10) + "))"));
            };
            const int line = w.Add("POLYLINE('',(" + uv(square[i]) + "," + uv(square[i + 1]) + "))");
            const int rep = w.Add("DEFINITIONAL_REPRESENTATION('',(" + R::Ref(line) + "),$)");
            parent = w.Add("PCURVE(''," + R::Ref(broken && i == 1 ? other : basis) + "," + R::Ref(rep) + ")");
        } else {
            parent = w.Add("POLYLINE('',(" + R::Ref(w.Point({square[i][0], square[i][1], 0})) + "," +
                           R::Ref(w.Point({square[i + 1][0], square[i + 1][1], 0})) + "))");
        }
        segments.push_back(w.Add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + R::Ref(parent) + ")"));
    }
    const int boundary = w.Add("OUTER_BOUNDARY_CURVE(''," + R::List(segments) + ",.F.)");
    const int cbs =
        w.Add("CURVE_BOUNDED_SURFACE('sheet'," + R::Ref(basis) + ",(" + R::Ref(boundary) + "),.F.)");
    w.Representation({w.Add("GEOMETRIC_SET(''," + R::List({cbs}) + ")")},
                     "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION");
    return w.data;
}

TEST(StepProEngineer, BoundarySegmentsBecomeEdgesAndTheOuterSenseTurnsTheFace)
{
    const struct {
        const char* name;
        bool proe, pcurves, clockwise, broken, gap;
        // The two open chains show the difference: with a segment missing, three edges still touch
        // all 4 corners, while with the gap four edges have 5 vertices, because start and end no
        // longer coincide.
        int edges, vertices;
        bool swapped; // the surface's u and v exchanged
        double sense; // the sign of the loop's area seen from +z at the end
    } cases[] = {
        {"another system: the curves joined into a loop", false, false, false, false, false, 4, 4, false, 1},
        {"3D segments: an edge each, no parameter-space sense", true, false, false, false, false, 4, 4, false,
         1},
        {"counterclockwise on the basis: u and v exchanged, loop reversed", true, true, false, false, false,
         4, 4, true, -1},
        {"clockwise on the basis: loop reversed", true, true, true, false, false, 4, 4, false, 1},
        {"a segment without curve breaks the chain", true, false, false, true, false, 3, 4, false, 1},
        {"a last segment ending away from the start leaves the chain open", true, false, false, false, true,
         4, 5, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = KxStepFile(ProeSheet(c.pcurves, c.clockwise, c.broken, c.gap));
        // The system is recognised by a string in the header, so one and the same sheet can be
        // imported both ways by changing just that string.
        if (c.proe)
            text = Replaced(text, "'pre'", "'PRO/ENGINEER BY PARAMETRIC TECHNOLOGY CORPORATION'");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFileText(text);
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        KxdbBODY& body = *r.bodies[0];
        ASSERT_EQ(body.FaceCount(), 1);
        EXPECT_EQ(CountEdges(body).edges, c.edges) << capture.text;
        KxtopoWALK fw(body);
        KxdbFACE* face = fw.NextFace();
        ASSERT_TRUE(face);
        std::set<const KxdbVERTEX*> vertices;
        KxtopoWALK vw(*face);
        while (KxdbEDGEuse* eu = vw.NextEu()) {
            // Both ends are collected, because in an open chain the end of the last use is not the
            // start of another one. The set removes the repeats.
            vertices.insert(eu->StartVtx());
            vertices.insert(eu->EndVtx());
        }
        EXPECT_EQ(int(vertices.size()), c.vertices);
        // The control point one step along the first parameter. Its y is 0 when that parameter
        // runs along x, as written, and 10 once u and v are exchanged, so 5 separates the two.
        const double* p10 = face->GetSurface()->Ctlpt(1, 0);
        EXPECT_EQ(p10[1] > 5.0, c.swapped) << p10[0] << " " << p10[1];
        // The loop's sense from its vertices (an open chain is not walked).
        if (c.broken || c.gap)
            continue;
        std::vector<std::array<double, 2>> pts;
        KxtopoWALK uw(*face);
        while (KxdbEDGEuse* eu = uw.NextEu())
            pts.push_back({eu->StartVtx()->Point()[0], eu->StartVtx()->Point()[1]});
        // The shoelace sum over the start vertices gives twice the signed area: 72 for the square
        // of side 6 walked counterclockwise and -72 the other way round. The sign is all that is
        // compared.
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            area += a[0] * b[1] - a[1] * b[0];
        }
        EXPECT_EQ(area > 0 ? 1.0 : -1.0, c.sense) << area;
    }
}

} // namespace
