// orbweave-cli sm and dataset spread over the processes of an MPI run (mpirun or srun):
// every process ("rank") loads the project itself, computes one contiguous block of the
// voxels or particles on its own worker pool, and rank 0 gathers the results in voxel
// order (sm) or sums the partial series in rank order (dataset) and writes every file
// with the writers of a single-process run.
//
// Faults: the steps of a run end at boundaries where every rank says whether it failed;
// after a failure every rank stops at the same boundary with the message of the first
// failing rank ("rank 2 of 3: cannot read file: …") and exit status 1 (2 for wrong
// arguments), and rank 0 leaves no output behind. While the voxels are computed, a
// failure also stops the other ranks at their next block of voxels.
#pragma once

#include "app/data_runs.h"
#include "app/system_matrix_run.h"
#include "cli/mpi_world.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orbweave {
struct Workspace;
}

namespace orbweave::cli {

// [first, last) of `count` items for rank `rank` of `size`: contiguous blocks in rank
// order of ⌊count/size⌋ items each, the last (count mod size) ranks taking one more.
std::pair<std::int64_t, std::int64_t> BlockOfRank(std::int64_t count, int rank, int size);

// The agreed end of a run that failed somewhere: thrown on every rank at the same
// boundary. `usage`: wrong arguments (exit status 2, the text without a rank).
struct MpiVerdict {
    bool usage = false;
    std::string text;
};

// The steps of one run over the ranks.
class MpiRun {
public:
    explicit MpiRun(MpiWorld& world) : world_(world) {}
    MpiWorld& world() { return world_; }
    int Rank() const { return world_.Rank(); }
    int Size() const { return world_.Size(); }
    bool Root() const { return world_.Rank() == 0; }

    // This rank reached the boundary without a failure: returns when no rank failed, else
    // throws the MpiVerdict of the lowest failing rank.
    void Boundary();
    // This rank failed with `problem` (UsageProblem, OrbError or another exception) before
    // the next boundary: that boundary is passed with the failure, and the verdict thrown.
    // A verdict already agreed is thrown again as it is.
    [[noreturn]] void Fail(const std::exception_ptr& problem);

private:
    void Agree(bool failed, bool usage, const std::string& text);
    MpiWorld& world_;
};

// The random state every rank must share, set before the project is loaded: the
// generator seeded with `seed` when given, else in an MPI run with a seed rank 0 draws and
// broadcasts (so every rank draws the same random particles, weights and initial
// directions); a run without both keeps the generator as start-up seeded it.
void SeedRun(MpiWorld* world, const std::optional<std::uint64_t>& seed);

// After the scene is made, for a receive coil whose model draws random directions (6 to
// 9) in a run that is seeded or spread: the direction table built now, so that it is the
// same on every rank. Every rank starts from the same place in it: the runs key each
// entry's (voxel's) walk by its place in the whole run.
void PrepareDirectionDraws(MpiWorld* world, const Workspace& ws, int coil, bool seeded);

// With the scene made on every rank and before any computing: rank 0 sends every rank the
// digest of its scene (the lines of the project it would save, the element count of every
// conductor and the particle count of every ensemble, which the files the lines name
// decide) and of the run's `options` (the settings of the run that the project does not
// hold), and a rank whose own digest differs fails the run on every rank with "the loaded
// scene or the run's options differ from rank 0's: …". Starts with a boundary, where a
// rank that failed before (a project it could not load) stops every rank.
void CheckSameScene(MpiRun& run, const Workspace& ws, const std::string& options);

// What rank 0 measured of a system-matrix run over the ranks.
struct MpiSMTimes {
    double compute = 0; // its own block of voxels
    double gather = 0;  // receiving the other ranks' voxels and putting them in place
                        // (for "Time data" and "Fourier data" that is writing their files)
    double write = 0;   // the files of the whole matrix (SystemMatrix), or the commit
};

// One system-matrix run of `p` (files, not kept) over the ranks, after the project was
// loaded on every rank: BeginSystemMatrixRun everywhere (a boundary), the voxels in
// blocks per rank streamed to rank 0 in voxel ranges (a boundary), rank 0 finishing
// (a boundary). `progress` (rank 0, may be empty) gets the share of every voxel done.
// Returns rank 0's result (the worker seconds summed over the ranks); the other ranks'
// result has ran set and nothing else.
SMRunResult RunSystemMatrixOnRanks(MpiRun& run, Workspace& ws, const SMRunParams& p,
                                   const std::function<void(double)>& progress, MpiSMTimes& times);

// Whether a data-set run of `coil` is split over the ranks: a scalar run of the
// particle-by-particle engine. Other runs (the sample engine, the vector modes) are made by
// rank 0 alone.
bool DataRunSplits(const Workspace& ws, int coil);

// The part of a data-set run for generate_data: this rank's block of the coil's list
// entries; the combining passes a boundary and then sums the ranks' partial series on
// rank 0 in rank order (rank 0's, then rank 1's, …).
DataRunPart DataRunPartOfRank(MpiRun& run);

// Mutes `stream` (standard error of a rank other than 0: rank 0 speaks for the run) while
// it lives.
class MutedStream {
public:
    explicit MutedStream(std::ostream& stream, bool mute);
    ~MutedStream();
    MutedStream(const MutedStream&) = delete;
    MutedStream& operator=(const MutedStream&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* saved_ = nullptr;
};

} // namespace orbweave::cli
