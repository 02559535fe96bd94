// The download's cost, measured in one run against a loopback server that
// streams a body of 200 MB (and one of 1 KB) from a 1 MiB block:
//  - memory: peak resident size of a process running only the program's
//    download code, for the 200 MB body against the 1 KB one. Goal: the
//    difference under 8 MiB, since the body goes to the file as it arrives.
//  - speed: wall time of that process fetching the 200 MB body against the
//    curl command-line tool writing the same file from the same server,
//    interleaved, median of several runs each. Goal: ratio 1.1 or less.
// Usage: bench_download [REPETITIONS] [DIRECTORY]; the files go to DIRECTORY
// (default /dev/shm, or /tmp without it) and are removed afterwards. The
// program runs itself as "bench_download --fetch URL FILE" for each fetch.
#include "rates/http/download.h"
#include "rates/http/http.h"
#include "rates/ratesfile.h"
#include "tests/support/loopbackserver.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

using testsupport::LoopbackServer;

constexpr std::uint64_t bigSize = 200'000'000;
constexpr std::uint64_t smallSize = 1'000;

struct Run {
    double seconds = 0;
    double peakMiB = 0;
};

// Starts a program, waits for it and returns its wall time and peak
// resident size; throws when it does not exit with 0.
Run runProcess(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("lost " + args[0]);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return run;
}

std::uint64_t fileSize(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int fetch(const char *url, const char *path)
{
    try {
        // The program refuses a file past its bound long before 200 MB; the
        // figures are about streaming, so this process lifts the bound.
        rates::downloadSettings().maxFileBytes = std::numeric_limits<std::uint64_t>::max();
        rates::OutputFile out(path);
        rates::DownloadHTTP(url, out, rates::httpPort);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "download failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0)
        return fetch(argv[2], argv[3]);

    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string dir = argc > 2 ? argv[2] : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    const std::string self = "/proc/self/exe";
    char exe[4096] = {};
    if (::readlink(self.c_str(), exe, sizeof exe - 1) <= 0)
        return 1;
    const std::string ours = dir + "/bench_download-" + std::to_string(::getpid()) + "-ours.xml";
    const std::string theirs = dir + "/bench_download-" + std::to_string(::getpid()) + "-curl.xml";

    // One block sent over and over: the server costs both clients the same
    // and little.
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>("<Cube currency='USD' rate='1.0867'/>\r\n"[i % 38]);
    LoopbackServer server([&block](LoopbackServer::Connection &c) {
        const std::string request = c.readRequest();
        if (request.empty())
            return;
        const std::uint64_t size = request.find("GET /small") == 0 ? smallSize : bigSize;
        char head[128];
        const int headLength = std::snprintf(head, sizeof head,
                                             "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %llu\r\n\r\n",
                                             static_cast<unsigned long long>(size));
        c.send(std::string_view(head, static_cast<std::size_t>(headLength)));
        c.sendGenerated(size, [&block](std::uint64_t offset, char *buffer, std::size_t count) {
            for (std::size_t done = 0; done < count;) {
                const std::size_t at = static_cast<std::size_t>((offset + done) % block.size());
                const std::size_t n = std::min(count - done, block.size() - at);
                std::memcpy(buffer + done, block.data() + at, n);
                done += n;
            }
        }, 1 << 20);
    });
    const std::string bigUrl = server.url("/big.xml");
    const std::string smallUrl = server.url("/small.xml");

    std::vector<double> bigPeak, smallPeak, oursTime, curlTime;
    int failures = 0;
    try {
        for (int i = 0; i < repetitions; ++i) {
            const Run small = runProcess({exe, "--fetch", smallUrl, ours});
            if (fileSize(ours) != smallSize)
                throw std::runtime_error("the 1 KB body did not arrive whole");
            smallPeak.push_back(small.peakMiB);

            const Run big = runProcess({exe, "--fetch", bigUrl, ours});
            if (fileSize(ours) != bigSize)
                throw std::runtime_error("the 200 MB body did not arrive whole");
            bigPeak.push_back(big.peakMiB);
            oursTime.push_back(big.seconds);
            ::unlink(ours.c_str());

            const Run tool = runProcess({"curl", "--silent", "--show-error", "--output", theirs, bigUrl});
            if (fileSize(theirs) != bigSize)
                throw std::runtime_error("curl did not write the 200 MB body whole");
            curlTime.push_back(tool.seconds);
            ::unlink(theirs.c_str());
        }
    } catch (const std::exception &e) {
        ::unlink(ours.c_str());
        ::unlink(theirs.c_str());
        std::fprintf(stderr, "bench_download: %s\n", e.what());
        return 2;
    }

    double difference = median(bigPeak) - median(smallPeak);
    if (difference > -0.05 && difference < 0.05)
        difference = 0; // no "-0.0"
    const double ratio = median(oursTime) / median(curlTime);
    std::printf("download memory: peak %.1f MiB for the 200 MB body, %.1f MiB for the 1 KB body (median of %d), "
                "difference %.1f MiB (goal under 8 MiB) %s\n",
                median(bigPeak), median(smallPeak), repetitions, difference, difference < 8 ? "met" : "MISSED");
    failures += difference < 8 ? 0 : 1;
    std::printf("download speed: 200 MB in %.3f s by the program, %.3f s by curl (median of %d), "
                "ratio %.2f (goal 1.1 or less) %s\n",
                median(oursTime), median(curlTime), repetitions, ratio, ratio <= 1.1 ? "met" : "MISSED");
    failures += ratio <= 1.1 ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
