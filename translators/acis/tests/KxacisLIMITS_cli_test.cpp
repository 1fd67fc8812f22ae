// SAT files with one huge record or string in a batch run with little memory: the record is
// refused, the string cut, each with a note, and the run ends by itself, never by a signal.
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

// A SAT file whose body record is `body` (written piecewise: the test holds no copy of it).
void WriteSat(const fs::path& p, const std::string& piece, size_t repeat, const std::string& head)
{
    std::ofstream out(p, std::ios::binary);
    out << "700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n-0 body $-1 -1 $-1 " << head;
    for (size_t i = 0; i < repeat; ++i)
        out << piece;
    out << " #\nEnd-of-ACIS-data\n";
}

TEST(SatLimitsRun, AHugeRecordOrStringIsRefusedOrCutWithANote)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_sat_huge_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    const std::string word(1 << 20, 'a');
    const struct {
        const char* what;
        std::string piece;
        size_t repeat;
        std::string head;
        const char* note;
    } cases[] = {
        {"values on one line", "1 ", kHugeBytes / 2, "", "values; it and the records after it are not read"},
        {"one counted string", word, kHugeBytes / word.size(), "@" + std::to_string(kHugeBytes) + " ",
         "bytes is cut there"},
        {"one word", word, kHugeBytes / word.size(), "", "bytes is cut there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSat(dir / "huge.sat", c.piece, c.repeat, c.head);
        KxrunOPTIONS o;
        o.workDir = dir;
        o.addressSpaceLimit = kMemoryLimit;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "huge.sat", "-o", "out.qrn"}, o);
        const std::string text = r.out + r.err;
        EXPECT_LT(r.status, 128) << text.substr(0, 4000);
        EXPECT_NE(text.find(c.note), std::string::npos) << text.substr(0, 4000);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
