// The boundary of a user action in the window: an error is shown to the user as a
// notice and the action ends there, with the state that was valid before still in force.
#pragma once

#include "core/errors.h"
#include "model/workspace.h"

namespace orbweave::gui {

// Runs `action`; returns whether it ran through.
template <class Action> bool RunUserAction(Workspace& ws, Action&& action) {
    try {
        action();
        return true;
    } catch (...) {
        // Nothing escapes into the event loop: an engine error shows its own text, a
        // failed allocation or any other fault a notice that says so.
        ws.host.ShowNotice(CurrentErrorText());
        return false;
    }
}

} // namespace orbweave::gui
