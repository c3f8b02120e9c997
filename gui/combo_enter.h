// Enter in the line of an editable combo box. Connected to the line's returnPressed, an
// action runs twice per key press: the combo box hands the key to its line edit a second
// time. This runs it once and keeps the key from the combo box (which would otherwise add
// the text to its list).
#pragma once

#include <functional>

class QComboBox;

namespace orbweave::gui {

void OnEnterInComboLine(QComboBox* box, std::function<void()> action);

} // namespace orbweave::gui
