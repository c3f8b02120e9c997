// What the desktop program keeps between runs: the main window's size and position and
// the working folders its file dialogs start in. Stored with QSettings under
// "Orbweave/orbweave" (on Linux ~/.config/Orbweave/orbweave.conf).
#pragma once

class QSettings;
class QWidget;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

// Writes the window's geometry and the workspace's project, conductor-list, volume,
// script and image folders.
void SaveWindowMemory(QSettings& settings, const QWidget& window, const Workspace& ws);
// Restores what SaveWindowMemory wrote. A geometry that no longer fits any screen is
// left to the window system; a remembered folder that no longer exists is skipped, so
// the start-up folder stays. Returns whether anything was stored at all.
bool RestoreWindowMemory(QSettings& settings, QWidget& window, Workspace& ws);

} // namespace orbweave::gui
