// A worker thread with the modal progress dialog: the UI thread shows the dialog while the body
// runs on the worker; the progress meter's callback moves the dialog's bar and closes the dialog
// at 100.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class wxWindow;

class KxworkerTASK
{
  public:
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

// The progress meter callback of the window (installed as the window hook workerProgress).
void KxWorkerProgressToDialog(int percent);
