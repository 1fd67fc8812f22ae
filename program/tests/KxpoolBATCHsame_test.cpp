// A batch translation with the thread pool on two or four cores writes the same bytes (STL, native
// archive, STEP) and the same messages in the same order as one on one thread: files of several
// formats from the corpus, and a sheet of many curved faces of our own.
#include <gtest/gtest.h>

#include "app/KxbatchOPTIONS.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"
#include "import/tests/KxwavySHEET.h"
#include "platform/tests/KxcorpusDIR.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header's time stamp of a STEP file set aside: the rest is compared byte for byte.
std::string WithoutTime(std::string text)
{
    const size_t at = text.find("FILE_NAME(");
    if (at == std::string::npos)
        return text;
    const size_t end = text.find(';', at);
    return text.erase(at, end == std::string::npos ? std::string::npos : end - at);
}

struct RUN {
    int rc = -1;
    std::string bytes;
    std::string messages;
};

// Translates input into output on the given number of cores, with the messages held.
RUN TranslateOn(int cores, const fs::path& input, const fs::path& output)
{
    RUN r;
    KxSetCoreCount(cores);
    {
        KxmsgHELD held;
        const KxmsgREDIRECT to(&held.Stream());
        r.rc = kxwritetest::Translate(input, output, [](KxbatchOPTIONS&, KxtransOPTIONS&) {});
        r.messages = held.Text();
    }
    KxSetCoreCount(0);
    r.bytes = output.extension() == ".stp" ? WithoutTime(Bytes(output)) : Bytes(output);
    fs::remove(output);
    return r;
}

void ExpectSameOnOneAndMoreCores(const fs::path& input, const fs::path& dir)
{
    for (const char* ext : {".stl", ".qrn", ".stp"}) {
        SCOPED_TRACE(ext);
        const fs::path out = dir / (std::string("out") + ext);
        const RUN one = TranslateOn(1, input, out);
        EXPECT_EQ(one.rc, 0);
        EXPECT_GT(one.bytes.size(), 1000u);
        for (const int cores : {2, 4}) {
            SCOPED_TRACE(std::to_string(cores) + " cores");
            const RUN more = TranslateOn(cores, input, out);
            EXPECT_EQ(more.rc, one.rc);
            EXPECT_TRUE(one.bytes == more.bytes);
            EXPECT_EQ(one.messages, more.messages);
        }
    }
}

fs::path TestDir()
{
    const fs::path dir = fs::temp_directory_path() / ("qr_pool_batch_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

class PoolBatchCorpus : public ::testing::TestWithParam<const char*>
{
};

TEST_P(PoolBatchCorpus, TwoAndFourCoresWriteWhatOneThreadWrites)
{
    KX_REQUIRE_CORPUS(GetParam());
    KxInstallProgramHooks();
    const fs::path dir = TestDir();
    ExpectSameOnOneAndMoreCores(KxCorpusPath(GetParam()), dir);
    fs::remove_all(dir);
}

// A solid whose loop repair splits edges that later faces share (their pcurves made ahead are
// made again), surfaces of analytic and B-spline faces, an IGES part, ACIS and Parasolid bodies
// and a VDA-FS surface file; a file of many small bodies, and one of large bodies whose reading,
// preparation and orientation all run on the pool.
INSTANTIATE_TEST_SUITE_P(Files, PoolBatchCorpus,
                         ::testing::Values("step/cadex_nist_ctc_02_asme1_ap242-1.stp",
                                           "step/kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step",
                                           "iges/occt_hammer.iges", "sat/cubitcalculix_knuckle.sat",
                                           "xt/ansys_gingerbread.x_t", "vda/openvdafs_FC267.vda",
                                           "step/ansys_race_car_nose.stp", "step/calculix_halter.stp"));

TEST(PoolBatch, ASheetOfManyCurvedFacesIsWrittenAlikeOnMoreCores)
{
    KxInstallProgramHooks();
    const fs::path dir = TestDir();
    const fs::path input = dir / "sheet.stp";
    {
        kxtest::WavySHEET sheet(16);
        ASSERT_TRUE(KxSaveModelFile(sheet.b.model, input.u16string(), false).OkP());
    }
    ExpectSameOnOneAndMoreCores(input, dir);
    fs::remove_all(dir);
}

} // namespace
