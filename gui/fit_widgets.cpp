/*
 * Width and spacing helpers for the side panel: number boxes grow to fit their text, layouts lose
 * margins and spacing, and the tab bar drops its scroll arrows. TextFitWidth measures a spin box's
 * frame and arrows by asking the style for the edit field inside a nominal rectangle.
 * FitNumberBoxes applies that width at once and again on every text change. These helpers only
 * reach widgets and layouts that already exist, so they must run after the page is built.
 */
#include "gui/fit_widgets.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace orbweave::gui {

int TextFitWidth(const QAbstractSpinBox* box) {
    QStyleOptionSpinBox option;
    option.initFrom(box);
    // Only the difference between this rectangle and the edit field's width is used, so the 200
    // cancels out. A box not yet laid out (height 0) uses a fallback height instead.
    option.rect = QRect(0, 0, 200, box->height() > 0 ? box->height() : 24);
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = box->buttonSymbols();
    // For example, a field 170 wide leaves around = 30, and a text 40 pixels wide then needs 40 +
    // 30 + 6 = 76.
    const QRect field =
        box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, box);
    const int around = option.rect.width() - field.width(); // frame and arrows
    // The line's own margins (2 pixels each side) and its cursor.
    return box->fontMetrics().horizontalAdvance(box->text()) + around + 6;
}

void FitNumberBoxes(QWidget* page) {
    for (QAbstractSpinBox* box : page->findChildren<QAbstractSpinBox*>()) {
        auto* line = box->findChild<QLineEdit*>();
        const auto fit = [box] { box->setMinimumWidth(TextFitWidth(box)); };
        fit();
        // The box is the connection's context, so the connection ends when the box is destroyed. A
        // box without an inner line edit is fitted once only.
        if (line) QObject::connect(line, &QLineEdit::textChanged, box, fit);
    }
}

void CompactLayouts(QWidget* page) {
    // Margins only ever shrink: one already below its cap keeps its size. Only grids' horizontal
    // spacing and left-to-right rows are narrowed; vertical box layouts keep their spacing.
    const auto squeeze = [](QLayout* layout) {
        QMargins m = layout->contentsMargins();
        m = QMargins(std::min(m.left(), 2), std::min(m.top(), 4), std::min(m.right(), 2),
                     std::min(m.bottom(), 4));
        layout->setContentsMargins(m);
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            if (grid->horizontalSpacing() > 4) grid->setHorizontalSpacing(4);
        } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
            if (box->direction() == QBoxLayout::LeftToRight && box->spacing() > 4)
                box->setSpacing(4);
        }
    };
    // The page's own layout is also found again by findChildren, but a second squeeze changes
    // nothing because the caps are already met.
    if (page->layout()) squeeze(page->layout());
    for (QLayout* layout : page->findChildren<QLayout*>()) squeeze(layout);
}

void FitTabBar(QTabWidget* tabs) {
    // With neither scroll buttons nor eliding, every tab must fit at full length; the smaller
    // padding below is what makes room for them.
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideNone);
    // The style's own tabs keep wide margins around the captions; these draw the same
    // frame and raised current tab around less.
    tabs->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 6px; border: 1px solid palette(mid); border-bottom: none;"
        " border-top-left-radius: 3px; border-top-right-radius: 3px;"
        " background: palette(button); margin-top: 2px; }"
        " QTabBar::tab:selected { background: palette(window); margin-top: 0px; }"));
}

} // namespace orbweave::gui
