#include "signals/strongest_lines.h"

#include "core/fft.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbweave {
namespace {

// N samples of a sum of sines: (frequency in cycles per record, amplitude).
TComplex1DArray SpectrumOf(std::size_t n, std::initializer_list<std::pair<double, double>> sines) {
    TReal1DArray x(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& [cycles, amplitude] : sines)
            x[i] += amplitude * std::sin(2 * 3.141592653589793 * cycles * double(i) / double(n));
    return FFTR1D(x);
}

TEST(StrongestLines, HarmonicsInOrderOfStrengthWithTheirFrequencies) {
    const auto spectrum = SpectrumOf(400, {{30, 0.1}, {10, 1}, {50, 0.01}});
    const auto lines = StrongestLines(spectrum, 1e6, 10);
    ASSERT_EQ(lines.size(), 3u);
    const std::int64_t bins[] = {10, 30, 50};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[k].bin, bins[k]);
        EXPECT_DOUBLE_EQ(lines[k].frequency, bins[k] * 1e6 / 400);
    }
    // A sine of amplitude a over N samples has |X| = a·N/2.
    EXPECT_NEAR(lines[0].magnitude, 200, 1e-9);
    EXPECT_EQ(StrongestLines(spectrum, 1e6, 2).size(), 2u);
}

TEST(StrongestLines, LeakageOfALineBetweenBinsIsNotALineOfItsOwn) {
    // 10,5 cycles: the energy spreads over every bin, but only one local maximum stands
    // at each side of the true frequency, of which the larger is taken first.
    const auto lines = StrongestLines(SpectrumOf(256, {{10.5, 1}}), 256, 3);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].bin == 10 || lines[0].bin == 11) << lines[0].bin;
    for (const SpectralLine& l : lines) EXPECT_TRUE(l.bin <= 11 || l.bin >= 120) << l.bin;
}

TEST(StrongestLines, NoLinesInAConstantOrTooShortSignal) {
    EXPECT_TRUE(StrongestLines(FFTR1D(TReal1DArray(64, 3.0)), 1e6, 10).empty());
    EXPECT_TRUE(StrongestLines(FFTR1D(TReal1DArray{1.0, 2.0}), 1e6, 10).empty());
    EXPECT_TRUE(StrongestLines({}, 1e6, 10).empty());
}

} // namespace
} // namespace orbweave
