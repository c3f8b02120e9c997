#include "visual/colormap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

namespace orbweave {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// The maps are tabulated at eleven evenly spaced points (t = 0; 0,1; ... 1) with the
// published sRGB colours of the perceptually uniform maps, and interpolated linearly
// in between. The segments are short enough that the interpolation stays within a
// couple of levels of the continuous maps and keeps the lightness rising.
constexpr std::array<Rgb, 11> kViridis{{{0x44, 0x01, 0x54},
                                        {0x48, 0x25, 0x76},
                                        {0x41, 0x44, 0x87},
                                        {0x35, 0x60, 0x8D},
                                        {0x2A, 0x78, 0x8E},
                                        {0x21, 0x90, 0x8C},
                                        {0x22, 0xA8, 0x84},
                                        {0x43, 0xBF, 0x71},
                                        {0x7A, 0xD1, 0x51},
                                        {0xBB, 0xDF, 0x27},
                                        {0xFD, 0xE7, 0x25}}};

constexpr std::array<Rgb, 11> kMagma{{{0x00, 0x00, 0x04},
                                      {0x14, 0x0E, 0x36},
                                      {0x3B, 0x0F, 0x70},
                                      {0x64, 0x1A, 0x80},
                                      {0x8C, 0x29, 0x81},
                                      {0xB7, 0x37, 0x79},
                                      {0xDE, 0x49, 0x68},
                                      {0xF7, 0x70, 0x5C},
                                      {0xFE, 0x9F, 0x6D},
                                      {0xFE, 0xCF, 0x92},
                                      {0xFC, 0xFD, 0xBF}}};

// A cool-to-warm diverging map: saturated blue and red of equal lightness at the ends,
// light grey in the middle, so that zero stands out and equal magnitudes of either
// sign look equally strong.
constexpr std::array<Rgb, 11> kDiverging{{{0x3B, 0x4C, 0xC0},
                                          {0x52, 0x70, 0xDF},
                                          {0x6D, 0x91, 0xF2},
                                          {0x8D, 0xAF, 0xFD},
                                          {0xAE, 0xC9, 0xFC},
                                          {0xDD, 0xDD, 0xDD},
                                          {0xF4, 0xC5, 0xAD},
                                          {0xF5, 0xA8, 0x8A},
                                          {0xE8, 0x84, 0x6A},
                                          {0xD0, 0x5B, 0x4B},
                                          {0xB4, 0x04, 0x26}}};

std::uint32_t Pack(double r, double g, double b) {
    auto level = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return 0xFF000000u | (level(r) << 16) | (level(g) << 8) | level(b);
}

std::uint32_t Interpolate(const std::array<Rgb, 11>& table, double t) {
    const double x = t * 10.0;
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(x), 9);
    const double f = x - static_cast<double>(i);
    const Rgb& a = table[i];
    const Rgb& b = table[i + 1];
    return Pack(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f);
}

} // namespace

std::optional<ColorMapKind> ColorMapByName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "grey" || lower == "gray") return ColorMapKind::Grey;
    if (lower == "viridis") return ColorMapKind::Viridis;
    if (lower == "magma") return ColorMapKind::Magma;
    if (lower == "diverging") return ColorMapKind::Diverging;
    return std::nullopt;
}

std::string_view ColorMapName(ColorMapKind kind) {
    switch (kind) {
    case ColorMapKind::Grey:
        return "grey";
    case ColorMapKind::Viridis:
        return "viridis";
    case ColorMapKind::Magma:
        return "magma";
    case ColorMapKind::Diverging:
        return "diverging";
    }
    return "grey";
}

std::uint32_t ColorMapArgb(ColorMapKind kind, double t) {
    if (!(t >= 0.0)) t = 0.0; // also NaN
    if (t > 1.0) t = 1.0;
    switch (kind) {
    case ColorMapKind::Viridis:
        return Interpolate(kViridis, t);
    case ColorMapKind::Magma:
        return Interpolate(kMagma, t);
    case ColorMapKind::Diverging:
        return Interpolate(kDiverging, t);
    case ColorMapKind::Grey:
        break;
    }
    const double v = t * 255.0;
    return Pack(v, v, v);
}

} // namespace orbweave
