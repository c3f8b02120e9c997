#include "particles/langevin.h"

#include <qd/dd_real.h>

namespace orbweave {

double LangevinHighPrecision(double x) {
    if (x == 0 || std::isnan(x)) return 0;
    if (std::isinf(x)) return x < 0 ? -1.0 : 1.0; // double-double has no 1/inf
    const dd_real dx(std::fabs(x));
    const dd_real r = std::fabs(x) > kLangevinHighPrecisionSaturation ? 1.0 - 1.0 / dx
                                                                      : 1.0 / tanh(dx) - 1.0 / dx;
    const double v = to_double(r);
    return x < 0 ? -v : v;
}

} // namespace orbweave
