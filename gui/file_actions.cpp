/*
 * Two window actions on files: exporting the selected conductors to OBJ, and switching the
 * program's file-type registration on or off. Each action gathers its input first (selection
 * check, save dialog, or data folder and executable path), then runs the engine call inside
 * RunUserAction and reports the outcome through the workspace host's messages.
 */
#include "gui/file_actions.h"

#include "geometry/obj_export.h"
#include "gui/user_action.h"
#include "io/file_types.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QString>

namespace orbweave::gui {

void ExportSelectedConductorsObj(QWidget* parent, Workspace& ws, const std::vector<int>& selected) {
    // An empty selection stops here, before the dialog opens, so no file name is asked for.
    if (selected.empty()) {
        ws.host.ShowNotice("no conductor selected");
        return;
    }
    const QString name = QFileDialog::getSaveFileName(
        parent, "OBJ", QString::fromStdString(ws.folders.project), "obj-files (*.obj)");
    // An empty name means the dialog was cancelled, and nothing is written or reported.
    if (name.isEmpty()) return;
    RunUserAction(ws, [&] {
        // The result names both written files and the triangle count that the messages below show.
        const ObjExportResult r = ExportConductorsOBJ(ws, selected, name.toStdString());
        ws.host.AddMessage("OBJ written: " + r.obj_file + " (" + std::to_string(r.triangles) +
                           " triangles)");
        ws.host.AddMessage("MTL written: " + r.mtl_file);
        ws.host.ShowNotice("OBJ written: " + r.obj_file);
    });
}

void RegisterFileTypes(QWidget* parent, Workspace& ws, bool on) {
    (void)parent; // the message box of the host has the main window as its parent
    RunUserAction(ws, [&] {
        const std::string data = UserDataFolder();
        // With on, registration gets the data folder and this executable's path; with off, only
        // the data folder is passed.
        const FileTypeReport report =
            on ? orbweave::RegisterFileTypes(
                     ws, {data, QCoreApplication::applicationFilePath().toStdString()})
               : UnregisterFileTypes(data);
        for (const std::string& line : report.lines) ws.host.AddMessage(line);
        ws.host.ShowMessage(on ? "The file types .orb5, .orbs and .cnl now open with this "
                                 "program (" +
                                     data + ")."
                               : "The file types .orb5, .orbs and .cnl are no longer "
                                 "registered (" +
                                     data + ").");
    });
}

} // namespace orbweave::gui
