/*
 * Builds the lit shader program by putting the version line and, for the textured variant, the
 * texture define before the shared vertex and fragment sources, then records each uniform's
 * location in LitProgram's fields. SetFrame and SetMesh bind the program and fill those uniforms,
 * so Build must have run first. The lights that are on are packed to the front of the light
 * arrays, with their number passed separately.
 */
#include "gui/scene/lit_program.h"

#include "gui/scene/scene_shaders.h"

#include <utility>

namespace orbweave::gui {

// Alpha is dropped: 0x80FF0000 gives (1, 0, 0).
QVector3D Rgb(std::uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f};
}

bool LitProgram::Build(bool textured, std::string& error) {
    // The define follows the version line because GLSL requires #version to come first in a
    // shader.
    const std::string head =
        std::string("#version 330 core\n") + (textured ? shaders::kTexturedDefine : "");
    const std::string vertex = head + shaders::kLitVertex;
    const std::string fragment = head + shaders::kLitFragment;
    program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex.c_str()) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment.c_str()) ||
        !program->link()) {
        // On failure the program object stays allocated but unlinked, and `error` holds its log.
        error = program->log().toStdString();
        return false;
    }
    // A uniform the linker dropped, such as u_texture in the variant without a picture, gets
    // location -1, and setting a uniform at -1 has no effect in OpenGL.
    for (auto [name, location] : {std::pair{"u_mvp", &mvp},
                                  {"u_model", &model},
                                  {"u_normal_matrix", &normal_matrix},
                                  {"u_eye", &eye},
                                  {"u_ambient", &ambient},
                                  {"u_diffuse", &diffuse},
                                  {"u_specular", &specular},
                                  {"u_shininess", &shininess},
                                  {"u_light_count", &light_count},
                                  {"u_light_position", &light_position},
                                  {"u_light_colour", &light_colour},
                                  {"u_texture", &texture},
                                  {"u_opacity", &opacity}})
        *location = program->uniformLocation(name);
    return true;
}

void LitProgram::SetFrame(const QVector3D& eye_position, const SceneLights& lights) {
    QOpenGLShaderProgram& p = *program;
    p.bind();
    p.setUniformValue(eye, eye_position);
    QVector3D positions[kSceneLightCount];
    QVector3D colours[kSceneLightCount];
    int count = 0;
    // Example: with lights 1 and 3 on, their values fill slots 0 and 1 and the count is 2.
    for (const SceneLight& light : lights) {
        if (!light.on) continue;
        positions[count] = light.position;
        colours[count] = Rgb(light.colour);
        ++count;
    }
    p.setUniformValue(light_count, count);
    if (count > 0) {
        p.setUniformValueArray(light_position, positions, count);
        p.setUniformValueArray(light_colour, colours, count);
    }
    // Only the textured variant has the sampler; it reads texture unit 0, where DrawMeshRanges
    // binds the picture.
    if (texture >= 0) p.setUniformValue(texture, 0);
}

void LitProgram::SetMesh(const QMatrix4x4& view_projection, const QMatrix4x4& placement,
                         const LitMaterial& material) {
    QOpenGLShaderProgram& p = *program;
    p.bind();
    p.setUniformValue(mvp, view_projection * placement);
    p.setUniformValue(model, placement);
    // The normal matrix keeps normals at right angles to their surfaces when the placement scales
    // unevenly.
    p.setUniformValue(normal_matrix, placement.normalMatrix());
    p.setUniformValue(ambient, material.ambient);
    p.setUniformValue(diffuse, material.diffuse);
    p.setUniformValue(specular, material.specular);
    p.setUniformValue(shininess, material.shininess);
    p.setUniformValue(opacity, material.opacity);
}

} // namespace orbweave::gui
