// The slice: a planar field map over a grid of sample points.
#pragma once

#include "visual/mfa.h"

#include <string>

namespace orbweave {

// The record holds what the workspace needs so far; its fields grow with the operations
// that act on it.
struct TSlice {
    std::string name;
    TMFA MFA; // the sample set of its points
};

} // namespace orbweave
