/*
 * Reconstructs an image from an MDF system matrix and an MDF measurement, and writes it out.
 * ReconstructMdf reads the matrix first, so its bins, channels and grid define the problem. The
 * measurement must match its sampling and is mapped onto those rows. The matrix's foreground
 * frames become background-subtracted columns. The selected rows become a real system, solved by
 * Kaczmarz once per measurement spectrum. The returned MdfRecoResult is the only state shared
 * downstream. WriteMdfReconstruction turns it into NIfTI, CSV and PNG files, plus a summary built
 * by MdfRecoSummary.
 */
#include "app/mdf_reconstruction.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "io/mdf_reader.h"
#include "io/svg_text.h"
#include "io/volume_files.h"
#include "visual/annotated_picture.h"
#include "visual/image_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace orbweave {

namespace {

using Clock = std::chrono::steady_clock;

// Wall time since `since` in seconds, from the steady clock, so changes to the system clock do not
// distort the reported read and solve times.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Always throws; the four sampling checks use it to name the measurement's field and value next to
// the system matrix's value.
[[noreturn]] void Mismatch(const std::string& meas, const std::string& field,
                           const std::string& has, const std::string& sm,
                           const std::string& sm_has) {
    throw InputError("cannot read MDF file " + meas + ": " + field + " is " + has +
                     ", but the system matrix " + sm + " has " + sm_has +
                     " (the measurement must have the matrix's sampling)");
}

// Pads the frame number with zeros to at least four digits: frame 7 gives "image_frame0007.nii",
// while 12345 keeps its five digits. The writer strips the four-character ".nii" from this name to
// build the PNG names.
std::string FrameFileName(std::int64_t frame) {
    std::string digits = IntToStr(frame);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "image_frame" + digits + ".nii";
}

// |c|: the plain root, which is several times faster than hypot and exact enough for
// magnitudes of measured values.
double Magnitude(const Complex& c) {
    return std::sqrt(c.x * c.x + c.y * c.y);
}

} // namespace

// The matrix is read and checked before the measurement is opened, because the measurement is
// judged against the matrix's sampling, bins and channels. `after_sweep` is passed unchanged to
// every SolveKaczmarz call, once per image.
MdfRecoResult ReconstructMdf(const std::string& sm_path, const std::string& meas_path,
                             const MdfRecoOptions& o,
                             const std::function<void(std::int64_t)>& after_sweep) {
    const Clock::time_point start = Clock::now();
    MdfRecoResult result;
    MdfContent sm = ReadMdf(sm_path, o.max_bytes);
    // Both files must be in Fourier form so that their bins can be matched one to one; the
    // measurement is transformed later in the same way.
    if (!sm.fourier) {
        TransformToFourier(sm);
        result.notes.push_back("system matrix in time form: transformed");
    }
    // The foreground frames are the matrix's columns, so their count O is also the number of
    // voxels and unknowns.
    const std::int64_t O = sm.Foreground();
    if (O < 1)
        throw InputError("cannot read MDF file " + sm_path +
                         ": /measurement/isBackgroundFrame marks every frame as background; the "
                         "system matrix has no voxel");
    // The grid must account for every column: a 10 × 10 × 1 grid needs exactly 100 foreground
    // frames.
    if (sm.has_size) {
        const std::int64_t voxels = sm.size[0] * sm.size[1] * sm.size[2];
        if (voxels != O)
            throw InputError("cannot read MDF file " + sm_path + ": /calibration/size (" +
                             IntToStr(sm.size[0]) + " × " + IntToStr(sm.size[1]) + " × " +
                             IntToStr(sm.size[2]) + " = " + IntToStr(voxels) +
                             " voxels) does not match the matrix's " + IntToStr(O) +
                             " columns (foreground frames)");
        result.size = sm.size;
    } else {
        result.size = {O, 1, 1};
        result.notes.push_back("no /calibration/size: the voxels as one row");
    }
    // Spacing is field of view over voxel count. The origin is set back by half the extent, so
    // voxel centres lie symmetrically about the file's centre. Example: a 0.02 m field over 10
    // voxels gives 0.002 m spacing and origin centre − 0.009, so the last voxel sits at centre +
    // 0.009. Without a field of view, voxels are 1e-3 m (1 mm).
    for (std::size_t a = 0; a < 3; ++a) {
        const double n = static_cast<double>(result.size[a]);
        result.spacing[a] = sm.has_fov ? sm.fov[a] / n : 1e-3;
        result.origin[a] = sm.centre[a] - result.spacing[a] * (n - 1) / 2;
    }
    result.has_fov = sm.has_fov;
    if (!sm.has_fov) result.notes.push_back("no /calibration/fieldOfView: voxels of 1 mm");
    // Channels are 0-based internally; the message adds 1 so that the user sees the same 1-based
    // number they gave.
    for (std::int64_t c : o.channels)
        if (c < 0 || c >= sm.C)
            throw InputError("receive channel " + IntToStr(c + 1) +
                             " is not in the system matrix " + sm_path +
                             " (/acquisition/receiver/numChannels is " + IntToStr(sm.C) + ")");

    MdfContent meas = ReadMdf(meas_path, o.max_bytes);
    // The integer sampling fields must match exactly. The bandwidth, a double, is compared with a
    // relative tolerance of 1e-9 of the matrix's value.
    if (meas.V != sm.V)
        Mismatch(meas_path, "/acquisition/receiver/numSamplingPoints", IntToStr(meas.V), sm_path,
                 IntToStr(sm.V));
    if (std::abs(meas.bandwidth - sm.bandwidth) > 1e-9 * sm.bandwidth)
        Mismatch(meas_path, "/acquisition/receiver/bandwidth", FloatToStr(meas.bandwidth) + " Hz",
                 sm_path, FloatToStr(sm.bandwidth) + " Hz");
    if (meas.J != sm.J)
        Mismatch(meas_path, "/acquisition/numPeriodsPerFrame", IntToStr(meas.J), sm_path,
                 IntToStr(sm.J));
    if (meas.C != sm.C)
        Mismatch(meas_path, "/acquisition/receiver/numChannels", IntToStr(meas.C), sm_path,
                 IntToStr(sm.C));
    // The transform runs only after V has been checked equal, so the measurement's bins come out
    // on the matrix's frequency grid.
    if (!meas.fourier) {
        TransformToFourier(meas);
        result.notes.push_back(
            "measurement in time form: transformed with the matrix's sampling (" + IntToStr(sm.V) +
            " samples per period)");
    }
    // Differing transfer-function correction is only reported, never rejected.
    if (meas.transfer_corrected != sm.transfer_corrected)
        result.notes.push_back("the transfer function is corrected in one file only "
                               "(isTransferFunctionCorrected differs)");
    // Where each matrix bin lies in the measurement.
    std::map<std::int64_t, std::int64_t> meas_bin;
    // Maps each stored measurement bin number to its position in the measurement's frequency
    // selection; a repeated bin number keeps its last position.
    for (std::int64_t k = 0; k < meas.Bins(); ++k)
        meas_bin[meas.bins[static_cast<std::size_t>(k)]] = k;
    const std::int64_t K = sm.Bins();
    result.bins = K;
    result.channels = sm.C;
    result.periods = sm.J;
    std::vector<std::int64_t> in_meas(static_cast<std::size_t>(K));
    // in_meas[k] is the measurement position of matrix bin k. Any bin missing from the measurement
    // throws, and the message reports the bin 1-based.
    for (std::int64_t k = 0; k < K; ++k) {
        const auto it = meas_bin.find(sm.bins[static_cast<std::size_t>(k)]);
        if (it == meas_bin.end())
            throw InputError("cannot read MDF file " + meas_path +
                             ": /measurement/frequencySelection lacks bin " +
                             IntToStr(sm.bins[static_cast<std::size_t>(k)] + 1) +
                             ", which the system matrix " + sm_path + " holds");
        in_meas[static_cast<std::size_t>(k)] = it->second;
    }

    // The matrix's columns, background subtracted.
    std::vector<std::int64_t> voxel_frame; // stored frame of voxel o
    // voxel_frame[o] is the stored frame holding voxel o, in stored order, skipping background
    // frames.
    for (std::int64_t i = 0; i < sm.N; ++i)
        if (!sm.background[static_cast<std::size_t>(i)]) voxel_frame.push_back(i);
    const std::int64_t E = sm.N - O;
    // Every spectrum has J·C·K rows, indexed r = (j·C + c)·K + k. The selection and measurement
    // loops below rely on this layout.
    const std::size_t rows_all = static_cast<std::size_t>(sm.J * sm.C * K);
    // Afterwards sm.spectra holds the O corrected columns first and the background frames after
    // them, with matching flags, and voxel_frame becomes 0 … O−1. Example: N = 5 with frame 2 as
    // background gives spectra [f0, f1, f3, f4, f2] and flags [0, 0, 0, 0, 1].
    if (!sm.background_corrected && E > 0) {
        std::vector<TComplex1DArray> corrected;
        corrected.reserve(static_cast<std::size_t>(O));
        for (std::int64_t f : voxel_frame) {
            // BackgroundFor still reads the original spectra and flags, so this whole loop must
            // finish before the background frames are moved out below.
            const TComplex1DArray b = BackgroundFor(sm, f);
            TComplex1DArray col = sm.spectra[static_cast<std::size_t>(f)];
            for (std::size_t r = 0; r < rows_all; ++r) {
                col[r].x -= b[r].x;
                col[r].y -= b[r].y;
            }
            corrected.push_back(std::move(col));
        }
        // The background frames stay, after the columns, for the SNR estimate and the
        // measurement.
        std::vector<TComplex1DArray> backgrounds;
        for (std::int64_t i = 0; i < sm.N; ++i)
            if (sm.background[static_cast<std::size_t>(i)])
                backgrounds.push_back(std::move(sm.spectra[static_cast<std::size_t>(i)]));
        sm.spectra = std::move(corrected);
        sm.spectra.insert(sm.spectra.end(), std::make_move_iterator(backgrounds.begin()),
                          std::make_move_iterator(backgrounds.end()));
        // O zeros and then N − O ones rebuild the flags for the reordered spectra.
        sm.background.assign(static_cast<std::size_t>(O), 0);
        sm.background.resize(static_cast<std::size_t>(sm.N), 1);
        voxel_frame.clear();
        for (std::int64_t v = 0; v < O; ++v) voxel_frame.push_back(v);
    }
    // Background frames of the matrix, for the SNR estimate and the measurement.
    TComplex1DArray sm_bg_mean(rows_all, Complex{0, 0});
    std::vector<double> sm_bg_spread(rows_all, 0);
    std::vector<std::int64_t> sm_bg;
    for (std::int64_t i = 0; i < sm.N; ++i)
        if (sm.background[static_cast<std::size_t>(i)]) sm_bg.push_back(i);
    for (std::int64_t i : sm_bg)
        for (std::size_t r = 0; r < rows_all; ++r) {
            sm_bg_mean[r].x +=
                sm.spectra[static_cast<std::size_t>(i)][r].x / static_cast<double>(sm_bg.size());
            sm_bg_mean[r].y +=
                sm.spectra[static_cast<std::size_t>(i)][r].y / static_cast<double>(sm_bg.size());
        }
    for (std::int64_t i : sm_bg)
        for (std::size_t r = 0; r < rows_all; ++r) {
            const Complex& v = sm.spectra[static_cast<std::size_t>(i)][r];
            sm_bg_spread[r] +=
                (std::pow(v.x - sm_bg_mean[r].x, 2) + std::pow(v.y - sm_bg_mean[r].y, 2)) /
                static_cast<double>(sm_bg.size());
        }

    // The SNR per row.
    std::vector<double> snr;
    // A stored SNR is copied as it is, even with no threshold, so that the selected rows can
    // report it.
    if (!sm.snr.empty()) {
        snr = sm.snr;
        result.snr_source = "/calibration/snr";
    } else if (!sm_bg.empty() && o.snr_threshold > 0) {
        snr.assign(rows_all, 0);
        double largest = 0;
        for (std::size_t r = 0; r < rows_all; ++r)
            largest = std::max(largest, Magnitude(sm_bg_mean[r]));
        std::vector<double> signal(rows_all, 0);
        // Sums |S_o| over all voxel columns; dividing by O below gives the mean magnitude per row.
        for (std::int64_t v : voxel_frame) {
            const TComplex1DArray& s = sm.spectra[static_cast<std::size_t>(v)];
            for (std::size_t r = 0; r < rows_all; ++r)
                signal[r] += Magnitude(s[r]); // background subtracted above
        }
        for (std::size_t r = 0; r < rows_all; ++r) {
            // With one background frame the spread is zero, so that frame's magnitude serves as
            // the noise instead.
            const double noise =
                sm_bg.size() > 1 ? std::sqrt(sm_bg_spread[r]) : Magnitude(sm_bg_mean[r]);
            // The floor keeps the denominator positive when the noise is zero, scaled to the
            // largest background magnitude. Example: a signal sum of 50 over O = 100 with noise
            // 0.1 gives SNR 5.
            snr[r] = signal[r] / static_cast<double>(O) /
                     std::max(noise, 1e-12 * std::max(largest, 1e-300));
        }
        result.snr_source = "background frames";
    } else if (o.snr_threshold > 0) {
        throw InputError(
            "cannot read MDF file " + sm_path +
            ": /calibration/snr is missing and /measurement/isBackgroundFrame marks no "
            "background frame to estimate it from; an SNR threshold cannot be applied");
    }

    // The frequency selection.
    std::vector<std::size_t> chosen;
    // Looping j, then c, then k visits rows in matrix order, so `chosen` and result.rows stay
    // sorted by r.
    for (std::int64_t j = 0; j < sm.J; ++j)
        for (std::int64_t c = 0; c < sm.C; ++c) {
            if (!o.channels.empty() &&
                std::find(o.channels.begin(), o.channels.end(), c) == o.channels.end())
                continue;
            for (std::int64_t k = 0; k < K; ++k) {
                const std::size_t r = static_cast<std::size_t>((j * sm.C + c) * K + k);
                const double f = sm.Frequency(k);
                if (f < o.min_frequency) continue;
                // The negated comparison also rejects rows whose SNR is NaN.
                if (o.snr_threshold > 0 && !(snr[r] >= o.snr_threshold)) continue;
                chosen.push_back(r);
                result.rows.push_back(
                    {j, c, sm.bins[static_cast<std::size_t>(k)], f, snr.empty() ? 0 : snr[r]});
            }
        }
    if (chosen.empty())
        throw InputError("no frequency of the system matrix " + sm_path +
                         " passes the selection (minimum frequency " + FloatToStr(o.min_frequency) +
                         " Hz, SNR threshold " + FloatToStr(o.snr_threshold) + ")");

    // The measurement's frames, background subtracted, in acquisition order.
    std::vector<std::int64_t> meas_frames;
    // Only foreground frames of the measurement are reconstructed.
    for (std::int64_t i = 0; i < meas.N; ++i)
        if (!meas.background[static_cast<std::size_t>(i)]) meas_frames.push_back(i);
    if (meas_frames.empty())
        throw InputError(
            "cannot read MDF file " + meas_path +
            ": /measurement/isBackgroundFrame marks every frame as background; there is "
            "nothing to reconstruct");
    // Sorting by acquisition position makes images and frame numbers follow acquisition order, not
    // storage order.
    std::sort(meas_frames.begin(), meas_frames.end(), [&](std::int64_t a, std::int64_t b) {
        return meas.acquisition[static_cast<std::size_t>(a)] <
               meas.acquisition[static_cast<std::size_t>(b)];
    });
    // True when at least one measurement frame is flagged as background.
    const bool meas_has_bg = static_cast<std::int64_t>(meas_frames.size()) < meas.N;
    if (!meas.background_corrected && !meas_has_bg && !sm_bg.empty())
        result.notes.push_back("measurement without background frames: the system matrix's mean "
                               "background frame subtracted");
    // u per frame on the matrix's rows (all J·C·K).
    std::vector<TComplex1DArray> spectra;
    for (std::int64_t f : meas_frames) {
        const TComplex1DArray& s = meas.spectra[static_cast<std::size_t>(f)];
        TComplex1DArray bg;
        // The measurement's own background is used when it has background frames and is not
        // corrected; otherwise bg stays empty.
        if (!meas.background_corrected)
            bg = meas_has_bg ? BackgroundFor(meas, f) : TComplex1DArray{};
        const std::int64_t Km = meas.Bins();
        TComplex1DArray u(rows_all);
        for (std::int64_t jc = 0; jc < sm.J * sm.C; ++jc)
            for (std::int64_t k = 0; k < K; ++k) {
                // The measurement stores Km bins per (j, c), the matrix K. Example: K = 3, Km = 5,
                // in_meas = {1, 2, 4} and jc = 1 read measurement entries 6, 7 and 9 into rows 3,
                // 4 and 5.
                const std::size_t at =
                    static_cast<std::size_t>(jc * Km + in_meas[static_cast<std::size_t>(k)]);
                const std::size_t r = static_cast<std::size_t>(jc * K + k);
                Complex v = s[at];
                if (!bg.empty()) {
                    v.x -= bg[at].x;
                    v.y -= bg[at].y;
                } else if (!meas.background_corrected && !sm_bg.empty()) {
                    v.x -= sm_bg_mean[r].x;
                    v.y -= sm_bg_mean[r].y;
                }
                u[r] = v;
            }
        spectra.push_back(std::move(u));
    }
    // Averaging happens before solving, so only one solve runs; a single frame is used as it is.
    if (!o.each_frame && spectra.size() > 1) {
        TComplex1DArray mean(rows_all, Complex{0, 0});
        for (const TComplex1DArray& u : spectra)
            for (std::size_t r = 0; r < rows_all; ++r) {
                mean[r].x += u[r].x / static_cast<double>(spectra.size());
                mean[r].y += u[r].y / static_cast<double>(spectra.size());
            }
        spectra = {std::move(mean)};
    }
    // Frame positions are 1-based, so 0 can mark the averaged image; the writer chooses file names
    // by this.
    if (o.each_frame) {
        for (std::int64_t f : meas_frames)
            result.frames.push_back(meas.acquisition[static_cast<std::size_t>(f)] + 1);
    } else {
        result.frames.push_back(0);
    }

    // The real system.
    const std::size_t R = 2 * chosen.size(), n = static_cast<std::size_t>(O) * (o.real ? 1 : 2);
    TReal2DArray S(R, n);
    // In tiles of 64 rows × 64 voxels: the columns are read along, the rows written along.
    constexpr std::size_t kTile = 64;
    for (std::size_t i0 = 0; i0 < chosen.size(); i0 += kTile)
        for (std::size_t v0 = 0; v0 < static_cast<std::size_t>(O); v0 += kTile)
            for (std::size_t i = i0; i < std::min(chosen.size(), i0 + kTile); ++i) {
                // Row 2i holds the real part of selected row i, and row 2i+1 holds its imaginary
                // part.
                double* re = S.data() + 2 * i * n;
                double* im = re + n;
                for (std::size_t v = v0; v < std::min(static_cast<std::size_t>(O), v0 + kTile);
                     ++v) {
                    const Complex& s =
                        sm.spectra[static_cast<std::size_t>(voxel_frame[v])][chosen[i]];
                    re[v] = s.x;
                    im[v] = s.y;
                    // For c = a + ib, Re(s·c) = s.x·a − s.y·b and Im(s·c) = s.y·a + s.x·b, hence
                    // −s.y and s.x in the imaginary unknowns' columns.
                    if (!o.real) {
                        re[static_cast<std::size_t>(O) + v] = -s.y;
                        im[static_cast<std::size_t>(O) + v] = s.x;
                    }
                }
            }
    // The complex spectra are no longer needed once S is built; this frees that memory before
    // solving.
    sm.spectra.clear();
    // The read time includes background subtraction, SNR estimation and building S.
    result.read_seconds = Seconds(start);

    const Clock::time_point solve_start = Clock::now();
    KaczmarzOptions so = o.solver;
    // Each selected frequency contributes two adjacent real rows of S, hence a group of 2.
    so.row_group = 2;
    so.residual_per_sweep = true;
    // In complex mode the first O unknowns are the real parts, and only these are constrained.
    if (!o.real) so.nonnegative_columns = static_cast<std::size_t>(O);
    // The same S is solved against each spectrum in turn.
    for (const TComplex1DArray& spectrum : spectra) {
        TReal1DArray u(R);
        double norm = 0;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            u[2 * i] = spectrum[chosen[i]].x;
            u[2 * i + 1] = spectrum[chosen[i]].y;
            // |u| is taken over the selected rows only, the same rows the residual covers.
            norm += u[2 * i] * u[2 * i] + u[2 * i + 1] * u[2 * i + 1];
        }
        norm = std::sqrt(norm);
        KaczmarzResult r = SolveKaczmarz(S, u, so, after_sweep);
        // Keeps the first O unknowns: the real parts in complex mode, and everything in real mode.
        r.c.resize(static_cast<std::size_t>(O));
        result.images.push_back(std::move(r.c));
        // An all-zero u would divide by zero, so its residuals are reported as 0.
        for (double& e : r.residuals) e = norm > 0 ? e / norm : 0;
        result.residuals.push_back(std::move(r.residuals));
    }
    result.solve_seconds = Seconds(solve_start);
    return result;
}

// Lengths are stored in metres and printed in mm, hence the factor 1e3.
std::vector<std::string> MdfRecoSummary(const MdfRecoResult& r, const std::string& sm_path,
                                        const std::string& meas_path, const MdfRecoOptions& o) {
    std::vector<std::string> lines;
    lines.push_back("system matrix: " + sm_path);
    lines.push_back("measurement: " + meas_path);
    lines.push_back("grid: " + IntToStr(r.size[0]) + " x " + IntToStr(r.size[1]) + " x " +
                    IntToStr(r.size[2]) + " voxels of " + FloatToStr(r.spacing[0] * 1e3) + " x " +
                    FloatToStr(r.spacing[1] * 1e3) + " x " + FloatToStr(r.spacing[2] * 1e3) +
                    " mm, voxel 0 at (" + FloatToStr(r.origin[0] * 1e3) + "; " +
                    FloatToStr(r.origin[1] * 1e3) + "; " + FloatToStr(r.origin[2] * 1e3) + ") mm");
    for (const std::string& note : r.notes) lines.push_back("note: " + note);
    std::string channels;
    // Channels are printed 1-based and space-separated; an empty list prints as "all".
    for (std::int64_t c : o.channels) {
        if (!channels.empty()) channels += ' ';
        channels += IntToStr(c + 1);
    }
    lines.push_back("selection: minimum frequency " + FloatToStr(o.min_frequency) +
                    " Hz, channels " + (channels.empty() ? "all" : channels) + ", SNR threshold " +
                    FloatToStr(o.snr_threshold) +
                    (r.snr_source.empty() ? "" : " (SNR from " + r.snr_source + ")"));
    lines.push_back("frequencies used: " + IntToStr(static_cast<std::int64_t>(r.rows.size())) +
                    " of " + IntToStr(r.bins * r.channels * r.periods) + " (" + IntToStr(r.bins) +
                    " bins × " + IntToStr(r.channels) + " channels × " + IntToStr(r.periods) +
                    " periods)");
    std::string freq;
    for (const MdfRecoRow& row : r.rows) {
        if (!freq.empty()) freq += "; ";
        freq += FloatToStr(row.frequency);
        // Channel and period are shown only when either is not the first, so single-channel,
        // single-period data prints bare frequencies.
        if (row.channel > 0 || row.period > 0)
            freq += " (channel " + IntToStr(row.channel + 1) + ", period " +
                    IntToStr(row.period + 1) + ")";
    }
    lines.push_back("frequencies (Hz): " + freq);
    const KaczmarzOptions& s = o.solver;
    lines.push_back("solver: Kaczmarz, " + IntToStr(s.iterations) + " sweeps, lambda " +
                    FloatToStr(s.lambda) + " (relative to the trace per voxel), row weighting " +
                    (s.weighting == KaczmarzOptions::Weighting::Energy ? "energy" : "none") +
                    (s.nonnegative ? ", non-negative" : "") + (o.real ? ", real" : ", complex") +
                    (s.random_order ? ", random row order (seed " +
                                          IntToStr(static_cast<std::int64_t>(s.seed)) + ")"
                                    : "") +
                    (o.each_frame ? ", one image per frame" : ", frames averaged"));
    for (std::size_t i = 0; i < r.residuals.size(); ++i) {
        // Frame 0 is the averaged image and gets no frame label.
        std::string line = r.frames[i] == 0 ? "residual per sweep (relative):"
                                            : "residual per sweep (relative), frame " +
                                                  IntToStr(r.frames[i]) + ":";
        for (double e : r.residuals[i]) {
            line += ' ';
            line += FormatFloat("0.000000", e);
        }
        lines.push_back(line);
    }
    lines.push_back("PNG colour map: " + std::string(ColorMapName(o.colormap)));
    lines.push_back("time: reading " + FormatFloat("0.000", r.read_seconds) + " s, solving " +
                    FormatFloat("0.000", r.solve_seconds) + " s");
    return lines;
}

// The CSV text is built across all images and written once, after the NIfTI files and pictures.
std::vector<std::string> WriteMdfReconstruction(const std::string& folder, const MdfRecoResult& r,
                                                const std::string& sm_path,
                                                const std::string& meas_path,
                                                const MdfRecoOptions& o) {
    const std::string dir = OutputFolder(folder);
    std::vector<std::string> written;
    const int nx = static_cast<int>(r.size[0]), ny = static_cast<int>(r.size[1]),
              nz = static_cast<int>(r.size[2]);
    std::string csv = "frame,ix,iy,iz,x_m,y_m,z_m,value\n";
    for (std::size_t i = 0; i < r.images.size(); ++i) {
        const TReal1DArray& image = r.images[i];
        // NIfTI: the values mapped onto 0 … 1 by the writer and restored by scl_slope and
        // scl_inter; spacing and the first voxel's centre in mm.
        const auto [lo, hi] = std::minmax_element(image.begin(), image.end());
        TNiftiHeader h = DefaultVolumeHeader();
        SetVolumeName(h, "orbweave reco");
        // Stored values span 0 … 1, and value = stored·slope + inter. Example: lo = 2 and hi = 5
        // give slope 3 and intercept 2. A constant image gets slope 1 instead of 0.
        h.scl_slope = static_cast<float>(*hi - *lo);
        h.scl_inter = static_cast<float>(*lo);
        if (h.scl_slope == 0) h.scl_slope = 1;
        for (int a = 0; a < 3; ++a)
            h.pixdim[static_cast<std::size_t>(a + 1)] =
                static_cast<float>(r.spacing[static_cast<std::size_t>(a)] * 1e3);
        // The voxel-to-world rows are diagonal with the spacing in mm, and their translation is
        // voxel 0's centre in mm.
        h.srow_x = {static_cast<float>(r.spacing[0] * 1e3), 0, 0,
                    static_cast<float>(r.origin[0] * 1e3)};
        h.srow_y = {0, static_cast<float>(r.spacing[1] * 1e3), 0,
                    static_cast<float>(r.origin[1] * 1e3)};
        h.srow_z = {0, 0, static_cast<float>(r.spacing[2] * 1e3),
                    static_cast<float>(r.origin[2] * 1e3)};
        // The qform offsets repeat the srow translation, so both transforms place voxel 0 in the
        // same position.
        h.qform_code = 1;
        h.qoffset_x = h.srow_x[3];
        h.qoffset_y = h.srow_y[3];
        h.qoffset_z = h.srow_z[3];
        h.pixdim[0] = 1; // qfac
        // With dimensions (z, y, x), the flat order has x fastest, which matches the image's voxel
        // index, so a plain copy fills the volume.
        TReal3DArray volume(static_cast<std::size_t>(nz), static_cast<std::size_t>(ny),
                            static_cast<std::size_t>(nx));
        std::copy(image.begin(), image.end(), volume.flat().begin());
        const std::string name = r.frames[i] == 0 ? "image.nii" : FrameFileName(r.frames[i]);
        written.push_back(WriteVolume(dir + name, volume, nx, ny, nz, h, 64, true, false));
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const std::size_t v = static_cast<std::size_t>(x + nx * (y + ny * z));
                    // The CSV gives coordinates in metres (x_m …), unlike the NIfTI and PNG files,
                    // which use mm.
                    csv += IntToStr(r.frames[i]) + ',' + IntToStr(x) + ',' + IntToStr(y) + ',' +
                           IntToStr(z) + ',' + CNumber(r.origin[0] + x * r.spacing[0]) + ',' +
                           CNumber(r.origin[1] + y * r.spacing[1]) + ',' +
                           CNumber(r.origin[2] + z * r.spacing[2]) + ',' + CNumber(image[v]) + '\n';
                }
    }
    // One picture per z-plane of each image: the colour map from the plane's minimum to its
    // maximum with its colour bar, x to the right and y upwards, both axes in mm.
    const auto mm = [&](int axis, int index) {
        // The centre of voxel `index` along `axis`, in mm.
        const auto a = static_cast<std::size_t>(axis);
        return (r.origin[a] + index * r.spacing[a]) * 1e3;
    };
    for (std::size_t i = 0; i < r.images.size(); ++i) {
        const TReal1DArray& image = r.images[i];
        for (int z = 0; z < nz; ++z) {
            ScalarGrid plane{nx, ny, {}};
            plane.values.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
            for (int y = ny - 1; y >= 0; --y) // row 0 of the picture is the top: the largest y
                for (int x = 0; x < nx; ++x)
                    plane.values.push_back(image[static_cast<std::size_t>(x + nx * (y + ny * z))]);
            PictureStyle style;
            style.map = o.colormap;
            style.unit = "a.u.";
            style.title = "z = " + FloatToStr(mm(2, z)) + " mm";
            // The y axis runs from the largest y at the top to the smallest at the bottom,
            // matching the row order filled above.
            const ArgbBitmap picture = AnnotatedPicture(plane, {"x [mm]", mm(0, 0), mm(0, nx - 1)},
                                                        {"y [mm]", mm(1, ny - 1), mm(1, 0)}, style);
            // The averaged image gives slice_zN. A frame image gives image_frameNNNN_zN, from the
            // NIfTI name without ".nii".
            std::string name = "slice_z" + IntToStr(z);
            if (r.frames[i] != 0) {
                const std::string f = FrameFileName(r.frames[i]);
                name = f.substr(0, f.size() - 4) + "_z" + IntToStr(z);
            }
            written.push_back(SaveBitmapToFile(picture, dir + name + ".png"));
        }
    }
    WriteFileAtomically(dir + "image.csv", csv);
    written.push_back(dir + "image.csv");
    // The summary is regenerated from the result and options, not taken from any earlier output.
    WriteTextLines(dir + "summary.txt", MdfRecoSummary(r, sm_path, meas_path, o));
    written.push_back(dir + "summary.txt");
    return written;
}

} // namespace orbweave
