// Volume images: NIfTI-1 / Analyze reading, NIfTI-1 writing, the default header and the
// "save nifti" export.
#include "io/volume_files.h"

#include "core/array_ops.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/workspace.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

// --- Header bytes ----------------------------------------------------------------------

class HeaderWriter {
public:
    template <class T> void Put(T value) { PutLittleEndian(out_, value); }
    void Put(char c) { out_.push_back(c); }
    template <std::size_t N> void Put(const std::array<char, N>& chars) {
        out_.append(chars.data(), N);
    }
    template <class T, std::size_t N>
    requires(!std::is_same_v<T, char>) void Put(const std::array<T, N>& values) {
        for (T v : values) Put(v);
    }
    std::string& bytes() { return out_; }

private:
    std::string out_;
};

class HeaderReader {
public:
    explicit HeaderReader(const std::string& in) : in_(in) {}
    template <class T> void Get(T& value) {
        value = GetLittleEndian<T>(in_, at_);
        at_ += sizeof(T);
    }
    void Get(char& c) { c = in_[at_++]; }
    template <std::size_t N> void Get(std::array<char, N>& chars) {
        std::memcpy(chars.data(), in_.data() + at_, N);
        at_ += N;
    }
    template <class T, std::size_t N>
    requires(!std::is_same_v<T, char>) void Get(std::array<T, N>& values) {
        for (T& v : values) Get(v);
    }
    std::size_t at() const { return at_; }

private:
    const std::string& in_;
    std::size_t at_ = 0;
};

// Visits every field of the header in file order.
template <class H, class F> void ForEachField(H& h, F&& f) {
    f(h.sizeof_hdr);
    f(h.data_type);
    f(h.db_name);
    f(h.extents);
    f(h.session_error);
    f(h.regular);
    f(h.dim_info);
    f(h.dim);
    f(h.intent_p1);
    f(h.intent_p2);
    f(h.intent_p3);
    f(h.intent_code);
    f(h.datatype);
    f(h.bitpix);
    f(h.slice_start);
    f(h.pixdim);
    f(h.vox_offset);
    f(h.scl_slope);
    f(h.scl_inter);
    f(h.slice_end);
    f(h.slice_code);
    f(h.xyzt_units);
    f(h.cal_max);
    f(h.cal_min);
    f(h.slice_duration);
    f(h.toffset);
    f(h.glmax);
    f(h.glmin);
    f(h.descrip);
    f(h.aux_file);
    f(h.qform_code);
    f(h.sform_code);
    f(h.quatern_b);
    f(h.quatern_c);
    f(h.quatern_d);
    f(h.qoffset_x);
    f(h.qoffset_y);
    f(h.qoffset_z);
    f(h.srow_x);
    f(h.srow_y);
    f(h.srow_z);
    f(h.intent_name);
    f(h.magic);
}

template <std::size_t N> void SetChars(std::array<char, N>& field, const std::string& text) {
    field.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

// --- Reading ---------------------------------------------------------------------------

// How one voxel of a (datatype, bitpix) pair is stored; bytes 0 for a pair that reads
// as zeros.
struct VoxelType {
    int bytes = 0;
    double (*read)(const unsigned char*) = nullptr;
};

// Little-endian loads straight from the file's bytes.
template <class U> U LoadBits(const unsigned char* p) {
    U bits = 0;
    for (std::size_t k = sizeof(U); k-- > 0;) bits = static_cast<U>((bits << 8) | p[k]);
    return bits;
}
template <class T> double LoadLE(const unsigned char* p) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<double>(std::bit_cast<T>(p[0]));
    } else {
        return static_cast<double>(std::bit_cast<T>(LoadBits<UnsignedOfSize<T>>(p)));
    }
}
double LoadRGB(const unsigned char* p) {
    return static_cast<double>(p[0]) * 65536 + static_cast<double>(p[1]) * 256 + p[2];
}

VoxelType TypeOf(int datatype, int bitpix) {
    switch (datatype * 1000 + bitpix) {
    case 2 * 1000 + 8:
        return {1, &LoadLE<std::uint8_t>};
    case 256 * 1000 + 8:
        return {1, &LoadLE<std::int8_t>};
    case 4 * 1000 + 16:
        return {2, &LoadLE<std::int16_t>};
    case 512 * 1000 + 16:
        return {2, &LoadLE<std::uint16_t>};
    case 128 * 1000 + 24:
        return {3, &LoadRGB};
    case 8 * 1000 + 32:
        return {4, &LoadLE<std::int32_t>};
    case 768 * 1000 + 32:
        return {4, &LoadLE<std::uint32_t>};
    case 16 * 1000 + 32:
        return {4, &LoadLE<float>};
    case 64 * 1000 + 64:
        return {8, &LoadLE<double>};
    default:
        return {};
    }
}

// What the header asks for: the corrected sizes, the voxel count and the voxel bytes.
struct Layout {
    std::array<std::int16_t, 8> dim{};
    std::uint64_t voxels = 1;
    std::uint64_t data_bytes = 0;
};

TNiftiHeader ParseHeader(const std::string& bytes, const std::string& file_name) {
    if (bytes.size() < kNiftiHeaderBytes)
        throw OrbError("not a volume image: " + file_name + " is shorter than a header (" +
                       std::to_string(bytes.size()) + " of 348 bytes)");
    TNiftiHeader h = DecodeVolumeHeader(bytes);
    if (h.sizeof_hdr == 0x5C010000)
        throw OrbError("cannot read volume " + file_name + ": big-endian files are not read");
    if (h.sizeof_hdr == 540)
        throw OrbError("cannot read volume " + file_name + ": NIfTI-2 files are not read");
    return h;
}

// The sizes with 0 taken as 1, checked before anything is allocated: no negative size and
// at most kMaxVolumeVoxels voxels (the running product stops at the first step past it, so
// sizes whose product would not fit in 64 bits are refused like any other).
Layout LayoutOf(const TNiftiHeader& h, const std::string& file_name) {
    Layout l;
    l.dim = h.dim;
    for (std::size_t d = 1; d < 8; ++d) {
        if (l.dim[d] < 0)
            throw OrbError("cannot read volume " + file_name + ": dimension " + std::to_string(d) +
                           " has the negative size " + std::to_string(l.dim[d]));
        if (l.dim[d] == 0) l.dim[d] = 1;
    }
    for (std::size_t d = 1; d < 8; ++d) {
        l.voxels *= static_cast<std::uint64_t>(l.dim[d]);
        if (l.voxels > kMaxVolumeVoxels) {
            std::string sizes;
            for (std::size_t k = 1; k < 8; ++k)
                sizes += (k > 1 ? " x " : "") + std::to_string(l.dim[k]);
            throw OrbError("cannot read volume " + file_name + ": " + sizes +
                           " voxels exceed the limit of " + std::to_string(kMaxVolumeVoxels));
        }
    }
    // Fewer than 8 bits per voxel would let a few bytes of file stand for any number of
    // voxels (of a type that reads as zeros); with 8 or more, the voxels built take at most
    // 8 bytes per byte of voxel data the file holds.
    if (h.bitpix < 8)
        throw OrbError("cannot read volume " + file_name + ": " + std::to_string(h.bitpix) +
                       " bits per voxel are not read (at least 8)");
    // At most 2^28 · 32767 bits: no overflow. No voxel type of the table takes more than
    // 8 bytes, so more voxel bytes than 8 per voxel of the largest volume are refused too
    // (a gzip stream would otherwise be unpacked that far before the size check).
    l.data_bytes = l.voxels * static_cast<std::uint64_t>(h.bitpix) / 8;
    if (l.data_bytes > 8 * kMaxVolumeVoxels)
        throw OrbError("cannot read volume " + file_name + ": " + std::to_string(l.data_bytes) +
                       " bytes of voxels exceed the limit of " +
                       std::to_string(8 * kMaxVolumeVoxels));
    return l;
}

[[noreturn]] void SizeMismatch(const std::string& file_name, std::uint64_t file_bytes,
                               std::uint64_t voxels) {
    throw OrbError("cannot read volume " + file_name +
                   ": file size does not match with dimensions [" + std::to_string(file_bytes) +
                   " -- " + std::to_string(voxels) + "]!");
}

// Where the voxels of a single file start: at vox_offset, which a file with header
// extensions sets beyond the 352 bytes of header and extension flags. A file that leaves
// it below 352 (some writers leave 0) has its voxels right behind those 352 bytes.
std::uint64_t VoxelStart(const TNiftiHeader& h, const std::string& file_name) {
    const double offset = h.vox_offset;
    if (!(offset >= static_cast<double>(kNiftiVoxelOffset))) return kNiftiVoxelOffset;
    // The extensions are bounded like the voxel bytes, so that a gzip stream is never
    // unpacked far for a header that merely claims a large offset.
    if (offset != std::floor(offset) || offset > static_cast<double>(8 * kMaxVolumeVoxels))
        throw OrbError("cannot read volume " + file_name + ": vox_offset " + FloatToStr(offset) +
                       " is not a byte position from 352 to " +
                       std::to_string(8 * kMaxVolumeVoxels));
    return static_cast<std::uint64_t>(offset);
}

// Converts the voxels at `voxels` (the header's layout) into the result.
void Convert(TNiftiHeader& h, const Layout& l, const unsigned char* voxels, TData7D& out) {
    TData7D v;
    for (std::size_t d = 0; d < 8; ++d) v.dim[d] = l.dim[d];
    TReal7DArray::Shape shape;
    for (std::size_t d = 0; d < 7; ++d) shape[d] = static_cast<std::size_t>(l.dim[7 - d]);
    try {
        v.data = TReal7DArray(shape);
    } catch (const std::bad_alloc&) {
        throw OrbError("cannot read volume: not enough memory for " + std::to_string(l.voxels) +
                       " voxels");
    }
    const VoxelType type = TypeOf(h.datatype, h.bitpix);
    if (type.bytes > 0) {
        double* to = v.data.data();
        for (std::uint64_t i = 0; i < l.voxels; ++i)
            to[i] = type.read(voxels + i * static_cast<std::uint64_t>(type.bytes));
    }
    h.dim = l.dim;
    if (h.datatype == 128 && h.bitpix == 24) {
        h.datatype = 768;
        h.bitpix = 32;
    }
    out = std::move(v);
}

// Reads a single-file volume held in memory; `file_name` names it in messages.
void ReadSingle(const std::string& bytes, const std::string& file_name, TNiftiHeader& header,
                TData7D& volume) {
    TNiftiHeader h = ParseHeader(bytes, file_name);
    const Layout l = LayoutOf(h, file_name);
    const std::uint64_t start = VoxelStart(h, file_name);
    if (bytes.size() < start || bytes.size() - start != l.data_bytes)
        SizeMismatch(file_name, bytes.size(), l.voxels);
    Convert(h, l, reinterpret_cast<const unsigned char*>(bytes.data()) + start, volume);
    header = h;
}

// The file `base` with the extension `lower` or, when that does not exist, its upper-case
// form (an Analyze pair written on a system that ignores case).
std::string Partner(const std::string& file_name, const std::string& lower) {
    const std::string a = ReplaceFileExtension(file_name, lower);
    std::error_code ec;
    if (fs::exists(a, ec)) return a;
    const std::string b = ReplaceFileExtension(file_name, AsciiUpper(lower));
    if (fs::exists(b, ec)) return b;
    return a;
}

// --- gzip --------------------------------------------------------------------------------

class Inflater {
public:
    explicit Inflater(const std::string& in, const std::string& file_name)
        : in_(in), file_name_(file_name) {
        std::memset(&z_, 0, sizeof z_);
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK)
            throw OrbError("cannot unpack " + file_name + ": zlib does not start");
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), kChunk));
        fed_ = z_.avail_in;
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Unpacks up to `room` bytes to `to`; returns how many were made (0 at the end).
    std::size_t Read(unsigned char* to, std::size_t room) {
        std::size_t made = 0;
        while (made < room && !ended_) {
            z_.next_out = to + made;
            z_.avail_out = static_cast<uInt>(std::min<std::size_t>(room - made, kChunk));
            const uInt before = z_.avail_out;
            if (z_.avail_in == 0 && fed_ < in_.size()) Feed();
            const int rc = inflate(&z_, Z_NO_FLUSH);
            made += before - z_.avail_out;
            if (rc == Z_STREAM_END) {
                // Another gzip member may follow (as "cat a.gz b.gz" makes); anything else
                // after the end is ignored, as gunzip does.
                if (z_.avail_in == 0 && fed_ < in_.size()) Feed();
                if (z_.avail_in >= 2 && z_.next_in[0] == 0x1F && z_.next_in[1] == 0x8B) {
                    inflateReset(&z_);
                } else {
                    ended_ = true;
                }
            } else if (rc == Z_BUF_ERROR && z_.avail_in == 0 && fed_ >= in_.size()) {
                throw OrbError("cannot unpack " + file_name_ +
                               ": the gzip data end too early (file truncated)");
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                throw OrbError("cannot unpack " + file_name_ + ": damaged gzip data (" +
                               (z_.msg ? std::string(z_.msg) : "zlib error " + std::to_string(rc)) +
                               ")");
            }
        }
        return made;
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 30;
    void Feed() {
        const std::size_t n = std::min(in_.size() - fed_, kChunk);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data() + fed_));
        z_.avail_in = static_cast<uInt>(n);
        fed_ += n;
    }

    const std::string& in_;
    const std::string& file_name_;
    z_stream z_;
    std::size_t fed_ = 0;
    bool ended_ = false;
};

// Unpacks a gzip-compressed single-file volume. The header comes first and says how many
// bytes the volume holds; no more than that (plus one, to see a surplus) is kept, so a
// header that claims a huge volume, or a stream that unpacks to far more than it should,
// never makes the reader allocate beyond what the header allows.
void ReadCompressed(const std::string& packed, const std::string& file_name, TNiftiHeader& header,
                    TData7D& volume) {
    Inflater z(packed, file_name);
    std::string bytes(kNiftiVoxelOffset, '\0');
    auto* base = reinterpret_cast<unsigned char*>(bytes.data());
    std::size_t have = 0;
    while (have < kNiftiVoxelOffset) {
        const std::size_t n = z.Read(base + have, kNiftiVoxelOffset - have);
        if (n == 0) break;
        have += n;
    }
    bytes.resize(have);
    TNiftiHeader h = ParseHeader(bytes, file_name);
    const Layout l = LayoutOf(h, file_name);
    const std::uint64_t start = VoxelStart(h, file_name);
    const std::uint64_t want = start + l.data_bytes;
    // Grow by doubling up to what the header asks for, so a short stream costs little.
    while (have == bytes.size() && bytes.size() < want) {
        bytes.resize(
            std::min<std::uint64_t>(want, std::max<std::uint64_t>(2 * bytes.size(), 1 << 16)));
        base = reinterpret_cast<unsigned char*>(bytes.data());
        while (have < bytes.size()) {
            const std::size_t n = z.Read(base + have, bytes.size() - have);
            if (n == 0) break;
            have += n;
        }
    }
    bytes.resize(have);
    // Count what follows beyond the expected end, up to a bound, for the message.
    std::uint64_t total = have;
    if (have == want) {
        unsigned char scratch[1 << 16];
        constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 32;
        for (;;) {
            const std::size_t n = z.Read(scratch, sizeof scratch);
            if (n == 0) break;
            total += n;
            if (total - want > kCountLimit)
                throw OrbError("cannot read volume " + file_name +
                               ": the unpacked data run far past the " + std::to_string(want) +
                               " bytes its dimensions ask for");
        }
    }
    if (total != want) SizeMismatch(file_name, total, l.voxels);
    Convert(h, l, base + start, volume);
    header = h;
}

std::string Gzip(const std::string& plain, const std::string& file_name) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw OrbError("cannot write file: " + file_name + " (zlib does not start)");
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(plain.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t made = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw OrbError("cannot write file: " + file_name + " (gzip failed)");
    out.resize(made);
    return out;
}

} // namespace

TNiftiHeader DefaultVolumeHeader() {
    TNiftiHeader h;
    h.sizeof_hdr = 348;
    SetChars(h.data_type, "VELIN-DATA");
    SetVolumeName(h, "VELIN-DATASET 2024");
    h.extents = 0;
    h.session_error = 0;
    h.regular = 'r';
    h.dim_info = 0;
    h.dim = {3, 128, 128, 128, 1, 1, 1, 1};
    h.datatype = 2;
    h.bitpix = 8;
    h.pixdim = {1, 1, 1, 1, 0, 0, 0, 0};
    h.vox_offset = 352;
    h.scl_slope = 1;
    h.scl_inter = 0;
    h.xyzt_units = 10;
    h.glmax = 255;
    h.glmin = 0;
    SetChars(h.descrip, "");
    SetChars(h.aux_file, "none");
    h.qform_code = 0;
    h.sform_code = 1;
    h.srow_x = {1, 0, 0, 0};
    h.srow_y = {0, 1, 0, 0};
    h.srow_z = {0, 0, 1, 0};
    SetChars(h.intent_name, "");
    h.magic = {'n', '+', '1', '\0'};
    return h;
}

void SetVolumeName(TNiftiHeader& header, const std::string& text) {
    SetChars(header.db_name, text);
}

std::string EncodeVolumeHeader(const TNiftiHeader& header) {
    HeaderWriter w;
    ForEachField(header, [&](const auto& field) { w.Put(field); });
    return std::move(w.bytes());
}

TNiftiHeader DecodeVolumeHeader(const std::string& bytes) {
    if (bytes.size() < kNiftiHeaderBytes)
        throw OrbError("a volume header needs 348 bytes, not " + std::to_string(bytes.size()));
    TNiftiHeader h;
    HeaderReader r(bytes);
    ForEachField(h, [&](auto& field) { r.Get(field); });
    return h;
}

namespace {

bool ReadVolumeFile(const std::string& file_name, TNiftiHeader& header, TData7D& volume) {
    const std::string ext = AsciiUpper(fs::path(file_name).extension().string());
    if (ext == ".NII") {
        ReadSingle(ReadFileBytes(file_name), file_name, header, volume);
        return true;
    }
    if (ext == ".GZ") {
        ReadCompressed(ReadFileBytes(file_name), file_name, header, volume);
        return true;
    }
    if (ext == ".HDR" || ext == ".IMG") {
        const std::string hdr_name = Partner(file_name, ".hdr");
        const std::string img_name = Partner(file_name, ".img");
        TNiftiHeader h = ParseHeader(ReadFileBytes(hdr_name), hdr_name);
        const Layout l = LayoutOf(h, hdr_name);
        // The image file's size decides before its bytes are read.
        std::error_code ec;
        const std::uintmax_t img_size = fs::file_size(img_name, ec);
        if (!ec && img_size != l.data_bytes) SizeMismatch(img_name, img_size, l.voxels);
        const std::string img = ReadFileBytes(img_name);
        if (img.size() != l.data_bytes) SizeMismatch(img_name, img.size(), l.voxels);
        Convert(h, l, reinterpret_cast<const unsigned char*>(img.data()), volume);
        header = h;
        return true;
    }
    return false;
}

} // namespace

bool ReadVolume(const std::string& file_name, TNiftiHeader& header, TData7D& volume) {
    try {
        return ReadVolumeFile(file_name, header, volume);
    } catch (const std::bad_alloc&) {
        throw OrbError("cannot read volume " + file_name + ": not enough memory");
    }
}

TData7D ReadVolumeVoxels(const std::string& file_name, std::array<double, 8>& pixdim) {
    TNiftiHeader h;
    TData7D v;
    if (!ReadVolume(file_name, h, v))
        throw OrbError("not a volume image: " + file_name +
                       " (the extension must be .nii, .gz, .hdr or .img)");
    for (std::size_t d = 0; d < 8; ++d) pixdim[d] = h.pixdim[d];
    return v;
}

std::string WriteVolume(const std::string& file_name, const TReal3DArray& volume, int nx, int ny,
                        int nz, const TNiftiHeader& header, int bits, bool plain, bool gzip) {
    std::int16_t datatype = 0;
    switch (bits) {
    case 8:
        datatype = 2;
        break;
    case 16:
        datatype = 512;
        break;
    case 32:
        datatype = 768;
        break;
    case 64:
        datatype = 64;
        break;
    default:
        throw InputError("volume bits must be 8, 16, 32 or 64, not " + std::to_string(bits));
    }
    for (int n : {nx, ny, nz})
        if (n < 1 || n > 32767)
            throw InputError("volume sizes must be within 1 … 32767, not " + std::to_string(n));
    if (volume.size1() != static_cast<std::size_t>(nz) ||
        volume.size2() != static_cast<std::size_t>(ny) ||
        volume.size3() != static_cast<std::size_t>(nx))
        throw InputError("the volume holds " + std::to_string(volume.size3()) + " x " +
                         std::to_string(volume.size2()) + " x " + std::to_string(volume.size1()) +
                         " voxels, not " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                         std::to_string(nz));

    TReal3DArray v = volume;
    Normalize(v, false, false);

    TNiftiHeader h = header;
    h.dim[1] = static_cast<std::int16_t>(nx);
    h.dim[2] = static_cast<std::int16_t>(ny);
    h.dim[3] = static_cast<std::int16_t>(nz);
    h.datatype = datatype;
    h.bitpix = static_cast<std::int16_t>(bits);
    h.vox_offset = static_cast<float>(kNiftiVoxelOffset); // the voxels follow the header here

    std::string bytes = EncodeVolumeHeader(h);
    bytes.append(4, '\0');
    bytes.reserve(bytes.size() + v.size() * static_cast<std::size_t>(bits / 8));
    // Values outside 0 … 1 (a NaN in the volume) are held at the ends of the range.
    const auto scaled = [](double x, double top) {
        const double r = static_cast<double>(RoundHalfEven(std::clamp(x, 0.0, 1.0) * top));
        return std::isnan(x) ? 0.0 : r;
    };
    for (double x : v.flat()) {
        switch (bits) {
        case 8:
            bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(scaled(x, 255))));
            break;
        case 16:
            PutLittleEndian(bytes, static_cast<std::uint16_t>(scaled(x, 65535)));
            break;
        case 32:
            PutLittleEndian(bytes, static_cast<std::uint32_t>(scaled(x, 4294967295.0)));
            break;
        default:
            PutLittleEndian(bytes, x);
            break;
        }
    }
    const std::string nii = ReplaceFileExtension(file_name, ".nii");
    std::string written;
    if (plain) {
        WriteFileAtomically(nii, bytes);
        written = nii;
    }
    if (gzip) {
        WriteFileAtomically(nii + ".gz", Gzip(bytes, nii + ".gz"));
        written = nii + ".gz";
    }
    return written;
}

TNiftiHeader VoxelGridHeader(const std::string& description, double dx, double dy, double dz) {
    TNiftiHeader h = DefaultVolumeHeader();
    SetVolumeName(h, description);
    h.pixdim[1] = static_cast<float>(dx);
    h.pixdim[2] = static_cast<float>(dy);
    h.pixdim[3] = static_cast<float>(dz);
    return h;
}

std::string WriteVoxelVolume(const std::string& file, const TReal3DArray& volume,
                             const STLVoxelGrid& grid) {
    std::string name = file;
    if (AsciiUpper(fs::path(name).extension().string()) == ".GZ") name.resize(name.size() - 3);
    return WriteVolume(name, volume, static_cast<int>(volume.size3()),
                       static_cast<int>(volume.size2()), static_cast<int>(volume.size1()),
                       VoxelGridHeader(grid.description, grid.dx, grid.dy, grid.dz), 8, false,
                       true);
}

std::string SaveNifti(Workspace& ws, const STLVoxelGrid& grid, const VoxelBorders* borders,
                      bool invert, const std::string& file) {
    const std::string path = SaveVoxelGrid(grid, borders, invert, file, &WriteVoxelVolume);
    if (!path.empty()) ws.host.AddMessage("nifti volume saved: " + path);
    return path;
}

} // namespace orbweave
