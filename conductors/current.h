// Current waveforms: the current a conductor carries at each sample of the global sampling
// rate.
//
// A conductor's waveform is one of nine kinds, kept in its record: the numeric kinds
// (constant, one sine, sum or product of two sines, rectangle, smoothed rectangle) keep
// their parameters in current_vars; the formula kinds keep their text in current_formula
// (the sequence also its parsed segments in current_seqformula); the data kind keeps a copy
// of a script data set in current_data. Time is the integer sample index s; ω = 2π/SR is
// the workspace's angular step.
//
// CurrentValue only reads the conductor and the workspace settings, keeps no state of its
// own and allocates nothing for the numeric and data kinds, so data-set runs call it from
// several worker threads at once. The sine kinds use a sine of their own that agrees with
// std::sin to about 1e-16 and costs less for the arguments of the first seconds of
// simulated time. The formula kinds go through EvaluateFormula, whose compiled forms are
// cached per thread.
//
// Cases the waveform itself leaves without a value are settled as follows:
// - Rectangle and smoothed rectangle whose period round(low1 + high + low2) is below one
//   sample (or not a number, or 2^63 samples or more): SetCurrentSettings refuses the
//   parameters with InputError "invalid rect period [<sum> samples]" and keeps the previous
//   waveform; a record that holds such parameters anyway gives 0 A.
// - Smoothed rectangle with expth 0: an exponent of the form 0/0 counts as 0, so the pulse
//   has hard edges (rise to A right after low1, drop to 0 right after the high phase)
//   instead of giving NaN.
// - Data kind with an empty data set: stored like an unknown name, as one value 0 (the
//   project and conductor-list loaders then never fail on a data set that is not filled
//   yet); a record whose current_data is empty anyway gives 0 A.
// - Sequence part with fewer than three fields: SetCurrentSettings refuses the whole text
//   with InputError "invalid sequence part [<part>] (from:to:formula)" and keeps the
//   previous waveform. Fields after the third are ignored. A from or to that is not a whole
//   number raises the ConversionError of the number format, also storing nothing.
// - A record whose current_vars has fewer values than its kind needs gives 0 A.
// - A kind outside 0 … 8: SetCurrentSettings raises InputError "unknown current kind [<k>]";
//   CurrentValue gives 0 A.
#pragma once

#include "core/formula.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;
struct TConductor;

enum CurrentKind : std::int32_t {
    kCurrentDC = 0,
    kCurrentSine = 1,
    kCurrentSineSum = 2,
    kCurrentSineProduct = 3,
    kCurrentFormula = 4,
    kCurrentSequence = 5,
    kCurrentRect = 6,
    kCurrentSmoothRect = 7,
    kCurrentData = 8,
};
inline constexpr int kCurrentKindCount = 9;

// The entries of the current-kind selector, index = kind.
const std::array<std::string_view, kCurrentKindCount>& CurrentKindCaptions();

// The five lines of the settings box hint, and the hint itself: the lines joined by
// carriage returns.
const std::array<std::string_view, 5>& CurrentHintLines();
std::string CurrentSettingsHint();

// Parses `text` as a waveform of `kind`, stores it in the conductor and sets `current` to
// its value at sample 0 (kind 0 stores the value itself, whatever the conductor's state).
// Returns false, changing nothing, when a numeric kind gets the wrong number of words
// (exactly 1, 3, 6, 6 words for kinds 0 … 3; more than 4 for kind 6, more than 5 for
// kind 7). Each word i of a numeric kind is EvaluateFormula(word, i, i, SR, SR).
// Kind 4 with a formula IsFormulaValid refuses raises MathError "formula not valid".
// Kind 8 upper-cases the text and copies the real values of that data set of the script
// memory (one value 0 when there is none, or when it is empty).
// Errors raised while reading the text (see the top of this file, and the evaluator's
// own) leave the conductor unchanged. An error raised by evaluating the stored waveform at
// sample 0 comes after the waveform is stored, with `current` unchanged.
bool SetCurrentSettings(Workspace& ws, TConductor& c, std::int32_t kind, std::string_view text);

// The current in A at sample s = t - offset: 0 when the conductor is not used or is a
// receive coil, the present `current` while it is paused, otherwise the waveform's value.
// Raises only what the evaluator raises for the formula kinds.
double CurrentValue(const Workspace& ws, const TConductor& c, std::int64_t t, std::int64_t offset);

// CurrentValue for one conductor over many samples (data-set runs, "preview"): the
// formula kinds are compiled once, at construction, instead of being looked up in the
// per-thread cache at every call, which only keeps a few formulas per thread. Value gives
// bit for bit what CurrentValue gives and may be called from several threads at once. The
// workspace and the conductor are referred to, not copied: the conductor's state flags and
// `current` are read at each call, but its waveform must stay as it was at construction
// (a changed kind or segment count falls back to CurrentValue; a changed formula text with
// the same kind is not noticed).
class CurrentEvaluator {
public:
    CurrentEvaluator(const Workspace& ws, const TConductor& c);
    double Value(std::int64_t t, std::int64_t offset) const;

private:
    const Workspace& ws_;
    const TConductor& c_;
    std::int32_t kind_;
    std::vector<CompiledFormula> forms_; // kind 4: the formula; kind 5: one per segment
};

// The settings box text of the conductor's waveform: for the numeric kinds every
// parameter formatted "0.######" and joined by single blanks, for kinds 4, 5 and 8 the
// stored text; empty for a kind outside 0 … 8.
std::string CurrentDisplayText(const TConductor& c);

// The parameter text "go" builds for the selected conductor at position q of m: the text
// is cut at blanks, every "%" is removed from each word, each word is evaluated with
// x = q, y = m, z = q/m, SR = 1 and written in the general number format, and the results
// are joined by single blanks.
std::string GoParameterText(std::string_view text, int q, int m);

// "go": applies kind and text to the selected conductors in list order. Kinds 4, 5 and 8
// take the text as it is; the numeric kinds take GoParameterText(text, q, m) for the
// conductor at position q of the m selected. Every index is checked first (InputError
// "no conductor [i]"), and every text is built before the first conductor changes; an
// error of SetCurrentSettings stops at that conductor, the ones before it keep their new
// waveform.
void GoCurrent(Workspace& ws, std::span<const int> selected, std::int32_t kind,
               std::string_view text);

// "preview": for the first selected conductor, the data set named after it + "_current"
// (created when missing) receives its current at samples 0 … datasize - 1, which is then
// plotted under the data set's name. Returns the data set's index, or -1 when nothing is
// selected. When an evaluation fails the data set keeps its previous values.
int PreviewCurrent(Workspace& ws, std::span<const int> selected);

} // namespace orbweave
