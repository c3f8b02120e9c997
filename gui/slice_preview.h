// "slice preview": the picture of a slice ("show image" on the slice tab), scaled to the
// window with its proportions kept. Its one control, "colour map", shows the slice as it
// is (grey) or colour-mapped (viridis, magma, diverging) with a colour bar from the
// slice's minimum to its maximum and axes in mm, as `orbweave-cli slice --annotate` draws.
#pragma once

#include "visual/annotated_picture.h"
#include "visual/image_writer.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QComboBox;

namespace orbweave::gui {

class SlicePreview : public QWidget {
    Q_OBJECT
public:
    explicit SlicePreview(QWidget* parent = nullptr);

    // Shows a copy of the ARGB bitmap (a slice's texture) and brings the window up. An
    // empty bitmap, or one with fewer pixels than its size, shows nothing. Without the
    // slice's values the bitmap is shown as it is, whatever the colour map.
    void ShowBitmap(const ArgbBitmap& bitmap);
    // The same for a computed slice, with a copy of its values for the colour maps.
    void ShowSlice(const TSlice& slice);
    // What the window shows: the bitmap, or the colour-mapped picture with its scale.
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Render();

    QComboBox* map_ = nullptr;
    ArgbBitmap bitmap_;
    std::optional<SliceGrid> values_;
    std::string title_;
    QImage image_;
};

} // namespace orbweave::gui
