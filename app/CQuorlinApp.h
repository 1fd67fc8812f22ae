// The application object's toolkit-free core: the frame defaults, the settings of section
// "Settings", and the start-up path that runs batch commands before any window exists.
//
// The window front end derives from the toolkit's application class and keeps one of these;
// a build without the window uses it alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class KxsettingsSTORE;

class CQuorlinApp
{
  public:
    // maxTrackHeight: the screen's largest window height, when known; the default frame height
    // 850 is capped to it less 20 (the top edge) less 80.
    explicit CQuorlinApp(std::optional<int> maxTrackHeight = std::nullopt);

    int FrameXPos = 100;
    int FrameYPos = 20;
    int FrameXSize = 750;
    int FrameYSize = 850;
    bool UseGenericRenderer = false;

    // Reads every key of section "Settings" (absent keys keep their defaults).
    void LoadSettings(const KxsettingsSTORE& store);
    // The window's placement when it is saved; absent when it cannot be read or the window is
    // minimised.
    struct WindowRect {
        int left, top, right, bottom;
    };
    // Writes the keys (not "UseGenericRenderer") into the store; nothing without a main window.
    void SaveSettings(KxsettingsSTORE& store, bool hasMainWindow, std::optional<WindowRect> rect) const;
    // Writes "UseGenericRenderer" as 1 or 0 and saves the store.
    static bool WriteGenericRendererSetting(KxsettingsSTORE& store, bool on);

    // Start-up up to the console entry: settings (read only), header names, then the batch
    // commands. Answers the process exit status when the program is to end, or nothing when
    // the window should be started.
    std::optional<int> InitInstance(std::u16string_view commandLine, KxsettingsSTORE& store);
};

// The command line as one text from the program's arguments (argv[1] on): arguments are
// separated by one blank; an empty argument, one that holds white space and one that begins
// with a double quote is put in double quotes, its own quotes doubled, so that the path-token
// reader (KxNextToken) gives back each argument as it was.
std::u16string KxJoinCommandLine(int argc, const char* const* argv);

// The name of the user running the program, when the system knows one.
std::optional<std::u16string> KxLogonUserName();

// The window's start, which the program installs when it is built with the window: it runs the
// window's start-up and message loop on the command line and answers the exit status.
using KxwindowSTARTER = int (*)(CQuorlinApp& app, KxsettingsSTORE& store, const std::u16string& commandLine,
                                int argc, const char* const* argv);
void KxSetWindowStarter(KxwindowSTARTER starter); // upward slot

// The program's entry: batch commands run at once; otherwise the window starts, which a build
// without the window, or a run without a display, refuses with a message (status 2). Answers the
// process exit status.
int KxAppMain(int argc, const char* const* argv);
