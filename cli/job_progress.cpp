/*
 * Draws and logs the progress of a job of several steps on standard error: Begin starts a step,
 * Note moves the bar within it, End closes it with the seconds it took, and Print puts result
 * lines between them without breaking the bar. On a terminal one status line is rewritten in place
 * with a carriage return and an erase-to-end-of-line sequence, and drawn_ records whether such a
 * line is on screen. Elsewhere only the plain start and end lines of each step are written.
 * ProgressNotes points the host's on_progress hook at Note while it lives.
 */
#include "cli/job_progress.h"

#include "app/host.h"
#include "core/number_format.h"

#include <unistd.h>

#include <algorithm>
#include <ostream>

namespace orbweave::cli {

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Whole minutes and zero-padded seconds, with the fraction dropped: 125.7 s gives "2:05".
std::string Clock(double seconds) {
    const long s = static_cast<long>(seconds);
    const std::string sec = std::to_string(s % 60);
    return std::to_string(s / 60) + ":" + (sec.size() < 2 ? "0" : "") + sec;
}

} // namespace

// Steps is at least 1, so Draw never divides by zero; step_start_ is initialized after start_, so
// it takes the same moment.
JobProgress::JobProgress(std::ostream& err, bool terminal, int steps, bool shown)
    : err_(err), terminal_(terminal), shown_(shown), steps_(std::max(steps, 1)),
      start_(std::chrono::steady_clock::now()), step_start_(start_) {}

JobProgress::~JobProgress() {
    if (terminal_ && shown_ && drawn_) {
        err_ << "\r\x1b[K";
        err_.flush();
    }
}

bool JobProgress::StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

double JobProgress::Elapsed() const {
    return Seconds(std::chrono::steady_clock::now() - start_);
}

void JobProgress::Begin(const std::string& name) {
    name_ = name;
    note_.clear();
    step_start_ = std::chrono::steady_clock::now();
    if (!shown_) return;
    if (terminal_) {
        Draw(0);
    } else {
        // Off a terminal the step number is done_ + 1, the step that is starting.
        err_ << '[' << done_ + 1 << '/' << steps_ << "] " << PrintableText(name) << '\n';
    }
}

void JobProgress::Note(const std::string& title, const std::string& text) {
    if (!terminal_ || !shown_) return; // a log gets the steps only, not every percent
    note_ = text.empty() ? title : title + ": " + text;
    double within = 0;
    const std::string prefix = "progress: ";
    // Only a text that starts with "progress: " and contains " %" moves the bar: "progress: 40 %"
    // gives 0.4, clamped to 0 to 1; any other note leaves it at 0.
    if (text.rfind(prefix, 0) == 0) {
        const std::size_t end = text.find(" %");
        double p = 0;
        if (end != std::string::npos &&
            TryStrToFloat(text.substr(prefix.size(), end - prefix.size()), p))
            within = std::clamp(p / 100, 0.0, 1.0);
    }
    Draw(within);
}

double JobProgress::End() {
    const double took = Seconds(std::chrono::steady_clock::now() - step_start_);
    // The step is counted even when nothing is shown, so the count stays right.
    ++done_;
    if (!shown_) return took;
    const std::string line = '[' + std::to_string(done_) + '/' + std::to_string(steps_) + "] " +
                             PrintableText(name_) + ": " + FormatFloat("0.00", took) + " s";
    if (terminal_) {
        err_ << "\r\x1b[K" << line << '\n';
        // The finished line stays on screen: drawn_ false keeps Print and the destructor from
        // erasing it.
        drawn_ = false;
    } else {
        err_ << line << '\n';
    }
    err_.flush();
    return took;
}

void JobProgress::Print(std::ostream& out, const std::string& line) {
    const bool redraw = terminal_ && shown_ && drawn_;
    if (redraw) {
        err_ << "\r\x1b[K";
        err_.flush();
    }
    out << line << '\n';
    out.flush();
    if (redraw) Draw(within_);
}

void JobProgress::Draw(double within) {
    constexpr int kWidth = 24;
    within_ = within;
    drawn_ = true;
    // Completed steps plus the fraction of the current one: done_ 1, within 0.5 and 4 steps give
    // 0.375, so 9 of 24 cells are filled and 37 % is shown.
    const double whole = std::clamp((done_ + within) / steps_, 0.0, 1.0);
    const int filled = static_cast<int>(whole * kWidth + 0.5);
    std::string line = "\r\x1b[K[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
                       std::to_string(static_cast<int>(whole * 100)) + " %  " + Clock(Elapsed()) +
                       "  " + PrintableText(name_);
    if (!note_.empty()) line += " (" + PrintableText(note_) + ")";
    err_ << line;
    err_.flush();
}

ProgressNotes::ProgressNotes(PrintingHost* host, JobProgress& progress, bool own_percent)
    : host_(host && host->show_progress ? host : nullptr) {
    if (!host_) return;
    // The hook holds `progress` by reference, so it must not outlive that JobProgress; the
    // destructor takes it away.
    host_->on_progress = [&progress, own_percent](const std::string& t, const std::string& x) {
        if (own_percent || !x.starts_with("progress:")) progress.Note(t, x);
    };
}

ProgressNotes::~ProgressNotes() {
    if (host_) host_->on_progress = nullptr;
}

} // namespace orbweave::cli
