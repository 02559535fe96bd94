#include "rates/lookup.h"

#include <algorithm>

namespace rates {

std::string getspecfromstrxml(std::string_view code, std::string_view feed, char decimalMark)
{
    // The bank writes every rate as <Cube currency='XXX' rate='N.NNNN'/>; ending
    // the pattern on the quotes around the code keeps "US" from matching "USD".
    std::string pattern = "<Cube currency='";
    pattern += code;
    pattern += "' rate='";

    const std::size_t found = feed.find(pattern);
    if (found == std::string_view::npos)
        return {};
    const std::size_t start = found + pattern.size();
    const std::size_t end = feed.find('\'', start);
    if (end == std::string_view::npos)
        return {};

    std::string value(feed.substr(start, end - start));
    std::replace(value.begin(), value.end(), '.', decimalMark);
    return value;
}

} // namespace rates
