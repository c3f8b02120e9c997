// Physics of the receive signal: harmonics of a Langevin particle in a sinusoidal field,
// linearity in the number of particles, and reciprocity between drive and receive coil.
#include "signals/datasets.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/number_format.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

using namespace orbweave;

namespace {

constexpr std::int64_t kPeriods = 100;
constexpr std::int64_t kSamples = 4000; // 40 samples per period of 25 kHz at 1 MHz

// |Σ v[n] e^(-2πi h·kPeriods·n/N)|: the amplitude of harmonic h of the drive frequency.
// The phase index is reduced exactly before the angle is formed.
double Harmonic(const TReal1DArray& v, std::int64_t h) {
    const auto N = static_cast<std::int64_t>(v.size());
    std::complex<double> sum;
    for (std::int64_t n = 0; n < N; ++n) {
        const std::int64_t m = (h * kPeriods * n) % N;
        const double a = 2 * kPi * static_cast<double>(m) / static_cast<double>(N);
        sum += v[static_cast<std::size_t>(n)] * std::complex<double>(std::cos(a), -std::sin(a));
    }
    return std::abs(sum);
}

double MaxAbs(const TReal1DArray& a) {
    double m = 0;
    for (double v : a) m = std::max(m, std::fabs(v));
    return m;
}

// A drive solenoid with a 25 kHz sine of `amps`, optionally a coaxial twin carrying a
// constant `offset_amps`, a receive solenoid, and `count` Langevin particles at one point
// on the drive axis. Returns the receive series (first derivative, delay 1).
TReal1DArray LangevinSignal(double amps, double offset_amps, int count) {
    RecordingHost host;
    Workspace ws(host);
    const int drive = AddConductor(ws, "Solenoid 32 20 10 0 4");
    EXPECT_TRUE(SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)], kCurrentSine,
                                   FloatToStr(amps) + " 25000 0"));
    if (offset_amps != 0) {
        const int offset = AddConductor(ws, "Solenoid 32 20 10 0 4");
        EXPECT_TRUE(SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(offset)],
                                       kCurrentDC, FloatToStr(offset_amps)));
    }
    const int rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
    SetReceiveCoil(ws, rx, true);
    SetDataComponent(ws, rx, kModelLangevin, 0);
    add_mnp(ws, "CUSTOM " + std::to_string(count) + " 0 0 20", true);
    TReal1DArray out;
    Calc_Dataset_R1D(ws, out, rx, kSamples, 1, 1.0, 0);
    return out;
}

// A Langevin particle in a symmetric sinusoidal field answers with a half-wave symmetric
// magnetization: odd harmonics only. A static offset breaks the symmetry.
TEST(SignalPhysics, LangevinParticleGivesOddHarmonicsUnlessTheFieldIsOffset) {
    const TReal1DArray pure = LangevinSignal(20, 0, 1);
    ASSERT_EQ(pure.size(), static_cast<std::size_t>(kSamples));
    const double first = Harmonic(pure, 1);
    ASSERT_GT(first, 0);
    EXPECT_GT(Harmonic(pure, 3), 1e-2 * first) << "driven into the non-linear range";
    EXPECT_GT(Harmonic(pure, 5), 1e-4 * first);
    for (const std::int64_t h : {0, 2, 4, 6, 8})
        EXPECT_LT(Harmonic(pure, h), 1e-9 * first) << "harmonic " << h;

    const TReal1DArray offset = LangevinSignal(20, 5, 1);
    const double first_offset = Harmonic(offset, 1);
    for (const std::int64_t h : {2, 4})
        EXPECT_GT(Harmonic(offset, h), 1e-3 * first_offset) << "harmonic " << h;
}

TEST(SignalPhysics, SignalGrowsLinearlyWithIdenticalParticles) {
    const TReal1DArray one = LangevinSignal(20, 0, 1);
    const double peak = MaxAbs(one);
    ASSERT_GT(peak, 0);
    for (const int count : {2, 5, 17}) {
        const TReal1DArray many = LangevinSignal(20, 0, count);
        ASSERT_EQ(many.size(), one.size());
        double worst = 0;
        for (std::size_t i = 0; i < one.size(); ++i)
            worst = std::max(worst, std::fabs(many[i] - count * one[i]));
        EXPECT_LE(worst, 1e-13 * count * peak) << count << " particles";
    }
}

// Coil A drives and coil B receives, then the other way round, with the same waveform. In
// the linear range M = (b α / 3) B, so the signal (b α / 3) I(t) (u_A · u_B) is symmetric in
// the two coils' unit fields u_A, u_B at the particle. (The magnetization itself is
// compared: the Langevin function of tiny arguments carries a rounding error of about
// 1e-16/x, which a sample-to-sample difference would magnify.)
TEST(SignalPhysics, SwappingDriveAndReceiveCoilKeepsTheSignalInTheLinearRange) {
    constexpr double kAmps = 0.01;
    auto run = [&](bool a_drives, double& largest_argument) {
        RecordingHost host;
        Workspace ws(host);
        const int a = AddConductor(ws, "Solenoid 32 20 10 0 4");
        const int b = AddConductor(ws, "Solenoid 16 15 3 0 3");
        SetPlacement(ws, b, {.ry = 60, .rz = 20, .tx = 30, .tz = 10});
        const int drive = a_drives ? a : b;
        const int rx = a_drives ? b : a;
        EXPECT_TRUE(SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)],
                                       kCurrentSine, FloatToStr(kAmps) + " 25000 0"));
        SetReceiveCoil(ws, rx, true);
        SetDataComponent(ws, rx, kModelLangevin, 0);
        SetDataMode(ws, rx, 0);
        add_mnp(ws, "CUSTOM 1 10 5 15", true);
        TReal1DArray out;
        Calc_Dataset_R1D(ws, out, rx, kSamples, 1, 1.0, 0);
        const TEnsemble& e = ws.ensembles[0];
        largest_argument =
            e.__alpha * kAmps * Length(CondInf(e.MFA, 0)[static_cast<std::size_t>(drive)]);
        return out;
    };
    double arg_ab = 0, arg_ba = 0;
    const TReal1DArray ab = run(true, arg_ab);
    const TReal1DArray ba = run(false, arg_ba);
    ASSERT_LT(arg_ab, 1e-3);
    ASSERT_LT(arg_ba, 1e-3);
    ASSERT_GT(arg_ab, 1e-4) << "the particle must see both coils";
    ASSERT_GT(arg_ba, 1e-4);
    const double peak = MaxAbs(ab);
    ASSERT_GT(peak, 0);
    double worst = 0;
    for (std::size_t i = 0; i < ab.size(); ++i) worst = std::max(worst, std::fabs(ab[i] - ba[i]));
    EXPECT_LE(worst, 1e-5 * peak);
}

} // namespace
