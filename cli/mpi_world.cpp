// The MPI world of a run started by mpirun or srun (Open MPI's C interface). Built only
// with ORBWEAVE_WITH_MPI; the only file of the program that includes mpi.h.
#include "cli/mpi_world.h"

#include "cli/interrupts.h"
#include "core/errors.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace orbweave::cli {

namespace {

// The tag of rank 0's word, after a signal stopped the run, that its files are removed
// (no message of the runs uses it).
constexpr int kTidied = 99;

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

// An MPI call that did not succeed (the communicator returns its errors rather than end the
// process, so that a failed run still removes its unfinished files).
void Check(int code, const char* what) {
    if (code == MPI_SUCCESS) return;
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    throw OrbError(std::string("MPI ") + what +
                   " failed: " + std::string(text, static_cast<std::size_t>(length)));
}

// Lets the thread wait a little: at first only yield, later sleep briefly, so that a
// rank that waits for long (for the others to finish their voxels) takes no core from
// the workers of its node.
class Backoff {
public:
    void Pause() {
        if (++rounds_ < 1000) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    int rounds_ = 0;
};

// Waits until the requests are complete. Every wait of this rank goes through here (or
// through the probe below), and each looks at the interrupt between its tests: a rank that
// SIGINT or SIGTERM stops leaves the wait at once, also a wait for a rank that has gone.
void Await(std::vector<MPI_Request>& requests, std::vector<MPI_Status>* statuses = nullptr) {
    if (requests.empty()) return;
    if (statuses) statuses->resize(requests.size());
    Backoff backoff;
    for (;;) {
        int done = 0;
        Check(MPI_Testall(static_cast<int>(requests.size()), requests.data(), &done,
                          statuses ? statuses->data() : MPI_STATUSES_IGNORE),
              "wait");
        if (done) return;
        StopIfInterrupted();
        backoff.Pause();
    }
}

void Await(MPI_Request request, MPI_Status* status = nullptr) {
    std::vector<MPI_Request> one{request};
    std::vector<MPI_Status> statuses;
    Await(one, status ? &statuses : nullptr);
    if (status) *status = statuses[0];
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
    ~PendingSend() override {
        // A stopped rank leaves its sends behind; so does one whose MPI has failed.
        if (InterruptSignal() != 0) return;
        try {
            Wait();
        } catch (...) {
        }
    }
    void Wait() override {
        Await(requests_);
        requests_.clear();
    }

private:
    std::vector<MPI_Request> requests_;
};

class World final : public MpiWorld {
public:
    World() {
        MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
        MPI_Comm_set_errhandler(comm_, MPI_ERRORS_RETURN);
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
            MPI_Request r;
            Check(rank_ == root
                      ? MPI_Ireduce(MPI_IN_PLACE, p, n, MPI_DOUBLE, MPI_SUM, root, comm_, &r)
                      : MPI_Ireduce(p, nullptr, n, MPI_DOUBLE, MPI_SUM, root, comm_, &r),
                  "reduce");
            Await(r);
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
            Check(MPI_Isend(p, n, MPI_DOUBLE, to, tag, comm_, &r), "send");
            requests.push_back(r);
        });
        return std::make_unique<PendingSend>(std::move(requests));
    }

    // After a signal stopped this rank (every rank of the run gets SIGTERM from mpirun, and
    // mpirun kills every rank that is left as soon as one has ended): rank 0, which has
    // removed the run's unfinished files by now, says so to the others; the others wait for
    // that word (or 20 seconds, when rank 0 is gone: a busy machine can hold rank 0 up for
    // seconds before its files are removed, and a batch system's own grace time after
    // SIGTERM is longer) before they end.
    void AfterStop() {
        using Clock = std::chrono::steady_clock;
        if (size_ < 2) return;
        if (rank_ == 0) {
            static const std::int64_t word[1] = {0};
            std::vector<MPI_Request> sent;
            for (int r = 1; r < size_; ++r) {
                MPI_Request q;
                if (MPI_Isend(word, 1, MPI_INT64_T, r, kTidied, comm_, &q) == MPI_SUCCESS)
                    sent.push_back(q);
            }
            // The words leave this process before it ends (briefly: a rank may be gone).
            const auto end = Clock::now() + std::chrono::milliseconds(300);
            int done = 0;
            while (!sent.empty() && Clock::now() < end &&
                   MPI_Testall(static_cast<int>(sent.size()), sent.data(), &done,
                               MPI_STATUSES_IGNORE) == MPI_SUCCESS &&
                   !done)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return;
        }
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            int flag = 0;
            MPI_Status status;
            if (MPI_Iprobe(0, kTidied, comm_, &flag, &status) != MPI_SUCCESS || flag) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    MpiMessageInfo Probe(int from, int tag) override {
        MpiMessageInfo found;
        Backoff backoff;
        while (!TryProbe(from, tag, found)) {
            StopIfInterrupted();
            backoff.Pause();
        }
        return found;
    }
    bool TryProbe(int from, int tag, MpiMessageInfo& found) override {
        MPI_Status status;
        int flag = 0;
        Check(MPI_Iprobe(Source(from), Tag(tag), comm_, &flag, &status), "probe");
        if (flag) found = {status.MPI_SOURCE, status.MPI_TAG};
        return flag != 0;
    }

private:
    static int Source(int from) { return from < 0 ? MPI_ANY_SOURCE : from; }
    static int Tag(int tag) { return tag < 0 ? MPI_ANY_TAG : tag; }

    template <class T> void Bcast(std::span<T> values, int root) {
        ForPieces(values, [&](T* p, int n) {
            MPI_Request r;
            Check(MPI_Ibcast(p, n, TypeOf<T>(), root, comm_, &r), "broadcast");
            Await(r);
        });
    }
    std::int64_t Reduce(std::int64_t value, MPI_Op op) {
        std::int64_t out = 0;
        MPI_Request r;
        Check(MPI_Iallreduce(&value, &out, 1, MPI_INT64_T, op, comm_, &r), "reduce");
        Await(r);
        return out;
    }
    template <class T> void SendPieces(std::span<const T> values, int to, int tag) {
        ForPieces(values, [&](const T* p, int n) {
            MPI_Request r;
            Check(MPI_Isend(p, n, TypeOf<std::remove_const_t<T>>(), to, tag, comm_, &r), "send");
            Await(r);
        });
    }
    template <class T> void ReceivePieces(std::span<T> values, int from, int tag) {
        ForPieces(values, [&](T* p, int n) {
            MPI_Status status;
            MPI_Request r;
            Check(MPI_Irecv(p, n, TypeOf<T>(), from, tag, comm_, &r), "receive");
            Await(r, &status);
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
    // A rank stopped by a signal leaves without the others (they may be waiting, stopped
    // or gone): ending MPI would wait for them.
    if (InterruptSignal() != 0) {
        if (TheWorld()) TheWorld()->AfterStop();
        return status;
    }
    MPI_Finalized(&ended);
    if (ended) return status;
    TheWorld().reset();
    MPI_Finalize();
    return status;
}

} // namespace orbweave::cli
