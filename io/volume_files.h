// Volume images: the NIfTI-1 / Analyze 7.5 reader (single .nii files, gzip-compressed
// .nii.gz files and .hdr/.img pairs), the NIfTI-1 writer with its default header, and the
// "save nifti" export of a voxel grid.
//
// Only little-endian files are read. The voxels of a single file start at vox_offset (past
// the header extensions of a file that has any), or at byte 352 (348 header bytes and four
// extension bytes) when vox_offset is below that; an Analyze image file holds only voxels.
// The scaling fields scl_slope and scl_inter are carried but never applied.
#pragma once

#include "core/arrays.h"
#include "geometry/mesh_particles.h"

#include <array>
#include <cstdint>
#include <string>

namespace orbweave {

struct Workspace;

// The 348-byte NIfTI-1 header, field for field in file order.
struct TNiftiHeader {
    std::int32_t sizeof_hdr = 348;
    std::array<char, 10> data_type{};
    std::array<char, 18> db_name{};
    std::int32_t extents = 0;
    std::int16_t session_error = 0;
    char regular = 0;
    char dim_info = 0;
    std::array<std::int16_t, 8> dim{};
    float intent_p1 = 0, intent_p2 = 0, intent_p3 = 0;
    std::int16_t intent_code = 0;
    std::int16_t datatype = 0;
    std::int16_t bitpix = 0;
    std::int16_t slice_start = 0;
    std::array<float, 8> pixdim{};
    float vox_offset = 0;
    float scl_slope = 0, scl_inter = 0;
    std::int16_t slice_end = 0;
    char slice_code = 0;
    char xyzt_units = 0;
    float cal_max = 0, cal_min = 0, slice_duration = 0, toffset = 0;
    std::int32_t glmax = 0, glmin = 0;
    std::array<char, 80> descrip{};
    std::array<char, 24> aux_file{};
    std::int16_t qform_code = 0, sform_code = 0;
    float quatern_b = 0, quatern_c = 0, quatern_d = 0;
    float qoffset_x = 0, qoffset_y = 0, qoffset_z = 0;
    std::array<float, 4> srow_x{}, srow_y{}, srow_z{};
    std::array<char, 16> intent_name{};
    std::array<char, 4> magic{};

    bool operator==(const TNiftiHeader&) const = default;
};

inline constexpr std::size_t kNiftiHeaderBytes = 348;
// Where the voxels of a single-file volume without header extensions start, and where the
// writer puts them: the header and four extension bytes.
inline constexpr std::size_t kNiftiVoxelOffset = 352;

// The largest volume the reader builds: 2^28 voxels (2 GiB of doubles). A header that asks
// for more is refused before anything is allocated, whatever the file holds.
inline constexpr std::uint64_t kMaxVolumeVoxels = std::uint64_t{1} << 28;

// The header every volume this program makes starts from: 3-D, 128³ voxels of 1 mm,
// 8-bit unsigned, millimetres and seconds, the identity as the voxel-to-world rows.
TNiftiHeader DefaultVolumeHeader();

// db_name := the first 18 characters of `text`, padded with blanks.
void SetVolumeName(TNiftiHeader& header, const std::string& text);

// The header as its 348 little-endian bytes, and back (`bytes` must hold at least 348).
std::string EncodeVolumeHeader(const TNiftiHeader& header);
TNiftiHeader DecodeVolumeHeader(const std::string& bytes);

// Reads a volume by the extension of `file_name`, upper-cased: ".NII" a single file,
// ".GZ" a gzip-compressed single file, ".HDR" or ".IMG" the header from the ".hdr" file
// and the voxels from the ".img" file of the same name. Any other extension reads nothing
// and returns false.
//
// `volume.dim` gets the header's dim[0 … 7] with every size below 1 taken as 1 (the header
// is corrected the same way) and `volume.data` the voxels as doubles,
// data[d7][d6][d5][d4][d3][d2][d1] with d1 (x) fastest as in the file. The voxel types are
// (datatype/bitpix) 2/8 uint8, 256/8 int8, 4/16 int16, 512/16 uint16, 8/32 int32,
// 768/32 uint32, 16/32 float, 64/64 double and 128/24 RGB, which reads each voxel as
// R·65536 + G·256 + B and marks the header 768/32; any other pair reads as zeros.
//
// Throws OrbError, with `header` and `volume` unchanged, for
//  - a file that cannot be read, or a missing .hdr/.img partner;
//  - a file too short for a header, a big-endian or NIfTI-2 header;
//  - a negative size, fewer than 8 bits per voxel, a volume of more than kMaxVolumeVoxels
//    voxels or of more than 8 bytes of voxel data per voxel of that limit;
//  - a vox_offset from 352 on that is not a whole number or lies beyond 8·kMaxVolumeVoxels;
//  - damaged gzip data;
//  - voxel bytes that do not match the dimensions: "cannot read volume <file>: file size
//    does not match with dimensions [<file size in bytes> -- <voxel count>]!" (the file
//    size less the voxels' start must be the voxel bytes; for .gz the size of the unpacked
//    data, for a pair the .img file's).
bool ReadVolume(const std::string& file_name, TNiftiHeader& header, TData7D& volume);

// ReadVolume for the ensembles' distribution lines: the voxels, and the header's pixdim.
// A file of an unknown extension gives an OrbError.
TData7D ReadVolumeVoxels(const std::string& file_name, std::array<double, 8>& pixdim);

// Writes volume[z][y][x] (nz × ny × nx, which must be the volume's shape) as a NIfTI-1
// file. The values are first mapped onto 0 … 1 (minimum to 0, maximum to 1; a constant
// volume becomes zeros), then stored with `bits` 8, 16 or 32 as unsigned integers
// round(v · (2^bits − 1)) (halves to even) or with 64 as doubles. The header is `header`
// with dim[1 … 3] = nx, ny, nz and the matching datatype/bitpix (2/8, 512/16, 768/32,
// 64/64) and vox_offset 352. With `plain` the file name with its extension replaced by
// ".nii" is written, with `gzip` that name + ".gz" (gzip, default compression). Returns the
// last path written. InputError for other bits, a shape that does not match, or sizes beyond the
// header's 16-bit fields; OrbError when a file cannot be written.
std::string WriteVolume(const std::string& file_name, const TReal3DArray& volume, int nx, int ny,
                        int nz, const TNiftiHeader& header, int bits, bool plain, bool gzip);

// The header of a voxel grid made from an STL model: the default header with db_name
// `description` and the voxel sizes dx, dy, dz in mm.
TNiftiHeader VoxelGridHeader(const std::string& description, double dx, double dy, double dz);

// The writer "save nifti" hands to SaveVoxelGrid: `volume` with the grid's header,
// 8 bits, gzip only, to `file` with the extension ".nii.gz" ("scan", "scan.nii" and
// "scan.nii.gz" all give "scan.nii.gz"). Returns the path written.
std::string WriteVoxelVolume(const std::string& file, const TReal3DArray& volume,
                             const STLVoxelGrid& grid);

// "save nifti" (3D tab): nothing happens while the grid is empty (returns ""); otherwise
// the grid with its border layers (when given) and, with `invert`, every value v as 1 − v
// is written by WriteVoxelVolume and the message "nifti volume saved: <path>" added.
// InputError as PrepareVoxelVolume says, OrbError when the file cannot be written.
std::string SaveNifti(Workspace& ws, const STLVoxelGrid& grid, const VoxelBorders* borders,
                      bool invert, const std::string& file);

} // namespace orbweave
