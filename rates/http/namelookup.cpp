/*
 * Resolves a host name on a separate thread, so that a slow system lookup cannot hold the caller
 * past its deadline or keep it from stopping. The worker fills a shared record under its mutex and
 * signals; the caller waits in short slices and asks between them whether to go on. A finished
 * lookup is joined and its answer returned, while an unfinished one is detached, its code is
 * pinned in memory, and a flag is raised that keeps the module's release from shutting libcurl
 * down. Small helpers recognise numeric hosts and join the results into one text entry.
 */
#include "rates/http/namelookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace rates::detail {

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<bool> lookupLeftBehind{false};
constexpr auto waitSlice = std::chrono::milliseconds(100);

// What the lookup's thread and the download share; whichever releases it
// last frees it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable ended;
    // Set last, under the mutex; error and addresses mean something only once this is true.
    bool done = false;
    int error = 0;
    std::vector<std::string> addresses;
};

struct AddrinfoFree {
    void operator()(addrinfo *list) const noexcept { ::freeaddrinfo(list); }
};

// IPv6 text gets square brackets, so its colons stay apart from those resolveEntry puts between
// fields. An entry of another family gives an empty string, which runLookup skips.
std::string numericAddress(const addrinfo &entry)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (entry.ai_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(entry.ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            return text;
    } else if (entry.ai_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(entry.ai_addr);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
            return std::string("[") + text + "]";
    }
    return {};
}

void runLookup(const std::shared_ptr<Lookup> &lookup, const std::string &host)
{
#ifdef _WIN32
    // Its own hold on Winsock: a detached lookup may outlive the
    // download's.
    WSADATA winsock{};
    const bool started = ::WSAStartup(MAKEWORD(2, 2), &winsock) == 0;
    // Declared before the address list, so it is destroyed after it: the list is freed while
    // Winsock is still up.
    struct WinsockEnd {
        bool started;
        ~WinsockEnd()
        {
            if (started)
                ::WSACleanup();
        }
    } const winsockEnd{started};
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *raw = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    const std::unique_ptr<addrinfo, AddrinfoFree> list(raw);
    std::vector<std::string> found;
    try {
        for (const addrinfo *entry = list.get(); rc == 0 && entry; entry = entry->ai_next) {
            std::string address = numericAddress(*entry);
            if (!address.empty() && std::find(found.begin(), found.end(), address) == found.end())
                found.push_back(std::move(address));
        }
    } catch (...) {
        // An exception leaving a thread's function would end the program, so a failure here
        // becomes an empty result instead.
        found.clear();
    }
    const std::lock_guard lock(lookup->mutex);
    // A lookup that succeeds without a usable address counts as a failure, so Found comes with at
    // least one address.
    lookup->error = rc != 0 ? rc : (found.empty() ? EAI_NONAME : 0);
    lookup->addresses = std::move(found);
    lookup->done = true;
    lookup->ended.notify_all();
}

// A detached lookup runs code of this library after the download has
// returned; where the library was loaded for the download alone, it must not
// be unloaded under that thread. Pinned while the download still runs here,
// it stays for the rest of the run.
void keepThisCodeLoaded()
{
#ifdef _WIN32
    HMODULE self = nullptr;
    (void)::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(&keepThisCodeLoaded), &self);
#else
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&keepThisCodeLoaded), &info) != 0 && info.dli_fname)
        (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
    // Nothing here sets this back, even when the detached thread ends later.
    lookupLeftBehind.store(true);
}

} // namespace

bool anyLookupLeftBehind()
{
    return lookupLeftBehind.load();
}

bool isNumericHost(const std::string &host)
{
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, bare.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1;
}

LookupOutcome lookUpHost(const std::string &host, Clock::time_point deadline, const std::function<bool()> &keepWaiting)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread worker;
    try {
        // The thread gets its own copies of the pointer and the host, since it may outlive this
        // call and the caller's string.
        worker = std::thread([lookup, host] { runLookup(lookup, host); });
    } catch (const std::system_error &e) {
        return {LookupOutcome::Kind::Failed, {}, std::string("Cannot start the name lookup: ") + e.what()};
    }
    const auto leaveBehind = [&worker](LookupOutcome::Kind kind) {
        worker.detach();
        keepThisCodeLoaded();
        return LookupOutcome{kind, {}, {}};
    };

    std::unique_lock lock(lookup->mutex);
    for (;;) {
        const auto now = Clock::now();
        // With 250 ms left the waits are about 100, 100 and 50 ms, with keepWaiting asked after
        // the first two. An answer present when a wait ends wins over the deadline.
        if (lookup->ended.wait_until(lock, std::min(deadline, now + waitSlice), [&] { return lookup->done; }))
            break;
        if (Clock::now() >= deadline)
            return leaveBehind(LookupOutcome::Kind::OutOfTime);
        // Released during the callback so the worker can store its result meanwhile; done is
        // therefore checked again before a stop is obeyed.
        lock.unlock();
        const bool goOn = keepWaiting();
        lock.lock();
        if (!goOn && !lookup->done)
            return leaveBehind(LookupOutcome::Kind::Stopped);
    }
    lock.unlock();
    // Ended: the thread is only winding down, and none is detached.
    worker.join();
    if (lookup->error != 0)
        return {LookupOutcome::Kind::Failed, {},
                "Cannot resolve the name " + host + ": " + ::gai_strerror(lookup->error)};
    return {LookupOutcome::Kind::Found, std::move(lookup->addresses), {}};
}

// Host h, port 443 and addresses A and [B] give h:443:A,[B], the form libcurl's CURLOPT_RESOLVE
// takes.
std::string resolveEntry(const std::string &host, const std::string &port, const std::vector<std::string> &addresses)
{
    std::string entry = host + ':' + port + ':';
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0)
            entry += ',';
        entry += addresses[i];
    }
    return entry;
}

} // namespace rates::detail
