/*
 * Computes each magnetic particle's moment and signal contribution, sample by sample, for one of
 * ten models selected by datacomp % 10, with an optional neighbour-field interaction selected by
 * datacomp / 10 and a separate spin model for ensembles of type 1. A series request flows through
 * one pipeline: build the applied field per sample (conductor currents times the particle's unit
 * fields, or a given field list), pass it to ParticleStepT (interaction, then model, then
 * contribution), and store it with scale, delay and optional derivative, then apply DerivePasses.
 * Per-particle history rows (lastM, zeta_var, dzeta, np) and Fokker–Planck states live in the
 * ensemble and persist between calls; reset_mnpstate must size them before stepping. lastMPPI is
 * shared across threads under spin locks. Memoryless models may instead run in blocks of 256
 * samples, and the rows end in the same state as the per-sample path leaves them.
 */
#include "particles/magnetization.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/matrix3d.h"
#include "core/mul_add.h"
#include "core/random.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "particles/fokker_planck.h"
#include "particles/langevin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace orbweave {

namespace {

// Called before any division by the sample rate, T1 or T2, so a zero there raises a MathError
// instead of producing infinities.
[[noreturn]] void DivisionByZero() {
    throw MathError("Floating point division by zero");
}

// ---------------------------------------------------------------------------------------
// Whole-vector access to the interaction state. Several threads may compute particles of
// the same sample: the thread of an ensemble's last particle copies every lastM[i][0] of
// that ensemble into lastMPPI[i] while others read lastMPPI of their partners, and the
// owner of lastM[i] may be advancing it. Every such vector is read or written under a
// small spin lock chosen by its address, so a reader never sees a mix of two steps. No
// thread ever holds two of these locks at once.

constexpr std::size_t kGuardCount = 512;

// alignas(64) starts each flag on its own 64-byte boundary, so two guards never share that block
// of memory.
struct alignas(64) VectorGuard {
    std::atomic<bool> busy{false};
};
// The same 512 flags serve every thread and ensemble; two vectors that map to one flag only make
// each other wait.
VectorGuard g_guards[kGuardCount];

// Dividing the address by sizeof(TPoint3D) sends consecutive elements of one array to consecutive
// guards: element k of an array at base address A maps to (A/size + k) mod 512. The row lock in
// ParticleStepT takes lastM[p].data(), which is the address of lastM[p][0], so it meets the same
// guard as AddInteraction's read of that element.
VectorGuard& GuardOf(const void* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p) / sizeof(TPoint3D);
    return g_guards[a % kGuardCount];
}

class GuardLock {
public:
    // Test-and-test-and-set: exchange claims the flag with acquire ordering. While another thread
    // holds it, the loop only loads and yields, so waiters do not keep writing the flag. The lock
    // is not reentrant, so taking a second lock that maps to a guard already held by this thread
    // would spin forever.
    explicit GuardLock(const void* p) : g_(GuardOf(p)) {
        while (g_.busy.exchange(true, std::memory_order_acquire)) {
            while (g_.busy.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    // The release store pairs with the acquire exchange, so the next holder sees every write made
    // under the lock.
    ~GuardLock() { g_.busy.store(false, std::memory_order_release); }
    // A copy would store false into the same flag twice, releasing a lock that someone else may
    // hold by then.
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

private:
    VectorGuard& g_;
};

// The copy is made while the lock is held, so all three components come from the same write.
TPoint3D GuardedRead(const TPoint3D& v) {
    GuardLock lock(&v);
    return v;
}
void GuardedWrite(TPoint3D& v, const TPoint3D& value) {
    GuardLock lock(&v);
    v = value;
}

// ---------------------------------------------------------------------------------------
// Workspace values every step reads, taken once per call or per series.

struct StepContext {
    Workspace* ws = nullptr;
    double sr = 0;          // samples per second
    double inv_sqrt_sr = 0; // 1/√SR; meaningless when sr is 0
    bool highprec = false;
    double eps = 1e-9; // the normal-precision Langevin threshold
    // Read only by the LangevinEq model, which steps its moments only when this is 1.
    std::int32_t mnp_split = 1;
    double ppi_distance = 0;
    DirectionStream* directions = nullptr; // the series' own walk, or the shared one
};

// The next random direction: from the series' own stream when it has one.
inline const TPoint3D& NextDirection(const StepContext& cx) {
    // Without a series stream, draws come from the shared stream. With one, the position is
    // advanced before the read, so the first draw uses position + 1, and it wraps to 0 at
    // kDirectionTableSize. draws counts the draws for AdvanceSharedDirections.
    DirectionStream* s = cx.directions;
    if (!s) return NextRandomDirection();
    ++s->draws;
    if (++s->position >= kDirectionTableSize) s->position = 0;
    return RandomDirection(s->position);
}

// directions stays null here; only RunSeries fills it in from the request, so every other caller
// draws from the shared stream. A sample rate that is not positive gives inv_sqrt_sr = 0, and the
// Brownian models check for zero before using it.
StepContext MakeContext(Workspace& ws) {
    StepContext cx;
    cx.ws = &ws;
    cx.sr = static_cast<double>(ws.settings.SR);
    cx.inv_sqrt_sr = cx.sr > 0 ? 1.0 / std::sqrt(cx.sr) : 0;
    cx.highprec = ws.highprec_langevin;
    cx.eps = ws.langevin_eps;
    cx.mnp_split = ws.MNP_split;
    cx.ppi_distance = ws.settings.PPIdistance;
    return cx;
}

// c is the receive datacomp: c % 10 picks the model and c / 10 the interaction mode. mode picks
// how the moment becomes a contribution. b is the particle's weight times the ensemble's MSatC,
// and alpha scales |B| into the Langevin argument. fp, when set, replaces whichever model c
// selects.
struct ParticleParams {
    FokkerPlanckParticle* fp = nullptr; // the Fokker–Planck state when the ensemble has one
    double alpha = 0, b = 0;
    std::uint8_t c = 0, mode = 0;
    TPoint3D sdir;
    double slen = 0;
    double relax = 0, zetainv = 0, brown = 0, ppi_align = 0, ppi_dipole = 0;
};

// One particle's state rows: history moments L, per-moment zeta offsets Z, and the D and P rows of
// LangevinEq2. A row the ensemble lacks is an empty span.
struct StateRows {
    std::span<TPoint3D> L;
    std::span<double> Z;
    std::span<double> D;
    std::span<TPoint3D> P;
};

struct Magnet {
    TPoint3D U; // unit direction
    double m;   // size
};

// !(l > 0) also catches NaN. A zero or NaN length returns v itself as U, so no division by zero
// happens. Example: (3, 0, 4) gives U = (0.6, 0, 0.8) and m = 5.
inline Magnet UnitAndLength(const TPoint3D& v) {
    const double l = Length(v);
    if (!(l > 0)) return {v, l};
    const double inv = 1 / l;
    return {TPoint3D{v.X * inv, v.Y * inv, v.Z * inv}, l};
}

// unit(V): V/|V|, V itself when |V| = 0 (one division).
inline TPoint3D Unit(const TPoint3D& v) {
    return UnitAndLength(v).U;
}

// History of models 4 and 7: average W with the N stored results, shift, store.
inline TPoint3D AverageAndShift(TPoint3D W, std::span<TPoint3D> L) {
    const std::size_t n = L.size();
    for (std::size_t j = 0; j < n; ++j) W += L[j];
    W = W / static_cast<double>(n + 1);
    for (std::size_t j = n; j-- > 1;) L[j] = L[j - 1];
    if (n > 0) L[0] = W;
    return W;
}

// The same shift as AverageAndShift without the averaging; an empty row keeps nothing.
inline void ShiftAndStore(const TPoint3D& W, std::span<TPoint3D> L) {
    for (std::size_t j = L.size(); j-- > 1;) L[j] = L[j - 1];
    if (!L.empty()) L[0] = W;
}

// The neighbours' fields added to B (interaction modes 1 to 3), and the refresh of the
// ensemble's lastMPPI when p is its last particle.
void AddInteraction(const StepContext& cx, std::int32_t e, std::int32_t p, const ParticleParams& pp,
                    TPoint3D& B) {
    Workspace& ws = *cx.ws;
    // Interaction mode: datacomp 10 to 19 give 1, 20 to 29 give 2, and so on.
    const std::uint8_t ppi = pp.c / 10;
    TEnsemble& own = ws.ensembles[static_cast<std::size_t>(e)];
    const std::size_t count = own.MFA.data.size();
    // A particle index past the ensemble's positions gets no neighbour field, and it does not
    // trigger the lastMPPI refresh.
    if (static_cast<std::size_t>(p) >= count) return;
    const TPoint3D q = own.MFA.data[static_cast<std::size_t>(p)].pos;
    TPoint3D A, Dp;
    for (std::size_t f = 0; f < ws.ensembles.size(); ++f) {
        const TEnsemble& ens = ws.ensembles[f];
        if (!ens.isUsed) continue;
        // Neighbours without a lastMPPI entry are skipped.
        const std::size_t n = std::min(ens.MFA.data.size(), ens.lastMPPI.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (f == static_cast<std::size_t>(e) && k == static_cast<std::size_t>(p)) continue;
            const TPoint3D diff = q - ens.MFA.data[k].pos;
            const double d = Length(diff);
            // Written as !(d < distance) so that a NaN distance is also skipped.
            if (!(d < cx.ppi_distance)) continue;
            const TPoint3D r = Normalize(diff);
            // The value read is the one the neighbour's ensemble published at its last refresh,
            // not its live lastM, which its owner may be changing.
            const TPoint3D m = GuardedRead(ens.lastMPPI[k]);
            const double d3 = d * d * d;
            // Both sums are always accumulated; the switch below decides which of them reaches B.
            // The aligning sum adds m/d³, and the dipole sum adds (r(m·r) − m)/d³ with r the unit
            // vector from the neighbour.
            A += (pp.ppi_align * m) / d3;
            Dp += (pp.ppi_dipole * (r * DotProduct(m, r) - m)) / d3;
        }
    }
    // Only the thread stepping the ensemble's last particle refreshes lastMPPI. It runs after that
    // particle's own reads above and before its own model step, so lastMPPI[p] holds p's moment
    // from the previous sample.
    if (static_cast<std::size_t>(p) + 1 == count) {
        const std::size_t n = std::min(own.lastM.size(), own.lastMPPI.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Rows with no history (relax2 = 0) keep whatever lastMPPI already holds.
            if (own.lastM[i].empty()) continue;
            // The read finishes and releases its guard before the write takes its own, so no
            // thread holds two guards at once.
            GuardedWrite(own.lastMPPI[i], GuardedRead(own.lastM[i][0]));
        }
    }
    switch (ppi) {
    case kPPIAligning:
        B += A;
        break;
    case kPPIDipole:
        B += Dp;
        break;
    case kPPIBoth:
        B += Dp + A;
        break;
    // Any other mode adds nothing, even though both sums were computed.
    default:
        break;
    }
}

// The Fokker–Planck relaxation in place of the model: the particle's mean moment (fraction
// of saturation) for its field (µT) times the amplitude; lastM[0] holds it as the other
// models keep theirs.
Magnet FokkerPlanckStep(const StepContext& cx, const ParticleParams& pp, const TPoint3D& B,
                        const StateRows& s) {
    // The model takes the field in tesla (hence ×1e-6 from µT) and the step length 1/SR in
    // seconds, so SR = 0 is rejected first.
    if (cx.sr == 0) DivisionByZero();
    Magnet r = UnitAndLength(pp.fp->Sample(B * 1e-6, 1 / cx.sr));
    r.m *= pp.b;
    if (!s.L.empty()) s.L[0] = r.U * r.m;
    return r;
}

// Steps 2 and 3: the model itself, one instance per model number so that the series
// loops carry no per-sample dispatch. Returns U and m.
template <int kModel>
inline Magnet ModelStep(const StepContext& cx, const ParticleParams& pp, const TPoint3D& B,
                        const StateRows& s) {
    // A Fokker–Planck state overrides every model number.
    if (pp.fp) return FokkerPlanckStep(cx, pp, B, s);
    Magnet r = UnitAndLength(B);
    const std::span<TPoint3D> L = s.L;
    // An empty head, so that every model below reads as an else-if. A model number that matches no
    // branch returns B's own unit vector and length unchanged.
    if constexpr (false) {
    } else if constexpr (kModel == kModelAllData) {
        // The coil's own field plus the particle's Langevin moment along it.
        r.m = r.m + pp.b * Langevin(pp.alpha * r.m, cx.highprec, cx.eps);
        if (!L.empty()) L[0] = r.U * r.m;
    } else if constexpr (kModel == kModelCoilData) {
        if (!L.empty()) L[0] = r.U * r.m;
    } else if constexpr (kModel == kModelLangevin) {
        r.m = pp.b * Langevin(pp.alpha * r.m, cx.highprec, cx.eps);
        if (!L.empty()) L[0] = r.U * r.m;
    } else if constexpr (kModel == kModelDelta) {
        r.m = pp.b;
        if (!L.empty()) L[0] = r.U * r.m;
    } else if constexpr (kModel == kModelRelax2) {
        // Equilibrium moment, then a running average with the stored results, from
        // AverageAndShift.
        const TPoint3D W = r.U * (pp.b * Langevin(pp.alpha * r.m, cx.highprec, cx.eps));
        r = UnitAndLength(AverageAndShift(W, L));
    } else if constexpr (kModel == kModelRelax) {
        // First-order lag toward equilibrium: W = (meq + relax·last)/(relax + 1). Example: relax =
        // 3, meq = 1 and last = 0 give W = 0.25, then 0.4375 on the next sample.
        const TPoint3D meq = r.U * (pp.b * Langevin(pp.alpha * r.m, cx.highprec, cx.eps));
        const TPoint3D last = L.empty() ? TPoint3D{} : L[0];
        const TPoint3D W = (meq + pp.relax * last) / (pp.relax + 1);
        ShiftAndStore(W, L);
        r = UnitAndLength(W);
    } else if constexpr (kModel == kModelLangevinEqStar) {
        // Each stored unit moment mu gets a random kick of length brown/√SR plus zeta times the
        // part of B perpendicular to mu, with its own zeta = zetainv·(1 + Z[j]). It is then
        // renormalised. The result is the sum of the moments, so its length is at most n.
        if (cx.sr == 0) DivisionByZero();
        const double h = pp.brown * cx.inv_sqrt_sr;
        const std::size_t n = std::min(L.size(), s.Z.size());
        TPoint3D S;
        for (std::size_t j = 0; j < n; ++j) {
            const TPoint3D mu = L[j];
            const TPoint3D X = h * NextDirection(cx);
            const TPoint3D Y = B - mu * DotProduct(mu, B);
            const double zeta = pp.zetainv + pp.zetainv * s.Z[j];
            L[j] = Unit(mu + (X + zeta * Y));
            S += L[j];
        }
        r = UnitAndLength(S);
    } else if constexpr (kModel == kModelUnitBrown) {
        // A single unit moment: the field direction plus a random kick, averaged with the history.
        if (cx.sr == 0) DivisionByZero();
        const double h = pp.brown * cx.inv_sqrt_sr;
        const TPoint3D W = r.U + h * NextDirection(cx);
        r = UnitAndLength(AverageAndShift(W, L));
    } else if constexpr (kModel == kModelLangevinEq) {
        if (cx.sr == 0) DivisionByZero();
        const double h = pp.brown * cx.inv_sqrt_sr;
        TPoint3D S;
        // With MNP_split other than 1 no moment moves, and the result has length 0.
        if (cx.mnp_split == 1) {
            const std::size_t n = std::min(L.size(), s.Z.size());
            for (std::size_t j = 0; j < n; ++j) {
                const TPoint3D mu = L[j];
                const double zeta = pp.zetainv + pp.zetainv * s.Z[j];
                // (mu × B) × mu equals B − mu(mu·B) for a unit mu, so the drift is the same
                // perpendicular pull as in the Star variant.
                const TPoint3D Y = zeta * CrossProduct(mu, B);
                const TPoint3D X = h * NextDirection(cx);
                L[j] = Unit(mu + (X + CrossProduct(Y, mu)));
                S += L[j];
            }
        }
        r = UnitAndLength(S);
    } else if constexpr (kModel == kModelLangevinEq2) {
        if (cx.sr == 0) DivisionByZero();
        const double h = pp.brown * cx.inv_sqrt_sr;
        const std::size_t n = std::min({L.size(), s.Z.size(), s.D.size(), s.P.size()});
        TPoint3D S;
        for (std::size_t j = 0; j < n; ++j) {
            const TPoint3D X = h * NextDirection(cx);
            const TPoint3D mu = L[j];
            const double zeta = pp.zetainv + pp.zetainv * s.Z[j];
            // a combines the aligning strength and the dipole strength weighted by the previous
            // sample's D[j], so D written here feeds the next sample.
            const double a = (pp.ppi_align + pp.ppi_dipole * s.D[j]) / 1000;
            const TPoint3D T = (zeta + a) * CrossProduct(mu, B);
            // rho splits the torque T between the moment (rho·T) and P ((1 − rho)·T). Examples:
            // with a = 0, rho = 1, so P does not turn and mu takes the whole torque; with zeta =
            // 0, rho = 0, so mu gets only the noise.
            const double rho = zeta == 0 ? 0 : (a == 0 ? 1 : zeta / a);
            const double pt = DotProduct(s.P[j], Unit(T));
            s.D[j] = pt * pt;
            s.P[j] = Unit(s.P[j] + CrossProduct(T - rho * T, s.P[j]));
            L[j] = Unit(mu + CrossProduct(rho * T, mu) + X);
            S += L[j];
        }
        r = UnitAndLength(S);
    }
    return r;
}

// kSensMap projects the moment on the sensitivity direction and scales by slen. kJustSign keeps m
// with the sign of that projection: U = (1, 0, 0) against sdir = (−1, 0, 0) gives −m. Any other
// mode returns m.
inline double Contribution(const Magnet& r, const ParticleParams& pp) {
    switch (pp.mode) {
    case kSensMap:
        return r.m * DotProduct(r.U, pp.sdir) * pp.slen;
    case kJustSign:
        return DotProduct(r.U, pp.sdir) < 0 ? -r.m : r.m;
    default:
        return r.m;
    }
}

// One particle, one sample: interaction, model, contribution; B receives U·m.
template <int kModel>
inline double ParticleStepT(const StepContext& cx, std::int32_t e, std::int32_t p,
                            const ParticleParams& pp, TPoint3D& B, const StateRows& s) {
    Magnet r;
    // datacomp of 10 or more means an interaction mode is on.
    if (pp.c >= 10) {
        AddInteraction(cx, e, p, pp, B);
        // lastM[p][0] may be copied by the thread of the ensemble's last particle.
        if (!s.L.empty()) {
            // Held for the whole model step, so the last particle's thread never copies a
            // lastM[p][0] that is half written.
            GuardLock lock(s.L.data());
            r = ModelStep<kModel>(cx, pp, B, s);
        } else {
            r = ModelStep<kModel>(cx, pp, B, s);
        }
    } else {
        r = ModelStep<kModel>(cx, pp, B, s);
    }
    // From here on B carries the moment U·m, which the series and ensemble callers record as the
    // particle's vector.
    B = r.U * r.m;
    return Contribution(r, pp);
}

// Calls f.template operator()<model>() for the model number of datacomp c.
template <class F> decltype(auto) WithModel(std::uint8_t c, F&& f) {
    // c % 10 always lies in 0 to 9, so default is only reached by 9. All ten instantiations are
    // compiled, and a loop placed inside f runs without a per-sample switch.
    switch (c % 10) {
    case 0:
        return f.template operator()<0>();
    case 1:
        return f.template operator()<1>();
    case 2:
        return f.template operator()<2>();
    case 3:
        return f.template operator()<3>();
    case 4:
        return f.template operator()<4>();
    case 5:
        return f.template operator()<5>();
    case 6:
        return f.template operator()<6>();
    case 7:
        return f.template operator()<7>();
    case 8:
        return f.template operator()<8>();
    default:
        return f.template operator()<9>();
    }
}

inline double ParticleStep(const StepContext& cx, std::int32_t e, std::int32_t p,
                           const ParticleParams& pp, TPoint3D& B, const StateRows& s) {
    // Dispatches once per call; the series drivers instead dispatch once per series through
    // WithModel.
    return WithModel(pp.c, [&]<int kModel>() { return ParticleStepT<kModel>(cx, e, p, pp, B, s); });
}

// The spin model (T1, T2 in ms, gamma in Hz/µT).
struct SpinParams {
    double E1 = 0, E2 = 0; // per-sample decay factors
    double phi_per_uT = 0; // rotation angle per µT of field and per sample
    TPoint3D sdir;
    double slen = 0;
};

// T1 and T2 are in ms, hence the ×1000. Example: SR = 1000 and T1 = 1 give dt = 0.001 s and E1 =
// e⁻¹ ≈ 0.368. phi is dt·2π·gamma radians per µT.
SpinParams MakeSpinParams(const StepContext& cx, double T1, double T2, double gamma,
                          const TPoint3D& sdir, double slen) {
    if (cx.sr == 0 || T1 == 0 || T2 == 0) DivisionByZero();
    SpinParams sp;
    const double dt = 1.0 / cx.sr;
    sp.E1 = std::exp(-dt / T1 * 1000);
    sp.E2 = std::exp(-dt / T2 * 1000);
    sp.phi_per_uT = dt * 2 * kPi * gamma;
    sp.sdir = sdir;
    sp.slen = slen;
    return sp;
}

// A Bloch step about the field direction. The transverse part turns by phi·|B| and decays by E2.
// The longitudinal part moves toward |B| by the fraction 1 − E1, so the equilibrium magnetization
// equals the field's length. Example: along = 0, |B| = 10 and E1 = 0.368 give a parallel part of
// 6.32. The new M is stored in L[0] and returned through B.
inline double SpinStep(const SpinParams& sp, TPoint3D& B, std::span<TPoint3D> L) {
    const Magnet f = UnitAndLength(B);
    const TPoint3D M = L.empty() ? TPoint3D{} : L[0];
    const double along = DotProduct(M, f.U);
    TPoint3D par = f.U * along;
    TPoint3D perp = M - par;
    perp = Transform(perp, CreateRotation(f.U, sp.phi_per_uT * f.m));
    par = par + f.U * ((f.m - along) * (1 - sp.E1));
    perp = perp * sp.E2;
    const TPoint3D Mn = perp + par;
    const Magnet r = UnitAndLength(Mn);
    if (!L.empty()) L[0] = Mn;
    B = Mn;
    return r.m * DotProduct(r.U, sp.sdir) * sp.slen;
}

// Fokker–Planck relaxation only applies when the ensemble selects a model and has a state for this
// particle. A particle past weightpattern gets weight 1.
ParticleParams EnsembleParams(const TEnsemble& ens, std::int32_t p, const ReceiveView& rx,
                              const TPoint3D& sdir, double slen) {
    ParticleParams pp;
    if (ens.relaxfp.model != 0 && static_cast<std::size_t>(p) < ens.fp_state.size())
        pp.fp = ens.fp_state[static_cast<std::size_t>(p)].get();
    pp.alpha = ens.__alpha;
    const double w = static_cast<std::size_t>(p) < ens.weightpattern.size()
                         ? ens.weightpattern[static_cast<std::size_t>(p)]
                         : 1.0;
    pp.b = w * ens.__MSatC;
    pp.c = rx.datacomp;
    pp.mode = rx.use_sensmap;
    pp.sdir = sdir;
    pp.slen = slen;
    pp.relax = ens._relax;
    pp.zetainv = ens._zetainv;
    pp.brown = ens._brown;
    pp.ppi_align = ens._ppi_align;
    pp.ppi_dipole = ens._ppi_dipole;
    return pp;
}

// An index past the rows yields an empty span, which every model treats as having no stored
// history.
template <class T> std::span<T> RowOf(std::vector<std::vector<T>>& rows, std::int32_t p) {
    if (static_cast<std::size_t>(p) >= rows.size()) return {};
    return rows[static_cast<std::size_t>(p)];
}

StateRows EnsembleRows(TEnsemble& ens, std::int32_t p) {
    return {RowOf(ens.lastM, p), RowOf(ens.zeta_var, p), RowOf(ens.dzeta, p), RowOf(ens.np, p)};
}

TPoint3D RandomUnitVector() {
    const double x = RandomUniform() - 0.5;
    const double y = RandomUniform() - 0.5;
    const double z = RandomUniform() - 0.5;
    return Normalize(TPoint3D{x, y, z});
}

// Polar method.
double RandomNormal(double mean, double sigma) {
    double u = 0, w = 0;
    do {
        u = 2 * RandomUniform() - 1;
        const double v = 2 * RandomUniform() - 1;
        w = u * u + v * v;
    } while (w >= 1 || w == 0);
    return u * std::sqrt(-2 * std::log(w) / w) * sigma + mean;
}

// `passes` passes of a[i] = a[i+1] - a[i], a[N-1] = a[N-2] over a stored series.
void DerivePasses(TReal1DArray& out, std::int32_t passes) {
    const auto N = static_cast<std::int64_t>(out.size());
    for (std::int32_t pass = 0; pass < passes && N >= 2; ++pass) {
        for (std::int64_t i = 0; i + 1 < N; ++i)
            out[static_cast<std::size_t>(i)] =
                out[static_cast<std::size_t>(i + 1)] - out[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>(N - 1)] = out[static_cast<std::size_t>(N - 2)];
    }
}

// The series driver: field(n) gives the applied field of sample n.
template <class FieldOf>
void RunSeries(Workspace& ws, const SeriesRequest& req, FieldOf&& field, TReal1DArray& out,
               TPoint1DArray* vectors) {
    TEnsemble& ens = EnsembleAt(ws, req.ensemble);
    const std::int32_t p = req.particle;
    StepContext cx = MakeContext(ws);
    cx.directions = req.directions;
    // Negative size or delay count as 0. The first d samples only advance the particle's state;
    // out holds samples d to d+N−1.
    const std::int64_t N = std::max<std::int64_t>(req.size, 0);
    const std::int64_t d = std::max<std::int64_t>(req.delay, 0);
    // datamode 1 stores (s(n) − s(n−1))·SR. prev starts at 0, so the first value is s(0)·SR.
    const bool derivative = req.datamode == 1;
    if (derivative && cx.sr == 0) DivisionByZero();
    out.assign(static_cast<std::size_t>(N), 0.0);
    if (vectors) vectors->assign(static_cast<std::size_t>(N), TPoint3D{});
    const double scale = req.scale;
    double prev = 0;
    const StateRows rows = EnsembleRows(ens, p);

    // The samples go in strides; before each the stop request is looked at.
    const std::int64_t total = N + d;
    // A relaxed load is enough, since the flag is only polled and orders no data.
    const auto stopped = [&] { return req.stop && req.stop->load(std::memory_order_relaxed); };
    auto store = [&](std::int64_t n, double contribution, const TPoint3D& M) {
        const double s = scale * contribution;
        double v = s;
        if (derivative) v = (s - prev) * cx.sr;
        // prev is updated for delayed samples too, so the first stored derivative uses the last
        // delayed sample rather than 0.
        prev = s;
        if (n >= d) {
            out[static_cast<std::size_t>(n - d)] = v;
            if (vectors) (*vectors)[static_cast<std::size_t>(n - d)] = M * scale;
        }
    };

    if (ens._type == 1) {
        const SpinParams sp =
            MakeSpinParams(cx, ens._spinT1, ens._spinT2, ens._spinGamma, req.sdir, req.slen);
        // The stop flag is checked once per kSeriesStopStride samples. When stopped, the function
        // returns with out partly filled and no derivative passes applied.
        for (std::int64_t n0 = 0; n0 < total; n0 += kSeriesStopStride) {
            if (stopped()) return;
            for (std::int64_t n = n0; n < std::min(total, n0 + kSeriesStopStride); ++n) {
                TPoint3D B = field(n);
                const double c = SpinStep(sp, B, rows.L);
                store(n, c, B);
            }
        }
    } else {
        const ParticleParams pp = EnsembleParams(ens, p, req.rx, req.sdir, req.slen);
        // The model is chosen once here, so the inner loop calls one fixed ParticleStepT
        // instantiation. A false return means the loop stopped early.
        const bool ended = WithModel(pp.c, [&]<int kModel>() {
            for (std::int64_t n0 = 0; n0 < total; n0 += kSeriesStopStride) {
                if (stopped()) return false;
                for (std::int64_t n = n0; n < std::min(total, n0 + kSeriesStopStride); ++n) {
                    TPoint3D B = field(n);
                    const double c = ParticleStepT<kModel>(cx, req.ensemble, p, pp, B, rows);
                    store(n, c, B);
                }
            }
            return true;
        });
        if (!ended) return;
    }

    // Applied only to the N stored values, after any derivative.
    DerivePasses(out, req.passes);
}

// ---------------------------------------------------------------------------------------
// Blocks of samples for the memoryless models: every stage is a loop over the block's
// samples without a branch per sample, so the compiler puts it on SIMD lanes.

constexpr std::size_t kSampleBlock = 256;

// The applied field of a block of samples and, after the step, the moment U·m.
struct FieldBlock {
    // Separate x, y and z arrays let each stage run over contiguous doubles.
    alignas(64) double x[kSampleBlock];
    alignas(64) double y[kSampleBlock];
    alignas(64) double z[kSampleBlock];
};

// One conductor's kept unit field at the particle and its current row.
struct DriveRow {
    // current points at the conductor's row of currents, indexed by sample number.
    TPoint3D unit;
    const double* current;
};

// f = Σ unit_c × current_c[first + j] over the drives, for j < n, fused.
void RecombineField(std::span<const DriveRow> drives, std::int64_t first, std::size_t n,
                    FieldBlock& f) {
    // With no drives the field is zero. Otherwise the first drive writes the arrays, and the rest
    // add to them with fused multiply-adds, so no zero-filling pass is needed.
    if (drives.empty()) {
        std::fill_n(f.x, n, 0.0);
        std::fill_n(f.y, n, 0.0);
        std::fill_n(f.z, n, 0.0);
        return;
    }
    {
        const TPoint3D u = drives[0].unit;
        const double* __restrict c = drives[0].current + first;
        for (std::size_t j = 0; j < n; ++j) {
            f.x[j] = u.X * c[j];
            f.y[j] = u.Y * c[j];
            f.z[j] = u.Z * c[j];
        }
    }
    for (std::size_t k = 1; k < drives.size(); ++k) {
        const TPoint3D u = drives[k].unit;
        const double* __restrict c = drives[k].current + first;
        for (std::size_t j = 0; j < n; ++j) {
            f.x[j] = MulAdd(u.X, c[j], f.x[j]);
            f.y[j] = MulAdd(u.Y, c[j], f.y[j]);
            f.z[j] = MulAdd(u.Z, c[j], f.z[j]);
        }
    }
}

// ModelStep and Contribution of models 0 to 3 over a block: the same operations as one
// sample at a time (UnitAndLength, the model's size, the contribution), the Langevin
// function from LangevinBlock. f receives U·m, contribution[j] the contribution.
template <int kModel>
void StepBlock(const StepContext& cx, const ParticleParams& pp, std::size_t n, FieldBlock& f,
               double* __restrict contribution) {
    // Models above Delta keep per-sample history and cannot be computed out of order.
    static_assert(kModel <= kModelDelta, "only the memoryless models go in blocks");
    alignas(64) double len[kSampleBlock];
    alignas(64) double size[kSampleBlock];
    for (std::size_t j = 0; j < n; ++j)
        len[j] = std::sqrt(f.x[j] * f.x[j] + f.y[j] * f.y[j] + f.z[j] * f.z[j]);
    if constexpr (kModel == kModelAllData || kModel == kModelLangevin) {
        for (std::size_t j = 0; j < n; ++j) size[j] = pp.alpha * len[j];
        // LangevinBlock accepts out == x, so the argument array is overwritten with L(alpha·|B|).
        LangevinBlock(size, size, n, cx.eps);
    }
    const double b = pp.b;
    const TPoint3D sd = pp.sdir;
    const double slen = pp.slen;
    const std::uint8_t mode = pp.mode;
    for (std::size_t j = 0; j < n; ++j) {
        const double l = len[j];
        // UnitAndLength: U = B/|B|, B itself when |B| is not positive.
        const double inv = l > 0 ? 1 / l : 1.0;
        const double ux = f.x[j] * inv, uy = f.y[j] * inv, uz = f.z[j] * inv;
        double m;
        if constexpr (kModel == kModelAllData)
            m = l + b * size[j];
        else if constexpr (kModel == kModelCoilData)
            m = l;
        else if constexpr (kModel == kModelLangevin)
            m = b * size[j];
        else
            m = b;
        const double dot = ux * sd.X + uy * sd.Y + uz * sd.Z;
        double c = m;
        // mode is the same for every sample, so this branch does not vary across the loop.
        if (mode == kSensMap)
            c = m * dot * slen;
        else if (mode == kJustSign)
            c = dot < 0 ? -m : m;
        contribution[j] = c;
        // The field arrays are overwritten with the moment for the caller's vectors.
        f.x[j] = ux * m;
        f.y[j] = uy * m;
        f.z[j] = uz * m;
    }
}

// Not for an ensemble that relaxes by the Fokker–Planck equation: its moment has a state
// that each sample carries on, whichever model the coil selects.
bool GoesInBlocks(const StepContext& cx, const TEnsemble& ens, const SeriesRequest& req) {
    // The block path needs all of these: a block request; not a spin ensemble; no interaction
    // (datacomp < 10), since interaction reads neighbours every sample; normal precision, since
    // LangevinBlock only has that; one of the memoryless models 0 to Delta; and no Fokker–Planck
    // state.
    return req.block && ens._type != 1 && req.rx.datacomp < 10 && !cx.highprec &&
           req.rx.datacomp % 10 <= kModelDelta && ens.relaxfp.model == 0;
}

// RunSeries for a request that goes in blocks (GoesInBlocks). A sample's value depends
// only on its own field, not on where the blocks or the series begin or end.
void RunSeriesBlocks(Workspace& ws, const SeriesRequest& req, std::span<const DriveRow> drives,
                     TReal1DArray& out, TPoint1DArray* vectors) {
    TEnsemble& ens = EnsembleAt(ws, req.ensemble);
    const std::int32_t p = req.particle;
    const StepContext cx = MakeContext(ws);
    const std::int64_t N = std::max<std::int64_t>(req.size, 0);
    const std::int64_t d = std::max<std::int64_t>(req.delay, 0);
    const bool derivative = req.datamode == 1;
    if (derivative && cx.sr == 0) DivisionByZero();
    out.assign(static_cast<std::size_t>(N), 0.0);
    if (vectors) vectors->assign(static_cast<std::size_t>(N), TPoint3D{});
    const double scale = req.scale;
    const StateRows rows = EnsembleRows(ens, p);
    const ParticleParams pp = EnsembleParams(ens, p, req.rx, req.sdir, req.slen);
    const std::int64_t total = N + d;
    const auto stopped = [&] { return req.stop && req.stop->load(std::memory_order_relaxed); };
    double prev = 0; // s(-1) = 0
    // Stores samples first … first+n-1 from their contributions and moments.
    auto store = [&](std::int64_t first, std::size_t n, const double* contribution,
                     const FieldBlock* moments) {
        // Fast path: with no derivative and no vectors, prev is unused, so the samples before the
        // delay are skipped in one clamp. Example: d = 300, first = 256 and n = 256 give j0 = 44,
        // and sample 300 lands at out[0].
        if (!derivative && !vectors) {
            // Samples before the delay only advanced the particle.
            const auto j0 = static_cast<std::size_t>(
                std::clamp<std::int64_t>(d - first, 0, static_cast<std::int64_t>(n)));
            for (std::size_t j = j0; j < n; ++j)
                out[static_cast<std::size_t>(first + static_cast<std::int64_t>(j) - d)] =
                    scale * contribution[j];
            return;
        }
        // prev is carried across blocks and strides, so the derivative at a block's first sample
        // uses the previous block's last.
        for (std::size_t j = 0; j < n; ++j) {
            const std::int64_t at = first + static_cast<std::int64_t>(j) - d;
            const double s = scale * contribution[j];
            const double v = derivative ? (s - prev) * cx.sr : s;
            prev = s;
            if (at < 0) continue;
            out[static_cast<std::size_t>(at)] = v;
            if (vectors && moments)
                (*vectors)[static_cast<std::size_t>(at)] =
                    TPoint3D{moments->x[j], moments->y[j], moments->z[j]} * scale;
        }
    };
    const bool ended = WithModel(pp.c, [&]<int kModel>() {
        if constexpr (kModel > kModelDelta) {
            // Returning false would skip DerivePasses.
            return false; // not reached: GoesInBlocks admits models 0 to 3 only
        } else {
            FieldBlock f;
            alignas(64) double contribution[kSampleBlock];
            for (std::int64_t n0 = 0; n0 < total; n0 += kSeriesStopStride) {
                if (stopped()) return false;
                const std::int64_t n1 = std::min(total, n0 + kSeriesStopStride);
                // Blocks are cut inside each stop stride, so a stride's last block may be shorter
                // than 256.
                for (std::int64_t b0 = n0; b0 < n1; b0 += std::int64_t{kSampleBlock}) {
                    const auto n = static_cast<std::size_t>(
                        std::min<std::int64_t>(std::int64_t{kSampleBlock}, n1 - b0));
                    RecombineField(drives, b0, n, f);
                    StepBlock<kModel>(cx, pp, n, f, contribution);
                    store(b0, n, contribution, &f);
                }
            }
            // These models keep only the last sample's moment: the one-sample step on that
            // sample's field leaves the state as the sample-at-a-time form does.
            if (total > 0) {
                // The last sample's field is rebuilt from the drives and stepped once, writing
                // L[0] (and, for interaction, nothing else) as the per-sample loop would have left
                // it.
                TPoint3D B;
                for (const DriveRow& dr : drives) B += dr.unit * dr.current[total - 1];
                ParticleStepT<kModel>(cx, req.ensemble, p, pp, B, rows);
            }
            return true;
        }
    });
    if (!ended) return;
    DerivePasses(out, req.passes);
}

} // namespace

// Streams start share = table/count entries apart after base, wrapped into the table. A negative
// base is wrapped to positive first. Example with count 4: stream i starts i quarter-tables after
// base.
DirectionStream DirectionStreamOf(std::int64_t base, std::int64_t index, std::int64_t count) {
    const std::int64_t share = kDirectionTableSize / std::max<std::int64_t>(count, 1);
    base %= kDirectionTableSize;
    if (base < 0) base += kDirectionTableSize;
    return {.position = (base + (index % kDirectionTableSize) * share % kDirectionTableSize) %
                        kDirectionTableSize};
}

std::vector<DirectionStream> SplitDirectionStreams(std::int64_t base, std::size_t count) {
    std::vector<DirectionStream> streams(count);
    for (std::size_t i = 0; i < count; ++i)
        streams[i] =
            DirectionStreamOf(base, static_cast<std::int64_t>(i), static_cast<std::int64_t>(count));
    return streams;
}

// The shared stream moves on by the total draws of all streams, taken modulo the table size, so
// later shared draws do not repeat positions the streams used.
void AdvanceSharedDirections(std::int64_t base, std::span<const DirectionStream> streams) {
    std::int64_t draws = 0;
    for (const DirectionStream& s : streams) draws = (draws + s.draws) % kDirectionTableSize;
    SetDirectionDrawPosition(base + draws);
}

void reset_mnpstate(Workspace& ws, int index) {
    TEnsemble& ens = EnsembleAt(ws, index);
    // alpha scales as R³·Msat/T and converts a field length into the Langevin argument. MSatC
    // (Msat·c) is the amplitude that EnsembleParams scales by each particle's weight.
    ens.__alpha = 3.033157e-10 * ens._R * ens._R * ens._R * ens._Msat / ens._T;
    ens.__MSatC = ens._Msat * ens._c;
    const std::size_t count = ens.mnps.size();
    // relax2, clamped at 0, is the number of stored moments per particle; with 0 every row is
    // empty and the history models keep nothing.
    const std::size_t n = static_cast<std::size_t>(std::max<std::int32_t>(ens._relax2, 0));
    ens.lastM.assign(count, TPoint1DArray(n));
    ens.np.assign(count, TPoint1DArray(n));
    ens.zeta_var.assign(count, TReal1DArray(n));
    ens.dzeta.assign(count, TReal1DArray(n));
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            ens.lastM[i][j] = ens.initMdir_rnd ? RandomUnitVector() : ens.initMdir;
            // Each moment's zeta offset is drawn from a normal with mean 0 and standard deviation
            // _relax.
            ens.zeta_var[i][j] = RandomNormal(0, ens._relax);
            ens.dzeta[i][j] = 0;
            ens.np[i][j] = ens.initMdir_rnd ? RandomUnitVector() : ens.initMdir;
        }
    }
    // Rebuilds the Fokker–Planck states, so they also start afresh here.
    ResetRelaxationState(ens);
}

void ResetRelaxationState(TEnsemble& ens) {
    // Cleared first, so with model 0 no particle keeps an old Fokker–Planck state.
    ens.fp_state.clear();
    if (ens.relaxfp.model == 0) return;
    const RelaxationParameters base = EnsembleRelaxation(ens);
    ens.fp_state.reserve(ens.mnps.size());
    for (std::size_t i = 0; i < ens.mnps.size(); ++i) {
        RelaxationParameters p = base;
        // With a random easy axis, each particle draws its own axis; otherwise all share the
        // ensemble's.
        if (ens.relaxfp.easy_axis_random) p.easyAxis = RandomUnitVector();
        ens.fp_state.push_back(std::make_shared<FokkerPlanckParticle>(p));
    }
}

RelaxationParameters EnsembleRelaxation(const TEnsemble& ens) {
    RelaxationParameters p;
    // Model 2 selects Néel; any other nonzero model selects Brownian.
    p.model = ens.relaxfp.model == 2 ? RelaxationModel::Neel : RelaxationModel::Brownian;
    p.coreDiameterNm = 2 * ens._R;
    p.hydroDiameterNm = ens.relaxfp.hydro_nm;
    p.msatKAPerM = ens._Msat / 1000;
    p.temperatureK = ens._T;
    p.viscosityPaS = ens.relaxfp.viscosity;
    p.anisotropyJPerM3 = ens.relaxfp.anisotropy;
    p.easyAxis = ens.relaxfp.easy_axis;
    p.damping = ens.relaxfp.damping;
    p.degree = ens.relaxfp.degree;
    return p;
}

// Resets only lastM directions, lastMPPI (to zero) and the Fokker–Planck states. zeta_var, dzeta
// and np keep their values.
void reset_mnps(Workspace& ws) {
    for (TEnsemble& ens : ws.ensembles) {
        for (TPoint1DArray& row : ens.lastM)
            for (TPoint3D& v : row) v = ens.initMdir_rnd ? RandomUnitVector() : ens.initMdir;
        for (TPoint3D& v : ens.lastMPPI) v = TPoint3D{};
        for (const auto& fp : ens.fp_state) fp->Restart();
    }
}

// pp.fp is never set here, so this entry never uses Fokker–Planck relaxation.
double calc_particle_magnetization(Workspace& ws, std::int32_t e, std::int32_t p, double alpha,
                                   double b, std::uint8_t c, TPoint3D& B, const TPoint3D& sdir,
                                   double slen, double relax, double zetainv, double brown,
                                   double ppi_align, double ppi_dipole, std::uint8_t mode,
                                   std::span<TPoint3D> L, std::span<double> Z, std::span<double> D,
                                   std::span<TPoint3D> P) {
    const StepContext cx = MakeContext(ws);
    ParticleParams pp;
    pp.alpha = alpha;
    pp.b = b;
    pp.c = c;
    pp.mode = mode;
    pp.sdir = sdir;
    pp.slen = slen;
    pp.relax = relax;
    pp.zetainv = zetainv;
    pp.brown = brown;
    pp.ppi_align = ppi_align;
    pp.ppi_dipole = ppi_dipole;
    // The result is discarded; only interaction modes go on to index ws.ensembles by e.
    if (c >= 10) EnsembleAt(ws, e);
    return ParticleStep(cx, e, p, pp, B, StateRows{L, Z, D, P});
}

double calc_spin_magnetization(Workspace& ws, double T1, double T2, double gamma, TPoint3D& B,
                               const TPoint3D& sdir, double slen, std::span<TPoint3D> L) {
    const StepContext cx = MakeContext(ws);
    return SpinStep(MakeSpinParams(cx, T1, T2, gamma, sdir, slen), B, L);
}

// One sample for one particle with the ensemble's own parameters. B comes in as the field and
// leaves as the moment.
double ParticleSample(Workspace& ws, std::int32_t e, std::int32_t p, const ReceiveView& rx,
                      const TPoint3D& sdir, double slen, TPoint3D& B) {
    TEnsemble& ens = EnsembleAt(ws, e);
    const StepContext cx = MakeContext(ws);
    const StateRows rows = EnsembleRows(ens, p);
    if (ens._type == 1)
        return SpinStep(MakeSpinParams(cx, ens._spinT1, ens._spinT2, ens._spinGamma, sdir, slen), B,
                        rows.L);
    return ParticleStep(cx, e, p, EnsembleParams(ens, p, rx, sdir, slen), B, rows);
}

// Particles are stepped in index order, so the last one refreshes lastMPPI after every other
// particle has taken this sample. A particle without a sensitivity entry gets sdir = 0 and slen =
// 0.
double AdvanceEnsembleOneSample(Workspace& ws, std::int32_t e, const ReceiveView& rx,
                                std::span<const TElement2> sens, TPoint1DArray* moments) {
    TEnsemble& ens = EnsembleAt(ws, e);
    const StepContext cx = MakeContext(ws);
    const std::size_t count = ens.MFA.data.size();
    if (moments) moments->assign(count, TPoint3D{});
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t p = static_cast<std::int32_t>(i);
        const TPoint3D sdir = i < sens.size() ? sens[i].dir : TPoint3D{};
        const double slen = i < sens.size() ? sens[i].l : 0;
        TPoint3D B = ens.MFA.data[i].dir;
        const StateRows rows = EnsembleRows(ens, p);
        if (ens._type == 1)
            sum +=
                SpinStep(MakeSpinParams(cx, ens._spinT1, ens._spinT2, ens._spinGamma, sdir, slen),
                         B, rows.L);
        else
            sum += ParticleStep(cx, e, p, EnsembleParams(ens, p, rx, sdir, slen), B, rows);
        if (moments) (*moments)[i] = B;
    }
    return sum;
}

void ParticleSeries(Workspace& ws, const SeriesRequest& req, const TReal2DArray& currents,
                    std::span<const std::int32_t> driving, TReal1DArray& out,
                    TPoint1DArray* vectors) {
    const TEnsemble& ens = EnsembleAt(ws, req.ensemble);
    const std::size_t p = static_cast<std::size_t>(req.particle);
    const std::int64_t total =
        std::max<std::int64_t>(req.size, 0) + std::max<std::int64_t>(req.delay, 0);
    // Both the current table and the conductor indices are checked before any state is touched.
    if (static_cast<std::int64_t>(currents.cols()) < total)
        throw InputError("current table shorter than the series");
    // The particle's unit fields of the driving conductors, and their current rows.
    constexpr std::size_t kInline = 8;
    using Drive = DriveRow;
    std::vector<Drive> drives;
    drives.reserve(driving.size());
    for (const std::int32_t c : driving) {
        const auto cc = static_cast<std::size_t>(c);
        if (c < 0 || cc >= currents.rows()) throw InputError("conductor index out of range");
        TPoint3D unit;
        // A particle or conductor outside MFA's table keeps a zero unit field, so that conductor
        // adds nothing.
        if (p < ens.MFA.data.size() && cc < ens.MFA.cond_count) unit = CondInf(ens.MFA, p)[cc];
        drives.push_back({unit, currents[cc].data()});
    }
    if (GoesInBlocks(MakeContext(ws), ens, req)) {
        RunSeriesBlocks(ws, req, drives, out, vectors);
        return;
    }
    // Up to 8 drives are copied into a fixed local array; more go through the vector.
    if (drives.size() <= kInline) {
        // Copy into a fixed block so the loop keeps everything in registers.
        Drive fixed[kInline]{};
        const std::size_t k = drives.size();
        std::copy(drives.begin(), drives.end(), fixed);
        RunSeries(
            ws, req,
            [&](std::int64_t n) {
                TPoint3D B;
                for (std::size_t i = 0; i < k; ++i) B += fixed[i].unit * fixed[i].current[n];
                return B;
            },
            out, vectors);
    } else {
        RunSeries(
            ws, req,
            [&](std::int64_t n) {
                TPoint3D B;
                for (const Drive& dr : drives) B += dr.unit * dr.current[n];
                return B;
            },
            out, vectors);
    }
}

// Never takes the block path; each sample's field is read from the list by its index.
void ParticleSeriesFromFields(Workspace& ws, const SeriesRequest& req,
                              std::span<const TPoint3D> fields, TReal1DArray& out,
                              TPoint1DArray* vectors) {
    const std::int64_t total =
        std::max<std::int64_t>(req.size, 0) + std::max<std::int64_t>(req.delay, 0);
    if (static_cast<std::int64_t>(fields.size()) < total)
        throw InputError("field list shorter than the series");
    RunSeries(
        ws, req, [&](std::int64_t n) { return fields[static_cast<std::size_t>(n)]; }, out, vectors);
}

} // namespace orbweave
