// The mesh preparation the 3D view's renderer relies on, without OpenGL: corners merged
// into shared vertices, the coarser levels of conductor tubes and how one is chosen, and
// the texture coordinates of a conductor's additional cube.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "gui/scene/tube_levels.h"
#include "gui/scene/vertex_merge.h"
#include "model/workspace.h"
#include "visual/conductor_display.h"

#include <QVector3D>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace orbweave;

class ScenePreparationTest : public QObject {
    Q_OBJECT

private slots:
    void mergedCornersShareVertices();
    void tubeLevels_data();
    void tubeLevels();
    void coarseLevelsKeepTheWinding();
    void meshWithoutTubeLayoutHasOnlyTheFullLevel();
    void chooseTubeLevel_data();
    void chooseTubeLevel();
    void cubeTextureCoordinates();
};

namespace {

// A conductor's tube as the engine builds it.
struct Tube {
    RecordingHost host;
    Workspace ws{host};
    TSTLData mesh;
    std::vector<TPoint3D> directions;
    explicit Tube(const std::string& line, int resolution = 12) {
        const int c = AddConductor(ws, line);
        ws.conductors[0].Mesh_resolution = resolution;
        MeshMaterial material;
        BuildConductorTube(ws.conductors[static_cast<std::size_t>(c)], mesh, material);
        for (const TElement& e : ws.conductors[0].elements) directions.push_back(e.pdir);
    }
};

} // namespace

void ScenePreparationTest::mergedCornersShareVertices() {
    Tube t("Solenoid 60 10 1 0 0"); // a closed ring of 60 elements: no caps
    std::vector<gui::MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    gui::MergeCorners(t.mesh, vertices, indices);
    QCOMPARE(indices.size(), std::size_t(3) * t.mesh.count);
    // Each ring vertex appears with its own element's normal and with the one before.
    QCOMPARE(vertices.size(), std::size_t(60 * 12 * 2));
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const gui::MeshVertex& v = vertices[indices[k]];
        QCOMPARE(v.px, static_cast<float>(t.mesh.vertex[k].X));
        QCOMPARE(v.nz, static_cast<float>(t.mesh.Normals[k].Z));
    }
    // -0 and +0 are one vertex.
    TSTLData signs;
    signs.count = 2;
    signs.vertex = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    signs.Normals.assign(6, TPoint3D{0, 0, 1});
    gui::MergeCorners(signs, vertices, indices);
    QCOMPARE(vertices.size(), std::size_t(3));
    QCOMPARE(indices[3], indices[0]);
    // The corners are those of the mesh's count whose position and normal both exist, in
    // whole triangles: 7 normals leave two of the three triangles.
    signs.count = 3;
    signs.vertex.insert(signs.vertex.end(), {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    signs.Normals.push_back({0, 0, 1});
    gui::MergeCorners(signs, vertices, indices);
    QCOMPARE(indices.size(), std::size_t(6));
    QCOMPARE(vertices.size(), std::size_t(3));
}

void ScenePreparationTest::tubeLevels_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("caps");
    QTest::addColumn<QList<int>>("walls"); // wall blocks at path steps 2, 4, 8, 16
    QTest::newRow("closed ring") << "Solenoid 60 10 1 0 0" << 60 << 0 << QList<int>{30, 15, 8, 4};
    QTest::newRow("open helix") << "Solenoid 60 10 1,5 0 2" << 90 << 2 << QList<int>{45, 23, 12, 6};
}

void ScenePreparationTest::tubeLevels() {
    QFETCH(QString, line);
    QFETCH(int, elements);
    QFETCH(int, caps);
    QFETCH(QList<int>, walls);
    Tube t(line.toStdString());
    QCOMPARE(static_cast<int>(t.directions.size()), elements);
    QCOMPARE(t.mesh.count, static_cast<std::uint32_t>(2 * 12 * elements + 12 * caps));
    std::vector<gui::MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    gui::MergeCorners(t.mesh, vertices, indices);
    const std::vector<std::uint32_t> full = indices;
    const std::vector<gui::TubeLevel> levels =
        gui::BuildTubeLevels(t.mesh, 12, t.directions, indices);
    // 12, 6 and 4 sides, each with path steps 1, 2, 4, 8 and 16.
    QCOMPARE(levels.size(), std::size_t(15));
    QCOMPARE(levels[0].count, full.size());
    QVERIFY(std::equal(full.begin(), full.end(), indices.begin()));
    for (const gui::TubeLevel& l : levels) {
        const int blocks =
            l.path_step == 1 ? elements : walls[static_cast<int>(std::log2(l.path_step)) - 1];
        QCOMPARE(static_cast<int>(l.count), 3 * (2 * l.sides * blocks + l.sides * caps));
        QVERIFY(l.first + l.count <= indices.size());
        for (std::size_t k = l.first; k < l.first + l.count; ++k)
            QVERIFY(indices[k] < vertices.size());
        if (l.path_step == 1) QCOMPARE(l.join_error, 0.0);
    }
    // 60 elements a turn of radius 10: a skipped ring lies 10·(1 - cos 6°) mm from its
    // chord over two elements; over four, the middle one 10·(1 - cos 12°).
    const double degree = 3.141592653589793 / 180;
    QVERIFY2(std::abs(levels[1].join_error - 10 * (1 - std::cos(6 * degree))) < 0.005,
             qPrintable(QString::number(levels[1].join_error)));
    QVERIFY2(std::abs(levels[2].join_error - 10 * (1 - std::cos(12 * degree))) < 0.01,
             qPrintable(QString::number(levels[2].join_error)));
}

void ScenePreparationTest::coarseLevelsKeepTheWinding() {
    // Every triangle of every level faces outwards like the full tube's: its face normal
    // agrees with its corners' normals. Sharp corners (a rectangle) keep their rings.
    for (const std::string line : {"Solenoid 72 10 2 0 3", "Rect 5 20"}) {
        Tube t(line);
        if (t.mesh.count == 0) continue;
        std::vector<gui::MeshVertex> vertices;
        std::vector<std::uint32_t> indices;
        gui::MergeCorners(t.mesh, vertices, indices);
        const std::vector<gui::TubeLevel> levels =
            gui::BuildTubeLevels(t.mesh, 12, t.directions, indices);
        QVERIFY2(levels.size() == 15, line.c_str());
        for (const gui::TubeLevel& l : levels)
            for (std::size_t k = l.first; k < l.first + l.count; k += 3) {
                const gui::MeshVertex& a = vertices[indices[k]];
                const gui::MeshVertex& b = vertices[indices[k + 1]];
                const gui::MeshVertex& c = vertices[indices[k + 2]];
                const QVector3D pa(a.px, a.py, a.pz), pb(b.px, b.py, b.pz), pc(c.px, c.py, c.pz);
                const QVector3D face = QVector3D::crossProduct(pb - pa, pc - pa);
                const QVector3D normal = QVector3D(a.nx, a.ny, a.nz) + QVector3D(b.nx, b.ny, b.nz) +
                                         QVector3D(c.nx, c.ny, c.nz);
                if (face.length() < 1e-9f) continue; // degenerate at a hairpin
                QVERIFY2(QVector3D::dotProduct(face, normal) > 0,
                         qPrintable(QString("%1: level %2/%3, triangle %4")
                                        .arg(line.c_str())
                                        .arg(l.sides)
                                        .arg(l.path_step)
                                        .arg((k - l.first) / 3)));
            }
        // The corners of a rectangle turn by 90°: they are never skipped.
        if (line.rfind("Rect", 0) == 0) QCOMPARE(levels[4].join_error, 0.0);
    }
}

void ScenePreparationTest::meshWithoutTubeLayoutHasOnlyTheFullLevel() {
    TSTLData mesh;
    mesh.count = 3;
    for (int t = 0; t < 3; ++t) {
        mesh.vertex.insert(mesh.vertex.end(),
                           {{0, 0, double(t)}, {1, 0, double(t)}, {0, 1, double(t)}});
        mesh.Normals.insert(mesh.Normals.end(), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    }
    std::vector<gui::MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    gui::MergeCorners(mesh, vertices, indices);
    const auto levels = gui::BuildTubeLevels(mesh, 12, {}, indices);
    QCOMPARE(levels.size(), std::size_t(1));
    QCOMPARE(levels[0].count, std::size_t(9));
    QCOMPARE(indices.size(), std::size_t(9));
}

void ScenePreparationTest::chooseTubeLevel_data() {
    QTest::addColumn<double>("tube_px");
    QTest::addColumn<double>("pixels_per_mm");
    QTest::addColumn<int>("sides");
    QTest::addColumn<int>("step");
    // Join errors: 0,1 mm for step 2, 0,4 mm for step 4, 1,6 mm for step 8; sides at most
    // 3 px, joins at most 0,5 px.
    QTest::newRow("far") << 2.0 << 1.0 << 4 << 4;
    QTest::newRow("4 sides, step 2") << 3.0 << 4.0 << 4 << 2;
    QTest::newRow("6 sides") << 5.0 << 4.0 << 6 << 2;
    QTest::newRow("near: all") << 40.0 << 20.0 << 12 << 1;
}

void ScenePreparationTest::chooseTubeLevel() {
    QFETCH(double, tube_px);
    QFETCH(double, pixels_per_mm);
    QFETCH(int, sides);
    QFETCH(int, step);
    std::vector<gui::TubeLevel> levels;
    for (const int s : {12, 6, 4})
        for (const int p : {1, 2, 4, 8})
            levels.push_back({s, p, p == 1 ? 0.0 : p == 2 ? 0.1 : p == 4 ? 0.4 : 1.6, 0, 0});
    const std::size_t chosen = gui::ChooseTubeLevel(levels, tube_px, pixels_per_mm, 3, 0.5);
    QCOMPARE(levels[chosen].sides, sides);
    QCOMPARE(levels[chosen].path_step, step);
}

void ScenePreparationTest::cubeTextureCoordinates() {
    // The additional cube, plain and mirrored: every face shows the whole picture, the
    // shared first corner at (0, 1) and the diagonal at (1, 0).
    for (const double mirror : {1.0, -1.0}) {
        RecordingHost host;
        Workspace ws(host);
        const int c = AddConductor(ws, "Solenoid 8 5 1 0 0");
        SetPlacement(ws, c, {.tx = 3, .sx = mirror});
        ws.conductors[0].add_Mesh_Type = kAddMeshCube1;
        TSTLData cube;
        std::string texture;
        BuildAddMeshCube(ws.conductors[0], ws, cube, texture);
        QCOMPARE(cube.count, 12u);
        const std::vector<float> uv = gui::QuadTextureCoordinates(cube);
        QCOMPARE(uv.size(), std::size_t(72));
        for (std::size_t face = 0; face < 6; ++face) {
            std::set<std::pair<float, float>> corners;
            for (std::size_t k = 0; k < 6; ++k) {
                const std::size_t corner = face * 6 + k;
                corners.insert({uv[2 * corner], uv[2 * corner + 1]});
            }
            QCOMPARE(corners.size(), std::size_t(4));
            QCOMPARE(uv[2 * face * 6], 0.0f);
            QCOMPARE(uv[2 * face * 6 + 1], 1.0f);
            // The two triangles' corners at the same place carry the same coordinate.
            for (std::size_t i = 0; i < 6; ++i)
                for (std::size_t j = 0; j < 6; ++j) {
                    const std::size_t a = face * 6 + i, b = face * 6 + j;
                    if (cube.vertex[a] == cube.vertex[b]) {
                        QCOMPARE(uv[2 * a], uv[2 * b]);
                        QCOMPARE(uv[2 * a + 1], uv[2 * b + 1]);
                    }
                }
        }
    }
}

QTEST_MAIN(ScenePreparationTest)
#include "scene_preparation_test.moc"
