// The export operations of the File menu (the whole model or a picked selection through the
// writer of their format), the operation factory and the repeat of the last operation (the
// repeat command and the R key).
#include "interaction/KxwFILE.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/tests/KxtestFORMATS.h"
#include "app/KxopenMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxopenFILE.h"
#include "interaction/KxoperFACTORY.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Each test gets a fresh manager, a new window model and a dialog that answers from a member, so
// an export runs from its start to its writer without a window. What the program says is caught in
// pane, status and filters. Much of the program's state is global, so SetUp resets it and TearDown
// puts back what a test may have changed.
class ExportOperation : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxRegisterStandInFormats();
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxNewModel();
        // The hooks were empty while KxNewModel ran, so status holds only texts sent after the
        // model was made.
        KxGetWindowHooks().setStatusText = [this](std::u16string_view t) { status = KxU16ToUtf8(t); };
        // Answers in place of the dialog: it notes the filter and the default extension, joined by
        // a blank, and returns chosen at once. An empty chosen is a cancel. A test sets chosen
        // before the operation gets as far as asking.
        KxoperMANAGER::theManager().ui.saveFileDialog =
            [this](std::u16string_view filter, std::u16string_view ext) -> std::optional<std::u16string> {
            filters.push_back(KxU16ToUtf8(filter) + " " + KxU16ToUtf8(ext));
            return chosen;
        };
        // A repeat makes the operation anew from its id through this function; an id that gives
        // null repeats nothing.
        KxoperMANAGER::theManager().createOper = [](int32_t id) { return KxCreateOperByID(id); };
        // The exports write their variant into the global options, for example StepAp214 and
        // StlBinaryOut. The copy lets TearDown undo that.
        options = KxGetTransOptions();
    }
    void TearDown() override
    {
        KxGetTransOptions() = options;
        // The status callback holds this, so it has to go before the fixture does.
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxRestoreFileTypeTable();
        KxoperMANAGER::Reset();
        KxResetMsgStream();
        // One test switches to a drawing; the context is global and would stay for the next test.
        KxGetDispItems().context = kContextModel;
    }
    // Looks for the text inside each line caught so far, not for a whole line. A test that cares
    // about the last line reads pane.lines itself.
    bool PaneHasP(const std::string& text) const
    {
        for (const std::string& line : pane.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Keeps the lines as UTF-8 so that they compare with the plain literals of the tests.
    struct Lines : KxmsgPANE {
        void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
        std::vector<std::string> lines;
    } pane;
    // Only the latest text; a new one replaces it.
    std::string status;
    // One entry for each time the dialog was asked, so the size also tells how often it came up.
    std::vector<std::string> filters;
    // A folder the writers may create files in.
    std::u16string dir = [] {
        // The folder is the same for each test and stays afterwards; create_directories accepts
        // one that is already there.
        const std::filesystem::path d = std::filesystem::temp_directory_path() / "kxwfile_test";
        std::filesystem::create_directories(d);
        return KxUtf8ToU16(d.string());
    }();
    // Built from dir, so it must be declared after it: members are initialised in the order of
    // their declaration. The name has no extension, which lets the tests see one added.
    std::optional<std::u16string> chosen = dir + u"/part";
    KxtransOPTIONS options;
};

// What a selection writer was handed. The count tells a writer that was not called from one that
// got no picks, and it shows a second call.
struct WRITTEN {
    std::u16string path;
    std::vector<KxpickedENT> picks;
    int calls = 0;
};

} // namespace

// One row for each id from 61207 to 61230. The rows with mode 4 have one pick method, those with
// mode 3 or 5 have none. Some rows differ in nothing but the id, such as 61212 and 61215, so the
// operation has to keep the id it was made from.
TEST_F(ExportOperation, EveryExportIdMakesItsFormatModeAndPickMethod)
{
    struct Case {
        int32_t id;
        int32_t type;
        int32_t mode;
        std::vector<int32_t> selTypes; // empty: no pick method
        int32_t count;
        const char* name;
    };
    // The order counts too, since the whole vectors are compared.
    const std::vector<int32_t> shapes = {3, 1, 13, 2, 11, 30};
    // Rows 61224 and 61225 show the difference: the first takes any number of picks, the second
    // requires 1.
    const int32_t any = KxargMETHOD::kAnyCount;
    const Case cases[] = {
        {61207, KxFT_IGES, 3, {}, 0, "全てをIGESファイルで書き込み"},
        {61208, KxFT_IGES, 5, {}, 0, ""},
        {61209, KxFT_IGES, 4, {28}, any, "選択した要素をIGESで書き込み"},
        {61210, KxFT_STEP, 3, {}, 0, "全てをSTEP AP203で書き込み"},
        {61211, KxFT_STEP, 4, shapes, any, "選択した要素をSTEP AP203で書き込み"},
        {61212, KxFT_STEP, 5, {}, 0, ""},
        {61213, KxFT_STEP, 3, {}, 0, "全てをSTEP AP214で書き込み"},
        {61214, KxFT_STEP, 4, shapes, any, "選択した要素をSTEP AP214で書き込み"},
        {61215, KxFT_STEP, 5, {}, 0, ""},
        {61216, KxFT_VDA, 3, {}, 0, "全てをVDA で書き込み"},
        {61217, KxFT_VDA, 5, {}, 0, ""},
        {61218, KxFT_VDA, 4, {28}, any, "選択した要素をVDA で書き込み"},
        {61219, KxFT_ACIS, 3, {}, 0, "全てをSATで書き込み"},
        {61220, KxFT_ACIS, 3, {}, 0, "全てをSATアセンブリで書き込み"},
        {61221, KxFT_ACIS, 3, {}, 0, ""},
        {61222, KxFT_ACIS, 4, shapes, any, "選択した要素をSATで書き込み"},
        {61223, KxFT_XT, 3, {}, 0, "全てのトップレベル・ボディ/アセンブリをParasolidで書き込み"},
        {61224, KxFT_XT, 4, {11}, any, "選択したトップレベル・ボディをParasolidで書き込み"},
        {61225, KxFT_XT, 4, {30}, 1, "選択したアセンブリをParasolidで書き込み"},
        {61226, KxFT_VRML, 3, {}, 0, "全てをVRMLで書き込み"},
        {61227, KxFT_VRML, 5, {}, 0, ""},
        {61228, KxFT_VRML, 4, {28}, any, "選択した要素をVRMLで書き込み"},
        {61229, KxFT_STL, 3, {}, 0, "全てをバイナリSTLファイルで書き込み"},
        {61230, KxFT_STL, 3, {}, 0, "全てをバイナリASCII STLで書き込み"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<Kxoper> op = KxCreateOperByID(c.id);
        // The cast also gives null when the factory made nothing, so one check covers a missing
        // operation and one of another class. A failed ASSERT ends the whole test, not only this
        // row.
        auto* w = dynamic_cast<KxwFILE*>(op.get());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->opId, c.id);
        EXPECT_EQ(w->fileType, c.type);
        EXPECT_EQ(w->mode, c.mode);
        EXPECT_EQ(KxU16ToUtf8(w->Name()), c.name);
        // Such an operation must have no method at all, and the continue keeps methods[0] from
        // being read in an empty list.
        if (c.selTypes.empty()) {
            EXPECT_EQ(w->MethodCount(), 0);
            continue;
        }
        ASSERT_EQ(w->MethodCount(), 1);
        auto* pick = dynamic_cast<KxpickMETHOD*>(w->methods[0].get());
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->selTypes, c.selTypes);
        EXPECT_EQ(pick->required, c.count);
        EXPECT_EQ(KxU16ToUtf8(pick->prompt), "ファイルへ書き込み");
    }
    // The variants without a name text are made too (their echo shows an empty name); ids
    // outside the table make nothing.
    for (int32_t id : {61273, 0})
        EXPECT_EQ(KxCreateOperByID(id), nullptr) << id;
    // The factory makes other operations besides exports. The temporary pointer owns its operation
    // until the end of the statement, long enough for the comparison.
    EXPECT_NE(dynamic_cast<KxopenFILE*>(KxCreateOperByID(61205).get()), nullptr);
    EXPECT_NE(dynamic_cast<KxinspectMODELbbox*>(KxCreateOperByID(62897).get()), nullptr);
    EXPECT_NE(dynamic_cast<KxinspectOBJECTbbox*>(KxCreateOperByID(62898).get()), nullptr);
}

// The rule is asked directly first and then through the pick method of 61224, which shows that the
// operation really uses it.
TEST_F(ExportOperation, TheParasolidBodySelectionTakesTopLevelBodiesOnly)
{
    KxdbMODEL& model = KxWindowModel();
    KxdbBODY* body = new KxdbBODY(&model); // the model holds it
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), nullptr));
    KxdbINSTANCE* occurrence = new KxdbINSTANCE(group.get(), &model, nullptr); // the model holds it
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    // With an occurrence in it, the path stands for a body picked inside an assembly, which is
    // therefore not top-level.
    path->Push(occurrence);
    KxentARGitem bodyItem(body), occurrenceItem(occurrence);
    EXPECT_TRUE(KxXtTopBodyAcceptP(bodyItem, nullptr));
    EXPECT_FALSE(KxXtTopBodyAcceptP(bodyItem, path.get()));
    // There is no path here, so it is the kind of the entity that gets it refused.
    EXPECT_FALSE(KxXtTopBodyAcceptP(occurrenceItem, nullptr));
    std::unique_ptr<Kxoper> op = KxCreateOperByID(61224);
    // The cast is unchecked; it relies on 61224 having a KxpickMETHOD as its first method.
    auto& pick = static_cast<KxpickMETHOD&>(*op->methods[0]);
    EXPECT_TRUE(pick.AcceptP(bodyItem, nullptr, *op));
    EXPECT_FALSE(pick.AcceptP(bodyItem, path.get(), *op));
}

// What is registered for a format decides what is offered. IGES with a selection writer alone
// offers 61209 but not 61207, VDA with a whole-model writer alone offers both 61216 and 61218, and
// STEP, given no writer here, offers neither 61213 nor 61214.
TEST_F(ExportOperation, TheMenuOffersTheExportsWhoseWritersThisBuildHas)
{
    // Only the presence of these writers matters in this test, so they do nothing but report
    // success.
    auto writer = [](KxdbMODEL&, const std::u16string&, bool) { return true; };
    auto selection = [](KxdbMODEL&, const std::vector<KxpickedENT>&, const std::u16string&) { return true; };
    kxtest::SetWriter(KxFT_STL, writer);
    kxtest::SetSelectionWriter(KxFT_IGES, selection);
    kxtest::SetWriter(KxFT_ACIS, writer);
    kxtest::SetSelectionWriter(KxFT_ACIS, selection);
    kxtest::SetWriter(KxFT_VDA, writer);
    struct Case {
        int32_t id;
        bool offered;
    };
    const Case cases[] = {
        {61207, false}, // IGES: a selection writer only
        {61209, true},
        {61213, false},
        {61214, false},
        {61216, true},
        {61218, true}, // VDA-FS writes the
                       // whole model also
                       // when it picked
        {61219, true},
        {61220, false}, // no assembly in the model
        {61222, true},
        {61223, false},
        {61225, false},
        {61226, false},
        {61229, true},
        {61230, true},
        {61204, false}, // not an export
    };
    KxWindowModel();
    for (const Case& c : cases)
        EXPECT_EQ(KxExportOfferedP(c.id), c.offered) << c.id;
    // The SAT selection is greyed while a drawing sheet is shown.
    KxGetDispItems().context = kContextDrawing;
    EXPECT_FALSE(KxExportOfferedP(61222));
    KxGetDispItems().context = kContextModel;
    // The assembly export once the model has an assembly.
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(KxWindowModel().NameTable(), nullptr));
    new KxdbINSTANCE(group.get(), &KxWindowModel(), nullptr); // the model holds it
    // The table above got false for the same id. Only the model has changed since, so the answer
    // follows the model as it is when asked.
    EXPECT_TRUE(KxExportOfferedP(61220));
}

// The body made second is picked first, so an order taken from the model would show. One pick has
// a path and the other has none, so a path given to the wrong pick would show as well.
TEST_F(ExportOperation, ASelectionIsWrittenInPickOrderWithThePathsOfItsPicks)
{
    WRITTEN written;
    // The writer keeps a reference to a local of this test, so nothing may export through it once
    // the test body has ended.
    kxtest::SetSelectionWriter(
        KxFT_IGES, [&written](KxdbMODEL&, const std::vector<KxpickedENT>& picks, const std::u16string& path) {
            written.path = path;
            written.picks = picks;
            ++written.calls;
            return true;
        });
    KxdbMODEL& model = KxWindowModel();
    KxdbBODY* first = new KxdbBODY(&model);  // the model holds it
    KxdbBODY* second = new KxdbBODY(&model); // the model holds it
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), nullptr));
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    path->Push(new KxdbINSTANCE(group.get(), &model, nullptr)); // the model holds it

    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxStartIgesExport(kKxExportPicked);
    // The number in the echo is the run counter before the start, which is 1 after a reset.
    EXPECT_TRUE(PaneHasP("<1>--- 選択した要素をIGESで書き込み"));
    EXPECT_EQ(status, "選択 Top Level Entity ファイルへ書き込み");
    Kxoper* op = mgr.Current();
    ASSERT_NE(op, nullptr);
    // A pick is entered as two halves in the same order: the mark with entity and path, and the
    // argument with the entity alone. The writer's path therefore has to come from the mark.
    op->pickMarks.push_back({KxrPTR<KxdbENTITY>(second), path});
    op->AddArgItem(new KxentARGitem(second));
    op->pickMarks.push_back({KxrPTR<KxdbENTITY>(first), {}});
    op->AddArgItem(new KxentARGitem(first));
    EXPECT_TRUE(filters.empty()) << "the dialog waits for the end of the picking";
    // Ends the picking. The dialog and the writer have both run by the time it returns.
    mgr.FinishMethod();
    EXPECT_EQ(mgr.Current(), nullptr);
    ASSERT_EQ(written.calls, 1);
    EXPECT_EQ(written.path, dir + u"/part.igs") << "the format's extension added";
    ASSERT_EQ(written.picks.size(), 2u);
    EXPECT_EQ(written.picks[0].entity, second);
    // The very same path object is expected, not an equal copy.
    EXPECT_EQ(written.picks[0].path, path.get());
    EXPECT_EQ(written.picks[1].entity, first);
    EXPECT_EQ(written.picks[1].path, nullptr);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0], "Iges Files (*.igs;*.iges)|*.igs;*.iges|All Files (*.*)|*.* igs");
}

TEST_F(ExportOperation, CancellingTheSaveDialogWritesNothing)
{
    int calls = 0;
    // Counts the call and reports success, as the count is at least 1 after the increment.
    kxtest::SetWriter(KxFT_STL, [&calls](KxdbMODEL&, const std::u16string&, bool) { return ++calls > 0; });
    chosen.reset();
    KxStartStlExport(true);
    // Shows that the export got as far as the dialog, so the zero calls below come from the
    // cancel.
    EXPECT_EQ(filters.size(), 1u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
}

TEST_F(ExportOperation, CancellingTheSaveDialogAfterPickingWritesNothingAndReleasesThePicks)
{
    int calls = 0;
    kxtest::SetSelectionWriter(KxFT_IGES, [&calls](KxdbMODEL&, const std::vector<KxpickedENT>&,
                                                   const std::u16string&) { return ++calls > 0; });
    KxdbMODEL& model = KxWindowModel();
    KxdbBODY* body = new KxdbBODY(&model); // the model holds it
    KxrPTR<KxdbENTITY> held(body);
    // Includes the test's own reference. Only the difference is compared later, so it does not
    // matter who else holds the body.
    const auto before = held->RefCount();
    chosen.reset();
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxStartIgesExport(kKxExportPicked);
    Kxoper* op = mgr.Current();
    ASSERT_NE(op, nullptr);
    op->pickMarks.push_back({held, {}});
    op->AddArgItem(new KxentARGitem(body));
    // Without this check the last one would also pass for an operation that took no reference at
    // all.
    EXPECT_GT(held->RefCount(), before);
    mgr.FinishMethod();
    EXPECT_EQ(filters.size(), 1u) << "the dialog came after the picking";
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(held->RefCount(), before) << "the operation let its picks go";
}

// The command decides the format and the dialog only the name: "a" becomes "a.stl", "a.STL" is
// kept as typed, and "a.igs" is kept too but still written as STL.
TEST_F(ExportOperation, EachFormatWritesItsOwnFormatWithItsOptions)
{
    struct Case {
        const char* name;
        std::function<void()> start;
        std::u16string chosen;
        int32_t type;
        std::u16string path;
        int stepAp214; // -1: not looked at
        int stlBinary;
    };
    const Case cases[] = {
        {"binary STL", [] { KxStartStlExport(true); }, dir + u"/a", KxFT_STL, dir + u"/a.stl", -1, 1},
        {"text STL", [] { KxStartStlExport(false); }, dir + u"/a.STL", KxFT_STL, dir + u"/a.STL", -1, 0},
        // A typed extension of another format does not change the format.
        {"STL named .igs", [] { KxStartStlExport(false); }, dir + u"/a.igs", KxFT_STL, dir + u"/a.igs", -1,
         0},
        {"AP203", [] { KxStartStepExport(kKxExportWhole, 203); }, dir + u"/s", KxFT_STEP, dir + u"/s.stp", 0,
         -1},
        {"AP214", [] { KxStartStepExport(kKxExportWhole, 214); }, dir + u"/s", KxFT_STEP, dir + u"/s.stp", 1,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path;
        // Stays -1 if no writer is called, which fails the comparison below.
        int32_t type = -1;
        // Each writer notes its own format, so a call to the wrong one shows. They are set anew in
        // each row because they refer to path and type, which end with the row; t is copied
        // because it changes in the loop.
        for (int32_t t : {KxFT_STL, KxFT_STEP, KxFT_IGES})
            kxtest::SetWriter(t, [&path, &type, t](KxdbMODEL&, const std::u16string& p, bool) {
                path = p;
                type = t;
                return true;
            });
        // Has to come before the start, since a whole-model export asks the dialog while it
        // starts.
        chosen = c.chosen;
        c.start();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(path, c.path);
        if (c.stepAp214 >= 0) {
            EXPECT_EQ(KxGetTransOptions().StepAp214, c.stepAp214);
        }
        if (c.stlBinary >= 0) {
            EXPECT_EQ(KxGetTransOptions().StlBinaryOut, c.stlBinary);
        }
    }
}

// No writer is set for either format. The lines carry the full name with its extension, so the
// refusal comes after the dialog has been answered.
TEST_F(ExportOperation, AFormatWithoutAWriterIsRefusedWithALine)
{
    KxStartStepExport(kKxExportWhole, 214);
    EXPECT_TRUE(
        PaneHasP("Writing STEP files is not available in this build: " + KxU16ToUtf8(dir) + "/part.stp"));
    KxStartVrmlExport(kKxExportPicked);
    // The operation is still waiting for picks, so there is a current one to give the argument to.
    KxoperMANAGER::theManager().Current()->AddArgItem(new KxentARGitem(new KxdbBODY(&KxWindowModel())));
    KxoperMANAGER::theManager().FinishMethod();
    EXPECT_TRUE(PaneHasP("Writing VRML selections is not available in this build: " + KxU16ToUtf8(dir) +
                         "/part.wrl"));
}

// The run counter is 1 before the first start and goes up by one with each: the export makes it 2,
// the first R makes it 3, Q and shift leave it there, and the second R makes it 4. That is three
// writes in all, and the echo of the third is numbered 3.
TEST_F(ExportOperation, RepeatAndTheRKeyStartTheLastOperationAnew)
{
    int calls = 0;
    kxtest::SetWriter(KxFT_STL, [&calls](KxdbMODEL&, const std::u16string&, bool) { return ++calls > 0; });
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    // Nothing started yet: nothing to repeat.
    mgr.KeyUp('R');
    EXPECT_EQ(mgr.RunCounter(), 1);
    KxStartStlExport(true);
    EXPECT_EQ(calls, 1);
    struct Case {
        const char* name;
        int key;
        int32_t runs; // the run counter afterwards
    };
    const Case cases[] = {
        {"R", 'R', 3}, {"another key", 'Q', 3}, {"shift", kKxKeyShift, 3}, {"R again", 'R', 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.KeyUp(c.key);
        EXPECT_EQ(mgr.RunCounter(), c.runs);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(PaneHasP("<3>--- 全てをバイナリSTLファイルで書き込み"));
    // The repeat has only the id to go by, and that is enough to bring back the binary variant.
    EXPECT_EQ(KxGetTransOptions().StlBinaryOut, 1);
    // The repeat command does the same; a last operation the factory does not know repeats nothing.
    mgr.RepeatLast();
    EXPECT_EQ(calls, 4);
    // Made directly, because the factory gives nothing for 61273.
    mgr.Start(std::make_unique<KxwFILE>(61273, KxFT_STL, kKxExportWhole, u"", u""));
    // Read after the start, which is itself a counted run, so that only the repeat is measured.
    const int32_t runs = mgr.RunCounter();
    mgr.RepeatLast();
    EXPECT_EQ(mgr.RunCounter(), runs);
}

namespace
{

// A format of its own, known to the program through its descriptor alone: ".fak" files, read by
// a reader that notes the files it read (and a status the test chooses), written by a writer
// that writes one line.
constexpr int32_t kFakeType = 20;
// Lies outside the export ids 61207 to 61230 tested above.
constexpr int32_t kFakeExport = 69001;

// The reader and the writer hold a reference to this, so it must outlive their use. They look at
// readStatus at each call, which lets a test change it between runs without registering the format
// again.
struct FAKEfiles {
    std::vector<std::u16string> read;
    std::vector<std::u16string> written;
    KxioSTATUS readStatus = KxioSTATUS::Whole;
};

KxformatDESC FakeFormat(FAKEfiles& files)
{
    KxformatDESC d;
    d.type = kFakeType;
    d.name = "Fake";
    d.extensions = {{u"fak"}};
    d.openFilter = u"Fake Files (*.fak)|*.fak|";
    d.merges = false;
    d.renames = false;
    d.phases.readCount = 1;
    d.phases.readWeights[0] = 0.99f;
    d.phases.outputShare = 0.5f;
    d.reader = [&files](const KxioCONTEXT&, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                        KxreadRESULT& result, KxpendingNAMES&) {
        // Noted before the status is looked at, so a refused file counts as read too.
        files.read.push_back(path);
        // A point: a read that gives a model leaves something in it.
        result.newEnts.emplace_back(new KxdbTOPpt(0.0, 0.0, 0.0, &model));
        result.io.Worsen(files.readStatus);
        if (files.readStatus == KxioSTATUS::WholeWithWarnings)
            result.io.Check(u"record 2", u"passed over");
        // Leans on the order of KxioSTATUS: the values up to CutShort give a model, those after it
        // do not.
        return KxReadOutcome(files.readStatus <= KxioSTATUS::CutShort, result.io);
    };
    d.writer = [&files](const KxioCONTEXT& io, KxdbMODEL&, const std::u16string& path, bool) {
        files.written.push_back(path);
        // This line is the last one of a batch run that ends without a closing message.
        io.messages.PutText(u"fake written").EndLine();
        return KxWriteOutputFile(path, [](std::ostream& out) {
            out << "fake\n";
            return KxOutcome(out.good());
        });
    };
    d.exports = {{.id = kFakeExport,
                  .mode = kKxExportWhole,
                  .filter = u"Fake Files (*.fak)|*.fak|",
                  .defaultExt = u"fak"}};
    return d;
}

} // namespace

TEST_F(ExportOperation, AFormatRegisteredByItsDescriptorIsInEveryDispatcher)
{
    FAKEfiles files;
    KxRegisterFormat(FakeFormat(files));
    const std::string in = KxU16ToUtf8(dir) + "/in.fak";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the batch run needs it.
    std::ofstream(in) << "x";

    // The open dialog's filters and the export list (the File menu and its save dialog).
    EXPECT_NE(KxOpenFilterList(0, false).find(u"Fake Files (*.fak)|*.fak|"), std::u16string::npos);
    // The extension is registered in small letters; case does not matter when a name is looked up.
    EXPECT_EQ(KxGetFileType(u"PART.FAK"), kFakeType);
    EXPECT_TRUE(KxExportOfferedP(kFakeExport));
    chosen = dir + u"/exported";
    ASSERT_TRUE(KxStartOperByID(kFakeExport));
    EXPECT_EQ(filters, std::vector<std::string>{"Fake Files (*.fak)|*.fak| fak"});
    EXPECT_EQ(files.written, std::vector<std::u16string>{dir + u"/exported.fak"});

    // A batch run reads and writes through it; its exit status follows the reader's result.
    struct Case {
        KxioSTATUS status;
        int exit;
        bool written;
        const char* closing; // the last line, empty for none
    } cases[] = {
        {KxioSTATUS::Whole, 0, true, ""},
        {KxioSTATUS::WholeWithWarnings, 0, true, ""},
        {KxioSTATUS::CutShort, 1, true, "The run fails, cut short: "},
        {KxioSTATUS::NothingConverted, 1, false, "The run fails, nothing converted: "},
        {KxioSTATUS::Refused, 1, false, "The run fails, refused: "},
        {KxioSTATUS::Failed, 1, false, "The run fails, failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        // Sets readStatus back to Whole as well, so the status of the row must be set after it.
        // The object stays the same one, and the references in the reader and the writer remain
        // good.
        files = {};
        files.readStatus = c.status;
        // Leaves only the lines of this run, so that back() cannot be one from the row before.
        pane.lines.clear();
        KxbatchOPTIONS o;
        o.inputFiles = {KxUtf8ToU16(in)};
        o.outputFile = dir + u"/out.fak";
        EXPECT_EQ(KxBatchRun(o), c.exit);
        EXPECT_EQ(files.read, o.inputFiles);
        // A file cut short keeps what came before the cut: the output is written all the same. An
        // input that gave no model ends the run.
        EXPECT_EQ(files.written,
                  c.written ? std::vector<std::u16string>{o.outputFile} : std::vector<std::u16string>{});
        ASSERT_FALSE(pane.lines.empty());
        if (*c.closing)
            EXPECT_EQ(pane.lines.back(), c.closing + in);
        else
            EXPECT_EQ(pane.lines.back(), "fake written");
    }
}
