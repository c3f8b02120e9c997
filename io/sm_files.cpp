#include "io/sm_files.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace orbweave {

static_assert(std::endian::native == std::endian::little,
              "the system-matrix files are written straight from memory");

namespace {

[[noreturn]] void CannotWrite(const std::string& name, const std::string& cause) {
    throw OrbError("cannot write file: " + name + " (" + cause + ")");
}

std::int32_t Count32(std::size_t v, const char* what) {
    if (v > 2147483647u) throw InputError(std::string("too many ") + what + " for a matrix file");
    return static_cast<std::int32_t>(v);
}

} // namespace

std::string WriteSystemMatrix(const std::string& file_name, const TReal2DArray& matrix) {
    const std::string name = ReplaceFileExtension(file_name, ".sm");
    const std::int32_t m = Count32(matrix.rows(), "rows"), n = Count32(matrix.cols(), "columns");
    // Streamed from the matrix itself (a copy of a large matrix in one string would double
    // the memory of the run); written beside the target and renamed over it, so a failed
    // write leaves no truncated matrix.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(name);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) CannotWrite(name, ec.message());
    const std::string part = name + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) CannotWrite(name, "cannot create it");
        out.write(reinterpret_cast<const char*>(&m), 4);
        out.write(reinterpret_cast<const char*>(&n), 4);
        out.write(reinterpret_cast<const char*>(matrix.data()),
                  static_cast<std::streamsize>(matrix.size() * sizeof(double)));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(part, ec);
            CannotWrite(name, "write failed");
        }
    }
    fs::rename(part, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        CannotWrite(name, ec.message());
    }
    return name;
}

std::vector<std::string> SMInfoLines(const TSMSettings& s) {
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
    if (ec || !fs::exists(st)) throw OrbError("cannot read file: " + file_name + " (it does not exist)");
    if (!fs::is_regular_file(st)) throw OrbError("cannot read file: " + file_name + " (it is not a regular file)");
    const std::uintmax_t bytes = fs::file_size(file_name, ec);
    std::ifstream in(file_name, std::ios::binary);
    if (ec || !in) throw OrbError("cannot read file: " + file_name + " (cannot open it)");
    std::int32_t m = 0, n = 0;
    in.read(reinterpret_cast<char*>(&m), 4);
    in.read(reinterpret_cast<char*>(&n), 4);
    if (!in || m < 0 || n < 0)
        throw InputError("not a system matrix: " + file_name + " (no header of row and column counts)");
    // Compared in 64 bits: m and n below 2^31 make 8·m·n at most 2^65, so the product is
    // checked against the size before it is formed.
    const std::uintmax_t cells = static_cast<std::uintmax_t>(m) * static_cast<std::uintmax_t>(n);
    if (bytes < 8 || cells > (bytes - 8) / 8 || 8 + 8 * cells != bytes)
        throw InputError("not a system matrix: " + file_name + " (" + IntToStr(m) + " x " + IntToStr(n) +
                         " values do not fit its " + IntToStr(static_cast<std::int64_t>(bytes)) + " bytes)");
    TReal2DArray matrix(static_cast<std::size_t>(m), static_cast<std::size_t>(n), ForOverwrite{});
    in.read(reinterpret_cast<char*>(matrix.data()), static_cast<std::streamsize>(cells * 8));
    if (!in) throw OrbError("cannot read file: " + file_name + " (read failed)");
    return matrix;
}

std::string WriteSMInfo(const std::string& file_name, const TSMSettings& info) {
    const std::string name = ReplaceFileExtension(file_name, ".txt");
    WriteTextLines(name, SMInfoLines(info));
    return name;
}

std::string WriteVoxelPositions(const std::string& file_name, const TPoint1DArray& points) {
    const std::string name = ReplaceFileExtension(file_name, ".3dt");
    std::string bytes;
    bytes.reserve(4 + points.size() * 24);
    PutLittleEndian<std::int32_t>(bytes, Count32(points.size(), "points"));
    for (const TPoint3D& p : points) {
        PutLittleEndian<double>(bytes, p.X);
        PutLittleEndian<double>(bytes, p.Y);
        PutLittleEndian<double>(bytes, p.Z);
    }
    WriteFileAtomically(name, bytes);
    return name;
}

} // namespace orbweave
