/*
 * Exports small models to STL in a temporary directory, reads the files back with KxStlReadMesh
 * and compares facet counts, coordinates, areas and volumes with numbers worked out by hand. Where
 * an export is refused over an existing file, the old text must survive and an error must reach
 * the message stream. Closed bodies go through CountEdges, which matches facet edges by exact
 * coordinates. The last tests run the program itself in the same directory. The message stream and
 * the progress meter are global, so the code that redirects them also resets them.
 */
#include "translators/stl/KxstlWRITE.h"
#include "translators/stl/KxstlFORMAT.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include "app/KxfileTYPES.h"
#include "app/KxprogMETER.h"
#include "app/tests/KxrunPROGRAM.h"
#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "model/KxdbPOLYGON.h"
#include "tessellation/tests/KxtestPOLYBODY.h"
#include "app/KxsaveMODEL.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <array>
#include <map>

namespace
{

namespace fs = std::filesystem;

// The directory name holds the process id, so test processes running at the same time do not
// overwrite or remove one another's files.
class StlExportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stl_export_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::u16string Path(const std::string& name) const { return KxUtf8ToU16((dir / name).string()); }

    // A record mesh with one quad (no normal) and one triangle (with a normal).
    static KxdbPOLYGON* MakeMesh(KxdbMODEL* model)
    {
        // With a null model the mesh belongs to no model yet; the assembly test uses this to put
        // it into a group instead.
        auto* mesh = new KxdbPOLYGON(model, u"m");
        KxrecFACETS recs;
        const double quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        const double tri[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
        const double up[3] = {0, 0, 1};
        recs.Store().AddFacet(quad, 4, nullptr);
        recs.Store().AddFacet(tri, 3, up);
        mesh->SetRecords(recs);
        return mesh;
    }

    KxdbPOLYGON* ReadBack(KxdbMODEL& into, const std::u16string& path)
    {
        // The empty flag is not passed on: callers judge the result by the returned pointer, which
        // they check for null before use. The mesh is read into the caller's model, so that model
        // has to stay alive while the mesh is used.
        bool empty = false;
        return KxStlReadMesh(KxGlobalIoContext(), into, path, empty);
    }

    fs::path dir;
};

TEST_F(StlExportTest, QuadBecomesTwoTrianglesWithComputedNormal)
{
    KxdbMODEL model(KxDefaultTypeNames());
    MakeMesh(&model);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        // Both passes write to the same path, so the binary pass also shows that an existing file
        // is replaced.
        ASSERT_TRUE(
            KxStlWriteFile(KxGlobalIoContext(), model, Path("q.stl"), binary, KxGetTolerances()).OkP());
        KxdbMODEL back(KxDefaultTypeNames());
        KxdbPOLYGON* m = ReadBack(back, Path("q.stl"));
        ASSERT_NE(m, nullptr);
        // Two triangles from the quad and one from the triangle.
        ASSERT_EQ(m->Count(), 3);
        KxfacetREC a, b;
        ASSERT_TRUE(m->FacetAt(0, a));
        ASSERT_TRUE(m->FacetAt(1, b));
        // Both halves share the diagonal from corner 1 to corner 3.
        EXPECT_EQ(a.corner[0][0], b.corner[0][0]);
        // The last corner of the first half is the second corner of the next one. Together with
        // the common first corner this makes the shared edge.
        EXPECT_EQ(a.corner[2][0], b.corner[1][0]);
        EXPECT_EQ(a.corner[2][1], b.corner[1][1]);
        // The quad had no normal: the one written is computed, never the marker.
        EXPECT_DOUBLE_EQ(a.normal[2], 1.0);
        EXPECT_DOUBLE_EQ(a.normal[0], 0.0);
    }
}

TEST_F(StlExportTest, AssemblyOccurrencesAndBlanking)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* group = new KxdbINSTgroup(model.NameTable(), u"g");
    KxdbPOLYGON* member = MakeMesh(nullptr);
    // The member is in the group and not in the model, so the export can reach it only through the
    // occurrence placed below.
    group->AddEnt(member);
    auto* inst = new KxdbINSTANCE(group, &model, u"a");
    inst->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    KxdbPOLYGON* hidden = MakeMesh(&model);
    // This second mesh would add three more facets if blanking were ignored, giving 6 in place of
    // 3.
    hidden->SetBlankFlag(true);

    ASSERT_TRUE(KxStlWriteFile(KxGlobalIoContext(), model, Path("a.stl"), false, KxGetTolerances()).OkP());
    KxdbMODEL back(KxDefaultTypeNames());
    KxdbPOLYGON* m = ReadBack(back, Path("a.stl"));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Count(), 3); // the blanked mesh is not written
    KxfacetREC r;
    ASSERT_TRUE(m->FacetAt(0, r));
    EXPECT_DOUBLE_EQ(r.corner[0][0], 10.0); // the occurrence's placement
}

TEST_F(StlExportTest, ModelWithoutFacetsWritesNothing)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // Three bytes, counted again below. A writer that opened its output before finding that there
    // is nothing to write would leave the file empty.
    std::ofstream(dir / "e.stl") << "old";
    for (const bool binary : {true, false}) {
        const KxioRESULT r =
            KxStlWriteFile(KxGlobalIoContext(), model, Path("e.stl"), binary, KxGetTolerances());
        // A status of its own, distinct from the Failed that a face without a mesh gives.
        EXPECT_EQ(r.status, KxioSTATUS::NothingConverted);
        EXPECT_EQ(fs::file_size(dir / "e.stl"), 3u); // the older file stays
    }
}

TEST_F(StlExportTest, WritingReportsProgressAlongTheMeshes)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* mesh = new KxdbPOLYGON(&model, u"row");
    KxrecFACETS recs;
    // A single mesh with many facets: progress has to come from within the mesh, as there is no
    // second one to step to.
    for (int i = 0; i < 5000; ++i) {
        const double tri[9] = {double(i), 0, 0, double(i) + 1, 0, 0, double(i), 1, 0};
        recs.Store().AddFacet(tri, 3, nullptr);
    }
    mesh->SetRecords(recs);
    int fds[2];
    // The meter writes its records into this pipe. The read end is non-blocking because the write
    // end is still open when the records are read: a blocking read would wait forever once the
    // pipe is drained.
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // The meter is global, so it is reset before use and again after the pipe is closed; otherwise
    // it would go on holding a closed descriptor.
    KxResetProgMeter();
    KxInstallProgSink();
    KxprogMETER& meter = KxGetProgMeter();
    meter.SetOutput(static_cast<uint64_t>(fds[1]), u"row.stl");
    meter.SetOutputPhases(KxFT_STL); // one writing phase, 0 to 99
    ASSERT_TRUE(KxStlWriteFile(KxGlobalIoContext(), model, Path("row.stl"), true, KxGetTolerances()).OkP());
    meter.Finish();
    std::string records;
    char buf[512];
    ssize_t n;
    // Ends when read returns -1 on the empty pipe, not at an end of file.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        records.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::close(fds[1]);
    KxResetProgMeter();
    // The write moves the meter on its way, not only at its end.
    int inside = 0;
    // A record is four bytes, of which the first three are the number. The loop bound leaves out
    // an incomplete record at the end.
    for (std::size_t i = 0; i + 4 <= records.size(); i += 4) {
        const int p = std::stoi(records.substr(i, 3));
        // The values 0 and 99 are the ends of the phase and would come from a meter that only
        // starts and finishes, so they do not count.
        inside += p > 0 && p < 99;
    }
    EXPECT_GE(inside, 50) << records;
}

// Sends the global message stream into a string, so a test can check what the export reported. The
// base directory is made first and removed last, and the stream is reset in TearDown, while the
// string it points to still exists.
class StlExportMessages : public StlExportTest
{
  protected:
    void SetUp() override
    {
        StlExportTest::SetUp();
        KxGetMsgStream() = KxmsgSTREAM(&messages);
    }
    void TearDown() override
    {
        KxResetMsgStream();
        StlExportTest::TearDown();
    }
    // The text put at the output path before an export that must be refused. Comparing against it
    // afterwards shows that the file was neither truncated nor replaced.
    std::string Old() const { return "solid old\nendsolid old\n"; }
    std::string Text(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::ostringstream messages;
};

TEST_F(StlExportMessages, OutputThatCannotBeOpened)
{
    KxdbMODEL model(KxDefaultTypeNames());
    EXPECT_FALSE(
        KxStlWriteFile(KxGlobalIoContext(), model, Path("missing/e.stl"), true, KxGetTolerances()).OkP());
    // The whole text is compared, so a second message would fail the test too. The reason in
    // brackets is the system's, for a directory that does not exist and that the writer does not
    // create.
    EXPECT_EQ(messages.str(), "[エラー]:出力にファイル" + (dir / "missing/e.stl").string() +
                                  "を開けません (No such file or directory)\n");
}

// A free surface: a square of side 2 whose middle control point is lifted,
// written over its whole range; hidden, it is left out; invalid, it refuses the
// export and the old file stays.
TEST_F(StlExportMessages, FreeSurfacesAreWrittenOverTheirRange)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    auto makeSurface = [&](KxdbMODEL& model, double lift) {
        // Raising the flat square to degree 2 in both directions gives 3 by 3 control points, so
        // index (1, 1) is the middle one and the border stays where it was.
        KxrPTR<KxgeomBSPLsrf> s =
            KxgeomBSPLsrf::MakeRectangle(O, 2, X, 2, Y)->ElevateDegree(0, 2)->ElevateDegree(1, 2);
        s->Ctlpt(1, 1)[2] += lift;
        // No longer the plane it was made as.
        s->SetAnalySrf(nullptr, false);
        s->kind = KxgeomBSPLsrf::KIND_GENERAL;
        // Done after the shape has changed, so that nothing computed for the flat square is used
        // for the lifted surface.
        s->ClearCaches();
        return new KxdbTOPbsplSRF(s.get(), &model);
    };
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        KxdbMODEL model(KxDefaultTypeNames());
        makeSurface(model, 0.5);
        ASSERT_TRUE(
            KxStlWriteFile(KxGlobalIoContext(), model, Path("s.stl"), binary, KxGetTolerances()).OkP())
            << messages.str();
        KxdbMODEL back(KxDefaultTypeNames());
        KxdbPOLYGON* m = ReadBack(back, Path("s.stl"));
        ASSERT_NE(m, nullptr);
        // A flat square needs two triangles; more than 8 shows that the bulge was sampled.
        EXPECT_GT(m->Count(), 8);
        double area = 0.0, zmax = 0.0;
        KxfacetITER it = m->Begin();
        while (const KxfacetREC* f = it.Next()) {
            double u[3], v[3];
            for (int i = 0; i < 3; ++i) {
                u[i] = f->corner[1][i] - f->corner[0][i];
                v[i] = f->corner[2][i] - f->corner[0][i];
            }
            // Half the length of the cross product of two sides is the area of the triangle.
            area += 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                     u[0] * v[1] - u[1] * v[0]);
            // A corner whose x is DBL_MAX holds no point and must not count towards the height.
            for (const auto& c : f->corner)
                if (c[0] != DBL_MAX)
                    zmax = std::max(zmax, c[2]);
        }
        // Larger than the flat square, and the middle lifted by a quarter of the control point's lift.
        EXPECT_GT(area, 4.0);
        // The lift adds only about 0.04 to the flat 4, so an area near 4.5 would mean folded or
        // doubled facets.
        EXPECT_LT(area, 4.5);
        // At the middle of a degree 2 patch the centre point weighs 1/2 * 1/2, so a lift of 0.5
        // raises the surface by 0.125.
        EXPECT_NEAR(zmax, 0.125, 0.01);
    }
    {
        KxdbMODEL model(KxDefaultTypeNames());
        // The visible mesh gives the export something to write. With the hidden surface alone it
        // would end as NothingConverted and leave no file to count.
        MakeMesh(&model);
        makeSurface(model, 0.5)->SetBlankFlag(true);
        ASSERT_TRUE(
            KxStlWriteFile(KxGlobalIoContext(), model, Path("h.stl"), false, KxGetTolerances()).OkP());
        KxdbMODEL back(KxDefaultTypeNames());
        KxdbPOLYGON* m = ReadBack(back, Path("h.stl"));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Count(), 3); // the mesh's quad and triangle only
    }
    {
        // Emptied so that the error found below can only come from this export.
        messages.str("");
        std::ofstream(dir / "bad.stl") << Old();
        KxdbMODEL model(KxDefaultTypeNames());
        // A lift that is not a number makes the middle control point's z invalid while the surface
        // is otherwise built as above.
        makeSurface(model, std::nan(""));
        EXPECT_FALSE(
            KxStlWriteFile(KxGlobalIoContext(), model, Path("bad.stl"), false, KxGetTolerances()).OkP());
        EXPECT_EQ(Text("bad.stl"), Old());
        EXPECT_NE(messages.str().find("[エラー]:"), std::string::npos) << messages.str();
    }
}

TEST_F(StlExportMessages, BodyWithInvalidEdgeGeometryIsRefused)
{
    std::ofstream(dir / "b.stl") << Old();
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    // Only one coordinate of one edge curve is spoiled; the faces are made before that and stay as
    // they were. One bad edge is enough to refuse the whole body.
    b.edges.begin()->second->Crv()->Ctlpt(1)[0] = std::nan("");
    EXPECT_FALSE(KxStlWriteFile(KxGlobalIoContext(), b.model, Path("b.stl"), false, KxGetTolerances()).OkP());
    EXPECT_EQ(Text("b.stl"), Old());
    EXPECT_NE(messages.str().find("[エラー]:"), std::string::npos) << messages.str();
}

// A face whose mesh cannot be made fails the write, named with the reason: the solid written
// without it would be open. The file that was there stays as it was.
TEST_F(StlExportMessages, FaceThatCannotBeMeshedFailsTheWrite)
{
    std::ofstream(dir / "f.stl") << Old();
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(b.faces[2]->Loops());
    // Takes the parameter-space curves from the first loop of one face, so that face alone cannot
    // be meshed while the other five still can.
    loops.NextItem()->FreePcurves();
    const KxioRESULT r =
        KxStlWriteFile(KxGlobalIoContext(), b.model, Path("f.stl"), false, KxGetTolerances());
    EXPECT_EQ(r.status, KxioSTATUS::Failed);
    EXPECT_EQ(Text("f.stl"), Old());
    const std::string said = messages.str();
    // The label is asked of the same stream that wrote the message, so the test does not depend on
    // how entities are named.
    const std::string face = KxU16ToUtf8(KxGetMsgStream().EntityLabel(b.faces[2].get()));
    EXPECT_NE(said.find("[エラー]:" + face), std::string::npos) << said;
    EXPECT_NE(said.find("without parameter-space curve"), std::string::npos) << said;
}

// Every facet edge of a read-back mesh, by its exact corner coordinates.
struct EdgeCount {
    // A closed, consistently turned surface has notTwice and unpaired both 0. The volume is
    // signed: it is positive when the facets face outwards.
    size_t facets = 0;
    size_t notTwice = 0; // undirected edges not used by exactly two facets
    size_t unpaired = 0; // directed edges without their opposite
    double area = 0.0;
    double volume = 0.0;
};

// Measures a mesh as bare triangles. Corners are matched by exact coordinates, so two facets meet
// along an edge only if both were written with identical numbers; a difference in the last digit
// counts as a gap.
EdgeCount CountEdges(const KxdbPOLYGON& m)
{
    using P = std::array<double, 3>;
    std::map<std::pair<P, P>, int> directed, undirected;
    EdgeCount c;
    for (int i = 0; i < m.Count(); ++i) {
        KxfacetREC r;
        // A facet that cannot be read is left out of the count as well, so the callers' check of
        // the number of facets notices it.
        if (!m.FacetAt(i, r))
            continue;
        ++c.facets;
        const P q[3] = {P{r.corner[0][0], r.corner[0][1], r.corner[0][2]},
                        P{r.corner[1][0], r.corner[1][1], r.corner[1][2]},
                        P{r.corner[2][0], r.corner[2][1], r.corner[2][2]}};
        const P ab = kxtest::Sub(q[1], q[0]), ac = kxtest::Sub(q[2], q[0]);
        const P n = kxtest::Cross(ab, ac);
        c.area += 0.5 * std::sqrt(kxtest::Dot(n, n));
        // Signed volume of the tetrahedron between the origin and the facet. Over a closed surface
        // the parts outside cancel, wherever the origin lies.
        c.volume += kxtest::Dot(q[0], kxtest::Cross(q[1], q[2])) / 6.0;
        for (int k = 0; k < 3; ++k) {
            const P& a = q[k];
            const P& b = q[(k + 1) % 3];
            ++directed[{a, b}];
            // Ordering the two ends puts a to b and b to a under one key, so an edge between two
            // facets counts 2.
            ++undirected[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (const auto& [e, n] : undirected)
        c.notTwice += n == 2 ? 0 : 1;
    // Catches a facet turned the wrong way, which notTwice cannot see: if two facets both run a to
    // b, the undirected count is still 2, but the directed count is 2 with no b to a, and the edge
    // is unpaired.
    for (const auto& [e, n] : directed)
        c.unpaired += (n == 1 && directed.contains({e.second, e.first})) ? 0 : 1;
    return c;
}

TEST_F(StlExportTest, CubeBodyIsWrittenWatertightAndOutward)
{
    // The dispatcher case passes only a model and a path, so the STL format has to be registered
    // before it runs.
    KxRegisterFormat(KxStlFormat());
    struct {
        const char* name;
        bool binary;
        bool dispatcher;
    } cases[] = {{"text", false, false}, {"binary", true, false}, {"save dispatcher", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::PolyBody b(kxtest::CubeCorners(2.0));
        kxtest::AddCubeFaces(b, 4);
        if (c.dispatcher)
            ASSERT_TRUE(KxSaveModelFile(b.model, Path("cube.stl"), false).OkP());
        else
            ASSERT_TRUE(
                KxStlWriteFile(KxGlobalIoContext(), b.model, Path("cube.stl"), c.binary, KxGetTolerances())
                    .OkP());
        KxdbMODEL back(KxDefaultTypeNames());
        KxdbPOLYGON* m = ReadBack(back, Path("cube.stl"));
        ASSERT_NE(m, nullptr);
        const EdgeCount e = CountEdges(*m);
        // Six faces of two triangles each.
        EXPECT_EQ(e.facets, 12u);
        EXPECT_EQ(e.notTwice, 0u);
        EXPECT_EQ(e.unpaired, 0u);
        // A cube of side 2: 6 * 4 = 24 for the area and 2 * 2 * 2 = 8 for the volume.
        EXPECT_NEAR(e.area, 24.0, 1e-5);
        EXPECT_NEAR(e.volume, 8.0, 1e-5); // positive: the facets face outwards
    }
}

TEST_F(StlExportTest, BodiesAreMeshedWithTheToleranceSetGiven)
{
    // The facets of a text file: all after the header line, which names the file.
    const auto facets = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string all = ss.str();
        // Without a line end, find gives npos, which substr would reject by throwing; the cap to
        // the size makes it an empty string.
        return all.substr(std::min(all.find('\n'), all.size()));
    };
    kxtest::ArchedBox b(0.5);
    ASSERT_TRUE(
        KxStlWriteFile(KxGlobalIoContext(), b.model, Path("global.stl"), false, KxGetTolerances()).OkP());
    // A copy of the global set gives the same file; a coarser set another one, and the global
    // set is not what the writer used. The arch is meshed over the sample grid, so what the set
    // changes is which edge points stand for one another.
    const Kxtolerances same = KxGetTolerances();
    ASSERT_TRUE(KxStlWriteFile(KxGlobalIoContext(), b.model, Path("same.stl"), false, same).OkP());
    // Compared as a plain truth value, so a failure does not print both files in full.
    EXPECT_TRUE(facets("same.stl") == facets("global.stl"));
    Kxtolerances coarse = KxGetTolerances();
    // The three tolerances are raised on a local copy; the global set stays as it is for the other
    // tests.
    coarse.ReplaceCompAcc(0.05);
    coarse.ExtraTolerance = 0.05;
    coarse.MsSamePointTolerance = 0.05;
    ASSERT_TRUE(KxStlWriteFile(KxGlobalIoContext(), b.model, Path("coarse.stl"), false, coarse).OkP());
    EXPECT_TRUE(facets("coarse.stl") != facets("global.stl"));
}

TEST_F(StlExportTest, HiddenFacesOfABodyAreLeftOut)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    // A hidden face leaves the solid open and the export still succeeds, unlike a face that cannot
    // be meshed. Five faces of two triangles remain.
    b.faces[0]->blank = 1;
    ASSERT_TRUE(KxStlWriteFile(KxGlobalIoContext(), b.model, Path("h.stl"), false, KxGetTolerances()).OkP());
    KxdbMODEL back(KxDefaultTypeNames());
    KxdbPOLYGON* m = ReadBack(back, Path("h.stl"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Count(), 10);
}

// One cube body placed four times in an assembly, once mirrored: the export
// meshes the body once, keeps no mesh after the last occurrence, and writes
// the same bytes as exporting each occurrence on its own (the others hidden),
// one after the other; the mirrored cube still faces outwards.
TEST_F(StlExportTest, BodyPlacedSeveralTimesIsMeshedOnce)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    auto* group = new KxdbINSTgroup(b.model.NameTable(), u"g");
    group->AddEnt(b.body);
    // Taken out of the model once the group has it, so the body is written only through its
    // occurrences. Left in, it would be a fifth cube.
    b.model.ReleaseEnt(b.body);
    std::vector<KxdbINSTANCE*> insts;
    auto place = [&](std::unique_ptr<KxviewMATRIX> m) {
        insts.push_back(new KxdbINSTANCE(group, &b.model, u"a"));
        insts.back()->SetXform(std::move(m));
    };
    place(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    place(std::make_unique<KxviewMATRIX>(KxSCALE, -1.0, 1.0, 1.0)); // mirrored
    place(std::make_unique<KxviewMATRIX>(0.0, 10.0, 0.0));
    place(std::make_unique<KxviewMATRIX>(0.0, 0.0, 10.0));
    // The facets of the model's text STL (between the "solid" and "endsolid" lines).
    auto facets = [&](int64_t& meshes) {
        // Exports the model into memory and returns the facet text alone, handing back through the
        // argument how many meshes the run made. The writer lives in an inner block, so it is
        // finished and destroyed before the text is taken.
        std::ostringstream out;
        KxstlRUN run;
        {
            KxstlLN writer(KxGlobalIoContext(), nullptr, &out, false);
            EXPECT_TRUE(writer.WriteHeader(out, u"a.stl"));
            EXPECT_TRUE(KxStlWriteModel(writer, run, b.model));
            writer.WriteEnd();
        }
        meshes = run.MeshCount();
        EXPECT_EQ(run.HeldCount(), 0u);
        const std::string s = out.str();
        // The header and the closing line are cut off so that the texts of several exports can be
        // joined and compared.
        const size_t from = s.find('\n') + 1, to = s.rfind("endsolid");
        EXPECT_LT(from, to);
        return s.substr(from, to - from);
    };
    std::string oneByOne;
    for (KxdbINSTANCE* shown : insts) {
        // Hides the other occurrences. Going through them in the order they were placed makes the
        // joined text follow the order of the full export.
        for (KxdbINSTANCE* i : insts)
            i->SetBlankFlag(i != shown);
        int64_t meshes = 0;
        oneByOne += facets(meshes);
        EXPECT_EQ(meshes, 1);
    }
    for (KxdbINSTANCE* i : insts)
        i->SetBlankFlag(false);
    int64_t meshes = 0;
    const std::string all = facets(meshes);
    EXPECT_EQ(meshes, 1);
    EXPECT_EQ(all, oneByOne);

    // The facet text lost its first and last lines above, so it gets new ones to be a readable STL
    // file again.
    std::ofstream(dir / "all.stl", std::ios::binary) << "solid a\n" << all << "endsolid a\n";
    KxdbMODEL back(KxDefaultTypeNames());
    KxdbPOLYGON* m = ReadBack(back, Path("all.stl"));
    ASSERT_NE(m, nullptr);
    const EdgeCount e = CountEdges(*m);
    // Four cubes of 12 facets. They stand apart and share no corners, so edges of different cubes
    // cannot be mixed up in the count.
    EXPECT_EQ(e.facets, 48u);
    EXPECT_EQ(e.notTwice, 0u);
    EXPECT_EQ(e.unpaired, 0u);
    EXPECT_NEAR(e.volume, 4.0, 1e-9); // every cube, the mirrored one too, faces outwards
}

// ---------------------------------------------------------------------------
// The program end to end.

struct CliRun {
    // Starts at -1, so a run that never happened does not look like success.
    int status = -1;
    std::string out; // standard output and standard error
};

// Runs the program in the given directory, so relative names such as copy.stl land in the
// fixture's directory and are removed with it. Standard error is appended after standard output,
// so their order in time is not kept.
CliRun Quorlin(const fs::path& work, std::vector<std::string> args)
{
    args.insert(args.begin(), "-console");
    KxrunOPTIONS o;
    o.workDir = work;
    const KxrunRESULT r = KxRunProgram(args, o);
    return {r.status, r.out + r.err};
}

bool StlUnavailable(const CliRun& r)
{
    // Recognised by the message alone, so that a program built without STL is reported as such and
    // not as a failed copy.
    return r.out.find("not available in this build") != std::string::npos;
}

TEST_F(StlExportTest, ProgramCopiesStlFiles)
{
    KX_REQUIRE_PROGRAM();
    // The sample comes with the sources, so there is at least one input even when the corpus is
    // not installed.
    std::vector<fs::path> inputs = {fs::path(QUORLIN_SOURCE_DIR) / "data/samples/bracket.stl"};
    // The corpus files add to the sample when they are there.
    if (KxCorpusMissing("stl").empty())
        for (const char* f : {"assimp_Spider_binary.stl", "occt_shape.stl"})
            inputs.push_back(KxCorpusPath("stl") / f);
    for (const fs::path& in : inputs)
        for (bool binary : {false, true}) {
            SCOPED_TRACE(in.string() + (binary ? " -binary_stl" : ""));
            std::vector<std::string> args{"-i", in.string(), "-o", "copy.stl"};
            if (binary)
                args.push_back("-binary_stl");
            const CliRun r = Quorlin(dir, args);
            ASSERT_FALSE(StlUnavailable(r)) << "STL is missing from the program's file type table: " << r.out;
            EXPECT_EQ(r.status, 0) << r.out;
            KxdbMODEL a(KxDefaultTypeNames()), b(KxDefaultTypeNames());
            KxdbPOLYGON* src = ReadBack(a, KxUtf8ToU16(in.string()));
            KxdbPOLYGON* copy = ReadBack(b, Path("copy.stl"));
            ASSERT_NE(src, nullptr);
            ASSERT_NE(copy, nullptr) << r.out;
            ASSERT_EQ(copy->Count(), src->Count());
            KxfacetREC x, y;
            // Every seventh facet, starting with the first, is enough here because the counts were
            // already found equal.
            for (int32_t i = 0; i < src->Count(); i += 7) {
                ASSERT_TRUE(src->FacetAt(i, x));
                ASSERT_TRUE(copy->FacetAt(i, y));
                // The copy may lose digits, so the allowance is relative: 6e-5 for a coordinate of
                // 100. The added 1e-12 keeps it above zero for coordinates that are 0.
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(y.corner[c][k], x.corner[c][k], std::fabs(x.corner[c][k]) * 6e-7 + 1e-12);
            }
        }
}

TEST_F(StlExportTest, ProgramFailsOnBadStlFiles)
{
    KX_REQUIRE_PROGRAM();
    std::string binary(80, ' ');
    // The count promises 500000 facets, but only three records of 50 bytes follow, so the file
    // ends at byte 84 + 150 = 234.
    const int32_t lie = 500000;
    binary.append(reinterpret_cast<const char*>(&lie), 4);
    binary.append(std::string(50 * 3, '\0'));
    // The text stops in the middle of the second vertex, before a single facet is complete.
    const std::string text = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0";
    std::ofstream(dir / "lie.stl", std::ios::binary) << binary;
    // Two whole records and 20 bytes of the third: 84 + 100 + 20 = 204, the byte the message has
    // to name.
    std::ofstream(dir / "short.stl", std::ios::binary) << binary.substr(0, 84 + 50 * 2 + 20);
    std::ofstream(dir / "cut.stl", std::ios::binary) << text;
    // Files that end before their counted facets keep the whole ones, cut short; a text file cut
    // inside its first facet holds nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"lie.stl", "STL: the file is cut short; what came before the cut is kept: lie.stl, byte 234"},
        {"short.stl", "STL: the file is cut short; what came before the cut is kept: short.stl, byte 204"},
        {"cut.stl", "ファイル・フォーマット・エラー"}};
    for (const auto& [f, says] : cases) {
        SCOPED_TRACE(f);
        const CliRun r = Quorlin(dir, {"-i", f, "-o", "copy.stl"});
        ASSERT_FALSE(StlUnavailable(r)) << "STL is missing from the program's file type table: " << r.out;
        // The exit status must tell of the cut even where the facets before it were kept.
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
    }
}

} // namespace
