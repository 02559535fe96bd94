#include "rates/http/redirects.h"

#include "rates/http/download.h"
#include "rates/http/http.h"

namespace rates {

namespace detail {

namespace {

// The scheme of an absolute reference, lower case; empty for a relative one.
std::string schemeOf(std::string_view reference)
{
    std::size_t i = 0;
    while (i < reference.size()) {
        const char c = reference[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (c == ':')
            return i > 0 ? lower(reference.substr(0, i)) : std::string();
        if (!(alpha || (i > 0 && other)))
            return {};
        ++i;
    }
    return {};
}

std::string urlPart(CURLU *url, CURLUPart part, unsigned flags = 0)
{
    char *raw = nullptr;
    const CURLUcode rc = curl_url_get(url, part, &raw, flags);
    const CurlString owned(raw);
    if (rc != CURLUE_OK || !raw)
        return {};
    return raw;
}

} // namespace

Target describe(CURLU *url)
{
    // Whatever user name and password an address carries stay here: a
    // redirect must not make the program send credentials anywhere.
    curl_url_set(url, CURLUPART_USER, nullptr, 0);
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0);
    Target t;
    t.url = urlPart(url, CURLUPART_URL);
    t.scheme = lower(urlPart(url, CURLUPART_SCHEME));
    if (t.scheme != "http" && t.scheme != "https")
        fail("Only http and https addresses can be downloaded: " + t.url);
    t.host = urlPart(url, CURLUPART_HOST);
    if (t.host.empty())
        fail("The address has no host: " + t.url);
    const std::string port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const std::string defaultPort = t.scheme == "https" ? "443" : std::to_string(httpPort);
    t.hostHeader = t.host;
    if (!port.empty() && port != defaultPort) {
        t.hostHeader += ':';
        t.hostHeader += port;
    }
    t.host = lower(t.host);
    t.path = urlPart(url, CURLUPART_PATH);
    if (t.path.empty())
        t.path.push_back('/'); // not = "/": GCC 12 at -O3 warns wrongly about that one
    return t;
}

UrlHandle parseFirstAddress(const std::string &address, int port)
{
    UrlHandle url(curl_url());
    if (!url)
        fail("Out of memory parsing the address");
    // An address without a scheme is a plain-HTTP one.
    const std::string full = address.find("://") == std::string::npos ? "http://" + address : address;
    if (curl_url_set(url.get(), CURLUPART_URL, full.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        fail("Not a valid address: " + address);
    char *existing = nullptr;
    const CURLUcode hasPort = curl_url_get(url.get(), CURLUPART_PORT, &existing, 0);
    const CurlString owned(existing);
    // The caller's port is the plain-HTTP one; an https address without a
    // port goes to https's own.
    if (hasPort == CURLUE_NO_PORT && lower(urlPart(url.get(), CURLUPART_SCHEME)) == "http" && port > 0
        && port < 65536) {
        if (curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK)
            fail("Not a valid port: " + std::to_string(port));
    }
    return url;
}

UrlHandle resolveRedirect(CURLU *current, const std::string &location)
{
    if (location.empty())
        fail("A redirect without a Location header");
    const std::string scheme = schemeOf(location);
    if (!scheme.empty() && scheme != "http" && scheme != "https")
        fail("A redirect to an address that is not http or https: " + location);
    UrlHandle next(curl_url_dup(current));
    if (!next)
        fail("Out of memory following a redirect");
    if (curl_url_set(next.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        fail("A redirect to an address that cannot be read: " + location);
    // libcurl decodes an escaped host without reading it as a number
    // ("//%37/" gives the host "7"), while the connection goes where the
    // whole address reads (0.0.0.7). Reading the whole address once more
    // makes the Host line name the host that is really reached.
    const std::string whole = urlPart(next.get(), CURLUPART_URL);
    UrlHandle reread(curl_url());
    if (!reread)
        fail("Out of memory following a redirect");
    if (whole.empty() || curl_url_set(reread.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK)
        fail("A redirect to an address that cannot be read: " + location);
    return reread;
}

} // namespace detail

std::string resolveRedirectAddress(const std::string &current, const std::string &location)
{
    const detail::UrlHandle base(curl_url());
    if (!base)
        detail::fail("Out of memory parsing the address");
    if (curl_url_set(base.get(), CURLUPART_URL, current.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        detail::fail("Not a valid address: " + current);
    (void)detail::describe(base.get());
    const detail::UrlHandle next = detail::resolveRedirect(base.get(), location);
    return detail::describe(next.get()).url;
}

} // namespace rates
