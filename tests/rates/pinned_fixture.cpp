// A library for the pinned-pages test: read-only data over many pages, code
// that reads all of it, and a value it writes. Built twice, once marked never
// to be unloaded.
#include <array>
#include <cstddef>

namespace {
constexpr std::array<unsigned char, 256 * 1024> table = [] {
    std::array<unsigned char, 256 * 1024> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<unsigned char>(i * 7 + 1);
    return t;
}();
} // namespace

extern "C" {
__attribute__((visibility("default"))) int fixture_written = 0;

__attribute__((visibility("default"))) long fixture_sum()
{
    long sum = 0;
    for (const unsigned char c : table)
        sum += c;
    return sum;
}
}
