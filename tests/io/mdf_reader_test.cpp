// The MDF reader: the DCT-II it decodes compressed matrices with, against the closed form
// of its basis; a matrix too large to reconstruct refused before anything is read, with
// the memory it would need (the file written with the HDF5 library directly, its data
// never written, so it stays small); the flags and fields it insists on.
#include "core/errors.h"
#include "io/mdf_reader.h"

#include <hdf5.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>

namespace {

using namespace orbweave;

TEST(MdfReader, DctIIOfACosineBasisVectorIsOneCoefficient) {
    // On a 4 × 3 grid (x fastest), the product of the basis cosines cos(π(i+½)k/n) of
    // kx = 2, ky = 1 transforms into the single coefficient at 2 + 4·1 of size
    // √(4/2)·√(3/2) (the basis norms), and back.
    const std::array<std::int64_t, 3> size{4, 3, 1};
    std::vector<double> v(12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            v[static_cast<std::size_t>(x + 4 * y)] =
                std::cos(std::numbers::pi * (x + 0.5) * 2 / 4) *
                std::cos(std::numbers::pi * (y + 0.5) * 1 / 3);
    const std::vector<double> original = v;
    DctII(v, size, false);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(v[i], i == 6 ? std::sqrt(2.0) * std::sqrt(1.5) : 0.0, 1e-12) << i;
    DctII(v, size, true);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(v[i], original[i], 1e-12);
    // The constant: only the first coefficient, √(number of values).
    std::vector<double> one(12, 1.0);
    DctII(one, size, false);
    EXPECT_NEAR(one[0], std::sqrt(12.0), 1e-12);
}

// A minimal calibration file with the HDF5 library: the counts, the flags and a complex
// data set of shape J × C × K × N, chunked and never written.
class MdfFixture {
public:
    MdfFixture(const std::string& path, hsize_t K, hsize_t N) : path_(path) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file_ = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        {
            const hid_t type = H5Tcopy(H5T_C_S1);
            H5Tset_size(type, H5T_VARIABLE);
            const hid_t space = H5Screate(H5S_SCALAR);
            const hid_t set =
                H5Dcreate2(file_, "/version", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
            const char* version = "2.1.0";
            H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &version);
            H5Dclose(set);
            H5Sclose(space);
            H5Tclose(type);
        }
        Int("/acquisition/receiver/numSamplingPoints", static_cast<std::int64_t>(2 * (K - 1)));
        Int("/acquisition/receiver/numChannels", 1);
        Real("/acquisition/receiver/bandwidth", 1.25e6);
        Int("/acquisition/numPeriodsPerFrame", 1);
        Int("/acquisition/numFrames", static_cast<std::int64_t>(N));
        for (const char* flag : {"isFourierTransformed", "isFastFrameAxis"}) Flag(flag, 1);
        for (const char* flag : {"isFrequencySelection", "isFramePermutation",
                                 "isSparsityTransformed", "isBackgroundCorrected"})
            Flag(flag, 0);
        const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
        H5Pset_create_intermediate_group(lcpl, 1);
        std::vector<std::int8_t> bg(N, 0);
        bg.back() = 1;
        const hsize_t n = N;
        hid_t space = H5Screate_simple(1, &n, nullptr);
        hid_t set = H5Dcreate2(file_, "/measurement/isBackgroundFrame", H5T_STD_I8LE, space, lcpl,
                               H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(set, H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, bg.data());
        H5Dclose(set);
        H5Sclose(space);
        const hid_t complex = H5Tcreate(H5T_COMPOUND, 16);
        H5Tinsert(complex, "r", 0, H5T_IEEE_F64LE);
        H5Tinsert(complex, "i", 8, H5T_IEEE_F64LE);
        const hsize_t dims[4] = {1, 1, K, N},
                      chunk[4] = {1, 1, std::min<hsize_t>(K, 64), std::min<hsize_t>(N, 64)};
        space = H5Screate_simple(4, dims, nullptr);
        const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, 4, chunk);
        set = H5Dcreate2(file_, "/measurement/data", complex, space, lcpl, dcpl, H5P_DEFAULT);
        H5Dclose(set);
        H5Pclose(dcpl);
        H5Sclose(space);
        H5Tclose(complex);
        H5Pclose(lcpl);
    }
    ~MdfFixture() {
        if (file_ >= 0) H5Fclose(file_);
    }
    void Close() {
        H5Fclose(file_);
        file_ = -1;
    }
    void Int(const char* name, std::int64_t v) {
        Scalar(name, H5T_STD_I64LE, H5T_NATIVE_INT64, &v);
    }
    void Real(const char* name, double v) { Scalar(name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &v); }
    void Flag(const char* flag, std::int8_t v) {
        Scalar(("/measurement/" + std::string(flag)).c_str(), H5T_STD_I8LE, H5T_NATIVE_INT8, &v);
    }

private:
    void Scalar(const char* name, hid_t file_type, hid_t memory_type, const void* v) {
        const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
        H5Pset_create_intermediate_group(lcpl, 1);
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t set = H5Dcreate2(file_, name, file_type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(set, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
        H5Dclose(set);
        H5Sclose(space);
        H5Pclose(lcpl);
    }
    std::string path_;
    hid_t file_ = -1;
};

std::string TempFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("orbweave_reader_") + name))
        .string();
}

TEST(MdfReader, AMatrixTooLargeIsRefusedUpFrontWithTheMemoryItNeeds) {
    // 20000 bins × 32000 voxels (and a background frame), complex: 10,2 GB in double
    // precision; reconstructing needs it three times (read, in frame order, as the real
    // system): 30,7 GB.
    const std::string path = TempFile("large.mdf");
    { MdfFixture f(path, 20000, 32001); }
    EXPECT_LT(std::filesystem::file_size(path), 10u << 20);
    const auto start = std::chrono::steady_clock::now();
    try {
        ReadMdf(path, 8e9);
        ADD_FAILURE() << "read";
    } catch (const InputError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("/measurement/data of shape 1 × 1 × 20000 × 32001 needs 30,7 GB"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("8,0 GB allowed"), std::string::npos) << text;
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    std::filesystem::remove(path);
}

TEST(MdfReader, FlagsAndFieldsItNeedsAreNamed) {
    // A frame permutation announced but missing, a sparsity transform announced but its
    // name missing.
    const struct {
        const char* file;
        const char* flag;
        const char* message;
    } missing[] = {
        {"perm.mdf", "isFramePermutation", "/measurement/framePermutation is missing"},
        {"sparse.mdf", "isSparsityTransformed", "/measurement/sparsityTransformation is missing"},
    };
    for (const auto& c : missing) {
        const std::string path = TempFile(c.file);
        { MdfFixture f(path, 5, 4); }
        // Set the flag to 1 after the fact.
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t set =
            H5Dopen2(file, ("/measurement/" + std::string(c.flag)).c_str(), H5P_DEFAULT);
        const std::int8_t one = 1;
        H5Dwrite(set, H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, &one);
        H5Dclose(set);
        H5Fclose(file);
        try {
            ReadMdf(path);
            ADD_FAILURE() << c.file;
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read MDF file " + path + ": " + c.message);
        }
        std::filesystem::remove(path);
    }
}

} // namespace
