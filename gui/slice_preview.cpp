#include "gui/slice_preview.h"

#include "gui/qt_pictures.h"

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
    // The window keeps its own copy: the slice's texture changes with every image.
    image_ = ToQImage(bitmap.pixels, bitmap.width, bitmap.height);
    if (isHidden()) show();
    raise();
    update();
}

void SlicePreview::paintEvent(QPaintEvent*) {
    DrawFitted(this, image_, true);
}

} // namespace orbweave::gui
