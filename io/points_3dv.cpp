// Point lists (.3dv): reading and writing particle positions.
#include "io/points_3dv.h"

#include "app/workspace.h"
#include "core/errors.h"
#include "io/data_files.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

// Little-endian on every platform: the bytes are composed from the value's bit pattern.
void PutDouble(std::string& bytes, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

double GetDouble(const std::string& bytes, std::size_t at) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return std::bit_cast<double>(bits);
}

const TEnsemble& Ensemble(const Workspace& ws, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ws.ensembles.size())
        throw InputError("no ensemble with index " + std::to_string(index));
    return ws.ensembles[static_cast<std::size_t>(index)];
}

} // namespace

std::string WritePoints3dv(const Workspace& ws, int index, const std::string& file_name) {
    const TEnsemble& e = Ensemble(ws, index);
    const std::string path = ReplaceFileExtension(file_name, ".3dv");
    std::string bytes;
    bytes.reserve(24 * e.mnps.size());
    for (const TParticle& p : e.mnps) {
        PutDouble(bytes, p.ppos.X);
        PutDouble(bytes, p.ppos.Y);
        PutDouble(bytes, p.ppos.Z);
    }
    const fs::path fp(path);
    std::error_code ec;
    if (fp.has_parent_path()) fs::create_directories(fp.parent_path(), ec);
    std::ofstream out(fp, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) throw OrbError("cannot write file: " + path);
    return path;
}

TPoint1DArray ReadPoints3dvFile(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    if (!in) throw OrbError("cannot read file: " + file_name);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw OrbError("cannot read file: " + file_name);
    TPoint1DArray points(bytes.size() / 24);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {GetDouble(bytes, 24 * i), GetDouble(bytes, 24 * i + 8),
                     GetDouble(bytes, 24 * i + 16)};
    return points;
}

void ReadPoints3dv(Workspace& ws, const std::string& file_name, int index) {
    Ensemble(ws, index);
    const TPoint1DArray points = ReadPoints3dvFile(file_name);
    TEnsemble& e = ws.ensembles[static_cast<std::size_t>(index)];
    e.mnps.assign(points.size(), TParticle{});
    for (std::size_t i = 0; i < points.size(); ++i) e.mnps[i].pos = points[i];
    e.changed = true;
}

} // namespace orbweave
