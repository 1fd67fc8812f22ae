/*
 * Records where a dialog's controls stand and puts them in new places whenever the dialog changes
 * size. InitLayout must run first: until then OnSize leaves the event to the default handling. The
 * layout and the children list share one index, so a rectangle from Apply belongs to the recorded
 * child at the same position.
 */
#include "program/window/CVarDialog.h"

#include <cstddef>

CVarDialog::CVarDialog(wxWindow* parent, const wxString& title, long style)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, style | wxRESIZE_BORDER)
{
    Bind(wxEVT_SIZE, &CVarDialog::OnSize, this);
}

void CVarDialog::InitLayout()
{
    const wxSize client = GetClientSize();
    layout.Capture(client.x, client.y);
    children.clear();
    for (wxWindow* child : GetChildren()) {
        if (child->IsTopLevel())
            continue;
        const wxRect r = child->GetRect();
        // The layout takes edges, not sizes: a child at x 10 with width 50 is stored as 10 and 60.
        layout.Add(static_cast<int>(children.size()), {r.x, r.y, r.x + r.width, r.y + r.height});
        children.push_back(child);
    }
    // The sizer that placed the controls places nothing more.
    SetAutoLayout(false);
    const auto [w, h] = layout.MinimumSize();
    SetMinClientSize(wxSize(w, h));
    initialised = true;
}

bool CVarDialog::SetFlags(wxWindow* control, int hFlags, int vFlags)
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] == control) {
            const bool found = layout.SetFlags(static_cast<int>(i), hFlags, vFlags);
            const auto [w, h] = layout.MinimumSize();
            SetMinClientSize(wxSize(w, h));
            return found;
        }
    return false;
}

bool CVarDialog::SetFlags(int controlId, int hFlags, int vFlags)
{
    wxWindow* control = FindWindow(controlId);
    // The parent test keeps out a control nested inside a child, which InitLayout did not record.
    return control && control->GetParent() == this && SetFlags(control, hFlags, vFlags);
}

void CVarDialog::OnSize(wxSizeEvent& event)
{
    if (!initialised || layout.EmptyP()) {
        event.Skip();
        return;
    }
    const wxSize client = GetClientSize();
    const std::vector<KxlayoutRECT> placed = layout.Apply(client.x, client.y);
    for (std::size_t i = 0; i < placed.size() && i < children.size(); ++i) {
        const KxlayoutRECT& r = placed[i];
        children[i]->SetSize(r.left, r.top, r.Width(), r.Height());
    }
    Refresh();
}
