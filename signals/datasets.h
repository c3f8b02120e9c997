// The receive signal of a whole acquisition: the three engines that turn the particles'
// magnetization into a time series of one receive coil, the derivative passes and white
// noise.
//
// A run of size N and delay d computes samples n = 0 … N+d-1 with every conductor's
// current taken at waveform index n - d; sample n is stored at n - d when n >= d, so the
// first d samples only advance the particles' state. At each sample the applied field at
// a particle is Σ current(c, n - d) × the particle's kept unit field of c over the used
// conductors that are not receive coils, in list order, and every sensitivity-list entry
// contributes what the magnetization model of the coil's data component gives
// (particles/magnetization.h). With s(n) = scale × the sum of the contributions:
//   datamode 1 ("first derivative")  v(n) = (s(n) - s(n-1)) × SR, s(-1) = 0
//   any other datamode                v(n) = s(n)
//
// Engines
//   Calc_Dataset      sample by sample; ensembles that move are updated at every sample.
//                     With `parallel` ("mt (variante 1)") the entries are computed on the
//                     worker pool, each into slots of its own, and every sample's slots are
//                     summed in list order, so serial and parallel runs agree to the bit
//                     (unless random draws or particle interaction make the order of the
//                     workers matter). In parallel, the models that draw random
//                     directions give every entry its own walk through the direction
//                     table, as Calc_Dataset_R1D does for its blocks.
//   Calc_Dataset_R1D  particle by particle on the worker pool ("var 2 (NO moving)");
//                     ensembles stay where they are. See the note on its summation below.
//   Calc_Dataset_V1D  one series of magnetization vectors per entry, nothing summed.
//
// Every engine returns without touching `out` when the coil is not a used receive coil;
// the particle-by-particle engines also when the sensitivity list is empty (the
// sample-by-sample engine then gives N zeros). Particle state advances with every
// computed sample, so a run continues the particles' history. A zero sampling rate in the
// "first derivative" mode throws MathError("Floating point division by zero"), as do the
// models that divide by it; an error ends the run with `out` as far as it got.
//
// Stopping: while ws.data_run_state.cancel is set, every engine ends within a stretch of
// samples (each particle's series within kSeriesStopStride samples) and throws
// InputError(kDataRunStopped); what it computed is not to be used.
#pragma once

#include "core/arrays.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orbweave {

struct Workspace;

inline constexpr const char* kDataRunStopped = "generate_data stopped: nothing written or kept";

// Throws InputError(kDataRunStopped) when ws.data_run_state.cancel is set.
void StopIfDataRunCancelled(const Workspace& ws);

// In-place forward differences, `passes` times: a[i] = a[i+1] - a[i] for i = 0 … len-2,
// then a[len-1] = a[len-2]. No division by the sample interval. Series of fewer than two
// samples, and passes of 0 or less, are left as they are.
void derive_series(TReal1DArray& a, int passes);

// White noise of a scalar data set: every value gets level × u added, u uniform in
// [0, 1) drawn per value from the process generator (so the noise has mean level / 2).
void AddWhiteNoise(TReal1DArray& a, double level);

// Sample by sample. Sizes `out` to N (size below 0 counts as 0, delay below 0 as 0).
// Every conductor's `current` is set to its value at each sample (they keep the last
// sample's values), and the progress note "generate_data" / "progress: <p> %" is shown
// whenever more than N/100 samples have passed since it was last shown (the caller hides
// it). When some used ensemble moves (ismoving or ismoving_path), every auto-updating
// ensemble is updated (update_MNP) and the list rebuilt before each sample. Finally
// `passes` derivative passes.
// Without moving ensembles and without particle interaction (datacomp below 10) the
// particles of one sample do not depend on each other, so the run goes particle by
// particle through stretches of at most 4096 samples and then sums each sample in list
// order: the same values as one sample at a time, with the per-sample work of the
// series form. The serial form of the models that draw random directions (6 to 9) always
// goes sample by sample, so their draws keep the sample-major order.
void Calc_Dataset(Workspace& ws, TReal1DArray& out, int coil, std::int64_t size, std::int64_t delay,
                  double scale, bool parallel, int passes);

// Particle by particle: every entry's whole series is computed on the worker pool from a
// table of the conductors' currents, then the series are summed and `passes` derivative
// passes applied.
//
// Summation: the entries are cut into fixed blocks of consecutive entries (the cut
// depends only on the number of entries); each block sums its entries' series in list
// order into a partial series of its own, and the partial series are added in block
// order. The result therefore does not depend on the worker count or on scheduling (it
// differs from Calc_Dataset only by rounding). The "first derivative" mode and the passes
// are linear, so they are applied once to the sum instead of to every entry's series.
//
// Blocks of samples: the memoryless models (0 to 3) go through each series in blocks of
// samples on SIMD lanes (SeriesRequest::block), within rounding of the one-sample form.
//
// Random directions (models 6 to 9): every block of entries draws from a walk of its own
// through the direction table, the blocks' walks starting equal shares of the table apart
// from the shared counter's position at the start (SplitDirectionStreams), and the shared
// counter is moved on by all their draws at the end. The draws therefore follow from the
// seed and the run alone, whatever the worker count, and workers do not contend for one
// counter.
//
// Memory: the run goes through the samples in stretches whose length keeps the current
// table (one row per conductor) and the partial series within kRunTableBudget bytes;
// the particles' state carries over from one stretch to the next, so the stretches do
// not change the result.
void Calc_Dataset_R1D(Workspace& ws, TReal1DArray& out, int coil, std::int64_t size,
                      std::int64_t delay, double scale, int passes);

// Calc_Dataset_R1D in two steps, for runs whose entries are computed in parts (cli/ spreads
// a run over the processes of a cluster run): Calc_Dataset_R1D is exactly the part of
// every entry followed by Finish_Dataset_R1D.
//
// Calc_Dataset_R1D_Part: the sum over the list entries first … last-1 only (clamped to the
// list) of their scaled contributions, summed in fixed blocks as above (the cut depending
// only on last - first), for the samples n = d-1 … N+d-1: `sum` gets N+1 values, sum[0]
// being s(d-1) (0 when d is 0), which the "first derivative" mode needs. The particles of
// the other entries are not touched. Returns false, leaving `sum` as it is, when
// Calc_Dataset_R1D would not touch its output (no used receive coil, no entries).
// Parts' sums added in another order than the blocks of one whole run differ from it only
// by rounding: each sample by at most 2·(P-1)·2⁻⁵³·Σ|s_k| for P entries whose
// contributions to that sample are s_k.
bool Calc_Dataset_R1D_Part(Workspace& ws, TReal1DArray& sum, int coil, std::int64_t size,
                           std::int64_t delay, double scale, std::int64_t first, std::int64_t last);

// The data set from the sum of every part (N+1 values as above, moved into `out`): the
// coil's data mode ("first derivative": v(n) = (s(n) - s(n-1)) × SR) and `passes`
// derivative passes. `out` gets N values.
void Finish_Dataset_R1D(const Workspace& ws, TReal1DArray&& sum, TReal1DArray& out, int coil,
                        int passes);

// One vector series per list entry, in list order: per stored sample the particle's
// magnetization vector × scale (with model 1 "coildata only" the applied field). No
// derivative of any kind applies to vectors. `out` gets one series of N vectors per entry
// (that is entries × N × 24 bytes). Entries are computed on the worker pool, each into its
// own series, in blocks of samples and, for models 6 to 9, each entry with its own walk
// through the direction table, as in Calc_Dataset_R1D.
void Calc_Dataset_V1D(Workspace& ws, std::vector<TPoint1DArray>& out, int coil, std::int64_t size,
                      std::int64_t delay, double scale);

// --- The current table -------------------------------------------------------------------

// Bytes the particle-by-particle engines may spend on the current table and the partial
// series of one stretch of samples.
inline constexpr std::size_t kRunTableBudget = std::size_t{64} << 20;

// The conductors that drive the particles in a run: used and not receiving, list order.
std::vector<std::int32_t> DrivingConductors(const Workspace& ws);

// table[c][j] = the current of conductor c at waveform index first + j - delay, for every
// c in `driving` and j < count (other rows are not written). The table needs at least
// max(driving) + 1 rows and count columns. Filled on the worker pool.
void FillCurrentTable(const Workspace& ws, TReal2DArray& table,
                      std::span<const std::int32_t> driving, std::int64_t first, std::int64_t count,
                      std::int64_t delay);

} // namespace orbweave
