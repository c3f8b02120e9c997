/*
 * Writes simulated runs as MDF files. DescribeScene turns the workspace into an MdfScene: the
 * project text, the sampling rate, the receive coil names, the tracers, and one drive channel per
 * periodic drive current, each with its period, phase, waveform kind and strength.
 * WriteMdfMeasurement writes one frame of receive channels, in time or Fourier form, with the
 * frame axis first. MdfSystemMatrixWriter writes a system matrix. Its constructor writes the
 * header and calibration. SetBackground must come before any SetVoxel. The voxel columns go in the
 * frame order VoxelGrid gives. Commit then writes /calibration/snr and finishes the file. A mutex
 * guards the Set calls, so they can come from several threads.
 */
#include "io/mdf_scene.h"

#include "conductors/current.h"
#include "core/errors.h"
#include "core/fft.h"
#include "core/file_io.h"
#include "field/conductor_field.h"
#include "io/mdf_file.h"
#include "io/project_file.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orbweave {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Maps any angle into [-π, π). fmod keeps the sign of a negative input, so such results are
// shifted up by 2π. Example: 3π/2 gives fmod(5π/2, 2π) = π/2, and π/2 − π = −π/2.
double WrapPhase(double phi) {
    phi = std::fmod(phi + kPi, 2 * kPi);
    if (phi < 0) phi += 2 * kPi;
    return phi - kPi; // [-π, π)
}

// The smallest period P (2 … N/2 samples) with which the values repeat, 0 when none.
std::int64_t Period(const std::vector<double>& I, double tolerance) {
    const std::int64_t n = static_cast<std::int64_t>(I.size());
    // Compares sample s with sample s+P. Callers keep s+P < n.
    auto same = [&](std::int64_t s, std::int64_t P) {
        return std::abs(I[static_cast<std::size_t>(s + P)] - I[static_cast<std::size_t>(s)]) <=
               tolerance;
    };
    // Candidates stop at n/2, so a period must show at least twice. The first candidate that
    // passes is returned, so it is the smallest.
    for (std::int64_t P = 2; P <= n / 2; ++P) {
        // 64 samples spread over the run first: a wrong period mostly fails there, so a
        // current that stays level for long stretches (a rectangle) is not scanned from
        // its start for every candidate.
        bool repeats = true;
        // The probe positions run from 0 to n−P−1, so s+P never passes the last sample. Example: n
        // = 100, P = 2 gives 0 … 97. This pass only rejects quickly; the loop below still checks
        // every sample.
        for (std::int64_t j = 0; j < 64 && repeats; ++j) repeats = same(j * (n - P - 1) / 63, P);
        for (std::int64_t s = 0; s + P < n && repeats; ++s) repeats = same(s, P);
        if (repeats) return P;
    }
    // Also reached when n < 4, because no candidate exists then.
    return 0;
}

// The drive channel conductor c makes over samples d … d+N−1, or none (divider 0).
MdfDriveChannel DriveChannel(Workspace& ws, int c, std::int64_t N, std::int64_t d) {
    const TConductor& conductor = ws.conductors[static_cast<std::size_t>(c)];
    MdfDriveChannel ch;
    ch.conductor = c;
    ch.name = conductor.name;
    const CurrentEvaluator current(ws, conductor);
    std::vector<double> I(static_cast<std::size_t>(N));
    double lo = 0, hi = 0, peak = 0;
    for (std::int64_t s = 0; s < N; ++s) {
        const double v = current.Value(d + s, 0);
        I[static_cast<std::size_t>(s)] = v;
        // lo and hi start from the first sample, not from 0, so a current that is all positive
        // keeps its true minimum.
        lo = s == 0 ? v : std::min(lo, v);
        hi = s == 0 ? v : std::max(hi, v);
        peak = std::max(peak, std::abs(v));
    }
    // The tolerance is relative to the peak, so the flatness and repetition tests do not depend on
    // the current's scale.
    const double tolerance = 1e-9 * peak;
    // Flat or non-finite currents return ch unchanged. The negated comparison also catches NaN.
    // DescribeScene keeps only channels with divider > 0.
    if (!(hi - lo > tolerance) || !std::isfinite(peak)) return ch;
    const std::int64_t P = Period(I, tolerance);
    if (P == 0) return ch;
    // The first harmonic over one period: I(s) ≈ A·cos(2πs/P + θ) = A·sin(2πs/P + θ + π/2).
    double re = 0, im = 0, energy = 0;
    // re and im form DFT bin 1 over one period (X1 = Σ I·e^(−iw)). energy is Σ I² over the same
    // samples.
    for (std::int64_t s = 0; s < P; ++s) {
        const double w = 2 * kPi * static_cast<double>(s) / static_cast<double>(P);
        re += I[static_cast<std::size_t>(s)] * std::cos(w);
        im -= I[static_cast<std::size_t>(s)] * std::sin(w);
        energy += I[static_cast<std::size_t>(s)] * I[static_cast<std::size_t>(s)];
    }
    // A = 2|X1|/P. Example: I = cos(w) gives re = P/2 and im = 0, so A = 1 and θ = 0. The phase is
    // then π/2, since sin(w + π/2) = cos(w).
    const double A = 2 * std::hypot(re, im) / static_cast<double>(P);
    const double phase = WrapPhase(std::atan2(im, re) + kPi / 2);
    double residual = 0;
    for (std::int64_t s = 0; s < P; ++s) {
        const double w = 2 * kPi * static_cast<double>(s) / static_cast<double>(P);
        const double r = I[static_cast<std::size_t>(s)] - A * std::sin(w + phase);
        residual += r * r;
    }
    // The current counts as a sine only when the leftover energy is at most 1e-6 of its total
    // energy. A DC offset or any harmonic makes it custom, and the amplitude is then the peak.
    const bool sine = residual <= 1e-6 * energy;
    ch.divider = P;
    ch.phase = phase;
    ch.waveform = sine ? "sine" : "custom";
    ch.amplitude = sine ? A : peak;
    // ConductorField gives µT; MDF counts fields in T/µ0, i.e. µ0·H = B in T.
    ch.strength = Length(ConductorField(ws, c, {0, 0, 0}, true)) * 1e-6 * ch.amplitude;
    return ch;
}

// Dividing before multiplying keeps the intermediate value small. The inputs here are positive
// dividers.
std::int64_t Lcm(std::int64_t a, std::int64_t b) {
    return a / std::gcd(a, b) * b;
}

// Every /measurement flag is written. Only the Fourier and fast-frame-axis flags vary; the others
// are 0 because the data is written raw, unpermuted, unselected and uncompressed.
void WriteFlags(MdfFile& f, std::int8_t fourier, std::int8_t fast_frame_axis) {
    f.WriteInt8("/measurement/isBackgroundCorrected", 0);
    f.WriteInt8("/measurement/isFastFrameAxis", fast_frame_axis);
    f.WriteInt8("/measurement/isFourierTransformed", fourier);
    f.WriteInt8("/measurement/isFramePermutation", 0);
    f.WriteInt8("/measurement/isFrequencySelection", 0);
    f.WriteInt8("/measurement/isSparsityTransformed", 0);
    f.WriteInt8("/measurement/isSpectralLeakageCorrected", 0);
    f.WriteInt8("/measurement/isTransferFunctionCorrected", 0);
}

// Everything but /measurement and /calibration.
void WriteHeader(MdfFile& f, const MdfScene& s, std::int64_t frames) {
    // One timestamp is reused for /time, /study/time and /acquisition/startTime, so they agree.
    // Each uuid is drawn separately.
    const std::string now = MdfTimeNow();
    f.WriteString("/time", now);
    f.WriteString("/uuid", MdfRandomUuid());
    f.WriteString("/version", kMdfVersion);

    f.WriteString("/study/description", "simulated with Orbweave");
    f.WriteString("/study/name", s.name);
    f.WriteInt64("/study/number", 1);
    f.WriteString("/study/time", now);
    f.WriteString("/study/uuid", MdfRandomUuid());

    f.WriteString("/experiment/description",
                  "simulated with Orbweave from the project in /_orbweave/project");
    f.WriteInt8("/experiment/isSimulation", 1);
    f.WriteString("/experiment/name", s.name);
    f.WriteInt64("/experiment/number", 1);
    f.WriteString("/experiment/subject", "simulated particle ensembles");
    f.WriteString("/experiment/uuid", MdfRandomUuid());

    // The tracer group is written only when there are tracers. Each dataset holds A entries:
    // solute "Fe", an empty batch and vendor, and volume 0.
    if (!s.tracers.empty()) {
        const std::uint64_t A = s.tracers.size();
        std::vector<std::string> names, empty(A), solute(A, "Fe");
        std::vector<double> c, volume(A, 0.0);
        for (const MdfTracer& t : s.tracers) {
            names.push_back(t.name);
            c.push_back(t.concentration);
        }
        f.WriteStrings("/tracer/batch", empty, {A});
        f.WriteFloat64s("/tracer/concentration", c, {A});
        f.WriteStrings("/tracer/name", names, {A});
        f.WriteStrings("/tracer/solute", solute, {A});
        f.WriteStrings("/tracer/vendor", empty, {A});
        f.WriteFloat64s("/tracer/volume", volume, {A});
    }

    f.WriteString("/scanner/facility", "simulation");
    f.WriteString("/scanner/manufacturer", "Orbweave");
    f.WriteString("/scanner/name", s.name);
    f.WriteString("/scanner/operator", "orbweave");
    f.WriteString("/scanner/topology", "simulated");

    f.WriteInt64("/acquisition/numAverages", 1);
    f.WriteInt64("/acquisition/numFrames", frames);
    f.WriteInt64("/acquisition/numPeriodsPerFrame", 1);
    f.WriteString("/acquisition/startTime", now);

    const std::uint64_t D = s.drive.size();
    std::vector<std::int64_t> divider;
    std::vector<double> phase, strength;
    std::vector<std::string> waveform, drive_names;
    // cycle is the LCM of all dividers, in samples. Example: dividers 4 and 6 give 12, written as
    // 12 / sampling_rate seconds.
    std::int64_t cycle = 1;
    for (const MdfDriveChannel& ch : s.drive) {
        divider.push_back(ch.divider);
        phase.push_back(ch.phase);
        strength.push_back(ch.strength);
        waveform.push_back(ch.waveform);
        drive_names.push_back(ch.name);
        cycle = Lcm(cycle, ch.divider);
    }
    f.WriteFloat64("/acquisition/drivefield/baseFrequency", s.sampling_rate);
    // Without drive channels, the cycle is the whole run of samples.
    f.WriteFloat64("/acquisition/drivefield/cycle",
                   D ? static_cast<double>(cycle) / s.sampling_rate
                     : static_cast<double>(s.samples) / s.sampling_rate);
    f.WriteInt64s("/acquisition/drivefield/divider", divider, {D, 1});
    f.WriteInt64("/acquisition/drivefield/numChannels", static_cast<std::int64_t>(D));
    f.WriteFloat64s("/acquisition/drivefield/phase", phase, {1, D, 1});
    f.WriteFloat64s("/acquisition/drivefield/strength", strength, {1, D, 1});
    f.WriteStrings("/acquisition/drivefield/waveform", waveform, {D, 1});

    // Half the sampling rate, as the reader expects for /acquisition/receiver/bandwidth.
    f.WriteFloat64("/acquisition/receiver/bandwidth", s.sampling_rate / 2);
    f.WriteInt64("/acquisition/receiver/numChannels", static_cast<std::int64_t>(s.receive.size()));
    f.WriteInt64("/acquisition/receiver/numSamplingPoints", s.samples);
    f.WriteString("/acquisition/receiver/unit", "a.u.");

    // The project and the simulation settings go under /_orbweave; /experiment/description points
    // to this dataset.
    f.WriteString("/_orbweave/project", s.project_text);
    f.WriteFloat64("/_orbweave/samplingRate", s.sampling_rate);
    f.WriteInt64("/_orbweave/delay", s.delay);
    f.WriteStrings("/_orbweave/receiveCoils", s.receive, {s.receive.size()});
    if (D) f.WriteStrings("/_orbweave/driveConductors", drive_names, {D});
}

// The one-sided bin count V/2 + 1. Example: V = 8 gives 5, V = 7 gives 4.
std::uint64_t Bins(std::int64_t samples) {
    return static_cast<std::uint64_t>(samples / 2 + 1);
}

} // namespace

// Every line, including the last, ends with CRLF.
std::string ProjectText(const Workspace& ws) {
    std::string text;
    for (const std::string& line : ProjectFileLines(ws)) text += line + "\r\n";
    return text;
}

// Drive channels come only from used conductors that are not receive coils, and only those with a
// periodic, non-flat current are kept. Tracers come from used ensembles that have particles.
MdfScene DescribeScene(Workspace& ws, const std::vector<int>& receive_coils, std::int64_t N,
                       std::int64_t d, const std::string& name) {
    MdfScene s;
    s.name = name;
    s.project_text = ProjectText(ws);
    s.sampling_rate = static_cast<double>(ws.settings.SR);
    s.samples = N;
    s.delay = d;
    for (int c : receive_coils)
        s.receive.push_back(ws.conductors[static_cast<std::size_t>(c)].name);
    for (std::size_t i = 0; i < ws.conductors.size(); ++i) {
        const TConductor& c = ws.conductors[i];
        if (!c.isUsed || c.isRX) continue;
        MdfDriveChannel ch = DriveChannel(ws, static_cast<int>(i), N, d);
        if (ch.divider > 0) s.drive.push_back(std::move(ch));
    }
    for (const TEnsemble& e : ws.ensembles)
        if (e.isUsed && !e.mnps.empty()) s.tracers.push_back({e.name, e._c});
    return s;
}

std::string WriteMdfMeasurement(const std::string& path, const MdfScene& scene,
                                const std::vector<TReal1DArray>& channels, bool fourier) {
    // With no channels or no samples, nothing is written and "" is returned. Otherwise the result
    // is what Commit returns.
    if (channels.empty() || scene.samples < 1) return "";
    // Every channel must hold exactly scene.samples values, because the dataset shape assumes it.
    for (const TReal1DArray& c : channels)
        if (static_cast<std::int64_t>(c.size()) != scene.samples)
            throw OrbError("internal error: an MDF channel of " + std::to_string(c.size()) +
                           " samples, expected " + std::to_string(scene.samples));
    MdfFile f(path);
    WriteHeader(f, scene, 1);
    const std::uint64_t C = channels.size();
    if (fourier) {
        // Each channel's FFT is cut to the first K bins. The layout {1, 1, C, K} is N = 1, J = 1,
        // frames first, which matches WriteFlags(…, 0).
        const std::uint64_t K = Bins(scene.samples);
        std::vector<Complex> data;
        data.reserve(C * K);
        for (const TReal1DArray& c : channels) {
            const TComplex1DArray S = FFTR1D(c);
            data.insert(data.end(), S.begin(), S.begin() + static_cast<std::ptrdiff_t>(K));
        }
        f.WriteComplexes("/measurement/data", data, {1, 1, C, K});
    } else {
        const std::uint64_t V = static_cast<std::uint64_t>(scene.samples);
        std::vector<double> data;
        data.reserve(C * V);
        for (const TReal1DArray& c : channels) data.insert(data.end(), c.begin(), c.end());
        f.WriteFloat64s("/measurement/data", data, {1, 1, C, V});
    }
    // The single frame is a foreground frame.
    const std::int8_t background[1] = {0};
    f.WriteInt8s("/measurement/isBackgroundFrame", background, {1});
    WriteFlags(f, fourier ? 1 : 0, 0);
    return f.Commit();
}

// Works out how positions (mm) map to frames. The default is the identity order, kept unless the
// positions form a complete regular grid.
MdfVoxelGrid VoxelGrid(const TPoint1DArray& p) {
    MdfVoxelGrid g;
    const std::size_t n = p.size();
    g.frame.resize(n);
    std::iota(g.frame.begin(), g.frame.end(), 0);
    if (n == 0) return g;
    double lo[3], hi[3];
    auto coord = [&](std::size_t v, int a) { return a == 0 ? p[v].X : a == 1 ? p[v].Y : p[v].Z; };
    for (int a = 0; a < 3; ++a) {
        lo[a] = hi[a] = coord(0, a);
        for (std::size_t v = 1; v < n; ++v) {
            lo[a] = std::min(lo[a], coord(v, a));
            hi[a] = std::max(hi[a], coord(v, a));
        }
    }
    // The 1e-300 floor keeps the tolerance positive when all points coincide or there is only one.
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-300});
    const double tol = 1e-6 * extent;
    // The distinct values of each axis, and each voxel's index among them.
    std::vector<double> levels[3];
    std::vector<std::int64_t> index[3];
    bool regular = true;
    double step[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = coord(i, a);
        std::sort(v.begin(), v.end());
        // Sorted values closer than tol to the last kept level merge into it. Each remaining level
        // lies more than tol above the one before it.
        for (double x : v)
            if (levels[a].empty() || x - levels[a].back() > tol) levels[a].push_back(x);
        const std::size_t m = levels[a].size();
        if (m > 1) {
            // step is the mean spacing. The axis stays regular only if each level lies within tol
            // of its place on the evenly spaced ladder.
            step[a] = (levels[a].back() - levels[a].front()) / static_cast<double>(m - 1);
            for (std::size_t i = 0; i < m; ++i)
                if (std::abs(levels[a][i] -
                             (levels[a].front() + step[a] * static_cast<double>(i))) > tol)
                    regular = false;
        }
        index[a].resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // lower_bound at x − tol finds the level x was merged into. x is at most tol above
            // that level, and the level before it lies more than tol below it.
            const auto it = std::lower_bound(levels[a].begin(), levels[a].end(), coord(i, a) - tol);
            index[a][i] = it - levels[a].begin();
        }
    }
    const std::int64_t nx = static_cast<std::int64_t>(levels[0].size()),
                       ny = static_cast<std::int64_t>(levels[1].size()),
                       nz = static_cast<std::int64_t>(levels[2].size());
    std::vector<std::int64_t> frame(n);
    // A grid needs nx·ny·nz == n and a one-to-one map. frame = ix + nx·(iy + ny·iz), with x
    // fastest. Example: on a 2×2×1 grid, the voxel at ix = 1, iy = 1 goes to frame 3.
    if (regular && static_cast<std::size_t>(nx * ny * nz) == n) {
        std::vector<char> taken(n, 0);
        for (std::size_t i = 0; i < n && regular; ++i) {
            frame[i] = index[0][i] + nx * (index[1][i] + ny * index[2][i]);
            // Two voxels on the same grid point make the grid irregular. The partly filled frame
            // vector is then dropped and the identity order stays.
            if (taken[static_cast<std::size_t>(frame[i])]) regular = false;
            taken[static_cast<std::size_t>(frame[i])] = 1;
        }
    } else {
        regular = false;
    }
    if (regular) {
        g.regular = true;
        g.frame = std::move(frame);
        g.size[0] = nx;
        g.size[1] = ny;
        g.size[2] = nz;
        double sum = 0;
        int count = 0;
        for (int a = 0; a < 3; ++a)
            if (levels[a].size() > 1) {
                sum += step[a];
                ++count;
            }
        // Axes with a single level get the mean step of the other axes, so their field of view is
        // not zero. Example: x and y steps of 2 and 4 mm and one z level give a z field of view of
        // 1·3 mm = 3e-3 m.
        const double thin = count ? sum / count : 0;
        for (int a = 0; a < 3; ++a) {
            const double s = levels[a].size() > 1 ? step[a] : thin;
            // count × step covers the voxel centres plus half a step on each side. The factor 1e-3
            // converts mm to m.
            g.fov[a] = static_cast<double>(levels[a].size()) * s * 1e-3;
        }
    } else {
        // Off the grid, the field of view is the bounding box of the positions.
        for (int a = 0; a < 3; ++a) g.fov[a] = (hi[a] - lo[a]) * 1e-3;
    }
    for (int a = 0; a < 3; ++a) g.centre[a] = (lo[a] + hi[a]) / 2 * 1e-3;
    return g;
}

// The data is created as K × (O+1) columns, with the frame axis last (isFastFrameAxis 1) and in
// Fourier form. Frame O, the last, is the background. Only the data columns and the snr are
// written later.
MdfSystemMatrixWriter::MdfSystemMatrixWriter(const std::string& path, const MdfScene& scene,
                                             const TPoint1DArray& positions_mm)
    : file_(std::make_unique<MdfFile>(path)), grid_(VoxelGrid(positions_mm)) {
    voxels_ = static_cast<std::int64_t>(positions_mm.size());
    bins_ = static_cast<std::int64_t>(Bins(scene.samples));
    const std::uint64_t O = static_cast<std::uint64_t>(voxels_),
                        K = static_cast<std::uint64_t>(bins_);
    MdfFile& f = *file_;
    WriteHeader(f, scene, voxels_ + 1);
    data_ = f.CreateComplexColumns("/measurement/data", {1, 1, K, O + 1});
    std::vector<std::int8_t> background(O + 1, 0);
    background[O] = 1;
    f.WriteInt8s("/measurement/isBackgroundFrame", background, {O + 1});
    WriteFlags(f, 1, 1);

    f.WriteString("/calibration/method", "simulation");
    f.WriteString("/calibration/order", "xyz");
    f.WriteFloat64s("/calibration/fieldOfView", grid_.fov, {3});
    f.WriteFloat64s("/calibration/fieldOfViewCenter", grid_.centre, {3});
    std::vector<double> positions(O * 3);
    std::vector<std::int64_t> voxel_of(O);
    // Row o of /calibration/positions is the position of the voxel placed at frame o. voxel_of
    // records that voxel's caller index in /_orbweave/voxelIndex.
    for (std::uint64_t v = 0; v < O; ++v) {
        const std::uint64_t o = static_cast<std::uint64_t>(grid_.frame[v]);
        positions[o * 3 + 0] = positions_mm[v].X * 1e-3;
        positions[o * 3 + 1] = positions_mm[v].Y * 1e-3;
        positions[o * 3 + 2] = positions_mm[v].Z * 1e-3;
        voxel_of[o] = static_cast<std::int64_t>(v);
    }
    f.WriteFloat64s("/calibration/positions", positions, {O, 3});
    // /calibration/size is written only for a regular grid, since only then does the frame order
    // follow it.
    if (grid_.regular) f.WriteInt64s("/calibration/size", grid_.size, {3});
    f.WriteInt64s("/_orbweave/voxelIndex", voxel_of, {O});
    // deviation_ gathers Σ|voxel − background| per bin. done_ marks which voxels have been
    // written.
    deviation_.assign(K, 0.0);
    done_.assign(O, 0);
}

MdfSystemMatrixWriter::~MdfSystemMatrixWriter() = default;

namespace {
// Longer spectra are accepted; only their first bins values are used.
void CheckSpectrum(const TComplex1DArray& spectrum, std::int64_t bins) {
    if (static_cast<std::int64_t>(spectrum.size()) < bins)
        throw OrbError("internal error: a spectrum of " + std::to_string(spectrum.size()) +
                       " bins for an MDF system matrix of " + std::to_string(bins));
}
} // namespace

// The stored copy is what SetVoxel measures deviation against. Its column is the last frame,
// voxels_.
void MdfSystemMatrixWriter::SetBackground(const TComplex1DArray& spectrum) {
    CheckSpectrum(spectrum, bins_);
    const std::lock_guard lock(mutex_);
    background_.assign(spectrum.begin(), spectrum.begin() + bins_);
    file_->WriteComplexColumn(data_, static_cast<std::uint64_t>(voxels_), background_);
}

void MdfSystemMatrixWriter::SetVoxel(std::int64_t v, const TComplex1DArray& spectrum) {
    CheckSpectrum(spectrum, bins_);
    const std::lock_guard lock(mutex_);
    // The deviation needs the background, so a voxel before it is refused.
    if (background_.empty()) throw OrbError("internal error: MDF voxel before the background");
    // The column is the grid frame of v. at() throws for a v outside the positions.
    file_->WriteComplexColumn(
        data_, static_cast<std::uint64_t>(grid_.frame.at(static_cast<std::size_t>(v))),
        std::span<const Complex>(spectrum.data(), static_cast<std::size_t>(bins_)));
    for (std::int64_t k = 0; k < bins_; ++k) {
        const Complex& s = spectrum[static_cast<std::size_t>(k)];
        const Complex& b = background_[static_cast<std::size_t>(k)];
        const double re = s.x - b.x, im = s.y - b.y;
        // sqrt rather than hypot: no overflow is possible for spectra of finite signals
        // below 1e150, and hypot costs a third of the writing time of a large matrix.
        deviation_[static_cast<std::size_t>(k)] += std::sqrt(re * re + im * im);
    }
    // set_ counts distinct voxels, so Commit can check that every voxel was written.
    if (!done_[static_cast<std::size_t>(v)]) ++set_;
    done_[static_cast<std::size_t>(v)] = 1;
}

std::string MdfSystemMatrixWriter::Commit() {
    // Every voxel and the background must be written before the file is finished.
    if (set_ != voxels_ || background_.empty())
        throw OrbError("internal error: MDF system matrix with " + std::to_string(set_) + " of " +
                       std::to_string(voxels_) + " voxels");
    std::vector<double> snr(static_cast<std::size_t>(bins_));
    double largest = 0;
    for (double& d : deviation_) {
        // The sum becomes the mean deviation over voxels. max(…, 1) avoids dividing by zero.
        d /= static_cast<double>(std::max<std::int64_t>(voxels_, 1));
        largest = std::max(largest, d);
    }
    // Background magnitudes below 1e-12 of the largest mean deviation are clamped, so snr stays
    // finite. Example: with largest = 2, a zero background bin whose deviation is 2 gets snr 2 /
    // 2e-12 = 1e12.
    const double floor = std::max(1e-12 * largest, 1e-300);
    for (std::size_t k = 0; k < snr.size(); ++k) {
        const Complex& b = background_[k];
        snr[k] = deviation_[k] / std::max(std::hypot(b.x, b.y), floor);
    }
    // The shape {1, 1, K} is the J·C·K layout the reader accepts for /calibration/snr, with J = C
    // = 1.
    file_->WriteFloat64s("/calibration/snr", snr, {1, 1, static_cast<std::uint64_t>(bins_)});
    return file_->Commit();
}

} // namespace orbweave
