// The batch translator writes the free curves of what it read to a DXF file when the output name
// ends in ".dxf" (any letter case), and refuses, without a file, a model that has none.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class IgesToDxf : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qr_iges_dxf_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    KxrunRESULT Translate(const fs::path& input, const fs::path& output) const
    {
        KxrunOPTIONS o;
        o.workDir = dir;
        return KxRunProgram({"-console", "-i", input.string(), "-o", output.string()}, o);
    }

    // The lines of a written file (group code and value alternate).
    static std::vector<std::string> Lines(const fs::path& p)
    {
        std::ifstream in(p);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    static size_t CountEntities(const std::vector<std::string>& l, const std::string& name)
    {
        size_t n = 0;
        for (size_t i = 0; i + 1 < l.size(); ++i)
            n += l[i] == "  0" && l[i + 1] == name;
        return n;
    }

    fs::path dir;
};

TEST_F(IgesToDxf, FreeCurvesBecomeLinesAndSplinesWhateverTheExtensionCase)
{
    KX_REQUIRE_PROGRAM();
    igestest::Builder b;
    b.entities.emplace_back(110, "0.,0.,0.,10.,0.,0.");
    // A planar quadratic arch from (0, 0, 0) to (10, 0, 0) through (5, 5, 0).
    b.entities.emplace_back(126, "2,2,1,0,1,0,0.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,5.,5.,0.,10.,0.,0.,0.,1.,"
                                 "0.,0.,1.");
    const fs::path input = dir / "wire.igs";
    {
        std::ofstream f(input, std::ios::binary);
        f << b.Text();
    }
    for (const char* ext : {"dxf", "DXF", "Dxf"}) {
        SCOPED_TRACE(ext);
        const fs::path output = dir / (std::string("wire.") + ext);
        const KxrunRESULT r = Translate(input, output);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("2個の曲線がファイル" + output.string() + "に書き込まれました"),
                  std::string::npos)
            << r.out;
        ASSERT_TRUE(fs::exists(output)) << r.out;
        const std::vector<std::string> l = Lines(output);
        EXPECT_EQ(CountEntities(l, "LINE"), 1u);
        EXPECT_EQ(CountEntities(l, "SPLINE"), 1u);
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l[l.size() - 1], "EOF");
    }
}

// A model of solids only gives a drawing without entities: nothing is written and the run fails,
// saying why.
TEST_F(IgesToDxf, ModelWithoutCurvesWritesNothing)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("iges/ansys_bracket.iges");
    const fs::path output = dir / "bracket.dxf";
    const KxrunRESULT r = Translate(KxCorpusPath("iges/ansys_bracket.iges"), output);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("no free curves"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fs::exists(output));
}

} // namespace
