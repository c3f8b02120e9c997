// What the command-line program says when memory runs short or a usage list follows a
// problem: allocation failures end a command with "not enough memory" (exit status 1,
// never "internal error"), generator lines are measured against the address space a
// limit (ulimit -v) leaves the program, and the usage lists keep their line breaks.
#include "app/host.h"
#include "cli/command_support.h"
#include "cli/run_cli.h"
#include "cli_run.h"
#include "core/number_format.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orbweave;
using orbweave::test::Contains;
using orbweave::test::RunQuiet;
using orbweave::test::TempFolder;

// The usage lists after a problem are printed line by line; what the user typed is still
// made printable (a line break in it shows as \x0A).
TEST(CliUsageLists, KeepTheirLineBreaks) {
    struct Case {
        std::vector<std::string> args;
        const char* first_usage; // the first line of the list, as printed
    };
    const Case cases[] = {
        {{"ensemble", "nii /missing 0 0"}, "\n  [6] Cuboid <#x> <#y> <#z>"},
        {{"arrays", "Nothing 1 2 3"}, "it takes one of:\n  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const test::CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, c.first_usage)) << r.err;
        EXPECT_FALSE(Contains(r.err, "\\x0A")) << r.err;
    }
    const test::CliRun typed = RunQuiet({"ensemble", "nii /missing\n0 0"});
    EXPECT_EQ(typed.status, 2);
    EXPECT_TRUE(Contains(typed.err, "nii /missing\\x0A0 0")) << typed.err;
    EXPECT_TRUE(Contains(typed.err, "\n  [6] Cuboid <#x> <#y> <#z>")) << typed.err;
}

// A command that fails as its argument says.
cli::Command AddFailingCommand(CLI::App& program) {
    CLI::App* app = program.add_subcommand("fail", "fails");
    auto how = std::make_shared<std::string>();
    app->add_option("HOW", *how)->required();
    return {app, [how](cli::Session&) -> int {
                if (*how == "bad_alloc") throw std::bad_alloc();
                if (*how == "length_error") {
                    std::vector<double> v;
                    v.reserve(v.max_size() + 1); // std::length_error
                }
                throw std::runtime_error("a fault of the program");
            }};
}

TEST(CliAllocationFailures, EndTheCommandWithNotEnoughMemory) {
    struct Case {
        const char* how;
        const char* err;
    };
    const Case cases[] = {
        {"bad_alloc", "not enough memory\n"},
        {"length_error", "not enough memory\n"},
        {"other", "internal error: a fault of the program\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RecordingHost host;
        Workspace ws(host);
        std::ostringstream out, err;
        EXPECT_EQ(cli::RunOneCommand(AddFailingCommand, ws, {c.how}, out, err), 1);
        EXPECT_EQ(err.str(), c.err);
    }
}

// Whether the address sanitizer is built in: gcc says so with __SANITIZE_ADDRESS__, clang
// with __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define ORBWEAVE_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBWEAVE_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ORBWEAVE_TEST_ADDRESS_SANITIZER
#define ORBWEAVE_TEST_ADDRESS_SANITIZER 0
#endif

// The program run under an address-space limit, with its exit status and standard error.
struct LimitedRun {
    int status;
    std::string err, out;
};
LimitedRun RunLimited(const TempFolder& folder, long kilobytes, const std::string& line) {
    const std::string cmd = "ulimit -v " + std::to_string(kilobytes) + " && exec '" +
                            std::string(ORBWEAVE_CLI_PATH) + "' --quiet conductor '" + line +
                            "' >'" + (folder / "out") + "' 2>'" + (folder / "err") + "'";
    const int raw = std::system(("sh -c \"" + cmd + "\"").c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(folder / "err"), slurp(folder / "out")};
}

// The number in `text` between `before` and `after` (decimal comma).
double NumberBetween(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t at = text.find(before);
    if (at == std::string::npos) return NAN;
    const std::size_t from = at + before.size();
    return StrToFloat(text.substr(from, text.find(after, from) - from));
}

// Under `ulimit -v` the budget is half of the address space the limit leaves the program:
// a line beyond it is refused at once, naming the limit, and a line within it is built
// without an allocation failure.
TEST(CliProgram, GeneratorLinesFitAnAddressSpaceLimit) {
#if ORBWEAVE_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer needs more address space than any limit leaves";
#endif
    TempFolder folder("cli_ulimit");
    fs::create_directories(folder.path());
    const long limit = 512L << 10; // 512 MB, in kilobytes
    // A refused line is a wrong argument (status 2).
    const LimitedRun huge = RunLimited(folder, limit, "Wire 1000000000 20");
    ASSERT_EQ(huge.status, 2) << huge.err;
    EXPECT_TRUE(Contains(huge.err, "refused: the line would make 1000000000 elements")) << huge.err;
    EXPECT_TRUE(Contains(huge.err, " more (address-space limit)")) << huge.err;
    const double left = NumberBetween(huge.err, "this process may map ", " GB");
    const double per_element = NumberBetween(huge.err, ", about ", " GB") / 1e9;
    ASSERT_GT(left, 0.2);
    ASSERT_LE(left, 0.5);
    // 90 % of the budget (which the rounded figures may overstate by 3 %): built, however
    // little address space is left beside it.
    const auto within = static_cast<long long>(0.9 * left / 2 / per_element);
    const LimitedRun fits = RunLimited(folder, limit, "Wire " + std::to_string(within) + " 20");
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_TRUE(Contains(fits.out, "elements: " + std::to_string(within) + "\n")) << fits.out;
    EXPECT_FALSE(Contains(fits.err, "not enough memory")) << fits.err;
}

} // namespace
