#include "program/window/KxwindowMAIN.h"
#include "program/window/KxwxIDS.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "app/CQuorlinApp.h"
#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "app/KxtolDEFAULT.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnextTOKEN.h"
#include "foundation/Kxstr.h"
#include "interaction/KxclipPLANE.h"
#include "interaction/Kxoper.h"
#include "resources/KxstringTABLE.h"
#include "model/KxdispSTATE.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CMainFrame.h"
#include "program/window/KxpopupDIALOGS.h"
#include "program/window/CQuorlinView.h"
#include "interaction/KxtreeUI.h"
#include "program/window/KxfileDIALOGS.h"
#include "program/window/KxclipDIALOGS.h"
#include "program/window/KxholeDIALOGS.h"
#include "program/window/KxstitchDIALOGS.h"
#include "program/window/KxmarkupDIALOG.h"
#include "program/window/KxflipDIALOG.h"
#include "program/window/KxworkerTASK.h"

namespace
{

struct StartARGS {
    CQuorlinApp* app = nullptr;
    KxsettingsSTORE* store = nullptr;
    std::u16string commandLine;
};
class CQuorlinWinApp : public wxApp
{
  public:
    explicit CQuorlinWinApp(StartARGS args) : start(std::move(args)) {}
    KxworkerSLOT& WorkerSlot() { return worker; }
    bool OnInit() override;
    // Failed toolkit checks go to standard error instead of a dialog that would stop the program.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override
    {
        std::fprintf(stderr, "Quorlin: toolkit check failed at %s:%d in %s: %s %s\n",
                     wxString(file).utf8_str().data(), line, wxString(func).utf8_str().data(),
                     wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
    }

  private:
    void InstallHooks();
    void OpenCommandLineFile();
    StartARGS start; // what StartWindow was given
    CMainFrame* frame = nullptr;
    KxworkerSLOT worker; // the worker task in progress
};

void CQuorlinWinApp::InstallHooks()
{
    KxwindowHOOKS& hooks = KxGetWindowHooks();
    hooks.setStatusText = [this](std::u16string_view t) { frame->SetStatusLine(t); };
    hooks.setFrameTitle = [this](std::u16string_view t) { frame->SetFrameTitle(t); };
    hooks.openFileDialog = [this](std::u16string_view filter) -> std::optional<std::u16string> {
        // The filter list ends in an extra "|", which the toolkit does not take.
        std::u16string f(filter);
        while (!f.empty() && f.back() == u'|')
            f.pop_back();
        wxFileDialog dlg(frame, wxEmptyString, wxEmptyString, wxEmptyString, Wx(f),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        dlg.SetExtraControlCreator(&KxFileOptionsButton);
        if (dlg.ShowModal() != wxID_OK)
            return std::nullopt;
        return KxUtf8ToU16(dlg.GetPath().utf8_string());
    };
    hooks.runWorker = [this](const std::function<void()>& body, std::u16string_view title) {
        KxworkerTASK task(body, title, frame);
        task.Run();
        frame->View()->MakeCurrent();
    };
    hooks.redraw = [this] { frame->View()->Refresh(false); };
    hooks.closeModelWindows = [this] {
        frame->View()->CloseCustomView();
        if (KxtreeUI* tree = KxTheTreeUI())
            tree->Close();
        KxCloseClipOrSectionDialog();
    };
    // A new model starts with an empty view stack.
    hooks.clearViewStack = [] { KxViewStackOp(3); };
    hooks.setDocPath = [this](std::u16string_view path) { frame->Doc().nativePath = std::u16string(path); };
    // Meshes of what was read; the view volume takes it in, re-centred and re-sized, the rotation
    // kept.
    hooks.generateDisplay = [this](const KxentLIST& ents) {
        KxGenerateDisplay(ents);
        frame->FitView(0);
    };
    hooks.workerProgress = [this](int percent, const std::vector<int32_t>&, int) {
        worker.Progress(percent);
    };

    KxInstallHoleWindows(
        frame, [this] { frame->View()->Refresh(false); }, [this] { return frame->View()->GetScreenRect(); });
    KxInstallStitchWindows(
        frame, [this] { frame->View()->Refresh(false); }, [this] { return frame->View()->MakeCurrent(); });
    KxInstallSectionWindows(frame);
    KxInstallMarkupDialog(frame, [this] { frame->View()->Refresh(false); });
    KxInstallFlipDialog(frame, [this] { frame->View()->Refresh(false); });
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    ui.askYesNo = [this](std::u16string_view text) {
        return wxMessageBox(Wx(text), "Quorlin", wxYES_NO, frame) == wxYES ? 6 : 7;
    };
    ui.beginWaitCursor = [] { wxBeginBusyCursor(); };
    ui.rebuildModelDisplay = [this] { frame->View()->RebuildModelDisplay(); };
    ui.endWaitCursor = [] {
        while (wxIsBusy())
            wxEndBusyCursor();
    };
    ui.flipDirection = [this](const double point[3], const double direction[3]) {
        return KxRunFlipDirModel(frame, point, direction, [this] { frame->View()->Refresh(false); });
    };
    ui.warnBox = [this](std::u16string_view text) {
        wxMessageBox(Wx(text), "Quorlin", wxOK | wxICON_EXCLAMATION, frame);
    };
    ui.saveFileDialog = [this](std::u16string_view filter,
                               std::u16string_view ext) -> std::optional<std::u16string> {
        wxFileDialog dlg(frame, Wx(KxLoadString(62345)), wxEmptyString, wxEmptyString, Wx(filter),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        // The translators' options go with every output whose format does not refuse them.
        const KxformatDESC* format = KxFormatOf(KxGetFileType(u"x." + std::u16string(ext)));
        if (!format || format->save.offersOptions)
            dlg.SetExtraControlCreator(&KxFileOptionsButton);
        // The operation adds the default extension to a name without one.
        if (dlg.ShowModal() != wxID_OK)
            return std::nullopt;
        return KxUtf8ToU16(dlg.GetPath().utf8_string());
    };
}

bool CQuorlinWinApp::OnInit()
{
    CQuorlinApp& app = *start.app;
    // Readers in the window write their processing summaries to their log files.
    KxGetTransOptions().ReportToStream = 0;

    frame = new CMainFrame(app, *start.store); // a top-level window owns itself
    InstallHooks();
    frame->Show(true);
    frame->SetFrameTitle(u"");
    // The empty model is fitted like any other: the view starts at the size of the unit cube's.
    frame->FitView(0);

    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.SetLineMode(true);
    KxLoadTolDefault();
    KxoperMANAGER::theManager().PromptNext();

    std::size_t pos = 0;
    const std::u16string first = KxNextToken(start.commandLine, pos);
    if (KxWstrSameNoCaseP(first, u"-GenericRenderer")) {
        start.store->SetReadOnly(false);
        CQuorlinApp::WriteGenericRendererSetting(*start.store, true);
        return true;
    }
    if (!first.empty())
        CallAfter([this, path = first] {
            // The title names the file as the open dialog would: by its whole path.
            std::error_code failed;
            const std::filesystem::path whole =
                std::filesystem::absolute(std::filesystem::path(KxU16ToUtf8(path)), failed);
            frame->SetFrameTitle(failed ? path : KxUtf8ToU16(whole.lexically_normal().string()));
            KxentLIST ents;
            KxOpenModelFile(path, ents);
            frame->View()->Refresh(false);
        });
    return true;
}

int StartWindow(CQuorlinApp& app, KxsettingsSTORE& store, const std::u16string& commandLine, int argc,
                const char* const* argv)
{
    // The generic renderer is Mesa's software rasteriser, chosen before any context exists.
    if (app.UseGenericRenderer)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::vector<std::string> args(argv, argv + argc);
    std::vector<char*> ptrs;
    for (auto& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    int n = argc;
    // The toolkit owns and deletes its application object.
    wxApp::SetInstance(new CQuorlinWinApp(StartARGS{&app, &store, commandLine}));
    return wxEntry(n, ptrs.data());
}

} // namespace

KxworkerSLOT& KxTheWorkerSlot()
{
    // The application object is the toolkit's own (StartWindow makes it, the toolkit deletes it).
    return static_cast<CQuorlinWinApp*>(wxApp::GetInstance())->WorkerSlot();
}

void KxInstallWindow()
{
    KxSetWindowStarter(&StartWindow);
}
