// Data files: signals, spectra, field images and point lists as small headerless binary
// files, plus a text descriptor for signal data sets.
//
// Every binary value is little-endian; doubles are IEEE 754 binary64, integers two's
// complement. The formats, chosen by extension:
//   .dbl   TReal1DArray     8 bytes per value, nothing else
//   .int   TInteger1DArray  4 bytes per value (32-bit signed), nothing else
//   .1dv   TPoint1DArray    x, y, z as three doubles per point, nothing else
//   .2df   TField           a 32-byte header, then the rows
//   .mpi   TMPIData         a text descriptor plus a .dbl of the same base name
//   .cmpi  TCMPIData        the same, the .dbl holding real and imaginary parts in turn
//
// .2df header: offset 0 sx (columns, int32), 4 sy (rows, int32), 8 max (double),
// 16 min (double), 24 maxcoords.x (uint16), 26 maxcoords.y (uint16), 28 maxcoords.y
// again, 30 two bytes without meaning (written as zero, ignored on reading); from offset
// 32 row 0 (sx doubles), row 1, … row sy - 1.
//
// Descriptor (.mpi, .cmpi): text with CR LF line ends: the data set's name, the sampling
// rate as a decimal integer, the file name (without folder) of the data file, then one
// line per info entry.
//
// Every writer replaces the extension of the name it is given by its own (an existing
// file is overwritten, missing folders are created) and returns the name it wrote. The
// readers read the name as given. Writers that take a FileSet add their file to that set
// when one is given (it is then put in place with the set's other files by its Commit)
// and otherwise write it at once.
#pragma once

#include "core/file_io.h"

#include "core/arrays.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// A real data set as it is written to a descriptor and its data file.
struct TMPIData {
    std::string Name;
    std::int32_t Samplingrate = 0; // samples per second
    TReal1DArray data;
    std::vector<std::string> info; // free text lines
};

// The same with complex values.
struct TCMPIData {
    std::string Name;
    std::int32_t Samplingrate = 0;
    TComplex1DArray data;
    std::vector<std::string> info;
};

// A data set with a copy of `values` and no info lines.
TMPIData NewMPIData(const std::string& name, std::int32_t samplingrate, const TReal1DArray& values);

// The binary writers throw OrbError "cannot write file: <name> (<cause>)" when the file
// cannot be created or written.
std::string WriteReals(const std::string& file_name, const TReal1DArray& values,
                       FileSet* set = nullptr);
std::string WriteIntegers(const std::string& file_name, const TInteger1DArray& values,
                          FileSet* set = nullptr);
std::string WritePointList(const std::string& file_name, const TPoint1DArray& points,
                           FileSet* set = nullptr);
// Writes field.sx columns of the first field.sy rows of field.data. Throws InputError
// "field size does not match its data" when sx or sy is negative or data is smaller.
std::string WriteField(const std::string& file_name, const TField& field);

// Write the descriptor and, beside it, the data file named in it, and return the
// descriptor's name. The two are put in place together, the data file first: a descriptor
// never names a data file that is missing, and a failure leaves neither. A data file that
// cannot be written throws like WriteReals. A descriptor that cannot be written raises
// nothing: the result is empty, `failure` (when given) gets the error's text ("cannot
// write file: <name>.mpi (<cause>)"), and the data file is not left either; a caller that
// does not report the empty result itself raises that text. An info entry holding a line
// break is read back as several entries.
std::string WriteMPIData(const std::string& file_name, const TMPIData& data,
                         std::string* failure = nullptr);
std::string WriteCMPIData(const std::string& file_name, const TCMPIData& data,
                          std::string* failure = nullptr);

// The readers throw OrbError "cannot read file: <name> (<cause>)" for a file that cannot
// be read (also a folder, a device or a pipe, and a file too large for the memory) and
// "truncated file: <name>" when its size does not fit the layout (a partial value,
// a .2df shorter than its header announces, a .cmpi data file with an odd count). No
// other kind of error leaves a reader.
// A .2df longer than its header announces, or with a negative size, throws OrbError
// "damaged file: <name>". A .2df gives no minimum position (mincoords stays 0, 0).
TReal1DArray ReadReals(const std::string& file_name);
TInteger1DArray ReadIntegers(const std::string& file_name);
TPoint1DArray ReadPointList(const std::string& file_name);
TField ReadField(const std::string& file_name);
// A descriptor needs its three lines (else "truncated file"); a sampling rate that is not
// a whole number throws ConversionError "<name>, line 2: '1,5' is not a valid integer
// value". The data file is looked up in the descriptor's folder under the name on the
// third line (an empty name leaves the folder itself, which is refused as above).
TMPIData ReadMPIData(const std::string& file_name);
TCMPIData ReadCMPIData(const std::string& file_name);

} // namespace orbweave
