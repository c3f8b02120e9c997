// Data-set runs: file numbering, kept data sets, noise, previews, the refusals and the
// runs that do nothing.
#include "app/data_runs.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/fft.h"
#include "io/data_files.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace orbweave;
namespace fs = std::filesystem;

namespace {

// Each test gets a workspace tied to a recording host, an empty temporary project folder, a drive
// solenoid with a sine current, and a receive solenoid named "rx". `settings` and `state` are
// references into the workspace, so tests change the run settings and read the run counter
// directly.
class DataRunTest : public ::testing::Test {
protected:
    RecordingHost host;
    // Members are built in declaration order, so `host` must stay declared before `ws`; otherwise
    // the workspace would be given a host that is not yet constructed.
    Workspace ws{host};
    test::TempFolder folder{"data_runs"};
    // These bind to members of `ws`, which is declared above them, so they stay valid for the
    // whole fixture.
    DataRunSettings& settings = ws.data_run;
    DataRunState& state = ws.data_run_state;
    DataRunViews views;
    int drive = -1, rx = -1;

    void SetUp() override {
        // The trailing "/" is needed because the tests build file names by plain concatenation,
        // e.g. project + "rx" + "00001" + ".mpi".
        ws.folders.project = folder.path().string() + "/";
        // With 64 samples, every data set and point list checked below has 64 values. The offset
        // of 3 shows up in each written file's info as "offset: 3".
        ws.settings.datasize = 64;
        ws.settings.dataoffset = 3;
        drive = AddConductor(ws, "Solenoid 32 20 10 0 4");
        EXPECT_TRUE(SetCurrentSettings(ws, C(drive), kCurrentSine, "20 25000 0"));
        rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
        SetReceiveCoil(ws, rx, true);
        // This name starts the automatic file names (rx00001.mpi) and the preview titles
        // ("rx_full", "rx_abs[0]").
        C(rx).name = "rx";
    }

    // Indexes the conductor list by the int that AddConductor returned; there is no range check,
    // so only indices the fixture got back are valid.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }

    // Places the ensemble at tz = 20 and resets its state, so each test's first run starts from a
    // fresh particle state; returns the ensemble index.
    int AddParticles(const std::string& line) {
        const int e = add_mnp(ws, line, true);
        set_position_mnp(ws, e, {.tz = 20});
        reset_mnpstate(ws, e);
        return e;
    }

    // Also true when the folder does not exist, since a run that writes nothing may never create
    // it.
    bool NoFiles() const { return !fs::exists(folder.path()) || fs::is_empty(folder.path()); }

    // Returns the first kept data set with this name, or nullptr when there is none.
    const TSData* Kept(const std::string& name) const {
        for (const TSData& d : ws.memory.data)
            if (d.name == name) return &d;
        return nullptr;
    }

    // Runs on the receive coil with the time shown and the particles reset. Runs without a name
    // keep their data as "INTERN", as the tests below read it.
    void Run(const std::string& name = "", bool doNotSave = false, bool keep = true) {
        generate_data(ws, views,
                      {.coil = rx,
                       .name = name,
                       .doNotSave = doNotSave,
                       .keep = keep,
                       .showTime = true,
                       .reset = true});
    }
};

// The run counter rises on every command, saved or not, and saved files take its value. So the
// unsaved third run leaves a gap: 00001, 00002, then 00004.
TEST_F(DataRunTest, SavedRunsAreNumberedByTheRunCounter) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    settings.save = true;
    GenerateDataSetCommand(ws, views, rx);
    GenerateDataSetCommand(ws, views, rx);
    settings.save = false; // still counted
    GenerateDataSetCommand(ws, views, rx);
    settings.save = true;
    GenerateDataSetCommand(ws, views, rx);
    EXPECT_EQ(state.run_counter, 4);

    for (const char* n : {"00001", "00002", "00004"}) {
        const std::string base = ws.folders.project + "rx" + n;
        ASSERT_TRUE(fs::exists(base + ".mpi")) << n;
        ASSERT_TRUE(fs::exists(base + ".dbl")) << n;
        const TMPIData read = ReadMPIData(base + ".mpi");
        EXPECT_EQ(read.Name, "rx");
        EXPECT_EQ(read.Samplingrate, ws.settings.SR);
        EXPECT_EQ(read.info, std::vector<std::string>{"offset: 3"});
        EXPECT_EQ(read.data.size(), 64u);
    }
    EXPECT_FALSE(fs::exists(ws.folders.project + "rx00003.mpi"));
}

// A data set that cannot be written ends the run with the error naming the file and the
// cause, under the name given and under the automatic name ("generate data set" in the
// window shows it as a notice); the run keeps nothing then. The point lists of a vector
// run are written all or none.
TEST_F(DataRunTest, AFailedWriteEndsTheRunWithTheFileAndTheCause) {
    AddParticles("CUBOID 2 1 1 4 4 4");
    settings.save = true;
    // Each case puts a folder where the run would write a file, so the write fails with "Is a
    // directory".
    struct Case {
        const char* what;
        const char* in_the_way; // a folder where the run writes a file
        std::function<void()> run;
        const char* file;
    };
    const Case cases[] = {
        {"named", "scan.mpi", [&] { Run("scan"); }, "scan.mpi"},
        {"automatic name", "rx00002.mpi", [&] { GenerateDataSetCommand(ws, views, rx); },
         "rx00002.mpi"},
        {"data file", "named.dbl", [&] { Run("named"); }, "named.dbl"},
        {"vector", "vec00001.1dv",
         [&] {
             // Data mode 2 makes a vector run that writes one point list per particle, numbered
             // from 00000. Blocking vec00001.1dv makes the second list fail after the first could
             // have been written, and the final NoFiles check shows that first list is not left
             // behind.
             C(rx).datamode = 2;
             Run("vec");
         },
         "vec00001.1dv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept data is cleared per case, so the "nothing kept" check covers only this case's run.
        fs::create_directories(folder / c.in_the_way);
        ws.memory.data.clear();
        try {
            c.run();
            ADD_FAILURE() << "reported as written";
        } catch (const OrbError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot write file: " + (folder / c.file) + " (Is a directory)");
        }
        EXPECT_TRUE(ws.memory.data.empty()) << "nothing kept";
        // Removing the blocking folder lets the next case start clean and lets the final NoFiles
        // check see only what the runs left.
        fs::remove_all(folder / c.in_the_way);
    }
    // Every failed case still counts. That is also why the automatic-name case expects rx00002:
    // the named case before it was run 1.
    EXPECT_EQ(state.run_counter, 4);
    EXPECT_TRUE(NoFiles()) << "not even the vector run's first point list";
}

// A run asked to stop (the command-line program's Ctrl+C) stops once its signal is
// computed: nothing written, sent or kept.
TEST_F(DataRunTest, AStoppedRunWritesAndKeepsNothing) {
    AddParticles("CUBOID 2 1 1 4 4 4");
    settings.save = true;
    // The stop request is always true, so every run stops once its signal is computed.
    views.stopped = [] { return true; };
    for (const int mode : {1, 2}) {
        C(rx).datamode = mode;
        try {
            Run("scan");
            ADD_FAILURE() << "not stopped";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), "generate_data stopped: nothing written or kept");
        }
    }
    EXPECT_TRUE(NoFiles());
    EXPECT_TRUE(ws.memory.data.empty());
}

// The second run replaces "INTERN" (one set remains) with values doubled by datascale 2. Its
// complex part holds FFTR1D of the data only when that second run previews the spectrum, whatever
// the first run did.
TEST_F(DataRunTest, KeptDataReplaceInternAndCarryTheSpectrumOnlyWhenPreviewed) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    struct Case {
        bool first_spectrum, second_spectrum;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.first_spectrum << " " << c.second_spectrum);
        ws.memory.data.clear();
        ws.settings.datascale = 1;
        settings.preview_spectrum = c.first_spectrum;
        Run();
        ASSERT_NE(Kept("INTERN"), nullptr);
        const TReal1DArray first = Kept("INTERN")->data;
        ws.settings.datascale = 2;
        settings.preview_spectrum = c.second_spectrum;
        Run();
        ASSERT_EQ(ws.memory.data.size(), 1u);
        const TSData& kept = *Kept("INTERN");
        ASSERT_EQ(kept.data.size(), first.size());
        double peak = 0;
        for (std::size_t i = 0; i < first.size(); ++i) {
            // The 1e-300 term lets samples that are exactly zero pass the relative tolerance.
            EXPECT_NEAR(kept.data[i], 2 * first[i], 1e-12 * std::fabs(first[i]) + 1e-300) << i;
            peak = std::max(peak, std::fabs(first[i]));
        }
        // Ensures the comparison above did not pass on an all-zero signal.
        EXPECT_GT(peak, 0);
        if (c.second_spectrum) {
            const TComplex1DArray want = FFTR1D(kept.data);
            ASSERT_EQ(kept.cdata.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(kept.cdata[i].x, want[i].x);
                EXPECT_EQ(kept.cdata[i].y, want[i].y);
            }
        } else {
            EXPECT_TRUE(kept.cdata.empty());
        }
    }
}

// Three particles with data mode 2 keep X, Y and Z each, 9 sets in all. After the mode-3 run there
// are 12, which is the four names X, Y, Z and ABS for each of the three particles.
TEST_F(DataRunTest, VectorRunsKeepOneSetPerParticleAndComponent) {
    AddParticles("CUBOID 3 1 1 4 4 4");
    C(rx).datamode = 2;
    Run("", true, true);
    ASSERT_EQ(ws.memory.data.size(), 9u);
    C(rx).datamode = 3;
    Run("", true, true); // reset: the same history, so the lengths match the components
    ASSERT_EQ(ws.memory.data.size(), 12u);
    for (const char* p : {"00000", "00001", "00002"}) {
        const TSData* x = Kept(std::string(p) + "_X");
        const TSData* y = Kept(std::string(p) + "_Y");
        const TSData* z = Kept(std::string(p) + "_Z");
        const TSData* a = Kept(std::string(p) + "_ABS");
        ASSERT_TRUE(x && y && z && a) << p;
        ASSERT_EQ(a->data.size(), 64u);
        ASSERT_EQ(x->data.size(), 64u);
        double peak = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            // Checks that ABS is the Euclidean length of X, Y and Z at every sample.
            const double len = std::sqrt(x->data[i] * x->data[i] + y->data[i] * y->data[i] +
                                         z->data[i] * z->data[i]);
            EXPECT_NEAR(a->data[i], len, 1e-12 * len) << p << " " << i;
            peak = std::max(peak, len);
        }
        EXPECT_GT(peak, 0) << p;
    }
}

// A name with a folder part writes below the project folder. A vector run appends per-particle
// numbers from 00000, so two particles give p00000 and p00001 but no p00002.
TEST_F(DataRunTest, NamedRunsWriteBelowTheProjectFolder) {
    AddParticles("CUBOID 2 1 1 4 4 4");
    Run("sub/scan", false, false);
    const TMPIData read = ReadMPIData(ws.folders.project + "sub/scan.mpi");
    EXPECT_EQ(read.info, std::vector<std::string>{"offset: 3"});
    EXPECT_EQ(read.data.size(), 64u);

    C(rx).datamode = 2;
    Run("vec/p", false, false);
    EXPECT_EQ(ReadPointList(ws.folders.project + "vec/p00000.1dv").size(), 64u);
    EXPECT_EQ(ReadPointList(ws.folders.project + "vec/p00001.1dv").size(), 64u);
    EXPECT_FALSE(fs::exists(ws.folders.project + "vec/p00002.1dv"));
}

// Noise type 1 at level 1e6 adds a value in [0, 1e6) to each sample; -1e-6 allows for rounding. A
// mean above 1e5 over 64 samples rules out a noise that is nearly always zero.
TEST_F(DataRunTest, WhiteNoiseAddsValuesBelowItsLevel) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    Run();
    const TReal1DArray clean = Kept("INTERN")->data;
    ws.settings.noisetype = 1;
    ws.settings.noisevalue = 1e6;
    Run();
    const TReal1DArray& noisy = Kept("INTERN")->data;
    ASSERT_EQ(noisy.size(), clean.size());
    double sum = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const double added = noisy[i] - clean[i];
        EXPECT_GE(added, -1e-6) << i;
        EXPECT_LT(added, 1e6) << i;
        sum += added;
    }
    EXPECT_GT(sum / static_cast<double>(clean.size()), 1e5); // mean about 5e5
}

// A coil that does not receive, a receiving coil that is not in use, and the out-of-range indices
// 99 and -1 each give a call that does nothing: no count, progress, plot, message, kept data or
// file.
TEST_F(DataRunTest, ConductorsThatDoNotReceiveGiveNoRun) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    settings.save = true;
    settings.preview_time = true;
    const int unused = AddConductor(ws, "Solenoid 32 25 5 0 4");
    SetReceiveCoil(ws, unused, true);
    C(unused).isUsed = false;
    // Setting the flag lets the check below show that the call returns before the pre-calculation,
    // which would clear it (see SceneChangesArePrecalculatedFirst).
    ws.SceneChanged = true;
    for (const int c : {drive, unused, 99, -1}) {
        generate_data(ws, views, {.coil = c, .keep = true, .showTime = true, .reset = true});
        SCOPED_TRACE(c);
        EXPECT_EQ(state.run_counter, 0);
        EXPECT_TRUE(host.progress.empty());
        EXPECT_TRUE(host.plots.empty());
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(ws.memory.data.empty());
        EXPECT_TRUE(ws.SceneChanged);
        EXPECT_TRUE(NoFiles());
    }
}

// Without particles, the spectrum preview case ends before saving and keeping but still counts. So
// the second case's file is rx00002, because the first case took number 1.
TEST_F(DataRunTest, EmptyResultWithSpectrumPreviewEndsBeforeSavingAndKeeping) {
    // No particles: the particle engine leaves the result empty.
    settings.save = true;
    struct Case {
        bool spectrum;
        bool stored;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.spectrum);
        ws.memory.data.clear();
        settings.preview_spectrum = c.spectrum;
        int spectra = 0;
        views.show_spectrum = [&](const PlotSeries&) { ++spectra; };
        Run();
        const std::string file =
            ws.folders.project + "rx" + (c.spectrum ? "00001" : "00002") + ".mpi";
        EXPECT_EQ(fs::exists(file), c.stored);
        EXPECT_EQ(Kept("INTERN") != nullptr, c.stored);
        EXPECT_EQ(spectra, 0);
        EXPECT_FALSE(host.progress.empty());
        // The last progress entry hides the note, so a run that ends early does not leave it
        // showing.
        EXPECT_FALSE(host.progress.back().show); // the note is hidden again
    }
}

// The period is not treated as an extension: the run number follows the whole name, giving
// coil.a00001.mpi and not coil.mpi.
TEST_F(DataRunTest, CoilNamesWithAPeriodKeepTheirData) {
    AddParticles("CUBOID 2 1 1 4 4 4");
    C(rx).name = "coil.a";
    settings.save = true;
    Run();
    const TMPIData read = ReadMPIData(ws.folders.project + "coil.a00001.mpi");
    EXPECT_EQ(read.data, Kept("INTERN")->data);
    EXPECT_TRUE(fs::exists(ws.folders.project + "coil.a00001.dbl"));
    EXPECT_FALSE(fs::exists(ws.folders.project + "coil.mpi"));

    C(rx).datamode = 2;
    Run();
    EXPECT_EQ(ReadPointList(ws.folders.project + "coil.a00000.1dv").size(), 64u);
    EXPECT_EQ(ReadPointList(ws.folders.project + "coil.a00001.1dv").size(), 64u);
}

// 10000 particles at 1e8 samples in vector mode are refused before anything starts: no count and
// no progress. The message names the sample count and the memory.
TEST_F(DataRunTest, RunsTooLargeForTheMemoryAreRefusedUpFront) {
    AddParticles("CUBOID 100 100 1 1 1 1"); // 10000 particles
    ws.settings.datasize = 100000000;
    C(rx).datamode = 2;
    try {
        Run();
        FAIL() << "no refusal";
    } catch (const InputError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("100000000 samples"), std::string::npos) << what;
        EXPECT_NE(what.find("memory"), std::string::npos) << what;
    }
    EXPECT_EQ(state.run_counter, 0);
    EXPECT_TRUE(host.progress.empty());
}

// The table fixes DataRunBytes at 8 bytes per sample for mode 0, 24 for mode 1 with the spectrum,
// and particles × samples × 24 for the vector modes. With 1000 bytes of memory, 62·8 = 496 passes
// while 63·8 = 504 is refused; likewise 20·24 = 480 passes and 21·24 = 504 is refused; 3·6·24 =
// 432 passes and 3·7·24 = 504 is refused.
TEST_F(DataRunTest, OutputSizeDecidesTheRefusal) {
    AddParticles("CUBOID 3 1 1 4 4 4");
    struct Case {
        int datamode;
        bool spectrum;
        std::int32_t size;
        std::uint64_t memory;
        std::uint64_t bytes;
        bool refused;
    };
    const Case cases[] = {
        {0, false, 62, 1000, 62 * 8, false},    {0, false, 63, 1000, 63 * 8, true}, // 504 > 500
        {1, true, 20, 1000, 20 * 24, false},    {1, true, 21, 1000, 21 * 24, true},
        {2, false, 6, 1000, 3 * 6 * 24, false}, {3, true, 7, 1000, 3 * 7 * 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.datamode << " " << c.size);
        C(rx).datamode = static_cast<std::uint8_t>(c.datamode);
        settings.preview_spectrum = c.spectrum;
        ws.settings.datasize = c.size;
        EXPECT_EQ(DataRunBytes(ws, rx), c.bytes);
        const std::int32_t before = state.run_counter;
        if (c.refused) {
            EXPECT_THROW(
                generate_data(
                    ws, views,
                    {.coil = rx, .doNotSave = true, .reset = true, .memory_bytes = c.memory}),
                InputError);
            // A refused run is not counted.
            EXPECT_EQ(state.run_counter, before);
        } else {
            generate_data(ws, views,
                          {.coil = rx, .doNotSave = true, .reset = true, .memory_bytes = c.memory});
            EXPECT_EQ(state.run_counter, before + 1);
        }
    }
}

// At SR = 2000000 one sample lasts 0.5 µs, so time-preview point i lies at i·0.5. The label starts
// with "time: " for plain runs and "1dv time: " for vector runs, and the host's last message
// repeats it.
TEST_F(DataRunTest, TimePreviewIsInMicroseconds) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    ws.settings.SR = 2000000;
    settings.preview_time = true;
    std::vector<PlotSeries> shown;
    views.show_time = [&](const PlotSeries& s) { shown.push_back(s); };
    Run();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "rx_full");
    ASSERT_EQ(shown[0].x.size(), 64u);
    EXPECT_EQ(shown[0].y, Kept("INTERN")->data);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_DOUBLE_EQ(shown[0].x[i], i * 0.5);
    EXPECT_EQ(state.time_label.rfind("time: ", 0), 0u);
    EXPECT_EQ(host.messages.back(), state.time_label);

    C(rx).datamode = 2;
    Run("", true, true);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, "rx_abs[0]");
    ASSERT_EQ(shown[1].y.size(), 64u);
    EXPECT_EQ(state.time_label.rfind("1dv time: ", 0), 0u);

    // Without the window the values go to the host's graph.
    views.show_time = nullptr;
    C(rx).datamode = 0;
    Run();
    ASSERT_EQ(host.plots.size(), 1u);
    EXPECT_EQ(host.plots[0].title, "rx_full");
    EXPECT_EQ(host.plots[0].values, Kept("INTERN")->data);
}

TEST_F(DataRunTest, SpectrumPreviewShowsTheChosenPartUpToTheRange) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    settings.preview_spectrum = true;
    ws.settings.FFTpreviewsize = 10;
    std::vector<PlotSeries> shown;
    views.show_spectrum = [&](const PlotSeries& s) { shown.push_back(s); };
    for (int part = 0; part < 4; ++part) {
        settings.spectrum_part = part;
        Run();
    }
    ASSERT_EQ(shown.size(), 4u);
    // The spectrum kept from the last run serves for all four parts, because each run is reset and
    // computes the same signal.
    const TComplex1DArray& F = Kept("INTERN")->cdata;
    for (int part = 0; part < 4; ++part) {
        ASSERT_EQ(shown[part].x.size(), 11u);
        for (std::size_t i = 0; i <= 10; ++i) {
            EXPECT_DOUBLE_EQ(shown[part].x[i], i * ws.settings.SR / 64.0);
            const double want[] = {std::hypot(F[i].x, F[i].y), F[i].x, F[i].y,
                                   std::atan2(F[i].y, F[i].x)};
            EXPECT_NEAR(shown[part].y[i], want[part], 1e-9 * (1 + std::fabs(want[part])))
                << part << " " << i;
        }
    }
    // The range is capped, so a request above N − 1 gives 64 points.
    ws.settings.FFTpreviewsize = 1000; // more than N-1
    Run();
    EXPECT_EQ(shown.back().x.size(), 64u);
}

// An empty answer cancels the write but still keeps the data. Each asked run passes its file
// filter, and a vector run stores only the first data set, saying so in a message box.
TEST_F(DataRunTest, AskForFileNameWritesTheChosenFileOrNothing) {
    AddParticles("CUBOID 2 1 1 4 4 4");
    settings.save = true;
    settings.ask_file_name = true;
    std::vector<std::string> filters;
    std::string answer;
    views.ask_file_name = [&](const std::string& filter) {
        filters.push_back(filter);
        return answer;
    };
    Run(); // cancelled: nothing written, the data still kept
    EXPECT_TRUE(NoFiles());
    EXPECT_NE(Kept("INTERN"), nullptr);
    answer = folder / "chosen.mpi";
    Run();
    EXPECT_EQ(ReadMPIData(answer).info, std::vector<std::string>{"offset: 3"});
    C(rx).datamode = 2;
    answer = folder / "first.1dv";
    Run();
    EXPECT_EQ(ReadPointList(answer).size(), 64u);
    ASSERT_EQ(host.message_boxes.size(), 1u);
    EXPECT_EQ(host.message_boxes[0].rfind("only the first dataset is stored...", 0), 0u);
    EXPECT_EQ(filters,
              (std::vector<std::string>{"mpi-files|*.mpi", "mpi-files|*.mpi", "1dv-files|*.1dv"}));
}

// With send_mmf, a run on rx also runs the coil numbered as its partner, rx2, under the next
// counter value (rx2 + 00002). Only the run asked for shows a preview, and the preview setting is
// left as it was.
TEST_F(DataRunTest, SendMMFAlsoRunsThePartnersWithoutPreviews) {
    AddParticles("CUBOID 2 1 1 4 4 4");
    const int rx2 = AddConductor(ws, "Solenoid 32 25 5 0 8");
    SetReceiveCoil(ws, rx2, true);
    C(rx2).name = "rx2";
    ASSERT_TRUE(SetRXNumber(ws, rx, 1));
    ASSERT_TRUE(SetRXNumber(ws, rx2, 2));
    settings.send_mmf = true;
    settings.save = true;
    settings.preview_time = true;
    int previews = 0;
    views.show_time = [&](const PlotSeries&) { ++previews; };
    GenerateDataSetCommand(ws, views, rx);
    EXPECT_EQ(state.run_counter, 2);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(fs::exists(ws.folders.project + "rx00001.mpi"));
    EXPECT_TRUE(fs::exists(ws.folders.project + "rx200002.mpi"));
    EXPECT_TRUE(settings.preview_time);

    // With -1 the counter rises by two while the preview count stays at 1.
    GenerateDataSetCommand(ws, views, -1); // only the partners
    EXPECT_EQ(state.run_counter, 4);
    EXPECT_EQ(previews, 1);
}

// A model with memory (relaxation over the last _relax2 steps) carries its state from one
// run into the next: with "reset MNPs" two identical runs give the same signal, without
// it the second run starts where the first ended and differs.
TEST_F(DataRunTest, ResetDecidesWhetherRunsContinueTheParticlesHistory) {
    AddParticles("CUBOID 2 2 1 2 2 2");
    SetDataComponent(ws, rx, 4, 0); // "4: p only (relax2)"
    auto run = [&](bool reset) {
        generate_data(
            ws, views,
            {.coil = rx, .doNotSave = true, .keep = true, .showTime = true, .reset = reset});
        return Kept("INTERN")->data;
    };
    const TReal1DArray first = run(true);
    EXPECT_EQ(run(true), first) << "reset: the same start, the same signal";
    // This reset run leaves the particles in the state at its end, so the unreset run that follows
    // continues from it.
    run(true);
    const TReal1DArray continued = run(false);
    ASSERT_EQ(continued.size(), first.size());
    EXPECT_NE(continued, first) << "no reset: the history of the run before counts";
}

// An ensemble set to update automatically and marked changed, together with the scene flag, makes
// the run pre-calculate first ("pre-calculation", "MNP [0]") and clear the flag before its own
// "generate_data" progress.
TEST_F(DataRunTest, SceneChangesArePrecalculatedFirst) {
    const int e = AddParticles("CUBOID 2 1 1 4 4 4");
    ws.ensembles[static_cast<std::size_t>(e)].autoupdate = true;
    ws.ensembles[static_cast<std::size_t>(e)].changed = true;
    ws.SceneChanged = true;
    Run("", true, false);
    EXPECT_FALSE(ws.SceneChanged);
    ASSERT_GE(host.progress.size(), 3u);
    EXPECT_EQ(host.progress[0].title, "pre-calculation");
    EXPECT_EQ(host.progress[0].text, "MNP [0]");
    EXPECT_EQ(host.progress[2].title, "generate_data");
}

} // namespace
