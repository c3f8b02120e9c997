#include "core/fft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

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

// The transform in use and the reference agree within rounding, relative to the largest
// bin, for even, odd, prime and long sizes; so do the inverses.
TEST(FFT, AgreesWithTheReferenceTransform) {
    for (const std::size_t N : {1u, 2u, 7u, 64u, 1009u, 1632u, 16320u, 200000u}) {
        SCOPED_TRACE(N);
        TReal1DArray a(N);
        for (std::size_t n = 0; n < N; ++n)
            a[n] = std::sin(0.001 * double(n)) + 0.3 * std::cos(0.37 * double(n)) +
                   1e-3 * double(n % 7);
        const TComplex1DArray F = FFTR1D(a), R = FFTR1DReference(a);
        ASSERT_EQ(F.size(), R.size());
        double largest = 0, worst = 0;
        for (const Complex& c : R) largest = std::max(largest, std::hypot(c.x, c.y));
        for (std::size_t k = 0; k < N; ++k)
            worst = std::max(worst, std::hypot(F[k].x - R[k].x, F[k].y - R[k].y));
        EXPECT_LE(worst, 1e-12 * largest);
        const TReal1DArray back = FFTR1DInverse(F), ref_back = FFTR1DInverseReference(F);
        ASSERT_EQ(back.size(), N);
        for (std::size_t n = 0; n < N; n += 1 + N / 500) {
            EXPECT_NEAR(back[n], a[n], 1e-12);
            EXPECT_NEAR(back[n], ref_back[n], 1e-12);
        }
    }
}

// Threads share the plans and use buffers of their own: transforms of different sizes
// at the same time give what one thread gives.
TEST(FFT, ThreadsTransformAtTheSameTime) {
    TReal1DArray a(4096), b(1000);
    for (std::size_t n = 0; n < a.size(); ++n) a[n] = std::sin(0.01 * double(n * n % 977));
    for (std::size_t n = 0; n < b.size(); ++n) b[n] = std::cos(0.02 * double(n));
    const TComplex1DArray Fa = FFTR1D(a), Fb = FFTR1D(b);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < 50; ++r) {
                const TComplex1DArray F = FFTR1D(t % 2 ? a : b);
                const TComplex1DArray& want = t % 2 ? Fa : Fb;
                for (std::size_t k = 0; k < F.size(); ++k)
                    if (F[k].x != want[k].x || F[k].y != want[k].y) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
