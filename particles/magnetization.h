// Magnetization dynamics: how each particle (or spin) of an ensemble answers the applied
// field, sample by sample.
//
// Ten particle models are selected by the receive coil's data component (model number
// = datacomp mod 10, particle-particle interaction mode = datacomp div 10); spin
// ensembles (_type 1) follow a Bloch-type model whatever the data component. The dynamic
// models carry their state from sample to sample in the ensemble's rows lastM, zeta_var,
// dzeta and np ([particle][sub-particle], _relax2 entries per particle).
//
// Three forms of the same models:
//   - calc_particle_magnetization / calc_spin_magnetization: one particle, one sample,
//     every input explicit (the sample-by-sample engines pass the ensemble's values);
//   - ParticleSample / AdvanceEnsembleOneSample: the same step with the parameters and
//     state rows taken from the ensemble record;
//   - ParticleSeries / ParticleSeriesFromFields: one particle over a whole run, scalar
//     and (optionally) vector output, as the per-particle data-set runs and the
//     system-matrix engine need it.
//
// Threads: different particles may be advanced on different threads at the same sample;
// a particle's rows must only be advanced by one thread at a time. Interaction readers
// always see whole vectors of lastMPPI (each vector is guarded while it is copied).
//
// Errors: a zero sampling rate in the models that divide by it (6 to 9, the spin model,
// the "first derivative" data mode), or a zero T1 or T2 of a spin ensemble, throw
// MathError("Floating point division by zero").
#pragma once

#include "core/arrays.h"
#include "core/vector3d.h"
#include "model/sensitivity.h"
#include "particles/fokker_planck.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace orbweave {

struct Workspace;
struct TEnsemble;

// Model numbers (datacomp mod 10).
enum ParticleModel : std::uint8_t {
    kModelAllData = 0,        // "0: all data (scalar)"
    kModelCoilData = 1,       // "1: coildata only"
    kModelLangevin = 2,       // "2: p only (Langevin)"
    kModelDelta = 3,          // "3: p only (delta-func)"
    kModelRelax2 = 4,         // "4: p only (relax2)"
    kModelRelax = 5,          // "5: p only (relax)"
    kModelLangevinEqStar = 6, // "6: Langevin-Equ*"
    kModelUnitBrown = 7,      // "7: unit-m & brown"
    kModelLangevinEq = 8,     // "8: Langevin-equ"
    kModelLangevinEq2 = 9,    // "9: Langevin-equ2"
};

// Interaction modes (datacomp div 10); higher values add nothing.
enum PPIMode : std::uint8_t { kPPINone = 0, kPPIAligning = 1, kPPIDipole = 2, kPPIBoth = 3 };

// Contribution modes (the receive coil's use_sensmap).
enum SensMapMode : std::uint8_t { kNoSensMap = 0, kSensMap = 1, kJustSign = 2 };

// Resets the model state of ensemble `index`: recomputes __alpha and __MSatC, sizes
// lastM, zeta_var, dzeta and np to [particle count (mnps)][_relax2] and fills them
// (initial or random directions, normally distributed zeta_var with deviation _relax,
// zero dzeta). Draws from the process random generator in particle, sub-particle order.
void reset_mnpstate(Workspace& ws, int index);

// The Fokker–Planck state of ensemble `ens`: one distribution per particle when
// relaxfp.model is set (each starting in the equilibrium of its first field; a random
// easy axis per particle from the process random generator when asked), none otherwise.
// reset_mnpstate calls it; reset_mnps restarts every distribution.
void ResetRelaxationState(TEnsemble& ens);
// The physical parameters of ensemble `ens`'s particles (easy axis as set).
RelaxationParameters EnsembleRelaxation(const TEnsemble& ens);

// "reset MNPs" of a data-set run: every lastM entry of every ensemble := initMdir (or a
// fresh random unit vector when initMdir_rnd), every lastMPPI entry := 0; zeta_var,
// dzeta and np keep their values.
void reset_mnps(Workspace& ws);

// One particle at one sample. e, p: ensemble and particle index (for the interaction's
// position and partners); alpha = __alpha; b = weight × __MSatC; c = datacomp; B: applied
// field in µT, receives the magnetization vector; sdir, slen: unit direction and size of
// the receive coil's field per unit current at the particle; mode = use_sensmap; L, Z,
// D, P: the particle's rows of lastM, zeta_var, dzeta, np (advanced in place). Returns
// the particle's signal contribution.
double calc_particle_magnetization(Workspace& ws, std::int32_t e, std::int32_t p, double alpha,
                                   double b, std::uint8_t c, TPoint3D& B, const TPoint3D& sdir,
                                   double slen, double relax, double zetainv, double brown,
                                   double ppi_align, double ppi_dipole, std::uint8_t mode,
                                   std::span<TPoint3D> L, std::span<double> Z, std::span<double> D,
                                   std::span<TPoint3D> P);

// One spin ensemble element at one sample: T1, T2 in ms, gamma in Hz/µT; only L[0] is
// used. B receives the new magnetization. Returns the contribution (M'·ŝ)|s|.
double calc_spin_magnetization(Workspace& ws, double T1, double T2, double gamma, TPoint3D& B,
                               const TPoint3D& sdir, double slen, std::span<TPoint3D> L);

// What a receive coil asks of the particles.
struct ReceiveView {
    std::uint8_t datacomp = 0;    // model + 10 × interaction mode
    std::uint8_t use_sensmap = 0; // SensMapMode
};

// Particle p of ensemble e at one sample with the ensemble's own parameters, amplitude
// (weightpattern[p] × __MSatC; weight 1 when the pattern has no entry) and state rows;
// the spin model for spin ensembles. B as in calc_particle_magnetization.
double ParticleSample(Workspace& ws, std::int32_t e, std::int32_t p, const ReceiveView& rx,
                      const TPoint3D& sdir, double slen, TPoint3D& B);

// Every particle of ensemble e one sample on, in particle order, each with its present
// field MFA.data[i].dir and the sensitivity sens[i] (dir, l; entries past the end count
// as zero sensitivity). Returns the sum of the contributions; when `moments` is given it
// receives each particle's magnetization vector.
double AdvanceEnsembleOneSample(Workspace& ws, std::int32_t e, const ReceiveView& rx,
                                std::span<const TElement2> sens, TPoint1DArray* moments);

// A walk of its own through the random direction table for the models that draw random
// directions (6 to 9), so that workers do not share (and contend for) the one shared
// counter: `position` is the entry the last draw returned; a draw advances it by one,
// cyclically, and returns that entry, as the shared walk does with its counter. `draws`
// counts the draws made.
struct DirectionStream {
    std::int64_t position = 0;
    std::int64_t draws = 0;
};

// The walk of item `index` of the `count` items of a run (an entry of a data set, a voxel
// of a system matrix): it starts `index` equal shares of the table after `base` (the
// shared counter's position when the run starts, so the draws follow from the run's
// seed): position = (base + index·⌊table size / count⌋) mod table size. Keyed by the item's
// place in the whole run, a part of the run (a rank's range of entries or voxels) walks
// exactly where the whole run would, and no two parts walk in step.
DirectionStream DirectionStreamOf(std::int64_t base, std::int64_t index, std::int64_t count);
// `count` streams for one run: streams[i] = DirectionStreamOf(base, i, count).
std::vector<DirectionStream> SplitDirectionStreams(std::int64_t base, std::size_t count);
// Moves the shared counter on by the streams' draws, so that a following run does not
// repeat them.
void AdvanceSharedDirections(std::int64_t base, std::span<const DirectionStream> streams);

// One particle over a whole run.
struct SeriesRequest {
    std::int32_t ensemble = 0;
    std::int32_t particle = 0;
    ReceiveView rx;
    std::uint8_t datamode = 0; // 1 "first derivative": (s(n) - s(n-1)) × SR, s(-1) = 0
    TPoint3D sdir;             // receive coil's unit field direction at the particle
    double slen = 0;           // and its size per unit current
    double scale = 1;
    std::int64_t size = 0;   // N stored samples
    std::int64_t delay = 0;  // d leading samples that only advance the state
    std::int32_t passes = 0; // derivative passes applied to the stored scalar series
    // When given and set, the series ends within kSeriesStopStride samples, its remaining
    // samples left zero: a caller that stops a long run (a cancel, a script's time limit)
    // discards it, and one voxel of a long series no longer delays the stop by seconds.
    const std::atomic<bool>* stop = nullptr;
    // Blocks of samples: the memoryless models (0 to 3) in normal precision without
    // particle interaction then take blocks of samples at once, the field recombined with
    // fused multiply-adds and the model over SIMD lanes (LangevinBlock). Each value then
    // differs from the sample-at-a-time form by rounding only (the field by the fused
    // roundings, the Langevin function within 1e-15 relative); the last sample is taken
    // one at a time, so the particle's state at the end is the same to the bit. Other
    // models and spin ensembles ignore the flag.
    bool block = false;
    // When given, the models 6 to 9 draw their directions from this stream instead of the
    // shared walk (the stream must not be used by another thread at the same time).
    DirectionStream* directions = nullptr;
};
inline constexpr std::int64_t kSeriesStopStride = 4096;

// Samples n = 0 … N+d-1 are computed; sample n is stored at n - d when n >= d.
// out (resized to N): v(n) = scale × contribution, or its difference times SR in the
// "first derivative" mode, followed by `passes` passes of a[i] = a[i+1] - a[i],
// a[N-1] = a[N-2]. vectors (if given, resized to N): magnetization vector × scale (no
// derivative of any kind).
//
// ParticleSeries: the applied field of sample n is Σ currents[c][n] × the particle's
// cond_inf entry of c, over the conductor indices in `driving` (the used conductors that
// are not receive coils), in that order. currents has one row per conductor and at
// least N + d columns.
void ParticleSeries(Workspace& ws, const SeriesRequest& req, const TReal2DArray& currents,
                    std::span<const std::int32_t> driving, TReal1DArray& out,
                    TPoint1DArray* vectors = nullptr);
// ParticleSeriesFromFields: the applied field of sample n is fields[n] (N + d entries).
void ParticleSeriesFromFields(Workspace& ws, const SeriesRequest& req,
                              std::span<const TPoint3D> fields, TReal1DArray& out,
                              TPoint1DArray* vectors = nullptr);

} // namespace orbweave
