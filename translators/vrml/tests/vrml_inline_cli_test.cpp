// Inline files in a batch run started in the scene's own folder with the bare file name: each is
// read and placed, or refused with its name, where it leads and why; a refusal that loses what the
// Inline names fails the run, a cycle is a warning.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kV2 = "#VRML V2.0 utf8\n";

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(VrmlInlineRun, EachInlineIsPlacedOrRefusedAndTheRunSaysSo)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_vrml_inline_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(fs::path(tmpl));
    const fs::path dir = root / "dir";
    fs::create_directories(dir / "sub");
    const std::string box = kV2 + "Shape { geometry Box { size 1 1 1 } }\n";
    for (const fs::path& p : {root / "outside.wrl", dir / "part.wrl", dir / "sub/part.wrl"})
        std::ofstream(p, std::ios::binary) << box;
    fs::create_symlink(root / "outside.wrl", dir / "link.wrl");
    fs::create_symlink("/dev/zero", dir / "zero.wrl");
    ASSERT_EQ(::mkfifo((dir / "pipe.wrl").c_str(), 0600), 0);

    const auto inlineAt = [](const std::string& url, int x) {
        return "Transform { translation " + std::to_string(x) + " 0 0 children Inline { url \"" + url +
               "\" } }\n";
    };
    const std::string absolute = (root / "outside.wrl").string();
    const auto at = [&root](const char* p) { return (root / p).string(); };
    const struct {
        const char* what;
        std::vector<std::string> urls; // each under a transform of its own
        int status;                    // 0: a refusal is a warning, else an error
        size_t facets;                 // written to the STL file: 12 a box, the scene's own box included
        std::string leadsTo;           // the real path named in the refusal (empty: none)
        const char* reason;            // nullptr: no refusal
    } cases[] = {
        {"beside the file", {"part.wrl"}, 0, 24, {}, nullptr},
        {"in a subfolder", {"sub/part.wrl"}, 0, 24, {}, nullptr},
        {"one file under three transforms", {"part.wrl", "part.wrl", "part.wrl"}, 0, 48, {}, nullptr},
        {"the parent folder", {"../outside.wrl"}, 1, 12, at("outside.wrl"), "outside the folder"},
        {"an absolute path", {absolute}, 1, 12, {}, "an absolute path"},
        {"a link that leads out", {"link.wrl"}, 1, 12, at("outside.wrl"), "outside the folder"},
        {"a link to a device", {"zero.wrl"}, 1, 12, "/dev/zero", "outside the folder"},
        {"a pipe", {"pipe.wrl"}, 1, 12, at("dir/pipe.wrl"), "not a regular file"},
        {"a web address", {"http://example.com/part.wrl"}, 1, 12, {}, "a URL"},
        {"a file URL", {"file:part.wrl"}, 1, 12, {}, "a URL"},
        {"a missing file", {"none.wrl"}, 1, 12, at("dir/none.wrl"), "no such file"},
        {"the file itself", {"top.wrl"}, 0, 12, at("dir/top.wrl"), "a file being read names itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string scene = kV2 + "Shape { geometry Box { size 2 2 2 } }\n";
        for (size_t i = 0; i < c.urls.size(); ++i)
            scene += inlineAt(c.urls[i], 10 * static_cast<int>(i + 1));
        std::ofstream(dir / "top.wrl", std::ios::binary) << scene;
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "top.wrl", "-o", "out.stl"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << text;
        EXPECT_EQ(text.find("The run fails") != std::string::npos, c.status != 0) << text;
        EXPECT_NE(text.find(std::to_string(c.facets) + "個のファセットが書き込みされました"),
                  std::string::npos)
            << text;
        // Each file is parsed once, however often it is named.
        EXPECT_EQ(Occurrences(text, "ファイルを読み込み中"), c.reason ? 1u : 2u) << text;
        // A refusal is said once, and named once more in the file's check summary.
        EXPECT_EQ(Occurrences(text, "]:Inline"), c.reason ? 1u : 0u) << text;
        EXPECT_EQ(Occurrences(text, "[情報]:  top.wrl: Inline"), c.reason ? 1u : 0u) << text;
        if (!c.reason)
            continue;
        // The refusal names the Inline as written, where it leads and why.
        const std::string refusal = std::string(c.status ? "[エラー]" : "[警告]") + ":Inline \"" +
                                    c.urls.back() + "\"" + (c.leadsTo.empty() ? "" : " (" + c.leadsTo + ")") +
                                    " of top.wrl is not read: " + c.reason;
        EXPECT_NE(text.find(refusal), std::string::npos) << refusal << "\n" << text;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
