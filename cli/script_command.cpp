// orbweave-cli SCRIPT.orbs: runs a script without a window. The script log goes to
// standard output as it is written; every plot becomes a CSV table and an SVG picture
// in the output folder, every two-dimensional plot a PNG picture; "interrupt" continues at once;
// Ctrl+C and SIGTERM abort the run as the "abort" button does. --sandbox keeps the script's files
// inside a folder (io/file_sandbox.h), --time-limit stops a run that does not end
// (scripting/script_limits.h).
#include "cli/script_command.h"
#include "cli/command_support.h"
#include "cli/interrupts.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/text_split.h"
#include "io/file_sandbox.h"
#include "io/plot_files.h"
#include "io/script_files.h"
#include "io/svg_plot.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_commands.h"
#include "scripting/script_limits.h"
#include "scripting/script_runner.h"
#include "visual/image_writer.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>

namespace orbweave::cli {

namespace {

// The exit status of a run the time limit stopped (as timeout(1) ends a command).
constexpr int kTimeLimitStatus = 124;

// A file name made of a plot title: letters, digits, '-', '_' and '.', the rest '_'.
std::string TitleForFile(const std::string& title) {
    std::string s;
    for (char c : title.substr(0, 60))
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
                 ? c
                 : '_';
    return s.empty() ? "plot" : s;
}

} // namespace

int RunScriptFile(Session& s, const std::string& file, const ScriptFileOptions& options) {
    namespace fs = std::filesystem;
    Workspace& ws = s.ws;
    double time_limit = 0;
    if (!options.time_limit.empty() && (!TryStrToFloat(options.time_limit, time_limit) ||
                                        !(time_limit > 0) || !std::isfinite(time_limit)))
        throw UsageProblem{"--time-limit takes seconds above 0 (decimal comma), not \"" +
                           options.time_limit + "\""};
    if (!fs::is_regular_file(file)) {
        s.err << "cannot find scripting-file [" << PrintableText(fs::path(file).filename().string())
              << "]!\n";
        return 1;
    }
    const std::string script_folder = fs::absolute(file).parent_path().string();
    std::string out = options.out;
    if (!options.sandbox.empty()) {
        std::error_code ec;
        if (!fs::is_directory(options.sandbox, ec))
            throw UsageProblem{"--sandbox " + options.sandbox + ": there is no such folder"};
        // The script reads and writes in the sandbox; it may read its own folder as well.
        EnterScriptSandbox(ws, options.sandbox, {script_folder});
        if (out.empty()) out = options.sandbox;
        try {
            ScriptFilePath(ws, fs::absolute(out).string(), ScriptFileAccess::Write);
        } catch (const InputError&) {
            throw UsageProblem{"--out " + out + " lies outside the sandbox " +
                               ws.scripting.sandbox};
        }
    }
    ws.folders.project = OutputFolder(out.empty() ? script_folder : out);
    ws.scripting.output_folder = ws.folders.project;
    ws.scripting.script_folder = script_folder + "/";
    for (const std::string& p : options.params) {
        const std::size_t eq = p.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageProblem{"--param takes NAME=VALUE, not \"" + p + "\""};
        const std::string name = AsciiUpper(p.substr(0, eq)), value = p.substr(eq + 1);
        double v = 0;
        if (!TryStrToFloat(value, v))
            throw UsageProblem{"--param " + p + ": '" + value +
                               "' is not a number (decimal comma)"};
        ws.scripting.preset_params[name] = value;
        SetParamValue(ws, name, v);
    }

    std::ostream& o = s.out;
    ws.memory.on_log = [&o](const std::string& line) {
        o << PrintableText(line) << '\n' << std::flush;
    };
    int plots = 0;
    std::vector<std::string> written;
    if (s.host)
        s.host->on_plot = [&](const PlotSeries& series) {
            const std::string base = ws.folders.project + "plot_" + FormatFloat("000", ++plots) +
                                     "_" + TitleForFile(series.title);
            WritePlotCsv(base + ".csv", series);
            WriteChartSvg(base + ".svg", SeriesChart({series}, series.title));
            written.push_back(base + ".svg");
        };
    if (s.host)
        s.host->on_image = [&](const std::string& title, const std::vector<std::uint32_t>& pixels,
                               int w, int h) {
            const std::string base = ws.folders.project + "image_" + FormatFloat("000", ++plots) +
                                     "_" + TitleForFile(title);
            written.push_back(SaveBitmapToFile(pixels, w, h, base + ".png"));
        };
    const ScopeExit reset([&s] {
        s.ws.memory.on_log = nullptr;
        if (s.host) s.host->on_plot = nullptr, s.host->on_image = nullptr;
    });

    ws.scripting.editors[0].file_name = file;
    // Ctrl+C and SIGTERM abort the run as the "abort" button does (cli/interrupts.h).
    const InterruptScope interrupts(ws);
    ws.scripting.editors[0].lines = ReadTextLines(file);
    StopIfInterrupted();
    ScriptEnd end = ScriptEnd::Error;
    {
        std::optional<ScriptTimeLimit> limit;
        if (time_limit > 0) limit.emplace(ws, time_limit);
        end = RunScriptSlot(ws, 0);
    }
    for (const std::string& w : written) s.err << "written: " << PrintableText(w) << '\n';
    // A signal also ends a run that stopped on the error it caused (a system-matrix run
    // cancelled by it).
    if (const int signal = InterruptSignal()) {
        s.err << "orbweave-cli: script aborted by user\n";
        return InterruptedStatus(signal);
    }
    switch (end) {
    case ScriptEnd::Finished:
    case ScriptEnd::LoopBreak:
        return 0;
    case ScriptEnd::Aborted:
        s.err << "orbweave-cli: script aborted by user\n";
        return 130;
    case ScriptEnd::TimeLimit:
        s.err << "orbweave-cli: script stopped: time limit of " << FloatToStr(time_limit)
              << " s reached\n";
        return kTimeLimitStatus;
    case ScriptEnd::Error:
        break;
    }
    // The log's newest entries are "script aborted by error", the stop line and the error.
    const auto& log = ws.memory.log;
    std::string message = log.size() > 3 ? log[3] : std::string();
    s.err << "orbweave-cli: " << PrintableText(log.size() > 2 ? log[2] : "") << " "
          << PrintableText(message) << '\n';
    return 1;
}

} // namespace orbweave::cli
