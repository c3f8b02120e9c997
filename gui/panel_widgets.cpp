/*
 * Builds the side panel's small widgets with UTF-8 captions and object names, and lays out the
 * three-by-three placement editor grid on a grid layout the caller gives. Each widget is created
 * with the given parent, which then owns it and deletes it.
 */
#include "gui/panel_widgets.h"
#include "gui/decimal_spin_box.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace orbweave::gui {

QPushButton* Button(const char* caption, const char* object, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(object);
    // With auto-default on, a focused button in a dialog would become the default button and take
    // the Return pressed in the editors around it.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* Check(const char* caption, const char* object, QWidget* parent) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(object);
    return c;
}

QLabel* Label(const char* caption, QWidget* parent) {
    return new QLabel(QString::fromUtf8(caption), parent);
}

QGridLayout* CompactGrid(QWidget* parent) {
    // Without a parent the layout belongs to nobody until the caller sets it on a widget or adds
    // it to another layout.
    auto* g = parent ? new QGridLayout(parent) : new QGridLayout;
    g->setContentsMargins(4, 4, 4, 4);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    return g;
}

std::array<DecimalSpinBox*, 9> AddPlacementEditors(QGridLayout* grid, QWidget* parent) {
    static constexpr const char* kObjects[9] = {"transX", "transY", "transZ", "rotX",  "rotY",
                                                "rotZ",   "scaleX", "scaleY", "scaleZ"};
    static constexpr const char* kAxes[3] = {"x", "y", "z"};
    static constexpr const char* kRows[3] = {"trans", "rot", "scale"};
    static constexpr const char* kUnits[3] = {" mm", " °", ""};
    std::array<DecimalSpinBox*, 9> boxes{};
    // Row 0 holds the axis captions in columns 1 to 3; column 0 stays free for the row captions
    // below.
    for (int a = 0; a < 3; ++a) {
        QLabel* axis = Label(kAxes[a], parent);
        axis->setAlignment(Qt::AlignCenter);
        grid->addWidget(axis, 0, a + 1);
    }
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(Label(kRows[r], parent), r + 1, 0);
        for (int a = 0; a < 3; ++a) {
            // k = r * 3 + a keeps each row's three axes together: the "rot" row (r = 1) and the y
            // axis (a = 1) give k = 4, which is "rotY".
            const int k = r * 3 + a;
            DecimalSpinBox* box =
                UnitBox(-10000, 10000, 3, r == 2 ? 1.0 : 0.0, kUnits[r], kObjects[k], parent);
            // The scale boxes move by 0.1 per step, the translation and rotation boxes by 1.
            box->setSingleStep(r == 2 ? 0.1 : 1.0);
            boxes[static_cast<std::size_t>(k)] = box;
            grid->addWidget(box, r + 1, a + 1);
        }
    }
    // Only the editor columns stretch, so the caption column keeps the width of its labels.
    for (int a = 1; a <= 3; ++a) grid->setColumnStretch(a, 1);
    return boxes;
}

} // namespace orbweave::gui
