/*
 * Carries the program from its arguments to either a batch run or a window. The arguments are
 * joined into one text, stored settings are loaded into the application object and the global
 * option, colour, message and display objects, and the console commands then get the first chance
 * to end the program. Only after that is the window started, through a function pointer that must
 * have been installed beforehand. Saving reads the same global objects back into the store.
 */
#include "app/CQuorlinApp.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "app/KxappINFO.h"
#include "app/KxconsoleMAIN.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "model/Kxcolor.h"
#include "model/KxdispSTATE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxstr.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"

namespace
{

constexpr std::string_view kSection = "Settings";
// A stored colour index of this value means "no colour stored".
constexpr int kNoColor = 8192;
// Display flag bits that the setting "DrawMode" carries.
constexpr uint32_t kDrawModeMask = 0x20519F;

// Guards the palette lookups in LoadSettings, since a stored number can be anything.
bool PaletteIndexP(int index)
{
    return index != kNoColor && index >= 0 && index < KxcolorTABLE::PaletteSize;
}

// The setting of a role colour: the palette index of the nearest opaque palette colour.
int SavedColorIndex(const KxcolorTABLE& colors, const Kxcolor* color)
{
    if (!color)
        return kNoColor;
    return KxPaletteIndex(colors.FindOpaque(color->rgba[0], color->rgba[1], color->rgba[2], 10.0f));
}

// An argument that the path-token reader would not give back as it stands: empty, holding white
// space, or beginning with a quote.
bool NeedsQuotes(std::u16string_view arg)
{
    // A quote further inside, as in a"b, needs no quoting; only a leading one does.
    return arg.empty() || arg.front() == u'"' || std::any_of(arg.begin(), arg.end(), KxAsciiSpaceP);
}

} // namespace

CQuorlinApp::CQuorlinApp(std::optional<int> maxTrackHeight)
{
    // A height of 900 leaves 800, which replaces the default; 1080 leaves 980, so 850 stands.
    if (maxTrackHeight) {
        const int room = *maxTrackHeight - 20 - 80;
        if (room < 850)
            FrameYSize = room;
    }
}

// Most keys pass the present value as the default, so an absent key changes nothing. OpenFile and
// UseGenericRenderer are the exceptions: without a key they become 0 and false.
void CQuorlinApp::LoadSettings(const KxsettingsSTORE& store)
{
    KxtransOPTIONS& trans = KxGetTransOptions();
    // Colour indexes name palette entries; an index outside the palette is ignored.
    KxcolorTABLE& colors = KxGetColorTable();
    const int background = store.GetInt(kSection, "BgrdColor", kNoColor);
    if (PaletteIndexP(background))
        colors.SetBackground(colors.Palette(background));
    const int current = store.GetInt(kSection, "CurColor", kNoColor);
    if (PaletteIndexP(current))
        colors.SetCurrent(colors.Palette(current));
    KxSetLastOpenType(store.GetInt(kSection, "OpenFile", 0));
    // Only the low byte is kept, so a stored 263 becomes 7.
    trans.AcisXPortVerMaj =
        static_cast<uint8_t>(store.GetInt(kSection, "AcisXPortVerMaj", trans.AcisXPortVerMaj) & 0xFF);
    trans.AcisXPortVerMin =
        static_cast<uint8_t>(store.GetInt(kSection, "AcisXPortVerMin", trans.AcisXPortVerMin) & 0xFF);
    trans.XtXPortVer = store.GetInt(kSection, "XtXPortVer", trans.XtXPortVer);
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.SetDigits(store.GetInt(kSection, "NDigitsOutput", ms.Digits()));
    trans.TextSize = store.GetInt(kSection, "TextSize", trans.TextSize);
    const int drawMode = store.GetInt(kSection, "DrawMode", 0);
    // Zero stands for an absent key as well as a stored 0; both leave the display flags alone.
    if (drawMode != 0) {
        uint32_t& flags = KxGetDispState().flags;
        // Bits outside the mask keep their current state: flags 0x21 with a stored 0x42 give 0x20
        // | 0x02 = 0x22.
        flags = (flags & ~kDrawModeMask) | (static_cast<uint32_t>(drawMode) & kDrawModeMask);
    }
    FrameXPos = store.GetInt(kSection, "FrameXPos", FrameXPos);
    FrameYPos = store.GetInt(kSection, "FrameYPos", FrameYPos);
    FrameXSize = store.GetInt(kSection, "FrameXSize", FrameXSize);
    FrameYSize = store.GetInt(kSection, "FrameYSize", FrameYSize);
    UseGenericRenderer = store.GetInt(kSection, "UseGenericRenderer", 0) == 1;
}

void CQuorlinApp::SaveSettings(KxsettingsSTORE& store, bool hasMainWindow,
                               std::optional<WindowRect> rect) const
{
    // Returns before Save, so a run without a window does not write its state over the stored
    // settings.
    if (!hasMainWindow)
        return;
    const KxtransOPTIONS& trans = KxGetTransOptions();
    const KxcolorTABLE& colors = KxGetColorTable();
    store.SetInt(kSection, "BgrdColor", SavedColorIndex(colors, colors.Background()));
    store.SetInt(kSection, "CurColor", SavedColorIndex(colors, colors.Current()));
    store.SetInt(kSection, "OpenFile", KxLastOpenType());
    store.SetInt(kSection, "AcisXPortVerMaj", trans.AcisXPortVerMaj);
    store.SetInt(kSection, "AcisXPortVerMin", trans.AcisXPortVerMin);
    store.SetInt(kSection, "XtXPortVer", trans.XtXPortVer);
    store.SetInt(kSection, "NDigitsOutput", KxGetMsgStream().Digits());
    store.SetInt(kSection, "TextSize", trans.TextSize);
    // The whole flag word is written; LoadSettings applies the mask when it reads the value back.
    store.SetInt(kSection, "DrawMode", static_cast<int>(KxGetDispState().flags));
    // Without a rectangle the four frame keys are not set, so this call leaves the placement in
    // the store as it is. Sizes are differences: left 100 and right 850 store a width of 750.
    if (rect) {
        store.SetInt(kSection, "FrameXPos", rect->left);
        store.SetInt(kSection, "FrameYPos", rect->top);
        store.SetInt(kSection, "FrameXSize", rect->right - rect->left);
        store.SetInt(kSection, "FrameYSize", rect->bottom - rect->top);
    }
    store.Save();
}

// SaveSettings leaves this key out, so this is the place that changes it. The result is that of
// the store's Save.
bool CQuorlinApp::WriteGenericRendererSetting(KxsettingsSTORE& store, bool on)
{
    store.SetInt(kSection, "UseGenericRenderer", on ? 1 : 0);
    return store.Save();
}

std::optional<int> CQuorlinApp::InitInstance(std::u16string_view commandLine, KxsettingsSTORE& store)
{
    store.SetReadOnly(true);
    store.Load();
    // Must come before the console commands, which then run with the stored options in place.
    LoadSettings(store);

    KxSetAppName(u"Quorlin Viewer");
    if (auto user = KxLogonUserName())
        KxSetUserName(*user);

    // A command line of nothing but white space skips the console entry. A console call that does
    // not ask to end the program also falls through to the empty answer, which means start the
    // window.
    if (commandLine.find_first_not_of(u" \t\r\n\v\f") != std::u16string_view::npos) {
        KxconsoleRESULT res = KxConsoleMain(*this, commandLine);
        if (res.endProgram) {
            if (!res.message.empty())
                std::cerr << KxU16ToUtf8(res.message) << '\n';
            return res.exitStatus;
        }
    }
    return std::nullopt;
}

// Starts at argv[1], so the program name is not part of the text; with no arguments the result is
// empty.
std::u16string KxJoinCommandLine(int argc, const char* const* argv)
{
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line.push_back(u' ');
        // Arguments are bytes: a file name that is not UTF-8 must still name its file.
        const std::u16string arg = KxNativeToU16(argv[i] ? argv[i] : "");
        if (!NeedsQuotes(arg)) {
            line.append(arg);
            continue;
        }
        line.push_back(u'"');
        // The argument a "b holds a blank and therefore becomes "a ""b".
        for (char16_t c : arg) {
            if (c == u'"')
                line.push_back(u'"'); // doubled inside the quotes
            line.push_back(c);
        }
        line.push_back(u'"');
    }
    return line;
}

std::optional<std::u16string> KxLogonUserName()
{
    // sysconf answers -1 when the system names no limit; the fixed size serves then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
    // name points into buf and has to be converted before buf is released.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return KxUtf8ToU16(found->pw_name);
    return std::nullopt;
}

namespace
{
// The window starter the program installs (KxSetWindowStarter): an upward hook.
KxwindowSTARTER gWindowStarter = nullptr;

// A variable that is set but empty counts as no display.
bool DisplayPresentP()
{
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}
} // namespace

void KxSetWindowStarter(KxwindowSTARTER starter)
{
    gWindowStarter = starter;
}

int KxAppMain(int argc, const char* const* argv)
{
    // A stopped run leaves no temporary file beside its target; a full file-size limit fails the
    // write instead of ending the program without a word.
    KxInstallOutputSignalCleanup();
    // Both objects live in this frame and are passed to the window starter by reference, so they
    // are valid only until it returns.
    CQuorlinApp app;
    KxsettingsSTORE store;
    const std::u16string commandLine = KxJoinCommandLine(argc, argv);
    if (std::optional<int> status = app.InitInstance(commandLine, store))
        return *status;
    // The window checks follow InitInstance so that batch commands work without a window starter
    // or a display.
    if (!gWindowStarter) {
        std::cerr << "Quorlin: the window is not available in this build.\n"
                     "Use -console or -log logfile to translate files, or -help for the options.\n";
        return 2;
    }
    if (!DisplayPresentP()) {
        std::cerr << "Quorlin: the window is not available without a display.\n"
                     "Use -console or -log logfile to translate files, or -help for the options.\n";
        return 2;
    }
    return gWindowStarter(app, store, commandLine, argc, argv);
}
