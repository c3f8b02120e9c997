// Point lists (.3dv): reading and writing particle positions.
#include "io/points_3dv.h"

#include "app/workspace.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "particles/ensemble_list.h"

#include <cstdint>
#include <new>

namespace orbweave {

namespace {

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
        PutLittleEndian(bytes, p.ppos.X);
        PutLittleEndian(bytes, p.ppos.Y);
        PutLittleEndian(bytes, p.ppos.Z);
    }
    WriteFileAtomically(path, bytes);
    return path;
}

TPoint1DArray ReadPoints3dvFile(const std::string& file_name) {
    const std::string bytes = ReadFileBytes(file_name);
    TPoint1DArray points;
    try {
        points.resize(bytes.size() / 24);
    } catch (const std::bad_alloc&) {
        throw OrbError("cannot read file: " + file_name + " (not enough memory)");
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {GetLittleEndian<double>(bytes, 24 * i),
                     GetLittleEndian<double>(bytes, 24 * i + 8),
                     GetLittleEndian<double>(bytes, 24 * i + 16)};
    return points;
}

void ReadPoints3dv(Workspace& ws, const std::string& file_name, int index) {
    Ensemble(ws, index);
    SetEnsemblePoints(ws, index, ReadPoints3dvFile(file_name));
}

std::string SaveEnsemble3dv(Workspace& ws, int index, const std::string& file_name) {
    const std::string path = WritePoints3dv(ws, index, file_name);
    ws.ensembles[static_cast<std::size_t>(index)].settings = "3dv " + QuoteFileName(FileNameStem(path));
    return path;
}

} // namespace orbweave
