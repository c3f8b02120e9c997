#include "scripting/script_limits.h"

#include "model/script_state.h"

#include <algorithm>
#include <chrono>

namespace orbweave {

ScriptTimeLimit::ScriptTimeLimit(ScriptState& st, double seconds) : st_(st) {
    st_.time_limit_s = seconds;
    st_.TimeLimitReached = false;
    // Beyond a year the limit is no limit; the cap keeps the clock arithmetic in range.
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 3.2e7)));
    watchdog_ = std::thread([this, until = std::chrono::steady_clock::now() + limit] {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_until(lock, until, [this] { return done_; })) return;
        st_.TimeLimitReached = true;
        st_.AbortRequested = true;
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
    // run as every abort is.
    st_.TimeLimitReached = false;
    st_.time_limit_s = 0;
}

} // namespace orbweave
