// The quick exact path for decimal numbers gives the very double strtod gives, or steps aside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "decimal_number.h"

namespace {

// A declined text is no failure, since the quick path may leave any number to the slower
// conversion; only an accepted one must agree.
void expect_as_strtod(const std::string& text) {
    double quick = 0.0;
    if (!trace_io::detail::parse_decimal_exactly(text.data(), text.data() + text.size(), quick)) return;
    const double expected = std::strtod(text.c_str(), nullptr);
    // Compares the bytes, because == would let -0.0 pass for 0.0.
    EXPECT_EQ(std::memcmp(&quick, &expected, sizeof quick), 0) << text << ": " << quick << " vs " << expected;
}

TEST(DecimalNumber, KnownValues) {
    struct Case {
        const char* text;
        bool taken;
        double value;
    };
    // The cases sit on both sides of the limits: 1e22 is the largest power of ten that a double
    // holds exactly, and 9007199254740993 is 2^53 + 1, the first whole number it cannot hold.
    // Malformed texts must be declined as a whole, with no number taken from their start.
    for (const Case& c : {Case{"4.354e+03", true, 4354.0}, Case{"+1.000e-01", true, 0.1}, Case{"-12.5", true, -12.5},
                          Case{"800", true, 800.0}, Case{".5", true, 0.5}, Case{"5.", true, 5.0},
                          Case{"1e22", true, 1e22}, Case{"1e23", false, 0}, Case{"1e-22", true, 1e-22},
                          Case{"9007199254740993", false, 0}, Case{"12345678901234567890", false, 0},
                          Case{"1e", false, 0}, Case{".", false, 0}, Case{"-", false, 0}, Case{"1.5x", false, 0},
                          Case{"inf", false, 0}, Case{"0x10", false, 0}, Case{"1e99999", false, 0}}) {
        double value = -7.0;
        const bool taken = trace_io::detail::parse_decimal_exactly(c.text, c.text + std::strlen(c.text), value);
        EXPECT_EQ(taken, c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double zero = 1.0;
    ASSERT_TRUE(trace_io::detail::parse_decimal_exactly("-0.0", "-0.0" + 4, zero));
    // The sign needs its own check, as -0.0 == 0.0 is true.
    EXPECT_TRUE(std::signbit(zero));
}

TEST(DecimalNumber, RandomDecimalsMatchStrtod) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> length(1, 19), point(0, 20), exponent(-30, 30), form(0, 3);
    for (int k = 0; k < 200000; ++k) {
        std::string digits;
        const int n = length(random);
        for (int i = 0; i < n; ++i) digits += char('0' + random() % 10);
        const int at = point(random);
        // A position past the last digit leaves a whole number, and one equal to n gives a
        // trailing point such as "12.".
        if (at <= n) digits.insert(std::size_t(at), ".");
        std::string text = (random() % 2 ? "-" : "") + digits;
        // About one text in four goes without an exponent.
        if (form(random) != 0) text += "e" + std::to_string(exponent(random));
        expect_as_strtod(text);
    }
}

}  // namespace
