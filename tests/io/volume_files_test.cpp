/*
 * Tests the volume file reader and writer, then the code that builds particles, grids and command
 * output from volumes. It covers the header's bytes at fixed offsets, round trips at each bit
 * depth (plain and gzipped), every voxel type, Analyze pairs and vox_offset handling. It also
 * checks that damaged or oversized input is refused without touching the caller's header or data.
 * The helpers build files in memory: Nifti joins an encoded header, four extension bytes and raw
 * voxels, Gzip and Gunzip wrap zlib with gzip framing, and Put writes the bytes into a per-test
 * temp folder. The fixture also makes that folder's volume/ and project/ subfolders the
 * workspace's search folders, so ensemble lines and the command line find the files by name.
 */
#include "app/host.h"
#include "cli/cli_run.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/volume_files.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orbweave;
namespace fs = std::filesystem;

namespace {

// Compresses in a single deflate call; window bits 16 + MAX_WBITS ask zlib for a gzip wrapper. The
// buffer is sized by deflateBound, so Z_FINISH can end the stream in one pass, and it is then cut
// to total_out. A zlib failure only fails the expectation; the function still returns whatever was
// produced.
std::string Gzip(const std::string& plain) {
    z_stream z{};
    EXPECT_EQ(
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.erase(static_cast<std::size_t>(z.total_out));
    deflateEnd(&z);
    return out;
}

// Inflates into a fixed 1 MiB buffer, so a stream that unpacks to more never reaches Z_STREAM_END
// and the expectation fails. It is only used on the small files these tests write.
std::string Gunzip(const std::string& packed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.erase(static_cast<std::size_t>(z.total_out));
    inflateEnd(&z);
    return out;
}

// A single-file volume: the header with these sizes and voxel type, four extension bytes
// and `voxels` as they stand.
std::string Nifti(std::array<std::int16_t, 8> dim, int datatype, int bitpix,
                  const std::string& voxels, std::array<float, 3> pixdim = {1, 1, 1}) {
    // Starting from the default header keeps every field the test does not set, such as vox_offset
    // and the name; pixdim[0] is left alone and the three voxel sizes go to pixdim[1..3].
    TNiftiHeader h = DefaultVolumeHeader();
    h.dim = dim;
    h.datatype = static_cast<std::int16_t>(datatype);
    h.bitpix = static_cast<std::int16_t>(bitpix);
    for (std::size_t d = 0; d < 3; ++d) h.pixdim[d + 1] = pixdim[d];
    // The encoded header is 348 bytes, so the four zero bytes put the voxels at byte 352, the
    // default vox_offset the first test checks.
    return EncodeVolumeHeader(h) + std::string(4, '\0') + voxels;
}

// 8-bit voxels, one per value.
std::string U8(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Appends each value through PutLittleEndian; the int16, uint16, int32, float and double cases
// below read these bytes back as the same values.
template <class T> std::string LE(std::initializer_list<T> values) {
    std::string s;
    for (T v : values) PutLittleEndian(s, v);
    return s;
}

// Flattens the 7-D data in storage order so whole volumes compare as one vector.
std::vector<double> Values(const TData7D& v) {
    return {v.data.data(), v.data.data() + v.data.size()};
}

// Members are built in declaration order, so host exists before ws takes it; each test gets a
// fresh temp folder.
class VolumeFilesTest : public ::testing::Test {
protected:
    test::TempFolder dir{"volume"};
    RecordingHost host;
    Workspace ws{host};

    void SetUp() override {
        fs::create_directories(dir.path() / "volume");
        fs::create_directories(dir.path() / "project");
        ws.folders.volume = dir / "volume/";
        // The folders end in a slash, so a file name can be appended directly.
        ws.folders.project = dir / "project/";
    }
    // The stream is closed when the function returns, so the file is complete before the caller
    // reads it.
    std::string Put(const std::string& name, const std::string& bytes) {
        const std::string path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string Bytes(const std::string& path) { return ReadFileBytes(path); }
    TEnsemble& Add(const std::string& line) {
        // add_mnp returns the new ensemble's index, which is cast to index ws.ensembles.
        return ws.ensembles[static_cast<std::size_t>(add_mnp(ws, line, true))];
    }
};

TEST(VolumeHeader, DefaultHeaderLiesAtTheNiftiOffsets) {
    TNiftiHeader h = DefaultVolumeHeader();
    // The name is longer than 18 characters, so only its first 18 land at bytes 14 … 31 (checked
    // below).
    SetVolumeName(h, "a name longer than eighteen");
    h.pixdim[1] = 0.5f;
    const std::string b = EncodeVolumeHeader(h);
    ASSERT_EQ(b.size(), 348u);
    EXPECT_EQ(GetLittleEndian<std::int32_t>(b, 0), 348);
    EXPECT_EQ(b.substr(4, 10), "VELIN-DATA");
    EXPECT_EQ(b.substr(14, 18), "a name longer than");
    // Byte 38 is the NIfTI-1 "regular" field.
    EXPECT_EQ(b[38], 'r');
    const std::int16_t dims[8] = {3, 128, 128, 128, 1, 1, 1, 1};
    for (std::size_t d = 0; d < 8; ++d)
        EXPECT_EQ(GetLittleEndian<std::int16_t>(b, 40 + 2 * d), dims[d]) << d;
    EXPECT_EQ(GetLittleEndian<std::int16_t>(b, 70), 2);    // datatype
    EXPECT_EQ(GetLittleEndian<std::int16_t>(b, 72), 8);    // bitpix
    EXPECT_EQ(GetLittleEndian<float>(b, 80), 0.5f);        // pixdim[1]
    // 352 = the 348 header bytes plus the four extension bytes.
    EXPECT_EQ(GetLittleEndian<float>(b, 108), 352.0f);     // vox_offset
    EXPECT_EQ(GetLittleEndian<float>(b, 112), 1.0f);       // scl_slope
    EXPECT_EQ(b[123], 10);                                 // xyzt_units
    EXPECT_EQ(GetLittleEndian<std::int32_t>(b, 140), 255); // glmax
    EXPECT_EQ(b.substr(148, 80), std::string(80, ' '));
    EXPECT_EQ(b.substr(228, 24), "none" + std::string(20, ' '));
    EXPECT_EQ(GetLittleEndian<std::int16_t>(b, 254), 1); // sform_code
    EXPECT_EQ(GetLittleEndian<float>(b, 280), 1.0f);     // srow_x[0]
    EXPECT_EQ(GetLittleEndian<float>(b, 300), 1.0f);     // srow_y[1]
    EXPECT_EQ(GetLittleEndian<float>(b, 320), 1.0f);     // srow_z[2]
    EXPECT_EQ(b.substr(328, 16), std::string(16, ' '));
    EXPECT_EQ(b.substr(344, 4), std::string("n+1\0", 4));
    // Decoding the encoded bytes must give back an equal header, so the encoder and decoder agree
    // on every field.
    EXPECT_EQ(DecodeVolumeHeader(b), h);

    TNiftiHeader s = DefaultVolumeHeader();
    SetVolumeName(s, "short");
    // A short name is padded with spaces to 18 characters rather than ended with zeros.
    EXPECT_EQ(std::string(s.db_name.data(), 18), "short" + std::string(13, ' '));
}

// Every bit depth, written plainly and gzip-compressed, reads back as the normalised
// values at that depth, with the header's sizes, type and voxel size.
TEST_F(VolumeFilesTest, WrittenVolumesReadBackAtEveryDepth) {
    const int nx = 3, ny = 2, nz = 2;
    TReal3DArray v(nz, ny, nx);
    // The values run from -2,0 to 3,5 in steps of 0,5. The writer maps them onto 0 … 1, giving
    // (0,5·i) / 5,5 = i / 11, which is what `unit` below recomputes.
    for (std::size_t i = 0; i < v.size(); ++i) v.data()[i] = -2.0 + 0.5 * static_cast<double>(i);
    TNiftiHeader h = DefaultVolumeHeader();
    h.pixdim[1] = 0.25f;
    h.pixdim[3] = 2.0f;
    struct Depth {
        int bits, datatype;
        double top;
    };
    // Each depth pairs its datatype code with its largest value; for 8 bits i = 1 expects
    // nearbyint(255 / 11) = 23. The 64-bit case stores the unit values themselves, so its top is
    // unused.
    for (const Depth d : {Depth{8, 2, 255}, Depth{16, 512, 65535}, Depth{32, 768, 4294967295.0},
                          Depth{64, 64, 0}}) {
        for (const bool gzip : {false, true}) {
            SCOPED_TRACE(std::to_string(d.bits) + (gzip ? " gzip" : " plain"));
            const std::string written =
                WriteVolume(dir / "vol.bin", v, nx, ny, nz, h, d.bits, !gzip, gzip);
            EXPECT_EQ(written, dir / (gzip ? "vol.nii.gz" : "vol.nii"));
            TNiftiHeader r;
            TData7D got;
            ASSERT_TRUE(ReadVolume(written, r, got));
            EXPECT_EQ(r.datatype, d.datatype);
            EXPECT_EQ(r.bitpix, d.bits);
            EXPECT_EQ(got.dim, (std::array<std::int32_t, 8>{3, nx, ny, nz, 1, 1, 1, 1}));
            EXPECT_EQ(r.pixdim[1], 0.25f);
            EXPECT_EQ(r.pixdim[3], 2.0f);
            const std::vector<double> values = Values(got);
            ASSERT_EQ(values.size(), v.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double unit = static_cast<double>(i) / 11.0;
                const double want = d.bits == 64 ? unit : std::nearbyint(unit * d.top);
                EXPECT_DOUBLE_EQ(values[i], want) << i;
            }
            if (!gzip) {
                // A plain file is 352 bytes plus voxels × bytes per voxel, e.g. 364 for twelve
                // 8-bit voxels.
                EXPECT_EQ(fs::file_size(written),
                          352u + v.size() * static_cast<unsigned>(d.bits / 8));
            }
            // Removing the file keeps the next depth from reading a leftover.
            fs::remove(written);
        }
    }
}

TEST_F(VolumeFilesTest, EightBitValuesRoundHalvesToEven) {
    TReal3DArray v(2, 2, 2);
    for (std::size_t i = 0; i < 8; ++i) v.data()[i] = static_cast<double>(i);
    const std::string path =
        WriteVolume(dir / "eight", v, 2, 2, 2, DefaultVolumeHeader(), 8, true, false);
    // Values 0 … 7 map to i / 7 · 255, rounded: i = 1 gives 36,43 → 36, i = 2 gives 72,86 → 73, i
    // = 7 gives 255.
    EXPECT_EQ(Bytes(path).substr(352), U8({0, 36, 73, 109, 146, 182, 219, 255}));
    // The header's bytes 348 … 351 are zero.
    EXPECT_EQ(Bytes(path).substr(348, 4), std::string(4, '\0'));
    // The gzip file is the plain file, compressed.
    const std::string gz =
        WriteVolume(dir / "eight", v, 2, 2, 2, DefaultVolumeHeader(), 8, false, true);
    EXPECT_EQ(Gunzip(Bytes(gz)), Bytes(path));
}

TEST_F(VolumeFilesTest, WriterRefusesWrongArguments) {
    TReal3DArray v(2, 2, 2);
    // A depth of 12 bits and a z size of 3 that does not match the 2 × 2 × 2 array are both
    // refused before anything is written.
    EXPECT_THROW(WriteVolume(dir / "a", v, 2, 2, 2, DefaultVolumeHeader(), 12, true, false),
                 InputError);
    EXPECT_THROW(WriteVolume(dir / "a", v, 2, 2, 3, DefaultVolumeHeader(), 8, true, false),
                 InputError);
    EXPECT_FALSE(fs::exists(dir / "a.nii"));
}

// Each voxel type of the table, three voxels along x.
TEST_F(VolumeFilesTest, ReadsEveryVoxelType) {
    struct Case {
        const char* what;
        int datatype, bitpix;
        std::string voxels;
        std::vector<double> want;
        // These are the header's datatype and bitpix after reading; only rgb changes, to the
        // 32-bit unsigned type its packed values need.
        int datatype_after, bitpix_after;
    };
    const Case cases[] = {
        {"uint8", 2, 8, U8({0, 200, 255}), {0, 200, 255}, 2, 8},
        {"int8", 256, 8, U8({0x80, 0xFF, 5}), {-128, -1, 5}, 256, 8},
        {"int16", 4, 16, LE<std::int16_t>({-32768, -1, 300}), {-32768, -1, 300}, 4, 16},
        {"uint16", 512, 16, LE<std::uint16_t>({65535, 1, 300}), {65535, 1, 300}, 512, 16},
        {"rgb",
         128,
         24,
         U8({1, 2, 3, 0, 0, 255, 255, 0, 0}),
         {65536 + 512 + 3, 255, 16711680},
         768,
         32},
        {"int32",
         8,
         32,
         LE<std::int32_t>({-2147483647 - 1, -7, 70000}),
         {-2147483648.0, -7, 70000},
         8,
         32},
        {"uint32", 768, 32, LE<std::uint32_t>({4294967295u, 0, 9}), {4294967295.0, 0, 9}, 768, 32},
        {"float",
         16,
         32,
         LE<float>({-1.5f, 0.25f, 3e38f}),
         {-1.5, 0.25, static_cast<double>(3e38f)},
         16,
         32},
        {"double", 64, 64, LE<double>({-1e300, 0.1, 7}), {-1e300, 0.1, 7}, 64, 64},
        {"complex reads as zeros", 32, 64, LE<double>({1, 2, 3}), {0, 0, 0}, 32, 64},
        {"uint8 with 16 bits reads as zeros",
         2,
         16,
         LE<std::uint16_t>({1, 2, 3}),
         {0, 0, 0},
         2,
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            Put("t.nii", Nifti({3, 3, 0, 0, 0, 0, 0, 0}, c.datatype, c.bitpix, c.voxels));
        TNiftiHeader h;
        TData7D v;
        ASSERT_TRUE(ReadVolume(path, h, v));
        EXPECT_EQ(Values(v), c.want);
        EXPECT_EQ(h.datatype, c.datatype_after);
        EXPECT_EQ(h.bitpix, c.bitpix_after);
        // Sizes of 0 become 1, in the header as well.
        EXPECT_EQ(v.dim, (std::array<std::int32_t, 8>{3, 3, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(h.dim[2], 1);
    }
}

// A 4-D series in file order: x fastest, then y, z, t.
TEST_F(VolumeFilesTest, KeepsTheFileOrderOfAllDimensions) {
    std::string voxels;
    // Each of the 24 voxels holds its own position in the file.
    for (int i = 0; i < 2 * 3 * 2 * 2; ++i) voxels.push_back(static_cast<char>(i));
    const std::string path = Put("s.nii", Nifti({4, 2, 3, 2, 2, 1, 1, 1}, 2, 8, voxels));
    TNiftiHeader h;
    TData7D v;
    ASSERT_TRUE(ReadVolume(path, h, v));
    // The index runs from the outermost dimension to x, so x = 1, y = 2, z = 1, t = 1 is file
    // position 1 + 2·(2 + 3·(1 + 2·1)) = 23, the last voxel.
    EXPECT_EQ(v.data.at(0, 0, 0, 1, 1, 2, 1), 1 + 2 * (2 + 3 * (1 + 2 * 1)));
}

TEST_F(VolumeFilesTest, AnalyzePairsReadTheirHeaderFromTheHdrFile) {
    const std::string nii =
        Nifti({3, 2, 2, 1, 0, 0, 0, 0}, 4, 16, LE<std::int16_t>({1, -2, 3, -4}));
    // The pair drops the four extension bytes: the .hdr holds the 348 header bytes and the .img
    // starts with the voxels.
    Put("scan.hdr", nii.substr(0, 348));
    Put("scan.img", nii.substr(352));
    for (const char* name : {"scan.img", "scan.hdr"}) {
        SCOPED_TRACE(name);
        TNiftiHeader h;
        TData7D v;
        // Opening either file of the pair finds the other and reads the same four voxels.
        ASSERT_TRUE(ReadVolume(dir / name, h, v));
        EXPECT_EQ(Values(v), (std::vector<double>{1, -2, 3, -4}));
    }
    // Any other extension reads nothing.
    TNiftiHeader h;
    TData7D v;
    EXPECT_FALSE(ReadVolume(Put("scan.raw", nii), h, v));
    EXPECT_TRUE(v.data.empty());
}

TEST_F(VolumeFilesTest, SizeMismatchGivesTheFileAndVoxelCounts) {
    const std::array<std::int16_t, 8> dim{3, 4, 5, 6, 0, 0, 0, 0};
    TNiftiHeader h;
    TData7D v;
    ASSERT_TRUE(ReadVolume(Put("ok.nii", Nifti(dim, 2, 8, std::string(120, '\1'))), h, v));
    EXPECT_EQ(v.data.size(), 120u);
    // 4 × 5 × 6 = 120 one-byte voxels; one extra byte makes the file 473 = 352 + 121 bytes, and
    // the message shows that size against the 120 voxels.
    const std::string long_nii = Put("long.nii", Nifti(dim, 2, 8, std::string(121, '\1')));
    try {
        ReadVolume(long_nii, h, v);
        FAIL() << "no error";
    } catch (const OrbError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read volume " + long_nii +
                                             ": file size does not match with dimensions "
                                             "[473 -- 120]!");
    }
}

// Header extensions sit between the four extension bytes and vox_offset: the voxels are
// read from vox_offset on, plain or gzipped, and the size rule counts from there. A
// vox_offset below 352 (0 in some files) leaves the voxels at 352.
TEST_F(VolumeFilesTest, VoxelsStartAtVoxOffsetBehindHeaderExtensions) {
    const std::array<std::int16_t, 8> dim{3, 2, 2, 1, 0, 0, 0, 0};
    const std::string voxels = LE<std::int16_t>({1, -2, 300, 4});
    // Builds a 2 × 2 int16 volume whose header has the given vox_offset, followed by `between` and
    // `data` as they stand.
    const auto with_offset = [&](float offset, const std::string& between,
                                 const std::string& data) {
        TNiftiHeader h = DefaultVolumeHeader();
        h.dim = dim;
        h.datatype = 4;
        h.bitpix = 16;
        h.vox_offset = offset;
        return EncodeVolumeHeader(h) + between + data;
    };
    // Extension flag 1, then one extension of 48 bytes: its size, code 6 (a comment), text.
    std::string extension = LE<std::int32_t>({48, 6}) + "made by a scanner";
    // The extension fills out to 48 bytes, so 348 + 4 flag bytes + 48 = 400, matching the offset
    // written in the header.
    extension.resize(48, '\0');
    const std::string flag{'\1', '\0', '\0', '\0'};
    const std::string at400 = with_offset(400, flag + extension, voxels);
    ASSERT_EQ(at400.size(), 400u + 8u);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case good[] = {
        {"ext.nii", at400},
        {"ext.nii.gz", Gzip(at400)},
        {"zero.nii", with_offset(0, std::string(4, '\0'), voxels)},
        {"zero.nii.gz", Gzip(with_offset(0, std::string(4, '\0'), voxels))},
    };
    for (const Case& c : good) {
        TNiftiHeader h;
        TData7D v;
        ASSERT_TRUE(ReadVolume(Put(c.name, c.bytes), h, v)) << c.name;
        EXPECT_EQ(Values(v), (std::vector<double>{1, -2, 300, 4})) << c.name;
    }
    // The file sizes (for .gz unpacked) against the 8 voxel bytes behind byte 400.
    const Case bad[] = {
        {"long.nii", at400 + "x"},
        {"long.nii.gz", Gzip(at400 + "x")},
        {"short.nii", at400.substr(0, at400.size() - 2)},
    };
    // 409 is the 408 expected bytes plus one extra, and 406 is two short; for .gz the unpacked
    // size counts. Each message shows the 4 voxels.
    const char* sizes[] = {"[409 -- 4]!", "[409 -- 4]!", "[406 -- 4]!"};
    for (std::size_t k = 0; k < std::size(bad); ++k) {
        const std::string path = Put(bad[k].name, bad[k].bytes);
        TNiftiHeader h;
        TData7D v;
        try {
            ReadVolume(path, h, v);
            ADD_FAILURE() << bad[k].name;
        } catch (const OrbError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read volume " + path +
                                                 ": file size does not match with dimensions " +
                                                 sizes[k]);
        }
    }
    TNiftiHeader h;
    TData7D v;
    // A vox_offset that is not a whole byte position is refused; the message prints it with a
    // decimal comma.
    const std::string half = Put("half.nii", with_offset(400.5f, flag + extension, voxels));
    try {
        ReadVolume(half, h, v);
        ADD_FAILURE() << "a vox_offset between bytes";
    } catch (const OrbError& e) {
        EXPECT_NE(std::string(e.what()).find("vox_offset 400,5"), std::string::npos) << e.what();
    }
    // A header read with its offset and written again: the writer puts the voxels behind
    // the four extension bytes and says so.
    ASSERT_TRUE(ReadVolume(dir / "ext.nii", h, v));
    // Like v at 149, the array takes z, y, x sizes, here 1 × 2 × 2 for the four voxels.
    TReal3DArray volume(1, 2, 2);
    std::copy_n(v.data.data(), 4, volume.data());
    const std::string again = WriteVolume(dir / "again.nii", volume, 2, 2, 1, h, 16, true, false);
    TNiftiHeader back;
    TData7D read;
    ASSERT_TRUE(ReadVolume(again, back, read));
    EXPECT_EQ(back.vox_offset, 352.0f);
    EXPECT_EQ(read.data.size(), 4u);
}

// Inputs that must be refused with a message, leaving the caller's header and volume as
// they were, and without allocating what a header merely claims.
TEST_F(VolumeFilesTest, RefusesDamagedAndOversizedVolumes) {
    // 4 × 5 × 6 voxels of one byte each, so the sizes match exactly.
    const std::string good = Nifti({3, 4, 5, 6, 0, 0, 0, 0}, 2, 8, std::string(120, '\7'));
    std::string damaged = Gzip(good + std::string(5000, 'x'));
    // Every seventh byte is inverted, leaving the first and last 20 bytes intact, so the stream
    // starts like gzip but its data is broken.
    for (std::size_t i = 20; i < damaged.size() - 20; i += 7)
        damaged[i] = static_cast<char>(~damaged[i]);
    std::string big_endian = good; // sizeof_hdr written the other way round
    // Reversing the first four bytes writes sizeof_hdr 348 in big-endian order, which the reader
    // recognises and refuses.
    std::reverse(big_endian.begin(), big_endian.begin() + 4);
    const std::string bomb =
        Gzip(Nifti({3, 1, 1, 1, 0, 0, 0, 0}, 2, 8, std::string(1000000, '\0')));
    struct Case {
        const char* what;
        std::string name, bytes, message;
    };
    const Case cases[] = {
        {"truncated nii", "a.nii", good.substr(0, good.size() - 1),
         "file size does not match with dimensions [471 -- 120]!"},
        {"shorter than a header", "a.nii", good.substr(0, 100), "shorter than a header"},
        {"empty gz", "a.nii.gz", "", "end too early"},
        {"truncated gz", "a.nii.gz", Gzip(good).substr(0, 60), "end too early"},
        {"damaged gz", "a.nii.gz", damaged, "damaged gzip data"},
        {"not gzip at all", "a.nii.gz", good, "damaged gzip data"},
        {"gz unpacks to more than it should", "a.nii.gz", bomb,
         "file size does not match with dimensions [1000352 -- 1]!"},
        {"negative size", "a.nii", Nifti({3, 4, -5, 6, 0, 0, 0, 0}, 2, 8, ""), "negative size -5"},
        {"product beyond 64 bits", "a.nii",
         Nifti({7, 32767, 32767, 32767, 32767, 32767, 32767, 32767}, 2, 8, ""),
         "exceed the limit of 268435456"},
        {"beyond the memory", "a.nii.gz",
         Gzip(Nifti({3, 32767, 32767, 1, 0, 0, 0, 0}, 2, 8, std::string(1000, '\1'))),
         "exceed the limit"},
        {"more voxel bytes than any type takes", "a.nii.gz",
         Gzip(Nifti({3, 1024, 1024, 256, 0, 0, 0, 0}, 2, 32767, std::string(1000, '\1'))),
         "bytes of voxels exceed the limit"},
        {"negative bits", "a.nii", Nifti({3, 1, 1, 1, 0, 0, 0, 0}, 2, -8, ""), "-8 bits per voxel"},
        {"no bits: any size for nothing", "a.nii",
         Nifti({3, 1024, 1024, 128, 0, 0, 0, 0}, 2, 0, ""), "0 bits per voxel are not read"},
        {"big-endian", "a.nii", big_endian, "big-endian"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Put(c.name, c.bytes);
        TNiftiHeader h = DefaultVolumeHeader();
        TData7D v;
        // A sentinel: after a refusal the header must still equal the default and dim[0] must
        // still be 42, so the reader writes its outputs only after every check passes.
        v.dim[0] = 42;
        try {
            ReadVolume(path, h, v);
            ADD_FAILURE() << "no error";
        } catch (const OrbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(h, DefaultVolumeHeader());
        EXPECT_EQ(v.dim[0], 42);
        fs::remove(path);
    }
    // A missing partner of an Analyze pair.
    Put("lone.hdr", good.substr(0, 348));
    TNiftiHeader h;
    TData7D v;
    // A .hdr without its .img throws rather than returning false.
    EXPECT_THROW(ReadVolume(dir / "lone.hdr", h, v), OrbError);
}

// --- The distribution keywords -----------------------------------------------------------

// A 3 × 2 × 2 volume, voxel i holding i, voxel size 0,5 × 2 × 3 mm; and a 4-D series of
// two such volumes, the second holding 10·i.
class VolumeDistributionTest : public VolumeFilesTest {
protected:
    // tiny appears as a .nii in volume/, gzipped in project/ and as a .hdr/.img pair in volume/.
    // series stacks tiny's values and ten times them as two volumes, and 10·11 = 110 still fits in
    // a byte.
    void SetUp() override {
        VolumeFilesTest::SetUp();
        std::string one, two;
        for (int i = 0; i < 12; ++i) {
            one.push_back(static_cast<char>(i));
            two.push_back(static_cast<char>(10 * i));
        }
        const std::string tiny = Nifti({3, 3, 2, 2, 0, 0, 0, 0}, 2, 8, one, {0.5f, 2, 3});
        Put("volume/tiny.nii", tiny);
        Put("project/tiny.nii.gz", Gzip(tiny));
        Put("volume/tiny.hdr", tiny.substr(0, 348));
        Put("volume/tiny.img", one);
        Put("volume/series.nii", Nifti({4, 3, 2, 2, 2, 0, 0, 0}, 2, 8, one + two, {0.5f, 2, 3}));
    }
    // Voxel i sits at x = i % 3, y = (i / 3) % 2, z = i / 6, scaled by the voxel size 0,5 × 2 × 3;
    // voxel 11 lies at (1, 2, 3).
    static TPoint3D Corner(int i) { return {0.5 * (i % 3), 2.0 * ((i / 3) % 2), 3.0 * (i / 6)}; }
};

TEST_F(VolumeDistributionTest, OneParticlePerVoxelAboveTheThreshold) {
    struct Case {
        const char* line;
        std::vector<int> voxels; // kept, in z, y, x order
        double scale;            // weight = scale · voxel number
    };
    const Case cases[] = {
        {"nii tiny", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1},
        {"NII tiny 0 8", {9, 10, 11}, 1},
        {"gz tiny.nii 0 9,5", {10, 11}, 1}, // found in the project folder
        {"hdr tiny 3 10", {11}, 1},         // a volume word on a 3-D image is not used
        {"img tiny 0 -1", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1},
        {"nii series 1 50", {6, 7, 8, 9, 10, 11}, 10},
        {"nii series 7 50", {6, 7, 8, 9, 10, 11}, 10},       // clamped to the last volume
        {"nii series -2 5", {6, 7, 8, 9, 10, 11}, 1},        // clamped to the first
        {"nii series 0,5 25", {5, 6, 7, 8, 9, 10, 11}, 5.5}, // halfway: 5,5·i
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ws.ensembles.clear();
        const TEnsemble& e = Add(c.line);
        ASSERT_EQ(e.mnps.size(), c.voxels.size());
        // The weight pattern keeps 12 entries, one per voxel, whatever the count of kept
        // particles; only the first entries are compared.
        ASSERT_EQ(e.weightpattern.size(), 12u);
        for (std::size_t j = 0; j < c.voxels.size(); ++j) {
            test::ExpectPointNear(e.mnps[j].pos, Corner(c.voxels[j]), 1e-12,
                                  "particle " + std::to_string(j));
            EXPECT_DOUBLE_EQ(e.weightpattern[j], c.scale * c.voxels[j]);
            // The grid index of each particle is its voxel's x index.
            EXPECT_EQ(e.MFA.data[j].indices.x, c.voxels[j] % 3);
        }
        EXPECT_FALSE(e.changed); // updated
        // The grid's z size matches the volume's two slices.
        EXPECT_EQ(e.MFA.MCube_size.z, 2);
    }
}

TEST_F(VolumeDistributionTest, MeanAndVarianceReplaceTheVoxelWeights) {
    // Threshold 5 keeps voxels 6 … 11, six particles, while the two further words set all 12
    // weights to 2.
    const TEnsemble& e = Add("nii tiny 0 5 2 0");
    EXPECT_EQ(e.mnps.size(), 6u);
    EXPECT_EQ(e.weightpattern, TReal1DArray(12, 2.0));
}

TEST_F(VolumeDistributionTest, FailuresLeaveNoParticles) {
    // The ensemble starts as a cuboid with particles, so the checks below show each failure clears
    // them.
    TEnsemble& e = Add("CUBOID 2 2 2 1 1 1");
    // A missing file fails quietly; a damaged one stops with the reader's message.
    e.settings = "nii missing";
    create_mnplist(ws, 0, true);
    EXPECT_TRUE(e.mnps.empty());
    // Five voxel bytes for a 3 × 2 × 2 volume is a size mismatch, which throws.
    Put("volume/broken.nii", Nifti({3, 3, 2, 2, 0, 0, 0, 0}, 2, 8, "short"));
    e.settings = "nii broken";
    EXPECT_THROW(create_mnplist(ws, 0, true), OrbError);
    EXPECT_TRUE(e.mnps.empty());
    EXPECT_TRUE(e.weightpattern.empty());
    // A word that is no number.
    e.settings = "nii series x";
    // The volume word is parsed as a number, and "x" throws ConversionError.
    EXPECT_THROW(create_mnplist(ws, 0, true), ConversionError);
}

TEST_F(VolumeDistributionTest, LoadingAFileSetsTheLineAndBuildsTheEnsemble) {
    Add("CUBOID 1 1 1 1 1 1");
    LoadEnsembleFile(ws, 0, dir / "project/tiny.nii.gz");
    // The loaded file becomes the settings line: type and name without the extension that names
    // the type, so ".nii.gz" keeps ".nii". The ensemble is rebuilt with 11 particles, voxel 0
    // falling below the default threshold.
    EXPECT_EQ(ws.ensembles[0].settings, "gz tiny.nii");
    EXPECT_EQ(ws.ensembles[0].mnps.size(), 11u);
    LoadEnsembleFile(ws, 0, dir / "volume/tiny.hdr");
    EXPECT_EQ(ws.ensembles[0].settings, "hdr tiny");
    EXPECT_EQ(ws.ensembles[0].mnps.size(), 11u);
}

// --- "save nifti" ------------------------------------------------------------------------

TEST_F(VolumeFilesTest, SaveNiftiWritesTheGridWithBordersInvertedAsGzip) {
    STLVoxelGrid grid;
    // An empty grid writes nothing, and the plain/gzip choice does not matter.
    SaveNifti(ws, grid, nullptr, false, dir / "none");
    EXPECT_FALSE(fs::exists(dir / "none.nii.gz"));

    // One slice, one row, two voxels along x, the second one set.
    grid.voxels = TReal3DArray(1, 1, 2);
    grid.voxels(0, 0, 1) = 1;
    grid.dx = 0.5;
    grid.dy = 0.25;
    grid.dz = 2;
    VoxelBorders b;
    // One border layer before x and one after z turns the 1 × 1 × 2 grid into 3 × 1 × 2. In file
    // order, z = 0 reads border, empty, set voxel, and the z = 1 layer is all border.
    b.x_min = 1;
    b.z_max = 1;
    // With gzip on, ".gz" is appended to the .nii name and no plain file is left.
    const std::string path = SaveNifti(ws, grid, &b, true, dir / "stl.nii");
    EXPECT_EQ(path, dir / "stl.nii.gz");
    EXPECT_FALSE(fs::exists(dir / "stl.nii"));
    TNiftiHeader h;
    TData7D v;
    ASSERT_TRUE(ReadVolume(path, h, v));
    EXPECT_EQ(v.dim, (std::array<std::int32_t, 8>{3, 3, 1, 2, 1, 1, 1, 1}));
    // Inverted: the set voxel is 0, the empty ones and the border 255.
    EXPECT_EQ(Values(v), (std::vector<double>{255, 255, 0, 255, 255, 255}));
    EXPECT_EQ(std::string(h.db_name.data(), 18), "STL-conversion    ");
    EXPECT_EQ(h.pixdim[1], 0.5f);
    EXPECT_EQ(h.pixdim[3], 2.0f);
}

// --- orbweave-cli volume ------------------------------------------------------------------

TEST_F(VolumeFilesTest, CliPrintsTheVolumeAndWritesItAgain) {
    std::string one;
    for (int i = 0; i < 12; ++i) one.push_back(static_cast<char>(i));
    const std::string in = Put("c.nii", Nifti({3, 3, 2, 2, 0, 0, 0, 0}, 2, 8, one, {0.5f, 2, 3}));
    const test::CliRun r = test::RunQuiet(
        {"volume", in, "--threshold", "8,5", "--save-nii", dir / "out.nii.gz", "--bits", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::Contains(r.out, "dimensions: 3 x 2 x 2 (3-D)")) << r.out;
    EXPECT_TRUE(test::Contains(r.out, "voxel size: 0,5 2 3")) << r.out;
    EXPECT_TRUE(test::Contains(r.out, "values: 0 ... 11")) << r.out;
    EXPECT_TRUE(test::Contains(r.out, "voxels above 8,5: 3")) << r.out;
    TNiftiHeader h;
    TData7D v;
    ASSERT_TRUE(ReadVolume(dir / "out.nii.gz", h, v));
    EXPECT_EQ(h.bitpix, 16);
    EXPECT_EQ(v.data.at(0, 0, 0, 0, 1, 1, 2), 65535);

    // A file shorter than a header ends the command with status 1 and the reader's message on the
    // error stream.
    const test::CliRun bad = test::RunQuiet({"volume", Put("d.nii", "too short")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(test::Contains(bad.err, "shorter than a header")) << bad.err;
    // A bit depth the writer refuses ends with status 2, not 1.
    EXPECT_EQ(test::RunQuiet({"volume", in, "--save-nii", dir / "x.nii", "--bits", "12"}).status,
              2);
}

} // namespace
