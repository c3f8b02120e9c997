#include "gui/slice_preview.h"

#include <QPainter>

#include <algorithm>

namespace orbweave::gui {

SlicePreview::SlicePreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("slice preview");
    setObjectName("slice preview");
    resize(640, 480);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

void SlicePreview::ShowBitmap(const ArgbBitmap& bitmap) {
    const auto w = static_cast<std::size_t>(std::max(bitmap.width, 0));
    const auto h = static_cast<std::size_t>(std::max(bitmap.height, 0));
    if (w == 0 || h == 0 || bitmap.pixels.size() < w * h) {
        image_ = QImage();
    } else {
        // The window keeps its own copy: the slice's texture changes with every image.
        image_ = QImage(bitmap.width, bitmap.height, QImage::Format_ARGB32);
        for (int y = 0; y < bitmap.height; ++y) {
            const auto row = bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(y * w);
            std::copy(row, row + static_cast<std::ptrdiff_t>(w),
                      reinterpret_cast<std::uint32_t*>(image_.scanLine(y)));
        }
    }
    if (isHidden()) show();
    raise();
    update();
}

void SlicePreview::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    // The whole picture, as large as fits, centred.
    const double scale = std::min(static_cast<double>(width()) / image_.width(),
                                  static_cast<double>(height()) / image_.height());
    const QSize size(qRound(image_.width() * scale), qRound(image_.height() * scale));
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

} // namespace orbweave::gui
