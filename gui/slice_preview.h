// "slice preview": the picture of a slice ("show image" on the slice tab), scaled to the
// window with its proportions kept. No controls of its own.
#pragma once

#include "visual/image_writer.h"

#include <QImage>
#include <QWidget>

namespace orbweave::gui {

class SlicePreview : public QWidget {
    Q_OBJECT
public:
    explicit SlicePreview(QWidget* parent = nullptr);

    // Shows a copy of the ARGB bitmap (a slice's texture) and brings the window up. An
    // empty bitmap, or one with fewer pixels than its size, shows nothing.
    void ShowBitmap(const ArgbBitmap& bitmap);
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace orbweave::gui
