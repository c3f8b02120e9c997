/*
 * Turns a system-matrix settings line into a prepared run. PrepareSMRun finds the type word and
 * checks the word count. It reads the numbers through WordReader, and per type sets the row count
 * and the column length. For spectral types it checks every bin a column builder will read against
 * the N-sample spectrum. ARSM expands its formulas into the peak list after a memory check, and
 * TWI types go to PrepareTWIRun. SMInfoFor derives the matrix header from a prepared run. The rest
 * serves the settings dialog: building the line from its values, its layout per type, a dimension
 * proposal from an ensemble, an ARSM frequency test and help text.
 */
#include "systemmatrix/sm_settings.h"

#include "core/errors.h"
#include "core/formula.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/workspace.h"
#include "systemmatrix/arsm_peaks.h"
#include "systemmatrix/sm_columns.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orbweave {

namespace {

// The parameter words each type reads after its type word (optional ones not counted).
struct TypeUsage {
    // The number of words the type needs after its type word. Optional trailing words are not
    // counted, so longer lines pass.
    std::size_t words;
    const char* usage;
};
// Indexed by run.type, in the type-word order GWSM, TWSM, FTSM, FT1F, ARSM, ASM2. TWI types have
// no entry and are handled before any lookup here.
constexpr std::array<TypeUsage, 6> kUsage = {{
    {6, "imgX imgY mx my ND df"},
    {8, "imgX imgY m1 m2 f1 f2 mode mode2"},
    {4, "imgX imgY from to"},
    {6, "imgX imgY from to frequ harmonic_type"},
    {10, "sizeX sizeY sizeZ formulas x_min x_max y_min y_max z_min z_max (derivation)"},
    {7, "sizeX sizeY delay pdl dx k_from k_to (derivation)"},
}};

// Removes every parenthesis wherever it stands. Example: "(5)" becomes "5", so ARSM range words
// may be written in parentheses.
std::string WithoutParentheses(std::string w) {
    std::erase(w, '(');
    std::erase(w, ')');
    return w;
}

class WordReader {
public:
    explicit WordReader(const std::vector<std::string>& words) : words_(words) {}

    // Stripping only affects the parse; the error quotes the word as written. Index i must exist,
    // which the word-count check in PrepareSMRun ensures.
    std::int32_t Int(std::size_t i, const char* name, bool strip = false) const {
        const std::string w = strip ? WithoutParentheses(words_[i]) : words_[i];
        std::int32_t v = 0;
        if (!TryStrToInt(w, v))
            throw InputError(words_[0] + " settings: " + name + " (word " +
                             IntToStr(std::int64_t(i)) + ") '" + words_[i] +
                             "' is not a whole number");
        return v;
    }
    double Real(std::size_t i, const char* name) const {
        double v = 0;
        // Infinite and NaN values are refused even when the text parses.
        if (!TryStrToFloat(words_[i], v) || !std::isfinite(v))
            throw InputError(words_[0] + " settings: " + name + " (word " +
                             IntToStr(std::int64_t(i)) + ") '" + words_[i] + "' is not a number");
        return v;
    }

private:
    const std::vector<std::string>& words_;
};

// Every refusal names the type word first, so the message points at the settings line.
[[noreturn]] void Refuse(const TSMRun& run, const std::string& why) {
    throw InputError(run.Buffer[0] + " settings: " + why);
}

void CheckBin(const TSMRun& run, std::int64_t b, const std::string& what) {
    // Valid bins are 0 … N-1. Example: with N = 1024, bin 1024 is refused.
    if (b < 0 || b >= run.N)
        Refuse(run, what + " asks for bin " + IntToStr(b) + ", outside the spectrum 0 … " +
                        IntToStr(run.N - 1) + " of " + IntToStr(run.N) + " samples");
}

void CheckMode(const TSMRun& run, std::int32_t v, const char* name) {
    if (v < 0 || v > 2) Refuse(run, std::string(name) + " must be 0, 1 or 2, not " + IntToStr(v));
}

void PrepareSpectral(TSMRun& run, const WordReader& r, std::uint64_t memory_bytes) {
    switch (run.type) {
    case kGWSM: {
        run.mx = r.Int(3, "mx");
        run.my = r.Int(4, "my");
        run.ND = r.Real(5, "ND");
        run.df = r.Real(6, "df");
        if (run.mx < 1 || run.my < 1) Refuse(run, "mx and my must be 1 or more");
        // One real/imaginary pair for every (i, k) but one. Example: mx = 3, my = 4 give 2 · (12 -
        // 1) = 22 rows.
        run.rows = 2 * (std::int64_t{run.mx} * run.my - 1);
        run.column_length = run.rows;
        // Only i, k from 1 are checked, the pairs the builder reads; the rows of the others stay
        // 0.
        for (std::int64_t i = 1; i < run.mx; ++i)
            for (std::int64_t k = 1; k < run.my; ++k)
                CheckBin(run, GWSMBin(run, i, k), "i=" + IntToStr(i) + " k=" + IntToStr(k));
        break;
    }
    case kTWSM: {
        run.m1 = r.Int(3, "m1");
        run.m2 = r.Int(4, "m2");
        run.f1 = r.Real(5, "f1");
        run.f2 = r.Real(6, "f2");
        run.mode = r.Int(7, "mode");
        run.mode2 = r.Int(8, "mode2");
        CheckMode(run, run.mode, "mode");
        CheckMode(run, run.mode2, "mode2");
        if (run.m1 < 1 || run.m2 < 2) Refuse(run, "m1 must be 1 or more and m2 2 or more");
        // Example: m1 = 2, m2 = 4, mode 0 (symmetric), mode2 0 (Re/Im) give base 6 and 2 · 2 · 6 =
        // 24 rows.
        const std::int64_t base = std::int64_t{run.m1} * (run.m2 - 1);
        const std::int64_t per = run.mode == 0 ? 2 : 1;
        run.rows = (run.mode2 == 0 ? 2 : 1) * per * base;
        // Called only once mode, mode2 and the frequencies are set, since TWSMBins reads them. Its
        // bins are already limited to 0 < b < N div 2, so no CheckBin is needed.
        const auto taken = static_cast<std::int64_t>(TWSMBins(run).size());
        // Mode 1 (right) keeps all allocated rows with zeros after the values. The other modes
        // hold just the taken bins, one or two values each by mode2.
        run.column_length = run.mode == 1 ? run.rows : taken * (run.mode2 == 0 ? 2 : 1);
        break;
    }
    case kFTSM:
    case kFT1F: {
        run.i1 = r.Int(3, "from");
        run.i2 = r.Int(4, "to");
        if (run.i2 < run.i1) Refuse(run, "'to' lies before 'from'");
        // Example: from 10 to 19 gives 2 · 10 = 20 rows.
        run.rows = 2 * (std::int64_t{run.i2} - run.i1 + 1);
        run.column_length = run.rows;
        if (run.type == kFTSM) {
            // FTSM reads the contiguous bins from … to, so checking both ends covers all of them.
            CheckBin(run, run.i1, "from");
            CheckBin(run, run.i2, "to");
            break;
        }
        run.f1 = r.Real(5, "frequ");
        run.mode = r.Int(6, "harmonic type");
        CheckMode(run, run.mode, "harmonic type");
        // Harmonic type 1 reads harmonic 2a-1, so from = 0 would ask for harmonic -1.
        if (run.mode == 1 && run.i1 < 1)
            Refuse(run, "odd harmonics (2a-1) start at index 1; 'from' " + IntToStr(run.i1) +
                            " would ask for harmonic " + IntToStr(2 * std::int64_t{run.i1} - 1));
        // Every index is checked, because the bin depends on frequ and the harmonic type, not on
        // the index alone.
        for (std::int64_t a = run.i1; a <= run.i2; ++a)
            CheckBin(run, FT1FBin(run, a), "index " + IntToStr(a));
        break;
    }
    case kARSM: {
        // sizeX, sizeY and sizeZ are parsed only so that a word that is not a whole number is
        // refused here.
        const std::int32_t sx = r.Int(1, "sizeX"), sy = r.Int(2, "sizeY");
        (void)sx, (void)sy;
        r.Int(3, "sizeZ");
        run._varX = {r.Int(5, "x_min", true), r.Int(6, "x_max", true)};
        run._varY = {r.Int(7, "y_min", true), r.Int(8, "y_max", true)};
        run._varZ = {r.Int(9, "z_min", true), r.Int(10, "z_max", true)};
        auto length = [](SMIntPair p) {
            return std::max(0.0, double(p.second) - double(p.first) + 1);
        };
        const double formulas =
            static_cast<double>(SplitText(run.Buffer[4], ";", kTrimBoth, true, false).size());
        // Empty ranges count as length 0. Example: 2 formulas over x 1…15, y -5…5, z -5…5 give 2 ·
        // 15 · 11 · 11 = 3630 evaluations.
        const double evaluations =
            formulas * length(run._varX) * length(run._varY) * length(run._varZ);
        // Checked at 4 bytes per evaluation before Calc_arsm_data allocates anything.
        CheckMemoryBudget(evaluations * sizeof(std::int32_t),
                          "the ARSM ranges would give " + FormatFloat("0", evaluations) + " bins",
                          memory_bytes);
        run._peaklist = Calc_arsm_data(run.Buffer[4], run._varX, run._varY, run._varZ, run.SR);
        if (!run._peaklist.empty()) CheckBin(run, run._peaklist.back(), "the formula list");
        // Two rows, real and imaginary, per peak.
        run.rows = 2 * static_cast<std::int64_t>(run._peaklist.size());
        run.column_length = run.rows;
        break;
    }
    default:
        break;
    }
}

void PrepareASM2(TSMRun& run, const WordReader& r) {
    // How ASM2's words are packed: _varX holds the sizes, _varW.first the delay, _varY (pdl, dx)
    // and _varZ (k_from, k_to).
    run._varX = {r.Int(1, "sizeX"), r.Int(2, "sizeY")};
    run._varW = {r.Int(3, "delay"), 0};
    run._varY = {r.Int(4, "pdl"), r.Int(5, "dx")};
    run._varZ = {r.Int(6, "k_from"), r.Int(7, "k_to")};
    const std::int64_t delay = run._varW.first, pdl = run._varY.first, dx = run._varY.second;
    const std::int64_t k_from = run._varZ.first, k_to = run._varZ.second;
    if (delay < 0) Refuse(run, "delay must be 0 or more");
    if (pdl < 1 || dx < 1) Refuse(run, "pdl and dx must be 1 or more");
    if (k_from < 0 || k_to < k_from || k_to >= pdl)
        Refuse(run, "k_from … k_to must lie in 0 … pdl-1 = " + IntToStr(pdl - 1) + ", not " +
                        IntToStr(k_from) + " … " + IntToStr(k_to));
    // Example: N = 1000, delay 100, pdl 200, dx 50 give (1000 - 100 - 200) / 50 + 1 = 15 windows.
    // With k 0 … 9 that makes 15 · 2 · 10 = 300 rows. If fewer than pdl samples follow the delay
    // there are 0 windows, and PrepareSMRun refuses the empty column.
    const std::int64_t windows = run.N - delay >= pdl ? (run.N - delay - pdl) / dx + 1 : 0;
    // Allocated as long as the column really is (no fixed row count that long runs could
    // overflow).
    run.rows = windows * 2 * (k_to - k_from + 1);
    run.column_length = run.rows;
}

} // namespace

std::vector<std::string> SplitSMSettings(const std::string& line) {
    return SplitText(line, " ", kTrimBoth, true, true);
}

TSMRun PrepareSMRun(const std::vector<std::string>& words, std::int64_t N, std::int32_t SR,
                    std::uint64_t memory_bytes) {
    if (words.empty()) throw InputError("no SM-settings found");
    TSMRun run;
    run.Buffer = words;
    run.N = N;
    run.SR = SR;
    // The type index is the word's position in kSMTypeWords. An unknown type is reported before
    // the sampling rate and size checks.
    const auto it = std::find(kSMTypeWords.begin(), kSMTypeWords.end(), words[0]);
    if (it == kSMTypeWords.end())
        throw InputError("unknown system-matrix type '" + words[0] +
                         "' (GWSM, TWSM, FTSM, FT1F, ARSM, ASM2, TWI1, TWI2 or TWI3)");
    run.type = static_cast<int>(it - kSMTypeWords.begin());
    if (SR <= 0) throw InputError("system matrices need a sampling rate of 1 or more");
    if (N < 1) throw InputError("system matrices need a data size of 1 or more");

    if (run.type >= kTWI1) {
        run._iSM = true;
        run.twi = PrepareTWIRun(words, N, SR);
        run.f1 = run.twi.f1;
        run.f2 = run.twi.f2;
        // TWI columns have one value per image cell, sx · sy.
        run.rows = std::int64_t{run.twi.sx} * run.twi.sy;
        run.column_length = run.rows;
    } else {
        const TypeUsage& u = kUsage[static_cast<std::size_t>(run.type)];
        // The type word comes first, so GWSM needs at least 7 words in all.
        if (words.size() < u.words + 1)
            throw InputError(words[0] + " settings need " + IntToStr(std::int64_t(u.words)) +
                             " words after the type (" + u.usage + "); the line has " +
                             IntToStr(std::int64_t(words.size()) - 1));
        const WordReader r(words);
        if (run.type == kASM2) {
            run._iSM = true;
            PrepareASM2(run, r);
        } else {
            // imgX and imgY are read only to refuse words that are not whole numbers.
            r.Int(1, "imgX");
            r.Int(2, "imgY");
            PrepareSpectral(run, r, memory_bytes);
        }
    }
    if (run.column_length <= 0)
        throw InputError(words[0] + " settings produce no rows: every column would be empty, "
                                    "nothing is computed or written");
    // The limit is the largest int32; SMInfoFor also casts rows to int32.
    if (run.rows > 2147483647)
        throw InputError(words[0] + " settings would make " + IntToStr(run.rows) +
                         " rows, more than a matrix file can hold");
    return run;
}

TSMSettings SMInfoFor(const TSMRun& run, std::int32_t n) {
    TSMSettings s;
    const std::vector<std::string>& w = run.Buffer;
    s._type = w[0];
    s.SM_m = static_cast<std::int32_t>(run.rows);
    s.SM_n = n;
    std::string p;
    // The parameter words joined by single spaces, without the type word.
    for (std::size_t i = 1; i < w.size(); ++i) p += (i > 1 ? " " : "") + w[i];
    const std::string NN = IntToStr(run.N), SR = IntToStr(run.SR);
    auto img = [&] {
        s.img_X = StrToInt(w[1]);
        s.img_Y = StrToInt(w[2]);
    };
    switch (run.type) {
    case kGWSM:
        img();
        s.mx = run.mx, s.my = run.my, s.ND = run.ND, s.delta_f = run.df;
        s._note = p;
        break;
    case kTWSM:
        img();
        // TWSM stores m1 and m2 in the mx and my fields. Its note appends N then SR, while FTSM
        // and FT1F append SR then N.
        s.mx = run.m1, s.my = run.m2, s.SR = run.SR, s.f1 = run.f1, s.f2 = run.f2;
        s._note = p + " " + NN + " " + SR;
        break;
    case kFTSM:
        img();
        s._note = p + " " + SR + " " + NN;
        break;
    case kFT1F:
        img();
        s.f1 = run.f1;
        s._note = p + " " + SR + " " + NN;
        break;
    case kARSM: {
        // For ARSM the header's img_X comes from the sizeY word and img_Y from sizeX. The note
        // takes words 1 … 10 only, leaving out the optional derivation.
        s.img_X = StrToInt(w[2]);
        s.img_Y = StrToInt(w[1]);
        s.SR = run.SR;
        for (std::size_t i = 1; i <= 10; ++i) s._note += (i > 1 ? " " : "") + w[i];
        break;
    }
    case kASM2:
        s.SR = run.SR;
        s._note = p;
        break;
    default: // TWI1-3
        s.img_X = run.twi.imgX, s.img_Y = run.twi.imgY, s.mx = run.twi.sx, s.my = run.twi.sy;
        s.SR = run.SR, s.f1 = run.twi.f1, s.f2 = run.twi.f2;
        s._note = p;
        break;
    }
    return s;
}

// --- The dialog --------------------------------------------------------------------------

namespace {

std::string SpinWord(double v) {
    // Rounds half to even: 2.5 gives "2" and 3.5 gives "4".
    return IntToStr(RoundHalfEven(v));
}
std::string TextWord(const std::string& t) {
    // The text goes through a number and back, so the line holds FloatToStr's form of it.
    return FloatToStr(StrToFloat(t));
}

} // namespace

std::string BuildSMSettingsLine(const SMDialogValues& v) {
    if (v.type < 0 || v.type >= static_cast<int>(kSMTypeWords.size()))
        throw InputError("unknown system-matrix type [" + IntToStr(v.type) + "]");
    const std::string type = kSMTypeWords[static_cast<std::size_t>(v.type)];
    const std::string img = SpinWord(v.imgX) + " " + SpinWord(v.imgY);
    switch (v.type) {
    case kGWSM:
        return type + " " + img + " " + SpinWord(v.spin1) + " " + SpinWord(v.spin2) + " " +
               TextWord(v.text1) + " " + TextWord(v.text2);
    case kTWSM:
        return type + " " + img + " " + SpinWord(v.spin1) + " " + SpinWord(v.spin2) + " " +
               TextWord(v.text1) + " " + TextWord(v.text2) + " " + IntToStr(v.mode1) + " " +
               IntToStr(v.mode2);
    case kFTSM:
        return type + " " + img + " " + SpinWord(v.spin1) + " " + SpinWord(v.spin2);
    case kFT1F:
        return type + " " + img + " " + SpinWord(v.spin1) + " " + SpinWord(v.spin2) + " " +
               TextWord(v.text1) + " " + IntToStr(v.mode1);
    // ARSM, ASM2 and TWI types take the free settings text as typed, after the type word.
    default:
        return type + " " + v.text1;
    }
}

SMDialogState AcceptSMDialog(const SMDialogValues& v) {
    SMDialogState s;
    s.subdirectory = v.subdirectory;
    // Adds a backslash unless the path already ends in either separator; an empty subdirectory
    // stays empty.
    if (!s.subdirectory.empty() && s.subdirectory.back() != '\\' && s.subdirectory.back() != '/')
        s.subdirectory += '\\';
    s.file_infos = v.file_infos;
    s.add_note = v.add_note;
    s.mnp_note = v.mnp_note;
    s.ordering = v.ordering;
    s.settings_line = BuildSMSettingsLine(v);
    return s;
}

SMDialogLayout SMDialogLayoutFor(int type) {
    SMDialogLayout l;
    auto rows = [&](std::initializer_list<const char*> captions) {
        std::size_t i = 0;
        for (const char* c : captions) {
            // Row slots follow list positions. FT1F's nullptr leaves slot 3 hidden, so its
            // harmonic type shows in slot 4.
            if (c) l.rows[i] = {true, c};
            ++i;
        }
    };
    switch (type) {
    case kGWSM:
        rows({"mx", "my", "ND", "df"});
        break;
    case kTWSM:
        rows({"m1", "m2", "f1", "f2", "mode1", "mode2"});
        l.mode1_items = {"symmetric", "right", "left"};
        l.mode2_items = {"Re/Im", "Re", "Im"};
        break;
    case kFTSM:
        rows({"from", "to"});
        break;
    case kFT1F:
        rows({"from", "to", "frequ", nullptr, "harmonic type"});
        l.mode1_items = {"even", "odd", "both"};
        // Item 2, "both", is preselected.
        l.mode1_selected = 2;
        break;
    default:
        l.img_visible = false;
        // The types without a row layout get one free settings row in slot 2 and no image fields.
        // Only ARSM shows the tester and the ordering choice.
        l.rows[2] = {true, "settings:"};
        l.settings_caption = true;
        l.tester_visible = l.ordering_visible = type == kARSM;
        break;
    }
    return l;
}

std::string SMSettingsProposal(const Workspace& ws, int ensemble, int type) {
    if (ensemble < 0 || static_cast<std::size_t>(ensemble) >= ws.ensembles.size())
        return "select a valid MNP";
    const TEnsemble& e = ws.ensembles[static_cast<std::size_t>(ensemble)];
    const std::vector<std::string> w = SplitText(e.settings, " ", kTrimBoth, true, false);
    const bool arsm = type == kARSM, twi = type >= kTWI1 && type <= kTWI3;
    if (!arsm && !twi) {
        // For other types words 1 … 3 are only parsed, so bad numbers still raise the parse error.
        if (w.size() >= 4) StrToInt(w[1]), StrToInt(w[2]), StrToInt(w[3]);
        return "no additional information";
    }
    if (w.size() < 4) return "";
    StrToInt(w[1]);
    StrToInt(w[2]);
    const std::int64_t c = StrToInt(w[3]);
    if (c == 0) throw MathError("Division by zero");
    const auto p = static_cast<std::int64_t>(e.mnps.size());
    // p is the ensemble's particle count and c its word 3. Example: 100 particles with c = 5
    // propose "20 5 1 ..." for ARSM and "5 20 ..." for TWI.
    if (arsm)
        return "use following dimensions for ARSM settings: " + IntToStr(p / c) + " " +
               IntToStr(c) + " 1 ...";
    return "use following dimensions for TWI1/TWI2/TWI3 settings: " + IntToStr(c) + " " +
           IntToStr(p / c) + " ...";
}

ARSMTestResult TestARSMFrequencies(const std::string& parameters, std::int32_t SR,
                                   std::uint64_t memory_bytes) {
    // Prepending the type word makes the indices match PrepareSMRun's, so 11 words means 10
    // parameters.
    const std::vector<std::string> w = SplitSMSettings("ARSM " + parameters);
    if (w.size() < 11)
        throw InputError("ARSM settings need 10 words after the type (" +
                         std::string(kUsage[kARSM].usage) + "); the line has " +
                         IntToStr(std::int64_t(w.size()) - 1));
    const std::int64_t X = StrToInt(w[1]), Y = StrToInt(w[2]), Z = StrToInt(w[3]);
    const std::vector<std::string> formulas = SplitText(w[4], ";", kTrimBoth, true, false);
    std::array<std::int64_t, 6> r{};
    for (std::size_t i = 0; i < 6; ++i) r[i] = StrToInt(WithoutParentheses(w[5 + i]));
    auto len = [](std::int64_t a, std::int64_t b) { return std::max<std::int64_t>(0, b - a + 1); };
    const std::int64_t evaluations = static_cast<std::int64_t>(formulas.size()) * len(r[0], r[1]) *
                                     len(r[2], r[3]) * len(r[4], r[5]);
    struct Hit {
        std::int32_t f, x, y, z;
    };
    // Budgeted per evaluation as one Hit plus 16 bytes for the map's share, before any formula
    // runs.
    CheckMemoryBudget(static_cast<double>(evaluations) * (sizeof(Hit) + 16),
                      "the ARSM ranges would give " + IntToStr(evaluations) + " frequencies",
                      memory_bytes);
    std::map<std::int64_t, std::vector<Hit>> hits;
    std::int64_t total = 0;
    for (std::size_t f = 0; f < formulas.size(); ++f) {
        // A formula is checked before its loops start, even when a range is empty.
        if (!IsFormulaValid(formulas[f])) throw MathError("formula not valid: " + formulas[f]);
        for (std::int64_t x = r[0]; x <= r[1]; ++x)
            for (std::int64_t y = r[2]; y <= r[3]; ++y)
                for (std::int64_t z = r[4]; z <= r[5]; ++z) {
                    const double v =
                        EvaluateFormula(formulas[f], double(x), double(y), double(z), SR);
                    // Non-finite values and bins below 0 are dropped uncounted. Nothing here
                    // checks bins against a data size.
                    if (!std::isfinite(v)) continue;
                    const std::int64_t b = RoundHalfEven(v);
                    if (b < 0) continue;
                    hits[b].push_back({static_cast<std::int32_t>(f), static_cast<std::int32_t>(x),
                                       static_cast<std::int32_t>(y), static_cast<std::int32_t>(z)});
                    ++total;
                }
    }
    // std::map keeps bins in ascending order, so the lines come out sorted by bin.
    const auto distinct = static_cast<std::int64_t>(hits.size());
    ARSMTestResult result;
    // SM.m is X·Y·Z, SM.n two rows per distinct bin, exp the evaluation count, and double the hits
    // on an already taken bin. Example: 3 hits on bin 40 and 1 on bin 41 give distinct 2, total 4,
    // double 2, and one line for bin 40.
    result.label = "SM.m:" + IntToStr(X * Y * Z) + " SM.n:2x" + IntToStr(distinct) + "=" +
                   IntToStr(2 * distinct) + "  exp:" + IntToStr(evaluations) +
                   " double:" + IntToStr(total - distinct);
    for (const auto& [b, list] : hits) {
        // Only bins hit more than once get a line listing each hit's formula and x, y, z.
        if (list.size() < 2) continue;
        std::string line = "frequ: " + IntToStr(b) + " -- #" + IntToStr(std::int64_t(list.size()));
        for (const Hit& h : list)
            line += " f:" + IntToStr(h.f) + " x:" + IntToStr(h.x) + " y:" + IntToStr(h.y) +
                    " z:" + IntToStr(h.z);
        result.lines.push_back(std::move(line));
    }
    return result;
}

// Returns fixed help text, one string per line, for the ARSM, ASM2 and TWI settings with their
// examples.
std::vector<std::string> SMHelpLines() {
    return {
        "** ARSM **",
        "parameters:",
        "<sizeX> <sizeY> <sizeZ> <formula(;)> <x_min> <x_max> <y_min> <y_max> <z_min> <z_max> "
        "(<derivation>)",
        "example: travelling-wave scanner with a field-free line (type 0), ensemble "
        "\"ellipsoid 11 11 19 3 3 3 15 15 1000\", 12150 Hz, 1150 Hz and 150 Hz, df = 50 Hz:",
        "89 19 1 243*(2*x-1)+23*2*y+3*2*z;243*2*x+23*(2*y-1)+3*(2*z-1) 1 15 -5 5 -5 5",
        "** ASM2 **",
        "parameters:",
        "<sizeX> <sizeY> <delay> <pdl> <dx> <k_from> <k_to> (<derivation>)",
        "** TWI1/TWI2/TWI3 **",
        "parameters:",
        "<imgX> <imgY> <sx> <sy> <crop> <x1> <y1> <x2> <y2> <mode> <rawIMGx> <rawIMGy> <f1> <f2> "
        "...",
        "<dx> <dy> <from> <to> <fillX> <fY> <foldX> <fy> <sgn1> <sgn2> <sgn3> <sgn4> ...",
        "(<derivation>) (<formula(;)> <x_min> <x_max> <y_min> <y_max> <z_min> <z_max>) (<k3rem>)",
        "3-D example, same scanner type, ensemble \"ELLIPSOID 13 13 19 3 3 3 20 20 1000\", 50 Hz "
        "and 8650 Hz, derivation 2 (set the derivation in the main window too):",
        "19 137 100 200 0 0 0 0 0 0 200 400 50 8650 0,25 0,25 5 49995 1 0 0 0 1 -1 1 -1 2",
        "2-D example, second scanner type, ensemble \"CUBOID 35 1 75 4 4 4\", with cropping:",
        "75 35 60 80 1 19 0 138 159 0 320 320 60 2420 0,25 0,25 10 124990 1 0 1 1 1 -1 1 -1 2",
        "without cropping:",
        "75 35 80 80 0 0 0 0 0 0 320 320 60 2420 0,25 0,25 10 124990 1 0 1 1 1 -1 1 -1 2",
    };
}

} // namespace orbweave
