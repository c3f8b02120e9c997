// Window actions on files that stand alone: the conductor tab's "OBJ" button and the
// settings' "register" / "unregister" buttons. Each asks what it needs, calls the one
// engine operation and shows its outcome; an engine error is shown as a notice.
#pragma once

#include "model/workspace.h"

#include <vector>

class QWidget;

namespace orbweave::gui {

// "OBJ": with conductors selected, asks for the OBJ file (starting in the project folder)
// and writes the tubes of `selected` with their materials (ExportConductorsOBJ). With none
// selected, the notice "no conductor selected" and no dialog. The written files go to the
// message list and a notice.
void ExportSelectedConductorsObj(QWidget* parent, Workspace& ws, const std::vector<int>& selected);

// "register" (on) / "unregister" (off): associates the three file kinds with this running
// program for the current user, or removes that association (RegisterFileTypes,
// UnregisterFileTypes). What was done goes to the message list, a summary to a message box.
void RegisterFileTypes(QWidget* parent, Workspace& ws, bool on);

} // namespace orbweave::gui
