// The STL model: a triangle mesh read from a file and placed in the scene.
#pragma once

#include <string>

namespace orbweave {

// The record holds what the workspace needs so far; its fields grow with the operations
// that act on it.
struct TSTLlist {
    std::string name;
};

} // namespace orbweave
