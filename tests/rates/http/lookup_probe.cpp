// One download with the system's resolver pointed at a DNS stand-in: the
// probe makes a mount namespace of its own, where the given file stands at
// /etc/resolv.conf, and downloads there. Run by tst_namelookup; prints
//   result ok|failed
//   reason <why it failed>
//   elapsed <ms the download took>
// and exits 0, or 77 when no private resolv.conf can be had here.
//
//   lookup_probe RESOLV_CONF URL CONNECT_MS TOTAL_MS CANCEL_AFTER_MS [MODULE LINGER_MS]
//
// CANCEL_AFTER_MS < 0: never cancelled. With MODULE the download goes through
// that HTTP module (whose limits are its own), and the probe waits LINGER_MS
// after it before it ends.
#include "rates/http/download.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/progressreport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

class Discard final : public rates::DownloadDestination
{
public:
    void write(const char *, std::size_t size) override { bytes += size; }
    void rewind() override { bytes = 0; }
    void cutHere() override {}
    std::size_t bytes = 0;
};

bool writeText(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of this process alone: as root directly, otherwise inside
// a user namespace of its own where this user is root.
bool privateMounts()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeText("/proc/self/setgroups", "deny") &&
           writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: %s RESOLV_CONF URL CONNECT_MS TOTAL_MS CANCEL_AFTER_MS [MODULE LINGER_MS]\n",
                     argv[0]);
        return 2;
    }
    // Before any thread: a process with threads cannot enter a user namespace.
    if (!privateMounts() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(argv[1], "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        std::printf("no private resolv.conf here: %s\n", std::strerror(errno));
        return 77;
    }
    const std::string url = argv[2];
    rates::downloadSettings().connectTimeoutMs = std::stol(argv[3]);
    rates::downloadSettings().totalTimeoutMs = std::stol(argv[4]);
    const long cancelAfter = std::stol(argv[5]);

    rates::ProgressReport progress;
    std::thread canceller;
    if (cancelAfter >= 0)
        canceller = std::thread([&progress, cancelAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfter));
            progress.cancel();
        });

    Discard out;
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    try {
        if (argc == 8)
            rates::downloadWithHttpModule(argv[6], url, out, rates::httpPort, &progress);
        else
            rates::DownloadHTTP(url, out, rates::httpPort, &progress);
    } catch (const std::exception &e) {
        failure = e.what();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (canceller.joinable())
        canceller.join();
    std::printf("result %s\nreason %s\nelapsed %lld\n", failure.empty() ? "ok" : "failed", failure.c_str(),
                static_cast<long long>(elapsed));
    std::fflush(stdout);
    if (argc == 8)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[7])));
    return 0;
}
