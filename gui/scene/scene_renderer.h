// The OpenGL 3.3 core renderer behind the 3D view. It keeps the engine's display data on
// the GPU and uploads it again only when the engine reports a change: a conductor whose
// UpdateConductorDisplay rebuilt it (this renderer is the only caller, so it sees every
// rebuild), a slice picture or arrow mesh with a new revision, or a list that grew or
// shrank. Lines the engine rebuilds every frame (field arrows, particle crosses) are
// streamed through one buffer whose memory is kept from frame to frame.
//
// Every method except the constructor needs the view's OpenGL context to be current.
#pragma once

#include "conductors/conductor_list.h"
#include "gui/scene/lit_program.h"
#include "gui/scene/scene_lights.h"
#include "gui/scene/tube_levels.h"
#include "gui/scene/vertex_merge.h"
#include "model/workspace.h"
#include "visual/mfa_display.h"
#include "visual/text_labels.h"

#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QVector3D>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOpenGLShaderProgram;

namespace orbweave::gui {

// What one frame needs besides the workspace.
struct SceneFrame {
    QMatrix4x4 view;           // world to eye
    QMatrix4x4 projection;     // eye to clip
    QVector3D eye;             // world position of the eye
    int width = 1, height = 1; // view size in (logical) pixels
    double pixel_ratio = 1;    // device pixels per logical pixel
    // Tubes small on the screen are drawn with fewer sides and rings (tube_levels.h).
    bool adaptive_tubes = true;
    SceneLights lights = DefaultSceneLights();
    IndicatorCube indicator_cube;
    std::uint32_t indicator_cube_colour = 0xFFFFFFFF;
    const MFADisplaySettings* mfa_settings = nullptr;
};

// One piece of consecutive elements of a conductor tube: its levels (tube_levels.h) and
// its bounding sphere.
struct TubePieceLevels {
    std::vector<TubeLevel> levels;
    QVector3D centre;
    float radius = 0;
};

class SceneRenderer : protected QOpenGLFunctions_3_3_Core {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the programs and makes the fixed buffers. False (with `error` set) when the
    // context offers no OpenGL 3.3 core functions or a program does not build.
    bool Initialize(std::string& error);
    bool initialized() const { return initialized_; }
    // Frees every GPU object (before the context goes away).
    void Release();

    // Draws the scene: field-arrow arrays, particle crosses, conductors, slices, the
    // field marker, then grid, indicator cube, the text labels and the axes indicator.
    // Before the labels are drawn, the labels that face the camera are turned towards it
    // (UpdateLabelOrientation with the camera's world matrix).
    void Render(Workspace& ws, const SceneFrame& frame);

    // Numbers of the last frame, for tests and measurements.
    struct Stats {
        std::size_t mesh_triangles = 0; // lit triangles drawn
        std::size_t mesh_vertices = 0;  // vertices of the meshes drawn (each mesh once)
        std::size_t line_vertices = 0;  // line vertices drawn
        std::size_t streamed_bytes = 0; // bytes of streamed lines
        std::size_t uploads = 0;        // meshes, line sets and pictures uploaded
    };
    const Stats& stats() const { return stats_; }

private:
    struct LineVertex {
        float x, y, z;
        std::uint32_t argb;
    };
    struct GpuMesh {
        unsigned vao = 0, vertex_buffer = 0, index_buffer = 0, uv_buffer = 0;
        int index_count = 0;
        int vertex_count = 0;
        bool has_uv = false;
    };
    struct GpuLines {
        unsigned vao = 0, buffer = 0;
        int vertex_count = 0;
    };
    struct GpuTexture {
        unsigned id = 0;
        int width = 0, height = 0;
    };
    // Identity of a conductor's display data, so an entry that moved in the list (its
    // vectors move with it) is noticed even without a rebuild.
    struct ConductorPrint {
        const void* tube = nullptr;
        std::uint32_t tube_count = 0;
        const void* lines = nullptr;
        std::size_t line_count = 0;
        const void* cube = nullptr;
        std::uint32_t cube_count = 0;
        bool operator==(const ConductorPrint&) const = default;
    };
    struct ConductorCache {
        bool valid = false;
        ConductorPrint print;
        GpuMesh tube;
        // The tube in pieces of consecutive elements, so a long tube is coarse where it is
        // far and fine where it is near.
        std::vector<TubePieceLevels> pieces;
        QVector3D centre; // bounding sphere of the tube
        float radius = 0;
        double diameter = 0; // tube diameter, mm
        GpuLines lines;
        GpuLines marks; // direction marks, drawn while "show direction" is on
        GpuMesh cube;
        GpuTexture cube_texture;
        bool cube_textured = false;
        std::string cube_texture_name;
    };
    struct SliceCache {
        std::uint64_t revision = 0;
        GpuTexture texture;
    };
    struct MFACache {
        std::uint64_t revision = 0;
        GpuMesh mesh;
    };
    // The picture of a label's text, made again when the label's revision changes.
    struct LabelCache {
        std::uint64_t revision = 0;
        GpuTexture texture;
        double aspect = 0; // picture width / height; 0 for an empty text
    };
    struct Range {
        int first = 0, count = 0;
    };
    using Material = LitMaterial;

    // Buffers.
    // with_uv: every corner its own vertex, with quad texture coordinates. pieces: also the
    // tube's pieces with their coarser levels (tube_levels.h) for that ring resolution.
    void UploadMesh(GpuMesh& mesh, const TSTLData& data, bool with_uv,
                    std::vector<TubePieceLevels>* pieces = nullptr, int ring_resolution = 0,
                    const std::vector<TPoint3D>* directions = nullptr);
    void UploadLines(GpuLines& lines, const LineVertex* vertices, std::size_t count);
    void UploadLines(GpuLines& lines, const LineList& list);
    void UploadTexture(GpuTexture& texture, const std::uint32_t* argb, int width, int height,
                       bool nearest);
    void FreeMesh(GpuMesh& mesh);
    void FreeLines(GpuLines& lines);
    void FreeConductor(ConductorCache& c);
    void FreeTexture(GpuTexture& texture);
    void SetupLineArray(unsigned vao, unsigned buffer);

    // Frame parts.
    void BeginMeshes(const SceneFrame& frame);
    // Draws `count` indices from `first` (count < 0: all of them).
    void DrawMesh(const GpuMesh& mesh, const Material& m, const QMatrix4x4& model,
                  const GpuTexture* texture, bool depth_write, bool cull, std::size_t first = 0,
                  int count = -1);
    // The same for several index ranges of one mesh, with the program and material set once.
    struct IndexRange {
        std::size_t first = 0;
        int count = 0;
    };
    void DrawMeshRanges(const GpuMesh& mesh, const Material& m, const QMatrix4x4& model,
                        const GpuTexture* texture, bool depth_write, bool cull,
                        const std::vector<IndexRange>& ranges);
    std::size_t TubeLevelFor(const TubePieceLevels& piece, double diameter,
                             const SceneFrame& frame) const;
    // Whether a sphere lies wholly outside the view.
    bool OutsideView(const QVector3D& centre, float radius) const;
    void DrawLines(unsigned vao, int first, int count);
    void DrawFlat(const GpuMesh& mesh, const QMatrix4x4& model_view, const QMatrix4x4& projection,
                  std::uint32_t argb);
    void SyncConductors(Workspace& ws);
    void DrawArrays(Workspace& ws, const SceneFrame& frame);
    void DrawConductors(Workspace& ws, const SceneFrame& frame);
    void DrawSlices(Workspace& ws, const SceneFrame& frame);
    void DrawFieldMarker(Workspace& ws, const SceneFrame& frame);
    void DrawGrid(const SceneFrame& frame);
    void DrawIndicatorCube(const SceneFrame& frame);
    void DrawAxes(Workspace& ws, const SceneFrame& frame);
    void DrawLabels(Workspace& ws, const SceneFrame& frame);

    static Material ToMaterial(const MeshMaterial& m);

    bool initialized_ = false;
    LitProgram lit_, lit_textured_;
    std::unique_ptr<QOpenGLShaderProgram> lines_, slice_, flat_;
    int lines_mvp_ = -1;
    int slice_mvp_ = -1, slice_texture_ = -1, slice_cutout_ = -1;
    int flat_mvp_ = -1, flat_normal_matrix_ = -1, flat_colour_ = -1;

    QMatrix4x4 view_projection_;

    // Fixed geometry.
    unsigned slice_vao_ = 0, slice_buffer_ = 0;
    GpuLines grid_;
    GpuLines cube_lines_;
    IndicatorCube cube_shown_;
    std::uint32_t cube_colour_shown_ = 0;
    bool cube_built_ = false;
    GpuMesh axes_[3];
    GpuMesh marker_;
    TPoint3D marker_pos_, marker_dir_;
    bool marker_built_ = false;

    // Streamed lines of the frame.
    GpuLines stream_;
    std::size_t stream_capacity_ = 0; // vertices the GPU buffer holds
    std::vector<LineVertex> stream_data_;
    std::vector<Range> batch_ranges_;
    std::vector<Range> array_batches_; // per array: its batches in batch_ranges_
    std::vector<Range> cross_ranges_;
    MFAScene mfa_scene_;

    // Tubes of the frame in drawing order: opaque ones first, then by distance.
    struct TubeDraw {
        int pass = 0;
        float key = 0;
        std::size_t index = 0;
        bool operator<(const TubeDraw& o) const {
            return pass != o.pass ? pass < o.pass : key != o.key ? key < o.key : index < o.index;
        }
    };
    std::vector<TubeDraw> tube_order_;

    std::vector<ConductorCache> conductors_;
    std::vector<SliceCache> slices_;
    std::vector<MFACache> arrays_;
    std::vector<LabelCache> labels_;

    // Scratch of the uploads (kept for their capacity).
    std::vector<MeshVertex> merge_vertices_;
    std::vector<std::uint32_t> merge_indices_;
    std::vector<LineVertex> line_scratch_;
    std::vector<TPoint3D> directions_;

    Stats stats_;
    std::vector<IndexRange> tube_ranges_;     // reused by DrawConductors
    LineList marks_scratch_;                  // reused by SyncConductors
    std::vector<IndexRange> single_range_;    // reused by DrawMesh
    const void* last_counted_mesh_ = nullptr; // the mesh whose vertices were counted last
};

} // namespace orbweave::gui
