// Prints where the rates file goes for this executable, wherever it was
// copied to.
#include "rates/paths.h"

#include <cstdio>

int main()
{
    std::printf("%s\n", rates::ratesFilePath().c_str());
    return 0;
}
