/*
 * Keeps the workspace's list of STL models: each record holds the triangles as read
 * (_STLData_orig) and a placed copy (_STLData) that UpdateSTLModel rebuilds from it by rotation,
 * normal flip and shift, stamping a fresh revision. Loading, placement and every panel setter end
 * in UpdateSTLModel or RepaintIfIdle so the view catches up. The setters check every index and
 * range before touching any record, so a rejected call leaves all models unchanged. Models are
 * addressed by list position, which erasing shifts.
 */
#include "geometry/stl_models.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/matrix3d.h"
#include "core/number_format.h"
#include "geometry/mesh_tools.h"
#include "geometry/stl_reader.h"
#include "model/workspace.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <utility>

namespace orbweave {

namespace {

// The error_code overload keeps a missing or unreadable path from throwing; such a path just
// counts as absent, as does an empty one.
bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// Null for a negative index or one past the end; callers use this both as a bounds test and to
// reach the record.
TSTLlist* Find(Workspace& ws, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ws.stls.size()) return nullptr;
    return &ws.stls[static_cast<std::size_t>(index)];
}

// Checks the whole list before any caller changes a record, so one bad index rejects the entire
// call.
void CheckIndices(const Workspace& ws, std::span<const int> indices) {
    for (const int i : indices)
        if (i < 0 || static_cast<std::size_t>(i) >= ws.stls.size())
            throw InputError("there is no STL model [" + IntToStr(i) + "]");
}

// Written as a negated conjunction so that NaN, which fails both comparisons, is rejected too; the
// bounds are inclusive, e.g. an opacity of 100 passes and 101 throws.
void CheckRange(const char* what, double value, double lo, double hi) {
    if (!(value >= lo && value <= hi))
        throw InputError(std::string(what) + " must be " + FloatToStr(lo) + " ... " +
                         FloatToStr(hi) + " (" + FloatToStr(value) + ")");
}

// The copy of the read triangles that the placement starts from: no vertex list.
TSTLData PlainCopy(const TSTLData& m) {
    TSTLData c;
    c.name = m.name;
    c.count = m.count;
    c.vertex = m.vertex;
    c.Normals = m.Normals;
    return c;
}

} // namespace

std::uint64_t NextSTLRevision() {
    // A function-local atomic, so concurrent callers still get distinct numbers; the first value
    // handed out is 1.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

std::string FindSTLFile(const Workspace& ws, const std::string& file_name) {
    if (file_name.empty()) return "";
    if (Exists(file_name)) return file_name;
    // Folder and name are joined by plain concatenation, so the folder string supplies any
    // separator; an empty folder is skipped rather than retrying the bare name.
    const std::string in_project = ws.folders.project + file_name;
    if (!ws.folders.project.empty() && Exists(in_project)) return in_project;
    const std::string in_volume = ws.folders.volume + file_name;
    if (!ws.folders.volume.empty() && Exists(in_volume)) return in_volume;
    return "";
}

int LoadSTLModel(Workspace& ws, const std::string& file_name, int index, bool normalize) {
    const std::string path = FindSTLFile(ws, file_name);
    if (path.empty()) {
        ws.host.AddMessage("[-1] cannot find STL-file [" + FileNameWithoutFolder(file_name) + "]!");
        return -1;
    }
    // Read first: a file that fails leaves the list as it was.
    TSTLData read;
    // Reading into a local first means a throwing reader leaves ws.stls untouched; with
    // keepWinding false the reader stores each facet's corners in reversed order.
    ReadSTLFile(read, path, false);
    if (read.count == 0)
        ws.host.AddMessage("STL file " + path + " holds no triangles: the model is empty");
    if (normalize) NormalizeSTL(read, 1);

    // Any index that is not a current position, −1 included, appends a new record and uses its
    // position.
    if (!Find(ws, index)) {
        index = static_cast<int>(ws.stls.size());
        ws.stls.emplace_back();
    }
    TSTLlist& m = ws.stls[static_cast<std::size_t>(index)];
    // A fresh record carries the defaults of placement and generator.
    TSTLlist fresh;
    fresh.name = read.name;
    fresh.filename = FileNameWithoutFolder(file_name);
    fresh._STLData_orig = std::move(read);
    m = std::move(fresh);
    // The placed mesh (_STLData) is built from the read one here.
    UpdateSTLModel(ws, index);
    return index;
}

void UpdateSTLModel(Workspace& ws, int index) {
    TSTLlist* found = Find(ws, index);
    if (!found) return;
    TSTLlist& m = *found;
    // Always restarts from the read mesh, so repeated calls never accumulate rotations or shifts.
    m._STLData = PlainCopy(m._STLData_orig);
    TSTLData& d = m._STLData;
    const TMatrix3D rx = CreateRotationX(m._rx), ry = CreateRotationY(m._ry),
                    rz = CreateRotationZ(m._rz);
    const TPoint3D shift{m._tx, m._ty, m._tz};
    // Works on the shorter of the two arrays, so a size mismatch cannot index past either.
    const std::size_t corners = std::min(d.vertex.size(), d.Normals.size());
    for (std::size_t i = 0; i < corners; ++i) {
        TPoint3D& p = d.vertex[i];
        TPoint3D& n = d.Normals[i];
        // Rotations apply in the order x, y, z to both position and normal, a zero angle skipping
        // its matrix; the shift is added last and is not rotated. With _dir = −1 a normal (0, 0,
        // 1) becomes (0, 0, −1).
        if (m._rx != 0) p = Transform(p, rx), n = Transform(n, rx);
        if (m._ry != 0) p = Transform(p, ry), n = Transform(n, ry);
        if (m._rz != 0) p = Transform(p, rz), n = Transform(n, rz);
        if (m._dir != 1) n = n * static_cast<double>(m._dir);
        p += shift;
    }
    // Flipped normals need the opposite winding, so corners 0 and 1 of each triangle swap: slots
    // (P, Q, R) become (Q, P, R). The test k + 2 < corners skips a trailing partial triangle.
    if (m._dir == -1)
        for (std::size_t k = 0; k + 2 < corners; k += 3) {
            std::swap(d.vertex[k], d.vertex[k + 1]);
            std::swap(d.Normals[k], d.Normals[k + 1]);
        }
    m.revision = NextSTLRevision();
    RepaintIfIdle(ws);
}

void DeleteSTLModel(Workspace& ws, int index) {
    if (!Find(ws, index)) return;
    // Every later model moves down one position, so indices held elsewhere point at a different
    // model afterwards.
    ws.stls.erase(ws.stls.begin() + index);
    RepaintIfIdle(ws);
}

void DeleteAllSTLModels(Workspace& ws) {
    ws.stls.clear();
    RepaintIfIdle(ws);
}

std::string STLModelRow(const Workspace& ws, int index) {
    // An index out of range gives an empty row rather than throwing.
    if (index < 0 || static_cast<std::size_t>(index) >= ws.stls.size()) return "";
    std::string row = "[";
    row += IntToStr(index) + "] " + ws.stls[static_cast<std::size_t>(index)].filename;
    return row;
}

std::string STLVertexCountLabel(const Workspace& ws, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ws.stls.size()) return "#vertices=";
    // Shows the count of the mesh as read, which placement never changes.
    return "#vertices=" + IntToStr(ws.stls[static_cast<std::size_t>(index)]._STLData_orig.count);
}

void SetSTLPlacement(Workspace& ws, std::span<const int> indices, const STLPlacement& p) {
    CheckIndices(ws, indices);
    CheckRange("scale", p.scale, 0.01, 1000);
    CheckRange("rotate x", p.rx_deg, -360, 360);
    CheckRange("rotate y", p.ry_deg, -360, 360);
    CheckRange("rotate z", p.rz_deg, -360, 360);
    CheckRange("translate x", p.tx, -1000, 1000);
    CheckRange("translate y", p.ty, -1000, 1000);
    CheckRange("translate z", p.tz, -1000, 1000);
    // Reached only after every check has passed; each model gets its own rebuild and repaint
    // through UpdateSTLModel.
    for (const int i : indices) {
        TSTLlist& m = ws.stls[static_cast<std::size_t>(i)];
        // Angles are stored in radians: 90 degrees becomes π/2 ≈ 1.5708.
        m._rx = p.rx_deg * kPi / 180;
        m._ry = p.ry_deg * kPi / 180;
        m._rz = p.rz_deg * kPi / 180;
        m._tx = p.tx, m._ty = p.ty, m._tz = p.tz;
        m._dir = p.flip_normals ? -1 : 1;
        m._scale = p.scale;
        UpdateSTLModel(ws, i);
    }
}

void SetSTLVisible(Workspace& ws, std::span<const int> indices, bool visible) {
    CheckIndices(ws, indices);
    for (const int i : indices) ws.stls[static_cast<std::size_t>(i)]._visible = visible;
    RepaintIfIdle(ws);
}

void SetSTLOpacity(Workspace& ws, std::span<const int> indices, int percent) {
    CheckIndices(ws, indices);
    CheckRange("opacity", percent, 0, 100);
    // Stored as a fraction: 40 percent becomes 0.4.
    for (const int i : indices) ws.stls[static_cast<std::size_t>(i)]._opacity = percent / 100.0;
    RepaintIfIdle(ws);
}

void SetSTLColor(Workspace& ws, std::span<const int> indices, std::uint32_t argb) {
    CheckIndices(ws, indices);
    for (const int i : indices) ws.stls[static_cast<std::size_t>(i)]._color = argb;
    RepaintIfIdle(ws);
}

bool AskDeleteSTLModel(Workspace& ws, int index) {
    if (!Find(ws, index)) return false;
    // A missing model asks nothing; declining the prompt leaves the list as it was and returns
    // false.
    if (!ws.host.Confirm("Delete stl-model?")) return false;
    DeleteSTLModel(ws, index);
    return true;
}

bool AskDeleteAllSTLModels(Workspace& ws) {
    if (ws.stls.empty()) return false;
    if (!ws.host.Confirm("Delete all stl-models?")) return false;
    DeleteAllSTLModels(ws);
    return true;
}

} // namespace orbweave
