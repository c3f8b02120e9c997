// The text-label record of the 3D scene (the operations are in visual/text_labels.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// A 4 × 4 matrix in the row-vector convention (p' = p · M, translation in row 3).
using LabelMatrix = std::array<std::array<double, 4>, 4>;

struct T3DText {
    std::string text;
    std::uint32_t colour = 0xFFFFFFFF; // ARGB of the text's material
    double _size = 10;                 // text height in mm
    std::array<float, 3> _pos{};       // position in the scene, mm
    std::array<double, 3> rotation{};  // degrees about x, y, z (fixed orientation)
    std::uint8_t _viewmode = 0;        // 1: face the camera every frame
    LabelMatrix world{};               // the world matrix the view draws the text with
    std::uint64_t revision = 0;        // new whenever text, size or colour change
};
using T3DText_Type = std::vector<T3DText>;

} // namespace orbweave
