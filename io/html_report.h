// report.html: the main job's results as one page a researcher reads in a browser and
// prints on A4. The page is self-contained: its style is inline, it has no scripts and
// loads nothing from the network; its pictures are files beside it, named relative to it.
//
// The page carries what report.txt says, arranged: the program version and the command
// line, the scene (conductors with their generator lines and currents, ensembles with
// their particle counts, receive coils), the field at the origin, each slice as a
// colour-mapped picture with colour bar and axes, each receive coil's signal over time and
// its spectrum with the strongest lines marked and tabled, the time of every step, and
// report.txt itself at the end.
//
// For readers and tests the parts carry classes: each slice is a <figure class="slice">
// whose data-min / data-max hold the slice's extremes and whose caption shows them in
// <span class="bar-min"> / <span class="bar-max"> as the colour bar writes them; every
// picture is an <img> with its width and height in pixels.
#pragma once

#include "signals/strongest_lines.h"

#include <string>
#include <vector>

namespace orbweave {

struct ReportPicture {
    std::string file; // relative to the page
    int width = 0, height = 0;
};

struct ReportPage {
    std::string version;      // the program's caption
    std::string command_line; // the command that makes this run
    std::string project, output;
    std::vector<std::string> summary; // scene lines: field kernel, counts, data size …

    struct Conductor {
        std::string name, line, current;
        bool used = false, receive = false;
    };
    std::vector<Conductor> conductors;
    struct Ensemble {
        std::string name;
        std::size_t particles = 0;
        bool used = false;
    };
    std::vector<Ensemble> ensembles;

    std::vector<std::string> field_at_origin; // the lines of the field query

    struct Slice {
        std::string name, grey_file, unit;
        ReportPicture picture;
        double min = 0, max = 0;
    };
    std::vector<Slice> slices;

    struct Coil {
        std::string name, data_file, note; // note: why there is no signal
        std::size_t samples = 0;
        ReportPicture signal, spectrum;
        double spectrum_top = 0; // Hz, the highest frequency the spectrum chart shows
        std::vector<SpectralLine> strongest;
    };
    std::vector<Coil> coils;

    struct Step {
        std::string name;
        double seconds = 0;
    };
    std::vector<Step> steps;
    double total_seconds = 0;
    std::vector<std::string> report_lines; // report.txt
};

std::string ReportHtml(const ReportPage& page);
// Written under a temporary name and renamed; OrbError when it cannot be written.
void WriteReportHtml(const std::string& path, const ReportPage& page);

} // namespace orbweave
