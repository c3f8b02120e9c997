// The main job: simulates the scanner of the loaded scene and writes its results folder.
// The field at the origin, the picture of every visible slice, and for every used receive
// coil a data set (.mpi and .dbl), its spectrum as CSV and as an SVG picture, and a table
// of its strongest spectral lines; optionally one MDF measurement of every coil's data
// set; report.txt with every line of the report; and report.html (io/html_report.h), the
// same results as a page with its pictures beside it: report_slice_<i>_<name>.png (the
// slice colour-mapped with axes and colour bar), report_signal_<coil>.svg and
// report_spectrum_<coil>.svg (the strongest lines numbered). The command line (`run`), the
// window ("run project") and Python (`Scene.run`) all call it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

struct RunProjectOptions {
    std::string out;          // the results folder, made when missing
    std::string project;      // the project file the scene came from ("" when none)
    std::string mdf;          // "" or the folder of the MDF measurement <project name>.mdf
    bool fourier = false;     // the MDF measurement's data in Fourier form
    double load_seconds = -1; // the time the load took, reported when 0 or more
    // Parts of the project that did not load, reported as "not loaded: <text>".
    std::vector<std::string> not_loaded;
};

// How a face follows the job; every hook may be empty.
struct RunProjectFollower {
    // The number of steps, once the job knows it (the field query, each visible slice,
    // each used receive coil, the report).
    std::function<void(int steps)> steps;
    // A step starts; it ends with step_ends and the seconds it took.
    std::function<void(const std::string& step)> step_begins;
    std::function<void(double seconds)> step_ends;
    // A line of the report, as it is made.
    std::function<void(const std::string& line)> line;
    // Called between the steps (a place where the job may stop): may throw to end it.
    std::function<void()> safe_point;
    // Asked by each receive coil's data run once its signal is computed: true ends the
    // job there, before that data set is written.
    std::function<bool()> stopped;
};

struct RunProjectResult {
    std::vector<std::string> report; // the lines of report.txt
    std::string report_file;         // the path of report.txt
    std::string html_file;           // the path of report.html
};

// Runs the job on the scene in `ws` as it stands (load the project first). The output
// folder becomes the project folder; the receive coils' data sets are kept in the script
// memory under their file names. Errors are the engine's, naming the file that could not
// be written.
RunProjectResult RunProject(Workspace& ws, const RunProjectOptions& options,
                            const RunProjectFollower& follow = {});

// A name made safe as part of a file name: letters, digits, '-', '_' and '.' stay, every
// other character becomes '_' ("_" for an empty name).
std::string FileNamePart(const std::string& name);

// The path of the MDF measurement the job writes for `options` ("" without one).
std::string RunProjectMdfFile(const RunProjectOptions& options);

} // namespace orbweave
