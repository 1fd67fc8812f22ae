// Part files of an assembly list in a batch run: each is opened only when it is a regular file
// inside the folder of the list (platform/KxrefFILES.h); a refusal names the part and why, and
// fails the run when the part is lost.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A list of top-level occurrences, one for each part name.
std::string List(const std::vector<std::string>& parts)
{
    std::string text = "1.\n";
    for (size_t i = 0; i < parts.size(); ++i)
        text += "Type = 3\nInstanceName = I" + std::to_string(i) + "\nSubAssemblyName = " + parts[i] +
                "\nEnd = " + (i + 1 == parts.size() ? "1" : "0") + "\n\n";
    return text;
}

enum class PART { Regular, LinkOut, LinkZero, Fifo, LinkToList, None };

TEST(AsmPartFilesRun, EachPartFileIsOpenedOrRefusedByTheFolderRule)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_asm_run_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(fs::path(tmpl));
    const std::string sat =
        ReadAll(fs::path(QUORLIN_SOURCE_DIR) / "translators/acis/fuzz/seeds/acis_import/plane_face_v7.sat");
    ASSERT_FALSE(sat.empty());
    std::ofstream(root / "outside.sat", std::ios::binary) << sat;
    std::ofstream(root / "list_outside.sat", std::ios::binary) << sat;

    const struct {
        const char* what;
        PART part; // what dir/list_P.sat is
        std::vector<std::string> names;
        int status;
        const char* reason; // nullptr: no refusal
    } cases[] = {
        {"a regular file", PART::Regular, {"P.sat"}, 0, nullptr},
        {"a link that leads out", PART::LinkOut, {"P.sat"}, 1, "outside the folder"},
        {"a link to /dev/zero", PART::LinkZero, {"P.sat"}, 1, "outside the folder"},
        {"a pipe", PART::Fifo, {"P.sat"}, 1, "not a regular file"},
        {"the parent folder", PART::None, {"../outside.sat"}, 1, "outside the folder"},
        {"an absolute path", PART::None, {(root / "outside.sat").string()}, 1, "outside the folder"},
        {"named twice", PART::Regular, {"P.sat", "P.sat"}, 0, nullptr},
        // The list places nothing but itself: it leaves no model.
        {"a link to the list", PART::LinkToList, {"P.sat"}, 1, "(a cycle)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / "dir";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path part = dir / "list_P.sat";
        switch (c.part) {
        case PART::Regular:
            std::ofstream(part, std::ios::binary) << sat;
            break;
        case PART::LinkOut:
            fs::create_symlink(root / "outside.sat", part);
            break;
        case PART::LinkZero:
            fs::create_symlink("/dev/zero", part);
            break;
        case PART::Fifo:
            ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
            break;
        case PART::LinkToList:
            fs::create_symlink("list.saa", part);
            break;
        case PART::None:
            break;
        }
        std::ofstream(dir / "list.saa", std::ios::binary) << List(c.names);
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "list.saa", "-o", "out.qrn"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << text;
        if (!c.reason) {
            EXPECT_EQ(text.find("[エラー]"), std::string::npos) << text;
            continue;
        }
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A list named through a symbolic link from another folder: its parts are those beside the real
// list, the files the rule judged; a pipe of the same name beside the link is never opened.
TEST(AsmPartFilesRun, AListReachedThroughALinkReadsThePartsBesideTheRealList)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_asm_link_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(fs::path(tmpl));
    const std::string sat =
        ReadAll(fs::path(QUORLIN_SOURCE_DIR) / "translators/acis/fuzz/seeds/acis_import/plane_face_v7.sat");
    ASSERT_FALSE(sat.empty());
    fs::create_directories(root / "real");
    fs::create_directories(root / "work");
    std::ofstream(root / "real/list.saa", std::ios::binary) << List({"P.sat"});
    std::ofstream(root / "real/list_P.sat", std::ios::binary) << sat;
    fs::create_symlink(root / "real/list.saa", root / "work/list.saa");
    ASSERT_EQ(::mkfifo((root / "work/list_P.sat").c_str(), 0600), 0);
    KxrunOPTIONS o;
    o.workDir = root / "work";
    const KxrunRESULT r = KxRunProgram({"-console", "-i", "list.saa", "-o", "out.qrn"}, o);
    const std::string text = r.out + r.err;
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(text.find("[エラー]"), std::string::npos) << text;
    EXPECT_EQ(text.find("The run fails"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_regular_file(root / "work/out.qrn")) << text;
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
