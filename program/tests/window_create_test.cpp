// Cutting and clip planes of the view, screen notes, rotations and their undo, and the create
// menu's points: picked, read from a file and typed.
#include "program/tests/KxwindowTEST.h"

namespace kxwintest
{

namespace
{

// 検査 > 切断平面 > 現在のビュー: left of the File menu round to 検査 (past ヘルプ and オプション; the
// menus right of it open their first submenus on Right), its second submenu, its first entry, until
// the window titled title shows (a few tries: the menu bar may not take the first keys).
void OpenCuttingPlaneOfView(const std::string& title)
{
    for (int attempt = 0; attempt < 3 && !WindowShownP(title); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left",  "sleep", "0.3", "key", "Left",  "sleep", "0.3",
                                           "key", "Left",  "sleep", "0.3", "key", "Down",  "sleep", "0.2",
                                           "key", "Right", "sleep", "0.3", "key", "Return"})),
                  0);
        for (int i = 0; i < 20 && !WindowShownP(title); ++i)
            std::this_thread::sleep_for(250ms);
    }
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

    const std::string title = "断面/クリップ平面 コントロール";
    OpenCuttingPlaneOfView(title);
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

// The section window's curves written under a bare name: the file dialog's name gets the VRML
// extension of the first file type, and the curves are in that file.
TEST_F(WindowTest, SectionCurvesWrittenUnderABareNameGoToAVrmlFile)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    KX_REQUIRE_CORPUS("step/cadquery_red_cube_blue_cylinder.step");
    const std::string file = KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step").string();
    RunningWINDOW w(dir, {file});
    ASSERT_TRUE(w.StartedP());
    std::optional<ViewSTATE> s = w.WaitFor([&](const ViewSTATE& v) {
        return v.frames > 0 && v.viewSize > 0 && PaneHasP(v, file) && PaneHasP(v, "完了");
    });
    ASSERT_TRUE(s) << "the part was not read";
    const std::string title = "断面/クリップ平面 コントロール";
    OpenCuttingPlaneOfView(title);
    ASSERT_TRUE(FocusWindow(title));
    // The intersection through the middle of the part, its curves, and their file.
    for (const char* button : {"今すぐ更新", "現在の交差から曲線を作成"}) {
        ASSERT_TRUE(TabTo(w, button)) << button;
        ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "1"}), 0);
    }
    ASSERT_TRUE(TabTo(w, "作成した曲線をファイルに書き出し"));
    ASSERT_EQ(RunTool({"xdotool", "key", "space"}), 0);
    ASSERT_EQ(AnswerFileDialog(dir / "cut"), 0) << "no file dialog";
    const fs::path written = dir / "cut.wrl";
    for (int i = 0; i < 40 && !fs::exists(written); ++i)
        std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(fs::exists(written)) << "no cut.wrl";
    EXPECT_FALSE(fs::exists(dir / "cut")) << "written under the bare name";
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("#VRML V2.0", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("IndexedLineSet"), std::string::npos) << "no curves in the file";
    RunTool({"xdotool", "key", "Escape"});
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
    // 検査 (left of the File menu round the bar), its first submenu, the first entry.
    const std::vector<std::string> keys = {"key",   "Left",  "sleep", "0.3",  "key",   "Left",
                                           "sleep", "0.3",   "key",   "Left", "sleep", "0.3",
                                           "key",   "Right", "sleep", "0.3",  "key",   "Return"};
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

namespace
{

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

// Opens the 注記 menu (StartFromBarMenu), then presses `then` (on the menu's first item); true once
// the pane shows `started`.
bool StartFromMarkupMenu(const RunningWINDOW& w, std::optional<ViewSTATE>& s,
                         const std::vector<std::string>& then, const std::string& started)
{
    return StartFromBarMenu(w, s, "注記", then, started);
}

} // namespace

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

// A note in the screen's upper left corner (注記 > スクリーンに付加 > スクリーン左上隅) is drawn in
// that corner at its point size, and stays there at that size while the view zooms and turns.
TEST_F(WindowTest, ACornerNoteStaysInItsCornerAtItsSizeThroughZoomAndTurn)
{
    ASSERT_TRUE(ToolPresentP("xdotool")) << "xdotool is missing: tools/setup.sh installs it";
    auto w =
        std::make_unique<RunningWINDOW>(dir, std::vector<std::string>{WriteLargePart().filename().string()});
    std::optional<ViewSTATE> s = w->WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "large.stl"); });
    ASSERT_TRUE(s && OpenedOn(*s, "large.stl"));
    ASSERT_TRUE(StartFromMarkupMenu(
        *w, s, {"key", "Right", "sleep", "0.4", "key", "Down", "sleep", "0.3", "key", "Return"},
        "スクリーン左上に注記を作成"))
        << (s ? s->pane : std::string("no state"));
    ASSERT_TRUE(FocusWindow("注記を入力 (Ctrl+CRで次の行を入力)")) << "the note dialog is not shown";
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "60", "WWWW"}), 0);
    s = w->WaitFor([](const ViewSTATE& v) { return v.markups.size() == 1; }, 10s);
    ASSERT_TRUE(s && s->markups.size() == 1);
    EXPECT_EQ(s->markups[0].rfind("3 ", 0), 0u) << s->markups[0];
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.3", "key", "Return"}), 0); // OK
    s = w->WaitFor([](const ViewSTATE& v) { return v.markupDialog[0] == 0; }, 10s);
    ASSERT_TRUE(s && s->markupDialog[0] == 0) << "OK did not close the note dialog";

    // The note's pixels: the box round them, which must lie in the corner.
    struct BOX {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        std::size_t count = 0;
    };
    const auto noteBox = [&](const ViewSTATE& v) {
        BOX b;
        for (const auto& [x, y] : NotePixels(dir, v, 0, 0)) {
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            ++b.count;
        }
        return b;
    };
    const auto inCorner = [&](const BOX& b) {
        return b.count > 20 && b.x0 >= 0 && b.x0 < 20 && b.y0 >= 0 && b.y0 < 20 && b.x1 < 160 && b.y1 < 60;
    };
    std::optional<PPM> settled = SettledScreen(dir, *s);
    const BOX first = noteBox(*s);
    ASSERT_TRUE(inCorner(first)) << "note pixels " << first.count << " in (" << first.x0 << ", " << first.y0
                                 << ") - (" << first.x1 << ", " << first.y1 << ")";
    const auto sameBox = [&](const BOX& b) {
        return inCorner(b) && std::abs(b.x0 - first.x0) <= 2 && std::abs(b.y0 - first.y0) <= 2 &&
               std::abs(b.x1 - first.x1) <= 2 && std::abs(b.y1 - first.y1) <= 2;
    };

    // Zoom in with the wheel over the middle of the view: the note keeps its corner and size.
    const double size = s->viewSize;
    const std::string mx = std::to_string(s->view[0] + s->view[2] / 2),
                      my = std::to_string(s->view[1] + s->view[3] / 2);
    for (int attempt = 0; attempt < 4 && s && s->viewSize == size; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", mx, my, "sleep", "0.2", "click", "4", "sleep", "0.2",
                           "click", "4", "sleep", "0.2", "click", "4"}),
                  0);
        s = w->WaitFor([&](const ViewSTATE& v) { return v.viewSize != size; }, 10s);
    }
    ASSERT_TRUE(s && s->viewSize != size) << "the view did not zoom";
    settled = SettledScreen(dir, *s);
    BOX zoomed = noteBox(*s);
    EXPECT_TRUE(sameBox(zoomed)) << "after the zoom: " << zoomed.count << " in (" << zoomed.x0 << ", "
                                 << zoomed.y0 << ") - (" << zoomed.x1 << ", " << zoomed.y1 << ")";

    // Turn the model with a drag: the same.
    const std::vector<double> before = s->matrix;
    const std::string x0 = std::to_string(s->view[0] + s->view[2] / 2),
                      y0 = std::to_string(s->view[1] + s->view[3] - 40);
    const std::string x1 = std::to_string(s->view[0] + s->view[2] / 2 + 100);
    for (int attempt = 0; attempt < 4 && s && s->matrix == before; ++attempt) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", x0, y0, "mousedown", "1", "sleep", "0.2", "mousemove", x1,
                           y0, "sleep", "0.2", "mouseup", "1"}),
                  0);
        s = w->WaitFor([&](const ViewSTATE& v) { return v.matrix != before; }, 10s);
    }
    ASSERT_TRUE(s && s->matrix != before) << "the model did not turn";
    settled = SettledScreen(dir, *s);
    const BOX turned = noteBox(*s);
    EXPECT_TRUE(sameBox(turned)) << "after the turn: " << turned.count << " in (" << turned.x0 << ", "
                                 << turned.y0 << ") - (" << turned.x1 << ", " << turned.y1 << ")";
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
            // Whether the press picked is known once the view has handled it.
            const long pressed = s->presses;
            ASSERT_EQ(RunTool({"xdotool", "mousemove", sx, sy, "sleep", "0.2", "mousedown", "1"}), 0);
            s = w->WaitFor([&](const ViewSTATE& v) { return v.presses > pressed; }, 30s);
            ASSERT_TRUE(s && s->presses > pressed) << "the view did not take the press";
            grabbed = s->statusText.find("離してください") != std::string::npos;
            if (grabbed) {
                ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + x + dx / 2), sy,
                                   "sleep", "0.2", "mousemove", std::to_string(s->view[0] + x + dx),
                                   std::to_string(s->view[1] + y + dy), "sleep", "0.3", "mouseup", "1"}),
                          0);
                break;
            }
            const long released = s->releases;
            ASSERT_EQ(RunTool({"xdotool", "mouseup", "1"}), 0);
            s = w->WaitFor([&](const ViewSTATE& v) { return v.releases > released; }, 30s);
            ASSERT_TRUE(s && s->releases > released) << "the view did not take the release";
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
            // The click has picked or not once the view has handled its release (the dialog it
            // opens may show a moment later).
            const long released = s->releases;
            ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(s->view[0] + nx + dx + x),
                               std::to_string(s->view[1] + ny + dy + y), "sleep", "0.2", "click", "1"}),
                      0);
            s = w->WaitFor(
                [&](const ViewSTATE& v) { return v.releases > released || v.markupDialog[0] == 1; }, 30s);
            ASSERT_TRUE(s) << "no state";
            if (s->markupDialog[0] != 1)
                s = w->WaitFor([](const ViewSTATE& v) { return v.markupDialog[0] == 1; }, 3s);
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
    // Left of the File menu, round the bar: the help menu, then the options menu; its third item.
    const std::string echo = "-------- 寸法/注釈 ...";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, echo)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3",
                                           "key", "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2",
                                           "key", "Return"})),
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

// Keys that open the Edit menu (right of 外観, 表示 and アセンブリ), go `ups` items up from its
// first one, round to its end (1 is the last item; the keyboard passes over greyed items), and
// then press `then`.
std::vector<std::string> EditMenuKeys(int ups, const std::vector<std::string>& then)
{
    std::vector<std::string> keys{"key", "Right", "sleep", "0.3", "key", "Right", "sleep", "0.3",
                                  "key", "Right", "sleep", "0.3", "key", "Right", "sleep", "0.3"};
    for (int i = 0; i < ups; ++i)
        keys.insert(keys.end(), {"key", "Up", "sleep", "0.1"});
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
    // From the end: the four flips, the polygon stitch, the stitch submenu, スケール ... (undoing is
    // greyed), 回転.
    ASSERT_EQ(RunTool(EditMenuKeys(8, {"key", "Return"})), 0);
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

    // From the end: the four flips, the polygon stitch, the stitch submenu, 直前の変形/移動をやりなおし.
    ASSERT_EQ(RunTool(EditMenuKeys(7, {"key", "Return"})), 0);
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
    // "作成": its second item (after the point submenu) is the curve and edge submenu, whose second
    // item is the middle point.
    const std::string started = "曲線/エッジの円弧に中点を作成";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToCreateMenu, {"key", "Down", "sleep", "0.2", "key", "Right", "sleep",
                                                  "0.3", "key", "Down", "sleep", "0.2", "key", "Return"}))),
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
    // "作成": its first item, the point submenu, holds the point file third.
    ASSERT_EQ(RunTool(FileMenuKeys(
                  0, Keys(kKeysToCreateMenu, {"key", "Right", "sleep", "0.3", "key", "Down", "sleep", "0.2",
                                              "key", "Down", "sleep", "0.2", "key", "Return"}))),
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

namespace
{

int32_t ThreeDecimals()
{
    return 3;
}

} // namespace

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
        // "寸法" is right of "計測" (whose first item is no submenu); its second entry is the
        // distance submenu, whose first item is 3D.
        const std::string prompt = "距離を寸法表示";
        auto prompted = [&](const ViewSTATE& v) { return v.statusText.find(prompt) != std::string::npos; };
        for (int attempt = 0; attempt < 3 && !(s && prompted(*s)); ++attempt) {
            ASSERT_EQ(
                RunTool(FileMenuKeys(
                    0, Keys(kKeysToMeasureMenu, {"key", "Right", "sleep", "0.3", "key", "Down", "sleep",
                                                 "0.2", "key", "Right", "sleep", "0.3", "key", "Return"}))),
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
        // Options > 計算... (the second item): three decimals lay the dimension out again with the
        // longer text.
        ASSERT_EQ(RunTool(FileMenuKeys(0, {"key", "Left", "sleep", "0.3", "key", "Left", "sleep", "0.3",
                                           "key", "Down", "sleep", "0.2", "key", "Return"})),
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
    // 作成: its first item is the point submenu, whose first item is the typed point.
    const std::string started = "X, Y, Z入力で点を作成";
    for (int attempt = 0; attempt < 3 && !(s && PaneHasP(*s, started)); ++attempt) {
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToCreateMenu, {"key", "Right", "sleep", "0.3", "key", "Return"}))),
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

namespace
{

// Whether the pixel at (x, y) differs between the two screens by more than noise.
bool ChangedAt(const PPM& a, const PPM& b, int x, int y)
{
    int d = 0;
    for (int i = 0; i < 3; ++i)
        d += std::abs(int(a.At(x, y)[i]) - int(b.At(x, y)[i]));
    return d > 12;
}

// A right click on a grid point of the view: the label of the entity its context menu is for
// (the menu stays open), or empty (any menu closed again). The entity of a dismissed menu
// stays in the state until the next button press, whose redraw ends it: only a state drawn
// after the click counts. Under load a pop-up can take seconds to show, so both the state and
// the screen are watched for it; where no entity is expected any more the wait is shorter.
std::string ContextMenuAt(const RunningWINDOW& w, std::optional<ViewSTATE>& s, int x, int y,
                          std::chrono::seconds wait = 20s)
{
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
        RunTool({"sh", "-c",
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
}

// Escape closes the menu (its entity stays picked until the next button press).
void CloseContextMenu()
{
    RunTool({"xdotool", "key", "Escape", "sleep", "0.3"});
    for (int attempt = 0; attempt < 20 && PopupShownP("^quorlin$", 1000); ++attempt)
        std::this_thread::sleep_for(500ms);
}

// 表示 > 現在の色に設定 > 選択した要素 with the pointer away from the view, then a click that picks
// the occurrence at p1 and the toolbar's Done button: the picked occurrence takes the current colour.
void ColourThePick(const RunningWINDOW& w, std::optional<ViewSTATE>& s, const ViewSTATE& start,
                   std::pair<int, int> p1)
{
    RunTool({"xdotool", "mousemove", std::to_string(start.view[0] + 2), std::to_string(start.view[1] + 2),
             "sleep", "0.5"});
    const std::size_t echoes = CountOf(s->pane, "現在の色を選択した要素へ設定");
    ASSERT_EQ(
        RunTool({"xdotool", "search", "--name", "Quorlin_v18.0", "windowfocus", "--sync", "key",   "alt+v",
                 "sleep",   "0.5",    "key",    "Down",          "key",         "Down",   "sleep", "0.2",
                 "key",     "Right",  "sleep",  "0.3",           "key",         "Down",   "key",   "Down",
                 "key",     "Down",   "key",    "Down",          "sleep",       "0.2",    "key",   "Return"}),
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
}

} // namespace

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
    const std::optional<PPM> a = shot();
    ASSERT_TRUE(a);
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
    const std::string label = ContextMenuAt(w, s, other.first, other.second);
    CloseContextMenu();
    ASSERT_NE(label.find("[Body]"), std::string::npos) << label;
    ASSERT_EQ(ContextMenuAt(w, s, p1.first, p1.second), label) << "the brackets are not one part";
    SCOPED_TRACE(label);
    // The third item of the entity menu hides the occurrence.
    ASSERT_EQ(RunTool({"xdotool", "sleep", "0.5", "key", "Down", "key", "Down", "key", "Down", "sleep", "0.2",
                       "key", "Return"}),
              0);
    s = w.WaitFor([](const ViewSTATE& v) { return v.context.empty(); });
    const std::optional<PPM> b = shot();
    ASSERT_TRUE(b);
    EXPECT_TRUE(ChangedAt(*a, *b, p1.first, p1.second)) << "the occurrence clicked is still drawn";
    const long hidden = ViewPixelsChanged(*a, *b, start);
    EXPECT_GT(hidden, 0);
    // The other occurrence of the same part is still drawn and picked.
    std::optional<std::pair<int, int>> p2;
    EXPECT_FALSE(ChangedAt(*a, *b, other.first, other.second)) << "the other bracket changed too";
    std::string seen;
    for (int attempt = 0; attempt < 3 && seen != label; ++attempt) {
        seen = ContextMenuAt(w, s, other.first, other.second);
        if (!seen.empty())
            CloseContextMenu();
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
    ASSERT_NO_FATAL_FAILURE(ColourThePick(w, s, start, p1));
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
    EXPECT_TRUE(ChangedAt(*a, *d, p1.first, p1.second)) << "the occurrence picked is not coloured";
    EXPECT_GT(coloured, 0);
    EXPECT_LE(elsewhere, std::max<long>(20, coloured / 50))
        << "colouring changed pixels that hiding the occurrence did not";
    if (p2 && !ChangedAt(*a, *b, p2->first, p2->second))
        EXPECT_FALSE(ChangedAt(*a, *d, p2->first, p2->second)) << "another occurrence was coloured too";

    // Deleting the part asks whether its other instances go too; after Yes none is left.
    std::string again;
    for (int attempt = 0; attempt < 3 && again != label; ++attempt) {
        again = ContextMenuAt(w, s, p1.first, p1.second);
        if (!again.empty() && again != label)
            CloseContextMenu();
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
        const std::string left = ContextMenuAt(w, s, g.first, g.second, 5s);
        if (!left.empty())
            CloseContextMenu();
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
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToCreateMenu, {"key", "Right", "sleep", "0.3", "key", "Return"}))),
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

} // namespace kxwintest
