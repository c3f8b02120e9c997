// Runs the command-line program as a user would and checks what it prints and returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string out, err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

CliRun RunCli(const std::vector<std::string>& args) {
    const fs::path dir = fs::temp_directory_path() / ("orbweave_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string cmd = Quote(ORBWEAVE_CLI_PATH);
    for (const auto& a : args) {
        cmd += ' ';
        cmd += Quote(a);
    }
    cmd += " >" + Quote((dir / "out").string()) + " 2>" + Quote((dir / "err").string());
    const int raw = std::system(cmd.c_str());
    CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "out"), Slurp(dir / "err")};
    fs::remove_all(dir);
    return r;
}

struct EvalCase {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err_contains;
};

TEST(CliEval, ValuesErrorsAndExitStatus) {
    const EvalCase cases[] = {
        {{"eval", "1+1"}, 0, "2\n", ""},
        {{"eval", "x*2", "1,5", "0", "0", "1"}, 0, "3\n", ""},
        {{"eval", "1/3"}, 0, "0,333333333333333\n", ""},
        {{"eval", "1,5*1e-6"}, 0, "1,5E-6\n", ""},
        {{"eval", "1e-6*1,5"}, 0, "1E-9\n", ""}, // "e" splits first: 10^(-6*1,5)
        {{"eval", "sr_", "0", "0", "0", "360"}, 0, "1\n", ""},
        {{"eval", "1/0"}, 1, "0\n", "formula not valid"},
        {{"eval", "1.5"}, 1, "0\n", "formula not valid"},
        {{"eval", "1%0"}, 1, "", "Division by zero"},
        {{"eval", "sqrt(x)", "-1", "0", "0", "1"}, 1, "0\n", "formula not valid at these values"},
        {{"eval", "x", "0.5", "0", "0", "1"}, 2, "", "'0.5' is not a valid floating point value"},
        {{"eval"}, 2, "", "usage"},
        {{"eval", "x", "1", "2"}, 2, "", "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << r.err;
    }
}

TEST(CliStartUp, PrintsTheThreadingReport) {
    const CliRun r = RunCli({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("minworkers: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("maxworkers: "), std::string::npos);
    EXPECT_NE(r.err.find("logical CPUs: "), std::string::npos);
    EXPECT_NE(r.err.find("]: True"), std::string::npos);
    const CliRun w = RunCli({"--workers", "0"});
    EXPECT_NE(w.err.find("setworkers [0]: False"), std::string::npos) << w.err;
}

TEST(CliOpen, UnknownFileKind) {
    const CliRun r = RunCli({"--quiet", "notes.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "unknown?\n");
}

TEST(CliDemo, WritesItsReportAndSlices) {
    const fs::path out = fs::temp_directory_path() / ("orbweave_demo_" + std::to_string(::getpid()));
    fs::remove_all(out);
    const CliRun r = RunCli({"--quiet", "demo", "--out", (out / "nested").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = Slurp(out / "nested" / "report.txt");
    EXPECT_EQ(report.rfind("Orbweave (V.5.24.81 [built:1])\r\n", 0), 0u);
    EXPECT_NE(report.find("field at the centre:\r\n"), std::string::npos) << report;
    // a quarter drive period in, the x drive is at its peak: the centre field is along x
    EXPECT_NE(report.find("  Bx: 63,"), std::string::npos) << report;
    for (const char* c : {"abs", "x", "y", "z"}) {
        const fs::path png = out / "nested" / (std::string("slice_xz_") + c + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_EQ(Slurp(png).substr(1, 3), "PNG");
    }
    fs::remove_all(out);
}

} // namespace
