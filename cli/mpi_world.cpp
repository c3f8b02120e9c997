// The MPI world of a run started by mpirun or srun (Open MPI's C interface). Built only
// with ORBWEAVE_WITH_MPI; the only file of the program that includes mpi.h.
#include "cli/mpi_world.h"

#include "core/errors.h"

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace orbweave::cli {

namespace {

// Elements per MPI call: counts are ints, and pieces of 1 GiB of doubles keep well below.
constexpr std::size_t kPiece = std::size_t{1} << 27;

template <class T> MPI_Datatype TypeOf();
template <> MPI_Datatype TypeOf<double>() {
    return MPI_DOUBLE;
}
template <> MPI_Datatype TypeOf<std::int64_t>() {
    return MPI_INT64_T;
}
template <> MPI_Datatype TypeOf<char>() {
    return MPI_CHAR;
}

// Calls f(pointer, count) for the pieces of `values`; at least once, also for none.
template <class T, class F> void ForPieces(std::span<T> values, F&& f) {
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(kPiece, values.size() - at);
        f(values.data() + at, static_cast<int>(n));
        at += n;
    } while (at < values.size());
}

class PendingSend final : public MpiPendingSend {
public:
    explicit PendingSend(std::vector<MPI_Request> requests) : requests_(std::move(requests)) {}
    ~PendingSend() override { Wait(); }
    void Wait() override {
        if (requests_.empty()) return;
        MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
        requests_.clear();
    }

private:
    std::vector<MPI_Request> requests_;
};

class World final : public MpiWorld {
public:
    World() {
        MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
        MPI_Comm_rank(comm_, &rank_);
        MPI_Comm_size(comm_, &size_);
    }
    ~World() override { MPI_Comm_free(&comm_); }

    int Rank() const override { return rank_; }
    int Size() const override { return size_; }

    void Broadcast(std::span<std::int64_t> values, int root) override { Bcast(values, root); }
    void Broadcast(std::span<char> bytes, int root) override { Bcast(bytes, root); }
    std::int64_t Max(std::int64_t value) override { return Reduce(value, MPI_MAX); }
    std::int64_t Min(std::int64_t value) override { return Reduce(value, MPI_MIN); }
    void SumOnto(std::span<double> values, int root) override {
        ForPieces(values, [&](double* p, int n) {
            if (rank_ == root) {
                MPI_Reduce(MPI_IN_PLACE, p, n, MPI_DOUBLE, MPI_SUM, root, comm_);
            } else {
                MPI_Reduce(p, nullptr, n, MPI_DOUBLE, MPI_SUM, root, comm_);
            }
        });
    }

    void Send(std::span<const std::int64_t> values, int to, int tag) override {
        SendPieces(values, to, tag);
    }
    void Send(std::span<const double> values, int to, int tag) override {
        SendPieces(values, to, tag);
    }
    void Receive(std::span<std::int64_t> values, int from, int tag) override {
        ReceivePieces(values, from, tag);
    }
    void Receive(std::span<double> values, int from, int tag) override {
        ReceivePieces(values, from, tag);
    }
    std::unique_ptr<MpiPendingSend> StartSend(std::span<const double> values, int to,
                                              int tag) override {
        std::vector<MPI_Request> requests;
        ForPieces(values, [&](const double* p, int n) {
            MPI_Request r;
            MPI_Isend(p, n, MPI_DOUBLE, to, tag, comm_, &r);
            requests.push_back(r);
        });
        return std::make_unique<PendingSend>(std::move(requests));
    }

    MpiMessageInfo Probe(int from, int tag) override {
        MPI_Status status;
        MPI_Probe(Source(from), Tag(tag), comm_, &status);
        return {status.MPI_SOURCE, status.MPI_TAG};
    }
    bool TryProbe(int from, int tag, MpiMessageInfo& found) override {
        MPI_Status status;
        int flag = 0;
        MPI_Iprobe(Source(from), Tag(tag), comm_, &flag, &status);
        if (flag) found = {status.MPI_SOURCE, status.MPI_TAG};
        return flag != 0;
    }

private:
    static int Source(int from) { return from < 0 ? MPI_ANY_SOURCE : from; }
    static int Tag(int tag) { return tag < 0 ? MPI_ANY_TAG : tag; }

    template <class T> void Bcast(std::span<T> values, int root) {
        ForPieces(values, [&](T* p, int n) { MPI_Bcast(p, n, TypeOf<T>(), root, comm_); });
    }
    std::int64_t Reduce(std::int64_t value, MPI_Op op) {
        std::int64_t out = 0;
        MPI_Allreduce(&value, &out, 1, MPI_INT64_T, op, comm_);
        return out;
    }
    template <class T> void SendPieces(std::span<const T> values, int to, int tag) {
        ForPieces(values, [&](const T* p, int n) {
            MPI_Send(p, n, TypeOf<std::remove_const_t<T>>(), to, tag, comm_);
        });
    }
    template <class T> void ReceivePieces(std::span<T> values, int from, int tag) {
        ForPieces(values, [&](T* p, int n) {
            MPI_Status status;
            MPI_Recv(p, n, TypeOf<T>(), from, tag, comm_, &status);
            int got = 0;
            MPI_Get_count(&status, TypeOf<T>(), &got);
            if (got != n)
                throw OrbError("internal error: a message of " + std::to_string(got) +
                               " values where " + std::to_string(n) + " were expected");
        });
    }

    MPI_Comm comm_ = MPI_COMM_NULL;
    int rank_ = 0, size_ = 1;
};

std::unique_ptr<World>& TheWorld() {
    static std::unique_ptr<World> world;
    return world;
}

} // namespace

MpiWorld* JoinMpiWorld() {
    std::unique_ptr<World>& world = TheWorld();
    if (world) return world.get();
    if (!LaunchedByMpi()) return nullptr;
    int started = 0;
    MPI_Initialized(&started);
    if (!started) {
        // Only the main thread calls MPI; the workers compute.
        int provided = 0;
        MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    }
    world = std::make_unique<World>();
    return world.get();
}

int LeaveMpiWorld(int status) {
    int started = 0, ended = 0;
    MPI_Initialized(&started);
    if (!started) return status;
    MPI_Finalized(&ended);
    if (ended) return status;
    TheWorld().reset();
    MPI_Finalize();
    return status;
}

} // namespace orbweave::cli
