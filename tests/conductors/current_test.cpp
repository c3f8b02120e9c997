/*
 * Tests the conductor current waveforms end to end. SetCurrentSettings turns a kind and a text
 * into a stored record, and CurrentValue and CurrentEvaluator turn that record into a value at a
 * sample. CurrentDisplayText, GoCurrent and PreviewCurrent are built on top of those two. The
 * CurrentTest fixture owns a recording host and a workspace; each test appends conductors to
 * ws.conductors, then checks values against closed forms or exact bit patterns, or checks what the
 * host recorded as messages and plots. Most tests first store a valid waveform through Waveform,
 * then change fields or state flags directly. Later groups check that rejected texts leave the
 * record as it was, that worker-pool evaluation matches one thread bit for bit, and that numeric
 * kinds allocate nothing.
 */
#include "conductors/current.h"

#include "app/host.h"
#include "core/errors.h"
#include "core/worker_pool.h"
#include "heap_usage.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

// sin 45°, the expected value of a 45-degree-phase sine at sample 0; for example, "10 1050 45"
// gives 10·kSqrtHalf there.
const double kSqrtHalf = std::sqrt(0.5);

// host is declared before ws because ws is built with a reference to it, and members are
// initialised in declaration order.
class CurrentTest : public ::testing::Test {
protected:
    // Collects what the code under test reports; tests read host.messages and host.plots.
    RecordingHost host;
    Workspace ws{host};

    // Callers use the returned reference before adding another conductor, because appending can
    // relocate the elements of the list.
    TConductor& Add(const std::string& name) {
        ws.conductors.emplace_back();
        ws.conductors.back().name = name;
        return ws.conductors.back();
    }
    // The name takes the list size before the append, so the first conductor is "coil0". A refused
    // text is a non-fatal failure, and the conductor keeps whatever record it had.
    TConductor& Waveform(int kind, const std::string& text) {
        TConductor& c = Add("coil" + std::to_string(ws.conductors.size()));
        EXPECT_TRUE(SetCurrentSettings(ws, c, kind, text)) << kind << " [" << text << "]";
        return c;
    }
    // One conductor of every kind, more distinct formulas than the per-thread formula
    // cache keeps, a paused and an unused one.
    void AddEveryKind() {
        Waveform(0, "2,5");
        Waveform(1, "10 1050 45");
        Waveform(2, "10 12345 0 5 100 0");
        Waveform(3, "10 12345 0 5 100 0");
        Waveform(4, "2*si_(360/SR*100*x+45)");
        Waveform(5, "0:499:x;500:999:si_(x)*3;1000:20000:1/(x-999)");
        Waveform(6, "1 100 50 100 1");
        Waveform(7, "2 10 20 10 0 5");
        // Divisors 2 to 19 give 18 formula texts that differ from each other and from the kind-4
        // formula above.
        for (int k = 0; k < 18; ++k) Waveform(4, "x/1000-frc(x/" + std::to_string(k + 2) + ")");
        // Stored at sample 0, this paused sine has current 3·sin 0 = 0, which is the value it
        // stays frozen at.
        Waveform(1, "3 50 0").isPaused = true;
        Waveform(4, "x").isUsed = false;
        // The data kind is set field by field, bypassing SetCurrentSettings, as loaders do.
        TConductor& d = Add("data");
        d.current_settings = kCurrentData;
        d.current_data = {1, -2, 3, -4, 5, -6, 7};
    }
    // A data set of the script memory with the given values.
    void AddDataSet(const std::string& name, const std::vector<double>& values) {
        // The lookup must return an index into ws.memory.data, or the helper stops before writing.
        const int i = FindData(ws, name, true);
        ASSERT_GE(i, 0);
        ws.memory.data[static_cast<std::size_t>(i)].data = values;
    }
};

// Compares only the stored waveform record, not the name or the state flags. current is compared
// by bit pattern, so NaN matches NaN but -0 differs from +0.
bool SameWaveform(const TConductor& a, const TConductor& b) {
    if (a.current_settings != b.current_settings || a.current_vars != b.current_vars ||
        a.current_formula != b.current_formula || a.current_data != b.current_data ||
        a.current_seqformula.size() != b.current_seqformula.size() ||
        std::bit_cast<std::uint64_t>(a.current) != std::bit_cast<std::uint64_t>(b.current))
        return false;
    // Segments are compared position by position, so the same segments in a different order count
    // as different.
    for (std::size_t i = 0; i < a.current_seqformula.size(); ++i) {
        const TSeqFormula& x = a.current_seqformula[i];
        const TSeqFormula& y = b.current_seqformula[i];
        if (x._from != y._from || x._to != y._to || x._formula != y._formula) return false;
    }
    return true;
}

// --- values of the waveforms ------------------------------------------------------------

struct ValueCase {
    // Each row stores text under kind and expects the value at sample s, offset 0, within 1e-9.
    int kind;
    const char* text;
    std::int64_t s;
    double expected;
};

// At the default SR = 1000000, so ω·s·f = 2π·f·s/10^6.
double Omega(double f, double s) {
    return 2 * 3.141592653589793 * f * s / 1e6;
}

// As the rows show: kind 0 is a constant; kind 1 is amplitude, frequency and phase in degrees;
// kind 2 adds two such sines and kind 3 multiplies them; kind 4 is a formula in x; kind 5 is
// from:to:formula segments. Kind 6 "1 100 50 100 0" repeats every 100+50+100 = 250 samples and is
// high for 100 < s ≤ 150. Kind 7 "2 10 20 10 0 5" repeats every 40 samples: it rises as
// 2(1−e^(−(s−10)/5)) up to 30, for example e^(−0.2) at 11, then decays as 2e^(−(s−30)/5). A fifth
// word of 1 subtracts half the amplitude.
const ValueCase kValueCases[] = {
    {0, "5", 123, 5},
    {0, "-2,5", -7, -2.5},
    {0, "x*90", 1, 0},      // word 0 is evaluated with x = 0
    {0, "z/1000", 0, 1000}, // z = SR
    {1, "10 1050 45", 0, 10 * kSqrtHalf},
    {1, "10 1050 45", 100, 10 * std::sin(Omega(1050, 100) + 3.141592653589793 / 4)},
    {1, "10 1050 45", -250, 10 * std::sin(Omega(1050, -250) + 3.141592653589793 / 4)},
    {1, "3 z/4 -90", 1, 3 * std::sin(3.141592653589793 / 2 - 3.141592653589793 / 2)},
    {2, "10 12345 0 5 100 0", 7, 10 * std::sin(Omega(12345, 7)) + 5 * std::sin(Omega(100, 7))},
    {2, "1 0 90 2 0 30", 99, 1 + 2 * 0.5},
    {3, "10 12345 0 5 100 0", 7, 10 * std::sin(Omega(12345, 7)) * 5 * std::sin(Omega(100, 7))},
    {3, "2 0 90 3 0 30", 5, 2 * 3 * 0.5},
    {4, "x*2+SR/1000", 10, 1020},
    {4, "x*2+SR/1000", -10, 980},
    {4, "2*si_(360/SR*100*x+45)", 0, 2 * kSqrtHalf},
    {5, "1:1000:x;1001:1500:0", 0, 0},
    {5, "1:1000:x;1001:1500:0", 1, 1},
    {5, "1:1000:x;1001:1500:0", 1000, 1000},
    {5, "1:1000:x;1001:1500:0", 1001, 0},
    {5, "1:1000:x;1001:1500:0", 1500, 0},
    {5, "1:1000:x;1001:1500:0", 1501, 0},
    {5, "0:10:1;5:20:2", 7, 1}, // the first segment in order wins
    {5, "0:10:1;5:20:2", 11, 2},
    {5, "-20 : -10 : x * 3", -12, -36},
    {6, "1 100 50 100 0", 0, 0},
    {6, "1 100 50 100 0", 100, 0},
    {6, "1 100 50 100 0", 101, 1},
    {6, "1 100 50 100 0", 150, 1},
    {6, "1 100 50 100 0", 151, 0},
    {6, "1 100 50 100 0", 249, 0},
    {6, "1 100 50 100 0", 250, 0},
    {6, "1 100 50 100 0", 351, 1},
    {6, "1 100 50 100 0", -149, 1}, // -149 + 250 = 101
    {6, "1 100 50 100 0", -150, 0},
    {6, "1 100 50 100 1", 0, -0.5},
    {6, "1 100 50 100 1", 101, 0.5},
    {6, "4 100 50 100 2", 0, 0}, // sym only when exactly 1
    {6, "4 100 50 100 2", 120, 4},
    // Period round(24,5) = 24 (half to even), the edges stay unrounded: 10,5 < s <= 14,5.
    {6, "1 10,5 4 10 0", 10, 0},
    {6, "1 10,5 4 10 0", 11, 1},
    {6, "1 10,5 4 10 0", 14, 1},
    {6, "1 10,5 4 10 0", 15, 0},
    {6, "1 10,5 4 10 0", 35, 1},       // 35 - 24 = 11
    {6, "1 100 50 100 0 7 8", 120, 1}, // extra words are stored and ignored
    {7, "2 10 20 10 0 5", 0, 0},
    {7, "2 10 20 10 0 5", 10, 0},
    {7, "2 10 20 10 0 5", 11, 2 * (1 - std::exp(-0.2))},
    {7, "2 10 20 10 0 5", 30, 2 * (1 - std::exp(-4.0))},
    {7, "2 10 20 10 0 5", 31, 2 * std::exp(-0.2)},
    {7, "2 10 20 10 0 5", 39, 2 * std::exp(-1.8)},
    {7, "2 10 20 10 0 5", 40, 0},
    {7, "2 10 20 10 0 5", -1, 2 * std::exp(-1.8)},
    {7, "2 10 20 10 1 5", 5, -1},
    {7, "2 10 20 10 1 5", 31, 2 * std::exp(-0.2) - 1},
    // Edges at rounded positions: round(9,6) = 10, round(29,6) = 30.
    {7, "2 9,6 20 10,4 0 5", 10, 0},
    {7, "2 9,6 20 10,4 0 5", 30, 2 * std::exp(0.0 / 5)},
    {7, "2 9,6 20 10,4 0 5", 31, 2 * std::exp(-0.2)},
    // expth 0: hard edges, and 0/0 right on a rounded edge counts as exponent 0.
    {7, "2 10 20 10 0 0", 11, 2},
    {7, "2 10 20 10 0 0", 31, 0},
    {7, "2 9,6 20 10,4 0 0", 10, 0},
    {7, "2 9,6 20 10,4 0 0", 30, 2},
};

// Each row gets a fresh conductor, so earlier rows cannot affect later ones.
TEST_F(CurrentTest, WaveformValueTable) {
    for (const ValueCase& k : kValueCases) {
        TConductor& c = Waveform(k.kind, k.text);
        // The 1e-9 tolerance allows for the test's closed form rounding differently from the
        // evaluator's own path.
        EXPECT_NEAR(CurrentValue(ws, c, k.s, 0), k.expected, 1e-9)
            << "kind " << k.kind << " [" << k.text << "] at " << k.s;
        // The sample is t - offset.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(CurrentValue(ws, c, k.s + 1000, 1000)),
                  std::bit_cast<std::uint64_t>(CurrentValue(ws, c, k.s, 0)));
        // Setting the waveform leaves the value at sample 0 in `current`.
        EXPECT_EQ(c.current, CurrentValue(ws, c, 0, 0)) << "kind " << k.kind << " " << k.text;
    }
}

// The frequency word "z/4" is evaluated once at store time, so it stays 250 after SR changes. Only
// the angle per sample follows SR.
TEST_F(CurrentTest, SineUsesTheWorkspaceAngularStep) {
    SetSR(ws, 1000);
    TConductor& c = Waveform(1, "1 z/4 0"); // f = SR/4: a quarter turn per sample
    EXPECT_DOUBLE_EQ(c.current_vars[1], 250);
    // With SR 1000 and f 250, sample 1 is π/2, giving 1, and sample 3 is 3π/2, giving -1.
    EXPECT_NEAR(CurrentValue(ws, c, 1, 0), 1, 1e-12);
    EXPECT_NEAR(CurrentValue(ws, c, 3, 0), -1, 1e-12);
    SetSR(ws, 2000); // the stored frequency stays, the step halves
    // With SR 2000, sample 1 is 2π·250/2000 = π/4, giving kSqrtHalf.
    EXPECT_NEAR(CurrentValue(ws, c, 1, 0), kSqrtHalf, 1e-12);
}

// The sine kinds use their own sine: it must agree with std::sin over the whole sample
// range, on both sides of the argument where it hands over to std::sin.
TEST_F(CurrentTest, SineAgreesWithTheLibrarySine) {
    // Decimal comma: the frequency is 123456.7 and the phase is -33°.
    TConductor& c = Waveform(1, "1 123456,7 -33");
    const double omega = ws.settings.angular_step;
    double worst = 0;
    for (std::int64_t i = -100000; i <= 100000; ++i) {
        // The i % 13 term breaks the regular step of 97. For negative i the C++ remainder is
        // negative too, so the sample set stays symmetric about 0, reaching about ±9.7e6.
        const std::int64_t s = i * 97 + (i % 13); // up to ±1e7: arguments up to ±7,8e6 rad
        const double x = static_cast<double>(s);
        const double expected = std::sin(omega * x * 123456.7 + -33 * 3.141592653589793 / 180);
        worst = std::max(worst, std::fabs(CurrentValue(ws, c, s, 0) - expected));
    }
    // The limit is just above the spacing of doubles near 1 (2^-52 ≈ 2.22e-16).
    EXPECT_LE(worst, 2.3e-16);
    // Quarter turns and their neighbours, where the reduced argument is smallest.
    TConductor& q = Waveform(1, "1 z/4 0"); // a quarter turn per sample
    for (std::int64_t s : {0, 1, 2, 3, 4, 5, 1000001, 4194303, 4194304, 4194305, 9999999}) {
        const double x = static_cast<double>(s);
        // At the default SR, z/4 is 250000, hence that factor in the expected sine.
        EXPECT_NEAR(CurrentValue(ws, q, s, 0), std::sin(omega * x * 250000), 2.3e-16) << s;
    }
}

TEST_F(CurrentTest, FormulaSeesSampleAsXAndYAndSRAsZ) {
    SetSR(ws, 48000);
    TConductor& c = Waveform(4, "x*1000000+y*1000+z/SR");
    // The sample is 7 − 2 = 5, so x = y = 5 and z/SR = 1: 5000000 + 5000 + 1 = 5005001.
    EXPECT_DOUBLE_EQ(CurrentValue(ws, c, 7, 2), 5005001);
}

// The table index is s wrapped into 0..3. For example, 5 gives 1 (20), -1 gives 3 (40), -5 gives 3
// (40), and 1000003 and -1000001 both give 3 (40).
TEST_F(CurrentTest, DataKindRepeatsTheTableInBothDirections) {
    TConductor& c = Add("d");
    c.current_settings = kCurrentData;
    c.current_data = {10, 20, 30, 40};
    const std::int64_t samples[] = {0, 3, 4, 5, 1000003, -1, -4, -5, -1000001};
    const double expected[] = {10, 40, 10, 20, 40, 40, 10, 40, 40};
    for (std::size_t i = 0; i < std::size(samples); ++i)
        EXPECT_EQ(CurrentValue(ws, c, samples[i], 0), expected[i]) << samples[i];
}

// --- conductor state ---------------------------------------------------------------------

TEST_F(CurrentTest, StateOfTheConductorComesBeforeTheWaveform) {
    // Checked in order of priority: unused gives 0, RX gives 0, paused gives the stored current,
    // and only then is the waveform evaluated.
    TConductor& c = Waveform(1, "10 1050 45");
    c.current = 3.5;
    c.isPaused = true; // frozen at the present current, whatever the sample
    for (std::int64_t s : {0, 17, 123456}) EXPECT_EQ(CurrentValue(ws, c, s, 0), 3.5);
    c.isUsed = false; // not in use wins over paused
    EXPECT_EQ(CurrentValue(ws, c, 17, 0), 0);
    c.isUsed = true;
    c.isPaused = false;
    c.isRX = true;
    EXPECT_EQ(CurrentValue(ws, c, 17, 0), 0);
    c.isRX = false;
    // The sine of "10 1050 45" is not zero at sample 17, so a 0 here would mean a flag was still
    // in effect.
    EXPECT_NE(CurrentValue(ws, c, 17, 0), 0);
}

TEST_F(CurrentTest, PausedConductorKeepsItsCurrentAcrossTicks) {
    TConductor& c = Waveform(6, "1 100 50 100 0");
    // Sample 120 is in the high part (100 < 120 ≤ 150), so the frozen value is 1, although later
    // samples would fall low.
    c.current = CurrentValue(ws, c, 120, 0);
    c.isPaused = true;
    for (std::int64_t t = 121; t < 400; ++t) {
        c.current = CurrentValue(ws, c, t, 0); // what the tick does
        ASSERT_EQ(c.current, 1) << t;
    }
}

// Records that did not come through SetCurrentSettings (loaders, scripts writing the
// fields) must not read past their parameters or divide by zero.
TEST_F(CurrentTest, IncompleteRecordsGiveZero) {
    struct Record {
        int kind;
        std::vector<double> vars;
    };
    // Each row has fewer parameters than its kind reads, or a period that is zero, negative, NaN
    // or beyond any int64 sample, or a kind outside the known ones, or an empty data table or
    // segment list.
    const Record records[] = {
        {0, {}},
        {1, {10, 1050}},
        {2, {1, 2, 3, 4, 5}},
        {3, {1, 2, 3, 4, 5}},
        {6, {1, 100, 50, 100}},
        {7, {2, 10, 20, 10, 0}},
        {6, {1, 0, 0, 0, 0}},            // period 0
        {7, {2, -10, 5, 2, 0, 5}},       // negative period
        {6, {1, 0, 0, 0.5, 0}},          // period rounds to 0
        {6, {1, NAN, 1, 1, 0}},          // no period at all
        {7, {2, 1e300, 1e300, 1, 0, 5}}, // period beyond any sample index
        {9, {1, 2, 3, 4, 5, 6}},
        {-1, {1}},
        {8, {1}}, // empty current_data
        {5, {1}}, // no segments
    };
    for (const Record& r : records) {
        TConductor& c = Add("r");
        c.current_settings = r.kind;
        c.current_vars = r.vars;
        // Negative samples are included because wrapping by the period is where a bad period would
        // show.
        for (std::int64_t s : {0, 1, -1, 12345})
            EXPECT_EQ(CurrentValue(ws, c, s, 0), 0) << "kind " << r.kind << " at " << s;
    }
}

// --- storing a waveform ------------------------------------------------------------------

TEST_F(CurrentTest, ParametersAreWordsEvaluatedWithTheirIndex) {
    SetSR(ws, 1000);
    TConductor& c = Add("p");
    // Only four words: refused. With six words each is evaluated with x = y = i, z = SR.
    EXPECT_FALSE(SetCurrentSettings(ws, c, 7, "x y z  z/x+1,5 "));
    EXPECT_EQ(c.current_settings, 0);
    // The double blank yields no empty word. Word i sees x = y = i: 0, 1, z = 1000, 3·3 = 9, 2^3 =
    // 8, and the unreadable "bad" counts as 0.
    ASSERT_TRUE(SetCurrentSettings(ws, c, 7, "x y  z x*y 2^3 bad"));
    EXPECT_EQ(c.current_settings, 7);
    EXPECT_EQ(c.current_vars, (TReal1DArray{0, 1, 1000, 9, 8, 0}));
}

struct WordCountCase {
    int kind;
    const char* text;
};

// Wrong word counts change nothing and report nothing.
TEST_F(CurrentTest, WrongWordCountKeepsThePreviousWaveform) {
    // An empty or all-blank text counts as zero words, so even kind 0 refuses it.
    const WordCountCase cases[] = {
        {0, "1 2"},           {0, ""},          {0, "   "},
        {1, "10 1050"},       {1, "1 2 3 4"},   {2, "1 2 3 4 5"},
        {2, "1 2 3 4 5 6 7"}, {3, "1 2 3 4 5"}, {6, "1 100 50 100"},
        {7, "2 10 20 10 0"},
    };
    for (const WordCountCase& k : cases) {
        TConductor& c = Waveform(1, "10 1050 45");
        const TConductor before = c;
        EXPECT_FALSE(SetCurrentSettings(ws, c, k.kind, k.text)) << k.kind << " [" << k.text << "]";
        EXPECT_TRUE(SameWaveform(c, before)) << k.kind << " [" << k.text << "]";
    }
    // A wrong word count returns false without throwing or messaging the host.
    EXPECT_TRUE(host.messages.empty());
}

// The selector captions name the word count each numeric kind accepts.
TEST_F(CurrentTest, CaptionsMatchTheAcceptedWordCounts) {
    const auto& captions = CurrentKindCaptions();
    const std::string words[] = {"1",         "1 2",         "1 2 3",        "1 2 3 4",
                                 "1 2 3 4 5", "1 2 3 4 5 6", "1 2 3 4 5 6 7"};
    for (int kind : {0, 1, 2, 3, 6, 7}) {
        const std::string caption(captions[static_cast<std::size_t>(kind)]);
        // A caption starts "k: [", so index 4 holds the word count digit. Kinds must be single
        // digits for this to work.
        ASSERT_EQ(caption.rfind(std::to_string(kind) + ": [", 0), 0u) << caption;
        const int count = caption[4] - '0';
        for (int n = 1; n <= 7; ++n) {
            TConductor& c = Add("w");
            // Kinds 6 and 7 take more words than the caption names, never fewer.
            const bool open = kind == 6 || kind == 7;
            // For example, kind 6 with count 5 accepts 5, 6 or 7 words, while kind 1 with count 3
            // accepts only 3.
            const bool accepted = open ? n >= count : n == count;
            EXPECT_EQ(SetCurrentSettings(ws, c, kind, words[n - 1]), accepted)
                << caption << " with " << n << " words";
        }
    }
    // The prefix check on substr(0, 3) assumes every kind below kCurrentKindCount has a single
    // digit.
    for (int kind = 0; kind < kCurrentKindCount; ++kind)
        EXPECT_EQ(captions[static_cast<std::size_t>(kind)].substr(0, 3),
                  std::to_string(kind) + ": ");
}

// Every example of the hint is a text its kind accepts.
TEST_F(CurrentTest, HintExamplesAreAccepted) {
    const std::string hint = CurrentSettingsHint();
    const auto& lines = CurrentHintLines();
    std::string joined;
    for (std::string_view line : lines) joined += std::string(line) + "\r";
    // Drops the trailing "\r" added after the last line, so lines are joined with separators only
    // between them.
    joined.pop_back();
    EXPECT_EQ(hint, joined);
    EXPECT_EQ(hint.find('\n'), std::string::npos);

    // The example is the text between the first and the last double quote of a hint line.
    auto example = [&](std::size_t line) {
        const std::string_view l = lines[line];
        const std::size_t open = l.find('"');
        return std::string(l.substr(open + 1, l.rfind('"') - open - 1));
    };
    EXPECT_EQ(Waveform(0, example(0)).current, 0);
    EXPECT_NEAR(Waveform(1, example(1)).current, 10 * kSqrtHalf, 1e-12);
    // The third hint line serves both kind 2 and kind 3, which share a six-word layout.
    EXPECT_EQ(Waveform(2, example(2)).current_vars, (TReal1DArray{10, 12345, 0, 5, 100, 0}));
    EXPECT_EQ(Waveform(3, example(2)).current_settings, 3);
    EXPECT_NEAR(CurrentValue(ws, Waveform(4, example(3)), 0, 0), 2 * kSqrtHalf, 1e-12);
    const TConductor& seq = Waveform(5, example(4));
    ASSERT_EQ(seq.current_seqformula.size(), 3u);
    // The third segment covers samples 1501 to 3000.
    EXPECT_EQ(seq.current_seqformula[2]._from, 1501);
    EXPECT_EQ(seq.current_seqformula[2]._to, 3000);
    EXPECT_EQ(seq.current_seqformula[2]._formula, "si_(360/SR*100*x)");
}

TEST_F(CurrentTest, SequenceSegmentsKeepTheirOrderWithoutBlanks) {
    // Blanks are dropped inside bounds and formulas, the empty part between ";;" is skipped, and a
    // fourth field ":ignored" is discarded. current_formula keeps the raw text.
    TConductor& c = Waveform(5, " 5 : 9 : 2 * x ;; 1:3: 7 ; 8:8:x:ignored");
    EXPECT_EQ(c.current_formula, " 5 : 9 : 2 * x ;; 1:3: 7 ; 8:8:x:ignored");
    ASSERT_EQ(c.current_seqformula.size(), 3u);
    EXPECT_EQ(c.current_seqformula[0]._from, 5);
    EXPECT_EQ(c.current_seqformula[0]._to, 9);
    EXPECT_EQ(c.current_seqformula[0]._formula, "2*x");
    EXPECT_EQ(c.current_seqformula[1]._formula, "7");
    EXPECT_EQ(c.current_seqformula[2]._formula, "x");
    // Sample 8 lies in both 5:9 and 8:8, and the first segment wins: 2·8 = 16.
    EXPECT_EQ(CurrentValue(ws, c, 8, 0), 16);
    EXPECT_EQ(CurrentValue(ws, c, 2, 0), 7);
}

struct RejectCase {
    int kind;
    const char* text;
    const char* message; // empty: only the type is checked
};

// Texts that raise an error: the conductor keeps the waveform it had.
TEST_F(CurrentTest, RejectedTextsStoreNothing) {
    // The groups differ only in the exception type expected. "|" divides, as in the GoCurrent test
    // below, so "5|0" divides by zero.
    const RejectCase math_errors[] = {
        {4, "1/0", "formula not valid"},
        {4, "1/x", "formula not valid"},
        {4, "ab", "formula not valid"},
        {0, "5|0", ""}, // the evaluator's own error
    };
    // Periods are the sum of the three edge words: -10+5+2 = -3 and 10−20+9 = -1. "0,5" is
    // reported unrounded although it rounds to an empty period.
    const RejectCase input_errors[] = {
        {5, "1:10", "invalid sequence part [1:10] (from:to:formula)"},
        {5, "1:10:x;5:y", "invalid sequence part [5:y] (from:to:formula)"},
        {5, "1::x", "invalid sequence part [1::x] (from:to:formula)"},
        {6, "1 0 0 0 0", "invalid rect period [0 samples]"},
        {6, "1 0 0,5 0 0", "invalid rect period [0,5 samples]"},
        {6, "1 -10 5 2 0", "invalid rect period [-3 samples]"},
        {7, "2 0 0 0 0 5", "invalid rect period [0 samples]"},
        {7, "2 10 -20 9 0 5", "invalid rect period [-1 samples]"},
        {9, "1", "unknown current kind [9]"},
        {-1, "1", "unknown current kind [-1]"},
    };
    // Segment bounds must be integers, so text such as "2,5" raises a conversion error.
    const RejectCase conversion_errors[] = {
        {5, "a:10:x", "'a' is not a valid integer value"},
        {5, "1:2,5:x", "'2,5' is not a valid integer value"},
    };
    // The argument is passed only for its type. Expected is caught first, so any other
    // std::exception counts as the wrong error.
    auto check = [&](const RejectCase& k, auto expected_type) {
        using Expected = decltype(expected_type);
        TConductor& c = Waveform(1, "10 1050 45");
        const TConductor before = c;
        try {
            SetCurrentSettings(ws, c, k.kind, k.text);
            ADD_FAILURE() << "accepted: " << k.kind << " [" << k.text << "]";
        } catch (const Expected& e) {
            if (*k.message) {
                EXPECT_EQ(std::string(e.what()), k.message);
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "wrong error for " << k.kind << " [" << k.text << "]: " << e.what();
        }
        EXPECT_TRUE(SameWaveform(c, before)) << k.kind << " [" << k.text << "]";
    };
    for (const RejectCase& k : math_errors) check(k, MathError(""));
    for (const RejectCase& k : input_errors) check(k, InputError(""));
    for (const RejectCase& k : conversion_errors) check(k, ConversionError(""));
}

TEST_F(CurrentTest, SmallestRectPeriodIsOneSample) {
    // Period round(1) = 1: every sample is brought to 0, and -0,5 < 0 <= 0,5 is high.
    TConductor& c = Waveform(6, "3 -0,5 1 0,5 0");
    // With a period of one sample every s wraps to 0, which is high, so every value is the
    // amplitude 3.
    for (std::int64_t s : {-3, 0, 1, 99}) EXPECT_EQ(CurrentValue(ws, c, s, 0), 3);
}

TEST_F(CurrentTest, DataKindCopiesTheNamedDataSet) {
    AddDataSet("WAVE", {1, 2, 3, 4});
    AddDataSet("EMPTY", {});
    // The lowercase text finds the data set stored as "WAVE".
    TConductor& c = Waveform(8, "wave");
    EXPECT_EQ(c.current_settings, 8);
    EXPECT_EQ(c.current_formula, "wave");
    EXPECT_EQ(c.current_data, (TReal1DArray{1, 2, 3, 4}));
    // current is the value at sample 0, the first table entry.
    EXPECT_EQ(c.current, 1);
    EXPECT_EQ(CurrentValue(ws, c, 5, 0), 2);
    // Sample 5 wraps to index 1 (value 2), and -1 wraps to index 3 (value 4).
    EXPECT_EQ(CurrentValue(ws, c, -1, 0), 4);
    // A copy: later changes of the data set do not reach the conductor.
    ws.memory.data[static_cast<std::size_t>(FindData(ws, "WAVE", false))].data[1] = 99;
    EXPECT_EQ(CurrentValue(ws, c, 5, 0), 2);

    for (const char* name : {"nothing", "empty"}) {
        TConductor& d = Waveform(8, name);
        // A missing name and an empty set are both accepted and leave a one-entry table {0}.
        EXPECT_EQ(d.current_data, (TReal1DArray{0.0})) << name;
        EXPECT_EQ(CurrentValue(ws, d, 17, 0), 0) << name;
    }
}

// --- display text and "go" --------------------------------------------------------------

struct DisplayCase {
    int kind;
    const char* text;
    const char* display;
};

TEST_F(CurrentTest, DisplayTextRoundTripsThroughGo) {
    // Constants show six decimals with trailing zeros trimmed, and ±0,0000001 shows as "0". Words
    // of numeric kinds show evaluated, so "1e3 x" at index 5 becomes "1000 5". Formula and data
    // texts show as typed.
    const DisplayCase cases[] = {
        {1, "10 1050 45", "10 1050 45"},
        {0, "1/3", "0,333333"},
        {0, "-2/3", "-0,666667"},
        {0, "0,0000001", "0"},
        {0, "-0,0000001", "0"},
        {0, "123456789,25", "123456789,25"},
        {2, "10 12345 0 5 100 0", "10 12345 0 5 100 0"},
        {3, "-1,5 0,25 -90 2 1e3 x", "-1,5 0,25 -90 2 1000 5"},
        {6, "-2,5 100 50 100 1 9", "-2,5 100 50 100 1 9"},
        {7, "2 10 20 10 0 1/7", "2 10 20 10 0 0,142857"},
        {4, "2 * si_(360/SR*100*x+45)", "2 * si_(360/SR*100*x+45)"},
        {5, "1:1000:x; 1001:1500:0", "1:1000:x; 1001:1500:0"},
        {8, "nothing", "nothing"},
    };
    for (const DisplayCase& k : cases) {
        // The set is created so that the kind-8 text "nothing" finds two values rather than the
        // fallback table.
        if (k.kind == 8) AddDataSet("NOTHING", {5, 6});
        // Before the append, the current size is the index the new conductor will have.
        const int index = static_cast<int>(ws.conductors.size());
        Waveform(k.kind, k.text);
        // Copied, because GoCurrent replaces the stored record in place.
        const TConductor original = ws.conductors.back();
        const std::string display = CurrentDisplayText(original);
        EXPECT_EQ(display, k.display);

        const int selected[] = {index};
        // Feeding the display text back as a one-conductor selection must rebuild an equivalent
        // waveform.
        GoCurrent(ws, selected, k.kind, display);
        const TConductor& again = ws.conductors[static_cast<std::size_t>(index)];
        EXPECT_EQ(again.current_settings, original.current_settings);
        EXPECT_EQ(CurrentDisplayText(again), display);
        ASSERT_EQ(again.current_vars.size(), original.current_vars.size());
        for (std::size_t i = 0; i < again.current_vars.size(); ++i)
            EXPECT_NEAR(again.current_vars[i], original.current_vars[i], 5e-7) << display;
        for (std::int64_t s : {0, 3, 111, 1234}) {
            EXPECT_NEAR(CurrentValue(ws, again, s, 0), CurrentValue(ws, original, s, 0),
                        1e-5 * (1 + std::fabs(CurrentValue(ws, original, s, 0))))
                << display << " at " << s;
        }
    }
}

TEST(CurrentDisplay, UnknownKindShowsNothing) {
    TConductor c;
    c.current_settings = 12;
    // A kind outside the known ones has no display text.
    EXPECT_EQ(CurrentDisplayText(c), "");
}

struct GoTextCase {
    const char* text;
    int q, m;
    const char* expected;
};

TEST(CurrentGoText, WordsAreEvaluatedPerSelectedConductor) {
    // x is q, the position within the selection, and y is m, the selection size. With q = 1 and m
    // = 4, "z*100" gives 25. Results use a decimal comma, up to 15 significant digits and "E"
    // exponents.
    const GoTextCase cases[] = {
        {"x*90", 0, 3, "0"},
        {"x*90", 1, 3, "90"},
        {"x*90", 2, 3, "180"},
        {"10  y   z*100", 1, 4, "10 4 25"},
        {"x/4 %z*100% SR*5", 1, 2, "0,25 50 5"}, // "%" removed, SR = 1
        {"1e-7 -1,5E20 1/3", 0, 1, "1E-7 -1,5E20 0,333333333333333"},
        {"  ", 0, 1, ""},
        {"bad", 0, 1, "0"}, // an unreadable word counts as 0
    };
    for (const GoTextCase& k : cases)
        EXPECT_EQ(GoParameterText(k.text, k.q, k.m), k.expected)
            << k.text << " q=" << k.q << " m=" << k.m;
}

TEST_F(CurrentTest, GoAppliesToSelectedConductorsInListOrder) {
    for (int i = 0; i < 4; ++i) Waveform(1, "10 1050 45");
    const int selected[] = {2, 0, 3};
    // Positions in the selection, not conductor indices, give x: conductor 2 gets 0, conductor 0
    // gets 90·1, conductor 3 gets 180.
    GoCurrent(ws, selected, 0, "x*90");
    EXPECT_EQ(ws.conductors[2].current, 0);
    EXPECT_EQ(ws.conductors[0].current, 90);
    EXPECT_EQ(ws.conductors[3].current, 180);
    EXPECT_EQ(ws.conductors[1].current_settings, 1); // not selected

    // Formula kinds take the text as it is, "%" included.
    GoCurrent(ws, selected, 4, "x%3+x");
    for (int i : selected) {
        EXPECT_EQ(ws.conductors[static_cast<std::size_t>(i)].current_formula, "x%3+x");
        // Within a formula "%" is the remainder, so at x = 7: 7 % 3 + 7 = 8.
        EXPECT_EQ(CurrentValue(ws, ws.conductors[static_cast<std::size_t>(i)], 7, 0), 8);
    }

    GoCurrent(ws, selected, 6, "1 x*10+5 10 10 0");
    // Conductor 0 is second in the selection (x = 1), so it gets 15. Conductor 3 is third (x = 2),
    // so it gets 25.
    EXPECT_EQ(ws.conductors[0].current_vars, (TReal1DArray{1, 15, 10, 10, 0}));
    EXPECT_EQ(ws.conductors[3].current_vars, (TReal1DArray{1, 25, 10, 10, 0}));
}

TEST_F(CurrentTest, GoChangesNothingWhenATextOrAnIndexFails) {
    for (int i = 0; i < 3; ++i) Waveform(1, "10 1050 45");
    const std::vector<TConductor> before = ws.conductors;
    auto unchanged = [&] {
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(SameWaveform(ws.conductors[i], before[i])) << i;
    };
    const int bad_index[] = {0, 3};
    // Index 3 is past the three conductors, and the valid index 0 in the same call is not applied
    // either.
    EXPECT_THROW(GoCurrent(ws, bad_index, 0, "1"), InputError);
    unchanged();
    // The second conductor's word divides by zero (1 div (1 - 1)).
    const int all[] = {0, 1, 2};
    EXPECT_THROW(GoCurrent(ws, all, 0, "1|(x-1)"), MathError);
    unchanged();
    EXPECT_THROW(GoCurrent(ws, all, 4, "1/0"), MathError);
    unchanged();
    // An empty selection does nothing and does not throw.
    GoCurrent(ws, {}, 0, "1");
    unchanged();
}

// --- preview -----------------------------------------------------------------------------

TEST_F(CurrentTest, PreviewFillsAndPlotsTheDataSetOfTheFirstSelected) {
    Waveform(0, "1");
    TConductor& c = Waveform(6, "1 100 50 100 1");
    c.name = "probe";
    SetDataSize(ws, 1000);
    const int selected[] = {1, 0};
    // Only the first selected conductor, index 1 "probe", is previewed, into a data set named
    // after it with "_current".
    const int index = PreviewCurrent(ws, selected);
    ASSERT_GE(index, 0);
    EXPECT_EQ(index, FindData(ws, "probe_current", false));
    const TReal1DArray& data = ws.memory.data[static_cast<std::size_t>(index)].data;
    ASSERT_EQ(data.size(), 1000u);
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], (i % 250 > 100 && i % 250 <= 150) ? 0.5 : -0.5) << i;
    ASSERT_EQ(host.plots.size(), 1u);
    EXPECT_EQ(host.plots[0].title, "probe_current");
    EXPECT_EQ(host.plots[0].values, data);

    // Again with a shorter length: the same data set, resized.
    SetDataSize(ws, 10);
    EXPECT_EQ(PreviewCurrent(ws, selected), index);
    EXPECT_EQ(ws.memory.data[static_cast<std::size_t>(index)].data.size(), 10u);

    // With nothing selected it returns -1 and plots nothing, so only the two earlier plots remain.
    EXPECT_EQ(PreviewCurrent(ws, {}), -1);
    EXPECT_EQ(host.plots.size(), 2u);
}

TEST_F(CurrentTest, PreviewErrorKeepsThePreviousValues) {
    // The second segment divides by zero at x = 150, which only a preview longer than 150 samples
    // reaches.
    TConductor& c = Waveform(5, "0:100:1;101:200:1|(x-150)");
    c.name = "seq";
    SetDataSize(ws, 100);
    const int selected[] = {0};
    const int index = PreviewCurrent(ws, selected);
    SetDataSize(ws, 200);
    // The error comes before the data set is written or plotted, so the 100 ones and the single
    // plot remain.
    EXPECT_THROW(PreviewCurrent(ws, selected), MathError);
    EXPECT_EQ(ws.memory.data[static_cast<std::size_t>(index)].data, TReal1DArray(100, 1.0));
    EXPECT_EQ(host.plots.size(), 1u);
}

// --- concurrency and allocation ----------------------------------------------------------

// Every kind, evaluated by the worker pool for many samples at once, through CurrentValue
// and through a CurrentEvaluator, gives bit for bit what one thread gives.
TEST_F(CurrentTest, ConcurrentCallsMatchSerialCalls) {
    AddEveryKind();

    constexpr std::int64_t kSamples = 3000;
    const std::size_t n = ws.conductors.size();
    std::vector<double> serial(n * kSamples), parallel(n * kSamples), compiled(n * kSamples);
    // Serial sample s−1000 at offset 0 is the same sample as s at offset 1000 in the parallel
    // pass. Results are laid out as s·n + k.
    for (std::int64_t s = 0; s < kSamples; ++s)
        for (std::size_t k = 0; k < n; ++k)
            serial[static_cast<std::size_t>(s) * n + k] =
                CurrentValue(ws, ws.conductors[k], s - 1000, 0);
    // The parallel pass uses only a const view of the workspace.
    const Workspace& reader = ws;
    std::vector<CurrentEvaluator> evaluators;
    // Evaluators are built once on the test thread and then shared by all workers.
    for (const TConductor& c : ws.conductors) evaluators.emplace_back(reader, c);
    ParallelFor(0, kSamples - 1, [&](std::int64_t s) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = static_cast<std::size_t>(s) * n + k;
            parallel[i] = CurrentValue(reader, reader.conductors[k], s, 1000);
            compiled[i] = evaluators[k].Value(s, 1000);
        }
    });
    for (std::size_t i = 0; i < serial.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(serial[i]),
                  std::bit_cast<std::uint64_t>(parallel[i]))
            << "conductor " << i % n << " sample " << i / n;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(serial[i]),
                  std::bit_cast<std::uint64_t>(compiled[i]))
            << "conductor " << i % n << " sample " << i / n;
    }
}

// The evaluator reads the conductor's state at each call, and a waveform that changed
// kind after it was built is evaluated from the record.
TEST_F(CurrentTest, EvaluatorFollowsStateAndChangedKind) {
    // Offset 1 makes x = 20, so x·2 = 40.
    TConductor& c = Waveform(4, "x*2");
    const CurrentEvaluator current(ws, c);
    EXPECT_EQ(current.Value(21, 1), 40);
    c.isPaused = true;
    c.current = -7;
    EXPECT_EQ(current.Value(21, 1), -7);
    c.isPaused = false;
    c.isRX = true;
    EXPECT_EQ(current.Value(21, 1), 0);
    c.isRX = false;
    ASSERT_TRUE(SetCurrentSettings(ws, c, 5, "0:9:1;10:30:x*3;31:40:5"));
    // After the switch to segments, sample 20 lies in 10:30, giving 20·3 = 60, even though the
    // evaluator was built for a formula.
    EXPECT_EQ(current.Value(20, 0), 60);
    ASSERT_TRUE(SetCurrentSettings(ws, c, 6, "1 100 50 100 0"));
    // Sample 120 is in the high part of the rect, 100 < 120 ≤ 150.
    EXPECT_EQ(current.Value(120, 0), 1);
}

TEST_F(CurrentTest, NumericAndDataKindsAllocateNothing) {
    // Only numeric and data kinds are counted. Formula kinds 4 and 5 are left out.
    Waveform(0, "2,5");
    Waveform(1, "10 1050 45");
    Waveform(2, "10 12345 0 5 100 0");
    Waveform(3, "10 12345 0 5 100 0");
    Waveform(6, "1 100 50 100 1");
    Waveform(7, "2 10 20 10 0 5");
    TConductor& d = Add("data");
    d.current_settings = kCurrentData;
    d.current_data = {1, 2, 3};
    double sum = 0;
    // Counting covers only the evaluation loop, not the setup of the conductors above.
    test::CountAllocations(true);
    for (const TConductor& c : ws.conductors)
        for (std::int64_t s = -500; s < 500; ++s) sum += CurrentValue(ws, c, s, 0);
    test::CountAllocations(false);
    EXPECT_EQ(test::CountedAllocations(), 0);
    // The sum keeps every result in use and confirms none is NaN or infinite.
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
