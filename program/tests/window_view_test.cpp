// The toolbar, the measure menu's model box, colours and selections of the window, deleting, the
// hole list, picks in an assembly and the assembly view, flattening and stitching.
#include "program/tests/KxwindowTEST.h"

#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"

namespace kxwintest
{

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

    // The mouse runs along the toolbar until the status line shows a button's prompt; a loaded
    // machine may show it late, so a sweep that finds nothing is made again, slower.
    const int y = s->toolbar[2] + s->toolbar[4] / 2;
    const int toolbarEnd = s->toolbar[1] + s->toolbar[3];
    const auto findButton = [&](const std::string& prompt, int from) {
        std::optional<int> found;
        for (const char* pause : {"0.05", "0.3"})
            for (int x = from; x < toolbarEnd && !found; x += 5) {
                if (RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", pause}) !=
                    0)
                    return found;
                if (auto now = ReadState(w->StateFile()); now && now->statusText == prompt)
                    found = x;
            }
        return found;
    };
    const std::optional<int> storeX = findButton("ビューを保存", s->toolbar[1] + 4);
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
    const std::optional<int> detachX = findButton("ビューを切り離し", *storeX + 3);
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

TEST_F(WindowTest, TheMeasureMenuShowsTheExactBoxOfTheModel)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto [w, s] = StartWithPart();
    ASSERT_TRUE(s && Opened(*s));
    ShowModelBox(*w, s, "境界ボックスの正確なコーナーは(0.0000 0.0000 0.0000)mmと(10.0000 10.0000 0.0000)mm");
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

    // Twice to the option page ("ファイル生成..." of the options menu, its first item): the
    // log-file box turned, then Cancel, then OK.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3", "key", "Return"})),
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
    // The View menu opens on its first item; five steps down is the custom view.
    std::vector<std::string> keys{"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus",
                                  "--sync",  "key",    "alt+v",  "sleep",         "0.5"};
    for (int i = 0; i < 5; ++i)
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
    // Left of the File menu, round the bar: the help menu, then the options menu on its last item
    // (above the first one, round the menu).
    ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3", "key",
                                       "Up", "sleep", "0.2", "key", "Return"})),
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
    const std::optional<PPM> opened = SettledScreen(dir, *s);
    ASSERT_TRUE(opened);
    const long partBefore = ViewPixelsDrawn(*opened, *s);
    ASSERT_GT(partBefore, 2000) << "the part is not drawn";
    // 編集's submenu "穴/フィル" is its fifth item past the cosmetics' clear command (greyed while
    // there are none), "穴リストを作成" the submenu's first item.
    ASSERT_TRUE(PressInBarMenu(*w, s, "編集", {"key", "Down",  "sleep", "0.1", "key", "Down",  "sleep", "0.1",
                                               "key", "Down",  "sleep", "0.1", "key", "Down",  "sleep", "0.2",
                                               "key", "Right", "sleep", "0.3", "key", "Return"}));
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
    // The list opens off the part, so that the part stays in sight beside its rows: the list
    // window's rectangle misses the box of what the view drew before the command (the axis
    // triad in its lower left corner left out).
    {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        for (int y = s->view[1] + 2; y < s->view[1] + s->view[3] - 80; ++y)
            for (int x = s->view[0] + 80; x < s->view[0] + s->view[2] - 2; ++x)
                if (FromBackground(*opened, *s, x, y) > 30) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y);
                    x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        ASSERT_GE(x1, x0) << "the part is not drawn";
        const fs::path where = dir / "listwindow.txt";
        const std::string geometry =
            "for w in $(xdotool search --onlyvisible --class .); do "
            "if [ \"$(xdotool getwindowname $w)\" = \"穴リスト・ウィンドウ\" ]; then "
            "eval \"$(xdotool getwindowgeometry --shell $w)\"; "
            "echo $X $Y $WIDTH $HEIGHT > \"$1\"; exit 0; fi; done; exit 1";
        ASSERT_EQ(RunTool({"sh", "-c", geometry, "sh", where.string()}), 0);
        int r[4] = {0, 0, 0, 0};
        std::ifstream(where) >> r[0] >> r[1] >> r[2] >> r[3];
        ASSERT_GT(r[2], 0);
        const bool misses = r[0] > x1 || r[0] + r[2] <= x0 || r[1] > y1 || r[1] + r[3] <= y0;
        EXPECT_TRUE(misses) << "the list window (" << r[0] << ", " << r[1] << ", " << r[2] << " x " << r[3]
                            << ") hides the part (" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << ")";
    }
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

// 自動で穴をフィル on a plate with two through holes: the picture the window shows after the fill
// is the picture of the filled plate drawn afresh (the same plate filled here and opened in the
// program), not the old picture with the holes still in the plate's faces.
TEST_F(WindowTest, ThePictureAfterAutoFillIsThePictureOfTheFilledBodyDrawnAfresh)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    {
        kxholetest::HoleBody b;
        kxholetest::Build(b, kxholetest::Kind::TwoHoles);
        ASSERT_TRUE(WriteModelFile(dir / "holes.qrn", b.model));
        Kxtolerances& tol = KxGetTolerances();
        std::vector<std::unique_ptr<Kxahole>> holes;
        KxBodyFindHoles(*b.body, holes, true, tol, false);
        int filled = 0;
        for (const std::unique_ptr<Kxahole>& h : holes)
            if (h->selected)
                filled += h->Fill(tol) == -1;
        KxClearHoleTags(*b.body);
        ASSERT_EQ(filled, 2);
        ASSERT_TRUE(WriteModelFile(dir / "filled.qrn", b.model));
    }
    std::optional<PPM> afresh;
    {
        RunningWINDOW w(dir, {"filled.qrn"});
        std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "filled.qrn"); });
        ASSERT_TRUE(s);
        afresh = SettledScreen(dir, *s);
        ASSERT_TRUE(afresh);
    }
    RunningWINDOW w(dir, {"holes.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "holes.qrn"); });
    ASSERT_TRUE(s);
    const std::optional<PPM> opened = SettledScreen(dir, *s);
    ASSERT_TRUE(opened);
    const long drawn = ViewPixelsDrawn(*opened, *s);
    ASSERT_GT(drawn, 2000) << "the part is not drawn";
    ASSERT_GT(ViewPixelsChanged(*opened, *afresh, *s), 50) << "the holes are not to be seen before the fill";
    // 編集's submenu "穴/フィル" (see the hole list test), its fourth item "自動で穴をフィル".
    ASSERT_TRUE(PressInBarMenu(w, s, "編集", {"key",   "Down",  "sleep", "0.1",   "key",   "Down",  "sleep",
                                              "0.1",   "key",   "Down",  "sleep", "0.1",   "key",   "Down",
                                              "sleep", "0.2",   "key",   "Right", "sleep", "0.3",   "key",
                                              "Down",  "sleep", "0.1",   "key",   "Down",  "sleep", "0.1",
                                              "key",   "Down",  "sleep", "0.1",   "key",   "Return"}));
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "ボディの穴をフィル"); }, 10s);
    ASSERT_TRUE(s);
    // The plate between its holes picks the body; the search options are confirmed as they are.
    const std::string x = std::to_string(s->view[0] + s->view[2] / 2),
                      y = std::to_string(s->view[1] + s->view[3] / 2);
    for (int attempt = 0; attempt < 4 && !WindowShownP("穴検索オプション"); ++attempt)
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x, y, "sleep", "0.2", "click", "1", "sleep", "1"}), 0);
    ASSERT_TRUE(WindowShownP("穴検索オプション")) << s->pane << "\n" << s->statusText;
    const std::string confirm =
        "for w in $(xdotool search --onlyvisible --class .); do "
        "if [ \"$(xdotool getwindowname $w)\" = \"穴検索オプション\" ]; then "
        "xdotool windowfocus --sync $w sleep 0.5 key Return; exit 0; fi; done; exit 1";
    ASSERT_EQ(RunTool({"sh", "-c", confirm}), 0);
    s = w.WaitFor([](const ViewSTATE& v) { return PaneHasP(v, "2個の穴が埋められました"); }, 20s);
    ASSERT_TRUE(s && PaneHasP(*s, "2個の穴が埋められました")) << (s ? s->pane : std::string());
    // Away from the plate so that no highlight of the pointer is in the picture.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "0", "0", "sleep", "0.3"}), 0);
    const std::optional<PPM> after = SettledScreen(dir, *s);
    ASSERT_TRUE(after);
    EXPECT_LT(ViewPixelsChanged(*after, *afresh, *s), 50)
        << "the picture after the fill is not the filled plate";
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
    // View menu, down to its view-centre submenu (the fifth item), its second item: the face view.
    const auto startFaceView = [&] {
        const std::size_t echoes = CountOf(s->pane, "点のビュー中心");
        RunTool({"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus", "--sync", "key",   "alt+v",
                 "sleep",   "0.5",    "key",    "Down",          "key",         "Down",   "key",   "Down",
                 "key",     "Down",   "sleep",  "0.2",           "key",         "Right",  "sleep", "0.3",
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
    // In the 計測 menu down past the point position to the distance submenu, whose first item is the
    // two-point distance.
    const std::string started = "二点間距離を測定";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(
            RunTool(FileMenuKeys(0, Keys(kKeysToMeasureMenu, {"key", "Down", "sleep", "0.2", "key", "Right",
                                                              "sleep", "0.3", "key", "Return"}))),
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

// Opens the model tree from the アセンブリ menu (its first item) and shows its nodes with
// "ツリーを開く". False when the window or its nodes did not come.
bool OpenAssemblyView(const RunningWINDOW& w, std::optional<ViewSTATE>& s)
{
    const auto open = [](const ViewSTATE& v) { return v.treeSelected >= 0 && v.treeExpand[0] >= 0; };
    for (int attempt = 0; attempt < 3 && !(s && open(*s)); ++attempt) {
        PressInBarMenu(w, s, "アセンブリ", {"sleep", "0.2", "key", "Return"});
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
    // 計測: its box submenu, whose second item picks entities.
    const std::string started = "選択した要素の正確な境界ボックスを計算";
    const auto running = [](const ViewSTATE& v) { return v.picks == 0 && v.statusText.size() > 0; };
    std::size_t echoes = CountOf(s->pane, started);
    for (int attempt = 0; attempt < 3 && !(s && CountOf(s->pane, started) > echoes); ++attempt) {
        RunTool(FileMenuKeys(0, Keys(kKeysToMeasureMenu, Keys(kKeysToMeasureBox, {"key", "Down", "sleep",
                                                                                  "0.2", "key", "Return"}))));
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
// edit menu's whole-model stitch runs to its end. 平坦化 follows アセンブリ・ビュー in
// "アセンブリ"; the popup "ボディ/サーフェスを編み合わせ" is the sixth item of "編集" from its end.
TEST_F(WindowTest, TheAssemblyMenuFlattensAPickedAssemblyAndTheEditMenuStitchesTheModel)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    WriteAssemblyPart();
    RunningWINDOW w(dir, {"assembly.qrn"});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "assembly.qrn"); });
    ASSERT_TRUE(s && OpenedOn(*s, "assembly.qrn")) << (s ? s->pane : std::string("no state"));
    const std::string prompt = "(サブ)アセンブリでの全ての部品を検証";
    for (int attempt = 0; attempt < 3 && !(s && s->statusText.find(prompt) != std::string::npos); ++attempt) {
        PressInBarMenu(w, s, "アセンブリ", {"sleep", "0.2", "key", "Down", "sleep", "0.2", "key", "Return"});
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
        std::vector<std::string> keys;
        for (int i = 0; i < 6; ++i)
            keys.insert(keys.end(), {"key", "Up", "sleep", "0.1"});
        keys.insert(keys.end(), {"sleep", "0.2", "key", "Right", "sleep", "0.3", "key", "Return"});
        PressInBarMenu(w, s, "編集", keys);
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
    // The stitch popup of "編集" (the sixth item from its end), its third item.
    const std::string prompt = "編み合わせされます";
    for (int attempt = 0; attempt < 3 && !(s && s->statusText.find(prompt) != std::string::npos); ++attempt) {
        std::vector<std::string> keys;
        for (int i = 0; i < 6; ++i)
            keys.insert(keys.end(), {"key", "Up", "sleep", "0.1"});
        keys.insert(keys.end(), {"sleep", "0.2", "key", "Right", "sleep", "0.3", "key", "Down", "sleep",
                                 "0.1", "key", "Down", "sleep", "0.2", "key", "Return"});
        PressInBarMenu(w, s, "編集", keys);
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
        ASSERT_EQ(
            RunTool(FileMenuKeys(0, Keys(kKeysToMeasureMenu, {"key", "Down", "sleep", "0.2", "key", "Right",
                                                              "sleep", "0.3", "key", "Return"}))),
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

} // namespace kxwintest
