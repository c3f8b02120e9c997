// System-matrix runs end to end on small scanners: files and kept results, refusals,
// cancelling, worker-count independence, and the physics of a one-dimensional
// field-free-point scanner.
#include "app/system_matrix_run.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/worker_pool.h"
#include "heap_usage.h"
#include "io/data_files.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"
#include "signals/sensitivity_list.h"
#include "systemmatrix/sm_settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace orbweave;
using orbweave::test::TempFolder;
namespace fs = std::filesystem;

// One period of the drive is kPeriod samples; runs cover kPeriods periods, so harmonic k
// lies in bin k·kPeriods.
constexpr std::int64_t kPeriod = 1000, kPeriods = 4, kN = kPeriod * kPeriods;

// A one-dimensional field-free-point scanner along z (solenoids are centred on their
// origin): a gradient pair (two solenoids at z = ±35 mm, about √3 radii apart with opposite DC
// currents), a drive solenoid with a sine of SR/kPeriod Hz, a receive solenoid, and particles on
// the axis (voxels at `spacing` mm from -span to span). The currents are scaled from the kept unit
// fields so that the gradient is `gradient` µT per mm and the drive amplitude `amplitude`
// µT at the centre.
// Sets `cancel_on_progress` at the second progress note of a run (when it is given).
struct CancellingHost : RecordingHost {
    std::atomic<bool>* cancel_on_progress = nullptr;
    int notes = 0;
    void ShowProgress(bool show, const std::string& t, const std::string& x) override {
        if (cancel_on_progress && show && x.starts_with("progress") && ++notes == 2)
            *cancel_on_progress = true;
        RecordingHost::ShowProgress(show, t, x);
    }
};

struct FFPScanner {
    CancellingHost host;
    Workspace ws{host};
    int rx = -1, ensemble = -1;

    FFPScanner(double spacing, double span, double gradient, double amplitude) {
        const int g1 = AddConductor(ws, "Solenoid 32 40 5 0 4");
        const int g2 = AddConductor(ws, "Solenoid 32 40 5 0 4");
        SetPlacement(ws, g1, {.tz = -35});
        SetPlacement(ws, g2, {.tz = 35});
        const int drive = AddConductor(ws, "Solenoid 32 60 10 0 4");
        rx = AddConductor(ws, "Solenoid 32 70 10 0 4");
        SetReceiveCoil(ws, rx, true);
        SetDataComponent(ws, rx, kModelLangevin, 0);
        TPoint1DArray points;
        for (double z = -span; z <= span + 1e-9; z += spacing) points.push_back({0, 0, z});
        points.push_back({0, 0, 1}); // calibration points, removed below
        points.push_back({0, 0, -1});
        ensemble = add_mnp(ws, "CUSTOM 1 0 0 0", true);
        SetEnsemblePoints(ws, ensemble, points);
        TEnsemble& e = ws.ensembles[static_cast<std::size_t>(ensemble)];
        e._R = 20;
        update_MNP(ws, ensemble);
        const TMFA& set = e.MFA;
        const std::size_t up = points.size() - 2, down = points.size() - 1;
        auto unit = [&](std::size_t p, int c) {
            return set.cond_inf[p * set.cond_count + static_cast<std::size_t>(c)].Z;
        };
        const double per_amp_gradient =
            ((unit(up, g1) - unit(up, g2)) - (unit(down, g1) - unit(down, g2))) / 2;
        const double per_amp_drive = (unit(up, drive) + unit(down, drive)) / 2;
        const double ig = gradient / per_amp_gradient, id = amplitude / per_amp_drive;
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(g1)], kCurrentDC,
                           FloatToStr(ig));
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(g2)], kCurrentDC,
                           FloatToStr(-ig));
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)], kCurrentSine,
                           FloatToStr(id) + " " + FloatToStr(double(ws.settings.SR) / kPeriod) +
                               " 0");
        points.resize(points.size() - 2);
        SetEnsemblePoints(ws, ensemble, points);
        ws.ensembles[static_cast<std::size_t>(ensemble)]._R = 20;
        update_MNP(ws, ensemble);
        reset_mnpstate(ws, ensemble); // the model constants follow the new radius
    }
};

// The harmonics of a field-free point moved over the axis: the row of harmonic k (its
// real or imaginary part, whichever is stronger) over the voxels changes sign k - 1 times
// inside the drive field of view, at places mirrored about the centre within one voxel.
TEST(SystemMatrixPhysics, HarmonicRowsOfAFieldFreePointChangeSignKMinusOneTimes) {
    constexpr double kSpacing = 0.25, kSpan = 14, kGradient = 2000, kAmplitude = 20000;
    FFPScanner scan(kSpacing, kSpan, kGradient, kAmplitude);
    const double fov = kAmplitude / kGradient; // mm on each side of the centre
    SMRunParams p;
    p.coil = scan.rx;
    p.N = kN;
    p.d = 0;
    p.kind = kSMFourierData;
    p.keep = true;
    Calc_SystemMatrix(scan.ws, p);
    const std::vector<TComplex1DArray>& sf = scan.ws.memory.sf_data;
    const TPoint1DArray& pos = scan.ws.system_matrix.voxel_positions;
    ASSERT_EQ(sf.size(), pos.size());
    for (std::int64_t k = 2; k <= 5; ++k) {
        const auto bin = static_cast<std::size_t>(k * kPeriods);
        double re = 0, im = 0;
        for (const TComplex1DArray& v : sf) re += v[bin].x * v[bin].x, im += v[bin].y * v[bin].y;
        const bool imag = im > re;
        std::vector<double> z, row;
        double peak = 0;
        for (std::size_t v = 0; v < sf.size(); ++v) {
            const double value = imag ? sf[v][bin].y : sf[v][bin].x;
            peak = std::max(peak, std::fabs(value));
            if (std::fabs(pos[v].Z) < 0.95 * fov) z.push_back(pos[v].Z), row.push_back(value);
        }
        // Zero crossings: between voxels whose values, ignoring ones near zero, differ in sign.
        std::vector<double> crossings;
        double last = 0, last_z = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (std::fabs(row[i]) < 1e-3 * peak) continue;
            if (last != 0 && (row[i] > 0) != (last > 0)) crossings.push_back((z[i] + last_z) / 2);
            last = row[i], last_z = z[i];
        }
        std::string where;
        for (const double c : crossings) where.append(" ").append(FloatToStr(c));
        ASSERT_EQ(crossings.size(), static_cast<std::size_t>(k - 1))
            << "harmonic " << k << " at" << where;
        for (std::size_t i = 0; i < crossings.size(); ++i)
            EXPECT_NEAR(crossings[i], -crossings[crossings.size() - 1 - i], kSpacing)
                << "harmonic " << k << ", crossing " << i;
    }
}

// A small scanner for the run tests: 12 voxels, 512 samples.
struct SmallScanner : FFPScanner {
    TempFolder dir;
    // `folder` names the scanner's temporary folder (two scanners of one test need two).
    explicit SmallScanner(const std::string& folder = "sm_run")
        : FFPScanner(2, 11, 2000, 20000), dir(folder) {
        ws.folders.project = dir.path().string() + "/";
    }
    SMRunParams Params(const std::string& settings) const {
        SMRunParams p;
        p.coil = rx;
        p.N = 512;
        p.d = 1;
        p.settings = settings;
        p.subdirectory = "ARSM_type\\";
        p.file_infos = "_a";
        p.ordering = 1;
        return p;
    }
};

TEST(SystemMatrixRun, ARSMWritesOrderedFilesAndTheirInfo) {
    SmallScanner s;
    SMRunParams p = s.Params("ARSM 3 4 1 4*x;4*x+1 1 5 0 0 0 0");
    p.mnp_note = "MNP0";
    const SMRunResult r = Calc_SystemMatrix(s.ws, p);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.voxels, 12);
    EXPECT_EQ(r.rows, 20);
    const std::string base = s.dir / "ARSM_type/ARSM_a";
    const std::string sm = ReadFileBytes(base + ".sm");
    ASSERT_EQ(sm.size(), 8u + 8u * 20 * 12);
    EXPECT_EQ(GetLittleEndian<std::int32_t>(sm, 0), 20);
    EXPECT_EQ(GetLittleEndian<std::int32_t>(sm, 4), 12);
    // Descending real-part energy; the peak list and the order list follow the pairs.
    const TInteger1DArray peaks = ReadIntegers(base + ".int");
    const TInteger1DArray order = ReadIntegers(base + "_order.int");
    const TInteger1DArray unsorted = {4, 5, 8, 9, 12, 13, 16, 17, 20, 21};
    ASSERT_EQ(peaks.size(), 10u);
    double previous = INFINITY;
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(peaks[k], unsorted[static_cast<std::size_t>(order[k])]);
        double e = 0;
        for (std::size_t v = 0; v < 12; ++v) {
            const double x = GetLittleEndian<double>(sm, 8 + 8 * ((2 * k) * 12 + v));
            e += x * x;
        }
        EXPECT_LE(e, previous);
        previous = e;
    }
    const std::vector<std::string> info = ReadTextLines(base + ".txt");
    ASSERT_EQ(info.size(), 15u);
    EXPECT_EQ(info[1], "img_x=4");
    EXPECT_EQ(info[3], "SM_m=20");
    EXPECT_EQ(info[4], "SM_n=12");
    EXPECT_EQ(info[13], "MNPnote=MNP0");
    EXPECT_EQ(ReadFileBytes(base + ".3dt").size(), 4u + 24 * 12);
    EXPECT_EQ(s.ws.system_matrix.info.SM_m, 20);
}

TEST(SystemMatrixRun, KeptResultsGoToTheScriptMemory) {
    SmallScanner s;
    SMRunParams p = s.Params("ARSM 3 4 1 4*x 1 3 0 0 0 0");
    p.keep = true;
    p.performSVD = true;
    Calc_SystemMatrix(s.ws, p);
    EXPECT_FALSE(fs::exists(s.dir.path())) << "no files when kept";
    EXPECT_EQ(s.ws.memory.sf_data.size(), 12u);
    EXPECT_EQ(s.ws.memory.sf_data[0].size(), 3u);
    EXPECT_EQ(s.ws.system_matrix.clear_mem_label, "size=12x3");
    auto data = [&](const char* name) {
        return s.ws.memory.data[static_cast<std::size_t>(FindData(s.ws, name, false))].data;
    };
    EXPECT_EQ(data("ENERGYLIST").size(), 6u);
    EXPECT_EQ(data("PEAKLIST").size(), 3u);
    const TReal1DArray sv = data("EIGENVALUES");
    ASSERT_EQ(sv.size(), 6u);
    EXPECT_TRUE(std::is_sorted(sv.rbegin(), sv.rend()));
    const TReal1DArray energy = data("ENERGYLIST");
    EXPECT_GE(energy[0], energy[2]) << "descending";
    EXPECT_EQ(s.ws.memory.params[static_cast<std::size_t>(FindParam(s.ws, "SFSIZEY", false))].value,
              3);

    // Time data kept: N values with zero imaginary parts per voxel.
    p.kind = kSMTimeData;
    Calc_SystemMatrix(s.ws, p);
    EXPECT_EQ(s.ws.system_matrix.clear_mem_label, "size=12x512");
    for (const Complex& c : s.ws.memory.sf_data[3]) EXPECT_EQ(c.y, 0);
    ClearSystemFunctionMemory(s.ws);
    EXPECT_TRUE(s.ws.memory.sf_data.empty());
    EXPECT_EQ(s.ws.system_matrix.clear_mem_label, "size=0x0");
    EXPECT_GE(FindData(s.ws, "ENERGYLIST", false), 0) << "the lists stay";
}

TEST(SystemMatrixRun, RefusalsAndCancelWriteNothing) {
    SmallScanner s;
    EXPECT_THROW(Calc_SystemMatrix(s.ws, s.Params("FTSM 1 1 0 600")), InputError);
    EXPECT_THROW(Calc_SystemMatrix(s.ws, s.Params("")), InputError);
    SMRunParams big = s.Params("FTSM 1 1 0 511");
    big.memory_bytes = 100000; // a machine far too small for 1024 rows x 12 voxels
    try {
        Calc_SystemMatrix(s.ws, big);
        ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("1024 rows x 12 columns"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(s.dir.path()));

    // Cancelled from inside the run, by the second progress note (after the first chunk of
    // voxels): no files, also none of the per-voxel files already written.
    for (const int kind : {kSMSystemMatrix, kSMTimeData}) {
        SmallScanner t;
        t.host.cancel_on_progress = &t.ws.system_matrix.cancel;
        SMRunParams q = t.Params("FTSM 1 1 1 3");
        q.kind = kind;
        try {
            Calc_SystemMatrix(t.ws, q);
            ADD_FAILURE() << "not cancelled";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "calc system matrix cancelled: nothing kept or written");
        }
        EXPECT_TRUE(!fs::exists(t.dir / "ARSM_type") || fs::is_empty(t.dir / "ARSM_type")) << kind;
        EXPECT_FALSE(t.ws.system_matrix.cancel) << "cleared for the next run";
    }
    // Asked to stop before the run started (the command-line program's Ctrl+C while the
    // project loads): stopped at the first check, the flag cleared when the run ends.
    for (const int kind : {kSMSystemMatrix, kSMTimeData}) {
        SmallScanner t;
        t.ws.system_matrix.cancel = true;
        SMRunParams q = t.Params("FTSM 1 1 1 3");
        q.kind = kind;
        EXPECT_THROW(Calc_SystemMatrix(t.ws, q), InputError) << kind;
        EXPECT_TRUE(!fs::exists(t.dir / "ARSM_type") || fs::is_empty(t.dir / "ARSM_type")) << kind;
        EXPECT_FALSE(t.ws.system_matrix.cancel) << kind;
    }
    // Not a used receive coil: nothing at all.
    SMRunParams none = s.Params("FTSM 1 1 1 3");
    none.coil = 0;
    EXPECT_FALSE(Calc_SystemMatrix(s.ws, none).ran);
}

// A file that cannot be written ends the run with the error naming it and the cause:
// a per-voxel data set (its descriptor or its data file), or one of the matrix files,
// which are written all or none. The per-voxel files written before are removed again.
TEST(SystemMatrixRun, AFailedWriteEndsTheRunAndLeavesNoFiles) {
    struct Case {
        int kind;
        const char* in_the_way; // a folder where the run writes a file
    };
    const Case cases[] = {
        {kSMTimeData, "data00007.mpi"},
        {kSMTimeData, "data00007.dbl"},
        {kSMFourierData, "cdata00003.cmpi"},
        {kSMSystemMatrix, "FTSM_a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_the_way);
        SmallScanner s;
        SMRunParams p = s.Params("FTSM 1 1 1 3");
        p.kind = c.kind;
        fs::create_directories(s.dir.path() / "ARSM_type" / c.in_the_way);
        try {
            Calc_SystemMatrix(s.ws, p);
            ADD_FAILURE() << "reported as written";
        } catch (const OrbError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write file: " + (s.dir / "ARSM_type/") +
                                                 c.in_the_way + " (Is a directory)");
        }
        fs::remove(s.dir.path() / "ARSM_type" / c.in_the_way);
        EXPECT_TRUE(fs::is_empty(s.dir.path() / "ARSM_type"));
    }
}

TEST(SystemMatrixRun, SerialAndParallelRunsAreBitIdentical) {
    WorkerPool& pool = GetWorkerPool();
    const int saved = pool.MaxWorkers();
    std::vector<std::vector<TComplex1DArray>> results;
    for (const int workers : {1, 2, 4}) {
        pool.SetMaxWorkers(workers);
        SmallScanner s;
        SMRunParams p = s.Params("FTSM 1 1 0 40");
        p.keep = true;
        Calc_SystemMatrix(s.ws, p);
        results.push_back(s.ws.memory.sf_data);
    }
    pool.SetMaxWorkers(saved);
    for (std::size_t i = 1; i < results.size(); ++i) {
        ASSERT_EQ(results[i].size(), results[0].size());
        for (std::size_t v = 0; v < results[0].size(); ++v)
            for (std::size_t k = 0; k < results[0][v].size(); ++k) {
                ASSERT_EQ(results[i][v][k].x, results[0][v][k].x);
                ASSERT_EQ(results[i][v][k].y, results[0][v][k].y);
            }
    }
}

TEST(SystemMatrixRun, CalcSFSMCommandAsksAndTimes) {
    SmallScanner s;
    s.host.default_answer = false;
    CalcSFSMCommand(s.ws, kSMTimeData, s.rx, {});
    EXPECT_TRUE(s.host.messages.empty()) << "declined";
    SMDialogState d;
    CalcSFSMCommand(s.ws, kSMSystemMatrix, s.rx, d);
    EXPECT_TRUE(s.host.messages.empty()) << "no settings line";
    d.settings_line = "FTSM 1 1 1 2";
    s.ws.data_run.keep = true;
    s.ws.settings.datasize = 64;
    CalcSFSMCommand(s.ws, kSMSystemMatrix, s.rx, d);
    ASSERT_EQ(s.host.messages.size(), 1u);
    EXPECT_TRUE(s.host.messages[0].starts_with("calc system matrix: "));
    EXPECT_EQ(s.ws.system_matrix.clear_mem_label, "size=12x2");
}

// A TWI sample range beyond the series is cut to it, and the run says so: the matrix is
// that of the range 0 … N − 1.
TEST(SystemMatrixRun, TWISampleRangeBeyondTheSeriesIsCutAndSaid) {
    const std::string head = "TWI1 4 4 16 8 0 0 0 0 0 0 16 8 13 97 0 0 ";
    const std::string tail = " 0 0 0 0 1 1 1 1";
    SmallScanner whole("sm_twi_whole");
    SMRunParams p = whole.Params(head + "0 511" + tail);
    p.keep = true;
    Calc_SystemMatrix(whole.ws, p);
    EXPECT_TRUE(whole.host.messages.empty());

    SmallScanner cut("sm_twi_cut");
    p = cut.Params(head + "-5 600" + tail);
    p.keep = true;
    Calc_SystemMatrix(cut.ws, p);
    ASSERT_EQ(cut.host.messages.size(), 2u);
    EXPECT_EQ(cut.host.messages[0],
              "TWI1 word 17 (from): the first sample -5 lies before the series; sample 0 is the "
              "first");
    EXPECT_EQ(cut.host.messages[1],
              "TWI1 word 18 (to): the last sample 600 lies beyond the series of 512 samples "
              "(0 … 511); sample 511 is the last");
    ASSERT_EQ(cut.ws.memory.sf_data.size(), whole.ws.memory.sf_data.size());
    for (std::size_t v = 0; v < whole.ws.memory.sf_data.size(); ++v) {
        ASSERT_EQ(cut.ws.memory.sf_data[v].size(), whole.ws.memory.sf_data[v].size());
        for (std::size_t k = 0; k < whole.ws.memory.sf_data[v].size(); ++k) {
            EXPECT_EQ(cut.ws.memory.sf_data[v][k].x, whole.ws.memory.sf_data[v][k].x);
            EXPECT_EQ(cut.ws.memory.sf_data[v][k].y, whole.ws.memory.sf_data[v][k].y);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The memory check: what a run needs, against what it allocates

// The memory a run needs is what it allocates: for every kind and type, the estimate the
// check uses is not below the heap a run of one worker takes at its peak (measured by the
// test program's allocation functions), and not far above it. Three voxels and long
// series, so that the buffers of the run and not the scene make the figures.
TEST(SystemMatrixMemory, EstimateIsWhatEachKindAllocates) {
    constexpr std::int64_t N = 1 << 16;
    const std::string twi = " 4 4 16 8 0 0 0 0 0 0 16 8 13 97 0 0 0 65535 0 0 0 0 1 1 1 1";
    struct Case {
        const char* what;
        int kind;
        bool keep;
        std::string settings;
    };
    const Case cases[] = {
        {"Time data, files", kSMTimeData, false, ""},
        {"Time data, kept", kSMTimeData, true, ""},
        {"Fourier data, files", kSMFourierData, false, ""},
        {"Fourier data, kept", kSMFourierData, true, ""},
        {"GWSM", kSMSystemMatrix, false, "GWSM 1 1 3 3 10 1"},
        {"TWSM", kSMSystemMatrix, false, "TWSM 1 1 2 3 1000 20000 0 0"},
        {"FTSM kept", kSMSystemMatrix, true, "FTSM 1 1 0 2000"},
        {"FT1F", kSMSystemMatrix, false, "FT1F 1 1 1 20 10000 2"},
        {"ARSM ordered", kSMSystemMatrix, false, "ARSM 3 4 1 4*x 1 3 0 0 0 0"},
        {"ASM2", kSMSystemMatrix, false, "ASM2 1 1 0 1024 512 0 10"},
        {"TWI1", kSMSystemMatrix, false, "TWI1" + twi},
        {"TWI2", kSMSystemMatrix, false, "TWI2" + twi},
        {"TWI3 with a mask", kSMSystemMatrix, false, "TWI3" + twi + " 0 X 1 50 0 0 0 0"},
    };
    WorkerPool& pool = GetWorkerPool();
    const int saved = pool.MaxWorkers();
    pool.SetMaxWorkers(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FFPScanner s(4, 4, 2000, 20000);
        TempFolder dir("sm_memory");
        s.ws.folders.project = dir.path().string() + "/";
        SMRunParams p;
        p.coil = s.rx;
        p.N = N;
        p.kind = c.kind;
        p.keep = c.keep;
        p.settings = c.settings;
        p.ordering = 1;
        double estimate = 0;
        std::int64_t peak = 0;
        // On a thread of its own, so that no buffer of an earlier run is reused.
        std::thread([&] {
            const TSMRun run = c.kind == kSMSystemMatrix
                                   ? PrepareSMRun(SplitSMSettings(c.settings), N, s.ws.settings.SR)
                                   : TSMRun{};
            build_sensmap(s.ws, s.rx);
            const std::int64_t voxels = static_cast<std::int64_t>(
                s.ws.conductors[static_cast<std::size_t>(s.rx)].sensmap.size());
            ASSERT_EQ(voxels, 3);
            estimate = SMRunBytes(s.ws, p, run, voxels);
            test::MarkHeapPeak();
            const std::int64_t before = test::HeapLiveBytes();
            Calc_SystemMatrix(s.ws, p);
            peak = test::HeapPeakBytes() - before;
        }).join();
        EXPECT_GE(estimate, static_cast<double>(peak));
        EXPECT_LE(estimate, 1.5 * static_cast<double>(peak)) << "peak " << peak;
    }
    pool.SetMaxWorkers(saved);
}

// The workers counted are those that run at once: never more than the voxels or the
// processors, whatever the configured limit. A "Time data" run of 30000000 samples and
// three particles, written as files, needs the current table and, per worker, the
// series, its copy and its bytes (2,3 GB with four conductors on two processors), not
// ten workers with a series and three spectra each (16,6 GB); a run refused for its
// memory says what it would need.
TEST(SystemMatrixMemory, CountsTheWorkersThatRunAndSaysWhatARunNeeds) {
    WorkerPool& pool = GetWorkerPool();
    const int saved = pool.MaxWorkers();
    pool.SetMaxWorkers(10);
    FFPScanner s(4, 4, 2000, 20000);
    SMRunParams p;
    p.coil = s.rx;
    p.N = 30000000;
    p.kind = kSMTimeData;
    const int workers = std::min(3, LogicalProcessorCount());
    const double table = 4.0 * static_cast<double>(p.N) * sizeof(double); // four conductors
    const double series = static_cast<double>(p.N) * sizeof(double);
    // Besides: the voxel positions and 64 KB for names and file streams.
    const double bookkeeping = 3 * sizeof(TPoint3D) + 65536;
    EXPECT_DOUBLE_EQ(SMRunBytes(s.ws, p, TSMRun{}, 3), table + workers * 3 * series + bookkeeping);
    // A single voxel runs on one worker.
    EXPECT_DOUBLE_EQ(SMRunBytes(s.ws, p, TSMRun{}, 1),
                     table + 3 * series + sizeof(TPoint3D) + 65536);
    pool.SetMaxWorkers(saved);

    SmallScanner small("sm_memory_words");
    for (const bool keep : {false, true}) {
        SMRunParams q = small.Params("");
        q.kind = kSMTimeData;
        q.keep = keep;
        q.memory_bytes = 1000;
        try {
            Calc_SystemMatrix(small.ws, q);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.find(keep ? "refused: the run would keep 12 vectors of 512 values"
                                     : "refused: the run would need "),
                      0u)
                << text;
            if (!keep) {
                EXPECT_NE(text.find(" series of 512 samples at once"), std::string::npos) << text;
            }
        }
    }
    EXPECT_FALSE(fs::exists(small.dir.path()));
}

// ---------------------------------------------------------------------------------------
// The run in steps: voxel ranges and the writers of the whole set

// Every file of `dir` (relative name → bytes).
std::map<std::string, std::string> FilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = ReadFileBytes(e.path().string());
    return files;
}

// Voxel ranges in an order of their own: a partition of the 12 voxels, later ranges
// first, so that a voxel can depend neither on its neighbours nor on what ran before.
const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> kPartitions = {
    {{0, 12}},
    {{7, 12}, {3, 7}, {0, 3}},
    {{11, 12}, {4, 11}, {4, 4}, {0, 4}}, // an empty range as a rank with no voxels has
};

TEST(SystemMatrixRanges, RangesGiveTheColumnsAndSeriesOfTheWholeRun) {
    SmallScanner s;
    const TSMRun run = PrepareSMRun(SplitSMSettings("FTSM 1 1 0 40"), 512, s.ws.settings.SR);
    const SMVoxelRun vr = PrepareVoxelRun(s.ws, s.rx, 512, 1);
    ASSERT_EQ(vr.voxels, 12);
    const TReal2DArray whole = RunSystemMatrixVoxels(s.ws, vr, run);
    std::vector<TComplex1DArray> spectra(12);
    RunDataVoxels(s.ws, vr, true,
                  [&](std::int64_t v, const TReal1DArray&, const TComplex1DArray& S) {
                      spectra[static_cast<std::size_t>(v)] = S;
                  });
    for (std::size_t k = 0; k < kPartitions.size(); ++k) {
        SCOPED_TRACE("partition " + std::to_string(k));
        TReal2DArray joined(whole.rows(), whole.cols());
        std::vector<TComplex1DArray> parts(12);
        for (const auto& range : kPartitions[k]) {
            // Named copies: the callback below captures them (clang refuses to capture a
            // structured binding).
            const std::int64_t first = range.first, last = range.second;
            const TReal2DArray block = RunSystemMatrixVoxelRange(s.ws, vr, run, first, last);
            ASSERT_EQ(block.rows(), whole.rows());
            ASSERT_EQ(block.cols(), static_cast<std::size_t>(last - first));
            for (std::size_t i = 0; i < block.rows(); ++i)
                for (std::size_t j = 0; j < block.cols(); ++j)
                    joined[i][static_cast<std::size_t>(first) + j] = block[i][j];
            RunDataVoxelRange(s.ws, vr, true, first, last,
                              [&](std::int64_t v, const TReal1DArray&, const TComplex1DArray& S) {
                                  EXPECT_TRUE(v >= first && v < last) << v;
                                  parts[static_cast<std::size_t>(v)] = S;
                              });
        }
        EXPECT_TRUE(joined == whole) << "bit for bit";
        for (std::size_t v = 0; v < 12; ++v) {
            ASSERT_EQ(parts[v].size(), spectra[v].size()) << v;
            for (std::size_t i = 0; i < parts[v].size(); ++i) {
                ASSERT_EQ(parts[v][i].x, spectra[v][i].x) << v;
                ASSERT_EQ(parts[v][i].y, spectra[v][i].y) << v;
            }
        }
    }
    for (const auto& [first, last] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 3}, {5, 4}, {0, 13}}) {
        EXPECT_THROW(RunSystemMatrixVoxelRange(s.ws, vr, run, first, last), OrbError) << first;
        EXPECT_THROW(RunDataVoxelRange(s.ws, vr, false, first, last, {}), OrbError) << first;
    }
}

// BeginSystemMatrixRun, the columns in ranges and FinishSystemMatrix write what
// Calc_SystemMatrix writes, byte for byte, also for ARSM's energy ordering (made on the
// whole matrix).
TEST(SystemMatrixRanges, StepsWriteTheFilesOfOneRun) {
    SmallScanner whole("sm_whole"), steps("sm_steps");
    SMRunParams p = whole.Params("ARSM 3 4 1 4*x;4*x+1 1 5 0 0 0 0");
    p.performSVD = true;
    const SMRunResult r = Calc_SystemMatrix(whole.ws, p);

    SMRunPlan plan = BeginSystemMatrixRun(steps.ws, p, true);
    EXPECT_TRUE(fs::is_directory(steps.dir / "ARSM_type")) << "the folder of the files";
    TReal2DArray matrix(static_cast<std::size_t>(plan.run.column_length), 12);
    for (const auto& [first, last] : kPartitions[2]) {
        const TReal2DArray block =
            RunSystemMatrixVoxelRange(steps.ws, plan.voxel_run, plan.run, first, last);
        for (std::size_t i = 0; i < block.rows(); ++i)
            for (std::size_t j = 0; j < block.cols(); ++j)
                matrix[i][static_cast<std::size_t>(first) + j] = block[i][j];
    }
    SMRunResult q;
    FinishSystemMatrix(steps.ws, plan, std::move(matrix), q);
    EXPECT_EQ(q.rows, r.rows);
    EXPECT_EQ(q.voxels, 12);
    EXPECT_EQ(q.singular_values, r.singular_values);
    const auto want = FilesIn(whole.dir.path()), got = FilesIn(steps.dir.path());
    EXPECT_EQ(want.size(), 6u) << "_order.int, .int, .sm, .txt, .3dt, _rows.png";
    EXPECT_TRUE(got == want);

    // A rank that only computes makes no folder; a coil that is no used receive coil is
    // refused by the first step.
    SmallScanner quiet("sm_quiet");
    BeginSystemMatrixRun(quiet.ws, p, false);
    EXPECT_FALSE(fs::exists(quiet.dir.path()));
    SMRunParams none = p;
    none.coil = 0;
    EXPECT_THROW(BeginSystemMatrixRun(quiet.ws, none, false), InputError);
}

// The per-voxel files take the voxels in any order; without Commit they are removed again.
TEST(SystemMatrixRanges, VoxelOutputWritesInAnyOrderOrLeavesNothing) {
    for (const int kind : {kSMTimeData, kSMFourierData}) {
        SCOPED_TRACE(kind);
        SmallScanner whole("sm_whole"), steps("sm_steps");
        SMRunParams p = whole.Params("");
        p.kind = kind;
        const SMRunResult r = Calc_SystemMatrix(whole.ws, p);
        const SMRunPlan plan = BeginSystemMatrixRun(steps.ws, p, true);
        {
            SMVoxelOutput output(steps.ws, plan);
            RunDataVoxelRange(steps.ws, plan.voxel_run, kind == kSMFourierData, 6, 12,
                              [&](std::int64_t v, const TReal1DArray& x, const TComplex1DArray& X) {
                                  output.Put(v, x, X);
                              });
            EXPECT_EQ(FilesIn(steps.dir.path()).size(), 12u) << "six data sets of two files";
            SMRunResult unfinished;
            EXPECT_THROW(output.Commit(unfinished), OrbError) << "voxels 0 … 5 are missing";
        }
        EXPECT_TRUE(FilesIn(steps.dir.path()).empty()) << "an output not committed leaves nothing";

        SMVoxelOutput output(steps.ws, plan);
        for (const auto& [first, last] : kPartitions[1])
            RunDataVoxelRange(steps.ws, plan.voxel_run, kind == kSMFourierData, first, last,
                              [&](std::int64_t v, const TReal1DArray& x, const TComplex1DArray& X) {
                                  output.Put(v, x, X);
                              });
        SMRunResult q;
        output.Commit(q);
        ASSERT_EQ(q.files.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(fs::relative(q.files[i], steps.dir.path()),
                      fs::relative(r.files[i], whole.dir.path()));
        EXPECT_EQ(q.rows, r.rows);
        const auto want = FilesIn(whole.dir.path());
        EXPECT_EQ(want.size(), 24u);
        EXPECT_TRUE(FilesIn(steps.dir.path()) == want);
    }
}

} // namespace
