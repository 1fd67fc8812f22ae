// Where a batch run puts the entity processing summary of an IGES file: on its message stream,
// that is the console, or the file of "-log"; "iges.log" is the window's (its reports go to the
// formats' log files), and a batch run leaves none beside the file read.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "translators/iges/tests/KxigesTEST.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

namespace fs = std::filesystem;

TEST(IgesBatchSummary, OnTheConsoleOrInTheRunLog)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_iges_sum_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    fs::create_directories(dir / "in");
    igestest::Builder f;
    f.entities.push_back(igestest::DE(110, "0.,0.,0.,1.,0.,0."));
    std::ofstream(dir / "in/part.igs", std::ios::binary) << f.Text();
    const std::string line = "Line                                 1                1                1";
    KxrunOPTIONS o;
    o.workDir = dir;

    const KxrunRESULT console = KxRunProgram({"-console", "-i", "in/part.igs", "-o", "out.qrn"}, o);
    EXPECT_NE(console.out.find("Entity Processing Summary:"), std::string::npos)
        << console.out << console.err;
    EXPECT_NE(console.out.find(line), std::string::npos) << console.out;

    const KxrunRESULT logged = KxRunProgram({"-log", "run.log", "-i", "in/part.igs", "-o", "out.qrn"}, o);
    std::ifstream in(dir / "run.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Entity Processing Summary:"), std::string::npos) << log << logged.out << logged.err;
    EXPECT_NE(log.find(line), std::string::npos) << log;

    EXPECT_FALSE(fs::exists(dir / "in/iges.log"));
    EXPECT_FALSE(fs::exists(dir / "iges.log"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
