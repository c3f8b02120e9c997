/*
 * Records named start-up phases with their time since process start in one process-wide State and
 * prints them to standard error once. Begin resets that state and reads ORBWEAVE_STARTUP_TIMING.
 * Mark appends phases until the report is out. StartWorkDone waits for the view's next presented
 * frame and then calls Report, which formats the list with FormatReport and, in "exit" mode, ends
 * the application. Each time is the offset to Begin read from the kernel plus the steady-clock
 * time since Begin, so every phase counts from process start.
 */
#include "gui/startup_timing.h"

#include "core/number_format.h"
#include "gui/scene/scene_view.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orbweave::gui::startup_timing {

namespace {

// Shared by every function here. Once `reported` is set, Mark and StartWorkDone return at once, so
// the report is printed at most once.
struct State {
    bool enabled = false;
    bool quit_after = false;
    bool reported = false;
    double main_ms = 0; // process start to Begin
    std::chrono::steady_clock::time_point begin;
    std::vector<Phase> phases;
};

State& S() {
    static State state;
    return state;
}

// The time since process start: for example, main_ms 38 plus 374 ms of steady clock since Begin
// gives 412.
double Now() {
    const State& s = S();
    return s.main_ms +
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.begin)
               .count();
}

void Report() {
    State& s = S();
    if (s.reported) return;
    s.reported = true;
    std::fputs(FormatReport(s.phases).c_str(), stderr);
    std::fflush(stderr);
    // The exit is queued on qApp's event loop with a zero-delay timer rather than called here.
    if (s.quit_after) QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
}

} // namespace

// The command name may itself hold ')', so the search starts from the end. The first token after
// it is field 3, so reading tokens 3 to 22 leaves field 22 in `field`. A missing ')', too few
// tokens, a non-number or a negative value all give -1.
std::int64_t StartTimeTicksFromStat(const std::string& stat_line) {
    // "pid (comm) state ppid ..." : the fields after the last ')' start with the 3rd.
    const std::size_t close = stat_line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat_line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return -1;
    std::int64_t ticks = -1;
    return TryStrToInt64(field, ticks) && ticks >= 0 ? ticks : -1;
}

// The start ticks after boot are turned into milliseconds and taken from the boot-time clock. For
// example, 5000 ticks at 100 per second is 50000 ms after boot; a clock of 50412 ms gives 412.
double MillisecondsSinceProcessStart() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    const std::int64_t ticks = StartTimeTicksFromStat(line);
    const long per_second = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (ticks < 0 || per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
    const double now_ms =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
    return now_ms - static_cast<double>(ticks) * 1e3 / static_cast<double>(per_second);
}

void Begin() {
    State& s = S();
    // Resetting the whole state lets Begin be called again with no phases left over.
    s = State{};
    const char* value = std::getenv("ORBWEAVE_STARTUP_TIMING");
    // Any non-empty value other than "0" turns timing on; only the exact value "exit" also quits
    // afterwards.
    s.enabled = value && *value && std::string(value) != "0";
    if (!s.enabled) return;
    s.quit_after = std::string(value) == "exit";
    s.begin = std::chrono::steady_clock::now();
    const double since_start = MillisecondsSinceProcessStart();
    // If the start time can't be read, phases count from Begin instead of from process start.
    s.main_ms = since_start < 0 ? 0 : since_start;
    s.phases.push_back({"process start", 0});
    s.phases.push_back({"main", s.main_ms});
}

bool Enabled() {
    return S().enabled;
}

void Mark(const char* phase) {
    State& s = S();
    if (!s.enabled || s.reported) return;
    s.phases.push_back({phase, Now()});
}

void StartWorkDone(SceneView* view) {
    State& s = S();
    if (!s.enabled || s.reported) return;
    Mark("start work done");
    if (!view) {
        Report();
        return;
    }
    // The next paintGL draws the scene the start built; its frame counts once the window
    // has composed it and swapped the buffers.
    const std::uint64_t frames_before = view->frameCount();
    QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [view, frames_before] {
        if (S().reported || view->frameCount() <= frames_before) return;
        Mark("first frame presented");
        Report();
    });
    view->update();
}

// The last phase is printed as the first frame; every earlier one gets its name and, from the
// second on, the step from the one before. For example, phases at 0, 38 and 412 give "process
// start 0 ms", "main 38 ms (+38)" and "first frame after 412 ms". An empty list gives an empty
// string.
std::string FormatReport(const std::vector<Phase>& phases) {
    std::string text;
    double previous = 0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const Phase& p = phases[i];
        if (i + 1 == phases.size()) {
            text += "orbweave: first frame after " + FormatFloat("0", p.ms) + " ms\n";
            break;
        }
        text += "orbweave: start-up: " + p.name + " " + FormatFloat("0", p.ms) + " ms";
        if (i > 0) text += " (+" + FormatFloat("0", p.ms - previous) + ")";
        text += "\n";
        previous = p.ms;
    }
    return text;
}

} // namespace orbweave::gui::startup_timing
