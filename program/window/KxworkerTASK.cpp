#include "program/window/KxworkerTASK.h"

#include <atomic>
#include <memory>
#include <thread>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include "platform/KxwideTEXT.h"

// The progress dialog: caption "処理状況" and one bar 0 to 100. Not file-local: the task records
// below, whose types the header names, hold it.
class KxstatusBAR : public wxDialog
{
  public:
    KxstatusBAR(wxWindow* parent, const wxString& title)
        : wxDialog(parent, wxID_ANY, wxString::FromUTF8("処理状況"), wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        if (!title.empty())
            SetTitle(title);
        bar = new wxGauge(this, 1049, 100, wxDefaultPosition, wxSize(300, 20));
        bar->SetValue(0);
        sizer->Add(bar, 0, wxALL | wxEXPAND, 12);
        SetSizerAndFit(sizer);
        CentreOnParent();
    }
    void SetPos(int percent)
    {
        if (bar)
            bar->SetValue(percent);
    }

  private:
    wxGauge* bar = nullptr;
};

struct KxrunningTASK {
    KxstatusBAR* dialog = nullptr;
    std::atomic<bool> closed{false};

    // Asks the dialog's modal loop to end, once. A request posted before the loop runs waits for
    // it, so the close always ends the loop.
    void Close()
    {
        if (closed.exchange(true))
            return;
        KxstatusBAR* d = dialog;
        d->CallAfter([d] {
            if (d->IsModal())
                d->EndModal(wxID_OK);
        });
    }
};

struct KxworkerTASK::Impl {
    std::function<void()> body;
    std::unique_ptr<KxstatusBAR> dialog;
    KxrunningTASK running;
};

KxworkerTASK::KxworkerTASK(std::function<void()> body, std::u16string_view title, wxWindow* parent)
    : impl(std::make_unique<Impl>())
{
    impl->body = std::move(body);
    impl->dialog = std::make_unique<KxstatusBAR>(parent, wxString::FromUTF8(KxU16ToUtf8(title)));
    impl->running.dialog = impl->dialog.get();
    KxTheWorkerSlot().running = &impl->running;
}

KxworkerTASK::~KxworkerTASK()
{
    KxTheWorkerSlot().running = nullptr;
    impl->dialog->Destroy();
    impl->dialog.release(); // the toolkit deletes a destroyed top-level window itself
}

bool KxworkerTASK::Run()
{
    // A body that ends closes the dialog itself, whether or not its meter reported 100 (a writer
    // without phases, a failure before the first phase): the dialog never outlives the work.
    std::thread worker([this] {
        impl->body();
        impl->running.Close();
    });
    impl->dialog->ShowModal();
    worker.join();
    return true;
}

void KxworkerSLOT::Progress(int percent) const
{
    KxrunningTASK* task = running;
    if (!task || percent % 2 != 0)
        return;
    KxstatusBAR* dialog = task->dialog;
    // The dialog handles the requests in its modal loop.
    dialog->CallAfter([dialog, percent] { dialog->SetPos(percent); });
    if (percent == 100)
        task->Close();
}
