// MDF files (MPI Data Format 2, HDF5): the writer of the datasets the format is made of.
//
// Every parameter of an MDF file is an HDF5 dataset at a path such as
// "/acquisition/drivefield/baseFrequency"; missing groups on the way are made. The file
// types are little-endian: Float64 (H5T_IEEE_F64LE), Int64 (H5T_STD_I64LE), Int8
// (H5T_STD_I8LE, also every 0/1 flag), complex values as the compound {r, i} of two
// Float64 (16 bytes, the layout of Complex), strings as variable-length UTF-8. A single
// value has a scalar dataspace; arrays have the shape given, first axis slowest (C order).
//
// The file is made under a temporary name in the target's folder and renamed to the target
// by Commit. A writer destroyed before Commit (an error, a cancelled run) closes and
// removes the temporary file, so a run that fails or produces nothing leaves no file, and
// an existing target keeps its content. Errors are OrbError "cannot write file: PATH
// (CAUSE)".
//
// Datasets above kMdfChunkBytes are stored chunked (chunks of at most that size), so
// no size is too large for the format's own limits; the chunks are not compressed, which
// keeps writing as fast as the disk.
//
// One MdfFile is used by one thread at a time (the HDF5 library is built without thread
// safety): callers on several workers serialize their calls.
#pragma once

#include "core/vector3d.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

// The format version written as /version.
inline constexpr const char* kMdfVersion = "2.1.0";

// Datasets larger than this are chunked, in chunks of at most this size.
inline constexpr std::uint64_t kMdfChunkBytes = 4u << 20;

// "2026-12-13T09:27:00.250": the UTC time now, as MDF writes times.
std::string MdfTimeNow();
// A random (version 4) UUID in its 36-character text form, lower-case.
std::string MdfRandomUuid();

// An HDF5 identifier (hid_t) that is closed, with the close function of its kind, when its
// owner goes, on every path: an error part-way through a file leaves no open object behind
// for the library to trip over when it shuts down at the program's end.
class MdfHandle {
public:
    using Close = int (*)(std::int64_t);
    MdfHandle() = default;
    MdfHandle(std::int64_t id, Close close) : id_(id), close_(close) {}
    MdfHandle(MdfHandle&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
    MdfHandle& operator=(MdfHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            id_ = other.id_;
            close_ = other.close_;
            other.id_ = -1;
        }
        return *this;
    }
    ~MdfHandle() { Reset(); }
    MdfHandle(const MdfHandle&) = delete;
    MdfHandle& operator=(const MdfHandle&) = delete;

    std::int64_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    // Closes the object now; the close function's result (negative: it failed).
    int Reset() {
        const int result = id_ >= 0 && close_ ? close_(id_) : 0;
        id_ = -1;
        return result;
    }

private:
    std::int64_t id_ = -1;
    Close close_ = nullptr;
};

class MdfFile {
public:
    // Starts the file `path` (its folder must exist): creates the temporary file beside it.
    explicit MdfFile(const std::string& path);
    ~MdfFile();
    MdfFile(const MdfFile&) = delete;
    MdfFile& operator=(const MdfFile&) = delete;

    // Single values (scalar dataspace).
    void WriteString(const std::string& name, const std::string& value);
    void WriteFloat64(const std::string& name, double value);
    void WriteInt64(const std::string& name, std::int64_t value);
    void WriteInt8(const std::string& name, std::int8_t value);

    // Arrays of the given shape (the product of `shape` must be values.size()).
    void WriteStrings(const std::string& name, const std::vector<std::string>& values,
                      const std::vector<std::uint64_t>& shape);
    void WriteFloat64s(const std::string& name, std::span<const double> values,
                       const std::vector<std::uint64_t>& shape);
    void WriteInt64s(const std::string& name, std::span<const std::int64_t> values,
                     const std::vector<std::uint64_t>& shape);
    void WriteInt8s(const std::string& name, std::span<const std::int8_t> values,
                    const std::vector<std::uint64_t>& shape);
    void WriteComplexes(const std::string& name, std::span<const Complex> values,
                        const std::vector<std::uint64_t>& shape);

    // A complex dataset of `shape` filled later, one index of its last axis at a time
    // (WriteComplexColumn); chunked so that a column lands in whole chunks when a column
    // is at least a chunk's worth. Returns the dataset's handle for WriteComplexColumn.
    int CreateComplexColumns(const std::string& name, const std::vector<std::uint64_t>& shape);
    // Index `column` of the last axis of that dataset: the product of the other axes'
    // sizes, in C order.
    void WriteComplexColumn(int dataset, std::uint64_t column, std::span<const Complex> values);

    // Closes the file, flushes it to disk and renames it to the target. Returns the target.
    std::string Commit();

    const std::string& path() const { return path_; }

private:
    // Abandons the file and throws OrbError "cannot write file: PATH (CAUSE)".
    [[noreturn]] void Fail(const std::string& cause);
    void Usable() const;
    MdfHandle Create(const std::string& name, std::int64_t type,
                     const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes);
    void Write(const std::string& name, std::int64_t type, const void* data,
               const std::vector<std::uint64_t>& shape, std::uint64_t element_bytes);

    // Takes the file away after a failure: the temporary file first (so that nothing of it
    // stays whatever closing does), then every object of the file.
    void Abandon();

    std::string path_, temp_;
    std::string failure_; // the message of the failure that made the file be given up
    MdfHandle file_;
    MdfHandle complex_type_, string_type_;
    std::vector<MdfHandle> columns_; // datasets made by CreateComplexColumns
};

} // namespace orbweave
