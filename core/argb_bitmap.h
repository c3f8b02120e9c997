// ARGB images: one 32-bit word per pixel, alpha in the top byte, then red, green, blue,
// row after row from the top.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbweave {

// An ARGB bitmap: pixel (x, y) is pixels[y * width + x].
struct ArgbBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;

    ArgbBitmap() = default;
    // width x height pixels, all of one colour (a negative size counts as 0).
    ArgbBitmap(std::int32_t w, std::int32_t h, std::uint32_t colour = 0)
        : width(std::max(w, 0)), height(std::max(h, 0)),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour) {}

    std::uint32_t& at(std::int32_t x, std::int32_t y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    std::span<std::uint32_t> row(std::int32_t y) {
        return {pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                static_cast<std::size_t>(width)};
    }
    bool operator==(const ArgbBitmap&) const = default;
};

} // namespace orbweave
