// The main frame: the view above the message pane in a splitter, the toolbar, the status line,
// the menus, and the close question.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

#include "app/KxframeLAYOUT.h"
#include "program/window/KxvalueDIALOGS.h"

class CQuorlinApp;
class CQuorlinView;
class CStringView;
class KxsettingsSTORE;
class wxSplitterWindow;
class wxStatusBar;

// The document: the native file path of the model, set only by a native save, and the file the
// title names (the one opened or saved last; empty for a new model).
class CQuorlinDoc
{
  public:
    std::u16string nativePath;
    std::u16string titlePath;
};

class Kxoper;

class CMainFrame : public wxFrame
{
  public:
    CMainFrame(CQuorlinApp& app, KxsettingsSTORE& store);
    ~CMainFrame() override;

    CQuorlinView* View() const { return view; }
    CStringView* Pane() const { return pane; }
    CQuorlinDoc& Doc() { return doc; }
    // "Quorlin_v18.0 " and the text.
    void SetFrameTitle(std::u16string_view text);
    void SetStatusLine(std::u16string_view text);
    // The view re-centred and re-sized to the draw items with its rotation kept (code 0), or one
    // of the standard views.
    void FitView(int code = 0);
    // The dimension decimals of the options: stored (KxApplyDimDecimals: the one setting, the
    // dimension texts made again), the hole list's columns rewritten while its operation runs, the view
    // redrawn. False when they are the ones set.
    bool ApplyDimDecimals(int32_t decimals);
    // The test-only state file (QUORLIN_TEST_STATE).
    void WriteTestState() const;
    // A standard view (1 to 8, as KxSetStandardView) and the screen-plane rotation bit with it:
    // set for the six orthographic views, cleared for the two isometric ones.
    void StandardView(int code);
    // What the 外観 menu's item of that id shows ("ドローイング以外を全て表示" and the others).
    void ShowDisplaySubset(int menuId);

  private:
    void BuildMenus();
    // The toolbar and, under it, the status line (CMainFrameBAR.cpp).
    void BuildBars();
    void OnToolCommand(wxCommandEvent& event);
    void OnUpdateTool(wxUpdateUIEvent& event);
    void DoGiveHelp(const wxString& text, bool show) override;
    // The test state's lines of the toolbar and the status line.
    void WriteBarState(std::ostream& s) const;
    void OnOpen(wxCommandEvent&);
    void OnAdd(wxCommandEvent&);
    void OnNew(wxCommandEvent&);
    void OnSave(wxCommandEvent&);
    void OnExport(wxCommandEvent&);
    void OnUpdateExport(wxUpdateUIEvent& event);
    void OnDisplaySubset(wxCommandEvent& event);
    // The blank, colour, delete and information commands: the 外観 entries, the colour entries of
    // the 表示 menu, the delete entries at the end of 編集 and the information at the end of 検査.
    void AddEditMenus(wxMenu& look, wxMenu& viewMenu, wxMenu& edit, wxMenu& inspect);
    // The model-wide commands and display modes (CMainFrameMODEL.cpp): units in 検査, the
    // delete-all entries, clearing cosmetics and the hole submenu in 編集, regenerating in 寸法,
    // the colour, text, bar and split switches and the standard views in 表示. The menus are put
    // in their order afterwards (OrderMenus).
    void AddModelMenus(wxMenu& viewMenu, wxMenu& edit, wxMenu& dims, wxMenu& inspect);
    void AddViewSwitches(wxMenu& viewMenu);
    // Once every part is in: the bar's menus and the items of the menus built in pieces in their
    // order (アセンブリ after 表示; 表示, 編集 and its stitch submenu, 作成, 計測, 検査 and some of
    // their submenus, アセンブリ, オプション).
    void OrderMenus(wxMenuBar& bar);
    void ChangeUnit(int menuId, int igesFlag);
    void DeleteAllCommand(int menuId);
    void ToggleSplit();
    // The test state's lines of the model-wide commands, the display flags and the menu tree.
    void WriteModelState(std::ostream& s) const;
    // The one-line entry of the colour lookups (a name or a source id) for the running operation.
    void OpenColorLookupEntry(Kxoper* op);
    // A group, stored view, layer or drawing sheet chosen from the model's list and shown alone.
    void ShowSubsetFromList(int menuId, int32_t context);
    void OnBoxCommand(wxCommandEvent& event);
    void OnHoleCommand(wxCommandEvent& event);
    void OnViewRouted(wxCommandEvent&);
    void OnZoomWindow(wxCommandEvent&);
    void OnRotateCommand(wxCommandEvent& event);
    void OnAssemblyView(wxCommandEvent& event);
    void OnUpdateAssemblyView(wxUpdateUIEvent& event);
    void OnCustomView(wxCommandEvent&);
    void OnLcsCommand(wxCommandEvent& event);
    void OnVideoCardInfo(wxCommandEvent&);
    void OnAbout(wxCommandEvent&);
    void OnHelpManual(wxCommandEvent&);
    void OnHelpMouse(wxCommandEvent&);
    void OnOptionsMenu(wxCommandEvent& event);
    void OnExit(wxCommandEvent&);
    void OnSaveMessages(wxCommandEvent&);
    void OnToggleStatusBar(wxCommandEvent&);
    void OnUpdateStatusBar(wxUpdateUIEvent&);
    void OnClose(wxCloseEvent&);
    void OnSize(wxSizeEvent&);
    void OnTestTimer(wxTimerEvent&);
    bool SaveNative();
    void SaveSettings();
    void SizePanes();

    CQuorlinApp& app;
    KxsettingsSTORE& store;
    CQuorlinDoc doc;
    wxSplitterWindow* splitter = nullptr;
    wxStatusBar* statusLine = nullptr; // under the toolbar, owned by the frame
    CQuorlinView* view = nullptr;
    CStringView* pane = nullptr;
    KxpaneRATIOS ratios;
    int screenHeight = 0;
    std::u16string statusText;
    wxTimer testTimer;
    // The caption of the menu of the bar opened last, and how many were opened (the test state
    // reports them).
    std::string openedMenu;
    int openedMenus = 0;
    std::u16string closeQuestion; // the last close question asked
    KxvalueDIALOGS valueDialogs{this};

    wxDECLARE_EVENT_TABLE();
};
