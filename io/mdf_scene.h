// MDF files of simulated runs: measurements (the data sets of receive coils) and system
// matrices (one foreground frame per voxel, and a background frame), with the description
// of the simulated scanner they were made with.
//
// A frame is the whole run: V = N samples per receive channel (numSamplingPoints),
// numPeriodsPerFrame 1, numAverages 1, bandwidth SR/2, and in Fourier form the K = N/2+1
// bins of the one-sided unnormalised DFT (F[k] = Σ a[n]·e^(−2πi·k·n/N), core/fft.h).
//
// The drive field is read from the currents themselves, so that every current kind (sine,
// formulas, sequences, data) is described alike: the drive channels are the used
// conductors that are not receive coils and whose current over the run's samples d …
// d+N−1 is not constant and repeats with a period of P ≤ N/2 whole samples (a constant
// current, such as a gradient coil's, is no drive channel; neither is a current that does
// not repeat within the run). Per channel: one frequency, baseFrequency = SR, divider = P,
// the phase φ ∈ [−π, π) and amplitude A of the first harmonic with the current taken as
// A·sin(2π·s/P + φ) at stored sample s, waveform "sine" when that sine is the current
// (within 1e-6 of its energy) and "custom" otherwise (then A is the largest |current|),
// strength = |B at the origin for 1 A| · A in T (= T/µ0 as the format counts). cycle is
// lcm(P)/SR.
//
// Our own additions are under /_orbweave: project (the project file's text of the scene),
// samplingRate (Hz), delay (samples), receiveCoils and driveConductors (their names), and for
// system matrices voxelIndex (the sensitivity-list index of each foreground frame).
#pragma once

#include "core/arrays.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;
class MdfFile;

struct MdfDriveChannel {
    int conductor = -1;
    std::string name;
    std::int64_t divider = 0; // period in samples
    double amplitude = 0;     // A
    double phase = 0;         // rad in [-π, π)
    double strength = 0;      // T/µ0 at the origin
    std::string waveform;     // "sine" or "custom"
};

struct MdfTracer {
    std::string name;
    double concentration = 0; // mol/L (the ensemble's _c)
};

// What a file says about the scene and the run.
struct MdfScene {
    std::string name;         // study, experiment and scanner name: the project's
    std::string project_text; // the project file's text
    double sampling_rate = 0; // Hz
    std::int64_t samples = 0; // N = V
    std::int64_t delay = 0;
    std::vector<MdfDriveChannel> drive;
    std::vector<std::string> receive; // receive channel names, in channel order
    std::vector<MdfTracer> tracers;   // the used ensembles with particles
};

// The project text SaveProject writes for the scene, made in memory.
std::string ProjectText(const Workspace& ws);

// The scene of a run of N samples after a delay d with these receive coils, `name` for
// the study, experiment and scanner.
MdfScene DescribeScene(Workspace& ws, const std::vector<int>& receive_coils, std::int64_t N,
                       std::int64_t d, const std::string& name);

// Writes a measurement: one frame, one receive channel per series (each scene.samples
// long), in time form (Float64, 1×1×C×V) or with `fourier` in Fourier form (complex,
// 1×1×C×K). Nothing is written (and "" returned) when there is no series or the series
// are empty; otherwise returns the path written.
std::string WriteMdfMeasurement(const std::string& path, const MdfScene& scene,
                                const std::vector<TReal1DArray>& channels, bool fourier);

// How the voxels of a system matrix lie.
struct MdfVoxelGrid {
    bool regular = false;             // a regular grid along x, y and z
    std::int64_t size[3] = {0, 0, 0}; // with regular: Nx, Ny, Nz
    std::vector<std::int64_t> frame;  // voxel v's foreground frame (x fastest on a grid)
    double fov[3] = {0, 0, 0}, centre[3] = {0, 0, 0}; // m
};

// The grid the voxel positions (mm) form: regular when the distinct x, y and z values
// (within 1e-6 of the extent) are equally spaced and every combination holds exactly one
// voxel; then voxel v is frame ix + Nx·(iy + Ny·iz) and the field of view is N·step per
// axis (an axis of one layer takes the mean step of the others, 0 when there is none),
// centred on the grid. Otherwise frames keep the voxel order and the field of view is
// the bounding box.
MdfVoxelGrid VoxelGrid(const TPoint1DArray& positions_mm);

// A system matrix written as its voxels' spectra arrive: /measurement/data is complex
// 1×1×K×(O+1) (frame axis last), O foreground frames in grid order and the background
// frame last. SetBackground comes first; SetVoxel may then be called from several
// threads (the calls are serialized), once per voxel; Commit writes the SNR per bin,
// snr[k] = mean over voxels of |S_v[k] − B[k]| / max(|B[k]|, 1e-12·largest mean), and
// renames the file into place. Destroyed without Commit, it leaves no file.
class MdfSystemMatrixWriter {
public:
    MdfSystemMatrixWriter(const std::string& path, const MdfScene& scene,
                          const TPoint1DArray& positions_mm);
    ~MdfSystemMatrixWriter();

    const MdfVoxelGrid& grid() const { return grid_; }
    void SetBackground(const TComplex1DArray& spectrum);
    void SetVoxel(std::int64_t v, const TComplex1DArray& spectrum);
    std::string Commit();

private:
    std::unique_ptr<MdfFile> file_;
    MdfVoxelGrid grid_;
    std::int64_t bins_ = 0, voxels_ = 0, set_ = 0;
    int data_ = -1;
    TComplex1DArray background_;
    std::vector<double> deviation_; // Σ_v |S_v[k] − B[k]|
    std::vector<char> done_;
    std::mutex mutex_;
};

} // namespace orbweave
