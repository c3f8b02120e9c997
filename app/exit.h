// Leaving the program.
#pragma once

namespace orbweave {

struct Workspace;

// Asks "Exit now?". On no, nothing changes and false is returned. On yes every conductor,
// slice, particle ensemble and field-arrow array is deleted, in that order, and true is
// returned: the window may close.
bool ConfirmExit(Workspace& ws);

} // namespace orbweave
