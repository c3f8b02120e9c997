// Reading MDF files (MPI Data Format 2, HDF5) for reconstruction: a system matrix or a
// measurement brought into one form whatever layout the file uses.
//
// /version must be 2.x.y. /measurement/data is read in any of its layouts: frames first
// (N×J×C×W or N×J×C×K) or the frame axis last (isFastFrameAxis, or isTransposed in files
// without that flag: J×C×W×N or J×C×K×N), in time form (real numbers
// of any type) or in Fourier form (complex compounds {r, i} of any number type), and the
// sparsity-compressed form (isSparsityTransformed: J×C×K×(B+E), B kept coefficients of the
// orthonormal DCT-II over the non-singleton axes of /calibration/size, at the 1-based
// positions /measurement/subsamplingIndices, followed by the E background frames), which
// is decoded by zero-filling and the inverse transform. Integer data is converted per
// receive channel with /acquisition/receiver/dataConversionFactor (a·raw + b; in Fourier
// form only a applies). /measurement/frequencySelection (1-based bins) names the bins a
// Fourier file holds; otherwise it holds all V/2+1.
//
// Frame order: the frames are kept in stored order, the order the grid's voxels have (x
// fastest); /measurement/framePermutation (1-based, a bijection) tells for stored frame i
// the acquisition position σ(i) it was measured at. /measurement/isBackgroundFrame marks
// stored frames. Background frames are subtracted (unless isBackgroundCorrected) by
// BackgroundFor: for a frame with background frames measured both before and after it,
// the straight line between the nearest two in acquisition order (a drifting background
// is followed); otherwise the mean of all background frames.
//
// Every problem throws InputError "cannot read MDF file FILE: /FIELD …" naming the file and
// the field (a missing required dataset, a shape that disagrees with the counts, a flag
// that asks for a dataset that is not there, an unsupported sparsity transform). The size
// of the data is checked before anything is read: more than `max_bytes` (the data as
// complex doubles, twice: once read and once in frame order, and the real system the
// solver builds from it) is refused with the memory it would need.
#pragma once

#include "core/arrays.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct MdfContent {
    std::string path;
    std::int64_t V = 0;   // samples per period (numSamplingPoints)
    std::int64_t J = 1;   // periods per frame
    std::int64_t C = 1;   // receive channels
    std::int64_t N = 0;   // frames (stored, foreground and background)
    double bandwidth = 0; // Hz, half the sampling rate
    bool fourier = false; // the data is in Fourier form
    // Fourier form: the 0-based bin of each stored bin (K of them); time form: empty.
    std::vector<std::int64_t> bins;
    // Stored frame n: J·C·L values, index (j·C + c)·L + l with L = K bins or W = V samples.
    std::vector<TComplex1DArray> spectra;  // Fourier form
    std::vector<TReal1DArray> samples;     // time form
    std::vector<char> background;          // per stored frame: an empty-bore frame
    std::vector<std::int64_t> acquisition; // per stored frame: 0-based acquisition position
    bool background_corrected = false;
    bool transfer_corrected = false;
    bool permuted = false;   // the file had a frame permutation
    std::string sparsity;    // the transform the file was compressed with, or ""
    std::vector<double> snr; // /calibration/snr: J·C·K values, or empty
    bool has_size = false;
    std::array<std::int64_t, 3> size{1, 1, 1}; // /calibration/size (Nx, Ny, Nz)
    bool has_fov = false, has_centre = false;
    std::array<double, 3> fov{0, 0, 0};    // m
    std::array<double, 3> centre{0, 0, 0}; // m

    std::int64_t Bins() const { return static_cast<std::int64_t>(bins.size()); }
    std::int64_t Foreground() const;
    // The frequency of stored bin k (Hz).
    double Frequency(std::int64_t k) const;
};

// The memory (bytes) reconstruction needs for data of `elements` values, as MdfContent says.
double MdfReadBytes(double elements);

// Reads the file. `max_bytes` 0: no limit.
MdfContent ReadMdf(const std::string& path, double max_bytes = 0);

// Brings data in time form into Fourier form: the one-sided DFT of every period's V
// samples per channel, F[k] = Σ a[n]·e^(−2πi·k·n/V), k = 0 … V/2 (the transform
// Orbweave's own MDF files use). Data already in Fourier form is left as it is.
void TransformToFourier(MdfContent& m);

// The background of stored frame `frame` as MdfContent says (Fourier form), computed from
// the background frames; empty when there is none.
TComplex1DArray BackgroundFor(const MdfContent& m, std::int64_t frame);

// The orthonormal DCT-II over the non-singleton axes of a grid nx·ny·nz (x fastest), and its
// inverse (the transposed transform): what a sparsity-compressed file was made with.
void DctII(std::vector<double>& values, const std::array<std::int64_t, 3>& size, bool inverse);

} // namespace orbweave
