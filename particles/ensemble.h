// The particle ensemble: particles placed by a distribution line, with their magnetization model.
#pragma once

#include "visual/mfa.h"

#include <string>

namespace orbweave {

// The record holds what the workspace needs so far; its fields grow with the operations
// that act on it.
struct TEnsemble {
    std::string name;
    TMFA MFA; // the sample set of its points
};

} // namespace orbweave
