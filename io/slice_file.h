// Saving a slice as a file: its picture or its field.
#pragma once

#include <string>

namespace orbweave {

struct Workspace;

// "save now" of the selected slice: "png-image" writes the texture as PNG, "2df-image"
// the field magnitude (SliceToField component 0) as a 2D data file. Returns the name of
// the file written.
enum class SliceSaveKind { Png, Field2D };
std::string SaveSliceNow(Workspace& ws, int index, SliceSaveKind kind);

} // namespace orbweave
