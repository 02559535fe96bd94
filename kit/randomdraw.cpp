#include "kit/randomdraw.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace quorvel {
namespace {
// A linear congruential generator is plenty for a draw among a few. Not the
// Mersenne twister: Qt's static libraries for Windows carry their own copy of
// its code, and the MinGW linker, keeping one of the two, has left Qt's calls
// aimed at the other's place.
std::minstd_rand &generator()
{
    static std::minstd_rand g;
    return g;
}
} // namespace

std::deque<int> &scriptedDraws()
{
    static std::deque<int> draws;
    return draws;
}

void Randomize()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    generator().seed(static_cast<std::uint32_t>(ticks));
}

int Random(int bound)
{
    if (std::deque<int> &draws = scriptedDraws(); !draws.empty()) {
        const int draw = draws.front();
        draws.pop_front();
        return draw;
    }
    return std::uniform_int_distribution<int>(0, bound - 1)(generator());
}

} // namespace quorvel
