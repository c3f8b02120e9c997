// The progress of a command-line job of several steps. On a terminal one status line is
// redrawn in place: a bar of the whole job, its percentage, the elapsed time, the step and
// the engine's latest progress note. Elsewhere (a file, a pipe, a log) each step gets one
// plain line when it starts and one with its time when it ends.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

namespace orbweave {
class PrintingHost;
}

namespace orbweave::cli {

class JobProgress {
public:
    // `shown` false: nothing is written at all (--quiet).
    JobProgress(std::ostream& err, bool terminal, int steps, bool shown = true);
    // A status line still drawn (the job ended in an error or was stopped) is taken away,
    // so that the message that follows starts a line of its own.
    ~JobProgress();
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;
    // Step `name` starts.
    void Begin(const std::string& name);
    // A progress note of the engine during the step; a note "progress: P %" moves the bar
    // within the step.
    void Note(const std::string& title, const std::string& text);
    // The step ended: its line with the seconds it took; returns them.
    double End();
    // Writes a line of results to `out` without breaking the status line: on a terminal
    // the line is taken away first and drawn again after.
    void Print(std::ostream& out, const std::string& line);
    // Seconds since the job started.
    double Elapsed() const;

    // Whether standard error is a terminal (then the line is drawn in place).
    static bool StandardErrorIsTerminal();

private:
    void Draw(double within);

    std::ostream& err_;
    bool terminal_, shown_;
    int steps_, done_ = 0;
    std::string name_, note_;
    double within_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, step_start_;
};

// While it lives, the engine's progress notes (PrintingHost::on_progress) go to `progress`
// as JobProgress::Note; with `own_percent` false a note "progress: P %" is left out (the
// job's bar then follows another count). Nothing when `host` is null or shows no
// progress (--quiet). Ending it takes the hook away again.
class ProgressNotes {
public:
    ProgressNotes(PrintingHost* host, JobProgress& progress, bool own_percent = true);
    ~ProgressNotes();
    ProgressNotes(const ProgressNotes&) = delete;
    ProgressNotes& operator=(const ProgressNotes&) = delete;

private:
    PrintingHost* host_;
};

} // namespace orbweave::cli
