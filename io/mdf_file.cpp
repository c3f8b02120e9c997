#include "io/mdf_file.h"

#include "core/errors.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <numeric>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {

static_assert(std::is_same_v<hid_t, std::int64_t>, "MdfFile keeps HDF5 handles as int64");
static_assert(sizeof(Complex) == 16 && offsetof(Complex, y) == 8, "Complex is {r, i}");

std::string MdfTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[96]; // room for any int the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    return text;
}

std::string MdfRandomUuid() {
    static thread_local std::mt19937_64 engine{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(),
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seq);
    }()};
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        std::memcpy(b + i, &r, 8);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

namespace {

std::uint64_t Product(const std::vector<std::uint64_t>& shape) {
    return std::accumulate(shape.begin(), shape.end(), std::uint64_t{1},
                           std::multiplies<std::uint64_t>());
}

// Chunks of at most kMdfChunkBytes: the slowest axes are cut down first, so a chunk is a
// run of whole rows of the fast axes as long as such a row fits.
std::vector<hsize_t> ChunkShape(const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes) {
    std::vector<hsize_t> chunk(shape.begin(), shape.end());
    std::uint64_t bytes = Product(shape) * element_bytes;
    for (std::size_t a = 0; a < chunk.size() && bytes > kMdfChunkBytes; ++a) {
        const std::uint64_t rest = bytes / chunk[a]; // bytes of one index of axis a
        chunk[a] = std::max<hsize_t>(1, kMdfChunkBytes / std::max<std::uint64_t>(rest, 1));
        chunk[a] = std::min<hsize_t>(chunk[a], shape[a]);
        bytes = rest * chunk[a];
    }
    return chunk;
}

struct Handle {
    hid_t id;
    herr_t (*close)(hid_t);
    ~Handle() {
        if (id >= 0) close(id);
    }
};

} // namespace

MdfFile::MdfFile(const std::string& path) : path_(path) {
    // HDF5's own error printing would only repeat, on standard error, what the exception
    // says.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const std::filesystem::path target(path);
    if (target.filename().empty()) Fail("no file name");
    if (std::filesystem::is_directory(target)) Fail("it is a folder");
    // ".NAME.XXXXXX" beside the target: hidden, and on the same file system for the rename.
    std::string hidden(1, '.');
    hidden.append(target.filename().string()).append(".XXXXXX");
    const std::string pattern = (target.parent_path() / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) Fail(std::strerror(errno));
    // mkstemp makes the file readable by its owner only; the result gets the permissions
    // of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp_ = name.data();
    file_ = H5Fcreate(temp_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file_ < 0) {
        std::remove(temp_.c_str());
        Fail("the HDF5 library cannot create it");
    }
    complex_type_ = H5Tcreate(H5T_COMPOUND, 16);
    H5Tinsert(complex_type_, "r", 0, H5T_IEEE_F64LE);
    H5Tinsert(complex_type_, "i", 8, H5T_IEEE_F64LE);
    string_type_ = H5Tcopy(H5T_C_S1);
    H5Tset_size(string_type_, H5T_VARIABLE);
    H5Tset_cset(string_type_, H5T_CSET_UTF8);
}

MdfFile::~MdfFile() {
    for (hid_t d : columns_) H5Dclose(d);
    if (complex_type_ >= 0) H5Tclose(complex_type_);
    if (string_type_ >= 0) H5Tclose(string_type_);
    if (file_ >= 0) {
        H5Fclose(file_);
        std::remove(temp_.c_str());
    }
}

void MdfFile::Fail(const std::string& cause) const {
    throw OrbError("cannot write file: " + path_ + " (" + cause + ")");
}

std::int64_t MdfFile::Create(const std::string& name, std::int64_t type,
                             const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes,
                             std::int64_t* space_out) {
    const std::vector<hsize_t> dims(shape.begin(), shape.end());
    const hid_t space = shape.empty() ? H5Screate(H5S_SCALAR)
                                      : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    Handle lcpl{H5Pcreate(H5P_LINK_CREATE), H5Pclose};
    H5Pset_create_intermediate_group(lcpl.id, 1);
    Handle dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    if (!shape.empty() && Product(shape) * element_bytes > kMdfChunkBytes) {
        const std::vector<hsize_t> chunk = ChunkShape(shape, element_bytes);
        H5Pset_chunk(dcpl.id, static_cast<int>(chunk.size()), chunk.data());
    }
    const hid_t set = H5Dcreate2(file_, name.c_str(), type, space, lcpl.id, dcpl.id, H5P_DEFAULT);
    if (set < 0) {
        H5Sclose(space);
        Fail("cannot make dataset " + name);
    }
    *space_out = space;
    return set;
}

void MdfFile::Write(const std::string& name, std::int64_t type, const void* data,
                    const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes) {
    hid_t space = -1;
    Handle set{Create(name, type, shape, element_bytes, &space), H5Dclose};
    Handle s{space, H5Sclose};
    if (H5Dwrite(set.id, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
        Fail("cannot write dataset " + name + " (is the disk full?)");
}

void MdfFile::WriteString(const std::string& name, const std::string& value) {
    const char* p = value.c_str();
    Write(name, string_type_, &p, {}, sizeof(char*));
}

void MdfFile::WriteFloat64(const std::string& name, double value) {
    Write(name, H5T_IEEE_F64LE, &value, {}, 8);
}

void MdfFile::WriteInt64(const std::string& name, std::int64_t value) {
    Write(name, H5T_STD_I64LE, &value, {}, 8);
}

void MdfFile::WriteInt8(const std::string& name, std::int8_t value) {
    Write(name, H5T_STD_I8LE, &value, {}, 1);
}

namespace {
void CheckCount(std::size_t count, const std::vector<std::uint64_t>& shape, const std::string& name) {
    if (Product(shape) != count)
        throw OrbError("internal error: MDF dataset " + name + " has " + std::to_string(count) +
                       " values for its shape");
}
} // namespace

void MdfFile::WriteStrings(const std::string& name, const std::vector<std::string>& values,
                           const std::vector<std::uint64_t>& shape) {
    CheckCount(values.size(), shape, name);
    std::vector<const char*> p;
    p.reserve(values.size());
    for (const std::string& v : values) p.push_back(v.c_str());
    Write(name, string_type_, p.data(), shape, sizeof(char*));
}

void MdfFile::WriteFloat64s(const std::string& name, std::span<const double> values,
                            const std::vector<std::uint64_t>& shape) {
    CheckCount(values.size(), shape, name);
    Write(name, H5T_IEEE_F64LE, values.data(), shape, 8);
}

void MdfFile::WriteInt64s(const std::string& name, std::span<const std::int64_t> values,
                          const std::vector<std::uint64_t>& shape) {
    CheckCount(values.size(), shape, name);
    Write(name, H5T_STD_I64LE, values.data(), shape, 8);
}

void MdfFile::WriteInt8s(const std::string& name, std::span<const std::int8_t> values,
                         const std::vector<std::uint64_t>& shape) {
    CheckCount(values.size(), shape, name);
    Write(name, H5T_STD_I8LE, values.data(), shape, 1);
}

void MdfFile::WriteComplexes(const std::string& name, std::span<const Complex> values,
                             const std::vector<std::uint64_t>& shape) {
    CheckCount(values.size(), shape, name);
    Write(name, complex_type_, values.data(), shape, 16);
}

int MdfFile::CreateComplexColumns(const std::string& name, const std::vector<std::uint64_t>& shape) {
    if (shape.empty()) throw OrbError("internal error: MDF column dataset " + name + " without axes");
    const std::vector<hsize_t> dims(shape.begin(), shape.end());
    Handle space{H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose};
    Handle lcpl{H5Pcreate(H5P_LINK_CREATE), H5Pclose};
    H5Pset_create_intermediate_group(lcpl.id, 1);
    Handle dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    // A chunk holds whole columns (as many as make about a chunk's size); a column larger
    // than a chunk is cut along the slower axes. Columns then go to the file in one piece
    // each and no chunk is ever read back.
    const std::uint64_t column = Product(shape) / shape.back();
    std::vector<hsize_t> chunk(dims.size(), 1);
    std::vector<std::uint64_t> column_shape(shape.begin(), shape.end() - 1);
    column_shape.push_back(1);
    const std::vector<hsize_t> cut = ChunkShape(column_shape, 16);
    std::copy(cut.begin(), cut.end() - 1, chunk.begin());
    const std::uint64_t chunk_column =
        std::accumulate(cut.begin(), cut.end(), std::uint64_t{1}, std::multiplies<std::uint64_t>());
    chunk.back() = std::clamp<hsize_t>(kMdfChunkBytes / 16 / std::max<std::uint64_t>(chunk_column, 1),
                                       1, shape.back());
    if (column * 16 >= (1u << 18)) chunk.back() = 1;
    H5Pset_chunk(dcpl.id, static_cast<int>(chunk.size()), chunk.data());
    // Every element is written before the file is closed: no fill values first.
    H5Pset_fill_time(dcpl.id, H5D_FILL_TIME_NEVER);
    // Chunks of several columns are put together in a cache and written once, when full;
    // a chunk of one column (or part of one) goes straight from the caller's buffer to the
    // file, past the cache, which would only copy it once more.
    Handle dapl{H5Pcreate(H5P_DATASET_ACCESS), H5Pclose};
    H5Pset_chunk_cache(dapl.id, 12421, chunk.back() == 1 ? 0 : 64u << 20, 1.0);
    const hid_t set = H5Dcreate2(file_, name.c_str(), complex_type_, space.id, lcpl.id, dcpl.id, dapl.id);
    if (set < 0) Fail("cannot make dataset " + name);
    columns_.push_back(set);
    return static_cast<int>(columns_.size() - 1);
}

void MdfFile::WriteComplexColumn(int dataset, std::uint64_t column, std::span<const Complex> values) {
    const hid_t set = columns_.at(static_cast<std::size_t>(dataset));
    Handle space{H5Dget_space(set), H5Sclose};
    const int rank = H5Sget_simple_extent_ndims(space.id);
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    H5Sget_simple_extent_dims(space.id, dims.data(), nullptr);
    std::vector<hsize_t> start(dims.size(), 0), count(dims);
    start.back() = column;
    count.back() = 1;
    const hsize_t n = std::accumulate(count.begin(), count.end(), hsize_t{1}, std::multiplies<hsize_t>());
    if (column >= dims.back() || n != values.size())
        throw OrbError("internal error: MDF column " + std::to_string(column) + " of " +
                       std::to_string(values.size()) + " values does not fit");
    H5Sselect_hyperslab(space.id, H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr);
    // The memory side has the selection's own shape: HDF5 then maps the column to its
    // chunks as a whole instead of element by element.
    Handle memory{H5Screate_simple(rank, count.data(), nullptr), H5Sclose};
    if (H5Dwrite(set, complex_type_, memory.id, space.id, H5P_DEFAULT, values.data()) < 0)
        Fail("cannot write a column (is the disk full?)");
}

std::string MdfFile::Commit() {
    for (hid_t d : columns_)
        if (H5Dclose(d) < 0) Fail("cannot write the columns (is the disk full?)");
    columns_.clear();
    H5Tclose(complex_type_);
    H5Tclose(string_type_);
    complex_type_ = string_type_ = -1;
    const herr_t closed = H5Fclose(file_);
    file_ = -1;
    if (closed < 0) {
        std::remove(temp_.c_str());
        Fail("cannot finish the file (is the disk full?)");
    }
    const int fd = ::open(temp_.c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const std::string cause = std::strerror(errno);
        std::remove(temp_.c_str());
        Fail(cause);
    }
    return path_;
}

} // namespace orbweave
