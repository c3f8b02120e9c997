// The Fokker–Planck relaxation models against closed forms of rotational diffusion and
// magnetization dynamics: the Langevin equilibrium, Debye's linear response, the exact
// zero-field decay with τ_N0, Brown's high-barrier escape time, convergence in the degree
// and the steady lag in a rotating field.
#include "particles/fokker_planck.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

constexpr double kB = 1.380649e-23;
constexpr double kGamma = 1.76085963023e11;
constexpr double kPi = std::numbers::pi;

double Langevin(double x) {
    return 1 / std::tanh(x) - 1 / x;
}

// Field in tesla that gives the reduced field ξ = μB/(k_B T) for these parameters.
double TeslaFor(double xi, const RelaxationParameters& p) {
    const double d = p.coreDiameterNm * 1e-9;
    const double mu = p.msatKAPerM * 1e3 * kPi / 6 * d * d * d;
    return xi * kB * p.temperatureK / mu;
}

double TauBrown(const RelaxationParameters& p) {
    const double d = (p.hydroDiameterNm > 0 ? p.hydroDiameterNm : p.coreDiameterNm) * 1e-9;
    return 3 * p.viscosityPaS * kPi / 6 * d * d * d / (kB * p.temperatureK);
}

double TauNeel0(const RelaxationParameters& p) {
    const double d = p.coreDiameterNm * 1e-9;
    const double mu = p.msatKAPerM * 1e3 * kPi / 6 * d * d * d;
    const double a = p.damping;
    return (1 + a * a) * mu / (2 * a * kGamma * kB * p.temperatureK);
}

RelaxationParameters Particle(RelaxationModel model, double coreNm = 25) {
    RelaxationParameters p;
    p.model = model;
    p.coreDiameterNm = coreNm;
    return p;
}

// The phase by which the series m lags sin(ω t) over whole periods (lock-in).
double PhaseLag(const std::vector<double>& m, const std::vector<double>& t, double omega,
                std::size_t from) {
    double s = 0, c = 0;
    for (std::size_t i = from; i < m.size(); ++i) {
        s += m[i] * std::sin(omega * t[i]);
        c += m[i] * std::cos(omega * t[i]);
    }
    return std::atan2(-c, s);
}

} // namespace

// (a) A constant field, switched on from the equilibrium of another field: the mean moment
// reaches L(ξ) along the field, whatever its direction.
TEST(FokkerPlanckTest, ConstantFieldReachesLangevinEquilibrium) {
    struct Case {
        RelaxationModel model;
        double xi;
        TPoint3D dir; // unit
        TPoint3D startDir;
    };
    const Case cases[] = {
        {RelaxationModel::Brownian, 0.5, {0, 0, 1}, {0, 0, -1}},
        {RelaxationModel::Brownian, 3, {0.6, 0, 0.8}, {0, 0, 1}},
        {RelaxationModel::Brownian, 8, {0, 0, 1}, {0, 0, 0}},
        {RelaxationModel::Neel, 0.5, {0, 0, 1}, {0, 0, -1}},
        {RelaxationModel::Neel, 3, {0, 0.8, 0.6}, {1, 0, 0}},
        {RelaxationModel::Neel, 8, {0, 0, -1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.model) << " xi " << c.xi);
        RelaxationParameters p = Particle(c.model);
        // An oblique field needs the full expansion: a lower degree keeps the test fast
        // (ξ = 3 converges well below it).
        if (c.dir.Z != 1 && c.dir.Z != -1) p.degree = 12;
        const double b = TeslaFor(c.xi, p);
        const double tau = c.model == RelaxationModel::Brownian ? TauBrown(p) : TauNeel0(p);
        FokkerPlanckParticle particle(p);
        particle.Reset({c.startDir.X * b, c.startDir.Y * b, c.startDir.Z * b});
        const TPoint3D B{c.dir.X * b, c.dir.Y * b, c.dir.Z * b};
        for (int i = 0; i < 400; ++i) particle.Advance(B, B, tau / 10);
        const TPoint3D m = particle.Moment();
        EXPECT_NEAR(Length(m), Langevin(c.xi), 1e-6);
        EXPECT_NEAR((m.X * c.dir.X + m.Y * c.dir.Y + m.Z * c.dir.Z) / Length(m), 1, 1e-9);
    }
}

// (b) A weak sinusoidal field: the Brownian response is Debye's, lagging by atan(ωτ_B).
TEST(FokkerPlanckTest, WeakSinusoidBrownianLagsByDebyePhase) {
    const RelaxationParameters p = Particle(RelaxationModel::Brownian);
    const double tau = TauBrown(p);
    const double b = TeslaFor(0.02, p);
    for (const double wt : {0.1, 0.3, 1.0, 3.0, 10.0}) {
        SCOPED_TRACE(wt);
        const double omega = wt / tau, period = 2 * kPi / omega;
        const int perPeriod = std::max(400, static_cast<int>(std::ceil(20 * period / tau)));
        const double sr = perPeriod / period;
        const int settle = static_cast<int>(std::ceil(12 * tau / period));
        const std::size_t total = static_cast<std::size_t>((settle + 2) * perPeriod) + 1;
        std::vector<TPoint3D> B(total);
        std::vector<double> t(total);
        for (std::size_t i = 0; i < total; ++i) {
            t[i] = i / sr;
            B[i] = {0, 0, b * std::sin(omega * t[i])};
        }
        const std::vector<TPoint3D> m = RelaxationResponse(B, sr, p);
        std::vector<double> mz(total);
        for (std::size_t i = 0; i < total; ++i) mz[i] = m[i].Z;
        // The last two whole periods (the final sample repeats the first phase: left out).
        mz.pop_back();
        t.pop_back();
        const double lag = PhaseLag(mz, t, omega, static_cast<std::size_t>(settle * perPeriod));
        EXPECT_NEAR(lag / std::atan(wt), 1, 0.01);
    }
}

// (c) Néel rotation without anisotropy: in zero field the moment decays with the single
// time τ_N0 = (1 + α²) M_s V / (2αγ k_B T), whatever the start and the damping.
TEST(FokkerPlanckTest, NeelWithoutAnisotropyDecaysWithTauN0) {
    for (const double alpha : {0.05, 0.1, 1.0}) {
        for (const double xi0 : {0.5, 6.0}) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << " xi0 " << xi0);
            RelaxationParameters p = Particle(RelaxationModel::Neel, 20);
            p.damping = alpha;
            const double tau = TauNeel0(p);
            FokkerPlanckParticle particle(p);
            particle.Reset({0, 0, TeslaFor(xi0, p)});
            const double m0 = particle.Moment().Z;
            EXPECT_NEAR(m0, Langevin(xi0), 1e-9);
            const double dt = tau / 5000;
            for (int i = 1; i <= 15000; ++i) {
                particle.Advance({}, {}, dt);
                if (i % 2500 == 0) {
                    EXPECT_NEAR(particle.Moment().Z / (m0 * std::exp(-i * dt / tau)), 1, 1e-6);
                }
            }
        }
    }
}

// (c) A high barrier σ = KV/(k_B T): the zero-field longitudinal relaxation time (the
// slowest mode, measured from the late decay) approaches Brown's asymptote
// τ_N0 (√π/2) σ^(-3/2) e^σ with the O(1/σ) accuracy of that formula.
TEST(FokkerPlanckTest, HighBarrierApproachesBrownsFormula) {
    double previous = 1e9;
    for (const double sigma : {5.0, 10.0, 15.0, 20.0}) {
        SCOPED_TRACE(sigma);
        RelaxationParameters p = Particle(RelaxationModel::Neel, 20);
        p.degree = 60;
        const double d = p.coreDiameterNm * 1e-9;
        p.anisotropyJPerM3 = sigma * kB * p.temperatureK / (kPi / 6 * d * d * d);
        const double tau0 = TauNeel0(p);
        const double brown = tau0 * std::sqrt(kPi) / 2 * std::pow(sigma, -1.5) * std::exp(sigma);
        FokkerPlanckParticle particle(p);
        particle.Reset({0, 0, TeslaFor(0.5, p)});
        const double dt = brown / 200;
        double m1 = 0;
        for (int i = 1; i <= 600; ++i) {
            particle.Advance({}, {}, dt);
            if (i == 200) m1 = particle.Moment().Z;
        }
        const double m2 = particle.Moment().Z;
        const double tau = 400 * dt / std::log(m1 / m2);
        const double error = std::fabs(tau / brown - 1);
        RecordProperty("tau_over_brown_sigma_" + std::to_string(int(sigma)),
                       std::to_string(tau / brown));
        EXPECT_LT(error, 1.5 / sigma);
        if (sigma >= 15) {
            EXPECT_LT(error, 0.1);
        }
        EXPECT_LT(error, previous);
        previous = error;
    }
}

// (d) Degree 20 is converged for a 25 nm core in a 12 mT, 25 kHz drive: degree 40 differs
// by less than 1e-6 of saturation at every sample.
TEST(FokkerPlanckTest, Degree20AgreesWithDegree40) {
    const double sr = 2.5e6;
    std::vector<TPoint3D> B(300);
    for (std::size_t i = 0; i < B.size(); ++i)
        B[i] = {0, 0, 0.012 * std::sin(2 * kPi * 25e3 * i / sr)};
    for (const RelaxationModel model : {RelaxationModel::Brownian, RelaxationModel::Neel}) {
        RelaxationParameters p = Particle(model);
        const std::vector<TPoint3D> m20 = RelaxationResponse(B, sr, p);
        p.degree = 40;
        const std::vector<TPoint3D> m40 = RelaxationResponse(B, sr, p);
        double worst = 0;
        for (std::size_t i = 0; i < B.size(); ++i)
            worst = std::max(worst, std::fabs(m20[i].Z - m40[i].Z));
        EXPECT_LT(worst, 1e-6) << int(model);
        // and the drive does move the moment (the comparison is not of two zeros)
        double top = 0;
        for (const TPoint3D& v : m20) top = std::max(top, v.Z);
        EXPECT_GT(top, 0.8);
    }
}

// (e) A rotating field of constant magnitude: in the steady state the moment turns with it
// at a constant lag and constant length; in the linear regime the Brownian lag is
// atan(ωτ_B) (a rotating field is two linearly polarized ones in quadrature).
TEST(FokkerPlanckTest, RotatingFieldGivesConstantLag) {
    struct Case {
        RelaxationModel model;
        double xi, wt;
        double debyeLag; // expected lag, or < 0 when only constancy is checked
    };
    const Case cases[] = {
        {RelaxationModel::Brownian, 0.05, 1.0, std::atan(1.0)},
        {RelaxationModel::Brownian, 3, 1.0, -1},
        {RelaxationModel::Neel, 3, 0.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.model) << " xi " << c.xi);
        RelaxationParameters p = Particle(c.model);
        p.degree = 10;
        const double tau = c.model == RelaxationModel::Brownian ? TauBrown(p) : TauNeel0(p);
        const double omega = c.wt / tau, b = TeslaFor(c.xi, p);
        const int perPeriod = 100;
        const double sr = perPeriod * omega / (2 * kPi);
        const std::size_t total = 3 * perPeriod;
        std::vector<TPoint3D> B(total);
        for (std::size_t i = 0; i < total; ++i) {
            const double ph = omega * i / sr;
            B[i] = {b * std::cos(ph), b * std::sin(ph), 0};
        }
        const std::vector<TPoint3D> m = RelaxationResponse(B, sr, p);
        double lo = 1e9, hi = -1e9, mlo = 1e9, mhi = -1e9;
        for (std::size_t i = 2 * perPeriod; i < total; ++i) {
            const TPoint3D& v = m[i];
            const double cross = B[i].X * v.Y - B[i].Y * v.X;
            const double dot = B[i].X * v.X + B[i].Y * v.Y;
            const double lag = std::atan2(-cross, dot);
            lo = std::min(lo, lag);
            hi = std::max(hi, lag);
            mlo = std::min(mlo, Length(v));
            mhi = std::max(mhi, Length(v));
            // Precession tilts a Néel moment out of the plane of the field; a Brownian one
            // stays in it.
            if (c.model == RelaxationModel::Brownian) {
                EXPECT_NEAR(v.Z, 0, 1e-12);
            }
        }
        EXPECT_GT(std::fabs(lo), 1e-3); // it does lag
        EXPECT_LT(hi - lo, 1e-4 * std::fabs(lo));
        EXPECT_LT(mhi - mlo, 1e-5 * mhi);
        if (c.debyeLag > 0) {
            EXPECT_NEAR(lo / c.debyeLag, 1, 0.01);
        }
    }
}

// (f) The full-state step in a frame that turns with the field is the same integration as
// in a fixed frame with the whole band factored: rotations map each degree onto itself, so
// both give one trajectory up to rounding. 2-D and 3-D drives, one through zero field.
TEST(FokkerPlanckTest, TurningFrameMatchesFixedFrame) {
    struct Case {
        RelaxationModel model;
        int degree;
        double bz;     // tesla along z added to the x-y Lissajous drive
        double offset; // tesla along x, 0: the drive passes through zero
        double core_nm;
    };
    // Degree 12 resolves an 18 nm core in these fields (ξ up to about 5); a 25 nm core (ξ up
    // to 13) needs degree 20.
    const Case cases[] = {
        {RelaxationModel::Brownian, 20, 0, 0, 25},
        {RelaxationModel::Brownian, 12, 0.004, 0.002, 18},
        {RelaxationModel::Neel, 12, 0.003, 0, 18},
    };
    const double sr = 2.5e6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.model) << " degree " << c.degree);
        RelaxationParameters p = Particle(c.model, c.core_nm);
        p.degree = c.degree;
        FokkerPlanckParticle turning(p), fixed(p);
        fixed.SetTurningFrame(false);
        double worst = 0, top = 0;
        for (int i = 0; i < 400; ++i) {
            const double t = i / sr;
            const TPoint3D B{c.offset + 0.012 * std::sin(2 * kPi * 25e3 * t),
                             0.012 * std::sin(2 * kPi * 24.5e3 * t + 0.3),
                             c.bz * std::cos(2 * kPi * 26e3 * t)};
            const TPoint3D a = turning.Sample(B, 1 / sr), b = fixed.Sample(B, 1 / sr);
            worst =
                std::max({worst, std::fabs(a.X - b.X), std::fabs(a.Y - b.Y), std::fabs(a.Z - b.Z)});
            top = std::max(top, Length(b));
        }
        EXPECT_FALSE(turning.Axial());
        EXPECT_LT(worst, 1e-11);
        EXPECT_GT(top, 0.5); // the moment does move
    }
}

// Parameters a particle cannot have are refused with a readable error.
TEST(FokkerPlanckTest, RefusesParametersOutOfRange) {
    RelaxationParameters p = Particle(RelaxationModel::Brownian);
    p.degree = 0;
    EXPECT_THROW(FokkerPlanckParticle{p}, InputError);
    p = Particle(RelaxationModel::Neel);
    p.damping = 0;
    EXPECT_THROW(FokkerPlanckParticle{p}, InputError);
    p = Particle(RelaxationModel::None);
    EXPECT_THROW(FokkerPlanckParticle{p}, InputError);
    EXPECT_THROW(RelaxationResponse(std::vector<TPoint3D>(3), 0, Particle(RelaxationModel::Neel)),
                 InputError);
}

// A degree too low for a high anisotropy barrier (25 nm core, K = 6 kJ/m³: KV/(k_B T) ≈ 12)
// makes the truncated system grow without bound instead of relaxing (|m| reached 1e7 of
// saturation in a 12 mT, 25 kHz drive at degree 10): the run is refused with the degree
// named, while degree 20 resolves the same particle within |m| ≤ 1.
TEST(FokkerPlanckTest, ADegreeTooLowForTheBarrierIsRefused) {
    constexpr double kRate = 10e6, kHz = 25e3;
    std::vector<TPoint3D> field(801);
    for (std::size_t n = 0; n < field.size(); ++n)
        field[n] = {0, 0, 0.012 * std::sin(2 * kPi * kHz * static_cast<double>(n) / kRate)};
    RelaxationParameters p = Particle(RelaxationModel::Neel);
    p.anisotropyJPerM3 = 6000;
    p.easyAxis = {0, 0, 1};
    p.degree = 10;
    try {
        RelaxationResponse(field, kRate, p);
        ADD_FAILURE() << "degree 10 was accepted";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("degree 10"), std::string::npos) << e.what();
    }
    p.degree = 20;
    double longest = 0;
    for (const TPoint3D& m : RelaxationResponse(field, kRate, p))
        longest = std::max(longest, std::sqrt(m.X * m.X + m.Y * m.Y + m.Z * m.Z));
    EXPECT_LE(longest, 1.0);
    EXPECT_GT(longest, 0.5);
}

// A field that sweeps far within one sample interval (20 mT over 37 samples at 100 kHz: ξ
// changes by about 3 per sample for a 25 nm core) is followed in several steps: one ROS2
// step across such a jump overshot to |m| ≈ 1,19 of saturation at any degree and the run
// was refused. Now the response stays within saturation and agrees with a run of 32 steps
// per sample as second-order steps of Δξ ≤ 1 allow (within 3 % of saturation), for Brownian
// and Néel rotation and in 1-D and 3-D drives.
TEST(FokkerPlanckTest, AFieldThatJumpsWithinASampleIsFollowedInSteps) {
    constexpr double kRate = 1e5, kB0 = 0.02;
    for (const bool threeD : {false, true})
        for (const RelaxationModel model : {RelaxationModel::Brownian, RelaxationModel::Neel}) {
            SCOPED_TRACE(testing::Message() << int(model) << (threeD ? " 3-D" : " 1-D"));
            std::vector<TPoint3D> field(60);
            for (std::size_t n = 0; n < field.size(); ++n) {
                const double i = static_cast<double>(n);
                field[n] = threeD ? TPoint3D{kB0 * std::sin(2 * kPi * i / 37),
                                             kB0 * std::cos(2 * kPi * i / 23),
                                             0.3 * kB0 * std::sin(2 * kPi * i / 11)}
                                  : TPoint3D{0, 0, kB0 * std::sin(2 * kPi * i / 37)};
            }
            RelaxationParameters p = Particle(model);
            p.hydroDiameterNm = 30;
            p.degree = 32;
            const std::vector<TPoint3D> m = RelaxationResponse(field, kRate, p);
            p.substeps = 32;
            const std::vector<TPoint3D> fine = RelaxationResponse(field, kRate, p);
            double worst = 0, longest = 0;
            for (std::size_t n = 0; n < m.size(); ++n) {
                worst = std::max(
                    worst, Length({m[n].X - fine[n].X, m[n].Y - fine[n].Y, m[n].Z - fine[n].Z}));
                longest = std::max(longest, Length(m[n]));
            }
            EXPECT_LT(longest, 1.0);
            EXPECT_GT(longest, 0.9); // the drive saturates the particle
            EXPECT_LT(worst, 0.03);
        }
}
