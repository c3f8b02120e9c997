// The boundary of a user action in the window: an engine error is shown to the user as a
// notice and the action ends there, with the state that was valid before still in force.
#pragma once

#include "app/workspace.h"
#include "core/errors.h"

namespace orbweave::gui {

// Runs `action`; returns whether it ran through.
template <class Action>
bool RunUserAction(Workspace& ws, Action&& action) {
    try {
        action();
        return true;
    } catch (const OrbError& e) {
        ws.host.ShowNotice(e.what());
        return false;
    }
}

} // namespace orbweave::gui
