// GLSL 3.30 sources of the 3D view's four programs.
#pragma once

namespace orbweave::gui::shaders {

// Lit triangle meshes, lit per vertex (cheap on the software rasteriser: the fragment
// stage only interpolates). Colour = ambient · 0,6 + diffuse · 0,5 · Σ light · max(n·l, 0)
// + specular · Σ light · max(n·h, 0)^shininess over the lights that are on (point lights,
// Blinn half vector h); a normal facing away from the eye is turned round, so open meshes
// are lit from both sides. The textured variant (kTexturedDefine put after the version
// line) multiplies the ambient and diffuse part by the picture; it is a program of its
// own because the rasteriser would sample the texture for every fragment behind a
// uniform switch.
inline constexpr const char* kTexturedDefine = "#define TEXTURED 1\n";

inline constexpr const char* kLitVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
uniform mat4 u_mvp;
uniform mat4 u_model;
uniform mat3 u_normal_matrix;
uniform vec3 u_eye;
uniform vec3 u_ambient;
uniform vec3 u_diffuse;
uniform vec3 u_specular;
uniform float u_shininess;
uniform int u_light_count;
uniform vec3 u_light_position[4];
uniform vec3 u_light_colour[4];
#ifdef TEXTURED
layout(location = 2) in vec2 a_uv;
out vec3 v_lit;
out vec3 v_highlight;
out vec2 v_uv;
#else
out vec3 v_colour;
#endif
const float kAmbientLight = 0.6;
const float kDiffuseWeight = 0.5;
void main() {
    vec3 p = (u_model * vec4(a_position, 1.0)).xyz;
    vec3 v = normalize(u_eye - p);
    vec3 n = u_normal_matrix * a_normal;
    float len = length(n);
    n = len > 0.0 ? n / len : v;
    if (dot(n, v) < 0.0) n = -n;
    vec3 diffuse = vec3(0.0);
    vec3 highlight = vec3(0.0);
    for (int i = 0; i < u_light_count; ++i) {
        vec3 l = normalize(u_light_position[i] - p);
        float d = dot(n, l);
        if (d > 0.0) {
            diffuse += u_light_colour[i] * d;
            highlight += u_light_colour[i] * pow(max(dot(n, normalize(l + v)), 0.0), u_shininess);
        }
    }
    vec3 lit = u_ambient * kAmbientLight + u_diffuse * diffuse * kDiffuseWeight;
#ifdef TEXTURED
    v_lit = lit;
    v_highlight = u_specular * highlight;
    v_uv = a_uv;
#else
    v_colour = min(lit + u_specular * highlight, vec3(1.0));
#endif
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

inline constexpr const char* kLitFragment = R"(
uniform float u_opacity;
out vec4 frag_colour;
#ifdef TEXTURED
in vec3 v_lit;
in vec3 v_highlight;
in vec2 v_uv;
uniform sampler2D u_texture;
void main() {
    vec4 base = texture(u_texture, v_uv);
    frag_colour = vec4(min(base.rgb * v_lit + v_highlight, vec3(1.0)), base.a * u_opacity);
}
#else
in vec3 v_colour;
void main() {
    frag_colour = vec4(v_colour, u_opacity);
}
#endif
)";

// Coloured lines: one ARGB colour per vertex (read as BGRA bytes).
inline constexpr const char* kLinesVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
uniform mat4 u_mvp;
out vec4 v_colour;
void main() {
    v_colour = a_colour;
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

inline constexpr const char* kLinesFragment = R"(#version 330 core
in vec4 v_colour;
out vec4 frag_colour;
void main() {
    frag_colour = v_colour;
}
)";

// Slice planes: the unit square -0,5 … 0,5 in x and y, scaled and placed by u_mvp, with
// the picture stretched over it (first row at local -y). With u_cutout, fully transparent
// pixels are left out instead of blended.
inline constexpr const char* kSliceVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
uniform mat4 u_mvp;
out vec2 v_uv;
void main() {
    v_uv = a_position + vec2(0.5);
    gl_Position = u_mvp * vec4(a_position, 0.0, 1.0);
}
)";

inline constexpr const char* kSliceFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_texture;
uniform bool u_cutout;
out vec4 frag_colour;
void main() {
    vec4 texel = texture(u_texture, v_uv);
    if (u_cutout && texel.a <= 0.0) discard;
    frag_colour = texel;
}
)";

// One-colour meshes shaded by how squarely they face the eye (axes indicator, field
// marker): colour · (0,35 + 0,65 · |n_eye.z|).
inline constexpr const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
uniform mat4 u_mvp;
uniform mat3 u_normal_matrix;
out float v_shade;
void main() {
    vec3 n = u_normal_matrix * a_normal;
    float len = length(n);
    v_shade = 0.35 + 0.65 * (len > 0.0 ? abs(n.z) / len : 1.0);
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

inline constexpr const char* kFlatFragment = R"(#version 330 core
in float v_shade;
uniform vec4 u_colour;
out vec4 frag_colour;
void main() {
    frag_colour = vec4(u_colour.rgb * v_shade, u_colour.a);
}
)";

} // namespace orbweave::gui::shaders
