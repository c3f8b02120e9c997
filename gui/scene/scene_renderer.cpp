/*
 * Draws the 3D view with OpenGL 3.3 core from the workspace, keeping GPU copies of each record's
 * geometry and pictures in caches that run parallel to the workspace lists. Initialize needs a
 * current context; it builds the shader programs and the fixed geometry (slice square, grid, axes
 * arrows) and the streamed line buffer. Render clears the frame, then draws arrays, conductors,
 * slices, field marker, STL models, grid, indicator cube, labels and axes in that order; each
 * drawer uploads only what changed, judged by revisions, fingerprints or remembered inputs.
 * Scratch vectors such as merge_vertices_ are shared between calls, so the order of an upload and
 * the reads after it matters. Release frees every GPU object and resets the caches so the next
 * frame rebuilds them.
 */
#include "gui/scene/scene_renderer.h"
#include "gui/scene/stl_meshes.h"

#include "gui/scene/camera_control.h"
#include "gui/scene/scene_shaders.h"
#include "particles/ensemble_list.h"
#include "visual/conductor_display.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbweave::gui {

namespace {

// Puts the coarser levels of all pieces level by level (level 1 of every piece, then
// level 2 of every piece, …) after the full tube, so that neighbouring pieces drawn at the
// same level form one run of the index list. The full tube (level 0) already runs piece
// by piece in element order.
void GroupLevelsByLevel(std::vector<TubePieceLevels>& pieces, std::vector<std::uint32_t>& indices) {
    // The coarse levels are taken to lie in one block after every level 0, starting at the
    // smallest `first` among them. Example: p0 L1 at 100 (30), p0 L2 at 130 (12), p1 L1 at 142
    // (30), p1 L2 at 172 (12) become p0 L1 at 100, p1 L1 at 130, p0 L2 at 160, p1 L2 at 172.
    std::size_t coarse_start = indices.size();
    for (const auto& p : pieces)
        for (std::size_t l = 1; l < p.levels.size(); ++l)
            coarse_start = std::min(coarse_start, p.levels[l].first);
    // A separate copy is needed because writing in place would overwrite indices that later levels
    // still read.
    std::vector<std::uint32_t> coarse;
    coarse.reserve(indices.size() - coarse_start);
    // Pieces with fewer levels are skipped at the levels they lack.
    std::size_t most = 0;
    for (const auto& p : pieces) most = std::max(most, p.levels.size());
    for (std::size_t l = 1; l < most; ++l) {
        for (auto& p : pieces) {
            if (l >= p.levels.size()) continue;
            TubeLevel& level = p.levels[l];
            const auto from = indices.begin() + static_cast<std::ptrdiff_t>(level.first);
            level.first = coarse_start + coarse.size();
            coarse.insert(coarse.end(), from, from + static_cast<std::ptrdiff_t>(level.count));
        }
    }
    // Writes the regrouped levels back over the block that begins at coarse_start.
    std::copy(coarse.begin(), coarse.end(),
              indices.begin() + static_cast<std::ptrdiff_t>(coarse_start));
}

constexpr double kDegree = 3.141592653589793 / 180;

// Grid: 100 × 100 mm in the x-z plane, lines every 9,99 mm, every fourth line from the
// centre marked (opaque white; the others half transparent white).
constexpr double kGridHalfSize = 50;
// floor(50 / 9,99) = 5, so eleven lines run each way, at k = -5 … 5, with the marked ones at k = 0
// and ±4.
constexpr double kGridSpacing = 9.99;
constexpr int kGridMarkEvery = 4;
constexpr std::uint32_t kGridMarkColour = 0xFFFFFFFF;
constexpr std::uint32_t kGridLineColour = 0x80FFFFFF;

// Axes indicator: three arrows of kAxisLength units (times OriginScale), seen through a
// 45° lens of their own from OriginPosZ units away, centred on the pixel
// (OriginPosX, OriginPosY) counted from the view's top left corner. At the default depth
// of 150 in a view 876 pixels high, an arrow is about 70 pixels long.
constexpr double kAxisLength = 10;
constexpr double kAxisHeadRadius = 0.8;
constexpr std::uint32_t kAxisColours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

// Tube levels: sides at most this long on the screen, and skipped rings at most this far
// from their chord on the screen (device pixels).
constexpr double kMaxTubeSidePixels = 4.0;
constexpr double kMaxTubeJoinPixels = 1.0;
// Elements per separately levelled piece of a tube.
constexpr std::size_t kTubePieceElements = 100;

// Field marker: an arrow of this length (mm) from the queried point along the field.
constexpr double kMarkerLength = 10;
constexpr double kMarkerHeadRadius = 0.8;
constexpr std::uint32_t kMarkerColour = 0xFFFF00FF;

float Alpha(std::uint32_t argb) {
    return static_cast<float>(argb >> 24) / 255.0f;
}

// The colour with its alpha multiplied by `opacity` (0 … 1).
std::uint32_t WithOpacity(std::uint32_t argb, double opacity) {
    // Example: alpha 0xFF at opacity 0,5 gives 127,5, which rounds to 128 (0x80); opacity 1 or
    // more returns the colour untouched.
    if (opacity >= 1) return argb;
    const double a = static_cast<double>(argb >> 24) * std::clamp(opacity, 0.0, 1.0);
    return (static_cast<std::uint32_t>(std::lround(a)) << 24) | (argb & 0x00FFFFFF);
}

// Text labels: the text is drawn this many pixels high into its picture (smaller when the
// line would be wider than kLabelMaxWidth pixels).
constexpr int kLabelPixels = 64;
constexpr int kLabelMaxWidth = 4096;

// The picture of a label's text: its colour everywhere, the text's coverage times the
// colour's alpha as alpha, row 0 at the top. Painting white and recolouring afterwards
// keeps the colour of the soft edges, so filtering never darkens them. Empty for an empty
// text.
QImage LabelPicture(const T3DText& label) {
    const QString text = QString::fromStdString(label.text);
    QFont font;
    font.setPixelSize(kLabelPixels);
    int width = QFontMetrics(font).horizontalAdvance(text);
    if (width > kLabelMaxWidth) {
        font.setPixelSize(std::max(1, kLabelPixels * kLabelMaxWidth / width));
        width = QFontMetrics(font).horizontalAdvance(text);
    }
    const QFontMetrics metrics(font);
    const int height = metrics.height();
    // The blank check comes after the sizing, so a blank text returns a null picture that
    // DrawLabels skips.
    if (text.trimmed().isEmpty() || width <= 0 || height <= 0) return {};
    // A pixel of margin all round, so the outermost texels are clear.
    QImage coverage(width + 2, height + 2, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The baseline sits at 1 + ascent, so the tops of the letters start just below the margin
        // row.
        painter.drawText(1, 1 + metrics.ascent(), text);
    }
    // In the premultiplied coverage picture, white text makes the alpha of each pixel its
    // coverage, which is all the loop reads.
    QImage picture(coverage.size(), QImage::Format_ARGB32);
    const std::uint32_t rgb = label.colour & 0x00FFFFFF;
    const std::uint32_t alpha = label.colour >> 24;
    for (int y = 0; y < coverage.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            // The + 127 rounds to nearest. Example: full coverage 255 with label alpha 128 gives
            // 128.
            const std::uint32_t a = (static_cast<std::uint32_t>(qAlpha(in[x])) * alpha + 127) / 255;
            out[x] = (a << 24) | rgb;
        }
    }
    return picture;
}

// The camera's world matrix in the engine's row-vector form, from the view matrix (world
// to eye, the eye looking along its -z with x to the right) and the eye: the camera rig's
// own axes (left, up, forward) in rows 0 … 2, the eye in row 3.
LabelMatrix CameraWorldMatrix(const QMatrix4x4& view, const QVector3D& eye) {
    // The view matrix rows are right, up and back; negating right and back gives the rig's left
    // and forward axes, as CameraControl defines them.
    const QVector4D right = view.row(0), up = view.row(1), back = view.row(2);
    return {{{-right.x(), -right.y(), -right.z(), 0},
             {up.x(), up.y(), up.z(), 0},
             {-back.x(), -back.y(), -back.z(), 0},
             {eye.x(), eye.y(), eye.z(), 1}}};
}

// A label's world matrix (row-vector form) as a column-vector matrix.
QMatrix4x4 ToQt(const LabelMatrix& m) {
    // Element (r, c) of the row-vector matrix goes to (c, r), the transpose, so p · M becomes M^T
    // · p.
    QMatrix4x4 q;
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            q(static_cast<int>(c), static_cast<int>(r)) = static_cast<float>(m[r][c]);
    return q;
}

// The engine's row-vector placement (p · M) as a column-vector matrix (M^T).
QMatrix4x4 ToQt(const TMatrix3D& m) {
    const auto F = [](double v) { return static_cast<float>(v); };
    return QMatrix4x4(F(m.m11), F(m.m21), F(m.m31), F(m.m41), //
                      F(m.m12), F(m.m22), F(m.m32), F(m.m42), //
                      F(m.m13), F(m.m23), F(m.m33), F(m.m43), //
                      F(m.m14), F(m.m24), F(m.m34), F(m.m44));
}

// An arrow from `from` along the unit vector `u`, `length` long (head half of it).
void BuildArrow(TSTLData& mesh, const TPoint3D& from, const TPoint3D& u, double length,
                double head_radius) {
    // The arrow is appended starting a third of `length` along u with the remaining two thirds;
    // count becomes the number of triangles, three vertices each.
    ClearMesh(mesh);
    AppendArrow(mesh, from + u * (length / 3), u, 1, length * 2 / 3, head_radius);
    mesh.count = static_cast<std::uint32_t>(mesh.vertex.size() / 3);
}

// Exact comparison: any change, however small, makes the cached geometry be rebuilt.
bool Same(const TPoint3D& a, const TPoint3D& b) {
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}

// OpenGL takes byte offsets into the bound buffer in pointer arguments.
void* Offset(std::size_t bytes) {
    return reinterpret_cast<void*>(bytes);
}

} // namespace

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() = default;

// Needs a current OpenGL 3.3 core context; on failure `error` names the first thing that failed.
bool SceneRenderer::Initialize(std::string& error) {
    if (!initializeOpenGLFunctions()) {
        error = "OpenGL 3.3 core functions are not available";
        return false;
    }
    const auto build = [&error](std::unique_ptr<QOpenGLShaderProgram>& program, const char* vertex,
                                const char* fragment) {
        program = std::make_unique<QOpenGLShaderProgram>();
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
            !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) ||
            !program->link()) {
            error = program->log().toStdString();
            return false;
        }
        return true;
    };
    // The chain stops at the first program that fails, so `error` carries that program's log.
    if (!lit_.Build(false, error) || !lit_textured_.Build(true, error) ||
        !build(lines_, shaders::kLinesVertex, shaders::kLinesFragment) ||
        !build(slice_, shaders::kSliceVertex, shaders::kSliceFragment) ||
        !build(flat_, shaders::kFlatVertex, shaders::kFlatFragment))
        return false;

    lines_mvp_ = lines_->uniformLocation("u_mvp");
    slice_mvp_ = slice_->uniformLocation("u_mvp");
    slice_texture_ = slice_->uniformLocation("u_texture");
    slice_cutout_ = slice_->uniformLocation("u_cutout");
    flat_mvp_ = flat_->uniformLocation("u_mvp");
    flat_normal_matrix_ = flat_->uniformLocation("u_normal_matrix");
    flat_colour_ = flat_->uniformLocation("u_colour");

    // The unit square of the slices, as a triangle strip.
    static const float square[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glGenVertexArrays(1, &slice_vao_);
    glGenBuffers(1, &slice_buffer_);
    glBindVertexArray(slice_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, slice_buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(square), square, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), Offset(0));
    glBindVertexArray(0);

    // Grid.
    std::vector<LineVertex> grid;
    const int lines = static_cast<int>(std::floor(kGridHalfSize / kGridSpacing));
    for (int k = -lines; k <= lines; ++k) {
        const float c = static_cast<float>(k * kGridSpacing);
        const float h = static_cast<float>(kGridHalfSize);
        // In C++ -4 % 4 is 0, so the marked lines sit symmetrically on both sides of the centre.
        const std::uint32_t colour = k % kGridMarkEvery == 0 ? kGridMarkColour : kGridLineColour;
        grid.push_back({c, 0, -h, colour});
        grid.push_back({c, 0, h, colour});
        grid.push_back({-h, 0, c, colour});
        grid.push_back({h, 0, c, colour});
    }
    // Four vertices per k: two for the line along z, two for the line along x, drawn as GL_LINES
    // pairs.
    UploadLines(grid_, grid.data(), grid.size());

    // Axes indicator arrows.
    TSTLData arrow;
    const TPoint3D axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        BuildArrow(arrow, {0, 0, 0}, axes[a], kAxisLength, kAxisHeadRadius);
        UploadMesh(axes_[a], arrow, false);
    }

    // The streamed buffer gets no store here; DrawArrays allocates it the first time it has data.
    glGenVertexArrays(1, &stream_.vao);
    glGenBuffers(1, &stream_.buffer);
    SetupLineArray(stream_.vao, stream_.buffer);
    stats_ = {};
    initialized_ = true;
    return true;
}

// Does nothing before Initialize. Needs the same context current, since every object is deleted
// through it.
void SceneRenderer::Release() {
    if (!initialized_) return;
    for (ConductorCache& c : conductors_) FreeConductor(c);
    conductors_.clear();
    for (SliceCache& s : slices_) FreeTexture(s.texture);
    slices_.clear();
    for (MFACache& m : arrays_) FreeMesh(m.mesh);
    arrays_.clear();
    for (LabelCache& l : labels_) FreeTexture(l.texture);
    labels_.clear();
    for (GpuMesh& m : axes_) FreeMesh(m);
    FreeMesh(marker_);
    // The built flags and the stream capacity are reset so the next frame rebuilds the marker, the
    // cube and the stream store.
    marker_built_ = false;
    FreeLines(grid_);
    FreeLines(cube_lines_);
    cube_built_ = false;
    FreeLines(stream_);
    stream_capacity_ = 0;
    glDeleteBuffers(1, &slice_buffer_);
    glDeleteVertexArrays(1, &slice_vao_);
    slice_buffer_ = slice_vao_ = 0;
    lit_.program.reset();
    lit_textured_.program.reset();
    lines_.reset();
    slice_.reset();
    flat_.reset();
    initialized_ = false;
}

// --- Buffers -------------------------------------------------------------------------------

void SceneRenderer::SetupLineArray(unsigned vao, unsigned buffer) {
    // Attribute 0 is the position (three floats), attribute 1 the colour, four bytes scaled to 0 …
    // 1 in each vertex.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), Offset(0));
    glEnableVertexAttribArray(1);
    // An ARGB word in memory (little endian) is B, G, R, A: read it as BGRA.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(LineVertex),
                          Offset(offsetof(LineVertex, argb)));
    glBindVertexArray(0);
}

// With `with_uv` each corner becomes its own vertex and index k points at vertex k; otherwise
// MergeCorners fills the vertex and index lists and, for tubes, the pieces and their levels are
// built from them.
void SceneRenderer::UploadMesh(GpuMesh& mesh, const TSTLData& data, bool with_uv,
                               std::vector<TubePieceLevels>* pieces, int ring_resolution,
                               const std::vector<TPoint3D>* directions) {
    if (with_uv) {
        // Every corner keeps its own vertex so it can carry its own texture coordinate.
        const std::size_t corners =
            std::min<std::size_t>(3 * static_cast<std::size_t>(data.count),
                                  std::min(data.vertex.size(), data.Normals.size()));
        // merge_vertices_ and merge_indices_ are members reused between uploads; SyncConductors
        // reads the tube's vertices from them after this call.
        merge_vertices_.clear();
        merge_indices_.clear();
        for (std::size_t k = 0; k < corners - corners % 3; ++k) {
            const TPoint3D& p = data.vertex[k];
            const TPoint3D& n = data.Normals[k];
            merge_vertices_.push_back({static_cast<float>(p.X), static_cast<float>(p.Y),
                                       static_cast<float>(p.Z), static_cast<float>(n.X),
                                       static_cast<float>(n.Y), static_cast<float>(n.Z)});
            merge_indices_.push_back(static_cast<std::uint32_t>(k));
        }
    } else {
        MergeCorners(data, merge_vertices_, merge_indices_);
        static const std::vector<TPoint3D> kNoDirections;
        if (pieces) {
            pieces->clear();
            // Each piece covers up to kTubePieceElements elements and gets its own levels, level 0
            // being its full tube.
            for (const TubePiece& piece : SplitTube(data, ring_resolution, kTubePieceElements)) {
                TubePieceLevels p;
                p.levels =
                    BuildTubeLevels(data, ring_resolution, directions ? *directions : kNoDirections,
                                    merge_indices_, piece);
                // Bounding sphere of the piece's own vertices.
                const TubeLevel& all = p.levels.front();
                QVector3D lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::max());
                // Starting hi at the lowest floats lets the first vertex set both corners of the
                // box.
                QVector3D hi = -lo;
                for (std::size_t k = all.first; k < all.first + all.count; ++k) {
                    const MeshVertex& v = merge_vertices_[merge_indices_[k]];
                    lo = QVector3D(std::min(lo.x(), v.px), std::min(lo.y(), v.py),
                                   std::min(lo.z(), v.pz));
                    hi = QVector3D(std::max(hi.x(), v.px), std::max(hi.y(), v.py),
                                   std::max(hi.z(), v.pz));
                }
                // A piece without triangles keeps its default centre and radius.
                if (all.count > 0) {
                    p.centre = (lo + hi) / 2;
                    p.radius = (hi - lo).length() / 2;
                }
                pieces->push_back(std::move(p));
            }
            // Runs after every piece is built, because it rewrites each coarse level's `first` and
            // the index order.
            GroupLevelsByLevel(*pieces, merge_indices_);
        }
    }
    // The objects are made once per mesh; later uploads replace the stores of the same buffers.
    if (mesh.vao == 0) {
        glGenVertexArrays(1, &mesh.vao);
        glGenBuffers(1, &mesh.vertex_buffer);
        glGenBuffers(1, &mesh.index_buffer);
    }
    glBindVertexArray(mesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(merge_vertices_.size() * sizeof(MeshVertex)),
                 merge_vertices_.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), Offset(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          Offset(offsetof(MeshVertex, nx)));
    // The element buffer binding is part of the vertex array's state, so it must be bound while
    // the array is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(merge_indices_.size() * sizeof(std::uint32_t)),
                 merge_indices_.data(), GL_STATIC_DRAW);
    mesh.has_uv = with_uv;
    if (with_uv) {
        // One texture coordinate pair per corner goes to attribute 2 from its own buffer.
        const std::vector<float> uv = QuadTextureCoordinates(data);
        if (mesh.uv_buffer == 0) glGenBuffers(1, &mesh.uv_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.uv_buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uv.size() * sizeof(float)), uv.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), Offset(0));
    } else {
        // A mesh uploaded again without texture coordinates stops reading attribute 2, though its
        // uv buffer stays allocated.
        glDisableVertexAttribArray(2);
    }
    glBindVertexArray(0);
    mesh.index_count = static_cast<int>(merge_indices_.size());
    mesh.vertex_count = static_cast<int>(merge_vertices_.size());
    ++stats_.uploads;
}

void SceneRenderer::UploadLines(GpuLines& lines, const LineVertex* vertices, std::size_t count) {
    if (lines.vao == 0) {
        glGenVertexArrays(1, &lines.vao);
        glGenBuffers(1, &lines.buffer);
        SetupLineArray(lines.vao, lines.buffer);
    }
    // The vertex array's attribute pointers refer to this buffer object, so replacing its store
    // keeps them valid without rebinding the array.
    glBindBuffer(GL_ARRAY_BUFFER, lines.buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(LineVertex)), vertices,
                 GL_STATIC_DRAW);
    lines.vertex_count = static_cast<int>(count);
    ++stats_.uploads;
}

void SceneRenderer::UploadLines(GpuLines& lines, const LineList& list) {
    line_scratch_.clear();
    // Each segment needs two vertices and one colour. Example: 5 vertices and 3 colours give 2
    // segments, 4 vertices, each end carrying its segment's colour.
    const std::size_t segments = std::min(list.colours.size(), list.vertices.size() / 2);
    for (std::size_t k = 0; k < segments; ++k) {
        for (int e = 0; e < 2; ++e) {
            const TPoint3D& p = list.vertices[2 * k + static_cast<std::size_t>(e)];
            line_scratch_.push_back({static_cast<float>(p.X), static_cast<float>(p.Y),
                                     static_cast<float>(p.Z), list.colours[k]});
        }
    }
    UploadLines(lines, line_scratch_.data(), line_scratch_.size());
}

void SceneRenderer::UploadTexture(GpuTexture& texture, const std::uint32_t* argb, int width,
                                  int height, bool nearest) {
    if (texture.id == 0) glGenTextures(1, &texture.id);
    glBindTexture(GL_TEXTURE_2D, texture.id);
    // ARGB rows are whole words, so 4-byte alignment and a zero row length read them tightly
    // packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // ARGB words: BGRA with the bytes reversed reads them as they are.
    if (texture.width != width || texture.height != height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, argb);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // `nearest` keeps magnified slice pixels sharp; it only takes effect when the texture is
        // reallocated.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        texture.width = width;
        texture.height = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        argb);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ++stats_.uploads;
}

void SceneRenderer::FreeMesh(GpuMesh& mesh) {
    if (mesh.vao) glDeleteVertexArrays(1, &mesh.vao);
    if (mesh.vertex_buffer) glDeleteBuffers(1, &mesh.vertex_buffer);
    if (mesh.index_buffer) glDeleteBuffers(1, &mesh.index_buffer);
    if (mesh.uv_buffer) glDeleteBuffers(1, &mesh.uv_buffer);
    // Resetting to the default zeroes the ids, so a second free does nothing and the next upload
    // creates fresh objects.
    mesh = GpuMesh{};
}

void SceneRenderer::FreeLines(GpuLines& lines) {
    if (lines.vao) glDeleteVertexArrays(1, &lines.vao);
    if (lines.buffer) glDeleteBuffers(1, &lines.buffer);
    lines = GpuLines{};
}

void SceneRenderer::FreeTexture(GpuTexture& texture) {
    if (texture.id) glDeleteTextures(1, &texture.id);
    texture = GpuTexture{};
}

// --- Drawing helpers -----------------------------------------------------------------------

SceneRenderer::Material SceneRenderer::ToMaterial(const MeshMaterial& m) {
    // The colours lose their alpha in Rgb; the opacity is limited to 0 … 1 instead.
    return {Rgb(m.ambient), Rgb(m.diffuse), Rgb(m.specular), static_cast<float>(m.shininess),
            static_cast<float>(std::clamp(m.opacity, 0.0, 1.0))};
}

// Uniforms stay set in a program until changed, so the eye and lights are set once per frame for
// both lit variants.
void SceneRenderer::BeginMeshes(const SceneFrame& frame) {
    lit_.SetFrame(frame.eye, frame.lights);
    lit_textured_.SetFrame(frame.eye, frame.lights);
}

void SceneRenderer::DrawMesh(const GpuMesh& mesh, const Material& m, const QMatrix4x4& model,
                             const GpuTexture* texture, bool depth_write, bool cull,
                             std::size_t first, int count) {
    // A negative count means up to the end. Example: 300 indices from 120 draws 180.
    if (count < 0) count = mesh.index_count - static_cast<int>(first);
    if (count <= 0) return;
    single_range_.assign(1, IndexRange{first, count});
    DrawMeshRanges(mesh, m, model, texture, depth_write, cull, single_range_);
}

void SceneRenderer::DrawMeshRanges(const GpuMesh& mesh, const Material& m, const QMatrix4x4& model,
                                   const GpuTexture* texture, bool depth_write, bool cull,
                                   const std::vector<IndexRange>& ranges) {
    if (ranges.empty()) return;
    // Without a texture id or without uv on the mesh, the untextured program is used even when a
    // texture is given.
    const bool textured = texture != nullptr && texture->id != 0 && mesh.has_uv;
    (textured ? lit_textured_ : lit_).SetMesh(view_projection_, model, m);
    if (textured) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture->id);
    }
    // Blending, culling and the depth mask are changed only for this call and put back to the
    // state Render set up.
    const bool blend = m.opacity < 1;
    if (blend) glEnable(GL_BLEND);
    if (cull) glEnable(GL_CULL_FACE);
    if (!depth_write) glDepthMask(GL_FALSE);
    glBindVertexArray(mesh.vao);
    for (const IndexRange& r : ranges) {
        if (r.count <= 0) continue;
        // The offset is in bytes, four per index.
        glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT,
                       Offset(r.first * sizeof(std::uint32_t)));
        stats_.mesh_triangles += static_cast<std::size_t>(r.count / 3);
    }
    glBindVertexArray(0);
    if (!depth_write) glDepthMask(GL_TRUE);
    if (cull) glDisable(GL_CULL_FACE);
    if (blend) glDisable(GL_BLEND);
    if (textured) glBindTexture(GL_TEXTURE_2D, 0);
    // A mesh drawn in several consecutive calls adds its vertices once; drawing it again after
    // another mesh counts it again.
    if (&mesh != last_counted_mesh_)
        stats_.mesh_vertices += static_cast<std::size_t>(mesh.vertex_count);
    last_counted_mesh_ = &mesh;
}

void SceneRenderer::DrawLines(unsigned vao, int first, int count) {
    if (count <= 0) return;
    lines_->bind();
    lines_->setUniformValue(lines_mvp_, view_projection_);
    // Blending is on for every line draw because line colours carry alpha, as the half-transparent
    // grid lines do.
    glEnable(GL_BLEND);
    glBindVertexArray(vao);
    glDrawArrays(GL_LINES, first, count);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    stats_.line_vertices += static_cast<std::size_t>(count);
}

// Takes its own model-view and projection instead of view_projection_, so the axes indicator can
// use its own lens.
void SceneRenderer::DrawFlat(const GpuMesh& mesh, const QMatrix4x4& model_view,
                             const QMatrix4x4& projection, std::uint32_t argb) {
    if (mesh.index_count == 0) return;
    flat_->bind();
    flat_->setUniformValue(flat_mvp_, projection * model_view);
    flat_->setUniformValue(flat_normal_matrix_, model_view.normalMatrix());
    const QVector3D c = Rgb(argb);
    flat_->setUniformValue(flat_colour_, c.x(), c.y(), c.z(), Alpha(argb));
    glBindVertexArray(mesh.vao);
    glDrawElements(GL_TRIANGLES, mesh.index_count, GL_UNSIGNED_INT, Offset(0));
    glBindVertexArray(0);
}

// --- The frame -----------------------------------------------------------------------------

void SceneRenderer::Render(Workspace& ws, const SceneFrame& frame) {
    // The per-frame statistics start from zero, while uploads keep adding up.
    stats_.mesh_triangles = stats_.mesh_vertices = stats_.line_vertices = 0;
    last_counted_mesh_ = nullptr;
    stats_.streamed_bytes = 0;
    // Every drawer below reads view_projection_, so it is set before any of them runs.
    view_projection_ = frame.projection * frame.view;

    const std::uint32_t bg = ws.settings.BackgroundColor;
    const QVector3D bgc = Rgb(bg);
    glClearColor(bgc.x(), bgc.y(), bgc.z(), Alpha(bg));
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // The blend function is set once here; the drawers only switch blending on and off.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);

    BeginMeshes(frame);
    DrawArrays(ws, frame);
    DrawConductors(ws, frame);
    DrawSlices(ws, frame);
    DrawFieldMarker(ws, frame);
    DrawSTLModels(ws, frame); // gui/scene/stl_meshes.h
    if (ws.settings.show_grid) DrawLines(grid_.vao, 0, grid_.vertex_count);
    if (ws.settings.show_indcube && frame.indicator_cube.visible) DrawIndicatorCube(frame);
    DrawLabels(ws, frame);
    // The axes go last because DrawAxes clears the depth buffer, which would let anything drawn
    // after them show through the scene.
    if (ws.settings.show_Origin) DrawAxes(ws, frame);
}

void SceneRenderer::DrawArrays(Workspace& ws, const SceneFrame& frame) {
    static const MFADisplaySettings kDefaultSettings;
    // Without settings in the frame, a default-built MFADisplaySettings is used.
    const MFADisplaySettings& settings =
        frame.mfa_settings ? *frame.mfa_settings : kDefaultSettings;

    // The engine's lines of this frame: every array's batches, then the particle crosses.
    mfa_scene_.Clear();
    array_batches_.clear();
    for (std::size_t i = 0; i < ws.mfas.size(); ++i) {
        const int first = static_cast<int>(mfa_scene_.batches.size());
        Render_MFA(ws, mfa_scene_, static_cast<int>(i), settings);
        array_batches_.push_back({first, static_cast<int>(mfa_scene_.batches.size()) - first});
    }
    stream_data_.clear();
    batch_ranges_.clear();
    // Each indexed batch is spelt out into plain vertices, since the stream is drawn with
    // glDrawArrays; indices past the batch's vertices are skipped.
    for (const MFALineBatch& batch : mfa_scene_.batches) {
        const int first = static_cast<int>(stream_data_.size());
        const std::uint32_t colour = WithOpacity(batch.colour, batch.opacity);
        for (const std::uint16_t index : batch.indices) {
            if (index >= batch.vertices.size()) continue;
            const TPoint3D& p = batch.vertices[index];
            stream_data_.push_back({static_cast<float>(p.X), static_cast<float>(p.Y),
                                    static_cast<float>(p.Z), colour});
        }
        batch_ranges_.push_back({first, static_cast<int>(stream_data_.size()) - first});
    }
    // The particle crosses follow every array's lines in the same stream and keep their own
    // ranges.
    const std::vector<LineList> crosses = EnsembleCrosses(ws);
    cross_ranges_.clear();
    for (const LineList& list : crosses) {
        const int first = static_cast<int>(stream_data_.size());
        const std::size_t segments = std::min(list.colours.size(), list.vertices.size() / 2);
        for (std::size_t k = 0; k < segments; ++k)
            for (std::size_t e = 0; e < 2; ++e) {
                const TPoint3D& p = list.vertices[2 * k + e];
                stream_data_.push_back({static_cast<float>(p.X), static_cast<float>(p.Y),
                                        static_cast<float>(p.Z), list.colours[k]});
            }
        cross_ranges_.push_back({first, static_cast<int>(stream_data_.size()) - first});
    }
    if (!stream_data_.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, stream_.buffer);
        // The store never shrinks and at least doubles when it grows. Example: capacity 1000 and
        // 1500 vertices give 2000; 3000 vertices give 3000.
        if (stream_data_.size() > stream_capacity_)
            stream_capacity_ = std::max(stream_data_.size(), 2 * stream_capacity_);
        // A fresh store every frame: the driver need not wait for the last frame's draws.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(stream_capacity_ * sizeof(LineVertex)), nullptr,
                     GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0,
                        static_cast<GLsizeiptr>(stream_data_.size() * sizeof(LineVertex)),
                        stream_data_.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        stats_.streamed_bytes = stream_data_.size() * sizeof(LineVertex);
    }

    // Mesh caches follow the list; revisions are unique, so a moved entry is noticed.
    if (arrays_.size() > ws.mfas.size()) {
        for (std::size_t i = ws.mfas.size(); i < arrays_.size(); ++i) FreeMesh(arrays_[i].mesh);
    }
    arrays_.resize(ws.mfas.size());

    for (std::size_t i = 0; i < ws.mfas.size(); ++i) {
        // Each array's lines are drawn before its mesh.
        const Range batches = array_batches_[i];
        for (int b = batches.first; b < batches.first + batches.count; ++b) {
            const Range r = batch_ranges_[static_cast<std::size_t>(b)];
            DrawLines(stream_.vao, r.first, r.count);
        }
        TMFA& m = ws.mfas[i];
        MFACache& cache = arrays_[i];
        // A hidden or missing mesh is skipped without freeing its cache, so showing it again needs
        // no upload while the revision stays.
        if (!m.Mesh.exists || !m.Mesh.visible || !m.isVisible) continue;
        if (cache.revision != m.Mesh.revision) {
            UploadMesh(cache.mesh, m.STLData, false);
            cache.revision = m.Mesh.revision;
        }
        // The mesh is only translated to its position, never turned.
        QMatrix4x4 model;
        model.translate(static_cast<float>(m.Mesh.position.X),
                        static_cast<float>(m.Mesh.position.Y),
                        static_cast<float>(m.Mesh.position.Z));
        DrawMesh(cache.mesh, ToMaterial(m.MatSource), model, nullptr, m.Mesh.depth_write, false);
    }
    // The crosses are drawn after every array and its mesh.
    for (const Range& r : cross_ranges_) DrawLines(stream_.vao, r.first, r.count);
    (void)frame;
}

void SceneRenderer::FreeConductor(ConductorCache& c) {
    FreeMesh(c.tube);
    FreeLines(c.lines);
    FreeLines(c.marks);
    FreeMesh(c.cube);
    FreeTexture(c.cube_texture);
}

void SceneRenderer::SyncConductors(Workspace& ws) {
    const std::size_t n = ws.conductors.size();
    // When the number of conductors changes, entries may have shifted, so every cache is marked
    // invalid and rebuilt.
    if (conductors_.size() != n) {
        for (std::size_t i = n; i < conductors_.size(); ++i) FreeConductor(conductors_[i]);
        conductors_.resize(n);
        for (ConductorCache& c : conductors_) c.valid = false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // UpdateConductorDisplay runs for each conductor each frame and reports whether it rebuilt
        // the display data.
        const bool rebuilt = UpdateConductorDisplay(ws, static_cast<int>(i));
        const TConductor& c = ws.conductors[i];
        ConductorCache& cache = conductors_[i];
        // A fingerprint of the buffers' addresses and sizes; a cache is reused only when nothing
        // was rebuilt, it is valid and the fingerprint matches.
        const ConductorPrint print{c.STLData.vertex.data(),  c.STLData.count,
                                   c.lines.vertices.data(),  c.lines.vertices.size(),
                                   c.add_Mesh.vertex.data(), c.add_Mesh.count};
        if (!rebuilt && cache.valid && print == cache.print) continue;
        // One direction per element, in element order, for the tube levels.
        directions_.clear();
        for (const TElement& e : c.elements) directions_.push_back(e.pdir);
        UploadMesh(cache.tube, c.STLData, false, &cache.pieces, c.Mesh_resolution, &directions_);
        // Bounding sphere and sizes for choosing the tube level.
        if (!merge_vertices_.empty()) {
            QVector3D lo(merge_vertices_[0].px, merge_vertices_[0].py, merge_vertices_[0].pz);
            QVector3D hi = lo;
            for (const MeshVertex& v : merge_vertices_) {
                const QVector3D p(v.px, v.py, v.pz);
                lo = QVector3D(std::min(lo.x(), p.x()), std::min(lo.y(), p.y()),
                               std::min(lo.z(), p.z()));
                hi = QVector3D(std::max(hi.x(), p.x()), std::max(hi.y(), p.y()),
                               std::max(hi.z(), p.z()));
            }
            cache.centre = (lo + hi) / 2;
            cache.radius = (hi - lo).length() / 2;
        }
        cache.diameter = c.Mesh_diameter;
        UploadLines(cache.lines, c.lines);
        BuildDirectionMarks(c, marks_scratch_);
        UploadLines(cache.marks, marks_scratch_);
        // The cube is uploaded with texture coordinates so it can carry its picture.
        UploadMesh(cache.cube, c.add_Mesh, true);
        if (c.add_Mesh.count == 0) {
            cache.cube_textured = false;
            cache.cube_texture_name.clear();
        } else if (!cache.valid || cache.cube_texture_name != c.add_Mesh_Texture) {
            // A missing picture leaves the cube lit without texture.
            cache.cube_texture_name = c.add_Mesh_Texture;
            // The name is read as a file path; converting to ARGB32 gives the word layout
            // UploadTexture expects.
            const QImage picture = c.add_Mesh_Texture.empty()
                                       ? QImage()
                                       : QImage(QString::fromStdString(c.add_Mesh_Texture))
                                             .convertToFormat(QImage::Format_ARGB32);
            cache.cube_textured = !picture.isNull();
            if (cache.cube_textured) {
                // QImage rows may be padded; ARGB32 rows of whole words are not.
                UploadTexture(cache.cube_texture,
                              reinterpret_cast<const std::uint32_t*>(picture.constBits()),
                              picture.width(), picture.height(), false);
            }
        }
        cache.print = print;
        cache.valid = true;
    }
}

// Each plane is row 3 plus or minus row 0, 1 or 2 of the clip matrix. The sphere is outside when
// its centre lies more than radius · length behind any plane, which avoids normalising the plane;
// planes of zero length are skipped.
bool SceneRenderer::OutsideView(const QVector3D& centre, float radius) const {
    // The six clip planes of the view from the rows of the clip matrix: row 3 ± rows 0, 1, 2.
    const QVector4D w = view_projection_.row(3);
    for (int axis = 0; axis < 3; ++axis) {
        const QVector4D r = view_projection_.row(axis);
        for (const QVector4D& plane : {w + r, w - r}) {
            const float length = plane.toVector3D().length();
            if (length <= 0) continue;
            if (QVector3D::dotProduct(plane.toVector3D(), centre) + plane.w() < -radius * length)
                return true;
        }
    }
    return false;
}

std::size_t SceneRenderer::TubeLevelFor(const TubePieceLevels& piece, double diameter,
                                        const SceneFrame& frame) const {
    // Without adaptive tubes, or with a single level, the full tube is drawn.
    if (!frame.adaptive_tubes || piece.levels.size() <= 1) return 0;
    // The tube's size in device pixels where the piece comes nearest to the eye.
    const double nearest = static_cast<double>((piece.centre - frame.eye).length()) -
                           static_cast<double>(piece.radius);
    // When the eye is inside or near the piece's sphere, the full tube is drawn.
    if (nearest <= CameraControl::kNearPlane) return 0;
    // Example: 876 pixels high at ratio 1, 100 mm away: 438 / (tan 22,5° · 100) ≈ 438 / 41,4 ≈
    // 10,6 pixels per mm, so a 2 mm tube is about 21 pixels across.
    const double pixels_per_mm = frame.height * frame.pixel_ratio / 2 /
                                 (std::tan(CameraControl::kVerticalAngle / 2 * kDegree) * nearest);
    return ChooseTubeLevel(piece.levels, diameter * pixels_per_mm, pixels_per_mm,
                           kMaxTubeSidePixels, kMaxTubeJoinPixels);
}

void SceneRenderer::DrawConductors(Workspace& ws, const SceneFrame& frame) {
    SyncConductors(ws);
    const QMatrix4x4 identity;
    // Opaque tubes nearest first, so the depth test turns away most hidden fragments early;
    // see-through tubes after them, farthest first, so they blend over what lies behind.
    tube_order_.clear();
    for (std::size_t i = 0; i < ws.conductors.size(); ++i) {
        const TConductor& c = ws.conductors[i];
        const ConductorCache& cache = conductors_[i];
        // Hidden conductors, those shown as lines and those without a tube are left to the second
        // loop.
        if (!c.isVisible || !c.use3Dmodel || cache.tube.index_count == 0) continue;
        if (OutsideView(cache.centre, cache.radius)) continue;
        const float distance = (cache.centre - frame.eye).length();
        const bool opaque = c.MatSource.opacity >= 1;
        // Sorting on (group, key, index) puts opaque tubes nearest first; negating the distance of
        // see-through tubes puts them farthest first, and the index breaks ties.
        tube_order_.push_back({opaque ? 0 : 1, opaque ? distance : -distance, i});
    }
    std::sort(tube_order_.begin(), tube_order_.end());
    for (const TubeDraw& draw : tube_order_) {
        const ConductorCache& cache = conductors_[draw.index];
        // Each visible piece at its own level; neighbouring pieces at the same level lie
        // next to each other in the index list and go into one draw call.
        tube_ranges_.clear();
        // Example: a piece at first 100 with 60 indices and the next at 160 with 60 become one
        // range of 120 from 100.
        for (const TubePieceLevels& piece : cache.pieces) {
            // Empty pieces and pieces outside the view add no range; a tube with none left draws
            // nothing.
            if (piece.levels.front().count == 0 || OutsideView(piece.centre, piece.radius))
                continue;
            const TubeLevel& level = piece.levels[TubeLevelFor(piece, cache.diameter, frame)];
            const int count = static_cast<int>(level.count);
            if (!tube_ranges_.empty() &&
                tube_ranges_.back().first + static_cast<std::size_t>(tube_ranges_.back().count) ==
                    level.first)
                tube_ranges_.back().count += count;
            else
                tube_ranges_.push_back({level.first, count});
        }
        // Tubes are closed and wound counter-clockwise from outside: back faces never
        // show, so the rasteriser can drop them.
        DrawMeshRanges(cache.tube, ToMaterial(ws.conductors[draw.index].MatSource), identity,
                       nullptr, true, true, tube_ranges_);
    }
    // Runs after all tubes: the line form of conductors without a tube, the direction marks and
    // the added cube.
    for (std::size_t i = 0; i < ws.conductors.size(); ++i) {
        const TConductor& c = ws.conductors[i];
        const ConductorCache& cache = conductors_[i];
        if (!c.isVisible) continue;
        if (!c.use3Dmodel || cache.tube.index_count == 0)
            DrawLines(cache.lines.vao, 0, cache.lines.vertex_count);
        if (ws.settings.show_direction) DrawLines(cache.marks.vao, 0, cache.marks.vertex_count);
        if (cache.cube.index_count > 0) {
            Material m;
            // A textured cube gets white ambient so the picture keeps its colours; without a
            // picture the cube shows the conductor's display colour.
            m.ambient = cache.cube_textured ? QVector3D(1, 1, 1) : Rgb(DisplayColour(c));
            m.diffuse = QVector3D(1, 1, 1);
            m.specular = QVector3D(0, 0, 0);
            m.shininess = 1;
            m.opacity = 1;
            DrawMesh(cache.cube, m, identity, cache.cube_textured ? &cache.cube_texture : nullptr,
                     true, false);
        }
    }
}

// Each slice sets its own state and undoes it, so slices do not share bindings.
void SceneRenderer::DrawSlices(Workspace& ws, const SceneFrame& frame) {
    (void)frame;
    if (slices_.size() > ws.slices.size()) {
        for (std::size_t i = ws.slices.size(); i < slices_.size(); ++i)
            FreeTexture(slices_[i].texture);
    }
    slices_.resize(ws.slices.size());
    for (std::size_t i = 0; i < ws.slices.size(); ++i) {
        const TSlice& s = ws.slices[i];
        SliceCache& cache = slices_[i];
        const ArgbBitmap& picture = s.Texture;
        // A picture needs width · height words. Example: 256 × 128 needs 32768.
        const bool has_picture =
            picture.width > 0 && picture.height > 0 &&
            picture.pixels.size() >=
                static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
        if (!s.isVisible || !has_picture) continue;
        // Uploaded again when the texture revision changes or the texture does not exist yet.
        if (cache.revision != s.texture_revision || cache.texture.id == 0) {
            UploadTexture(cache.texture, picture.pixels.data(), picture.width, picture.height,
                          true);
            cache.revision = s.texture_revision;
        }
        // The slice's view matrix places the unit square, scaled first to the slice's width and
        // height.
        QMatrix4x4 model = ToQt(s.Viewmatrix);
        model.scale(static_cast<float>(s.slice.width), static_cast<float>(s.slice.height), 1);
        const bool blend = s.opacity < 1;
        slice_->bind();
        slice_->setUniformValue(slice_mvp_, view_projection_ * model);
        slice_->setUniformValue(slice_texture_, 0);
        // u_cutout is true exactly when the slice is drawn without blending.
        slice_->setUniformValue(slice_cutout_, !blend);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, cache.texture.id);
        if (blend) {
            glEnable(GL_BLEND);
            // A see-through slice writes no depth, so what is drawn after it behind it still
            // shows.
            glDepthMask(GL_FALSE);
        }
        glBindVertexArray(slice_vao_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        if (blend) {
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void SceneRenderer::DrawLabels(Workspace& ws, const SceneFrame& frame) {
    // The labels are turned to the camera each frame before they are drawn.
    UpdateLabelOrientation(ws, CameraWorldMatrix(frame.view, frame.eye));
    for (std::size_t i = ws.labels.size(); i < labels_.size(); ++i) FreeTexture(labels_[i].texture);
    labels_.resize(ws.labels.size());
    // The shared state is set up at the first label with a picture and undone at the end only if
    // it was set.
    bool bound = false;
    for (std::size_t i = 0; i < ws.labels.size(); ++i) {
        const T3DText& label = ws.labels[i];
        LabelCache& cache = labels_[i];
        if (cache.revision != label.revision) {
            const QImage picture = LabelPicture(label);
            // An aspect of 0 marks a label without a picture, which is skipped below.
            cache.aspect = 0;
            if (!picture.isNull()) {
                UploadTexture(cache.texture,
                              reinterpret_cast<const std::uint32_t*>(picture.constBits()),
                              picture.width(), picture.height(), false);
                // Mip levels keep small text readable instead of flickering.
                glBindTexture(GL_TEXTURE_2D, cache.texture.id);
                // The mipmap filter is set after each upload, since UploadTexture sets only linear
                // filtering, and only when it reallocates.
                glGenerateMipmap(GL_TEXTURE_2D);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
                glBindTexture(GL_TEXTURE_2D, 0);
                // Example: a picture 300 × 66 gives 4,55, so the quad is 4,55 times as wide as the
                // label size.
                cache.aspect = static_cast<double>(picture.width()) / picture.height();
            }
            cache.revision = label.revision;
        }
        if (cache.aspect <= 0 || cache.texture.id == 0) continue;
        if (!bound) {
            slice_->bind();
            slice_->setUniformValue(slice_texture_, 0);
            slice_->setUniformValue(slice_cutout_, true);
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_BLEND);
            glDepthMask(GL_FALSE);
            glBindVertexArray(slice_vao_);
            bound = true;
        }
        // The unit square carries the picture with its first row at y = -0,5 and its first
        // column at x = -0,5; the label's text reads towards its local -x with +y up
        // (text_labels.h), so both axes are turned over.
        QMatrix4x4 model = ToQt(label.world);
        // The negative scales make the quad face away; Render left face culling off, so it still
        // shows.
        model.scale(static_cast<float>(-label._size * cache.aspect),
                    static_cast<float>(-label._size), 1);
        slice_->setUniformValue(slice_mvp_, view_projection_ * model);
        glBindTexture(GL_TEXTURE_2D, cache.texture.id);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (bound) {
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}

void SceneRenderer::DrawFieldMarker(Workspace& ws, const SceneFrame& frame) {
    const FieldMarker& marker = ws.field_marker;
    if (!marker.visible) return;
    // A zero direction has nothing to point along, so no marker is drawn.
    const TPoint3D u = Normalize(marker.dir);
    if (Length(u) == 0) return;
    // Compares the given direction, not the unit one, so a rescaled direction also rebuilds the
    // arrow.
    if (!marker_built_ || !Same(marker.pos, marker_pos_) || !Same(marker.dir, marker_dir_)) {
        TSTLData arrow;
        BuildArrow(arrow, marker.pos, u, kMarkerLength, kMarkerHeadRadius);
        UploadMesh(marker_, arrow, false);
        marker_pos_ = marker.pos;
        marker_dir_ = marker.dir;
        marker_built_ = true;
    }
    // Drawn flat in its fixed colour with the scene's own view and lens.
    DrawFlat(marker_, frame.view, frame.projection, kMarkerColour);
}

void SceneRenderer::DrawIndicatorCube(const SceneFrame& frame) {
    const IndicatorCube& cube = frame.indicator_cube;
    // Rebuilt when the centre, the size or the colour changes.
    if (!cube_built_ || !Same(cube.centre, cube_shown_.centre) ||
        !Same(cube.size, cube_shown_.size) || frame.indicator_cube_colour != cube_colour_shown_) {
        const TPoint3D h = cube.size * 0.5;
        const std::uint32_t colour = frame.indicator_cube_colour;
        // Bits 0, 1 and 2 of k choose +x, +y and +z. Example: k = 5 gives (+x, -y, +z).
        const auto corner = [&](int k) {
            const TPoint3D p = cube.centre + TPoint3D{(k & 1) ? h.X : -h.X, (k & 2) ? h.Y : -h.Y,
                                                      (k & 4) ? h.Z : -h.Z};
            return LineVertex{static_cast<float>(p.X), static_cast<float>(p.Y),
                              static_cast<float>(p.Z), colour};
        };
        line_scratch_.clear();
        // The 12 edges: corner pairs that differ in one bit.
        for (int k = 0; k < 8; ++k)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(k & bit)) {
                    line_scratch_.push_back(corner(k));
                    line_scratch_.push_back(corner(k | bit));
                }
        UploadLines(cube_lines_, line_scratch_.data(), line_scratch_.size());
        cube_shown_ = cube;
        cube_colour_shown_ = colour;
        cube_built_ = true;
    }
    DrawLines(cube_lines_.vao, 0, cube_lines_.vertex_count);
}

void SceneRenderer::DrawAxes(Workspace& ws, const SceneFrame& frame) {
    const Settings& s = ws.settings;
    // A scale of zero, below zero or NaN fails the test and hides the indicator.
    if (!(s.OriginScale > 0)) return;
    const double aspect = static_cast<double>(std::max(frame.width, 1)) / std::max(frame.height, 1);
    // The depth is at least 1, keeping the arrows beyond the near plane of 0,1.
    const double depth = std::max(s.OriginPosZ, 1.0);
    // Half the visible height at that depth. Example: depth 150 gives 150 · tan 22,5° ≈ 62,1
    // units.
    const double half_height = depth * std::tan(22.5 * kDegree);
    // Pixel to device coordinates: x from 0 … width to -1 … 1, y from 0 … height to 1 … -1, since
    // pixels count downwards.
    const double ndc_x = 2 * s.OriginPosX / std::max(frame.width, 1) - 1;
    const double ndc_y = 1 - 2 * s.OriginPosY / std::max(frame.height, 1);
    QMatrix4x4 projection;
    // The far plane at ten times the depth keeps the arrows inside the lens.
    projection.perspective(45, static_cast<float>(aspect), 0.1f, static_cast<float>(depth * 10));
    // The camera's turn without its position: the world axes as the eye sees them
    // (-yaw about y, then -tilt about x, then the eye's own axes).
    QMatrix4x4 turn = frame.view;
    // Zeroing the translation column keeps only the camera's turn.
    turn.setColumn(3, QVector4D(0, 0, 0, 1));
    QMatrix4x4 model_view;
    // Shifts the arrows so their origin lands on the chosen pixel at the chosen depth.
    model_view.translate(static_cast<float>(ndc_x * half_height * aspect),
                         static_cast<float>(ndc_y * half_height), static_cast<float>(-depth));
    model_view *= turn;
    model_view.scale(static_cast<float>(s.OriginScale));
    // Clearing depth lets the arrows show over the scene.
    glClear(GL_DEPTH_BUFFER_BIT);
    for (int a = 0; a < 3; ++a) DrawFlat(axes_[a], model_view, projection, kAxisColours[a]);
}

} // namespace orbweave::gui
