#include "signals/strongest_lines.h"

#include <algorithm>
#include <cmath>

namespace orbweave {

std::vector<SpectralLine> StrongestLines(const TComplex1DArray& spectrum, double SR,
                                         std::size_t count) {
    std::vector<SpectralLine> lines;
    const std::size_t n = spectrum.size();
    if (n < 3 || count == 0) return lines;
    const std::size_t last = n / 2;
    auto magnitude = [&](std::size_t k) { return std::hypot(spectrum[k].x, spectrum[k].y); };
    // Bins twelve orders of magnitude below the largest one (the mean included) are the
    // transform's rounding, not lines.
    double largest = 0;
    for (std::size_t k = 0; k <= last; ++k) largest = std::max(largest, magnitude(k));
    const double floor = largest * 1e-12;
    for (std::size_t k = 1; k <= last; ++k) {
        const double m = magnitude(k);
        if (!(m > floor) || !(m > 0)) continue;
        const double before = magnitude(k - 1);
        // Past the middle the spectrum mirrors itself: bin N/2 + 1 equals bin N/2 - 1.
        const double after = k + 1 < n ? magnitude(k + 1) : 0;
        if (m < before || m < after) continue;
        lines.push_back({static_cast<std::int64_t>(k),
                         static_cast<double>(k) * SR / static_cast<double>(n), m});
    }
    // Strongest first, equal magnitudes in bin order. (A plain sort with the bin as the
    // tie-break: stable_sort's temporary buffer trips the address sanitizer's
    // new/free check in this standard library.)
    std::sort(lines.begin(), lines.end(), [](const SpectralLine& a, const SpectralLine& b) {
        return a.magnitude != b.magnitude ? a.magnitude > b.magnitude : a.bin < b.bin;
    });
    if (lines.size() > count) lines.resize(count);
    return lines;
}

} // namespace orbweave
