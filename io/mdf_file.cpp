#include "io/mdf_file.h"

#include "core/errors.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <numeric>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {

static_assert(std::is_same_v<hid_t, std::int64_t>, "MdfFile keeps HDF5 handles as int64");
static_assert(std::is_same_v<herr_t, int>, "MdfHandle closes with int results");
static_assert(sizeof(Complex) == 16 && offsetof(Complex, y) == 8, "Complex is {r, i}");

std::string MdfTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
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
        std::seed_seq seq{
            rd(), rd(), rd(), rd(),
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
std::vector<hsize_t> ChunkShape(const std::vector<std::uint64_t>& shape,
                                std::uint64_t element_bytes) {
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

// A handle of the kind `close` closes.
MdfHandle Own(hid_t id, herr_t (*close)(hid_t)) {
    return MdfHandle(id, close);
}

// --- The file driver ----------------------------------------------------------------------
//
// MDF files are written through a file driver of our own, the library's plain POSIX driver
// over again (pread, pwrite, ftruncate) with one addition: a file that is given up after an
// error is switched to discarding, so that whatever the library still writes or truncates
// while its objects are closed succeeds. The library's own driver cannot be told so, and a
// close that fails (the disk is full, the file-size limit is reached) leaves the library
// with a file it has freed but still lists: its shutdown at the end of the program then
// closes that file again and crashes.

struct DriverFile {
    H5FD_t pub; // the library's part, first
    int fd = -1;
    haddr_t eoa = 0, eof = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool discarding = false;
};

DriverFile* Of(H5FD_t* file) {
    return reinterpret_cast<DriverFile*>(file);
}
const DriverFile* Of(const H5FD_t* file) {
    return reinterpret_cast<const DriverFile*>(file);
}

// The largest address: what an off_t reaches.
constexpr haddr_t kMaxAddress = (haddr_t{1} << (8 * sizeof(off_t) - 1)) - 1;

H5FD_t* DriverOpen(const char* name, unsigned flags, hid_t, haddr_t maxaddr) {
    if (!name || !*name || maxaddr == 0 || maxaddr > kMaxAddress) return nullptr;
    int mode = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
    if (flags & H5F_ACC_TRUNC) mode |= O_TRUNC;
    if (flags & H5F_ACC_CREAT) mode |= O_CREAT;
    if (flags & H5F_ACC_EXCL) mode |= O_EXCL;
    const int fd = ::open(name, mode | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto* file = new (std::nothrow) DriverFile{};
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->eof = static_cast<haddr_t>(info.st_size);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    return &file->pub;
}

herr_t DriverClose(H5FD_t* f) {
    DriverFile* file = Of(f);
    const int closed = ::close(file->fd);
    delete file;
    return closed == 0 ? 0 : -1;
}

int DriverCompare(const H5FD_t* a, const H5FD_t* b) {
    const DriverFile *x = Of(a), *y = Of(b);
    if (x->device != y->device) return x->device < y->device ? -1 : 1;
    if (x->inode != y->inode) return x->inode < y->inode ? -1 : 1;
    return 0;
}

herr_t DriverQuery(const H5FD_t*, unsigned long* flags) {
    // What the library's POSIX driver offers: metadata and small raw data gathered into
    // larger writes, and sieve buffers.
    if (flags)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA |
                 H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_AGGREGATE_SMALLDATA |
                 H5FD_FEAT_POSIX_COMPAT_HANDLE;
    return 0;
}

haddr_t DriverGetEoa(const H5FD_t* f, H5FD_mem_t) {
    return Of(f)->eoa;
}

herr_t DriverSetEoa(H5FD_t* f, H5FD_mem_t, haddr_t address) {
    Of(f)->eoa = address;
    return 0;
}

haddr_t DriverGetEof(const H5FD_t* f, H5FD_mem_t) {
    return Of(f)->eof;
}

herr_t DriverGetHandle(H5FD_t* f, hid_t, void** handle) {
    if (!handle) return -1;
    *handle = &Of(f)->fd;
    return 0;
}

herr_t DriverRead(H5FD_t* f, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer) {
    DriverFile* file = Of(f);
    if (address > kMaxAddress || size > kMaxAddress - address) return -1;
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(file->fd, out, size, static_cast<off_t>(address));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) { // beyond the end: zeros
            std::memset(out, 0, size);
            break;
        }
        out += n;
        size -= static_cast<size_t>(n);
        address += static_cast<haddr_t>(n);
    }
    return 0;
}

herr_t DriverWrite(H5FD_t* f, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void* buffer) {
    DriverFile* file = Of(f);
    if (address > kMaxAddress || size > kMaxAddress - address) return -1;
    const haddr_t end = address + size;
    const char* in = static_cast<const char*>(buffer);
    while (size > 0 && !file->discarding) {
        const ssize_t n = ::pwrite(file->fd, in, size, static_cast<off_t>(address));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;
        in += n;
        size -= static_cast<size_t>(n);
        address += static_cast<haddr_t>(n);
    }
    file->eof = std::max(file->eof, end);
    return 0;
}

herr_t DriverTruncate(H5FD_t* f, hid_t, hbool_t) {
    DriverFile* file = Of(f);
    if (file->eoa == file->eof) return 0;
    if (!file->discarding && ::ftruncate(file->fd, static_cast<off_t>(file->eoa)) != 0) return -1;
    file->eof = file->eoa;
    return 0;
}

// The driver's id, registered on first use (and again after the library was shut down
// and started anew).
hid_t Driver() {
    static std::mutex mutex;
    static hid_t id = -1;
    const std::lock_guard lock(mutex);
    if (id < 0 || H5Iis_valid(id) <= 0) {
        static H5FD_class_t c{};
        c.name = "orbweave_posix";
        c.maxaddr = kMaxAddress;
        c.fc_degree = H5F_CLOSE_WEAK;
        c.open = DriverOpen;
        c.close = DriverClose;
        c.cmp = DriverCompare;
        c.query = DriverQuery;
        c.get_eoa = DriverGetEoa;
        c.set_eoa = DriverSetEoa;
        c.get_eof = DriverGetEof;
        c.get_handle = DriverGetHandle;
        c.read = DriverRead;
        c.write = DriverWrite;
        c.truncate = DriverTruncate;
        const H5FD_mem_t map[] = H5FD_FLMAP_DICHOTOMY;
        std::copy(std::begin(map), std::end(map), std::begin(c.fl_map));
        id = H5FDregister(&c);
    }
    return id;
}

// Switches the file of `file_id` (made with Driver) to discarding.
void Discard(hid_t file_id) {
    void* handle = nullptr;
    if (H5Fget_vfd_handle(file_id, H5P_DEFAULT, &handle) < 0 || !handle) return;
    auto* file =
        reinterpret_cast<DriverFile*>(static_cast<char*>(handle) - offsetof(DriverFile, fd));
    file->discarding = true;
}

} // namespace

MdfFile::MdfFile(const std::string& path) : path_(path) {
    Usable();
    const std::filesystem::path target(path);
    if (target.filename().empty()) Fail("no file name");
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) Fail("it is a folder");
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
    try {
        const MdfHandle access = Own(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
        const hid_t driver = Driver();
        if (!access.valid() || driver < 0 || H5Pset_driver(access.get(), driver, nullptr) < 0)
            Fail("the HDF5 library cannot take its file driver");
        file_ = Own(H5Fcreate(temp_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose);
        if (!file_.valid()) Fail("the HDF5 library cannot create it");
        complex_type_ = Own(H5Tcreate(H5T_COMPOUND, 16), H5Tclose);
        string_type_ = Own(H5Tcopy(H5T_C_S1), H5Tclose);
        if (!complex_type_.valid() || !string_type_.valid() ||
            H5Tinsert(complex_type_.get(), "r", 0, H5T_IEEE_F64LE) < 0 ||
            H5Tinsert(complex_type_.get(), "i", 8, H5T_IEEE_F64LE) < 0 ||
            H5Tset_size(string_type_.get(), H5T_VARIABLE) < 0 ||
            H5Tset_cset(string_type_.get(), H5T_CSET_UTF8) < 0)
            Fail("the HDF5 library cannot make its types");
    } catch (...) {
        Abandon();
        throw;
    }
}

MdfFile::~MdfFile() {
    if (!temp_.empty()) Abandon();
}

void MdfFile::Abandon() {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    // What the library still writes while the file's objects close goes nowhere, so that
    // no close fails (see the file driver above).
    if (file_.valid()) Discard(file_.get());
    columns_.clear();
    complex_type_.Reset();
    string_type_.Reset();
    file_.Reset();
}

void MdfFile::Fail(const std::string& cause) {
    // The file is given up before any of its objects is closed on the way out.
    Abandon();
    if (failure_.empty()) failure_ = "cannot write file: " + path_ + " (" + cause + ")";
    throw OrbError(failure_);
}

void MdfFile::Usable() const {
    // HDF5's own error printing would only repeat, on standard error, what the exception
    // says; it is switched off per thread (workers write columns too).
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // After a failure every further call (other workers' columns) repeats its message.
    if (!failure_.empty()) throw OrbError(failure_);
}

MdfHandle MdfFile::Create(const std::string& name, std::int64_t type,
                          const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes) {
    Usable();
    const std::vector<hsize_t> dims(shape.begin(), shape.end());
    const MdfHandle space =
        Own(shape.empty() ? H5Screate(H5S_SCALAR)
                          : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr),
            H5Sclose);
    const MdfHandle lcpl = Own(H5Pcreate(H5P_LINK_CREATE), H5Pclose);
    H5Pset_create_intermediate_group(lcpl.get(), 1);
    const MdfHandle dcpl = Own(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (!shape.empty() && Product(shape) * element_bytes > kMdfChunkBytes) {
        const std::vector<hsize_t> chunk = ChunkShape(shape, element_bytes);
        H5Pset_chunk(dcpl.get(), static_cast<int>(chunk.size()), chunk.data());
    }
    MdfHandle set = Own(H5Dcreate2(file_.get(), name.c_str(), type, space.get(), lcpl.get(),
                                   dcpl.get(), H5P_DEFAULT),
                        H5Dclose);
    if (!set.valid()) Fail("cannot make dataset " + name);
    return set;
}

void MdfFile::Write(const std::string& name, std::int64_t type, const void* data,
                    const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes) {
    MdfHandle set = Create(name, type, shape, element_bytes);
    // Flushed before it is closed: a write that fails shows here, and no close fails.
    if (H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0 ||
        H5Dflush(set.get()) < 0)
        Fail("cannot write dataset " + name + " (is the disk full?)");
}

void MdfFile::WriteString(const std::string& name, const std::string& value) {
    const char* p = value.c_str();
    Write(name, string_type_.get(), &p, {}, sizeof(char*));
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
void CheckCount(std::size_t count, const std::vector<std::uint64_t>& shape,
                const std::string& name) {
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
    Write(name, string_type_.get(), p.data(), shape, sizeof(char*));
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
    Write(name, complex_type_.get(), values.data(), shape, 16);
}

int MdfFile::CreateComplexColumns(const std::string& name,
                                  const std::vector<std::uint64_t>& shape) {
    Usable();
    if (shape.empty())
        throw OrbError("internal error: MDF column dataset " + name + " without axes");
    const std::vector<hsize_t> dims(shape.begin(), shape.end());
    const MdfHandle space =
        Own(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose);
    const MdfHandle lcpl = Own(H5Pcreate(H5P_LINK_CREATE), H5Pclose);
    H5Pset_create_intermediate_group(lcpl.get(), 1);
    const MdfHandle dcpl = Own(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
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
    chunk.back() = std::clamp<hsize_t>(
        kMdfChunkBytes / 16 / std::max<std::uint64_t>(chunk_column, 1), 1, shape.back());
    if (column * 16 >= (1u << 18)) chunk.back() = 1;
    H5Pset_chunk(dcpl.get(), static_cast<int>(chunk.size()), chunk.data());
    // Every element is written before the file is closed: no fill values first.
    H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_NEVER);
    // Chunks of several columns are put together in a cache and written once, when full;
    // a chunk of one column (or part of one) goes straight from the caller's buffer to the
    // file, past the cache, which would only copy it once more.
    const MdfHandle dapl = Own(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
    H5Pset_chunk_cache(dapl.get(), 12421, chunk.back() == 1 ? 0 : 64u << 20, 1.0);
    MdfHandle set = Own(H5Dcreate2(file_.get(), name.c_str(), complex_type_.get(), space.get(),
                                   lcpl.get(), dcpl.get(), dapl.get()),
                        H5Dclose);
    if (!set.valid()) Fail("cannot make dataset " + name);
    columns_.push_back(std::move(set));
    return static_cast<int>(columns_.size() - 1);
}

void MdfFile::WriteComplexColumn(int dataset, std::uint64_t column,
                                 std::span<const Complex> values) {
    Usable();
    const hid_t set = columns_.at(static_cast<std::size_t>(dataset)).get();
    const MdfHandle space = Own(H5Dget_space(set), H5Sclose);
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 1) Fail("cannot read back the shape of a dataset");
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
    std::vector<hsize_t> start(dims.size(), 0), count(dims);
    start.back() = column;
    count.back() = 1;
    const hsize_t n =
        std::accumulate(count.begin(), count.end(), hsize_t{1}, std::multiplies<hsize_t>());
    if (column >= dims.back() || n != values.size())
        throw OrbError("internal error: MDF column " + std::to_string(column) + " of " +
                       std::to_string(values.size()) + " values does not fit");
    H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr);
    // The memory side has the selection's own shape: HDF5 then maps the column to its
    // chunks as a whole instead of element by element.
    const MdfHandle memory = Own(H5Screate_simple(rank, count.data(), nullptr), H5Sclose);
    if (H5Dwrite(set, complex_type_.get(), memory.get(), space.get(), H5P_DEFAULT, values.data()) <
        0)
        Fail("cannot write a column (is the disk full?)");
}

std::string MdfFile::Commit() {
    Usable();
    // Everything goes to the file before anything is closed: a write that fails shows in
    // the flush, and the closes after it have nothing left that could fail.
    if (H5Fflush(file_.get(), H5F_SCOPE_LOCAL) < 0)
        Fail("cannot write the columns (is the disk full?)");
    for (MdfHandle& d : columns_)
        if (d.Reset() < 0) Fail("cannot write the columns (is the disk full?)");
    columns_.clear();
    complex_type_.Reset();
    string_type_.Reset();
    if (file_.Reset() < 0) Fail("cannot finish the file (is the disk full?)");
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || std::rename(temp_.c_str(), path_.c_str()) != 0) Fail(std::strerror(errno));
    temp_.clear();
    return path_;
}

} // namespace orbweave
