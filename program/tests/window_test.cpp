// Runs the program's window on the display of the test (the test suite runs under Xvfb): the
// first frame, the reading messages in the message pane, a screenshot of the view, and mouse
// drags and the wheel that change the view. The program reports its state through the file that
// QUORLIN_TEST_STATE names.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "holes/tests/KxholeFIXTURE.h"
#include "tessellation/tests/KxtestPOLYBODY.h"
#include "geometry/tests/KxprojTestSrf.h"

#include "foundation/KxviewMATRIX.h"
#include "interaction/KxvertexMARKS.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnFILE.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimREGEN.h"
#include "display/KxdispITEMS.h"
#include "inspection/tests/KxchamferFIXTURE.h"
#include "model/KxdbDIMENSION.h"
#include "foundation/KxlenUNIT.h"
#include "platform/KxwideTEXT.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdimGROUP.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <set>
#include <ostream>
#include <spawn.h>
#include <array>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProgram = fs::path(QUORLIN_BINARY_DIR) / "quorlin";

// What the program last reported.
struct ViewSTATE {
    long frames = 0;
    int view[4] = {0, 0, 0, 0}; // screen x, y, width, height of the view
    double viewSize = 0;
    std::vector<double> matrix;
    int background[3] = {0, 0, 0};
    double current[4] = {0, 0, 0, 0}; // the current colour, translucency last
    int logFile = -1;                 // the option page's "ログ・ファイルを生成"
    std::string focus;                // the label of the control with the keyboard
    int picks = 0;                    // the picks of the running operation's current argument
    std::string context;              // label of the entity of the open context menu
    std::string activeLcs;            // label of the active coordinate system
    std::string title;
    std::map<int, bool> exports;                  // File menu export command: offered (not greyed)
    int toolbar[5] = {0, 0, 0, 0, 0};             // tool count, screen x, y, width, height
    std::vector<int> toolIds;                     // 0 for a separator
    int statusLine[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // shown, x, y, width, height, red, green, blue
    std::string statusText;                       // what the status line shows now
    std::string pageSetup;   // fit, fixed width, caption size, resolution factor, 3D area only, line width
    std::string pageCaption; // the page setup's caption
    std::vector<std::string> userViews; // names of the model's named views, newest first
    std::string pane;
    struct TreeNODE {
        int depth = 0;
        int image = 0;
        int x = -1, y = -1; // the middle of the node's label on the screen; -1 when not shown
        std::string label;
    };
    std::vector<TreeNODE> treeNodes;  // the model tree window's nodes other than faces, in walk order
    int treeSelected = -1;            // its selected nodes; -1 while it is not open
    int treeExpand[2] = {-1, -1};     // the middle of its "ツリーを開く" button
    int treeWindow[4] = {0, 0, 0, 0}; // its screen rectangle
    std::map<int, std::pair<int, int>> treeControls; // the middle of its controls by id
    std::vector<std::string> markups; // per markup: corner code, window x, y, text count, texts
    int markupDialog[2] = {0, 0};     // the note dialog: shown, enabled
    std::string openedMenu;           // the caption of the menu of the bar opened last
    int openedMenus = 0;              // how many menus of the bar were opened
    int undo = -1;                    // the Edit menu offers to undo the last motion (1) or not (0)
    int question = 0;                 // the string id of the last question of the context menu's delete
    // The flip dialog: shown, enabled, 完了 x, y, 方向を反転 x, y; empty while it is not open.
    std::vector<int> flipDialog;
    int optionsButton[2] = {-1, -1}; // the "オプション" button of an open file dialog; -1: none shown
    int dispContext = 0;             // 1 the whole model, 2 group, 4 layer, 8 stored view, 16 sheet
};

std::optional<ViewSTATE> ReadState(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    ViewSTATE s;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string key;
        l >> key;
        if (key == "frames")
            l >> s.frames;
        else if (key == "view")
            l >> s.view[0] >> s.view[1] >> s.view[2] >> s.view[3];
        else if (key == "viewsize")
            l >> s.viewSize;
        else if (key == "matrix")
            for (double v; l >> v;)
                s.matrix.push_back(v);
        else if (key == "context") {
            std::getline(l >> std::ws, s.context);
        } else if (key == "activelcs") {
            std::getline(l >> std::ws, s.activeLcs);
        } else if (key == "title") {
            std::getline(l >> std::ws, s.title);
        } else if (key == "exports") {
            std::string item;
            while (l >> item)
                if (const auto colon = item.find(':'); colon != std::string::npos)
                    s.exports[std::stoi(item.substr(0, colon))] = item.substr(colon + 1) == "1";
        } else if (key == "toolbar") {
            for (int& v : s.toolbar)
                l >> v;
        } else if (key == "toolids") {
            for (int v; l >> v;)
                s.toolIds.push_back(v);
        } else if (key == "statusline") {
            for (int& v : s.statusLine)
                l >> v;
        } else if (key == "pagesetup") {
            std::getline(l >> std::ws, s.pageSetup);
        } else if (key == "pagecaption") {
            std::getline(l >> std::ws, s.pageCaption);
        } else if (key == "userviews") {
            for (std::string v; l >> v;)
                s.userViews.push_back(v);
        } else if (key == "statustext") {
            std::getline(l >> std::ws, s.statusText);
        } else if (key == "fileoptions") {
            l >> s.logFile;
        } else if (key == "picks") {
            l >> s.picks;
        } else if (key == "undo") {
            l >> s.undo;
        } else if (key == "focus") {
            std::getline(l >> std::ws, s.focus);
        } else if (key == "current") {
            l >> s.current[0] >> s.current[1] >> s.current[2] >> s.current[3];
        } else if (key == "question") {
            l >> s.question;
        } else if (key == "background")
            l >> s.background[0] >> s.background[1] >> s.background[2];
        else if (key == "treenode") {
            ViewSTATE::TreeNODE n;
            std::string x;
            l >> n.depth >> n.image >> x;
            if (x != "-") {
                n.x = std::stoi(x);
                l >> n.y;
            }
            std::getline(l >> std::ws, n.label);
            s.treeNodes.push_back(n);
        } else if (key == "treeselected") {
            l >> s.treeSelected;
        } else if (key == "treeexpand") {
            l >> s.treeExpand[0] >> s.treeExpand[1];
        } else if (key == "treecontrol") {
            int id = 0;
            std::pair<int, int> at;
            l >> id >> at.first >> at.second;
            s.treeControls[id] = at;
        } else if (key == "treewindow") {
            for (int& v : s.treeWindow)
                l >> v;
        } else if (key == "markup") {
            std::string rest;
            std::getline(l >> std::ws, rest);
            s.markups.push_back(rest);
        } else if (key == "markupdialog") {
            l >> s.markupDialog[0] >> s.markupDialog[1];
        } else if (key == "openedmenu") {
            l >> s.openedMenus;
            std::getline(l >> std::ws, s.openedMenu);
        } else if (key == "flipdialog") {
            for (int v; l >> v;)
                s.flipDialog.push_back(v);
        } else if (key == "optionsbutton") {
            l >> s.optionsButton[0] >> s.optionsButton[1];
        } else if (key == "dispcontext") {
            l >> s.dispContext;
        } else if (key == "pane") {
            std::ostringstream rest;
            rest << in.rdbuf();
            s.pane = rest.str();
        }
    }
    return s;
}

// Runs a helper program with an argument vector and waits for it; its exit status.
int RunTool(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the model as a native file.
bool WriteModelFile(const fs::path& file, KxdbMODEL& model)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    std::ofstream out(file, std::ios::binary);
    return KxQrnWriteFile(h, out, KxUtf8ToU16(file.filename().string()), 2);
}

// Whether a window of a pop-up's size (at most maxSize pixels each way) whose name matches the
// pattern is on the screen: the program's menus are named after it, the face-or-body question of
// a right click has no name.
bool PopupShownP(const std::string& pattern, int maxSize = 400)
{
    const std::string most = std::to_string(maxSize);
    return RunTool({"sh", "-c",
                    "for w in $(xdotool search --onlyvisible --name '" + pattern +
                        "'); do eval \"$(xdotool getwindowgeometry --shell $w)\"; "
                        "if [ $WIDTH -gt 40 ] && [ $WIDTH -lt " +
                        most +
                        " ] && [ $HEIGHT -gt 40 ] && "
                        "[ $HEIGHT -lt " +
                        most + " ]; then exit 0; fi; done; exit 1"}) == 0;
}

// Waits until one of the program's pop-up menus is on the screen: the state names a context
// menu's entity before the menu shows, and keys sent before then would go to the view.
bool WaitForPopupMenu()
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (PopupShownP("^quorlin$", 1000))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

bool ToolPresentP(const char* name)
{
    return RunTool({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}

// The program with its own settings folder and state file; stopped at the end.
class RunningWINDOW
{
  public:
    RunningWINDOW(const fs::path& dir, const std::vector<std::string>& args) : state(dir / "state.txt")
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("QUORLIN_TEST_STATE=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        env.push_back("QUORLIN_TEST_STATE=" + state.string());
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> all{kProgram.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningWINDOW()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    RunningWINDOW(const RunningWINDOW&) = delete;
    RunningWINDOW& operator=(const RunningWINDOW&) = delete;

    // Waits up to `limit` for a state that passes the test.
    std::optional<ViewSTATE> WaitFor(const std::function<bool(const ViewSTATE&)>& test,
                                     std::chrono::milliseconds limit = 60s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (auto s = ReadState(state); s && test(*s))
                return s;
            std::this_thread::sleep_for(100ms);
        }
        return ReadState(state);
    }
    bool StartedP() const { return pid > 0; }
    const fs::path& StateFile() const { return state; }

  private:
    fs::path state;
    pid_t pid = 0;
};

// One pixel of a binary PPM (P6) image.
struct PPM {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    const unsigned char* At(int x, int y) const
    {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

std::optional<PPM> ReadPpm(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    PPM img;
    if (!(in >> magic >> img.width >> img.height >> maxval) || magic != "P6" || maxval != 255 ||
        img.width <= 0 || img.height <= 0 || img.width > 20000 || img.height > 20000)
        return std::nullopt;
    in.get();
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    if (!in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size())))
        return std::nullopt;
    return img;
}

class WindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
#ifndef QUORLIN_WINDOW
        GTEST_SKIP() << "built without the window (-DQUORLIN_GUI=OFF)";
#endif
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display: the window tests run under xvfb-run (./test.sh)";
        // The build makes the program before the window tests (program/tests/deps.cmake).
        ASSERT_TRUE(fs::exists(kProgram)) << kProgram.string() << " is missing, though the build makes it";
        // A parameterised test's name holds a '/' ("Name/Case"): the folder is one level, or the
        // test's folder would lie inside another that nothing removes.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("quorlin_window_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
    }
    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    // A small text STL: two facets of a square in the z = 0 plane.
    fs::path WritePart()
    {
        const fs::path part = dir / "part.stl";
        std::ofstream(part) << "solid part\n"
                               " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
                               "   vertex 10 10 0\n  endloop\n endfacet\n"
                               " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 10 0\n"
                               "   vertex 0 10 0\n  endloop\n endfacet\n"
                               "endsolid part\n";
        return part;
    }
    // A text STL triangle of side 200: note texts are sized in model units, so an 18-point note
    // stands about 50 pixels high over it.
    fs::path WriteLargePart()
    {
        const fs::path part = dir / "large.stl";
        std::ofstream(part) << "solid large\n"
                               " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 200 0 0\n"
                               "   vertex 200 200 0\n  endloop\n endfacet\n"
                               "endsolid large\n";
        return part;
    }
    // A native file of two points at (-10, -10, -10) and (10, 10, 10) and the coordinate system
    // "Work" at the origin between them, at the centre of the fitted view.
    fs::path WriteLcsPart()
    {
        const fs::path part = dir / "lcs.qrn";
        KxdbMODEL model;
        new KxdbTOPpt(-10, -10, -10, &model, u"A"); // the model's table holds them
        new KxdbTOPpt(10, 10, 10, &model, u"B");
        const KxframeREC frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        model.AddLcs(new KxdbLCS(frame, model.NameTable(), u"Work"));
        EXPECT_TRUE(WriteModelFile(part, model));
        return part;
    }
    // A native file of one assembly that places a sub-assembly twice, at x = -5 and x = 5: the
    // sub-assembly holds a square of side 6 about the origin in the z = 0 plane.
    fs::path WriteAssemblyPart()
    {
        const fs::path part = dir / "assembly.qrn";
        KxdbMODEL model;
        auto* square = new KxdbPOLYGON(&model, u"Square"); // the model's table holds it
        const double corners[12] = {-3, -3, 0, 3, -3, 0, 3, 3, 0, -3, 3, 0};
        const double up[3] = {0, 0, 1};
        KxrecFACETS facets;
        facets.Store().AddFacet(corners, 4, up);
        square->SetRecords(facets);
        auto* group = new KxdbINSTgroup(model.NameTable(), u"Pair"); // the instances count it
        group->AddEnt(square);
        model.ReleaseEnt(square);
        auto* left = new KxdbINSTANCE(group, &model, u"Left"); // the model's table holds them
        auto* right = new KxdbINSTANCE(group, &model, u"Right");
        left->SetXform(std::make_unique<KxviewMATRIX>(-5.0, 0.0, 0.0));
        right->SetXform(std::make_unique<KxviewMATRIX>(5.0, 0.0, 0.0));
        auto* top = new KxdbINSTgroup(model.NameTable(), u"Top");
        top->AddEnt(left);
        top->AddEnt(right);
        model.ReleaseEnt(left);
        model.ReleaseEnt(right);
        new KxdbINSTANCE(top, &model, u"Assembly");
        EXPECT_TRUE(WriteModelFile(part, model));
        return part;
    }
    // The program started on the part, and its state once the part is shown.
    std::pair<std::unique_ptr<RunningWINDOW>, std::optional<ViewSTATE>> StartWithPart();
    fs::path dir;
};

// The program has drawn a frame, named the file in the pane and fitted the view to something.
bool OpenedOn(const ViewSTATE& s, const std::string& name)
{
    return s.frames > 0 && s.pane.find(name) != std::string::npos && s.viewSize > 4.0;
}

bool Opened(const ViewSTATE& s)
{
    return OpenedOn(s, "part.stl");
}

std::pair<std::unique_ptr<RunningWINDOW>, std::optional<ViewSTATE>> WindowTest::StartWithPart()
{
    WritePart();
    auto w = std::make_unique<RunningWINDOW>(dir, std::vector<std::string>{"part.stl"});
    std::optional<ViewSTATE> s = w->WaitFor(Opened);
    return {std::move(w), s};
}

// A file the program starts on: the written square, or a part of the corpus.
struct OpenCASE {
    const char* name;
    const char* corpus;     // null: the square WritePart writes
    const char* alsoInPane; // a further reading message, or null
    double viewSize;        // the fitted view, or 0 when not checked
};

void PrintTo(const OpenCASE& c, std::ostream* os)
{
    *os << c.name;
}

const OpenCASE kOpenCases[] = {
    {"StlSquare", nullptr, nullptr, 6.0},
    {"StepScrew", "step/occt_screw.step", "[情報]:解析完了。", 0.0},
    {"IgesHammer", "iges/occt_hammer.iges", "[情報]:解析完了。", 0.0},
};

class WindowOpenTest : public WindowTest, public ::testing::WithParamInterface<OpenCASE>
{
};

// Sum of the differences of a pixel from the background, or -1 when it is outside the image.
int FromBackground(const PPM& img, const ViewSTATE& s, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return -1;
    const unsigned char* p = img.At(x, y);
    int difference = 0;
    for (int i = 0; i < 3; ++i)
        difference += std::abs(int(p[i]) - s.background[i]);
    return difference;
}

TEST_P(WindowOpenTest, OpensTheFileShowsTheReadingMessagesAndDrawsTheView)
{
    const OpenCASE& c = GetParam();
    std::string file;
    if (c.corpus) {
        KX_REQUIRE_CORPUS(c.corpus);
        file = KxCorpusPath(c.corpus).string();
    } else {
        file = WritePart().filename().string();
    }
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    // The display is generated once the last reading message is out.
    const auto shown = [&](const ViewSTATE& v) {
        return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos;
    };
    const std::optional<ViewSTATE> s = w.WaitFor(shown);
    ASSERT_TRUE(s && shown(*s)) << (s ? s->pane : std::string("no state"));
    EXPECT_NE(s->pane.find("[情報]:ファイルを読み込み中 ... " + file), std::string::npos) << s->pane;
    if (c.alsoInPane) {
        EXPECT_NE(s->pane.find(c.alsoInPane), std::string::npos) << s->pane;
    }
    if (c.viewSize > 0) {
        EXPECT_NEAR(s->viewSize, c.viewSize, 1e-5);
    }

    ASSERT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    const fs::path shot = dir / "shot.ppm";
    const int mx = s->view[0] + s->view[2] / 2, my = s->view[1] + s->view[3] / 2;
    std::optional<PPM> img;
    // The frame with the part may follow the state that reports the display generated.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(300ms);
        ASSERT_EQ(RunTool({"import", "-window", "root", "-depth", "8", shot.string()}), 0);
        img = ReadPpm(shot);
        ASSERT_TRUE(img);
        if (FromBackground(*img, *s, mx, my) > 12)
            break;
    }
    // A corner of the view, away from the part, shows the background colour.
    const int x = s->view[0] + 4, y = s->view[1] + 4;
    ASSERT_GE(FromBackground(*img, *s, x, y), 0);
    const unsigned char* p = img->At(x, y);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[i], s->background[i], 2) << "component " << i;
    // The part fills the middle of the view: its pixels differ from the background.
    EXPECT_GT(FromBackground(*img, *s, mx, my), 12)
        << "the middle of the view shows the background: the part is not drawn";
}

INSTANTIATE_TEST_SUITE_P(Files, WindowOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCASE>& info) { return info.param.name; });

TEST_F(WindowTest, MouseDragsAndTheWheelChangeTheView)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
    const std::string x0 = std::to_string(cx), y0 = std::to_string(cy);
    const std::string x1 = std::to_string(cx + 80), y1 = std::to_string(cy + 30);

    struct Drag {
        const char* button;
        const char* what;
    };
    // Synthetic input can reach a window that is still settling on a loaded machine: a drag that
    // changed nothing is tried again, a few times.
    for (const Drag d : {Drag{"1", "rotation"}, Drag{"2", "pan"}}) {
        const std::vector<double> before = s->matrix;
        for (int attempt = 0; attempt < 4; ++attempt) {
            ASSERT_EQ(RunTool({"xdotool", "mousemove", x0,      y0,    "mousedown", d.button, "sleep",
                               "0.2",     "mousemove", x1,      y0,    "sleep",     "0.2",    "mousemove",
                               x1,        y1,          "sleep", "0.2", "mouseup",   d.button}),
                      0);
            s = w->WaitFor([&](const ViewSTATE& v) { return v.matrix != before; }, 15s);
            ASSERT_TRUE(s);
            if (s->matrix != before)
                break;
        }
        EXPECT_NE(s->matrix, before) << d.what;
    }
    const double size = s->viewSize;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", x0, y0, "click", "4"}), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return v.viewSize != size; });
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->viewSize, size / 1.1, 1e-5);
}

TEST_F(WindowTest, ARightClickOnThePartPicksItForTheContextMenuWhosePropertiesCommandReportsIt)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const std::string x = std::to_string(s->view[0] + s->view[2] / 2),
                      y = std::to_string(s->view[1] + s->view[3] / 2);
    auto picked = [](const ViewSTATE& v) { return v.context.find("[Polygon]") != std::string::npos; };
    // Synthetic input can reach a window that is still settling: the click is tried again.
    for (int attempt = 0; attempt < 4 && !(s && picked(*s)); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "3"}), 0);
        s = w->WaitFor(picked, 10s);
    }
    ASSERT_TRUE(s && picked(*s)) << (s ? s->context : std::string("no state"));
    ASSERT_TRUE(WaitForPopupMenu()) << "the menu did not show";
    // The first item of the entity menu: the properties.
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "sleep", "0.2", "key", "Return"}), 0);
    s = w->WaitFor(
        [](const ViewSTATE& v) { return v.pane.find(" : ") != std::string::npos && v.context.empty(); });
    ASSERT_TRUE(s);
    EXPECT_NE(s->pane.find("プロパティを表示"), std::string::npos) << s->pane;
    EXPECT_NE(s->pane.find("[Polygon] : "), std::string::npos) << s->pane;
    EXPECT_TRUE(s->context.empty());
}

TEST_F(WindowTest, ARightClickOnACoordinateSystemOpensItsMenuWhoseSetActiveCommandIsEchoed)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    WriteLcsPart();
    RunningWINDOW w(dir, {"lcs.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "lcs.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "lcs.qrn")) << (s ? s->pane : std::string("no state"));
    const std::string x = std::to_string(s->view[0] + s->view[2] / 2),
                      y = std::to_string(s->view[1] + s->view[3] / 2);
    auto picked = [](const ViewSTATE& v) { return v.context.find("Work") != std::string::npos; };
    for (int attempt = 0; attempt < 4 && !(s && picked(*s)); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "3"}), 0);
        s = w.WaitFor(picked, 10s);
    }
    ASSERT_TRUE(s && picked(*s)) << (s ? s->context + "\n" + s->pane : std::string("no state"));
    ASSERT_TRUE(WaitForPopupMenu()) << "the menu did not show";
    EXPECT_TRUE(s->activeLcs.empty());
    // The second item of the coordinate-system menu: set active.
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "sleep", "0.2", "key", "Down", "sleep",
                       "0.2", "key", "Return"}),
              0);
    s = w.WaitFor([](const ViewSTATE& v) {
        return v.pane.find("アクティブなローカル座標系に設定") != std::string::npos && v.context.empty();
    });
    ASSERT_TRUE(s);
    EXPECT_NE(s->pane.find("アクティブなローカル座標系に設定"), std::string::npos) << s->pane;
    EXPECT_TRUE(s->context.empty());
    EXPECT_NE(s->activeLcs.find("Work"), std::string::npos) << s->activeLcs;
}

TEST_F(WindowTest, TheZoomWindowOfTheViewMenuZoomsToTheDraggedRectangle)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const double size = s->viewSize;
    const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
    // The View menu opens on its first item; nine steps down is the zoom window. Then a drag.
    const std::string x0 = std::to_string(cx - 40), y0 = std::to_string(cy - 40);
    const std::string x1 = std::to_string(cx + 40), y1 = std::to_string(cy + 40);
    for (int attempt = 0; attempt < 3 && s && s->viewSize == size; ++attempt) {
        std::vector<std::string> keys{
            "xdotool",   "search",           "--name",           "Quorlin_v18.0", "windowfocus", "--sync",
            "mousemove", std::to_string(cx), std::to_string(cy), "sleep",         "0.3",         "key",
            "alt+v"};
        for (int i = 0; i < 9; ++i)
            keys.insert(keys.end(), {"key", "Down"});
        keys.insert(keys.end(),
                    {"key",   "Return", "sleep",     "0.3",     "mousemove", x0,      y0,    "mousedown", "1",
                     "sleep", "0.2",    "mousemove", x1,        y0,          "sleep", "0.2", "mousemove", x1,
                     y1,      "sleep",  "0.2",       "mouseup", "1"});
        ASSERT_EQ(RunTool(keys), 0);
        s = w->WaitFor([&](const ViewSTATE& v) { return v.viewSize != size; }, 10s);
    }
    ASSERT_TRUE(s);
    // 80 pixels of a view whose shorter side spans 2 x 6 units.
    const double expected = 0.5 * 80.0 / std::min(s->view[2], s->view[3]) * 2.0 * size;
    EXPECT_NEAR(s->viewSize, expected, 0.05 * expected);
}

TEST_F(WindowTest, GenericRendererStartStoresTheSetting)
{
    RunningWINDOW w(dir, {"-genericrenderer"});
    const std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return v.frames > 0; });
    ASSERT_TRUE(s && s->frames > 0);
    std::ifstream in(dir / "config" / "Quorlin_v18.0" / "Settings.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("UseGenericRenderer=1"), std::string::npos) << text.str();
}

// Keys that open the File menu (on its first item, the open command), go `downs` items down (the
// keyboard passes over greyed items and separators) and then press `then`.
std::vector<std::string> FileMenuKeys(int downs, const std::vector<std::string>& then)
{
    std::vector<std::string> keys{"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus",
                                  "--sync",  "key",    "alt+f",  "sleep",         "0.5"};
    for (int i = 0; i < downs; ++i)
        keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// The keys from the File menu to the 計測 menu: right over 外観 and 表示 into 編集 and 作成, whose
// first items are submenus (a Right opens one, the next one leaves it for the next menu), then 計測.
const std::vector<std::string> kKeysToMeasureMenu = {
    "key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep", "0.3",   "key",   "Right",
    "sleep", "0.3",   "key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep", "0.3",
    "key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep", "0.3"};

// The keys from the File menu to the 作成 menu (the first five of kKeysToMeasureMenu).
const std::vector<std::string> kKeysToCreateMenu(kKeysToMeasureMenu.begin(), kKeysToMeasureMenu.begin() + 20);

// Keys a then keys b.
std::vector<std::string> Keys(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// File menu positions below the open command: the SAT and Parasolid submenus stay whether their
// writers are there or not; the VDA-FS item, whose writer is there, is offered (a greyed item would
// be passed over by the keys).
constexpr int kMenuSave = 2;
constexpr int kMenuStl = 11;
constexpr int kMenuImage = 12;
constexpr int kMenuPreview = 14;
constexpr int kMenuPageSetup = 16;
constexpr int kMenuMessages = 17;

// Waits for the file dialog that is opening (a named window besides the main one), types a path
// into it and accepts it.
int AnswerFileDialog(const fs::path& file)
{
    const std::string script =
        "for i in $(seq 80); do for w in $(xdotool search --onlyvisible --class .); do "
        "case \"$(xdotool getwindowname $w)\" in ''|Quorlin_v18.0*) ;; *) "
        "xdotool windowfocus --sync $w; sleep 0.7; xdotool key ctrl+a type --delay 20 \"$1\"; "
        "sleep 0.3; xdotool key Return; exit 0;; esac; done; sleep 0.25; done; exit 1";
    return RunTool({"sh", "-c", script, "sh", file.string()});
}

// File > Save of a model without a file: the dialog answered with the path; the state once the
// title names the saved file, nothing when it does not within 20 s.
std::optional<ViewSTATE> SaveUnder(const RunningWINDOW& w, const fs::path& saved)
{
    if (RunTool(FileMenuKeys(kMenuSave, {"key", "Return"})) != 0 || AnswerFileDialog(saved) != 0)
        return std::nullopt;
    return w.WaitFor([&](const ViewSTATE& v) { return v.title.find(saved.string()) != std::string::npos; },
                     20s);
}

// Whether a window of the program with this title is shown (titles are matched in full, as the
// search by name does not match the toolkit's UTF-8 titles).
bool WindowShownP(const std::string& title)
{
    return RunTool({"sh", "-c",
                    "for w in $(xdotool search --onlyvisible --class .); do "
                    "[ \"$(xdotool getwindowname $w)\" = \"" +
                        title + "\" ] && exit 0; done; exit 1"}) == 0;
}

// The screen, or nothing when it cannot be taken.
std::optional<PPM> Screen(const fs::path& dir)
{
    const fs::path shot = dir / "screen.ppm";
    if (RunTool({"import", "-window", "root", "-depth", "8", shot.string()}) != 0)
        return std::nullopt;
    return ReadPpm(shot);
}

// The number of pixels of the view that differ between two pictures of the screen.
long ViewPixelsChanged(const PPM& a, const PPM& b, const ViewSTATE& s)
{
    long changed = 0;
    for (int y = s.view[1]; y < s.view[1] + s.view[3] && y < a.height && y < b.height; ++y)
        for (int x = s.view[0]; x < s.view[0] + s.view[2] && x < a.width && x < b.width; ++x)
            changed += std::memcmp(a.At(x, y), b.At(x, y), 3) != 0;
    return changed;
}

// A picture of the screen once the view has stopped changing: under load a closed pop-up or the
// last redraw may still be on its way when the program reports the command done.
std::optional<PPM> SettledScreen(const fs::path& dir, const ViewSTATE& s)
{
    std::optional<PPM> last = Screen(dir);
    for (int attempt = 0; last && attempt < 12; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::optional<PPM> next = Screen(dir);
        if (!next || ViewPixelsChanged(*last, *next, s) == 0)
            return next ? next : last;
        last = std::move(next);
    }
    return last;
}

// A left drag across the middle of the view (a rotation) changes the pixels drawn.
void ExpectADragRedrawsTheView(const RunningWINDOW& w, const ViewSTATE& s, const fs::path& dir,
                               const char* after)
{
    const int cx = s.view[0] + s.view[2] / 2, cy = s.view[1] + s.view[3] / 2;
    long changed = 0;
    for (int attempt = 0; attempt < 4 && changed == 0; ++attempt) {
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> before = Screen(dir);
        ASSERT_TRUE(before);
        const std::vector<double> matrix = s.matrix;
        ASSERT_EQ(RunTool({"xdotool",
                           "mousemove",
                           std::to_string(cx),
                           std::to_string(cy),
                           "mousedown",
                           "1",
                           "sleep",
                           "0.2",
                           "mousemove",
                           std::to_string(cx + 80),
                           std::to_string(cy),
                           "sleep",
                           "0.2",
                           "mousemove",
                           std::to_string(cx + 80),
                           std::to_string(cy + 30),
                           "sleep",
                           "0.2",
                           "mouseup",
                           "1"}),
                  0);
        w.WaitFor([&](const ViewSTATE& v) { return v.matrix != matrix; }, 10s);
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> now = Screen(dir);
        ASSERT_TRUE(now);
        changed = ViewPixelsChanged(*before, *now, s);
    }
    EXPECT_GT(changed, 1000) << "after " << after << " the view no longer draws";
}

bool PaneHasP(const ViewSTATE& s, const std::string& text)
{
    return s.pane.find(text) != std::string::npos;
}

// One entry of the File menu that writes the model: the keys that reach and choose it, the file
// answered in its dialog and what the written file holds.
struct FileENTRY {
    const char* name;
    int downs;                     // File menu position below the open command
    std::vector<std::string> keys; // then, in its submenu
    const char* file;
    const char* head; // the file's first bytes, or null
    std::size_t size; // the file's size, or 0 when not checked
    bool reported;    // the pane reports the file written
};

TEST_F(WindowTest, EveryFileMenuEntryThatWritesTheModelWritesItsFileAndClosesItsDialogs)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    // Writers of this build: the STL ones, IGES, STEP, SAT, Parasolid and VRML (whole model and
    // selection; the SAT and Parasolid assembly items wait for an assembly in the model), VDA-FS
    // (the whole model); the other formats are greyed (a command sent to them is refused with the
    // "not available" line), and so are their selections, which no writer takes yet.
    const std::map<int, bool> expected = {
        {32785, true}, {32786, true},  {32861, true}, {32862, true}, {32823, true}, {32824, true},
        {32996, true}, {32999, false}, {32998, true}, {32995, true}, {33017, true}, {33018, false},
        {32992, true}, {32826, true},  {32827, true}, {33019, true}, {33020, true}};
    EXPECT_EQ(s->exports, expected);

    const FileENTRY entries[] = {
        // An 80-byte header, the facet count and 50 bytes a facet: the two of the part.
        {"binary STL",
         kMenuStl,
         {"key", "Right", "sleep", "0.3", "key", "Return"},
         "binary.stl",
         nullptr,
         84u + 2 * 50u,
         true},
        {"text STL",
         kMenuStl,
         {"key", "Right", "sleep", "0.3", "key", "Down", "key", "Return"},
         "text.stl",
         "solid",
         0,
         true},
        // The name without an extension gets the format's.
        {"binary STL, bare name",
         kMenuStl,
         {"key", "Right", "sleep", "0.3", "key", "Return"},
         "bare",
         nullptr,
         84u + 2 * 50u,
         true},
        // The Parasolid submenu above the VDA-FS item: its first entry writes the whole model.
        {"Parasolid",
         kMenuStl - 3,
         {"key", "Right", "sleep", "0.3", "key", "Return"},
         "model.x_t",
         "**ABCDEF",
         0,
         false},
        // The VDA-FS item above the VRML and STL submenus: a header and the end record.
        {"VDA-FS", kMenuStl - 2, {"key", "Return"}, "model.vda", "VDA20=HE", 0, false},
        {"BMP image", kMenuImage, {"key", "Return"}, "view.bmp", "BM", 0, true},
        {"JPEG image", kMenuImage, {"key", "Return"}, "view.jpg", "\xFF\xD8", 0, true},
        {"message buffer", kMenuMessages, {"key", "Return"}, "messages.txt", nullptr, 0, false},
    };
    for (const FileENTRY& e : entries) {
        SCOPED_TRACE(e.name);
        const fs::path out = dir / e.file;
        ASSERT_EQ(RunTool(FileMenuKeys(e.downs, e.keys)), 0);
        ASSERT_EQ(AnswerFileDialog(out), 0);
        // A bare STL name is written with the format's extension.
        const fs::path written = std::string(e.file) == "bare" ? dir / "bare.stl" : out;
        if (e.reported) {
            const std::string done = "ファイル書き込みが完了しました " + written.string();
            s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, done); }, 30s);
            ASSERT_TRUE(s && PaneHasP(*s, done)) << (s ? s->pane : std::string("no state"));
        } else {
            for (int i = 0; i < 100 && !fs::exists(written); ++i)
                std::this_thread::sleep_for(100ms);
        }
        if (!fs::exists(written))
            s = w->WaitFor([](const ViewSTATE&) { return true; });
        ASSERT_TRUE(fs::exists(written)) << written << "\n" << (s ? s->pane : std::string("no state"));
        std::ifstream in(written, std::ios::binary);
        std::string head(8, '\0');
        in.read(head.data(), 8);
        if (e.head) {
            EXPECT_EQ(head.substr(0, std::string(e.head).size()), e.head);
        }
        if (e.size) {
            EXPECT_EQ(fs::file_size(written), e.size);
        }
        // The progress dialog and the file dialog closed with the write.
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(WindowShownP("処理状況"));
        EXPECT_FALSE(WindowShownP("ファイルを書き込み中 ..."));
        EXPECT_FALSE(WindowShownP("保存するファイルを選択"));
    }
    // Each STL export was an operation of its own, echoed with its name.
    s = w->WaitFor([](const ViewSTATE&) { return true; });
    ASSERT_TRUE(s);
    EXPECT_TRUE(PaneHasP(*s, "--- 全てをバイナリSTLファイルで書き込み"));
    EXPECT_TRUE(PaneHasP(*s, "--- 全てをバイナリASCII STLで書き込み"));
    // The message buffer holds the lines of the pane.
    std::ifstream messages(dir / "messages.txt");
    std::stringstream text;
    text << messages.rdbuf();
    EXPECT_NE(text.str().find("全てをバイナリSTLファイルで書き込み"), std::string::npos);
}

// The window's STL export writes what a batch run writes for the same part.
TEST_F(WindowTest, TheTextStlExportOfTheWindowWritesWhatTheBatchWrites)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const fs::path shown = dir / "window.stl";
    ASSERT_EQ(
        RunTool(FileMenuKeys(kMenuStl, {"key", "Right", "sleep", "0.3", "key", "Down", "key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog(shown), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, "完了しました " + shown.string()); }, 30s);
    ASSERT_TRUE(s && fs::exists(shown)) << (s ? s->pane : std::string("no state"));
    const fs::path batch = dir / "batch.stl";
    ASSERT_EQ(
        RunTool({kProgram.string(), "-console", "-i", (dir / "part.stl").string(), "-o", batch.string()}), 0);
    const auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The header line names the file written; the facets below it are the same.
    const std::string fromWindow = read(shown), fromBatch = read(batch);
    EXPECT_EQ(fromWindow.rfind("solid " + shown.string() + " ", 0), 0u);
    EXPECT_EQ(fromBatch.rfind("solid " + batch.string() + " ", 0), 0u);
    const auto body = [](const std::string& text) {
        return text.substr(std::min(text.find('\n'), text.size()));
    };
    EXPECT_NE(body(fromWindow).find("facet"), std::string::npos);
    EXPECT_EQ(body(fromWindow), body(fromBatch));
}

TEST_F(WindowTest, TheRKeyRepeatsTheLastExportInTheView)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const fs::path first = dir / "first.stl";
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuStl, {"key", "Right", "sleep", "0.3", "key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog(first), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, "完了しました " + first.string()); }, 30s);
    ASSERT_TRUE(s && fs::exists(first));
    // R released over the view starts the binary STL export again, with its dialog.
    const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1", "sleep",
                       "0.3", "key", "r"}),
              0);
    const fs::path again = dir / "again.stl";
    ASSERT_EQ(AnswerFileDialog(again), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, "完了しました " + again.string()); }, 30s);
    ASSERT_TRUE(s && fs::exists(again)) << (s ? s->pane : std::string("no state"));
    EXPECT_EQ(fs::file_size(again), 84u + 2 * 50u) << "binary, as the repeated command";
}

TEST_F(WindowTest, ThePageSetupDialogSetsTheCaptionOfThePrint)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    EXPECT_EQ(s->pageSetup, "1 0 12 1 1 0.5") << "the record's defaults";
    // The dialog opens on the caption field; Return is its OK.
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuPageSetup, {"key", "Return", "sleep", "1"})), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(WindowShownP("ページ印刷設定"));
    // The display has no window manager: the dialog is given the focus, then the caption typed.
    const std::string typeCaption = "for w in $(xdotool search --onlyvisible --class .); do "
                                    "if [ \"$(xdotool getwindowname $w)\" = \"ページ印刷設定\" ]; then "
                                    "xdotool windowfocus --sync $w sleep 0.5 type --delay 30 \"Part A\"; "
                                    "xdotool sleep 0.3 key Return; exit 0; fi; done; exit 1";
    ASSERT_EQ(RunTool({"sh", "-c", typeCaption}), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return v.pageCaption == "Part A"; }, 20s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pageCaption, "Part A");
    EXPECT_FALSE(WindowShownP("ページ印刷設定"));
}

TEST_F(WindowTest, AfterAnImageExportAndAPrintPreviewADragStillRedrawsTheView)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));

    const fs::path image = dir / "view.bmp";
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuImage, {"key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog(image), 0);
    const std::string done = "ファイル書き込みが完了しました " + image.string();
    s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, done); }, 30s);
    ASSERT_TRUE(s && PaneHasP(*s, done)) << (s ? s->pane : std::string("no state"));
    EXPECT_TRUE(fs::exists(image));
    ExpectADragRedrawsTheView(*w, *s, dir, "an image export");

    // The preview frame is closed through its Close button, at the right end of its bar.
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuPreview, {"key", "Return"})), 0);
    const std::string closePreview =
        "for i in 1 2 3 4 5 6 7 8 9 10; do for w in $(xdotool search --onlyvisible --class .); do "
        "if [ \"$(xdotool getwindowname $w)\" = \"印刷プレビュー\" ]; then "
        "eval $(xdotool getwindowgeometry --shell $w); "
        "xdotool mousemove --window $w $((WIDTH - 50)) 22 sleep 0.2 click 1; exit 0; fi; done; sleep 0.5; "
        "done; exit 1";
    ASSERT_EQ(RunTool({"sh", "-c", closePreview}), 0) << "the print preview did not open";
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(WindowShownP("印刷プレビュー"));
    s = w->WaitFor([](const ViewSTATE&) { return true; });
    ASSERT_TRUE(s);
    ExpectADragRedrawsTheView(*w, *s, dir, "a print preview");
}

TEST_F(WindowTest, AHiddenEntityIsShownAgainByTheShowAllCommand)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    // A point inside the drawn triangle (its right half, above the diagonal from the lower left).
    const int px = s->view[0] + s->view[2] * 3 / 5, py = s->view[1] + s->view[3] / 2;
    const auto partDrawn = [&](const ViewSTATE& state) -> int {
        std::this_thread::sleep_for(700ms);
        const std::optional<PPM> img = Screen(dir);
        return img ? FromBackground(*img, state, px, py) : -1;
    };
    ASSERT_GT(partDrawn(*s), 12) << "the part is not drawn where the test looks";

    auto picked = [](const ViewSTATE& v) { return v.context.find("[Polygon]") != std::string::npos; };
    for (int attempt = 0; attempt < 4 && !(s && picked(*s)); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(px), std::to_string(py), "sleep", "0.2",
                           "click", "3"}),
                  0);
        s = w->WaitFor(picked, 10s);
    }
    ASSERT_TRUE(s && picked(*s));
    ASSERT_TRUE(WaitForPopupMenu()) << "the menu did not show";
    // The third item of the entity menu hides it.
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "key", "Down", "key", "Down", "sleep", "0.2",
                       "key", "Return"}),
              0);
    s = w->WaitFor([](const ViewSTATE& v) { return v.context.empty(); });
    ASSERT_TRUE(s);
    EXPECT_LE(partDrawn(*s), 12) << "the hidden part is still drawn";

    // The menu right of the File menu opens on "ドローイング以外を全て表示".
    ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Right", "sleep", "0.3", "key", "Return"})), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "-------- ドローイング以外を全て表示"); });
    ASSERT_TRUE(s && PaneHasP(*s, "-------- ドローイング以外を全て表示")) << (s ? s->pane : std::string());
    EXPECT_GT(partDrawn(*s), 12) << "the part is not shown again";
}

TEST_F(WindowTest, SavingUnderANewNameNamesTheWindowAfterIt)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    // The first save asks for a name.
    const fs::path first = dir / "first.qrn";
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuSave, {"key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog(first), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return v.title.find(first.string()) != std::string::npos; },
                   20s);
    ASSERT_TRUE(s);
    EXPECT_NE(s->title.find(first.string()), std::string::npos) << s->title;
    EXPECT_TRUE(fs::exists(first));
    // The second asks whether to save to that file; not answering yes saves under another name.
    const fs::path second = dir / "second.qrn";
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuSave, {"key", "Return", "sleep", "1", "key", "Escape"})), 0);
    ASSERT_EQ(AnswerFileDialog(second), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return v.title.find(second.string()) != std::string::npos; },
                   20s);
    ASSERT_TRUE(s);
    EXPECT_NE(s->title.find(second.string()), std::string::npos) << s->title;
    EXPECT_TRUE(fs::exists(second));
}

// Saving to the known file again after the question, reopening what was saved, and a known file
// that can no longer be written.
TEST_F(WindowTest, SavingAgainWritesTheKnownFileWhichReopensAndAnUnwritableOneIsForgotten)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const double fitted = s->viewSize;
    const fs::path first = dir / "first.qrn";
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuSave, {"key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog(first), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return v.title.find(first.string()) != std::string::npos; },
                   20s);
    ASSERT_TRUE(s && fs::exists(first));
    const auto size = fs::file_size(first);
    fs::remove(first);

    // The second save asks "ファイル %1 を保存しますか?"; Return is its Yes, which writes the file
    // again without a dialog.
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuSave, {"key", "Return"})), 0);
    bool asked = false;
    for (int i = 0; i < 200 && !(asked = WindowShownP("Quorlin")); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(asked) << "the question is not shown";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    for (int i = 0; i < 100 && !fs::exists(first); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(first));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(WindowShownP("保存するファイルを選択"));
    EXPECT_EQ(fs::file_size(first), size);

    {
        // The saved file opens as the part did: the same box, so the same fitted view.
        const fs::path other = dir / "reopen";
        fs::create_directories(other / "config");
        RunningWINDOW again(other, {first.string()});
        const std::optional<ViewSTATE> r =
            again.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "first.qrn"); });
        ASSERT_TRUE(r && OpenedOn(*r, "first.qrn")) << (r ? r->pane : std::string("no state"));
        EXPECT_NEAR(r->viewSize, fitted, 1e-6 * fitted);
    }

    // The known file becomes unwritable (a folder in its place, which not even the superuser can
    // open for writing): 62483 names it and the next save asks for a name again.
    fs::remove(first);
    fs::create_directory(first);
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuSave, {"key", "Return", "sleep", "1", "key", "Return"})), 0);
    const std::string refused = "出力にファイル" + first.string() + "を開けません";
    s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, refused); }, 20s);
    ASSERT_TRUE(s && PaneHasP(*s, refused)) << (s ? s->pane : std::string("no state"));
    const fs::path second = dir / "second.qrn";
    ASSERT_EQ(RunTool(FileMenuKeys(kMenuSave, {"key", "Return"})), 0);
    ASSERT_EQ(AnswerFileDialog(second), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return v.title.find(second.string()) != std::string::npos; },
                   20s);
    ASSERT_TRUE(s);
    EXPECT_TRUE(fs::exists(second));
}

bool FocusWindow(const std::string& title);

// The help menu's manual is handed to the desktop's opener: a stand-in first on PATH writes the
// arguments it was given.
TEST_F(WindowTest, TheUserManualCommandHandsTheManualToTheOpener)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path opened = dir / "opened.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                           opened.string() + ".part\"\nmv \"" + opened.string() +
                                           ".part\" \"" + opened.string() + "\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    auto [w, s] = StartWithPart();
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(s && Opened(*s));
    // Left of the File menu, round the bar: the help menu; its second item tells how the mouse
    // works (an information box, closed by Return), its third is the manual.
    ASSERT_EQ(RunTool(FileMenuKeys(
                  0, {"key", "Left", "sleep", "0.3", "key", "Down", "sleep", "0.2", "key", "Return"})),
              0);
    s = w->WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "マウスについて"); }, 10s);
    ASSERT_TRUE(s && PaneHasP(*s, "マウスについて")) << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(FocusWindow("Quorlin")) << "the mouse box did not open";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Down", "sleep", "0.2", "key",
                                       "Down", "sleep", "0.2", "key", "Return"})),
              0);
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(100ms);
    std::ifstream in(opened);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), (kProgram.parent_path() / "manual.htm").string() + "\n");
    s = w->WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "ユーザー・マニュアル"); }, 10s);
    ASSERT_TRUE(s);
    EXPECT_TRUE(PaneHasP(*s, "ユーザー・マニュアル")) << s->pane;
}

// Without an opener on PATH the manual cannot be shown: the line names the manual's file.
TEST_F(WindowTest, TheUserManualCommandWithoutAnOpenerNamesTheManual)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    const fs::path empty = dir / "nothing";
    fs::create_directories(empty);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    setenv("PATH", empty.string().c_str(), 1);
    auto [w, s] = StartWithPart();
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(s && Opened(*s));
    // The help menu's third item is the manual.
    ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Down", "sleep", "0.2", "key",
                                       "Down", "sleep", "0.2", "key", "Return"})),
              0);
    const std::string line = "Quorlinの操作に関する詳細な説明がQuorlinユーザーズ・マニュアルの" +
                             (kProgram.parent_path() / "manual.htm").string() + "にあります。";
    s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, line); }, 10s);
    ASSERT_TRUE(s);
    EXPECT_TRUE(PaneHasP(*s, line)) << s->pane;
}

TEST_F(WindowTest, WithoutAModelTheViewIsFittedToTheEmptyModel)
{
    RunningWINDOW w(dir, {});
    const std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return v.frames > 0; });
    ASSERT_TRUE(s && s->frames > 0);
    // The empty model's box is the cube of side 2 about the origin.
    EXPECT_NEAR(s->viewSize, 1.2, 1e-6);
}

TEST_F(WindowTest, TheToolbarShowsItsSlotsOverTheStatusLineAndItsStoreAndDetachButtonsWork)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const std::vector<int> slots{32884, 32885, 32784, 57607, 57609, 32829, 32915, 0, 32788, 32804,
                                 32808, 32820, 0,     32782, 32783, 32805, 32806, 0, 32779, 32887,
                                 32777, 32775, 32776, 0,     32843, 32844, 32845, 0, 33101};
    EXPECT_EQ(s->toolIds, slots);
    EXPECT_EQ(s->toolbar[0], 29);
    // The status line lies between the toolbar and the view, red, at least 20 pixels high.
    EXPECT_EQ(s->statusLine[0], 1);
    EXPECT_GE(s->statusLine[2], s->toolbar[2] + s->toolbar[4] - 1);
    EXPECT_LE(s->statusLine[2] + s->statusLine[4], s->view[1] + 1);
    EXPECT_GE(s->statusLine[4], 20);
    EXPECT_EQ(s->statusLine[5], 255);
    EXPECT_EQ(s->statusLine[6], 125);
    EXPECT_EQ(s->statusLine[7], 125);

    // The mouse runs along the toolbar until the status line shows the store button's prompt.
    const int y = s->toolbar[2] + s->toolbar[4] / 2;
    std::optional<int> storeX;
    for (int x = s->toolbar[1] + 4; x < s->toolbar[1] + s->toolbar[3] && !storeX; x += 5) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}),
                  0);
        if (auto now = ReadState(w->StateFile()); now && now->statusText == "ビューを保存")
            storeX = x;
    }
    ASSERT_TRUE(storeX) << "no button shows the prompt of the store-view button";
    const double size = s->viewSize;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(*storeX + 3), std::to_string(y), "sleep", "0.2",
                       "click", "1"}),
              0);
    s = w->WaitFor(
        [](const ViewSTATE& v) {
            return v.pane.find("ビュー0がスタックに格納されました。") != std::string::npos;
        },
        10s);
    ASSERT_TRUE(s && s->pane.find("ビュー0がスタックに格納されました。") != std::string::npos);
    // The wheel changes the view; the detach button, the next one, brings the stored view back.
    const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "sleep", "0.2",
                       "click", "4", "sleep", "0.2", "click", "4"}),
              0);
    s = w->WaitFor([&](const ViewSTATE& v) { return std::abs(v.viewSize - size) > 1e-6 * size; }, 10s);
    ASSERT_TRUE(s && std::abs(s->viewSize - size) > 1e-6 * size);
    std::optional<int> detachX;
    for (int x = *storeX + 3; x < s->toolbar[1] + s->toolbar[3] && !detachX; x += 5) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}),
                  0);
        if (auto now = ReadState(w->StateFile()); now && now->statusText == "ビューを切り離し")
            detachX = x;
    }
    ASSERT_TRUE(detachX);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(*detachX + 3), std::to_string(y), "sleep",
                       "0.2", "click", "1"}),
              0);
    s = w->WaitFor(
        [](const ViewSTATE& v) {
            return v.pane.find("ビュー0がスタックから切り離されました。") != std::string::npos;
        },
        10s);
    ASSERT_TRUE(s && s->pane.find("ビュー0がスタックから切り離されました。") != std::string::npos);
    EXPECT_NEAR(s->viewSize, size, 1e-6 * size);
}

// The model box of the 計測 menu (its first item opens the box submenu) until the pane shows the
// corners.
void ShowModelBox(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& corners)
{
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, corners)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToMeasureMenu, {"key", "Right", "sleep", "0.3", "key", "Return"}))),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, corners); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, corners)) << (s ? s->pane : std::string("no state"));
}

TEST_F(WindowTest, TheMeasureMenuShowsTheExactBoxOfTheModel)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    ShowModelBox(*w, s, "境界ボックスの正確なコーナーは(0.0000 0.0000 0.0000)mmと(10.0000 10.0000 0.0000)mm");
}

// Focuses the shown window of the program with this title (matched in full); false when none
// shows within a few seconds.
bool FocusWindow(const std::string& title)
{
    return RunTool({"sh", "-c",
                    "for i in $(seq 40); do for w in $(xdotool search --onlyvisible --class .); do "
                    "if [ \"$(xdotool getwindowname $w)\" = \"$1\" ]; then xdotool windowfocus --sync $w; "
                    "sleep 0.5; exit 0; fi; done; sleep 0.25; done; exit 1",
                    "sh", title}) == 0;
}

// The current colour's chooser of the view's background menu: its translucency slider moved to 30
// gives alpha 0.7, which the colour table keeps as its step 0.65.
TEST_F(WindowTest, TheCurrentColourSliderAtThirtyMakesTheCurrentColourTranslucent)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    RunningWINDOW w(dir, {});
    std::optional<ViewSTATE> s =
        w.WaitFor([](const ViewSTATE& v) { return v.frames > 0 && v.current[3] > 0; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->current[3], 1.0);
    // A corner of the empty view: the background menu; its second item chooses the current colour.
    const std::string x = std::to_string(s->view[0] + 20), y = std::to_string(s->view[1] + 20);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "3"}), 0);
    ASSERT_TRUE(WaitForPopupMenu()) << "the menu did not show";
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "sleep", "0.2", "key", "Down", "sleep",
                       "0.2", "key", "Return"}),
              0);
    ASSERT_TRUE(FocusWindow("現在の色を選択")) << "the chooser did not open";
    ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "30", "--repeat", "30", "Right"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.current[3] < 1.0; }, 10s);
    ASSERT_TRUE(s) << "the translucency was not taken";
    EXPECT_NEAR(s->current[3], 0.65, 1e-6);
}

// Tab until the control with this label has the keyboard (at most 40 steps).
bool TabTo(const RunningWINDOW& w, const std::string& label)
{
    for (int i = 0; i < 40; ++i) {
        const auto s = w.WaitFor([](const ViewSTATE&) { return true; }, 2s);
        if (s && s->focus == label)
            return true;
        if (RunTool({"xdotool", "key", "Tab", "sleep", "0.4"}) != 0)
            return false;
    }
    return false;
}

// On the option page that is opening: the log-file box turned, then OK (the page is stored) or
// Cancel (nothing is); the page goes.
void TurnTheLogFileBox(const RunningWINDOW& w, std::optional<ViewSTATE>& s, bool ok, int logAtStart)
{
    ASSERT_TRUE(FocusWindow("ファイル生成オプション")) << "the option page did not open";
    ASSERT_TRUE(TabTo(w, "ログ・ファイルを生成"));
    ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "0.3"}), 0);
    if (ok) {
        ASSERT_TRUE(TabTo(w, "OK"));
        ASSERT_EQ(RunTool({"xdotool", "key", "space"}), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return v.logFile != logAtStart; }, 10s);
        ASSERT_TRUE(s && s->logFile != logAtStart) << "OK did not store the page";
    } else {
        ASSERT_EQ(RunTool({"xdotool", "key", "Escape", "sleep", "1"}), 0);
        s = w.WaitFor([](const ViewSTATE&) { return true; });
        ASSERT_TRUE(s);
        EXPECT_EQ(s->logFile, logAtStart) << "Cancel stored the page";
    }
    EXPECT_FALSE(WindowShownP("ファイル生成オプション"));
}

// A VRML export of a selection: the part is picked, Done asks for the file, and the save dialog
// cancelled writes nothing. The option page then stores nothing on Cancel and the page on OK.
TEST_F(WindowTest, ASelectionExportPicksAndItsCancelledSaveWritesNothingAndTheOptionPageStoresOnOkOnly)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const int logAtStart = s->logFile;
    ASSERT_GE(logAtStart, 0);
    // The VRML submenu above the STL one; its second item exports a selection.
    ASSERT_EQ(
        RunTool(FileMenuKeys(kMenuStl - 1, {"key", "Right", "sleep", "0.3", "key", "Down", "key", "Return"})),
        0);
    s = w->WaitFor(
        [](const ViewSTATE& v) { return v.statusText.find("ファイルへ書き込み") != std::string::npos; }, 10s);
    ASSERT_TRUE(s) << "the selection export did not start";
    const std::string cx = std::to_string(s->view[0] + s->view[2] / 2),
                      cy = std::to_string(s->view[1] + s->view[3] / 2);
    for (int attempt = 0; attempt < 4 && s && s->picks == 0; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", cx, cy, "sleep", "0.2", "click", "1"}), 0);
        s = w->WaitFor([&](const ViewSTATE& v) { return v.picks > 0; }, 5s);
    }
    ASSERT_TRUE(s && s->picks == 1) << "the pick was not taken";
    // Done on the toolbar: the mouse runs along it until the status line shows its prompt.
    const int y = s->toolbar[2] + s->toolbar[4] / 2;
    std::optional<int> doneX;
    for (int x = s->toolbar[1] + 4; x < s->toolbar[1] + s->toolbar[3] && !doneX; x += 5) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}),
                  0);
        if (auto now = ReadState(w->StateFile()); now && now->statusText == "操作完了")
            doneX = x;
    }
    ASSERT_TRUE(doneX) << "no button shows the prompt of Done";
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(*doneX + 3), std::to_string(y), "sleep", "0.2",
                       "click", "1"}),
              0);
    ASSERT_TRUE(FocusWindow("保存するファイルを選択")) << "no file was asked for";
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape", "sleep", "1"}), 0);
    EXPECT_FALSE(WindowShownP("保存するファイルを選択"));
    s = w->WaitFor([](const ViewSTATE&) { return true; });
    ASSERT_TRUE(s);
    EXPECT_FALSE(PaneHasP(*s, "ファイル書き込みが完了しました")) << s->pane;

    // Twice to the option page ("ファイル生成..." of the options menu, the second item): the
    // log-file box turned, then Cancel, then OK.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3",
                                           "key", "Down", "sleep", "0.2", "key", "Return"})),
                  0);
        ASSERT_NO_FATAL_FAILURE(TurnTheLogFileBox(*w, s, ok, logAtStart));
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".wrl") << entry.path();
}

TEST_F(WindowTest, TheCustomViewWindowNamesTheCurrentViewAndShowsItAgain)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const double size = s->viewSize;
    // The View menu opens on its first item; ten steps down is the custom view.
    std::vector<std::string> keys{"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus",
                                  "--sync",  "key",    "alt+v",  "sleep",         "0.5"};
    for (int i = 0; i < 10; ++i)
        keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
    keys.insert(keys.end(), {"key", "Return"});
    ASSERT_EQ(RunTool(keys), 0);
    ASSERT_TRUE(FocusWindow("カスタム・ビュー")) << "the custom view window did not open";
    // Its first button names the current view.
    ASSERT_EQ(RunTool({"xdotool", "key", "space"}), 0);
    ASSERT_TRUE(FocusWindow("名前を入力")) << "no name was asked for";
    // The typing command takes every argument after it as text: the Return is a command of its own.
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "20", "Front"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return !v.userViews.empty(); }, 10s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->userViews, std::vector<std::string>{"Front"});

    // The wheel changes the view (near its corner: the window may stand over the middle); choosing
    // the named view in the list brings it back.
    const int x = s->view[0] + 20, y = s->view[1] + 20;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click",
                       "4", "sleep", "0.2", "click", "4"}),
              0);
    s = w->WaitFor([&](const ViewSTATE& v) { return std::abs(v.viewSize - size) > 1e-6 * size; }, 10s);
    ASSERT_TRUE(s && std::abs(s->viewSize - size) > 1e-6 * size);
    ASSERT_TRUE(FocusWindow("カスタム・ビュー"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Tab", "sleep", "0.3", "key", "Home"}), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return std::abs(v.viewSize - size) <= 1e-6 * size; }, 10s);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->viewSize, size, 1e-6 * size);
}

TEST_F(WindowTest, TheVideoCardCommandStoresTheEngineChosenForTheNextStart)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    RunningWINDOW w(dir, {});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return v.frames > 0; });
    ASSERT_TRUE(s && s->frames > 0);
    // Left of the File menu, round the bar: the help menu, then the options menu on its only item.
    ASSERT_EQ(RunTool(FileMenuKeys(
                  0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3", "key", "Return"})),
              0);
    ASSERT_TRUE(FocusWindow("グラフィック・エンジン")) << "the graphics engine window did not open";
    // The engine in use is chosen; the other one, then Return for OK.
    ASSERT_EQ(RunTool({"xdotool", "key", "Down", "sleep", "0.3", "key", "Return"}), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "ビデオカード情報"); }, 10s);
    ASSERT_TRUE(s && PaneHasP(*s, "ビデオカード情報")) << (s ? s->pane : std::string("no state"));
    std::string settings;
    for (int attempt = 0; attempt < 50 && settings.find("UseGenericRenderer=1") == std::string::npos;
         ++attempt) {
        std::this_thread::sleep_for(200ms);
        std::ifstream in(dir / "config" / "Quorlin_v18.0" / "Settings.ini");
        std::stringstream text;
        text << in.rdbuf();
        settings = text.str();
    }
    EXPECT_NE(settings.find("UseGenericRenderer=1"), std::string::npos) << settings;
    EXPECT_FALSE(WindowShownP("グラフィック・エンジン"));
}

// Deletes the polygon mesh under the window point through the view's context menu (its fourth
// item), the question answered Yes.
void DeletePolygonAt(const RunningWINDOW& w, std::optional<ViewSTATE>& s, int x, int y)
{
    auto picked = [](const ViewSTATE& v) { return v.context.find("[Polygon]") != std::string::npos; };
    for (int attempt = 0; attempt < 4 && !(s && picked(*s)); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2",
                           "click", "3"}),
                  0);
        s = w.WaitFor(picked, 10s);
    }
    ASSERT_TRUE(s && picked(*s)) << (s ? s->context : std::string("no state"));
    ASSERT_TRUE(WaitForPopupMenu()) << "the menu did not show";
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "key", "Down", "key", "Down", "key", "Down",
                       "sleep", "0.2", "key", "Return"}),
              0);
    ASSERT_TRUE(FocusWindow("Quorlin")) << "no question was asked";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
}

TEST_F(WindowTest, DeletingAPartOfATwicePlacedSubAssemblyRemovesBothOccurrences)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    WriteAssemblyPart();
    RunningWINDOW w(dir, {"assembly.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "assembly.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "assembly.qrn")) << (s ? s->pane : std::string("no state"));
    // The middles of the two squares, 5 units left and right of the view's centre.
    const double perUnit = 0.5 * std::min(s->view[2], s->view[3]) / s->viewSize;
    const int cy = s->view[1] + s->view[3] / 2;
    const int xs[2] = {s->view[0] + s->view[2] / 2 - static_cast<int>(5 * perUnit),
                       s->view[0] + s->view[2] / 2 + static_cast<int>(5 * perUnit)};
    const auto drawn = [&](int x) -> int {
        const std::optional<PPM> img = Screen(dir);
        return img ? FromBackground(*img, *s, x, cy) : -1;
    };
    std::this_thread::sleep_for(700ms);
    for (const int x : xs)
        ASSERT_GT(drawn(x), 12) << "no square is drawn at x = " << x;

    // The question (further occurrences go) is answered Yes.
    DeletePolygonAt(w, s, xs[0], cy);
    ASSERT_FALSE(HasFatalFailure());
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "削除") && v.context.empty(); }, 10s);
    ASSERT_TRUE(s && PaneHasP(*s, "削除")) << (s ? s->pane : std::string("no state"));
    std::this_thread::sleep_for(700ms);
    for (const int x : xs)
        EXPECT_LE(drawn(x), 12) << "a square is still drawn at x = " << x;
}

} // namespace

TEST_F(WindowTest, TheHoleListCommandOfTheHoleMenuListsThePickedBodysHoles)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    // A plate with two through holes, as a native file.
    {
        kxholetest::HoleBody b;
        kxholetest::Build(b, kxholetest::Kind::TwoHoles);
        ASSERT_TRUE(WriteModelFile(dir / "holes.qrn", b.model));
    }
    auto w = std::make_unique<RunningWINDOW>(dir, std::vector<std::string>{"holes.qrn"});
    std::optional<ViewSTATE> s = w->WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "holes.qrn"); });
    ASSERT_TRUE(s);
    // "穴/フィル" is the menu two to the left of the help menu ("計測" opens its submenu on
    // Right), "穴リストを作成" its fifth item.
    std::vector<std::string> keys{"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus",
                                  "--sync",  "key",    "alt+h",  "sleep",         "0.5"};
    for (int i = 0; i < 2; ++i)
        keys.insert(keys.end(), {"key", "Left", "sleep", "0.2"});
    for (int i = 0; i < 4; ++i)
        keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
    keys.insert(keys.end(), {"key", "Return"});
    ASSERT_EQ(RunTool(keys), 0);
    s = w->WaitFor(
        [](const ViewSTATE& v) { return v.pane.find("ソリッドボディの穴をリスト化") != std::string::npos; });
    ASSERT_TRUE(s);
    // The plate between its holes: the body is picked and the search options are asked.
    const std::string x = std::to_string(s->view[0] + s->view[2] / 2),
                      y = std::to_string(s->view[1] + s->view[3] / 2);
    for (int attempt = 0; attempt < 4 && !WindowShownP("穴検索オプション"); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "1", "sleep", "1"}), 0);
    }
    s = w->WaitFor([](const ViewSTATE&) { return true; }, 2s);
    ASSERT_TRUE(WindowShownP("穴検索オプション")) << (s ? s->pane + "\n" + s->statusText : std::string());
    const std::string confirm =
        "for w in $(xdotool search --onlyvisible --class .); do "
        "if [ \"$(xdotool getwindowname $w)\" = \"穴検索オプション\" ]; then "
        "xdotool windowfocus --sync $w sleep 0.5 key Return; exit 0; fi; done; exit 1";
    ASSERT_EQ(RunTool({"sh", "-c", confirm}), 0);
    bool listed = false;
    for (int i = 0; i < 40 && !listed; ++i) {
        std::this_thread::sleep_for(250ms);
        listed = WindowShownP("穴リスト・ウィンドウ");
    }
    ASSERT_TRUE(listed);
    EXPECT_FALSE(WindowShownP("穴検索オプション"));
    // "完了" (the sixth control after the list) saves the list as a table and ends the command.
    const std::string done = "for w in $(xdotool search --onlyvisible --class .); do "
                             "if [ \"$(xdotool getwindowname $w)\" = \"穴リスト・ウィンドウ\" ]; then "
                             "xdotool windowfocus --sync $w sleep 0.5 key Tab sleep 0.1 key Tab sleep 0.1 "
                             "key Tab sleep 0.1 key Tab sleep 0.1 key Tab sleep 0.3 key space; exit 0; fi; "
                             "done; exit 1";
    ASSERT_EQ(RunTool({"sh", "-c", done}), 0);
    s = w->WaitFor(
        [](const ViewSTATE& v) { return v.statusText == "メニュー/ツールバーから操作を選択してください"; },
        10s);
    ASSERT_TRUE(s);
    EXPECT_FALSE(WindowShownP("穴リスト・ウィンドウ"));
}

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The eye coordinates of a model point under a state's model-view matrix, and its window pixel
// (from the top left of the view) under the frame's orthographic projection.
void ProjectToView(const ViewSTATE& s, const double p[3], double eye[3], double pixel[2])
{
    for (int r = 0; r < 3; ++r)
        eye[r] = s.matrix[r] * p[0] + s.matrix[4 + r] * p[1] + s.matrix[8 + r] * p[2] + s.matrix[12 + r];
    const double w = s.view[2], h = s.view[3];
    const double hw = h < w ? s.viewSize * w / h : s.viewSize;
    const double hh = h < w ? s.viewSize : s.viewSize * h / w;
    pixel[0] = (eye[0] / hw + 1) / 2 * w;
    pixel[1] = h - (eye[1] / hh + 1) / 2 * h;
}

// The face view of the View menu on the assembly: a click on a face of a part that the assembly
// places more than once takes the point of the occurrence under the click (its draw path), and
// the view turns about that point.
TEST_F(WindowTest, AFacePickInAnAssemblyTakesTheOccurrenceClicked)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    ViewSTATE before = *s;
    // View menu, up to its last item (the view-centre submenu), its second item: the face view.
    const auto startFaceView = [&] {
        const std::size_t echoes = CountOf(s->pane, "点のビュー中心");
        RunTool({"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus", "--sync",
                 "key",     "alt+v",  "sleep",  "0.5",           "key",         "Up",
                 "sleep",   "0.2",    "key",    "Right",         "sleep",       "0.3",
                 "key",     "Down",   "sleep",  "0.2",           "key",         "Return"});
        s = w.WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, "点のビュー中心") > echoes; }, 10s);
        return s && CountOf(s->pane, "点のビュー中心") > echoes;
    };
    ASSERT_TRUE(startFaceView()) << "the face view did not start";
    std::size_t paneBefore = s->pane.size();
    std::string occurrence;
    // Clicks over a grid of the view until one lands on a face (a miss takes nothing).
    std::optional<std::array<double, 3>> picked;
    int clickX = 0, clickY = 0;
    for (int i = 0; i < 35 && !picked; ++i) {
        clickX = before.view[2] * (1 + i % 7) / 8;
        clickY = before.view[3] * (1 + i / 7) / 6;
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(before.view[0] + clickX),
                           std::to_string(before.view[1] + clickY), "sleep", "0.2", "click", "1"}),
                  0);
        s = w.WaitFor(
            [&](const ViewSTATE& v) {
                return v.pane.find(" [Face]", paneBefore) != std::string::npos && v.matrix != before.matrix;
            },
            2s);
        if (!s || s->pane.find(" [Face]", paneBefore) == std::string::npos)
            continue;
        // "[情報]:<face> (x y z) ... <instances>": the point, and the occurrence, which must be one
        // of a part the assembly places more than once (every part but the plate and the rod).
        const std::size_t at = s->pane.find(" [Face]", paneBefore);
        const std::string line = s->pane.substr(at, s->pane.find('\n', at) - at);
        const std::size_t open = line.find('(');
        paneBefore = s->pane.size();
        if (open == std::string::npos || line.find('<') == std::string::npos ||
            line.find("plate") != std::string::npos || line.find("rod_") != std::string::npos) {
            // A part placed once: the view turned about it; the grid goes on from the new view.
            before = *s;
            ASSERT_TRUE(startFaceView());
            paneBefore = s->pane.size();
            continue;
        }
        occurrence = line.substr(line.find('<'));
        std::istringstream in(line.substr(open + 1));
        std::array<double, 3> p{};
        if (in >> p[0] >> p[1] >> p[2])
            picked = p;
    }
    ASSERT_TRUE(picked) << (s ? s->pane : std::string("no state"));
    SCOPED_TRACE(occurrence);
    RecordProperty("occurrence", occurrence);
    // The point lies under the click in the view before (its occurrence is the one clicked), and
    // the view afterwards turns about it: it is the eye origin.
    double eye[3], pixel[2];
    ProjectToView(before, picked->data(), eye, pixel);
    EXPECT_NEAR(pixel[0], clickX, 4.0);
    EXPECT_NEAR(pixel[1], clickY, 4.0);
    ProjectToView(*s, picked->data(), eye, pixel);
    const double tolerance = 0.01 * before.viewSize;
    EXPECT_NEAR(eye[0], 0.0, tolerance);
    EXPECT_NEAR(eye[1], 0.0, tolerance);
}

// The Measure menu's submenus reach their commands: 計測 > 点の距離 > 2点間3D距離 on the assembly
// starts the two-point distance, which asks for its points.
TEST_F(WindowTest, TheMeasureMenuStartsTheTwoPointDistanceFromItsSubmenu)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    // In the 計測 menu down past the box submenu and the point position to the distance submenu,
    // whose first item is the two-point distance.
    const std::string started = "二点間距離を測定";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToMeasureMenu, {"key", "Down", "sleep", "0.2", "key", "Down", "sleep",
                                                   "0.2", "key", "Right", "sleep", "0.3", "key", "Return"}))),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane : std::string("no state"));
    s = w.WaitFor(
        [&](const ViewSTATE& v) {
            return v.statusText.find("二つの点/頂点間の距離を測定") != std::string::npos;
        },
        5s);
    ASSERT_TRUE(s);
    EXPECT_NE(s->statusText.find("二つの点/頂点間の距離を測定"), std::string::npos) << s->statusText;
    EXPECT_EQ(s->picks, 0);
}

namespace
{

// Opens the model tree from the アセンブリ menu (three to the left of the help menu: オプション,
// 穴/フィル, アセンブリ; its item after 平坦化, 複製 and 部品を抽出) and shows its nodes with
// "ツリーを開く". False when the
// window or its nodes did not come.
bool OpenAssemblyView(const RunningWINDOW& w, std::optional<ViewSTATE>& s)
{
    const auto open = [](const ViewSTATE& v) { return v.treeSelected >= 0 && v.treeExpand[0] >= 0; };
    for (int attempt = 0; attempt < 3 && !(s && open(*s)); ++attempt) {
        RunTool({"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus", "--sync", "key", "alt+h",
                 "sleep",   "0.5",    "key",    "Left",          "sleep",       "0.3",    "key", "Left",
                 "sleep",   "0.3",    "key",    "Left",          "sleep",       "0.3",    "key", "Down",
                 "sleep",   "0.2",    "key",    "Down",          "sleep",       "0.2",    "key", "Down",
                 "sleep",   "0.2",    "key",    "Return"});
        s = w.WaitFor(open, 10s);
    }
    if (!(s && open(*s)))
        return false;
    const auto shown = [](const ViewSTATE& v) {
        return std::any_of(v.treeNodes.begin(), v.treeNodes.end(),
                           [](const ViewSTATE::TreeNODE& n) { return n.image == 2 && n.x >= 0; });
    };
    for (int attempt = 0; attempt < 3 && !(s && shown(*s)); ++attempt) {
        RunTool({"xdotool", "mousemove", std::to_string(s->treeExpand[0]), std::to_string(s->treeExpand[1]),
                 "sleep", "0.2", "click", "1"});
        s = w.WaitFor(shown, 10s);
    }
    return s && shown(*s);
}

// The first body node whose label the tree window shows, or -1.
int ShownBodyNode(const ViewSTATE& v)
{
    for (std::size_t i = 0; i < v.treeNodes.size(); ++i) {
        const ViewSTATE::TreeNODE& n = v.treeNodes[i];
        if (n.image == 2 && n.x >= 0 && n.y >= v.treeWindow[1] && n.y < v.treeWindow[1] + v.treeWindow[3] - 8)
            return static_cast<int>(i);
    }
    return -1;
}

// Clicks the node until the state shows `done`.
bool ClickNode(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const ViewSTATE::TreeNODE& node,
               const std::function<bool(const ViewSTATE&)>& done)
{
    for (int attempt = 0; attempt < 3 && !(s && done(*s)); ++attempt) {
        RunTool({"xdotool", "mousemove", std::to_string(node.x), std::to_string(node.y), "sleep", "0.2",
                 "click", "1"});
        s = w.WaitFor(done, 10s);
    }
    return s && done(*s);
}

long CountImage(const ViewSTATE& v, int image)
{
    return std::count_if(v.treeNodes.begin(), v.treeNodes.end(),
                         [image](const ViewSTATE::TreeNODE& n) { return n.image == image; });
}

} // namespace

// The アセンブリ menu opens the model tree: each placement of a part the assembly places more
// than once has its own node, and a node clicked in the tree is highlighted in the view.
TEST_F(WindowTest, TheAssemblyViewShowsEveryPlacementAndHighlightsTheClickedNode)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(OpenAssemblyView(w, s)) << (s ? s->pane : std::string("no state"));
    // Each placement of a shared part: a body label under two or more assembly nodes.
    std::map<std::string, int> bodies;
    for (const auto& n : s->treeNodes)
        if (n.image == 2)
            ++bodies[n.label];
    int shared = 0;
    for (const auto& [label, count] : bodies)
        shared = std::max(shared, count);
    EXPECT_GE(shared, 2) << "no part is shown once per placement";
    EXPECT_GE(std::count_if(s->treeNodes.begin(), s->treeNodes.end(),
                            [](const ViewSTATE::TreeNODE& n) { return n.depth == 0 && n.image == 1; }),
              1);

    ASSERT_GE(ShownBodyNode(*s), 0) << "no body node is shown";
    std::this_thread::sleep_for(700ms);
    const std::optional<PPM> before = Screen(dir);
    ASSERT_TRUE(before);
    const ViewSTATE::TreeNODE node = s->treeNodes[static_cast<std::size_t>(ShownBodyNode(*s))];
    SCOPED_TRACE(node.label);
    ASSERT_TRUE(ClickNode(w, s, node, [](const ViewSTATE& v) { return v.treeSelected == 1; }));
    EXPECT_EQ(CountImage(*s, 8), 1);
    std::this_thread::sleep_for(700ms);
    const std::optional<PPM> after = Screen(dir);
    ASSERT_TRUE(after);
    // The highlight changes the view's pixels outside the tree window.
    long changed = 0;
    for (int y = s->view[1]; y < s->view[1] + s->view[3] && y < before->height && y < after->height; ++y)
        for (int x = s->view[0]; x < s->view[0] + s->view[2] && x < before->width && x < after->width; ++x) {
            const bool inTree = x >= s->treeWindow[0] && x < s->treeWindow[0] + s->treeWindow[2] &&
                                y >= s->treeWindow[1] - 40 && y < s->treeWindow[1] + s->treeWindow[3];
            if (!inTree)
                changed += std::memcmp(before->At(x, y), after->At(x, y), 3) != 0;
        }
    RecordProperty("changed", static_cast<int>(changed));
    EXPECT_GT(changed, 20) << "the selected part is not highlighted in the view";
}

// While an operation picks entities, a click on a node of the tree hands that occurrence to it:
// 計測 > 最大ボックス > 要素を選択 takes the body clicked in the tree.
TEST_F(WindowTest, AClickInTheAssemblyViewPicksTheOccurrenceForTheRunningOperation)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(OpenAssemblyView(w, s)) << (s ? s->pane : std::string("no state"));
    ASSERT_GE(ShownBodyNode(*s), 0) << "no body node is shown";
    const ViewSTATE::TreeNODE node = s->treeNodes[static_cast<std::size_t>(ShownBodyNode(*s))];
    // 計測: its first item opens the box submenu, whose second item picks entities.
    const std::string started = "選択した要素の正確な境界ボックスを計算";
    const auto running = [](const ViewSTATE& v) { return v.picks == 0 && v.statusText.size() > 0; };
    std::size_t echoes = CountOf(s->pane, started);
    for (int attempt = 0; attempt < 3 && !(s && CountOf(s->pane, started) > echoes); ++attempt) {
        RunTool(FileMenuKeys(0, Keys(kKeysToMeasureMenu, {"key", "Right", "sleep", "0.3", "key", "Down",
                                                          "sleep", "0.2", "key", "Return"})));
        s = w.WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, started) > echoes && running(v); },
                      10s);
    }
    ASSERT_TRUE(s && CountOf(s->pane, started) > echoes) << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(ClickNode(w, s, node, [](const ViewSTATE& v) { return v.picks == 1; }))
        << (s ? s->pane : std::string("no state"));
    EXPECT_EQ(CountImage(*s, 7), 1);
    EXPECT_EQ(s->treeSelected, 0);
}

// "名前で検索：" finds a part by its name and selects it; "次を検索" steps to its next placement
// and, after the last one, reports that there are no more.
TEST_F(WindowTest, TheAssemblyViewFindsEachPlacementOfANamedPartInTurn)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(OpenAssemblyView(w, s)) << (s ? s->pane : std::string("no state"));
    // A body placed more than once; its name is the label (a body's label is its name).
    std::map<std::string, int> bodies;
    for (const auto& n : s->treeNodes)
        if (n.image == 2)
            ++bodies[n.label];
    std::string name;
    int placements = 0;
    for (const auto& [label, count] : bodies)
        if (count > placements && label.find(' ') == std::string::npos) {
            name = label;
            placements = count;
        }
    ASSERT_GE(placements, 2) << "no part placed twice";
    SCOPED_TRACE(name);
    ASSERT_TRUE(s->treeControls.count(1101) && s->treeControls.count(1104));
    const auto selectedIndex = [&](const ViewSTATE& v) {
        for (std::size_t i = 0; i < v.treeNodes.size(); ++i)
            if (v.treeNodes[i].image == 8)
                return static_cast<int>(i);
        return -1;
    };
    const auto [ex, ey] = s->treeControls[1101];
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(ex), std::to_string(ey), "sleep", "0.2",
                       "click", "1", "sleep", "0.2", "type", "--delay", "50", name}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0);
    s = w.WaitFor([&](const ViewSTATE& v) { return v.treeSelected == 1 && selectedIndex(v) >= 0; }, 10s);
    ASSERT_TRUE(s && s->treeSelected == 1) << (s ? s->pane : std::string("no state"));
    // Every match in turn (an assembly whose own or group name is the same may match too), until
    // the search reports that there are no more.
    std::set<int> found{selectedIndex(*s)};
    const auto [nx, ny] = s->treeControls[1104];
    const std::string noMore = "これ以上" + name + "は見つかりません。";
    for (int i = 0; i < 40 && !PaneHasP(*s, noMore); ++i) {
        const int before = selectedIndex(*s);
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(nx), std::to_string(ny), "sleep", "0.2",
                           "click", "1"}),
                  0);
        s = w.WaitFor(
            [&](const ViewSTATE& v) {
                return (selectedIndex(v) >= 0 && selectedIndex(v) != before) || PaneHasP(v, noMore);
            },
            10s);
        ASSERT_TRUE(s) << "no state";
        if (!PaneHasP(*s, noMore) && selectedIndex(*s) >= 0) { // a face match is not in the state
            const ViewSTATE::TreeNODE& n = s->treeNodes[static_cast<std::size_t>(selectedIndex(*s))];
            EXPECT_NE(n.label.find(name), std::string::npos) << n.label;
            found.insert(selectedIndex(*s));
        }
    }
    EXPECT_TRUE(PaneHasP(*s, noMore)) << s->pane;
    int bodiesFound = 0;
    for (const int i : found)
        bodiesFound += s->treeNodes[static_cast<std::size_t>(i)].image == 2 ||
                       s->treeNodes[static_cast<std::size_t>(i)].image == 8;
    EXPECT_GE(bodiesFound, placements);
}

// The assembly menu's flatten command takes a click on the assembly and copies its parts; the
// edit menu's whole-model stitch runs to its end. "アセンブリ" lies left of the hole menu; the
// popup "ボディ/サーフェスを編み合わせ" is the first item of "編集", right of 外観 and 表示.
TEST_F(WindowTest, TheAssemblyMenuFlattensAPickedAssemblyAndTheEditMenuStitchesTheModel)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    WriteAssemblyPart();
    RunningWINDOW w(dir, {"assembly.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "assembly.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "assembly.qrn")) << (s ? s->pane : std::string("no state"));
    auto helpMenuLeft = [](int lefts, const std::vector<std::string>& then) {
        std::vector<std::string> keys{"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus",
                                      "--sync",  "key",    "alt+h",  "sleep",         "0.5"};
        for (int i = 0; i < lefts; ++i)
            keys.insert(keys.end(), {"key", "Left", "sleep", "0.2"});
        keys.insert(keys.end(), then.begin(), then.end());
        return keys;
    };
    const std::string prompt = "(サブ)アセンブリでの全ての部品を検証";
    for (int attempt = 0; attempt < 3 && !(s && s->statusText.find(prompt) != std::string::npos); ++attempt) {
        ASSERT_EQ(RunTool(helpMenuLeft(3, {"key", "Return"})), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return v.statusText.find(prompt) != std::string::npos; },
                      10s);
    }
    ASSERT_TRUE(s && s->statusText.find(prompt) != std::string::npos) << (s ? s->statusText : "no state");
    // The middle of the left square, 5 units left of the view's centre.
    const double perUnit = 0.5 * std::min(s->view[2], s->view[3]) / s->viewSize;
    const int cy = s->view[1] + s->view[3] / 2;
    const int x = s->view[0] + s->view[2] / 2 - static_cast<int>(5 * perUnit);
    const std::string flattened = "個の要素は例示されました。";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, flattened)); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(cy), "sleep", "0.3",
                           "click", "1"}),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, flattened); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, flattened)) << (s ? s->pane : std::string("no state"));

    const std::string done = "編み合わせが完了しました。";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, done)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep",
                                           "0.3",   "key",   "Right", "sleep", "0.3",   "key",   "Right",
                                           "sleep", "0.3",   "key",   "Down",  "sleep", "0.2",   "key",
                                           "Down",  "sleep", "0.2",   "key",   "Return"})),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, done); }, 20s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, done)) << (s ? s->pane : std::string("no state"));
    EXPECT_TRUE(PaneHasP(*s, "全ての要素を編み合わせ中..."));
}

// The edit menu's "選択して編み合わせ" on two squares side by side (one-face bodies sharing the
// edge at x = 0): Done opens the tolerance dialog, "編み合わせ" leaves the outer edges open and
// shows the result dialog, "適用" takes the result and ends the command.
TEST_F(WindowTest, TheStitchDialogStitchesTwoPickedSquaresAndAppliesTheResult)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        KxdbMODEL model;
        const double ox[2] = {-6, 0};
        const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
        for (const double x : ox) {
            const double o[3] = {x, -3, 0};
            KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(o, 6.0, u, 6.0, v);
            KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
            new KxdbBODY(face.get(), &model); // the model's table holds it
        }
        ASSERT_TRUE(WriteModelFile(dir / "squares.qrn", model));
    }
    RunningWINDOW w(dir, {"squares.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "squares.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "squares.qrn")) << (s ? s->pane : std::string("no state"));
    // "編集" is right of 外観 and 表示; the first item of its stitch popup.
    const std::string prompt = "編み合わせされます";
    for (int attempt = 0; attempt < 3 && !(s && s->statusText.find(prompt) != std::string::npos); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Right", "sleep", "0.3", "key", "Right", "sleep", "0.3",
                                           "key", "Right", "sleep", "0.3", "key", "Right", "sleep", "0.3",
                                           "key", "Return"})),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return v.statusText.find(prompt) != std::string::npos; },
                      10s);
    }
    ASSERT_TRUE(s && s->statusText.find(prompt) != std::string::npos) << (s ? s->statusText : "no state");
    // The middles of the two squares, 3 units left and right of the view's centre.
    const double perUnit = 0.5 * std::min(s->view[2], s->view[3]) / s->viewSize;
    const int cy = s->view[1] + s->view[3] / 2;
    for (int k = 0; k < 2; ++k) {
        const int x = s->view[0] + s->view[2] / 2 + (k == 0 ? -1 : 1) * static_cast<int>(3 * perUnit);
        for (int attempt = 0; attempt < 3 && s && s->picks <= k; ++attempt) {
            ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(cy), "sleep", "0.3",
                               "click", "1"}),
                      0);
            s = w.WaitFor([&](const ViewSTATE& v) { return v.picks > k; }, 5s);
        }
        ASSERT_TRUE(s && s->picks == k + 1) << "square " << k << " was not picked";
    }
    // Done on the toolbar: the mouse runs along it until the status line shows its prompt.
    const int y = s->toolbar[2] + s->toolbar[4] / 2;
    std::optional<int> doneX;
    for (int x = s->toolbar[1] + 4; x < s->toolbar[1] + s->toolbar[3] && !doneX; x += 5) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}),
                  0);
        if (auto now = ReadState(w.StateFile()); now && now->statusText == "操作完了")
            doneX = x;
    }
    ASSERT_TRUE(doneX) << "no button shows the prompt of Done";
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(*doneX + 3), std::to_string(y), "sleep", "0.2",
                       "click", "1"}),
              0);
    ASSERT_TRUE(FocusWindow("編み合せトレランスを入力")) << "no tolerance dialog";
    ASSERT_TRUE(TabTo(w, "編み合わせ"));
    ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "0.5"}), 0);
    ASSERT_TRUE(FocusWindow("編み合わせ結果")) << "no result dialog";
    ASSERT_TRUE(TabTo(w, "適用"));
    ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "1"}), 0);
    EXPECT_FALSE(WindowShownP("編み合わせ結果"));
    EXPECT_FALSE(WindowShownP("編み合せトレランスを入力"));
    s = w.WaitFor(
        [](const ViewSTATE& v) {
            return v.statusText.find("メニュー/ツールバーから操作を選択") != std::string::npos;
        },
        10s);
    ASSERT_TRUE(s) << "the command did not end";
}

namespace
{

// The model points of every body vertex of the model, through its assemblies (each occurrence
// placed by its path's transform).
void CollectVertices(KxdbTOPent& e, KxdrawPATH& path, int depth, std::vector<std::array<double, 3>>& out)
{
    if (auto* body = dynamic_cast<KxdbBODY*>(&e)) {
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxdrawPATH::IfNotEmpty(&path));
        KxtopoWALK walk(*body);
        while (KxdbVERTEX* v = walk.NextVtx()) {
            double p[3] = {v->Point()[0], v->Point()[1], v->Point()[2]};
            if (xf)
                xf->XformPt(p);
            out.push_back({p[0], p[1], p[2]});
        }
        return;
    }
    auto* inst = dynamic_cast<KxdbINSTANCE*>(&e);
    if (!inst || !inst->Group() || depth > 50)
        return;
    path.Push(inst);
    for (const auto& m : inst->Group()->Members())
        if (m)
            CollectVertices(*m, path, depth + 1, out);
    path.PopLast();
}

} // namespace

// 計測 > 点の距離 > 2点間3D距離 on the assembly: two clicks on corners of its parts (corners of
// occurrences that lie alone on the screen, so the click can only take that one) give the
// distance line with the distance of the two corners in the model.
TEST_F(WindowTest, TheTwoPointDistanceOfTwoClickedVerticesOfTheAssembly)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    // The corners and the vertex marks of the model as the program reads it.
    KxInstallProgramHooks();
    ASSERT_EQ(kxwritetest::Translate(file, dir / "as1.qrn", [](KxbatchOPTIONS&, KxtransOPTIONS&) {}), 0);
    KxdbMODEL* model = KxGetModelHolder().model;
    ASSERT_NE(model, nullptr);
    std::vector<std::array<double, 3>> corners;
    for (KxdbTOPent* e : model->Table().Items()) {
        const auto* inst = dynamic_cast<const KxdbINSTANCE*>(e);
        if (!e || (inst && !inst->TopLevelP()))
            continue;
        KxdrawPATH path;
        CollectVertices(*e, path, 0, corners);
    }
    ASSERT_GE(corners.size(), 2u);
    std::vector<std::array<double, 3>> pickable = corners;
    {
        KxdbMODEL marks;
        KxAddVertexMarkPoints(*model, marks);
        for (KxdbTOPent* e : marks.Table().Items())
            if (const auto* pt = dynamic_cast<const KxdbTOPpt*>(e))
                pickable.push_back({pt->Pt()[0], pt->Pt()[1], pt->Pt()[2]});
    }

    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    // Turned off the file's axis view, where the corners of a prism lie on one another.
    {
        const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
        const std::vector<double> before = s->matrix;
        for (int attempt = 0; attempt < 4 && s->matrix == before; ++attempt) {
            ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "mousedown",
                               "1", "sleep", "0.2", "mousemove", std::to_string(cx + 37),
                               std::to_string(cy + 23), "sleep", "0.2", "mouseup", "1"}),
                      0);
            s = w.WaitFor([&](const ViewSTATE& v) { return v.matrix != before; }, 15s);
            ASSERT_TRUE(s);
        }
        ASSERT_NE(s->matrix, before);
    }
    const std::string started = "二点間距離を測定";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToMeasureMenu, {"key", "Down", "sleep", "0.2", "key", "Down", "sleep",
                                                   "0.2", "key", "Right", "sleep", "0.3", "key", "Return"}))),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane : std::string("no state"));
    const ViewSTATE view = *s;

    // Corners inside the view with nothing else pickable within 8 pixels (a corner that the walk
    // gives once for each of its edges, or two parts' corners in one place, count as one point).
    std::vector<std::array<double, 2>> at;
    for (const auto& p : pickable) {
        double eye[3], pixel[2];
        ProjectToView(view, p.data(), eye, pixel);
        at.push_back({pixel[0], pixel[1]});
    }
    std::vector<std::size_t> alone;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& q = at[i];
        if (q[0] < 20 || q[1] < 20 || q[0] > view.view[2] - 20 || q[1] > view.view[3] - 20)
            continue;
        bool crowded = false;
        for (std::size_t j = 0; j < at.size() && !crowded; ++j)
            crowded = std::hypot(at[j][0] - q[0], at[j][1] - q[1]) < 8.0 &&
                      std::hypot(pickable[j][0] - corners[i][0], pickable[j][1] - corners[i][1],
                                 pickable[j][2] - corners[i][2]) > 1e-6;
        if (!crowded)
            alone.push_back(i);
    }
    int inView = 0;
    for (std::size_t i = 0; i < corners.size(); ++i)
        inView += at[i][0] >= 0 && at[i][1] >= 0 && at[i][0] <= view.view[2] && at[i][1] <= view.view[3];
    ASSERT_GE(alone.size(), 2u) << "no two corners lie alone on the screen: " << corners.size()
                                << " corners, " << inView << " in the view, " << pickable.size()
                                << " pickable; first at " << at[0][0] << " " << at[0][1] << " of "
                                << view.view[2] << " x " << view.view[3];
    const auto apart = [&](std::size_t i, std::size_t j) {
        return std::hypot(at[i][0] - at[j][0], at[i][1] - at[j][1]);
    };
    const std::size_t a = alone.front();
    std::size_t b = alone.back();
    for (std::size_t k : alone)
        if (apart(k, a) > apart(b, a))
            b = k;

    // A click on each; a click a pixel off still lands in the pick box.
    const auto clickOn = [&](std::size_t i, const std::function<bool(const ViewSTATE&)>& taken) {
        const int offsets[][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, -1}};
        for (const auto& o : offsets) {
            const long x = std::lround(at[i][0]) + o[0], y = std::lround(at[i][1]) + o[1];
            if (RunTool({"xdotool", "mousemove", std::to_string(view.view[0] + x),
                         std::to_string(view.view[1] + y), "sleep", "0.2", "click", "1"}) != 0)
                return false;
            s = w.WaitFor(taken, 2s);
            if (s && taken(*s))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(clickOn(a, [](const ViewSTATE& v) { return v.picks == 1; }))
        << (s ? s->pane : std::string("no state"));
    const std::string said = "への距離は";
    ASSERT_TRUE(clickOn(b, [&](const ViewSTATE& v) { return v.pane.find(said) != std::string::npos; }))
        << (s ? s->pane : std::string("no state"));
    const std::size_t line = s->pane.find(said) + said.size();
    const double shown = std::atof(s->pane.c_str() + line);
    const double d = std::hypot(corners[a][0] - corners[b][0], corners[a][1] - corners[b][1],
                                corners[a][2] - corners[b][2]);
    ASSERT_GT(d, 0.0);
    EXPECT_NEAR(shown, d, 1e-3 * d + 1e-3) << s->pane.substr(line - said.size(), 80);
}

namespace
{

// The pixels of the view that differ from the background.
long ViewPixelsDrawn(const PPM& img, const ViewSTATE& s)
{
    long drawn = 0;
    for (int y = s.view[1] + 2; y < s.view[1] + s.view[3] - 2; ++y)
        for (int x = s.view[0] + 2; x < s.view[0] + s.view[2] - 2; ++x)
            drawn += FromBackground(img, s, x, y) > 30;
    return drawn;
}

} // namespace

// 検査 > 切断平面 > 現在のビュー on a STEP part: the section-and-clip window opens with the plane
// across the view through the middle of the part, whose near half is clipped away; the slider at
// its far end clips everything, at its near end nothing; the intersection of the plane drawn by
// "今すぐ更新" shows as lines.
TEST_F(WindowTest, TheCuttingPlaneOfTheCurrentViewClipsThePartAndItsSliderMovesThePlane)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "ImageMagick's import is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/cadquery_red_cube_blue_cylinder.step");
    const std::string file = KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    // (The part is small: the view is fitted to less than OpenedOn asks.)
    std::optional<ViewSTATE> s = w.WaitFor([&](const ViewSTATE& v) {
        return v.frames > 0 && v.viewSize > 0 && PaneHasP(v, file) && PaneHasP(v, "完了");
    });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    const ViewSTATE view = *s;
    const auto shot = [&] {
        std::this_thread::sleep_for(700ms);
        std::optional<PPM> img = Screen(dir);
        EXPECT_TRUE(img);
        return img ? *img : PPM{};
    };
    const PPM whole = shot();
    const long drawn = ViewPixelsDrawn(whole, view);
    ASSERT_GT(drawn, 2000) << "the part is not drawn";

    // Left of the File menu round to 検査 (past ヘルプ, オプション, 穴/フィル and アセンブリ; the menus
    // right of it open their first submenus on Right); its first submenu, its first entry.
    const std::string title = "断面/クリップ平面 コントロール";
    for (int attempt = 0; attempt < 3 && !WindowShownP(title); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key",   "Left",  "sleep", "0.3",   "key",   "Left", "sleep",
                                           "0.3",   "key",   "Left",  "sleep", "0.3",   "key",  "Left",
                                           "sleep", "0.3",   "key",   "Left",  "sleep", "0.3",  "key",
                                           "Right", "sleep", "0.3",   "key",   "Return"})),
                  0);
        for (int i = 0; i < 20 && !WindowShownP(title); ++i)
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(WindowShownP(title));
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "現在のビューのクリップ平面中心を表示"); }, 5s);
    ASSERT_TRUE(s) << "the command was not echoed";
    const PPM clipped = shot();
    EXPECT_GT(ViewPixelsChanged(whole, clipped, view), 300) << "the near half is not clipped away";

    // The slider: at its far end the plane has the part in front of it (all clipped), at its near
    // end behind it (nothing clipped).
    ASSERT_TRUE(FocusWindow(title));
    ASSERT_TRUE(TabTo(w, "スライダーでの平面位置:"));
    ASSERT_EQ(RunTool({"xdotool", "key", "End"}), 0);
    const PPM none = shot();
    EXPECT_LT(ViewPixelsDrawn(none, view), drawn / 20) << "at the far end the part stays";
    ASSERT_EQ(RunTool({"xdotool", "key", "Home"}), 0);
    const PPM all = shot();
    EXPECT_GT(ViewPixelsDrawn(all, view), drawn * 9 / 10) << "at the near end the part is clipped";
    EXPECT_LT(ViewPixelsChanged(whole, all, view), drawn / 10);

    // Back to the middle, where the plane cuts the part: the intersection lines.
    ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "30", "--repeat", "50", "Right"}), 0);
    const PPM middle = shot();
    ASSERT_TRUE(TabTo(w, "今すぐ更新"));
    ASSERT_EQ(RunTool({"xdotool", "key", "space"}), 0);
    const PPM lines = shot();
    EXPECT_GT(ViewPixelsChanged(middle, lines, view), 50) << "no intersection lines";

    // Escape (the close box) cancels the command, which closes the window; the clip goes.
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    for (int i = 0; i < 20 && WindowShownP(title); ++i)
        std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(WindowShownP(title));
    const PPM after = shot();
    EXPECT_LT(ViewPixelsChanged(whole, after, view), drawn / 10);
}

// 検査 > クリップ平面 > 現在のビュー: the clip-plane window opens at once with the part clipped; a second
// clip-plane entry while it is open is refused; Escape (its Done) closes it and the part is whole again.
TEST_F(WindowTest, TheClipPlaneOfTheCurrentViewOpensItsWindowAndRefusesASecond)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "ImageMagick's import is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/cadquery_red_cube_blue_cylinder.step");
    const std::string file = KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([&](const ViewSTATE& v) {
        return v.frames > 0 && v.viewSize > 0 && PaneHasP(v, file) && PaneHasP(v, "完了");
    });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    const ViewSTATE view = *s;
    const auto shot = [&] {
        std::this_thread::sleep_for(700ms);
        std::optional<PPM> img = Screen(dir);
        EXPECT_TRUE(img);
        return img ? *img : PPM{};
    };
    const PPM whole = shot();
    const long drawn = ViewPixelsDrawn(whole, view);
    ASSERT_GT(drawn, 2000) << "the part is not drawn";
    // 検査 (left of the File menu round the bar), its second submenu, the first entry.
    const std::vector<std::string> keys = {"key", "Left",  "sleep", "0.3", "key", "Left",  "sleep", "0.3",
                                           "key", "Left",  "sleep", "0.3", "key", "Left",  "sleep", "0.3",
                                           "key", "Left",  "sleep", "0.3", "key", "Down",  "sleep", "0.2",
                                           "key", "Right", "sleep", "0.3", "key", "Return"};
    const std::string title = "クリップ平面";
    for (int attempt = 0; attempt < 3 && !WindowShownP(title); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, keys)), 0);
        for (int i = 0; i < 20 && !WindowShownP(title); ++i)
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(WindowShownP(title));
    const PPM clipped = shot();
    EXPECT_GT(ViewPixelsChanged(whole, clipped, view), 300) << "the near half is not clipped away";
    // A second entry while the window is open: refused with a message box, which Return closes.
    ASSERT_EQ(RunTool(FileMenuKeys(0, keys)), 0);
    ASSERT_TRUE(FocusWindow("Quorlin")) << "no message box";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(FocusWindow(title));
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    for (int i = 0; i < 20 && WindowShownP(title); ++i)
        std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(WindowShownP(title));
    const PPM after = shot();
    EXPECT_LT(ViewPixelsChanged(whole, after, view), drawn / 10);
}

// The pixels in the current colour (the colour of a new note) in a box of the view right of and
// around the window position (x, y) of a note, as the screen shows them now.
std::set<std::pair<int, int>> NotePixels(const fs::path& dir, const ViewSTATE& s, int x, int y)
{
    std::set<std::pair<int, int>> out;
    const std::optional<PPM> img = Screen(dir);
    if (!img)
        return out;
    int colour[3];
    for (int i = 0; i < 3; ++i)
        colour[i] = static_cast<int>(s.current[i] * 255.0 + 0.5);
    for (int py = std::max(0, y - 100); py < std::min(s.view[3], y + 100); ++py)
        for (int px = std::max(0, x - 20); px < std::min(s.view[2], x + 400); ++px) {
            const int sx = s.view[0] + px, sy = s.view[1] + py;
            if (sx >= img->width || sy >= img->height)
                continue;
            const unsigned char* p = img->At(sx, sy);
            if (std::abs(p[0] - colour[0]) <= 3 && std::abs(p[1] - colour[1]) <= 3 &&
                std::abs(p[2] - colour[2]) <= 3)
                out.insert({px, py});
        }
    return out;
}

bool StartFromBarMenu(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& menu,
                      const std::vector<std::string>& then, const std::string& started);

// Opens the 注記 menu (StartFromBarMenu), then presses `then` (on the menu's first item); true once
// the pane shows `started`.
bool StartFromMarkupMenu(const RunningWINDOW& w, std::optional<ViewSTATE>& s,
                         const std::vector<std::string>& then, const std::string& started)
{
    return StartFromBarMenu(w, s, "注記", then, started);
}

// The 注記 menu's screen note: the text typed in the note dialog is shown while it is typed (two
// lines with Ctrl+Enter), stays at its window position while the model turns, and Cancel removes
// it again.
TEST_F(WindowTest, AScreenNoteShowsWhileTypedStaysPutWhileTheModelTurnsAndCancelRemovesIt)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto w =
        std::make_unique<RunningWINDOW>(dir, std::vector<std::string>{WriteLargePart().filename().string()});
    std::optional<ViewSTATE> s = w->WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "large.stl"); });
    ASSERT_TRUE(s && OpenedOn(*s, "large.stl"));
    const std::string started = "スクリーン位置に注記を作成";
    StartFromMarkupMenu(*w, s, {"key", "Right", "sleep", "0.4", "key", "Return"}, started);
    ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane : std::string("no state"));
    s = w->WaitFor(
        [](const ViewSTATE& v) {
            return v.statusText.find("注記を配置するスクリーン位置") != std::string::npos;
        },
        5s);
    ASSERT_TRUE(s) << "no screen prompt";

    // The click in the view gives the note's window position and opens the note dialog.
    const int nx = 150, ny = 100;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + nx),
                       std::to_string(s->view[1] + ny), "sleep", "0.3", "click", "1"}),
              0);
    s = w->WaitFor([](const ViewSTATE& v) { return v.markupDialog[0] == 1; }, 10s);
    ASSERT_TRUE(s && s->markupDialog[0] == 1) << "the note dialog did not open";
    EXPECT_TRUE(s->markups.empty()); // nothing typed yet: no note
    ASSERT_TRUE(FocusWindow("注記を入力 (Ctrl+CRで次の行を入力)")) << "the note dialog is not shown";
    // xdotool takes every word after "type" as text: one call a step.
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "60", "abc"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "ctrl+Return", "sleep", "0.3"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "60", "def"}), 0);
    const std::string expected = "-1 " + std::to_string(nx) + ' ' + std::to_string(ny) + " 2 abc|def";
    s = w->WaitFor([&](const ViewSTATE& v) { return v.markups.size() == 1 && v.markups[0] == expected; },
                   10s);
    ASSERT_TRUE(s && s->markups.size() == 1) << "no note while typing";
    EXPECT_EQ(s->markups[0], expected);
    EXPECT_EQ(s->markupDialog[0], 1);

    // The model turns under a drag in the view; the note keeps its window position and texts, and
    // its strokes stay on the same pixels.
    const std::vector<double> before = s->matrix;
    const std::set<std::pair<int, int>> shownBefore = NotePixels(dir, *s, nx, ny);
    ASSERT_GT(shownBefore.size(), 20u) << "the note is not drawn";
    ASSERT_LT(shownBefore.size(), 20000u) << "the model is drawn in the note's colour";
    // Near the view's upper left corner, away from the dialog, which stands over the frame's middle.
    const std::string x0 = std::to_string(s->view[0] + 20), y0 = std::to_string(s->view[1] + 30);
    const std::string x1 = std::to_string(s->view[0] + 120);
    for (int attempt = 0; attempt < 4 && s && s->matrix == before; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x0, y0, "mousedown", "1", "sleep", "0.2", "mousemove", x1,
                           y0, "sleep", "0.2", "mouseup", "1"}),
                  0);
        s = w->WaitFor([&](const ViewSTATE& v) { return v.matrix != before; }, 10s);
    }
    ASSERT_TRUE(s);
    EXPECT_NE(s->matrix, before) << "the model did not turn";
    ASSERT_EQ(s->markups.size(), 1u);
    EXPECT_EQ(s->markups[0], expected);
    std::set<std::pair<int, int>> shownAfter;
    for (int attempt = 0; attempt < 10 && shownAfter != shownBefore; ++attempt) {
        std::this_thread::sleep_for(300ms);
        shownAfter = NotePixels(dir, *s, nx, ny);
    }
    EXPECT_EQ(shownAfter, shownBefore) << "the note moved with the model";

    // Cancel in the dialog removes the note and ends the command.
    ASSERT_TRUE(FocusWindow("注記を入力 (Ctrl+CRで次の行を入力)"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return v.markupDialog[0] == 0 && v.markups.empty(); }, 10s);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->markups.empty()) << s->markups.front();
    EXPECT_EQ(s->markupDialog[0], 0);
    EXPECT_NE(s->pane.find("[情報]:"), std::string::npos);
}

// A note made with OK stays; 注記を移動 picks it at the press and the drag moves it by the mouse's
// displacement, not to the mouse; 注記を修正 shows its text in the note dialog, rewrites it while
// typed, and Cancel gives the old text back.
TEST_F(WindowTest, ANoteIsDraggedByTheDisplacementAndItsChangeIsCancelled)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    WriteLargePart();
    auto w = std::make_unique<RunningWINDOW>(dir, std::vector<std::string>{"large.stl"});
    std::optional<ViewSTATE> s = w->WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "large.stl"); });
    ASSERT_TRUE(s && OpenedOn(*s, "large.stl"));
    ASSERT_TRUE(StartFromMarkupMenu(*w, s, {"key", "Right", "sleep", "0.4", "key", "Return"},
                                    "スクリーン位置に注記を作成"))
        << (s ? s->pane : std::string("no state"));
    s = w->WaitFor(
        [](const ViewSTATE& v) { return v.statusText.find("注記を配置する") != std::string::npos; }, 5s);
    ASSERT_TRUE(s);
    const int nx = 150, ny = 100;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + nx),
                       std::to_string(s->view[1] + ny), "sleep", "0.3", "click", "1"}),
              0);
    ASSERT_TRUE(FocusWindow("注記を入力 (Ctrl+CRで次の行を入力)")) << "the note dialog is not shown";
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "60", "WWWWWWWW"}), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return v.markups.size() == 1; }, 10s);
    ASSERT_TRUE(s && s->markups.size() == 1);
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0); // OK
    s = w->WaitFor([](const ViewSTATE& v) { return v.markupDialog[0] == 0; }, 10s);
    ASSERT_TRUE(s && s->markupDialog[0] == 0) << "OK did not close the note dialog";
    ASSERT_EQ(s->markups.size(), 1u);
    EXPECT_EQ(s->markups[0], "-1 150 100 1 WWWWWWWW");

    // The fifth item of the 注記 menu (past the separator): 注記を移動.
    ASSERT_TRUE(StartFromMarkupMenu(*w, s,
                                    {"key", "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2", "key",
                                     "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2", "key", "Return"},
                                    "既存の注記を移動"))
        << (s ? s->pane : std::string("no state"));
    // Presses along the note's first line until one picks it; then the drag and the release.
    const int dx = 40, dy = 25;
    bool grabbed = false;
    for (int y : {95, 91, 99, 87}) {
        for (int x : {166, 172, 178, 185, 192, 200}) {
            const std::string sx = std::to_string(s->view[0] + x), sy = std::to_string(s->view[1] + y);
            ASSERT_EQ(
                RunTool({"xdotool", "mousemove", sx, sy, "sleep", "0.2", "mousedown", "1", "sleep", "0.2"}),
                0);
            s = w->WaitFor(
                [](const ViewSTATE& v) { return v.statusText.find("離してください") != std::string::npos; },
                1s);
            grabbed = s && s->statusText.find("離してください") != std::string::npos;
            if (grabbed) {
                ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + x + dx / 2), sy,
                                   "sleep", "0.2", "mousemove", std::to_string(s->view[0] + x + dx),
                                   std::to_string(s->view[1] + y + dy), "sleep", "0.3", "mouseup", "1"}),
                          0);
                break;
            }
            ASSERT_EQ(RunTool({"xdotool", "mouseup", "1", "sleep", "0.2"}), 0);
        }
        if (grabbed)
            break;
    }
    ASSERT_TRUE(grabbed) << "no press picked the note";
    const std::string moved = "-1 " + std::to_string(nx + dx) + ' ' + std::to_string(ny + dy) + " 1 WWWWWWWW";
    // The release ends the command: the idle prompt replaces the release prompt.
    s = w->WaitFor(
        [&](const ViewSTATE& v) {
            return v.markups.size() == 1 && v.markups[0] == moved &&
                   v.statusText.find("離してください") == std::string::npos;
        },
        10s);
    ASSERT_TRUE(s && s->markups.size() == 1);
    EXPECT_EQ(s->markups[0], moved);
    EXPECT_EQ(s->statusText.find("離してください"), std::string::npos) << "the move did not end";

    // The sixth item: 注記を修正. Clicks along the moved note until one picks it.
    ASSERT_TRUE(StartFromMarkupMenu(*w, s, {"key", "Down", "sleep", "0.2", "key", "Down",  "sleep", "0.2",
                                            "key", "Down", "sleep", "0.2", "key", "Down",  "sleep", "0.2",
                                            "key", "Down", "sleep", "0.2", "key", "Return"},
                                    "テキスト修正/サイズ/注記のフォント"))
        << (s ? s->pane : std::string("no state"));
    bool picked = false;
    for (int y : {-5, -9, -1, -13}) {
        for (int x : {16, 22, 28, 35, 42, 50}) {
            ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + nx + dx + x),
                               std::to_string(s->view[1] + ny + dy + y), "sleep", "0.2", "click", "1"}),
                      0);
            s = w->WaitFor([](const ViewSTATE& v) { return v.markupDialog[0] == 1; }, 1s);
            picked = s && s->markupDialog[0] == 1;
            if (picked)
                break;
        }
        if (picked)
            break;
    }
    ASSERT_TRUE(picked) << "no click picked the note for its change";
    ASSERT_TRUE(FocusWindow("注記を入力 (Ctrl+CRで次の行を入力)")) << "the note dialog is not shown";
    ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+a", "sleep", "0.3"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "60", "XY"}), 0);
    const std::string changed = "-1 " + std::to_string(nx + dx) + ' ' + std::to_string(ny + dy) + " 1 XY";
    s = w->WaitFor([&](const ViewSTATE& v) { return v.markups.size() == 1 && v.markups[0] == changed; }, 10s);
    ASSERT_TRUE(s && s->markups.size() == 1);
    EXPECT_EQ(s->markups[0], changed);
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    s = w->WaitFor([&](const ViewSTATE& v) { return v.markupDialog[0] == 0; }, 10s);
    ASSERT_TRUE(s && s->markups.size() == 1);
    EXPECT_EQ(s->markups[0], moved); // the earlier text, and the note stays
}

// Options > "寸法/注釈 ..." echoes its menu path and opens the label page, which OK closes.
TEST_F(WindowTest, TheOptionsMenuOpensTheLabelPage)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    RunningWINDOW w(dir, {});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return v.frames > 0; });
    ASSERT_TRUE(s && s->frames > 0);
    // Left of the File menu, round the bar: the help menu, then the options menu; its fourth item.
    const std::string echo = "-------- 寸法/注釈 ...";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, echo)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Left",  "sleep", "0.3",
                                           "key", "Down", "sleep", "0.2", "key", "Down",  "sleep", "0.2",
                                           "key", "Down", "sleep", "0.2", "key", "Return"})),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, echo); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, echo)) << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(FocusWindow("寸法/注記 ラベル")) << "the label page did not open";
    ASSERT_TRUE(TabTo(w, "OK"));
    ASSERT_EQ(RunTool({"xdotool", "key", "space"}), 0);
    for (int attempt = 0; attempt < 20 && WindowShownP("寸法/注記 ラベル"); ++attempt)
        std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(WindowShownP("寸法/注記 ラベル"));
}

namespace
{

// Keys that open the Edit menu (right of 外観 and 表示), go `downs` items down from the item after
// its stitch popup (past greyed items) and then press `then`.
std::vector<std::string> EditMenuKeys(int downs, const std::vector<std::string>& then)
{
    std::vector<std::string> keys{"key",   "Right", "sleep", "0.3",   "key",   "Right",
                                  "sleep", "0.3",   "key",   "Right", "sleep", "0.3"};
    for (int i = 0; i < downs + 1; ++i)
        keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
    keys.insert(keys.end(), then.begin(), then.end());
    return FileMenuKeys(0, keys);
}

// Clicks Done on the toolbar: the mouse runs along it until the status line shows its prompt.
void ClickDone(const RunningWINDOW& w, const ViewSTATE& s)
{
    const int y = s.toolbar[2] + s.toolbar[4] / 2;
    std::optional<int> doneX;
    for (int x = s.toolbar[1] + 4; x < s.toolbar[1] + s.toolbar[3] && !doneX; x += 5) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}),
                  0);
        if (auto now = ReadState(w.StateFile()); now && now->statusText == "操作完了")
            doneX = x;
    }
    ASSERT_TRUE(doneX) << "no button shows the prompt of Done";
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(*doneX + 3), std::to_string(y), "sleep", "0.2",
                       "click", "1"}),
              0);
}

// The Edit menu's rotation of the part under the view's centre: picked, Done, the axis entry
// accepted as it opens (through the origin along x), then the angle typed in the one-value entry.
void RotateCentrePart(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& degrees)
{
    // The mouse leaves the toolbar, whose buttons show their own prompts under it.
    const std::string cx = std::to_string(s->view[0] + s->view[2] / 2),
                      cy = std::to_string(s->view[1] + s->view[3] / 2);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", cx, cy, "sleep", "0.3"}), 0);
    // 選択してLCSを削除, 移動 ..., 回転.
    ASSERT_EQ(RunTool(EditMenuKeys(2, {"key", "Return"})), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.statusText.find("を回転") != std::string::npos; }, 10s);
    ASSERT_TRUE(s && s->statusText.find("を回転") != std::string::npos) << (s ? s->pane : std::string());
    for (int attempt = 0; attempt < 4 && s && s->picks == 0; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", cx, cy, "sleep", "0.2", "click", "1"}), 0);
        s = w.WaitFor([](const ViewSTATE& v) { return v.picks > 0; }, 5s);
    }
    ASSERT_TRUE(s && s->picks == 1) << "the pick was not taken";
    ClickDone(w, *s);
    ASSERT_TRUE(FocusWindow("点と方向を入力")) << "the axis entry did not open";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return", "sleep", "1"}), 0);
    // The angle is typed again while its entry is still shown (the keys may reach the main window
    // while the focus settles).
    const std::string line = "回転角度は" + degrees + ".";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, line)); ++attempt) {
        ASSERT_TRUE(FocusWindow("回転角度を入力してください")) << "the angle entry is not shown";
        // Everything after "type" is typed: the keys before and after are commands of their own.
        ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+a"}), 0);
        ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "50", degrees}), 0);
        ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, line) && v.undo == 1; }, 5s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, line)) << (s ? s->pane + s->statusText : std::string("no state"));
}

} // namespace

// The square turned by 90 degrees about x typed in the angle entry stands edge-on; Undo in the
// Edit menu puts it back, and a deletion leaves nothing to undo.
TEST_F(WindowTest, ARotationTypedInTheAngleEntryIsUndoneAndADeletionLeavesNothingToUndo)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    EXPECT_EQ(s->undo, 0);
    std::this_thread::sleep_for(700ms);
    const std::optional<PPM> before = Screen(dir);
    ASSERT_TRUE(before);

    RotateCentrePart(*w, s, "90");
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(700ms);
    const std::optional<PPM> turned = Screen(dir);
    ASSERT_TRUE(turned);
    EXPECT_GT(ViewPixelsChanged(*before, *turned, *s), 1000) << "the turned square is drawn as before";

    // 選択してLCSを削除, 移動 ..., 回転, スケール ..., 直前の変形/移動をやりなおし.
    ASSERT_EQ(RunTool(EditMenuKeys(4, {"key", "Return"})), 0);
    s = w->WaitFor(
        [](const ViewSTATE& v) { return PaneHasP(v, "直前の操作が元に戻されます！") && v.undo == 0; }, 10s);
    ASSERT_TRUE(s && PaneHasP(*s, "直前の操作が元に戻されます！")) << (s ? s->pane : std::string("no state"));
    EXPECT_EQ(s->undo, 0);
    std::this_thread::sleep_for(700ms);
    const std::optional<PPM> back = Screen(dir);
    ASSERT_TRUE(back);
    EXPECT_LT(ViewPixelsChanged(*before, *back, *s), 200) << "the square is not drawn where it was";

    // The box of the model is the square's again.
    ShowModelBox(*w, s, "境界ボックスの正確なコーナーは(0.0000 0.0000 0.0000)mmと(10.0000 10.0000 0.0000)mm");
    ASSERT_FALSE(HasFatalFailure());

    // A full turn keeps the square in place and can be undone, until the square is deleted.
    RotateCentrePart(*w, s, "360");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(s->undo, 1);
    DeletePolygonAt(*w, s, s->view[0] + s->view[2] / 2, s->view[1] + s->view[3] / 2);
    ASSERT_FALSE(HasFatalFailure());
    s = w->WaitFor([](const ViewSTATE& v) { return v.context.empty() && v.undo == 0; }, 10s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->undo, 0) << "Undo is still offered after the deletion";
}

// The Create menu: 作成 > 曲線/エッジ 点 > 中点で on a cube, then a click on its edge nearest the
// viewer, makes a point at the middle of that edge, said in the message pane with its position.
TEST_F(WindowTest, TheCreateMenuMakesAPointAtTheMiddleOfAPickedEdge)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    const std::vector<kxtest::P3> corners = kxtest::CubeCorners(10.0);
    {
        kxtest::PolyBody cube(corners);
        kxtest::AddCubeFaces(cube);
        ASSERT_TRUE(WriteModelFile(dir / "cube.qrn", cube.model));
    }
    RunningWINDOW w(dir, {"cube.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "cube.qrn"); });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    // "作成": its third item (after the coordinate-system and point submenus) is the curve and edge
    // submenu, whose second item is the middle point.
    const std::string started = "曲線/エッジの円弧に中点を作成";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToCreateMenu,
                              {"key", "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2", "key", "Right",
                               "sleep", "0.3", "key", "Down", "sleep", "0.2", "key", "Return"}))),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane + "\n" + s->statusText : std::string("no state"));
    // The edge whose middle lies nearest the viewer (corners that differ in one coordinate).
    const ViewSTATE before = *s;
    std::array<double, 3> a{}, b{};
    double nearest = -1e300;
    for (size_t i = 0; i < corners.size(); ++i)
        for (size_t j = i + 1; j < corners.size(); ++j) {
            const size_t bits = i ^ j;
            if (bits != 1 && bits != 2 && bits != 4)
                continue;
            double mid[3], eye[3], pixel[2];
            for (int k = 0; k < 3; ++k)
                mid[k] = (corners[i][size_t(k)] + corners[j][size_t(k)]) / 2;
            ProjectToView(before, mid, eye, pixel);
            if (eye[2] > nearest) {
                nearest = eye[2];
                a = corners[i];
                b = corners[j];
            }
        }
    // Clicks along the edge (away from its middle and ends) until the point is made.
    const std::string made = "が曲線/エッジに ";
    for (const double f : {0.3, 0.4, 0.65, 0.75}) {
        if (s && PaneHasP(*s, made))
            break;
        double p[3], eye[3], pixel[2];
        for (int k = 0; k < 3; ++k)
            p[k] = a[size_t(k)] + f * (b[size_t(k)] - a[size_t(k)]);
        ProjectToView(before, p, eye, pixel);
        ASSERT_EQ(
            RunTool({"xdotool", "mousemove", std::to_string(before.view[0] + std::lround(pixel[0])),
                     std::to_string(before.view[1] + std::lround(pixel[1])), "sleep", "0.2", "click", "1"}),
            0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, made); }, 3s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, made)) << (s ? s->pane + "\n" + s->statusText : std::string("no state"));
    // "Point<n> [Point]が曲線/エッジに 50パーセント長で作成されました (x y z)": the edge's middle.
    const std::size_t at = s->pane.find(made);
    const std::string line = s->pane.substr(at, s->pane.find('\n', at) - at);
    EXPECT_NE(line.find("50"), std::string::npos) << line;
    const std::size_t open = line.find('(');
    ASSERT_NE(open, std::string::npos) << line;
    std::istringstream in(line.substr(open + 1));
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(in >> x >> y >> z) << line;
    EXPECT_NEAR(x, (a[0] + b[0]) / 2, 1e-3) << line;
    EXPECT_NEAR(y, (a[1] + b[1]) / 2, 1e-3) << line;
    EXPECT_NEAR(z, (a[2] + b[2]) / 2, 1e-3) << line;
}

// 作成 > XYZ点 > XYZファイルを読み込み: the open dialog takes a point file, whose points are read
// into the model and counted in the message pane.
TEST_F(WindowTest, TheCreateMenuReadsThePointsOfAFile)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        kxtest::PolyBody cube(kxtest::CubeCorners(10.0));
        kxtest::AddCubeFaces(cube);
        ASSERT_TRUE(WriteModelFile(dir / "cube.qrn", cube.model));
    }
    std::ofstream(dir / "pts.txt") << "# two points\nP1 = (1, 2, 3)\n4 5 6\n";
    RunningWINDOW w(dir, {"cube.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "cube.qrn"); });
    ASSERT_TRUE(s) << "no state";
    // "作成": its second item, the point submenu, holds the point file third.
    ASSERT_EQ(
        RunTool(FileMenuKeys(0, Keys(kKeysToCreateMenu, {"key", "Down", "sleep", "0.2", "key", "Right",
                                                         "sleep", "0.3", "key", "Down", "sleep", "0.2", "key",
                                                         "Down", "sleep", "0.2", "key", "Return"}))),
        0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.statusText == "含まれる点データファイルを選択"; }, 10s);
    ASSERT_TRUE(s) << "the command did not ask for its file";
    // The open dialog (untitled) has the keyboard and shows the program's folder: the file's name
    // goes into its location field.
    const std::string path = "pts.txt";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, "2個の点を読み込み。")); ++attempt) {
        // "type" takes every argument after it as text: the Return goes in a run of its own.
        ASSERT_EQ(RunTool({"xdotool", "sleep", "1.5", "key", "ctrl+l", "sleep", "0.3", "type", "--delay",
                           "20", path}),
                  0);
        ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0);
        s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "2個の点を読み込み。"); }, 5s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, "2個の点を読み込み。")) << (s ? s->pane : std::string("no state"));
    EXPECT_TRUE(PaneHasP(*s, "ファイルを読み込み中 ...")) << s->pane;
}

int32_t ThreeDecimals()
{
    return 3;
}

// Writes a native file of free points named A, B, C ... at the given positions.
bool WritePointModel(const fs::path& file, const std::vector<std::array<double, 3>>& points)
{
    KxdbMODEL model;
    std::u16string name = u"A";
    for (const auto& p : points) {
        new KxdbTOPpt(p[0], p[1], p[2], &model, name.c_str()); // the model's table holds them
        ++name[0];
    }
    return WriteModelFile(file, model);
}

// The points A (0, 0, 0), B (1000, 0, 0), C (0, 1000, 0) and D (1000, 1000, 0).
bool WriteSquarePoints(const fs::path& file)
{
    return WritePointModel(file, {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}});
}

// 寸法 > 2点間距離 > 3D: two point clicks and a screen click make a linear dimension that draws and
// is laid out again when the decimals become three; saved, it reads back with its generation
// record, lays itself out again for a unit change, and draws when the saved file is opened.
TEST_F(WindowTest, TheDimensionMenuMakesATwoPointDimensionThatDrawsSavesAndRegenerates)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(WriteSquarePoints(dir / "points.qrn"));
    const fs::path saved = dir / "dimension.qrn";
    long plainDrawn = 0;
    {
        RunningWINDOW w(dir, {"points.qrn"});
        ASSERT_TRUE(w.StartedP());
        std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "points.qrn"); });
        ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
        const ViewSTATE before = *s;
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> plain = Screen(dir);
        ASSERT_TRUE(plain);
        plainDrawn = ViewPixelsDrawn(*plain, before);
        // "寸法" is right of "計測" (whose first item opens its submenu on Right, the next Right
        // leaving it); its second entry is the distance submenu, whose first item is 3D.
        const std::string prompt = "距離を寸法表示";
        auto prompted = [&](const ViewSTATE& v) { return v.statusText.find(prompt) != std::string::npos; };
        for (int attempt = 0; attempt < 3 && !(s && prompted(*s)); ++attempt) {
            ASSERT_EQ(RunTool(FileMenuKeys(
                          0, Keys(kKeysToMeasureMenu, {"key", "Right", "sleep", "0.3", "key", "Right",
                                                       "sleep", "0.3", "key", "Down", "sleep", "0.2", "key",
                                                       "Right", "sleep", "0.3", "key", "Return"}))),
                      0);
            s = w.WaitFor(prompted, 10s);
        }
        ASSERT_TRUE(s && prompted(*s)) << (s ? s->statusText + "\n" + s->pane : std::string("no state"));
        EXPECT_NE(s->pane.find("二点間距離の寸法を作成"), std::string::npos) << s->pane;
        const auto click = [&](const double* p, double down) {
            double eye[3], pixel[2];
            ProjectToView(before, p, eye, pixel);
            return RunTool({"xdotool", "mousemove",
                            std::to_string(before.view[0] + int(std::lround(pixel[0]))),
                            std::to_string(before.view[1] + int(std::lround(pixel[1] + down))), "sleep",
                            "0.3", "click", "1"});
        };
        const double A[3] = {0, 0, 0}, B[3] = {1000, 0, 0}, M[3] = {500, 0, 0};
        ASSERT_EQ(click(A, 0), 0);
        s = w.WaitFor([](const ViewSTATE& v) { return v.picks == 1; }, 5s);
        ASSERT_TRUE(s) << "the first point was not picked";
        ASSERT_EQ(click(B, 0), 0);
        s = w.WaitFor(
            [](const ViewSTATE& v) { return v.statusText.find("スクリーン位置") != std::string::npos; }, 5s);
        ASSERT_TRUE(s && s->statusText.find("スクリーン位置") != std::string::npos)
            << "the second point was not picked: " << (s ? s->statusText : std::string());
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> picked = Screen(dir);
        ASSERT_TRUE(picked);
        // The dimension stands 60 pixels above the middle of the two points.
        ASSERT_EQ(click(M, -60), 0);
        s = w.WaitFor([](const ViewSTATE& v) { return v.pane.find("への距離は") != std::string::npos; }, 10s);
        ASSERT_TRUE(s && s->pane.find("への距離は") != std::string::npos)
            << "no dimension was made: " << (s ? s->statusText + "\n" + s->pane : std::string())
            << (s && s->matrix != before.matrix ? "the view turned" : "the view stayed");
        std::this_thread::sleep_for(1s);
        const std::optional<PPM> made = Screen(dir);
        ASSERT_TRUE(made);
        double eye[3], mid[2];
        ProjectToView(before, M, eye, mid);
        long changed = 0;
        for (int y = int(mid[1]) - 100; y < int(mid[1]) - 10; ++y)
            for (int x = int(mid[0]) - 60; x < int(mid[0]) + 60; ++x) {
                const int sx = before.view[0] + x, sy = before.view[1] + y;
                if (sx >= 0 && sy >= 0 && sx < made->width && sy < made->height && sx < picked->width &&
                    sy < picked->height)
                    changed += std::memcmp(made->At(sx, sy), picked->At(sx, sy), 3) != 0;
            }
        EXPECT_GT(changed, 30) << "the dimension does not draw above the points\n" << s->pane;
        // Options > 計算...: three decimals lay the dimension out again with the longer text.
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3",
                                           "key", "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2",
                                           "key", "Return"})),
                  0);
        ASSERT_TRUE(FocusWindow("計算")) << "the computation page did not open";
        // The fourth control is the dimension decimals' list (0 to 7): one down from 2.
        ASSERT_EQ(RunTool({"xdotool", "key",   "Tab",   "sleep", "0.3",    "key",   "Tab",   "sleep", "0.3",
                           "key",     "Tab",   "sleep", "0.3",   "key",    "space", "sleep", "0.6",   "key",
                           "Down",    "sleep", "0.3",   "key",   "Return", "sleep", "0.5"}),
                  0);
        ASSERT_TRUE(TabTo(w, "OK"));
        ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "1"}), 0);
        EXPECT_FALSE(WindowShownP("計算"));
        const std::optional<PPM> more = Screen(dir);
        ASSERT_TRUE(more);
        long redrawn = 0;
        for (int y = int(mid[1]) - 100; y < int(mid[1]) - 10; ++y)
            for (int x = 0; x < before.view[2]; ++x) {
                const int sx = before.view[0] + x, sy = before.view[1] + y;
                if (sy >= 0 && sx < made->width && sy < made->height && sx < more->width && sy < more->height)
                    redrawn += std::memcmp(made->At(sx, sy), more->At(sx, sy), 3) != 0;
            }
        EXPECT_GT(redrawn, 10) << "the text did not change with the decimals";
        // Saved under a name.
        s = SaveUnder(w, saved);
        ASSERT_TRUE(s && fs::exists(saved));
    }
    // Read back here: the dimension, its value and its generation record.
    {
        KxdbMODEL model;
        KxModelHolder h = KxGetModelHolder();
        h.model = &model;
        std::ifstream in(saved, std::ios::binary);
        int32_t decimals = -1;
        ASSERT_TRUE(KxQrnReadFile(h, in, u"dimension.qrn", &decimals));
        EXPECT_EQ(decimals, 3);
        KxdbLINEARdimension* dim = nullptr;
        for (KxdbTOPent* e : model.Table())
            if (auto* d = dynamic_cast<KxdbLINEARdimension*>(e))
                dim = d;
        ASSERT_NE(dim, nullptr);
        ASSERT_NE(dim->GenInfo(), nullptr);
        EXPECT_EQ(dim->GenInfo()->KindCode(), KxdimGENinfo::TwoPoint);
        auto text = [&] { return KxU16ToUtf8(std::u16string(dim->texts[0].text.Data())); };
        EXPECT_EQ(text(), "1000.000");
        KxInstallDimRegeneration();
        KxSetDimDecimalsSource(&ThreeDecimals);
        model.RefreshDimensions();
        EXPECT_EQ(text(), "1000.000");
        const double farEnd = dim->witness[1].placement.At(0, 3);
        model.ChangeUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        model.ChangeUnit(KxlenUNIT(KxlenUNIT::kCenti, KxlenUNIT::kMeters));
        EXPECT_EQ(text(), "100.000");
        EXPECT_NEAR(dim->witness[1].placement.At(0, 3), farEnd / 10, 1e-9);
        KxSetDimDecimalsSource(nullptr);
        KxSetDimRegenerator(nullptr);
    }
    // Opened in the window, it draws more than the points alone.
    RunningWINDOW again(dir, {"dimension.qrn"});
    ASSERT_TRUE(again.StartedP());
    std::optional<ViewSTATE> r =
        again.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "dimension.qrn"); });
    ASSERT_TRUE(r) << "the saved file did not open";
    std::this_thread::sleep_for(1s);
    r = again.WaitFor([](const ViewSTATE& v) { return v.frames > 0; }, 5s);
    ASSERT_TRUE(r);
    const std::optional<PPM> reopened = Screen(dir);
    ASSERT_TRUE(reopened);
    EXPECT_GT(ViewPixelsDrawn(*reopened, *r), plainDrawn + 30);
}

// 作成 > XYZ点 > XYZを入力 ...: the three-value entry opens; X, Y and Z typed in it and OK make the
// point there, said in the pane with its position.
TEST_F(WindowTest, TheCreateMenuMakesAPointAtTypedCoordinates)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s)) << (s ? s->pane : std::string("no state"));
    // 作成: its second item is the point submenu, whose first item is the typed point.
    const std::string started = "X, Y, Z入力で点を作成";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(
            RunTool(FileMenuKeys(0, Keys(kKeysToCreateMenu, {"key", "Down", "sleep", "0.2", "key", "Right",
                                                             "sleep", "0.3", "key", "Return"}))),
            0);
        s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane : std::string("no state"));
    const std::string made = "が作成されました (1.0000 2.0000 3.0000)mm";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, made)); ++attempt) {
        ASSERT_TRUE(FocusWindow("点位置を入力"))
            << "the entry is not shown: " << (s ? s->statusText + "\n" + s->pane : "");
        // The first field has the keyboard; Tab moves on. Everything after "type" is typed.
        for (const char* v : {"1", "2", "3"}) {
            ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+a"}), 0);
            ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "50", v}), 0);
            ASSERT_EQ(RunTool({"xdotool", "sleep", "0.2", "key", "Tab", "sleep", "0.2"}), 0);
        }
        ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
        s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, made); }, 5s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, made)) << (s ? s->pane : std::string("no state"));
}

// The assembly places most of its parts many times. From the view's context menu one occurrence is
// hidden alone (another occurrence of the same part is still drawn and picked); the colour command
// colours the occurrence picked alone (the pixels it changes are those that hiding it changed);
// deleting the part asks whether its other instances and emptied assemblies go too, and after Yes
// no occurrence of it is left.
TEST_F(WindowTest, OneOccurrenceOfAPartPlacedManyTimesIsHiddenAndColouredAlone)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && v.pane.find("完了") != std::string::npos; });
    ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
    const ViewSTATE start = *s;
    const auto shot = [&] {
        std::this_thread::sleep_for(800ms);
        return SettledScreen(dir, start);
    };
    const auto changedAt = [](const PPM& a, const PPM& b, int x, int y) {
        int d = 0;
        for (int i = 0; i < 3; ++i)
            d += std::abs(int(a.At(x, y)[i]) - int(b.At(x, y)[i]));
        return d > 12;
    };
    const std::optional<PPM> a = shot();
    ASSERT_TRUE(a);
    // A right click on a grid point of the view: the label of the entity its context menu is for
    // (the menu stays open), or empty (any menu closed again). The entity of a dismissed menu
    // stays in the state until the next button press, whose redraw ends it: only a state drawn
    // after the click counts. Under load a pop-up can take seconds to show, so both the state and
    // the screen are watched for it; where no entity is expected any more the wait is shorter.
    const auto contextAt = [&](int x, int y, std::chrono::seconds wait = 20s) -> std::string {
        RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.5"});
        const std::optional<ViewSTATE> before = ReadState(w.StateFile());
        const long frames = before ? before->frames : 0;
        RunTool({"xdotool", "click", "3"});
        const auto named = [frames](const ViewSTATE& v) { return v.frames > frames && !v.context.empty(); };
        const auto deadline = std::chrono::steady_clock::now() + wait;
        bool asked = false;
        for (;;) {
            s = w.WaitFor(named, 500ms);
            if ((s && named(*s)) || std::chrono::steady_clock::now() > deadline)
                break;
            if (PopupShownP("^$")) {
                asked = true;
                break;
            }
        }
        if (asked) {
            // A face of a body of several faces: the pop-up asks for the face, the body or
            // nothing, one button above the other; the middle one takes the body.
            RunTool(
                {"sh", "-c",
                 "for w in $(xdotool search --onlyvisible --name '^$'); do "
                 "eval \"$(xdotool getwindowgeometry --shell $w)\"; "
                 "if [ $WIDTH -gt 40 ] && [ $WIDTH -lt 400 ] && [ $HEIGHT -gt 40 ] && [ $HEIGHT -lt 400 ]; "
                 "then "
                 "xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 click 1; exit 0; fi; "
                 "done; exit 1"});
            s = w.WaitFor(named, 20s);
        }
        if (s && named(*s)) {
            WaitForPopupMenu();
            return s->context;
        }
        RunTool({"xdotool", "key", "Escape", "sleep", "0.3"});
        return {};
    };
    // Escape closes the menu (its entity stays picked until the next button press).
    const auto closeMenu = [&] {
        RunTool({"xdotool", "key", "Escape", "sleep", "0.3"});
        for (int attempt = 0; attempt < 20 && PopupShownP("^quorlin$", 1000); ++attempt)
            std::this_thread::sleep_for(500ms);
    };
    std::vector<std::pair<int, int>> grid;
    for (int i = 0; i < 48; ++i)
        grid.emplace_back(start.view[0] + start.view[2] * (1 + i % 8) / 9,
                          start.view[1] + start.view[3] * (1 + i / 8) / 7);
    // The two brackets (pure green, the part the assembly places left and right): the leftmost and
    // the rightmost grid point on them.
    std::vector<std::pair<int, int>> green;
    for (const auto& g : grid) {
        const unsigned char* p = a->At(g.first, g.second);
        if (p[1] > 150 && p[0] < 100 && p[2] < 100)
            green.push_back(g);
    }
    ASSERT_GE(green.size(), 2u) << "the brackets are not drawn where the test looks";
    const std::pair<int, int> p1 = green.front();
    const std::pair<int, int> other = green.back();
    ASSERT_GT(other.first - p1.first, start.view[2] / 4);
    const std::string label = contextAt(other.first, other.second);
    closeMenu();
    ASSERT_NE(label.find("[Body]"), std::string::npos) << label;
    ASSERT_EQ(contextAt(p1.first, p1.second), label) << "the brackets are not one part";
    SCOPED_TRACE(label);
    // The third item of the entity menu hides the occurrence.
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "key", "Down", "key", "Down", "sleep", "0.2",
                       "key", "Return"}),
              0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.context.empty(); });
    const std::optional<PPM> b = shot();
    ASSERT_TRUE(b);
    EXPECT_TRUE(changedAt(*a, *b, p1.first, p1.second)) << "the occurrence clicked is still drawn";
    const long hidden = ViewPixelsChanged(*a, *b, start);
    EXPECT_GT(hidden, 0);
    // The other occurrence of the same part is still drawn and picked.
    std::optional<std::pair<int, int>> p2;
    EXPECT_FALSE(changedAt(*a, *b, other.first, other.second)) << "the other bracket changed too";
    std::string seen;
    for (int attempt = 0; attempt < 3 && seen != label; ++attempt) {
        seen = contextAt(other.first, other.second);
        if (!seen.empty())
            closeMenu();
    }
    if (seen == label)
        p2 = other;
    EXPECT_TRUE(p2) << "no other occurrence of the part is drawn any more: " << seen;

    // Everything shown again: the picture is the first one.
    ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Right", "sleep", "0.3", "key", "Return"})), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "-------- ドローイング以外を全て表示"); });
    ASSERT_TRUE(s && PaneHasP(*s, "-------- ドローイング以外を全て表示"));
    const std::optional<PPM> c = shot();
    ASSERT_TRUE(c);
    EXPECT_LE(ViewPixelsChanged(*a, *c, start), hidden / 50) << "showing everything did not restore the view";

    // 表示 > 現在の色に設定 > 選択した要素: the occurrence picked takes the current colour (red).
    RunTool({"xdotool", "mousemove", std::to_string(start.view[0] + 2), std::to_string(start.view[1] + 2),
             "sleep", "0.5"});
    const std::size_t echoes = CountOf(s->pane, "現在の色を選択した要素へ設定");
    ASSERT_EQ(RunTool({"xdotool",     "search", "--name", "Quorlin_v18.0",
                       "windowfocus", "--sync", "key",    "alt+v",
                       "sleep",       "0.5",    "key",    "Up",
                       "key",         "Up",     "key",    "Up",
                       "key",         "Up",     "key",    "Up",
                       "key",         "Up",     "sleep",  "0.2",
                       "key",         "Right",  "sleep",  "0.3",
                       "key",         "Down",   "key",    "Down",
                       "key",         "Down",   "key",    "Down",
                       "sleep",       "0.2",    "key",    "Return"}),
              0);
    s = w.WaitFor(
        [&](const ViewSTATE& v) { return CountOf(v.pane, "現在の色を選択した要素へ設定") > echoes; }, 10s);
    ASSERT_TRUE(s && CountOf(s->pane, "現在の色を選択した要素へ設定") > echoes) << (s ? s->pane : "");
    // A second click on a pick that is slow to show would take the next level up (the whole part,
    // coloured in both occurrences): click again only when the first was not taken at all.
    for (int attempt = 0; attempt < 3 && s && s->picks == 0; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p1.first), std::to_string(p1.second),
                           "sleep", "0.2", "click", "1"}),
                  0);
        s = w.WaitFor([&](const ViewSTATE& v) { return v.picks > 0; }, 20s);
    }
    ASSERT_TRUE(s && s->picks == 1) << "the pick was not taken";
    const int y = s->toolbar[2] + s->toolbar[4] / 2;
    std::optional<int> doneX;
    for (int x = s->toolbar[1] + 4; x < s->toolbar[1] + s->toolbar[3] && !doneX; x += 5) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}),
                  0);
        if (auto now = ReadState(w.StateFile()); now && now->statusText == "操作完了")
            doneX = x;
    }
    ASSERT_TRUE(doneX) << "no button shows the prompt of Done";
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(*doneX + 3), std::to_string(y), "sleep", "0.2",
                       "click", "1"}),
              0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.picks == 0; }, 10s);
    // Away from the view so that no button is highlighted in the pictures compared; the picture is
    // taken again while the view still settles after the command (a redraw may still be on its way).
    RunTool({"xdotool", "mousemove", std::to_string(start.view[0] + 2), std::to_string(start.view[1] + 2)});
    std::optional<PPM> d;
    long coloured = 0, elsewhere = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::this_thread::sleep_for(attempt == 0 ? 300ms : 1500ms);
        d = shot();
        ASSERT_TRUE(d);
        coloured = elsewhere = 0;
        for (int py = start.view[1]; py < start.view[1] + start.view[3] && py < a->height; ++py)
            for (int px = start.view[0]; px < start.view[0] + start.view[2] && px < a->width; ++px)
                if (std::memcmp(a->At(px, py), d->At(px, py), 3) != 0) {
                    ++coloured;
                    elsewhere += std::memcmp(a->At(px, py), b->At(px, py), 3) == 0;
                }
        if (coloured > 0 && elsewhere <= std::max<long>(20, coloured / 50))
            break;
    }
    EXPECT_TRUE(changedAt(*a, *d, p1.first, p1.second)) << "the occurrence picked is not coloured";
    EXPECT_GT(coloured, 0);
    EXPECT_LE(elsewhere, std::max<long>(20, coloured / 50))
        << "colouring changed pixels that hiding the occurrence did not";
    if (p2 && !changedAt(*a, *b, p2->first, p2->second))
        EXPECT_FALSE(changedAt(*a, *d, p2->first, p2->second)) << "another occurrence was coloured too";

    // Deleting the part asks whether its other instances go too; after Yes none is left.
    std::string again;
    for (int attempt = 0; attempt < 3 && again != label; ++attempt) {
        again = contextAt(p1.first, p1.second);
        if (!again.empty() && again != label)
            closeMenu();
    }
    ASSERT_EQ(again, label);
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "key", "Down", "key", "Down", "key", "Down",
                       "sleep", "0.2", "key", "Return"}),
              0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.question != 0; }, 10s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->question, 63039) << "a part placed more than once asks whether its other instances go";
    ASSERT_TRUE(FocusWindow("Quorlin")) << "no question was shown";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.context.empty(); }, 10s);
    std::this_thread::sleep_for(500ms);
    std::vector<std::pair<int, int>> where{p1};
    if (p2)
        where.push_back(*p2);
    for (const auto& g : where) {
        const std::string left = contextAt(g.first, g.second, 5s);
        if (!left.empty())
            closeMenu();
        EXPECT_NE(left, label) << "an occurrence of the deleted part is still picked";
    }
}

// With the coordinate system "Work" at (5, 5, 5) current (set from its context menu), the typed
// point (0, 0, 0) is made at the system's origin: the pane gives it in the system's coordinates,
// named by the system, and the view shows it where the origin is drawn.
TEST_F(WindowTest, ATypedPointWithACoordinateSystemCurrentLandsOnItsOrigin)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        KxdbMODEL model;
        new KxdbTOPpt(-5, -5, -5, &model, u"A"); // the model's table holds them
        new KxdbTOPpt(15, 15, 15, &model, u"B");
        const KxframeREC frame = {{5, 5, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        model.AddLcs(new KxdbLCS(frame, model.NameTable(), u"Work"));
        ASSERT_TRUE(WriteModelFile(dir / "lcs5.qrn", model));
    }
    RunningWINDOW w(dir, {"lcs5.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "lcs5.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "lcs5.qrn")) << (s ? s->pane : std::string("no state"));
    // The system sits at the centre of the fitted view: its context menu's second item sets it active.
    const std::string x = std::to_string(s->view[0] + s->view[2] / 2),
                      y = std::to_string(s->view[1] + s->view[3] / 2);
    auto picked = [](const ViewSTATE& v) { return v.context.find("Work") != std::string::npos; };
    for (int attempt = 0; attempt < 4 && !(s && picked(*s)); ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "3"}), 0);
        s = w.WaitFor(picked, 10s);
    }
    ASSERT_TRUE(s && picked(*s)) << (s ? s->context + "\n" + s->pane : std::string("no state"));
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "sleep", "0.2", "key", "Down", "sleep",
                       "0.2", "key", "Return"}),
              0);
    s = w.WaitFor([](const ViewSTATE& v) {
        return v.activeLcs.find("Work") != std::string::npos && v.context.empty();
    });
    ASSERT_TRUE(s && s->activeLcs.find("Work") != std::string::npos)
        << (s ? s->pane : std::string("no state"));
    RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + 2), std::to_string(s->view[1] + 2), "sleep",
             "0.3"});
    const std::string started = "X, Y, Z入力で点を作成";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(
            RunTool(FileMenuKeys(0, Keys(kKeysToCreateMenu, {"key", "Down", "sleep", "0.2", "key", "Right",
                                                             "sleep", "0.3", "key", "Return"}))),
            0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane : std::string("no state"));
    const std::string made = "が作成されました (0.0000 0.0000 0.0000)mm";
    // Typed again while the entry is still shown (keys may reach the main window while the focus
    // settles).
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, made)); ++attempt) {
        ASSERT_TRUE(FocusWindow("点位置を入力")) << "the entry is not shown";
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+a"}), 0);
            ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "50", "0"}), 0);
            ASSERT_EQ(RunTool({"xdotool", "sleep", "0.2", "key", "Tab", "sleep", "0.2"}), 0);
        }
        ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, made); }, 5s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, made)) << (s ? s->pane : std::string("no state"));
    // The line names the system the position is given in.
    const std::size_t at = s->pane.rfind(made);
    const std::size_t end = s->pane.find('\n', at);
    EXPECT_NE(s->pane.substr(at, end == std::string::npos ? std::string::npos : end - at).find("Work"),
              std::string::npos)
        << s->pane;
}

// Where a menu command id stands in the 寸法 menu as the window builds it: the row of its entry in
// the top level (a submenu takes the row of its first entry) and its row in that submenu (-1 for
// an entry of the top level); the row is -1 when the menu has no such command.
std::pair<int, int> DimensionMenuPlace(int32_t menuId)
{
    std::vector<std::string> top;
    std::map<std::string, int> inSub;
    for (const KxmenuCMD& e : KxDimensionMenuItems()) {
        const std::string sub = e.submenu;
        if (sub.empty() || std::find(top.begin(), top.end(), sub) == top.end())
            top.push_back(sub.empty() ? std::string("\t") + e.caption : sub);
        const int row = sub.empty() ? -1 : inSub[sub]++;
        if (e.menuId == menuId) {
            const auto at = sub.empty() ? top.end() - 1 : std::find(top.begin(), top.end(), sub);
            return {int(at - top.begin()), row};
        }
    }
    return {-1, -1};
}

// The row of a command of the top level of the 寸法 menu (DimensionMenuPlace).
int DimensionMenuRow(int32_t menuId)
{
    const auto [row, inSub] = DimensionMenuPlace(menuId);
    return inSub < 0 ? row : -1;
}

// Opens the menu of the bar captioned `menu` from the File menu, going right along the bar (a
// first item that opens a submenu takes one more step), then presses `then` (on the menu's first
// item); true once the pane shows `started`.
bool StartFromBarMenu(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& menu,
                      const std::vector<std::string>& then, const std::string& started)
{
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        const int before = s ? s->openedMenus : 0;
        if (RunTool(FileMenuKeys(0, {})) != 0)
            return false;
        bool open = false;
        for (int step = 0; step < 14 && !open; ++step) {
            if (RunTool({"xdotool", "key", "Right", "sleep", "0.4"}) != 0)
                return false;
            s = w.WaitFor([&](const ViewSTATE& v) { return v.openedMenus > before && v.openedMenu == menu; },
                          1s);
            open = s && s->openedMenus > before && s->openedMenu == menu;
        }
        std::vector<std::string> keys{"xdotool"};
        if (open)
            keys.insert(keys.end(), then.begin(), then.end());
        else
            keys.insert(keys.end(), {"key", "Escape", "sleep", "0.2", "key", "Escape"});
        RunTool(keys);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    return s && PaneHasP(*s, started);
}

// 寸法 > 寸法を移動: a two-point dimension grabbed by its text and dragged 100 pixels up by mouse
// moves is laid out again under the cursor; saved and opened again, it stands where it was left.
TEST_F(WindowTest, ADraggedDimensionIsLaidOutAgainAndKeepsItsPlaceWhenSaved)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(WriteSquarePoints(dir / "points.qrn"));
    const fs::path saved = dir / "moved.qrn";
    const double A[3] = {0, 0, 0}, B[3] = {1000, 0, 0}, M[3] = {500, 0, 0};
    ViewSTATE before;
    double releaseX = 0, releaseY = 0; // view pixels of the drag's end
    {
        RunningWINDOW w(dir, {"points.qrn"});
        ASSERT_TRUE(w.StartedP());
        std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "points.qrn"); });
        ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
        before = *s;
        // 寸法 > 2点間距離 > 3D, two points and a screen position 60 pixels above their middle.
        ASSERT_TRUE(StartFromBarMenu(
            w, s, "寸法", {"key", "Down", "sleep", "0.2", "key", "Right", "sleep", "0.3", "key", "Return"},
            "二点間距離の寸法を作成"))
            << (s ? s->pane : std::string("no state"));
        const auto at = [&](const double* p, double dx, double dy) {
            double eye[3], pixel[2];
            ProjectToView(before, p, eye, pixel);
            return std::pair<int, int>(before.view[0] + int(std::lround(pixel[0] + dx)),
                                       before.view[1] + int(std::lround(pixel[1] + dy)));
        };
        const auto click = [&](const double* p, double dy) {
            const auto [x, y] = at(p, 0, dy);
            return RunTool(
                {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1"});
        };
        ASSERT_EQ(click(A, 0), 0);
        s = w.WaitFor([](const ViewSTATE& v) { return v.picks == 1; }, 5s);
        ASSERT_TRUE(s) << "the first point was not picked";
        ASSERT_EQ(click(B, 0), 0);
        s = w.WaitFor(
            [](const ViewSTATE& v) { return v.statusText.find("スクリーン位置") != std::string::npos; }, 5s);
        ASSERT_TRUE(s) << "the second point was not picked";
        ASSERT_EQ(click(M, -60), 0);
        s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "への距離は"); }, 10s);
        ASSERT_TRUE(s) << "no dimension was made";
        ASSERT_EQ(s->matrix, before.matrix) << "the view turned";

        // The menu's entry 寸法を移動, found by its row.
        const int row = DimensionMenuRow(33058);
        ASSERT_GT(row, 0);
        std::vector<std::string> keys;
        for (int k = 0; k < row; ++k)
            keys.insert(keys.end(), {"key", "Down", "sleep", "0.2"});
        keys.insert(keys.end(), {"key", "Return"});
        ASSERT_TRUE(StartFromBarMenu(w, s, "寸法", keys, "既存の寸法を移動"))
            << (s ? s->pane : std::string("no state"));
        // Presses along the value text until one picks the dimension; then the drag and the release.
        bool grabbed = false;
        for (int dy : {-60, -64, -56, -68, -52}) {
            for (int dx : {0, -10, 10, -20, 20, -30, 30}) {
                const auto [x, y] = at(M, dx, dy);
                ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep",
                                   "0.2", "mousedown", "1", "sleep", "0.2"}),
                          0);
                s = w.WaitFor(
                    [](const ViewSTATE& v) {
                        return v.statusText.find("離してください") != std::string::npos;
                    },
                    1s);
                grabbed = s && s->statusText.find("離してください") != std::string::npos;
                if (grabbed) {
                    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y - 50),
                                       "sleep", "0.3", "mousemove", std::to_string(x),
                                       std::to_string(y - 100), "sleep", "0.5", "mouseup", "1"}),
                              0);
                    releaseX = x - before.view[0];
                    releaseY = y - 100 - before.view[1];
                    break;
                }
                ASSERT_EQ(RunTool({"xdotool", "mouseup", "1", "sleep", "0.2"}), 0);
            }
            if (grabbed)
                break;
        }
        ASSERT_TRUE(grabbed) << "no press picked the dimension\n" << (s ? s->pane : std::string());
        s = w.WaitFor(
            [](const ViewSTATE& v) { return v.statusText.find("離してください") == std::string::npos; }, 10s);
        ASSERT_TRUE(s) << "the move did not end";
        // Saved under a name.
        s = SaveUnder(w, saved);
        ASSERT_TRUE(s && fs::exists(saved));
    }
    // Read back: the generation record holds the ray through the drag's end, and the dimension
    // was laid out there: its top stands above the old place, near the end of the drag.
    const auto checkSaved = [&](const ViewSTATE& view, double endX, double endY) {
        KxdbMODEL model;
        KxModelHolder h = KxGetModelHolder();
        h.model = &model;
        std::ifstream in(saved, std::ios::binary);
        ASSERT_TRUE(KxQrnReadFile(h, in, u"moved.qrn", nullptr));
        KxdbLINEARdimension* dim = nullptr;
        for (KxdbTOPent* e : model.Table())
            if (auto* d = dynamic_cast<KxdbLINEARdimension*>(e))
                dim = d;
        ASSERT_NE(dim, nullptr);
        ASSERT_NE(dim->GenInfo(), nullptr);
        double eye[3], pixel[2];
        ProjectToView(view, dim->GenInfo()->placement[0], eye, pixel);
        EXPECT_NEAR(pixel[0], endX, 2.0);
        EXPECT_NEAR(pixel[1], endY, 2.0);
        // The dimension line: its leaders' points placed by their frames and the dimension's.
        const auto place = [](const KxviewMATRIX& m, const double* q, double* out) {
            for (int r = 0; r < 3; ++r)
                out[r] = m.At(r, 0) * q[0] + m.At(r, 1) * q[1] + m.At(r, 2) * q[2] + m.At(r, 3);
        };
        double lineY = 0;
        int count = 0;
        for (const KxleaderREC& l : dim->leaders)
            for (int32_t i = 0; i < l.PointCount(); ++i) {
                double q[3], p[3];
                place(l.placement, l.Pt(i), q);
                place(dim->placement, q, p);
                ProjectToView(view, p, eye, pixel);
                lineY += pixel[1];
                ++count;
            }
        ASSERT_GT(count, 0);
        lineY /= count;
        double mid[2];
        ProjectToView(view, M, eye, mid);
        EXPECT_NEAR(lineY, endY, 30.0) << "the dimension was not laid out at the drag's end";
        EXPECT_LT(lineY, mid[1] - 100.0) << "the dimension stayed at its old place";
    };
    checkSaved(before, releaseX, releaseY);
    // Opened in the window, it draws at its new place.
    RunningWINDOW again(dir, {"moved.qrn"});
    ASSERT_TRUE(again.StartedP());
    std::optional<ViewSTATE> r = again.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "moved.qrn"); });
    ASSERT_TRUE(r && r->matrix.size() == 16) << "the saved file did not open";
    std::this_thread::sleep_for(1s);
    r = again.WaitFor([](const ViewSTATE& v) { return v.frames > 0; }, 5s);
    ASSERT_TRUE(r);
    const std::optional<PPM> shown = Screen(dir);
    ASSERT_TRUE(shown);
    {
        KxdbMODEL model;
        KxModelHolder h = KxGetModelHolder();
        h.model = &model;
        std::ifstream in(saved, std::ios::binary);
        ASSERT_TRUE(KxQrnReadFile(h, in, u"moved.qrn", nullptr));
        for (KxdbTOPent* e : model.Table())
            if (auto* d = dynamic_cast<KxdbLINEARdimension*>(e); d && d->GenInfo()) {
                double eye[3], pixel[2];
                ProjectToView(*r, d->GenInfo()->placement[0], eye, pixel);
                long drawn = 0;
                for (int y = int(pixel[1]) - 15; y < int(pixel[1]) + 15; ++y)
                    for (int x = int(pixel[0]) - 60; x < int(pixel[0]) + 60; ++x)
                        if (x > 2 && y > 2 && x < r->view[2] - 2 && y < r->view[3] - 2)
                            drawn += FromBackground(*shown, *r, r->view[0] + x, r->view[1] + y) > 30;
                EXPECT_GT(drawn, 20) << "nothing draws where the dimension was left";
            }
    }
}

// "曲面/フェイス 点" > "法線方向" on a sphere of radius 5 about the origin: after the normal is picked
// the command waits in the flip dialog. A measure run on top disables the dialog until it ends;
// "完了" goes on to the pick, and the point made is the pole of the sphere along the normal, or
// after "方向を反転" the opposite pole. The command started again while the dialog waits cancels
// the waiting one, and its dialog goes.
TEST_F(WindowTest, TheFlipDialogWaitsWhileThePointCommandRunsAndTurnsItsDirection)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        KxdbMODEL model;
        new KxdbTOPbsplSRF(kxprojtest::Sphere(5.0), &model); // the model's table holds it
        ASSERT_TRUE(WriteModelFile(dir / "sphere.qrn", model));
    }
    RunningWINDOW w(dir, {"sphere.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "sphere.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "sphere.qrn")) << (s ? s->pane : std::string("no state"));
    // On the sphere below the middle of the view, where the dialog may stand.
    const std::string x = std::to_string(s->view[0] + s->view[2] / 2),
                      y = std::to_string(s->view[1] + s->view[3] / 2 + s->view[3] / 6);
    const std::string started =
        "サーフェス/フェース法線によって定義された方向のサーフェス/フェース上に点を作成";
    const std::string made = "がサーフェス/フェースの先端に与えられた方向で";
    const auto waiting = [](const ViewSTATE& v) { return v.flipDialog.size() == 6; };
    const auto startCommand = [&] {
        return RunTool(FileMenuKeys(
            0, Keys(kKeysToCreateMenu, {"key", "Down",  "key",   "Down", "key", "Down",  "sleep", "0.2",
                                        "key", "Right", "sleep", "0.3",  "key", "Down",  "key",   "Down",
                                        "key", "Down",  "sleep", "0.2",  "key", "Return"})));
    };
    // The command started and its normal picked: the dialog waits.
    const auto toTheDialog = [&] {
        const std::size_t echoes = CountOf(s->pane, started);
        for (int attempt = 0; attempt < 3 && CountOf(s->pane, started) == echoes; ++attempt) {
            ASSERT_EQ(startCommand(), 0);
            s = w.WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, started) > echoes; }, 10s);
            ASSERT_TRUE(s);
        }
        ASSERT_GT(CountOf(s->pane, started), echoes) << s->pane;
        for (int attempt = 0; attempt < 4 && !waiting(*s); ++attempt) {
            ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "1"}), 0);
            s = w.WaitFor(waiting, 5s);
            ASSERT_TRUE(s);
        }
        ASSERT_TRUE(waiting(*s)) << "the flip dialog did not open\n" << s->pane;
        EXPECT_EQ(s->flipDialog[0], 1);
        EXPECT_EQ(s->flipDialog[1], 1);
    };
    const auto press = [&](int button) { // 0: 完了, 1: 方向を反転
        const std::size_t at = 2 + 2 * static_cast<std::size_t>(button);
        return RunTool({"xdotool", "mousemove", std::to_string(s->flipDialog[at]),
                        std::to_string(s->flipDialog[at + 1]), "sleep", "0.3", "click", "1", "sleep", "0.3"});
    };
    // "完了", then the pick on the sphere: the point made.
    const auto finish = [&](std::array<double, 3>& p) {
        ASSERT_EQ(press(0), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return !waiting(v); }, 10s);
        ASSERT_TRUE(s && !waiting(*s)) << "完了 did not close the dialog";
        const std::size_t before = CountOf(s->pane, made);
        for (int attempt = 0; attempt < 4 && CountOf(s->pane, made) == before; ++attempt) {
            ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "1"}), 0);
            s = w.WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, made) > before; }, 5s);
            ASSERT_TRUE(s);
        }
        ASSERT_GT(CountOf(s->pane, made), before) << s->pane;
        const std::size_t open = s->pane.find('(', s->pane.rfind(made));
        ASSERT_NE(open, std::string::npos) << s->pane;
        std::istringstream in(s->pane.substr(open + 1));
        ASSERT_TRUE(in >> p[0] >> p[1] >> p[2]) << s->pane.substr(open);
    };

    // The first run, with a measure of the curvature centre (計測 > 円/重心 中心 > サーフェス/フェース
    // (Principals)) on top while the dialog waits.
    toTheDialog();
    const std::string measured = "サーフェス/フェースPricipalな湾曲中心およびPricipalな曲率半径を測定";
    for (int attempt = 0; attempt < 3 && !PaneHasP(*s, measured); ++attempt) {
        ASSERT_EQ(
            RunTool(FileMenuKeys(0, Keys(kKeysToMeasureMenu,
                                         {"key",   "Down", "key",   "Down",  "key",   "Down",  "key", "Down",
                                          "sleep", "0.2",  "key",   "Right", "sleep", "0.3",   "key", "Down",
                                          "key",   "Down", "sleep", "0.2",   "key",   "Return"}))),
            0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, measured); }, 10s);
        ASSERT_TRUE(s);
    }
    ASSERT_TRUE(PaneHasP(*s, measured)) << s->pane;
    s = w.WaitFor([&](const ViewSTATE& v) { return waiting(v) && v.flipDialog[1] == 0; }, 10s);
    ASSERT_TRUE(s && waiting(*s)) << "the dialog went while the measure ran";
    EXPECT_EQ(s->flipDialog[1], 0) << "the dialog stays enabled while the measure runs";
    const std::string resumed = "------";
    const std::size_t resumes = CountOf(s->pane, resumed);
    for (int attempt = 0; attempt < 4 && CountOf(s->pane, resumed) == resumes; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "1"}), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, resumed) > resumes; }, 5s);
        ASSERT_TRUE(s);
    }
    s = w.WaitFor([&](const ViewSTATE& v) { return waiting(v) && v.flipDialog[1] == 1; }, 10s);
    ASSERT_TRUE(s && waiting(*s) && s->flipDialog[1] == 1) << "the dialog is not enabled again\n"
                                                           << (s ? s->pane : std::string());
    std::array<double, 3> a{};
    finish(a);
    EXPECT_NEAR(std::hypot(a[0], a[1], a[2]), 5.0, 1e-3) << "not on the sphere";

    // The second run turns the direction round: the opposite pole.
    toTheDialog();
    ASSERT_EQ(press(1), 0);
    std::array<double, 3> b{};
    finish(b);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(b[static_cast<std::size_t>(k)], -a[static_cast<std::size_t>(k)], 1e-3) << k;

    // The third run is cancelled by the same command started again (Yes to the question).
    toTheDialog();
    const std::string cancelled = "はキャンセルされました";
    const std::size_t cancels = CountOf(s->pane, cancelled);
    ASSERT_EQ(startCommand(), 0);
    ASSERT_TRUE(FocusWindow("Quorlin")) << "no question was shown";
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    s = w.WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, cancelled) > cancels && !waiting(v); },
                  10s);
    ASSERT_TRUE(s && CountOf(s->pane, cancelled) > cancels) << (s ? s->pane : std::string());
    EXPECT_FALSE(waiting(*s)) << "the dialog of the cancelled command stays";
}

// The option page reached from the file dialog: "オプション" of the save dialog of an export (the
// VRML model export) opens "ファイル生成オプション"; the log-file box turned and Cancel stores
// nothing, OK stores it; the save dialog stays until it is closed itself, and nothing is written.
TEST_F(WindowTest, TheSaveDialogsOptionButtonOpensTheOptionPage)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const int logAtStart = s->logFile;
    ASSERT_GE(logAtStart, 0);
    const std::string saveDialog = "保存するファイルを選択";
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // The VRML submenu above the STL one; its first item exports the model.
        ASSERT_EQ(RunTool(FileMenuKeys(kMenuStl - 1, {"key", "Right", "sleep", "0.3", "key", "Return"})), 0);
        ASSERT_TRUE(FocusWindow(saveDialog)) << "no file was asked for";
        s = w->WaitFor([](const ViewSTATE& v) { return v.optionsButton[0] >= 0; }, 10s);
        ASSERT_TRUE(s && s->optionsButton[0] >= 0) << "no option button in the save dialog";
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->optionsButton[0]),
                           std::to_string(s->optionsButton[1]), "sleep", "0.3", "click", "1"}),
                  0);
        ASSERT_NO_FATAL_FAILURE(TurnTheLogFileBox(*w, s, ok, logAtStart));
        // The save dialog is still there; Escape closes it and nothing is written.
        ASSERT_TRUE(FocusWindow(saveDialog)) << "the save dialog went with the page";
        ASSERT_EQ(RunTool({"xdotool", "key", "Escape", "sleep", "1"}), 0);
        EXPECT_FALSE(WindowShownP(saveDialog));
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".wrl") << entry.path();
}

// The texts of the chamfer-leg dimensions of a native file, in table order.
std::vector<std::string> ChamferLegTexts(const fs::path& file)
{
    KxdbMODEL model;
    KxModelHolder holder = KxGetModelHolder();
    holder.model = &model;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> texts;
    if (!KxQrnReadFile(holder, in, file.filename().u16string()))
        return texts;
    for (KxdbTOPent* e : model.Table()) {
        const auto* d = dynamic_cast<KxdbLINEARdimension*>(e);
        if (d && d->GenInfo() && d->GenInfo()->KindCode() == KxdimGENinfo::Chamfer && d->texts.Count() > 0)
            texts.push_back(KxU16ToUtf8(std::u16string(d->texts[0].text.Data())));
    }
    return texts;
}

// 寸法 > 丸め/フィレット/面取り: a click on the chamfer of a small prism (turned so that the
// chamfer faces the viewer) makes the two leg dimensions at once, which draw over the chamfer and
// are saved with their generation records.
TEST_F(WindowTest, TheChamferDimensionOfAClickedChamferDrawsAndIsSaved)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    // The square [0, 1000]^2 with its corner at (1000, 1000) chamfered by 200, 500 high (large
    // beside the texts' default size), turned so that the viewer looks half way between the
    // chamfer's normal (1, 1, 0) and the prism's axis: the chamfer and the section across it (where
    // the legs lie) both face the viewer.
    const double r = std::sqrt(0.5);
    KxframeREC turn{};
    const double X[3] = {r, 0.5, 0.5}, Y[3] = {-r, 0.5, 0.5}, Z[3] = {0, -r, r};
    std::copy_n(X, 3, turn.xAxis);
    std::copy_n(Y, 3, turn.yAxis);
    std::copy_n(Z, 3, turn.zAxis);
    const KxviewMATRIX m(turn, false);
    double centre[3] = {900, 900, 250};
    m.XformPt(centre);
    {
        KxdbMODEL model;
        kxchamfertest::Prism prism(model, {{0, 0}, {1000, 0}, {1000, 800}, {800, 1000}, {0, 1000}}, 500.0);
        prism.body->Transform(m);
        ASSERT_TRUE(WriteModelFile(dir / "chamfer.qrn", model));
    }
    const fs::path saved = dir / "chamfered.qrn";
    {
        RunningWINDOW w(dir, {"chamfer.qrn"});
        ASSERT_TRUE(w.StartedP());
        std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "chamfer.qrn"); });
        ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
        const ViewSTATE before = *s;
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> plain = Screen(dir);
        ASSERT_TRUE(plain);
        // Down from the menu's first item to the chamfer entry.
        const int row = DimensionMenuRow(33169);
        ASSERT_GT(row, 0);
        std::vector<std::string> keys;
        for (int k = 0; k < row; ++k)
            keys.insert(keys.end(), {"key", "Down", "sleep", "0.2"});
        keys.insert(keys.end(), {"key", "Return"});
        const std::string started = "丸めまたは面取りの寸法付け";
        StartFromBarMenu(w, s, "寸法", keys, started);
        ASSERT_TRUE(s && PaneHasP(*s, started)) << (s ? s->pane : std::string("no state"));
        std::this_thread::sleep_for(500ms);
        double eye[3], pixel[2];
        ProjectToView(before, centre, eye, pixel);
        ASSERT_EQ(
            RunTool({"xdotool", "mousemove", std::to_string(before.view[0] + int(std::lround(pixel[0]))),
                     std::to_string(before.view[1] + int(std::lround(pixel[1]))), "sleep", "0.3", "click",
                     "1"}),
            0);
        s = w.WaitFor([](const ViewSTATE& v) { return v.picks >= 1; }, 5s);
        ASSERT_TRUE(s) << "the chamfer was not picked";
        std::this_thread::sleep_for(1500ms);
        s = w.WaitFor([](const ViewSTATE& v) { return v.frames > 0; }, 5s);
        ASSERT_TRUE(s);
        EXPECT_FALSE(PaneHasP(*s, "寸法を作成できません")) << s->pane;
        const std::optional<PPM> made = Screen(dir);
        ASSERT_TRUE(made);
        // The legs' texts and arrows change the picture around the chamfer.
        long changed = 0;
        for (int y = int(pixel[1]) - 120; y < int(pixel[1]) + 120; ++y)
            for (int x = int(pixel[0]) - 120; x < int(pixel[0]) + 120; ++x) {
                const int sx = before.view[0] + x, sy = before.view[1] + y;
                if (sx >= 0 && sy >= 0 && sx < made->width && sy < made->height && sx < plain->width &&
                    sy < plain->height)
                    changed += std::memcmp(made->At(sx, sy), plain->At(sx, sy), 3) != 0;
            }
        EXPECT_GT(changed, 100) << "the dimensions do not draw at the chamfer\n" << s->pane;
        s = SaveUnder(w, saved);
        ASSERT_TRUE(s && fs::exists(saved));
    }
    // Read back: the two legs with their records and texts.
    EXPECT_EQ(ChamferLegTexts(saved), (std::vector<std::string>{"200.00", "200.00"}));
}

// 寸法 > 延長 > 全てのモデル: the box of the model's points becomes three dimensions and twelve
// lines in one new dimension group; they draw, and saved they read back as one group of fifteen.
TEST_F(WindowTest, TheExtentCommandDimensionsTheModelBoxInOneGroup)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    ASSERT_TRUE(WritePointModel(dir / "corners.qrn", {{0, 0, 0}, {1000, 600, 0}, {200, 300, 400}}));
    const auto [down, inSub] = DimensionMenuPlace(33094); // 延長 > 全てのモデル
    ASSERT_GE(down, 0);
    ASSERT_GE(inSub, 0);
    const fs::path saved = dir / "extent.qrn";
    {
        RunningWINDOW w(dir, {"corners.qrn"});
        ASSERT_TRUE(w.StartedP());
        std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "corners.qrn"); });
        ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
        const ViewSTATE before = *s;
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> plain = Screen(dir);
        ASSERT_TRUE(plain);
        const long plainDrawn = ViewPixelsDrawn(*plain, before);
        std::vector<std::string> keys;
        for (int i = 0; i < down; ++i)
            keys.insert(keys.end(), {"key", "Down", "sleep", "0.2"});
        keys.insert(keys.end(), {"key", "Right", "sleep", "0.3"});
        for (int i = 0; i < inSub; ++i)
            keys.insert(keys.end(), {"key", "Down", "sleep", "0.2"});
        keys.insert(keys.end(), {"key", "Return"});
        ASSERT_TRUE(StartFromBarMenu(w, s, "寸法", keys, "モデル寸法を延長"))
            << (s ? s->statusText + "\n" + s->pane : std::string("no state"));
        s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "境界ボックスの正確なコーナーは"); }, 10s);
        ASSERT_TRUE(s) << "the box was not measured";
        std::this_thread::sleep_for(1s);
        s = w.WaitFor([](const ViewSTATE& v) { return v.frames > 0; }, 5s);
        ASSERT_TRUE(s);
        const std::optional<PPM> made = Screen(dir);
        ASSERT_TRUE(made);
        EXPECT_GT(ViewPixelsDrawn(*made, *s), plainDrawn + 100) << "the dimensions and lines do not draw";
        s = SaveUnder(w, saved);
        ASSERT_TRUE(s && fs::exists(saved));
    }
    KxdbMODEL model;
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    std::ifstream in(saved, std::ios::binary);
    ASSERT_TRUE(KxQrnReadFile(h, in, u"extent.qrn", nullptr));
    ASSERT_EQ(model.GetDimGroups().size(), 1u);
    int dims = 0, lines = 0;
    std::vector<double> lengths;
    for (KxdbENTITY* e : model.GetDimGroups()[0]->Members()) {
        if (auto* d = dynamic_cast<KxdbLINEARdimension*>(e)) {
            ++dims;
            EXPECT_NE(d->GenInfo(), nullptr);
            lengths.push_back(std::stod(KxU16ToUtf8(std::u16string(d->texts[0].text.Data()))));
        } else if (dynamic_cast<KxdbTOPbsplCRV*>(e)) {
            ++lines;
        }
    }
    EXPECT_EQ(dims, 3);
    EXPECT_EQ(lines, 12);
    std::sort(lengths.begin(), lengths.end());
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_NEAR(lengths[0], 400, 0.01);
    EXPECT_NEAR(lengths[1], 600, 0.01);
    EXPECT_NEAR(lengths[2], 1000, 0.01);
}

// 寸法 > 円/重心 半径 > 曲線/エッジ: a point clicked on a circle and a screen click outside it make
// a radius dimension "R" that draws there; saved, it reads back with its generation record and lays
// itself out again for a unit change.
TEST_F(WindowTest, TheRadiusOfACircleIsDimensionedFromTheDimensionMenu)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    const fs::path part = dir / "circle.qrn";
    {
        KxdbMODEL model;
        KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(500.0, 0.0);
        new KxdbTOPbsplCRV(circle.get(), &model); // the model's table holds it
        ASSERT_TRUE(WriteModelFile(part, model));
    }
    const fs::path saved = dir / "radius.qrn";
    {
        RunningWINDOW w(dir, {"circle.qrn"});
        ASSERT_TRUE(w.StartedP());
        std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "circle.qrn"); });
        ASSERT_TRUE(s && s->matrix.size() == 16) << (s ? s->pane : std::string("no state"));
        const ViewSTATE before = *s;
        std::this_thread::sleep_for(500ms);
        const std::pair<int, int> place = DimensionMenuPlace(32971);
        ASSERT_GE(place.first, 0);
        ASSERT_GE(place.second, 0);
        std::vector<std::string> then;
        for (int i = 0; i < place.first; ++i)
            then.insert(then.end(), {"key", "Down", "sleep", "0.2"});
        then.insert(then.end(), {"key", "Right", "sleep", "0.3"});
        for (int i = 0; i < place.second; ++i)
            then.insert(then.end(), {"key", "Down", "sleep", "0.2"});
        then.insert(then.end(), {"key", "Return"});
        const std::string started = "曲線/エッジにおける円弧/曲線中心の半径寸法を作成";
        for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
            const int opened = s ? s->openedMenus : 0;
            ASSERT_EQ(RunTool(FileMenuKeys(0, {})), 0);
            bool open = false;
            for (int step = 0; step < 14 && !open; ++step) {
                ASSERT_EQ(RunTool({"xdotool", "key", "Right", "sleep", "0.4"}), 0);
                s = w.WaitFor(
                    [&](const ViewSTATE& v) { return v.openedMenus > opened && v.openedMenu == "寸法"; }, 1s);
                open = s && s->openedMenus > opened && s->openedMenu == "寸法";
            }
            std::vector<std::string> keys{"xdotool"};
            if (open)
                keys.insert(keys.end(), then.begin(), then.end());
            else
                keys.insert(keys.end(), {"key", "Escape", "sleep", "0.2", "key", "Escape"});
            RunTool(keys);
            s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
        }
        ASSERT_TRUE(s && PaneHasP(*s, started))
            << (s ? s->statusText + "\n" + s->pane : std::string("no state"));
        const auto pixelOf = [&](const double* p) {
            double eye[3], pixel[2];
            ProjectToView(before, p, eye, pixel);
            return std::array<double, 2>{pixel[0], pixel[1]};
        };
        const auto click = [&](const std::array<double, 2>& at) {
            return RunTool({"xdotool", "mousemove", std::to_string(before.view[0] + int(std::lround(at[0]))),
                            std::to_string(before.view[1] + int(std::lround(at[1]))), "sleep", "0.3", "click",
                            "1"});
        };
        const double P[3] = {500, 0, 0}, C[3] = {0, 0, 0};
        const std::array<double, 2> p = pixelOf(P), c = pixelOf(C);
        const auto screenPrompt = [](const ViewSTATE& v) {
            return v.statusText.find("寸法を配置するスクリーン位置") != std::string::npos;
        };
        ASSERT_EQ(click(p), 0);
        s = w.WaitFor(screenPrompt, 5s);
        ASSERT_TRUE(s && screenPrompt(*s))
            << "the circle was not picked: " << (s ? s->statusText + "\n" + s->pane : "");
        EXPECT_TRUE(PaneHasP(*s, "円弧半径は")) << s->pane;
        std::this_thread::sleep_for(500ms);
        const std::optional<PPM> picked = Screen(dir);
        ASSERT_TRUE(picked);
        // 120 pixels outside the circle, on the line from its centre through the pick.
        const double len = std::hypot(p[0] - c[0], p[1] - c[1]);
        ASSERT_GT(len, 20.0);
        const std::array<double, 2> u{(p[0] - c[0]) / len, (p[1] - c[1]) / len};
        const std::array<double, 2> at{p[0] + 120 * u[0], p[1] + 120 * u[1]};
        ASSERT_EQ(click(at), 0);
        s = w.WaitFor([&](const ViewSTATE& v) { return !screenPrompt(v); }, 10s);
        ASSERT_TRUE(s && !screenPrompt(*s)) << "the screen click was not taken";
        std::this_thread::sleep_for(1s);
        const std::optional<PPM> made = Screen(dir);
        ASSERT_TRUE(made);
        // Around the leader and the text, outside the circle.
        long changed = 0;
        for (int y = int(std::min(p[1], at[1])) - 60; y < int(std::max(p[1], at[1])) + 60; ++y)
            for (int x = int(std::min(p[0], at[0])) + 0; x < int(std::max(p[0], at[0])) + 120; ++x) {
                if (std::hypot(x - c[0], y - c[1]) < len + 8)
                    continue; // the circle and the arrow shown toward its centre
                const int sx = before.view[0] + x, sy = before.view[1] + y;
                if (sx >= 0 && sy >= 0 && sx < made->width && sy < made->height && sx < picked->width &&
                    sy < picked->height)
                    changed += std::memcmp(made->At(sx, sy), picked->At(sx, sy), 3) != 0;
            }
        EXPECT_GT(changed, 30) << "the dimension does not draw outside the circle\n" << s->pane;
        s = SaveUnder(w, saved);
        ASSERT_TRUE(s && fs::exists(saved));
    }
    KxdbMODEL model;
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    std::ifstream in(saved, std::ios::binary);
    int32_t decimals = -1;
    ASSERT_TRUE(KxQrnReadFile(h, in, u"radius.qrn", &decimals));
    KxdbRADIUSdimension* dim = nullptr;
    for (KxdbTOPent* e : model.Table())
        if (auto* d = dynamic_cast<KxdbRADIUSdimension*>(e))
            dim = d;
    ASSERT_NE(dim, nullptr);
    ASSERT_NE(dim->GenInfo(), nullptr);
    EXPECT_EQ(dim->GenInfo()->KindCode(), KxdimGENinfo::Radius);
    ASSERT_EQ(dim->GenInfo()->bytes.size(), 1u);
    EXPECT_EQ(dim->GenInfo()->bytes[0], 1);
    auto text = [&] { return KxU16ToUtf8(std::u16string(dim->texts[0].text.Data())); };
    EXPECT_EQ(text(), "R 500.00");
    // Laid out again with text of a size the window would show (no window here).
    const double scale = KxGetDispItems().textScale;
    KxGetDispItems().textScale = 1.0 / 18.0;
    KxInstallDimRegeneration();
    model.ChangeUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    model.ChangeUnit(KxlenUNIT(KxlenUNIT::kCenti, KxlenUNIT::kMeters));
    EXPECT_EQ(text(), "R 50.00");
    KxSetDimRegenerator(nullptr);
    KxGetDispItems().textScale = scale;
}

// The R key released over the view repeats the last measurement: the exact box of the model,
// started from the 計測 menu, is computed again under the next run number.
TEST_F(WindowTest, TheRKeyRepeatsTheLastMeasurement)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const std::string corners =
        "境界ボックスの正確なコーナーは(0.0000 0.0000 0.0000)mmと(10.0000 10.0000 0.0000)mm";
    const std::string name = "表示中のモデル全体の正確な境界ボックスを計算";
    // The first item of 計測 is the box submenu, whose first item is the whole model.
    ASSERT_TRUE(StartFromBarMenu(*w, s, "計測", {"key", "Right", "sleep", "0.3", "key", "Return"}, corners))
        << (s ? s->pane : std::string("no state"));
    ASSERT_EQ(CountOf(s->pane, corners), 1u) << s->pane;
    const int cx = s->view[0] + s->view[2] / 2, cy = s->view[1] + s->view[3] / 2;
    for (int attempt = 0; attempt < 3 && CountOf(s->pane, corners) < 2; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1",
                           "sleep", "0.3", "key", "r"}),
                  0);
        s = w->WaitFor([&](const ViewSTATE& v) { return CountOf(v.pane, corners) >= 2; }, 10s);
        ASSERT_TRUE(s);
    }
    EXPECT_EQ(CountOf(s->pane, corners), 2u) << s->pane;
    EXPECT_EQ(CountOf(s->pane, name), 2u) << s->pane;
    EXPECT_TRUE(PaneHasP(*s, "<2>")) << s->pane;
}

// The tools the panel tests drive the window with.
bool PanelToolsP()
{
    EXPECT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    EXPECT_TRUE(ToolPresentP("import")) << "import is missing: tools/setup.sh installs imagemagick";
    return ToolPresentP("xdotool") && ToolPresentP("import");
}

// The state once the window has read the file and shows the whole model; none otherwise.
std::optional<ViewSTATE> WaitWholeModel(const RunningWINDOW& w, const std::string& file)
{
    if (!w.StartedP())
        return std::nullopt;
    std::optional<ViewSTATE> s = w.WaitFor(
        [&](const ViewSTATE& v) { return OpenedOn(v, file) && PaneHasP(v, "完了") && v.dispContext == 1; });
    return s && OpenedOn(*s, file) && s->dispContext == 1 ? s : std::nullopt;
}

// Opens the selection panel of the 外観 menu's item `downs` below its first (3 "グループ",
// 4 "単一レイヤ") and gives the panel, titled `title`, the keyboard; false when it is not shown.
bool OpenLookPanel(const RunningWINDOW& w, std::optional<ViewSTATE>& s, int downs, const std::string& title)
{
    for (int attempt = 0; attempt < 3 && !WindowShownP(title); ++attempt) {
        const int opened = s ? s->openedMenus : 0;
        RunTool(FileMenuKeys(0, {"key", "Right", "sleep", "0.4"}));
        s = w.WaitFor([&](const ViewSTATE& v) { return v.openedMenus > opened && v.openedMenu == "外観"; },
                      2s);
        std::vector<std::string> keys{"xdotool"};
        if (s && s->openedMenu == "外観") {
            for (int i = 0; i < downs; ++i)
                keys.insert(keys.end(), {"key", "Down"});
            keys.insert(keys.end(), {"sleep", "0.2", "key", "Return"});
        } else {
            keys.insert(keys.end(), {"key", "Escape", "sleep", "0.2", "key", "Escape"});
        }
        RunTool(keys);
        FocusWindow(title);
    }
    return FocusWindow(title);
}

// The 外観 menu's "単一レイヤ" opens the layer panel over the view: a layer chosen and the panel
// cancelled leaves the view as it was; "グラフィックを更新" shows the chosen layer while the panel is
// open, and OK keeps it.
TEST_F(WindowTest, TheLayerPanelOfTheLookMenuShowsTheChosenLayerAndItsCancelLeavesTheView)
{
    ASSERT_TRUE(PanelToolsP());
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    const std::string file = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    RunningWINDOW w(dir, {file});
    std::optional<ViewSTATE> s = WaitWholeModel(w, file);
    ASSERT_TRUE(s) << "the model is not shown whole";
    const ViewSTATE start = *s;
    const auto shot = [&] {
        std::this_thread::sleep_for(800ms);
        return Screen(dir);
    };
    const std::optional<PPM> before = shot();
    ASSERT_TRUE(before);
    const std::string title = "レイヤーを選択";
    const auto openPanel = [&] { return OpenLookPanel(w, s, 4, title); };
    ASSERT_TRUE(openPanel()) << "the layer panel is not shown";
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "単一レイヤ"); }, 5s);
    ASSERT_TRUE(s) << "the menu path is not written";
    // Space chooses the first layer; Escape cancels the panel.
    ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "0.3", "key", "Escape"}), 0);
    for (int i = 0; i < 20 && WindowShownP(title); ++i)
        std::this_thread::sleep_for(250ms);
    ASSERT_FALSE(WindowShownP(title));
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 1; }, 5s);
    ASSERT_TRUE(s) << "the display context is not the whole model";
    const std::optional<PPM> cancelled = shot();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(ViewPixelsChanged(*before, *cancelled, start), 0) << "the cancelled panel changed the view";

    // Chosen again: "グラフィックを更新" (the next control) shows the layer with the panel still open.
    ASSERT_TRUE(openPanel()) << "the layer panel is not shown again";
    ASSERT_EQ(
        RunTool({"xdotool", "key", "space", "sleep", "0.3", "key", "Tab", "sleep", "0.2", "key", "space"}),
        0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 4; }, 5s);
    ASSERT_TRUE(s) << "the chosen layer is not shown";
    EXPECT_TRUE(WindowShownP(title)) << "the panel closed on its button";
    // OK (the control after the button) keeps the layer shown.
    ASSERT_EQ(RunTool({"xdotool", "key", "Tab", "sleep", "0.2", "key", "space"}), 0);
    for (int i = 0; i < 20 && WindowShownP(title); ++i)
        std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(WindowShownP(title));
    std::this_thread::sleep_for(500ms);
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 4; }, 5s);
    EXPECT_TRUE(s) << "OK did not keep the layer";

    // The 外観 menu's first item, "ドローイング以外を全て表示", shows the whole model again.
    ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Right", "sleep", "0.3", "key", "Return"})), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 1; }, 10s);
    EXPECT_TRUE(s) << "the whole model is not shown again";
}

// The 外観 menu's "グループ" opens the group panel: the first group chosen and shown by
// "グラフィックを更新" becomes what the view shows; Cancel afterwards keeps what the panel showed.
TEST_F(WindowTest, TheGroupPanelShowsTheChosenGroupAlone)
{
    ASSERT_TRUE(PanelToolsP());
    KX_REQUIRE_CORPUS("iges/calculix_halter.igs");
    const std::string file = KxCorpusPath("iges/calculix_halter.igs").string();
    RunningWINDOW w(dir, {file});
    std::optional<ViewSTATE> s = WaitWholeModel(w, file);
    ASSERT_TRUE(s) << "the model is not shown whole";
    const std::string title = "グループ選択";
    ASSERT_TRUE(OpenLookPanel(w, s, 3, title)) << "the group panel is not shown";
    ASSERT_EQ(
        RunTool({"xdotool", "key", "space", "sleep", "0.3", "key", "Tab", "sleep", "0.2", "key", "space"}),
        0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 2; }, 5s);
    ASSERT_TRUE(s) << "the chosen group is not shown";
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    for (int i = 0; i < 20 && WindowShownP(title); ++i)
        std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(WindowShownP(title));
    std::this_thread::sleep_for(500ms);
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 2; }, 5s);
    EXPECT_TRUE(s) << "Cancel took back what the panel showed";
}
