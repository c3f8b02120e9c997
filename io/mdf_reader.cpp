/*
 * Reads an MDF 2.x file into an MdfContent and checks it along the way. The scalar parameters and
 * flags are read first; from them the expected shape of /measurement/data and the memory it needs
 * are worked out, so a bad or oversized file is refused before any bulk read. The data are then
 * reordered into one array per stored frame, holding value (j·C + c)·L + l. Integer data get the
 * per-channel conversion factors, and sparsity-compressed data are zero-filled and passed through
 * the inverse DCT-II. The local Reader holds the HDF5 file and turns every problem into an
 * InputError; TransformToFourier and BackgroundFor work on the MdfContent that ReadMdf returns.
 */
#include "io/mdf_reader.h"

#include "core/errors.h"
#include "core/fft.h"
#include "core/number_format.h"
#include "io/mdf_file.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbweave {

namespace {

using Shape = std::vector<hsize_t>;

// Used only in error messages: {2, 3, 4} gives "2 × 3 × 4", and a rank-0 (scalar) shape gives "a
// single value".
std::string ShapeText(const Shape& shape) {
    if (shape.empty()) return "a single value";
    std::string text;
    for (hsize_t d : shape)
        text += (text.empty() ? "" : " × ") + IntToStr(static_cast<std::int64_t>(d));
    return text;
}

// One open MDF file: datasets read by path, every problem an InputError naming the file
// and the field.
class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {
        // Turns off HDF5's automatic printing of the default error stack, so that failures reach
        // the caller only as the InputErrors thrown here and in Fail.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        // H5Fis_hdf5 returns 0 for a readable file that is not HDF5 and a negative value when it
        // cannot check at all, hence the two messages.
        const htri_t hdf5 = H5Fis_hdf5(path.c_str());
        if (hdf5 <= 0)
            throw InputError("cannot read MDF file " + path +
                             (hdf5 == 0 ? ": not an HDF5 file" : ": the file cannot be opened"));
        file_ = MdfHandle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        if (!file_.valid())
            throw InputError("cannot read MDF file " + path + ": the file cannot be opened");
    }

    // Always throws, with the message "cannot read MDF file PATH: FIELD WHAT", for example "... :
    // /version is missing".
    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        throw InputError("cannot read MDF file " + path_ + ": " + field + " " + what);
    }

    // Tests each prefix of the path in turn, so H5Lexists is only asked about a link whose parent
    // groups exist. For "/acquisition/receiver/bandwidth" it tests "/acquisition", then
    // "/acquisition/receiver", then the whole path; starting at index 1 skips the leading '/'.
    bool Exists(const std::string& name) const {
        std::size_t at = 1;
        while (true) {
            const std::size_t next = name.find('/', at);
            const std::string part = name.substr(0, next);
            if (H5Lexists(file_.get(), part.c_str(), H5P_DEFAULT) <= 0) return false;
            if (next == std::string::npos) break;
            at = next + 1;
        }
        // Every link exists; this checks that the last one also resolves to an object.
        return H5Oexists_by_name(file_.get(), name.c_str(), H5P_DEFAULT) > 0;
    }

    // Separates "is missing" (no such object) from "is no dataset" (for example a group). The
    // handle closes the dataset when it goes.
    MdfHandle Open(const std::string& name) const {
        if (!Exists(name)) Fail(name, "is missing");
        MdfHandle set(H5Dopen2(file_.get(), name.c_str(), H5P_DEFAULT), H5Dclose);
        if (!set.valid()) Fail(name, "is no dataset");
        return set;
    }

    // A scalar dataset has rank 0 and gives an empty Shape, whose product in the callers is 1.
    Shape ShapeOf(const MdfHandle& set, const std::string& name) const {
        MdfHandle space(H5Dget_space(set.get()), H5Sclose);
        const int rank = H5Sget_simple_extent_ndims(space.get());
        if (rank < 0) Fail(name, "has no readable shape");
        Shape shape(static_cast<std::size_t>(rank));
        if (rank > 0) H5Sget_simple_extent_dims(space.get(), shape.data(), nullptr);
        return shape;
    }

    H5T_class_t ClassOf(const MdfHandle& set) const {
        MdfHandle type(H5Dget_type(set.get()), H5Tclose);
        return H5Tget_class(type.get());
    }

    // The values of a numeric dataset as doubles, with its shape; `count` (when not 0) is
    // the number of values it must hold.
    std::vector<double> Numbers(const std::string& name, Shape* shape_out = nullptr,
                                std::size_t count = 0) const {
        const MdfHandle set = Open(name);
        const H5T_class_t cls = ClassOf(set);
        if (cls != H5T_INTEGER && cls != H5T_FLOAT) Fail(name, "is not a number");
        const Shape shape = ShapeOf(set, name);
        // The element count is the product of the axes; an empty (scalar) shape leaves it at 1,
        // and any axis of 0 makes it 0.
        std::size_t n = 1;
        for (hsize_t d : shape) n *= static_cast<std::size_t>(d);
        if (count != 0 && n != count)
            Fail(name, "has " + IntToStr(static_cast<std::int64_t>(n)) + " values (shape " +
                           ShapeText(shape) + "), not " +
                           IntToStr(static_cast<std::int64_t>(count)));
        std::vector<double> values(n);
        // H5Dread converts any integer or float file type to native doubles. The read is skipped
        // for an empty dataset, whose buffer has no data.
        if (n > 0 &&
            H5Dread(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
            Fail(name, "cannot be read");
        if (shape_out) *shape_out = shape;
        return values;
    }

    // Count 1 accepts a scalar or any shape with a single element, such as 1 × 1.
    double Number(const std::string& name) const { return Numbers(name, nullptr, 1)[0]; }

    std::int64_t Whole(const std::string& name, std::int64_t least) const {
        const double v = Number(name);
        // The negated comparison also rejects NaN. The 9.0e15 bound stays below 2^53, so the
        // double holds the whole number exactly and the cast is in range. With least 1, the value
        // 3 passes, while 0 and 2.5 fail.
        if (!(v >= static_cast<double>(least)) || v > 9.0e15 || v != std::floor(v))
            Fail(name,
                 "is " + FloatToStr(v) + ", not a whole number of at least " + IntToStr(least));
        return static_cast<std::int64_t>(v);
    }

    bool Flag(const std::string& name) const {
        const double v = Number(name);
        // Only exactly 0 or 1 pass; NaN also fails here, because it compares unequal to both.
        if (v != 0 && v != 1) Fail(name, "is " + FloatToStr(v) + ", not 0 or 1");
        return v == 1;
    }

    // An absent flag reads as 0; a present one must still be 0 or 1.
    bool OptionalFlag(const std::string& name) const { return Exists(name) && Flag(name); }

    std::string Text(const std::string& name) const {
        const MdfHandle set = Open(name);
        MdfHandle type(H5Dget_type(set.get()), H5Tclose);
        if (H5Tget_class(type.get()) != H5T_STRING) Fail(name, "is not a string");
        MdfHandle space(H5Dget_space(set.get()), H5Sclose);
        // Exactly one element is needed: a scalar, or a shape such as 1 × 1.
        if (H5Sget_simple_extent_npoints(space.get()) != 1) Fail(name, "is not a single string");
        // Variable-length strings are read into a buffer the library allocates. The memory type
        // copies the file's character set so that no conversion is needed, the text is copied out
        // before H5Dvlen_reclaim frees it, and a null pointer reads as "".
        if (H5Tis_variable_str(type.get()) > 0) {
            char* text = nullptr;
            MdfHandle memory(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(memory.get(), H5T_VARIABLE);
            H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
            if (H5Dread(set.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &text) < 0)
                Fail(name, "cannot be read");
            std::string out = text ? text : "";
            H5Dvlen_reclaim(memory.get(), space.get(), H5P_DEFAULT, &text);
            return out;
        }
        // Fixed-length strings are read with the file type itself. The text is cut at the first
        // NUL (find gives npos when there is none, and min then keeps the full size), and trailing
        // spaces are dropped, so both null-terminated and space-padded strings come out bare.
        const std::size_t size = H5Tget_size(type.get());
        std::string out(size, '\0');
        if (H5Dread(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
            Fail(name, "cannot be read");
        out.resize(std::min(out.find('\0'), out.size()));
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    // /measurement/data: its shape, whether it is complex, whether its numbers are
    // integers, and its values as complex doubles (real data: imaginary parts 0).
    struct Data {
        Shape shape;
        bool complex = false, integer = false;
        std::vector<Complex> values;
    };

    // Finds the shape and the kind of element without reading any values. A compound is accepted
    // only with exactly two members, "r" at index 0 and "i" at index 1, and its number kind is
    // taken from member 0 alone.
    Data DataShape(const std::string& name) const {
        const MdfHandle set = Open(name);
        Data d;
        d.shape = ShapeOf(set, name);
        MdfHandle type(H5Dget_type(set.get()), H5Tclose);
        const H5T_class_t cls = H5Tget_class(type.get());
        if (cls == H5T_COMPOUND) {
            if (H5Tget_nmembers(type.get()) != 2 || H5Tget_member_index(type.get(), "r") != 0 ||
                H5Tget_member_index(type.get(), "i") != 1)
                Fail(name, "is a compound that is not a complex number {r, i}");
            MdfHandle member(H5Tget_member_type(type.get(), 0), H5Tclose);
            const H5T_class_t mc = H5Tget_class(member.get());
            if (mc != H5T_INTEGER && mc != H5T_FLOAT)
                Fail(name, "has complex numbers of no number type");
            d.complex = true;
            d.integer = mc == H5T_INTEGER;
        } else if (cls == H5T_INTEGER || cls == H5T_FLOAT) {
            d.integer = cls == H5T_INTEGER;
        } else {
            Fail(name, "holds no numbers");
        }
        return d;
    }

    // Sizes the values from d.shape, so DataShape must have filled d for the same dataset first.
    void ReadData(const std::string& name, Data& d) const {
        const MdfHandle set = Open(name);
        std::size_t n = 1;
        for (hsize_t s : d.shape) n *= static_cast<std::size_t>(s);
        d.values.assign(n, Complex{0, 0});
        if (n == 0) return;
        if (d.complex) {
            // The memory compound puts two native doubles at offsets 0 and sizeof(double), inside
            // sizeof(Complex). HDF5 matches compound members by name, so file members of an
            // integer type are converted too.
            MdfHandle memory(H5Tcreate(H5T_COMPOUND, sizeof(Complex)), H5Tclose);
            H5Tinsert(memory.get(), "r", 0, H5T_NATIVE_DOUBLE);
            H5Tinsert(memory.get(), "i", sizeof(double), H5T_NATIVE_DOUBLE);
            if (H5Dread(set.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, d.values.data()) <
                0)
                Fail(name, "cannot be read");
        } else {
            std::vector<double> real(n);
            if (H5Dread(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, real.data()) <
                0)
                Fail(name, "cannot be read");
            // Real data go into x; y keeps the 0 from the assign above.
            for (std::size_t i = 0; i < n; ++i) d.values[i].x = real[i];
        }
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    MdfHandle file_;
};

// The orthonormal DCT-II along one axis of length n, at stride `stride`, for every line.
void DctAxis(std::vector<double>& v, std::int64_t n, std::int64_t stride, bool inverse) {
    // A length of 0 or 1 leaves the values as they are. v must be laid out in C order with this
    // axis at `stride`, so v.size() is a multiple of n·stride.
    if (n <= 1) return;
    // table[k·n + i] = s_k cos(π (i + ½) k / n), s_0 = √(1/n), s_k = √(2/n).
    std::vector<double> table(static_cast<std::size_t>(n * n));
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t i = 0; i < n; ++i)
            table[static_cast<std::size_t>(k * n + i)] =
                std::sqrt((k == 0 ? 1.0 : 2.0) / static_cast<double>(n)) *
                std::cos(std::numbers::pi * (static_cast<double>(i) + 0.5) *
                         static_cast<double>(k) / static_cast<double>(n));
    const std::int64_t total = static_cast<std::int64_t>(v.size());
    std::vector<double> line(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    // A line starts where the index along this axis, (start / stride) % n, is 0. For sizes {4, 3,
    // 2} and axis 1 (stride 4, n 3), lines start at 0…3 and 12…15, which gives 8 lines of 3
    // elements, 24 in all.
    for (std::int64_t start = 0; start < total; ++start) {
        if ((start / stride) % n != 0) continue; // the first element of a line
        // The line is copied out first because the results are written back over the same
        // elements.
        for (std::int64_t i = 0; i < n; ++i)
            line[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(start + i * stride)];
        // Forward: out[a] = Σ table[a·n + b]·line[b]. The inverse uses the transposed table, which
        // undoes the forward transform because the table is orthonormal. Each line costs n²
        // multiplications.
        for (std::int64_t a = 0; a < n; ++a) {
            double s = 0;
            for (std::int64_t b = 0; b < n; ++b)
                s += line[static_cast<std::size_t>(b)] *
                     (inverse ? table[static_cast<std::size_t>(b * n + a)]
                              : table[static_cast<std::size_t>(a * n + b)]);
            out[static_cast<std::size_t>(a)] = s;
        }
        for (std::int64_t i = 0; i < n; ++i)
            v[static_cast<std::size_t>(start + i * stride)] = out[static_cast<std::size_t>(i)];
    }
}

} // namespace

std::int64_t MdfContent::Foreground() const {
    // Counts the frames whose background mark is 0, which are the frames that are not background
    // frames.
    return static_cast<std::int64_t>(std::count(background.begin(), background.end(), 0));
}

// Bin number bins[k] times bandwidth / (V/2), so bin V/2 lands on the bandwidth. For V = 100 and a
// bandwidth of 1.25e6, bin 20 gives 20·1.25e6/50 = 500000.
double MdfContent::Frequency(std::int64_t k) const {
    return static_cast<double>(bins[static_cast<std::size_t>(k)]) * bandwidth /
           (static_cast<double>(V) / 2);
}

double MdfReadBytes(double elements) {
    // 16 bytes (one Complex) per element, three times over for the three copies the ReadMdf error
    // message lists. For 1e6 elements this gives 4.8e7 bytes.
    return 3 * 16 * elements;
}

// Axis 0 is the fastest (stride 1), so voxel (x, y, z) is at x + size[0]·(y + size[1]·z).
// values.size() must equal size[0]·size[1]·size[2].
void DctII(std::vector<double>& values, const std::array<std::int64_t, 3>& size, bool inverse) {
    DctAxis(values, size[0], 1, inverse);
    DctAxis(values, size[1], size[0], inverse);
    DctAxis(values, size[2], size[0] * size[1], inverse);
}

MdfContent ReadMdf(const std::string& path, double max_bytes) {
    // The Reader closes the file when it goes, which also happens when any of the checks below
    // throws.
    const Reader f(path);
    MdfContent m;
    m.path = path;
    // Version 1 files lay their data out otherwise; every 2.x.y is read.
    const std::string version = f.Text("/version");
    // rfind with position 0 only matches at the start, so it tests that the text begins with "2.".
    if (version.rfind("2.", 0) != 0)
        f.Fail("/version", "is \"" + version + "\"; the versions read are 2.x.y");
    const std::string rx = "/acquisition/receiver/";
    m.V = f.Whole(rx + "numSamplingPoints", 1);
    m.C = f.Whole(rx + "numChannels", 1);
    m.bandwidth = f.Number(rx + "bandwidth");
    // The negated test rejects NaN, 0 and negative values; isfinite rejects infinity.
    if (!(m.bandwidth > 0) || !std::isfinite(m.bandwidth))
        f.Fail(rx + "bandwidth", "is " + FloatToStr(m.bandwidth) + ", not a frequency above 0");
    m.J = f.Whole("/acquisition/numPeriodsPerFrame", 1);
    m.N = f.Whole("/acquisition/numFrames", 1);

    const std::string me = "/measurement/";
    m.fourier = f.Flag(me + "isFourierTransformed");
    // isTransposed: the earlier name of the flag, read when the file has no isFastFrameAxis.
    const bool fast = !f.Exists(me + "isFastFrameAxis") && f.Exists(me + "isTransposed")
                          ? f.Flag(me + "isTransposed")
                          : f.Flag(me + "isFastFrameAxis");
    const bool selection = f.Flag(me + "isFrequencySelection");
    m.permuted = f.Flag(me + "isFramePermutation");
    const bool sparse = f.Flag(me + "isSparsityTransformed");
    m.background_corrected = f.Flag(me + "isBackgroundCorrected");
    m.transfer_corrected = f.OptionalFlag(me + "isTransferFunctionCorrected");
    // The file needs exactly N values, one per frame; each is stored as 1 (a background frame) or
    // 0.
    const std::vector<double> flags =
        f.Numbers(me + "isBackgroundFrame", nullptr, static_cast<std::size_t>(m.N));
    for (double b : flags) {
        if (b != 0 && b != 1)
            f.Fail(me + "isBackgroundFrame", "holds " + FloatToStr(b) + ", not 0 or 1");
        m.background.push_back(b == 1 ? 1 : 0);
    }
    // E is the number of background frames and O the number of foreground frames.
    const std::int64_t E = m.N - m.Foreground(), O = m.Foreground();

    // The grid.
    const std::string ca = "/calibration/";
    // The calibration grid is optional; if present, each of its three sizes must be a whole number
    // of at least 1.
    if (f.Exists(ca + "size")) {
        const std::vector<double> s = f.Numbers(ca + "size", nullptr, 3);
        for (int a = 0; a < 3; ++a) {
            if (!(s[static_cast<std::size_t>(a)] >= 1) ||
                s[static_cast<std::size_t>(a)] != std::floor(s[static_cast<std::size_t>(a)]))
                f.Fail(ca + "size", "holds " + FloatToStr(s[static_cast<std::size_t>(a)]) +
                                        ", not a whole number of at least 1");
            m.size[static_cast<std::size_t>(a)] =
                static_cast<std::int64_t>(s[static_cast<std::size_t>(a)]);
        }
        m.has_size = true;
    }
    // Three values, copied as they are, with no check of their range.
    if (f.Exists(ca + "fieldOfView")) {
        const std::vector<double> v = f.Numbers(ca + "fieldOfView", nullptr, 3);
        std::copy(v.begin(), v.end(), m.fov.begin());
        m.has_fov = true;
    }
    if (f.Exists(ca + "fieldOfViewCenter")) {
        const std::vector<double> v = f.Numbers(ca + "fieldOfViewCenter", nullptr, 3);
        std::copy(v.begin(), v.end(), m.centre.begin());
        m.has_centre = true;
    }

    // The bins of a Fourier file.
    const std::int64_t all_bins = m.V / 2 + 1;
    // Fourier data with a selection take K from the number of selected bins, in any shape. The
    // file numbers bins from 1 to V/2+1, and they are kept 0-based, so V = 100 allows 1…51, kept
    // as 0…50. Without a selection, all bins 0…V/2 are used.
    if (m.fourier) {
        if (selection) {
            Shape shape;
            const std::vector<double> sel = f.Numbers(me + "frequencySelection", &shape);
            for (double b : sel) {
                if (!(b >= 1 && b <= static_cast<double>(all_bins)) || b != std::floor(b))
                    f.Fail(me + "frequencySelection",
                           "holds " + FloatToStr(b) + ", not a bin 1 … " + IntToStr(all_bins));
                m.bins.push_back(static_cast<std::int64_t>(b) - 1);
            }
        } else {
            for (std::int64_t k = 0; k < all_bins; ++k) m.bins.push_back(k);
        }
    } else if (sparse) {
        f.Fail(me + "isSparsityTransformed", "is 1 for data in time form (isFourierTransformed 0)");
    }
    // L is the length of one (period, channel) row: the bins for Fourier data, the V sampling
    // points otherwise.
    const std::int64_t L = m.fourier ? m.Bins() : m.V;

    // The data's expected shape.
    Reader::Data d = f.DataShape(me + "data");
    // Complex data must go with isFourierTransformed 1, and real data with 0.
    if (m.fourier != d.complex)
        f.Fail(me + "data", m.fourier ? "holds real numbers, but isFourierTransformed is 1"
                                      : "holds complex numbers, but isFourierTransformed is 0");
    // B, the number of kept coefficients per row, is the length of the data's fourth axis minus E.
    // For E = 5 and a fourth axis of 105, B is 100. It stays 0 when the data are not
    // four-dimensional, and the shape check below then rejects them.
    std::int64_t B = 0;
    Shape subsampling_shape;
    if (sparse) {
        if (!fast) f.Fail(me + "isSparsityTransformed", "is 1 but isFastFrameAxis is 0");
        m.sparsity = f.Text(me + "sparsityTransformation");
        if (m.sparsity != "DCT-II")
            f.Fail(me + "sparsityTransformation",
                   "is \"" + m.sparsity + "\"; the transform read is DCT-II");
        if (d.shape.size() == 4) B = static_cast<std::int64_t>(d.shape[3]) - E;
    }
    // Three layouts. Sparse: J × C × L × (B+E). Fast frame axis: J × C × L × N, frame fastest.
    // Otherwise: N × J × C × L, frame slowest. The max keeps the axis from going negative when the
    // fourth axis is shorter than E.
    const Shape expected = sparse ? Shape{hsize_t(m.J), hsize_t(m.C), hsize_t(L),
                                          hsize_t(std::max<std::int64_t>(B, 0) + E)}
                           : fast ? Shape{hsize_t(m.J), hsize_t(m.C), hsize_t(L), hsize_t(m.N)}
                                  : Shape{hsize_t(m.N), hsize_t(m.J), hsize_t(m.C), hsize_t(L)};
    // B < 1 rejects sparse data without kept coefficients, whose shape would otherwise match with
    // B = 0.
    if (d.shape != expected || (sparse && B < 1))
        f.Fail(me + "data",
               "has the shape " + ShapeText(d.shape) + ", not " + ShapeText(expected) + " (" +
                   (sparse ? "J × C × K × (B+E)"
                    : fast ? "J × C × " + std::string(m.fourier ? "K" : "W") + " × N"
                           : "N × J × C × " + std::string(m.fourier ? "K" : "W")) +
                   " from numPeriodsPerFrame, numChannels, " +
                   (m.fourier ? (selection ? "frequencySelection" : "numSamplingPoints/2+1")
                              : "numSamplingPoints") +
                   (sparse ? ", subsamplingIndices" : ", numFrames") + ")");
    double elements = 1;
    for (hsize_t s : d.shape) elements *= static_cast<double>(s);
    // Sparse files store fewer than N frames but are rebuilt into all N, so the budget uses
    // whichever count is larger.
    const double frame_elements = static_cast<double>(m.J * m.C * L) * static_cast<double>(m.N);
    const double need = MdfReadBytes(std::max(elements, frame_elements));
    // The check comes before ReadData, so a file over the budget allocates no data. A max_bytes of
    // 0 or less sets no limit.
    if (max_bytes > 0 && need > max_bytes)
        f.Fail(me + "data",
               "of shape " + ShapeText(d.shape) + " needs " + FormatFloat("0.0", need / 1e9) +
                   " GB of memory to reconstruct (the data in double precision, read, "
                   "in frame order and as the real system), more than the " +
                   FormatFloat("0.0", max_bytes / 1e9) + " GB allowed; nothing was read");

    // Each value must be a whole number 1…N, used only once; N distinct values in that range make
    // a permutation. acquisition[i] is the 0-based acquisition position of stored frame i; without
    // a permutation it is i.
    if (m.permuted) {
        const std::vector<double> p =
            f.Numbers(me + "framePermutation", nullptr, static_cast<std::size_t>(m.N));
        std::vector<char> seen(static_cast<std::size_t>(m.N), 0);
        for (double v : p) {
            if (!(v >= 1 && v <= static_cast<double>(m.N)) || v != std::floor(v) ||
                seen[static_cast<std::size_t>(v) - 1])
                f.Fail(me + "framePermutation", "is no permutation of 1 … " + IntToStr(m.N) +
                                                    " (holds " + FloatToStr(v) + ")");
            seen[static_cast<std::size_t>(v) - 1] = 1;
            m.acquisition.push_back(static_cast<std::int64_t>(v) - 1);
        }
    } else {
        for (std::int64_t i = 0; i < m.N; ++i) m.acquisition.push_back(i);
    }

    std::vector<double> subsampling;
    if (sparse) {
        // The indices give, for each row, the 1-based foreground position (1…O) of each of the B
        // kept coefficients.
        subsampling = f.Numbers(me + "subsamplingIndices", &subsampling_shape);
        const Shape want{hsize_t(m.J), hsize_t(m.C), hsize_t(L), hsize_t(B)};
        if (subsampling_shape != want)
            f.Fail(me + "subsamplingIndices",
                   "has the shape " + ShapeText(subsampling_shape) + ", not " + ShapeText(want));
        for (double v : subsampling)
            if (!(v >= 1 && v <= static_cast<double>(O)) || v != std::floor(v))
                f.Fail(me + "subsamplingIndices",
                       "holds " + FloatToStr(v) + ", not a position 1 … " + IntToStr(O));
        // Sparse data keep the foreground frames 0…O−1 first and the background frames O…N−1 last;
        // this is the order the reorder below writes into.
        for (std::int64_t i = 0; i < m.N; ++i)
            if (m.background[static_cast<std::size_t>(i)] != (i >= O ? 1 : 0))
                f.Fail(me + "isBackgroundFrame",
                       "must mark the last " + IntToStr(E) +
                           " frames of sparsity-compressed data, the foreground frames first");
        // When there is a grid, its voxel count must equal O, because the inverse transform runs
        // over it.
        if (m.has_size && m.size[0] * m.size[1] * m.size[2] != O)
            f.Fail(ca + "size", "makes " + IntToStr(m.size[0] * m.size[1] * m.size[2]) +
                                    " voxels, but there are " + IntToStr(O) + " foreground frames");
    }

    // Per channel conversion of integer data.
    std::vector<double> scale(static_cast<std::size_t>(m.C), 1.0),
        offset(static_cast<std::size_t>(m.C), 0.0);
    // Only integer data with the factors present are converted. The file holds 2·C values as
    // (scale, offset) pairs per channel; for C = 2 that is [scale0, offset0, scale1, offset1].
    // Otherwise the scale stays 1 and the offset 0.
    if (d.integer && f.Exists(rx + "dataConversionFactor")) {
        const std::vector<double> a =
            f.Numbers(rx + "dataConversionFactor", nullptr, static_cast<std::size_t>(2 * m.C));
        for (std::int64_t c = 0; c < m.C; ++c) {
            scale[static_cast<std::size_t>(c)] = a[static_cast<std::size_t>(2 * c)];
            offset[static_cast<std::size_t>(c)] = a[static_cast<std::size_t>(2 * c + 1)];
        }
    }

    // Read only for Fourier data; it must hold J·C·L values.
    if (m.fourier && f.Exists(ca + "snr")) {
        m.snr = f.Numbers(ca + "snr", nullptr, static_cast<std::size_t>(m.J * m.C * L));
    }

    // The bulk read comes only after every check above has passed.
    f.ReadData(me + "data", d);

    // Into stored frame order: frame n, value (j·C + c)·L + l.
    const std::size_t per_frame = static_cast<std::size_t>(m.J * m.C * L);
    // One array of J·C·L values per frame.
    std::vector<TComplex1DArray> frames(static_cast<std::size_t>(m.N), TComplex1DArray(per_frame));
    // The length of the data's frame axis: B + E for sparse data, N otherwise.
    const std::size_t stored =
        sparse ? static_cast<std::size_t>(B + E) : static_cast<std::size_t>(m.N);
    // In tiles of 64 rows × 64 frames, so that both the file's order and the frame order
    // are walked within a few cache lines at a time.
    constexpr std::size_t kTile = 64;
    for (std::size_t r0 = 0; r0 < per_frame; r0 += kTile)
        for (std::size_t n0 = 0; n0 < stored; n0 += kTile)
            for (std::size_t n = n0; n < std::min(stored, n0 + kTile); ++n) {
                Complex* out = nullptr;
                // Dense data: stored frame n is frame n. Sparse data: entries below B are
                // coefficients, handled further down; entry n ≥ B is background frame O + n − B.
                // For example, with B = 100 and O = 400, entry 100 becomes frame 400.
                if (!sparse) {
                    out = frames[n].data();
                } else if (n >= static_cast<std::size_t>(B)) {
                    out = frames[static_cast<std::size_t>(O) + n - static_cast<std::size_t>(B)]
                              .data();
                }
                if (!out) continue;
                for (std::size_t r = r0; r < std::min(per_frame, r0 + kTile); ++r) {
                    // Sparse data always have the fast frame axis (checked above), so both the
                    // sparse and the fast layout are read at r·stored + n.
                    Complex v = fast ? d.values[r * stored + n] : d.values[n * per_frame + r];
                    if (d.integer) {
                        // Since r = (j·C + c)·L + l, the channel of row r is (r / L) % C.
                        const std::size_t c =
                            (r / static_cast<std::size_t>(L)) % static_cast<std::size_t>(m.C);
                        // The offset is added only to time data; complex Fourier values are only
                        // scaled.
                        v.x = scale[c] * v.x + (m.fourier ? 0.0 : offset[c]);
                        v.y = scale[c] * v.y;
                    }
                    out[r] = v;
                }
            }
    if (sparse) {
        // Per row: the kept coefficients zero-filled to O, then the inverse transform.
        const std::array<std::int64_t, 3> grid =
            m.has_size ? m.size : std::array<std::int64_t, 3>{O, 1, 1};
        std::vector<double> re(static_cast<std::size_t>(O)), im(static_cast<std::size_t>(O));
        // Each row rebuilds its O foreground values from its own B coefficients.
        for (std::size_t r = 0; r < per_frame; ++r) {
            std::fill(re.begin(), re.end(), 0.0);
            std::fill(im.begin(), im.end(), 0.0);
            // Coefficient b of row r goes to foreground position subsampling[r·B + b] − 1; every
            // other position stays 0.
            for (std::size_t b = 0; b < static_cast<std::size_t>(B); ++b) {
                const std::size_t at =
                    static_cast<std::size_t>(subsampling[r * static_cast<std::size_t>(B) + b]) - 1;
                const Complex v = d.values[r * stored + b];
                re[at] = v.x;
                im[at] = v.y;
                // Integer coefficients are scaled, but no offset is added.
                if (d.integer) {
                    const std::size_t c =
                        (r / static_cast<std::size_t>(L)) % static_cast<std::size_t>(m.C);
                    re[at] *= scale[c];
                    im[at] *= scale[c];
                }
            }
            // On the calibration grid, or as a line of length O when the file has none.
            DctII(re, grid, true);
            DctII(im, grid, true);
            // Transformed position o becomes foreground frame o.
            for (std::size_t o = 0; o < static_cast<std::size_t>(O); ++o)
                frames[o][r] = Complex{re[o], im[o]};
        }
    }
    // The read buffer is freed before the real samples are built, which lowers the peak memory.
    d.values.clear();
    d.values.shrink_to_fit();

    // Fourier frames move into spectra. Time data keep only the real parts, since their imaginary
    // parts were 0.
    if (m.fourier) {
        m.spectra = std::move(frames);
    } else {
        m.samples.assign(static_cast<std::size_t>(m.N), TReal1DArray(per_frame));
        for (std::size_t n = 0; n < static_cast<std::size_t>(m.N); ++n)
            for (std::size_t r = 0; r < per_frame; ++r) m.samples[n][r] = frames[n][r].x;
    }
    return m;
}

// Leaves Fourier content as it is. Each frame of samples is J·C blocks of V values. Each block
// goes through FFTR1D, and its first K = V/2 + 1 values are kept, so V = 100 and J·C = 6 give 6
// blocks of 51. The bins are reset to all K bins.
void TransformToFourier(MdfContent& m) {
    if (m.fourier) return;
    const std::size_t V = static_cast<std::size_t>(m.V), K = V / 2 + 1,
                      blocks = static_cast<std::size_t>(m.J * m.C);
    m.bins.clear();
    for (std::size_t k = 0; k < K; ++k) m.bins.push_back(static_cast<std::int64_t>(k));
    m.spectra.assign(m.samples.size(), TComplex1DArray(blocks * K));
    TReal1DArray period(V);
    for (std::size_t n = 0; n < m.samples.size(); ++n)
        for (std::size_t b = 0; b < blocks; ++b) {
            std::copy_n(m.samples[n].begin() + static_cast<std::ptrdiff_t>(b * V), V,
                        period.begin());
            const TComplex1DArray F = FFTR1D(period);
            std::copy_n(F.begin(), K, m.spectra[n].begin() + static_cast<std::ptrdiff_t>(b * K));
        }
    m.samples.clear();
    m.fourier = true;
}

TComplex1DArray BackgroundFor(const MdfContent& m, std::int64_t frame) {
    // The background frames by acquisition position.
    std::int64_t before = -1, after = -1; // stored indices of the nearest ones
    std::size_t count = 0;
    // t is the frame's acquisition position; the background frames are compared by position, not
    // by stored index.
    const std::int64_t t = m.acquisition[static_cast<std::size_t>(frame)];
    // before ends as the background frame with the largest position below t, and after as the one
    // with the smallest position above t. A background frame at position t itself (the frame asked
    // for) counts toward count but is neither.
    for (std::int64_t i = 0; i < m.N; ++i) {
        if (!m.background[static_cast<std::size_t>(i)]) continue;
        ++count;
        const std::int64_t a = m.acquisition[static_cast<std::size_t>(i)];
        if (a < t && (before < 0 || a > m.acquisition[static_cast<std::size_t>(before)]))
            before = i;
        if (a > t && (after < 0 || a < m.acquisition[static_cast<std::size_t>(after)])) after = i;
    }
    // Without background frames, the result is an empty array.
    if (count == 0) return {};
    // Reads spectra, so the content must hold Fourier data, for example after TransformToFourier.
    const std::size_t L = m.spectra[0].size();
    TComplex1DArray out(L, Complex{0, 0});
    if (before >= 0 && after >= 0) {
        const double ta = static_cast<double>(m.acquisition[static_cast<std::size_t>(before)]),
                     tb = static_cast<double>(m.acquisition[static_cast<std::size_t>(after)]);
        // Linear in acquisition position: with ta = 2, tb = 10 and t = 4, w = 0.25, which gives
        // 0.75 of the earlier background plus 0.25 of the later one.
        const double w = (static_cast<double>(t) - ta) / (tb - ta);
        const TComplex1DArray &a = m.spectra[static_cast<std::size_t>(before)],
                              &b = m.spectra[static_cast<std::size_t>(after)];
        for (std::size_t l = 0; l < L; ++l)
            out[l] = Complex{(1 - w) * a[l].x + w * b[l].x, (1 - w) * a[l].y + w * b[l].y};
        return out;
    }
    // When the background frames are all on one side of t, the result is the mean spectrum of
    // every background frame.
    for (std::int64_t i = 0; i < m.N; ++i) {
        if (!m.background[static_cast<std::size_t>(i)]) continue;
        for (std::size_t l = 0; l < L; ++l) {
            out[l].x += m.spectra[static_cast<std::size_t>(i)][l].x;
            out[l].y += m.spectra[static_cast<std::size_t>(i)][l].y;
        }
    }
    for (Complex& v : out) {
        v.x /= static_cast<double>(count);
        v.y /= static_cast<double>(count);
    }
    return out;
}

} // namespace orbweave
