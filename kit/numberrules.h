#pragma once

#include <limits>
#include <string>
#include <string_view>

namespace quorvel {

// Amounts and rates are read, multiplied and written in the x87 80-bit
// extended format (64-bit mantissa, 15-bit exponent); with a narrower long
// double the 18-digit rounding of writeNumber and the reading range change.
static_assert(std::numeric_limits<long double>::digits == 64
                  && std::numeric_limits<long double>::max_exponent == 16384,
              "the number rules need long double to be the 80-bit extended format");

// The user's decimal mark, "." until set. Only the GUI thread sets it.
char decimalMark();
void setDecimalMark(char mark);

// Reads text as a number with the given decimal mark: blanks (spaces only)
// around it, an optional sign, digits with at most one mark, an optional
// exponent. Throws std::runtime_error with the message
// "'TEXT' n'est pas une valeur en virgule flottante correcte", TEXT being the
// whole text, blanks included, when the text does not read or its value lies
// beyond the extended range. A value too small for the format reads as a
// subnormal number or zero.
long double readNumber(std::string_view text, char mark);

// General format with 15 significant digits: "0" for zero and subnormal
// values, plain digits for magnitudes from 1E-4 up to below 1E15, else
// d[mark]dddE[-]x; "INF", "-INF" and "NAN" for the non-finite values.
std::string writeNumber(long double value, char mark);

// The two conversions' arithmetic. Throw std::runtime_error with
// "Division par zéro en virgule flottante" (non-zero amount, zero rate),
// "Opération en virgule flottante incorrecte" (0/0, 0 times infinity and the
// like) or "Débordement en virgule flottante" (finite operands whose result
// lies beyond the extended range). Underflow is no error.
long double multiplyAmount(long double amount, long double rate);
long double divideAmount(long double amount, long double rate);

} // namespace quorvel
