// Node models into model entities: a solid cube of planes and lines through the import layer, its
// shared edges and vertices, the source marks, the model's unit, and what a node that cannot be
// converted loses; the batch run of a written cube and of the corpus bar.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgHELD.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/tests/KxxtIMPORTfixture.h"
#include "translators/xt/tests/KxxtFIXTURE.h"
#include "platform/tests/KxcorpusDIR.h"

#include <algorithm>
#include <array>
#include <map>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using CONVERTED = KxxtCONVERTED;

CONVERTED Convert(KxdbMODEL& model, const std::string& text)
{
    return KxXtConvertText(model, text, u"cube.x_t");
}

// The largest coordinate of the body's vertices.
double LargestCoordinate(const KxdbBODY& body)
{
    double m = -DBL_MAX;
    for (const KxdbVERTEX* v : kxtest::EdgesAndVertices(body).vertices)
        for (int i = 0; i < 3; ++i)
            m = std::max(m, v->Point()[i]);
    return m;
}

TEST(KxxtCONVERT, CubeOfPlanesBecomesOneClosedBodyWithSharedEdges)
{
    KxdbMODEL model;
    const CONVERTED c = Convert(model, KxXtCubeText(0.01));
    ASSERT_EQ(c.ents.size(), 1u) << c.messages;
    auto* body = dynamic_cast<KxdbBODY*>(c.ents[0].get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind, KxdbBODY::kClosed);
    int32_t number = 0, nodeId = 0;
    EXPECT_EQ(body->GetSourceTag(number, nodeId), KxSourceXt);
    EXPECT_EQ(number, 1);
    const std::vector<KxdbSHELL*> shells = KxBodyShells(*body);
    ASSERT_EQ(shells.size(), 1u);
    const std::vector<KxdbFACE*> faces = KxShellFaces(*shells[0]);
    ASSERT_EQ(faces.size(), 6u);
    for (size_t f = 0; f < faces.size(); ++f) {
        EXPECT_EQ(faces[f]->GetSourceTag(number, nodeId), KxSourceXt);
        EXPECT_EQ(number, static_cast<int32_t>(5 + f)) << "face " << f;
        EXPECT_EQ(nodeId, static_cast<int32_t>(10 + f)) << "face " << f;
        for (const KxdbLOOP* l : KxFaceLoops(*faces[f]))
            for (const KxdbEDGEuse* eu : KxLoopUses(*l)) {
                ASSERT_NE(eu->GetPartner(), nullptr) << "face " << f;
                EXPECT_EQ(eu->GetPartner()->GetEdge(), eu->GetEdge());
                EXPECT_NE(eu->GetPartner()->Sense(), eu->Sense());
            }
    }
    const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(*body);
    EXPECT_EQ(sets.edges.size(), 12u);
    EXPECT_EQ(sets.vertices.size(), 8u);
    EXPECT_EQ(c.counts.facesDropped, 0);
    EXPECT_NE(c.messages.find("における 0トップ・アセンブリの総数"), std::string::npos) << c.messages;
    EXPECT_NE(c.messages.find("における 1部品/要素の総数"), std::string::npos) << c.messages;
}

// The file is in metres: a model without a unit takes millimetres; the bodies are scaled into the
// model's unit.
TEST(KxxtCONVERT, BodiesComeInTheModelsUnit)
{
    struct CASE {
        const char* name;
        bool setUnit;
        KxlenUNIT unit;
        double largest;
    };
    const CASE cases[] = {
        {"no unit: millimetres", false, KxlenUNIT(), 10.0},
        {"metres", true, KxlenUNIT(KxlenUNIT::kMeters), 0.01},
        {"millimetres", true, KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters), 10.0},
        {"inches", true, KxlenUNIT(KxlenUNIT::kInches), 0.01 / 0.0254},
    };
    for (const CASE& k : cases) {
        KxdbMODEL model;
        if (k.setUnit)
            model.SetUnit(k.unit);
        const CONVERTED c = Convert(model, KxXtCubeText(0.01));
        ASSERT_EQ(c.ents.size(), 1u) << k.name;
        EXPECT_NEAR(LargestCoordinate(static_cast<KxdbBODY&>(*c.ents[0])), k.largest, 1e-9 * k.largest)
            << k.name;
    }
}

// An edge whose curve is missing loses the two faces that use it and nothing else; both are named
// and counted, the edge once.
TEST(KxxtCONVERT, AnEdgeThatCannotBeMadeLosesOnlyItsFaces)
{
    KxdbMODEL model;
    const CONVERTED c = Convert(model, KxXtCubeText(0.01, 0));
    ASSERT_EQ(c.ents.size(), 1u) << c.messages;
    const std::vector<KxdbSHELL*> shells = KxBodyShells(static_cast<KxdbBODY&>(*c.ents[0]));
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(KxShellFaces(*shells[0]).size(), 4u);
    EXPECT_EQ(c.counts.facesDropped, 2);
    EXPECT_EQ(c.counts.edgesDropped, 1);
    EXPECT_NE(c.messages.find("the edge has no curve (XT node 47)"), std::string::npos) << c.messages;
    EXPECT_NE(c.messages.find("2 faces, 1 edges"), std::string::npos) << c.messages;
}

// A node model without a root converts to nothing and writes nothing.
TEST(KxxtCONVERT, NoRootGivesNothing)
{
    KxdbMODEL model;
    KxxtMODEL xt;
    KxxtCONVERTcounts counts;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    std::vector<KxrPTR<KxdbTOPent>> made;
    KxXtImport(KxGlobalIoContext(), model, xt, made, counts);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(held.Text(), "");
}

// The text fuzz target's cube seed is the fixture; with QUORLIN_WRITE_XT_SEEDS set the test writes
// it afresh.
TEST(KxxtCONVERT, CubeSeedIsTheFixture)
{
    const fs::path file = fs::path(QUORLIN_SOURCE_DIR) / "translators/xt/fuzz/seeds/xt_text_reader/cube.x_t";
    const std::string text = KxXtCubeText(0.01);
    if (std::getenv("QUORLIN_WRITE_XT_SEEDS") != nullptr) {
        std::ofstream(file, std::ios::binary) << text;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seed, text) << file;
}

// What a written text STL holds: its facets, the sides not used exactly twice (corners welded
// exactly as written) and the largest coordinate.
struct STLfigures {
    int facets = 0;
    int unpaired = 0;
    double largest = -DBL_MAX;
};

STLfigures StlFigures(const fs::path& p)
{
    STLfigures out;
    std::ifstream in(p);
    std::string word;
    std::vector<std::array<std::string, 3>> corners;
    std::map<std::pair<std::string, std::string>, int> sides;
    while (in >> word) {
        if (word != "vertex")
            continue;
        std::array<std::string, 3> c;
        in >> c[0] >> c[1] >> c[2];
        for (const std::string& x : c)
            out.largest = std::max(out.largest, std::stod(x));
        corners.push_back(c);
        if (corners.size() < 3)
            continue;
        ++out.facets;
        for (size_t k = 0; k < 3; ++k) {
            std::string a = corners[k][0] + " " + corners[k][1] + " " + corners[k][2];
            std::string b =
                corners[(k + 1) % 3][0] + " " + corners[(k + 1) % 3][1] + " " + corners[(k + 1) % 3][2];
            ++sides[std::minmax(a, b)];
        }
        corners.clear();
    }
    for (const auto& [side, n] : sides)
        out.unpaired += n != 2 ? 1 : 0;
    return out;
}

struct RUN {
    KxrunRESULT result;
    fs::path stl;
};

RUN RunToStl(const fs::path& dir, const fs::path& input)
{
    KxrunOPTIONS o;
    o.workDir = dir;
    RUN r;
    r.stl = dir / "out.stl";
    r.result = KxRunProgram({"-console", "-i", input.string(), "-o", r.stl.string()}, o);
    return r;
}

TEST(KxxtCONVERT, BatchRunWritesTheCubeWithTotalsAndSummary)
{
    KX_REQUIRE_PROGRAM();
    const fs::path dir = fs::temp_directory_path() / ("qr_xtcube_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream(dir / "cube.x_t", std::ios::binary) << KxXtCubeText(0.02);
    }
    const RUN r = RunToStl(dir, dir / "cube.x_t");
    const std::string out = r.result.out + r.result.err;
    EXPECT_EQ(r.result.status, 0) << out;
    EXPECT_NE(out.find("における 0トップ・アセンブリの総数"), std::string::npos) << out;
    EXPECT_NE(out.find("における 1部品/要素の総数"), std::string::npos) << out;
    EXPECT_NE(out.find("Entity Processing Summary:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Not converted"), std::string::npos) << out;
    const STLfigures stl = StlFigures(r.stl);
    EXPECT_EQ(stl.facets, 12) << out;
    EXPECT_EQ(stl.unpaired, 0);
    EXPECT_NEAR(stl.largest, 20.0, 1e-4); // 0.02 m in millimetres
    fs::remove_all(dir);
}

TEST(KxxtCONVERT, BatchRunConvertsTheCorpusBar)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("xt/ansys_LONGBAR.x_t");
    const fs::path dir = fs::temp_directory_path() / ("qr_xtbar_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const RUN r = RunToStl(dir, KxCorpusPath("xt/ansys_LONGBAR.x_t"));
    const std::string out = r.result.out + r.result.err;
    EXPECT_EQ(r.result.status, 0) << out;
    EXPECT_NE(out.find("トップ・アセンブリの総数"), std::string::npos) << out;
    EXPECT_NE(out.find("部品/要素の総数"), std::string::npos) << out;
    EXPECT_NE(out.find("Entity Processing Summary:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Not converted"), std::string::npos) << out;
    // Four bars of six faces, each closed; the longest reaches 20 m.
    const STLfigures stl = StlFigures(r.stl);
    EXPECT_EQ(stl.facets, 48) << out;
    EXPECT_NEAR(stl.largest, 20000.0, 1e-2);
    fs::remove_all(dir);
}

} // namespace
