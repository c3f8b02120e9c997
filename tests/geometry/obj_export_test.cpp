#include "geometry/obj_export.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "model/workspace.h"
#include "test_support.h"
#include "visual/conductor_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace orbweave {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// --- A small OBJ / MTL reader of its own, written from the file format, not the writer ----

struct ObjFace {
    int v[3];  // 1-based vertex numbers
    int vn[3]; // 1-based normal numbers
};

struct ObjGroup {
    std::string name, material;
    bool smoothing_off = false;
    std::vector<ObjFace> faces;
};

struct ObjFile {
    std::string mtllib;
    std::vector<TPoint3D> v, vn;
    std::vector<ObjGroup> groups;
    std::vector<std::string> problems; // anything a strict reader would refuse
};

struct MtlMaterial {
    double Ka[3]{}, Kd[3]{}, Ks[3]{};
    double Ns = -1, d = -1;
    int illum = -1;
};

// Reads a real the way C-locale OBJ readers do: digits with a decimal POINT.
bool ReadPointReal(std::istringstream& in, double& value) {
    std::string word;
    if (!(in >> word)) return false;
    if (word.find(',') != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end && *end == '\0';
}

std::vector<std::string> FileLines(const std::string& path, bool& crlf) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    crlf = true;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        else
            crlf = false;
        lines.push_back(line);
    }
    return lines;
}

ObjFile ReadObj(const std::string& path) {
    ObjFile obj;
    bool crlf = false;
    for (const std::string& line : FileLines(path, crlf)) {
        std::istringstream in(line);
        std::string key;
        if (!(in >> key) || key[0] == '#' || key == "o") continue;
        if (key == "mtllib") {
            in >> obj.mtllib;
        } else if (key == "v" || key == "vn") {
            TPoint3D p;
            if (!ReadPointReal(in, p.X) || !ReadPointReal(in, p.Y) || !ReadPointReal(in, p.Z))
                obj.problems.push_back("bad numbers: " + line);
            (key == "v" ? obj.v : obj.vn).push_back(p);
        } else if (key == "g") {
            obj.groups.emplace_back();
            std::getline(in >> std::ws, obj.groups.back().name);
        } else if (key == "usemtl" || key == "s" || key == "f") {
            if (obj.groups.empty()) {
                obj.problems.push_back("outside a group: " + line);
                continue;
            }
            ObjGroup& g = obj.groups.back();
            if (key == "usemtl") in >> g.material;
            if (key == "s") {
                std::string off;
                in >> off;
                g.smoothing_off = off == "off";
            }
            if (key == "f") {
                ObjFace face{};
                for (int c = 0; c < 3; ++c) {
                    std::string corner;
                    in >> corner;
                    const std::size_t slashes = corner.find("//");
                    if (slashes == std::string::npos) {
                        obj.problems.push_back("corner without normal: " + line);
                        continue;
                    }
                    face.v[c] = std::atoi(corner.substr(0, slashes).c_str());
                    face.vn[c] = std::atoi(corner.substr(slashes + 2).c_str());
                }
                std::string extra;
                if (in >> extra) obj.problems.push_back("not a triangle: " + line);
                g.faces.push_back(face);
            }
        } else {
            obj.problems.push_back("unknown line: " + line);
        }
    }
    if (!crlf) obj.problems.push_back("lines do not end with CR LF");
    return obj;
}

std::map<std::string, MtlMaterial> ReadMtl(const std::string& path,
                                           std::vector<std::string>& problems) {
    std::map<std::string, MtlMaterial> materials;
    MtlMaterial* current = nullptr;
    bool crlf = false;
    for (const std::string& line : FileLines(path, crlf)) {
        std::istringstream in(line);
        std::string key;
        if (!(in >> key)) continue;
        if (key == "newmtl") {
            std::string name;
            in >> name;
            current = &materials[name];
            continue;
        }
        if (!current) {
            problems.push_back("before newmtl: " + line);
            continue;
        }
        bool ok = true;
        if (key == "Ka" || key == "Kd" || key == "Ks") {
            double* rgb = key == "Ka" ? current->Ka : key == "Kd" ? current->Kd : current->Ks;
            for (int c = 0; c < 3; ++c) ok = ok && ReadPointReal(in, rgb[c]);
        } else if (key == "Ns") {
            ok = ReadPointReal(in, current->Ns);
        } else if (key == "d") {
            ok = ReadPointReal(in, current->d);
        } else if (key == "illum") {
            ok = static_cast<bool>(in >> current->illum);
        } else {
            ok = false;
        }
        if (!ok) problems.push_back("bad line: " + line);
    }
    return materials;
}

// --- Meshes -------------------------------------------------------------------------------

void AddTriangle(TSTLData& m, TPoint3D a, TPoint3D b, TPoint3D c, TPoint3D n) {
    m.vertex.insert(m.vertex.end(), {a, b, c});
    m.Normals.insert(m.Normals.end(), {n, n, n});
    ++m.count;
}

// A unit square in z = 0 from two triangles sharing a diagonal: 4 unique vertices. The
// second triangle's shared corners differ by 1e-7 mm, which still counts as the same.
TSTLData Square() {
    TSTLData m;
    m.name = "square";
    AddTriangle(m, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1});
    AddTriangle(m, {1e-7, 0, 0}, {1, 1 + 1e-7, 0}, {0, 1, 0}, {0, 0, 0.5});
    return m;
}

// Two triangles that share nothing: 6 unique vertices, away from the origin and scaled up.
TSTLData TwoTriangles() {
    TSTLData m;
    m.name = "two triangles";
    AddTriangle(m, {10.5, -2.25, 3}, {11.5, -2.25, 3}, {10.5, -1.25, 3}, {0, 0, 1});
    AddTriangle(m, {-4, 7.125, -1}, {-4, 8.125, -1}, {-4, 7.125, 0}, {-1, 0, 0});
    return m;
}

// Every face of group g, looked up through the file's vertex list, has the corners of the
// mesh's triangle in order, times `scale`; every corner's normal points against the
// triangle's normal.
void ExpectFacesMatchMesh(const ObjFile& obj, const ObjGroup& g, const TSTLData& mesh, double scale,
                          double tol) {
    ASSERT_EQ(g.faces.size(), mesh.count) << g.name;
    for (std::size_t k = 0; k < mesh.count; ++k)
        for (int c = 0; c < 3; ++c) {
            const ObjFace& f = g.faces[k];
            ASSERT_EQ(f.v[c], f.vn[c]) << g.name << " face " << k;
            ASSERT_GE(f.v[c], 1);
            ASSERT_LE(static_cast<std::size_t>(f.v[c]), obj.v.size());
            const TPoint3D& want = mesh.vertex[3 * k + static_cast<std::size_t>(c)];
            test::ExpectPointNear(obj.v[static_cast<std::size_t>(f.v[c] - 1)],
                                  {want.X * scale, want.Y * scale, want.Z * scale}, tol,
                                  g.name + " face " + std::to_string(k));
            const TPoint3D& n = mesh.Normals[3 * k + static_cast<std::size_t>(c)];
            const TPoint3D& vn = obj.vn[static_cast<std::size_t>(f.vn[c] - 1)];
            EXPECT_LT(n.X * vn.X + n.Y * vn.Y + n.Z * vn.Z, 0) << g.name << " face " << k;
        }
}

int Build(Workspace& ws, const std::string& line) {
    const int i = AddConductor(ws, line);
    create_conductorlist(ws, i, line);
    return i;
}

class ObjExport : public ::testing::Test {
protected:
    TempFolder dir{"obj"};
    RecordingHost host;
};

// Two meshes with 4 and 6 unique vertices, materials, scale 2 and negated normals, read
// back by the reader above. Meanwhile another thread keeps formatting numbers in the
// program's own format: the OBJ writer's decimal point must never reach it.
TEST_F(ObjExport, MeshesAndMaterialsReadBack) {
    std::vector<TSTLData> meshes{Square(), TwoTriangles()};
    const std::vector<TSTLData> original = meshes;
    std::vector<TObjColor> colours(2);
    colours[0] = {0xFF00FFFF, 0.25, 200, 0xFF895440, 4};
    colours[1] = {0x80FF8000, 1.0, 7, 0xFFFFFFFF, 2};

    std::atomic<bool> stop{false}, comma_lost{false};
    std::thread other([&] {
        while (!stop) {
            if (FloatToStr(1.5) != "1,5" || FormatFloat("0.000", 0.25) != "0,250")
                comma_lost = true;
        }
    });
    bool written = false;
    for (int round = 0; round < 20; ++round)
        written = WriteOBJ(meshes, colours, dir / "scene.stl", true, 2.0, true);
    stop = true;
    other.join();
    ASSERT_TRUE(written);
    EXPECT_FALSE(comma_lost);
    EXPECT_EQ(FloatToStr(0.5), "0,5");

    ASSERT_TRUE(fs::exists(dir / "scene.obj"));
    const ObjFile obj = ReadObj(dir / "scene.obj");
    EXPECT_TRUE(obj.problems.empty()) << obj.problems.front();
    EXPECT_EQ(obj.mtllib, "scene.mtl");
    ASSERT_EQ(obj.v.size(), 10u);
    ASSERT_EQ(obj.vn.size(), 10u);
    ASSERT_EQ(obj.groups.size(), 2u);
    EXPECT_EQ(obj.groups[0].name, "square");
    EXPECT_EQ(obj.groups[1].name, "two triangles");
    ExpectFacesMatchMesh(obj, obj.groups[0], original[0], 2.0, 1e-5);
    ExpectFacesMatchMesh(obj, obj.groups[1], original[1], 2.0, 1e-5);
    // The second mesh's vertices follow the first mesh's four.
    for (const ObjFace& f : obj.groups[1].faces)
        for (int c = 0; c < 3; ++c) EXPECT_GE(f.v[c], 5);
    // Merged normals are summed, not normalised: the square's shared diagonal corners
    // carry 1 + 0.5.
    EXPECT_NEAR(obj.vn[0].Z, -1.5, 1e-6);
    EXPECT_NEAR(obj.vn[2].Z, -1.5, 1e-6);

    std::vector<std::string> problems;
    const auto mtl = ReadMtl(dir / "scene.mtl", problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(mtl.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        ASSERT_EQ(mtl.count(obj.groups[j].material), 1u);
        EXPECT_TRUE(obj.groups[j].smoothing_off);
    }
    const MtlMaterial& cyan = mtl.at(obj.groups[0].material);
    EXPECT_EQ(std::vector<double>(cyan.Ka, cyan.Ka + 3), (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(std::vector<double>(cyan.Kd, cyan.Kd + 3), (std::vector<double>{0, 1, 1}));
    EXPECT_NEAR(cyan.Ks[0], 0x89 / 255.0, 5e-4);
    EXPECT_NEAR(cyan.Ks[1], 0x54 / 255.0, 5e-4);
    EXPECT_NEAR(cyan.Ks[2], 0x40 / 255.0, 5e-4);
    EXPECT_EQ(cyan.Ns, 200);
    EXPECT_EQ(cyan.d, 0.25);
    EXPECT_EQ(cyan.illum, 4);
    const MtlMaterial& orange = mtl.at(obj.groups[1].material);
    EXPECT_NEAR(orange.Ka[1], 128 / 255.0, 5e-4); // alpha 0x80 ignored
    EXPECT_EQ(orange.d, 1.0);
    EXPECT_EQ(orange.illum, 2);
}

// Without materials: no mtllib, no usemtl, no MTL file; normals keep their direction.
// An empty mesh is still a group.
TEST_F(ObjExport, WithoutMaterialsAndEmptyMesh) {
    std::vector<TSTLData> meshes{TSTLData{}, Square()};
    meshes[0].name = "empty";
    ASSERT_TRUE(WriteOBJ(meshes, {}, dir / "plain", false, 1.0, false));
    EXPECT_FALSE(fs::exists(dir / "plain.mtl"));
    const ObjFile obj = ReadObj(dir / "plain.obj");
    EXPECT_TRUE(obj.problems.empty()) << obj.problems.front();
    EXPECT_EQ(obj.mtllib, "");
    ASSERT_EQ(obj.groups.size(), 2u);
    EXPECT_EQ(obj.groups[0].name, "empty");
    EXPECT_TRUE(obj.groups[0].faces.empty());
    EXPECT_TRUE(obj.groups[0].smoothing_off);
    EXPECT_EQ(obj.groups[1].material, "");
    ASSERT_EQ(obj.groups[1].faces.size(), 2u);
    EXPECT_EQ(obj.groups[1].faces[0].v[0], 1); // the empty mesh adds no vertices
    EXPECT_GT(obj.vn[0].Z, 0);
}

// Files that cannot be made: nothing is left behind, the old files stay as they were.
TEST_F(ObjExport, FailuresLeaveNoFiles) {
    std::vector<TSTLData> meshes{Square()};
    const std::vector<TObjColor> two(2);
    EXPECT_FALSE(WriteOBJ(meshes, two, dir / "count.obj", true, 1, true));
    EXPECT_FALSE(fs::exists(dir / "count.obj"));
    EXPECT_FALSE(fs::exists(dir / "count.mtl"));

    // A folder below a plain file cannot be made, whoever runs the test.
    fs::create_directories(dir.path());
    std::ofstream(dir / "file") << "x";
    const std::vector<TObjColor> one(1);
    try {
        WriteOBJ(meshes, one, dir / "file/sub/out.obj", true, 1, true);
        ADD_FAILURE() << "no error";
    } catch (const OrbError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write file"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "file/sub"));

    // The OBJ file's name is a folder: the material file written just before goes again,
    // and nothing of the folder's content is touched.
    fs::create_directories(dir / "busy.obj");
    EXPECT_THROW(WriteOBJ(meshes, one, dir / "busy.obj", true, 1, true), OrbError);
    EXPECT_FALSE(fs::exists(dir / "busy.mtl"));
    EXPECT_TRUE(fs::is_directory(dir / "busy.obj"));
    EXPECT_EQ(FloatToStr(0.5), "0,5");
}

// Corners that lie within the tolerance of each other across the boundaries of any grid
// one might sort them into: the vertex numbers of every face are those of the plain rule
// (each corner joins the first earlier vertex within 1e-6 mm in every coordinate, compared
// at single precision), worked out here by comparing with every vertex.
TEST_F(ObjExport, MergesCornersLikeTheFirstMatchRule) {
    TSTLData m;
    m.name = "jitter";
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0; // 0 … 1
    };
    for (int t = 0; t < 400; ++t) {
        TPoint3D c[3];
        for (TPoint3D& p : c) {
            // One of 27 base points 0,000001 mm apart around the origin, moved by up to
            // ±0,0000009 mm.
            const auto coordinate = [&] {
                return static_cast<int>(next() * 3) * 1e-6 - 1.5e-6 + (next() - 0.5) * 1.8e-6;
            };
            p = {coordinate(), coordinate(), coordinate()};
        }
        AddTriangle(m, c[0], c[1], c[2], {0, 0, 1});
    }
    std::vector<TPoint3D> unique; // float-stored positions
    std::vector<int> number(m.vertex.size());
    for (std::size_t i = 0; i < m.vertex.size(); ++i) {
        const TPoint3D& p = m.vertex[i];
        std::size_t j = 0;
        while (j < unique.size() &&
               !(std::fabs(unique[j].X - p.X) < 1e-6 && std::fabs(unique[j].Y - p.Y) < 1e-6 &&
                 std::fabs(unique[j].Z - p.Z) < 1e-6))
            ++j;
        if (j == unique.size())
            unique.push_back(
                {static_cast<float>(p.X), static_cast<float>(p.Y), static_cast<float>(p.Z)});
        number[i] = static_cast<int>(j) + 1;
    }
    std::vector<TSTLData> meshes{m};
    ASSERT_TRUE(WriteOBJ(meshes, {}, dir / "jitter.obj", false, 1, false));
    const ObjFile obj = ReadObj(dir / "jitter.obj");
    ASSERT_EQ(obj.v.size(), unique.size());
    ASSERT_GT(unique.size(), 27u); // the jitter really splits some points
    ASSERT_EQ(obj.groups.size(), 1u);
    ASSERT_EQ(obj.groups[0].faces.size(), m.count);
    for (std::size_t k = 0; k < m.count; ++k)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(obj.groups[0].faces[k].v[c], number[3 * k + c]) << "face " << k;
}

// Edges of a group's faces used by one face only, and faces with a vertex twice.
std::pair<std::size_t, std::size_t> OpenEdgesAndCollapsedFaces(const ObjGroup& g) {
    std::map<std::pair<int, int>, int> uses;
    std::size_t collapsed = 0;
    for (const ObjFace& f : g.faces) {
        if (f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[2] == f.v[0]) ++collapsed;
        for (int e = 0; e < 3; ++e) ++uses[std::minmax(f.v[e], f.v[(e + 1) % 3])];
    }
    std::size_t open = 0;
    for (const auto& [edge, n] : uses) open += n == 1 ? 1 : 0;
    return {open, collapsed};
}

// A coil's tube exported where it stands: placed away from the origin (where single
// precision no longer resolves the merge tolerance) it keeps the vertices and open edges it
// has at the origin, and no face collapses.
TEST_F(ObjExport, ATubeAwayFromTheOriginIsAsWholeAsAtTheOrigin) {
    struct Result {
        std::size_t vertices, open, collapsed;
    };
    const auto exported = [&](const TPoint3D& at) {
        Workspace ws(host);
        const int coil = Build(ws, "Solenoid 64 20 10 0 2");
        SetPlacement(ws, coil, {.tx = at.X, .ty = at.Y, .tz = at.Z});
        const ObjFile obj = ReadObj(ExportConductorsOBJ(ws, {coil}, dir / "coil.obj").obj_file);
        EXPECT_TRUE(obj.problems.empty()) << obj.problems.front();
        const auto [open, collapsed] = OpenEdgesAndCollapsedFaces(obj.groups.at(0));
        return Result{obj.v.size(), open, collapsed};
    };
    const Result origin = exported({0, 0, 0});
    ASSERT_GT(origin.vertices, 0u);
    EXPECT_EQ(origin.collapsed, 0u);
    const Result moved = exported({33, -37.5, 0});
    EXPECT_EQ(moved.vertices, origin.vertices);
    EXPECT_EQ(moved.open, origin.open);
    EXPECT_EQ(moved.collapsed, 0u);
}

// The "OBJ" action on conductors: selection order, materials by state, a conductor shown
// as lines as an empty group, and its errors before any file is made.
TEST_F(ObjExport, SelectedConductorTubes) {
    Workspace ws(host);
    const int coil = Build(ws, "Solenoid 8 2 5 0 1");
    const int rx = Build(ws, "Solenoid 6 1 8 0 0");
    const int lines = Build(ws, "Solenoid 6 1 3 0 0");
    ASSERT_EQ(lines, 2);
    ws.conductors[static_cast<std::size_t>(rx)].isRX = true;
    ws.conductors[static_cast<std::size_t>(rx)].Mesh_Opacity = 0.5;
    SetConductors3DModel(ws, std::vector<int>{lines}, false);

    for (const std::vector<int>& bad : {std::vector<int>{}, std::vector<int>{0, 3}}) {
        EXPECT_THROW(ExportConductorsOBJ(ws, bad, dir / "bad.obj"), InputError);
    }
    EXPECT_FALSE(fs::exists(dir.path()));

    const ObjExportResult r = ExportConductorsOBJ(ws, {rx, lines, coil}, dir / "coils.obj");
    EXPECT_EQ(r.obj_file, dir / "coils.obj");
    EXPECT_EQ(r.mtl_file, dir / "coils.mtl");
    const ObjFile obj = ReadObj(r.obj_file);
    EXPECT_TRUE(obj.problems.empty()) << obj.problems.front();
    ASSERT_EQ(obj.groups.size(), 3u);
    const TConductor& c_rx = ws.conductors[static_cast<std::size_t>(rx)];
    const TConductor& c_coil = ws.conductors[static_cast<std::size_t>(coil)];
    EXPECT_EQ(obj.groups[0].name, c_rx.name);
    EXPECT_EQ(obj.groups[1].name, ws.conductors[2].name);
    EXPECT_EQ(obj.groups[2].name, c_coil.name);
    ASSERT_GT(c_rx.STLData.count, 0u);
    EXPECT_EQ(c_rx.STLData.count, TubeTriangleCount(c_rx));
    EXPECT_EQ(r.triangles, c_rx.STLData.count + c_coil.STLData.count);
    ExpectFacesMatchMesh(obj, obj.groups[0], c_rx.STLData, 1.0, 1e-5);
    EXPECT_TRUE(obj.groups[1].faces.empty());
    ExpectFacesMatchMesh(obj, obj.groups[2], c_coil.STLData, 1.0, 1e-5);

    std::vector<std::string> problems;
    const auto mtl = ReadMtl(r.mtl_file, problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    const MtlMaterial& m_rx = mtl.at(obj.groups[0].material);
    const MtlMaterial& m_coil = mtl.at(obj.groups[2].material);
    EXPECT_EQ(std::vector<double>(m_rx.Ka, m_rx.Ka + 3), (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(std::vector<double>(m_coil.Ka, m_coil.Ka + 3), (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(m_rx.d, 0.5);
    EXPECT_EQ(m_coil.Ns, 200);
}

} // namespace
} // namespace orbweave
