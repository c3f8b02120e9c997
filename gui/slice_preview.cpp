/*
 * Turns a slice's ARGB texture, or its value grid run through a chosen colour map, into a QImage
 * and paints it scaled into the window below the colour-map combo. ShowBitmap and ShowSlice store
 * their data and call Render. Render builds image_ from the combo's current entry and asks for a
 * repaint, and paintEvent only draws image_. A change of the combo index re-runs Render on the
 * stored data, so switching maps needs no new slice.
 */
#include "gui/slice_preview.h"

#include "gui/qt_pictures.h"
#include "model/slice.h"
#include "visual/colormap.h"

#include <QComboBox>
#include <QPainter>

namespace orbweave::gui {

namespace {

// The entries of "colour map"; entry 0 shows the slice's own picture.
constexpr const char* kMaps[] = {"grey (as the slice)", "viridis", "magma", "diverging"};

} // namespace

SlicePreview::SlicePreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("slice preview");
    setObjectName("slice preview");
    resize(640, 480);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    map_ = new QComboBox(this);
    map_->setObjectName("colour map");
    map_->setToolTip("colour map");
    for (const char* name : kMaps) map_->addItem(name);
    map_->move(4, 4);
    map_->adjustSize();
    connect(map_, &QComboBox::currentIndexChanged, this, [this] { Render(); });
}

void SlicePreview::ShowBitmap(const ArgbBitmap& bitmap) {
    // The window keeps its own copy: the slice's texture changes with every image.
    bitmap_ = bitmap;
    // With values_ empty, Render falls back to the bitmap whatever entry the combo shows.
    values_.reset();
    Render();
    if (isHidden()) show();
    raise();
}

void SlicePreview::ShowSlice(const TSlice& slice) {
    bitmap_ = slice.Texture;
    values_ = SliceValues(slice);
    title_ = slice.name;
    Render();
    if (isHidden()) show();
    raise();
}

void SlicePreview::Render() {
    const int choice = map_->currentIndex();
    // Entry 0, a missing value grid or an empty grid all give the plain texture.
    if (choice <= 0 || !values_ || values_->grid.values.empty()) {
        image_ = ToQImage(bitmap_.pixels, bitmap_.width, bitmap_.height);
    } else {
        PictureStyle style;
        style.map =
            ColorMapByName(map_->itemText(choice).toStdString()).value_or(ColorMapKind::Viridis);
        style.unit = values_->unit.empty() ? std::string("a.u.") : values_->unit;
        style.title = title_;
        const ArgbBitmap picture = AnnotatedPicture(values_->grid, values_->x, values_->y, style);
        image_ = ToQImage(picture.pixels, picture.width, picture.height);
    }
    update();
}

void SlicePreview::paintEvent(QPaintEvent*) {
    // Below the colour-map control.
    if (image_.isNull()) return;
    const int top = map_->geometry().bottom() + 4;
    // Example: a 640x480 window whose combo ends at y 27 gives top 31 and a 640x449 area; a
    // 200x100 image scales to 640x320 and is centred at (0, 95). The max with 1 keeps the area
    // from going empty or negative in a very short window.
    const QRect area(0, top, width(), std::max(height() - top, 1));
    const QSize size = image_.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.left() + (area.width() - size.width()) / 2,
                       area.top() + (area.height() - size.height()) / 2, size.width(),
                       size.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image_);
}

} // namespace orbweave::gui
