#include "program/window/CStringView.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/thread.h>

#include "foundation/KxpointTEXT.h"
#include "platform/KxwideTEXT.h"

CStringView::CStringView(wxWindow* parent)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(100, 100),
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP)
{
    SetMargins(3, 0);
    KxGetMsgStream().SetPane(this);
}

CStringView::~CStringView()
{
    if (KxGetMsgStream().Pane() == this)
        KxGetMsgStream().SetPane(nullptr);
}

void CStringView::AppendText(std::u16string_view line)
{
    if (wxThread::IsMain()) {
        Flush();
        text.AppendText(line);
        RefreshText();
        return;
    }
    std::lock_guard lock(queueLock);
    queue.emplace_back(line);
    if (!flushPosted) {
        flushPosted = true;
        CallAfter([this] {
            Flush();
            RefreshText();
        });
    }
}

void CStringView::Flush()
{
    std::vector<std::u16string> lines;
    {
        std::lock_guard lock(queueLock);
        lines.swap(queue);
        flushPosted = false;
    }
    for (const auto& l : lines)
        text.AppendText(l);
}

void CStringView::Clear()
{
    Flush();
    text.Clear();
    RefreshText();
}

void CStringView::RefreshText()
{
    // The pane keeps CR LF line ends; the text control shows lines ended by LF.
    std::u16string shown;
    shown.reserve(text.Text().size());
    for (char16_t c : text.Text())
        if (c != u'\r')
            shown.push_back(c);
    ChangeValue(wxString::FromUTF8(KxU16ToUtf8(shown)));
    ShowPosition(GetLastPosition());
}

bool KxPasteClipboardPoint(double xyz[3])
{
    wxClipboard* clip = wxTheClipboard;
    if (!clip || !(clip->IsSupported(wxDF_UNICODETEXT) || clip->IsSupported(wxDF_TEXT)) || !clip->Open())
        return false;
    wxTextDataObject data;
    bool ok = false;
    if (clip->GetData(data)) {
        const wxScopedCharBuffer utf8 = data.GetText().utf8_str();
        ok = KxParsePointText(std::string_view(utf8.data(), utf8.length()), xyz);
    }
    clip->Clear();
    clip->Close();
    return ok;
}
