// Where a program finds its textures and icons, and where its working folders are, for
// an installed program, the Python module installed beside it, and a build-folder program.
#include "scripting/startup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orbweave {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::string Folder(const fs::path& p) {
    return p.lexically_normal().string() + "/";
}

TEST(DataFolders, InstalledProgramsUseTheirPrefixAndTheCurrentFolder) {
    TempFolder dir{"datafolders"};
    const fs::path prefix = dir.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib/python3/dist-packages");
    fs::create_directories(prefix / "lib/python3.11/dist-packages");
    fs::create_directories(prefix / "share/orbweave/icons");
    const std::string here = Folder(fs::current_path());
    // The programs' folder, and the Python module's (the folder above its own).
    for (const fs::path& program :
         {prefix / "bin", prefix / "lib/python3", prefix / "lib/python3.11"}) {
        SCOPED_TRACE(program.string());
        const Folders f = ResolveFolders(program.string());
        EXPECT_EQ(f.program, Folder(program));
        EXPECT_EQ(f.images, Folder(prefix / "share/orbweave/Images"));
        EXPECT_EQ(f.icons, Folder(prefix / "share/orbweave/icons"));
        // Nothing is written below the prefix: the working folders are the user's.
        for (const std::string* working : {&f.cnl, &f.project, &f.volume, &f.script})
            EXPECT_EQ(*working, here);
    }
}

TEST(DataFolders, BuildFolderProgramsUseTheCheckoutOrTheBuildsCopies) {
    TempFolder dir{"datafolders"};
    const fs::path checkout = dir.path() / "checkout";
    const fs::path program = checkout / "build/release";
    fs::create_directories(program / "share/orbweave/Images");
    fs::create_directories(program / "share/orbweave/icons");
    // No Images/ or icons/ in the checkout: the build's copies beside the program.
    Folders f = ResolveFolders(program.string());
    EXPECT_EQ(f.images, Folder(program / "share/orbweave/Images"));
    EXPECT_EQ(f.icons, Folder(program / "share/orbweave/icons"));
    EXPECT_EQ(f.project, Folder(checkout / "project"));
    EXPECT_EQ(f.cnl, Folder(checkout / "cnl"));
    // The checkout's own folders win over the copies.
    fs::create_directories(checkout / "Images");
    fs::create_directories(checkout / "icons");
    f = ResolveFolders(program.string());
    EXPECT_EQ(f.images, Folder(checkout / "Images"));
    EXPECT_EQ(f.icons, Folder(checkout / "icons"));
}

} // namespace
} // namespace orbweave
