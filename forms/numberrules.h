#pragma once

#include <string>
#include <string_view>

namespace quorvel {

static_assert(sizeof(long double) >= 10, "the number rules need the 80-bit extended format");

// The user's decimal mark, "." until set.
char decimalMark();
void setDecimalMark(char mark);

// Reads text as a number with the given decimal mark. Throws
// std::runtime_error("'TEXT' n'est pas une valeur en virgule flottante correcte").
long double readNumber(std::string_view text, char mark);

// General format, 15 significant digits.
std::string writeNumber(long double value, char mark);

// The two conversions' arithmetic; throw the French floating-point errors.
long double multiplyAmount(long double amount, long double rate);
long double divideAmount(long double amount, long double rate);

} // namespace quorvel
