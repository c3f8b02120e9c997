// Relaxation of magnetic nanoparticles from first principles: the Fokker–Planck equation
// for the distribution W(u, t) of moment directions u on the unit sphere, expanded in
// real spherical harmonics Y_lm up to a degree N.
//
// With the reduced potential V(u) = -ξ·u - σ (u·n)² (ξ = μB/(k_B T), σ = KV/(k_B T), n the
// easy axis) both relaxation mechanisms read
//
//     ∂W/∂t = D [ ∇²W + ∇·(W ∇V) - (1/α) (u × ∇V)·∇W ]
//
// on the sphere. Brownian rotation of the whole particle: D = 1/(2 τ_B), τ_B = 3ηV_h/(k_B T),
// no precession (1/α = 0) and no anisotropy (the moment is locked to the particle). Néel
// rotation of the moment inside the core (Landau–Lifshitz–Gilbert with thermal noise):
// D = 1/(2 τ_N0), τ_N0 = (1 + α²) μ / (2 α γ k_B T), precession with damping α and the
// uniaxial anisotropy. Degree-1 coefficients relax with exactly 1/τ in zero field.
//
// The Galerkin matrices of the operator are exact (Gauss–Legendre × uniform azimuth
// quadrature of polynomial integrands) and sparse: the field couples degrees l ± 1 and
// orders |m| ± 1, the anisotropy (easy axis along the frame's z) couples l ± 2 at the
// same |m|. The coefficient system dc/dt = A(ξ(t)) c is stiff (eigenvalues up to
// D N(N+1)); it is integrated by the L-stable second-order Rosenbrock method ROS2 with
// the exact time derivative of the field term, one banded LU factorization (partial
// pivoting) per step, the field varying linearly between samples. While the field stays
// on one axis (parallel to the easy axis when there is anisotropy) the solution keeps
// rotational symmetry about it and only the N + 1 coefficients of order 0 are carried; the
// first field off that axis widens the state to the full (N + 1)² coefficients. Without
// anisotropy (and up to degree kMaxTurningDegree) the full state is then carried in a
// frame turned at the start of every step so that its z is along the field and the field
// at the step's end lies in its xz-plane: the turn is exact within each degree (real
// rotation matrices, through a fixed quarter turn and turns about z), the step's Jacobian
// never mixes orders and is one complex tridiagonal matrix per order, so a step costs
// about N³ operations (the turn) instead of the whole band's N⁴.
//
// The operator's matrices are in particles/fokker_planck_operators.h, the linear algebra
// of the steps in particles/fokker_planck_algebra.h.
#pragma once

#include "core/vector3d.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

enum class RelaxationModel : int { None = 0, Brownian = 1, Neel = 2 };

// "brownian" / "neel" (any letter case; "néel" too) → the model; None for anything else.
RelaxationModel RelaxationModelByName(const std::string& name);

inline constexpr double kBoltzmann = 1.380649e-23;                // J/K
inline constexpr double kElectronGyromagnetic = 1.76085963023e11; // rad/(s·T)

// Physical parameters of one particle.
struct RelaxationParameters {
    RelaxationModel model = RelaxationModel::Brownian;
    double coreDiameterNm = 25;
    double hydroDiameterNm = 0; // 0 or less: the core diameter
    double msatKAPerM = 480;
    double temperatureK = 300;
    double viscosityPaS = 8.9e-4;
    double anisotropyJPerM3 = 0;
    TPoint3D easyAxis{0, 0, 1}; // any length but zero
    double damping = 0.1;       // α
    int degree = 20;            // N
    int substeps = 1; // integration steps per sample interval, at least (see kLargestFieldStep)
};

// Throws InputError with a readable text when a parameter is out of range (diameters,
// Msat, T, viscosity, damping must be positive, K not negative, degree 1 … 200, easy axis
// not zero, substeps 1 … 10000).
void ValidateRelaxationParameters(const RelaxationParameters& p);

double CoreVolume(const RelaxationParameters& p);        // m³
double MagneticMoment(const RelaxationParameters& p);    // A·m²
double BrownianTime(const RelaxationParameters& p);      // τ_B in s
double NeelTimeZero(const RelaxationParameters& p);      // τ_N0 in s
double AnisotropyBarrier(const RelaxationParameters& p); // σ = KV/(k_B T)
// The diffusion constant D of the selected model in 1/s.
double RotationalDiffusion(const RelaxationParameters& p);

struct FpSystem; // the operator of one kind of particle (shared, cached)
struct FpTurn;   // a fixed rotation of the coefficients (shared, cached)

// One particle's distribution: its coefficients and frame (the work arrays of the steps
// are per thread). Fields are in tesla in the laboratory frame. Copies are independent.
class FokkerPlanckParticle {
public:
    explicit FokkerPlanckParticle(const RelaxationParameters& p);

    // The equilibrium distribution of the field B (the stationary solution of the
    // truncated system, so a constant field keeps it unchanged).
    void Reset(const TPoint3D& B);
    // Advances by dt seconds while the field goes linearly from B0 to B1.
    void Advance(const TPoint3D& B0, const TPoint3D& B1, double dt);
    // Sample by sample: the first call after Restart starts in the equilibrium of B, each
    // later one advances by dt from the previous call's field to B. Returns CheckedMoment().
    TPoint3D Sample(const TPoint3D& B, double dt);
    // Moment(), refused (InputError naming the degree) when it is not a mean of unit vectors:
    // not finite or longer than saturation. That is what a degree too low for the particle
    // gives (a high anisotropy barrier or field energy): the truncated system grows instead
    // of relaxing, and its numbers would otherwise pass for a signal.
    TPoint3D CheckedMoment() const;
    // The next Sample starts afresh in the equilibrium of its field.
    void Restart() { started_ = false; }
    // Mean moment as a fraction of saturation, laboratory frame.
    TPoint3D Moment() const;
    // Coefficients carried now: N + 1 (axial) or (N + 1)².
    std::size_t StateSize() const { return x_.size(); }
    bool Axial() const { return axial_; }
    // Steps without anisotropy go order by order (the default): the full state in a frame
    // turned with the field, where each step's system is one tridiagonal matrix per order.
    // Off, the frame stays and the whole band is factored (also for the axial state): the
    // same solution at far more cost, kept as a check.
    void SetTurningFrame(bool on) { rotating_ = on; }
    // The largest change of ξ = μB/(k_B T) within one integration step: a sample interval
    // over which the field changes more is divided into more steps.
    static constexpr double kLargestFieldStep = 1;
    // Degrees above this always factor the whole band (the turn matrices cost ~N⁵ once).
    static constexpr int kMaxTurningDegree = 64;
    const RelaxationParameters& Parameters() const { return p_; }

private:
    TPoint3D ToFrame(const TPoint3D& B) const; // tesla → ξ in the frame
    bool OnAxis(const TPoint3D& xi) const;
    void Widen();
    void StepBand(const TPoint3D& x0, const TPoint3D& x1, double h);    // ξ in the frame
    void StepTurning(const TPoint3D& Ba, const TPoint3D& Bb, double h); // fields in tesla
    // The step order by order while ξ goes from (0, 0, z0) to (x1, 0, z1) in the frame.
    void StepAlongZ(double z0, double x1, double z1, double h);
    // Turns frame and state: z along ξ(Ba), ξ(Bb) in the xz-plane with x ≥ 0.
    void AlignFrame(const TPoint3D& Ba, const TPoint3D& Bb);
    void TurnFrameAboutZ(double alpha);
    void TurnFrameAboutY(double beta);

    RelaxationParameters p_;
    double D_ = 0, sigma_ = 0, invAlpha_ = 0, xiPerTesla_ = 0;
    double R_[3][3]{}; // rows: the frame's axes in laboratory coordinates
    bool axisFixed_ = false;
    bool axial_ = true;
    bool started_ = false;
    TPoint3D last_;
    std::shared_ptr<const FpSystem> sys_;
    std::vector<double> x_;
    bool rotating_ = true;
    std::shared_ptr<const FpTurn> quarter_; // the quarter turn of the frame's coefficients
};

// The mean moment (fraction of saturation, laboratory frame) of one particle for the
// field series B (tesla) sampled at sampleRate Hz, starting in the equilibrium of the
// first sample's field: entry 0 is that equilibrium, entry n the moment after advancing
// from sample n - 1 to sample n.
std::vector<TPoint3D> RelaxationResponse(std::span<const TPoint3D> fieldT, double sampleRate,
                                         const RelaxationParameters& p);

} // namespace orbweave
