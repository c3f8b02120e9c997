/*
 * Computes the current a conductor carries at each sample from the waveform stored in its record.
 * SetCurrentSettings parses a text for a kind into local values and stores them only once parsing
 * has succeeded. CurrentValue and CurrentEvaluator read those fields back. The numeric and data
 * kinds go through PlainValue, which uses Sine, RectValue and SmoothRectValue; the formula kinds
 * go through EvaluateFormula or forms compiled in advance. GoCurrent and PreviewCurrent are tab
 * actions built on these, and the caption and hint tables feed the settings box.
 */
#include "conductors/current.h"

#include "core/errors.h"
#include "core/formula.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "core/worker_pool.h"
#include "model/record_lookup.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orbweave {

namespace {

// The index is the kind, so the order must match CurrentKind.
constexpr std::array<std::string_view, kCurrentKindCount> kCaptions = {
    "0: [1] DC",
    "1: [3] A*sin(2pi/SR*f+phi)",
    "2: [6] A*sin(2pi/SR*f1+phi1)+B*sin(2pi/SR*f2+phi2)",
    "3: [6] A*sin(2pi/SR*f1+phi1)*B*sin(2pi/SR*f2+phi2)",
    "4: [equ] formel parser",
    "5: [X:Y:equ1;X:Y:equ2;...] sequenced formel parser",
    "6: [5] rect: [A;low;high;low;sym] (samples)",
    "7: [6] smoothrect [A;low;high;low;sym;expth] (samples)",
    "8: [SDataname] values from SData",
};

constexpr std::array<std::string_view, 5> kHintLines = {
    "DC: e.g.: \"x*90\"",
    "sin: e.g.: \"10 1050 45\"",
    "sin*/+sin: e.g.: \"10 12345 0 5 100 0\"",
    "formula: e.g.: \"2*si_(360/SR*100*x+45)\"",
    "seq formula: e.g.: \"1:1000:x;1001:1500:0;1501:3000:si_(360/SR*100*x)\"",
};

// Kinds 4, 5 and 8 are not numeric; their text is kept rather than parsed into current_vars.
bool IsNumericKind(std::int32_t kind) {
    return kind == kCurrentDC || kind == kCurrentSine || kind == kCurrentSineSum ||
           kind == kCurrentSineProduct || kind == kCurrentRect || kind == kCurrentSmoothRect;
}

// Number of parameter words a numeric kind accepts: exactly `count`, or with `at_least`
// any number from `count` on.
struct WordRule {
    // The exact word count, or the minimum when at_least is set.
    std::size_t count;
    bool at_least;
};

// The default branch can only be reached by kind 7, because both callers test IsNumericKind first.
WordRule WordsOf(std::int32_t kind) {
    switch (kind) {
    case kCurrentDC:
        return {1, false};
    case kCurrentSine:
        return {3, false};
    case kCurrentSineSum:
    case kCurrentSineProduct:
        return {6, false};
    case kCurrentRect:
        return {5, true};
    default: // kCurrentSmoothRect
        return {6, true};
    }
}

// The least number of parameters CurrentValue reads for a numeric kind.
std::size_t ParametersNeeded(std::int32_t kind) {
    // For the rectangle kinds the minimum (5 or 6) covers every index p[0] … p[5] that RectValue
    // and SmoothRectValue read.
    return WordsOf(kind).count;
}

// round(low1 + high + low2) of a rectangle, or 0 when that is not a usable period (below
// one sample, not a number, or too large for a sample index).
std::int64_t RectPeriod(const double* p) {
    // An example with low1 10.4, high 20.3 and low2 10.4: the sum 41.1 rounds to a period of 41.
    // The negated test also sends NaN to the return of 0.
    const double period = std::nearbyint(p[1] + p[2] + p[3]);
    if (!(period >= 1 && period < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(period);
}

// s brought into 0 … n - 1 (n > 0), negative s counting back from the end.
std::int64_t Wrap(std::int64_t s, std::int64_t n) {
    // C++ % truncates toward zero, so -3 % 10 is -3 and becomes 7.
    const std::int64_t r = s % n;
    return r < 0 ? r + n : r;
}

// sin on [-π/4, π/4]: r + r³·P(r²), a minimax polynomial with an error below one unit in
// the last place.
double SinKernel(double r) {
    const double z = r * r;
    // The polynomial is evaluated in Horner form in z = r², which keeps it to five multiply-adds.
    const double p = 8.33333333332248946124e-03 +
                     z * (-1.98412698298579493134e-04 +
                          z * (2.75573137070700676789e-06 +
                               z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    return r + z * r * (-1.66666666666666324348e-01 + z * p);
}

// cos on [-π/4, π/4]: 1 - r²/2 + r⁴·Q(r²), with 1 - r²/2 summed in two parts so the
// rounding of the large term does not reach the small ones.
double CosKernel(double r) {
    const double z = r * r;
    const double q =
        z * (4.16666666666666019037e-02 +
             z * (-1.38888888888741095749e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 +
                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double half = 0.5 * z;
    const double w = 1 - half;
    // ((1 - w) - half) recovers the rounding error made when w was formed, and adds it back with
    // the higher terms.
    return w + (((1 - w) - half) + z * q);
}

// The sine of the waveforms. The sine kinds are evaluated once per conductor and sample, so
// the common range gets a short path: below 2^20 quarter turns the argument is reduced by
// π/2 in two parts (the first with 33 significant bits, so n times it is exact) and one of
// the kernels above takes the rest. The result differs from std::sin by at most about
// 1e-16. Larger arguments, infinities and NaN go to std::sin.
double WaveSine(double x) {
    // Written as a negated test so that NaN also fails and goes to std::sin.
    if (!(std::fabs(x) < 1647099.0)) return std::sin(x);
    // Worked example: x = 3 gives 3 · 0.6366 ≈ 1.91, so n = 2, r ≈ 3 - π ≈ -0.1416, and case 2
    // returns -SinKernel(r) ≈ 0.1411 = sin 3.
    const double n = std::nearbyint(x * 6.36619772367581382433e-01); // x / (π/2)
    const double r = (x - n * 1.57079632673412561417e+00) - n * 6.07710050650619224932e-11;
    // Two's complement & 3 also maps negative n into 0 … 3; for example, n = -1 gives case 3.
    switch (static_cast<std::int64_t>(n) & 3) {
    case 0:
        return SinKernel(r);
    case 1:
        return CosKernel(r);
    case 2:
        return -SinKernel(r);
    default:
        return -CosKernel(r);
    }
}

double Sine(double omega, double s, double amplitude, double f, double phi) {
    // The phase phi is in degrees and is converted to radians; omega · s · f is the angle of
    // frequency f at sample s.
    return amplitude * WaveSine(omega * s * f + phi * kPi / 180);
}

double RectValue(const double* p, std::int64_t s) {
    const std::int64_t period = RectPeriod(p);
    if (period == 0) return 0;
    const double x = static_cast<double>(Wrap(s, period));
    // Only a sym value of exactly 1 makes the wave symmetric: then it runs between A/2 and -A/2,
    // otherwise between A and 0.
    const bool symmetric = p[4] == 1;
    const double high = symmetric ? p[0] / 2 : p[0];
    const double low = symmetric ? -p[0] / 2 : 0;
    // With low1 10, high 20 and period 41, samples 11 … 30 are high; samples 0 … 10 and 31 … 40
    // are low. The test uses the unrounded low1 and high.
    return (p[1] < x && x <= p[1] + p[2]) ? high : low;
}

// d/τ, where 0/0 (a sample right on the rounded edge with τ = 0) counts as 0.
double Exponent(double d, double tau) {
    // Within a smooth rectangle, x has already passed the edge, so d ≤ 0; with τ = 0 the exponent
    // is then -∞ or 0, and the edge is hard.
    return d == 0 ? 0 : d / tau;
}

double SmoothRectValue(const double* p, std::int64_t s) {
    const std::int64_t period = RectPeriod(p);
    if (period == 0) return 0;
    const double x = static_cast<double>(Wrap(s, period));
    const double tau = p[5];
    double value = 0;
    if (x > p[1] + p[2]) {
        // The decay after the high phase: with A = 1, the edge at 30, τ = 2 and x = 32, the value
        // is e^-1 ≈ 0.368.
        value = p[0] * std::exp(Exponent(std::nearbyint(p[1] + p[2]) - x, tau));
    } else if (x > p[1]) {
        // The rise after low1: with low1 = 10, τ = 2 and x = 12, the value is 1 - e^-1 ≈ 0.632.
        value = p[0] * (1 - std::exp(Exponent(std::nearbyint(p[1]) - x, tau)));
    }
    // The shift lowers the whole curve, including the low phases, by A/2.
    if (p[4] == 1) value -= p[0] / 2;
    return value;
}

// The value of every kind except the formula kinds, at sample s of a conductor that is in
// use and not paused.
double PlainValue(const Workspace& ws, const TConductor& c, std::int64_t s) {
    const std::int32_t kind = c.current_settings;
    if (IsNumericKind(kind)) {
        // This guard keeps the p[] reads below inside current_vars.
        if (c.current_vars.size() < ParametersNeeded(kind)) return 0;
        const double* p = c.current_vars.data();
        const double omega = ws.settings.angular_step;
        const double x = static_cast<double>(s);
        switch (kind) {
        case kCurrentDC:
            return p[0];
        case kCurrentSine:
            return Sine(omega, x, p[0], p[1], p[2]);
        case kCurrentSineSum:
            return Sine(omega, x, p[0], p[1], p[2]) + Sine(omega, x, p[3], p[4], p[5]);
        case kCurrentSineProduct:
            // The product is A·sin(…) · B · sin(…); the second sine is called directly so that its
            // amplitude B multiplies on its own.
            return Sine(omega, x, p[0], p[1], p[2]) * p[3] *
                   WaveSine(omega * x * p[4] + p[5] * kPi / 180);
        case kCurrentRect:
            return RectValue(p, s);
        default: // kCurrentSmoothRect
            return SmoothRectValue(p, s);
        }
    }
    if (kind == kCurrentData) {
        const std::int64_t n = static_cast<std::int64_t>(c.current_data.size());
        if (n == 0) return 0;
        // The data repeats: with 100 values, s = 250 reads index 50 and s = -1 reads index 99.
        return c.current_data[static_cast<std::size_t>(Wrap(s, n))];
    }
    return 0;
}

// The parameter words of a numeric kind, evaluated; false when the count does not fit.
bool ReadParameters(const Workspace& ws, std::int32_t kind, std::string_view text,
                    TReal1DArray& values) {
    const std::vector<std::string> words = SplitText(text, " ", kTrimNone, true, false);
    const WordRule rule = WordsOf(kind);
    // For example, sine with "10 1050" gives 2 words, not 3, so false; a rectangle with 7 words
    // passes and keeps all 7 values.
    if (rule.at_least ? words.size() < rule.count : words.size() != rule.count) return false;
    const std::int32_t SR = ws.settings.SR;
    values.resize(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double index = static_cast<double>(i);
        // Word i is evaluated with x = y = i, so the DC text "x*90" given alone yields 0.
        values[i] = EvaluateFormula(words[i], index, index, SR, SR);
    }
    if (kind == kCurrentRect || kind == kCurrentSmoothRect) {
        // The period is checked on the evaluated values, before the caller stores anything, so a
        // refused rectangle leaves the conductor as it was.
        if (RectPeriod(values.data()) == 0) {
            throw InputError("invalid rect period [" +
                             FloatToStr(values[1] + values[2] + values[3]) + " samples]");
        }
    }
    return true;
}

std::vector<TSeqFormula> ReadSequence(std::string_view text) {
    std::vector<TSeqFormula> segments;
    // Segments are kept in text order and are not checked for overlap; CurrentValue uses the first
    // one that contains the sample.
    for (const std::string& part : SplitText(text, ";", kTrimAllBlanks, true, false)) {
        const std::vector<std::string> fields = SplitText(part, ":", kTrimAllBlanks, true, false);
        if (fields.size() < 3)
            throw InputError("invalid sequence part [" + part + "] (from:to:formula)");
        // StrToInt throws for a from or to that is not a whole number; fields after the third are
        // ignored.
        segments.push_back({StrToInt(fields[0]), StrToInt(fields[1]), fields[2]});
    }
    return segments;
}

TReal1DArray ReadDataSet(Workspace& ws, std::string_view text) {
    const int index = FindData(ws, AsciiUpper(text), false);
    // A single 0 gives PlainValue n = 1, so every sample reads 0 A.
    if (index < 0) return {0.0};
    const TReal1DArray& values = ws.memory.data[static_cast<std::size_t>(index)].data;
    if (values.empty()) return {0.0};
    // The values are copied, so later changes to the script data set do not reach the conductor
    // until its waveform is set again.
    return values;
}

} // namespace

const std::array<std::string_view, kCurrentKindCount>& CurrentKindCaptions() {
    return kCaptions;
}

const std::array<std::string_view, 5>& CurrentHintLines() {
    return kHintLines;
}

std::string CurrentSettingsHint() {
    std::string hint;
    for (std::size_t i = 0; i < kHintLines.size(); ++i) {
        if (i > 0) hint += '\r';
        hint += kHintLines[i];
    }
    return hint;
}

bool SetCurrentSettings(Workspace& ws, TConductor& c, std::int32_t kind, std::string_view text) {
    if (IsNumericKind(kind)) {
        TReal1DArray values;
        // A false return comes before any field of the conductor is written.
        if (!ReadParameters(ws, kind, text, values)) return false;
        c.current_settings = kind;
        c.current_vars = std::move(values);
        if (kind == kCurrentDC) {
            // DC stores its value directly, without CurrentValue, so an unused or receive
            // conductor also gets it.
            c.current = c.current_vars[0];
            return true;
        }
    } else if (kind == kCurrentFormula) {
        if (!IsFormulaValid(text)) throw MathError("formula not valid");
        c.current_settings = kind;
        c.current_formula.assign(text);
    } else if (kind == kCurrentSequence) {
        // Every branch parses into a local first, so a throw leaves current_settings and the other
        // fields unchanged.
        std::vector<TSeqFormula> segments = ReadSequence(text);
        c.current_settings = kind;
        c.current_formula.assign(text);
        c.current_seqformula = std::move(segments);
    } else if (kind == kCurrentData) {
        TReal1DArray values = ReadDataSet(ws, text);
        c.current_settings = kind;
        c.current_formula.assign(text);
        c.current_data = std::move(values);
    } else {
        throw InputError("unknown current kind [" + std::to_string(kind) + "]");
    }
    // Evaluating at t = 0, offset 0 gives 0 for an unused or receive conductor and leaves
    // `current` as it is for a paused one.
    c.current = CurrentValue(ws, c, 0, 0);
    return true;
}

double CurrentValue(const Workspace& ws, const TConductor& c, std::int64_t t, std::int64_t offset) {
    // These flags come before pausing: a paused receive coil gives 0, not `current`.
    if (!c.isUsed || c.isRX) return 0;
    if (c.isPaused) return c.current;
    // The offset shifts the waveform: t = 100 with offset 30 reads sample 70.
    const std::int64_t s = t - offset;
    const std::int32_t SR = ws.settings.SR;
    switch (c.current_settings) {
    case kCurrentFormula: {
        const double x = static_cast<double>(s);
        return EvaluateFormula(c.current_formula, x, x, SR, SR);
    }
    case kCurrentSequence: {
        const double x = static_cast<double>(s);
        for (const TSeqFormula& seg : c.current_seqformula) {
            // The bounds are inclusive, and the first match wins; a sample outside every segment
            // gives 0.
            if (seg._from <= s && s <= seg._to) return EvaluateFormula(seg._formula, x, x, SR, SR);
        }
        return 0;
    }
    default:
        return PlainValue(ws, c, s);
    }
}

CurrentEvaluator::CurrentEvaluator(const Workspace& ws, const TConductor& c)
    : ws_(ws), c_(c), kind_(c.current_settings) {
    // Numeric and data kinds leave forms_ empty and always take the PlainValue path in Value.
    if (kind_ == kCurrentFormula) {
        forms_.emplace_back(c.current_formula);
    } else if (kind_ == kCurrentSequence) {
        forms_.reserve(c.current_seqformula.size());
        for (const TSeqFormula& seg : c.current_seqformula) forms_.emplace_back(seg._formula);
    }
}

double CurrentEvaluator::Value(std::int64_t t, std::int64_t offset) const {
    const TConductor& c = c_;
    if (!c.isUsed || c.isRX) return 0;
    if (c.isPaused) return c.current;
    const std::int32_t kind = c.current_settings;
    if (kind != kCurrentFormula && kind != kCurrentSequence) return PlainValue(ws_, c, t - offset);
    // A waveform changed after the forms were compiled is evaluated from its text.
    if (kind != kind_ ||
        forms_.size() != (kind == kCurrentFormula ? 1 : c.current_seqformula.size()))
        return CurrentValue(ws_, c, t, offset);
    const std::int64_t s = t - offset;
    const double x = static_cast<double>(s);
    const std::int32_t SR = ws_.settings.SR;
    if (kind == kCurrentFormula) return forms_[0].Evaluate(x, x, SR, SR);
    for (std::size_t i = 0; i < forms_.size(); ++i) {
        const TSeqFormula& seg = c.current_seqformula[i];
        if (seg._from <= s && s <= seg._to) return forms_[i].Evaluate(x, x, SR, SR);
    }
    return 0;
}

std::string CurrentDisplayText(const TConductor& c) {
    const std::int32_t kind = c.current_settings;
    if (kind == kCurrentFormula || kind == kCurrentSequence || kind == kCurrentData)
        return c.current_formula;
    if (!IsNumericKind(kind)) return {};
    std::string text;
    for (std::size_t i = 0; i < c.current_vars.size(); ++i) {
        if (i > 0) text += ' ';
        // Each value is formatted with up to six decimals and no trailing zeros, e.g. 1050 gives
        // "1050" and 2.5 gives "2.5".
        text += FormatFloat("0.######", c.current_vars[i]);
    }
    return text;
}

std::string GoParameterText(std::string_view text, int q, int m) {
    const double x = q;
    const double y = m;
    // An example with q = 1 and m = 4: z = 0.25, so the word "10*z" becomes 2.5.
    const double z = x / y;
    std::string out;
    for (std::string word : SplitText(text, " ", kTrimAllBlanks, true, false)) {
        // Any "%" is stripped before evaluation, so "50%" is read as 50.
        std::erase(word, '%');
        if (!out.empty()) out += ' ';
        out += FloatToStr(EvaluateFormula(word, x, y, z, 1));
    }
    return out;
}

void GoCurrent(Workspace& ws, std::span<const int> selected, std::int32_t kind,
               std::string_view text) {
    // This pass only checks: ConductorAt throws for a bad index before any text is built or any
    // conductor changes.
    for (int index : selected) ConductorAt(ws, index);
    const int m = static_cast<int>(selected.size());
    std::vector<std::string> texts;
    texts.reserve(selected.size());
    for (int q = 0; q < m; ++q) {
        // Every text is built first, so an evaluation error here leaves all conductors unchanged.
        texts.push_back(IsNumericKind(kind) ? GoParameterText(text, q, m) : std::string(text));
    }
    // Conductors are set in the order the span gives them, and position q matches the text built
    // for that same position.
    for (int q = 0; q < m; ++q) {
        SetCurrentSettings(ws, ConductorAt(ws, selected[static_cast<std::size_t>(q)]), kind,
                           texts[static_cast<std::size_t>(q)]);
    }
}

int PreviewCurrent(Workspace& ws, std::span<const int> selected) {
    if (selected.empty()) return -1;
    const TConductor& c = ConductorAt(ws, selected.front());
    // FindData with true may add a data set, so the data set is reached by its index only after
    // evaluation.
    const int index = FindData(ws, c.name + "_current", true);
    const std::int64_t n = ws.settings.datasize;
    // The values are filled into a local array first, so a failed evaluation leaves the data set's
    // previous values in place.
    TReal1DArray values(static_cast<std::size_t>(n));
    const CurrentEvaluator current(ws, c);
    // Each block writes only its own indices of `values`, so the threads need no locking;
    // CurrentEvaluator::Value may be called concurrently.
    ParallelForBlocks(0, n - 1, 4096, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            values[static_cast<std::size_t>(i)] = current.Value(i, 0);
    });
    TSData& set = ws.memory.data[static_cast<std::size_t>(index)];
    // Moving the array avoids a second copy of datasize values.
    set.data = std::move(values);
    ws.host.AddPlot(set.data, set.name);
    return index;
}

} // namespace orbweave
