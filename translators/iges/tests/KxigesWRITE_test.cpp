// The IGES writer: records and parameters, the sections of a whole file, a cube written face by
// face and as a solid, and what our reader makes of what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesLN.h"
#include "translators/iges/KxigesWRITEln.h"
#include "translators/iges/tests/KxigesCUBEgolden.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbTYPES.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "platform/tests/KxfixedCLOCK.h"
#include "tessellation/tests/KxtestAWKWARDmesh.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

namespace
{

namespace fs = std::filesystem;

// Records written by one writer into a string.
struct Records {
    std::ostringstream out;
    KxigesMODEL ctx{KxGlobalIoContext()};
    KxigesLN ln{nullptr, ctx};
    Records() { ln.out = &out; }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        const std::string s = out.str();
        for (size_t i = 0; i + 82 <= s.size(); i += 82)
            lines.push_back(s.substr(i, 80));
        return lines;
    }
};

// A build of the model under fixed header names and clock, written into a string; the
// translator options are set by options first.
std::string WriteModel(KxdbMODEL& model, const std::function<void(KxtransOPTIONS&)>& options = {},
                       KxigesMODEL* keep = nullptr, std::string* messages = nullptr)
{
    KxResetTransOptions();
    KxResetHeaderNames();
    KxSetAppName(u"Quorlin Viewer");
    KxSetUserName(u"tester");
    if (options)
        options(KxGetTransOptions());
    std::ostringstream log;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&log);
    KxigesMODEL local{KxGlobalIoContext()};
    KxigesMODEL& ctx = keep ? *keep : local;
    KxIgesBuildModel(ctx, model, u"cube.igs", KxFixedClock);
    std::ostringstream out;
    const int status = KxIgesWriteModel(ctx, out);
    KxResetMsgStream();
    KxResetTransOptions();
    KxResetHeaderNames();
    EXPECT_EQ(status, 0) << log.str();
    if (messages)
        *messages = log.str();
    return out.str();
}

std::unique_ptr<kxtest::PolyBody> Cube(int reversedFace = -1)
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(2.0));
    kxtest::AddCubeFaces(*b, reversedFace);
    b->body->kind = KxdbSHELL::kClosed;
    return b;
}

// The entities of a written file as our reader reads them, by type.
struct ReadBack {
    igestest::Converted conv;
    explicit ReadBack(const std::string& text) : conv(text) {}
    std::vector<KxigesAent*> Of(int type) const
    {
        std::vector<KxigesAent*> out;
        for (int i = 1; i < conv.ctx.TableSize(); ++i)
            if (KxigesAent* e = conv.ctx.At(i); e && e->type == type)
                out.push_back(e);
        return out;
    }
};

// ---- records and parameters

TEST(IgesWriteRecords, RealsKeepTheirPointAndLoseTrailingZeros)
{
    const std::vector<std::pair<double, std::string>> cases = {{1.0, "1."},
                                                               {0.5, "0.5"},
                                                               {0.0, "0."},
                                                               {-2.25, "-2.25"},
                                                               {100.0, "100."},
                                                               {0.1, "0.1"},
                                                               {1.5e-20, "1.5E-20"},
                                                               {1e20, "1.E+20"},
                                                               {1.0 / 3.0, "0.333333333333333"},
                                                               {-1234567.125, "-1234567.125"}};
    for (const auto& [v, text] : cases)
        EXPECT_EQ(KxIgesRealText(v), text) << v;
}

// The writer's own conversion gives the C library's "%#.15G" with the trailing zeros of the
// fraction dropped, for every kind of double: ties, carries into a new digit, the ends of the
// fixed form, subnormals and the extremes.
TEST(IgesWriteRecords, RealsAreTheLibraryFifteenDigitsEverywhere)
{
    const auto reference = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%#.15G", v);
        std::string s(buf);
        const size_t e = s.find('E');
        std::string mantissa = s.substr(0, e == std::string::npos ? s.size() : e);
        const std::string exponent = e == std::string::npos ? std::string() : s.substr(e);
        while (mantissa.back() == '0')
            mantissa.pop_back();
        return mantissa + exponent;
    };
    std::vector<double> values = {1234567890123455.0,
                                  1234567890123465.0,
                                  0.5,
                                  2.5e-5,
                                  9.99999999999999949,
                                  999999999999999.5,
                                  99999.99999999999,
                                  1e15,
                                  1e-4,
                                  9.9999999999999995e-5,
                                  1e-5,
                                  4.9406564584124654e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  123456789012345678.0,
                                  0.1 + 0.2,
                                  -1e-17};
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_real_distribution<double> small(-1000.0, 1000.0);
    for (int i = 0; i < 20000; ++i) {
        double v;
        const uint64_t b = bits(random);
        std::memcpy(&v, &b, sizeof v);
        if (std::isfinite(v))
            values.push_back(v);
        values.push_back(small(random));
        values.push_back(std::round(small(random) * 1e6) / 1e6);
    }
    for (const double v : values)
        ASSERT_EQ(KxIgesRealText(v), reference(v)) << std::hexfloat << v;
}

TEST(IgesWriteRecords, StringPrefixMovesToTheNextRecordWhenItDoesNotFit)
{
    // 62 columns used: the prefix 3H fills the last two and the characters begin the next
    // record; with 63 used, the prefix itself moves.
    for (const int used : {62, 63}) {
        Records r;
        r.ln.BeginSection('P');
        r.ln.dePointer = 1;
        r.ln.PutToken(std::string(static_cast<size_t>(used - 1), '9'));
        r.ln.PutString("ABC");
        r.ln.EndParams();
        const auto lines = r.Lines();
        ASSERT_EQ(lines.size(), 2u) << used;
        if (used == 62) {
            EXPECT_EQ(lines[0].substr(62, 2), "3H");
            EXPECT_EQ(lines[1].substr(0, 4), "ABC;");
        } else {
            EXPECT_EQ(lines[0].substr(used - 1, 1), ",");
            EXPECT_EQ(lines[1].substr(0, 6), "3HABC;");
        }
        EXPECT_EQ(lines[0].substr(64, 16), "       1P      1");
        EXPECT_EQ(lines[1].substr(64, 16), "       1P      2");
    }
}

TEST(IgesWriteRecords, NumberThatDoesNotFitBeginsTheNextRecord)
{
    Records r;
    r.ln.BeginSection('G');
    r.ln.PutToken(std::string(68, '1'));
    r.ln.PutReal(0.125); // 5 characters and a delimiter: 74 > 72
    r.ln.EndParams();
    const auto lines = r.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(68, 12), ",   G      1");
    EXPECT_EQ(lines[1].substr(0, 6), "0.125;");
}

TEST(IgesWriteRecords, FailingStreamFailsTheWrite)
{
    KxigesMODEL ctx{KxGlobalIoContext()};
    KxIgesStartBanner(ctx);
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    std::ostringstream log;
    KxGetMsgStream() = KxmsgSTREAM(&log);
    EXPECT_NE(KxIgesWriteModel(ctx, out), 0);
    KxResetMsgStream();
    EXPECT_TRUE(ctx.error);
}

// ---- a whole file

TEST(IgesWriteFile, EveryRecordIs82BytesAndTheSectionsCountFromOne)
{
    auto cube = Cube();
    const std::string text = WriteModel(cube->model);
    ASSERT_EQ(text.size() % 82, 0u);
    std::map<char, int> last;
    for (size_t i = 0; i < text.size(); i += 82) {
        ASSERT_EQ(text.substr(i + 80, 2), "\r\n") << i / 82;
        const char letter = text[i + 72];
        const int seq = std::stoi(text.substr(i + 73, 7));
        EXPECT_EQ(seq, last[letter] + 1) << letter;
        last[letter] = seq;
    }
    const std::string t = text.substr(text.size() - 82, 80);
    char expected[40];
    std::snprintf(expected, sizeof expected, "S%7dG%7dD%7dP%7d", last['S'], last['G'], last['D'], last['P']);
    EXPECT_EQ(t.substr(0, 32), expected);
    EXPECT_EQ(last['S'], 4);
    EXPECT_EQ(last['T'], 1);
}

TEST(IgesWriteFile, GlobalSectionNamesTheProducerUnitAndFixedDate)
{
    auto cube = Cube();
    KxigesMODEL back{KxGlobalIoContext()};
    const std::string log = igestest::Read(WriteModel(cube->model), back);
    EXPECT_TRUE(back.ownFile) << log;
    EXPECT_EQ(back.global.preprocessorVersion, KxGetVersionedNameA());
    EXPECT_EQ(back.global.nativeSystemId, "Quorlin Viewer");
    EXPECT_EQ(back.global.fileDate, "20260102.030405");
    EXPECT_EQ(back.global.author, "tester");
    EXPECT_EQ(back.global.organisation, "None");
    EXPECT_EQ(back.global.draftingStandard, 3);
    EXPECT_EQ(back.global.modelDate, "");
    EXPECT_EQ(back.global.GetUnit().IgesFlag(back.global.unitsFlag, back.global.unitsName),
              cube->model.Unit().IgesFlag(back.global.unitsFlag, back.global.unitsName));
    EXPECT_EQ(back.startText.size(), 4u);
}

// A model read from an IGES file keeps the file's resolution and is written with it, not with a
// figure of our own.
TEST(IgesWriteFile, ResolutionReadFromTheFileIsWrittenBack)
{
    auto cube = Cube();
    KxigesMODEL first{KxGlobalIoContext()};
    igestest::Read(WriteModel(cube->model), first);
    EXPECT_GT(first.global.resolution, 1e-4);
    cube->model.TakeSourceUncertainty(2e-5);
    igestest::Converted back(WriteModel(cube->model));
    EXPECT_NEAR(back.ctx.global.resolution, 2e-5, 1e-12);
    EXPECT_NEAR(back.model.SourceUncertainty(), 2e-5, 1e-12);
    KxigesMODEL again{KxGlobalIoContext()};
    igestest::Read(WriteModel(back.model), again);
    EXPECT_NEAR(again.global.resolution, 2e-5, 1e-12);
}

// The cube as a solid, byte for byte (fixed clock and names). A change here is a change of
// what every reader of our files sees.
TEST(IgesWriteFile, CubeSolidGolden)
{
    auto cube = Cube();
    const std::string text = WriteModel(cube->model, [](KxtransOPTIONS& o) { o.IgesSolidsOut = 1; });
    std::string plain;
    for (size_t i = 0; i < text.size(); i += 82)
        plain += text.substr(i, 80) + "\n";
    EXPECT_EQ(plain, kCubeGolden);
}

// ---- the cube as a solid

TEST(IgesWriteSolid, CubeGivesOneMsboOfSixPlanarFacesTwelveLinesEightVertices)
{
    auto cube = Cube();
    const ReadBack r(WriteModel(cube->model, [](KxtransOPTIONS& o) { o.IgesSolidsOut = 1; }));
    ASSERT_EQ(r.Of(186).size(), 1u) << r.conv.log;
    ASSERT_EQ(r.Of(514).size(), 1u);
    ASSERT_EQ(r.Of(510).size(), 6u);
    EXPECT_EQ(r.Of(190).size(), 6u);
    EXPECT_EQ(r.Of(128).size(), 0u);
    ASSERT_EQ(r.Of(502).size(), 1u);
    ASSERT_EQ(r.Of(504).size(), 1u);
    EXPECT_EQ(static_cast<KxigesVERTEXlst*>(r.Of(502)[0])->vertices.size(), 24u);
    const auto& edges = static_cast<KxigesEDGElst*>(r.Of(504)[0])->edges;
    ASSERT_EQ(edges.size(), 12u);
    for (const auto& e : edges)
        EXPECT_EQ(e.curve->type, 110);
    // Each edge is used twice, once in each direction.
    std::map<int, std::multiset<bool>> uses;
    for (KxigesAent* l : r.Of(508)) {
        EXPECT_EQ(static_cast<KxigesLOOP*>(l)->edges.size(), 4u);
        for (const auto& u : static_cast<KxigesLOOP*>(l)->edges)
            uses[u.index].insert(u.orientation);
    }
    ASSERT_EQ(uses.size(), 12u);
    for (const auto& [index, flags] : uses)
        EXPECT_EQ(flags, (std::multiset<bool>{false, true})) << index;
    // The directory lists the solid first, then its vertex and edge lists.
    EXPECT_EQ(r.Of(186)[0]->deNumber, 1);
    EXPECT_EQ(r.Of(502)[0]->deNumber, 3);
    EXPECT_EQ(r.Of(504)[0]->deNumber, 5);
    EXPECT_EQ(r.Of(504)[0]->label, "EdgeTbl");
    EXPECT_EQ(r.Of(504)[0]->status, 10001);
}

TEST(IgesWriteSolid, WithSplinesFacesAre128AndEdges126)
{
    auto cube = Cube();
    const ReadBack r(WriteModel(cube->model, [](KxtransOPTIONS& o) {
        o.IgesSolidsOut = 1;
        o.SplinesOut = 1;
    }));
    EXPECT_EQ(r.Of(190).size(), 0u);
    EXPECT_EQ(r.Of(128).size(), 6u);
    EXPECT_EQ(r.Of(110).size(), 0u);
    EXPECT_EQ(r.Of(126).size(), 12u);
}

// Read back, the solid is one closed body of the same faces, edges and vertices, whatever way
// the faces lie on their surfaces.
TEST(IgesWriteSolid, ReadBackGivesTheSameClosedBody)
{
    for (const int reversedFace : {-1, 2}) {
        for (const bool splines : {false, true}) {
            auto cube = Cube(reversedFace);
            const ReadBack r(WriteModel(cube->model, [splines](KxtransOPTIONS& o) {
                o.IgesSolidsOut = 1;
                o.SplinesOut = splines ? 1 : 0;
            }));
            const auto bodies = r.conv.Of<KxdbBODY>(KxdbTypeBody);
            ASSERT_EQ(bodies.size(), 1u) << r.conv.log;
            KxdbBODY& b = *bodies[0];
            EXPECT_EQ(b.kind, KxdbSHELL::kClosed) << reversedFace << splines;
            EXPECT_EQ(b.FaceCount(), 6);
            const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(b);
            EXPECT_EQ(sets.edges.size(), 12u);
            EXPECT_EQ(sets.vertices.size(), 8u);
            const KxgeomBOX box = b.GetBox(true, nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(box.min[k], 0.0, 1e-9);
                EXPECT_NEAR(box.max[k], 2.0, 1e-9);
            }
        }
    }
}

// ---- the cube face by face

TEST(IgesWriteFaces, PlanarFaceGivesTrimmedSurfaceWithBothCurvesByOption)
{
    struct CASE {
        int trim;          // 0 both, 1 model space only, 2 parameter space only
        bool model, param; // curves present
        int preference;
    };
    for (const CASE& c : {CASE{0, true, true, 3}, CASE{1, true, false, 2}, CASE{2, false, true, 1}}) {
        auto cube = Cube();
        const ReadBack r(WriteModel(cube->model, [&c](KxtransOPTIONS& o) { o.IgesTrimCurvesOut = c.trim; }));
        const auto trimmed = r.Of(144);
        ASSERT_EQ(trimmed.size(), 6u) << r.conv.log;
        for (KxigesAent* e : trimmed) {
            auto* ts = static_cast<KxigesTRIMMEDparametricSURFACE*>(e);
            EXPECT_EQ(ts->n1, 1);
            EXPECT_TRUE(ts->inner.empty());
            auto* cos = static_cast<KxigesCURVEonPARAMETRICsurface*>(ts->outer);
            ASSERT_NE(cos, nullptr);
            EXPECT_EQ(cos->preference, c.preference) << c.trim;
            ASSERT_EQ(cos->modelCurve != nullptr, c.model) << c.trim;
            ASSERT_EQ(cos->paramCurve != nullptr, c.param) << c.trim;
            if (c.model) {
                ASSERT_EQ(cos->modelCurve->type, 102);
                const auto& m = static_cast<KxigesCOMPOSITEcurve*>(cos->modelCurve)->members;
                ASSERT_EQ(m.size(), 4u);
                for (const auto& p : m)
                    EXPECT_EQ(p->type, 110);
            }
            if (c.param) {
                ASSERT_EQ(cos->paramCurve->type, 102);
                EXPECT_EQ(cos->paramCurve->UseFlag(), 5);
                const auto& m = static_cast<KxigesCOMPOSITEcurve*>(cos->paramCurve)->members;
                ASSERT_EQ(m.size(), 4u);
                for (const auto& p : m) {
                    EXPECT_EQ(p->type, 126);
                    EXPECT_EQ(p->UseFlag(), 5);
                }
            }
        }
        // Six faces come back whichever curves were written.
        EXPECT_EQ(r.conv.model.CountFaces(false), 6) << r.conv.log;
    }
}

// The two descriptions of a boundary go out together only when their pieces pair up: a pcurve
// that breaks into C0 pieces where its edge's line does not leaves that boundary to its
// model-space curves, model space preferred; the other faces keep both.
TEST(IgesWriteFaces, ABoundaryWhosePcurveBreaksElsewhereKeepsItsModelCurvesAlone)
{
    auto cube = Cube();
    KxdbEDGEuse* eu = KxLoopUses(*KxFaceLoops(*cube->faces.front()).front()).front();
    const KxrPTR<KxgeomBSPLcrv> p = eu->JoinedPcurve();
    ASSERT_TRUE(p);
    const double mid = 0.5 * (p->RangeStart() + p->RangeEnd());
    const KxrPTR<KxgeomBSPLcrv> broken = p->InsertKnots(1, &mid);
    ASSERT_TRUE(broken && broken->Degree() == 1);
    eu->FreePcurves();
    eu->AddPcurve(broken.get());
    const ReadBack r(WriteModel(cube->model, [](KxtransOPTIONS&) {}));
    std::map<int, int> byPreference;
    for (KxigesAent* e : r.Of(142)) {
        const auto* cos = static_cast<KxigesCURVEonPARAMETRICsurface*>(e);
        ++byPreference[cos->preference];
        EXPECT_TRUE(cos->modelCurve);
        EXPECT_EQ(cos->paramCurve != nullptr, cos->preference == 3);
    }
    EXPECT_EQ(byPreference, (std::map<int, int>{{2, 1}, {3, 5}}));
    EXPECT_EQ(r.conv.model.CountFaces(false), 6) << r.conv.log;
}

// A 144 has no orientation of its own: a reversed face is written on its surface with u and v
// exchanged, so that every trimmed surface of the cube faces outwards, and the parameter-space
// curves follow the exchange (the faces come back).
TEST(IgesWriteFaces, ReversedFaceIsWrittenOnItsSurfaceTurned)
{
    for (const int reversedFace : {-1, 0, 2, 5}) {
        auto cube = Cube(reversedFace);
        const ReadBack r(WriteModel(cube->model));
        const auto trimmed = r.Of(144);
        ASSERT_EQ(trimmed.size(), 6u) << r.conv.log;
        for (KxigesAent* e : trimmed) {
            auto* ts = static_cast<KxigesTRIMMEDparametricSURFACE*>(e);
            KxrPTR<KxgeomBSPLsrf> srf = static_cast<KxigesAsrf*>(ts->surface)->GetBsplSrf();
            ASSERT_TRUE(srf);
            const double u = 0.5 * (srf->RangeStart(0) + srf->RangeEnd(0));
            const double v = 0.5 * (srf->RangeStart(1) + srf->RangeEnd(1));
            double p[3], n[3];
            int kind = 0;
            srf->RobustNormal(u, v, p, n, kind);
            const double out = n[0] * (p[0] - 1) + n[1] * (p[1] - 1) + n[2] * (p[2] - 1);
            EXPECT_GT(out, 0.5) << reversedFace;
            // The outer boundary runs counter-clockwise about the surface's normal.
            auto* cos = static_cast<KxigesCURVEonPARAMETRICsurface*>(ts->outer);
            ASSERT_NE(cos, nullptr);
            ASSERT_EQ(cos->modelCurve->type, 102);
            double turn = 0;
            for (const auto& m : static_cast<KxigesCOMPOSITEcurve*>(cos->modelCurve)->members) {
                ASSERT_EQ(m->type, 110);
                const auto& line = static_cast<const KxigesLINE&>(*m);
                const double* a = line.start;
                const double* b = line.end;
                turn += n[0] * (a[1] * b[2] - a[2] * b[1]) + n[1] * (a[2] * b[0] - a[0] * b[2]) +
                        n[2] * (a[0] * b[1] - a[1] * b[0]);
            }
            EXPECT_GT(turn, 0.0) << reversedFace;
        }
        EXPECT_EQ(r.conv.model.CountFaces(false), 6) << r.conv.log;
    }
}

// ---- levels

// A body on the layer "12" is written on level 12 with a level-function property named after the
// layer; on two layers it takes a level set, and each layer's property stands on a
// definition-levels property listing its level and the set.
// With "-write_color_index" a colour that is not a standard one becomes the nearest standard
// colour number by the palette's colour distance, black and white counting four times; without
// it, a colour definition.
// ---- meshes

// Each facet with an area becomes a bounded plane in the plane of its corners, which our reader
// makes a face of; a facet without area is left out by name rather than written as a plane its
// boundary cannot bound.
TEST(IgesWriteMeshes, AwkwardMeshFacetsAreWrittenAsPlanesThatReadBack)
{
    for (const kxtest::AwkwardMESH& m : kxtest::AwkwardMeshes()) {
        SCOPED_TRACE(m.name);
        KxdbMODEL model;
        kxtest::AddAwkwardMesh(model, m);
        std::string messages;
        const ReadBack r(WriteModel(model, {}, nullptr, &messages));
        const bool leftOut = m.withArea < static_cast<int>(m.triangles.size());
        EXPECT_EQ(messages.find("facets without area were left out") != std::string::npos, leftOut)
            << messages;
        const std::vector<KxigesAent*> planes = r.Of(108);
        EXPECT_EQ(static_cast<int>(planes.size()), m.withArea);
        for (KxigesAent* e : planes) {
            const auto& plane = static_cast<const KxigesPLANE&>(*e);
            EXPECT_NEAR(std::hypot(plane.coef[0], plane.coef[1], plane.coef[2]), 1.0, 1e-12);
        }
        EXPECT_EQ(r.conv.log.find("could not be made"), std::string::npos) << r.conv.log;
        int faces = 0;
        for (KxdbBODY* b : r.conv.Of<KxdbBODY>(KxdbTypeBody))
            faces += b->FaceCount();
        EXPECT_EQ(faces, m.withArea) << r.conv.log;
    }
}

// The facets a file write leaves out are an item of its check list, named by the mesh.
TEST(IgesWriteMeshes, FacetsLeftOutAreInTheWritesCheckList)
{
    const fs::path dir = fs::temp_directory_path() / ("qr_igesm_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const kxtest::AwkwardMESH& m : kxtest::AwkwardMeshes()) {
        SCOPED_TRACE(m.name);
        KxdbMODEL model;
        kxtest::AddAwkwardMesh(model, m);
        std::ostringstream log;
        KxGetMsgStream() = KxmsgSTREAM(&log);
        const KxioRESULT r = KxIgesWriteFile(KxGlobalIoContext(), model, nullptr,
                                             (dir / "mesh.igs").u16string(), false, KxFixedClock);
        KxResetMsgStream();
        const bool leftOut = m.withArea < static_cast<int>(m.triangles.size());
        EXPECT_EQ(r.status, leftOut ? KxioSTATUS::WholeWithWarnings : KxioSTATUS::Whole) << log.str();
        ASSERT_EQ(r.checks.size(), leftOut ? 1u : 0u) << log.str();
        if (leftOut)
            EXPECT_EQ(r.checks[0].what, u"facets without area were left out");
    }
    fs::remove_all(dir);
}

TEST(IgesWriteColors, ColorIndexIsTheNearestStandardColorWithBlackAndWhiteWeighted)
{
    struct ROW {
        float r, g, b;
        int number;
    };
    for (const ROW& row : {ROW{0.3f, 0.3f, 0.3f, 4}, ROW{0.1f, 0.1f, 0.1f, 1}, ROW{0.95f, 0.95f, 0.9f, 8},
                           ROW{0.9f, 0.1f, 0.1f, 2}, ROW{0.2f, 0.7f, 0.25f, 3}}) {
        for (const bool index : {true, false}) {
            KxdbMODEL model;
            auto* p = new KxdbTOPpt(0, 0, 0, &model);
            p->SetColor(KxGetColorTable().FindOrAdd(row.r, row.g, row.b, 1e-6, 1.0));
            KxigesMODEL ctx{KxGlobalIoContext()};
            WriteModel(
                model, [index](KxtransOPTIONS& o) { o.IgesColorIndexOut = index ? 1 : 0; }, &ctx);
            const KxigesAent* point = nullptr;
            for (int i = 1; i < ctx.TableSize(); ++i)
                if (ctx.At(i)->type == 116)
                    point = ctx.At(i);
            ASSERT_NE(point, nullptr);
            SCOPED_TRACE(testing::Message() << row.r << " " << row.g << " " << row.b << " index " << index);
            if (index) {
                EXPECT_EQ(point->color, row.number);
                EXPECT_EQ(point->colorDef.get(), nullptr);
            } else {
                EXPECT_NE(point->colorDef.get(), nullptr);
            }
        }
    }
}

// A body's own colour that colours none of its faces (each has its own) goes on a group of the
// body's trimmed surfaces (402 form 7) whose directory entry carries it; our reader makes one body
// of such a group's faces with the group's colour. Any other body writes no group, so its file
// is as before.
TEST(IgesWriteColors, ABodysColourHiddenByItsFacesGoesOnAGroupOfItsFaces)
{
    KxcolorTABLE& table = KxGetColorTable();
    Kxcolor* red = table.Palette(2);
    Kxcolor* blue = table.Palette(4);
    Kxcolor* own = table.FindOrAdd(0.2, 0.6, 0.3, 1e-6, 1.0);
    const struct {
        const char* what;
        Kxcolor* body;
        std::vector<Kxcolor*> faces; // the colours of the first faces
        int groupColour; // the group's standard colour, -1 for a colour definition, 0 for no group
        size_t bodies;   // read back
        std::set<Kxcolor*> faceColours, bodyColours;
    } cases[] = {
        {"no colour", nullptr, {}, 0, 6, {}, {table.Palette(0)}},
        {"a body colour alone colours every face", red, {}, 0, 6, {}, {red}},
        {"face colours alone", nullptr, {blue, blue}, 0, 6, {}, {blue, table.Palette(0)}},
        {"face colours that are the body's", red, {red}, 0, 6, {}, {red}},
        {"a body colour two faces hide", red, {blue, blue}, 2, 1, {red, blue}, {red}},
        {"every face hides it", red, {blue, blue, blue, blue, blue, blue}, 2, 1, {blue}, {red}},
        {"a colour of its own by a definition", own, {blue}, -1, 1, {own, blue}, {own}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cube = Cube();
        cube->body->kind = KxdbSHELL::kOpen;
        if (c.body)
            cube->body->SetColor(c.body);
        for (size_t i = 0; i < c.faces.size(); ++i)
            cube->faces[i]->SetColor(c.faces[i]);
        const ReadBack r(WriteModel(cube->model));
        const std::vector<KxigesAent*> groups = r.Of(402);
        if (c.groupColour == 0) {
            EXPECT_TRUE(groups.empty());
        } else {
            ASSERT_EQ(groups.size(), 1u);
            const auto& g = static_cast<const KxigesASSOCIATIVITYinstance&>(*groups[0]);
            EXPECT_EQ(g.form, 7);
            EXPECT_EQ(g.members.size(), 6u);
            for (const KxigesAent* m : g.members)
                EXPECT_EQ(m->type, 144);
            if (c.groupColour > 0)
                EXPECT_EQ(g.color, c.groupColour);
            else
                EXPECT_NE(g.colorDef.get(), nullptr);
        }
        const auto bodies = r.conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), c.bodies) << r.conv.log;
        std::set<Kxcolor*> faceColours, bodyColours;
        int faces = 0;
        for (KxdbBODY* b : bodies) {
            bodyColours.insert(b->GetColor());
            KxtopoWALK walk(*b);
            while (KxdbFACE* f = walk.NextFace()) {
                ++faces;
                if (f->OwnColor())
                    faceColours.insert(f->OwnColor());
            }
        }
        EXPECT_EQ(faces, 6);
        EXPECT_EQ(faceColours, c.faceColours);
        EXPECT_EQ(bodyColours, c.bodyColours);
        EXPECT_EQ(r.conv.model.GetGroups().size(), 0u);
    }
}

TEST(IgesWriteLevels, LayersBecomeLevelsWithTheirProperties)
{
    for (const bool two : {false, true}) {
        auto cube = Cube();
        Kxlayer* a = cube->model.GetLayer(u"12");
        cube->body->AddLayer(a);
        if (two)
            cube->body->AddLayer(cube->model.GetLayer(u"Holes"));
        const ReadBack r(WriteModel(cube->model));
        const auto trimmed = r.Of(144);
        ASSERT_EQ(trimmed.size(), 6u) << r.conv.log;
        const int level = trimmed.front()->level;
        EXPECT_EQ(level, two ? 14 : 12);
        for (KxigesAent* e : trimmed)
            EXPECT_EQ(e->level, level);
        std::map<std::string, KxigesPROPERTY*> functions;
        for (KxigesAent* e : r.Of(406))
            if (e->form == 3)
                functions[static_cast<KxigesPROPERTY*>(e)->text] = static_cast<KxigesPROPERTY*>(e);
        ASSERT_EQ(functions.count("12"), 1u);
        if (!two) {
            EXPECT_EQ(functions.size(), 1u);
            EXPECT_EQ(functions["12"]->level, 12);
            continue;
        }
        ASSERT_EQ(functions.count("Holes"), 1u);
        for (const auto& [name, p] : functions) {
            ASSERT_NE(p->levelProperty, nullptr) << name;
            const std::vector<int> expected = {name == "12" ? 12 : 13, 14};
            EXPECT_EQ(p->levelProperty->levels, expected) << name;
        }
    }
}

// ---- failed saves

TEST(IgesWriteFile, FailedSaveLeavesTheTargetAsItWas)
{
    const fs::path dir = fs::temp_directory_path() / ("qr_igesw_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "cube.igs";
    std::ofstream(target) << "old";
    auto cube = Cube();
    std::ostringstream log;
    KxGetMsgStream() = KxmsgSTREAM(&log);
    // A target in a folder that cannot exist: nothing is written.
    EXPECT_FALSE(KxIgesWriteFile(KxGlobalIoContext(), cube->model, nullptr, (target / "x.igs").u16string(),
                                 false, KxFixedClock)
                     .OkP());
    EXPECT_TRUE(
        KxIgesWriteFile(KxGlobalIoContext(), cube->model, nullptr, target.u16string(), false, KxFixedClock)
            .OkP());
    KxResetMsgStream();
    std::ifstream in(target, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.size() % 82, 0u);
    EXPECT_NE(text, "old");
    fs::remove_all(dir);
}

} // namespace

// ---- stored views

// A stored view of a point and a user view (the whole model) become two 410s named by their view
// numbers; the point seen in both carries no view, the cube's faces seen only in the user view
// name it. Read back, each view holds what it showed.
TEST(IgesWriteViews, StoredAndUserViewsAre410sWithTheirMembers)
{
    auto cube = Cube();
    KxdbMODEL& model = cube->model;
    auto* point = new KxdbTOPpt(1.0, 1.0, 5.0, &model, u"pt");
    Kxview* stored = model.NewView(u"3", nullptr, 1);
    ASSERT_NE(stored, nullptr);
    stored->AddEnt(point);
    stored->SetScaleValue(2.0);
    ASSERT_NE(model.NewUserView(u"7", nullptr, 10.0, 5.0), nullptr);
    KxigesMODEL written{KxGlobalIoContext()};
    const std::string text = WriteModel(model, {}, &written);
    const ReadBack r(text);
    const auto views = r.Of(410);
    ASSERT_EQ(views.size(), 2u) << r.conv.log;
    std::set<int> numbers;
    for (KxigesAent* v : views)
        numbers.insert(static_cast<KxigesVIEW*>(v)->viewNumber);
    EXPECT_EQ(numbers, (std::set<int>{3, 7}));
    const auto points = r.Of(116);
    ASSERT_FALSE(points.empty());
    int seenEverywhere = 0;
    for (KxigesAent* p : points)
        seenEverywhere += p->view == nullptr;
    EXPECT_GE(seenEverywhere, 1);
    const auto faces = r.Of(144);
    ASSERT_EQ(faces.size(), 6u);
    for (KxigesAent* f : faces) {
        ASSERT_NE(f->view, nullptr);
        EXPECT_EQ(f->view->type, 410);
        EXPECT_EQ(static_cast<KxigesVIEW*>(f->view)->viewNumber, 7);
    }
    auto& backModel = const_cast<KxdbMODEL&>(r.conv.model);
    Kxview* three = backModel.FindView(u"3");
    Kxview* seven = backModel.FindView(u"7");
    ASSERT_NE(three, nullptr);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(three->ScaleValue(), 2.0);
    const auto holds = [](const Kxview& v, int32_t type) {
        int n = 0;
        for (int32_t i = 0; i < v.Members().Count(); ++i)
            n += v.Members()[i] && v.Members()[i]->TypeCode() == type;
        return n;
    };
    EXPECT_EQ(holds(*three, KxdbTypePoint), 1);
    EXPECT_EQ(holds(*three, KxdbTypeBody), 0);
    EXPECT_EQ(holds(*seven, KxdbTypeBody), 6); // the cube's six trimmed surfaces
    EXPECT_EQ(holds(*seven, KxdbTypePoint), 1);
}

// ---- line fonts

// Free curves and composites are written with their line font pattern; a pattern IGES does not
// know goes out solid.
TEST(IgesWriteCurves, FreeCurvesAndCompositesKeepTheirLineFont)
{
    for (const int font : {0, 1, 2, 5, 9}) {
        KxdbMODEL model;
        const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {4, 3, 0};
        auto* line = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &model);
        line->SetLineFont(font);
        auto* comp = new KxdbCOMPOSITE(&model);
        comp->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(b, c, 1, 3).get(), nullptr));
        comp->SetLineFont(font);
        const ReadBack r(WriteModel(model));
        const int expected = font <= 5 ? font : 1;
        const auto composites = r.Of(102);
        ASSERT_EQ(composites.size(), 1u) << r.conv.log;
        EXPECT_EQ(composites[0]->lineFont, expected) << font;
        const auto lines = r.Of(110);
        ASSERT_EQ(lines.size(), 2u) << r.conv.log;
        int free = 0;
        for (KxigesAent* e : lines)
            if (e->SubordinateSwitch() == 0) {
                EXPECT_EQ(e->lineFont, expected) << font;
                ++free;
            }
        EXPECT_EQ(free, 1) << font;
    }
}

// ---- offset surfaces

// An offset surface goes out as the explicit B-spline of its offset (a 128 on the offset net),
// not as its base's net: read back, it lies at the offset distance.
TEST(IgesWriteSurfaces, AnOffsetSurfaceIsWrittenByItsExplicitForm)
{
    for (const double d : {5.0, -2.5}) {
        KxdbMODEL model;
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        KxrPTR<KxgeomBSPLsrf> base = KxgeomBSPLsrf::MakeRectangle(O, 4, X, 3, Y);
        KxrPTR<KxgeomBSPLsrf> offset(new KxbsplOFFSET(*base, d));
        new KxdbTOPbsplSRF(offset.get(), &model);
        const ReadBack r(WriteModel(model));
        const auto surfaces = r.conv.Of<KxdbTOPbsplSRF>(KxdbTypeSurface);
        ASSERT_EQ(surfaces.size(), 1u) << r.conv.log;
        const KxgeomBSPLsrf& back = *surfaces[0]->Srf();
        EXPECT_NE(back.GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
        for (const double u : {0.0, 0.5, 1.0})
            for (const double v : {0.0, 0.5, 1.0}) {
                double p[3];
                back.EvalDerivs(back.RangeStart(0) + u * (back.RangeEnd(0) - back.RangeStart(0)),
                                back.RangeStart(1) + v * (back.RangeEnd(1) - back.RangeStart(1)), 0, p,
                                nullptr, false);
                EXPECT_NEAR(p[2], d, 1e-9) << d;
            }
    }
}
