// Number writing and reading against the C library's own conversions:
// writeNumber against snprintf "%.15Lg", readNumber against strtold, on one
// million values each. Goal: each ratio 2 or less.
#include "kit/numberrules.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCount = 1'000'000;

// Amounts as a user types them and the products the conversions write:
// a few to eighteen significant digits, magnitudes from 1E-8 to 1E12, some
// negative. A fixed generator keeps runs comparable.
std::vector<long double> makeValues()
{
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<long double> values;
    values.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::uint64_t r = next();
        const int digits = 1 + int(r % 18);
        std::uint64_t mantissa = next() % 1'000'000'000'000'000'000ULL;
        for (int k = digits; k < 18; ++k)
            mantissa /= 10;
        long double v = static_cast<long double>(mantissa + 1);
        const int power = int((r >> 8) % 21) - 8 - digits;
        for (int k = 0; k < power; ++k)
            v *= 10;
        for (int k = 0; k > power; --k)
            v /= 10;
        values.push_back((r >> 40) & 1 ? -v : v);
    }
    return values;
}

template<typename F>
double seconds(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char *what, double ours, double theirs, const char *against)
{
    std::printf("%s: %.1f ns per number with ours, %.1f ns with %s, ratio %.2f (goal 2 or less)\n",
                what, ours * 1e9 / kCount, theirs * 1e9 / kCount, against, ours / theirs);
}

} // namespace

int main()
{
    const std::vector<long double> values = makeValues();
    std::size_t sink = 0;

    const double writeOurs = seconds([&] {
        for (long double v : values)
            sink += quorvel::writeNumber(v, '.').size();
    });
    const double writeLibc = seconds([&] {
        char buf[64];
        for (long double v : values)
            sink += std::size_t(std::snprintf(buf, sizeof buf, "%.15Lg", v));
    });

    // The texts to read are the ones the program writes, in both spellings
    // that strtold and readNumber share.
    std::vector<std::string> texts;
    texts.reserve(kCount);
    for (long double v : values)
        texts.push_back(quorvel::writeNumber(v, '.'));

    long double total = 0;
    const double readOurs = seconds([&] {
        for (const std::string &t : texts)
            total += quorvel::readNumber(t, '.');
    });
    const double readLibc = seconds([&] {
        for (const std::string &t : texts)
            total += std::strtold(t.c_str(), nullptr);
    });

    std::printf("%zu numbers each way\n", kCount);
    report("writing", writeOurs, writeLibc, "snprintf %.15Lg");
    report("reading", readOurs, readLibc, "strtold");
    // Keeps the loops from being optimised away.
    std::printf("checksum %zu %.3Lg\n", sink, total);
    return 0;
}
