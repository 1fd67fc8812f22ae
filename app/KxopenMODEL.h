// Opening model files in the window: the open dispatcher, the import that runs the format's
// reader on the worker thread behind the progress dialog, and the window's model.
//
// The window fills KxwindowHOOKS at start-up; without a window (tests) the worker body runs on
// the calling thread and the other hooks do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KxrCOUNT.h"
#include "model/KxdbTOPent.h"

class KxdbMODEL;
class KxdbTOPent;

using KxentLIST = std::vector<KxrPTR<KxdbTOPent>>;

struct KxwindowHOOKS {
    // Pane 0 of the status bar.
    std::function<void(std::u16string_view)> setStatusText;
    // The frame title after the versioned name and a blank.
    std::function<void(std::u16string_view)> setFrameTitle;
    // The open dialog with a filter list ("Description|patterns|...|"); nothing when cancelled.
    std::function<std::optional<std::u16string>(std::u16string_view filter)> openFileDialog;
    // Runs body on the worker thread while the progress dialog with this title is shown; returns
    // when the body has ended.
    std::function<void(const std::function<void()>& body, std::u16string_view title)> runWorker;
    // Prepares the display of new top-level entities (UI thread).
    std::function<void(const KxentLIST& ents)> generateDisplay;
    // Closes the model tree, clip-plane and custom-view windows.
    std::function<void()> closeModelWindows;
    // Asks for a redraw of the view.
    std::function<void()> redraw;
    // Drops the view's cached pick object (the model it names is being replaced).
    std::function<void()> dropPickCache;
    // Empties the stored view stack (it prints its own message).
    std::function<void()> clearViewStack;
    // The document's path name (empty for an unnamed model).
    std::function<void(std::u16string_view)> setDocPath;
    // The progress callback of the worker's dialog: the meter's callback while the window reads
    // or writes (KxprogMETER::SetEqualPhases, KxImportModelFile); empty without a window.
    std::function<void(int percent, const std::vector<int32_t>& boundaries, int span)> workerProgress;
};
// The window's hooks: the upward interface the window fills at start-up (one for the program).
KxwindowHOOKS& KxGetWindowHooks(); // upward slot

// Pane 0 of the main frame's status bar (nothing without a window).
void KxSetStatusText(std::u16string_view text);

// The window's current model: made on first use and made current.
KxdbMODEL& KxWindowModel();
// A new empty current model in place of the old one: the draw items, the transparency and
// distinct-colour display bits, the palette, the random sequence and the view stack start over,
// and the holder's sizes are 0.
void KxNewModel();
// Closes the model's windows, then KxNewModel, then resets the title and the document's path.
void KxClearModel();

// Opens a model file into the current model by the type of its name; ents receives the new
// top-level entities. False when it could not be read (the reason is on the message stream).
bool KxOpenModelFile(const std::u16string& path, KxentLIST& ents);

// The import of one file of a readable type: the reader runs on the worker thread while the
// model's display is off; on success the display of the new entities is generated and a redraw
// is asked for.
bool KxImportModelFile(const std::u16string& path, int32_t type, KxentLIST& ents);

// The display of new top-level entities: their meshes are built for the model and surface sizes
// of the current-model holder (in the view's rendering context when there is a view), the draw
// items are reset, and the view volume is fitted to the model with the rotation kept. Prints
// "ディスプレイ生成中 ..." before and "完了" after.
void KxGenerateDisplay(const KxentLIST& ents);

// The filter list of the open dialog: the filters of the readable formats in type order from the
// last open type round to the one before it; formats that read into the current model are left
// out when adding. A last type that is none of them counts as the first.
std::u16string KxOpenFilterList(int32_t lastType, bool adding);
