// orbweave-cli --version: one line with the program's name and the version the build
// defines, for scripts and packages to check what is installed.
#include "cli/cli_run.h"
#include "core/version.h"

#include <gtest/gtest.h>

namespace orbweave {
namespace {

TEST(CliVersion, PrintsTheBuildsVersion) {
    const test::CliRun r = test::RunCli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("orbweave-cli ") + kVersionText + "\n");
    EXPECT_EQ(r.err, "");
    // Listed in the program's help.
    const test::CliRun help = test::RunCli({"--help"});
    EXPECT_TRUE(test::Contains(help.out, "\n  --version ")) << help.out;
}

} // namespace
} // namespace orbweave
