// The window opens its files, shows the reading messages and draws the view; the mouse turns and
// zooms it, a right click picks for the context menu, and every entry of the file menu that writes
// the model writes its file.
#include "program/tests/KxwindowTEST.h"
#include "translators/iges/tests/KxigesTEST.h"

namespace kxwintest
{

namespace
{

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

} // namespace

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
    // The View menu opens on its first item; fifteen steps down is the zoom window. Then a drag.
    const std::string x0 = std::to_string(cx - 40), y0 = std::to_string(cy - 40);
    const std::string x1 = std::to_string(cx + 40), y1 = std::to_string(cy + 40);
    for (int attempt = 0; attempt < 3 && s && s->viewSize == size; ++attempt) {
        std::vector<std::string> keys{
            "xdotool",   "search",           "--name",           "Quorlin_v18.0", "windowfocus", "--sync",
            "mousemove", std::to_string(cx), std::to_string(cy), "sleep",         "0.3",         "key",
            "alt+v"};
        for (int i = 0; i < 15; ++i)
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

namespace
{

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

// One entry of the File menu that writes the model: the keys that reach and choose it, the file
// answered in its dialog and what the written file holds.
struct FileENTRY {
    const char* name;
    int downs;                     // File menu position below the open command
    std::vector<std::string> keys; // then, in its submenu
    const char* file;
    const char* head;              // the file's first bytes, or null
    std::size_t size;              // the file's size, or 0 when not checked
    bool reported;                 // the pane reports the file written
    const char* refusal = nullptr; // the line of a write the model gives nothing to, which leaves no file
};

} // namespace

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
        // The VDA-FS item above the VRML and STL submenus: VDA-FS holds no facets, so a model of a mesh
        // alone leaves nothing to write and no file.
        {"VDA-FS", kMenuStl - 2, {"key", "Return"}, "model.vda", nullptr, 0, false, "書き出すものがないため"},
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
        if (e.refusal) {
            s = w->WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, e.refusal); }, 30s);
            ASSERT_TRUE(s && PaneHasP(*s, e.refusal)) << (s ? s->pane : std::string("no state"));
            EXPECT_FALSE(fs::exists(written)) << written;
            std::this_thread::sleep_for(300ms);
            EXPECT_FALSE(WindowShownP("ファイルを書き込み中 ..."));
            EXPECT_FALSE(WindowShownP("保存するファイルを選択"));
            continue;
        }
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

namespace
{

// An IGES file of a drawing sheet: one dimension on a sheet that places one view, and with
// withLine a free line besides.
std::string SheetIges(bool withLine)
{
    using igestest::DE;
    const auto dependent = [](DE d) {
        d.status = "00010100";
        return d;
    };
    igestest::Builder b;
    b.entities = {
        dependent(DE(212, "1,2,10.,2.,1001,1.5707963267949,0.,0,0,0.,0.,0.,2H20")),
        dependent(DE(214, "1,1.,0.5,0.,0.,0.,5.,0.", 1)),
        dependent(DE(214, "1,1.,0.5,0.,20.,0.,15.,0.", 1)),
        DE(216, "1,3,5,0,0"),
        DE(410, "1,1.,0,0,0,0,0,0"),
        DE(404, "1,9,10.,20.,0.,1,7", 1),
    };
    if (withLine)
        b.entities.push_back(DE(110, "0.,0.,0.,100.,0.,0."));
    return b.Text();
}

struct SheetCASE {
    const char* name;
    bool withLine;
    int context;         // the display context after the open
    const char* message; // the reading message that names the drawing display
};

void PrintTo(const SheetCASE& c, std::ostream* os)
{
    *os << c.name;
}

class SheetOpenTest : public WindowTest, public ::testing::WithParamInterface<SheetCASE>
{
};

// A file of drawing sheets only opens in the drawing display, seen from the front; one with other
// entities too stays in the model display and says where the sheets are.
TEST_P(SheetOpenTest, ADrawingOnlyFileOpensOnItsSheet)
{
    const SheetCASE& c = GetParam();
    const fs::path file = dir / "sheet.igs";
    std::ofstream(file) << SheetIges(c.withLine);
    RunningWINDOW w(dir, {file.filename().string()});
    ASSERT_TRUE(w.StartedP());
    const std::optional<ViewSTATE> s = w.WaitFor([&](const ViewSTATE& v) { return PaneHasP(v, c.message); });
    ASSERT_TRUE(s && PaneHasP(*s, c.message)) << (s ? s->pane : std::string("no state"));
    EXPECT_EQ(s->dispContext, c.context);
    if (c.context == 16) {
        // From the front: the model-view matrix turns nothing.
        ASSERT_EQ(s->matrix.size(), 16u);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(s->matrix[size_t(4 * k + r)], r == k ? 1.0 : 0.0, 1e-9) << r << ' ' << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SheetOpenTest,
    ::testing::Values(SheetCASE{"SheetOnly", false, 16, "自動的に表示|図面要素モードに変更します"},
                      SheetCASE{"SheetAndLine", true, 1,
                                "図面要素を見るために表示|図面要素を使用してください"}),
    [](const ::testing::TestParamInfo<SheetCASE>& info) { return std::string(info.param.name); });

} // namespace

// A file named on the command line titles the window with its whole path, as the open dialog does,
// and the quit question names it; right after a save nothing has changed and the program ends
// without a question.
TEST_F(WindowTest, TheCommandLineFileTitlesTheWindowAndTheQuitQuestionNamesIt)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    const std::string part = (dir / "part.stl").string();
    s = w->WaitFor([&](const ViewSTATE& v) { return v.title.find(part) != std::string::npos; }, 10s);
    ASSERT_TRUE(s);
    EXPECT_NE(s->title.find(part), std::string::npos) << s->title;

    // 終了 asks; Cancel keeps the program.
    const auto quit = [] { return RunTool(FileMenuKeys(0, {"key", "x"})); };
    ASSERT_EQ(quit(), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return !v.closeQuestion.empty(); }, 10s);
    ASSERT_TRUE(s && !s->closeQuestion.empty()) << "no quit question";
    EXPECT_NE(s->closeQuestion.find("(" + part + ")"), std::string::npos) << s->closeQuestion;
    ASSERT_TRUE(FocusWindow("Quorlin")) << "the question is not shown";
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    std::this_thread::sleep_for(1s);
    const auto running = [] {
        return RunTool({"sh", "-c", "xdotool search --name Quorlin_v18.0 >/dev/null"}) == 0;
    };
    ASSERT_TRUE(running()) << "Cancel ended the program";

    // Saved and unchanged: 終了 ends the program at once.
    const fs::path saved = dir / "saved.qrn";
    s = SaveUnder(*w, saved);
    ASSERT_TRUE(s) << "the model was not saved";
    const std::string asked = s->closeQuestion;
    ASSERT_EQ(quit(), 0);
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        std::this_thread::sleep_for(100ms);
        ended = !running();
    }
    EXPECT_TRUE(ended) << "the program asked again after the save";
    if (!ended)
        RunTool({"xdotool", "key", "Escape"});
}

} // namespace kxwintest
