// a·b + c with one rounding where the processor fuses multiply and add (the compiler then
// turns a loop of it into one vector instruction per lane group), else with two.
#pragma once

#include <cmath>

namespace orbweave {

inline double MulAdd(double a, double b, double c) {
#if defined(__FMA__) || defined(__aarch64__)
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}

} // namespace orbweave
