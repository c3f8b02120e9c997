#include "core/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orbweave;

namespace {

// A cosine of k0 periods over N samples has its whole energy in bins k0 and N − k0
// (N/2 each for unit amplitude); a constant in bin 0. The inverse gives the series back.
TEST(FFT, CosineLandsInItsBinAndComesBack) {
    for (const std::size_t N : {8u, 12u, 100u, 1000u, 1023u}) {
        SCOPED_TRACE(N);
        const std::size_t k0 = 3;
        TReal1DArray a(N);
        for (std::size_t n = 0; n < N; ++n)
            a[n] = 2 + std::cos(2 * std::numbers::pi * static_cast<double>(k0 * n) / N);
        const TComplex1DArray F = FFTR1D(a);
        ASSERT_EQ(F.size(), N);
        for (std::size_t k = 0; k < N; ++k) {
            const double want = k == 0 ? 2.0 * N : (k == k0 || k == N - k0) ? N / 2.0 : 0.0;
            EXPECT_NEAR(F[k].x, want, 1e-9 * N) << k;
            EXPECT_NEAR(F[k].y, 0, 1e-9 * N) << k;
        }
        const TReal1DArray back = FFTR1DInverse(F);
        ASSERT_EQ(back.size(), N);
        for (std::size_t n = 0; n < N; ++n) EXPECT_NEAR(back[n], a[n], 1e-12) << n;
    }
    EXPECT_TRUE(FFTR1D({}).empty());
}

} // namespace
