// orbweave-cli SCRIPT.orbs: the example scripts, parameters from the command line, the
// exit status of a script that stops, and the files its plots become.
#include "cli_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orbweave::test {
namespace {

namespace fs = std::filesystem;

// Example scripts are read from the source tree, so every test here depends on ORBWEAVE_SOURCE_DIR
// and on those scripts producing the counts asserted below.
const std::string kExamples = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/scripts/";

// A file that cannot be opened gives an empty string instead of an error, which lets the interrupt
// test poll a log file that may not exist yet.
std::string Read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The CSV rows (x, y) of a plot.
std::vector<std::pair<double, double>> Rows(const fs::path& csv) {
    // A header other than "x,y" is only a non-fatal failure, and parsing goes on; std::stod throws
    // on a field that is not a number, and gtest reports that as a failure of the test.
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(Read(csv));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "x,y");
    while (std::getline(in, line)) {
        const std::size_t comma = line.find(',');
        // Each row is split at its first comma, so the x field itself must not contain a comma.
        rows.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
    }
    return rows;
}

// 21 rows from -2 to 2 with even steps means steps of 4 / 20 = 0,2, so row 10 is current 0; rows
// 14 and 15 and rows 4 and 5 are one step apart on each side of zero.
TEST(CliScript, CurrentSweepPlotsALinearField) {
    TempFolder out("cli_script_sweep");
    const CliRun r = RunQuiet({kExamples + "current_sweep.orbs", "--out", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(Contains(r.out, "BZ_AT_2A -> ")) << r.out;
    const auto rows = Rows(out.path() / "plot_001_BZ.csv");
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_DOUBLE_EQ(rows.front().first, -2);
    EXPECT_DOUBLE_EQ(rows.back().first, 2);
    // B is linear in the current: odd about 0 and equal steps.
    EXPECT_NEAR(rows[10].second, 0, 1e-9);
    // The tolerance is scaled by the largest field, which makes the check relative to the field's
    // size.
    EXPECT_NEAR(rows.front().second, -rows.back().second, 1e-9 * std::abs(rows.back().second));
    // A field that is zero everywhere would pass the symmetry and step checks, so the end value
    // must be clearly positive.
    EXPECT_GT(rows.back().second, 1);
    EXPECT_NEAR(rows[15].second - rows[14].second, rows[5].second - rows[4].second,
                1e-9 * std::abs(rows.back().second));
    EXPECT_TRUE(Contains(Read(out.path() / "plot_001_BZ.svg"), "<svg"));
    // The "written:" line goes to standard error even though --quiet is set.
    EXPECT_TRUE(Contains(r.err, "written: " + (out.path() / "plot_001_BZ.svg").string())) << r.err;
}

TEST(CliScript, DataSetSpectrumPeaksAtTheDriveFrequency) {
    TempFolder out("cli_script_harmonics");
    const CliRun r = RunQuiet({kExamples + "dataset_harmonics.orbs", "--out", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // 16320 samples at 2,5 MHz, drive x at 2,5 MHz / 102: bin 160.
    EXPECT_TRUE(Contains(r.out, "PEAKBIN -> 160")) << r.out;
    // The spectrum is the second plot file and the time signal the first, as the plot_NNN prefixes
    // show.
    const auto spectrum = Rows(out.path() / "plot_002_SPECTRUM.csv");
    // Row i is taken as bin i, so 3 × 160 = 480 and 2 × 160 = 320 index the harmonics directly;
    // the size assertion keeps those indexes in range.
    ASSERT_EQ(spectrum.size(), 1201u);
    // The odd harmonic 3 × 160 stands far above the even one 2 × 160.
    EXPECT_GT(spectrum[480].second, 100 * spectrum[320].second);
    EXPECT_TRUE(fs::exists(out.path() / "plot_001_SIGNAL.svg"));
}

TEST(CliScript, ParticleSizesRaiseTheThirdHarmonic) {
    TempFolder out("cli_script_sizes");
    const CliRun r = RunQuiet({kExamples + "particle_sizes.orbs", "--out", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto rows = Rows(out.path() / "plot_001_THIRD.csv");
    ASSERT_EQ(rows.size(), 6u);
    // Row 0's x is not checked; from row 1 on, x must be 8, 10, … 16, and each third-harmonic
    // value must be strictly above the one before it.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, 6 + 2 * static_cast<double>(i));
        EXPECT_GT(rows[i].second, rows[i - 1].second) << "radius " << rows[i].first;
    }
}

TEST(CliScript, ParametersStopsAndWrongArguments) {
    TempFolder folder("cli_script_params");
    fs::create_directories(folder.path());
    const std::string script = folder / "p.orbs";
    std::ofstream(script)
        << "interface\nparam n 2\nendinterface\nparam twice &&n*2\nshow_param twice\n";
    // The folder "box" exists so that the sandbox case gets as far as checking --out, while
    // "nowhere" is never created.
    fs::create_directories(folder.path() / "box");
    const std::string failing = folder / "fail.orbs";
    std::ofstream(failing) << "param a 1\nparam b &&nothing\nparam c 3\n";
    // A slider whose command fails, set by the last line: an error of that line.
    const std::string slider = folder / "slider.orbs";
    std::ofstream(slider)
        << "Add_slider\nAdd_cmd_slider 0 param b &&nothing\nSet_value_slider 0 0,5\n";

    // Status 0 is a finished run, 1 a script that stopped or could not be found, and 2 a wrong
    // command-line argument.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_part, err_part;
    };
    // An empty out_part or err_part always matches, because find("") returns 0, so those cases
    // check only the other stream. "N=0,5" shows that parameter names ignore case and that values
    // take a decimal comma: 0,5 × 2 = 1. The "\n" after "TWICE -> 1" rules out a longer number
    // such as 10. The x.cnl cases show that options belonging to a script are refused with status
    // 2 when the first argument is not a script.
    const Case cases[] = {
        {{script}, 0, "TWICE -> 4", ""},
        {{script, "--param", "n=21"}, 0, "TWICE -> 42", ""},
        {{script, "--param", "N=0,5"}, 0, "TWICE -> 1\n", ""},
        {{failing},
         1,
         "!script stopped @[1]! (fail.orbs, line 2)",
         "orbweave-cli: !script stopped @[1]! (fail.orbs, line 2) '&&NOTHING' is not a number"},
        {{slider},
         1,
         "!script stopped @[2]! (slider.orbs, line 3)",
         "orbweave-cli: !script stopped @[2]! (slider.orbs, line 3) slider0 @[0]: '&&NOTHING' is "
         "not a number"},
        {{folder / "missing.orbs"}, 1, "", "cannot find scripting-file [missing.orbs]!"},
        {{script, "--param", "n"}, 2, "", "--param takes NAME=VALUE"},
        {{script, "--param", "n=0.5"}, 2, "", "'0.5' is not a number"},
        {{folder / "x.cnl", "--param", "n=1"}, 2, "", "--param and --out belong to a script"},
        {{folder / "x.cnl", "--time-limit", "1"},
         2,
         "",
         "--sandbox and --time-limit belong to a script"},
        {{script, "--time-limit", "0"},
         2,
         "",
         "--time-limit takes seconds above 0 (decimal comma), not \"0\""},
        {{script, "--time-limit", "1.5"}, 2, "", "not \"1.5\""},
        {{script, "--sandbox", folder / "nowhere"}, 2, "", "there is no such folder"},
        {{script, "--sandbox", folder / "box", "--out", folder.path().string()},
         2,
         "",
         "lies outside the sandbox"},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with its case's last argument.
        SCOPED_TRACE(c.args.back());
        // RunQuiet puts --quiet in front, so standard error holds only messages, with no threading
        // report or progress.
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.out, c.out_part)) << r.out;
        EXPECT_TRUE(Contains(r.err, c.err_part)) << r.err;
    }
}

} // namespace
} // namespace orbweave::test

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbweave::test {
namespace {

// Ctrl+C during an endless loop, or during the wait of the last line: the run stops as
// "abort" stops it, with its message, exit status 130, and the program ends normally.
TEST(CliScript, InterruptAbortsAnEndlessScript) {
    // Neither body ends on its own: the Until condition 1=2 never holds, and the sleep lasts far
    // longer than the test.
    for (const char* body : {"repeat r\nparam n &&n+1\nUntil r 1=2\n", "sleep 1e12\n"}) {
        SCOPED_TRACE(body);
        TempFolder folder("cli_script_sigint");
        fs::create_directories(folder.path());
        const std::string script = folder / "endless.orbs";
        // show_param n logs "N -> 0" before the endless part starts, which tells the parent that
        // the run has begun.
        std::ofstream(script) << "param n 0\nshow_param n\n" << body;
        const std::string out = folder / "out.txt";
        // The real executable runs in a child process, because SIGINT has to reach a separate
        // process; the in-process RunCli cannot be interrupted this way.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only standard output is sent to the file the parent polls; standard error stays
            // inherited.
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            execl(ORBWEAVE_CLI_PATH, ORBWEAVE_CLI_PATH, "--quiet", script.c_str(),
                  static_cast<char*>(nullptr));
            // If execl fails, the child exits with 127, which the check for 130 below then
            // catches.
            _exit(127);
        }
        // Once the run has logged its first line (the log is written as it goes), interrupt it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The file is polled every 20 ms for up to 60 s; if the line never appears, the signal is
        // still sent and the assertions below report the failure.
        while (!Contains(Read(out), "N -> 0") && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The extra 100 ms lets the run go past the logged line into the loop or the sleep, so the
        // interrupt arrives there.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(kill(pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Not exiting normally means SIGINT's default action killed the process instead of the run
        // being aborted.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of stopping the run";
        // 130 is the shell convention for an interrupt: 128 + SIGINT (2).
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_TRUE(Contains(Read(out), "script aborted by user")) << Read(out);
    }
}

// --sandbox: the script reads and writes only inside the folder (and reads its own
// folder); its output goes there. --time-limit: a run that does not end stops with its
// own message and exit status 124.
TEST(CliScript, SandboxAndTimeLimit) {
    TempFolder folder("cli_script_sandbox");
    // Scripts live in "code" and the sandbox is "box", so the cases can tell reads from the
    // script's own folder apart from writes into the sandbox.
    const fs::path box = folder.path() / "box", code = folder.path() / "code";
    fs::create_directories(box);
    fs::create_directories(code);
    // helper.orbs lies beside the scripts and outside box, so "HELPED -> 1" shows that exec can
    // still read the script's own folder under --sandbox.
    std::ofstream(code / "helper.orbs") << "param helped 1\n";
    const auto script = [&](const std::string& name, const std::string& text) {
        std::ofstream((code / name).string()) << text;
        return (code / name).string();
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_part, err_part;
    };
    // The relative a.mpi lands in box, while ../x.mpi is refused with status 1; the message shows
    // the path joined to box before the check. Without --sandbox, /etc/passwd is read but rejected
    // as a project file. The three time-limit cases (a repeat loop, a count to 1E300 and a long
    // sleep) all end with 124.
    const Case cases[] = {
        {{script("ok.orbs",
                 "exec helper\nData %a 3 x\nsave_data %a a.mpi\nPlot_data %a\nshow_param helped\n"),
          "--sandbox", box.string()},
         0,
         "HELPED -> 1",
         "written: " + (box / "plot_001_A.svg").string()},
        {{script("up.orbs", "Data %a 3 x\nsave_data %a ../x.mpi\n"), "--sandbox", box.string()},
         1,
         "",
         "box/../x.mpi] lies outside the sandbox"},
        {{script("etc.orbs", "Load_project /etc/passwd\n"), "--sandbox", box.string()},
         1,
         "",
         "[/etc/passwd] lies outside the sandbox"},
        {{script("etc2.orbs", "Load_project /etc/passwd\n")},
         1,
         "",
         "the first line is not a project file version line"},
        {{script("spin.orbs", "repeat r\nUntil r 1=2\n"), "--time-limit", "0,2"},
         124,
         "script stopped: time limit of 0,2 s reached",
         "orbweave-cli: script stopped: time limit of 0,2 s reached"},
        {{script("count.orbs", "loop i 0 1E300\nendloop i\n"), "--time-limit", "0,2"},
         124,
         "",
         "time limit of 0,2 s"},
        {{script("wait.orbs", "sleep 1e12\n"), "--time-limit", "0,2", "--sandbox", box.string()},
         124,
         "",
         "time limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        EXPECT_TRUE(Contains(r.out, c.out_part)) << r.out;
        EXPECT_TRUE(Contains(r.err, c.err_part)) << r.err;
        // In every case, with or without the sandbox, no text from /etc/passwd may reach either
        // stream.
        EXPECT_FALSE(Contains(r.out + r.err, "root:")) << "no line of /etc/passwd";
    }
    // After all cases: a.mpi exists inside box, the refused ../x.mpi was never created, and
    // nothing was written beside the script.
    EXPECT_TRUE(fs::exists(box / "a.mpi"));
    EXPECT_FALSE(fs::exists(folder.path() / "x.mpi"));
    EXPECT_FALSE(fs::exists(code / "a.mpi")) << "the output goes to the sandbox";
}

} // namespace
} // namespace orbweave::test
