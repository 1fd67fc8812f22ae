// Files of the shared corpus written as native archives by the program and read back. A few
// (IGES, STEP with an assembly, STL): the STL written from the archive is the STL written from
// the source. Every file of every format the program reads: the archive reads back, and the
// archive written from it is the same bytes as the first.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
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

// The program run on a corpus file in a folder of the test's own.
template <class Param> class QrnCorpusRun : public ::testing::TestWithParam<Param>
{
  protected:
    void SetUp() override
    {
        KX_REQUIRE_PROGRAM();
        KX_REQUIRE_CORPUS(this->GetParam());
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

class QrnCorpusCli : public QrnCorpusRun<const char*>
{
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

// Every file of the corpus, as "folder/name" (none without the corpus).
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path root = KxCorpusPath("");
    if (!fs::is_directory(root, ec))
        return files;
    for (const auto& dir : fs::directory_iterator(root, ec)) {
        if (!dir.is_directory())
            continue;
        for (const auto& f : fs::directory_iterator(dir.path(), ec))
            if (f.is_regular_file())
                files.push_back(dir.path().filename().string() + "/" + f.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class QrnCorpusEvery : public QrnCorpusRun<std::string>
{
};

// Files that do not come through whole today, with what they give: the exit status of the first
// run (its archive is written all the same) and whether the second archive is the same bytes. A
// file that comes through whole loses its row.
struct PARTIALrow {
    const char* file;
    int status;
    bool sameBytes;
    const char* why;
};

const std::vector<PARTIALrow> kPartial = {};

const PARTIALrow* PartialRow(const std::string& file)
{
    for (const PARTIALrow& row : kPartial)
        if (file == row.file)
            return &row;
    return nullptr;
}

TEST_P(QrnCorpusEvery, TheFirstArchiveReadsBackAndTheSecondIsTheSameBytes)
{
    const std::string source = KxCorpusPath(GetParam()).string();
    const KxrunRESULT first = Run(source, "a.qrn");
    const PARTIALrow* partial = PartialRow(GetParam());
    if (partial) {
        SCOPED_TRACE(std::string("partial today: ") + partial->why);
        EXPECT_EQ(first.status, partial->status) << first.out << first.err;
        ASSERT_TRUE(fs::exists(dir / "a.qrn")) << first.out << first.err;
    } else if (first.status != 0 || !fs::exists(dir / "a.qrn")) {
        // Read without an output, a file that reads is refused only for want of the output name:
        // then it was the archive that could not be written.
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT readOnly = KxRunProgram({"-console", "-i", source}, o);
        ASSERT_EQ(readOnly.out.find("No output file name in command line"), std::string::npos)
            << GetParam() << " reads, but its archive is not written:\n"
            << first.out << first.err;
        // A format the program does not read yet, or a file its reader refuses (the readers' own
        // corpus tests hold what each file must give): nothing to archive.
        const size_t at = first.out.find("[");
        const std::string line =
            at == std::string::npos ? std::string() : first.out.substr(at, first.out.find('\n', at) - at);
        std::fprintf(stderr, "[ CORPUS   ] %s is not read (status %d): %s\n", GetParam().c_str(),
                     first.status, line.c_str());
        GTEST_SKIP() << GetParam() << " is not read: " << line;
    }
    const KxrunRESULT second = Run("a.qrn", "b.qrn");
    ASSERT_EQ(second.status, 0) << "a.qrn -> b.qrn\n" << second.out << second.err;
    const std::string a = FileText(dir / "a.qrn");
    const std::string b = FileText(dir / "b.qrn");
    ASSERT_FALSE(a.empty());
    if (partial && !partial->sameBytes) {
        EXPECT_FALSE(a == b) << GetParam()
                             << ": the generations are the same bytes now, its row says they differ ("
                             << partial->why << ")";
        return;
    }
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_TRUE(a == b) << "the generations differ from byte " << (diff.first - a.begin()) << " (sizes "
                        << a.size() << " and " << b.size() << ")\n"
                        << first.out << second.out;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QrnCorpusEvery);
INSTANTIATE_TEST_SUITE_P(Corpus, QrnCorpusEvery, ::testing::ValuesIn(CorpusFiles()), TestName);

} // namespace
