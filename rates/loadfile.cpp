#include "rates/loadfile.h"

namespace rates {

std::string joinLinesCrLf(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);

    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        out.append(text.substr(lineStart, i - lineStart));
        out += "\r\n";
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < text.size()) {
        out.append(text.substr(lineStart));
        out += "\r\n";
    }
    return out;
}

} // namespace rates
