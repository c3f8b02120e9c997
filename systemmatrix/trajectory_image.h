// Trajectory-image system matrices (TWI1, TWI2, TWI3): each voxel's time series is placed
// along the scanner's two-frequency trajectory into a raw image, which is filled, folded,
// cropped and then resampled (TWI1), transformed to its centred spatial-frequency window
// (TWI2) or transformed there and back (TWI3); a harmonic mask can first remove every
// spectral line but selected ones.
//
// Images are data[row][column]; a row runs along x (driven by f2), a column along y
// (driven by f1).
#pragma once

#include "core/arrays.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orbweave {

// One point of the trajectory: the position as fractions of the field of view and a
// weight (computed, not used by the system-matrix types).
struct TrajectoryPoint {
    double x = 0, y = 0, w = 0;
};

// What every voxel's column needs, read from the settings words and prepared once per run.
// Everything here is only read by the voxel tasks.
struct TWIRun {
    int type = 1;                    // 1, 2 or 3 (TWI1, TWI2, TWI3)
    std::int32_t imgX = 0, imgY = 0; // voxel grid reported in the SM info (img_X, img_Y)
    std::int32_t sx = 0, sy = 0;     // the column image; the column has sx·sy values
    bool do_crop = false;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0; // crop rectangle, inclusive
    std::int32_t mode = 0;           // TWI3 output: 0 re, 1 im, 2 magnitude (3 is refused)
    std::int32_t rawX = 0, rawY = 0; // raw image size in pixels
    double f1 = 0, f2 = 0;           // trajectory frequencies (Hz): f2 drives x, f1 drives y
    double dx = 0, dy = 0;           // phase offsets, fractions of a period
    std::int64_t from = 0, to = 0;   // first and last sample placed into the raw image (words)
    // What the preparation changed, one message each: a first sample before the series
    // raised to 0, a last one beyond it lowered to N − 1.
    std::vector<std::string> notes;
    bool fillX = false, fillY = false, foldX = false, foldY = false;
    std::int32_t sgn[4] = {1, 1, 1, 1};
    std::int32_t derivation = 0;       // word 27 when present; read, takes no part
    std::int32_t k3rem = 0;            // word 35 when present: every k3rem-th line leaves the mask
    std::vector<TrajectoryPoint> traj; // `_traj`, N points
    TComplex1DArray filtercomp;        // `_filtercomp`: empty without a mask
    std::int64_t N = 0;
    std::int32_t SR = 0;

    // Derived once per run.
    std::int64_t first = 0, last = -1; // samples actually placed (from/to after the rules)
    // Raw-image pixel (row·rawX + column) of every sample first … last, −1 where the
    // trajectory leaves the image.
    std::vector<std::int32_t> pixel;
    std::int32_t foldedX = 0, foldedY = 0; // image size after the fold (the raw size without)
};

// Reads the words of a TWI settings line (upper case, word 0 "TWI1", "TWI2" or "TWI3") for
// series of N samples at sampling rate SR, and computes the trajectory and (with words
// 28 … 34, and 35 k3rem) the harmonic mask. Throws InputError, naming the word, for every
// case the images are not defined for, before any work: fewer than 27 words, a formula
// section of fewer than seven words, mask formulas that are not valid, TWI3 mode 3,
// windows larger than the image, crop rectangles outside the (folded) raw image, a last
// sample before the series, sizes below 1 (N, SR, sx, sy, the raw image, a fold that
// leaves no column or row, k3rem). A word that is not a number throws ConversionError
// naming the word. A first sample before the series is raised to 0 and a last one beyond
// it lowered to N − 1, each with a line in `notes` ("TWI1 word 17 (from): the first
// sample -5 lies before the series; sample 0 is the first").
TWIRun PrepareTWIRun(const std::vector<std::string>& words, std::int64_t N, std::int32_t SR);

// The bytes one voxel's column takes while it is made: the raw image and its count grid
// (which the fold reuses), with a mask the masked series, its spectrum and the
// transform's work space, for TWI2/TWI3 the complex transform buffer of the cropped image
// and one line of it, and the column beside the previous voxel's.
double TWIVoxelBytes(const TWIRun& run);
// The bytes a prepared run holds for all voxels: the trajectory, the sample pixels and
// the mask.
double TWIRunBytes(const TWIRun& run);

// The column of one voxel from its time series (N values): sx·sy values. TWI1 gives an
// empty column when the image scaled to sx columns does not have sy rows (the run then
// has no rows). Allocates one raw image with its count grid (the fold reuses the count
// grid), the masked series when there is a mask, and for TWI2/TWI3 one transform buffer
// of the cropped image's size. Throws InputError when the series does not have N values.
TReal1DArray TWIColumn(const TReal1DArray& series, const TWIRun& run);

// The steps of TWIColumn, each usable on its own.

// The trajectory for t = a … a + N − 1: x = Frac(f2/SR·t + ox), y = Frac(f1/SR·t + oy)
// (Frac keeps the sign: Frac(−0,25) = −0,25), w = 1 / (|sin(2π·x)| + 1e-9).
std::vector<TrajectoryPoint> Calc_traj_ssm(std::int64_t N, std::int64_t a, double f1, double f2,
                                           double ox, double oy, std::int32_t SR);

// The harmonic mask: N entries, line b passes (real part 1) when a formula of the list
// (";"-separated) gives b, rounded, for some (x, y, z) of the ranges, with 0 ≤ b < N div 2
// (the formulas see SR = 1). An empty list passes the lines 0 … N div 2 − 1. Formulas
// that are not valid throw MathError.
TComplex1DArray TWIHarmonicMask(std::int64_t N, const std::string& formulas,
                                std::pair<std::int32_t, std::int32_t> x,
                                std::pair<std::int32_t, std::int32_t> y,
                                std::pair<std::int32_t, std::int32_t> z);

// The raw image (rawY rows × rawX columns) and its count grid from the samples
// run.first … run.last of the series at run.pixel: the mean of the samples of every
// pixel, 0 where none landed, then the fill passes of run.fillX and run.fillY.
void TWIRawImage(std::span<const double> series, const TWIRun& run, TReal2DArray& image,
                 TReal2DArray& count);

// Fill passes: row order (rows outer) or column order (columns outer). A pass gives every
// pixel of count 0 that has neighbours of count > 0 among its eight the mean of those
// neighbours and count 1, so later pixels of the same pass see it; passes repeat while the
// last zero-count pixel a pass visited was filled.
void FillEmptyPixels(TReal2DArray& image, TReal2DArray& count, bool rowOrder);

// The fold with cw = W div 2, ch = H div 2. foldY: ch × cw, value[i][j] =
// (sgn1·a[i][j] + sgn2·a[i][W−1−j] + sgn3·a[ch+i][cw−1−j] + sgn4·a[ch+i][cw+j]) / 4;
// otherwise H × cw, value[i][j] = (sgn1·a[i][j] + sgn2·a[i][W−1−j]) / 2.
TReal2DArray FoldImage(const TReal2DArray& image, bool foldY, std::span<const std::int32_t, 4> sgn);

// The post-processing of the run's type on a (folded) image: the crop when run.do_crop,
// then TWI1's resampling, TWI2's centred window of the shifted transform (its first sx·sy
// interleaved real and imaginary parts) or TWI3's window transformed back (run.mode).
// A crop rectangle outside the image or a window larger than it throws InputError.
TReal1DArray TWIPostProcess(const TReal2DArray& image, const TWIRun& run);

// Two-dimensional transform of rows × columns in place: every column, then every row,
// forward (no scaling) or inverse (divided by the line length). With shift the forward
// transform stores out[k] = T[(k + L div 2) mod L] and the inverse first moves value k to
// (k + L div 2) mod L, so the inverse with shift undoes the forward with shift.
void FFT2DShift(TComplex2DArray& a, bool inverse, bool shift);

} // namespace orbweave
