#include "signals/datasets.h"

#include "conductors/current.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/random.h"
#include "core/worker_pool.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/sensitivity_list.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <string>

namespace orbweave {

namespace {

[[noreturn]] void DivisionByZero() {
    throw MathError("Floating point division by zero");
}

// The stored-sample rule shared by the scalar engines: v(n) from s(n) by the data mode,
// written at n - d once n has reached the delay.
class SampleWriter {
public:
    SampleWriter(TReal1DArray& out, std::int64_t delay, bool derivative, double sr)
        : out_(out), delay_(delay), derivative_(derivative), sr_(sr) {}

    void Put(std::int64_t n, double s) {
        const double v = derivative_ ? (s - prev_) * sr_ : s;
        prev_ = s;
        if (n >= delay_) out_[static_cast<std::size_t>(n - delay_)] = v;
    }

private:
    TReal1DArray& out_;
    std::int64_t delay_;
    bool derivative_;
    double sr_;
    double prev_ = 0; // s(-1) = 0
};

// The sampling rate, checked for the "first derivative" mode, which multiplies by it in
// place of dividing by the sample interval.
double DerivativeRate(const Workspace& ws, bool derivative) {
    const double sr = static_cast<double>(ws.settings.SR);
    if (derivative && sr == 0) DivisionByZero();
    return sr;
}

// --- Sample by sample ------------------------------------------------------------------

// What one sensitivity-list entry needs at every sample, gathered once per list.
struct EntryRef {
    const TPoint3D* unit = nullptr; // the particle's row of kept unit fields, or none
    std::size_t unit_count = 0;     // entries in that row
    TPoint3D sdir;
    double slen = 0;
    std::int32_t ensemble = 0;
    std::int32_t particle = 0;
    bool valid = false; // the entry's ensemble still exists
};

void GatherEntries(const Workspace& ws, const TConductor& coil, std::vector<EntryRef>& refs) {
    refs.resize(coil.sensmap.size());
    for (std::size_t k = 0; k < coil.sensmap.size(); ++k) {
        const TElement2& s = coil.sensmap[k];
        EntryRef r;
        r.sdir = s.dir;
        r.slen = s.l;
        r.ensemble = s._MNPIndex;
        r.particle = s._MFAIndex;
        if (s._MNPIndex >= 0 && static_cast<std::size_t>(s._MNPIndex) < ws.ensembles.size()) {
            r.valid = true;
            const TMFA& set = ws.ensembles[static_cast<std::size_t>(s._MNPIndex)].MFA;
            const auto p = static_cast<std::size_t>(s._MFAIndex);
            if (s._MFAIndex >= 0 && p < set.data.size() &&
                set.cond_inf.size() >= (p + 1) * set.cond_count) {
                r.unit = set.cond_inf.data() + p * set.cond_count;
                r.unit_count = set.cond_count;
            }
        }
        refs[k] = r;
    }
}

// The contribution of one entry at the present sample: the applied field from the kept
// unit fields and the present currents, then the particle's model step.
double EntryContribution(Workspace& ws, const EntryRef& r, const ReceiveView& view,
                         std::span<const std::int32_t> driving, const double* currents) {
    if (!r.valid) return 0;
    TPoint3D B;
    if (r.unit) {
        for (const std::int32_t c : driving) {
            const auto cc = static_cast<std::size_t>(c);
            if (cc < r.unit_count) B += r.unit[cc] * currents[cc];
        }
    }
    return ParticleSample(ws, r.ensemble, r.particle, view, r.sdir, r.slen, B);
}

bool AnyUsedEnsembleMoves(const Workspace& ws) {
    return std::any_of(ws.ensembles.begin(), ws.ensembles.end(), [](const TEnsemble& e) {
        return e.isUsed && (e.ismoving || e.ismoving_path);
    });
}

// "progress: <p> %" under "generate_data", whenever more than N/100 samples have passed
// since it was last shown.
class RunProgress {
public:
    RunProgress(Host& host, std::int64_t size, std::int64_t total)
        : host_(host), step_(size / 100), total_(total) {}
    void At(std::int64_t n) {
        if (n - last_ <= step_) return;
        last_ = n;
        host_.ShowProgress(
            true, "generate_data",
            "progress: " +
                FormatFloat("0.00", static_cast<double>(n) / static_cast<double>(total_) * 100) +
                " %");
    }

private:
    Host& host_;
    std::int64_t step_, total_;
    std::int64_t last_ = 0;
};

struct SampleRun {
    Workspace& ws;
    int coil;
    std::int64_t size, delay;
    double scale;
    bool parallel;
    SampleWriter writer;
    RunProgress progress;
};

// Sample after sample: moving ensembles are updated, every conductor gets the sample's
// current, and the entries' contributions are summed in list order (in parallel: into
// one slot each, summed after all have finished).
void RunSampleBySample(SampleRun& run) {
    Workspace& ws = run.ws;
    const TConductor& rx = ws.conductors[static_cast<std::size_t>(run.coil)];
    const ReceiveView view{rx.datacomp, rx.use_sensmap};
    const bool moving = AnyUsedEnsembleMoves(ws);
    const std::size_t conductor_count = ws.conductors.size();
    std::deque<CurrentEvaluator> evaluators;
    for (const TConductor& c : ws.conductors) evaluators.emplace_back(ws, c);
    const std::vector<std::int32_t> driving = DrivingConductors(ws);
    std::vector<double> currents(conductor_count);

    std::vector<EntryRef> refs;
    GatherEntries(ws, rx, refs);
    std::vector<double> slots;
    const std::int64_t total = run.size + run.delay;
    for (std::int64_t n = 0; n < total; ++n) {
        if (n % kSeriesStopStride == 0) StopIfDataRunCancelled(ws);
        run.progress.At(n);
        if (moving) {
            for (std::size_t e = 0; e < ws.ensembles.size(); ++e)
                if (ws.ensembles[e].autoupdate) update_MNP(ws, static_cast<int>(e));
            build_sensmap(ws, run.coil);
            // The kept unit fields may have been rebuilt (and moved in memory).
            GatherEntries(ws, rx, refs);
        }
        for (std::size_t c = 0; c < conductor_count; ++c) {
            currents[c] = evaluators[c].Value(n, run.delay);
            ws.conductors[c].current = currents[c];
        }
        double sum = 0;
        if (run.parallel && refs.size() > 1) {
            slots.resize(refs.size());
            const auto count = static_cast<std::int64_t>(refs.size());
            const std::int64_t grain = std::max<std::int64_t>(
                8, count / (8 * static_cast<std::int64_t>(LogicalProcessorCount())));
            ParallelForBlocks(0, count - 1, grain, [&](std::int64_t b, std::int64_t e) {
                for (std::int64_t k = b; k < e; ++k) {
                    const auto kk = static_cast<std::size_t>(k);
                    slots[kk] = EntryContribution(ws, refs[kk], view, driving, currents.data());
                }
            });
            for (const double v : slots) sum += v;
        } else {
            for (const EntryRef& r : refs)
                sum += EntryContribution(ws, r, view, driving, currents.data());
        }
        run.writer.Put(n, run.scale * sum);
    }
}

// --- Particle by particle ----------------------------------------------------------------

// Samples per stretch: as many as fit the budget with `rows_per_sample` doubles per
// sample, at least one, at most the whole run.
std::int64_t StretchLength(std::size_t rows_per_sample, std::int64_t total) {
    const auto budget = static_cast<std::int64_t>(
        kRunTableBudget / (sizeof(double) * std::max<std::size_t>(rows_per_sample, 1)));
    return std::max<std::int64_t>(1, std::min(total, budget));
}

// A long run of the particle-by-particle engines goes in at least about 50 stretches (of
// at least kProgressStretch samples), so that the share done shows and a stop request is
// looked at while it runs, not only at its end.
constexpr std::int64_t kProgressStretch = 16384;
std::int64_t ProgressStretch(std::int64_t stretch, std::int64_t total) {
    return std::min(stretch, std::max(kProgressStretch, total / 50));
}

// At most this many partial series in R1D; more entries make larger blocks.
constexpr std::size_t kMaxSumBlocks = 256;

// `block`: the entry's series may go in blocks of samples (SeriesRequest::block); the
// particle-by-particle engines allow it, the sample engine's particle-major form does not,
// since it must give the bits of the sample-major form.
SeriesRequest EntryRequest(const Workspace& ws, const TConductor& coil, std::size_t k, double scale,
                           std::int64_t count, bool block = false) {
    const TElement2& s = coil.sensmap[k];
    SeriesRequest req;
    req.ensemble = s._MNPIndex;
    req.particle = s._MFAIndex;
    req.rx = {coil.datacomp, coil.use_sensmap};
    req.datamode = 0; // the data mode is applied to the sum (scalar) or not at all (vectors)
    req.sdir = s.dir;
    req.slen = s.l;
    req.scale = scale;
    req.size = count;
    req.delay = 0;
    req.passes = 0;
    req.stop = &ws.data_run_state.cancel;
    req.block = block;
    return req;
}

std::size_t TableRows(const Workspace& ws) {
    return std::max<std::size_t>(ws.conductors.size(), 1);
}

// Samples per stretch of the sample engine's particle-major form.
constexpr std::int64_t kMaxSampleStretch = 4096;

// The sample engine without motion and interaction: through stretches of samples, every
// entry's contributions over the stretch from the series form of its model (the same
// steps as one sample at a time), then per sample their sum in list order. In parallel
// the entries are spread over the worker pool, each into a series of its own, and the
// samples' sums over the pool as well (each sum still in list order).
void RunInStretches(SampleRun& run) {
    Workspace& ws = run.ws;
    const TConductor& rx = ws.conductors[static_cast<std::size_t>(run.coil)];
    const std::size_t entries = rx.sensmap.size();
    const std::int64_t total = run.size + run.delay;
    if (total == 0) return;
    // An entry whose ensemble is gone contributes nothing (as in the sample-major form).
    std::vector<std::size_t> live;
    live.reserve(entries);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::int32_t e = rx.sensmap[k]._MNPIndex;
        if (e >= 0 && static_cast<std::size_t>(e) < ws.ensembles.size()) live.push_back(k);
    }
    const bool parallel = run.parallel && live.size() > 1;
    const std::size_t rows = TableRows(ws);
    const std::int64_t stretch =
        std::min(kMaxSampleStretch, StretchLength(rows + 1 + (parallel ? live.size() : 1), total));
    TReal2DArray table(rows, static_cast<std::size_t>(stretch));
    const std::vector<std::int32_t> driving = DrivingConductors(ws);
    TReal1DArray sum(static_cast<std::size_t>(stretch));
    TReal1DArray series;
    std::vector<TReal1DArray> slots(parallel ? live.size() : 0);
    // In the parallel form ("mt") the models that draw random directions give every entry
    // its own walk through the table (as the particle-by-particle engine does), so the
    // workers do not contend for the shared counter and draws elsewhere do not reach the
    // run, also when there is only one entry to run; the serial form keeps the one shared
    // walk.
    const bool draws = run.parallel && rx.datacomp % 10 >= kModelLangevinEqStar;
    const std::int64_t draw_base = draws ? DirectionDrawPosition() : 0;
    std::vector<DirectionStream> streams =
        SplitDirectionStreams(draw_base, draws ? live.size() : 0);

    for (std::int64_t first = 0; first < total; first += stretch) {
        const std::int64_t count = std::min(stretch, total - first);
        const auto len = static_cast<std::size_t>(count);
        FillCurrentTable(ws, table, driving, first, count, run.delay);
        if (parallel) {
            ParallelFor(0, static_cast<std::int64_t>(live.size()) - 1, [&](std::int64_t i) {
                const auto ii = static_cast<std::size_t>(i);
                SeriesRequest req = EntryRequest(ws, rx, live[ii], 1.0, count);
                if (draws) req.directions = &streams[ii];
                ParticleSeries(ws, req, table, driving, slots[ii]);
            });
            ParallelForBlocks(0, count - 1, 512, [&](std::int64_t b, std::int64_t e) {
                const auto j0 = static_cast<std::size_t>(b), j1 = static_cast<std::size_t>(e);
                std::fill(sum.begin() + static_cast<std::ptrdiff_t>(j0),
                          sum.begin() + static_cast<std::ptrdiff_t>(j1), 0.0);
                for (const TReal1DArray& s : slots)
                    for (std::size_t j = j0; j < j1; ++j) sum[j] += s[j];
            });
        } else {
            std::fill(sum.begin(), sum.begin() + static_cast<std::ptrdiff_t>(len), 0.0);
            for (std::size_t i = 0; i < live.size(); ++i) {
                SeriesRequest req = EntryRequest(ws, rx, live[i], 1.0, count);
                if (draws) req.directions = &streams[i];
                ParticleSeries(ws, req, table, driving, series);
                for (std::size_t j = 0; j < len; ++j) sum[j] += series[j];
            }
        }
        StopIfDataRunCancelled(ws);
        for (std::size_t j = 0; j < len; ++j) {
            const std::int64_t n = first + static_cast<std::int64_t>(j);
            run.progress.At(n);
            run.writer.Put(n, run.scale * sum[j]);
        }
    }
    if (draws) AdvanceSharedDirections(draw_base, streams);
    // Every conductor is left at the current of the last sample, as sample by sample.
    for (TConductor& c : ws.conductors)
        c.current = CurrentEvaluator(ws, c).Value(total - 1, run.delay);
}

} // namespace

void StopIfDataRunCancelled(const Workspace& ws) {
    if (ws.data_run_state.cancel.load(std::memory_order_relaxed)) throw InputError(kDataRunStopped);
}

void derive_series(TReal1DArray& a, int passes) {
    const std::size_t n = a.size();
    if (n < 2) return;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i + 1 < n; ++i) a[i] = a[i + 1] - a[i];
        a[n - 1] = a[n - 2];
    }
}

void AddWhiteNoise(TReal1DArray& a, double level) {
    for (double& v : a) v += level * RandomUniform();
}

std::vector<std::int32_t> DrivingConductors(const Workspace& ws) {
    std::vector<std::int32_t> driving;
    for (std::size_t c = 0; c < ws.conductors.size(); ++c) {
        const TConductor& cond = ws.conductors[c];
        if (cond.isUsed && !cond.isRX) driving.push_back(static_cast<std::int32_t>(c));
    }
    return driving;
}

void FillCurrentTable(const Workspace& ws, TReal2DArray& table,
                      std::span<const std::int32_t> driving, std::int64_t first, std::int64_t count,
                      std::int64_t delay) {
    if (count <= 0 || driving.empty()) return;
    for (const std::int32_t c : driving)
        if (c < 0 || static_cast<std::size_t>(c) >= table.rows() ||
            static_cast<std::size_t>(c) >= ws.conductors.size())
            throw InputError("no conductor [" + std::to_string(c) + "]");
    if (table.cols() < static_cast<std::size_t>(count))
        throw InputError("current table shorter than the series");
    // A deque: evaluators refer to their conductor and are neither copied nor moved.
    std::deque<CurrentEvaluator> evaluators;
    for (const std::int32_t c : driving)
        evaluators.emplace_back(ws, ws.conductors[static_cast<std::size_t>(c)]);
    ParallelForBlocks(0, count - 1, 2048, [&](std::int64_t b, std::int64_t e) {
        for (std::size_t i = 0; i < driving.size(); ++i) {
            const std::span<double> row = table[static_cast<std::size_t>(driving[i])];
            const CurrentEvaluator& ev = evaluators[i];
            for (std::int64_t j = b; j < e; ++j)
                row[static_cast<std::size_t>(j)] = ev.Value(first + j, delay);
        }
    });
}

void Calc_Dataset(Workspace& ws, TReal1DArray& out, int coil, std::int64_t size, std::int64_t delay,
                  double scale, bool parallel, int passes) {
    if (!IsUsedReceiveCoil(ws, coil)) return;
    build_sensmap(ws, coil);
    const std::int64_t N = std::max<std::int64_t>(size, 0);
    const std::int64_t d = std::max<std::int64_t>(delay, 0);
    // The conductor list does not change during a run (updates of ensembles only read it).
    const TConductor& rx = ws.conductors[static_cast<std::size_t>(coil)];
    const bool derivative = rx.datamode == 1;
    const double sr = DerivativeRate(ws, derivative);

    out.assign(static_cast<std::size_t>(N), 0.0);
    SampleRun run{ws,
                  coil,
                  N,
                  d,
                  scale,
                  parallel,
                  SampleWriter(out, d, derivative, sr),
                  RunProgress(ws.host, N, N + d)};
    // Without motion and interaction the particles of one sample do not depend on each
    // other, and the list and the kept fields stay as they are: the run may then go
    // particle by particle through stretches of samples and still sum every sample in
    // list order, which gives the same values as going sample by sample. The models that
    // draw random directions keep the sample-major draw order in the serial form.
    const std::uint8_t model = rx.datacomp % 10;
    const bool batched =
        !AnyUsedEnsembleMoves(ws) && rx.datacomp < 10 && (parallel || model < kModelLangevinEqStar);
    if (batched)
        RunInStretches(run);
    else
        RunSampleBySample(run);
    derive_series(out, passes);
}

namespace {

// The common start of the particle-by-particle engines: nothing for a conductor that is
// not a used receive coil or whose (rebuilt) sensitivity list is empty; else the coil,
// the entry count and the sizes with negative ones taken as 0.
struct ParticleRun {
    const TConductor* rx = nullptr;
    std::size_t entries = 0;
    std::int64_t N = 0, d = 0;
};

bool BeginParticleRun(Workspace& ws, int coil, std::int64_t size, std::int64_t delay,
                      ParticleRun& run) {
    if (!IsUsedReceiveCoil(ws, coil)) return false;
    build_sensmap(ws, coil);
    run.rx = &ws.conductors[static_cast<std::size_t>(coil)];
    run.entries = run.rx->sensmap.size();
    run.N = std::max<std::int64_t>(size, 0);
    run.d = std::max<std::int64_t>(delay, 0);
    return run.entries != 0;
}

} // namespace

void Calc_Dataset_R1D(Workspace& ws, TReal1DArray& out, int coil, std::int64_t size,
                      std::int64_t delay, double scale, int passes) {
    TReal1DArray sum;
    if (!Calc_Dataset_R1D_Part(ws, sum, coil, size, delay, scale, 0,
                               std::numeric_limits<std::int64_t>::max()))
        return;
    Finish_Dataset_R1D(ws, std::move(sum), out, coil, passes);
}

bool Calc_Dataset_R1D_Part(Workspace& ws, TReal1DArray& sum, int coil, std::int64_t size,
                           std::int64_t delay, double scale, std::int64_t first,
                           std::int64_t last) {
    ParticleRun span;
    if (!BeginParticleRun(ws, coil, size, delay, span)) return false;
    const TConductor& rx = *span.rx;
    const auto listed = static_cast<std::int64_t>(span.entries);
    const auto k_first = static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, listed));
    const auto k_last = static_cast<std::size_t>(
        std::clamp<std::int64_t>(last, static_cast<std::int64_t>(k_first), listed));
    const std::size_t entries = k_last - k_first;
    const std::int64_t N = span.N, d = span.d, total = span.N + span.d;
    DerivativeRate(ws, rx.datamode == 1);

    // sum[n - d + 1] = s(n) for n = d-1 … N+d-1; s(-1) = 0.
    sum.assign(static_cast<std::size_t>(N + 1), 0.0);
    if (total == 0 || entries == 0) return true;

    // Fixed blocks of consecutive entries, each with its partial series.
    const std::size_t per_block = (entries + kMaxSumBlocks - 1) / kMaxSumBlocks;
    const std::size_t blocks = (entries + per_block - 1) / per_block;
    const std::size_t rows = TableRows(ws);
    const std::int64_t stretch = ProgressStretch(StretchLength(rows + blocks, total), total);
    TReal2DArray table(rows, static_cast<std::size_t>(stretch));
    std::vector<TReal1DArray> partial(blocks);
    const std::vector<std::int32_t> driving = DrivingConductors(ws);
    // The models that draw random directions: every block of entries its own walk through
    // the table, so workers do not contend for the shared counter and the draws do not
    // depend on the worker count or on scheduling. A block's walk is keyed by its first
    // entry's place among all the listed entries, so the part of another process (a rank's
    // range) walks elsewhere in the table than this one, never in step with it.
    const bool draws = rx.datacomp % 10 >= kModelLangevinEqStar;
    const std::int64_t draw_base = draws ? DirectionDrawPosition() : 0;
    std::vector<DirectionStream> streams(draws ? blocks : 0);
    for (std::size_t b = 0; b < streams.size(); ++b)
        streams[b] = DirectionStreamOf(draw_base,
                                       static_cast<std::int64_t>(k_first + b * per_block), listed);
    auto request = [&](std::size_t k, std::int64_t count, std::int64_t b) {
        SeriesRequest req = EntryRequest(ws, rx, k, scale, count, true);
        if (draws) req.directions = &streams[static_cast<std::size_t>(b)];
        return req;
    };

    // The share of the run done, after each stretch of samples.
    RunProgress progress(ws.host, N, total);
    for (std::int64_t start = 0; start < total; start += stretch) {
        const std::int64_t count = std::min(stretch, total - start);
        const auto len = static_cast<std::size_t>(count);
        FillCurrentTable(ws, table, driving, start, count, d);
        ParallelFor(0, static_cast<std::int64_t>(blocks) - 1, [&](std::int64_t b) {
            thread_local TReal1DArray series;
            TReal1DArray& acc = partial[static_cast<std::size_t>(b)];
            const std::size_t k0 = k_first + static_cast<std::size_t>(b) * per_block;
            const std::size_t k1 = std::min(k_last, k0 + per_block);
            ParticleSeries(ws, request(k0, count, b), table, driving, acc);
            for (std::size_t k = k0 + 1; k < k1; ++k) {
                ParticleSeries(ws, request(k, count, b), table, driving, series);
                for (std::size_t j = 0; j < len; ++j) acc[j] += series[j];
            }
        });
        StopIfDataRunCancelled(ws);
        progress.At(start + count);
        // Partial series in block order, over the samples in parallel.
        TReal1DArray& part = partial[0];
        if (blocks > 1) {
            ParallelForBlocks(0, count - 1, 4096, [&](std::int64_t b, std::int64_t e) {
                for (std::size_t i = 1; i < blocks; ++i) {
                    const TReal1DArray& p = partial[i];
                    for (auto j = static_cast<std::size_t>(b); j < static_cast<std::size_t>(e); ++j)
                        part[j] += p[j];
                }
            });
        }
        // Samples before d-1 only advance the particles.
        const std::int64_t j0 = std::max<std::int64_t>(0, d - 1 - start);
        for (std::int64_t j = j0; j < count; ++j)
            sum[static_cast<std::size_t>(start + j - d + 1)] = part[static_cast<std::size_t>(j)];
    }
    if (draws) AdvanceSharedDirections(draw_base, streams);
    return true;
}

void Finish_Dataset_R1D(const Workspace& ws, TReal1DArray&& sum, TReal1DArray& out, int coil,
                        int passes) {
    const bool derivative = ws.conductors.at(static_cast<std::size_t>(coil)).datamode == 1;
    const double sr = DerivativeRate(ws, derivative);
    out = std::move(sum);
    const std::size_t N = out.empty() ? 0 : out.size() - 1;
    // v(n) from s(n) and s(n-1), in place: out[i] is read before it is overwritten.
    for (std::size_t i = 0; i < N; ++i)
        out[i] = derivative ? (out[i + 1] - out[i]) * sr : out[i + 1];
    out.resize(N);
    derive_series(out, passes);
}

void Calc_Dataset_V1D(Workspace& ws, std::vector<TPoint1DArray>& out, int coil, std::int64_t size,
                      std::int64_t delay, double scale) {
    ParticleRun span;
    if (!BeginParticleRun(ws, coil, size, delay, span)) return;
    const TConductor& rx = *span.rx;
    const std::size_t entries = span.entries;
    const std::int64_t N = span.N, d = span.d, total = span.N + span.d;

    out.resize(entries);
    for (TPoint1DArray& series : out) series.assign(static_cast<std::size_t>(N), TPoint3D{});
    if (total == 0) return;

    const std::size_t rows = TableRows(ws);
    const std::int64_t stretch = ProgressStretch(StretchLength(rows, total), total);
    TReal2DArray table(rows, static_cast<std::size_t>(stretch));
    const std::vector<std::int32_t> driving = DrivingConductors(ws);
    // Every entry its own walk through the direction table (as the blocks of R1D).
    const bool draws = rx.datacomp % 10 >= kModelLangevinEqStar;
    const std::int64_t draw_base = draws ? DirectionDrawPosition() : 0;
    std::vector<DirectionStream> streams = SplitDirectionStreams(draw_base, draws ? entries : 0);

    RunProgress progress(ws.host, N, total);
    for (std::int64_t first = 0; first < total; first += stretch) {
        const std::int64_t count = std::min(stretch, total - first);
        FillCurrentTable(ws, table, driving, first, count, d);
        ParallelFor(0, static_cast<std::int64_t>(entries) - 1, [&](std::int64_t k) {
            thread_local TReal1DArray scalars;
            thread_local TPoint1DArray vectors;
            const auto kk = static_cast<std::size_t>(k);
            SeriesRequest req = EntryRequest(ws, rx, kk, scale, count, true);
            if (draws) req.directions = &streams[kk];
            ParticleSeries(ws, req, table, driving, scalars, &vectors);
            TPoint1DArray& dst = out[kk];
            // Stored samples of this stretch: n = first + j >= d.
            const std::int64_t j0 = std::max<std::int64_t>(0, d - first);
            for (std::int64_t j = j0; j < count; ++j)
                dst[static_cast<std::size_t>(first + j - d)] = vectors[static_cast<std::size_t>(j)];
        });
        StopIfDataRunCancelled(ws);
        progress.At(first + count);
    }
    if (draws) AdvanceSharedDirections(draw_base, streams);
}

} // namespace orbweave
