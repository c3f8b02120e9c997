// Per-user file associations, the freedesktop way: "register" installs a shared-mime-info
// package that names the program's three file kinds (.orb5 projects, .orbs scripts, .cnl
// conductor lists) and a desktop entry that opens them with the program, the file as its
// one argument; the start-up then opens it by its extension. "unregister" removes exactly
// those two files again. Both refresh the desktop's caches afterwards
// (update-mime-database, update-desktop-database), each when it is installed.
//
// Everything lives below the user's data folder: $XDG_DATA_HOME, or ~/.local/share when
// that is not set (or not an absolute path, which the freedesktop rules say to ignore).
#pragma once

#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One file kind of the program.
struct TFileRegisterInformation {
    std::string Extension;           // with its leading point: ".orb5"
    std::string MimeType;            // "application/x-orbweave-project"
    std::string FileTypeDescription; // what the desktop shows as the file type
};

// The three kinds, in the order they are registered: project, script, conductor list.
const std::vector<TFileRegisterInformation>& ProgramFileTypes();

// The user's data folder, absolute, without a separator at the end.
std::string UserDataFolder();

// What register and unregister act on.
struct FileTypeSetup {
    std::string data_folder; // the user's data folder (UserDataFolder())
    std::string program;     // absolute path of the desktop program that opens the files
};

// The two files, below the data folder.
std::string MimePackageFile(const std::string& data_folder);  // mime/packages/orbweave.xml
std::string DesktopEntryFile(const std::string& data_folder); // applications/orbweave.desktop

// The files' contents. The desktop entry runs the program, quoted for the desktop entry
// rules, with "%f"; its icon is the icons folder's logo_main.png or .svg when one exists,
// else the icon theme's "orbweave".
std::string MimePackageText();
std::string DesktopEntryText(const Workspace& ws, const std::string& program);

// The same two files as the package installs them for every user
// (<prefix>/share/mime/packages/orbweave.xml, <prefix>/share/applications/orbweave.desktop):
// without register's mark, the program found on PATH ("orbweave %f") and the theme icon
// "orbweave". packaging/write_file_types writes them at build time.
std::string SystemMimePackageText();
std::string SystemDesktopEntryText();

// What register and unregister did, as lines for the message list.
struct FileTypeReport {
    std::vector<std::string> lines;
};

// "register": writes both files (replacing what an earlier registration wrote, so running
// it twice leaves the same files), then refreshes the caches. A file that cannot be written
// (the data folder read-only, a part of the path that is a file) throws OrbError
// "registering the file types failed: cannot write file: PATH (CAUSE)" after undoing
// everything: a file already written gets its old content back or goes again, and
// folders made for it go too. A cache tool that fails is reported in the lines, not
// thrown: the files are in place and the next login reads them.
// InputError when `program` is empty or not an absolute path.
FileTypeReport RegisterFileTypes(Workspace& ws, const FileTypeSetup& setup);

// "unregister": removes the two files when they are the ones register wrote (a file of the
// same name without register's mark is left alone and reported), then refreshes the
// caches. Folders, and every other file, stay. Nothing to remove is no error. A file that
// cannot be removed throws OrbError "unregistering the file types failed: cannot remove
// file: PATH (CAUSE)".
FileTypeReport UnregisterFileTypes(const std::string& data_folder);

} // namespace orbweave
