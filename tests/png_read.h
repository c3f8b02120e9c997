// Reading a PNG back as ARGB words through libpng, for tests of written pictures.
#pragma once

#include "core/argb_bitmap.h"

#include <png.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace orbweave::test {

// Throws std::runtime_error if the file cannot be opened or decoded.
inline ArgbBitmap ReadPngFile(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        throw std::runtime_error("cannot read " + file.string());
    // Asking for 8-bit RGBA gives four bytes per pixel, so PNG_IMAGE_SIZE is width × height × 4.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng work it out from the width.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + file.string());
    ArgbBitmap out(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
    // Repacks each pixel with alpha in the top byte, then red, green and blue: bytes 0x10, 0x20,
    // 0x30, 0xFF become 0xFF102030.
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::uint32_t{rgba[4 * i + 3]} << 24 | std::uint32_t{rgba[4 * i]} << 16 |
                        std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
    return out;
}

} // namespace orbweave::test
