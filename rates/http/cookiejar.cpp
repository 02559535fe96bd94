#include "rates/http/cookiejar.h"

#include "rates/http/curlsupport.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>

namespace rates::detail {

namespace {

bool isIpAddress(std::string_view host)
{
    if (!host.empty() && host.front() == '[')
        return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool domainMatches(const std::string &host, const std::string &domain)
{
    if (host == domain)
        return true;
    return !isIpAddress(host) && host.size() > domain.size() && host.ends_with(domain)
        && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string &requestPath, const std::string &cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    return requestPath.starts_with(cookiePath)
        && (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
}

std::string defaultPath(const std::string &requestPath)
{
    const std::size_t slash = requestPath.rfind('/');
    if (requestPath.empty() || requestPath.front() != '/' || slash == 0 || slash == std::string::npos)
        return "/";
    return requestPath.substr(0, slash);
}

struct PslFree {
    void operator()(psl_ctx_t *psl) const noexcept { psl_free(psl); }
};

// Whether domain is one under which unrelated parties register their names
// ("com", "co.uk", "github.io"), from the system's list when it has one and
// libpsl's own copy otherwise. Without either, every name counts as one.
bool isPublicSuffix(const std::string &domain)
{
    static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
    const psl_ctx_t *list = latest ? latest.get() : psl_builtin();
    return list == nullptr || psl_is_public_suffix(list, domain.c_str()) != 0;
}

// A byte that has no place in a cookie: a control character (a TAB only
// between the name's words). A bare CR in a header's value would otherwise go
// back out inside the next request's Cookie line and start a header of the
// server's choosing there; curl's own cookie engine refuses such cookies
// whole, and so does this one.
bool hasControlOctet(std::string_view text, bool tabAllowed)
{
    return std::any_of(text.begin(), text.end(), [tabAllowed](char c) {
        const auto octet = static_cast<unsigned char>(c);
        return (octet < 0x20 && !(tabAllowed && octet == '\t')) || octet == 0x7F;
    });
}

std::string unquote(std::string_view v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

void CookieJar::store(std::string_view header, bool version2, const std::string &host, const std::string &path)
{
    if (!version2) {
        storeOne(header, false, host, path);
        return;
    }
    // Set-Cookie2 may list several cookies, separated by commas.
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        storeOne(header.substr(0, comma), true, host, path);
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
}

std::string CookieJar::headerFor(const std::string &host, const std::string &path, bool https) const
{
    std::vector<const Cookie *> matching;
    for (const Cookie &c : m_cookies) {
        if (c.secure && !https)
            continue;
        if (!(c.hostOnly ? host == c.domain : domainMatches(host, c.domain)))
            continue;
        if (!pathMatches(path, c.path))
            continue;
        matching.push_back(&c);
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie *a, const Cookie *b) { return a->path.size() > b->path.size(); });
    std::string line;
    for (const Cookie *c : matching) {
        if (!line.empty())
            line += "; ";
        line += c->name + '=' + c->value;
    }
    return line;
}

void CookieJar::storeOne(std::string_view text, bool version2, const std::string &host, const std::string &path)
{
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t semi = text.find(';');
        parts.push_back(trim(text.substr(0, semi)));
        if (semi == std::string_view::npos)
            break;
        text.remove_prefix(semi + 1);
    }
    const std::size_t eq = parts.front().find('=');
    if (eq == std::string_view::npos)
        return;
    Cookie cookie;
    cookie.name = std::string(trim(parts.front().substr(0, eq)));
    cookie.value = std::string(trim(parts.front().substr(eq + 1)));
    if (cookie.name.empty() || hasControlOctet(cookie.name, true) || hasControlOctet(cookie.value, false))
        return;
    cookie.domain = host;
    cookie.path = defaultPath(path);

    bool expired = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t aeq = parts[i].find('=');
        const std::string name = lower(trim(parts[i].substr(0, aeq)));
        const std::string value =
            aeq == std::string_view::npos ? std::string() : unquote(trim(parts[i].substr(aeq + 1)));
        if (name == "domain" && !value.empty()) {
            std::string domain = lower(value);
            if (domain.front() == '.')
                domain.erase(0, 1);
            if (!domainMatches(host, domain))
                return; // a server may not set cookies for someone else
            // Nor for everyone under a public suffix: www.bank.com setting
            // one for "com" would send it to evil.com. The suffix's own host
            // keeps it for itself alone.
            if (!isIpAddress(domain) && isPublicSuffix(domain)) {
                if (domain != host)
                    return;
                continue;
            }
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (name == "path" && !value.empty() && value.front() == '/') {
            cookie.path = value;
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "max-age") {
            // Digits with an optional "-"; anything else leaves the
            // cookie as it is. A number too long to hold still has its sign.
            long long seconds = 0;
            const char *end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data(), end, seconds);
            if (ptr == end && ec == std::errc{})
                expired = seconds <= 0;
            else if (ptr == end && ec == std::errc::result_out_of_range)
                expired = value.front() == '-';
        } else if (name == "expires" && !version2) {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            expired = when != -1 && when < std::time(nullptr);
        }
    }

    std::erase_if(m_cookies, [&](const Cookie &c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (!expired)
        m_cookies.push_back(std::move(cookie));
}

} // namespace rates::detail
