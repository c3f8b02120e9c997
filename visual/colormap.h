// Colour maps for scalar pictures (slices, matrix rows, reconstructions): a value
// t in [0, 1] becomes an opaque ARGB pixel (alpha in the top byte, then red, green,
// blue, as the image writer expects).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbweave {

enum class ColorMapKind {
    Grey,      // black to white, the grey of the plain slice images
    Viridis,   // perceptually uniform, dark blue-violet through green to yellow
    Magma,     // perceptually uniform, black through purple and orange to pale yellow
    Diverging, // blue - light grey - red, for signed components centred on zero
};

// The map named "grey", "viridis", "magma" or "diverging" (any letter case, "gray"
// also means grey); nothing for any other name.
std::optional<ColorMapKind> ColorMapByName(std::string_view name);

// The lower-case name of the map, as ColorMapByName reads it.
std::string_view ColorMapName(ColorMapKind kind);

// The colour of t (clamped to [0, 1]; NaN counts as 0) as opaque ARGB.
std::uint32_t ColorMapArgb(ColorMapKind kind, double t);

} // namespace orbweave
