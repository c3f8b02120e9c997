/*
 * Saves and restores the main window's geometry and the workspace's five working folders in a
 * QSettings store. One table of keys and Folders members serves both directions, so a folder is
 * read back under the same key it was written with. Saving syncs at once; restoring applies only a
 * stored geometry and only folders that still exist.
 */
#include "gui/window_memory.h"

#include "model/workspace.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <string>
#include <utility>

namespace orbweave::gui {

namespace {

// The folders kept, by their key in the settings file.
std::array<std::pair<const char*, std::string Folders::*>, 5> FolderKeys() {
    return {{{"folders/project", &Folders::project},
             {"folders/cnl", &Folders::cnl},
             {"folders/volume", &Folders::volume},
             {"folders/script", &Folders::script},
             {"folders/images", &Folders::images}}};
}

// Lets a file name be appended directly: "/home/u/data" becomes "/home/u/data/", and an empty text
// stays empty.
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

void SaveWindowMemory(QSettings& settings, const QWidget& window, const Workspace& ws) {
    settings.setValue("window/geometry", window.saveGeometry());
    for (const auto& [key, member] : FolderKeys())
        settings.setValue(key, QString::fromStdString(ws.folders.*member));
    settings.sync();
}

bool RestoreWindowMemory(QSettings& settings, QWidget& window, Workspace& ws) {
    bool any = false;
    const QByteArray geometry = settings.value("window/geometry").toByteArray();
    if (!geometry.isEmpty()) any = window.restoreGeometry(geometry) || any;
    for (const auto& [key, member] : FolderKeys()) {
        const std::string folder = settings.value(key).toString().toStdString();
        if (folder.empty()) continue;
        // Set before the directory check, so a stored but vanished folder still counts as stored.
        any = true;
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) ws.folders.*member = WithSeparator(folder);
    }
    return any;
}

} // namespace orbweave::gui
