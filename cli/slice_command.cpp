#include "cli/slice_command.h"

#include "app/workspace.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "io/data_files.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <array>
#include <optional>
#include <ostream>
#include <sstream>

namespace orbweave {

const char* const kSliceCommandUsage =
    R"(usage: orbweave-cli slice --conductor "LINE" [--current A] [--conductor-place "P"] ...
                        [--place "P"] [--size N] [--plot P] [--collection C]
                        [--render R] [--render-value V] [--range "MIN MAX"]
                        --png FILE [--2df FILE]

  --conductor "LINE"        a conductor built from a generator line
                            ("Solenoid 64 20 10 0 2"); repeat for more
  --current A               current of the conductor given last (default 1)
  --conductor-place "P"     placement of the conductor given last
  --place "P"               placement of the slice plane (10 x 10 mm before scaling)
                            P = "tx ty tz rx ry rz sx sy sz" (mm, degrees, factors)
  --size N                  N x N samples and pixels, 1 ... 4096 (default 100)
  --plot P                  0 normal, 1 contour, 2 min_to_max, 3 dB/dt, 4 dB/dr,
                            5 phase, 6 rotation (default 0)
  --collection C            0 abs, 1 hold max, 2 hold min, 3 x, 4 y, 5 z (default 0)
  --render R                0 grey ramp, 1 contour bands (default 0)
  --render-value V          contour period in grey levels (default 1)
  --range "MIN MAX"         fixed display range in µT (default: each image's own)
  --png FILE                the image
  --2df FILE                the field magnitude as a 2D data file

Numbers use the decimal comma.
)";

namespace {

struct ConductorSpec {
    std::string line;
    std::optional<double> current;
    std::optional<std::array<double, 9>> place;
};

struct SliceJob {
    std::vector<ConductorSpec> conductors;
    std::optional<std::array<double, 9>> place;
    int size = 100;
    int plot = 0, collection = 0, render = 0;
    double render_value = 1;
    std::optional<std::array<double, 2>> range;
    std::string png, field2d;
};

// Wrong arguments: the problem, then what is accepted.
struct UsageProblem {
    std::string text;
};

template <std::size_t N>
std::array<double, N> Numbers(const std::string& option, const std::string& text) {
    std::istringstream words(text);
    std::array<double, N> values{};
    std::string word;
    std::size_t count = 0;
    while (words >> word) {
        if (count == N) break;
        double v;
        if (!TryStrToFloat(word, v))
            throw UsageProblem{option + ": '" + word + "' is not a number"};
        values[count++] = v;
    }
    if (count != N || (words >> word))
        throw UsageProblem{option + " takes " + std::to_string(N) + " numbers in one argument"};
    return values;
}

int WholeNumber(const std::string& option, const std::string& text) {
    std::int32_t v;
    if (!TryStrToInt(text, v)) throw UsageProblem{option + " takes a whole number"};
    return v;
}

SliceJob Parse(const std::vector<std::string>& args) {
    SliceJob job;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) throw UsageProblem{option + " needs a value"};
        const std::string& value = args[++i];
        auto last_conductor = [&]() -> ConductorSpec& {
            if (job.conductors.empty()) throw UsageProblem{option + " must follow a --conductor"};
            return job.conductors.back();
        };
        if (option == "--conductor") {
            job.conductors.push_back({value, {}, {}});
        } else if (option == "--current") {
            double a;
            if (!TryStrToFloat(value, a)) throw UsageProblem{"--current takes a number"};
            last_conductor().current = a;
        } else if (option == "--conductor-place") {
            last_conductor().place = Numbers<9>(option, value);
        } else if (option == "--place") {
            job.place = Numbers<9>(option, value);
        } else if (option == "--size") {
            job.size = WholeNumber(option, value);
            if (job.size < 1 || job.size > 4096) throw UsageProblem{"--size must be 1 ... 4096"};
        } else if (option == "--plot") {
            job.plot = WholeNumber(option, value);
            if (job.plot < 0 || job.plot > 6) throw UsageProblem{"--plot must be 0 ... 6"};
        } else if (option == "--collection") {
            job.collection = WholeNumber(option, value);
            if (job.collection < 0 || job.collection > 5)
                throw UsageProblem{"--collection must be 0 ... 5"};
        } else if (option == "--render") {
            job.render = WholeNumber(option, value);
            if (job.render < 0 || job.render > 1) throw UsageProblem{"--render must be 0 or 1"};
        } else if (option == "--render-value") {
            if (!TryStrToFloat(value, job.render_value))
                throw UsageProblem{"--render-value takes a number"};
        } else if (option == "--range") {
            job.range = Numbers<2>(option, value);
        } else if (option == "--png") {
            job.png = value;
        } else if (option == "--2df") {
            job.field2d = value;
        } else {
            throw UsageProblem{"unknown slice option " + option};
        }
    }
    if (job.conductors.empty()) throw UsageProblem{"slice needs at least one --conductor"};
    if (job.png.empty()) throw UsageProblem{"slice needs --png FILE"};
    return job;
}

void Run(Workspace& ws, const SliceJob& job, std::ostream& out) {
    for (const ConductorSpec& conductor_job : job.conductors) {
        const int c = AddConductor(ws, conductor_job.line);
        if (conductor_job.current) ws.conductors[static_cast<std::size_t>(c)].current = *conductor_job.current;
        if (conductor_job.place) {
            const auto& p = *conductor_job.place;
            SetPlacement(ws, c, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], kPlaceAll);
        }
    }
    const int s = AddSlice(ws);
    if (job.place) {
        const auto& p = *job.place;
        SetSlicePlacement(ws, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], -1);
    }
    SetSliceSize(ws, s, job.size, job.size);
    AcceptSliceSettings(ws, s, !job.range, job.plot, job.collection, job.render, job.render_value,
                        job.range ? (*job.range)[0] : 0, job.range ? (*job.range)[1] : 0);
    RefreshSliceImage(ws, s);
    const TSlice& slice = ws.slices[static_cast<std::size_t>(s)];
    out << SliceRangeLabel(slice) << '\n';
    out << "written: " << SaveBitmapToFile(slice.Texture, job.png) << '\n';
    if (!job.field2d.empty())
        out << "written: " << WriteField(job.field2d, SliceToField(ws, s, 0)) << '\n';
}

} // namespace

int RunSliceCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
    SliceJob job;
    try {
        job = Parse(args);
    } catch (const UsageProblem& p) {
        err << "orbweave-cli: " << p.text << "\n\n" << kSliceCommandUsage;
        return 2;
    }
    try {
        Run(ws, job, out);
    } catch (const OrbError& e) {
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace orbweave
