/*
 * Turns one voxel's time series into one system-matrix column by way of a trajectory image.
 * PrepareTWIRun reads the settings words once and precomputes what every voxel shares: the
 * trajectory (Calc_traj_ssm), the raw pixel each placed sample lands on, and an optional harmonic
 * mask (TWIHarmonicMask). Per voxel, TWIColumn masks the series in the frequency domain if there
 * is a mask. It then sums the samples into a raw image with a count grid (TWIRawImage,
 * FillEmptyPixels), optionally folds the image, and hands a view to PostProcess. PostProcess
 * crops, then scales (TWI1), cuts a centred spectral window (TWI2) or transforms that window back
 * (TWI3). TWIVoxelBytes and TWIRunBytes estimate the memory of one voxel and of the shared run.
 */
#include "systemmatrix/trajectory_image.h"

#include "core/array_ops.h"
#include "core/errors.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "systemmatrix/arsm_peaks.h"

#include <fasttransforms.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orbweave {

namespace {

// A read-only image inside a larger block: rows × cols with `stride` doubles per row.
// The fold, the crop and the post-processing work on views, so that a voxel needs no
// copy of its image beyond the raw image and its count grid.
struct ImageView {
    // p is element [0][0] of the view. stride exceeds cols when the view is a crop of a wider
    // image or a window inside a larger buffer.
    const double* p;
    std::size_t rows, cols, stride;
    double at(std::size_t r, std::size_t c) const { return p[r * stride + c]; }
};

// A complex image inside a larger block, transformed in place.
struct ComplexView {
    Complex* p;
    std::size_t rows, cols, stride;
};

// Treats the array as row-major with rows packed back to back, so the stride is the column count.
ImageView ViewOf(const TReal2DArray& a) {
    return {a.data(), a.rows(), a.cols(), a.cols()};
}

// ---- Settings words ------------------------------------------------------------------

// Names of the words as the settings dialog's help calls them.
constexpr const char* kWordNames[] = {
    "type",  "imgX",  "imgY",  "sx",         "sy",           "crop",  "x1",    "y1",
    "x2",    "y2",    "mode",  "rawIMGx",    "rawIMGy",      "f1",    "f2",    "dx",
    "dy",    "from",  "to",    "fillX",      "fY",           "foldX", "fy",    "sgn1",
    "sgn2",  "sgn3",  "sgn4",  "derivation", "formula list", "x_min", "x_max", "y_min",
    "y_max", "z_min", "z_max", "k3rem"};

// Reads settings words and names the failing word in every message. It holds a reference, so the
// word vector must outlive the reader.
class WordReader {
public:
    explicit WordReader(const std::vector<std::string>& words) : words_(words) {}

    // For example "TWI2 word 3 (sx)". i must lie in 0 … 35, the entries of kWordNames.
    std::string Name(std::size_t i) const {
        return words_[0] + " word " + std::to_string(i) + " (" + kWordNames[i] + ")";
    }
    [[noreturn]] void Refuse(std::size_t i, const std::string& why) const {
        throw InputError(Name(i) + ": " + why);
    }
    // Rethrows a failed conversion as ConversionError again, with the word's name put in front of
    // the message.
    std::int32_t Int(std::size_t i) const {
        try {
            return StrToInt(words_[i]);
        } catch (const ConversionError& e) {
            throw ConversionError(Name(i) + ": " + e.what());
        }
    }
    double Real(std::size_t i) const {
        try {
            return StrToFloat(words_[i]);
        } catch (const ConversionError& e) {
            throw ConversionError(Name(i) + ": " + e.what());
        }
    }
    // An integer word that must be at least `least`.
    std::int32_t AtLeast(std::size_t i, std::int32_t least) const {
        const std::int32_t v = Int(i);
        if (v < least)
            Refuse(i, "must be at least " + std::to_string(least) + ", not " + words_[i]);
        return v;
    }
    // Unchecked access: the caller has already checked the word count.
    const std::string& operator[](std::size_t i) const { return words_[i]; }

private:
    const std::vector<std::string>& words_;
};

// ---- Per-voxel steps on views --------------------------------------------------------

// The series without the lines the mask removes: the real transform, every line whose mask
// entry has real part 0 (and every line beyond the mask) set to 0, the inverse real
// transform (which reads lines 0 … N div 2 only, so the upper half never passes).
alglib::real_1d_array MaskSeries(const TReal1DArray& series, const TComplex1DArray& mask) {
    const auto n = static_cast<alglib::ae_int_t>(series.size());
    alglib::real_1d_array in;
    // fftr1d only reads its input: the series is used where it lies.
    in.attach_to_ptr(n, const_cast<double*>(series.data()));
    alglib::complex_1d_array spectrum;
    // fftr1d gives the full n-bin complex spectrum of the real series.
    alglib::fftr1d(in, n, spectrum);
    // A bin survives only if the mask has an entry for it and that entry's real part is non-zero.
    // TWIHarmonicMask sets ones only below N/2.
    for (alglib::ae_int_t k = 0; k < n; ++k)
        if (static_cast<std::size_t>(k) >= mask.size() || mask[static_cast<std::size_t>(k)].x == 0)
            spectrum[k] = alglib::complex(0, 0);
    alglib::real_1d_array out;
    alglib::fftr1dinv(spectrum, n, out);
    // TWIColumn keeps this array alive while it reads the masked series through a span.
    return out;
}

// Averages mirrored halves (or quadrants with foldY) with the four signs. Without foldY, W=6 gives
// cw=3 and column j pairs with column 5−j. With odd W (or odd H under foldY) the middle column (or
// the last row) is never read. out is written row-major with cw columns, so it must hold H·cw
// doubles, or ch·cw with foldY.
void FoldInto(const ImageView& a, bool foldY, std::span<const std::int32_t, 4> sgn, double* out) {
    const std::size_t W = a.cols, H = a.rows, cw = W / 2, ch = H / 2;
    const double s1 = sgn[0], s2 = sgn[1], s3 = sgn[2], s4 = sgn[3];
    if (foldY) {
        for (std::size_t i = 0; i < ch; ++i)
            for (std::size_t j = 0; j < cw; ++j)
                out[i * cw + j] = (s1 * a.at(i, j) + s2 * a.at(i, W - 1 - j) +
                                   s3 * a.at(ch + i, cw - 1 - j) + s4 * a.at(ch + i, cw + j)) /
                                  4;
    } else {
        for (std::size_t i = 0; i < H; ++i)
            for (std::size_t j = 0; j < cw; ++j)
                out[i * cw + j] = (s1 * a.at(i, j) + s2 * a.at(i, W - 1 - j)) / 2;
    }
}

// One line of L values, `step` apart, transformed in place through `line` (L long).
void TransformLine(Complex* base, std::size_t L, std::size_t step, bool inverse, bool shift,
                   alglib::complex_1d_array& line) {
    // With shift the forward output is rotated by h = L/2, so zero frequency lands at index L −
    // L/2. For L=4, out[2]=F[0]; for L=5, out[3]=F[0]. The inverse branch places input k at
    // (k+h)%L first, which undoes exactly this rotation.
    const std::size_t h = shift ? L / 2 : 0;
    const auto n = static_cast<alglib::ae_int_t>(L);
    if (!inverse) {
        for (std::size_t k = 0; k < L; ++k) {
            const Complex& v = base[k * step];
            line[static_cast<alglib::ae_int_t>(k)] = alglib::complex(v.x, v.y);
        }
        alglib::fftc1d(line, n);
        for (std::size_t k = 0; k < L; ++k) {
            const alglib::complex& t = line[static_cast<alglib::ae_int_t>((k + h) % L)];
            base[k * step] = {t.x, t.y};
        }
    } else {
        for (std::size_t k = 0; k < L; ++k) {
            const Complex& v = base[k * step];
            line[static_cast<alglib::ae_int_t>((k + h) % L)] = alglib::complex(v.x, v.y);
        }
        alglib::fftc1dinv(line, n);
        for (std::size_t k = 0; k < L; ++k) {
            const alglib::complex& t = line[static_cast<alglib::ae_int_t>(k)];
            base[k * step] = {t.x, t.y};
        }
    }
}

// Separable 2-D transform: every column first, then every row, each through one line buffer
// resized to that pass's length. The stride lets the same code work on a window inside a wider
// buffer.
void Transform2D(const ComplexView& a, bool inverse, bool shift) {
    if (a.rows == 0 || a.cols == 0) return;
    alglib::complex_1d_array line;
    line.setlength(static_cast<alglib::ae_int_t>(a.rows));
    for (std::size_t c = 0; c < a.cols; ++c)
        TransformLine(a.p + c, a.rows, a.stride, inverse, shift, line);
    line.setlength(static_cast<alglib::ae_int_t>(a.cols));
    for (std::size_t r = 0; r < a.rows; ++r)
        TransformLine(a.p + r * a.stride, a.cols, 1, inverse, shift, line);
}

// Rows of the image scaled to sx columns (Scale_field's rule: round(H·sx/W)).
std::int64_t ScaledRows(std::size_t rows, std::size_t cols, std::int32_t sx) {
    // Rounds halves to even. Rows 30, cols 20 and sx 10 give 15; rows 5, cols 2 and sx 1 give 2.5,
    // which rounds to 2.
    return RoundHalfEven(static_cast<double>(rows) *
                         (static_cast<double>(sx) / static_cast<double>(cols)));
}

// Width first, as in "20 x 30".
std::string Size(std::size_t cols, std::size_t rows) {
    return std::to_string(cols) + " x " + std::to_string(rows);
}

TReal1DArray PostProcess(ImageView img, const TWIRun& run) {
    // Checks the crop again against the image actually given, since the caller may pass any image
    // here.
    if (run.do_crop) {
        if (run.x1 < 0 || run.y1 < 0 || run.x2 < run.x1 || run.y2 < run.y1 ||
            static_cast<std::size_t>(run.x2) >= img.cols ||
            static_cast<std::size_t>(run.y2) >= img.rows)
            throw InputError("TWI" + std::to_string(run.type) + ": the crop rectangle (" +
                             std::to_string(run.x1) + ", " + std::to_string(run.y1) + ") - (" +
                             std::to_string(run.x2) + ", " + std::to_string(run.y2) +
                             ") does not lie in the " + Size(img.cols, img.rows) + " image");
        // The crop is a view moved by y1 rows and x1 columns that keeps the old stride, so nothing
        // is copied.
        img = {img.p + static_cast<std::size_t>(run.y1) * img.stride +
                   static_cast<std::size_t>(run.x1),
               static_cast<std::size_t>(run.y2 - run.y1 + 1),
               static_cast<std::size_t>(run.x2 - run.x1 + 1), img.stride};
    }
    const auto sx = static_cast<std::size_t>(run.sx), sy = static_cast<std::size_t>(run.sy);
    if (img.rows == 0 || img.cols == 0)
        throw InputError("TWI" + std::to_string(run.type) + ": the image is empty");

    // For TWI1, cols = round(W'·sx/W') comes back to sx.
    if (run.type == 1) {
        // Scale_field by sx / W' read straight out of the view: new cell [i][j] is source
        // cell [trunc(i/factor)][trunc(j/factor)]; no scaled copy is made.
        const double factor = static_cast<double>(run.sx) / static_cast<double>(img.cols);
        const std::int64_t rows = ScaledRows(img.rows, img.cols, run.sx);
        const std::int64_t cols = RoundHalfEven(static_cast<double>(img.cols) * factor);
        // A height other than sy gives an empty column. PrepareTWIRun refuses this case for the
        // image size it computes.
        if (rows != run.sy) return {};
        // Nearest-neighbour source index, clamped to the last row or column. With W'=4 and sx=8
        // the factor is 2, and j=5 reads source column trunc(2.5)=2.
        auto source = [factor](std::size_t i, std::size_t extent) {
            return std::min(static_cast<std::size_t>(std::trunc(static_cast<double>(i) / factor)),
                            extent - 1);
        };
        TReal1DArray column(static_cast<std::size_t>(rows * cols));
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
            const std::size_t si = source(i, img.rows);
            for (std::size_t j = 0; j < static_cast<std::size_t>(cols); ++j)
                column[i * static_cast<std::size_t>(cols) + j] = img.at(si, source(j, img.cols));
        }
        return column;
    }

    // TWI2 and TWI3 cut an sx × sy window from the spectrum, so the window must fit the image.
    if (sx > img.cols || sy > img.rows)
        throw InputError("TWI" + std::to_string(run.type) + ": the " + Size(sx, sy) +
                         " window is larger than the " + Size(img.cols, img.rows) + " image");
    // The one transform buffer: the image as complex values.
    TComplex2DArray buf(img.rows, img.cols, kForOverwrite);
    for (std::size_t r = 0; r < img.rows; ++r)
        for (std::size_t c = 0; c < img.cols; ++c) buf[r][c] = {img.at(r, c), 0};
    const std::size_t W = img.cols;
    // Forward shifted transform, so the low frequencies sit near the centre of the buffer.
    Transform2D({buf.data(), img.rows, W, W}, false, true);
    // Window centred on the middle: 9 rows and sy=4 give r0 = 4 − 2 = 2, so rows 2 … 5.
    const std::size_t r0 = img.rows / 2 - sy / 2, c0 = W / 2 - sx / 2;
    const Complex* T = buf.data();
    TReal1DArray column(sx * sy);

    // Value m takes the real (even m) or imaginary (odd m) part of window entry m/2 in row-major
    // order, so only about the first half of the window is used. With sx=3 and sy=2, the six
    // values come from entries 0, 1 and 2.
    if (run.type == 2) {
        // The window's interleaved real and imaginary parts, cut to sx·sy values.
        for (std::size_t m = 0; m < column.size(); ++m) {
            const std::size_t e = m / 2;
            const Complex& w = T[(r0 + e / sx) * W + c0 + e % sx];
            column[m] = m % 2 == 0 ? w.x : w.y;
        }
        return column;
    }

    // TWI3: move the window to the top left of the buffer (row by row forward: every target
    // lies at or before its source, and no source is read after its place was written),
    // then transform it back.
    Complex* B = buf.data();
    for (std::size_t i = 0; i < sy; ++i)
        for (std::size_t j = 0; j < sx; ++j) B[i * W + j] = B[(r0 + i) * W + c0 + j];
    // Inverse shifted transform of the sx × sy block only, using stride W inside the larger
    // buffer.
    Transform2D({B, sy, sx, W}, true, true);
    for (std::size_t i = 0; i < sy; ++i)
        for (std::size_t j = 0; j < sx; ++j) {
            const Complex& v = B[i * W + j];
            // Mode 0 takes real parts, 1 imaginary parts, and any other mode (only 2 passes the
            // checks) magnitudes.
            column[i * sx + j] = run.mode == 0 ? v.x : run.mode == 1 ? v.y : ComplexMagnitude(v);
        }
    return column;
}

} // namespace

// ---- Run preparation -----------------------------------------------------------------

TWIRun PrepareTWIRun(const std::vector<std::string>& words, std::int64_t N, std::int32_t SR) {
    // "TWI" stands in for the type only in the refusal message when there are no words.
    const std::string type = words.empty() ? std::string("TWI") : words[0];
    if (type != "TWI1" && type != "TWI2" && type != "TWI3")
        throw InputError("'" + type + "' is not a trajectory-image type (TWI1, TWI2, TWI3)");
    // Words 0 … 26 are required; word 27 (derivation) and the mask words 28 … 35 are optional.
    if (words.size() < 27)
        throw InputError(type +
                         " needs at least 27 words (the type and 26 settings), the line has " +
                         std::to_string(words.size()));
    if (N < 1)
        throw InputError(type + ": the series length N must be at least 1, not " +
                         std::to_string(N));
    if (SR < 1)
        throw InputError(type + ": the sampling rate must be at least 1, not " +
                         std::to_string(SR));
    if (N > std::numeric_limits<std::int32_t>::max())
        throw InputError(type + ": series of " + std::to_string(N) + " samples are too long");

    const WordReader w(words);
    TWIRun run;
    // The digit after "TWI", so 1, 2 or 3 once the type has been checked.
    run.type = type[3] - '0';
    run.N = N;
    run.SR = SR;
    run.imgX = w.Int(1);
    run.imgY = w.Int(2);
    run.sx = w.AtLeast(3, 1);
    run.sy = w.AtLeast(4, 1);
    run.do_crop = w.Int(5) != 0;
    run.x1 = w.Int(6);
    run.y1 = w.Int(7);
    run.x2 = w.Int(8);
    run.y2 = w.Int(9);
    run.mode = w.Int(10);
    run.rawX = w.AtLeast(11, 1);
    run.rawY = w.AtLeast(12, 1);
    run.f1 = w.Real(13);
    run.f2 = w.Real(14);
    run.dx = w.Real(15);
    run.dy = w.Real(16);
    run.from = w.Int(17);
    run.to = w.Int(18);
    run.fillX = w.Int(19) != 0;
    run.fillY = w.Int(20) != 0;
    run.foldX = w.Int(21) != 0;
    run.foldY = w.Int(22) != 0;
    // Words 23 … 26 give the fold's signs s1 … s4.
    for (std::size_t i = 0; i < 4; ++i) run.sgn[i] = w.Int(23 + i);
    if (words.size() >= 28) run.derivation = w.Int(27);

    // Only TWI3 restricts the mode here.
    if (run.type == 3 && run.mode == 3)
        w.Refuse(10, "mode 3 (interleaved) gives 2·sx·sy values per voxel, twice the sx·sy rows "
                     "of the matrix, and is not defined for TWI3");
    if (run.type == 3 && (run.mode < 0 || run.mode > 2))
        w.Refuse(10,
                 "must be 0 (real parts), 1 (imaginary parts) or 2 (magnitudes), not " + words[10]);
    // Pixel indices are stored as 32-bit r·rawX + c, so the raw pixel count must fit in int32.
    if (static_cast<std::int64_t>(run.rawX) * run.rawY > std::numeric_limits<std::int32_t>::max())
        w.Refuse(12, "a raw image of " + Size(run.rawX, run.rawY) + " pixels is too large");
    // A first sample before the series starts at its first sample, a last one beyond it
    // ends at its last; the run says so. A last sample before the series places nothing.
    if (run.from < 0)
        run.notes.push_back(w.Name(17) + ": the first sample " + words[17] +
                            " lies before the series; sample 0 is the first");
    if (run.to > N - 1)
        run.notes.push_back(w.Name(18) + ": the last sample " + words[18] +
                            " lies beyond the series of " + std::to_string(N) + " samples (0 … " +
                            std::to_string(N - 1) + "); sample " + std::to_string(N - 1) +
                            " is the last");
    // A negative last sample would leave no sample to place, so it is refused instead of only
    // noted.
    if (run.to < 0) w.Refuse(18, "the last sample " + words[18] + " lies before the series");

    // Image size after the fold, then after the crop.
    run.foldedX = run.rawX;
    run.foldedY = run.rawY;
    // foldX halves only the width; foldY halves width and height, matching FoldInto. A raw 7 × 5
    // image with foldY becomes 3 × 2.
    if (run.foldX || run.foldY) {
        run.foldedX = run.rawX / 2;
        if (run.foldedX < 1)
            w.Refuse(run.foldX ? 21 : 22, "folding needs a raw image at least 2 pixels wide");
        if (run.foldY) {
            run.foldedY = run.rawY / 2;
            if (run.foldedY < 1)
                w.Refuse(22, "folding in y needs a raw image at least 2 pixels high");
        }
    }
    std::int32_t imageX = run.foldedX, imageY = run.foldedY;
    // Crop coordinates are checked against the folded image, the one PostProcess crops.
    if (run.do_crop) {
        const std::string within = " outside the " + Size(run.foldedX, run.foldedY) +
                                   ((run.foldX || run.foldY) ? " folded" : "") + " raw image";
        if (run.x1 < 0 || run.x1 >= run.foldedX)
            w.Refuse(6, "column " + words[6] + " lies" + within);
        if (run.y1 < 0 || run.y1 >= run.foldedY) w.Refuse(7, "row " + words[7] + " lies" + within);
        if (run.x2 < run.x1 || run.x2 >= run.foldedX)
            w.Refuse(8, "column " + words[8] + " lies before x1 or" + within);
        if (run.y2 < run.y1 || run.y2 >= run.foldedY)
            w.Refuse(9, "row " + words[9] + " lies before y1 or" + within);
        imageX = run.x2 - run.x1 + 1;
        imageY = run.y2 - run.y1 + 1;
    }
    // Example: a 20 × 30 image with sx 10 scales to 15 rows, so sy must be 15.
    if (run.type == 1) {
        // TWI1 scales the image by sx / width, keeping its proportions: the scaled image
        // must come out sy rows high, or there would be no column to give.
        const std::int64_t rows =
            ScaledRows(static_cast<std::size_t>(imageY), static_cast<std::size_t>(imageX), run.sx);
        if (rows != run.sy)
            w.Refuse(4,
                     "the " +
                         Size(static_cast<std::size_t>(imageX), static_cast<std::size_t>(imageY)) +
                         " image scaled to " + words[3] + " columns is " + std::to_string(rows) +
                         " rows high, not " + words[4] + " (choose sy " + std::to_string(rows) +
                         " or crop to the proportions of sx x sy)");
    } else {
        if (run.sx > imageX)
            w.Refuse(3, "the window of " + words[3] + " columns is wider than the " +
                            std::to_string(imageX) + " columns of the image");
        if (run.sy > imageY)
            w.Refuse(4, "the window of " + words[4] + " rows is higher than the " +
                            std::to_string(imageY) + " rows of the image");
    }

    // The harmonic mask: words 28 … 34 together, k3rem after them.
    if (words.size() >= 29 && words.size() < 35)
        w.Refuse(28, "the harmonic mask needs the formula list and the six range words 29 … 34; "
                     "the line ends at word " +
                         std::to_string(words.size() - 1));
    if (words.size() >= 35) {
        // Every formula of the semicolon list is checked before the mask is built, so a bad one is
        // refused by its word.
        for (const std::string& f : SplitText(words[28], ";", kTrimBoth, true, false))
            if (!IsFormulaValid(f)) w.Refuse(28, "formula not valid: " + f);
        const std::pair<std::int32_t, std::int32_t> x{w.Int(29), w.Int(30)},
            y{w.Int(31), w.Int(32)}, z{w.Int(33), w.Int(34)};
        if (words.size() >= 36) run.k3rem = w.AtLeast(35, 1);
        try {
            // A MathError from evaluating the ranges becomes an InputError naming word 28.
            run.filtercomp = TWIHarmonicMask(N, words[28], x, y, z);
        } catch (const MathError& e) {
            w.Refuse(28, e.what());
        }
        // Clears every k3rem-th bin except bin 0. N=20 and k3rem=3 give c = 1 … 5, so bins 3, 6,
        // 9, 12 and 15; every index stays below N.
        if (run.k3rem > 0)
            for (std::int64_t c = 1; c <= N / run.k3rem - 1; ++c)
                run.filtercomp[static_cast<std::size_t>(c * run.k3rem)].x = 0;
    }

    // The trajectory, and where each placed sample lands: the last sample lowered to the
    // series' last, the first one before the last (or its predecessor when from lies after
    // to) and not before 0.
    run.traj = Calc_traj_ssm(N, 1, run.f1, run.f2, run.dx, run.dy, SR);
    run.last = std::min<std::int64_t>(run.to, N - 1);
    run.first = run.from;
    // from=10 and to=5 give first=4 and last=5, so at least two samples are placed when last ≥ 1.
    if (run.last < run.first) run.first = run.last - 1;
    if (run.first < 0) run.first = 0;
    run.pixel.resize(static_cast<std::size_t>(run.last - run.first + 1));
    for (std::int64_t i = run.first; i <= run.last; ++i) {
        const TrajectoryPoint& p = run.traj[static_cast<std::size_t>(i)];
        // Fraction 0 … 1 maps to column 0 … rawX−1. Negative fractions give negative indices,
        // which are marked −1 and never placed.
        const std::int64_t c = RoundHalfEven((run.rawX - 1) * p.x);
        const std::int64_t r = RoundHalfEven((run.rawY - 1) * p.y);
        run.pixel[static_cast<std::size_t>(i - run.first)] =
            (c >= 0 && c < run.rawX && r >= 0 && r < run.rawY)
                ? static_cast<std::int32_t>(r * run.rawX + c)
                : -1;
    }
    return run;
}

// ---- The steps -----------------------------------------------------------------------

std::vector<TrajectoryPoint> Calc_traj_ssm(std::int64_t N, std::int64_t a, double f1, double f2,
                                           double ox, double oy, std::int32_t SR) {
    // trunc keeps the sign, so a negative argument gives a fraction in (−1, 0].
    auto frac = [](double v) { return v - std::trunc(v); };
    std::vector<TrajectoryPoint> traj(static_cast<std::size_t>(std::max<std::int64_t>(N, 0)));
    // x follows f2 and y follows f1.
    const double kx = f2 / SR, ky = f1 / SR;
    for (std::size_t i = 0; i < traj.size(); ++i) {
        const double t = static_cast<double>(a + static_cast<std::int64_t>(i));
        TrajectoryPoint& p = traj[i];
        p.x = frac(kx * t + ox);
        p.y = frac(ky * t + oy);
        // The 1e-9 keeps the weight finite, at most about 1e9, where the sine is 0 (x = 0 or 0.5).
        p.w = 1 / (std::abs(std::sin(2 * std::numbers::pi * p.x)) + 1e-9);
    }
    return traj;
}

TComplex1DArray TWIHarmonicMask(std::int64_t N, const std::string& formulas,
                                std::pair<std::int32_t, std::int32_t> x,
                                std::pair<std::int32_t, std::int32_t> y,
                                std::pair<std::int32_t, std::int32_t> z) {
    // The mask has N entries; only real parts are set, and MaskSeries reads only those.
    TComplex1DArray mask(static_cast<std::size_t>(std::max<std::int64_t>(N, 0)));
    const std::int64_t half = N / 2;
    // An empty formula list passes every bin below N/2; N=10 passes bins 0 … 4.
    if (SplitText(formulas, ";", kTrimBoth, true, false).empty()) {
        for (std::int64_t k = 0; k < half; ++k) mask[static_cast<std::size_t>(k)].x = 1;
        return mask;
    }
    // The same bins an ARSM peak list names, evaluated with SR = 1.
    for (std::int32_t b : Calc_arsm_data(formulas, x, y, z, 1))
        if (b < half) mask[static_cast<std::size_t>(b)].x = 1;
    return mask;
}

// Each empty pixel that has a filled 8-neighbour gets the mean of those neighbours and count 1.
// Pixels later in the same pass already see it as filled.
void FillEmptyPixels(TReal2DArray& image, TReal2DArray& count, bool rowOrder) {
    const auto H = static_cast<std::ptrdiff_t>(image.rows()),
               W = static_cast<std::ptrdiff_t>(image.cols());
    bool lastFilled = true;
    auto visit = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
        if (count[r][c] > 0) return;
        double sum = 0;
        int n = 0;
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(r - 1, 0); i <= std::min(r + 1, H - 1);
             ++i)
            for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(c - 1, 0); j <= std::min(c + 1, W - 1);
                 ++j)
                if ((i != r || j != c) && count[i][j] > 0) {
                    sum += image[i][j];
                    ++n;
                }
        // lastFilled ends up as the result of the last empty pixel visited, so another pass runs
        // only when that pixel was filled.
        lastFilled = n > 0;
        if (lastFilled) {
            image[r][c] = sum / n;
            count[r][c] = 1;
        }
    };
    while (lastFilled) {
        // A pass that meets no empty pixel ends the passes.
        lastFilled = false;
        if (rowOrder) {
            for (std::ptrdiff_t r = 0; r < H; ++r)
                for (std::ptrdiff_t c = 0; c < W; ++c) visit(r, c);
        } else {
            for (std::ptrdiff_t c = 0; c < W; ++c)
                for (std::ptrdiff_t r = 0; r < H; ++r) visit(r, c);
        }
    }
}

void TWIRawImage(std::span<const double> series, const TWIRun& run, TReal2DArray& image,
                 TReal2DArray& count) {
    // The series must reach the run's last sample, and the pixel table must fit first … last.
    if (run.last >= static_cast<std::int64_t>(series.size()) ||
        run.pixel.size() !=
            static_cast<std::size_t>(std::max<std::int64_t>(run.last - run.first + 1, 0)))
        throw InputError("TWI" + std::to_string(run.type) + ": the series of " +
                         std::to_string(series.size()) + " samples does not fit the run");
    // Sums and counts start from these fresh grids, one cell per raw pixel.
    image = TReal2DArray(static_cast<std::size_t>(run.rawY), static_cast<std::size_t>(run.rawX));
    count = TReal2DArray(static_cast<std::size_t>(run.rawY), static_cast<std::size_t>(run.rawX));
    double* img = image.data();
    double* cnt = count.data();
    for (std::int64_t i = run.first; i <= run.last; ++i) {
        const std::int32_t p = run.pixel[static_cast<std::size_t>(i - run.first)];
        if (p < 0) continue;
        img[p] += series[static_cast<std::size_t>(i)];
        cnt[p] += 1;
    }
    // Each hit pixel becomes the mean of its samples; pixels never hit keep count 0 for the fill.
    for (std::size_t p = 0; p < image.size(); ++p)
        if (cnt[p] > 0) img[p] /= cnt[p];
    // fillX fills in row order and fillY in column order; with both set, the column pass runs on
    // the row-filled image.
    if (run.fillX) FillEmptyPixels(image, count, true);
    if (run.fillY) FillEmptyPixels(image, count, false);
}

TReal2DArray FoldImage(const TReal2DArray& image, bool foldY,
                       std::span<const std::int32_t, 4> sgn) {
    // Same output size as FoldInto writes: cols/2 columns, and rows/2 rows with foldY.
    TReal2DArray out(foldY ? image.rows() / 2 : image.rows(), image.cols() / 2, kForOverwrite);
    FoldInto(ViewOf(image), foldY, sgn, out.data());
    return out;
}

TReal1DArray TWIPostProcess(const TReal2DArray& image, const TWIRun& run) {
    return PostProcess(ViewOf(image), run);
}

void FFT2DShift(TComplex2DArray& a, bool inverse, bool shift) {
    Transform2D({a.data(), a.rows(), a.cols(), a.cols()}, inverse, shift);
}

// An estimate of one voxel's working memory. A 100 × 100 raw image, no mask, TWI1, sx = sy = 10
// gives 160000 + 1600 = 161600 bytes.
double TWIVoxelBytes(const TWIRun& run) {
    const double N = static_cast<double>(run.N);
    double bytes = 2.0 * run.rawX * run.rawY * sizeof(double); // image and count grid
    // The real transform's spectrum and the series it gives back; ALGLIB's plan and work
    // arrays take about as much again as the spectrum.
    if (!run.filtercomp.empty()) bytes += N * (2 * sizeof(Complex) + sizeof(double));
    if (run.type != 1) {
        const double cols = run.do_crop ? run.x2 - run.x1 + 1 : run.foldedX;
        const double rows = run.do_crop ? run.y2 - run.y1 + 1 : run.foldedY;
        // The complex transform buffer, plus one line buffer as long as its longer side.
        bytes += (rows * cols + std::max(rows, cols)) * sizeof(Complex);
    }
    // The column and one more sx·sy block of doubles.
    return bytes + 2.0 * run.sx * run.sy * sizeof(double);
}

// Memory of the arrays the run shares across all voxels.
double TWIRunBytes(const TWIRun& run) {
    return static_cast<double>(run.traj.size()) * sizeof(TrajectoryPoint) +
           static_cast<double>(run.pixel.size()) * sizeof(std::int32_t) +
           static_cast<double>(run.filtercomp.size()) * sizeof(Complex);
}

TReal1DArray TWIColumn(const TReal1DArray& series, const TWIRun& run) {
    if (static_cast<std::int64_t>(series.size()) != run.N)
        throw InputError("TWI" + std::to_string(run.type) + ": the voxel series has " +
                         std::to_string(series.size()) + " samples, the run " +
                         std::to_string(run.N));
    alglib::real_1d_array masked;
    std::span<const double> s(series);
    if (!run.filtercomp.empty()) {
        masked = MaskSeries(series, run.filtercomp);
        // s reads the masked series, which lives in `masked` until the function returns.
        s = {masked.getcontent(), series.size()};
    }
    TReal2DArray image, count;
    TWIRawImage(s, run, image, count);
    ImageView view = ViewOf(image);
    if (run.foldX || run.foldY) {
        // The count grid is no longer needed: the folded image takes its place.
        FoldInto(view, run.foldY, run.sgn, count.data());
        const std::size_t rows = run.foldY ? image.rows() / 2 : image.rows(),
                          cols = image.cols() / 2;
        view = {count.data(), rows, cols, cols};
    }
    return PostProcess(view, run);
}

} // namespace orbweave
