// A library for the pinned-pages test: read-only data over many pages, code
// that reads all of it, and a value it writes. Built twice, once marked never
// to be unloaded.
#include <cstddef>

namespace {
// Written out in the file whole, zeros and all, as a const array with an
// initializer is.
const unsigned char table[256 * 1024] = {1, 2, 3};
} // namespace

extern "C" {
__attribute__((visibility("default"))) int fixture_written = 0;

__attribute__((visibility("default"))) long fixture_sum()
{
    // Read through a pointer the compiler cannot see into, so that the sum
    // is not worked out at compile time and every page is read.
    const unsigned char *p = table;
    asm("" : "+r"(p));
    long sum = 0;
    for (std::size_t i = 0; i < sizeof table; ++i)
        sum += p[i];
    return sum;
}
}
