/*
 * Parses and formats numbers with a decimal comma. Float parsing trims blanks, checks the grammar
 * while copying the text with the comma turned into a point, and hands that copy to
 * std::from_chars; an out-of-range result is then resolved into zero or failure. Integer parsing
 * trims, strips a leading plus and calls from_chars, and the 32-bit forms narrow the 64-bit
 * result. The throwing variants wrap the Try variants. Both formatters start from snprintf's
 * correctly rounded digits and rearrange them around a comma.
 */
#include "core/number_format.h"

#include "core/errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orbweave {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the decimal-comma grammar and writes the same number with a point into out,
// ready for from_chars. Returns false on any character outside the grammar.
bool ToPointForm(std::string_view text, std::string& out, std::size_t& exponent_at) {
    // exponent_at marks where the 'e' lands in out, so the caller can split mantissa from
    // exponent; npos means there is none.
    out.clear();
    exponent_at = std::string_view::npos;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // A '+' is dropped because from_chars rejects a leading plus on floats; '-' is copied.
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') out.push_back('-');
        ++i;
    }
    // Integer and fraction digits are counted together, so "5," and ",5" pass but a bare "," or
    // sign fails.
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) out.push_back(text[i++]), ++digits;
    if (i < n && text[i] == ',') {
        out.push_back('.');
        ++i;
        while (i < n && IsDigit(text[i])) out.push_back(text[i++]), ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        exponent_at = out.size();
        out.push_back('e');
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) out.push_back(text[i++]);
        std::size_t exp_digits = 0;
        while (i < n && IsDigit(text[i])) out.push_back(text[i++]), ++exp_digits;
        // "1E" or "1E+" with no exponent digits fails.
        if (exp_digits == 0) return false;
    }
    // Leftover text fails here, e.g. "1.5" stops at the point with i = 1.
    return i == n;
}

ConversionError FloatError(std::string_view text) {
    return ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

ConversionError IntError(std::string_view text) {
    return ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace

// Every byte up to 0x20 is blank; the unsigned cast keeps bytes above 0x7F from counting as blank.
std::string_view TrimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

bool TryStrToFloat(std::string_view text, double& value) {
    const std::string_view t = TrimBlanks(text);
    std::string buf;
    std::size_t exponent_at;
    if (!ToPointForm(t, buf, exponent_at)) return false;
    double v = 0;
    const char* first = buf.data();
    const char* last = buf.data() + buf.size();
    auto res = std::from_chars(first, last, v);
    if (res.ec == std::errc::result_out_of_range) {
        // Either beyond the double range (an error) or below the smallest subnormal
        // (which reads as zero). The mantissa's size and the exponent's sign decide.
        if (exponent_at == std::string_view::npos) return false;
        // Example: "1E-400" gives mantissa 1 and exponent -400; log10(1) - 400 < 0, so it reads as
        // zero. "1E400" gives +400 and fails.
        double mantissa = 0;
        std::from_chars(first, first + exponent_at, mantissa);
        long long exponent = 0;
        const char* ep = first + exponent_at + 1;
        if (*ep == '+') ++ep;
        auto er = std::from_chars(ep, last, exponent);
        const bool tiny =
            er.ec == std::errc()
                ? (std::log10(std::fabs(mantissa)) + static_cast<double>(exponent)) < 0
                : *ep == '-';
        if (!tiny) return false;
        // The text's sign is kept, so "-1E-400" yields negative zero.
        value = buf[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v)) return false;
    value = v;
    return true;
}

double StrToFloat(std::string_view text) {
    double v;
    if (!TryStrToFloat(text, v)) throw FloatError(text);
    return v;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    std::string_view t = TrimBlanks(text);
    // Integer from_chars also rejects '+'; after stripping it, "+-5" must be refused here or it
    // would read as -5.
    if (!t.empty() && t[0] == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t[0] == '-') return false;
    }
    if (t.empty() || (t[0] == '-' && t.size() == 1)) return false;
    std::int64_t v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
    value = v;
    return true;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::int64_t v;
    if (!TryStrToInt64(text, v)) return false;
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t v;
    if (!TryStrToInt64(text, v)) throw IntError(text);
    return v;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t v;
    if (!TryStrToInt(text, v)) throw IntError(text);
    return v;
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    // 15 significant digits, correctly rounded: d.dddddddddddddde[+-]x
    char buf[40];
    // %.14e puts one digit before the point and 14 after, i.e. 15 significant digits; the sign is
    // added separately.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string digits;
    const char* p = buf;
    // Only digits are collected, so the character snprintf writes as decimal point does not
    // matter.
    for (; *p && *p != 'e'; ++p)
        if (IsDigit(*p)) digits.push_back(*p);
    const int exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // point: the number of digits before the decimal point (may be <= 0)
    const int point = exponent + 1;
    std::string out = value < 0 ? "-" : "";
    // Example: 1e-6 has exponent -6, point -5 < -3, giving "1E-6"; 1,2e-4 has point -3 and prints
    // "0,00012".
    if (point > 15 || point < -3) {
        out += digits[0];
        if (digits.size() > 1) out += ',' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    } else if (point <= 0) {
        out += "0," + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // Example: 1200 has digits "12" and point 4, so two zeros are appended.
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + ',' +
               digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string FormatFloat(std::string_view pattern, double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    int min_int = 0, min_frac = 0, max_frac = 0;
    bool after_point = false;
    // Other characters, and '#' before the point, are ignored: "#.##" gives min_int 0, min_frac 0,
    // max_frac 2.
    for (char c : pattern) {
        if (c == '.') {
            after_point = true;
        } else if (c == '0') {
            (after_point ? min_frac : min_int)++;
            if (after_point) ++max_frac;
        } else if (c == '#' && after_point) {
            ++max_frac;
        }
    }
    char stack_buf[64];
    std::string heap_buf;
    const char* text = stack_buf;
    // snprintf rounds the absolute value to max_frac places; the sign is decided later from the
    // rounded digits.
    int len = std::snprintf(stack_buf, sizeof stack_buf, "%.*f", max_frac, std::fabs(value));
    // Large values outgrow the 64-byte buffer (1e300 has 301 integer digits), so the returned
    // length sizes a second call into heap_buf.
    if (len >= static_cast<int>(sizeof stack_buf)) {
        heap_buf.resize(static_cast<std::size_t>(len) + 1);
        std::snprintf(heap_buf.data(), heap_buf.size(), "%.*f", max_frac, std::fabs(value));
        text = heap_buf.c_str();
    }
    std::string_view s(text, static_cast<std::size_t>(len));
    const std::size_t dot = s.find('.');
    std::string_view int_part = s.substr(0, dot);
    std::string_view frac_part = dot == std::string_view::npos ? "" : s.substr(dot + 1);
    // Example: pattern "0.0##" and 2,5 print "2.500", trimmed to "5", giving "2,5".
    while (static_cast<int>(frac_part.size()) > min_frac && frac_part.back() == '0')
        frac_part.remove_suffix(1);
    // Testing the rounded text drops the minus for results like -0,001 under "0.00", which prints
    // "0,00".
    bool all_zero = true;
    for (char c : s)
        if (c >= '1' && c <= '9') all_zero = false;
    std::string out;
    if (value < 0 && !all_zero) out.push_back('-');
    // With no required integer digit a lone "0" goes: "#.##" with 0,25 gives ",25".
    if (int_part == "0" && min_int == 0) int_part = "";
    if (static_cast<int>(int_part.size()) < min_int)
        out.append(static_cast<std::size_t>(min_int) - int_part.size(), '0');
    out.append(int_part);
    if (!frac_part.empty()) {
        out.push_back(',');
        out.append(frac_part);
    }
    if (out.empty() || out == "-") return std::string(1, '0');
    return out;
}

// The negated comparison also rejects NaN. nearbyint uses the current rounding mode, which by
// default gives 2,5 → 2 and 3,5 → 4.
std::int64_t RoundHalfEven(double value) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(std::fabs(value) < 9223372036854775808.0))
        throw MathError("Invalid floating point operation");
    return static_cast<std::int64_t>(std::nearbyint(value));
}

} // namespace orbweave
