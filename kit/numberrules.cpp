#include "kit/numberrules.h"

#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace quorvel {

namespace {

std::atomic<char> g_decimalMark{'.'};

// Largest n with 10^n finite in the extended format (LDBL_MAX is 1.19E4932).
constexpr std::int64_t kMaxFinitePower = 4932;

// 10^0 .. 10^31: exact up to 10^27, correctly rounded by the compiler beyond.
constexpr long double kSmallPowers[32] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
    1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
    1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L,
    1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L,
};

// 10^(32 * 2^k), each correctly rounded.
constexpr long double kLargePowers[8] = {
    1e32L, 1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L,
};

// 10^n for 0 <= n <= kMaxFinitePower. Powers up to 10^27 are exact, so the
// ordinary texts (a few digits after the mark) read with one rounding only.
long double powerOfTen(std::int64_t n)
{
    long double p = kSmallPowers[n & 31];
    n >>= 5;
    for (int k = 0; n != 0; ++k, n >>= 1) {
        if (n & 1)
            p *= kLargePowers[k];
    }
    return p;
}

// value * 10^power. A power beyond the format's range is applied in several
// factors, so that 10^power itself never overflows: "0E4999" stays zero and a
// long run of fraction digits underflows gently instead of dividing by
// infinity.
long double scaleByPowerOfTen(long double value, std::int64_t power)
{
    if (value == 0)
        return value;
    if (power >= 0) {
        while (power > kMaxFinitePower) {
            value *= kLargePowers[7];
            power -= 4096;
            if (std::isinf(value))
                return value;
        }
        return value * powerOfTen(power);
    }
    std::int64_t n = -power;
    while (n > kMaxFinitePower) {
        value /= kLargePowers[7];
        n -= 4096;
        if (value == 0)
            return value;
    }
    return value / powerOfTen(n);
}

[[noreturn]] void rejectText(std::string_view text)
{
    std::string message;
    message.reserve(text.size() + 60);
    message += '\'';
    message += text;
    message += "' n'est pas une valeur en virgule flottante correcte";
    throw std::runtime_error(message);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

char decimalMark()
{
    return g_decimalMark.load(std::memory_order_relaxed);
}

void setDecimalMark(char mark)
{
    g_decimalMark.store(mark, std::memory_order_relaxed);
}

long double readNumber(std::string_view text, char mark)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    const std::size_t bodyStart = i;
    long double digits = 0;
    while (i < size && isDigit(text[i])) {
        digits = digits * 10 + (text[i] - '0');
        ++i;
    }
    std::int64_t fractionDigits = 0;
    if (i < size && text[i] == mark) {
        ++i;
        while (i < size && isDigit(text[i])) {
            digits = digits * 10 + (text[i] - '0');
            ++fractionDigits;
            ++i;
        }
    }
    if (i == bodyStart)
        rejectText(text);

    std::int64_t exponent = 0;
    if (i < size && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        // The digit that brings the exponent to 500 or more is the last one
        // taken; any digit after it is left for the end-of-text check.
        while (i < size && isDigit(text[i]) && exponent < 500) {
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    while (i < size && text[i] == ' ')
        ++i;
    if (i != size)
        rejectText(text);

    // Thousands of digits overflow already while accumulating.
    if (!std::isfinite(digits))
        rejectText(text);
    long double value = scaleByPowerOfTen(digits, exponent - fractionDigits);
    if (!std::isfinite(value))
        rejectText(text);
    return negative ? -value : value;
}

std::string writeNumber(long double value, char mark)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0 || std::fpclassify(value) == FP_SUBNORMAL)
        return "0";

    // The 18 most significant digits, rounded to nearest with ties to even:
    // "d.ddddddddddddddddde[+-]xx". to_chars writes the same text whatever
    // locale the C library is in, unlike the printf family, which takes its
    // decimal point from LC_NUMERIC.
    char buf[48];
    const std::to_chars_result written =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    // 1 + 1 + 17 + 1 + 1 + at most 4 exponent digits: always fits.
    assert(written.ec == std::errc{} && buf[1] == '.' && buf[19] == 'e');
    char digits[18];
    digits[0] = buf[0];
    for (int k = 1; k < 18; ++k)
        digits[k] = buf[k + 1];
    int exponent10 = 0;
    std::from_chars(buf + 21, written.ptr, exponent10);
    if (buf[20] == '-')
        exponent10 = -exponent10;
    // E such that the value is 0.d1d2... times 10^E.
    int e = exponent10 + 1;

    // Cut to 15 digits; a 16th digit of 5 or more rounds upward.
    int n = 15;
    if (digits[15] >= '5') {
        int k = 14;
        while (k >= 0 && digits[k] == '9') {
            digits[k] = '0';
            --k;
        }
        if (k >= 0) {
            ++digits[k];
        } else {
            digits[0] = '1';
            n = 1;
            ++e;
        }
    }
    while (n > 1 && digits[n - 1] == '0')
        --n;

    std::string out;
    out.reserve(24);
    if (value < 0)
        out += '-';
    if (e > 15 || e < -3) {
        out += digits[0];
        if (n > 1) {
            out += mark;
            out.append(digits + 1, static_cast<std::size_t>(n - 1));
        }
        out += 'E';
        int shown = e - 1;
        if (shown < 0) {
            out += '-';
            shown = -shown;
        }
        out += std::to_string(shown);
    } else if (e <= 0) {
        out += '0';
        out += mark;
        out.append(static_cast<std::size_t>(-e), '0');
        out.append(digits, static_cast<std::size_t>(n));
    } else if (n <= e) {
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(e - n), '0');
    } else {
        out.append(digits, static_cast<std::size_t>(e));
        out += mark;
        out.append(digits + e, static_cast<std::size_t>(n - e));
    }
    return out;
}

// The x87 unit's exceptions, worked out from the operands so that no compiler
// reordering around fenv calls can hide them.
long double multiplyAmount(long double amount, long double rate)
{
    if ((std::isinf(amount) && rate == 0) || (amount == 0 && std::isinf(rate)))
        throw std::runtime_error("Opération en virgule flottante incorrecte");
    const long double product = amount * rate;
    if (std::isinf(product) && std::isfinite(amount) && std::isfinite(rate))
        throw std::runtime_error("Débordement en virgule flottante");
    return product;
}

long double divideAmount(long double amount, long double rate)
{
    if ((amount == 0 && rate == 0) || (std::isinf(amount) && std::isinf(rate)))
        throw std::runtime_error("Opération en virgule flottante incorrecte");
    if (rate == 0 && std::isfinite(amount))
        throw std::runtime_error("Division par zéro en virgule flottante");
    const long double quotient = amount / rate;
    if (std::isinf(quotient) && std::isfinite(amount))
        throw std::runtime_error("Débordement en virgule flottante");
    return quotient;
}

} // namespace quorvel
