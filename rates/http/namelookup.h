#pragma once

// The download's own name lookup. getaddrinfo cannot be interrupted, and
// libcurl's threaded resolver waits for it to end however long the system's
// resolver takes (attempts times time-out, minutes with some resolv.conf
// settings): no limit of the download would hold. Here the lookup runs on a
// thread of its own that the download can detach and leave behind; libcurl
// is handed what it found and looks up nothing itself.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rates::detail {

struct LookupOutcome {
    enum class Kind {
        Found,     // addresses holds what was found
        Failed,    // problem says why
        OutOfTime, // the deadline came first
        Stopped,   // keepWaiting said no
    };
    Kind kind = Kind::Failed;
    std::vector<std::string> addresses; // numeric, IPv6 ones in brackets
    std::string problem;
};

// Whether host is a numeric IPv4 or IPv6 address (brackets allowed), which
// needs no lookup.
bool isNumericHost(const std::string &host);

// Looks host up, waiting until deadline at most and asking keepWaiting about
// every tenth of a second whether to go on. A lookup left unfinished goes on
// alone and is dropped when it ends.
LookupOutcome lookUpHost(const std::string &host, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()> &keepWaiting);

// Whether a lookup was ever left running: its thread runs this code still,
// which must then stay loaded, and what it uses set up.
bool anyLookupLeftBehind();

// The CURLOPT_RESOLVE entry that hands libcurl the addresses of host:port.
std::string resolveEntry(const std::string &host, const std::string &port, const std::vector<std::string> &addresses);

} // namespace rates::detail
