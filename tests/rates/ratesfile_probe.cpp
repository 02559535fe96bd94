// A start of the program cut down to its rates: the start-up download of
// ADDRESS into the rates file PATH through the HTTP module beside this
// executable, then the dollar's rate read back from the file and printed.
// Exits with 0 once the file was read, whatever the download did.
//
//     ratesfile_probe ADDRESS PATH
#include "rates/earlydownload.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/loadfile.h"
#include "rates/lookup.h"
#include "tests/support/otherthreads.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ratesfile_probe ADDRESS PATH\n");
        return 2;
    }
    try {
        rates::EarlyDownload early(argv[1], argv[2], rates::httpPort, &rates::downloadBesideExecutable);
        if (!early.finish())
            std::fprintf(stderr, "Not possible to download %s\n", early.failure().c_str());
        const std::string feed = rates::LoadFile(argv[2]);
        std::printf("%s\n", rates::getspecfromstrxml("USD", feed, '.').c_str());
        testsupport::waitForOtherThreads();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
