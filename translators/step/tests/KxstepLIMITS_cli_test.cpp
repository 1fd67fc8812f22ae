// STEP files with one huge record (a point of a hundred million bytes of coordinates, a string of
// as many bytes) in a batch run with little memory: the record is refused with the line where it
// begins, the run fails with status 1 and ends by itself, never by a signal.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

constexpr size_t kHugeBytes = size_t{110} << 20;
constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;

// A STEP file whose instance #1 is head, piece repeated, tail (written piecewise: the test holds
// no copy of it).
void WriteStep(const fs::path& p, const std::string& head, const std::string& piece, size_t repeat,
               const std::string& tail)
{
    std::ofstream out(p, std::ios::binary);
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('huge.stp','2024-01-01',('a'),('b'),'pre','orig','');\n"
           "FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\nENDSEC;\nDATA;\n"
           "#2=VERTEX_POINT('',#1);\n"
        << head;
    for (size_t i = 0; i < repeat; ++i)
        out << piece;
    out << tail << "\nENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(StepLimitsRun, AHugeRecordIsRefusedWithItsLine)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_step_huge_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    std::string coords;
    for (int i = 0; i < 1000; ++i)
        coords += "1.2345678901,";
    const std::string text(1 << 20, 'a');
    const struct {
        const char* what;
        std::string head, piece;
        size_t repeat;
        std::string tail;
    } cases[] = {
        {"a point of endless coordinates", "#1=CARTESIAN_POINT('',(", coords, kHugeBytes / coords.size(),
         "0.));"},
        {"a name of a hundred million bytes", "#1=CARTESIAN_POINT('", text, kHugeBytes / text.size(),
         "',(0.,0.,0.));"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStep(dir / "huge.stp", c.head, c.piece, c.repeat, c.tail);
        KxrunOPTIONS o;
        o.workDir = dir;
        o.addressSpaceLimit = kMemoryLimit;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "huge.stp", "-o", "out.qrn"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(r.status, 1) << text.substr(0, 4000);
        EXPECT_NE(text.find("[エラー]:A record longer than 67108864 bytes: the read stops there @ "),
                  std::string::npos)
            << text.substr(0, 4000);
        EXPECT_NE(text.find("The run fails"), std::string::npos) << text.substr(0, 4000);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
