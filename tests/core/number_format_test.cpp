/*
 * Tests the program's text-number conversions, which read and write a decimal comma rather than a
 * point. Each parse case goes through two forms. The Try form returns false and leaves its target
 * untouched on failure. The throwing form raises ConversionError naming the text. The formatting
 * tests pin FloatToStr's fifteen-digit output, FormatFloat's patterns with half-to-even rounding,
 * RoundHalfEven's integer range and TrimBlanks, and a random round trip ties writing back to
 * reading.
 */
#include "core/errors.h"
#include "core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace orbweave;

namespace {

struct ParseCase {
    const char* text;
    double value;
};

TEST(NumberFormatParse, AcceptsDecimalCommaForms) {
    // Underflow is accepted, so 1e-400 reads as 0, while 1e400 in the reject list overflows and
    // fails; a bare leading or trailing comma is also allowed.
    const ParseCase cases[] = {
        {"0,5", 0.5},       {" 12 ", 12},
        {"-3", -3},         {"+2,5", 2.5},
        {"1E-6", 1e-6},     {"1,5E20", 1.5e20},
        {"2e3", 2000},      {",5", 0.5},
        {"5,", 5},          {"\t7,25\r\n", 7.25},
        {"1e-400", 0},      {"-1,5e+2", -150},
        {"0000,1000", 0.1}, {"1,7976931348623157E308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -99 exposes a parse that reported success without writing the value.
        double v = -99;
        ASSERT_TRUE(TryStrToFloat(c.text, v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(StrToFloat(c.text), c.value);
    }
}

TEST(NumberFormatParse, RejectsPointAndMalformedText) {
    const char* cases[] = {"0.5",     "1.5e3", "",      "   ", "1,2,3",        "1e",   "e5",
                           "abc",     "1 2",   "1e400", "--1", "0x10",         "nan",  "inf",
                           "1,5E2,0", "+",     "-",     ",",   "\xE2\x88\x9E", "1\x80"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        double v = 42;
        EXPECT_FALSE(TryStrToFloat(text, v));
        EXPECT_EQ(v, 42) << "a failed conversion must not change the target";
        EXPECT_THROW(StrToFloat(text), ConversionError);
    }
}

TEST(NumberFormatParse, ErrorNamesTheText) {
    try {
        StrToFloat("0.5");
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'0.5' is not a valid floating point value");
    }
    try {
        StrToInt("12a");
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

TEST(NumberFormatParse, Integers) {
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt(" -7 "), -7);
    EXPECT_EQ(StrToInt("+5"), 5);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // 2147483648 is one past the largest 32-bit value, so only StrToInt64 takes it;
    // 9223372036854775808 is likewise one past the 64-bit maximum and fails there too.
    EXPECT_THROW(StrToInt("2147483648"), ConversionError);
    EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
    EXPECT_THROW(StrToInt64("9223372036854775808"), ConversionError);
    for (const char* bad : {"", "1,0", "1.0", "-", "1e3", "0x1F", "+-1"}) {
        SCOPED_TRACE(bad);
        std::int32_t v;
        EXPECT_FALSE(TryStrToInt(bad, v));
    }
}

struct FormatCase {
    double value;
    const char* text;
};

TEST(NumberFormatGeneral, FifteenDigitsAndScientificForm) {
    // 0.1 + 0.2 is not exactly 0.3 in binary but prints as 0,3 because the error lies past the
    // fifteenth digit. 0.0001 and 1e14 stay in plain form, while 0.00001 and 1e15 switch to E form
    // with no plus sign or padded exponent.
    const FormatCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1,5"},
        {0.1, "0,1"},
        {1e-6, "1E-6"},
        {1.5e20, "1,5E20"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {123456789012345, "123456789012345"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {6.283185307179586e-06, "6,28318530717959E-6"},
        {-2.5e-7, "-2,5E-7"},
        {1234.5, "1234,5"},
        {0.1 + 0.2, "0,3"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStr(c.value), c.text);
    }
}

TEST(NumberFormatGeneral, RoundTripsToFifteenDigits) {
    // The fixed seed repeats the same 20000 values on every run, spread over powers of ten from
    // -300 to 300.
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> mant(-10, 10);
    std::uniform_int_distribution<int> expo(-300, 300);
    for (int i = 0; i < 20000; ++i) {
        const double v = mant(g) * std::pow(10.0, expo(g));
        const double back = StrToFloat(FloatToStr(v));
        // half a unit of the 15th digit, relative to a leading digit of 1
        EXPECT_LE(std::fabs(back - v), 5.5e-15 * std::fabs(v)) << FloatToStr(v);
    }
}

struct PatternCase {
    const char* pattern;
    double value;
    const char* text;
};

TEST(NumberFormatPattern, PatternsOfTheProgram) {
    // Patterns use a point, output a comma. A 0 place is always written, so 5 under 00000 gives
    // 00005 with the sign in front, while a # place is dropped when zero, so 0.5 under #.## loses
    // its leading 0; 1234 under 000 keeps all four digits.
    const PatternCase cases[] = {
        {"0.000", 1.23456, "1,235"},
        {"0.000", -0.0001, "0,000"},
        {"0.000", 2, "2,000"},
        {"0.000", -12.3456, "-12,346"},
        {"0.######", 0.5, "0,5"},
        {"0.######", 2, "2"},
        {"0.######", 1e-7, "0"},
        {"0.######", -1e-7, "0"},
        {"0.######", 3.14159265, "3,141593"},
        {"0.#########", 1.0 / 3, "0,333333333"},
        {"0.0", 2.25, "2,2"}, // exact tie goes to the even digit
        {"0.0", 2.35, "2,4"}, // 2.35 is slightly above the tie in binary
        {"0.0", 0.05, "0,1"},
        {"0", 2.5, "2"},
        {"0", 3.5, "4"},
        {"0", -2.5, "-2"},
        {"0", 1234567.8, "1234568"},
        {"000", 7, "007"},
        {"000", 1234, "1234"},
        {"00000", 42, "00042"},
        {"00000", -5, "-00005"},
        {"0000000", 123, "0000123"},
        {"#.##", 0.5, ",5"},
        {"0", 1e20, "100000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.text);
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text);
    }
}

TEST(NumberFormatRounding, HalfToEvenAndRange) {
    // Exact halves go to the even neighbour on both sides of zero; 2.4999999999999996 lies below
    // 2.5, so it is no tie and rounds to 2.
    const std::pair<double, std::int64_t> cases[] = {{0.5, 0},
                                                     {1.5, 2},
                                                     {2.5, 2},
                                                     {3.5, 4},
                                                     {-0.5, 0},
                                                     {-1.5, -2},
                                                     {-2.5, -2},
                                                     {2.4999999999999996, 2},
                                                     {1e18, 1000000000000000000LL},
                                                     {-7.6, -8}};
    for (const auto& [v, r] : cases) EXPECT_EQ(RoundHalfEven(v), r) << v;
    // 2^63 is one past the largest int64, so it raises MathError, as do NaN and infinity.
    EXPECT_THROW(RoundHalfEven(9223372036854775808.0), MathError);
    EXPECT_THROW(RoundHalfEven(-1e300), MathError);
    EXPECT_THROW(RoundHalfEven(std::nan("")), MathError);
    EXPECT_THROW(RoundHalfEven(std::numeric_limits<double>::infinity()), MathError);
}

TEST(NumberFormatTrim, BlanksAndControlCharacters) {
    // Only the ends are trimmed and the inner blank stays; bytes above 127 are not taken for
    // blanks.
    EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks("\xC3\xA9 "), "\xC3\xA9");
}

} // namespace
