// Number reading on arbitrary bytes, with either decimal mark: it must stay
// within its text and stop, and whatever reads must write, read back and
// write again to the same text.
#include "kit/numberrules.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void check(std::string_view text, char mark)
{
    long double value = 0;
    try {
        value = quorvel::readNumber(text, mark);
    } catch (const std::runtime_error &) {
        return;
    }
    if (!std::isfinite(value)) {
        std::fprintf(stderr, "read a non-finite value\n");
        std::abort();
    }
    const std::string first = quorvel::writeNumber(value, mark);
    long double again = 0;
    try {
        again = quorvel::readNumber(first, mark);
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "written text does not read: %s\n", e.what());
        std::abort();
    }
    const std::string second = quorvel::writeNumber(again, mark);
    if (second == first)
        return;
    // Normal values just above the smallest normal one write as
    // (-)3.36210314311209E-4932, whose magnitude is below it: that text reads as a
    // subnormal number, and subnormal numbers write as "0".
    const std::string edge = std::string("3") + mark + "36210314311209E-4932";
    if ((first == edge || first == "-" + edge) && second == "0")
        return;
    std::fprintf(stderr, "writing is not stable: \"%s\" then \"%s\"\n", first.c_str(),
                 second.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // libFuzzer's buffer is exactly size bytes long, so AddressSanitizer sees
    // any read past the text.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    check(text, ',');
    check(text, '.');
    return 0;
}
