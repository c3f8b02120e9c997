// Small text helpers of the SVG and CSV writers.
#pragma once

#include <string>
#include <string_view>

namespace orbweave {

// The shortest C-format text ("1.5e-06") that reads back to the same double.
std::string CNumber(double v);
// A number with at most `decimals` places and no trailing zeros, for labels and
// coordinates.
std::string SvgNumber(double v, int decimals);
// Text made safe inside XML.
std::string XmlEscaped(std::string_view text);
// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most about `parts`.
double NiceStep(double range, int parts);

} // namespace orbweave
