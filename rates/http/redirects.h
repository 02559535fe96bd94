#pragma once

#include "rates/http/curlsupport.h"

#include <string>

namespace rates::detail {

// Where one request of a redirect chain goes.
struct Target {
    std::string url;
    std::string scheme;     // "http" or "https"
    std::string host;       // lower case
    std::string hostHeader; // as the address spells it, with a port other than the scheme's
    std::string path;       // never empty
};

// Strips user name, password and options from url, then reads it. Throws
// std::runtime_error when url is not http or https or has no host.
Target describe(CURLU *url);

// The first address of a download; one without a scheme is an http one, and
// port is used when a plain-HTTP address names none. Throws
// std::runtime_error when it cannot be read.
UrlHandle parseFirstAddress(const std::string &address, int port);

// The address a redirect's location leads to from current; see
// resolveRedirectAddress in download.h for what is refused.
UrlHandle resolveRedirect(CURLU *current, const std::string &location);

} // namespace rates::detail
