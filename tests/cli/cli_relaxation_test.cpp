// The relaxation example script: Brownian and Néel relaxation by the Fokker–Planck equation
// in the field-free-point scanner move the receive signal's peak later in the rising sweep
// and lower it, against the equilibrium Langevin model.
#include "cli_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orbweave::test {
namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/scripts/";

// The y column of a plot's CSV file.
std::vector<double> Values(const fs::path& csv) {
    std::ifstream f(csv);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "x,y");
    std::vector<double> y;
    while (std::getline(f, line)) y.push_back(std::stod(line.substr(line.find(',') + 1)));
    return y;
}

TEST(CliRelaxation, RelaxingParticlesPeakLaterAndLowerThanLangevin) {
    TempFolder out("cli_relaxation");
    const CliRun r =
        RunCli({"--quiet", kExamples + "relaxation_psf.orbs", "--out", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // The field crosses zero at index 25 of the rising sweep: there the equilibrium
    // curve is steepest.
    EXPECT_TRUE(Contains(r.out, "BIN_LANGEVIN -> 25")) << r.out;
    const std::vector<double> langevin = Values(out.path() / "plot_001_LANGEVIN.csv");
    const std::vector<double> brownian = Values(out.path() / "plot_002_BROWNIAN.csv");
    const std::vector<double> neel = Values(out.path() / "plot_003_NEEL.csv");
    ASSERT_EQ(langevin.size(), 52u);
    auto peak = [](const std::vector<double>& v) {
        return std::max_element(v.begin(), v.end()) - v.begin();
    };
    EXPECT_GT(peak(brownian), 30);
    EXPECT_GT(peak(neel), 30);
    const double top = *std::max_element(langevin.begin(), langevin.end());
    EXPECT_LT(*std::max_element(brownian.begin(), brownian.end()), 0.9 * top);
    EXPECT_LT(*std::max_element(neel.begin(), neel.end()), 0.9 * top);
}

} // namespace
} // namespace orbweave::test
