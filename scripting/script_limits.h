// The time limit for running a script that comes from elsewhere (orbweave-cli
// SCRIPT.orbs --time-limit SECONDS); its sandbox is io/file_sandbox.h.
//
// The time limit. A watchdog thread sets AbortRequested and the cancel flags of
// system-matrix and data-set runs when the time has run out, as Ctrl+C does, so the run
// stops between lines and long commands stop where they look at those requests (a running
// system matrix or data set within a stride of samples); the run then ends with "script stopped:
// time limit of N s reached" (ScriptEnd::TimeLimit) instead of "script aborted by user".
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orbweave {

struct Workspace;

// While it lives, a run that lasts longer than `seconds` (above 0) is stopped: after that
// time AbortRequested, TimeLimitReached and the runs' cancel flags are set. Ending it
// stops the watchdog at once and clears TimeLimitReached and the cancel flags it set. Make it
// before the run starts: the run's start clears AbortRequested but not TimeLimitReached, so a limit
// that runs out at once still stops it.
class ScriptTimeLimit {
public:
    ScriptTimeLimit(Workspace& ws, double seconds);
    ~ScriptTimeLimit();
    ScriptTimeLimit(const ScriptTimeLimit&) = delete;
    ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;

private:
    Workspace& ws_;
    bool fired_ = false; // guarded by m_
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

} // namespace orbweave
