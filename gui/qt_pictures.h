// Pictures and colours between Qt and the engine: a QImage as the engine's ARGB bitmap
// and back, a picture drawn to fit a window, and a button that shows an ARGB colour.
#pragma once

#include "visual/image_writer.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// ARGB pixels, row by row, as an image; a null image when they do not fill
// width x height.
inline QImage ToQImage(const std::vector<std::uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return image;
}

// Draws the whole picture into the widget, as large as fits, its proportions kept,
// centred; `smooth` interpolates, otherwise the nearest pixel is taken.
inline void DrawFitted(QWidget* widget, const QImage& image, bool smooth) {
    if (image.isNull()) return;
    const QSize size = image.size().scaled(widget->size(), Qt::KeepAspectRatio);
    const QRect target(
        QPoint((widget->width() - size.width()) / 2, (widget->height() - size.height()) / 2), size);
    QPainter painter(widget);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(target, image);
}

// Fills the button with the colour (alpha not shown) and remembers it as the button's
// "argb" property.
inline void ShowColourOnButton(QPushButton* button, std::uint32_t argb) {
    button->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;")
                              .arg(QColor::fromRgba(argb).name(QColor::HexRgb)));
    button->setProperty("argb", QVariant::fromValue(argb));
}

} // namespace orbweave::gui
