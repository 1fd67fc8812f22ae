// External documents in a batch run started in the file's own folder with the bare file name:
// each is read, or refused with its name, where it leads and why (the rule the IGES reader
// shares, platform/KxrefFILES.h). A refusal that loses what the document holds is an error and
// fails the run as cut short; a cycle or a repeat is a warning and the run goes through.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "translators/step/tests/step_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;

// A representation that names a file as an external document (#5); with `twice`, a second
// property (#9) names it again.
std::string ExternalRef(const std::string& name, bool twice)
{
    // A point of its own: the file is a model whatever its documents give.
    std::string text = "#1=SHAPE_REPRESENTATION('main',(#20),$);\n#20=CARTESIAN_POINT('',(0.,0.,0.));\n"
                       "#2=DOCUMENT_FILE('" +
                       name +
                       "','',$,#3,'',$);\n#3=DOCUMENT_TYPE('');\n#4=PROPERTY_DEFINITION('external','',#2);\n"
                       "#5=PROPERTY_DEFINITION_REPRESENTATION(#4,#1);\n"
                       "#6=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('" +
                       name +
                       "',#7,#8,(#2));\n#7=IDENTIFICATION_ROLE('','');\n#8=EXTERNAL_SOURCE(IDENTIFIER('" +
                       name + "'));\n";
    if (twice)
        text += "#9=PROPERTY_DEFINITION_REPRESENTATION(#4,#1);\n";
    return KxStepFile(text);
}

TEST(StepExternalRun, EachDocumentIsReadOrRefusedAsTheFolderRuleSays)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_step_ext_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(fs::path(tmpl));
    const fs::path dir = root / "dir";
    fs::create_directories(dir / "sub");
    const std::string part =
        KxStepFile("#1=SHAPE_REPRESENTATION('part',(#2),$);\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n");
    for (const fs::path& p : {root / "outside.stp", dir / "part.stp", dir / "sub/part.stp"})
        std::ofstream(p, std::ios::binary) << part;
    std::ofstream(dir / "bad.stp", std::ios::binary) << "no STEP file\n";
    fs::create_symlink(root / "outside.stp", dir / "link.stp");
    ASSERT_EQ(::mkfifo((dir / "pipe.stp").c_str(), 0600), 0);

    const std::string absolute = (root / "outside.stp").string();
    const struct {
        const char* what;
        std::string name;
        bool twice;
        size_t reads;         // files read, the naming file included
        const char* reason;   // nullptr: no refusal
        const char* leadsTo;  // the real path named in the refusal, under the test's root
        const char* severity; // the label of the refusal
        int status;           // the exit status of the run
    } cases[] = {
        {"beside the file", "part.stp", false, 2, nullptr, nullptr, nullptr, 0},
        {"in a subfolder", "sub/part.stp", false, 2, nullptr, nullptr, nullptr, 0},
        {"the parent folder", "../outside.stp", false, 1, "outside the folder", "outside.stp", "[エラー]", 1},
        {"an absolute path", absolute, false, 1, "an absolute path", nullptr, "[エラー]", 1},
        {"a link that leads out", "link.stp", false, 1, "outside the folder", "outside.stp", "[エラー]", 1},
        {"a pipe", "pipe.stp", false, 1, "not a regular file", "dir/pipe.stp", "[エラー]", 1},
        {"a missing file", "gone.stp", false, 1, "no such file", nullptr, "[エラー]", 1},
        {"a file that cannot be read", "bad.stp", false, 2, nullptr, nullptr, nullptr, 1},
        {"the file itself", "top.stp", false, 1, "(a cycle)", "dir/top.stp", "[警告]", 0},
        {"the same file twice", "part.stp", true, 2, "already read", "dir/part.stp", "[警告]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "top.stp", std::ios::binary) << ExternalRef(c.name, c.twice);
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "top.stp", "-o", "out.qrn"}, o);
        const std::string text = r.out + r.err;
        EXPECT_EQ(KxCountIn(text, "ファイルを読み込み中"), c.reads) << text;
        EXPECT_EQ(r.status, c.status) << text;
        EXPECT_EQ(KxCountIn(text, "The run fails, cut short: top.stp\n"), c.status == 1 ? 1u : 0u) << text;
        if (!c.reason) {
            EXPECT_EQ(KxCountIn(text, "external document"), 0u) << text;
            continue;
        }
        const size_t at = text.find(c.reason);
        ASSERT_NE(at, std::string::npos) << text;
        const size_t begin = text.rfind('\n', at) + 1;
        const std::string line = text.substr(begin, text.find('\n', at) - begin);
        EXPECT_NE(line.find(c.severity), std::string::npos) << line;
        EXPECT_NE(line.find("external document " + c.name), std::string::npos) << line;
        if (c.leadsTo)
            EXPECT_NE(line.find((root / c.leadsTo).string()), std::string::npos) << line;
        EXPECT_NE(line.find(c.twice ? "STEP #9" : "STEP #5"), std::string::npos) << line;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
