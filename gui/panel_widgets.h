// The small pieces the side panel's tabs and dialogs are built from: named buttons, check
// boxes and captions, and the placement editors shared by conductors, slices and
// ensembles.
#pragma once

#include <QString>

#include <array>
#include <string_view>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace orbweave::gui {

class DecimalSpinBox;

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A button named `object` that does not take Enter from the boxes around it.
QPushButton* Button(const char* caption, const char* object, QWidget* parent);
QCheckBox* Check(const char* caption, const char* object, QWidget* parent);
QLabel* Label(const char* caption, QWidget* parent);
// A grid with small margins and spacings (on `parent` when given), for the narrow panel.
QGridLayout* CompactGrid(QWidget* parent = nullptr);

// The placement editors in `grid`: the captions "x", "y", "z" over the rows "trans" (mm),
// "rot" (°) and "scale", boxes −10000 … 10000 with three places named transX … scaleZ
// (steps 1, 1 and 0,1), in the order tx ty tz rx ry rz sx sy sz.
std::array<DecimalSpinBox*, 9> AddPlacementEditors(QGridLayout* grid, QWidget* parent);

} // namespace orbweave::gui
