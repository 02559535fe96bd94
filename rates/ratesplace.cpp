#include "rates/ratesplace.h"

namespace rates {

std::string ratesFilePathFor(const std::string &exeDir, bool exeDirWritable)
{
    return exeDirWritable ? exeDir + "/temp.xml" : cacheRatesFilePath();
}

} // namespace rates
