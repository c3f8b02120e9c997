#include "gui/scene/lit_program.h"

#include "gui/scene/scene_shaders.h"

namespace orbweave::gui {

QVector3D Rgb(std::uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f};
}

bool LitProgram::Build(bool textured, std::string& error) {
    const std::string head =
        std::string("#version 330 core\n") + (textured ? shaders::kTexturedDefine : "");
    const std::string vertex = head + shaders::kLitVertex;
    const std::string fragment = head + shaders::kLitFragment;
    program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex.c_str()) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment.c_str()) ||
        !program->link()) {
        error = program->log().toStdString();
        return false;
    }
    QOpenGLShaderProgram& p = *program;
    mvp = p.uniformLocation("u_mvp");
    model = p.uniformLocation("u_model");
    normal_matrix = p.uniformLocation("u_normal_matrix");
    eye = p.uniformLocation("u_eye");
    ambient = p.uniformLocation("u_ambient");
    diffuse = p.uniformLocation("u_diffuse");
    specular = p.uniformLocation("u_specular");
    shininess = p.uniformLocation("u_shininess");
    light_count = p.uniformLocation("u_light_count");
    light_position = p.uniformLocation("u_light_position");
    light_colour = p.uniformLocation("u_light_colour");
    texture = p.uniformLocation("u_texture");
    opacity = p.uniformLocation("u_opacity");
    return true;
}

void LitProgram::SetFrame(const QVector3D& eye_position, const SceneLights& lights) {
    QOpenGLShaderProgram& p = *program;
    p.bind();
    p.setUniformValue(eye, eye_position);
    QVector3D positions[kSceneLightCount];
    QVector3D colours[kSceneLightCount];
    int count = 0;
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
    if (texture >= 0) p.setUniformValue(texture, 0);
}

void LitProgram::SetMesh(const QMatrix4x4& view_projection, const QMatrix4x4& placement,
                         const LitMaterial& material) {
    QOpenGLShaderProgram& p = *program;
    p.bind();
    p.setUniformValue(mvp, view_projection * placement);
    p.setUniformValue(model, placement);
    p.setUniformValue(normal_matrix, placement.normalMatrix());
    p.setUniformValue(ambient, material.ambient);
    p.setUniformValue(diffuse, material.diffuse);
    p.setUniformValue(specular, material.specular);
    p.setUniformValue(shininess, material.shininess);
    p.setUniformValue(opacity, material.opacity);
}

} // namespace orbweave::gui
