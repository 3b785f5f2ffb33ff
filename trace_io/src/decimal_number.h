#pragma once
// A quick exact path for the numbers trace files are made of ("4.354e+03", "-12.5", "800"): when
// the digits fit in 2^53 and the power of ten is at most 22, the value is one multiplication or
// division of two exactly representable doubles, so it is the correctly rounded value that
// strtod, from_chars and the stream extraction all give (Clinger's fast path). Anything else is
// left to the caller's general conversion.

#include <cstdint>

namespace trace_io::detail {

// [+-]digits[.digits][(e|E)[+-]digits], with digits on at least one side of the point, exactly
// filling first..last. False when the text has another form or needs the general conversion.
inline bool parse_decimal_exactly(const char* first, const char* last, double& value) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    while (p != last && *p >= '0' && *p <= '9') mantissa = mantissa * 10 + std::uint64_t(*p++ - '0'), ++digits;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && *p >= '0' && *p <= '9')
            mantissa = mantissa * 10 + std::uint64_t(*p++ - '0'), ++digits, ++fraction;
    }
    if (digits == 0 || digits > 19) return false;  // no digits, or more than a uint64 holds for sure
    int exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != last && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        const char* exponent_digits = p;
        while (p != last && *p >= '0' && *p <= '9' && exponent < 10000) exponent = exponent * 10 + (*p++ - '0');
        if (p == exponent_digits) return false;
        if (exponent_negative) exponent = -exponent;
    }
    if (p != last) return false;
    const int power = exponent - fraction;
    if (mantissa > (std::uint64_t(1) << 53) || power < -22 || power > 22) return false;
    const double m = double(mantissa);  // exact
    const double magnitude = power >= 0 ? m * kPowers[power] : m / kPowers[-power];
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace trace_io::detail
