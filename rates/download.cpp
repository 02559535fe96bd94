#include "rates/download.h"

#include "rates/ratesfile.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rates {

DownloadSettings &downloadSettings()
{
    static DownloadSettings settings;
    return settings;
}

std::string encodeAddress(std::string_view address)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 128 || std::strchr(" #%*+<>", c) != nullptr) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int maxRequests = 15;
constexpr auto redirectBodyWait = std::chrono::seconds(4);
constexpr auto errorBodyWait = std::chrono::seconds(2);
// Status lines and headers of one request, informational responses included.
// libcurl bounds each line but not how many come: a server that never ends
// its head, or repeats 100 Continue forever, would otherwise never stall
// and never finish.
constexpr std::size_t maxHeadBytes = 256 * 1024;

struct EasyDeleter {
    void operator()(CURL *h) const noexcept { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const noexcept { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU *u) const noexcept { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char *p) const noexcept { curl_free(p); }
};
struct ShareDeleter {
    void operator()(CURLSH *s) const noexcept { curl_share_cleanup(s); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlFree>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

template<typename T>
void setopt(CURL *easy, CURLoption option, T value)
{
    if (const CURLcode rc = curl_easy_setopt(easy, option, value); rc != CURLE_OK)
        fail(std::string("Cannot set up the HTTP client: ") + curl_easy_strerror(rc));
}

void appendHeader(HeaderList &list, const std::string &line)
{
    curl_slist *head = curl_slist_append(list.get(), line.c_str());
    if (!head)
        fail("Out of memory building the request");
    (void)list.release();
    list.reset(head);
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string_view trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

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

bool isIpAddress(std::string_view host)
{
    if (!host.empty() && host.front() == '[')
        return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Cookies live only for one download: what the responses of its redirect
// chain set goes back to the hosts and paths it was set for.
class CookieJar
{
public:
    void store(std::string_view header, bool version2, const std::string &host, const std::string &path)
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

    std::string headerFor(const std::string &host, const std::string &path, bool https) const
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

private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
        bool secure = false;
    };

    static bool domainMatches(const std::string &host, const std::string &domain)
    {
        if (host == domain)
            return true;
        return !isIpAddress(host) && host.size() > domain.size() && host.ends_with(domain)
            && host[host.size() - domain.size() - 1] == '.';
    }

    static bool pathMatches(const std::string &requestPath, const std::string &cookiePath)
    {
        if (requestPath == cookiePath)
            return true;
        return requestPath.starts_with(cookiePath)
            && (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
    }

    static std::string defaultPath(const std::string &requestPath)
    {
        const std::size_t slash = requestPath.rfind('/');
        if (requestPath.empty() || requestPath.front() != '/' || slash == 0 || slash == std::string::npos)
            return "/";
        return requestPath.substr(0, slash);
    }

    static std::string unquote(std::string_view v)
    {
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }

    void storeOne(std::string_view text, bool version2, const std::string &host, const std::string &path)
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
        if (cookie.name.empty())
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

    std::vector<Cookie> m_cookies;
};

enum class Outcome { Pending, Success, Redirect, Failure };

// The chain's connections, and how many bytes each had taken in at the last
// look. libcurl reports a head only line by line, so a server trickling a
// line byte by byte would look silent; the kernel's count sees every byte.
struct Sockets {
    std::vector<std::pair<curl_socket_t, std::uint64_t>> open;

    // Whether any connection received a byte since the last call.
    bool received()
    {
        bool any = false;
        for (auto &[fd, seen] : open) {
            tcp_info info {};
            socklen_t size = sizeof info;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
                continue;
            if (info.tcpi_bytes_received != seen) {
                seen = info.tcpi_bytes_received;
                any = true;
            }
        }
        return any;
    }
};

int onSocketOpened(void *user, curl_socket_t fd, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        try {
            static_cast<Sockets *>(user)->open.emplace_back(fd, 0);
        } catch (...) {
            return CURL_SOCKOPT_ERROR;
        }
    }
    return CURL_SOCKOPT_OK;
}

int onSocketClosing(void *user, curl_socket_t fd)
{
    std::erase_if(static_cast<Sockets *>(user)->open, [fd](const auto &entry) { return entry.first == fd; });
    return ::close(fd);
}

// What the callbacks learn about one request while libcurl runs it.
struct Exchange {
    OutputFile *out = nullptr;
    std::chrono::milliseconds stallLimit{};

    long status = 0;
    std::string location;
    std::vector<std::pair<std::string, bool>> setCookies; // value, is Set-Cookie2
    Outcome outcome = Outcome::Pending;
    std::size_t headBytes = 0;
    std::optional<std::string> contentLength;
    std::string problem;
    std::exception_ptr callbackError; // thrown inside a callback, rethrown after the transfer

    bool stallArmed = false;
    Clock::time_point lastByte;
    curl_off_t lastReceived = 0;
    std::optional<Clock::time_point> discardUntil;
    Clock::time_point deadline;
    std::uint64_t maxFileBytes = 0;
    Sockets *sockets = nullptr;

    void byteArrived() { lastByte = Clock::now(); }
};

long parseStatus(std::string_view statusLine)
{
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return -1;
    long code = 0;
    std::size_t i = space + 1;
    const std::size_t digitsStart = i;
    while (i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9' && i - digitsStart < 6)
        code = code * 10 + (statusLine[i++] - '0');
    return i == digitsStart ? -1 : code;
}

size_t readHeaderLine(Exchange &ex, char *buffer, size_t size, size_t count)
{
    const std::string_view line(buffer, size * count);
    ex.byteArrived();
    ex.headBytes += line.size();
    if (ex.headBytes > maxHeadBytes) {
        ex.problem = "The server's response head is longer than " + std::to_string(maxHeadBytes) + " bytes";
        return 0;
    }
    // Lines after the final head are a chunked body's trailers: they neither
    // redirect nor set cookies.
    if (ex.outcome != Outcome::Pending)
        return line.size();

    if (line.starts_with("HTTP/")) {
        // Every response, an informational one included, starts afresh.
        ex.status = parseStatus(trim(line));
        ex.location.clear();
        ex.setCookies.clear();
        ex.contentLength.reset();
        ex.outcome = Outcome::Pending;
        return line.size();
    }
    if (trim(line).empty()) {
        if (ex.status >= 100 && ex.status <= 199) {
            if (ex.status == 100)
                return line.size();
            ex.problem = "The server answered with the informational status " + std::to_string(ex.status);
            return 0;
        }
        if ((ex.status >= 300 && ex.status <= 399 && ex.status != 304) || !ex.location.empty())
            ex.outcome = Outcome::Redirect;
        else if (ex.status >= 200 && ex.status <= 299)
            ex.outcome = Outcome::Success;
        else
            ex.outcome = Outcome::Failure;
        if (ex.outcome != Outcome::Success)
            ex.discardUntil = Clock::now() + (ex.outcome == Outcome::Redirect ? redirectBodyWait : errorBodyWait);
        return line.size();
    }

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return line.size();
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length") {
        // libcurl frames by the last of several lengths; when they differ the
        // body's end is anyone's guess, so the response is refused.
        if (ex.contentLength && *ex.contentLength != value) {
            ex.problem = "The server sent two different lengths for one body";
            return 0;
        }
        ex.contentLength = std::string(value);
    } else if (name == "location") {
        ex.location = std::string(value);
    } else if (name == "set-cookie" || name == "set-cookie2") {
        ex.setCookies.emplace_back(std::string(value), name == "set-cookie2");
    }
    return line.size();
}

// No exception may cross libcurl's C frames.
size_t onHeader(char *buffer, size_t size, size_t count, void *user)
{
    auto &ex = *static_cast<Exchange *>(user);
    try {
        return readHeaderLine(ex, buffer, size, count);
    } catch (...) {
        ex.callbackError = std::current_exception();
        return 0;
    }
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto &ex = *static_cast<Exchange *>(user);
    const size_t bytes = size * count;
    ex.byteArrived();
    if (ex.outcome != Outcome::Success)
        return bytes; // redirect and error bodies are read only to be dropped
    if (bytes > ex.maxFileBytes - std::min(ex.maxFileBytes, ex.out->size())) {
        ex.problem = "The rates file would grow past " + std::to_string(ex.maxFileBytes) + " bytes";
        return 0;
    }
    try {
        ex.out->write(data, bytes);
    } catch (...) {
        ex.callbackError = std::current_exception();
        return 0;
    }
    return bytes;
}

int checkProgress(Exchange &ex, curl_off_t received)
{
    const auto now = Clock::now();
    if (received != ex.lastReceived) {
        ex.lastReceived = received;
        ex.lastByte = now;
    }
    if (ex.sockets->received())
        ex.lastByte = now;
    if (now > ex.deadline) {
        ex.problem = "The download did not end within its time";
        return 1;
    }
    if (ex.discardUntil && now > *ex.discardUntil) {
        ex.problem = "The server took too long to send a body that is not kept";
        return 1;
    }
    if (ex.stallArmed && now - ex.lastByte > ex.stallLimit) {
        ex.problem = "The server sent nothing for " + std::to_string(ex.stallLimit.count()) + " ms";
        return 1;
    }
    return 0;
}

int onProgress(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto &ex = *static_cast<Exchange *>(user);
    try {
        return checkProgress(ex, received);
    } catch (...) {
        ex.callbackError = std::current_exception();
        return 1;
    }
}

// Called once the connection stands (new or reused): from here on, silence
// counts against the stall limit; before, the connect time-out rules.
int onConnected(void *user, char *, char *, int, int)
{
    auto &ex = *static_cast<Exchange *>(user);
    ex.stallArmed = true;
    ex.lastByte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

void globalInit()
{
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        fail(std::string("Cannot start the HTTP client: ") + curl_easy_strerror(rc));
}

std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("Cannot read the certificate file " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Trust the system's store plus one more certificate. A file given to
// CURLOPT_CAINFO would replace the store, so both go in as one blob.
void trustExtraCertificate(CURL *easy, const std::string &extraFile)
{
    std::string bundle;
    char *systemBundle = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        std::ifstream in(systemBundle, std::ios::binary);
        bundle.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bundle += '\n';
    bundle += readWholeFile(extraFile);
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

struct Target {
    std::string url;
    std::string scheme;
    std::string host;
    std::string hostHeader;
    std::string path;
};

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
    const std::string defaultPort = t.scheme == "https" ? "443" : "80";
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
    if (hasPort == CURLUE_NO_PORT && port > 0 && port < 65536) {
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

HeaderList requestHeaders(const Target &target, const std::string &cookies)
{
    HeaderList list;
    // libcurl writes its own Host first; the empty entry removes it so that
    // ours goes out in the order this client has always used.
    appendHeader(list, "Host:");
    appendHeader(list, "Content-Type: text/html");
    appendHeader(list, "Host: " + target.hostHeader);
    appendHeader(list, "Accept: text/html, */*");
    appendHeader(list, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
    if (!cookies.empty())
        appendHeader(list, "Cookie: " + cookies);
    return list;
}

} // namespace

std::string resolveRedirectAddress(const std::string &current, const std::string &location)
{
    UrlHandle base(curl_url());
    if (!base)
        fail("Out of memory parsing the address");
    if (curl_url_set(base.get(), CURLUPART_URL, current.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        fail("Not a valid address: " + current);
    (void)describe(base.get());
    const UrlHandle next = resolveRedirect(base.get(), location);
    return describe(next.get()).url;
}

namespace {

// One request's handle. Each request of a chain gets a fresh one: libcurl
// counts its silent retries on a dead reused connection per handle, so a
// handle kept for the whole chain ran out of them against a server that
// closes after every response. The connections themselves are shared.
EasyHandle requestHandle(CURLSH *share, Exchange &ex, char *errorText, const DownloadSettings &settings,
                         const Target &target, curl_slist *headers)
{
    EasyHandle easy(curl_easy_init());
    if (!easy)
        fail("Cannot start the HTTP client");
    CURL *h = easy.get();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ex.deadline - Clock::now());
    if (left.count() <= 0)
        fail("The download did not end within its time");

    setopt(h, CURLOPT_SHARE, share);
    setopt(h, CURLOPT_ERRORBUFFER, errorText);
    setopt(h, CURLOPT_NOSIGNAL, 1L);
    setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    setopt(h, CURLOPT_PROXY, "");
    setopt(h, CURLOPT_PATH_AS_IS, 1L);
    setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    // The progress check ends the download at its deadline; this is the
    // same bound where libcurl would not call it.
    setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()) + 1000L);
    // Reads of 100 KiB rather than libcurl's 16 KiB: a quarter of the trips
    // through the callbacks and the file, for memory that stays fixed.
    setopt(h, CURLOPT_BUFFERSIZE, 100L * 1024);
    setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    setopt(h, CURLOPT_HEADERDATA, &ex);
    setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    setopt(h, CURLOPT_WRITEDATA, &ex);
    setopt(h, CURLOPT_NOPROGRESS, 0L);
    setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setopt(h, CURLOPT_XFERINFODATA, &ex);
    setopt(h, CURLOPT_PREREQFUNCTION, &onConnected);
    setopt(h, CURLOPT_PREREQDATA, &ex);
    setopt(h, CURLOPT_SOCKOPTFUNCTION, &onSocketOpened);
    setopt(h, CURLOPT_SOCKOPTDATA, ex.sockets);
    setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &onSocketClosing);
    setopt(h, CURLOPT_CLOSESOCKETDATA, ex.sockets);
    if (!settings.extraCaFile.empty())
        trustExtraCertificate(h, settings.extraCaFile);
    setopt(h, CURLOPT_HTTPHEADER, headers);
    setopt(h, CURLOPT_URL, target.url.c_str());
    return easy;
}

} // namespace

void DownloadHTTP(const std::string &address, OutputFile &out, int port)
{
    globalInit();
    const DownloadSettings settings = downloadSettings();

    UrlHandle url = parseFirstAddress(encodeAddress(address), port);

    // Declared before the share: the share closes its connections through
    // the socket callbacks when it goes.
    Sockets sockets;
    const ShareHandle share(curl_share_init());
    if (!share || curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK)
        fail("Cannot start the HTTP client");

    char errorText[CURL_ERROR_SIZE] = {};
    Exchange ex;
    ex.out = &out;
    ex.stallLimit = std::chrono::milliseconds(settings.stallTimeoutMs);
    ex.deadline = Clock::now() + std::chrono::milliseconds(settings.totalTimeoutMs);
    ex.maxFileBytes = settings.maxFileBytes;
    ex.sockets = &sockets;

    CookieJar cookies;
    for (int request = 1;; ++request) {
        const Target target = describe(url.get());
        const HeaderList headers =
            requestHeaders(target, cookies.headerFor(target.host, target.path, target.scheme == "https"));

        ex.status = 0;
        ex.location.clear();
        ex.setCookies.clear();
        ex.outcome = Outcome::Pending;
        ex.headBytes = 0;
        ex.contentLength.reset();
        ex.problem.clear();
        ex.stallArmed = false;
        ex.lastReceived = 0;
        ex.discardUntil.reset();
        errorText[0] = '\0';

        const EasyHandle easy = requestHandle(share.get(), ex, errorText, settings, target, headers.get());
        const CURLcode rc = curl_easy_perform(easy.get());
        if (ex.callbackError)
            std::rethrow_exception(ex.callbackError);
        for (const auto &[value, version2] : ex.setCookies)
            cookies.store(value, version2, target.host, target.path);

        const auto failure = [&]() {
            if (!ex.problem.empty())
                return ex.problem;
            return std::string(errorText[0] ? errorText : curl_easy_strerror(rc));
        };

        switch (ex.outcome) {
        case Outcome::Pending:
            fail(failure());
        case Outcome::Failure:
            fail("The server answered with the status " + std::to_string(ex.status));
        case Outcome::Success:
            // A body cut short by an orderly close keeps what arrived; one
            // cut by our own bounds does not count as arrived.
            if ((rc != CURLE_OK && rc != CURLE_PARTIAL_FILE) || !ex.problem.empty())
                fail(failure());
            out.cutHere();
            return;
        case Outcome::Redirect:
            // Whatever went wrong while the redirect's body was dropped does
            // not matter: only its Location does. The deadline does.
            out.rewind();
            if (Clock::now() > ex.deadline)
                fail("The download did not end within its time");
            if (request == maxRequests)
                return;
            url = resolveRedirect(url.get(), ex.location);
            break;
        }
    }
}

} // namespace rates
