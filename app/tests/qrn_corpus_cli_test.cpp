// Files of the shared corpus (IGES, STEP with an assembly, STL) written as native archives by the
// program and read back: from the second archive on the bytes stay the same, and the STL written
// from the archive is the STL written from the source.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string FileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything after the first line (which names the file and the day).
std::string AfterFirstLine(const std::string& text)
{
    const size_t n = text.find('\n');
    return n == std::string::npos ? std::string() : text.substr(n + 1);
}

class QrnCorpusCli : public ::testing::TestWithParam<const char*>
{
  protected:
    void SetUp() override
    {
        KX_REQUIRE_PROGRAM();
        KX_REQUIRE_CORPUS(GetParam());
        std::string tmpl = (fs::temp_directory_path() / "qr_qrncli_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "config");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
    KxrunRESULT Run(const std::string& in, const std::string& out)
    {
        KxrunOPTIONS o;
        o.workDir = dir;
        return KxRunProgram({"-console", "-i", in, "-o", out}, o);
    }
    fs::path dir;
};

TEST_P(QrnCorpusCli, ArchivesAreStableAndKeepTheModel)
{
    const std::string source = KxCorpusPath(GetParam()).string();
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{source, "a.qrn"},
                                                                                  {"a.qrn", "b.qrn"},
                                                                                  {"b.qrn", "c.qrn"},
                                                                                  {"c.qrn", "back.stl"},
                                                                                  {source, "direct.stl"}}) {
        const KxrunRESULT r = Run(in, out);
        ASSERT_EQ(r.status, 0) << in << " -> " << out << "\n" << r.out;
    }
    const std::string b = FileText(dir / "b.qrn");
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(b == FileText(dir / "c.qrn"));
    EXPECT_TRUE(AfterFirstLine(FileText(dir / "back.stl")) == AfterFirstLine(FileText(dir / "direct.stl")));
}

INSTANTIATE_TEST_SUITE_P(Corpus, QrnCorpusCli,
                         ::testing::Values("iges/occt_hammer.iges", "step/adapy_as1-oc-214.stp",
                                           "step/kicad_TO-220-3_Vertical.step", "stl/occt_shape.stl"));

} // namespace
