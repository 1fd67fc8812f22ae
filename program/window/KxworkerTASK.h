// A worker thread with the modal progress dialog: the UI thread shows the dialog while the body
// runs on the worker; the progress meter's callback moves the dialog's bar and closes the dialog
// at 100.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class wxWindow;
struct KxrunningTASK;

// The worker task in progress, which the progress meter's callback reports to (one task at a time:
// its dialog is modal); null between tasks. The window's application object keeps it.
class KxworkerSLOT
{
  public:
    // The progress meter callback of the window (installed as the window hook workerProgress):
    // moves the bar of the task in progress and closes its dialog at 100.
    void Progress(int percent) const;

  private:
    friend class KxworkerTASK;
    KxrunningTASK* running = nullptr;
};

// The slot of the window's application object.
KxworkerSLOT& KxTheWorkerSlot();

class KxworkerTASK
{
  public:
    // The task stands in KxTheWorkerSlot() from construction to destruction.
    KxworkerTASK(std::function<void()> body, std::u16string_view title, wxWindow* parent);
    ~KxworkerTASK();
    KxworkerTASK(const KxworkerTASK&) = delete;
    KxworkerTASK& operator=(const KxworkerTASK&) = delete;

    // Starts the thread, runs the dialog until it closes, then waits for the thread to end.
    bool Run();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
