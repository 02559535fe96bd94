// The resolution of a redirect's Location against the current address. The
// input's first byte picks the current address, the rest is the Location.
// The result is a failure or an http or https address with a host, safe to
// put on a request line; resolved again against itself it stays the same.
#include "rates/http/download.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char *what, const std::string &location, const std::string &result)
{
    std::fprintf(stderr, "%s\nlocation: %s\nresult: %s\n", what, location.c_str(), result.c_str());
    std::abort();
}

const char *const currents[] = {
    "http://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml",
    "https://www.ecb.europa.eu:8443/stats/eurofxref/eurofxref-daily.xml?x=1",
    "http://127.0.0.1:8080/a/b/c",
    "http://[::1]/",
};

std::string part(CURLU *url, CURLUPart which)
{
    char *raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || !raw)
        return {};
    std::string value(raw);
    curl_free(raw);
    return value;
}

void check(const std::string &current, const std::string &location)
{
    std::string next;
    try {
        next = rates::resolveRedirectAddress(current, location);
    } catch (const std::runtime_error &) {
        return;
    }
    if (!next.starts_with("http://") && !next.starts_with("https://"))
        broken("not an http or https address", location, next);
    for (const char c : next) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            broken("a blank or control byte in the address", location, next);
    }
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, next.c_str(), 0) != CURLUE_OK)
        broken("the address does not read back", location, next);
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    if ((scheme != "http" && scheme != "https") || part(url.get(), CURLUPART_HOST).empty())
        broken("the address reads back without an http scheme or a host", location, next);

    std::string again;
    try {
        again = rates::resolveRedirectAddress(next, next);
    } catch (const std::runtime_error &e) {
        broken(e.what(), location, next);
    }
    if (again != next)
        broken("resolving the result again changes it", location, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string current = currents[data[0] % (sizeof currents / sizeof *currents)];
    // A header value never holds a NUL: libcurl hands the line over as text.
    std::string location(reinterpret_cast<const char *>(data) + 1, size - 1);
    location = location.substr(0, location.find('\0'));
    check(current, location);
    return 0;
}
