// The dimension menu's dimensions: dragged, flipped, chamfers, the model extent and radii, the
// repeat key, and the panels of the look menu.
#include "program/tests/KxwindowTEST.h"

#include "model/KxdbDRAWING.h"
#include "model/KxdbNOTE.h"

namespace kxwintest
{

namespace
{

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

// Read back: the generation record holds the ray through the drag's end, and the dimension was
// laid out there: its top stands above the old place M, near the end of the drag (endX, endY).
void ExpectSavedDimensionAt(const fs::path& saved, const ViewSTATE& view, double endX, double endY,
                            const double* M)
{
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
}

} // namespace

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
                // Whether the press picked is known once the view has handled it.
                const long pressed = s ? s->presses : 0;
                ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep",
                                   "0.2", "mousedown", "1"}),
                          0);
                s = w.WaitFor([&](const ViewSTATE& v) { return v.presses > pressed; }, 30s);
                ASSERT_TRUE(s && s->presses > pressed) << "the view did not take the press";
                grabbed = s->statusText.find("離してください") != std::string::npos;
                if (grabbed) {
                    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y - 50),
                                       "sleep", "0.3", "mousemove", std::to_string(x),
                                       std::to_string(y - 100), "sleep", "0.5", "mouseup", "1"}),
                              0);
                    releaseX = x - before.view[0];
                    releaseY = y - 100 - before.view[1];
                    break;
                }
                const long released = s->releases;
                ASSERT_EQ(RunTool({"xdotool", "mouseup", "1"}), 0);
                s = w.WaitFor([&](const ViewSTATE& v) { return v.releases > released; }, 30s);
                ASSERT_TRUE(s && s->releases > released) << "the view did not take the release";
            }
            if (grabbed)
                break;
        }
        ASSERT_TRUE(grabbed) << "no press picked the dimension\n" << (s ? s->pane : std::string());
        s = w.WaitFor(
            [](const ViewSTATE& v) { return v.statusText.find("離してください") == std::string::npos; }, 60s);
        ASSERT_TRUE(s && s->statusText.find("離してください") == std::string::npos) << "the move did not end";
        // Saved under a name.
        s = SaveUnder(w, saved);
        ASSERT_TRUE(s && fs::exists(saved));
    }
    ExpectSavedDimensionAt(saved, before, releaseX, releaseY, M);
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
            0, Keys(kKeysToCreateMenu,
                    {"key", "Down", "key", "Down", "sleep", "0.2",  "key",   "Right", "sleep", "0.3",
                     "key", "Down", "key", "Down", "key",   "Down", "sleep", "0.2",   "key",   "Return"})));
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
        ASSERT_EQ(RunTool(FileMenuKeys(
                      0, Keys(kKeysToMeasureMenu,
                              {"key", "Down", "key", "Down", "sleep", "0.2", "key", "Right", "sleep", "0.3",
                               "key", "Down", "key", "Down", "sleep", "0.2", "key", "Return"}))),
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

namespace
{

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

} // namespace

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
        StartFromBarMenu(w, s, "寸法", then, started);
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
    // The box submenu of 計測, whose first item is the whole model.
    ASSERT_TRUE(StartFromBarMenu(*w, s, "計測", Keys(kKeysToMeasureBox, {"key", "Return"}), corners))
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

namespace
{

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

} // namespace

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

// 編集 > 全て削除 > 注記 while a sheet is shown: offered when that sheet holds a note, greyed when
// it holds none, whatever notes the model holds elsewhere.
struct SHEETnoteCASE {
    const char* name;
    bool noteOnSheet;
};

class SheetNoteTest : public WindowTest, public ::testing::WithParamInterface<SHEETnoteCASE>
{
};

TEST_P(SheetNoteTest, DeletingAllNotesIsOfferedWhenTheShownSheetHoldsOne)
{
    ASSERT_TRUE(PanelToolsP());
    const SHEETnoteCASE& c = GetParam();
    {
        // A note and a point in the model, and a sheet that holds a note or a point.
        KxdbMODEL model;
        new KxdbMARKUP(&model, u"Free"); // the model's table holds them
        new KxdbTOPpt(0, 0, 0, &model, u"A");
        new KxdbTOPpt(20, 10, 0, &model, u"B");
        auto* sheet = new KxdbDRAWING(model.NameTable(), u"Sheet");
        model.AddDrawing(sheet); // the model's drawing list holds it
        if (c.noteOnSheet)
            sheet->AddEnt(new KxdbMARKUP(&model, u"OnSheet"));
        else
            sheet->AddEnt(new KxdbTOPpt(5, 5, 0, &model, u"C"));
        ASSERT_TRUE(WriteModelFile(dir / "notes.qrn", model));
    }
    RunningWINDOW w(dir, {"notes.qrn"});
    std::optional<ViewSTATE> s = w.WaitFor([](const ViewSTATE& v) { return OpenedOn(v, "notes.qrn"); });
    ASSERT_TRUE(s && s->dispContext == 1);
    // The enabled flag of the item as the menu shows it.
    const auto offered = [&] {
        std::ifstream in(w.StateFile());
        for (std::string line; std::getline(in, line) && line != "pane";)
            if (line.rfind("menuitem 32978 ", 0) == 0)
                return line.size() > 15 && line[15] == '1';
        return false;
    };
    EXPECT_TRUE(offered()) << "greyed while the model holds a note";
    const std::string title = "ドローイングを選択";
    ASSERT_TRUE(OpenLookPanel(w, s, 1, title)) << "the drawing panel is not shown";
    // The first sheet chosen, shown by "グラフィックを更新" and kept by OK.
    ASSERT_EQ(RunTool({"xdotool", "key", "space", "sleep", "0.3", "key", "Tab", "sleep", "0.2", "key",
                       "space", "sleep", "0.5", "key", "Tab", "sleep", "0.2", "key", "space"}),
              0);
    for (int i = 0; i < 20 && WindowShownP(title); ++i)
        std::this_thread::sleep_for(250ms);
    s = w.WaitFor([](const ViewSTATE& v) { return v.dispContext == 16; }, 10s);
    ASSERT_TRUE(s) << "the sheet is not shown";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(offered(), c.noteOnSheet);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetNoteTest,
                         ::testing::Values(SHEETnoteCASE{"WithANote", true},
                                           SHEETnoteCASE{"WithoutNotes", false}),
                         [](const ::testing::TestParamInfo<SHEETnoteCASE>& i) {
                             return std::string(i.param.name);
                         });

} // namespace kxwintest
