// The number format of the whole program: the one parser and the one formatter for
// numbers in text. The decimal separator is the comma; a point is not a decimal
// separator and makes the conversion fail. The C/C++ locale is never consulted or
// changed, so a host that sets the process locale (Qt does) changes nothing here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbweave {

// Reads a real: optional blanks, optional sign, digits with an optional decimal comma,
// an optional exponent ("1E-6", "1,5E20", "2e3"), optional blanks. Anything else, or a
// value beyond the double range, throws ConversionError with the text
// "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value);

// Reads a whole number (optional blanks and sign, decimal digits). Out of range or any
// other character throws ConversionError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// The general format: up to 15 significant digits, trailing zeros dropped; scientific
// form ("1E-6", "1,5E20", "-2,5E-7") when the decimal point would stand more than 15
// places right of the first digit or more than 3 places left of it. Non-finite values
// give "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// Formats by a pattern of the form [0#...][.0...#...]: the count of '0' before the
// point is the least number of integer digits, the '0' after it the least and '0'
// plus '#' the most fractional digits ("0.000", "0.######", "0", "00000", "#.##").
// Rounding is to nearest with exact ties to the even digit; a result that rounds to
// zero carries no minus sign.
std::string FormatFloat(std::string_view pattern, double value);

std::string IntToStr(std::int64_t value);

// Rounds to the nearest whole number, halves to the even neighbour. Throws MathError
// ("Invalid floating point operation") for values outside the 64-bit range.
std::int64_t RoundHalfEven(double value);

// Removes leading and trailing blanks and control characters (every byte up to 0x20).
std::string_view TrimBlanks(std::string_view text);

} // namespace orbweave
