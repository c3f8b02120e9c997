/*
 * Writes the files of a system-matrix run and reads the matrix back. The .sm file holds two int32
 * counts, then the doubles as they lie in memory. The .txt file holds key=value lines ended by CR
 * LF. The .3dt file holds an int32 count, then X, Y and Z doubles per point. Each writer forces
 * its extension and hands its bytes to a FileSet: the caller's, so that several files are
 * committed together, or a one-file set committed at once. ReadSystemMatrix checks the header
 * against the file size before it allocates anything.
 */
#include "io/sm_files.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace orbweave {

static_assert(std::endian::native == std::endian::little,
              "the system-matrix files are written straight from memory");

namespace {

std::int32_t Count32(std::size_t v, const char* what) {
    // The file stores counts as int32, so more than 2147483647 throws InputError before any byte
    // is queued.
    if (v > 2147483647u) throw InputError(std::string("too many ") + what + " for a matrix file");
    return static_cast<std::int32_t>(v);
}

// The bytes as the file `name`: written now, or with `set` added to the set.
void WriteFile(const std::string& name, std::initializer_list<std::string_view> pieces,
               FileSet* set) {
    if (set) {
        // With a set the pieces are only queued, and the file appears when the caller commits.
        set->Add(name, pieces);
    } else {
        FileSet one;
        one.Add(name, pieces);
        one.Commit();
    }
}

} // namespace

std::string WriteSystemMatrix(const std::string& file_name, const TReal2DArray& matrix,
                              FileSet* set) {
    const std::string name = ReplaceFileExtension(file_name, ".sm");
    // Both counts are checked first, so an oversized matrix throws before WriteFile.
    const std::int32_t m = Count32(matrix.rows(), "rows"), n = Count32(matrix.cols(), "columns");
    // Written from the matrix itself (a copy of a large matrix in one string would double
    // the memory of the run).
    char header[8];
    // Rows, then columns, each 4 bytes in little-endian order.
    std::memcpy(header, &m, 4);
    std::memcpy(header + 4, &n, 4);
    // The matrix goes out as one piece of size()·8 bytes: a 3×4 matrix makes a file of 8 + 96 =
    // 104 bytes.
    WriteFile(
        name,
        {std::string_view(header, 8), std::string_view(reinterpret_cast<const char*>(matrix.data()),
                                                       matrix.size() * sizeof(double))},
        set);
    return name;
}

std::vector<std::string> SMInfoLines(const TSMSettings& s) {
    // Reals get six decimals through the "0.000000" pattern, and integers are written whole.
    auto six = [](double v) { return FormatFloat("0.000000", v); };
    return {"type=" + s._type,
            "img_x=" + IntToStr(s.img_X),
            "img_y=" + IntToStr(s.img_Y),
            "SM_m=" + IntToStr(s.SM_m),
            "SM_n=" + IntToStr(s.SM_n),
            "mx=" + IntToStr(s.mx),
            "my=" + IntToStr(s.my),
            "ND=" + six(s.ND),
            "delta_f=" + six(s.delta_f),
            "SR=" + IntToStr(s.SR),
            "f1=" + six(s.f1),
            "f2=" + six(s.f2),
            "note=" + s._note,
            "MNPnote=" + s._MNPnote,
            "ADDnote=" + s._addnote};
}

TReal2DArray ReadSystemMatrix(const std::string& file_name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(file_name, ec);
    // Both a status error and a missing path are reported as "does not exist".
    if (ec || !fs::exists(st))
        throw OrbError("cannot read file: " + file_name + " (it does not exist)");
    if (!fs::is_regular_file(st))
        throw OrbError("cannot read file: " + file_name + " (it is not a regular file)");
    const std::uintmax_t bytes = fs::file_size(file_name, ec);
    std::ifstream in(file_name, std::ios::binary);
    if (ec || !in) throw OrbError("cannot read file: " + file_name + " (cannot open it)");
    std::int32_t m = 0, n = 0;
    in.read(reinterpret_cast<char*>(&m), 4);
    in.read(reinterpret_cast<char*>(&n), 4);
    // A file shorter than 8 bytes fails the read, and negative counts are refused before the
    // unsigned casts below.
    if (!in || m < 0 || n < 0)
        throw InputError("not a system matrix: " + file_name +
                         " (no header of row and column counts)");
    // Compared in 64 bits: m and n below 2^31 make 8·m·n at most 2^65, so the product is
    // checked against the size before it is formed.
    const std::uintmax_t cells = static_cast<std::uintmax_t>(m) * static_cast<std::uintmax_t>(n);
    // bytes < 8 guards the subtraction, the second test keeps 8·cells from overflowing, and the
    // third demands the exact size: 2×3 needs 8 + 48 = 56 bytes, so 55 or 57 bytes are refused.
    if (bytes < 8 || cells > (bytes - 8) / 8 || 8 + 8 * cells != bytes)
        throw InputError("not a system matrix: " + file_name + " (" + IntToStr(m) + " x " +
                         IntToStr(n) + " values do not fit its " +
                         IntToStr(static_cast<std::int64_t>(bytes)) + " bytes)");
    // The matrix is allocated only after the size check, so a damaged header cannot ask for more
    // memory than the file holds.
    TReal2DArray matrix(static_cast<std::size_t>(m), static_cast<std::size_t>(n), ForOverwrite{});
    // cells·8 equals bytes − 8 here, so it fits the stream size.
    in.read(reinterpret_cast<char*>(matrix.data()), static_cast<std::streamsize>(cells * 8));
    if (!in) throw OrbError("cannot read file: " + file_name + " (read failed)");
    return matrix;
}

std::string WriteSMInfo(const std::string& file_name, const TSMSettings& info, FileSet* set) {
    const std::string name = ReplaceFileExtension(file_name, ".txt");
    std::string text;
    // CR LF ends every line, the last one included.
    for (const std::string& line : SMInfoLines(info)) text += line + "\r\n";
    WriteFile(name, {text}, set);
    return name;
}

std::string WriteVoxelPositions(const std::string& file_name, const TPoint1DArray& points,
                                FileSet* set) {
    const std::string name = ReplaceFileExtension(file_name, ".3dt");
    std::string bytes;
    // The reserve is exact: 4 bytes for the count plus 24 per point.
    bytes.reserve(4 + points.size() * 24);
    // The point count is checked before any point bytes are added.
    PutLittleEndian<std::int32_t>(bytes, Count32(points.size(), "points"));
    for (const TPoint3D& p : points) {
        PutLittleEndian<double>(bytes, p.X);
        PutLittleEndian<double>(bytes, p.Y);
        PutLittleEndian<double>(bytes, p.Z);
    }
    WriteFile(name, {bytes}, set);
    return name;
}

} // namespace orbweave
