// orbweave-cli reco on Orbweave's own chain: the field-free-point scanner's system matrix
// on a 7 x 7 grid (sm --mdf), the measurement of two particles at two of its voxels from
// `run --mdf` (time form), and the image that makes those two voxels the brightest;
// wrong options and a missing file write nothing.
#include "cli_run.h"
#include "core/file_io.h"
#include "io/volume_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using orbweave::test::CliRun;
using orbweave::test::Contains;
using orbweave::test::RunQuiet;
using orbweave::test::TempFolder;

const std::string kProject = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/ffp_scanner.orb5";
// ScannerWith replaces only the first occurrence of this ensemble line in the example project.
constexpr const char* kPhantomLine = "settings=Ellipsoid 15 15 9 1 1 1 7 5 4";

// Reads the example scanner project, swaps its phantom ensemble line for "settings=" plus the
// given ensemble, writes the result to dir/name.orb5 (creating dir) and returns that path; the
// project's other settings stay as they are.
std::string ScannerWith(const fs::path& dir, const std::string& name, const std::string& ensemble) {
    std::string text = orbweave::ReadFileBytes(kProject);
    const std::size_t at = text.find(kPhantomLine);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, std::string(kPhantomLine).size(), "settings=" + ensemble);
    fs::create_directories(dir);
    const std::string path = (dir / (name + ".orb5")).string();
    orbweave::WriteFileAtomically(path, text);
    return path;
}

// One row of image.csv: the voxel centre's x and y in metres and its reconstructed value.
struct Voxel {
    double x, y, value;
};

// image.csv: "frame,ix,iy,iz,x_m,y_m,z_m,value".
std::vector<Voxel> ReadImage(const std::string& path) {
    std::vector<Voxel> out;
    std::istringstream lines(orbweave::ReadFileBytes(path));
    std::string line;
    // The header is read first and must match exactly, so the loop below sees only data rows.
    std::getline(lines, line);
    EXPECT_EQ(line, "frame,ix,iy,iz,x_m,y_m,z_m,value");
    while (std::getline(lines, line)) {
        std::vector<double> v;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) v.push_back(std::stod(cell));
        // Rows without all eight cells are skipped; columns 4, 5 and 7 are x_m, y_m and value.
        if (v.size() == 8) out.push_back({v[4], v[5], v[7]});
    }
    return out;
}

TEST(CliReco, OwnSystemMatrixAndRunMeasurementGiveThePhantom) {
    TempFolder dir("cli_reco");
    const std::string d = dir.path().string();
    // The system matrix's voxels: a 7 x 7 x 1 grid, which the NIfTI checks below put at 1 mm
    // spacing from -3 to 3 mm.
    const std::string grid = ScannerWith(dir.path(), "grid", "Cuboid 7 7 1 1 1 1");
    // Two particles, which the check of the brightest voxels expects at (-2, 1) and (1, -1) mm,
    // both on grid voxels.
    const std::string phantom = ScannerWith(dir.path(), "phantom", "Custom 2 -2 1 0 1 -1 0");
    const CliRun sm =
        RunQuiet({"sm", grid, "--coil", "4", "--kind", "Fourier data", "--mdf", d + "/sm.mdf"});
    ASSERT_EQ(sm.status, 0) << sm.err;
    // The run names its MDF after the project, hence run/phantom.mdf.
    const CliRun run = RunQuiet({"run", phantom, "--out", d + "/run", "--mdf", d + "/run"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(d + "/run/phantom.mdf"));

    const CliRun r =
        RunQuiet({"reco", "--sm", d + "/sm.mdf", "--measurement", d + "/run/phantom.mdf", "--out",
                  d + "/reco", "--snr", "0,5", "--sweeps", "10", "--nonnegative"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "note: measurement in time form: transformed")) << r.out;
    EXPECT_TRUE(Contains(r.out, "frequencies selected: ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "(SNR from /calibration/snr)")) << r.out;
    EXPECT_TRUE(Contains(r.out, "residual per sweep: ")) << r.out;
    for (const char* file : {"image.nii", "image.csv", "summary.txt", "slice_z0.png"})
        EXPECT_TRUE(fs::exists(d + "/reco/" + file)) << file;

    std::vector<Voxel> image = ReadImage(d + "/reco/image.csv");
    // 49 = 7 x 7 x 1 voxels, one row each.
    ASSERT_EQ(image.size(), 49u);
    // Descending by value: image[0] is the brightest voxel and image.back() the dimmest, which the
    // NIfTI range check below relies on.
    std::sort(image.begin(), image.end(),
              [](const Voxel& a, const Voxel& b) { return a.value > b.value; });
    std::vector<std::pair<long, long>> brightest;
    for (std::size_t i = 0; i < 2; ++i)
        brightest.push_back({std::lround(image[i].x * 1e3), std::lround(image[i].y * 1e3)});
    std::sort(brightest.begin(), brightest.end());
    EXPECT_EQ(brightest, (std::vector<std::pair<long, long>>{{-2, 1}, {1, -1}}));
    // The NIfTI image: 7 x 7 x 1 voxels of 1 mm, voxel 0's centre at (-3, -3, 0) mm (the
    // grid of 1 mm around the origin), the values restored by scl_slope and scl_inter.
    orbweave::TNiftiHeader h;
    orbweave::TData7D volume;
    ASSERT_TRUE(orbweave::ReadVolume(d + "/reco/image.nii", h, volume));
    EXPECT_EQ(h.dim[1], 7);
    EXPECT_EQ(h.dim[2], 7);
    EXPECT_EQ(h.dim[3], 1);
    EXPECT_NEAR(h.pixdim[1], 1, 1e-6);
    EXPECT_NEAR(h.pixdim[2], 1, 1e-6);
    EXPECT_NEAR(h.srow_x[3], -3, 1e-5);
    EXPECT_NEAR(h.srow_y[3], -3, 1e-5);
    EXPECT_NEAR(h.srow_x[0], 1, 1e-6);
    const double* first = volume.data.data();
    const auto [lo, hi] = std::minmax_element(first, first + volume.data.size());
    // The stored minimum and maximum, scaled by scl_slope and shifted by scl_inter, must equal the
    // CSV's extremes; both tolerances are relative to the brightest value.
    EXPECT_NEAR(*hi * h.scl_slope + h.scl_inter, image[0].value, 1e-6 * image[0].value);
    EXPECT_NEAR(*lo * h.scl_slope + h.scl_inter, image.back().value, 1e-6 * image[0].value);

    // Mean of the 47 voxels left after the two brightest (49 - 2); the weaker particle must stand
    // out by more than four times it.
    const double rest = std::accumulate(image.begin() + 2, image.end(), 0.0,
                                        [](double s, const Voxel& v) { return s + v.value; }) /
                        47.0;
    EXPECT_GT(image[1].value, 4 * rest);
}

TEST(CliReco, WrongOptionsAndFilesWriteNothing) {
    TempFolder dir("cli_reco");
    const std::string d = dir.path().string();
    fs::create_directories(d);
    // A file that exists but is not HDF5, so reading fails on its content rather than on its
    // absence.
    orbweave::WriteFileAtomically(d + "/text.mdf", "not an HDF5 file");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string out = d + "/out";
    // Status 1 for files that cannot be read, 2 for bad option values; the status 2 cases name
    // files a and b that do not exist, so each expects its option message rather than a file
    // error.
    const Case cases[] = {
        {{"reco", "--sm", d + "/none.mdf", "--measurement", d + "/none.mdf", "--out", out},
         1,
         "cannot read MDF file"},
        {{"reco", "--sm", d + "/text.mdf", "--measurement", d + "/text.mdf", "--out", out},
         1,
         ": not an HDF5 file"},
        {{"reco", "--sm", d + "/a", "--measurement", d + "/b", "--out", out, "--weighting", "rows"},
         2,
         "--weighting is none or energy"},
        {{"reco", "--sm", d + "/a", "--measurement", d + "/b", "--out", out, "--frames", "all"},
         2,
         "--frames is mean or each"},
        {{"reco", "--sm", d + "/a", "--measurement", d + "/b", "--out", out, "--sweeps", "0"},
         2,
         "--sweeps must be"},
        {{"reco", "--sm", d + "/a", "--measurement", d + "/b", "--out", out, "--colormap", "jet"},
         2,
         "--colormap is viridis, magma, grey or diverging"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        // Every case, including the failed reads, must leave the output folder uncreated.
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
