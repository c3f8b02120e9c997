// Transforms of a built element list. ApplyModifier (declared with the shape builders)
// runs the modifier language: bending, twisting, gap closing and rolling onto a
// cylinder. MirrorSecondHalf turns the second half of a two-part coil into the partner
// of the first half.
#pragma once

#include "conductors/shape_builders.h"

namespace orbweave {

// For the elements n div 2 … n − 1 (n = elements.size()): type 1 negates the x and y
// components of pos and dir (a half-turn about the z axis), any other type negates only
// the x components (a reflection in the y-z plane). The saddle coils build their two
// halves identically and then call this.
void MirrorSecondHalf(TElement_Type& elements, int type);

} // namespace orbweave
