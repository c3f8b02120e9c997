// Start-up timing for developers. With ORBWEAVE_STARTUP_TIMING set in the environment the
// desktop program notes the time of each start-up phase and, once the 3D view has
// presented its first frame after the start's work (the demo scene, the command-line
// file), prints to standard error
//
//   orbweave: start-up: process start 0 ms
//   orbweave: start-up: main 38 ms (+38)
//   ...
//   orbweave: first frame after 412 ms
//
// Times are milliseconds since the process started (as the kernel records it, to 10 ms),
// so the dynamic loading before main is counted. ORBWEAVE_STARTUP_TIMING=exit quits the
// program once that is printed (bench/first_frame.sh runs it so). Without the variable
// every call here does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave::gui {

class SceneView;

namespace startup_timing {

// Reads the environment and takes the first time; call at the top of main.
void Begin();
bool Enabled();
// Notes a phase that ended now (once the first frame has been reported, nothing).
void Mark(const char* phase);
// The start's work is done: the next frame the view draws is the first with the scene,
// and the report is printed once that frame has been presented (in the "exit" mode the
// program then quits). `view` may be null (no OpenGL): the report is printed at once.
void StartWorkDone(SceneView* view);

// The text of the report from phases (name, milliseconds since the process started), in
// the order they were noted; the last one is the first frame. Kept apart for the tests.
struct Phase {
    std::string name;
    double ms = 0;
};
std::string FormatReport(const std::vector<Phase>& phases);

// Milliseconds between the process's start and now, from the start time in
// /proc/self/stat (clock ticks after boot) and CLOCK_BOOTTIME; negative where those
// cannot be read.
double MillisecondsSinceProcessStart();
// The start time field of a /proc/<pid>/stat line (the 22nd, counted after the command
// name in parentheses, which may itself hold blanks and parentheses); -1 when missing.
std::int64_t StartTimeTicksFromStat(const std::string& stat_line);

} // namespace startup_timing
} // namespace orbweave::gui
