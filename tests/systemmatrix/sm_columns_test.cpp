// Column builders on a spectrum whose bins hold their own index (bin k = (k, -k)), so the
// values of a column name the bins it took; the refusals of the settings check; and the
// energy ordering against a plain sort.
#include "core/errors.h"
#include "core/random.h"
#include "systemmatrix/sm_columns.h"
#include "systemmatrix/sm_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace orbweave;

TComplex1DArray IndexSpectrum(std::size_t N) {
    TComplex1DArray S(N);
    for (std::size_t k = 0; k < N; ++k) S[k] = {double(k), -double(k)};
    return S;
}

TReal1DArray Column(const std::string& line, std::int64_t N, std::int32_t SR,
                    const TReal1DArray& series = {}) {
    const TSMRun run = PrepareSMRun(SplitSMSettings(line), N, SR);
    TReal1DArray column;
    BuildSMColumn(series, IndexSpectrum(static_cast<std::size_t>(N)), run, column);
    EXPECT_EQ(static_cast<std::int64_t>(column.size()), run.column_length) << line;
    EXPECT_LE(run.column_length, run.rows) << line;
    return column;
}

struct ColumnCase {
    const char* line;
    std::int64_t N;
    std::int32_t SR;
    TReal1DArray want;
};

TEST(SMColumns, SpectralTypesTakeTheirBins) {
    const ColumnCase cases[] = {
        // GWSM mx = my = 2: only i = k = 1 is written, b = Round(4 + 3) = 7; 6 rows.
        {"GWSM 1 1 2 2 3 1", 100, 1000, {7, -7, 0, 0, 0, 0}},
        // TWSM, q = 1: o = 2 takes sideband 1 (200 ± 10), o = 3 sideband 2 (300 ± 20).
        {"TWSM 1 1 1 3 10 100 1 0", 1000, 1000, {210, -210, 320, -320}},
        {"TWSM 1 1 1 3 10 100 0 1", 1000, 1000, {210, 190, 320, 280}},
        {"TWSM 1 1 1 3 10 100 2 2", 1000, 1000, {-190, -280}},
        // Mode right keeps its length when every bin is beyond N div 2.
        {"TWSM 1 1 1 3 10 10000 1 0", 100, 1000, {0, 0, 0, 0}},
        {"FTSM 1 1 3 5", 100, 1000, {3, -3, 4, -4, 5, -5}},
        // FT1F at 10 Hz with q = 1: harmonics 2a, 2a - 1, a.
        {"FT1F 1 1 1 3 10 0", 1000, 1000, {20, -20, 40, -40, 60, -60}},
        {"FT1F 1 1 1 3 10 1", 1000, 1000, {10, -10, 30, -30, 50, -50}},
        {"FT1F 1 1 1 3 10 2", 1000, 1000, {10, -10, 20, -20, 30, -30}},
        // ARSM: both formulas over x = 1, 2, each bin once, ascending; upper-case words.
        {"ARSM 2 3 1 10*x;10*x+1;10*x (1 2) (0 0) 0 0",
         100,
         1000,
         {10, -10, 11, -11, 20, -20, 21, -21}},
        {"ARSM 2 3 1 x*x-5 0 3 0 0 0 0 2", 100, 1000, {4, -4}},
    };
    for (const ColumnCase& c : cases) EXPECT_EQ(Column(c.line, c.N, c.SR), c.want) << c.line;
}

// The engine transforms and mirrors the spectrum only up to SMHighestBin: every spectral
// type's column is the same when every bin above it is not a number, and the highest bin
// is one the column took (its value appears in the column).
TEST(SMColumns, NoBuilderReadsAboveItsHighestBin) {
    struct Case {
        const char* line;
        std::int64_t N;
        std::int32_t SR;
    };
    const Case cases[] = {
        {"GWSM 1 1 2 2 3 1", 100, 1000},
        {"TWSM 1 1 1 3 10 100 1 0", 1000, 1000},
        {"FTSM 1 1 3 5", 100, 1000},
        {"FT1F 1 1 1 3 10 0", 1000, 1000},
        {"FT1F 1 1 1 3 10 2", 1000, 1000},
        {"ARSM 2 3 1 10*x;10*x+1;10*x (1 2) (0 0) 0 0", 100, 1000},
        {"ARSM 2 3 1 90+x (1 2) (0 0) 0 0", 100, 1000}, // bins of the mirrored half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::int64_t N = c.N;
        const TSMRun run = PrepareSMRun(SplitSMSettings(c.line), N, c.SR);
        const std::int64_t top = SMHighestBin(run);
        ASSERT_GE(top, 0);
        ASSERT_LT(top, N);
        TComplex1DArray S = IndexSpectrum(static_cast<std::size_t>(N));
        TReal1DArray full, cut;
        BuildSMColumn({}, S, run, full);
        for (std::int64_t k = top + 1; k < N; ++k)
            S[static_cast<std::size_t>(k)] = {std::nan(""), std::nan("")};
        BuildSMColumn({}, S, run, cut);
        EXPECT_EQ(cut, full);
        EXPECT_NE(std::find(full.begin(), full.end(), double(top)), full.end());
    }
    const TSMRun asm2 = PrepareSMRun(SplitSMSettings("ASM2 1 1 2 8 4 2 3"), 20, 1000);
    EXPECT_EQ(SMHighestBin(asm2), -1) << "built from the series";
}

// ASM2 on a cosine of 3 cycles per 8 samples: each window's spectrum holds only W[3] =
// 4·e^(iθ·start), θ = 2π·3/8; windows start at 2, 6, 10 (start <= N - pdl = 12).
TEST(SMColumns, ASM2SlidesWindowsOverTheSeries) {
    TReal1DArray s(20);
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = std::cos(2 * 3.141592653589793 * 3 * double(n) / 8);
    const TReal1DArray got = Column("ASM2 1 1 2 8 4 2 3", 20, 1000, s);
    const TReal1DArray want = {0, 0, 0, -4, 0, 0, 0, 4, 0, 0, 0, -4};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
    // N = pdl: exactly one window.
    EXPECT_EQ(Column("ASM2 1 1 0 8 4 0 1", 8, 1000, TReal1DArray(8, 1.0)),
              (TReal1DArray{8, 0, 0, 0}));
}

TEST(SMSettings, RefusesUndefinedLinesBeforeAnyWork) {
    struct Refusal {
        const char* line;
        std::int64_t N;
        const char* says;
    };
    const Refusal cases[] = {
        {"", 100, "no SM-settings found"},
        {"   ", 100, "no SM-settings found"},
        {"XYZ 1 2", 100, "unknown system-matrix type 'XYZ'"},
        {"FTSM 1 1 3", 100, "FTSM settings need 4 words"},
        {"ARSM 1 1 1 x 1 2 0 0 0", 100, "ARSM settings need 10 words"},
        {"FTSM 1 1 a 3", 100, "from (word 3) 'A' is not a whole number"},
        {"GWSM 1 1 2 2 1.5 1", 100, "ND (word 5) '1.5' is not a number"},
        {"FTSM 1 1 3 100", 100, "bin 100, outside the spectrum 0 … 99"},
        {"FTSM 1 1 -1 3", 100, "bin -1"},
        {"GWSM 1 1 20 20 10 1", 100, "outside the spectrum"},
        {"FT1F 1 1 0 3 10 1", 1000, "odd harmonics (2a-1) start at index 1"},
        {"FT1F 1 1 1 3 600 0", 1000, "outside the spectrum"},
        {"ARSM 1 1 1 200*x 0 1 0 0 0 0", 100, "bin 200"},
        {"ARSM 1 1 1 -x 1 5 0 0 0 0", 100, "produce no rows"},
        {"ASM2 1 1 0 8 4 0 8", 100, "k_from … k_to must lie in 0 … pdl-1 = 7"},
        {"ASM2 1 1 0 8 0 0 3", 100, "pdl and dx must be 1 or more"},
        {"ASM2 1 1 0 200 4 0 3", 100, "produce no rows"},
        {"TWSM 1 1 1 3 10 100 3 0", 1000, "mode must be 0, 1 or 2"},
        {"TWSM 1 1 1 3 10 10000 0 0", 100, "produce no rows"},
        {"TWSM 1 1 1 1 10 100 1 0", 1000, "m2 2 or more"},
        {"GWSM 1 1 1 1 3 1", 100, "produce no rows"},
    };
    for (const Refusal& c : cases) {
        try {
            PrepareSMRun(SplitSMSettings(c.line), c.N, 1000);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.line << " -> " << e.what();
        }
    }
    // The ARSM ranges are weighed against the memory before they are evaluated.
    EXPECT_THROW(PrepareSMRun(SplitSMSettings("ARSM 1 1 1 x 0 1000000 0 1000000 0 1000000"), 100,
                              1000, std::uint64_t{1} << 30),
                 InputError);
}

TEST(SMSettings, RowsAndInfoFollowTheType) {
    const TSMRun asm2 = PrepareSMRun(SplitSMSettings("asm2 4 5 2 8 4 2 3"), 20, 1000);
    EXPECT_EQ(asm2.rows, 12) << "allocated as long as the column";
    EXPECT_TRUE(asm2._iSM);
    const TSMRun twsm = PrepareSMRun(SplitSMSettings("TWSM 7 8 2 3 10 100 0 0"), 1000, 1000);
    EXPECT_EQ(twsm.rows, 4 * 2 * 2);
    const TSMSettings t = SMInfoFor(twsm, 9);
    EXPECT_EQ(t._type, "TWSM");
    EXPECT_EQ(t.img_X, 7);
    EXPECT_EQ(t.img_Y, 8);
    EXPECT_EQ(t.mx, 2);
    EXPECT_EQ(t.my, 3);
    EXPECT_EQ(t.SR, 1000);
    EXPECT_EQ(t.f2, 100);
    EXPECT_EQ(t.SM_n, 9);
    EXPECT_EQ(t._note, "7 8 2 3 10 100 0 0 1000 1000");
    const TSMSettings a =
        SMInfoFor(PrepareSMRun(SplitSMSettings("ARSM 2 3 1 10*x 1 2 0 0 0 0 2"), 100, 50), 6);
    EXPECT_EQ(a.img_X, 3);
    EXPECT_EQ(a.img_Y, 2);
    EXPECT_EQ(a.SR, 50);
    EXPECT_EQ(a.SM_m, 4);
    EXPECT_EQ(a._note, "2 3 1 10*X 1 2 0 0 0 0");
    const TSMSettings f = SMInfoFor(PrepareSMRun(SplitSMSettings("FTSM 1 2 3 4"), 100, 50), 6);
    EXPECT_EQ(f._note, "1 2 3 4 50 100");
    EXPECT_EQ(f.SR, 0);
}

// The pairs sorted by the real-part energy, every list following the same permutation;
// compared with a plain sort of the keys on random lists with many equal keys.
TEST(SMOrdering, QuicksortAgreesWithASortAndMovesEveryListAlong) {
    for (const bool descending : {true, false}) {
        for (int trial = 0; trial < 50; ++trial) {
            const std::size_t count = 1 + static_cast<std::size_t>(RandomUniform() * 300);
            std::vector<Complex> E(count);
            TInteger1DArray peaks(count);
            for (std::size_t k = 0; k < count; ++k) {
                E[k] = {std::floor(RandomUniform() * 20), RandomUniform()};
                peaks[k] = static_cast<std::int32_t>(1000 + k);
            }
            const std::vector<Complex> E0 = E;
            TInteger1DArray order;
            OrderSMPairs(E, peaks, order, descending);
            std::vector<double> keys;
            for (const Complex& e : E0) keys.push_back(e.x);
            std::sort(keys.begin(), keys.end());
            if (descending) std::reverse(keys.begin(), keys.end());
            TInteger1DArray seen = order;
            std::sort(seen.begin(), seen.end());
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(seen[k], static_cast<std::int32_t>(k)) << "a permutation";
                EXPECT_EQ(E[k].x, keys[k]);
                EXPECT_EQ(E[k].y, E0[static_cast<std::size_t>(order[k])].y);
                EXPECT_EQ(peaks[k], 1000 + order[k]);
            }
        }
    }
}

// Equal keys come out in the order this quicksort leaves them (not a stable order), which
// the stored _order.int lists depend on.
TEST(SMOrdering, EqualKeysFollowTheHoarePartition) {
    std::vector<Complex> E = {{1, 0}, {1, 1}, {1, 2}};
    TInteger1DArray peaks, order;
    OrderSMPairs(E, peaks, order, true);
    EXPECT_EQ(order, (TInteger1DArray{2, 1, 0}));
    EXPECT_TRUE(peaks.empty());

    TReal2DArray m(4, 1);
    m[0][0] = 1, m[1][0] = 2, m[2][0] = 3, m[3][0] = 4;
    const TReal2DArray r = ReorderSMPairs(m, {1, 0});
    EXPECT_EQ(r[0][0], 3);
    EXPECT_EQ(r[1][0], 4);
    EXPECT_EQ(r[2][0], 1);
    EXPECT_EQ(r[3][0], 2);
    const std::vector<Complex> e = SMPairEnergies(m);
    EXPECT_EQ(e[0].x, 1);
    EXPECT_EQ(e[0].y, 4);
    EXPECT_EQ(e[1].x, 9);
    EXPECT_EQ(e[1].y, 16);
}

} // namespace
