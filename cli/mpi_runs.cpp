#include "cli/mpi_runs.h"

#include "cli/command_support.h"
#include "cli/interrupts.h"
#include "core/errors.h"
#include "core/random.h"
#include "core/scope_exit.h"
#include "core/worker_pool.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "particles/magnetization.h"
#include "signals/datasets.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace orbweave::cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Message tags of the voxel traffic. A rank other than 0 sends, for each range of its
// voxels, kChunk [first, last] and then the values with kValues, and at its end kDone
// [failed]; rank 0 sends every other rank exactly one kControl [stop]: early to stop it
// after a failure, else in answer to its kDone. Each rank waits for its kControl before it
// leaves, so no message is left unreceived.
enum Tag : int { kChunk = 1, kValues = 2, kDone = 3, kControl = 4, kPartialSeries = 5 };

// Bytes of values a rank sends in one message at most (a range holds at least one voxel
// per worker all the same).
constexpr double kMessageBytes = 64.0 * 1024 * 1024;

// How a voxel run's output travels.
struct VoxelTraffic {
    std::int64_t values_per_voxel = 0;
    // Voxels [first, last) into `out`, (last - first) × values_per_voxel values in the
    // layout `deliver` reads (ranks other than 0).
    std::function<void(std::int64_t first, std::int64_t last, std::span<double> out)> compute;
    // Rank 0: voxels [first, last) straight into the output.
    std::function<void(std::int64_t first, std::int64_t last)> compute_in_place;
    // Rank 0: another rank's values of voxels [first, last) into the output.
    std::function<void(std::int64_t first, std::int64_t last, std::span<const double> values)>
        deliver;
};

// Voxels per range of a block of `block` voxels: about a twentieth of the block (the steps
// of the progress and of stopping), at least four per worker so that every worker stays
// busy, and within kMessageBytes unless that is less than one voxel per worker.
std::int64_t RangeLength(std::int64_t block, std::int64_t values_per_voxel) {
    const std::int64_t workers = std::max(GetWorkerPool().MaxWorkers(), 1);
    std::int64_t length = std::max<std::int64_t>(4 * workers, (block + 19) / 20);
    const double voxel_bytes = static_cast<double>(std::max<std::int64_t>(values_per_voxel, 1)) * 8;
    const auto fit = static_cast<std::int64_t>(kMessageBytes / voxel_bytes);
    length = std::min(length, std::max(workers, fit));
    return std::clamp<std::int64_t>(length, 1, std::max<std::int64_t>(block, 1));
}

// A rank other than 0: its block in ranges, each range's values sent while the next one
// is computed (two buffers), then kDone and the wait for kControl.
void SendVoxels(MpiRun& run, std::int64_t voxels, const VoxelTraffic& t) {
    MpiWorld& w = run.world();
    const auto [first, last] = BlockOfRank(voxels, run.Rank(), run.Size());
    const std::int64_t length = RangeLength(last - first, t.values_per_voxel);
    std::vector<double> buffers[2];
    std::unique_ptr<MpiPendingSend> sends[2];
    bool controlled = false;
    std::exception_ptr failure;
    try {
        int i = 0;
        for (std::int64_t a = first; a < last; a += length, i ^= 1) {
            MpiMessageInfo m;
            if (w.TryProbe(0, kControl, m)) {
                std::int64_t stop[1];
                w.Receive(stop, 0, kControl);
                controlled = true;
                break;
            }
            const std::int64_t b = std::min(last, a + length);
            if (sends[i]) sends[i]->Wait();
            std::vector<double>& buffer = buffers[i];
            buffer.resize(static_cast<std::size_t>((b - a) * t.values_per_voxel));
            t.compute(a, b, buffer);
            const std::int64_t range[2] = {a, b};
            w.Send(std::span<const std::int64_t>(range), 0, kChunk);
            sends[i] = w.StartSend(buffer, 0, kValues);
        }
    } catch (...) {
        StopIfInterrupted(); // a stopped rank leaves at once, telling no one
        failure = std::current_exception();
    }
    for (auto& s : sends)
        if (s) s->Wait();
    const std::int64_t done[1] = {failure ? 1 : 0};
    w.Send(std::span<const std::int64_t>(done), 0, kDone);
    if (!controlled) {
        std::int64_t stop[1];
        w.Receive(stop, 0, kControl);
    }
    if (failure) run.Fail(failure);
    run.Boundary();
}

// Rank 0: its own block in ranges, between them (and after them, until every other rank
// is done) the other ranks' values put in place. After a failure anywhere the other ranks
// are told to stop and their values are received but dropped.
void GatherVoxels(MpiRun& run, std::int64_t voxels, const VoxelTraffic& t,
                  const std::function<void(double)>& progress, MpiSMTimes& times) {
    MpiWorld& w = run.world();
    const int size = run.Size();
    const auto [first, last] = BlockOfRank(voxels, 0, size);
    const std::int64_t length = RangeLength(last - first, t.values_per_voxel);
    std::vector<char> controlled(static_cast<std::size_t>(size), 0);
    int running = size - 1;
    bool stopped = false;
    std::exception_ptr failure;
    std::int64_t done_voxels = 0;
    std::vector<double> values;
    auto report = [&] {
        if (progress && voxels > 0)
            progress(static_cast<double>(done_voxels) / static_cast<double>(voxels));
    };
    auto control = [&](int r) {
        if (controlled[static_cast<std::size_t>(r)]) return;
        const std::int64_t stop[1] = {stopped ? 1 : 0};
        w.Send(std::span<const std::int64_t>(stop), r, kControl);
        controlled[static_cast<std::size_t>(r)] = 1;
    };
    auto stop_all = [&] {
        stopped = true;
        for (int r = 1; r < size; ++r) control(r);
    };
    // One message from the others (waiting for it when `wait`); false when none came.
    auto serve = [&](bool wait) {
        MpiMessageInfo m;
        if (wait) {
            m = w.Probe(-1, -1);
        } else if (!w.TryProbe(-1, -1, m)) {
            return false;
        }
        const Clock::time_point start = Clock::now();
        if (m.tag == kChunk) {
            std::int64_t range[2];
            w.Receive(range, m.source, kChunk);
            values.resize(static_cast<std::size_t>((range[1] - range[0]) * t.values_per_voxel));
            w.Receive(std::span<double>(values), m.source, kValues);
            if (!stopped) {
                try {
                    t.deliver(range[0], range[1], values);
                } catch (...) {
                    StopIfInterrupted();
                    failure = std::current_exception();
                    stop_all();
                }
            }
            done_voxels += range[1] - range[0];
            report();
        } else if (m.tag == kDone) {
            std::int64_t failed[1];
            w.Receive(failed, m.source, kDone);
            --running;
            if (failed[0] && !stopped) stop_all();
            control(m.source);
        } else {
            throw OrbError("internal error: a message with tag " + std::to_string(m.tag));
        }
        times.gather += SecondsSince(start);
        return true;
    };

    try {
        for (std::int64_t a = first; a < last && !stopped; a += length) {
            const std::int64_t b = std::min(last, a + length);
            const Clock::time_point start = Clock::now();
            t.compute_in_place(a, b);
            times.compute += SecondsSince(start);
            done_voxels += b - a;
            report();
            while (serve(false)) {
            }
        }
    } catch (...) {
        StopIfInterrupted();
        failure = std::current_exception();
        stop_all();
    }
    while (running > 0) serve(true);
    if (failure) run.Fail(failure);
    run.Boundary();
}

void RunVoxels(MpiRun& run, std::int64_t voxels, const VoxelTraffic& t,
               const std::function<void(double)>& progress, MpiSMTimes& times) {
    if (run.Root()) {
        GatherVoxels(run, voxels, t, progress, times);
    } else {
        SendVoxels(run, voxels, t);
    }
}

// The same voxel count (and values per voxel) on every rank, else every rank stops alike:
// the ranks would gather columns of different scenes.
void CheckSameRun(MpiWorld& w, std::int64_t voxels, std::int64_t values) {
    const std::int64_t least = w.Min(voxels), most = w.Max(voxels);
    const bool same_values = w.Min(values) == w.Max(values);
    if (least != most || !same_values)
        throw OrbError("the ranks made different runs of the project (voxel counts " +
                       std::to_string(least) + " … " + std::to_string(most) +
                       "): every rank must load the same project");
}

// 64-bit FNV-1a of a scene and a run's options (CheckSameScene).
std::uint64_t SceneDigest(const Workspace& ws, const std::string& options) {
    std::uint64_t h = 14695981039346656037ULL;
    const auto add = [&h](std::string_view bytes) {
        for (const unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ULL;
        }
    };
    for (const std::string& line : ProjectFileLines(ws)) {
        add(line);
        add("\r\n");
    }
    for (const TConductor& c : ws.conductors)
        add(std::to_string(c.elements.size()) + " elements\n");
    for (const TEnsemble& e : ws.ensembles) add(std::to_string(e.mnps.size()) + " particles\n");
    add(options);
    return h;
}

void AddTimes(SMTimes& total, const SMTimes& t) {
    total.signal += t.signal;
    total.transform += t.transform;
    total.column += t.column;
}

} // namespace

std::pair<std::int64_t, std::int64_t> BlockOfRank(std::int64_t count, int rank, int size) {
    const std::int64_t n = std::max<std::int64_t>(count, 0);
    const std::int64_t P = std::max(size, 1), r = std::clamp<std::int64_t>(rank, 0, P - 1);
    const std::int64_t base = n / P, longer = n % P; // the last `longer` ranks get base + 1
    const std::int64_t shorter = P - longer;
    const std::int64_t first =
        r <= shorter ? r * base : shorter * base + (r - shorter) * (base + 1);
    const std::int64_t length = r < shorter ? base : base + 1;
    return {first, first + length};
}

void MpiRun::Agree(bool failed, bool usage, const std::string& text) {
    const std::int64_t size = Size();
    const std::int64_t first = world_.Min(failed ? Rank() : size);
    if (first == size) return;
    const int from = static_cast<int>(first);
    std::int64_t head[2] = {usage ? 1 : 0, static_cast<std::int64_t>(text.size())};
    world_.Broadcast(head, from);
    std::string agreed =
        Rank() == from ? text : std::string(static_cast<std::size_t>(head[1]), ' ');
    world_.Broadcast(std::span<char>(agreed.data(), agreed.size()), from);
    if (head[0] || size == 1) throw MpiVerdict{head[0] != 0, agreed};
    throw MpiVerdict{false, "rank " + std::to_string(first) + " of " + std::to_string(size) + ": " +
                                agreed};
}

void MpiRun::Boundary() {
    Agree(false, false, {});
}

void MpiRun::Fail(const std::exception_ptr& problem) {
    // A rank stopped by a signal does not agree with the others: they may be stopped as
    // well, or gone. It leaves at once; its failure reaches the others as a rank that ended.
    StopIfInterrupted();
    try {
        std::rethrow_exception(problem);
    } catch (const MpiVerdict&) {
        throw;
    } catch (const Interrupted&) {
        throw;
    } catch (const UsageProblem& p) {
        Agree(true, true, p.text);
    } catch (...) {
        Agree(true, false, CurrentErrorText());
    }
    throw OrbError("internal error: a failure that no rank reported");
}

void SeedRun(MpiWorld* world, const std::optional<std::uint64_t>& seed) {
    if (!world) {
        if (seed) SeedRandom(*seed);
        return;
    }
    std::int64_t value[1] = {seed ? static_cast<std::int64_t>(*seed) : 0};
    if (!seed && world->Rank() == 0) {
        std::random_device device;
        const auto clock = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
        value[0] =
            static_cast<std::int64_t>(((std::uint64_t{device()} << 32) ^ device() ^ clock) >> 1);
    }
    world->Broadcast(value, 0);
    SeedRandom(static_cast<std::uint64_t>(value[0]));
}

void PrepareDirectionDraws(MpiWorld* world, const Workspace& ws, int coil, bool seeded) {
    if (!world && !seeded) return;
    if (coil < 0 || static_cast<std::size_t>(coil) >= ws.conductors.size()) return;
    if (ws.conductors[static_cast<std::size_t>(coil)].datacomp % 10 < kModelLangevinEqStar) return;
    // Every rank starts from the same counter position: the data-set and system-matrix runs
    // key each entry's (voxel's) walk through the table by its place in the whole run, so
    // a rank's range walks where a single process would, and no two ranks in step.
    EnsureDirectionTable();
}

SMRunResult RunSystemMatrixOnRanks(MpiRun& run, Workspace& ws, const SMRunParams& p,
                                   const std::function<void(double)>& progress, MpiSMTimes& times) {
    MpiWorld& w = run.world();
    const bool matrix = p.kind == kSMSystemMatrix;
    const bool spectrum = p.kind == kSMFourierData;
    const bool mdf = spectrum && !p.mdf.empty();
    // Cleared when the run ends (a stop asked for before it started stops it, as in
    // Calc_SystemMatrix).
    const ScopeExit clear([&ws] { ws.system_matrix.cancel = false; });

    // Everything a single-process run checks and prepares, on every rank; rank 0 also makes
    // the output (the folder, the MDF file with its background frame).
    SMRunPlan plan;
    TReal2DArray gathered;
    std::unique_ptr<SMVoxelOutput> output;
    try {
        plan = BeginSystemMatrixRun(ws, p, run.Root());
        if (run.Root()) {
            if (matrix) {
                gathered = TReal2DArray(static_cast<std::size_t>(plan.run.column_length),
                                        static_cast<std::size_t>(plan.voxel_run.voxels));
            } else {
                output = std::make_unique<SMVoxelOutput>(ws, plan);
            }
        }
    } catch (...) {
        run.Fail(std::current_exception());
    }
    run.Boundary();

    const SMVoxelRun& vr = plan.voxel_run;
    const std::int64_t n = vr.voxels;
    const std::int64_t rows = plan.run.column_length;
    // A spectrum travels as its real and imaginary parts; the MDF file needs only its lower
    // half and the middle.
    const std::int64_t bins = mdf ? p.N / 2 + 1 : p.N;
    const std::int64_t per_voxel = matrix ? rows : spectrum ? 2 * bins : p.N;
    CheckSameRun(w, n, per_voxel);

    SMTimes split;
    VoxelTraffic t;
    t.values_per_voxel = per_voxel;
    if (matrix) {
        auto columns = [&](std::int64_t a, std::int64_t b) {
            SMTimes part;
            TReal2DArray block = RunSystemMatrixVoxelRange(ws, vr, plan.run, a, b, &part);
            AddTimes(split, part);
            return block;
        };
        auto place = [&](std::int64_t a, std::int64_t b, std::span<const double> values) {
            const auto count = static_cast<std::size_t>(b - a);
            for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i)
                std::copy_n(values.data() + i * count, count,
                            gathered[i].data() + static_cast<std::size_t>(a));
        };
        // Copies of the two helpers: they outlive this block.
        t.compute = [columns](std::int64_t a, std::int64_t b, std::span<double> out) {
            const TReal2DArray block = columns(a, b);
            std::copy(block.flat().begin(), block.flat().end(), out.begin());
        };
        t.compute_in_place = [columns, place](std::int64_t a, std::int64_t b) {
            const TReal2DArray block = columns(a, b);
            place(a, b, block.flat());
        };
        t.deliver = place;
    } else {
        t.compute = [&](std::int64_t a, std::int64_t b, std::span<double> out) {
            RunDataVoxelRange(ws, vr, spectrum, a, b,
                              [&](std::int64_t v, const TReal1DArray& s, const TComplex1DArray& S) {
                                  double* to = out.data() + (v - a) * per_voxel;
                                  if (spectrum) {
                                      for (std::int64_t k = 0; k < bins; ++k) {
                                          to[2 * k] = S[static_cast<std::size_t>(k)].x;
                                          to[2 * k + 1] = S[static_cast<std::size_t>(k)].y;
                                      }
                                  } else {
                                      std::copy_n(s.data(), per_voxel, to);
                                  }
                              });
        };
        t.compute_in_place = [&](std::int64_t a, std::int64_t b) {
            RunDataVoxelRange(ws, vr, spectrum, a, b,
                              [&](std::int64_t v, const TReal1DArray& s, const TComplex1DArray& S) {
                                  output->Put(v, s, S);
                              });
        };
        t.deliver = [&](std::int64_t a, std::int64_t b, std::span<const double> values) {
            ParallelFor(a, b - 1, [&](std::int64_t v) {
                // A stopped run writes no more files (those written are removed again).
                if (InterruptSignal() != 0) return;
                const double* from = values.data() + (v - a) * per_voxel;
                if (spectrum) {
                    TComplex1DArray S(static_cast<std::size_t>(bins));
                    for (std::size_t k = 0; k < S.size(); ++k)
                        S[k] = {from[2 * k], from[2 * k + 1]};
                    output->Put(v, {}, S);
                } else {
                    output->Put(v, TReal1DArray(from, from + per_voxel), {});
                }
            });
            StopIfInterrupted();
        };
    }
    RunVoxels(run, n, t, progress, times);

    double seconds[3] = {split.signal, split.transform, split.column};
    w.SumOnto(seconds, 0);

    SMRunResult result;
    if (run.Root()) {
        const Clock::time_point start = Clock::now();
        try {
            if (matrix) {
                FinishSystemMatrix(ws, plan, std::move(gathered), result);
            } else {
                output->Commit(result);
            }
        } catch (...) {
            run.Fail(std::current_exception());
        }
        times.write = SecondsSince(start);
    }
    run.Boundary();
    result.ran = true;
    if (run.Root()) {
        result.voxels = n;
        result.times = {seconds[0], seconds[1], seconds[2]};
    }
    return result;
}

void CheckSameScene(MpiRun& run, const Workspace& ws, const std::string& options) {
    run.Boundary();
    const std::uint64_t mine = SceneDigest(ws, options);
    std::int64_t root[1] = {static_cast<std::int64_t>(mine)};
    run.world().Broadcast(root, 0);
    if (static_cast<std::uint64_t>(root[0]) != mine)
        run.Fail(std::make_exception_ptr(
            OrbError("the loaded scene or the run's options differ from rank 0's: every rank "
                     "must load the same project with the same options")));
    run.Boundary();
}

bool DataRunSplits(const Workspace& ws, int coil) {
    return ws.settings.MT_useV2 && coil >= 0 &&
           static_cast<std::size_t>(coil) < ws.conductors.size() &&
           ws.conductors[static_cast<std::size_t>(coil)].datamode < 2;
}

DataRunPart DataRunPartOfRank(MpiRun& run) {
    DataRunPart part;
    part.range = [&run](std::int64_t entries) {
        return BlockOfRank(entries, run.Rank(), run.Size());
    };
    part.combine = [&run](TReal1DArray& sum) {
        run.Boundary();
        MpiWorld& w = run.world();
        const auto length = static_cast<std::int64_t>(sum.size());
        const std::int64_t least = w.Min(length), most = w.Max(length);
        if (least != most)
            throw OrbError("the ranks made different runs of the project (series of " +
                           std::to_string(least) + " … " + std::to_string(most) +
                           " values): every rank must load the same project");
        if (!run.Root()) {
            w.Send(std::span<const double>(sum), 0, kPartialSeries);
            return false;
        }
        // Rank 0's series, then rank 1's added, and so on: one fixed order of the sums.
        TReal1DArray other(sum.size());
        for (int r = 1; r < run.Size(); ++r) {
            w.Receive(std::span<double>(other), r, kPartialSeries);
            for (std::size_t j = 0; j < sum.size(); ++j) sum[j] += other[j];
        }
        return true;
    };
    return part;
}

MutedStream::MutedStream(std::ostream& stream, bool mute) : stream_(stream) {
    if (mute) saved_ = stream_.rdbuf(nullptr);
}

MutedStream::~MutedStream() {
    if (saved_) {
        stream_.rdbuf(saved_);
        stream_.clear();
    }
}

} // namespace orbweave::cli
