// Reconstruction from MDF files: a system matrix and a measurement (io/mdf_reader.h) become
// an image on the matrix's grid, by the regularised Kaczmarz method (reconstruction.h).
//
// The matrix's foreground frames are its columns (voxels, x fastest), each with its
// background subtracted unless the file says it is already; its rows are the stored bins
// (j, c, k) that pass the frequency selection: frequency at least `min_frequency`, a
// receive channel among `channels` (all when empty) and, with `snr_threshold` above 0, an
// SNR at least that, from /calibration/snr or, without one, estimated from the matrix's
// background frames as mean_o |S_o − B̄| / σ_B (σ_B the spread of the background frames
// around their mean; with a single background frame its magnitude |B̄|).
//
// The measurement must have the matrix's sampling (numSamplingPoints, bandwidth,
// numPeriodsPerFrame, numChannels); in time form it is transformed as the matrix's bins
// are (TransformToFourier), in Fourier form it must hold every bin the matrix uses. Its
// background frames are subtracted (BackgroundFor), or, when it has none and is not
// background-corrected, the mean background frame of the matrix (the same scanner's
// empty bore). Its foreground frames are averaged into one image, or with `each_frame`
// give one image each, in acquisition order.
//
// With `real` (the default) the concentration is real: each complex row gives two real
// rows (real and imaginary part). Without, the unknowns are complex (real and imaginary
// part per voxel) and the image is the real part; nonnegativity then applies to the real
// parts.
#pragma once

#include "core/arrays.h"
#include "systemmatrix/reconstruction.h"
#include "visual/colormap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orbweave {

struct MdfRecoOptions {
    double min_frequency = 0;           // Hz
    std::vector<std::int64_t> channels; // 0-based receive channels; empty: all
    double snr_threshold = 0;           // 0: no SNR selection
    KaczmarzOptions solver;
    bool real = true;
    bool each_frame = false;
    double max_bytes = 0;                          // 0: no limit (ReadMdf)
    ColorMapKind colormap = ColorMapKind::Viridis; // of the PNG slices
};

struct MdfRecoRow {
    std::int64_t period = 0, channel = 0, bin = 0; // bin: 0-based DFT bin
    double frequency = 0;                          // Hz
    double snr = 0;                                // 0 when none is known
};

struct MdfRecoResult {
    std::array<std::int64_t, 3> size{1, 1, 1}; // Nx, Ny, Nz
    std::array<double, 3> spacing{0, 0, 0};    // m per voxel
    std::array<double, 3> origin{0, 0, 0};     // m: the centre of voxel 0
    bool has_fov = false;                      // spacing and origin come from the file
    std::vector<TReal1DArray> images;          // voxel o = ix + Nx·(iy + Ny·iz)
    std::vector<std::int64_t> frames; // each image's acquisition position (1-based), 0: the mean
    std::vector<MdfRecoRow> rows;     // the selected rows, in matrix order
    std::string snr_source;           // "/calibration/snr", "background frames" or ""
    std::vector<std::vector<double>> residuals; // per image: |u − S c| / |u| after each sweep
    std::int64_t bins = 0;                      // the matrix's stored bins per period and channel
    std::int64_t channels = 1, periods = 1;     // its receive channels and periods per frame
    std::vector<std::string> notes;             // how the files were read
    double read_seconds = 0, solve_seconds = 0;
};

// InputError naming the file and the field for every problem with the files (nothing is
// returned then); `after_sweep` as SolveKaczmarz takes it.
MdfRecoResult ReconstructMdf(const std::string& sm_path, const std::string& measurement_path,
                             const MdfRecoOptions& options,
                             const std::function<void(std::int64_t)>& after_sweep = {});

// Writes the result into `folder` (made when missing): image.nii (64-bit values, the
// grid's spacing in mm and the position of voxel 0's centre in mm as the voxel-to-world
// rows), image.csv ("frame,ix,iy,iz,x_m,y_m,z_m,value"), summary.txt (files, grid,
// selected frequencies, solver settings, residual per sweep, times) and one PNG per
// z-plane, slice_zN.png (the colour map from the image's minimum to its maximum, each
// voxel a square of pixels, x to the right, y upwards). With one image per frame the
// files are image_frameNNNN.nii and image_frameNNNN_zN.png (NNNN the acquisition
// position). Returns the paths written.
std::vector<std::string> WriteMdfReconstruction(const std::string& folder,
                                                const MdfRecoResult& result,
                                                const std::string& sm_path,
                                                const std::string& measurement_path,
                                                const MdfRecoOptions& options);

// The lines of the summary (without the times of writing).
std::vector<std::string> MdfRecoSummary(const MdfRecoResult& result, const std::string& sm_path,
                                        const std::string& measurement_path,
                                        const MdfRecoOptions& options);

} // namespace orbweave
