#include "shell/browseurl.h"

namespace shell {

std::optional<std::string> programOfCommandLine(std::string_view commandLine)
{
    constexpr char quote = '"';
    constexpr std::string_view blanks = " \t";

    const auto open = commandLine.find(quote);
    if (open == std::string_view::npos) {
        // Unquoted command lines ("firefox %u") name their program first.
        const auto begin = commandLine.find_first_not_of(blanks);
        if (begin == std::string_view::npos)
            return std::nullopt;
        const auto end = commandLine.find_first_of(blanks, begin);
        return std::string(commandLine.substr(begin, end - begin));
    }
    // The first quoted part wins even when something stands before it, and
    // everything after its closing quote is dropped.
    const auto close = commandLine.find(quote, open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::string(commandLine.substr(open + 1, close - open - 1));
}

} // namespace shell
