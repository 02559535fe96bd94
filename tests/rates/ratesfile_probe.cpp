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

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

namespace {

// The download's thread hands over its outcome before it has quite ended;
// ending the process under it would leave its thread-local state (OpenSSL's,
// for one) to the leak checker. The program runs on for long after.
void waitForOtherThreads()
{
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        const auto tasks = std::filesystem::directory_iterator("/proc/self/task", error);
        if (error || std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)) <= 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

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
        waitForOtherThreads();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
