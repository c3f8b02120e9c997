// The lit-mesh program of the 3D view (scene_shaders.h) with its uniform locations, and
// its uniforms: what holds for a whole frame (the eye and the lights) and what each mesh
// has (placement and material). The renderer's meshes and the STL models are lit by it
// alike.
#pragma once

#include "gui/scene/scene_lights.h"

#include <QMatrix4x4>
#include <QOpenGLShaderProgram>
#include <QVector3D>

#include <cstdint>
#include <memory>
#include <string>

namespace orbweave::gui {

// The red, green and blue of an ARGB colour, 0 … 1 each.
QVector3D Rgb(std::uint32_t argb);

struct LitMaterial {
    QVector3D ambient, diffuse, specular;
    float shininess = 1000;
    float opacity = 1;
};

struct LitProgram {
    std::unique_ptr<QOpenGLShaderProgram> program;
    int mvp = -1, model = -1, normal_matrix = -1, eye = -1, ambient = -1, diffuse = -1,
        specular = -1, shininess = -1, light_count = -1, light_position = -1, light_colour = -1,
        texture = -1, opacity = -1;

    // Compiles and links the program, the variant with a picture when `textured`, and
    // finds its uniforms. False, with the compiler's log in `error`, when it does not build.
    // Needs a current OpenGL 3.3 core context.
    bool Build(bool textured, std::string& error);
    // Binds the program and sets the eye and the lights that are on (the picture of the
    // textured variant comes from texture unit 0).
    void SetFrame(const QVector3D& eye_position, const SceneLights& lights);
    // Binds the program and sets one mesh's placement (`view_projection` · `placement`) and
    // material.
    void SetMesh(const QMatrix4x4& view_projection, const QMatrix4x4& placement,
                 const LitMaterial& material);
};

} // namespace orbweave::gui
