// Prints where the rates file goes for this executable, wherever it was
// copied to.
#include "rates/ratesfile.h"

#include <cstdio>

int main()
{
    std::printf("%s\n", rates::ratesFilePath().c_str());
    return 0;
}
