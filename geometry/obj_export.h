// Wavefront OBJ export: triangle meshes with a companion MTL material file, for CAD and
// rendering tools, and the conductor tab's "OBJ" action that exports the tubes of the
// selected conductors.
//
// Numbers in both files carry a decimal POINT, as every OBJ reader expects, while the
// rest of the program writes the decimal comma. The point is produced here from the
// program's own formatter, so no process-wide setting is switched and nothing else that
// formats numbers at the same time (another thread, the window) is affected.
#pragma once

#include "core/stl_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;
struct TConductor;

// One material of the MTL file.
struct TObjColor {
    std::uint32_t color = 0xFFFFFFFF;    // ARGB ambient and diffuse colour (alpha ignored)
    double transparency = 1.0;           // written as the dissolve value "d"
    std::int32_t shininess = 0;          // written as "Ns"
    std::uint32_t spec_col = 0xFFFFFFFF; // ARGB specular colour
    std::int32_t illum = 0;              // illumination model number
};

// Writes the meshes as one OBJ object with one group per mesh ("g " + the mesh's name),
// and with `with_materials` an MTL file with one material "color<j>" per mesh, used by
// group j. The file names are `file_name` with its extension replaced by ".obj" and
// ".mtl". Every mesh without a shared-vertex list gets one first (corners that differ by
// less than kMeshTolerance in every coordinate are merged, the first match in list
// order taking the corner: BuildVertexList), which is why `meshes` is changed.
//
// OBJ: "# ORB5", "mtllib <mtl name without folder>" (with materials), "o object"; for
// every unique vertex of every mesh "v x y z" (position times `scale`) and "vn x y z" (the
// vertex's summed, not normalised normal, negated with `negate_normals`), all "0.000000";
// then per mesh an empty line, "g name", "usemtl color<j>" (with materials), "s off" and
// "f a//a b//b c//c" per triangle with 1-based vertex numbers across all meshes.
// MTL: per colour "newmtl color<i>", "Ka r g b" and "Kd r g b" (channel / 255), "Ks" of
// the specular colour, "Ns shininess", "d transparency", "illum n", an empty line; the
// reals as "0.000". Lines end with CR LF.
//
// Returns false, writing nothing, when materials are asked for and the number of colours
// differs from the number of meshes. A file that cannot be written throws OrbError
// "cannot write file: PATH (CAUSE)"; neither file is then left half-written, and a new
// MTL file written just before a failing OBJ file is removed again.
bool WriteOBJ(std::vector<TSTLData>& meshes, const std::vector<TObjColor>& colours,
              const std::string& file_name, bool with_materials, double scale, bool negate_normals);

// The material the "OBJ" action gives a conductor: its own colour when `usecolor` is set,
// else cyan 0xFF00FFFF for a receive coil and yellow 0xFFFFFF00 for the others; the
// transparency is its Mesh_Opacity, shininess 200, specular 0xFF895440, illum 4.
TObjColor ConductorObjColour(const TConductor& c);

// What the "OBJ" action wrote.
struct ObjExportResult {
    std::string obj_file, mtl_file;
    std::size_t triangles = 0; // over all exported conductors
};

// The "OBJ" action: the tubes of the conductors `selected` (in that order; a conductor
// shown as lines contributes an empty group) with their materials, scale 1 and negated
// normals, into `file_name` (extension replaced by ".obj", and ".mtl" beside it). Stale
// placements and tubes are rebuilt first. InputError "no conductor selected" for an empty
// selection and "conductor [N] does not exist" for an index outside the list, before
// anything is written; file errors as WriteOBJ.
ObjExportResult ExportConductorsOBJ(Workspace& ws, const std::vector<int>& selected,
                                    const std::string& file_name);

} // namespace orbweave
