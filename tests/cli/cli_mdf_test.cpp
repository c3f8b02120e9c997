// MDF files from the command line: a system matrix (sm --kind "Fourier data" --mdf) and
// measurements (dataset --mdf, run --mdf), read back with the HDF5 library alone: every
// field the format requires with its type and shape, and a phantom reconstructed from
// the two files.
#include "app/host.h"
#include "app/system_matrix_run.h"
#include "cli/run_cli.h"
#include "cli_run.h"
#include "cli_spawn.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/data_files.h"
#include "io/project_file.h"
#include "mdf_read.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <csignal>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orbweave::test::CliRun;
using orbweave::test::Contains;
using orbweave::test::MdfDatasetInfo;
using orbweave::test::MdfReader;
using orbweave::test::RunCli;
using orbweave::test::RunQuiet;
using orbweave::test::TempFolder;

const std::string kProject = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/ffp_scanner.orb5";
constexpr const char* kPhantomLine = "settings=Ellipsoid 15 15 9 1 1 1 7 5 4";
constexpr std::int64_t kSamples = 16320, kBins = kSamples / 2 + 1;

// The field-free-point scanner with another particle distribution (and the ensemble
// switched off with `unused`), written into `dir` as NAME.orb5.
std::string ScannerWith(const fs::path& dir, const std::string& name, const std::string& ensemble,
                        bool unused = false) {
    std::string text = orbweave::ReadFileBytes(kProject);
    const std::size_t at = text.find(kPhantomLine);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, std::string(kPhantomLine).size(), "settings=" + ensemble);
    if (unused) {
        const std::size_t used = text.find("isUsed=True", at);
        text.replace(used, 11, "isUsed=False");
    }
    fs::create_directories(dir);
    const std::string path = (dir / (name + ".orb5")).string();
    orbweave::WriteFileAtomically(path, text);
    return path;
}

// A position in m as the per-voxel files' info line writes it in mm: "-3,000".
std::string MmText(double m) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", m * 1e3);
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');
    return out == "-0,000" ? "0,000" : out;
}

enum Kind { kString, kFloat64, kInt64, kInt8, kComplex };

struct Field {
    const char* path;
    Kind kind;
    std::vector<hsize_t> shape; // empty: one value (scalar)
};

void ExpectField(const MdfReader& r, const Field& f) {
    SCOPED_TRACE(f.path);
    const MdfDatasetInfo info = r.Info(f.path);
    ASSERT_TRUE(info.exists);
    EXPECT_EQ(info.scalar, f.shape.empty());
    EXPECT_EQ(info.shape, f.shape);
    switch (f.kind) {
    case kString:
        EXPECT_EQ(info.type_class, H5T_STRING);
        EXPECT_TRUE(info.variable_string);
        EXPECT_TRUE(info.utf8);
        break;
    case kFloat64:
    case kInt64:
    case kInt8:
        EXPECT_EQ(info.type_class, f.kind == kFloat64 ? H5T_FLOAT : H5T_INTEGER);
        EXPECT_EQ(info.size, f.kind == kInt8 ? 1u : 8u);
        EXPECT_TRUE(info.little_endian);
        break;
    case kComplex:
        EXPECT_EQ(info.type_class, H5T_COMPOUND);
        EXPECT_EQ(info.size, 16u);
        EXPECT_EQ(info.members, (std::vector<std::string>{"r", "i"}));
        EXPECT_EQ(info.offsets, (std::vector<std::size_t>{0, 8}));
        break;
    }
}

// Every field a measurement and a system matrix both require, for D drive channels, A tracers and N
// frames.
std::vector<Field> CommonFields(hsize_t D, hsize_t A, hsize_t N) {
    return {
        {"/time", kString, {}},
        {"/uuid", kString, {}},
        {"/version", kString, {}},
        {"/study/description", kString, {}},
        {"/study/name", kString, {}},
        {"/study/number", kInt64, {}},
        {"/study/uuid", kString, {}},
        {"/experiment/description", kString, {}},
        {"/experiment/isSimulation", kInt8, {}},
        {"/experiment/name", kString, {}},
        {"/experiment/number", kInt64, {}},
        {"/experiment/subject", kString, {}},
        {"/experiment/uuid", kString, {}},
        {"/tracer/batch", kString, {A}},
        {"/tracer/concentration", kFloat64, {A}},
        {"/tracer/name", kString, {A}},
        {"/tracer/solute", kString, {A}},
        {"/tracer/vendor", kString, {A}},
        {"/tracer/volume", kFloat64, {A}},
        {"/scanner/facility", kString, {}},
        {"/scanner/manufacturer", kString, {}},
        {"/scanner/name", kString, {}},
        {"/scanner/operator", kString, {}},
        {"/scanner/topology", kString, {}},
        {"/acquisition/numAverages", kInt64, {}},
        {"/acquisition/numFrames", kInt64, {}},
        {"/acquisition/numPeriodsPerFrame", kInt64, {}},
        {"/acquisition/startTime", kString, {}},
        {"/acquisition/drivefield/baseFrequency", kFloat64, {}},
        {"/acquisition/drivefield/cycle", kFloat64, {}},
        {"/acquisition/drivefield/divider", kInt64, {D, 1}},
        {"/acquisition/drivefield/numChannels", kInt64, {}},
        {"/acquisition/drivefield/phase", kFloat64, {1, D, 1}},
        {"/acquisition/drivefield/strength", kFloat64, {1, D, 1}},
        {"/acquisition/drivefield/waveform", kString, {D, 1}},
        {"/acquisition/receiver/bandwidth", kFloat64, {}},
        {"/acquisition/receiver/numChannels", kInt64, {}},
        {"/acquisition/receiver/numSamplingPoints", kInt64, {}},
        {"/acquisition/receiver/unit", kString, {}},
        {"/measurement/isBackgroundCorrected", kInt8, {}},
        {"/measurement/isBackgroundFrame", kInt8, {N}},
        {"/measurement/isFastFrameAxis", kInt8, {}},
        {"/measurement/isFourierTransformed", kInt8, {}},
        {"/measurement/isFramePermutation", kInt8, {}},
        {"/measurement/isFrequencySelection", kInt8, {}},
        {"/measurement/isSparsityTransformed", kInt8, {}},
        {"/measurement/isSpectralLeakageCorrected", kInt8, {}},
        {"/measurement/isTransferFunctionCorrected", kInt8, {}},
        {"/_orbweave/project", kString, {}},
    };
}

// The values both kinds of file hold for the scanner of examples/ffp_scanner.orb5 with one
// receive channel: two sine drive channels at 2,5 MHz / 102 and / 96, the project's text.
void ExpectScanner(const MdfReader& r, std::int64_t frames) {
    EXPECT_EQ(r.String("/version"), "2.1.0");
    EXPECT_EQ(r.String("/uuid").size(), 36u);
    EXPECT_NE(r.String("/uuid"), r.String("/study/uuid"));
    EXPECT_EQ(r.Int8("/experiment/isSimulation"), 1);
    EXPECT_EQ(r.Int64("/acquisition/numFrames"), frames);
    EXPECT_EQ(r.Int64("/acquisition/numPeriodsPerFrame"), 1);
    EXPECT_EQ(r.Double("/acquisition/drivefield/baseFrequency"), 2.5e6);
    EXPECT_EQ(r.Int64s("/acquisition/drivefield/divider"), (std::vector<std::int64_t>{102, 96}));
    EXPECT_DOUBLE_EQ(r.Double("/acquisition/drivefield/cycle"), 1632 / 2.5e6);
    EXPECT_EQ(r.Strings("/acquisition/drivefield/waveform"),
              (std::vector<std::string>{"sine", "sine"}));
    // 12·sin(2π·x/P) with the stored samples starting at x = 1 (delay 1).
    const std::vector<double> phase = r.Doubles("/acquisition/drivefield/phase");
    ASSERT_EQ(phase.size(), 2u);
    EXPECT_NEAR(phase[0], 2 * M_PI / 102, 1e-9);
    EXPECT_NEAR(phase[1], 2 * M_PI / 96, 1e-9);
    for (double s : r.Doubles("/acquisition/drivefield/strength")) {
        EXPECT_GT(s, 1e-4); // a few mT/µ0 at the centre
        EXPECT_LT(s, 1e-2);
    }
    EXPECT_EQ(r.Double("/acquisition/receiver/bandwidth"), 1.25e6);
    EXPECT_EQ(r.Int64("/acquisition/receiver/numChannels"), 1);
    EXPECT_EQ(r.Int64("/acquisition/receiver/numSamplingPoints"), kSamples);
    EXPECT_EQ(r.Strings("/tracer/name"), (std::vector<std::string>{"MNP0"}));
    EXPECT_EQ(r.Doubles("/tracer/concentration"), (std::vector<double>{1}));
    const std::string project = r.String("/_orbweave/project");
    EXPECT_TRUE(Contains(project, "[MNPlist]")) << project.substr(0, 200);
    EXPECT_TRUE(Contains(project, "currentformula=12*sin(2*pi*x/102)"));
}

TEST(CliMdf, SystemMatrixFileHoldsEveryRequiredFieldAndStreamsTheRunsSpectra) {
    TempFolder dir("cli_mdf");
    const std::string project = ScannerWith(dir.path(), "grid", "Cuboid 7 7 1 1 1 1");
    const std::string file = (dir.path() / "sm.mdf").string();
    const CliRun r =
        RunQuiet({"sm", project, "--coil", "4", "--kind", "Fourier data", "--mdf", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "written: " + file)) << r.out;
    EXPECT_FALSE(Contains(r.out, "no regular grid"));
    EXPECT_FALSE(fs::exists(dir.path() / "cdata00000.cmpi")); // the MDF file instead
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    const MdfReader m(file);
    ASSERT_TRUE(m.ok());
    const hsize_t O = 49, N = O + 1;
    std::vector<Field> fields = CommonFields(2, 1, N);
    fields.push_back({"/measurement/data", kComplex, {1, 1, kBins, N}});
    fields.push_back({"/calibration/method", kString, {}});
    fields.push_back({"/calibration/size", kInt64, {3}});
    fields.push_back({"/calibration/fieldOfView", kFloat64, {3}});
    fields.push_back({"/calibration/fieldOfViewCenter", kFloat64, {3}});
    fields.push_back({"/calibration/positions", kFloat64, {O, 3}});
    fields.push_back({"/calibration/order", kString, {}});
    fields.push_back({"/calibration/snr", kFloat64, {1, 1, kBins}});
    for (const Field& f : fields) ExpectField(m, f);
    ExpectScanner(m, static_cast<std::int64_t>(N));

    EXPECT_EQ(m.Int8("/measurement/isFourierTransformed"), 1);
    EXPECT_EQ(m.Int8("/measurement/isFastFrameAxis"), 1);
    std::vector<std::int8_t> background(N, 0);
    background.back() = 1;
    EXPECT_EQ(m.Int8s("/measurement/isBackgroundFrame"), background);
    EXPECT_EQ(m.String("/calibration/method"), "simulation");
    EXPECT_EQ(m.String("/calibration/order"), "xyz");
    EXPECT_EQ(m.Int64s("/calibration/size"), (std::vector<std::int64_t>{7, 7, 1}));
    const std::vector<double> fov = m.Doubles("/calibration/fieldOfView");
    EXPECT_NEAR(fov[0], 7e-3, 1e-12);
    EXPECT_NEAR(fov[1], 7e-3, 1e-12);
    // Positions in m, x fastest: frame o at x = -3 + o % 7 mm, y = -3 + o / 7 mm.
    const std::vector<double> pos = m.Doubles("/calibration/positions");
    for (hsize_t o = 0; o < O; ++o) {
        EXPECT_NEAR(pos[o * 3 + 0], (-3.0 + static_cast<double>(o % 7)) * 1e-3, 1e-12) << o;
        EXPECT_NEAR(pos[o * 3 + 1], (-3.0 + static_cast<double>(o / 7)) * 1e-3, 1e-12) << o;
        EXPECT_NEAR(pos[o * 3 + 2], 0, 1e-12) << o;
    }

    // The columns are the spectra of the same run written as per-voxel files, voxel v
    // (the cuboid lists y fastest) in the frame of its position in x-fastest order.
    const CliRun files = RunQuiet({"sm", project, "--coil", "4", "--kind", "Fourier data", "--out",
                                   (dir.path() / "files").string()});
    ASSERT_EQ(files.status, 0) << files.err;
    const std::vector<std::complex<double>> data = m.Complexes("/measurement/data");
    const std::vector<std::int64_t> voxel_of = m.Int64s("/_orbweave/voxelIndex");
    ASSERT_EQ(voxel_of.size(), O);
    for (hsize_t o : {hsize_t{0}, hsize_t{1}, hsize_t{8}, hsize_t{48}}) {
        SCOPED_TRACE(o);
        const std::int64_t v = voxel_of[o];
        const std::string name = (dir.path() / "files" / "cdata").string();
        char number[8];
        std::snprintf(number, sizeof number, "%05lld", static_cast<long long>(v));
        const orbweave::TCMPIData set = orbweave::ReadCMPIData(name + number + ".cmpi");
        ASSERT_GE(set.data.size(), static_cast<std::size_t>(kBins));
        for (hsize_t k = 0; k < static_cast<hsize_t>(kBins); k += 97) {
            EXPECT_EQ(data[k * N + o].real(), set.data[k].x) << k;
            EXPECT_EQ(data[k * N + o].imag(), set.data[k].y) << k;
        }
        // The position of that voxel's frame is the file's info line.
        EXPECT_TRUE(Contains(set.info.at(0), MmText(pos[o * 3]) + " " + MmText(pos[o * 3 + 1])))
            << set.info.at(0);
    }
    // The background frame (no particles, no noise) is zero; the SNR peaks at the drive
    // harmonics' mixing lines, not in the empty bins.
    for (hsize_t k = 0; k < static_cast<hsize_t>(kBins); ++k)
        ASSERT_EQ(data[k * N + O], std::complex<double>(0, 0)) << k;
    const std::vector<double> snr = m.Doubles("/calibration/snr");
    const auto best = std::max_element(snr.begin(), snr.end()) - snr.begin();
    EXPECT_EQ(best % 10, 0) << best; // 10 repetitions of the Lissajous cycle: lines at k = 10·m
}

TEST(CliMdf, VoxelsThatFormNoGridAreWrittenWithoutSize) {
    TempFolder dir("cli_mdf");
    const std::string project = ScannerWith(dir.path(), "loose", "Custom 3 0 0 0 1 0 0 3 1 0");
    const std::string file = (dir.path() / "sm.mdf").string();
    const CliRun r =
        RunQuiet({"sm", project, "--coil", "4", "--kind", "Fourier data", "--mdf", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        Contains(r.out, "the voxels form no regular grid: the MDF file has no /calibration/size"))
        << r.out;
    const MdfReader m(file);
    EXPECT_FALSE(m.Info("/calibration/size").exists);
    ExpectField(m, {"/calibration/positions", kFloat64, {3, 3}});
    EXPECT_EQ(m.Doubles("/calibration/positions"),
              (std::vector<double>{0, 0, 0, 1e-3, 0, 0, 3e-3, 1e-3, 0}));
    const std::vector<double> fov = m.Doubles("/calibration/fieldOfView");
    EXPECT_NEAR(fov[0], 3e-3, 1e-15);
    EXPECT_NEAR(fov[1], 1e-3, 1e-15);
}

// Measurements of both commands, in time and in Fourier form.
TEST(CliMdf, MeasurementsHoldEveryRequiredFieldInTimeAndFourierForm) {
    TempFolder dir("cli_mdf");
    const std::string project = ScannerWith(dir.path(), "scan", "Cuboid 2 2 1 1 1 1");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        bool fourier;
    };
    const std::string d = dir.path().string();
    const Case cases[] = {
        {"dataset, time",
         {"dataset", project, "--coil", "4", "--out", d + "/a", "--mdf", d + "/t.mdf"},
         d + "/t.mdf",
         false},
        {"dataset, Fourier",
         {"dataset", project, "--coil", "4", "--out", d + "/a", "--mdf", d + "/f.mdf", "--fourier"},
         d + "/f.mdf",
         true},
        {"run, time",
         {"run", project, "--out", d + "/r", "--mdf", d + "/rt"},
         d + "/rt/scan.mdf",
         false},
        {"run, Fourier",
         {"run", project, "--out", d + "/r", "--mdf", d + "/rf", "--fourier"},
         d + "/rf/scan.mdf",
         true},
    };
    std::vector<std::complex<double>> spectra[2];
    std::vector<double> series[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = RunQuiet(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, c.file)) << r.out;
        const MdfReader m(c.file);
        ASSERT_TRUE(m.ok());
        std::vector<Field> fields = CommonFields(2, 1, 1);
        fields.push_back({"/measurement/data",
                          c.fourier ? kComplex : kFloat64,
                          {1, 1, 1, static_cast<hsize_t>(c.fourier ? kBins : kSamples)}});
        for (const Field& f : fields) ExpectField(m, f);
        ExpectScanner(m, 1);
        EXPECT_FALSE(m.Info("/calibration/method").exists);
        EXPECT_EQ(m.Int8("/measurement/isFourierTransformed"), c.fourier ? 1 : 0);
        EXPECT_EQ(m.Int8("/measurement/isFastFrameAxis"), 0);
        EXPECT_EQ(m.Int8s("/measurement/isBackgroundFrame"), (std::vector<std::int8_t>{0}));
        const bool run = c.args[0] == "run";
        if (c.fourier) {
            spectra[run] = m.Complexes("/measurement/data");
        } else {
            series[run] = m.Doubles("/measurement/data");
        }
    }
    // Both commands measure the same scanner alike; the Fourier form is the time form's
    // one-sided spectrum.
    EXPECT_EQ(series[0], series[1]);
    EXPECT_EQ(spectra[0], spectra[1]);
    ASSERT_EQ(series[0].size(), static_cast<std::size_t>(kSamples));
    ASSERT_EQ(spectra[0].size(), static_cast<std::size_t>(kBins));
    double peak = 0;
    for (const auto& s : spectra[0]) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0);
    // Bins straight from the DFT's sum: the Lissajous lines at 10·m and empty bins between.
    for (const std::int64_t k :
         {std::int64_t{10}, std::int64_t{30}, std::int64_t{40}, std::int64_t{123}, kBins - 1}) {
        std::complex<double> sum = 0;
        for (std::int64_t n = 0; n < kSamples; ++n)
            sum += series[0][static_cast<std::size_t>(n)] *
                   std::polar(1.0, -2 * M_PI * static_cast<double>(k * n % kSamples) / kSamples);
        EXPECT_LT(std::abs(spectra[0][static_cast<std::size_t>(k)] - sum), 1e-9 * peak) << k;
    }
}

TEST(CliMdf, WrongOptionsAndUnwritablePathsWriteNothing) {
    TempFolder dir("cli_mdf");
    const std::string project = ScannerWith(dir.path(), "scan", "Cuboid 2 2 1 1 1 1");
    const std::string empty = ScannerWith(dir.path(), "empty", "Cuboid 2 2 1 1 1 1", true);
    const std::string d = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says; // on standard error, or standard output with status 0
    };
    const Case cases[] = {
        {{"sm", project, "--coil", "4", "--settings", "FTSM 1 1 1 40", "--mdf", d + "/x.mdf"},
         2,
         "--mdf writes a system matrix of --kind \"Fourier data\""},
        {{"run", project, "--out", d + "/r", "--fourier"}, 2, "--fourier goes with --mdf"},
        {{"dataset", project, "--coil", "4", "--fourier"}, 2, "--fourier goes with --mdf"},
        {{"sm", project, "--coil", "4", "--kind", "Fourier data", "--mdf", d + "/no/x.mdf"},
         1,
         "cannot write file: "},
        {{"dataset", project, "--coil", "4", "--out", d + "/a", "--mdf", d + "/no/x.mdf"},
         1,
         "No such file or directory"},
        // Nothing measured: no particles in use.
        {{"run", empty, "--out", d + "/r", "--mdf", d + "/none"},
         0,
         "MDF: no signal, nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(Contains(c.status == 0 ? r.out : r.err, c.says)) << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x.mdf"));
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "none"));
}

// A run cancelled between chunks of voxels leaves no MDF file (nor its temporary file).
struct CancellingHost : orbweave::RecordingHost {
    std::atomic<bool>* cancel = nullptr;
    int notes = 0;
    void ShowProgress(bool show, const std::string& t, const std::string& x) override {
        if (cancel && show && x.starts_with("progress") && ++notes == 2) *cancel = true;
        RecordingHost::ShowProgress(show, t, x);
    }
};

TEST(CliMdf, ACancelledSystemMatrixRunLeavesNoFile) {
    TempFolder dir("cli_mdf");
    // Enough voxels for two chunks of voxels even on a machine of 100 workers.
    const std::string project = ScannerWith(dir.path() / "p", "grid", "Cuboid 30 30 1 0,2 0,2 1");
    CancellingHost host;
    orbweave::Workspace ws{host};
    ASSERT_TRUE(orbweave::LoadProject(ws, project));
    host.cancel = &ws.system_matrix.cancel;
    orbweave::SMRunParams p;
    p.coil = 4;
    p.N = 204;
    p.d = 1;
    p.kind = orbweave::kSMFourierData;
    p.mdf = (dir.path() / "out" / "sm.mdf").string();
    fs::create_directories(dir.path() / "out");
    try {
        orbweave::Calc_SystemMatrix(ws, p);
        ADD_FAILURE() << "not cancelled";
    } catch (const orbweave::InputError& e) {
        EXPECT_EQ(std::string(e.what()), "calc system matrix cancelled: nothing kept or written");
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    // The ensemble is in use again after the run without particles for the background.
    EXPECT_TRUE(ws.ensembles.at(0).isUsed);
}

// A disk that fills while the system matrix is written (a process limited to files of
// 500 kB): the command ends with the message naming the file, exit status 1 (a crash of the
// HDF5 library's shutdown ended it with a segmentation fault), and no file is left.
TEST(CliMdf, AFullDiskEndsTheRunWithTheMessageAndNoFile) {
    TempFolder dir("cli_mdf");
    fs::create_directories(dir.path() / "out");
    const std::string target = dir / "out/o9.mdf", err = dir / "err.txt";
    const pid_t pid = orbweave::test::SpawnCli(
        {"sm", kProject, "--coil", "4", "--kind", "Fourier data", "--mdf", target},
        orbweave::test::SpawnOptions().FileLimit(500 * 1024).Err(err));
    ASSERT_GT(pid, 0);
    const int status = orbweave::test::WaitFor(pid);
    const std::string said = orbweave::test::FileText(err);
    EXPECT_EQ(status, 1) << said;
    EXPECT_TRUE(Contains(said, "cannot write file: " + target + " (")) << said;
    EXPECT_TRUE(Contains(said, "(is the disk full?)")) << said;
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
}

// SIGTERM (or Ctrl+C) while the voxels of an MDF system matrix are computed: the run stops,
// its hidden temporary file goes, and the program exits with 143 (130).
TEST(CliMdf, AStoppedRunLeavesNoTemporaryFile) {
    TempFolder dir("cli_mdf");
    // Enough voxels that the run is still computing when the signal comes.
    const std::string project = ScannerWith(dir.path() / "p", "grid", "Cuboid 40 40 1 0,2 0,2 1");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path out = dir.path() / ("out" + std::to_string(signal));
        fs::create_directories(out);
        const std::string err = dir / "err.txt";
        const pid_t pid =
            orbweave::test::SpawnCli({"sm", project, "--coil", "4", "--kind", "Fourier data",
                                      "--mdf", (out / "x.mdf").string()},
                                     orbweave::test::SpawnOptions().Err(err));
        ASSERT_GT(pid, 0);
        const bool started = orbweave::test::WaitUntil([&] { return !fs::is_empty(out); });
        ASSERT_EQ(::kill(pid, signal), 0);
        const int status = orbweave::test::WaitFor(pid);
        ASSERT_TRUE(started);
        EXPECT_EQ(status, 128 + signal) << orbweave::test::FileText(err);
        EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
    }
}

// MDF output needs no temporary folder ($TMPDIR that does not exist): the files are made
// beside their targets. The target is checked before the run: a folder that is missing
// ends the command before anything is computed, naming the file.
TEST(CliMdf, NoTemporaryFolderIsNeededAndTheTargetIsCheckedFirst) {
    TempFolder dir("cli_mdf");
    const std::string project = ScannerWith(dir.path(), "grid", "Cuboid 3 3 1 2 2 1");
    const std::string d = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string made; // the file made, or the file named in the message
    };
    const Case cases[] = {
        {{"sm", project, "--coil", "4", "--kind", "Fourier data", "--mdf", d + "/a.mdf"},
         0,
         d + "/a.mdf"},
        {{"dataset", project, "--coil", "4", "--out", d + "/b", "--mdf", d + "/b.mdf"},
         0,
         d + "/b.mdf"},
        {{"run", project, "--out", d + "/r", "--mdf", d + "/c"}, 0, d + "/c/grid.mdf"},
        {{"dataset", project, "--coil", "4", "--out", d + "/e", "--mdf", d + "/no/e.mdf"},
         1,
         d + "/no/e.mdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.made);
        const std::string out = dir / "out.txt", err = dir / "err.txt";
        const pid_t pid = orbweave::test::SpawnCli(
            c.args, orbweave::test::SpawnOptions().Env("TMPDIR=" + d + "/none").Out(out).Err(err));
        ASSERT_GT(pid, 0);
        const int status = orbweave::test::WaitFor(pid);
        const std::string said = orbweave::test::FileText(err);
        EXPECT_EQ(status, c.status) << said;
        EXPECT_FALSE(Contains(said, "internal error")) << said;
        if (c.status == 0) {
            EXPECT_TRUE(fs::is_regular_file(c.made));
        } else {
            EXPECT_TRUE(
                Contains(said, "cannot write file: " + c.made + " (No such file or directory)"))
                << said;
            EXPECT_EQ(orbweave::test::FileText(out), "") << "nothing computed";
        }
    }
}

// Reconstruction from the two files alone: the system matrix of a 7 x 7 grid and the
// measurement of two particles at two of its voxels; a few Kaczmarz sweeps over the
// well-measured bins make those two voxels the brightest.
TEST(CliMdf, APhantomIsReconstructedFromTheSystemMatrixAndMeasurementFiles) {
    TempFolder dir("cli_mdf");
    const std::string d = dir.path().string();
    const std::string grid = ScannerWith(dir.path(), "grid", "Cuboid 7 7 1 1 1 1");
    const std::string phantom = ScannerWith(dir.path(), "phantom", "Custom 2 -2 1 0 1 -1 0");
    ASSERT_EQ(
        RunQuiet({"sm", grid, "--coil", "4", "--kind", "Fourier data", "--mdf", d + "/sm.mdf"})
            .status,
        0);
    const CliRun meas = RunQuiet({"dataset", phantom, "--coil", "4", "--out", d + "/m", "--mdf",
                                  d + "/meas.mdf", "--fourier"});
    ASSERT_EQ(meas.status, 0) << meas.err;

    const MdfReader sm(d + "/sm.mdf"), me(d + "/meas.mdf");
    const std::int64_t N = sm.Int64("/acquisition/numFrames");
    const std::int64_t K = sm.Int64("/acquisition/receiver/numSamplingPoints") / 2 + 1;
    ASSERT_EQ(me.Int64("/acquisition/receiver/numSamplingPoints") / 2 + 1, K);
    const std::vector<std::int8_t> is_background = sm.Int8s("/measurement/isBackgroundFrame");
    const std::vector<std::complex<double>> S = sm.Complexes("/measurement/data"); // K x N
    const std::vector<std::complex<double>> u = me.Complexes("/measurement/data"); // K
    const std::vector<double> snr = sm.Doubles("/calibration/snr");
    const std::vector<double> pos = sm.Doubles("/calibration/positions");
    ASSERT_EQ(S.size(), static_cast<std::size_t>(K * N));
    ASSERT_EQ(u.size(), static_cast<std::size_t>(K));

    // Columns of the foreground frames, less the mean background; rows of the bins with an
    // SNR of at least 1/1000 of the best, DC left out; each complex row as two real rows.
    std::vector<std::int64_t> voxels;
    std::vector<std::complex<double>> background(static_cast<std::size_t>(K));
    std::int64_t backgrounds = 0;
    for (std::int64_t f = 0; f < N; ++f) {
        if (!is_background[static_cast<std::size_t>(f)]) {
            voxels.push_back(f);
            continue;
        }
        ++backgrounds;
        for (std::int64_t k = 0; k < K; ++k)
            background[static_cast<std::size_t>(k)] += S[k * N + f];
    }
    ASSERT_EQ(backgrounds, 1);
    const double best = *std::max_element(snr.begin(), snr.end());
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    for (std::int64_t k = 1; k < K; ++k) {
        if (snr[static_cast<std::size_t>(k)] < best * 1e-3) continue;
        std::vector<double> re, im;
        for (std::int64_t f : voxels) {
            const std::complex<double> s = S[k * N + f] - background[static_cast<std::size_t>(k)];
            re.push_back(s.real());
            im.push_back(s.imag());
        }
        rows.push_back(re);
        rows.push_back(im);
        rhs.push_back(u[static_cast<std::size_t>(k)].real());
        rhs.push_back(u[static_cast<std::size_t>(k)].imag());
    }
    ASSERT_GT(rows.size(), 20u);
    std::vector<double> c(voxels.size(), 0.0);
    for (int sweep = 0; sweep < 10; ++sweep) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<double>& a = rows[i];
            double dot = 0, norm = 0;
            for (std::size_t j = 0; j < c.size(); ++j) {
                dot += a[j] * c[j];
                norm += a[j] * a[j];
            }
            if (norm == 0) continue;
            const double step = (rhs[i] - dot) / norm;
            for (std::size_t j = 0; j < c.size(); ++j) c[j] += step * a[j];
        }
        for (double& x : c) x = std::max(x, 0.0);
    }
    std::vector<std::size_t> order(c.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return c[a] > c[b]; });
    std::vector<std::pair<long, long>> brightest;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t o = static_cast<std::size_t>(voxels[order[i]]);
        brightest.push_back({std::lround(pos[o * 3] * 1e3), std::lround(pos[o * 3 + 1] * 1e3)});
    }
    std::sort(brightest.begin(), brightest.end());
    EXPECT_EQ(brightest, (std::vector<std::pair<long, long>>{{-2, 1}, {1, -1}}));
    // They stand out of the rest of the image.
    const double rest = std::accumulate(order.begin() + 2, order.end(), 0.0,
                                        [&](double sum, std::size_t i) { return sum + c[i]; }) /
                        static_cast<double>(order.size() - 2);
    EXPECT_GT(c[order[1]], 4 * rest);
}

} // namespace
