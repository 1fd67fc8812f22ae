// Text files with one huge line or token (a hundred million bytes without a line end or without a
// separator) in a batch run with little memory: each reader passes it over or refuses it with a
// message, and the run ends by itself with its exit status, never by a signal; a VRML run too long
// right after the header, or in an inlined file, fails the run with its line. (STEP and SAT have
// tables of their own beside their readers.)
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

TEST(TextLimitsRun, AHugeLineOrTokenIsPassedOverOrRefusedWithAMessage)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_text_huge_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    const std::string xtHead =
        "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
        "**PARASOLID !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
        "**PART1;\nFORMAT=text;\n**PART2;\nSCH=SCH_1300123_13006;\nUSFLD_SIZE=0;\n**PART3;\n"
        "**END_OF_HEADER*****************************************************************\n"
        "T" +
        std::to_string(kHugeBytes) + " : ";
    const struct {
        const char* what;
        const char* file;
        std::string head;
        std::string tail;
        int status;
        const char* note;
    } cases[] = {
        {"a VRML word of a hundred million letters", "huge.wrl", "#VRML V2.0 utf8\nWorldInfo { title \"",
         "\" }\nShape { geometry Box { } }\n", 1, "a run of more than 65536 characters without a separator"},
        // What stood past the block's limit may have been motion: it is left out, and the run fails.
        {"an NC block of a hundred million bytes", "huge.nc", "G21\nG90\nG1 X1 (", ")\nG1 X10 Y10\nM30\n", 1,
         "NC block longer than 2047 characters: the rest of the line is passed over"},
        {"an XT header string of a hundred million bytes", "huge.x_t", xtHead, "\n", 1,
         "ファイル・フォーマット・エラー"},
    };
    const std::string piece(1 << 20, 'a');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(dir / c.file, std::ios::binary);
            out << c.head;
            for (size_t i = 0; i < kHugeBytes / piece.size(); ++i)
                out << piece;
            out << c.tail;
        }
        KxrunOPTIONS o;
        o.workDir = dir;
        o.addressSpaceLimit = kMemoryLimit;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", c.file, "-o", "out.qrn"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << text.substr(0, 4000);
        EXPECT_NE(text.find(c.note), std::string::npos) << text.substr(0, 4000);
        fs::remove(dir / c.file);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(TextLimitsRun, AVrmlRunTooLongRightAfterTheHeaderFailsTheRunWithItsLine)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_text_long_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    const std::string run(65537, 'a');
    const struct {
        const char* what;
        std::string text;
        std::string inlined; // part.wrl beside the file (empty: none)
    } cases[] = {
        {"VRML 2.0", "#VRML V2.0 utf8\n" + run + "\nShape { geometry Box { } }\n", {}},
        {"VRML 1.0", "#VRML V1.0 ascii\n" + run + "\nSeparator { Cube { } }\n", {}},
        {"an inlined file",
         "#VRML V2.0 utf8\nShape { geometry Box { } }\nGroup { children Inline { url \"part.wrl\" } }\n",
         "#VRML V2.0 utf8\n" + run + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "long.wrl", std::ios::binary) << c.text;
        if (!c.inlined.empty())
            std::ofstream(dir / "part.wrl", std::ios::binary) << c.inlined;
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "long.wrl", "-o", "out.stl"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(r.status, 1) << text.substr(0, 4000);
        EXPECT_NE(text.find("(line 2: a run of more than 65536 characters without a separator)"),
                  std::string::npos)
            << text.substr(0, 4000);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
