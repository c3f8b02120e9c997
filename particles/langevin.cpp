#include "particles/langevin.h"

#include <qd/dd_real.h>

namespace orbweave {

double LangevinHighPrecision(double x) {
    if (x == 0 || std::isnan(x)) return 0;
    if (std::fabs(x) > kLangevinOverflow) return 0; // e^|x| overflows inside tanh
    const dd_real dx(x);
    const dd_real r = 1.0 / tanh(dx) - 1.0 / dx;
    const double v = to_double(r);
    return std::isfinite(v) ? v : 0;
}

} // namespace orbweave
