#include "cli/interrupts.h"

#include "model/workspace.h"

#include <array>
#include <atomic>
#include <csignal>

namespace orbweave::cli {

namespace {

// Everything the handler touches is a lock-free atomic: storing into one is safe in a
// signal handler, whichever thread the signal lands on.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

std::atomic<int> g_signal{0};
// The stop flags of the workspace whose command runs.
std::array<std::atomic<std::atomic<bool>*>, 3> g_flags{};

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    // The next signal of either kind takes its default action: it ends the program at once.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int s : kSignals) sigaction(s, &fallback, nullptr);
    for (auto& flag : g_flags)
        if (std::atomic<bool>* f = flag.load()) f->store(true);
}

// The actions and flags in place before the scope that lives now (scopes may nest).
struct Saved {
    struct sigaction actions[2]{};
    std::atomic<bool>* flags[3] = {nullptr, nullptr, nullptr};
};
std::array<Saved, 4> g_saved;
int g_depth = 0;

} // namespace

InterruptScope::InterruptScope(Workspace& ws) {
    Saved& saved = g_saved.at(static_cast<std::size_t>(g_depth));
    ++g_depth;
    for (std::size_t k = 0; k < g_flags.size(); ++k) saved.flags[k] = g_flags[k].load();
    g_flags[0].store(&ws.system_matrix.cancel);
    g_flags[1].store(&ws.scripting.AbortRequested);
    g_flags[2].store(&ws.data_run_state.cancel);
    if (g_depth == 1) g_signal.store(0);
    struct sigaction catching {};
    catching.sa_handler = OnInterrupt;
    // Interrupted system calls go on (the stop is taken at the next safe point), and the
    // other signal waits while the handler runs.
    catching.sa_flags = SA_RESTART;
    sigemptyset(&catching.sa_mask);
    for (int s : kSignals) sigaddset(&catching.sa_mask, s);
    for (int k = 0; k < 2; ++k) {
        sigaction(kSignals[k], nullptr, &saved.actions[k]);
        // A signal the program was started to ignore (nohup, a background job of a shell)
        // stays ignored; after a signal the handler has made the next one take its default
        // action, and an inner scope leaves it so.
        if (saved.actions[k].sa_handler == SIG_IGN || g_signal.load() != 0) continue;
        sigaction(kSignals[k], &catching, nullptr);
    }
}

InterruptScope::~InterruptScope() {
    --g_depth;
    const Saved& saved = g_saved.at(static_cast<std::size_t>(g_depth));
    for (int k = 0; k < 2; ++k) {
        // After a signal an outer scope's handler does not come back: a second signal
        // still ends the program.
        if (g_signal.load() != 0 && saved.actions[k].sa_handler == OnInterrupt) continue;
        sigaction(kSignals[k], &saved.actions[k], nullptr);
    }
    for (std::size_t k = 0; k < g_flags.size(); ++k) g_flags[k].store(saved.flags[k]);
}

int InterruptSignal() {
    return g_signal.load();
}

void StopIfInterrupted() {
    if (const int s = g_signal.load()) throw Interrupted{s};
}

int InterruptedStatus(int signal) {
    return 128 + signal;
}

std::string InterruptedText(int signal) {
    return std::string("stopped by ") + (signal == SIGTERM  ? "SIGTERM"
                                         : signal == SIGINT ? "SIGINT"
                                                            : "a signal");
}

} // namespace orbweave::cli
