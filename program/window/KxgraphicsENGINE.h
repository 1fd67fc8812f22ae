// The graphics-engine window ("グラフィック・エンジン", the video-card command): which engine the
// view runs, the OpenGL vendor, renderer and version, and the choice of engine for the next start.
#pragma once

#include <string>

#include <wx/dialog.h>

class wxRadioButton;

class KxgraphicsENGINEdlg : public wxDialog
{
  public:
    // generic: the view runs the generic (software) engine; engineText: the OpenGL vendor,
    // renderer and version, one a line.
    KxgraphicsENGINEdlg(wxWindow* parent, bool generic, const std::string& engineText);
    // The engine chosen: true for the generic one.
    bool GenericChosenP() const;

  private:
    wxRadioButton* accelerated = nullptr; // owned by the dialog
    wxRadioButton* software = nullptr;
};

// The OpenGL vendor, renderer and version of the context current on the thread, one a line
// (empty when none is current).
std::string KxGraphicsEngineText();
