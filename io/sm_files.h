// The files of a system-matrix run. Every writer replaces the extension of the name it is
// given by its own (so the matrix, given the base name without extension, loses a last
// period of the file infos and what follows, while the other files, given base + their
// extension, keep it), overwrites an existing file, creates missing folders and throws
// OrbError "cannot write file: <name> (<cause>)" when it cannot write. Binary values are
// little-endian. Given a FileSet, a writer adds its file to the set (core/file_io.h: the
// files of one matrix are then put in place together by the set's Commit); without one it
// writes the file at once, under a temporary name of its own renamed over the target.
//
//   .sm   int32 rows m, int32 columns n, then row 0 (n doubles, voxel 0 … n-1), row 1, …
//   .txt  the SM info, 15 lines with CR LF ends (type=, img_x=, img_y=, SM_m=, SM_n=, mx=,
//         my=, ND=, delta_f=, SR=, f1=, f2=, note=, MNPnote=, ADDnote=), reals with six
//         decimals and the decimal comma
//   .3dt  int32 count c, then c points of three doubles x, y, z (mm, voxel order)
//   .int  the ARSM peak list, and _order.int the pair order (io/data_files.h WriteIntegers)
#pragma once

#include "core/arrays.h"
#include "core/file_io.h"
#include "systemmatrix/sm_settings.h"

#include <string>
#include <vector>

namespace orbweave {

// Returns the name written. A matrix of more than 2147483647 rows or columns throws
// InputError.
std::string WriteSystemMatrix(const std::string& file_name, const TReal2DArray& matrix,
                              FileSet* set = nullptr);
// Reads a .sm file. Throws OrbError "cannot read file: <name> (<cause>)" when it cannot be
// read, and InputError when its size is not 8 + 8·m·n bytes for its header's m and n
// (a truncated or foreign file is never read past its end).
TReal2DArray ReadSystemMatrix(const std::string& file_name);
std::string WriteSMInfo(const std::string& file_name, const TSMSettings& info,
                        FileSet* set = nullptr);
std::string WriteVoxelPositions(const std::string& file_name, const TPoint1DArray& points,
                                FileSet* set = nullptr);

// The 15 lines of the .txt file.
std::vector<std::string> SMInfoLines(const TSMSettings& info);

} // namespace orbweave
