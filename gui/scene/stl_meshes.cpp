/*
 * Keeps one STLMeshState per OpenGL context in a static map, made on first use in that context and
 * erased when the context says it is about to be destroyed. DrawSTLModels finds the current
 * context's state, which mirrors ws.stls by index in its Mesh vector. A model's mesh is uploaded
 * again when the stored revision differs, then each shown model is drawn with the lit program.
 * Draw resets the triangle counter that STLTrianglesDrawn reads for the same context.
 */
#include "gui/scene/stl_meshes.h"

#include "geometry/mesh_tools.h"
#include "gui/scene/lit_program.h"

#include <QObject>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orbweave::gui {

namespace {

// What one context holds for the STL models.
class STLMeshState : protected QOpenGLFunctions_3_3_Core {
public:
    // The GPU objects of one model and the revision they were built from; vao 0 marks a slot not
    // uploaded yet, and Draw uploads such a slot even when the revisions match.
    struct Mesh {
        std::uint64_t revision = 0;
        unsigned vao = 0, vertices = 0, indices = 0;
        int index_count = 0;
    };

    // False when the 3.3 core functions cannot be resolved or the lit program does not build; the
    // error text is dropped.
    bool Initialize() {
        std::string error;
        return initializeOpenGLFunctions() && lit_.Build(false, error);
    }

    // Deletes GL objects, so this state's context must be current; the aboutToBeDestroyed handler
    // checks that before calling.
    void Release() {
        for (Mesh& m : meshes_) Free(m);
        meshes_.clear();
        lit_.program.reset();
    }

    void Draw(Workspace& ws, const SceneFrame& frame) {
        triangles_ = 0;
        // Entries beyond the list are freed; moved models carry other revisions and are
        // uploaded again.
        while (meshes_.size() > ws.stls.size()) {
            Free(meshes_.back());
            meshes_.pop_back();
        }
        // Growing adds empty slots (vao 0), which the loop below uploads.
        meshes_.resize(ws.stls.size());
        bool begun = false;
        for (std::size_t i = 0; i < ws.stls.size(); ++i) {
            const TSTLlist& model = ws.stls[i];
            Mesh& mesh = meshes_[i];
            // Upload comes before the visibility test, so a hidden model already has its mesh when
            // it is shown.
            if (mesh.revision != model.revision || mesh.vao == 0) Upload(mesh, model);
            if (!model._visible || mesh.index_count == 0 || model._opacity <= 0) continue;
            // Program state and GL flags are set only once a model is really drawn, so a frame
            // with nothing shown changes neither.
            if (!begun) {
                Begin(frame);
                begun = true;
            }
            // The model matrix is only the uniform _scale about the origin; for example, _scale 2
            // doubles every coordinate.
            QMatrix4x4 placed;
            const float s = static_cast<float>(model._scale);
            placed.scale(s, s, s);
            const QVector3D colour = Rgb(model._color);
            lit_.SetMesh(frame.projection * frame.view, placed,
                         {colour, colour, QVector3D(0.25f, 0.25f, 0.25f), 40.0f,
                          static_cast<float>(model._opacity)});
            // Blending is switched per model, so opaque models are written unblended while depth
            // writing stays on for both kinds.
            const bool transparent = model._opacity < 1;
            if (transparent)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            glBindVertexArray(mesh.vao);
            glDrawElements(GL_TRIANGLES, mesh.index_count, GL_UNSIGNED_INT, nullptr);
            // Whole triangles from the index count; for example, 36 indices give 12.
            triangles_ += static_cast<std::size_t>(mesh.index_count / 3);
        }
        // Leaves no VAO bound and blending off for the renderer's later passes.
        if (begun) {
            glBindVertexArray(0);
            glDisable(GL_BLEND);
            lit_.program->release();
        }
    }

    std::size_t triangles() const { return triangles_; }

private:
    // Culling is off so both sides of a model show; with src-alpha blending, _opacity is the mix
    // factor once blending is on.
    void Begin(const SceneFrame& frame) {
        lit_.SetFrame(frame.eye, frame.lights);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    void Upload(Mesh& mesh, const TSTLlist& model) {
        BuildSceneMesh(model._STLData, scratch_, true, TPoint3D{0, 0, 0});
        // The first upload makes the VAO and records the layout: the position at attribute 0, the
        // normal at 1, and three floats each within SceneMeshVertex. The element buffer binding is
        // stored in the VAO, so later uploads rebind only the VAO and the vertex buffer.
        if (mesh.vao == 0) {
            glGenVertexArrays(1, &mesh.vao);
            glGenBuffers(1, &mesh.vertices);
            glGenBuffers(1, &mesh.indices);
            glBindVertexArray(mesh.vao);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SceneMeshVertex), nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SceneMeshVertex),
                                  reinterpret_cast<const void*>(3 * sizeof(float)));
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
        } else {
            glBindVertexArray(mesh.vao);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
        }
        // Both buffers are replaced whole. scratch_ is shared by all models, so its contents hold
        // only until the next Upload.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(scratch_.vertices.size() * sizeof(SceneMeshVertex)),
                     scratch_.vertices.data(), GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(scratch_.indices.size() * sizeof(std::uint32_t)),
                     scratch_.indices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        mesh.index_count = static_cast<int>(scratch_.indices.size());
        // Stored last, so a newer revision triggers Upload again on the next frame.
        mesh.revision = model.revision;
    }

    // Resets the slot to a default Mesh, so it reads as not uploaded.
    void Free(Mesh& m) {
        if (m.vao) glDeleteVertexArrays(1, &m.vao);
        if (m.vertices) glDeleteBuffers(1, &m.vertices);
        if (m.indices) glDeleteBuffers(1, &m.indices);
        m = Mesh{};
    }

    LitProgram lit_;
    std::vector<Mesh> meshes_;
    SceneMeshData scratch_;
    std::size_t triangles_ = 0;
};

// Per context; a context that could not build the program keeps a null entry.
std::map<QOpenGLContext*, std::unique_ptr<STLMeshState>>& States() {
    // Keyed by context pointer; a null state stays in the map, so a failed build is not tried
    // again every frame.
    static std::map<QOpenGLContext*, std::unique_ptr<STLMeshState>> states;
    return states;
}

STLMeshState* StateOfCurrentContext() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return nullptr;
    auto& states = States();
    auto found = states.find(context);
    if (found != states.end()) return found->second.get();
    auto state = std::make_unique<STLMeshState>();
    if (!state->Initialize()) state.reset();
    STLMeshState* raw = state.get();
    states.emplace(context, std::move(state));
    // The handler looks the entry up again by pointer. GL objects are released only when the dying
    // context is current; otherwise only the entry is dropped.
    QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [context] {
        auto& all = States();
        auto it = all.find(context);
        if (it == all.end()) return;
        if (it->second && QOpenGLContext::currentContext() == context) it->second->Release();
        all.erase(it);
    });
    return raw;
}

} // namespace

void DrawSTLModels(Workspace& ws, const SceneFrame& frame) {
    // Creates no state while there are no models and no context has one yet.
    if (ws.stls.empty() && States().empty()) return;
    if (STLMeshState* state = StateOfCurrentContext()) state->Draw(ws, frame);
}

// Gives 0 when there is no current context, no entry, or a null entry.
std::size_t STLTrianglesDrawn() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    const auto found = States().find(context);
    return found != States().end() && found->second ? found->second->triangles() : 0;
}

} // namespace orbweave::gui
