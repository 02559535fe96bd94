#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvel {

struct CurrencyRow {
    std::string_view listText; // what the list shows, trailing blank included
    std::string_view code;     // ISO 4217
};

// The 34 target currencies in list order; the index is the list row.
extern const std::array<CurrencyRow, 34> kCurrencies;

// The code of a list row; none for an index outside 0..33 (-1: no selection).
std::optional<std::string_view> currencyCode(int index);

} // namespace quorvel
