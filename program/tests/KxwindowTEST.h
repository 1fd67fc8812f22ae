// The window tests run the program itself on the display of the test (the suite runs under Xvfb)
// and read its state from the file that QUORLIN_TEST_STATE names: the fixture that gives each
// test a folder of its own, the running program, its reported state and screenshots, and the
// keys and clicks the tests share.
#pragma once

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

namespace kxwintest
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const fs::path kProgram = fs::path(QUORLIN_BINARY_DIR) / "quorlin";

// What the program last reported.
struct ViewSTATE {
    long frames = 0;
    long presses = 0, releases = 0; // left-button presses and releases the view has handled
    int view[4] = {0, 0, 0, 0};     // screen x, y, width, height of the view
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
    std::string closeQuestion;        // the last quit question asked
    // The flip dialog: shown, enabled, 完了 x, y, 方向を反転 x, y; empty while it is not open.
    std::vector<int> flipDialog;
    int optionsButton[2] = {-1, -1}; // the "オプション" button of an open file dialog; -1: none shown
    int dispContext = 0;             // 1 the whole model, 2 group, 4 layer, 8 stored view, 16 sheet
};

inline std::optional<ViewSTATE> ReadState(const fs::path& file)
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
        else if (key == "buttons")
            l >> s.presses >> s.releases;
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
        } else if (key == "closequestion") {
            std::getline(l >> std::ws, s.closeQuestion);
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
inline int RunTool(const std::vector<std::string>& args)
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
inline bool WriteModelFile(const fs::path& file, KxdbMODEL& model)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    std::ofstream out(file, std::ios::binary);
    return KxQrnWriteFile(h, out, KxUtf8ToU16(file.filename().string()), 2);
}

// Whether a window of a pop-up's size (at most maxSize pixels each way) whose name matches the
// pattern is on the screen: the program's menus are named after it, the face-or-body question of
// a right click has no name.
inline bool PopupShownP(const std::string& pattern, int maxSize = 400)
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
inline bool WaitForPopupMenu()
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (PopupShownP("^quorlin$", 1000))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

inline bool ToolPresentP(const char* name)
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

inline std::optional<PPM> ReadPpm(const fs::path& file)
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
inline bool OpenedOn(const ViewSTATE& s, const std::string& name)
{
    return s.frames > 0 && s.pane.find(name) != std::string::npos && s.viewSize > 4.0;
}

inline bool Opened(const ViewSTATE& s)
{
    return OpenedOn(s, "part.stl");
}

inline std::pair<std::unique_ptr<RunningWINDOW>, std::optional<ViewSTATE>> WindowTest::StartWithPart()
{
    WritePart();
    auto w = std::make_unique<RunningWINDOW>(dir, std::vector<std::string>{"part.stl"});
    std::optional<ViewSTATE> s = w->WaitFor(Opened);
    return {std::move(w), s};
}

// Sum of the differences of a pixel from the background, or -1 when it is outside the image.
inline int FromBackground(const PPM& img, const ViewSTATE& s, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return -1;
    const unsigned char* p = img.At(x, y);
    int difference = 0;
    for (int i = 0; i < 3; ++i)
        difference += std::abs(int(p[i]) - s.background[i]);
    return difference;
}

// Keys that open the File menu (on its first item, the open command), go `downs` items down (the
// keyboard passes over greyed items and separators) and then press `then`.
inline std::vector<std::string> FileMenuKeys(int downs, const std::vector<std::string>& then)
{
    std::vector<std::string> keys{"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus",
                                  "--sync",  "key",    "alt+f",  "sleep",         "0.5"};
    for (int i = 0; i < downs; ++i)
        keys.insert(keys.end(), {"key", "Down", "sleep", "0.1"});
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// The keys from the File menu to the 計測 menu: right over 外観, 表示, アセンブリ and 編集 into 作成,
// whose first item is a submenu (a Right opens it, the next one leaves it for the next menu), then
// 計測.
inline const std::vector<std::string> kKeysToMeasureMenu = {
    "key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep", "0.3",   "key",   "Right",
    "sleep", "0.3",   "key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep", "0.3",
    "key",   "Right", "sleep", "0.3",   "key",   "Right", "sleep", "0.3"};

// The keys from the File menu to the 作成 menu (the first five of kKeysToMeasureMenu).
inline const std::vector<std::string> kKeysToCreateMenu(kKeysToMeasureMenu.begin(),
                                                        kKeysToMeasureMenu.begin() + 20);

// Keys a then keys b.
inline std::vector<std::string> Keys(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In 計測, open on its first item, the keys that open the box submenu, its eighth item (the
// keyboard passes over separators).
inline const std::vector<std::string> kKeysToMeasureBox = {
    "key", "Down", "key", "Down", "key",   "Down", "key", "Down",  "key",   "Down",
    "key", "Down", "key", "Down", "sleep", "0.2",  "key", "Right", "sleep", "0.3"};

// File menu positions below the open command: the SAT and Parasolid submenus stay whether their
// writers are there or not; the VDA-FS item, whose writer is there, is offered (a greyed item would
// be passed over by the keys).
inline constexpr int kMenuSave = 2;
inline constexpr int kMenuStl = 11;
inline constexpr int kMenuImage = 12;
inline constexpr int kMenuPreview = 15;
inline constexpr int kMenuPageSetup = 16;
inline constexpr int kMenuMessages = 17;

// Waits for the file dialog that is opening (a named window besides the main one), types a path
// into it (none: keeps the name the dialog offers) and accepts it with Return.
inline int AnswerFileDialog(const fs::path& file)
{
    const std::string script =
        "for i in $(seq 80); do for w in $(xdotool search --onlyvisible --class .); do "
        "case \"$(xdotool getwindowname $w)\" in ''|Quorlin_v18.0*) ;; *) "
        "xdotool windowfocus --sync $w; sleep 0.7; "
        "[ -n \"$1\" ] && xdotool key ctrl+a type --delay 20 \"$1\"; "
        "sleep 0.3; xdotool key Return; exit 0;; esac; done; sleep 0.25; done; exit 1";
    return RunTool({"sh", "-c", script, "sh", file.string()});
}

// File > Save of a model without a file: the dialog answered with the path; the state once the
// title names the saved file, nothing when it does not within 20 s.
inline std::optional<ViewSTATE> SaveUnder(const RunningWINDOW& w, const fs::path& saved)
{
    if (RunTool(FileMenuKeys(kMenuSave, {"key", "Return"})) != 0 || AnswerFileDialog(saved) != 0)
        return std::nullopt;
    return w.WaitFor([&](const ViewSTATE& v) { return v.title.find(saved.string()) != std::string::npos; },
                     20s);
}

// Whether a window of the program with this title is shown (titles are matched in full, as the
// search by name does not match the toolkit's UTF-8 titles).
inline bool WindowShownP(const std::string& title)
{
    return RunTool({"sh", "-c",
                    "for w in $(xdotool search --onlyvisible --class .); do "
                    "[ \"$(xdotool getwindowname $w)\" = \"" +
                        title + "\" ] && exit 0; done; exit 1"}) == 0;
}

// The screen, or nothing when it cannot be taken.
inline std::optional<PPM> Screen(const fs::path& dir)
{
    const fs::path shot = dir / "screen.ppm";
    if (RunTool({"import", "-window", "root", "-depth", "8", shot.string()}) != 0)
        return std::nullopt;
    return ReadPpm(shot);
}

// The number of pixels of the view that differ between two pictures of the screen.
inline long ViewPixelsChanged(const PPM& a, const PPM& b, const ViewSTATE& s)
{
    long changed = 0;
    for (int y = s.view[1]; y < s.view[1] + s.view[3] && y < a.height && y < b.height; ++y)
        for (int x = s.view[0]; x < s.view[0] + s.view[2] && x < a.width && x < b.width; ++x)
            changed += std::memcmp(a.At(x, y), b.At(x, y), 3) != 0;
    return changed;
}

// A picture of the screen once the view has stopped changing: under load a closed pop-up or the
// last redraw may still be on its way when the program reports the command done.
inline std::optional<PPM> SettledScreen(const fs::path& dir, const ViewSTATE& s)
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

inline bool PaneHasP(const ViewSTATE& s, const std::string& text)
{
    return s.pane.find(text) != std::string::npos;
}

// The model box of the 計測 menu (its box submenu's first item) until the pane shows the
// corners.
inline void ShowModelBox(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& corners)
{
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, corners)); ++attempt) {
        ASSERT_EQ(
            RunTool(FileMenuKeys(0, Keys(kKeysToMeasureMenu, Keys(kKeysToMeasureBox, {"key", "Return"})))),
            0);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, corners); }, 10s);
    }
    ASSERT_TRUE(s && PaneHasP(*s, corners)) << (s ? s->pane : std::string("no state"));
}

// Focuses the shown window of the program with this title (matched in full); false when none
// shows within a few seconds.
inline bool FocusWindow(const std::string& title)
{
    return RunTool({"sh", "-c",
                    "for i in $(seq 40); do for w in $(xdotool search --onlyvisible --class .); do "
                    "if [ \"$(xdotool getwindowname $w)\" = \"$1\" ]; then xdotool windowfocus --sync $w; "
                    "sleep 0.5; exit 0; fi; done; sleep 0.25; done; exit 1",
                    "sh", title}) == 0;
}

// Tab until the control with this label has the keyboard (at most 40 steps).
inline bool TabTo(const RunningWINDOW& w, const std::string& label)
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
inline void TurnTheLogFileBox(const RunningWINDOW& w, std::optional<ViewSTATE>& s, bool ok, int logAtStart)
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

// Deletes the polygon mesh under the window point through the view's context menu (its fourth
// item), the question answered Yes.
inline void DeletePolygonAt(const RunningWINDOW& w, std::optional<ViewSTATE>& s, int x, int y)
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

inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The eye coordinates of a model point under a state's model-view matrix, and its window pixel
// (from the top left of the view) under the frame's orthographic projection.
inline void ProjectToView(const ViewSTATE& s, const double p[3], double eye[3], double pixel[2])
{
    for (int r = 0; r < 3; ++r)
        eye[r] = s.matrix[r] * p[0] + s.matrix[4 + r] * p[1] + s.matrix[8 + r] * p[2] + s.matrix[12 + r];
    const double w = s.view[2], h = s.view[3];
    const double hw = h < w ? s.viewSize * w / h : s.viewSize;
    const double hh = h < w ? s.viewSize : s.viewSize * h / w;
    pixel[0] = (eye[0] / hw + 1) / 2 * w;
    pixel[1] = h - (eye[1] / hh + 1) / 2 * h;
}

// The pixels of the view that differ from the background.
inline long ViewPixelsDrawn(const PPM& img, const ViewSTATE& s)
{
    long drawn = 0;
    for (int y = s.view[1] + 2; y < s.view[1] + s.view[3] - 2; ++y)
        for (int x = s.view[0] + 2; x < s.view[0] + s.view[2] - 2; ++x)
            drawn += FromBackground(img, s, x, y) > 30;
    return drawn;
}

// Writes a native file of free points named A, B, C ... at the given positions.
inline bool WritePointModel(const fs::path& file, const std::vector<std::array<double, 3>>& points)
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
inline bool WriteSquarePoints(const fs::path& file)
{
    return WritePointModel(file, {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}});
}

// Opens the menu of the bar captioned `menu` from the File menu, going right along the bar (a
// first item that opens a submenu takes one more step), and presses `then` there (on the menu's
// first item); when the menu did not open, Escape closes what did. True when it opened.
inline bool PressInBarMenu(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& menu,
                           const std::vector<std::string>& then)
{
    // Each step waits until the window has opened the next menu (on a busy machine that may take a
    // while), so a slow menu is never stepped over.
    int seen = s ? s->openedMenus : 0;
    if (RunTool(FileMenuKeys(0, {})) != 0)
        return false;
    if (auto f = w.WaitFor([&](const ViewSTATE& v) { return v.openedMenus > seen; }, 10s); f)
        seen = f->openedMenus;
    bool open = false;
    for (int step = 0; step < 14 && !open; ++step) {
        if (RunTool({"xdotool", "key", "Right", "sleep", "0.2"}) != 0)
            return false;
        s = w.WaitFor([&](const ViewSTATE& v) { return v.openedMenus > seen; }, 10s);
        if (s && s->openedMenus > seen) {
            seen = s->openedMenus;
            open = s->openedMenu == menu;
        }
    }
    std::vector<std::string> keys{"xdotool"};
    if (open)
        keys.insert(keys.end(), then.begin(), then.end());
    else
        keys.insert(keys.end(), {"key", "Escape", "sleep", "0.2", "key", "Escape"});
    RunTool(keys);
    return open;
}

// PressInBarMenu until the pane shows `started` (three tries); true once it does.
inline bool StartFromBarMenu(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const std::string& menu,
                             const std::vector<std::string>& then, const std::string& started)
{
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        PressInBarMenu(w, s, menu, then);
        s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, started); }, 10s);
    }
    return s && PaneHasP(*s, started);
}

} // namespace kxwintest
