#include "scripting/script_limits.h"

#include "model/workspace.h"

#include <algorithm>
#include <chrono>

namespace orbweave {

ScriptTimeLimit::ScriptTimeLimit(Workspace& ws, double seconds) : ws_(ws) {
    ws_.scripting.time_limit_s = seconds;
    ws_.scripting.TimeLimitReached = false;
    // Beyond a year the limit is no limit; the cap keeps the clock arithmetic in range.
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 3.2e7)));
    watchdog_ = std::thread([this, until = std::chrono::steady_clock::now() + limit] {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_until(lock, until, [this] { return done_; })) return;
        fired_ = true;
        ws_.scripting.TimeLimitReached = true;
        ws_.scripting.AbortRequested = true;
        ws_.system_matrix.cancel = true;
        ws_.data_run_state.cancel = true;
    });
}

ScriptTimeLimit::~ScriptTimeLimit() {
    {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
    }
    cv_.notify_all();
    watchdog_.join();
    // Later runs have no limit; an abort the watchdog requested is cleared by the next
    // run as every abort is, the cancel flags here (a system-matrix or data-set run clears
    // its flag when it ends, but the limit may have run out between runs).
    ws_.scripting.TimeLimitReached = false;
    ws_.scripting.time_limit_s = 0;
    if (fired_) {
        ws_.system_matrix.cancel = false;
        ws_.data_run_state.cancel = false;
    }
}

} // namespace orbweave
