// A small built-in pixel font for the text of raster pictures (tick numbers, units and
// axis titles on colour-mapped images), so that pictures with a scale need no font files
// and look the same on every host. Glyphs are 5 × 7 cells, drawn at a whole-number scale;
// each character advances by 6 cells. It knows the digits, the decimal comma and point,
// signs, brackets, most small letters and capitals, µ and ×; a capital without a glyph of
// its own is drawn as its small letter, any other character as a hollow box, so a missing
// glyph is visible.
#pragma once

#include "core/argb_bitmap.h"

#include <cstdint>
#include <string_view>

namespace orbweave {

inline constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// The width in pixels of `text` (UTF-8) drawn at `scale`.
int TextWidth(std::string_view text, int scale);

// Draws `text` (UTF-8) with its top-left corner at (x, y); pixels outside the bitmap are
// skipped.
void DrawText(ArgbBitmap& bitmap, int x, int y, std::string_view text, int scale,
              std::uint32_t colour);

// Whether the font has a glyph of its own for the code point.
bool HasGlyph(char32_t code);

} // namespace orbweave
