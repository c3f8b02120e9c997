// The peak list of an ARSM system matrix (and of the harmonic mask of the trajectory-image
// types): the spectral bins that formulas of three counters name.
#pragma once

#include "core/arrays.h"

#include <cstdint>
#include <string>
#include <utility>

namespace orbweave {

// For each formula of `formulas` (separated by ";", trimmed, empty ones dropped, case
// kept), in order, and for x = x.first … x.second, y = …, z = … nested in this order: the
// formula's value at (x, y, z, SR) rounded to the nearest integer (halves to the even
// neighbour); a result of 0 or more marks that bin. Returns every marked bin once,
// ascending. A formula that is not valid throws MathError "formula not valid: <formula>".
TInteger1DArray Calc_arsm_data(const std::string& formulas, std::pair<std::int32_t, std::int32_t> x,
                               std::pair<std::int32_t, std::int32_t> y,
                               std::pair<std::int32_t, std::int32_t> z, std::int32_t SR);

} // namespace orbweave
