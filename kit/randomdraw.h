#pragma once

#include <deque>

namespace quorvel {

// The process's pseudo-random generator.
void Randomize();          // reseeds from the clock's low 32 bits
int Random(int bound);     // uniform whole number in [0, bound)

// Test seam: while it holds values, Random returns them in turn, front first
// (each must lie below the bound it is asked for), instead of drawing; empty,
// as the program ships, it draws. GUI thread only.
std::deque<int> &scriptedDraws();

} // namespace quorvel
