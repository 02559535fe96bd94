#include "base/paths.h"

namespace rates {

std::string executableDirectory(std::string_view exePath, PathStyle style)
{
    const bool windows = style == PathStyle::Windows;
    const char separator = windows ? '\\' : '/';
    const std::size_t last = exePath.find_last_of(windows ? "\\:" : "/");
    if (last == std::string_view::npos)
        return {};
    // A root directory keeps its separator, so the file name joined after it
    // still lands in that root; a drive's ":" never stays on its own.
    const bool keep = last == 0
        || (exePath[last] == separator && (exePath[last - 1] == separator || (windows && exePath[last - 1] == ':')));
    return std::string(exePath.substr(0, keep ? last + 1 : last));
}

} // namespace rates
