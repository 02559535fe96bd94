#pragma once

#include <string>
#include <string_view>

namespace rates {

// The rate text of one currency, found by a plain text search for the bank's
// written form <Cube currency='CODE' rate='VALUE'. Every "." of the value is
// replaced by decimalMark. Empty when the code has no element or the value
// has no closing quote.
std::string getspecfromstrxml(std::string_view code, std::string_view feed, char decimalMark);

} // namespace rates
