// Ctrl+C (SIGINT) and SIGTERM in orbweave-cli: one facility for the whole program.
//
// While a command that can stop is running (run, dataset, sm, a script, and each rank of a
// run under mpirun or srun), the first of these signals does not end the program. The
// handler only records the signal and sets the workspace's stop flags: the cancel flag of
// system-matrix runs and the script runner's abort flag, which the engine looks at between
// chunks of voxels and before every script line. The command-line code looks at the
// recorded signal at its own safe points: between the steps of a job, before a data set is
// written, and while a rank waits for the others. The run then stops, its temporary and
// unfinished files are removed as after any failure, and the program exits with
// 128 + the signal's number: 130 for SIGINT, 143 for SIGTERM. A second signal of either
// kind ends the program at once, with the signal's default action.
//
// Commands that have no safe point (eval, slice, ticks, …) keep the default action: the
// signal ends them at once, as it always did. A signal that the program was started to
// ignore (nohup, a background job of a shell) stays ignored.
#pragma once

#include <string>

namespace orbweave {
struct Workspace;
}

namespace orbweave::cli {

// Thrown at a safe point of the command-line code once a signal has come. It ends the
// command with InterruptedStatus; it is no engine error, so no engine catch takes it for one.
struct Interrupted {
    int signal = 0;
};

// Catches SIGINT and SIGTERM while it lives and points the handler at the stop flags of
// `ws`. A signal recorded before is forgotten when it starts; one that comes while it lives
// stays recorded after it ends (the command's exit status says so). The actions that were
// in place before come back when it ends.
class InterruptScope {
public:
    explicit InterruptScope(Workspace& ws);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal that came (SIGINT or SIGTERM), 0 when none did.
int InterruptSignal();

// Throws Interrupted when a signal came.
void StopIfInterrupted();

// The exit status of a command stopped by `signal`: 128 + its number.
int InterruptedStatus(int signal);

// "stopped by SIGINT" / "stopped by SIGTERM".
std::string InterruptedText(int signal);

} // namespace orbweave::cli
