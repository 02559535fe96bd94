#pragma once

namespace quorvel {

// The process's pseudo-random generator.
void Randomize();          // reseeds from the clock's low 32 bits
int Random(int bound);     // uniform whole number in [0, bound)

} // namespace quorvel
