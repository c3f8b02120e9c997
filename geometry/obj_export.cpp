/*
 * Writes triangle meshes as a Wavefront OBJ file with an optional MTL material file, and exports
 * selected conductors through it. WriteOBJ builds a shared vertex list for any mesh that lacks
 * one. It writes every mesh's vertices and normals first, then one group per mesh whose face
 * indices are shifted past the vertices of earlier meshes, since OBJ indices are global and start
 * at 1. Numbers go through the program's formatter with decimal commas turned into points.
 * ExportConductorsOBJ checks the selection, refreshes each conductor's display mesh, copies the
 * meshes and gives each one a material.
 */
#include "geometry/obj_export.h"

#include "conductors/precalculation.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/mesh_vertices.h"
#include "core/number_format.h"
#include "model/workspace.h"
#include "visual/conductor_display.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

// The program's formatter with the decimal point OBJ readers expect.
std::string PointNumber(std::string_view pattern, double value) {
    std::string text = FormatFloat(pattern, value);
    // Example: a formatter result of "1,500000" becomes "1.500000".
    for (char& ch : text)
        if (ch == ',') ch = '.';
    return text;
}

std::string Triple(double x, double y, double z) {
    return PointNumber("0.000000", x) + " " + PointNumber("0.000000", y) + " " +
           PointNumber("0.000000", z);
}

std::string ColourTriple(std::uint32_t argb) {
    // Takes one byte of the ARGB value and scales it to 0 … 1; the top byte is not used. Example:
    // 0x80 at shift 16 gives 128/255 = 0.502.
    const auto channel = [argb](int shift) {
        return PointNumber("0.000", static_cast<double>((argb >> shift) & 0xFFu) / 255.0);
    };
    return channel(16) + " " + channel(8) + " " + channel(0);
}

} // namespace

bool WriteOBJ(std::vector<TSTLData>& meshes, const std::vector<TObjColor>& colours,
              const std::string& file_name, bool with_materials, double scale,
              bool negate_normals) {
    // Returns false before anything is built or written when materials are asked for but colours
    // and meshes differ in number.
    if (with_materials && colours.size() != meshes.size()) return false;
    // The vertex list is built in place, which is why the meshes are taken by non-const reference.
    for (TSTLData& m : meshes)
        if (m.vertexlist.empty()) BuildVertexList(m, kMeshTolerance);

    const std::string obj_file = ReplaceFileExtension(file_name, ".obj");
    const std::string mtl_file = ReplaceFileExtension(file_name, ".mtl");
    // Only normals are negated, and only positions are scaled.
    const double sign = negate_normals ? -1.0 : 1.0;

    std::vector<std::string> obj{"# ORB5"};
    if (with_materials) obj.push_back("mtllib " + FileNameWithoutFolder(mtl_file));
    obj.push_back("o object");
    for (const TSTLData& m : meshes)
        for (const TVertexList& u : m.vertexlist) {
            obj.push_back("v " + Triple(u.px * scale, u.py * scale, u.pz * scale));
            obj.push_back("vn " + Triple(sign * u.nx, sign * u.ny, sign * u.nz));
        }
    // Example: if the first mesh has 8 vertices, index 0 of the second mesh is written as 9.
    std::uint64_t offset = 1;
    for (std::size_t j = 0; j < meshes.size(); ++j) {
        const TSTLData& m = meshes[j];
        obj.emplace_back();
        obj.push_back("g " + m.name);
        if (with_materials) obj.push_back("usemtl color" + std::to_string(j));
        obj.push_back("s off");
        // The face count is limited by both the triangle count and the whole triples in the index
        // list.
        const std::size_t triangles = std::min<std::size_t>(m.count, m.indexlist.size() / 3);
        for (std::size_t k = 0; k < triangles; ++k) {
            std::string line = "f";
            for (std::size_t c = 0; c < 3; ++c) {
                const std::string v = std::to_string(m.indexlist[3 * k + c] + offset);
                // Each vertex and its normal were written as a pair, so one index serves both in
                // the "v//vn" form.
                line += " " + v + "//" + v;
            }
            obj.push_back(std::move(line));
        }
        offset += m.vertexlist.size();
    }

    if (!with_materials) {
        WriteTextLines(obj_file, obj);
        return true;
    }
    std::vector<std::string> mtl;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const TObjColor& c = colours[i];
        mtl.push_back("newmtl color" + std::to_string(i));
        mtl.push_back("Ka " + ColourTriple(c.color));
        mtl.push_back("Kd " + ColourTriple(c.color));
        mtl.push_back("Ks " + ColourTriple(c.spec_col));
        mtl.push_back("Ns " + std::to_string(c.shininess));
        mtl.push_back("d " + PointNumber("0.000", c.transparency));
        mtl.push_back("illum " + std::to_string(c.illum));
        mtl.emplace_back();
    }
    // The material file first: an OBJ file never names one that is missing. Should the
    // OBJ file then fail, a material file that was not there before goes again.
    std::error_code ec;
    const bool mtl_existed = fs::exists(fs::path(mtl_file), ec);
    WriteTextLines(mtl_file, mtl);
    try {
        WriteTextLines(obj_file, obj);
    } catch (...) {
        if (!mtl_existed) fs::remove(fs::path(mtl_file), ec);
        throw;
    }
    return true;
}

TObjColor ConductorObjColour(const TConductor& c) {
    TObjColor colour;
    // A conductor without its own colour gets one of two fixed colours, chosen by isRX.
    colour.color = c.usecolor ? c.color : (c.isRX ? 0xFF00FFFFu : 0xFFFFFF00u);
    colour.transparency = c.Mesh_Opacity;
    colour.shininess = 200;
    colour.spec_col = 0xFF895440u;
    colour.illum = 4;
    return colour;
}

ObjExportResult ExportConductorsOBJ(Workspace& ws, const std::vector<int>& selected,
                                    const std::string& file_name) {
    // The whole selection and the file name are checked before any conductor is refreshed or
    // copied.
    if (selected.empty()) throw InputError("no conductor selected");
    for (int i : selected)
        if (i < 0 || static_cast<std::size_t>(i) >= ws.conductors.size())
            throw InputError("conductor [" + std::to_string(i) + "] does not exist");
    if (file_name.empty()) throw InputError("no file name for the OBJ file");

    RefreshStaleConductors(ws);
    std::vector<TSTLData> meshes;
    std::vector<TObjColor> colours;
    meshes.reserve(selected.size());
    colours.reserve(selected.size());
    ObjExportResult result;
    for (int i : selected) {
        UpdateConductorDisplay(ws, i);
        const TConductor& c = ws.conductors[static_cast<std::size_t>(i)];
        // The mesh is copied, so renaming the group leaves the conductor's own mesh name
        // unchanged.
        meshes.push_back(c.STLData);
        // The group is named after the conductor even when it has no tube.
        meshes.back().name = c.name;
        colours.push_back(ConductorObjColour(c));
        result.triangles += c.STLData.count;
    }
    // One colour is pushed per mesh, so the count check in WriteOBJ passes and its result is not
    // needed. Normals are negated and the scale is 1.
    WriteOBJ(meshes, colours, file_name, true, 1.0, true);
    result.obj_file = ReplaceFileExtension(file_name, ".obj");
    result.mtl_file = ReplaceFileExtension(file_name, ".mtl");
    return result;
}

} // namespace orbweave
