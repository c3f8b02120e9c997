/*
 * Tests SaveBitmapToFile by writing bitmaps under a fresh temporary folder and reading them back
 * with the test PNG reader for pixel-exact comparison. They cover extension handling, overwriting
 * and folder creation. Failing cases check the exact OrbError text. The encoding failures also
 * check that no folder was created.
 */
#include "core/errors.h"
#include "visual/image_writer.h"

#include "png_read.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

namespace fs = std::filesystem;

// Members initialise in declaration order, so `folder` exists before `dir` binds to its path;
// swapping the two would leave `dir` referring into an unconstructed object.
class ImageWriterTest : public ::testing::Test {
protected:
    test::TempFolder folder{"imagewriter"};
    const fs::path& dir = folder.path();
};

// 5 x 3, every channel different, with opaque, half and fully transparent pixels, so a
// swapped channel, a transposed image or premultiplied alpha shows.
ArgbBitmap Sample() {
    ArgbBitmap b(5, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            // Worked pixel x = 2, y = 1: alpha 0x51, red 0x21, green 0xD0, blue 0x35.
            const std::uint32_t a = (x == 0) ? 0xFF : (x == 1) ? 0x80 : 0x40 * y + 0x11;
            b.at(x, y) = a << 24 | std::uint32_t(0x10 * x + y) << 16 |
                         std::uint32_t(0xF0 - 0x20 * y) << 8 | std::uint32_t(0x33 + x * y);
        }
    return b;
}

TEST_F(ImageWriterTest, PngRoundTripKeepsEveryPixelAndCreatesFolders) {
    const ArgbBitmap image = Sample();
    const fs::path file = dir / "a" / "b" / "image.png";
    // Both folders `a` and `b` are missing beforehand; the returned name is the absolute form of
    // the requested path.
    const std::string written = SaveBitmapToFile(image, file.string());
    EXPECT_EQ(written, fs::absolute(file).string());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::ReadPngFile(file), image);

    // Upper-case extension, written over an existing file.
    ArgbBitmap grey(2, 2, 0xFF808080);
    const fs::path upper = dir / "a" / "slice_0000001.PNG";
    SaveBitmapToFile(grey, upper.string());
    // Changing one pixel before the second save shows the existing file was replaced rather than
    // kept.
    grey.at(1, 1) = 0xFF000000;
    SaveBitmapToFile(grey, upper.string());
    EXPECT_EQ(test::ReadPngFile(upper), grey);
}

TEST_F(ImageWriterTest, GivenExtensionReplacesTheFileNames) {
    const ArgbBitmap image = Sample();
    // The extension argument replaces `.txt`, so the data lands in `x.png` and nothing is written
    // under the given name.
    const std::string written =
        SaveBitmapToFile(image.pixels, image.width, image.height, (dir / "x.txt").string(), "png");
    EXPECT_EQ(fs::path(written).filename(), "x.png");
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
    EXPECT_EQ(test::ReadPngFile(dir / "x.png"), image);
}

TEST_F(ImageWriterTest, FailuresRaiseTheWriterTextAndLeaveNoFile) {
    const ArgbBitmap image = Sample();
    struct Case {
        const char* what;
        std::vector<std::uint32_t> pixels;
        std::int32_t w, h;
        std::string name;
        std::string message;
    };
    const std::string sub = (dir / "sub").string();
    // The message repeats the extension exactly as given, upper case included, and is empty
    // without one; "too few pixels" declares 6 x 3 = 18 pixels but supplies only 15.
    const Case cases[] = {
        {"other codec", image.pixels, 5, 3, sub + "/i.bmp", "Error saving Bitmap to [.bmp]"},
        {"jpeg", image.pixels, 5, 3, sub + "/i.JPG", "Error saving Bitmap to [.JPG]"},
        {"no extension", image.pixels, 5, 3, sub + "/i", "Error saving Bitmap to []"},
        {"empty image", {}, 0, 0, sub + "/i.png", "Error saving Bitmap to [.png]"},
        {"too few pixels", image.pixels, 6, 3, sub + "/i.png", "Error saving Bitmap to [.png]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SaveBitmapToFile(c.pixels, c.w, c.h, c.name);
            // Reached only when the call returns instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const OrbError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Encoding comes first: not even the folder was created.
        EXPECT_FALSE(fs::exists(dir / "sub"));
    }
}

TEST_F(ImageWriterTest, UnwritablePlaceRaisesTheWriterText) {
    fs::create_directories(dir);
    // A file stands where a folder of the path should be.
    { std::ofstream(dir / "blocker") << "x"; }
    try {
        // The path runs through a regular file, so the writer cannot create the folder and reports
        // the system's reason.
        SaveBitmapToFile(Sample(), (dir / "blocker" / "i.png").string());
        ADD_FAILURE() << "no error";
    } catch (const OrbError& e) {
        // The system's text, then the file and the cause.
        EXPECT_EQ(std::string(e.what()), "Error saving Bitmap to [.png]: cannot write file: " +
                                             (dir / "blocker" / "i.png").string() +
                                             " (Not a directory)");
    }
}

} // namespace
