/*
 * Reads one field component along a slice's centre column from the samples the last image left,
 * without computing anything. Before indexing, it checks the component and that the sample list
 * covers the grid.
 */
#include "visual/slice_column.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/vector3d.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "visual/slice.h"

#include <algorithm>

namespace orbweave {

TReal1DArray SliceCentreColumn(const Workspace& ws, int index, SliceColumnComponent component) {
    const TSlice& s = SliceAt(ws, index);
    const int which = static_cast<int>(component);
    if (which < 0 || which > 3)
        throw InputError("field component " + IntToStr(which) + " is not one of 0 … 3");
    const std::size_t columns = static_cast<std::size_t>(std::max(s.sizeX, 0));
    const std::size_t rows = static_cast<std::size_t>(std::max(s.sizeY, 0));
    // This check keeps every index k·columns + j below inside MFA.data.
    if (s.MFA.data.size() < columns * rows)
        throw InputError("slice " + s.name + " has no samples for its " + IntToStr(s.sizeX) +
                         " x " + IntToStr(s.sizeY) + " grid");

    // The centre column is columns / 2; for example, 100 columns give column 50 and 5 give column
    // 2.
    const std::size_t j = columns / 2;
    TReal1DArray values(rows);
    for (std::size_t k = 0; k < rows; ++k) {
        const TPoint3D& b = s.MFA.data[k * columns + j].dir;
        switch (component) {
        case SliceColumnComponent::X:
            values[k] = b.X;
            break;
        case SliceColumnComponent::Y:
            values[k] = b.Y;
            break;
        case SliceColumnComponent::Z:
            values[k] = b.Z;
            break;
        case SliceColumnComponent::Abs:
            values[k] = Length(b);
            break;
        }
    }
    return values;
}

} // namespace orbweave
