// The processes of a run started by an MPI launcher (mpirun, or srun under Slurm), as one
// of them sees them. Only cli/ knows of MPI: the engine runs ranges of voxels or
// particles, and cli/mpi_runs.* splits runs over the processes and gathers their results
// through this interface. A build without MPI (ORBWEAVE_WITH_MPI off) has the launcher
// check but no world.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace orbweave::cli {

// A send in progress (MpiWorld::StartSend); its buffer must stay until Wait returns.
class MpiPendingSend {
public:
    virtual ~MpiPendingSend() = default;
    virtual void Wait() = 0;
};

// What a probe found: the sender and the tag of the next message.
struct MpiMessageInfo {
    int source = -1;
    int tag = -1;
};

class MpiWorld {
public:
    virtual ~MpiWorld() = default;
    virtual int Rank() const = 0;
    virtual int Size() const = 0;

    // Collectives: every process calls them, in the same order.
    virtual void Broadcast(std::span<std::int64_t> values, int root) = 0;
    virtual void Broadcast(std::span<char> bytes, int root) = 0;
    virtual std::int64_t Max(std::int64_t value) = 0;
    virtual std::int64_t Min(std::int64_t value) = 0;
    // Element-wise sum over the processes into `values` of `root` (the others' stay).
    virtual void SumOnto(std::span<double> values, int root) = 0;

    // Point to point, in messages of any length (cut into pieces underneath). Messages of one
    // sender with one tag arrive in the order sent.
    virtual void Send(std::span<const std::int64_t> values, int to, int tag) = 0;
    virtual void Send(std::span<const double> values, int to, int tag) = 0;
    virtual void Receive(std::span<std::int64_t> values, int from, int tag) = 0;
    virtual void Receive(std::span<double> values, int from, int tag) = 0;
    virtual std::unique_ptr<MpiPendingSend> StartSend(std::span<const double> values, int to,
                                                      int tag) = 0;
    // The next message from `from` (any sender when -1) with `tag` (any when -1): waits for
    // it, or with TryProbe only looks.
    virtual MpiMessageInfo Probe(int from, int tag) = 0;
    virtual bool TryProbe(int from, int tag, MpiMessageInfo& found) = 0;
};

// Whether this process was started by an MPI launcher: Open MPI's mpirun sets
// OMPI_COMM_WORLD_SIZE, a PMIx or PMI launcher (srun) PMIX_RANK or PMI_SIZE.
bool LaunchedByMpi();

// The world of this process when it was started by an MPI launcher, MPI started on the
// first call (so that a run without a launcher never pays for it); null otherwise. Throws
// OrbError when a launcher started several processes of a build without MPI, which would
// each run the whole job into the same files.
MpiWorld* JoinMpiWorld();

// Ends MPI when it was started (at the end of main). Returns `status`.
int LeaveMpiWorld(int status);

} // namespace orbweave::cli
