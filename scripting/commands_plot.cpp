// Graphs, images, the five work fields, trajectories and relaxation maps.
#include "scripting/commands_data.h"
#include "scripting/script_plots.h"

#include "core/array_ops.h"
#include "core/number_format.h"
#include "core/series_ops.h"
#include "io/data_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/data_command_args.h"
#include "scripting/script_commands.h"
#include "systemmatrix/trajectory_image.h"
#include "visual/image_writer.h"
#include "visual/matrix_pictures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orbweave::script_cmd {

using namespace data_args;

namespace {

// Sample numbers 0 … n-1, used as the x values of a plot against index.
std::vector<double> Indices(std::size_t n) {
    std::vector<double> x(n);
    std::iota(x.begin(), x.end(), 0.0);
    return x;
}

std::string FieldTitle(const ScriptRun& run, const TField& field) {
    // The pointer difference gives the field's position in memory.fields. This is meaningful only
    // for fields that are elements of that vector.
    return "field " + IntToStr(&field - run.ws.memory.fields.data());
}

// Puts a finished image into the work field and shows it.
void StoreAndShow(ScriptRun& run, TField& field, TReal2DArray image, const std::string& title) {
    // The whole field is replaced, so its earlier size and values are discarded.
    field = FieldOf(std::move(image));
    ShowField(run.ws, field, title);
}

// min … max of the values mapped to 0 … 1 (all 0 when they are all equal).
TReal1DArray UnitRange(const TReal1DArray& v) {
    TReal1DArray out(v.size());
    if (v.empty()) return out;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double min = *lo, range = *hi - *lo;
    // The negated test also catches a NaN range. For example, {2, 4, 6} maps to {0, 0.5, 1}.
    if (!(range > 0)) return out;
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = (v[i] - min) / range;
    return out;
}

} // namespace

// --- Graphs ----------------------------------------------------------------------------

void Plot_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    AddScriptPlot(run.ws, {.title = d.name,
                           .x = Indices(d.data.size()),
                           .y = d.data,
                           .x_axis = {"index"},
                           .y_axis = {d.name}});
}

void Plot_data_XY(ScriptRun& run) {
    const TSData& x = Existing(run, 1);
    const TSData& y = Existing(run, 2);
    // Both series are cut to the shorter length, so each x has a y.
    const std::size_t n = std::min(x.data.size(), y.data.size());
    AddScriptPlot(run.ws, {.title = y.name,
                           .x = {x.data.begin(), x.data.begin() + static_cast<std::ptrdiff_t>(n)},
                           .y = {y.data.begin(), y.data.begin() + static_cast<std::ptrdiff_t>(n)},
                           .x_axis = {x.name},
                           .y_axis = {y.name}});
}

void Plot_complexdata(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    // The part defaults to 0: 0 magnitude, 1 real, 2 imaginary, 3 phase in radians from atan2 (−π
    // … π).
    const std::int64_t part = IntIn(run, 2, 0, 3, "part", 0);
    std::vector<double> y(d.cdata.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const Complex c = d.cdata[i];
        y[i] = part == 0   ? ComplexMagnitude(c)
               : part == 1 ? c.x
               : part == 2 ? c.y
                           : std::atan2(c.y, c.x);
    }
    static constexpr const char* kParts[] = {"abs", "real", "imag", "phase"};
    AddScriptPlot(run.ws, {.title = d.name,
                           .x = Indices(y.size()),
                           .y = std::move(y),
                           .x_axis = {"index"},
                           .y_axis = {d.name + " (" + kParts[part] + ")", part == 3 ? "rad" : ""}});
}

void Plot_complexdata_XY(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    AddScriptPlot(run.ws, {.title = d.name,
                           .x = ComplexToReal(d.cdata, 0),
                           .y = ComplexToReal(d.cdata, 1),
                           .x_axis = {d.name + " (real)"},
                           .y_axis = {d.name + " (imag)"}});
}

void Plot_savedata(ScriptRun& run) {
    SaveScriptPlots(run.ws, FileArg(run, 1));
}

// --- Images into the work fields -------------------------------------------------------

void plot2d_sf(ScriptRun& run) {
    NeedArgs(run, 3);
    const std::vector<TComplex1DArray>& sf = KeptSF(run);
    // The row must exist in every kept SF entry, so its bound comes from the shortest entry.
    const std::int64_t shortest = static_cast<std::int64_t>(
        std::min_element(sf.begin(), sf.end(), [](const auto& a, const auto& b) {
            return a.size() < b.size();
        })->size());
    const auto row = static_cast<std::size_t>(IntIn(run, 1, 0, shortest - 1, "row"));
    const ImageSize size = ImageSizeArgs(run, 2, 3);
    const std::int64_t part = IntIn(run, 4, 0, 2, "part", 0);
    TField& field = FieldArg(run, 5, 0);
    TReal2DArray image(size.sy, size.sx);
    // Entry v goes to the v-th pixel in row-major order. Pixels beyond the number of entries are
    // not written, and entries beyond the pixel count are dropped.
    for (std::size_t v = 0; v < std::min(sf.size(), image.size()); ++v) {
        const Complex c = sf[v][row];
        image.data()[v] = part == 0 ? ComplexMagnitude(c) : part == 1 ? c.x : c.y;
    }
    StoreAndShow(run, field, std::move(image),
                 "SF row " + IntToStr(static_cast<std::int64_t>(row)));
}

void plot2d_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    const ImageSize size = ImageSizeArgs(run, 2, 3);
    TField& field = FieldArg(run, 4, 0);
    TReal2DArray image(size.sy, size.sx);
    // Values fill the image row by row. For example, a 10 × 10 image takes the first 100 of 150
    // values.
    std::copy_n(d.data.begin(), std::min(d.data.size(), image.size()), image.data());
    StoreAndShow(run, field, std::move(image), d.name);
}

void plot2d_savedata(ScriptRun& run) {
    const TField& field = FieldArg(run, 1);
    NeedPixels(run, field);
    const std::string file = FileArg(run, 2);
    const std::string ext = FileExtension(file);
    if (ext == ".2DF") {
        WriteField(file, field);
    } else if (ext == ".PNG") {
        // Each value as zoom × zoom pixels, so that a small image can be looked at.
        const std::int64_t zoom = IntArg(run, 3, 1);
        if (zoom < 1 || zoom > 64) Refuse(run, "the zoom must be 1 … 64, not " + IntToStr(zoom));
        // Zoom 1 writes the field as it is. Any other zoom writes a scaled copy.
        const TField shown =
            zoom == 1 ? field : Scale_field(field, static_cast<double>(zoom), false);
        // The bitmap's width is the column count and its height is the row count.
        SaveBitmapToFile(GreyPixels(shown), static_cast<std::int32_t>(shown.data.cols()),
                         static_cast<std::int32_t>(shown.data.rows()), file);
    } else {
        Refuse(run, "the file [" + TextArg(run, 2) + "] must end in .2DF or .PNG");
    }
}

void plot2d_compare(ScriptRun& run) {
    const TField& a = FieldArg(run, 1);
    const TField& b = FieldArg(run, 2);
    NeedPixels(run, a);
    NeedPixels(run, b);
    const std::string file = FileArg(run, 3);
    if (FileExtension(file) != ".PNG")
        Refuse(run, "the file [" + TextArg(run, 3) + "] must end in .PNG");
    const std::string title_a = HasArg(run, 4) ? TextArg(run, 4) : std::string("field a");
    const std::string title_b = HasArg(run, 5) ? TextArg(run, 5) : std::string("field b");
    const double pitch = Finite(run, 6, "pitch", 0);
    if (pitch < 0) Refuse(run, "the pitch must be 0 or more");
    // Flattens the field row by row into a grid of cols × rows values.
    auto grid = [](const TField& f) {
        ScalarGrid g{
            static_cast<std::int32_t>(f.data.cols()), static_cast<std::int32_t>(f.data.rows()), {}};
        for (std::size_t r = 0; r < f.data.rows(); ++r)
            g.values.insert(g.values.end(), f.data[r].begin(), f.data[r].end());
        return g;
    };
    const ScalarGrid ga = grid(a), gb = grid(b);
    // With a pitch the axes give mm from the grid's centre, without it the pixel index.
    auto axis = [pitch](const char* name, std::int32_t count) {
        // Without a pitch the axis is the pixel index. With one it is centred, e.g. 101 columns at
        // pitch 0.5 give −25 … 25 mm.
        if (pitch == 0) return PictureAxis{name, 0, static_cast<double>(count - 1)};
        const double half = (count - 1) * pitch / 2;
        return PictureAxis{std::string(name) + " [mm]", -half, half};
    };
    SaveBitmapToFile(
        ComparisonPicture(ga, title_a, gb, title_b, axis("column", ga.cols), axis("row", ga.rows)),
        file);
}

void plot2d_path_data(ScriptRun& run) {
    const TSData& x = Existing(run, 1);
    const TSData& y = Existing(run, 2);
    const ImageSize size = ImageSizeArgs(run, 3, 4);
    TField& field = FieldArg(run, 5, 0);
    TReal2DArray image(size.sy, size.sx);
    const std::size_t n = std::min(x.data.size(), y.data.size());
    const double wx = static_cast<double>(size.sx - 1), wy = static_cast<double>(size.sy - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // Coordinates are expected in 0 … 1 and are scaled by size − 1. For example, with sx = 64,
        // x = 0.5 gives 31.5, which nearbyint in the default rounding mode makes 32.
        const double c = std::nearbyint(wx * x.data[i]), r = std::nearbyint(wy * y.data[i]);
        if (!(c >= 0 && c <= wx && r >= 0 && r <= wy)) continue; // outside, or NaN
        // Each hit adds 1, so a pixel holds how many samples landed on it.
        image[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] += 1;
    }
    StoreAndShow(run, field, std::move(image), y.name);
}

void PSF_gauss(ScriptRun& run) {
    NeedArgs(run, 4);
    const ImageSize size = ImageSizeArgs(run, 2, 3);
    const double sigma = Finite(run, 4, "sigma");
    if (!(sigma > 0)) Refuse(run, "sigma must be positive");
    // The centre is the integer half. For example, sx = 64 gives cx = 32 and sx = 5 gives 2; the
    // peak there is 1, not normalized to sum 1.
    const double cx = static_cast<double>(size.sx / 2), cy = static_cast<double>(size.sy / 2);
    TReal1DArray values(size.sx * size.sy);
    for (std::size_t r = 0; r < size.sy; ++r)
        for (std::size_t c = 0; c < size.sx; ++c) {
            const double dx = static_cast<double>(c) - cx, dy = static_cast<double>(r) - cy;
            // The values are stored row-major as a flat series in the target data set.
            values[r * size.sx + c] = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        }
    Target(run, 1).data = std::move(values);
}

void plot2d_traj_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    NeedValues(run, d);
    const ImageSize size = ImageSizeArgs(run, 2, 3);
    const double f1 = Finite(run, 4, "f1"), f2 = Finite(run, 5, "f2");
    const double dx = Finite(run, 6, "dx", 0), dy = Finite(run, 7, "dy", 0);
    const auto last = static_cast<std::int64_t>(d.data.size()) - 1;
    const std::int64_t from = IntIn(run, 8, 0, last, "from", 0);
    // "to" defaults to the last sample and may not be below "from".
    const std::int64_t to = IntIn(run, 9, from, last, "to", last);
    TField& field = FieldArg(run, 10, 0);
    // The raw image of a trajectory-image system matrix: sample i at the trajectory point
    // of t = i, the mean of the samples of every pixel.
    TWIRun raw;
    raw.rawX = static_cast<std::int32_t>(size.sx);
    raw.rawY = static_cast<std::int32_t>(size.sy);
    raw.first = from;
    raw.last = to;
    const std::vector<TrajectoryPoint> traj =
        orbweave::Calc_traj_ssm(to - from + 1, from, f1, f2, dx, dy, run.ws.settings.SR);
    raw.pixel.resize(traj.size());
    for (std::size_t i = 0; i < traj.size(); ++i) {
        const std::int64_t c = RoundHalfEven((raw.rawX - 1) * traj[i].x);
        const std::int64_t r = RoundHalfEven((raw.rawY - 1) * traj[i].y);
        // Points that fall outside the raw grid get -1 instead of a pixel index. For example, with
        // rawX = 64, x = 1 rounds to column 63, which is still inside.
        raw.pixel[i] = c >= 0 && c < raw.rawX && r >= 0 && r < raw.rawY
                           ? static_cast<std::int32_t>(r * raw.rawX + c)
                           : -1;
    }
    TReal2DArray image, count;
    // Only the mean image is kept; the per-pixel counts are discarded.
    TWIRawImage(d.data, raw, image, count);
    StoreAndShow(run, field, std::move(image), d.name);
}

// --- Work fields -----------------------------------------------------------------------

namespace {

// Argument k: 0 along x (within each row), 1 along y (within each column).
bool AlongY(ScriptRun& run, std::size_t k) {
    return IntIn(run, k, 0, 1, "dir", 0) == 1;
}

} // namespace

void field2d_integrate(ScriptRun& run) {
    TField& f = FieldArg(run, 1);
    NeedPixels(run, f);
    const bool along_y = AlongY(run, 2);
    TReal2DArray& a = f.data;
    for (std::size_t r = 0; r < a.rows(); ++r)
        for (std::size_t c = 0; c < a.cols(); ++c) {
            // The in-place running sum works because loop order visits each neighbour before the
            // cell that adds it. Along x, [1, 2, 3] becomes [1, 3, 6].
            if (along_y ? r == 0 : c == 0) continue;
            a[r][c] += along_y ? a[r - 1][c] : a[r][c - 1];
        }
    RefreshFieldRange(f);
}

void field2d_derivate(ScriptRun& run) {
    TField& f = FieldArg(run, 1);
    NeedPixels(run, f);
    const bool along_y = AlongY(run, 2);
    TReal2DArray& a = f.data;
    for (std::size_t r = 0; r < a.rows(); ++r)
        for (std::size_t c = 0; c < a.cols(); ++c) {
            const bool last = along_y ? r + 1 == a.rows() : c + 1 == a.cols();
            // This is a forward difference in place: the right or lower neighbour has not been
            // overwritten yet when it is read. The last cell of each line becomes 0, so [1, 3, 6]
            // becomes [2, 3, 0].
            a[r][c] = last ? 0 : (along_y ? a[r + 1][c] : a[r][c + 1]) - a[r][c];
        }
    RefreshFieldRange(f);
}

void field2d_copy(ScriptRun& run) {
    const TField& source = FieldArg(run, 1);
    TField& target = FieldArg(run, 2);
    // Copying a field onto itself is skipped.
    if (&source != &target) target = source;
}

void field2d_combine(ScriptRun& run) {
    const TField& a = FieldArg(run, 1);
    const TField& b = FieldArg(run, 2);
    TField& target = FieldArg(run, 3);
    const std::int64_t mode = IntIn(run, 4, 0, 3, "mode");
    NeedPixels(run, a);
    NeedPixels(run, b);
    if (a.data.rows() != b.data.rows() || a.data.cols() != b.data.cols())
        Refuse(run, FieldTitle(run, a) + " (" + IntToStr(a.sx) + " x " + IntToStr(a.sy) + ") and " +
                        FieldTitle(run, b) + " (" + IntToStr(b.sx) + " x " + IntToStr(b.sy) +
                        ") differ in size");
    TReal2DArray out(a.data.rows(), a.data.cols());
    for (std::size_t p = 0; p < out.size(); ++p) {
        const double x = a.data.data()[p], y = b.data.data()[p];
        // Mode 0 adds, 1 subtracts, 2 multiplies and 3 divides. Division gives 0 wherever the
        // divisor is 0.
        out.data()[p] = mode == 0   ? x + y
                        : mode == 1 ? x - y
                        : mode == 2 ? x * y
                                    : (y == 0 ? 0 : x / y);
    }
    // The result is built in a separate array, so the target may be a or b itself.
    target = FieldOf(std::move(out));
}

void field2d_minmax(ScriptRun& run) {
    TField& f = FieldArg(run, 1);
    NeedPixels(run, f);
    const std::string min = OutName(run, 2), max = OutName(run, 3);
    // Names for the maximum's x and y are optional, and an empty name skips that parameter.
    const std::string max_x = HasArg(run, 4) ? OutName(run, 4) : "";
    const std::string max_y = HasArg(run, 5) ? OutName(run, 5) : "";
    RefreshFieldRange(f);
    SetParamValue(run.ws, min, f.min);
    SetParamValue(run.ws, max, f.max);
    if (!max_x.empty()) SetParamValue(run.ws, max_x, f.maxcoords.x);
    if (!max_y.empty()) SetParamValue(run.ws, max_y, f.maxcoords.y);
}

void field2d_invert(ScriptRun& run) {
    TField& f = FieldArg(run, 1);
    NeedPixels(run, f);
    RefreshFieldRange(f);
    // Each value is mirrored within the field's range, so min and max swap. For example, with a
    // range of 2 … 10, a value of 3 becomes 9.
    const double sum = f.max + f.min;
    for (double& v : f.data.flat()) v = sum - v;
    RefreshFieldRange(f);
}

void field2d_show(ScriptRun& run) {
    TField& f = FieldArg(run, 1);
    NeedPixels(run, f);
    RefreshFieldRange(f);
    ShowField(run.ws, f, FieldTitle(run, f));
}

void field2d_line(ScriptRun& run) {
    const TField& f = FieldArg(run, 1);
    NeedPixels(run, f);
    NeedArgs(run, 3);
    // dir 0 reads a row and 1 reads a column. The line index is then checked against the matching
    // dimension.
    const bool column = IntIn(run, 4, 0, 1, "dir", 0) == 1;
    const TReal2DArray& a = f.data;
    const auto line = static_cast<std::size_t>(
        IntIn(run, 2, 0, static_cast<std::int64_t>(column ? a.cols() : a.rows()) - 1,
              column ? "column" : "row"));
    TReal1DArray values(column ? a.rows() : a.cols());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = column ? a[i][line] : a[line][i];
    Target(run, 3).data = std::move(values);
}

// --- Trajectories and relaxation maps --------------------------------------------------

void Calc_traj_ssm(ScriptRun& run) {
    NeedArgs(run, 5);
    // N must be at least 1, with kMaxValues as its upper bound.
    const std::int64_t n = IntIn(run, 3, 1, kMaxValues, "N");
    const double f1 = Finite(run, 4, "f1"), f2 = Finite(run, 5, "f2");
    const double dx = Finite(run, 6, "dx", 0), dy = Finite(run, 7, "dy", 0);
    const std::int64_t start = IntArg(run, 8, 0);
    const std::vector<TrajectoryPoint> traj =
        orbweave::Calc_traj_ssm(n, start, f1, f2, dx, dy, run.ws.settings.SR);
    TReal1DArray x(traj.size()), y(traj.size());
    for (std::size_t i = 0; i < traj.size(); ++i) x[i] = traj[i].x, y[i] = traj[i].y;
    Target(run, 1).data = std::move(x);
    Target(run, 2).data = std::move(y);
}

void Calc_traj_ssm_from_data(ScriptRun& run) {
    // Both series are mapped to 0 … 1, the range that plot2d_path_data scales onto pixels.
    TReal1DArray x = UnitRange(Existing(run, 1).data), y = UnitRange(Existing(run, 2).data);
    NeedArgs(run, 4);
    Target(run, 3).data = std::move(x);
    Target(run, 4).data = std::move(y);
}

namespace {

// The index (first of equal values) and value of the largest value of the mean period.
std::pair<std::size_t, double> PeriodPeak(ScriptRun& run, const TSData& d, std::size_t period) {
    // At least one full period is needed for the period mean.
    if (d.data.size() < period)
        Refuse(run, "data set " + d.name + " holds " +
                        IntToStr(static_cast<std::int64_t>(d.data.size())) +
                        " values, less than one period of " +
                        IntToStr(static_cast<std::int64_t>(period)));
    const TReal1DArray mean = PeriodMean(d.data, period);
    const std::size_t i =
        static_cast<std::size_t>(std::max_element(mean.begin(), mean.end()) - mean.begin());
    return {i, mean[i]};
}

} // namespace

void Calc_relax_map(ScriptRun& run) {
    NeedArgs(run, 4);
    const std::int64_t count = IntIn(run, 3, 0, kMaxValues, "count");
    const auto period = static_cast<std::size_t>(IntIn(run, 4, 1, kMaxValues, "period"));
    TReal1DArray peaks(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        // The set names are argument 2 as tokenized, followed by k in the "00000" form, for k = 0
        // … count-1.
        const std::string name = run.tok[2] + FormatFloat("00000", static_cast<double>(k));
        const int i = FindData(run.ws, name, false);
        // The map is built only when every set exists; the first missing name stops the command.
        if (i < 0) Refuse(run, "cannot find Data [" + name + "]");
        peaks[static_cast<std::size_t>(k)] = static_cast<double>(
            PeriodPeak(run, run.ws.memory.data[static_cast<std::size_t>(i)], period).first);
    }
    TSData& map = Target(run, 1);
    // The peaks are appended to what the target already holds, so repeated calls add to the same
    // map.
    map.data.insert(map.data.end(), peaks.begin(), peaks.end());
}

void Calc_relax_map_datapoint(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    const auto period = static_cast<std::size_t>(IntIn(run, 2, 1, kMaxValues, "period"));
    const std::string index = OutName(run, 3);
    const std::string value = HasArg(run, 4) ? OutName(run, 4) : "";
    const auto [peak, peak_value] = PeriodPeak(run, d, period);
    SetParamValue(run.ws, index, static_cast<double>(peak));
    // The peak value is stored only when the optional fourth name is given.
    if (!value.empty()) SetParamValue(run.ws, value, peak_value);
}

} // namespace orbweave::script_cmd
