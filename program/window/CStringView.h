// The message pane below the view: a read-only text window showing every message line.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "app/KxpaneTEXT.h"
#include "foundation/KxmsgSTREAM.h"

class CStringView : public wxTextCtrl, public KxmsgPANE
{
  public:
    explicit CStringView(wxWindow* parent);
    ~CStringView() override;

    // One message line. Lines written on the worker thread wait for the UI thread, which shows
    // them when it handles its next events (the progress dialog's loop).
    void AppendText(std::u16string_view line) override;
    void Clear() override;
    const KxpaneTEXT& PaneText() const { return text; }

  private:
    // The text control's own AppendText (raw text, not a message line) is not for callers: every
    // line goes through the pane's.
    using wxTextCtrl::AppendText;
    void Flush();
    void RefreshText();

    KxpaneTEXT text;
    std::mutex queueLock;
    std::vector<std::u16string> queue;
    bool flushPosted = false;
};

// Reads a point from the clipboard's plain text (KxParsePointText) for the paste buttons of the
// point and direction entry: the clipboard is emptied, the text consumed even when it held no
// point. False without text, without a clipboard or without two numbers; an absent z is
// KxPointNoZ.
bool KxPasteClipboardPoint(double xyz[3]);
