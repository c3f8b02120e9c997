// The common image writer: slice images, screenshots and every other image export go
// through it. Images are ARGB pixels (one 32-bit word per pixel, alpha in the top byte,
// then red, green, blue), row after row from the top.
#pragma once

#include "core/argb_bitmap.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

// Encodes the image into memory with the codec for `extension` (any letter case, with
// or without the leading dot; only PNG is supported), then makes `file_name` absolute,
// creates its missing folders, replaces its extension by `extension` and writes the
// bytes. `quality` is the encoder quality in percent; PNG is lossless and ignores it.
// Any failure (no codec for the extension, an empty image or one with fewer pixels than
// width x height, a folder or file that cannot be written) throws OrbError
// "Error saving Bitmap to [" + extension + "]"; when the encoding fails nothing is
// created on disk. Returns the name of the file written.
std::string SaveBitmapToFile(std::span<const std::uint32_t> pixels, std::int32_t width,
                             std::int32_t height, const std::string& file_name,
                             const std::string& extension, int quality = 100);

// The same with the codec chosen by the file name's own extension (".PNG", ".png").
std::string SaveBitmapToFile(std::span<const std::uint32_t> pixels, std::int32_t width,
                             std::int32_t height, const std::string& file_name);
std::string SaveBitmapToFile(const ArgbBitmap& bitmap, const std::string& file_name);

// The PNG encoding used by the writer: 8-bit RGBA, non-premultiplied alpha. Returns false
// when the image cannot be encoded (an empty image, too few pixels).
bool EncodePng(std::span<const std::uint32_t> pixels, std::int32_t width, std::int32_t height,
               std::vector<std::uint8_t>& encoded);

} // namespace orbweave
