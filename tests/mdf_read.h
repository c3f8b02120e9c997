// Reading MDF files back in tests, with the HDF5 library alone: a dataset's type class,
// element size, string kind and shape, and its values.
#pragma once

#include <hdf5.h>

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave::test {

// Result of Info for one dataset path; when the path or the dataset cannot be opened, exists stays
// false and every other field keeps the default shown here.
struct MdfDatasetInfo {
    bool exists = false;
    H5T_class_t type_class = H5T_NO_CLASS;
    std::size_t size = 0;         // bytes of one element
    bool variable_string = false; // a variable-length string
    bool utf8 = false;
    bool little_endian = false;       // numbers: stored little-endian
    std::vector<std::string> members; // compound: member names in order
    std::vector<std::size_t> offsets; // compound: member offsets
    // True for a scalar dataspace, whose rank is 0, so shape is then left empty.
    bool scalar = false;
    // One extent per dimension, filled from the dataspace's current dimensions.
    std::vector<hsize_t> shape;
    std::vector<hsize_t> chunk; // empty when not chunked
};

// Opens one file read-only in the constructor and closes it in the destructor; ok() tells whether
// the open succeeded. The readers open the dataset and let HDF5 convert the stored type to the
// requested in-memory type. A missing dataset or a failed read records a non-fatal gtest failure
// and returns an empty vector, or T{} for the single-value forms, so a test goes on to its next
// check.
class MdfReader {
public:
    explicit MdfReader(const std::string& path) {
        // Switches off HDF5's automatic printing of error stacks on the default stack, so expected
        // misses such as an absent file or link stay quiet; callers learn of them from the return
        // values.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    }
    ~MdfReader() {
        if (file_ >= 0) H5Fclose(file_);
    }
    bool ok() const { return file_ >= 0; }

    // Walks the path prefix by prefix: for /a/b/c it asks about /a, then /a/b, then /a/b/c. It
    // stops with false at the first prefix that is missing or whose query fails, since H5Lexists
    // then returns zero or a negative value. Starting the search at 1 skips the leading slash.
    bool Exists(const std::string& path) const {
        // Each step of the path must exist for H5Lexists to be asked about the next.
        std::size_t at = 1;
        while (true) {
            const std::size_t next = path.find('/', at);
            const std::string part = path.substr(0, next);
            if (H5Lexists(file_, part.c_str(), H5P_DEFAULT) <= 0) return false;
            if (next == std::string::npos) return true;
            at = next + 1;
        }
    }

    MdfDatasetInfo Info(const std::string& path) const {
        MdfDatasetInfo info;
        // Checking the link first means an absent path yields exists false instead of a failed
        // open.
        if (!Exists(path)) return info;
        const hid_t set = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
        if (set < 0) return info;
        info.exists = true;
        const hid_t type = H5Dget_type(set);
        info.type_class = H5Tget_class(type);
        info.size = H5Tget_size(type);
        if (info.type_class == H5T_STRING) {
            // String kind and character set apply only to string types; for other classes these
            // stay false.
            info.variable_string = H5Tis_variable_str(type) > 0;
            info.utf8 = H5Tget_cset(type) == H5T_CSET_UTF8;
        }
        if (info.type_class == H5T_INTEGER || info.type_class == H5T_FLOAT)
            info.little_endian = H5Tget_order(type) == H5T_ORDER_LE;
        if (info.type_class == H5T_COMPOUND) {
            const int n = H5Tget_nmembers(type);
            for (int i = 0; i < n; ++i) {
                // HDF5 allocates the member name, so it is copied into the vector's string and
                // then handed back with H5free_memory.
                char* name = H5Tget_member_name(type, static_cast<unsigned>(i));
                info.members.push_back(name);
                H5free_memory(name);
                info.offsets.push_back(H5Tget_member_offset(type, static_cast<unsigned>(i)));
            }
        }
        H5Tclose(type);
        const hid_t space = H5Dget_space(set);
        info.scalar = H5Sget_simple_extent_type(space) == H5S_SCALAR;
        // The rank sizes shape before the dimensions are written into it; a scalar dataspace has
        // rank 0.
        info.shape.resize(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)));
        H5Sget_simple_extent_dims(space, info.shape.data(), nullptr);
        H5Sclose(space);
        const hid_t plist = H5Dget_create_plist(set);
        // Chunk extents are queried only for chunked layouts, with one entry per dimension of the
        // shape.
        if (H5Pget_layout(plist) == H5D_CHUNKED) {
            info.chunk.resize(info.shape.size());
            H5Pget_chunk(plist, static_cast<int>(info.chunk.size()), info.chunk.data());
        }
        H5Pclose(plist);
        H5Dclose(set);
        return info;
    }

    std::vector<double> Doubles(const std::string& path) const {
        return Read<double>(path, H5T_NATIVE_DOUBLE);
    }
    std::vector<std::int64_t> Int64s(const std::string& path) const {
        return Read<std::int64_t>(path, H5T_NATIVE_INT64);
    }
    std::vector<std::int8_t> Int8s(const std::string& path) const {
        return Read<std::int8_t>(path, H5T_NATIVE_INT8);
    }
    // Each single-value reader reads the whole dataset and requires exactly one element; a scalar
    // dataspace counts as one.
    double Double(const std::string& path) const { return One(Doubles(path), path); }
    std::int64_t Int64(const std::string& path) const { return One(Int64s(path), path); }
    std::int8_t Int8(const std::string& path) const { return One(Int8s(path), path); }

    std::vector<std::complex<double>> Complexes(const std::string& path) const {
        // A 16-byte in-memory compound with doubles r at offset 0 and i at offset 8, matching the
        // two-double layout of std::complex<double>; HDF5 pairs compound members by name, so the
        // stored type has to use r and i.
        const hid_t type = H5Tcreate(H5T_COMPOUND, 16);
        H5Tinsert(type, "r", 0, H5T_NATIVE_DOUBLE);
        H5Tinsert(type, "i", 8, H5T_NATIVE_DOUBLE);
        std::vector<std::complex<double>> out = Read<std::complex<double>>(path, type);
        H5Tclose(type);
        return out;
    }

    std::vector<std::string> Strings(const std::string& path) const {
        std::vector<std::string> out;
        const hid_t set = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
        if (set < 0) {
            ADD_FAILURE() << "no dataset " << path;
            return out;
        }
        // Requests variable-length UTF-8 strings, so HDF5 allocates one buffer per element and
        // stores its pointer in p.
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        H5Tset_cset(type, H5T_CSET_UTF8);
        const hid_t space = H5Dget_space(set);
        const hssize_t n = H5Sget_simple_extent_npoints(space);
        std::vector<char*> p(static_cast<std::size_t>(n), nullptr);
        if (H5Dread(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data()) >= 0) {
            // Null pointers become empty strings; the copies are taken before H5Dvlen_reclaim
            // frees the library's buffers.
            for (char* s : p) out.push_back(s ? s : "");
            H5Dvlen_reclaim(type, space, H5P_DEFAULT, p.data());
        } else {
            ADD_FAILURE() << "cannot read " << path << " as variable-length strings";
        }
        H5Sclose(space);
        H5Tclose(type);
        H5Dclose(set);
        return out;
    }
    std::string String(const std::string& path) const { return One(Strings(path), path); }

private:
    // Sizes the buffer to the dataspace's element count (1 for a scalar) before reading the whole
    // extent into it; a failed read clears it, so callers get an empty vector rather than partly
    // filled values.
    template <class T> std::vector<T> Read(const std::string& path, hid_t memory_type) const {
        std::vector<T> out;
        const hid_t set = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
        if (set < 0) {
            ADD_FAILURE() << "no dataset " << path;
            return out;
        }
        const hid_t space = H5Dget_space(set);
        out.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
        if (H5Dread(set, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0) {
            ADD_FAILURE() << "cannot read " << path;
            out.clear();
        }
        H5Sclose(space);
        H5Dclose(set);
        return out;
    }
    // Returns T{} with a failure when the count is not one; a three-element dataset, for example,
    // gives 0 and a message that it holds 3 values.
    template <class T> static T One(const std::vector<T>& v, const std::string& path) {
        if (v.size() != 1) {
            ADD_FAILURE() << path << " holds " << v.size() << " values, not one";
            return T{};
        }
        return v[0];
    }

    // Negative until a successful open, which is what ok() and the destructor test.
    hid_t file_ = -1;
};

} // namespace orbweave::test
