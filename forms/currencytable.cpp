#include "forms/currencytable.h"

namespace quorvel {

const std::array<CurrencyRow, 34> kCurrencies = {{
    {"US dollar ", "USD"},
    {"Japanese yen", "JPY"},
    {"Bulgarian lev ", "BGN"},
    {"Cyprus pound ", "CYP"},
    {"Czech koruna ", "CZK"},
    {"Danish krone ", "DKK"},
    {"Estonian kroon ", "EEK"},
    {"Pound sterling ", "GBP"},
    {"Hungarian forint ", "HUF"},
    {"Lithuanian litas ", "LTL"},
    {"Latvian lats ", "LVL"},
    {"Maltese lira ", "MTL"},
    {"Polish zloty ", "PLN"},
    {"New Romanian leu", "RON"},
    {"Swedish krona ", "SEK"},
    {"Slovak koruna ", "SKK"},
    {"Swiss franc ", "CHF"},
    {"Icelandic krona ", "ISK"},
    {"Norwegian krone ", "NOK"},
    {"Croatian kuna ", "HRK"},
    {"Russian rouble ", "RUB"},
    {"New Turkish lira ", "TRY"},
    {"Australian dollar ", "AUD"},
    {"Canadian dollar ", "CAD"},
    {"Chinese yuan renminbi ", "CNY"},
    {"Hong Kong dollar ", "HKD"},
    {"Indonesian rupiah ", "IDR"},
    {"South Korean won ", "KRW"},
    {"Malaysian ringgit ", "MYR"},
    {"New Zealand dollar ", "NZD"},
    {"Philippine peso ", "PHP"},
    {"Singapore dollar ", "SGD"},
    {"Thai baht ", "THB"},
    {"South African rand ", "ZAR"},
}};

std::optional<std::string_view> currencyCode(int index)
{
    if (index < 0 || index >= static_cast<int>(kCurrencies.size()))
        return std::nullopt;
    return kCurrencies[static_cast<std::size_t>(index)].code;
}

} // namespace quorvel
