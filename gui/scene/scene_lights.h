// The four point lights of the 3D view's lit meshes.
#pragma once

#include <QVector3D>

#include <array>
#include <cstdint>

namespace orbweave::gui {

struct SceneLight {
    QVector3D position; // world coordinates, mm
    bool on = true;
    std::uint32_t colour = 0xFFD3D3D3; // ARGB; alpha is not used
};

inline constexpr int kSceneLightCount = 4;
using SceneLights = std::array<SceneLight, kSceneLightCount>;

// Light 1 and 2 light grey at (1000, 1000, 1000) and (-1000, -1000, -1000), on; light 3
// and 4 slate blue at (0, 0, 1000) and (0, 0, -1000), off.
inline SceneLights DefaultSceneLights() {
    return {SceneLight{{1000, 1000, 1000}, true, 0xFFD3D3D3},
            SceneLight{{-1000, -1000, -1000}, true, 0xFFD3D3D3},
            SceneLight{{0, 0, 1000}, false, 0xFF6A5ACD},
            SceneLight{{0, 0, -1000}, false, 0xFF6A5ACD}};
}

} // namespace orbweave::gui
