/*
 * Checks and converts the arguments of the data, plot and work-field commands. Every refusal goes
 * through Refuse, so it raises InputError prefixed with the command word as the table spells it.
 * The range and finiteness checks wrap the generic IntArg and NumberArg readers. Existing and
 * Target resolve data sets through DataArg into the workspace's data list, and FieldArg indexes
 * the work fields. RefreshFieldRange recomputes a field's size and extremes from its pixel array;
 * GreyPixels scales by those stored extremes, so they must be current before a field is shown.
 */
#include "scripting/data_command_args.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/workspace.h"
#include "scripting/script_commands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orbweave::script_cmd::data_args {

// Gives the table's spelling when the first token names a row, else the token as it stands; a line
// with no tokens gives an empty word.
std::string Word(const ScriptRun& run) {
    if (run.tok.empty()) return "";
    const ScriptCommand* c = FindScriptCommand(run.tok[0]);
    return c ? std::string(c->word) : run.tok[0];
}

void Refuse(const ScriptRun& run, const std::string& what) {
    throw InputError(Word(run) + ": " + what);
}

// DataArg throws for a name it cannot find, so the index cast here is never negative.
TSData& Existing(ScriptRun& run, std::size_t k) {
    return run.ws.memory.data[static_cast<std::size_t>(DataArg(run, k, false))];
}

// Same lookup as Existing, but a missing name is created.
TSData& Target(ScriptRun& run, std::size_t k) {
    return run.ws.memory.data[static_cast<std::size_t>(DataArg(run, k, true))];
}

void NeedValues(const ScriptRun& run, const TSData& d) {
    if (d.data.empty()) Refuse(run, "data set " + d.name + " has no values");
}

// Both bounds are inclusive: with lo 0 and hi 4, an argument of 4 passes and 5 is refused as "work
// field 5 is not within 0 … 4".
std::int64_t IntIn(ScriptRun& run, std::size_t k, std::int64_t lo, std::int64_t hi,
                   const std::string& what) {
    const std::int64_t v = IntArg(run, k);
    if (v < lo || v > hi)
        Refuse(run,
               what + " " + IntToStr(v) + " is not within " + IntToStr(lo) + " … " + IntToStr(hi));
    return v;
}

// The fallback is returned as given, without the range check.
std::int64_t IntIn(ScriptRun& run, std::size_t k, std::int64_t lo, std::int64_t hi,
                   const std::string& what, std::int64_t fallback) {
    return HasArg(run, k) ? IntIn(run, k, lo, hi, what) : fallback;
}

// NumberArg can yield an infinity or NaN; both are refused here.
double Finite(ScriptRun& run, std::size_t k, const std::string& what) {
    const double v = NumberArg(run, k);
    if (!std::isfinite(v)) Refuse(run, what + " " + FloatToStr(v) + " is no finite number");
    return v;
}

double Finite(ScriptRun& run, std::size_t k, const std::string& what, double fallback) {
    return HasArg(run, k) ? Finite(run, k, what) : fallback;
}

// Only one leading "&&" is removed, so an argument of just "&&" becomes empty and is refused.
std::string OutName(const ScriptRun& run, std::size_t k) {
    NeedArgs(run, k);
    std::string_view name = run.tok[k];
    if (name.substr(0, 2) == "&&") name.remove_prefix(2);
    if (name.empty())
        Refuse(run, "argument " + IntToStr(static_cast<std::int64_t>(k)) + " names no parameter");
    return std::string(name);
}

const std::vector<TComplex1DArray>& KeptSF(const ScriptRun& run) {
    const std::vector<TComplex1DArray>& sf = run.ws.memory.sf_data;
    if (sf.empty())
        Refuse(run, "no system-function data kept (Generate_SM_data with keep 1 fills it)");
    return sf;
}

// The upper bound is the field count minus one; with no fields hi is −1 and every index is
// refused.
TField& FieldArg(ScriptRun& run, std::size_t k) {
    const std::int64_t i =
        IntIn(run, k, 0, static_cast<std::int64_t>(run.ws.memory.fields.size()) - 1, "work field");
    return run.ws.memory.fields[static_cast<std::size_t>(i)];
}

// The fallback index is used without a range check, so it must lie within the field list.
TField& FieldArg(ScriptRun& run, std::size_t k, std::int64_t fallback) {
    if (HasArg(run, k)) return FieldArg(run, k);
    return run.ws.memory.fields[static_cast<std::size_t>(fallback)];
}

// The refusal finds the field's number by pointer difference from the start of ws.memory.fields,
// so the field passed is expected to be one of those.
void NeedPixels(const ScriptRun& run, const TField& field) {
    if (field.sx <= 0 || field.sy <= 0 || field.data.size() == 0) {
        const auto& fields = run.ws.memory.fields;
        const auto i = static_cast<std::int64_t>(&field - fields.data());
        Refuse(run, "work field " + IntToStr(i) + " is empty");
    }
}

// For example "scan.mpi" gives ".MPI".
std::string FileExtension(const std::string& file) {
    return AsciiUpper(std::filesystem::path(file).extension().string());
}

// The error_code overload keeps a filesystem failure from throwing, so it is refused like a
// missing file; a directory is refused too.
void NeedFile(const ScriptRun& run, const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) Refuse(run, "cannot find file [" + file + "]");
}

ImageSize ImageSizeArgs(ScriptRun& run, std::size_t kx, std::size_t ky) {
    const std::int64_t sx = IntIn(run, kx, 1, 65535, "sizeX");
    const std::int64_t sy = IntIn(run, ky, 1, 65535, "sizeY");
    // Each side is at most 65535, so the product fits in int64 before the comparison; 20000 x
    // 10000 = 200000000 is refused.
    if (sx * sy > kMaxPixels)
        Refuse(run, "an image of " + IntToStr(sx) + " x " + IntToStr(sy) +
                        " pixels is larger than " + IntToStr(kMaxPixels) + " pixels");
    return {static_cast<std::size_t>(sx), static_cast<std::size_t>(sy)};
}

// NaN pixels are skipped, so a field with no other values keeps min = max = 0 and zero
// coordinates. Strict comparisons keep the first of equal extremes in row-major order, and sizes
// of at most 65535 keep the 16-bit coordinates exact.
void RefreshFieldRange(TField& field) {
    field.sx = static_cast<std::int32_t>(field.data.cols());
    field.sy = static_cast<std::int32_t>(field.data.rows());
    field.min = 0;
    field.max = 0;
    field.mincoords = {};
    field.maxcoords = {};
    bool first = true;
    for (std::size_t r = 0; r < field.data.rows(); ++r)
        for (std::size_t c = 0; c < field.data.cols(); ++c) {
            const double v = field.data[r][c];
            if (std::isnan(v)) continue;
            const TCoord here{static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r)};
            if (first || v < field.min) field.min = v, field.mincoords = here;
            if (first || v > field.max) field.max = v, field.maxcoords = here;
            first = false;
        }
}

TField FieldOf(TReal2DArray values) {
    TField f;
    f.data = std::move(values);
    RefreshFieldRange(f);
    return f;
}

// Every pixel starts as opaque black. For example, with min 2 and max 6, a value of 5 gives (5 −
// 2) / 4 = 0.75, and 0.75 · 255 = 191.25 rounds to 191, so the pixel is 0xFFBFBFBF.
std::vector<std::uint32_t> GreyPixels(const TField& field) {
    const double range = field.max - field.min;
    std::vector<std::uint32_t> pixels(field.data.size(), 0xFF000000u);
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        const double v = field.data.data()[p];
        // A zero or NaN range, or a pixel that is infinite or NaN, leaves the pixel black.
        if (!(range > 0) || !std::isfinite(v)) continue;
        const double level = std::clamp((v - field.min) / range, 0.0, 1.0);
        const auto g = static_cast<std::uint32_t>(std::lround(level * 255));
        pixels[p] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
    return pixels;
}

// The width and height come from the pixel array, not from sx and sy.
void ShowField(Workspace& ws, const TField& field, const std::string& title) {
    ws.host.ShowImage(title, GreyPixels(field), static_cast<int>(field.data.cols()),
                      static_cast<int>(field.data.rows()));
}

} // namespace orbweave::script_cmd::data_args
