// Every file a batch run opens, in one table: the input named on the command line, a STEP external
// document, an IGES external file reference, a part file of an assembly list and a VRML Inline,
// each as a regular file, a link that leads out of the folder, a link to a device, a pipe, a file
// outside the folder, a file named twice and a file that names itself. Each is read (or placed
// again), or refused with the reason, and the exit status says whether what it names was lost.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "translators/step/tests/step_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

enum class OPENER { Input, StepDocument, IgesReference, ListPart, VrmlInline };
enum class TARGET { Regular, LinkOut, Device, Pipe, Outside, Repeated, Cycle };

// How one kind of naming writes its files: the file it names (`part`), the naming file for a list
// of names, and how a name becomes the file name in the folder.
struct NAMING {
    OPENER opener;
    const char* ext;    // of the named files
    const char* top;    // the naming file (the input of the run)
    std::string part;   // the contents of a named file
    const char* prefix; // put in front of a name to give the file (assembly lists)
    bool announced;     // the reader of a named file says that it reads it
    std::string (*write)(const std::vector<std::string>& names);
};

std::string StepNaming(const std::vector<std::string>& names)
{
    std::string data;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto n = [i](int k) { return "#" + std::to_string(10 * i + static_cast<size_t>(k)); };
        const std::string& name = names[i];
        data += n(1) + "=SHAPE_REPRESENTATION('main',(),$);\n" + n(2) + "=DOCUMENT_FILE('" + name +
                "','',$," + n(3) + ",'',$);\n" + n(3) + "=DOCUMENT_TYPE('');\n" + n(4) +
                "=PROPERTY_DEFINITION('external',''," + n(2) + ");\n" + n(5) +
                "=PROPERTY_DEFINITION_REPRESENTATION(" + n(4) + "," + n(1) + ");\n" + n(6) +
                "=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('" + name + "'," + n(7) + "," + n(8) + ",(" +
                n(2) + "));\n" + n(7) + "=IDENTIFICATION_ROLE('','');\n" + n(8) +
                "=EXTERNAL_SOURCE(IDENTIFIER('" + name + "'));\n";
    }
    return KxStepFile(data);
}

std::string IgesNaming(const std::vector<std::string>& names)
{
    igestest::Builder b;
    b.entities.push_back(igestest::DE(110, "0.,0.,0.,1.,0.,0."));
    for (const std::string& n : names)
        b.entities.push_back(igestest::DE(416, std::to_string(n.size()) + "H" + n, 1));
    return b.Text();
}

std::string IgesPart()
{
    igestest::Builder b;
    b.entities.push_back(igestest::DE(110, "0.,0.,0.,1.,0.,0."));
    return b.Text();
}

std::string ListNaming(const std::vector<std::string>& names)
{
    std::string text = "1.\n";
    for (size_t i = 0; i < names.size(); ++i)
        text += "Type = 3\nInstanceName = I" + std::to_string(i) + "\nSubAssemblyName = " + names[i] +
                "\nEnd = " + (i + 1 == names.size() ? "1" : "0") + "\n\n";
    return text;
}

std::string VrmlNaming(const std::vector<std::string>& names)
{
    std::string scene = "#VRML V2.0 utf8\nShape { geometry Box { size 2 2 2 } }\n";
    for (size_t i = 0; i < names.size(); ++i)
        scene += "Transform { translation " + std::to_string(10 * (i + 1)) + " 0 0 children Inline { url \"" +
                 names[i] + "\" } }\n";
    return scene;
}

TEST(OpenedFilesRun, EveryFileARunOpensIsReadPlacedOrRefusedByOneRule)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_opened_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(fs::path(tmpl));
    const std::string sat = kxwritecli::Slurp(fs::path(QUORLIN_SOURCE_DIR) /
                                              "translators/acis/fuzz/seeds/acis_import/plane_face_v7.sat");
    ASSERT_FALSE(sat.empty());
    const std::string stepPart = KxStepFile("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                            "#2=SHAPE_REPRESENTATION('part',(#1),$);\n");
    const NAMING namings[] = {
        {OPENER::Input, "stp", nullptr, stepPart, "", true, nullptr},
        {OPENER::StepDocument, "stp", "top.stp", stepPart, "", true, StepNaming},
        {OPENER::IgesReference, "igs", "top.igs", IgesPart(), "", true, IgesNaming},
        {OPENER::ListPart, "sat", "list.saa", sat, "list_", true, ListNaming},
        {OPENER::VrmlInline, "wrl", "top.wrl", "#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\n", "",
         true, VrmlNaming},
    };
    // What a run gives: its exit status, the reason of the refusal (nullptr: none) and the number
    // of times it reads the named file (a file named twice is read once and placed twice). A link
    // to a device leads out of the folder; as the input it is refused as a device.
    struct EXPECTED {
        int status;
        const char* reason;
        size_t reads;
    };
    const auto expected = [](OPENER o, TARGET t) -> EXPECTED {
        if (o == OPENER::Input) {
            switch (t) {
            case TARGET::Device:
                return {1, "a device, not a regular file", 0};
            case TARGET::Pipe:
                return {1, "a named pipe, not a regular file", 0};
            case TARGET::Repeated: // two inputs
                return {0, nullptr, 2};
            default: // the user names the input: links and other folders are read
                return {0, nullptr, 1};
            }
        }
        switch (t) {
        case TARGET::Regular:
            return {0, nullptr, 1};
        case TARGET::LinkOut:
        case TARGET::Device:
        case TARGET::Outside:
            return {1, "outside the folder", 0};
        case TARGET::Pipe:
            return {1, "not a regular file", 0};
        case TARGET::Repeated: // read once; STEP and IGES say so, lists and Inlines place it again
            return {0, o == OPENER::StepDocument || o == OPENER::IgesReference ? "already read" : nullptr, 1};
        case TARGET::Cycle: // a STEP document or a list that names only itself leaves no model
            return {o == OPENER::StepDocument || o == OPENER::ListPart ? 1 : 0,
                    o == OPENER::VrmlInline ? "a file being read names itself" : "(a cycle)", 0};
        }
        return {};
    };
    const struct {
        const char* what;
        TARGET target;
    } targets[] = {
        {"a regular file", TARGET::Regular},
        {"a link that leads out", TARGET::LinkOut},
        {"a link to a device", TARGET::Device},
        {"a pipe", TARGET::Pipe},
        {"a file outside the folder", TARGET::Outside},
        {"a file named twice", TARGET::Repeated},
        {"the naming file itself", TARGET::Cycle},
    };
    const char* const openers[] = {"the input", "a STEP external document", "an IGES external reference",
                                   "a part of an assembly list", "a VRML Inline"};
    for (const NAMING& n : namings) {
        for (const auto& t : targets) {
            if (n.opener == OPENER::Input && t.target == TARGET::Cycle)
                continue; // the input names no file
            SCOPED_TRACE(std::string(openers[static_cast<int>(n.opener)]) + ", " + t.what);
            const fs::path dir = root / "dir";
            fs::remove_all(dir);
            fs::create_directories(dir);
            const std::string ext = n.ext;
            std::ofstream(root / ("outside." + ext), std::ios::binary) << n.part;
            const fs::path file = dir / (n.prefix + ("part." + ext));
            std::string name = "part." + ext;
            switch (t.target) {
            case TARGET::Regular:
            case TARGET::Repeated:
                std::ofstream(file, std::ios::binary) << n.part;
                break;
            case TARGET::LinkOut:
                fs::create_symlink(root / ("outside." + ext), file);
                break;
            case TARGET::Device:
                fs::create_symlink("/dev/zero", file);
                break;
            case TARGET::Pipe:
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                break;
            case TARGET::Outside:
                name = "../outside." + ext;
                break;
            case TARGET::Cycle:
                if (n.opener == OPENER::ListPart)
                    fs::create_symlink(n.top, file); // the part file is the list
                else
                    name = n.top;
                break;
            }
            std::vector<std::string> args = {"-console"};
            if (n.opener == OPENER::Input) {
                const std::string input = t.target == TARGET::Outside ? name : file.filename().string();
                args.insert(args.end(), {"-i", input});
                if (t.target == TARGET::Repeated)
                    args.insert(args.end(), {"-i", input});
            } else {
                std::vector<std::string> names = {name};
                if (t.target == TARGET::Repeated)
                    names.push_back(name);
                std::ofstream(dir / n.top, std::ios::binary) << n.write(names);
                args.insert(args.end(), {"-i", n.top});
            }
            args.insert(args.end(), {"-o", "out.qrn"});
            KxrunOPTIONS o;
            o.workDir = dir;
            const KxrunRESULT r = KxRunProgram(args, o);
            const std::string text = r.out + r.err;
            const EXPECTED e = expected(n.opener, t.target);
            EXPECT_EQ(r.status, e.status) << text;
            const size_t naming = n.opener == OPENER::Input ? 0 : 1;
            EXPECT_EQ(KxCountIn(text, "ファイルを読み込み中"), naming + (n.announced ? e.reads : 0)) << text;
            EXPECT_EQ(KxCountIn(text, "The run fails"), e.status == 0 ? 0u : 1u) << text;
            if (e.reason)
                EXPECT_NE(text.find(e.reason), std::string::npos) << text;
            else
                EXPECT_EQ(text.find("[エラー]"), std::string::npos) << text;
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
