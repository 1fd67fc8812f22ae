// External file references (type 416) in a batch run started in the file's own folder with the
// bare file name: each is read, or refused with its name, where it leads and why. A refusal that
// loses what the file holds (an error), or a named file that cannot be read, fails the run as cut
// short; a cycle or a repeat is a warning and the run goes through.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "translators/iges/tests/KxigesTEST.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using igestest::Builder;
using igestest::DE;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string Hollerith(const std::string& s)
{
    return std::to_string(s.size()) + "H" + s;
}

TEST(IgesExternalRun, EachReferenceIsReadOrRefusedAsTheFolderRuleSays)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_iges_ext_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(fs::path(tmpl));
    const fs::path dir = root / "dir";
    fs::create_directories(dir / "sub");
    const auto write = [](const fs::path& p, const std::vector<std::string>& refs, bool line) {
        Builder b;
        for (const std::string& r : refs)
            b.entities.push_back(DE(416, Hollerith(r), 1));
        if (line) // after the references, whose DE numbers the refusals name
            b.entities.push_back(DE(110, "0.,0.,0.,1.,0.,0."));
        std::ofstream(p, std::ios::binary) << b.Text();
    };
    write(root / "outside.igs", {}, true);
    write(dir / "part.igs", {}, true);
    write(dir / "sub/part.igs", {}, true);
    std::ofstream(dir / "bad.igs", std::ios::binary) << "no IGES file\n";
    fs::create_symlink(root / "outside.igs", dir / "link.igs");
    ASSERT_EQ(::mkfifo((dir / "pipe.igs").c_str(), 0600), 0);

    const std::string absolute = (root / "outside.igs").string();
    const struct {
        const char* what;
        std::vector<std::string> refs;
        size_t reads;         // files read, the naming file included
        const char* reason;   // nullptr: no refusal
        const char* leadsTo;  // the real path named in the refusal, under the test's root
        const char* severity; // the label of the refusal
        int status;           // the exit status of the run
    } cases[] = {
        {"beside the file", {"part.igs"}, 2, nullptr, nullptr, nullptr, 0},
        {"in a subfolder", {"sub/part.igs"}, 2, nullptr, nullptr, nullptr, 0},
        {"the parent folder", {"../outside.igs"}, 1, "outside the folder", "outside.igs", "[エラー]", 1},
        {"an absolute path", {absolute}, 1, "an absolute path", nullptr, "[エラー]", 1},
        {"a link that leads out", {"link.igs"}, 1, "outside the folder", "outside.igs", "[エラー]", 1},
        {"a pipe", {"pipe.igs"}, 1, "not a regular file", "dir/pipe.igs", "[エラー]", 1},
        {"a missing file", {"gone.igs"}, 1, "no such file", nullptr, "[エラー]", 1},
        {"a file that cannot be read", {"bad.igs"}, 2, nullptr, nullptr, nullptr, 1},
        {"the file itself", {"top.igs"}, 1, "(a cycle)", "dir/top.igs", "[警告]", 0},
        {"the same file twice", {"part.igs", "part.igs"}, 2, "already read", "dir/part.igs", "[警告]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(dir / "top.igs", c.refs, true); // a line of its own: the file is a model whatever it names
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "top.igs", "-o", "out.qrn"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(Count(text, "ファイルを読み込み中"), c.reads) << text;
        EXPECT_EQ(r.status, c.status) << text;
        EXPECT_EQ(Count(text, "The run fails, cut short: top.igs\n"), c.status == 1 ? 1u : 0u) << text;
        if (!c.reason) {
            EXPECT_EQ(Count(text, "入力にIGES外部ファイルを開けません"), 0u) << text;
            continue;
        }
        const std::string name = c.refs.back();
        const size_t at = text.find(c.reason);
        ASSERT_NE(at, std::string::npos) << text;
        const size_t begin = text.rfind('\n', at) + 1;
        const std::string line = text.substr(begin, text.find('\n', at) - begin);
        EXPECT_NE(line.find(c.severity), std::string::npos) << line;
        EXPECT_NE(line.find("入力にIGES外部ファイルを開けません " + name), std::string::npos) << line;
        if (c.leadsTo)
            EXPECT_NE(line.find((root / c.leadsTo).string()), std::string::npos) << line;
        const int de = 2 * static_cast<int>(c.refs.size()) - 1;
        EXPECT_NE(line.find("= 416, DE# = " + std::to_string(de) + ")"), std::string::npos) << line;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
