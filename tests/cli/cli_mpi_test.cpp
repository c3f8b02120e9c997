// orbweave-cli sm and dataset spread over the processes of mpirun on this one machine: the
// files of 1, 2 and 3 ranks against those of a single process, the random state every rank
// shares, the summation bound of data sets, and a failing rank. The runs need a build with
// MPI (ORBWEAVE_WITH_MPI) and are skipped, saying so, without it.
#include "app/host.h"
#include "cli/mpi_runs.h"
#include "cli_spawn.h"
#include "core/file_io.h"
#include "io/data_files.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "signals/datasets.h"
#include "signals/sensitivity_list.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using orbweave::test::TempFolder;

const std::string kGrid = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/mdf/grid.orb5";
constexpr const char* kGridParticles = "settings=Cuboid 3 3 1 2 2 1";
constexpr int kCoil = 4; // the receive coil of the example projects

#ifdef ORBWEAVE_MPIEXEC
constexpr bool kWithMpi = true;
const std::string kMpiexec = ORBWEAVE_MPIEXEC;
#else
constexpr bool kWithMpi = false;
const std::string kMpiexec;
#endif

#define SKIP_WITHOUT_MPI()                                                                         \
    do {                                                                                           \
        if (!kWithMpi)                                                                             \
            GTEST_SKIP() << "orbweave-cli is built without MPI (ORBWEAVE_WITH_MPI off): no "       \
                            "runs under mpirun";                                                   \
    } while (false)

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Words(const std::vector<std::string>& args) {
    std::string out = Quoted(ORBWEAVE_CLI_PATH) + " --quiet";
    for (const std::string& a : args) out.append(" ").append(Quoted(a));
    return out;
}

struct Ran {
    int status = -1;
    std::string output; // standard output and standard error of every process
};

Ran Shell(const std::string& command) {
    Ran r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// orbweave-cli alone, without a launcher.
Ran Alone(const std::vector<std::string>& args) {
    return Shell(Words(args));
}

// mpirun with one group of ranks per entry: {ranks, arguments} (rank numbers in order).
Ran Mpirun(const std::vector<std::pair<int, std::vector<std::string>>>& groups) {
    std::string command = Quoted(kMpiexec) + " --oversubscribe --allow-run-as-root";
    for (std::size_t i = 0; i < groups.size(); ++i)
        command += (i ? " : -np " : " -np ") + std::to_string(groups[i].first) + " " +
                   Words(groups[i].second);
    return Shell(command);
}

Ran Mpirun(int ranks, const std::vector<std::string>& args) {
    return Mpirun({{ranks, args}});
}

// Every file under `dir`: its path below `dir` and its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] =
                orbweave::ReadFileBytes(e.path().string());
    return files;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The grid example (204 samples) with other particles and settings: each pair replaces the
// first line equal to its first text (or, with a line number prefix "N:", the N-th).
std::string Project(const TempFolder& dir, const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string text = orbweave::ReadFileBytes(kGrid);
    for (const auto& [from, to] : changes) {
        std::size_t at = 0;
        std::string line = from;
        int skip = 0;
        if (const std::size_t colon = from.find(':'); colon != std::string::npos && colon < 3) {
            skip = std::stoi(from.substr(0, colon)) - 1;
            line = from.substr(colon + 1);
        }
        at = text.find(line);
        for (int i = 0; i < skip && at != std::string::npos; ++i) at = text.find(line, at + 1);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, line.size(), to);
    }
    fs::create_directories(dir.path());
    const std::string path = dir / (name + ".orb5");
    orbweave::WriteFileAtomically(path, text);
    return path;
}

// The receive coil's settings line in grid.orb5 is its fifth datamode/datacomp pair.
const std::string kCoilMode = "5:datamode=1", kCoilModel = "5:datacomp=0";

TEST(MpiBlocks, ContiguousBlocksInRankOrderTheLastRanksTakingTheRemainder) {
    struct Case {
        std::int64_t count;
        int size;
        std::vector<std::int64_t> lengths;
    };
    const Case cases[] = {
        {7, 1, {7}},       {7, 2, {3, 4}},    {7, 3, {2, 2, 3}},     {9, 3, {3, 3, 3}},
        {2, 3, {0, 1, 1}}, {0, 3, {0, 0, 0}}, {11, 4, {2, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        std::int64_t next = 0;
        for (int r = 0; r < c.size; ++r) {
            const auto [first, last] = orbweave::cli::BlockOfRank(c.count, r, c.size);
            EXPECT_EQ(first, next) << c.count << " over " << c.size << ", rank " << r;
            EXPECT_EQ(last - first, c.lengths[static_cast<std::size_t>(r)])
                << c.count << " over " << c.size;
            next = last;
        }
        EXPECT_EQ(next, c.count);
    }
    // A cluster's worth: blocks differ by one voxel at most.
    const auto [a, b] = orbweave::cli::BlockOfRank(32000, 0, 512);
    const auto [c, d] = orbweave::cli::BlockOfRank(32000, 511, 512);
    EXPECT_EQ(b - a, 62);
    EXPECT_EQ(d - c, 63);
    EXPECT_EQ(d, 32000);
}

// Seven voxels in a row: a count that neither 2 nor 3 ranks divide.
TEST(CliMpi, SystemMatrixFilesAreByteIdenticalToOneProcess) {
    SKIP_WITHOUT_MPI();
    TempFolder dir("cli_mpi_sm");
    const std::string project =
        Project(dir, "row", {{kGridParticles, "settings=Cuboid 7 1 1 1 1 1"}});
    struct Case {
        std::vector<std::string> kind;
        std::vector<int> ranks;
        std::size_t files;
    };
    const Case cases[] = {
        // .int, .sm, .txt, .3dt and the picture of the first rows, _rows.png
        {{"--settings", "ARSM 1 1 1 2*x+1 1 20 0 0 0 0", "--sub", "m", "--svd"}, {1, 2, 3}, 6},
        {{"--kind", "Time data"}, {3}, 14},
        {{"--kind", "Fourier data"}, {2}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind[1]);
        auto args = [&](const std::string& out) {
            std::vector<std::string> a = {"sm",    project, "--coil", std::to_string(kCoil),
                                          "--out", out};
            a.insert(a.end(), c.kind.begin(), c.kind.end());
            return a;
        };
        const std::string alone_dir = dir / "alone";
        fs::remove_all(alone_dir);
        const Ran alone = Alone(args(alone_dir));
        ASSERT_EQ(alone.status, 0) << alone.output;
        const auto want = FilesIn(alone_dir);
        ASSERT_EQ(want.size(), c.files);
        for (const int n : c.ranks) {
            const std::string out = dir / ("ranks" + std::to_string(n));
            fs::remove_all(out);
            const Ran r = Mpirun(n, args(out));
            ASSERT_EQ(r.status, 0) << n << " ranks: " << r.output;
            EXPECT_TRUE(FilesIn(out) == want) << n << " ranks";
            EXPECT_EQ(Count(r.output, "written: "), Count(alone.output, "written: "))
                << "rank 0 alone reports";
            EXPECT_NE(r.output.find("ranks: " + std::to_string(n) + " "), std::string::npos)
                << r.output;
            if (c.kind[0] == "--settings") {
                const std::string values =
                    alone.output.substr(alone.output.find("singular values:"), 60);
                EXPECT_NE(r.output.find(values), std::string::npos)
                    << "the SVD of the gathered matrix";
            }
        }
    }

    // A model that draws random directions during the run: every voxel walks the direction
    // table from its own place, keyed by the voxel, so the ranks draw what one process draws.
    {
        SCOPED_TRACE("model 6");
        const std::string random_project =
            Project(dir, "row_random",
                    {{kGridParticles, "settings=Cuboid 7 1 1 1 1 1"}, {kCoilModel, "datacomp=6"}});
        const std::vector<std::string> a = {
            "sm",     random_project, "--coil", std::to_string(kCoil),
            "--kind", "Time data",    "--seed", "7"};
        auto with_out = [&](const std::string& out) {
            std::vector<std::string> args = a;
            args.insert(args.end(), {"--out", out});
            return args;
        };
        const std::string alone_dir = dir / "random_alone", ranks_dir = dir / "random_ranks";
        const Ran alone = Alone(with_out(alone_dir));
        ASSERT_EQ(alone.status, 0) << alone.output;
        const Ran r = Mpirun(2, with_out(ranks_dir));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(FilesIn(ranks_dir) == FilesIn(alone_dir));
    }

    // The MDF file carries a time and identifiers of its own; its data are the same.
    const std::string alone_mdf = dir / "alone.mdf", ranks_mdf = dir / "ranks.mdf";
    ASSERT_EQ(
        Alone({"sm", project, "--coil", "4", "--kind", "Fourier data", "--mdf", alone_mdf}).status,
        0);
    const Ran r =
        Mpirun(3, {"sm", project, "--coil", "4", "--kind", "Fourier data", "--mdf", ranks_mdf});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* set : {"/measurement/data", "/calibration/positions", "/calibration/snr"}) {
        const Ran a =
            Shell("h5dump -d " + std::string(set) + " " + Quoted(alone_mdf) + " | tail -n +2");
        const Ran b =
            Shell("h5dump -d " + std::string(set) + " " + Quoted(ranks_mdf) + " | tail -n +2");
        if (a.status != 0 || a.output.find("DATASET") == std::string::npos) {
            ADD_FAILURE() << "h5dump cannot read " << set << ": " << a.output;
            continue;
        }
        EXPECT_EQ(a.output, b.output) << set;
    }
}

// Random particles (a thresholded grid with random weights) and random initial directions
// of a model with memory: the same seed gives every rank the same scene, so 1 and 3 ranks
// write what one process writes; without --seed rank 0's seed is shared.
TEST(CliMpi, RandomDrawsAreTheSameOnEveryRank) {
    SKIP_WITHOUT_MPI();
    TempFolder dir("cli_mpi_random");
    const std::string project =
        Project(dir, "random",
                {{kGridParticles, "settings=RandomCuboid 4 3 1 1 1 1 0,4 1 0,6"},
                 {"initMrnd=False", "initMrnd=True"},
                 {kCoilModel, "datacomp=4"}});
    auto args = [&](const std::string& out, const std::string& seed) {
        std::vector<std::string> a = {
            "sm",    project, "--coil",     "4",
            "--out", out,     "--settings", "ARSM 1 1 1 2*x+1 1 20 0 0 0 0"};
        if (!seed.empty()) a.insert(a.end(), {"--seed", seed});
        return a;
    };
    ASSERT_EQ(Alone(args(dir / "alone", "7")).status, 0);
    const auto want = FilesIn(dir / "alone");
    ASSERT_EQ(want.size(), 6u); // .int, .sm, .txt, .3dt, _rows.png
    for (const int n : {1, 3}) {
        const std::string out = dir / ("ranks" + std::to_string(n));
        const Ran r = Mpirun(n, args(out, "7"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(FilesIn(out) == want) << n << " ranks";
    }
    ASSERT_EQ(Alone(args(dir / "other", "8")).status, 0);
    EXPECT_FALSE(FilesIn(dir / "other") == want) << "another seed, other particles";
    const Ran unseeded = Mpirun(3, args(dir / "unseeded", ""));
    EXPECT_EQ(unseeded.status, 0) << "the ranks agree on the random particles: " << unseeded.output;
}

orbweave::TReal1DArray Series(const std::string& mpi_file) {
    return orbweave::ReadMPIData(mpi_file).data;
}

// A data set is the ranks' partial sums added on rank 0: per sample within
// 2·(P-1)·2⁻⁵³·Σ|s_k| of one process's, for P particles contributing s_k; noise is drawn
// once, on rank 0, after the sum.
TEST(CliMpi, DataSetsDifferOnlyByTheOrderOfTheSum) {
    SKIP_WITHOUT_MPI();
    TempFolder dir("cli_mpi_dataset");
    const std::string plain = Project(
        dir, "plain", {{kGridParticles, "settings=Cuboid 7 5 3 1 1 1"}, {kCoilMode, "datamode=0"}});
    const std::string noisy = Project(dir, "noisy",
                                      {{kGridParticles, "settings=Cuboid 7 5 3 1 1 1"},
                                       {kCoilMode, "datamode=0"},
                                       {"noisetype=0", "noisetype=1"},
                                       {"noisevalue=1", "noisevalue=1E12"}});
    auto args = [&](const std::string& project, const std::string& name, const std::string& seed) {
        return std::vector<std::string>{"dataset", project, "--coil", "4",
                                        "--name",  name,    "--out",  dir.path().string(),
                                        "--seed",  seed};
    };

    // Σ|s_k| per stored sample, from the engine's part of one particle at a time.
    orbweave::RecordingHost host;
    orbweave::Workspace ws{host};
    ASSERT_TRUE(orbweave::LoadProject(ws, plain));
    orbweave::build_sensmap(ws, kCoil);
    const auto P = static_cast<std::int64_t>(ws.conductors[kCoil].sensmap.size());
    ASSERT_EQ(P, 105);
    const std::int64_t N = ws.settings.datasize, d = ws.settings.dataoffset;
    orbweave::TReal1DArray magnitude(static_cast<std::size_t>(N), 0.0), one;
    for (std::int64_t k = 0; k < P; ++k) {
        ASSERT_TRUE(
            orbweave::Calc_Dataset_R1D_Part(ws, one, kCoil, N, d, ws.settings.datascale, k, k + 1));
        for (std::size_t j = 0; j < magnitude.size(); ++j) magnitude[j] += std::fabs(one[j + 1]);
    }
    const double unit = 0x1p-53;

    ASSERT_EQ(Alone(args(plain, "alone", "7")).status, 0);
    ASSERT_EQ(Alone(args(noisy, "alone_noisy", "7")).status, 0);
    ASSERT_EQ(Alone(args(noisy, "other_noisy", "8")).status, 0);
    const auto alone = Series(dir / "alone.mpi"), alone_noisy = Series(dir / "alone_noisy.mpi"),
               other_noisy = Series(dir / "other_noisy.mpi");
    ASSERT_EQ(alone.size(), static_cast<std::size_t>(N));
    for (const int n : {1, 3}) {
        SCOPED_TRACE(std::to_string(n) + " ranks");
        const std::string name = "ranks" + std::to_string(n);
        const Ran r = Mpirun(n, args(plain, name, "7"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Count(r.output, "particles: 105"), 1u) << "rank 0 alone reports";
        const auto got = Series(dir / (name + ".mpi"));
        ASSERT_EQ(got.size(), alone.size());
        for (std::size_t j = 0; j < got.size(); ++j)
            ASSERT_LE(std::fabs(got[j] - alone[j]), 2.0 * (P - 1) * unit * magnitude[j]) << j;
        if (n == 1) {
            EXPECT_EQ(got, alone) << "one rank sums as one process";
        }

        // The same noise: a difference beside it of the sum's order (and the rounding of
        // adding it), none of the noise itself, which another seed changes.
        ASSERT_EQ(Mpirun(n, args(noisy, name + "_noisy", "7")).status, 0);
        const auto got_noisy = Series(dir / (name + "_noisy.mpi"));
        double apart = 0;
        for (std::size_t j = 0; j < got_noisy.size(); ++j) {
            ASSERT_LE(std::fabs(got_noisy[j] - alone_noisy[j]),
                      2.0 * (P - 1) * unit * magnitude[j] + 2 * unit * std::fabs(alone_noisy[j]))
                << j;
            apart = std::max(apart, std::fabs(other_noisy[j] - alone_noisy[j]));
        }
        EXPECT_GT(apart, 1E11) << "other noise with another seed";
    }

    // The sample engine does not split: rank 0 makes the whole data set, bit for bit.
    const std::vector<std::string> scene = {"dataset",
                                            "--drive",
                                            "Solenoid 64 40 10 0 4",
                                            "--waveform",
                                            "20*sin(2*pi*x*25000/SR)",
                                            "--receive",
                                            "Solenoid 64 30 20 0 2",
                                            "--ensemble",
                                            "Cuboid 3 3 3 1 1 1",
                                            "--size",
                                            "400",
                                            "--engine",
                                            "samples",
                                            "--spectrum",
                                            "12"};
    const Ran one_process = Alone(scene), two_ranks = Mpirun(2, scene);
    ASSERT_EQ(two_ranks.status, 0) << two_ranks.output;
    EXPECT_NE(two_ranks.output.find("rank 0 makes the whole data set"), std::string::npos);
    const std::string bins = one_process.output.substr(one_process.output.find("bin 0"));
    EXPECT_NE(two_ranks.output.find(bins.substr(0, bins.find("\n", bins.find("bin 11")))),
              std::string::npos)
        << one_process.output << two_ranks.output;
}

// Seven voxels in two ensembles: four particles, then three spins without a T1, whose
// series divide by zero. Over three ranks (blocks of 2, 2 and 3 voxels) only rank 2 meets
// them, after rank 0 may have written the files of its own voxels.
std::string SpinsOfRankTwo(const TempFolder& dir) {
    const std::string spins = Project(dir, "spins_of_rank_two",
                                      {{kGridParticles, "settings=Cuboid 4 1 1 1 1 1"},
                                       {"[MNPlist]\r\n1\r\n", "[MNPlist]\r\n2\r\n"}});
    std::string text = orbweave::ReadFileBytes(spins);
    const std::size_t from = text.find("name=MNP0"), to = text.find("[STLModel]");
    std::string entry = text.substr(from, to - from);
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"name=MNP0", "name=MNP1"},
             {"settings=Cuboid 4 1 1 1 1 1", "settings=Cuboid 3 1 1 1 1 1"},
             {"ensembletype=0", "ensembletype=1"},
             {"spinT1=500", "spinT1=0"},
             {"ty=0", "ty=2"}})
        entry.replace(entry.find(a), a.size(), b);
    text.insert(to, entry);
    orbweave::WriteFileAtomically(spins, text);
    return spins;
}

// One rank that cannot read the project, loads another one, or fails while its voxels are
// computed: every rank stops with that rank's message and a non-zero status, and no file is
// left.
TEST(CliMpi, AFailingRankStopsEveryRankAndLeavesNoFiles) {
    SKIP_WITHOUT_MPI();
    TempFolder dir("cli_mpi_fault");
    const std::string good =
        Project(dir, "good", {{kGridParticles, "settings=Cuboid 7 1 1 1 1 1"}});
    const std::string spins = SpinsOfRankTwo(dir);
    // The same scene with half the samples: every rank would compute, and rank 0 gather
    // columns of another run, without the check of the scenes.
    const std::string half = Project(
        dir, "half",
        {{kGridParticles, "settings=Cuboid 7 1 1 1 1 1"}, {"datasize=204", "datasize=102"}});
    const std::string missing = dir / "missing.orb5";
    const std::string out = dir / "out";
    auto sm = [&](const std::string& project, const char* kind) {
        std::vector<std::string> args{"sm", project, "--coil", "4", "--kind", kind, "--out", out};
        if (std::string(kind) == "SystemMatrix")
            args.insert(args.end(), {"--settings", "FTSM 1 1 1 40"});
        return args;
    };
    auto dataset = [&](const std::string& project) {
        return std::vector<std::string>{"dataset", project, "--coil", "4", "--out", out};
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::vector<std::string>>> groups;
        const char* says;
    };
    const Case cases[] = {
        {"no project on rank 2",
         {{2, sm(good, "Time data")}, {1, sm(missing, "Time data")}},
         "rank 2 of 3: cannot read file: "},
        {"rank 2 fails while computing",
         {{3, sm(spins, "Time data")}},
         "rank 2 of 3: Floating point division by zero"},
        {"no project on rank 1 of a data set",
         {{1, dataset(good)}, {1, dataset(missing)}, {1, dataset(good)}},
         "rank 1 of 3: cannot read file: "},
        {"another project on rank 1",
         {{1, sm(good, "SystemMatrix")},
          {1, sm(half, "SystemMatrix")},
          {1, sm(good, "SystemMatrix")}},
         "rank 1 of 3: the loaded scene or the run's options differ from rank 0's: every rank "
         "must load the same project with the same options"},
        {"other options on rank 2",
         {{2, sm(good, "Time data")}, {1, sm(good, "Fourier data")}},
         "rank 2 of 3: the loaded scene or the run's options differ from rank 0's"},
        {"another project on rank 2 of a data set",
         {{2, dataset(good)}, {1, dataset(half)}},
         "rank 2 of 3: the loaded scene or the run's options differ from rank 0's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        const Ran r = Mpirun(c.groups);
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_EQ(Count(r.output, c.says), 3u) << "every rank says it: " << r.output;
        EXPECT_TRUE(FilesIn(out).empty()) << "no output is left";
    }
    // The same failure in one process, for comparison: the message without a rank.
    const Ran alone = Alone(sm(spins, "Time data"));
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.output.find("Floating point division by zero"), std::string::npos);
    // The ranks of one scene run as before.
    const Ran same = Mpirun(3, sm(good, "SystemMatrix"));
    EXPECT_EQ(same.status, 0) << same.output;
}

// The ranks mpirun started: the processes whose parent it is, by their rank.
std::map<int, pid_t> RanksOf(pid_t launcher) {
    std::map<int, pid_t> ranks;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = orbweave::test::FileText(e.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 ||
            parent != launcher)
            continue;
        const std::string env = orbweave::test::FileText(e.path().string() + "/environ");
        const std::string key = std::string("OMPI_COMM_WORLD_RANK=");
        const std::size_t at = env.find(key);
        if (at != std::string::npos)
            ranks[std::atoi(env.c_str() + at + key.size())] = std::stoi(name);
    }
    return ranks;
}

// A rank killed in the middle of a run (SIGKILL, it cannot tidy up) or mpirun itself
// stopped (SIGTERM, as a job's time limit does): mpirun stops the other ranks with SIGTERM,
// and rank 0 removes the per-voxel files it has written, or the temporary file of its MDF
// system matrix, before it ends; no file is left.
TEST(CliMpi, AKilledRankOrAStoppedLauncherLeavesNoFiles) {
    SKIP_WITHOUT_MPI();
    TempFolder dir("cli_mpi_kill");
    const std::string project =
        Project(dir, "many", {{kGridParticles, "settings=Cuboid 40 40 1 0,2 0,2 1"}});
    struct Case {
        const char* what;
        const char* kind;
        bool mdf;
        bool kill_rank; // else SIGTERM to mpirun
    };
    const Case cases[] = {
        {"rank 1 killed, MDF", "Fourier data", true, true},
        {"mpirun stopped, Time data", "Time data", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir.path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{kMpiexec,
                                      "--oversubscribe",
                                      "--allow-run-as-root",
                                      "-np",
                                      "2",
                                      ORBWEAVE_CLI_PATH,
                                      "--quiet",
                                      "sm",
                                      project,
                                      "--coil",
                                      "4",
                                      "--kind",
                                      c.kind,
                                      "--out",
                                      out.string()};
        if (c.mdf) {
            args.push_back("--mdf");
            args.push_back((out / "sm.mdf").string());
        }
        const std::string said = dir / "said.txt";
        const pid_t launcher = orbweave::test::Spawn(
            kMpiexec, args, orbweave::test::SpawnOptions().Out(said).Err(said));
        ASSERT_GT(launcher, 0);
        // Mid-run: rank 0 has begun writing (its temporary MDF file, or the first data sets).
        const bool started = orbweave::test::WaitUntil(
            [&] { return c.mdf ? !fs::is_empty(out) : fs::exists(out / "data00020.mpi"); });
        std::map<int, pid_t> ranks = RanksOf(launcher);
        if (c.kill_rank && ranks.count(1)) {
            ::kill(ranks[1], SIGKILL);
        } else {
            ::kill(launcher, SIGTERM);
        }
        const int status = orbweave::test::WaitFor(launcher);
        ASSERT_TRUE(started) << orbweave::test::FileText(said);
        EXPECT_EQ(ranks.size(), 2u);
        EXPECT_NE(status, 0);
        const auto left = FilesIn(out);
        EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.begin()->first
                                  << "\n"
                                  << orbweave::test::FileText(said);
    }
}

} // namespace
