// Keeps the side panel's controls readable in its fixed width.
#pragma once

class QAbstractSpinBox;
class QTabWidget;
class QWidget;

namespace orbweave::gui {

// The width `box` needs to show its present text whole (frame and arrows included).
int TextFitWidth(const QAbstractSpinBox* box);

// Every number box inside `page` keeps a minimum width that shows its present value
// whole, updated as the value changes: the boxes share the panel's width without cutting
// off digits or units ("0,00100(" for "0,001000 mm"), and without reserving room for the
// widest value their range allows.
void FitNumberBoxes(QWidget* page);

// The side margins of every layout inside `page` at most 2 pixels (top and bottom 4), and
// the room between the controls of a row at most 4: nested group boxes no longer eat the
// panel's width.
void CompactLayouts(QWidget* page);

// All tabs of `tabs` shown at once, without scroll arrows: compact captions.
void FitTabBar(QTabWidget* tabs);

} // namespace orbweave::gui
