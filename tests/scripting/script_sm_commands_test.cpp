// The script commands of system matrices and reconstruction: loading a matrix, the
// measurement vectors of the ARSM and ASM2 types, the moving-mean minimum, Kaczmarz with a
// held matrix and with kept system-function vectors, system-matrix and rotation runs on a
// small scanner, and the whole chain of the example script from coils to image.
#include "app/host.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "io/sm_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_limits.h"
#include "scripting/script_runner.h"

#include "mdf_read.h"
#include "test_support.h"

#include "png_read.h"
#include "visual/annotated_picture.h"
#include "visual/bitmap_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orbweave {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

class ScriptSMTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TempFolder dir{"script_sm"};

    void SetUp() override {
        fs::create_directories(dir.path());
        ws.folders.project = dir.path().string() + "/";
    }
    ScriptEnd Run(const std::vector<std::string>& lines) { return RunScriptLines(ws, lines); }
    // Runs lines that must fail; returns the error line of the log.
    std::string Fails(const std::vector<std::string>& lines) {
        EXPECT_EQ(Run(lines), ScriptEnd::Error) << lines.back();
        for (const std::string& l : ws.memory.log)
            if (l.find("error") != std::string::npos || l.find(": ") != std::string::npos) return l;
        return "";
    }
    TSData& Data(const std::string& name) {
        const int i = FindData(ws, name, false);
        EXPECT_GE(i, 0) << name;
        return ws.memory.data.at(static_cast<std::size_t>(std::max(i, 0)));
    }
    double Param(const std::string& name) {
        const int i = FindParam(ws, name, false);
        EXPECT_GE(i, 0) << name;
        return i < 0 ? NAN : ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    bool Logged(const std::string& part) {
        return std::any_of(ws.memory.log.begin(), ws.memory.log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

TEST_F(ScriptSMTest, LoadsAMatrixAndRefusesAFileThatDoesNotHoldOne) {
    TReal2DArray m(3, 2);
    for (std::size_t i = 0; i < m.size(); ++i) m.data()[i] = 0.5 * static_cast<double>(i);
    WriteSystemMatrix(dir / "m.sm", m);
    ASSERT_EQ(Run({"load_SM_data m.sm"}), ScriptEnd::Finished);
    EXPECT_EQ(ws.memory.sm_data, m);
    EXPECT_EQ(Param("SMSIZEX"), 2);
    EXPECT_EQ(Param("SMSIZEY"), 3);

    // Cut short by one value: refused, the held matrix stays.
    std::string bytes = ReadFileBytes(dir / "m.sm");
    bytes.resize(bytes.size() - 8);
    WriteFileAtomically(dir / "short.sm", bytes);
    EXPECT_EQ(Run({"load_SM_data short.sm"}), ScriptEnd::Error);
    EXPECT_TRUE(Logged("3 x 2 values do not fit its 48 bytes")) << ws.memory.log.front();
    EXPECT_EQ(ws.memory.sm_data, m);
    // A header whose counts multiply beyond any file.
    std::string huge(8, '\0');
    const std::int32_t big = 2147483647;
    std::memcpy(huge.data(), &big, 4);
    std::memcpy(huge.data() + 4, &big, 4);
    WriteFileAtomically(dir / "huge.sm", huge);
    EXPECT_EQ(Run({"load_SM_data huge.sm"}), ScriptEnd::Error);
    EXPECT_EQ(Run({"load_SM_data missing.sm"}), ScriptEnd::Error);
    EXPECT_EQ(ws.memory.sm_data, m);
}

TEST_F(ScriptSMTest, PeakListsAndMeasurementVectors) {
    // 2x and 3x+1 for x = 0 … 3: every bin once, ascending.
    ASSERT_EQ(Run({"Calc_arsm_data %peaks 2*x;3*x+1 0 3 0 0 0 0"}), ScriptEnd::Finished);
    EXPECT_EQ(Data("PEAKS").data, (TReal1DArray{0, 1, 2, 4, 6, 7, 10}));

    // A spectrum whose bin k is (k, -k): the ARSM vector takes re, im of each peak.
    TSData& s = ws.memory.data.emplace_back();
    s.name = "BINS";
    for (int k = 0; k < 12; ++k) s.cdata.push_back({double(k), -double(k)});
    ASSERT_EQ(Run({"Prepare_arsm_data %bins %peaks %u"}), ScriptEnd::Finished);
    EXPECT_EQ(Data("U").data, (TReal1DArray{0, 0, 1, -1, 2, -2, 4, -4, 6, -6, 7, -7, 10, -10}));
    // A peak beyond the spectrum is refused and the target keeps what it had.
    Data("PEAKS").data.push_back(12);
    EXPECT_EQ(Run({"Prepare_arsm_data %bins %peaks %u"}), ScriptEnd::Error);
    EXPECT_TRUE(Logged("peak bin 12 is not a bin of the spectrum (12 bins)"));
    EXPECT_EQ(Data("U").data.size(), 14u);

    // ASM2: a cosine of period 4 in windows of 8 values two apart from value 1 on; bin 2 of
    // every window is 4 in magnitude, the windows' phases step by half a turn.
    TSData& c = ws.memory.data.emplace_back();
    c.name = "COS";
    for (int i = 0; i < 13; ++i) c.data.push_back(std::cos(2 * M_PI * i / 4));
    ASSERT_EQ(Run({"prepare_asm2_data %cos %w 1 8 2 2 2"}), ScriptEnd::Finished);
    const TReal1DArray& w = Data("W").data;
    ASSERT_EQ(w.size(), 6u); // windows at 1, 3, 5
    const double want[] = {0, 4, 0, -4, 0, 4};
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], want[i], 1e-12) << i;
    EXPECT_EQ(Run({"prepare_asm2_data %cos %w 6 8 2 2 2"}), ScriptEnd::Error); // no window fits
    EXPECT_EQ(Run({"prepare_asm2_data %cos %w 0 8 2 2 5"}), ScriptEnd::Error); // bin beyond 8/2
}

TEST_F(ScriptSMTest, MovingMeanMinimum) {
    TSData& d = ws.memory.data.emplace_back();
    d.name = "R";
    d.data = {5, 3, 4, 1, 6, 0, 9};
    ASSERT_EQ(Run({"Get_min_trend %r &&i &&v"}), ScriptEnd::Finished);
    EXPECT_EQ(Param("I"), 5);
    EXPECT_EQ(Param("V"), 0);
    // Means of two: 4 3,5 2,5 3,5 3 4,5 — the third window is the lowest.
    ASSERT_EQ(Run({"Get_min_trend %r &&i &&v 2"}), ScriptEnd::Finished);
    EXPECT_EQ(Param("I"), 2);
    EXPECT_EQ(Param("V"), 2.5);
    EXPECT_EQ(Run({"Get_min_trend %r &&i &&v 8"}), ScriptEnd::Error);
    EXPECT_EQ(Run({"Get_min_trend %r &&i &&v 0"}), ScriptEnd::Error);
}

TEST_F(ScriptSMTest, KaczmarzWithAHeldMatrixOrKeptVectors) {
    EXPECT_EQ(Run({"Data %u 4 1", "Kaczmarz %u %img 10"}), ScriptEnd::Error);
    EXPECT_TRUE(Logged("Kaczmarz: no system matrix is held"));

    // Held matrix: 4 rows × 3 voxels, the measurement its product with (1, 0, 2).
    TReal2DArray S(4, 3);
    const double v[] = {1, 2, 0, 0, 1, 3, 2, 0, 1, 1, 1, 1};
    std::copy(std::begin(v), std::end(v), S.data());
    ws.memory.sm_data = S;
    ASSERT_EQ(Run({"Data %u 0", "add_value_data %u 1", "add_value_data %u 6", "add_value_data %u 4",
                   "add_value_data %u 3", "Kaczmarz %u %img 500 0 1"}),
              ScriptEnd::Finished);
    const TReal1DArray& img = Data("IMG").data;
    ASSERT_EQ(img.size(), 3u);
    EXPECT_NEAR(img[0], 1, 1e-9);
    EXPECT_NEAR(img[1], 0, 1e-9);
    EXPECT_NEAR(img[2], 2, 1e-9);
    EXPECT_LT(Param("RESIDUAL"), 1e-9);
    EXPECT_EQ(Run({"Data %short 3 1", "Kaczmarz %short %img 5"}), ScriptEnd::Error);
    EXPECT_TRUE(Logged("the measurement has 3 values and 0 bins; the system matrix has 4 rows"));
    EXPECT_EQ(Run({"Kaczmarz %u %img 0"}), ScriptEnd::Error);
    EXPECT_EQ(Run({"Kaczmarz %u %img 5 -1"}), ScriptEnd::Error);

    // Kept vectors (no held matrix): complex columns, the measurement a spectrum.
    ws.memory.sm_data.clear();
    ws.memory.sf_data = {{{1, 0}, {0, 1}}, {{0, 2}, {1, 1}}};
    TSData& m = ws.memory.data.emplace_back();
    m.name = "BINS";
    // 3 × column 0 + 1 × column 1.
    m.cdata = {{3, 2}, {1, 4}};
    ASSERT_EQ(Run({"Kaczmarz %bins %img2 300"}), ScriptEnd::Finished);
    const TReal1DArray& img2 = Data("IMG2").data;
    ASSERT_EQ(img2.size(), 2u);
    EXPECT_NEAR(img2[0], 3, 1e-9);
    EXPECT_NEAR(img2[1], 1, 1e-9);
}

// A small scanner: a drive solenoid with a sine current, a receive coil, a 2 × 2 grid.
const std::vector<std::string> kScanner = {"Global_SAMPLINGRATE 100000",
                                           "Global_DATASIZE 200",
                                           "Global_DATAOFFSET 0",
                                           "add_conductor Solenoid 32 20 10 1 2",
                                           "Set_currentvar_Conductor 0 4 20*sin(2*pi*x/50)",
                                           "add_conductor Solenoid 32 15 10 1 2",
                                           "Set_RX_conductor 1 1 1 1 0 1",
                                           "add_mnp Cuboid 2 2 1 2 2 1"};

std::vector<std::string> With(std::vector<std::string> lines,
                              std::initializer_list<const char*> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// A time limit that runs out while a system matrix or a data set is computed stops the
// computation (within a stride of samples), not only the lines after it: nothing is kept,
// the cancel requests do not outlive the limit, and the next run goes through.
TEST_F(ScriptSMTest, ATimeLimitStopsARunningComputation) {
    struct Case {
        const char* size; // with 100 voxels or particles: seconds of work
        const char* command;
        std::function<bool()> kept;
    };
    const Case cases[] = {
        {"Global_DATASIZE 200000", "Generate_SM_data 1 1 1",
         [&] { return !ws.memory.sf_data.empty(); }},
        {"Global_DATASIZE 2000000", "Generate_dataset 1 sig 1 1 1",
         [&] { return LookUpData(ws, "SIG") != -1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        std::vector<std::string> lines = kScanner;
        lines.insert(lines.begin(), "clear_all");
        lines[2] = k.size;
        lines.back() = "add_mnp Cuboid 10 10 1 1 1 1";
        lines.push_back(k.command);
        ScriptEnd end = ScriptEnd::Finished;
        {
            ScriptTimeLimit limit(ws, 0.2);
            end = Run(lines);
        }
        EXPECT_EQ(end, ScriptEnd::TimeLimit);
        EXPECT_FALSE(k.kept()) << "a stopped run keeps nothing";
        EXPECT_FALSE(ws.system_matrix.cancel);
        EXPECT_FALSE(ws.data_run_state.cancel);
        ASSERT_EQ(Run({"Global_DATASIZE 200", k.command}), ScriptEnd::Finished);
        EXPECT_TRUE(k.kept());
    }
}

TEST_F(ScriptSMTest, SystemMatrixRunsKeptOrWritten) {
    ASSERT_EQ(Run(With(kScanner, {"Generate_SM_data 1 1 1"})), ScriptEnd::Finished)
        << ws.memory.log.front();
    EXPECT_EQ(ws.memory.sf_data.size(), 4u);
    EXPECT_EQ(ws.memory.sf_data[0].size(), 200u); // the whole spectrum of 200 samples

    // A loaded matrix is held until a keeping run replaces it.
    ws.memory.sm_data = TReal2DArray(2, 2);
    ASSERT_EQ(Run({"Generate_SM_data 1 2 1 FTSM 2 2 1 10"}), ScriptEnd::Finished)
        << ws.memory.log.front();
    EXPECT_EQ(ws.memory.sm_data.rows(), 0u);

    // Kind 1 written as one MDF file.
    ASSERT_EQ(Run({"Generate_SM_data 1 1 0 sm.mdf"}), ScriptEnd::Finished) << ws.memory.log.front();
    const test::MdfReader mdf(dir / "sm.mdf");
    ASSERT_TRUE(mdf.ok());
    // Four voxels as foreground frames and the empty bore as the background frame.
    EXPECT_EQ(mdf.Int64("/acquisition/numFrames"), 5);
    EXPECT_EQ(mdf.Int64("/acquisition/receiver/numSamplingPoints"), 200);
    EXPECT_TRUE(mdf.Exists("/calibration/snr"));

    struct Case {
        const char* line;
        const char* message;
    };
    const Case refused[] = {
        {"Generate_SM_data 1 3 1", "the kind is 0 (time), 1 (fourier) or 2 (SM), not 3"},
        {"Generate_SM_data 0 1 1", "conductor 0 is not a used receive coil"},
        {"Generate_SM_data 7 1 1", "there is no conductor 7 (2 in the list)"},
        {"Generate_SM_data 1 2 1", "kind 2 needs the settings line"},
        {"Generate_SM_data 1 1 0 sm.txt", "only .mdf"},
        {"Generate_SM_data 1 1 1 sm.mdf", "only .mdf"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Run({c.line}), ScriptEnd::Error) << c.line;
        EXPECT_TRUE(Logged(c.message)) << c.line << ": " << ws.memory.log.front();
    }
}

TEST_F(ScriptSMTest, RotationSeriesKeepsOneDataSetPerStepAndRestoresThePlacement) {
    ASSERT_EQ(Run(With(kScanner, {"set_position_mnp 0 1 0 0 0 0 10",
                                  "Generate_COMPASS_data 1 0 3 90 2 turn"})),
              ScriptEnd::Finished)
        << ws.memory.log.front();
    for (const char* name : {"TURN00000", "TURN00001", "TURN00002"})
        EXPECT_EQ(Data(name).data.size(), 200u) << name;
    // A quarter turn about z moves the 2 × 2 grid onto itself but not the offset one, so the
    // first two steps differ.
    EXPECT_NE(Data("TURN00000").data, Data("TURN00001").data);
    EXPECT_EQ(ws.ensembles[0]._3DData.rz, 10);
    EXPECT_EQ(ws.ensembles[0]._3DData.tx, 1);
    EXPECT_EQ(Run({"Generate_COMPASS_data 1 0 3 90 5"}), ScriptEnd::Error);
    EXPECT_EQ(Run({"Generate_COMPASS_data 0 0 3 90"}), ScriptEnd::Error);
}

double Pearson(const TReal1DArray& a, const TReal1DArray& b) {
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The example script end to end on a smaller grid: scanner, system matrix, phantom,
// reconstruction; the image must resemble the phantom counted on the grid.
TEST_F(ScriptSMTest, SimulationToImageReconstructsThePhantom) {
    const std::vector<std::string> lines = ReadTextLines(
        std::string(ORBWEAVE_SOURCE_DIR) + "/examples/scripts/simulate_and_reconstruct.orbs");
    ws.scripting.preset_params["N"] = "14";
    ws.scripting.preset_params["PITCH"] = "1,7";
    ws.scripting.preset_params["ZOOM"] = "2";
    ASSERT_EQ(Run(lines), ScriptEnd::Finished) << ws.memory.log.front();
    const TReal1DArray& image = Data("IMAGE").data;
    const TReal1DArray& truth = Data("TRUTH").data;
    ASSERT_EQ(image.size(), 196u);
    ASSERT_EQ(truth.size(), 196u);
    const double r = Pearson(image, truth);
    RecordProperty("pearson", std::to_string(r));
    EXPECT_GE(r, 0.8);
    EXPECT_TRUE(fs::exists(dir / "reconstruction.png"));
    EXPECT_TRUE(fs::exists(dir / "phantom.png"));
    // Both side by side, and under them the correlation of the two grids.
    const ArgbBitmap both = test::ReadPngFile(dir / "comparison.png");
    PictureStyle style;
    style.min_pixels = 320;
    const PictureLayout one = LayoutOf(ScalarGrid{14, 14, {}}, style);
    EXPECT_EQ(both.width, 2 * one.width);
    const std::string caption = "correlation r = " + FormatFloat("0.0000", r) + " over 196 values";
    ArgbBitmap alone(TextWidth(caption, 2), kGlyphHeight * 2, 0xFFFFFFFF);
    DrawText(alone, 0, 0, caption, 2, 0xFF000000);
    ASSERT_GE(both.height, one.height + 6 + alone.height);
    int differing = 0;
    for (int j = 0; j < alone.height; ++j)
        for (int i = 0; i < alone.width; ++i)
            differing += (alone.at(i, j) == 0xFF000000) !=
                         (both.at(8 + i, one.height + 6 + j) == 0xFF000000);
    EXPECT_EQ(differing, 0) << caption;
}

} // namespace
} // namespace orbweave
