#include "particles/fokker_planck.h"

#include "particles/fokker_planck_algebra.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <utility>

namespace orbweave {

RelaxationModel RelaxationModelByName(const std::string& name) {
    std::string s;
    for (const char c : name) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "brownian" || s == "brown") return RelaxationModel::Brownian;
    if (s == "neel" ||
        s == "n\xc3\xa9"
             "el" ||
        s == "n\xc3\x89"
             "el")
        return RelaxationModel::Neel;
    return RelaxationModel::None;
}

void ValidateRelaxationParameters(const RelaxationParameters& p) {
    auto positive = [](double v, const char* what) {
        if (!(v > 0) || !std::isfinite(v))
            throw InputError(std::string(what) + " must be a positive number");
    };
    positive(p.coreDiameterNm, "core diameter");
    if (p.hydroDiameterNm > 0) positive(p.hydroDiameterNm, "hydrodynamic diameter");
    positive(p.msatKAPerM, "saturation magnetization");
    positive(p.temperatureK, "temperature");
    positive(p.viscosityPaS, "viscosity");
    positive(p.damping, "damping");
    if (!(p.anisotropyJPerM3 >= 0) || !std::isfinite(p.anisotropyJPerM3))
        throw InputError("anisotropy constant must not be negative");
    if (p.degree < 1 || p.degree > 200)
        throw InputError("expansion degree " + IntToStr(p.degree) + " is not within 1 … 200");
    if (p.substeps < 1 || p.substeps > 10000)
        throw InputError("substeps " + IntToStr(p.substeps) + " is not within 1 … 10000");
    const TPoint3D& n = p.easyAxis;
    if (!(n.X * n.X + n.Y * n.Y + n.Z * n.Z > 0)) throw InputError("easy axis must not be zero");
}

double CoreVolume(const RelaxationParameters& p) {
    const double d = p.coreDiameterNm * 1e-9;
    return std::numbers::pi / 6 * d * d * d;
}

double MagneticMoment(const RelaxationParameters& p) {
    return p.msatKAPerM * 1e3 * CoreVolume(p);
}

double BrownianTime(const RelaxationParameters& p) {
    const double d = (p.hydroDiameterNm > 0 ? p.hydroDiameterNm : p.coreDiameterNm) * 1e-9;
    const double vh = std::numbers::pi / 6 * d * d * d;
    return 3 * p.viscosityPaS * vh / (kBoltzmann * p.temperatureK);
}

double NeelTimeZero(const RelaxationParameters& p) {
    const double a = p.damping;
    return (1 + a * a) * MagneticMoment(p) /
           (2 * a * kElectronGyromagnetic * kBoltzmann * p.temperatureK);
}

double AnisotropyBarrier(const RelaxationParameters& p) {
    return p.anisotropyJPerM3 * CoreVolume(p) / (kBoltzmann * p.temperatureK);
}

double RotationalDiffusion(const RelaxationParameters& p) {
    return 1 / (2 * (p.model == RelaxationModel::Neel ? NeelTimeZero(p) : BrownianTime(p)));
}

using namespace fokker_planck;

namespace {

TPoint3D Normalized(const TPoint3D& v) {
    const double n = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    return {v.X / n, v.Y / n, v.Z / n};
}

// Rows of a rotation whose third row is the unit vector z.
void FrameAlong(const TPoint3D& z, double R[3][3]) {
    const TPoint3D helper = std::fabs(z.X) < 0.9 ? TPoint3D{1, 0, 0} : TPoint3D{0, 1, 0};
    const double d = helper.X * z.X + helper.Y * z.Y + helper.Z * z.Z;
    const TPoint3D x = Normalized({helper.X - d * z.X, helper.Y - d * z.Y, helper.Z - d * z.Z});
    const TPoint3D y{z.Y * x.Z - z.Z * x.Y, z.Z * x.X - z.X * x.Z, z.X * x.Y - z.Y * x.X};
    const TPoint3D axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        R[r][0] = axes[r].X;
        R[r][1] = axes[r].Y;
        R[r][2] = axes[r].Z;
    }
}

} // namespace

// --- One particle ---------------------------------------------------------------------------

FokkerPlanckParticle::FokkerPlanckParticle(const RelaxationParameters& p) : p_(p) {
    ValidateRelaxationParameters(p_);
    if (p_.model == RelaxationModel::None) throw InputError("relaxation model is not set");
    D_ = RotationalDiffusion(p_);
    xiPerTesla_ = MagneticMoment(p_) / (kBoltzmann * p_.temperatureK);
    if (p_.model == RelaxationModel::Neel) {
        sigma_ = AnisotropyBarrier(p_);
        invAlpha_ = 1 / p_.damping;
    }
    // With anisotropy the frame's z is the easy axis for good; otherwise Reset aligns it
    // with the field it starts in.
    axisFixed_ = sigma_ > 0;
    FrameAlong(axisFixed_ ? Normalized(p_.easyAxis) : TPoint3D{0, 0, 1}, R_);
    Reset({0, 0, 0});
}

TPoint3D FokkerPlanckParticle::ToFrame(const TPoint3D& B) const {
    return {xiPerTesla_ * (R_[0][0] * B.X + R_[0][1] * B.Y + R_[0][2] * B.Z),
            xiPerTesla_ * (R_[1][0] * B.X + R_[1][1] * B.Y + R_[1][2] * B.Z),
            xiPerTesla_ * (R_[2][0] * B.X + R_[2][1] * B.Y + R_[2][2] * B.Z)};
}

bool FokkerPlanckParticle::OnAxis(const TPoint3D& xi) const {
    const double t = std::hypot(xi.X, xi.Y);
    return t <= 1e-12 * std::fabs(xi.Z) || t < 1e-14;
}

void FokkerPlanckParticle::Reset(const TPoint3D& B) {
    if (!axisFixed_ && (B.X != 0 || B.Y != 0 || B.Z != 0)) FrameAlong(Normalized(B), R_);
    TPoint3D xi = ToFrame(B);
    axial_ = OnAxis(xi);
    if (axial_) xi.X = xi.Y = 0;
    sys_ = System(p_.degree, axial_, invAlpha_, sigma_);
    const FpSystem& sys = *sys_;
    FpScratch& s = Scratch();
    // Stationary solution: the equations of degree ≥ 1 with the normalization ∫W = 1
    // (c_00 = 1/√(4π)) in place of the conservation row (the first basis function is Y_00).
    Values(sys, axial_, xi, s.vals0);
    Assemble(sys, s.vals0, 1, false, s.band);
    for (int c = 0; c < sys.width; ++c) s.band[c] = 0;
    s.band[sys.kl] = 1;
    s.sys = nullptr; // the band no longer holds a step's matrix
    Factor(sys, s);
    x_.assign(sys.lambda.size(), 0);
    x_[0] = std::sqrt(1 / (4 * std::numbers::pi));
    Solve(sys, s, x_);
    last_ = B;
    started_ = true;
}

void FokkerPlanckParticle::Widen() {
    auto full = System(p_.degree, false, invAlpha_, sigma_);
    std::vector<double> x(full->lambda.size(), 0);
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const int l = sys_->ops->l[i];
        x[static_cast<std::size_t>(l * l + l)] = x_[i]; // order 0 of degree l
    }
    sys_ = std::move(full);
    x_ = std::move(x);
    axial_ = false;
}

void FokkerPlanckParticle::Advance(const TPoint3D& B0, const TPoint3D& B1, double dt) {
    TPoint3D xa = ToFrame(B0), xb = ToFrame(B1); // before last_ changes: B0 may be last_
    const TPoint3D b0 = B0;
    last_ = B1;
    if (!(dt > 0)) return;
    if (axial_) {
        if (OnAxis(xa) && OnAxis(xb))
            xa.X = xa.Y = xb.X = xb.Y = 0;
        else
            Widen();
    }
    // Without anisotropy the steps go order by order: in the frame as it is while the state
    // is axial, else in a frame turned with the field.
    const bool byOrder = rotating_ && sys_->turned && (axial_ || p_.degree <= kMaxTurningDegree);
    // A field that changes ξ by more than kLargestFieldStep within the sample is followed in
    // that many steps: one ROS2 step across a larger jump overshoots (|m| beyond saturation
    // at a jump of ξ ≈ 3) whatever the degree.
    const double jump = std::sqrt((xb.X - xa.X) * (xb.X - xa.X) + (xb.Y - xa.Y) * (xb.Y - xa.Y) +
                                  (xb.Z - xa.Z) * (xb.Z - xa.Z));
    const int steps =
        std::max(p_.substeps, static_cast<int>(std::min(1e4, std::ceil(jump / kLargestFieldStep))));
    const double h = dt / steps;
    auto along = [](const TPoint3D& a, const TPoint3D& b, double t) {
        return TPoint3D{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z + (b.Z - a.Z) * t};
    };
    for (int st = 0; st < steps; ++st) {
        const double t0 = double(st) / steps, t1 = double(st + 1) / steps;
        if (byOrder && axial_)
            StepAlongZ(along(xa, xb, t0).Z, 0, along(xa, xb, t1).Z, h);
        else if (byOrder)
            StepTurning(along(b0, B1, t0), along(b0, B1, t1), h);
        else
            StepBand(along(xa, xb, t0), along(xa, xb, t1), h);
    }
}

// One ROS2 step of length h while ξ goes linearly from x0 to x1 (frame coordinates):
//     (I - γhJ) k1 = f(t, x) + γh f_t;
//     (I - γhJ) k2 = f(t + h, x + h k1) - 2 k1 - γh f_t;
//     x ← x + h (3 k1 + k2) / 2,   J = A(ξ(t)), f_t = A'(t) x, γ = 1 + 1/√2,
// with the whole band of I - γhJ factored (partial pivoting).
void FokkerPlanckParticle::StepBand(const TPoint3D& x0, const TPoint3D& x1, double h) {
    const FpSystem& sys = *sys_;
    FpScratch& s = Scratch();
    const int n = static_cast<int>(x_.size());
    constexpr double gamma = 1 + 1 / std::numbers::sqrt2;
    Values(sys, axial_, x0, s.vals0);
    Values(sys, axial_, x1, s.vals1);
    if (!(s.sys == &sys && s.D == D_ && s.h == h && s.xi.X == x0.X && s.xi.Y == x0.Y &&
          s.xi.Z == x0.Z)) {
        s.sys = nullptr;
        Assemble(sys, s.vals0, gamma * h * D_, true, s.band);
        Factor(sys, s);
        s.sys = &sys;
        s.D = D_;
        s.h = h;
        s.xi = x0;
    }
    Apply(sys, D_, s.vals0, x_, s.f0);
    Apply(sys, D_, s.vals1, x_, s.f1);
    s.ft.resize(n);
    s.k1.resize(n);
    for (int i = 0; i < n; ++i) {
        s.ft[i] = (s.f1[i] - s.f0[i]) / h; // A(ξ) is linear in ξ, ξ linear in t
        s.k1[i] = s.f0[i] + gamma * h * s.ft[i];
    }
    Solve(sys, s, s.k1);
    s.y.resize(n);
    for (int i = 0; i < n; ++i) s.y[i] = x_[i] + h * s.k1[i];
    Apply(sys, D_, s.vals1, s.y, s.f1);
    s.k2.resize(n);
    for (int i = 0; i < n; ++i) s.k2[i] = s.f1[i] - 2 * s.k1[i] - gamma * h * s.ft[i];
    Solve(sys, s, s.k2);
    for (int i = 0; i < n; ++i) x_[i] += h * (1.5 * s.k1[i] + 0.5 * s.k2[i]);
}

void FokkerPlanckParticle::TurnFrameAboutZ(double alpha) {
    TurnAboutZ(p_.degree, alpha, Scratch(), x_);
    // The frame turned by Q = R_z(α): new rows = Qᵀ R.
    const double c = std::cos(alpha), s = std::sin(alpha);
    for (int j = 0; j < 3; ++j) {
        const double r0 = R_[0][j], r1 = R_[1][j];
        R_[0][j] = c * r0 + s * r1;
        R_[1][j] = -s * r0 + c * r1;
    }
}

void FokkerPlanckParticle::TurnFrameAboutY(double beta) {
    // R_y(β) = P R_z(β) Pᵀ through the quarter turn P.
    if (!quarter_) quarter_ = QuarterTurn(p_.degree);
    FpScratch& s = Scratch();
    QuarterTurnApply(*quarter_, false, s, x_);
    TurnAboutZ(p_.degree, beta, s, x_);
    QuarterTurnApply(*quarter_, true, s, x_);
    // The frame turned by Q = R_y(β): new rows = Qᵀ R.
    const double c = std::cos(beta), sn = std::sin(beta);
    for (int j = 0; j < 3; ++j) {
        const double r0 = R_[0][j], r2 = R_[2][j];
        R_[0][j] = c * r0 - sn * r2;
        R_[2][j] = sn * r0 + c * r2;
    }
}

void FokkerPlanckParticle::AlignFrame(const TPoint3D& Ba, const TPoint3D& Bb) {
    // Each turn Q gives the coefficients of W(Q u) and the frame rows Qᵀ R. z to ξ(Ba):
    // R_z(φ) R_y(θ) for its polar angles θ, φ in the present frame.
    const TPoint3D x0 = ToFrame(Ba);
    if (!OnAxis(x0)) {
        TurnFrameAboutZ(std::atan2(x0.Y, x0.X));
        TurnFrameAboutY(std::atan2(std::hypot(x0.X, x0.Y), x0.Z));
    }
    // Then about z until ξ(Bb) lies in the xz-plane on the side of +x.
    const TPoint3D x1 = ToFrame(Bb);
    if (x1.X != 0 || x1.Y != 0) TurnFrameAboutZ(std::atan2(x1.Y, x1.X));
}

// The ROS2 step of StepBand in the frame of AlignFrame: there J = D (Λ + ξ_z(t) Cz) never
// mixes orders and factors as one complex tridiagonal matrix per order, and the field at
// the step's end adds only ξ_x(t + h) Cx. About N³ operations per step (the turns) instead
// of the whole band's N⁴.
void FokkerPlanckParticle::StepTurning(const TPoint3D& Ba, const TPoint3D& Bb, double h) {
    AlignFrame(Ba, Bb);
    const TPoint3D end = ToFrame(Bb);
    StepAlongZ(ToFrame(Ba).Z, end.X, end.Z, h);
}

void FokkerPlanckParticle::StepAlongZ(double z0, double x1, double z1, double h) {
    const FpTurnedFrame& f = *sys_->turned;
    FpScratch& s = Scratch();
    constexpr double gamma = 1 + 1 / std::numbers::sqrt2;
    if (!FactorAlongZ(f, sys_->lambda, gamma * h * D_, z0, s)) {
        StepBand({0, 0, z0}, {x1, 0, z1}, h);
        return;
    }
    const std::vector<double>& lambda = sys_->lambda;
    const std::size_t n = x_.size();
    const double dz = z1 - z0, perH = D_ / h;
    ApplyRows(f.alongZ, x_, s.u);
    ApplyRows(f.alongX, x_, s.v);
    s.ft.resize(n);
    s.k1.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // f(t) = D (Λ + ξ_z Cz) x; f_t = D (ξ_x(t + h) Cx + Δξ_z Cz) x / h
        s.ft[i] = perH * (x1 * s.v[i] + dz * s.u[i]);
        s.k1[i] = D_ * (lambda[i] * x_[i] + z0 * s.u[i]) + gamma * h * s.ft[i];
    }
    SolveAlongZ(s, s.k1);
    s.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.y[i] = x_[i] + h * s.k1[i];
    ApplyRows(f.alongZ, s.y, s.u);
    ApplyRows(f.alongX, s.y, s.v);
    s.k2.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        s.k2[i] = D_ * (lambda[i] * s.y[i] + x1 * s.v[i] + z1 * s.u[i]) - 2 * s.k1[i] -
                  gamma * h * s.ft[i];
    SolveAlongZ(s, s.k2);
    for (std::size_t i = 0; i < n; ++i) x_[i] += h * (1.5 * s.k1[i] + 0.5 * s.k2[i]);
}

TPoint3D FokkerPlanckParticle::Sample(const TPoint3D& B, double dt) {
    if (!started_)
        Reset(B);
    else
        Advance(last_, B, dt);
    return CheckedMoment();
}

TPoint3D FokkerPlanckParticle::CheckedMoment() const {
    const TPoint3D m = Moment();
    const double length = std::sqrt(m.X * m.X + m.Y * m.Y + m.Z * m.Z);
    // Truncation leaves a converged expansion within rounding of |m| ≤ 1; a diverging one
    // passes any margin within a few samples.
    if (!(length <= 1 + 1e-6))
        throw InputError("the Fokker–Planck expansion of degree " + IntToStr(p_.degree) +
                         " does not resolve this particle (its mean moment reached " +
                         FloatToStr(length) +
                         " of saturation): raise the degree (the anisotropy barrier or the "
                         "field energy is too high for it)");
    return m;
}

TPoint3D FokkerPlanckParticle::Moment() const {
    double f[3] = {0, 0, 0};
    const FpOperators& ops = *sys_->ops;
    // Degree 1 is index 1 of the axial basis and 1 … 3 of the full one.
    const std::size_t first = 1, last = std::min<std::size_t>(x_.size(), axial_ ? 2 : 4);
    for (std::size_t i = first; i < last; ++i)
        for (int k = 0; k < 3; ++k) f[k] += ops.moment[k][i] * x_[i];
    // Back to the laboratory frame: lab = Rᵀ frame.
    return {R_[0][0] * f[0] + R_[1][0] * f[1] + R_[2][0] * f[2],
            R_[0][1] * f[0] + R_[1][1] * f[1] + R_[2][1] * f[2],
            R_[0][2] * f[0] + R_[1][2] * f[1] + R_[2][2] * f[2]};
}

std::vector<TPoint3D> RelaxationResponse(std::span<const TPoint3D> fieldT, double sampleRate,
                                         const RelaxationParameters& p) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        throw InputError("sampling rate must be a positive number");
    std::vector<TPoint3D> out(fieldT.size());
    if (fieldT.empty()) return out;
    FokkerPlanckParticle particle(p);
    particle.Reset(fieldT[0]);
    out[0] = particle.CheckedMoment();
    const double dt = 1 / sampleRate;
    for (std::size_t n = 1; n < fieldT.size(); ++n) {
        particle.Advance(fieldT[n - 1], fieldT[n], dt);
        out[n] = particle.CheckedMoment();
    }
    return out;
}

} // namespace orbweave
