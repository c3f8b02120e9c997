// Pictures and colours between Qt and the engine: a QImage as the engine's ARGB bitmap,
// and a button that shows an ARGB colour.
#pragma once

#include "visual/image_writer.h"

#include <QColor>
#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <cstdint>

namespace orbweave::gui {

// The image as ARGB pixels, row by row (empty for a null image).
inline ArgbBitmap ToArgbBitmap(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return {};
    ArgbBitmap bitmap(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        // ARGB32 rows are words in the machine's order, as the engine keeps them.
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(row, row + image.width(), bitmap.row(y).begin());
    }
    return bitmap;
}

// Fills the button with the colour (alpha not shown) and remembers it as the button's
// "argb" property.
inline void ShowColourOnButton(QPushButton* button, std::uint32_t argb) {
    button->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;")
                              .arg(QColor::fromRgba(argb).name(QColor::HexRgb)));
    button->setProperty("argb", QVariant::fromValue(argb));
}

} // namespace orbweave::gui
