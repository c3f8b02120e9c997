/*
 * Text helpers shared by the writers. CNumber gives the shortest round-trip text from
 * std::to_chars, and SvgNumber gives fixed decimals with trailing zeros trimmed. XmlEscaped
 * escapes markup characters, and NiceStep picks a 1-2-5 tick step.
 */
#include "io/svg_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orbweave {

std::string CNumber(double v) {
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return ec == std::errc() ? std::string(buffer.data(), end) : std::string("nan");
}

std::string SvgNumber(double v, int decimals) {
    std::array<char, 64> buffer{};
    // Trailing zeros are trimmed only after a decimal point, so 100 stays "100" while 2.50 becomes
    // "2.5". −0.001 with 2 decimals goes "-0.00" → "-0" → "0".
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, v);
    std::string s = buffer.data();
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters have no place in XML text.
            out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

double NiceStep(double range, int parts) {
    const double raw = range / parts;
    // A range of 1 in 6 parts gives raw 0.167 and power 0.1; 1 × 0.1 is too small, so the step is
    // 2 × 0.1 = 0.2.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

} // namespace orbweave
