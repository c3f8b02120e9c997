// The periodic pictures of the simulation tick: screenshots of the 3D view every X ticks,
// "save now", and slice images every X refreshed slices.
#include "app/host.h"
#include "app/tick.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

namespace fs = std::filesystem;

// A recording host with a 3D view: it hands out a fixed 3 x 2 picture (or none when
// `has_view` is off), keeps the sample counter at every screenshot, and logs progress
// notes, screenshots and repaints in the order they come.
class ViewHost : public RecordingHost {
public:
    const Workspace* ws = nullptr;
    bool has_view = true;
    std::int32_t width = 3, height = 2;
    std::vector<std::uint32_t> picture = {0xFF102030, 0xFF405060, 0x80708090,
                                          0xFFFFFFFF, 0x00000000, 0xFFA0B0C0};
    std::vector<std::int64_t> shots; // SampleCounter at each screenshot
    std::vector<std::string> events;

    bool Screenshot(std::vector<std::uint32_t>& pixels, int& w, int& h) override {
        shots.push_back(ws ? ws->SampleCounter : -1);
        events.push_back("shot");
        if (!has_view) return false;
        pixels = picture;
        w = width;
        h = height;
        return true;
    }
    void Repaint() override {
        RecordingHost::Repaint();
        events.push_back("repaint");
    }
    void ShowProgress(bool show, const std::string& title, const std::string& text) override {
        RecordingHost::ShowProgress(show, title, text);
        events.push_back((show ? "show " : "hide ") + text);
    }
};

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScreenshotTest : public ::testing::Test {
protected:
    ViewHost host;
    Workspace ws{host};
    test::TempFolder folder{"screenshot"};

    void SetUp() override {
        host.ws = &ws;
        ws.folders.project = folder / "project/";
    }

    // The names of the files in the project folder, sorted; none when it does not exist.
    std::vector<std::string> ProjectFiles() const {
        std::vector<std::string> names;
        const fs::path dir = folder.path() / "project";
        if (!fs::exists(dir)) return names;
        for (const auto& f : fs::directory_iterator(dir)) names.push_back(f.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The PNG encoding of the host's picture, as a file holding it must contain.
    std::string EncodedPicture() const {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(EncodePng(host.picture, host.width, host.height, bytes));
        return {bytes.begin(), bytes.end()};
    }

    void EveryX(std::int32_t every) {
        ws.tick.SaveScreenshots = true;
        ws.tick.ScreenshotEvery = every;
    }
};

// ---------------------------------------------------------------------------------------
// Screenshots every X ticks

TEST_F(ScreenshotTest, EveryXTicksTakesOnePictureAndRestartsTheCounter) {
    struct Case {
        std::int32_t every;
        int ticks;
        std::vector<std::int64_t> shot_ticks;
        std::vector<std::int32_t> counters; // ScreenshotCounter after each tick
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {3, 7, {3, 6}, {1, 2, 0, 1, 2, 0, 1}, {"screenshot0000003.PNG", "screenshot0000006.PNG"}},
        {1,
         3,
         {1, 2, 3},
         {0, 0, 0},
         {"screenshot0000001.PNG", "screenshot0000002.PNG", "screenshot0000003.PNG"}},
        {2, 5, {2, 4}, {1, 0, 1, 0, 1}, {"screenshot0000002.PNG", "screenshot0000004.PNG"}},
        {8, 7, {}, {1, 2, 3, 4, 5, 6, 7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("every " + std::to_string(c.every));
        ws.SampleCounter = 0;
        ws.tick.ScreenshotCounter = 0;
        host.shots.clear();
        fs::remove_all(folder.path());
        EveryX(c.every);
        for (int k = 0; k < c.ticks; ++k) {
            ASSERT_TRUE(Tick(ws));
            EXPECT_EQ(ws.tick.ScreenshotCounter, c.counters[static_cast<std::size_t>(k)])
                << "after tick " << k + 1;
        }
        // One sample per tick: the sample counter names the tick.
        EXPECT_EQ(host.shots, c.shot_ticks);
        EXPECT_EQ(ProjectFiles(), c.files);
    }
    EXPECT_TRUE(host.notices.empty());
}

TEST_F(ScreenshotTest, RhythmCountsTicksNotSamples) {
    SetSamplesPerTick(ws, 5);
    EveryX(2);
    for (int k = 0; k < 4; ++k) Tick(ws);
    // Ticks 2 and 4 end at samples 10 and 20.
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(ProjectFiles(),
              (std::vector<std::string>{"screenshot0000010.PNG", "screenshot0000020.PNG"}));
    EXPECT_EQ(ReadBytes(folder.path() / "project" / "screenshot0000020.PNG"), EncodedPicture());
}

TEST_F(ScreenshotTest, OffOrWithoutRenderingNoPictureAndTheCounterStands) {
    // Off: no picture however many ticks, the counter is not advanced.
    ws.tick.ScreenshotEvery = 1;
    ws.tick.ScreenshotCounter = 0;
    for (int k = 0; k < 4; ++k) Tick(ws);
    EXPECT_TRUE(host.shots.empty());
    EXPECT_EQ(ws.tick.ScreenshotCounter, 0);

    // "do render" off: nothing either, and the counter keeps its value.
    host.repaints = 0;
    EveryX(3);
    ws.tick.ScreenshotCounter = 2;
    ws.tick.DoRender = false;
    for (int k = 0; k < 4; ++k) Tick(ws);
    EXPECT_TRUE(host.shots.empty());
    EXPECT_EQ(ws.tick.ScreenshotCounter, 2);
    EXPECT_EQ(host.repaints, 0);
    EXPECT_TRUE(ProjectFiles().empty());

    // Rendering again: the kept count of 2 makes the very next tick the third.
    ws.tick.DoRender = true;
    Tick(ws);
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{9}));
    EXPECT_EQ(ws.tick.ScreenshotCounter, 0);
}

TEST_F(ScreenshotTest, LoweringXBelowTheRunningCountTakesThePictureAtTheNextTick) {
    EveryX(5);
    for (int k = 0; k < 3; ++k) Tick(ws);
    EXPECT_EQ(ws.tick.ScreenshotCounter, 3);
    ws.tick.ScreenshotEvery = 2; // the counter is already past the new X
    Tick(ws);
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(ws.tick.ScreenshotCounter, 0);
    Tick(ws);
    Tick(ws);
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{4, 6}));
}

TEST_F(ScreenshotTest, PictureIsTakenAfterTheSlicesAndBeforeTheRepaint) {
    AddConductor(ws, "Wire 1 2");
    const int s = AddSlice(ws);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    SetSliceSize(ws, s, 4, 3);
    EveryX(1);
    host.events.clear();
    Tick(ws);
    // The slice's refresh (with its pre-calculation note, its grid being new) comes first.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"show slice [0]", "hide slice [0]", "shot", "repaint"}));
    EXPECT_FALSE(ws.slices[0].MFA.changed);
}

TEST_F(ScreenshotTest, AHostWithoutAViewWritesNothingAndTheTickGoesOn) {
    host.has_view = false;
    EveryX(2);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(Tick(ws));
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{2, 4})) << "asked in the rhythm";
    EXPECT_EQ(ws.tick.ScreenshotCounter, 0);
    EXPECT_TRUE(ProjectFiles().empty());
    EXPECT_FALSE(fs::exists(folder.path())) << "no folder made for nothing";
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(host.repaints, 4);
}

TEST_F(ScreenshotTest, AFailedWriteEndsThatTickOnly) {
    // The project folder lies below a plain file, so it cannot be made.
    fs::create_directories(folder.path());
    std::ofstream(folder.path() / "blocker") << "x";
    ws.folders.project = folder / "blocker/project/";
    EveryX(2);
    EXPECT_TRUE(Tick(ws));
    EXPECT_FALSE(Tick(ws)) << "the write at tick 2 fails";
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].rfind("Error saving Bitmap to [.PNG]", 0), 0u) << host.notices[0];
    EXPECT_EQ(host.repaints, 1) << "the failed tick ends before its repaint";
    EXPECT_EQ(ws.tick.ScreenshotCounter, 0) << "the counter restarted before the write";
    const auto shown = std::count_if(host.progress.begin(), host.progress.end(),
                                     [](const RecordingHost::Progress& p) { return p.show; });
    EXPECT_EQ(2 * static_cast<std::size_t>(shown), host.progress.size()) << "no note left open";
    // The timer goes on with the same rhythm.
    EXPECT_TRUE(Tick(ws));
    EXPECT_FALSE(Tick(ws));
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(ws.SampleCounter, 4);
}

// ---------------------------------------------------------------------------------------
// "save now"

TEST_F(ScreenshotTest, SaveNowWritesTheHostsPictureUnderTheSampleCounter) {
    struct Case {
        std::int64_t sample;
        const char* name;
    };
    const Case cases[] = {
        {0, "screenshot0000000.PNG"},
        {42, "screenshot0000042.PNG"},
        {12345678, "screenshot12345678.PNG"}, // more digits than the pattern: all kept
    };
    ws.tick.ScreenshotCounter = 2; // "save now" neither uses nor moves the counter
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws.SampleCounter = c.sample;
        const std::string written = SaveScreenshotNow(ws);
        EXPECT_EQ(written, folder / (std::string("project/") + c.name));
        EXPECT_EQ(ReadBytes(written), EncodedPicture());
    }
    EXPECT_EQ(ws.tick.ScreenshotCounter, 2);
    EXPECT_FALSE(ws.tick.SaveScreenshots) << "works with the periodic pictures off";
    EXPECT_EQ(host.shots, (std::vector<std::int64_t>{0, 42, 12345678}));
    EXPECT_EQ(ProjectFiles().size(), 3u);
}

TEST_F(ScreenshotTest, SaveNowWithoutAPictureOrWithAFailingWrite) {
    // No view: nothing is written and the empty name says so.
    host.has_view = false;
    EXPECT_EQ(SaveScreenshotNow(ws), "");
    EXPECT_FALSE(fs::exists(folder.path()));

    // A picture with fewer pixels than its size cannot be encoded: the writer's error
    // reaches the caller and nothing is created on disk.
    host.has_view = true;
    host.height = 3;
    try {
        SaveScreenshotNow(ws);
        ADD_FAILURE() << "a short picture was written";
    } catch (const OrbError& e) {
        EXPECT_STREQ(e.what(), "Error saving Bitmap to [.PNG]");
    }
    EXPECT_FALSE(fs::exists(folder.path()));

    // A folder that cannot be made.
    host.height = 2;
    fs::create_directories(folder.path());
    std::ofstream(folder.path() / "blocker") << "x";
    ws.folders.project = folder / "blocker/";
    EXPECT_THROW(SaveScreenshotNow(ws), OrbError);
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "blocker"));
    EXPECT_EQ(host.shots.size(), 3u);
}

// ---------------------------------------------------------------------------------------
// Slice images every X refreshed slices

TEST_F(ScreenshotTest, SliceImagesEveryXRefreshesOfOneSlice) {
    AddConductor(ws, "Wire 1 2");
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 4, 3);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    const int idle = AddSlice(ws); // not auto-updating: neither refreshed nor counted
    SetSliceSize(ws, idle, 2, 2);
    const TSlice& slice = ws.slices[static_cast<std::size_t>(s)];
    ws.tick.SaveSliceImages = true;
    ws.tick.SliceImageEvery = 3;
    std::vector<std::int32_t> counters;
    for (int k = 0; k < 7; ++k) {
        Tick(ws);
        counters.push_back(ws.tick.SliceImageCounter);
    }
    EXPECT_EQ(counters, (std::vector<std::int32_t>{1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(ProjectFiles(),
              (std::vector<std::string>{"sliceslice0_0000003.PNG", "sliceslice0_0000006.PNG"}));
    // The file holds the slice's picture.
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(EncodePng(slice.Texture.pixels, slice.Texture.width, slice.Texture.height, bytes));
    const std::string six = ReadBytes(folder.path() / "project" / "sliceslice0_0000006.PNG");
    EXPECT_EQ(six, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(host.shots.empty()) << "the screenshot switch is separate";
}

TEST_F(ScreenshotTest, SliceImagesOffOrWithoutRenderingWriteNothing) {
    AddConductor(ws, "Wire 1 2");
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 4, 3);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    ws.tick.SliceImageEvery = 1;
    for (int k = 0; k < 3; ++k) Tick(ws);
    EXPECT_EQ(ws.tick.SliceImageCounter, 0);
    EXPECT_TRUE(ProjectFiles().empty()) << "off";

    ws.tick.SaveSliceImages = true;
    ws.tick.SliceImageEvery = 2;
    ws.tick.DoRender = false;
    for (int k = 0; k < 3; ++k) Tick(ws);
    EXPECT_EQ(ws.tick.SliceImageCounter, 0);
    EXPECT_TRUE(ProjectFiles().empty()) << "without rendering";

    // Both rhythms in one tick, each with its own counter.
    ws.tick.DoRender = true;
    EveryX(1);
    Tick(ws);
    Tick(ws);
    EXPECT_EQ(ProjectFiles(),
              (std::vector<std::string>{"screenshot0000007.PNG", "screenshot0000008.PNG",
                                        "sliceslice0_0000008.PNG"}));
}

TEST_F(ScreenshotTest, AFailedSliceImageEndsTheTickBeforeTheScreenshot) {
    AddConductor(ws, "Wire 1 2");
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 4, 3);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    fs::create_directories(folder.path());
    std::ofstream(folder.path() / "blocker") << "x";
    ws.folders.project = folder / "blocker/";
    ws.tick.SaveSliceImages = true;
    ws.tick.SliceImageEvery = 1;
    EveryX(1);
    EXPECT_FALSE(Tick(ws));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].rfind("Error saving Bitmap to [.PNG]", 0), 0u) << host.notices[0];
    EXPECT_TRUE(host.shots.empty()) << "the screenshot step is not reached";
    EXPECT_EQ(host.repaints, 0);
}

} // namespace
