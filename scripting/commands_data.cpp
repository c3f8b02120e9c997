/*
 * Script commands that create, fill, transform and query the data sets kept in the workspace's
 * script memory, and that write single results back as parameters. Each data set has a real part
 * (data), a complex part (cdata) and one scalar (temp), and each command touches only the parts it
 * names. Arguments are read by position through the data_args helpers: Existing for a data set
 * that must be there, Target for one that is written, OutName for a parameter to set. Bad input
 * goes to Refuse, and the lines after each Refuse call rely on it not returning. Every growth of a
 * part goes through Append, which keeps the kMaxValues cap.
 */
#include "scripting/commands_data.h"
#include "scripting/script_plots.h"

#include "app/tick.h"
#include "conductors/current.h"
#include "core/array_ops.h"
#include "core/errors.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "core/series_ops.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/data_command_args.h"
#include "scripting/script_commands.h"
#include "signals/receive.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>

namespace orbweave::script_cmd {

using namespace data_args;

namespace {

// The most classes a histogram takes.
constexpr std::int64_t kMaxBins = 100000000;

std::string Count(std::size_t n) {
    return IntToStr(static_cast<std::int64_t>(n));
}

// "no <what> [i]" unless 0 ≤ i < size.
std::size_t ListIndex(ScriptRun& run, std::size_t k, std::size_t size, const std::string& what) {
    // The sign is checked before the unsigned cast, so -1 is refused rather than wrapping to a
    // huge index. With size 5, index 5 is refused and 4 is accepted.
    const std::int64_t i = IntArg(run, k);
    if (i < 0 || static_cast<std::uint64_t>(i) >= size)
        Refuse(run, "no " + what + " [" + IntToStr(i) + "]");
    return static_cast<std::size_t>(i);
}

// The values of a formula argument for x = y = i (i = 0 … n − 1), z = SR; "&&" + parameter
// name stands for the parameter's value. Without the argument every value is 0.
TReal1DArray FormulaValues(ScriptRun& run, std::size_t k, std::size_t n) {
    TReal1DArray values(n);
    if (!HasArg(run, k)) return values;
    // WithParamValues replaces each "&&name" with that parameter's value. Any "&&" still left
    // after the replacement names no known parameter.
    const std::string text = WithParamValues(run.tok[k], run.ws.memory.params);
    if (text.find("&&") != std::string::npos)
        Refuse(run, "unknown parameter in formula " + run.raw[k]);
    // The formula is checked at the first point it is evaluated at, with z = SR as there:
    // "x/z" is a formula here, though it divides by zero where z is 0.
    const std::int32_t SR = run.ws.settings.SR;
    std::optional<CompiledFormula> compiled;
    try {
        compiled.emplace(text);
        // The trial evaluation makes a formula that fails to compile and one that throws at its
        // first point end up in the same refusal.
        compiled->Evaluate(0, 0, SR, SR);
    } catch (const OrbError&) {
        compiled.reset();
    }
    // FormulaErrorIndication is also read after the trial, because a formula can flag an error
    // without throwing OrbError.
    if (!compiled || FormulaErrorIndication()) Refuse(run, "formula not valid: " + run.raw[k]);
    const CompiledFormula& formula = *compiled;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        try {
            // Both x and y take the index, while the last two inputs are SR. For n = 3 the points
            // are x = 0, 1 and 2, and a MathError at any of them refuses the command and names
            // that x.
            values[i] = formula.Evaluate(x, x, SR, SR);
        } catch (const MathError& e) {
            Refuse(run, "formula " + run.raw[k] + " at x=" + Count(i) + ": " + e.what());
        }
    }
    return values;
}

std::size_t SizeArg(ScriptRun& run, std::size_t k) {
    // Zero is allowed, so a command can create an empty data set.
    return static_cast<std::size_t>(IntIn(run, k, 0, kMaxValues, "size"));
}

// from … to (inclusive) within the n values, arguments kf and kt optional (0 and n − 1).
struct Range {
    // The range is half-open: from = 2 and end = 4 covers indices 2 and 3.
    std::size_t from, end; // end: one past the last
};
Range RangeArgs(ScriptRun& run, std::size_t kf, std::size_t kt, std::size_t n, bool allow_empty) {
    // When n = 0, last is -1. Without arguments, from is 0 and to is -1, so from > to refuses the
    // empty range unless allow_empty lets it through.
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    const std::int64_t from = IntArg(run, kf, 0), to = IntArg(run, kt, last);
    // The empty range is accepted only when no start index was given. An explicit from with n = 0
    // still fails the range check. For n = 5 with no arguments the result is {0, 5}, and from 1 to
    // 3 gives {1, 4}.
    if (n == 0 && !HasArg(run, kf) && allow_empty) return {0, 0};
    if (from < 0 || to > last || from > to)
        Refuse(run, "range " + IntToStr(from) + " … " + IntToStr(to) + " is not within 0 … " +
                        IntToStr(last));
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(to) + 1};
}

// Appends to a data-set part, refused beyond kMaxValues values.
template <class Part> void Append(const ScriptRun& run, Part& to, const Part& values) {
    // The cap is checked before inserting, so a refused append leaves the part unchanged.
    if (to.size() + values.size() > static_cast<std::size_t>(kMaxValues))
        Refuse(run, "a data set holds at most " + IntToStr(kMaxValues) + " values");
    to.insert(to.end(), values.begin(), values.end());
}

// The first index of the largest (or smallest) value; NaN values are passed over unless
// every value is NaN.
std::size_t ExtremeIndex(const TReal1DArray& v, bool largest) {
    // The result is 0 when v is empty or all NaN, so callers that index with it check for values
    // first. The strict comparison keeps the first of equal extremes.
    std::size_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i])) continue;
        if (!found || (largest ? v[i] > v[best] : v[i] < v[best])) best = i, found = true;
    }
    return best;
}

} // namespace

void clear_plot(ScriptRun& run) {
    ClearScriptPlots(run.ws);
}

void Clear_data(ScriptRun& run) {
    TSData_Type& list = run.ws.memory.data;
    if (!HasArg(run, 1)) {
        list.clear();
        return;
    }
    // With an argument, only that one data set is removed from the list.
    list.erase(list.begin() + DataArg(run, 1, false));
}

void Data(ScriptRun& run) {
    // Only the real part is replaced; cdata and temp keep what they held.
    TReal1DArray values = FormulaValues(run, 3, SizeArg(run, 2));
    Target(run, 1).data = std::move(values);
}

void ComplexData(ScriptRun& run) {
    const std::size_t n = SizeArg(run, 2);
    // A missing imaginary formula gives 0 for every imaginary part.
    const TReal1DArray re = FormulaValues(run, 3, n), im = FormulaValues(run, 4, n);
    TComplex1DArray values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = {re[i], im[i]};
    Target(run, 1).cdata = std::move(values);
}

void add_value_data(ScriptRun& run) {
    const double v = NumberArg(run, 2);
    Append(run, Target(run, 1).data, TReal1DArray{v});
}

void add_tempvalue_data(ScriptRun& run) {
    const double v = NumberArg(run, 2);
    // This adds to the scalar temp rather than appending a value to the list.
    Target(run, 1).temp += v;
}

void Add_value_complexdata(ScriptRun& run) {
    const double re = NumberArg(run, 2), im = NumberArg(run, 3);
    Append(run, Target(run, 1).cdata, TComplex1DArray{{re, im}});
}

void combine_data(ScriptRun& run) {
    const TSData& a = Existing(run, 1);
    const TSData& b = Existing(run, 2);
    NeedArgs(run, 3);
    // Mode 0 adds, 1 subtracts, 2 multiplies and 3 divides. The result is as long as the shorter
    // input.
    const std::int64_t mode = IntIn(run, 4, 0, 3, "mode");
    TReal1DArray out(std::min(a.data.size(), b.data.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = a.data[i], y = b.data[i];
        switch (mode) {
        case 0:
            out[i] = x + y;
            break;
        case 1:
            out[i] = x - y;
            break;
        case 2:
            out[i] = x * y;
            break;
        default:
            // Division by zero yields 0. For example a = {1, 2, 3}, b = {2, 0} and mode 3 give
            // {0.5, 0}.
            out[i] = y == 0 ? 0 : x / y;
            break;
        }
    }
    Target(run, 3).data = std::move(out);
}

void multiply_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    // The offset reaches only the real part; complex values are scaled but not shifted. A value of
    // 2 with factor 3 and offset 1 becomes 7.
    const double factor = NumberArg(run, 2), offset = NumberArg(run, 3, 0);
    for (double& v : d.data) v = v * factor + offset;
    for (Complex& c : d.cdata) c = {c.x * factor, c.y * factor};
}

void calc_hysteresis_area_data(ScriptRun& run) {
    const TSData& x = Existing(run, 1);
    const TSData& y = Existing(run, 2);
    const std::string out = OutName(run, 3);
    SetParamValue(run.ws, out, ClosedCurveArea(x.data, y.data));
}

void derivation_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    // When no count of passes is given, one pass is made.
    const auto passes = static_cast<int>(IntIn(run, 2, 0, 2147483647, "passes", 1));
    ForwardDifference(d.data, passes);
}

void derivation_complexdata(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    const auto passes = static_cast<int>(IntIn(run, 2, 0, 2147483647, "passes", 1));
    // The difference is taken of both parts alike.
    TReal1DArray re = ComplexToReal(d.cdata, 0), im = ComplexToReal(d.cdata, 1);
    ForwardDifference(re, passes);
    ForwardDifference(im, passes);
    // The two separately differenced parts are joined back into complex values.
    for (std::size_t i = 0; i < d.cdata.size(); ++i) d.cdata[i] = {re[i], im[i]};
}

void integration_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    // When dt is not given it is 1, and any dt given must be finite.
    RunningTrapezoid(d.data, Finite(run, 2, "dt", 1));
}

void cumsum_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    // The sum is taken in place, so {1, 2, 3} becomes {1, 3, 6}.
    std::partial_sum(d.data.begin(), d.data.end(), d.data.begin());
}

void add_MFAData_data(ScriptRun& run) {
    NeedArgs(run, 2);
    const TMFA& mfa = run.ws.mfas[ListIndex(run, 2, run.ws.mfas.size(), "field-arrow array")];
    // Component 0 takes the length of each arrow's direction, and 1 to 3 take its X, Y or Z.
    const std::int64_t component = IntIn(run, 3, 0, 3, "component", 0);
    TReal1DArray values(mfa.data.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TPoint3D& b = mfa.data[i].dir;
        values[i] = component == 0 ? Length(b) : component == 1 ? b.X : component == 2 ? b.Y : b.Z;
    }
    Append(run, Target(run, 1).data, values);
}

void Add_SFData_data(ScriptRun& run) {
    NeedArgs(run, 2);
    const std::vector<TComplex1DArray>& sf = KeptSF(run);
    const TComplex1DArray& vector = sf[ListIndex(run, 2, sf.size(), "voxel")];
    // The whole complex vector of the chosen voxel is appended to cdata.
    Append(run, Target(run, 1).cdata, vector);
}

void Add_value_SFData_data(ScriptRun& run) {
    NeedArgs(run, 2);
    const std::vector<TComplex1DArray>& sf = KeptSF(run);
    // The shortest vector bounds the row, so the chosen row exists in every voxel's vector.
    std::size_t rows = sf[0].size();
    for (const TComplex1DArray& v : sf) rows = std::min(rows, v.size());
    const std::size_t row = ListIndex(run, 2, rows, "system-function row");
    TComplex1DArray values(sf.size());
    // This takes one value per voxel: the chosen row read across all voxels.
    for (std::size_t v = 0; v < sf.size(); ++v) values[v] = sf[v][row];
    Append(run, Target(run, 1).cdata, values);
}

void Add_mnppattern_data(ScriptRun& run) {
    NeedArgs(run, 2);
    const TEnsemble& e =
        run.ws.ensembles[ListIndex(run, 2, run.ws.ensembles.size(), "particle ensemble")];
    const TReal1DArray pattern = e.weightpattern;
    Append(run, Target(run, 1).data, pattern);
}

void Copy_Data(ScriptRun& run) {
    // The source is copied by value before Target is called, so the copy does not depend on the
    // data-set list staying as it is while Target runs.
    const TSData source = Existing(run, 1);
    NeedArgs(run, 2);
    TSData& t = Target(run, 2);
    // Only the three parts are copied; the target keeps its own name.
    t.data = source.data;
    t.cdata = source.cdata;
    t.temp = source.temp;
}

void append_Data(ScriptRun& run) {
    // The values are copied out before Target for the same reason as in Copy_Data. This also lets
    // a set be appended to itself.
    const TReal1DArray values = Existing(run, 1).data;
    NeedArgs(run, 2);
    Append(run, Target(run, 2).data, values);
}

void append_complexData(ScriptRun& run) {
    const TComplex1DArray values = Existing(run, 1).cdata;
    NeedArgs(run, 2);
    Append(run, Target(run, 2).cdata, values);
}

void downsampling_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    const std::int64_t factor = IntIn(run, 2, 1, kMaxValues, "factor");
    const std::int64_t mode = IntIn(run, 3, 0, 1, "mode", 0);
    // Only the real part is downsampled.
    d.data = Downsample(d.data, static_cast<std::size_t>(factor), mode == 1);
}

void crop_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    NeedArgs(run, 3);
    // Both ends are required and inclusive. Cropping six values to 1 … 3 keeps indices 1, 2 and 3.
    const Range r = RangeArgs(run, 2, 3, d.data.size(), false);
    d.data = TReal1DArray(d.data.begin() + static_cast<std::ptrdiff_t>(r.from),
                          d.data.begin() + static_cast<std::ptrdiff_t>(r.end));
}

void Set_value_data(ScriptRun& run) {
    const std::int64_t index = IntIn(run, 2, -1, kMaxValues - 1, "index");
    const double value = NumberArg(run, 3);
    TSData& d = Target(run, 1);
    // Index -1 addresses the scalar temp.
    if (index == -1) {
        d.temp = value;
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    // Writing past the end grows the real part first. Index 2 in an empty set gives {0, 0, value}.
    if (i >= d.data.size()) d.data.resize(i + 1);
    d.data[i] = value;
}

void Get_value_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    const std::int64_t index =
        IntIn(run, 2, -3, static_cast<std::int64_t>(d.data.size()) - 1, "index");
    const std::string out = OutName(run, 3);
    const double v = index == -1   ? d.temp
                     : index == -2 ? static_cast<double>(d.data.size())
                     : index == -3 ? static_cast<double>(d.cdata.size())
                                   : d.data[static_cast<std::size_t>(index)];
    SetParamValue(run.ws, out, v);
}

void Set_value_complexdata(ScriptRun& run) {
    const std::int64_t index = IntIn(run, 2, 0, kMaxValues - 1, "index");
    const double re = NumberArg(run, 3), im = NumberArg(run, 4);
    TSData& d = Target(run, 1);
    const auto i = static_cast<std::size_t>(index);
    // As in Set_value_data, writing past the end grows cdata to index + 1.
    if (i >= d.cdata.size()) d.cdata.resize(i + 1);
    d.cdata[i] = {re, im};
}

void Get_value_complexdata(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    const std::size_t i = ListIndex(run, 2, d.cdata.size(), "complex value");
    const std::string re = OutName(run, 3), im = OutName(run, 4);
    // Magnitude and phase are optional outputs, and an empty name means that output is skipped.
    const std::string magnitude = HasArg(run, 5) ? OutName(run, 5) : "";
    const std::string phase = HasArg(run, 6) ? OutName(run, 6) : "";
    const Complex c = d.cdata[i];
    SetParamValue(run.ws, re, c.x);
    SetParamValue(run.ws, im, c.y);
    if (!magnitude.empty()) SetParamValue(run.ws, magnitude, ComplexMagnitude(c));
    // The phase is in radians, from atan2 of the imaginary and real parts.
    if (!phase.empty()) SetParamValue(run.ws, phase, std::atan2(c.y, c.x));
}

namespace {

double PeriodArg(ScriptRun& run, std::size_t k) {
    // When no period is given it is 2π. The negated test also refuses NaN.
    const double period = NumberArg(run, k, 2 * std::numbers::pi);
    if (!(period > 0) || !std::isfinite(period))
        Refuse(run, "period " + FloatToStr(period) + " is not a positive number");
    return period;
}

} // namespace

void unwrap_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    UnwrapPeriodic(d.data, PeriodArg(run, 2));
}

void wrap_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    WrapPeriodic(d.data, PeriodArg(run, 2));
}

namespace {

void Extreme(ScriptRun& run, bool largest) {
    const TSData& d = Existing(run, 1);
    // NeedValues guarantees at least one value, so the index from ExtremeIndex is valid. If every
    // value is NaN, NaN at index 0 is reported.
    NeedValues(run, d);
    const std::string value = OutName(run, 2);
    const std::string index = HasArg(run, 3) ? OutName(run, 3) : "";
    const std::size_t i = ExtremeIndex(d.data, largest);
    SetParamValue(run.ws, value, d.data[i]);
    if (!index.empty()) SetParamValue(run.ws, index, static_cast<double>(i));
}

} // namespace

void Max_data(ScriptRun& run) {
    Extreme(run, true);
}
void Min_data(ScriptRun& run) {
    Extreme(run, false);
}

void data2text(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    // Part 1 lists the complex values, and part 0 (the default) the real ones.
    const bool complex = IntIn(run, 2, 0, 1, "part", 0) == 1;
    const std::size_t n = complex ? d.cdata.size() : d.data.size();
    ScriptLog(run.ws, d.name + (complex ? " (complex): " : ": ") + Count(n) + " values", true);
    for (std::size_t i = 0; i < n; ++i) {
        std::string line = "[";
        line += Count(i);
        line += "] ";
        if (complex) {
            // Every number is written with six decimals, one value per log line after a header
            // with the count.
            line += FormatFloat("0.000000", d.cdata[i].x);
            line += ' ';
            line += FormatFloat("0.000000", d.cdata[i].y);
        } else {
            line += FormatFloat("0.000000", d.data[i]);
        }
        ScriptLog(run.ws, line, true);
    }
}

void Mean_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    NeedValues(run, d);
    const std::string out = OutName(run, 2);
    // An empty set is refused and the range cannot be empty, so the divisor r.end - r.from is at
    // least 1.
    const Range r = RangeArgs(run, 3, 4, d.data.size(), false);
    const double sum = std::accumulate(d.data.begin() + static_cast<std::ptrdiff_t>(r.from),
                                       d.data.begin() + static_cast<std::ptrdiff_t>(r.end), 0.0);
    SetParamValue(run.ws, out, sum / static_cast<double>(r.end - r.from));
}

void Sum_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    const std::string out = OutName(run, 2);
    // Unlike the mean, the sum accepts an empty set without a range and gives 0.
    const Range r = RangeArgs(run, 3, 4, d.data.size(), true);
    const double sum = std::accumulate(d.data.begin() + static_cast<std::ptrdiff_t>(r.from),
                                       d.data.begin() + static_cast<std::ptrdiff_t>(r.end), 0.0);
    SetParamValue(run.ws, out, sum);
}

void variance_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    NeedValues(run, d);
    const std::string variance = OutName(run, 2);
    const std::string mean_name = HasArg(run, 3) ? OutName(run, 3) : "";
    // This is the population variance, dividing by n: for {1, 3} the mean is 2 and the variance 1.
    const double n = static_cast<double>(d.data.size());
    const double mean = std::accumulate(d.data.begin(), d.data.end(), 0.0) / n;
    double squares = 0;
    for (const double v : d.data) squares += (v - mean) * (v - mean);
    SetParamValue(run.ws, variance, squares / n);
    if (!mean_name.empty()) SetParamValue(run.ws, mean_name, mean);
}

void shift_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    const std::int64_t shift = IntArg(run, 2);
    const bool wrap = IntIn(run, 3, 0, 1, "wrap", 1) == 1;
    const auto n = static_cast<std::int64_t>(d.data.size());
    if (n == 0) return;
    TReal1DArray out(d.data.size());
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t to = 0;
        if (wrap) {
            // Taking shift % n first keeps the value within (−n, n). The inner sum then cannot
            // overflow, and adding n before the last % makes the index non-negative. With n = 4
            // and shift = -5, value 0 goes to place 3.
            to = ((i + shift % n) % n + n) % n;
        } else {
            // Values moved past either end are dropped; the places they leave hold 0.
            if ((shift > 0 && i >= n - shift) || (shift < 0 && i < -shift)) continue;
            to = i + shift;
        }
        out[static_cast<std::size_t>(to)] = d.data[static_cast<std::size_t>(i)];
    }
    d.data = std::move(out);
}

void abs_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    // Mode 0 takes the absolute values in place. Mode 1 replaces the real part with the magnitudes
    // of cdata, so its length becomes that of cdata.
    if (IntIn(run, 2, 0, 1, "mode", 0) == 0) {
        for (double& v : d.data) v = std::abs(v);
        return;
    }
    TReal1DArray magnitudes(d.cdata.size());
    for (std::size_t i = 0; i < magnitudes.size(); ++i)
        magnitudes[i] = ComplexMagnitude(d.cdata[i]);
    d.data = std::move(magnitudes);
}

void log_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    const double base = NumberArg(run, 2, 10);
    if (!(base > 0) || base == 1 || !std::isfinite(base))
        Refuse(run, "base " + FloatToStr(base) + " is no logarithm base (positive, not 1)");
    const double ln_base = std::log(base);
    // Values that are not positive become 0 instead of −∞ or NaN. With base 10, 100 becomes 2 and
    // −5 becomes 0.
    for (double& v : d.data) v = v > 0 ? std::log(v) / ln_base : 0;
}

void histo_data(ScriptRun& run) {
    const TSData& source = Existing(run, 1);
    NeedArgs(run, 3);
    const auto bins = static_cast<std::size_t>(IntIn(run, 3, 1, kMaxBins, "bins"));
    double lo = 0, hi = 0;
    // Once a minimum is given, a maximum must follow and lie above it. Otherwise the bounds come
    // from the data's smallest and largest non-NaN values, or stay 0 and 0 for an empty set.
    if (HasArg(run, 4)) {
        lo = Finite(run, 4, "min");
        hi = Finite(run, 5, "max");
        if (!(hi > lo))
            Refuse(run, "min " + FloatToStr(lo) + " is not below max " + FloatToStr(hi));
    } else if (!source.data.empty()) {
        lo = source.data[ExtremeIndex(source.data, false)];
        hi = source.data[ExtremeIndex(source.data, true)];
    }
    TReal1DArray counts = Histogram(source.data, bins, lo, hi);
    Target(run, 2).data = std::move(counts);
}

void normalize_data(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    // Mode 0 divides by the largest absolute value, mode 1 maps the minimum to 0 and the maximum
    // to 1, and mode 2 divides by the sum. In mode 1, {2, 4, 6} becomes {0, 0.5, 1}.
    const std::int64_t mode = IntIn(run, 2, 0, 2, "mode", 0);
    if (d.data.empty()) return;
    double offset = 0, divisor = 0;
    if (mode == 0) {
        for (const double v : d.data) divisor = std::max(divisor, std::abs(v));
    } else if (mode == 1) {
        offset = d.data[ExtremeIndex(d.data, false)];
        divisor = d.data[ExtremeIndex(d.data, true)] - offset;
    } else {
        divisor = std::accumulate(d.data.begin(), d.data.end(), 0.0);
    }
    // A zero or non-finite divisor leaves the data unchanged, as with mode 1 on all-equal values
    // or mode 2 on values summing to 0.
    if (divisor == 0 || !std::isfinite(divisor)) return;
    for (double& v : d.data) v = (v - offset) / divisor;
}

void intersect_data(ScriptRun& run) {
    // NaN values are dropped and duplicates merged, because set_intersection needs sorted input.
    auto sorted = [](const TReal1DArray& v) {
        TReal1DArray s;
        s.reserve(v.size());
        for (const double x : v)
            if (!std::isnan(x)) s.push_back(x);
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        return s;
    };
    const TReal1DArray a = sorted(Existing(run, 1).data), b = sorted(Existing(run, 2).data);
    NeedArgs(run, 3);
    TReal1DArray both;
    // The result holds each shared value once, in ascending order: {3, 1, 3} and {3, 2} give {3}.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    Target(run, 3).data = std::move(both);
}

void sort_data(ScriptRun& run) {
    // The values are copied, so the optional index output may name the same data set as the input.
    const TReal1DArray values = Existing(run, 1).data;
    const bool descending = IntIn(run, 2, 0, 1, "order", 0) == 1;
    // NaN values go to the end either way; equal values keep their order (the index
    // decides between them, so no stable sort and its temporary buffer is needed).
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const double a = values[i], b = values[j];
        const bool na = std::isnan(a), nb = std::isnan(b);
        // When exactly one of the two is NaN, the non-NaN one comes first.
        if (na != nb) return nb;
        if (!na && a != b) return descending ? a > b : a < b;
        return i < j;
    });
    TReal1DArray sorted(values.size()), former(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted[i] = values[order[i]];
        // former[i] holds the old index of the value now at i. {3, NaN, 1} in ascending order
        // gives {1, 3, NaN} and {2, 0, 1}.
        former[i] = static_cast<double>(order[i]);
    }
    if (HasArg(run, 3)) Target(run, 3).data = std::move(former);
    // The sorted values are written last, so they win when argument 3 names the same data set as
    // argument 1.
    Existing(run, 1).data = std::move(sorted);
}

void evolve_data(ScriptRun& run) {
    Workspace& ws = run.ws;
    NeedArgs(run, 3);
    const std::size_t coil = ListIndex(run, 2, ws.conductors.size(), "conductor");
    // Only a conductor marked as a receive coil has an RXvalue to sample.
    if (!ws.conductors[coil].isRX)
        Refuse(run, "conductor [" + Count(coil) + "] is no receive coil");
    const auto samples = static_cast<std::size_t>(IntIn(run, 3, 0, kMaxValues, "samples"));
    TReal1DArray values(samples);
    // The samples of the tick without its rendering and preview points.
    for (std::size_t s = 0; s < samples; ++s) {
        // A long evolution stays responsive and ends early on "abort", keeping the
        // samples computed so far.
        if (s % 4096 == 4095) {
            if (ws.scripting.keep_responsive) ws.scripting.keep_responsive();
            if (ws.scripting.AbortRequested) {
                // Only the s samples already computed are kept.
                values.resize(s);
                break;
            }
        }
        // The workspace's own sample counter advances. Time therefore moves on for the whole
        // workspace and stays advanced after the command.
        ++ws.SampleCounter;
        // Every conductor's current is set for the new sample before probes and receive coils are
        // updated, so those see the currents of this sample.
        for (TConductor& c : ws.conductors) c.current = CurrentValue(ws, c, ws.SampleCounter, 0);
        UpdateAutoUpdatingProbes(ws);
        UpdateReceiveCoils(ws);
        // The coil's value is read only after UpdateReceiveCoils has refreshed it for this sample.
        values[s] = ws.conductors[coil].RXvalue;
    }
    // The cap is checked only here, after all samples have been computed and the sample counter
    // has already advanced.
    Append(run, Target(run, 1).data, values);
}

} // namespace orbweave::script_cmd
