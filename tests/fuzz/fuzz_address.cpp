// The address encoding on arbitrary bytes: nothing that must be encoded
// stays, every "%" starts a valid escape, and decoding gives back the input.
#include "rates/http/download.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

int upperHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view address(reinterpret_cast<const char *>(data), size);
    const std::string encoded = rates::encodeAddress(address);

    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (static_cast<unsigned char>(c) >= 128 || (c != '%' && c != '\0' && std::strchr(" #*+<>", c)))
            broken("a byte that must be encoded went through");
        if (c != '%') {
            decoded += c;
            continue;
        }
        const int high = i + 1 < encoded.size() ? upperHexDigit(encoded[i + 1]) : -1;
        const int low = i + 2 < encoded.size() ? upperHexDigit(encoded[i + 2]) : -1;
        if (high < 0 || low < 0)
            broken("a % not followed by two upper-case hexadecimal digits");
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (decoded != address)
        broken("decoding does not give back the address");
    return 0;
}
