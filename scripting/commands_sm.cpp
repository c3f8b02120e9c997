/*
 * Script commands that fill and use the workspace's system-matrix memory: loading a matrix from a
 * file, system-matrix runs on a receive coil, rotation series of data runs, ARSM and ASM2
 * measurement columns, a sliding-window minimum and a Kaczmarz solve. Each command reads its
 * arguments by token index from the script line, and token 0 prefixes some messages. Two stores
 * are shared. load_SM_data fills ws.memory.sm_data, and a kept Generate_SM_data run clears it.
 * Kaczmarz solves with sm_data whenever it has rows, and otherwise with ws.memory.sf_data.
 */
#include "scripting/commands_sm.h"

#include "app/data_runs.h"
#include "app/system_matrix_run.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "io/sm_files.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "scripting/data_command_args.h"
#include "scripting/script_commands.h"
#include "systemmatrix/arsm_peaks.h"
#include "systemmatrix/reconstruction.h"
#include "systemmatrix/sm_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace orbweave::script_cmd {

namespace {

// No range check is done here, so the index must come from DataArg.
TSData& DataAt(ScriptRun& run, int i) {
    return run.ws.memory.data[static_cast<std::size_t>(i)];
}

// A 32-bit counter range argument pair (from, to).
std::pair<std::int32_t, std::int32_t> Int32Range(ScriptRun& run, std::size_t k) {
    // Reads tokens k and k + 1; Calc_arsm_data takes x from tokens 3–4, y from 5–6 and z from 7–8.
    const std::int64_t a = IntArg(run, k), b = IntArg(run, k + 1);
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(),
                           hi = std::numeric_limits<std::int32_t>::max();
    // Both ends must fit a signed 32-bit value, so 2147483648 is refused while 2147483647 passes.
    if (a < lo || a > hi || b < lo || b > hi)
        throw InputError(run.tok[0] + ": the range " + IntToStr(a) + " … " + IntToStr(b) +
                         " is outside 32 bits");
    return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
}

} // namespace

void load_SM_data(ScriptRun& run) {
    NeedArgs(run, 1);
    Workspace& ws = run.ws;
    // This replaces any held matrix, and Kaczmarz prefers it over kept vectors from then on.
    ws.memory.sm_data = ReadSystemMatrix(InputFileArg(run, 1));
    SetParamValue(ws, "SMSIZEX", static_cast<double>(ws.memory.sm_data.cols()));
    SetParamValue(ws, "SMSIZEY", static_cast<double>(ws.memory.sm_data.rows()));
}

// Takes the conductor in token 1, the kind in token 2 and keep in token 3. Token 4 is the settings
// line for kind 2 or an optional .mdf file for kind 1.
void Generate_SM_data(ScriptRun& run) {
    NeedArgs(run, 3);
    Workspace& ws = run.ws;
    SMRunParams p;
    p.coil = IndexArg(run, 1, ws.conductors.size(), "conductor");
    const std::int64_t kind = IntArg(run, 2);
    // Kinds outside kSMTimeData … kSMSystemMatrix are refused before anything runs.
    if (kind < kSMTimeData || kind > kSMSystemMatrix)
        throw InputError("Generate_SM_data: the kind is 0 (time), 1 (fourier) or 2 (SM), not " +
                         IntToStr(kind));
    p.kind = static_cast<int>(kind);
    p.keep = IntArg(run, 3) != 0;
    // The sizes come from the workspace settings and the SVD and ordering choices from the dialog
    // state, not from the script line.
    p.N = ws.settings.datasize;
    p.d = ws.settings.dataoffset;
    p.performSVD = ws.system_matrix.dialog.perform_svd;
    p.ordering = ws.system_matrix.dialog.ordering;
    if (p.kind == kSMSystemMatrix) {
        if (!HasArg(run, 4)) throw InputError("Generate_SM_data: kind 2 needs the settings line");
        p.settings = RestOfLine(run, 4);
    } else if (HasArg(run, 4)) {
        // "Fourier data" written as one MDF calibration file instead of per-voxel files.
        const std::string file = FileArg(run, 4);
        // A file name with keep, or with any kind but Fourier data, is an error rather than being
        // ignored.
        if (p.kind != kSMFourierData || p.keep || data_args::FileExtension(file) != ".MDF")
            throw InputError("Generate_SM_data: a file name is taken only by kind 1 without keep, "
                             "and only .mdf");
        p.mdf = file;
    }
    // Returning here also skips the receive-coil check on r.ran below.
    if (run.ws.scripting.showmode && !p.keep) return; // saving disabled
    const SMRunResult r = Calc_SystemMatrix(ws, p);
    if (!r.ran)
        throw InputError("Generate_SM_data: conductor " + IntToStr(p.coil) +
                         " is not a used receive coil");
    // The newest kept result is the one Kaczmarz solves with: a matrix loaded before would
    // otherwise shadow it.
    if (p.keep) ws.memory.sm_data.clear();
}

// Tokens: coil, ensemble, step count, angle per step, optional axis (default 2) and optional name
// prefix (default COMPASS).
void Generate_COMPASS_data(ScriptRun& run) {
    NeedArgs(run, 4);
    Workspace& ws = run.ws;
    const int coil = IndexArg(run, 1, ws.conductors.size(), "conductor");
    const int e = IndexArg(run, 2, ws.ensembles.size(), "ensemble");
    const std::int64_t steps = IntArg(run, 3);
    const double angle = NumberArg(run, 4);
    const std::int64_t axis = IntArg(run, 5, 2);
    const std::string name = HasArg(run, 6) ? run.tok[6] : std::string("COMPASS");
    if (steps < 1 || steps > 100000)
        throw InputError("Generate_COMPASS_data: the steps must be 1 … 100000, not " +
                         IntToStr(steps));
    if (axis < 0 || axis > 2)
        throw InputError("Generate_COMPASS_data: the axis is 0 (x), 1 (y) or 2 (z)");
    if (!ws.conductors[static_cast<std::size_t>(coil)].isRX)
        throw InputError("Generate_COMPASS_data: conductor " + IntToStr(coil) +
                         " is no receive coil");
    // Every step turns from this copy, not from the last step. With angle 5 on axis 2, step 3 sets
    // rz to the start value plus 15.
    const T3DData start = ws.ensembles[static_cast<std::size_t>(e)]._3DData;
    auto place = [&](double turn) {
        T3DData2 turned = SnapshotPlacement(start);
        // Picks rx, ry or rz by the checked axis index 0 … 2.
        double* const r[3] = {&turned.rx, &turned.ry, &turned.rz};
        *r[axis] += turn;
        set_position_mnp(ws, e, turned);
    };
    try {
        for (std::int64_t s = 0; s < steps; ++s) {
            // Step s is named by the prefix plus s formatted with the pattern 00000.
            place(static_cast<double>(s) * angle);
            generate_data(ws, DataRunViews{},
                          {.coil = coil,
                           .name = name + FormatFloat("00000", static_cast<double>(s)),
                           .doNotSave = true,
                           .keep = true});
            // Polled once per step, so an abort ends the series after the current data run.
            if (ws.scripting.keep_responsive) ws.scripting.keep_responsive();
            if (ws.scripting.AbortRequested) break;
        }
    } catch (...) {
        // The ensemble is put back at its start on any failure as well as after the loop. place(0)
        // adds nothing to the copied start.
        place(0);
        throw;
    }
    place(0);
}

void Calc_arsm_data(ScriptRun& run) {
    NeedArgs(run, 8);
    const std::string formulas = TextArg(run, 2);
    const auto x = Int32Range(run, 3), y = Int32Range(run, 5), z = Int32Range(run, 7);
    // The target is looked up only after the bins are computed, and its data is then replaced by
    // them as doubles.
    const TInteger1DArray bins = orbweave::Calc_arsm_data(formulas, x, y, z, run.ws.settings.SR);
    TSData& target = DataAt(run, DataArg(run, 1, true));
    target.data.assign(bins.begin(), bins.end());
}

// Tokens: the spectrum's data set, the data set of peak bins, and the target.
void Prepare_arsm_data(ScriptRun& run) {
    NeedArgs(run, 3);
    const int source = DataArg(run, 1, false), peaks = DataArg(run, 2, false);
    TSMRun arsm;
    arsm.type = kARSM;
    const TComplex1DArray& spectrum = DataAt(run, source).cdata;
    for (double b : DataAt(run, peaks).data) {
        // A peak must be a whole bin index below the spectrum size; the negated test also refuses
        // NaN. With 512 bins, 511 passes, while 512, 3.5 and −1 fail.
        if (!(b >= 0) || b >= static_cast<double>(spectrum.size()) || b != std::floor(b))
            throw InputError("Prepare_arsm_data: peak bin " + FloatToStr(b) +
                             " is not a bin of the spectrum (" +
                             IntToStr(static_cast<std::int64_t>(spectrum.size())) + " bins)");
        arsm._peaklist.push_back(static_cast<std::int32_t>(b));
    }
    // Two values per peak, so 3 peaks give 6.
    arsm.column_length = 2 * static_cast<std::int64_t>(arsm._peaklist.size());
    TReal1DArray column;
    ARSMColumn(DataAt(run, source).cdata, arsm, column);
    TSData& target = DataAt(run, DataArg(run, 3, true));
    // This appends rather than replaces, so repeated calls stack columns in one data set.
    // prepare_asm2_data replaces instead.
    target.data.insert(target.data.end(), column.begin(), column.end());
}

// Tokens: source, target, delay, window length pdl, step dx, and the first and last bin.
void prepare_asm2_data(ScriptRun& run) {
    NeedArgs(run, 7);
    const int source = DataArg(run, 1, false);
    const std::int64_t delay = IntArg(run, 3), pdl = IntArg(run, 4), dx = IntArg(run, 5);
    const std::int64_t k_from = IntArg(run, 6), k_to = IntArg(run, 7);
    const auto N = static_cast<std::int64_t>(DataAt(run, source).data.size());
    if (delay < 0 || pdl < 1 || dx < 1)
        throw InputError("prepare_asm2_data: delay must be 0 or more, pdl and dx 1 or more");
    // The bin range is bounded by pdl / 2 in integer division, so pdl 64 allows bins 0 … 32.
    if (k_from < 0 || k_to < k_from || k_to > pdl / 2)
        throw InputError("prepare_asm2_data: the bins " + IntToStr(k_from) + " … " +
                         IntToStr(k_to) + " are not within 0 … " + IntToStr(pdl / 2) +
                         " of a window of " + IntToStr(pdl));
    if (delay + pdl > N)
        throw InputError("prepare_asm2_data: no window of " + IntToStr(pdl) +
                         " values fits behind " + IntToStr(delay) + " in " + IntToStr(N) +
                         " values");
    TSMRun asm2;
    asm2.type = kASM2;
    // ASM2Column reads delay from _varW, window and step from _varY, and the bin range from _varZ.
    asm2._varW = {static_cast<std::int32_t>(delay), 0};
    asm2._varY = {static_cast<std::int32_t>(pdl), static_cast<std::int32_t>(dx)};
    asm2._varZ = {static_cast<std::int32_t>(k_from), static_cast<std::int32_t>(k_to)};
    // Window starts delay, delay + dx, … that still fit. N = 1000, pdl 100, delay 0, dx 50 and
    // bins 0 … 10 give (900 / 50 + 1) × 11 × 2 = 418.
    asm2.column_length = ((N - pdl - delay) / dx + 1) * (k_to - k_from + 1) * 2;
    TReal1DArray column;
    ASM2Column(DataAt(run, source).data, asm2, column);
    TSData& target = DataAt(run, DataArg(run, 2, true));
    target.data = std::move(column);
}

// Finds the window of length token 4 (default 1) with the smallest sum. Its start goes to the
// parameter named by token 2, and its mean goes to token 3 if given. For v = {5, 1, 2, 9} and w =
// 2, the sums are 6, 3 and 11, so the start is 1 and the mean 1.5.
void Get_min_trend(ScriptRun& run) {
    NeedArgs(run, 2);
    const TReal1DArray& v = DataAt(run, DataArg(run, 1, false)).data;
    const std::int64_t window = IntArg(run, 4, 1);
    if (window < 1) throw InputError("Get_min_trend: the window must be 1 or more");
    if (static_cast<std::size_t>(window) > v.size())
        throw InputError("Get_min_trend: the data set has " +
                         IntToStr(static_cast<std::int64_t>(v.size())) +
                         " values, fewer than the window " + IntToStr(window));
    const auto w = static_cast<std::size_t>(window);
    double sum = 0;
    for (std::size_t i = 0; i < w; ++i) sum += v[i];
    double best = sum;
    std::size_t at = 0;
    for (std::size_t i = w; i < v.size(); ++i) {
        // A fresh sum every window length keeps the running sum from drifting.
        if ((i - w) % 4096 == 4095) {
            sum = 0;
            for (std::size_t j = i + 1 - w; j <= i; ++j) sum += v[j];
        } else {
            sum += v[i] - v[i - w];
        }
        // The strict comparison keeps the earliest start on ties.
        if (sum < best) {
            best = sum;
            at = i + 1 - w;
        }
    }
    SetParamValue(run.ws, run.tok[2], static_cast<double>(at));
    if (HasArg(run, 3)) SetParamValue(run.ws, run.tok[3], best / static_cast<double>(w));
}

// Tokens: measurement, target image, iterations, optional lambda (default 0) and optional
// nonnegative flag (default 0).
void Kaczmarz(ScriptRun& run) {
    NeedArgs(run, 3);
    Workspace& ws = run.ws;
    const int m = DataArg(run, 1, false);
    KaczmarzOptions o;
    o.iterations = IntArg(run, 3);
    o.lambda = NumberArg(run, 4, 0.0);
    o.nonnegative = IntArg(run, 5, 0) != 0;
    const TSData& meas = DataAt(run, m);
    // The held matrix (load_SM_data), else the kept system-function vectors as real rows.
    // Kept spectra hold every bin of the series; the measurement's spectrum (FFT_data) only
    // bins 0 … N/2, the rest being their mirror, so the vectors are cut to its length.
    TReal2DArray interleaved;
    if (ws.memory.sm_data.rows() == 0) {
        if (ws.memory.sf_data.empty())
            throw InputError("Kaczmarz: no system matrix is held (load_SM_data or Generate_SM_data "
                             "with keep 1)");
        const std::size_t K = ws.memory.sf_data[0].size(), M = meas.cdata.size();
        // The vectors are cut to M bins only when the measurement is not 2K real values long and
        // its spectrum is non-empty and shorter than K. K = 1024 kept bins with 1024 values and
        // 513 bins gives rows cut to 513 bins.
        interleaved =
            InterleavedRows(ws.memory.sf_data, 2 * K != meas.data.size() && M > 0 && M < K ? M : K);
    }
    const TReal2DArray& S = ws.memory.sm_data.rows() > 0 ? ws.memory.sm_data : interleaved;
    // The measurement: its real part when it has one value per row, else its spectrum as
    // real and imaginary part per bin.
    TReal1DArray u;
    // The real values are tried first, so they win when both sizes would match the row count.
    if (meas.data.size() == S.rows()) {
        u = meas.data;
    } else if (2 * meas.cdata.size() == S.rows()) {
        u.reserve(S.rows());
        for (const Complex& c : meas.cdata) {
            u.push_back(c.x);
            u.push_back(c.y);
        }
    } else {
        throw InputError("Kaczmarz: the measurement has " +
                         IntToStr(static_cast<std::int64_t>(meas.data.size())) + " values and " +
                         IntToStr(static_cast<std::int64_t>(meas.cdata.size())) +
                         " bins; the system matrix has " +
                         IntToStr(static_cast<std::int64_t>(S.rows())) +
                         " rows (one value or half a bin per row)");
    }
    // Throwing from the callback leaves SolveKaczmarz, so the target and residual below are not
    // written.
    const KaczmarzResult r = SolveKaczmarz(S, u, o, [&](std::int64_t) {
        if (ws.scripting.keep_responsive) ws.scripting.keep_responsive();
        if (ws.scripting.AbortRequested)
            throw InputError("Kaczmarz: aborted; the image is left as it was");
    });
    // The target is resolved only after the solve succeeds.
    DataAt(run, DataArg(run, 2, true)).data = r.c;
    SetParamValue(ws, "residual", r.residual);
}

} // namespace orbweave::script_cmd
