// Every STL file of the shared corpus copied by the program, as text and as binary: the copies
// hold the same facets with the coordinates to the precision each form writes. Damaged copies of
// the same files fail the run with the reader's message and leave no output behind.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "model/KxdbPOLYGON.h"

namespace
{

namespace fs = std::filesystem;

const fs::path kCorpus = KxCorpusPath("stl");
const char* const kFormatError = "ファイル・フォーマット・エラー";

struct CliResult {
    int status = -1;
    std::string out; // standard output and standard error
};

class StlCorpusCli : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KX_REQUIRE_PROGRAM();
        KX_REQUIRE_CORPUS("stl");
        std::string tmpl = (fs::temp_directory_path() / "qr_stlcli_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }

    // A console run in the test's folder; fds are handed to the program as in KxrunOPTIONS.
    CliResult Quorlin(std::vector<std::string> args, std::vector<std::pair<int, int>> fds = {}) const
    {
        args.insert(args.begin(), "-console");
        KxrunOPTIONS o;
        o.workDir = dir;
        o.fds = std::move(fds);
        const KxrunRESULT r = KxRunProgram(args, o);
        return {r.status, r.out + r.err};
    }

    fs::path dir;
};

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kCorpus))
        if (e.is_regular_file() && e.path().extension() == ".stl")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Text copies carry seven significant digits: half a unit of the seventh digit is at most 5e-7 of
// the value. Binary copies narrow to floats: at most half an ulp, 2^-24 of the value.
double Allowed(double x, bool binary)
{
    return std::fabs(x) * (binary ? 6.0e-8 : 5.0001e-7) + 1e-30;
}

TEST_F(StlCorpusCli, EveryWellFormedFileRoundTripsAsTextAndBinary)
{
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty()) << "the corpus has an stl folder without STL files";
    int copied = 0;
    for (const fs::path& src : files) {
        KxdbMODEL srcModel(KxDefaultTypeNames());
        bool srcEmpty = false;
        const KxdbPOLYGON* original =
            KxStlReadMesh(KxGlobalIoContext(), srcModel, KxUtf8ToU16(src.string()), srcEmpty);
        const bool wellFormed = original != nullptr || srcEmpty;
        for (bool binary : {false, true}) {
            SCOPED_TRACE(src.filename().string() + (binary ? " -binary_stl" : " text"));
            const fs::path out = dir / (binary ? "copy_b.stl" : "copy_t.stl");
            fs::remove(out);
            std::vector<std::string> args{"-i", src.string(), "-o", out.filename().string()};
            if (binary)
                args.push_back("-binary_stl");
            const CliResult r = Quorlin(args);
            if (!wellFormed) {
                // A file the reader refuses fails the run and writes nothing.
                EXPECT_NE(r.status, 0) << r.out;
                EXPECT_NE(r.out.find(kFormatError), std::string::npos) << r.out;
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            if (original == nullptr) {
                // An empty solid converts to nothing: the run fails and writes no file.
                EXPECT_NE(r.status, 0) << r.out;
                EXPECT_NE(r.out.find("Nothing could be converted"), std::string::npos) << r.out;
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.out;
            ASSERT_TRUE(fs::exists(out)) << r.out;

            KxdbMODEL copyModel(KxDefaultTypeNames());
            bool copyEmpty = false;
            const KxdbPOLYGON* copy =
                KxStlReadMesh(KxGlobalIoContext(), copyModel, KxUtf8ToU16(out.string()), copyEmpty);
            ASSERT_NE(copy, nullptr) << r.out;
            ASSERT_EQ(copy->Count(), original->Count());
            if (binary) {
                EXPECT_EQ(fs::file_size(out), 84u + 50u * uint64_t(original->Count()));
            }
            KxfacetREC a, b;
            for (int32_t i = 0; i < original->Count(); ++i) {
                ASSERT_TRUE(original->FacetAt(i, a));
                ASSERT_TRUE(copy->FacetAt(i, b));
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(b.corner[c][k], a.corner[c][k], Allowed(a.corner[c][k], binary))
                            << "facet " << i << " corner " << c;
            }
            ++copied;
        }
    }
    EXPECT_GT(copied, 0) << "no well-formed STL file in the corpus";
}

TEST_F(StlCorpusCli, CutCopiesKeepTheWholeFacetsBeforeTheCut)
{
    KX_REQUIRE_CORPUS("stl/assimp_Spider_binary.stl");
    KX_REQUIRE_CORPUS("stl/assimp_Spider_ascii.stl");
    const std::string binary = ReadBytes(kCorpus / "assimp_Spider_binary.stl");
    const std::string text = ReadBytes(kCorpus / "assimp_Spider_ascii.stl");
    ASSERT_GE(binary.size(), 84u + 50u * 10u);
    ASSERT_FALSE(text.empty());
    int32_t count = 0;
    std::memcpy(&count, binary.data() + 80, 4);
    ASSERT_GT(count, 10);

    // Cut inside a facet record.
    WriteBytes(dir / "truncated.stl", binary.substr(0, 84 + 50 * size_t(count / 2) + 23));
    // The header claims one facet more, and then a great many more, than the file holds.
    for (int32_t lie : {count + 1, int32_t(0x7fffffff)}) {
        std::string b = binary;
        std::memcpy(b.data() + 80, &lie, 4);
        WriteBytes(dir / ("lies_" + std::to_string(lie) + ".stl"), b);
    }
    // A text file cut in the middle of a vertex line, with no "endsolid": no end keyword in its
    // last bytes, but its first bytes are text.
    const size_t mid = text.find("vertex", text.size() / 2);
    ASSERT_NE(mid, std::string::npos);
    WriteBytes(dir / "cut.stl", text.substr(0, mid + 12));
    // Cut inside a facet's normal, just after an "endfacet": read as text, and the end of the
    // input inside the facet is reported as such.
    const size_t normal = text.find("facet normal", text.size() / 2);
    ASSERT_NE(normal, std::string::npos);
    WriteBytes(dir / "cut_text.stl", text.substr(0, normal + 17));
    {
        const CliResult r = Quorlin({"-i", "cut_text.stl", "-o", "out.stl"});
        EXPECT_NE(r.out.find("[警告]:ファイルの終了がライン後すぐです。"), std::string::npos) << r.out;
    }

    // Each keeps the whole facets before its cut, names the line or byte, and fails the run.
    const std::pair<std::string, std::string> cut[] = {
        {"truncated.stl", ", byte " + std::to_string(84 + 50 * (count / 2) + 23)},
        {"cut.stl", ", line "},
        {"cut_text.stl", ", line "},
        {"lies_" + std::to_string(count + 1) + ".stl", ", byte " + std::to_string(binary.size())},
        {"lies_" + std::to_string(0x7fffffff) + ".stl", ", byte " + std::to_string(binary.size())},
    };
    for (const auto& [f, place] : cut)
        for (bool binaryOut : {false, true}) {
            SCOPED_TRACE(f + (binaryOut ? " -binary_stl" : ""));
            fs::remove(dir / "out.stl");
            std::vector<std::string> args{"-i", f, "-o", "out.stl"};
            if (binaryOut)
                args.push_back("-binary_stl");
            const CliResult r = Quorlin(args);
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("[エラー]:STL: the file is cut short; what came before the cut is kept: " +
                                 f + place),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find(kFormatError), std::string::npos) << r.out;
            EXPECT_TRUE(fs::exists(dir / "out.stl")) << r.out;
        }

    // The header may also claim fewer facets than follow: only the counted ones are read.
    std::string fewer = binary;
    const int32_t three = 3;
    std::memcpy(fewer.data() + 80, &three, 4);
    WriteBytes(dir / "fewer.stl", fewer);
    const CliResult r = Quorlin({"-i", "fewer.stl", "-o", "out.stl", "-binary_stl"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fs::file_size(dir / "out.stl"), 84u + 50u * 3u);
}

TEST_F(StlCorpusCli, LogAndMeterOfACopy)
{
    KX_REQUIRE_CORPUS("stl/occt_shape.stl");
    const fs::path src = kCorpus / "occt_shape.stl";

    // The log gets the banner, the command line and the reader's and writer's messages.
    KxrunOPTIONS o;
    o.workDir = dir;
    const KxrunRESULT run = KxRunProgram({"-log", "run.log", "-i", src.string(), "-o", "copy.stl"}, o);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string log = ReadBytes(dir / "run.log");
    EXPECT_EQ(log.rfind("=============================================================\n", 0), 0u) << log;
    EXPECT_NE(log.find("| File processor: Quorlin_v18.0"), std::string::npos) << log;
    EXPECT_NE(log.find("-log run.log -i " + src.string() + " -o copy.stl\n"), std::string::npos) << log;
    EXPECT_NE(log.find("494個の変質したファセットがファイルから読み込まれました\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[情報]:494個のファセットが書き込みされました。\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[情報]:ファイル書き込みが完了しました copy.stl\n"), std::string::npos) << log;

    // "-meter 3": four-byte records "%3d" and a zero byte, never going back, the last one "100";
    // a run whose input or output fails closes the meter without it.
    // Cut inside its first facet: nothing is left to convert.
    WriteBytes(dir / "cut.stl", ReadBytes(src).substr(0, 200));
    struct MeterCase {
        const char* name;
        std::string input, output;
        bool good;
    };
    const MeterCase cases[] = {
        {"good run", src.string(), "m.stl", true},
        {"damaged input", (dir / "cut.stl").string(), "m.stl", false},
        {"output that cannot be opened", src.string(), "no/such/folder/m.stl", false},
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool good = c.good;
        const int meterFd =
            ::open((dir / "meter.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(meterFd, 0);
        const CliResult m = Quorlin({"-meter", "3", "-i", c.input, "-o", c.output}, {{meterFd, 3}});
        ::close(meterFd);
        EXPECT_EQ(m.status, good ? 0 : 1) << m.out;
        const std::string rec = ReadBytes(dir / "meter.bin");
        ASSERT_EQ(rec.size() % 4, 0u);
        ASSERT_FALSE(rec.empty());
        int last = -1;
        for (size_t i = 0; i < rec.size(); i += 4) {
            ASSERT_EQ(rec[i + 3], '\0');
            const std::string text = rec.substr(i, 3);
            char expect[8];
            const int v = std::atoi(text.c_str());
            std::snprintf(expect, sizeof expect, "%3d", v);
            EXPECT_EQ(text, expect);
            EXPECT_GE(v, last);
            last = v;
        }
        if (good) {
            EXPECT_EQ(rec.substr(rec.size() - 4), std::string("100\0", 4));
        } else {
            EXPECT_EQ(rec.find(std::string("100\0", 4)), std::string::npos);
        }
    }
}

} // namespace
