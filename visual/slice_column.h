// The values along a slice's centre column (column sizeX div 2, rows 0 … sizeY − 1): the
// line the field-preview graph shows, taken from the samples of the last computation.
// The field preview's "save raw" writes them as a data file or as lines of text.
#pragma once

#include "core/arrays.h"

#include <array>

namespace orbweave {

struct Workspace;

// The component taken from each sample's flux density, in the order of the field
// preview's choice list.
enum class SliceColumnComponent : int {
    X = 0,   // "B-field - x"
    Y = 1,   // "B-field - y"
    Z = 2,   // "B-field - z"
    Abs = 3, // "B-field - abs": the length of the field vector
};
inline constexpr std::array<const char*, 4> kSliceColumnComponentCaptions = {
    "B-field - x", "B-field - y", "B-field - z", "B-field - abs"};

// One value per row of slice `index`'s centre column: the chosen component of the
// sample's field (dir, µT) as the last Get_Image_Slice left it; nothing is computed.
// A slice index outside the list or a component outside 0 … 3 throws InputError, and so
// does a sample set that does not cover the grid (a grid never built).
TReal1DArray SliceCentreColumn(const Workspace& ws, int index, SliceColumnComponent component);

} // namespace orbweave
