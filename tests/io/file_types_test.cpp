#include "io/file_types.h"

#include "app/host.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Every file below `root` with its content: what a registration changed.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(root, ec)) return files;
    if (!fs::is_directory(root, ec)) {
        files[""] = ReadFileBytes(root.string());
        return files;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        files[rel] = e.is_regular_file() ? ReadFileBytes(e.path().string()) : "<folder>";
    }
    return files;
}

// Runs a shell command and returns its standard output without the last line end.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        ::pclose(p);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool OnPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

class FileTypes : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "bin");
        // The program need not run; only its path goes into the desktop entry.
        program = dir / "bin/orb weave";
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
        setup = {dir / "data", program};
    }

    // The MIME type the desktop tools report for a file of that name, through the
    // freedesktop tools and this data folder (GIO's detection, which reads the shared MIME
    // database; the generic one asks `file`, which does not).
    std::string DesktopType(const std::string& file_name) {
        const std::string file = dir / file_name;
        std::ofstream(file) << "not empty\n";
        return Output("XDG_DATA_HOME=" + Quoted(setup.data_folder) +
                      " XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype " + Quoted(file) +
                      " 2>/dev/null");
    }

    TempFolder dir{"filetypes"};
    RecordingHost host;
    Workspace ws{host};
    std::string program;
    FileTypeSetup setup;
};

TEST_F(FileTypes, RegisterWritesBothFilesAndUnregisterRemovesExactlyThem) {
    // Files of other programs in the same folders must survive both.
    std::ofstream(dir / "other.desktop") << "[Desktop Entry]\n";
    fs::create_directories(dir / "data/applications");
    fs::create_directories(dir / "data/mime/packages");
    fs::copy_file(dir / "other.desktop", dir / "data/applications/other.desktop");
    std::ofstream(dir / "data/mime/packages/other.xml") << "<mime-info/>\n";

    const FileTypeReport first = RegisterFileTypes(ws, setup);
    EXPECT_FALSE(first.lines.empty());
    const std::string xml = ReadFileBytes(MimePackageFile(setup.data_folder));
    const std::string entry = ReadFileBytes(DesktopEntryFile(setup.data_folder));
    for (const auto& [ext, type] :
         std::map<std::string, std::string>{{".orb5", "application/x-orbweave-project"},
                                            {".orbs", "application/x-orbweave-script"},
                                            {".cnl", "application/x-orbweave-conductor-list"}}) {
        EXPECT_NE(xml.find("<mime-type type=\"" + type + "\">"), std::string::npos) << type;
        EXPECT_NE(xml.find("<glob pattern=\"*" + ext + "\"/>"), std::string::npos) << ext;
        EXPECT_NE(entry.find(type + ";"), std::string::npos) << type;
    }
    // The program's path holds a blank: quoted, and the file as its one argument.
    EXPECT_NE(entry.find("\nExec=\"" + program + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\n[Desktop Entry]\n"), std::string::npos);

    // Twice leaves the same files.
    const auto once = Snapshot(dir / "data/applications");
    const auto packages = Snapshot(dir / "data/mime/packages");
    RegisterFileTypes(ws, setup);
    EXPECT_EQ(Snapshot(dir / "data/applications"), once);
    EXPECT_EQ(Snapshot(dir / "data/mime/packages"), packages);

    UnregisterFileTypes(setup.data_folder);
    EXPECT_FALSE(fs::exists(MimePackageFile(setup.data_folder)));
    EXPECT_FALSE(fs::exists(DesktopEntryFile(setup.data_folder)));
    EXPECT_TRUE(fs::exists(dir / "data/applications/other.desktop"));
    EXPECT_TRUE(fs::exists(dir / "data/mime/packages/other.xml"));

    // Nothing left to remove is no error; a file of that name not written by register
    // stays.
    std::ofstream(DesktopEntryFile(setup.data_folder)) << "[Desktop Entry]\nName=mine\n";
    const FileTypeReport again = UnregisterFileTypes(setup.data_folder);
    EXPECT_TRUE(fs::exists(DesktopEntryFile(setup.data_folder)));
    EXPECT_EQ(ReadFileBytes(DesktopEntryFile(setup.data_folder)), "[Desktop Entry]\nName=mine\n");
}

// The desktop's own tools see the types once registered, and no longer once unregistered.
TEST_F(FileTypes, DesktopToolsReportTheTypes) {
    for (const char* tool : {"xdg-mime", "update-mime-database", "gio"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool
                         << " is not installed (xdg-utils, shared-mime-info, "
                            "libglib2.0-bin)";
    RegisterFileTypes(ws, setup);
    EXPECT_EQ(DesktopType("scanner.orb5"), "application/x-orbweave-project");
    EXPECT_EQ(DesktopType("run.orbs"), "application/x-orbweave-script");
    EXPECT_EQ(DesktopType("coil.CNL"), "application/x-orbweave-conductor-list");
    UnregisterFileTypes(setup.data_folder);
    EXPECT_EQ(DesktopType("scanner.orb5"), "text/plain");
}

// A data folder that cannot take the files: a clear message, and everything as before.
TEST_F(FileTypes, UnwritableDataFolderChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& data)> prepare;
        bool needs_modes = false; // file modes stop only a user other than root
    };
    const Case cases[] = {
        {"data folder is a file",
         [](const fs::path& data) {
             fs::create_directories(data.parent_path());
             std::ofstream(data) << "x";
         }},
        {"applications is a file: the MIME package written first goes again",
         [](const fs::path& data) {
             fs::create_directories(data);
             std::ofstream(data / "applications") << "x";
         }},
        {"an earlier registration whose desktop entry became a folder",
         [this](const fs::path& data) {
             RegisterFileTypes(ws, {data.string(), program});
             std::ofstream(data / "mime/packages/orbweave.xml") << "earlier";
             fs::remove(data / "applications/orbweave.desktop");
             fs::create_directories(data / "applications/orbweave.desktop");
         }},
        {"read-only data folder",
         [](const fs::path& data) {
             fs::create_directories(data);
             fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_modes && ::geteuid() == 0) continue;
        const fs::path data = dir.path() / ("data" + std::to_string(n++));
        c.prepare(data);
        const auto before = Snapshot(data);
        try {
            RegisterFileTypes(ws, {data.string(), program});
            ADD_FAILURE() << "no error";
        } catch (const OrbError& e) {
            EXPECT_NE(std::string(e.what()).find("registering the file types failed: cannot "
                                                 "write file: "),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(Snapshot(data), before);
        std::error_code ec;
        fs::permissions(data, fs::perms::owner_all, ec);
    }
}

TEST_F(FileTypes, RefusedProgram) {
    for (const std::string& p :
         {std::string(), std::string("relative/orbweave"), (dir / "bin/missing")}) {
        SCOPED_TRACE(p);
        EXPECT_THROW(RegisterFileTypes(ws, {setup.data_folder, p}), InputError);
    }
    EXPECT_FALSE(fs::exists(dir / "data"));
}

// The desktop entry always names an icon: the program's logo from its icons folder (the
// PNG before the SVG), else the icon theme's "orbweave" that the package installs.
TEST_F(FileTypes, DesktopEntryNamesAnIcon) {
    const fs::path icons = dir.path() / "icons";
    struct Case {
        const char* what;
        std::string folder;             // ws.folders.icons
        std::vector<const char*> files; // made in `icons` before
        std::string icon;               // the Icon= value
    };
    const std::string folder = icons.string() + "/";
    const Case cases[] = {
        {"no icons folder", "", {}, "orbweave"},
        {"an icons folder without the logo", folder, {}, "orbweave"},
        {"the SVG logo", folder, {"logo_main.svg"}, folder + "logo_main.svg"},
        {"both logos", folder, {"logo_main.png"}, folder + "logo_main.png"},
    };
    fs::create_directories(icons);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : c.files) std::ofstream(icons / f) << "logo";
        ws.folders.icons = c.folder;
        RegisterFileTypes(ws, setup);
        const std::string entry = ReadFileBytes(DesktopEntryFile(setup.data_folder));
        EXPECT_NE(entry.find("\nIcon=" + c.icon + "\n"), std::string::npos) << entry;
    }
    if (OnPath("desktop-file-validate")) {
        EXPECT_EQ(Output("desktop-file-validate " + Quoted(DesktopEntryFile(setup.data_folder)) +
                         " 2>&1; echo status $?"),
                  "status 0");
    }
}

// The files the package installs for every user: the same file kinds, without register's
// mark (unregister must never take them for its own), the program found on PATH and the
// theme's icon; the desktop's own checker accepts the entry.
TEST(FileTypesPackage, SystemFilesNameTheProgramOnPathAndTheThemeIcon) {
    const std::string entry = SystemDesktopEntryText();
    EXPECT_NE(entry.find("\nExec=orbweave %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=orbweave\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    const std::string xml = SystemMimePackageText();
    for (const std::string& text : {entry, xml})
        EXPECT_EQ(text.find("register"), std::string::npos) << text;
    // The MIME package is the registered one without the mark's comment line.
    std::string marked = MimePackageText();
    const std::size_t comment = marked.find("<!--");
    ASSERT_NE(comment, std::string::npos);
    marked.erase(comment, marked.find('\n', comment) + 1 - comment);
    EXPECT_EQ(xml, marked);
    for (const TFileRegisterInformation& t : ProgramFileTypes())
        EXPECT_NE(entry.find(t.MimeType + ";"), std::string::npos) << t.MimeType;

    if (!OnPath("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
    TempFolder dir{"filetypes_package"};
    fs::create_directories(dir.path());
    WriteFileAtomically(dir / "orbweave.desktop", entry);
    EXPECT_EQ(Output("desktop-file-validate " + Quoted(dir / "orbweave.desktop") +
                     " 2>&1; echo status $?"),
              "status 0");
}

TEST(FileTypesDataFolder, FollowsXdgDataHome) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const char* old_home = std::getenv("HOME");
    const std::optional<std::string> xdg =
        old_xdg ? std::optional(std::string(old_xdg)) : std::nullopt;
    const std::optional<std::string> home =
        old_home ? std::optional(std::string(old_home)) : std::nullopt;
    ::setenv("HOME", "/home/someone", 1);
    struct Case {
        const char* xdg; // nullptr: not set
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/data/", "/srv/data"},
        {"/srv/data", "/srv/data"},
        {nullptr, "/home/someone/.local/share"},
        {"", "/home/someone/.local/share"},
        {"relative/data", "/home/someone/.local/share"}, // not absolute: ignored
    };
    for (const Case& c : cases) {
        if (c.xdg)
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(UserDataFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    if (xdg)
        ::setenv("XDG_DATA_HOME", xdg->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    if (home)
        ::setenv("HOME", home->c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
} // namespace orbweave
