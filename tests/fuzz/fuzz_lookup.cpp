// The rate lookup over arbitrary feed text and codes. The input's first line
// is the code, the rest the feed text. Whatever comes back must be the value
// that follows the first element for the code, with its marks replaced, and
// the search must stay inside the text.
#include "rates/lookup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check(std::string_view code, std::string_view feed, char mark)
{
    const std::string rate = rates::getspecfromstrxml(code, feed, mark);
    if (rate.find('\'') != std::string::npos)
        broken("the rate holds a quote");
    if (mark != '.' && rate.find('.') != std::string::npos)
        broken("a '.' survived in the rate");
    if (rate.empty())
        return;

    const std::string pattern = "<Cube currency='" + std::string(code) + "' rate='";
    const auto at = std::search(feed.begin(), feed.end(), pattern.begin(), pattern.end());
    if (at == feed.end())
        broken("a rate came back for a code that has no element");
    const std::string_view value = feed.substr(static_cast<std::size_t>(at - feed.begin()) + pattern.size());
    if (value.size() <= rate.size() || value[rate.size()] != '\'')
        broken("the rate does not end at the closing quote");
    for (std::size_t i = 0; i < rate.size(); ++i) {
        const char want = value[i] == '.' ? mark : value[i];
        if (rate[i] != want)
            broken("the rate is not the value as written");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view code = input.substr(0, newline);
    const std::string_view feed = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    check(code, feed, ',');
    check(code, feed, '.');
    // Real callers pass a three-letter code over the whole input.
    if (size >= 3)
        check(input.substr(0, 3), input, ',');
    return 0;
}
