/*
 * Turns ARGB pixel buffers into PNG bytes in memory and writes them to disk. EncodePng repacks
 * each pixel as R, G, B, A bytes and hands them to libpng's simplified write API. SaveBitmapToFile
 * accepts only the png codec, encodes before touching the disk, resolves an absolute path, sets
 * the extension and passes the bytes to WriteFileAtomically. The shorter overloads take the
 * extension from the file name and forward to the full one.
 */
#include "visual/image_writer.h"

#include "core/file_io.h"

#include "core/errors.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace orbweave {

namespace fs = std::filesystem;

bool EncodePng(std::span<const std::uint32_t> pixels, std::int32_t width, std::int32_t height,
               std::vector<std::uint8_t>& encoded) {
    encoded.clear();
    if (width <= 0 || height <= 0) return false;
    // The product is taken in size_t, so 50000 x 50000 = 2.5e9 does not overflow int32; pixels
    // beyond count are ignored.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels.size() < count) return false;

    // Byte order R, G, B, A whatever the host's endianness.
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        // The casts keep the low byte of each shift: 0x80112233 gives R 0x11, G 0x22, B 0x33, A
        // 0x80.
        rgba[4 * i + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(p);
        rgba[4 * i + 3] = static_cast<std::uint8_t>(p >> 24);
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    encoded.resize(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        encoded.clear();
        return false;
    }
    // Trims to the bytes actually written.
    encoded.resize(size);
    return true;
}

namespace {

std::string LowerWithoutDot(const std::string& extension) {
    std::string e = extension;
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

} // namespace

std::string SaveBitmapToFile(std::span<const std::uint32_t> pixels, std::int32_t width,
                             std::int32_t height, const std::string& file_name,
                             const std::string& extension, int quality) {
    (void)quality; // PNG is lossless
    // Built once so every failure path throws the same message.
    const OrbError failure("Error saving Bitmap to [" + extension + "]");

    // Encode first: an image that cannot be encoded leaves the disk untouched.
    std::vector<std::uint8_t> encoded;
    const std::string codec = LowerWithoutDot(extension);
    if (codec != "png" || !EncodePng(pixels, width, height, encoded)) throw failure;

    std::error_code ec;
    fs::path path = fs::absolute(fs::path(file_name), ec);
    // The error_code form reports failure as OrbError, and a name ending in a separator has no
    // file name to write.
    if (ec || path.filename().empty()) throw failure;
    // "png" becomes ".png", so "out/slice.bmp" is written as "out/slice.png".
    path.replace_extension(extension.empty() || extension[0] == '.' ? extension : "." + extension);
    try {
        WriteFileAtomically(
            path.string(),
            std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    } catch (const OrbError& e) {
        // The system's text first, then which file and why.
        throw OrbError(std::string(failure.what()) + ": " + e.what());
    }
    return path.string();
}

std::string SaveBitmapToFile(std::span<const std::uint32_t> pixels, std::int32_t width,
                             std::int32_t height, const std::string& file_name) {
    // A name without an extension yields an empty codec and throws.
    return SaveBitmapToFile(pixels, width, height, file_name,
                            fs::path(file_name).extension().string(), 100);
}

std::string SaveBitmapToFile(const ArgbBitmap& bitmap, const std::string& file_name) {
    return SaveBitmapToFile(bitmap.pixels, bitmap.width, bitmap.height, file_name);
}

} // namespace orbweave
