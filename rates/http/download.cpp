#ifdef _WIN32
// The connection's byte count (SIO_TCP_INFO) is declared for Windows 10 1703
// and later; asked of an older system, the call fails and is done without.
#define NTDDI_VERSION 0x0A000003
#endif
#include "rates/http/download.h"

#include "quorvel_config.h"
#include "rates/http/cookiejar.h"
#include "rates/http/curlsupport.h"
#include "rates/http/http.h"
#include "rates/http/namelookup.h"
#include "rates/http/redirects.h"
#include "rates/http/responsehead.h"

#include <curl/curl.h>
#ifdef _WIN32
#include <winsock2.h>
#include <mstcpip.h>
#else
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace rates {

DownloadSettings &downloadSettings()
{
    static DownloadSettings settings = [] {
        DownloadSettings built;
        built.extraCaFile = QUORVEL_EXTRA_CA_FILE;
#ifndef _WIN32
        // Windows's TLS takes the system's own store; a folder the build
        // machine named means nothing there.
        const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
        if (curl->age >= CURLVERSION_SEVENTH && curl->capath != nullptr)
            built.systemCaFolder = curl->capath;
#endif
        return built;
    }();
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

using detail::CookieJar;
using detail::describe;
using detail::EasyHandle;
using detail::fail;
using detail::HeaderList;
using detail::isNumericHost;
using detail::LookupOutcome;
using detail::lookUpHost;
using detail::MultiHandle;
using detail::Outcome;
using detail::parseFirstAddress;
using detail::readHeaderLine;
using detail::resolveRedirect;
using detail::ResponseHead;
using detail::ShareHandle;
using detail::Target;
using detail::UrlHandle;

using Clock = std::chrono::steady_clock;

constexpr int maxRequests = 15;
constexpr auto redirectBodyWait = std::chrono::seconds(4);
constexpr auto errorBodyWait = std::chrono::seconds(2);
constexpr char outOfTime[] = "The download did not end within its time";
constexpr char cancelled[] = "The download was cancelled";
// How often a request that waits on a silent peer looks whether it is still
// wanted.
constexpr int pollSliceMs = 100;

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

// How many bytes a connection has received so far, as the system counts
// them; nullopt where it does not say.
std::optional<std::uint64_t> bytesReceived(curl_socket_t fd)
{
#ifdef _WIN32
    // Windows 10 1703 and later; elsewhere (Wine among them) silence is
    // judged by what libcurl reports alone.
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD size = 0;
    if (::WSAIoctl(fd, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size, nullptr, nullptr) != 0)
        return std::nullopt;
    return info.BytesIn;
#else
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return std::nullopt;
    return info.tcpi_bytes_received;
#endif
}

// The chain's connections, and how many bytes each had received at the last
// look. libcurl reports a head only line by line, so a server trickling a
// line byte by byte would look silent; the system's count sees every byte.
struct Sockets {
    std::vector<std::pair<curl_socket_t, std::uint64_t>> open;

    // Whether any connection received a byte since the last call.
    bool received()
    {
        bool any = false;
        for (auto &[fd, seen] : open) {
            const std::optional<std::uint64_t> now = bytesReceived(fd);
            if (now && *now != seen) {
                seen = *now;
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
#ifdef _WIN32
    return ::closesocket(fd);
#else
    return ::close(fd);
#endif
}

// What the callbacks learn about one request while libcurl runs it.
struct Exchange {
    DownloadDestination *out = nullptr;
    std::uint64_t written = 0; // into out since its last rewind
    std::chrono::milliseconds stallLimit{};

    ResponseHead head;
    std::string problem;
    std::exception_ptr callbackError; // thrown inside a callback, rethrown after the transfer

    bool stallArmed = false;
    Clock::time_point lastByte;
    curl_off_t lastReceived = 0;
    std::optional<Clock::time_point> discardUntil;
    Clock::time_point deadline;
    std::uint64_t maxFileBytes = 0;
    Sockets *sockets = nullptr;
    DownloadProgress *progress = nullptr;
    std::int64_t announced = -1; // the length of the body libcurl is reading, -1 unknown
    bool stopped = false;        // the watcher asked to stop

    void byteArrived() { lastByte = Clock::now(); }

    // Tells the watcher how far the final body has come; false, with the
    // reason noted, once it wants the download stopped.
    bool stillWanted()
    {
        if (!progress)
            return true;
        const bool final = head.outcome == Outcome::Success;
        if (!stopped && progress->carryOn(final ? written : 0, final ? announced : -1))
            return true;
        stopped = true;
        problem = cancelled;
        return false;
    }
};

// No exception may cross libcurl's C frames.
size_t onHeader(char *buffer, size_t size, size_t count, void *user)
{
    auto &ex = *static_cast<Exchange *>(user);
    try {
        const std::string_view line(buffer, size * count);
        ex.byteArrived();
        const bool headWasPending = ex.head.outcome == Outcome::Pending;
        if (!readHeaderLine(ex.head, line, ex.problem))
            return 0;
        // A body that is not kept gets a short while from the end of its head.
        if (headWasPending && ex.head.outcome != Outcome::Pending && ex.head.outcome != Outcome::Success)
            ex.discardUntil =
                Clock::now() + (ex.head.outcome == Outcome::Redirect ? redirectBodyWait : errorBodyWait);
        return line.size();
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
    if (ex.head.outcome != Outcome::Success)
        return bytes; // redirect and error bodies are read only to be dropped
    if (bytes > ex.maxFileBytes - std::min(ex.maxFileBytes, ex.written)) {
        ex.problem = "The rates file would grow past " + std::to_string(ex.maxFileBytes) + " bytes";
        return 0;
    }
    try {
        ex.out->write(data, bytes);
        ex.written += bytes;
    } catch (...) {
        ex.callbackError = std::current_exception();
        return 0;
    }
    return bytes;
}

int checkProgress(Exchange &ex, curl_off_t announced, curl_off_t received)
{
    ex.announced = announced > 0 ? announced : -1;
    if (!ex.stillWanted())
        return 1;
    const auto now = Clock::now();
    if (received != ex.lastReceived) {
        ex.lastReceived = received;
        ex.lastByte = now;
    }
    if (ex.sockets->received())
        ex.lastByte = now;
    if (now > ex.deadline) {
        ex.problem = outOfTime;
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

int onProgress(void *user, curl_off_t announced, curl_off_t received, curl_off_t, curl_off_t)
{
    auto &ex = *static_cast<Exchange *>(user);
    try {
        return checkProgress(ex, announced, received);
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

// Trust the system's bundle file plus one more certificate. A file given to
// CURLOPT_CAINFO would replace the bundle, so both go in as one blob.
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

bool isFolder(const std::string &path)
{
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The system's trust store, and the extra certificate when one is named.
// Where the store is a folder of certificates named by their subjects, that
// folder alone: OpenSSL then reads from it only the certificates a chain
// asks for, where the bundle file would have all of them (well over a
// hundred) parsed before the first byte goes out, which took most of the
// processor time of a start over https. The extra file is then the one file.
void trustCertificates(CURL *easy, const DownloadSettings &settings)
{
    if (isFolder(settings.systemCaFolder)) {
        setopt(easy, CURLOPT_CAPATH, settings.systemCaFolder.c_str());
        setopt(easy, CURLOPT_CAINFO,
               settings.extraCaFile.empty() ? static_cast<const char *>(nullptr) : settings.extraCaFile.c_str());
        return;
    }
    if (!settings.extraCaFile.empty())
        trustExtraCertificate(easy, settings.extraCaFile);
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

// One request's handle. Each request of a chain gets a fresh one: libcurl
// counts its silent retries on a dead reused connection per handle, so a
// handle kept for the whole chain ran out of them against a server that
// closes after every response. The connections themselves are shared.
EasyHandle requestHandle(CURLSH *share, Exchange &ex, char *errorText, const DownloadSettings &settings,
                         long connectTimeoutMs, const Target &target, curl_slist *headers, curl_slist *resolved)
{
    EasyHandle easy(curl_easy_init());
    if (!easy)
        fail("Cannot start the HTTP client");
    CURL *h = easy.get();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ex.deadline - Clock::now());
    if (left.count() <= 0)
        fail(outOfTime);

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
#ifdef _WIN32
    // Schannel asks each certificate's revocation list or responder, which
    // many networks do not let through; a certificate that is known revoked
    // is still refused.
    setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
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
    trustCertificates(h, settings);
    setopt(h, CURLOPT_HTTPHEADER, headers);
    if (resolved)
        setopt(h, CURLOPT_RESOLVE, resolved);
    setopt(h, CURLOPT_URL, target.url.c_str());
    return easy;
}

// Runs one request to its end. libcurl is driven here rather than by
// curl_easy_perform so that a request waiting on a silent peer (connecting,
// or between two bytes) still asks every slice whether it is wanted.
CURLcode perform(CURLM *multi, CURL *easy, Exchange &ex)
{
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        fail("Cannot start the HTTP client");
    struct Detach {
        CURLM *multi;
        CURL *easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } const detach{multi, easy};
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
            fail(std::string("The HTTP client failed: ") + curl_multi_strerror(mc));
        int queued = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result;
        if (ex.callbackError || !ex.stillWanted())
            return CURLE_ABORTED_BY_CALLBACK;
        if (const CURLMcode mc = curl_multi_poll(multi, nullptr, 0, pollSliceMs, nullptr); mc != CURLM_OK)
            fail(std::string("The HTTP client failed: ") + curl_multi_strerror(mc));
    }
}

std::string portOf(CURLU *url)
{
    char *raw = nullptr;
    const CURLUcode rc = curl_url_get(url, CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT);
    const detail::CurlString owned(raw);
    if (rc != CURLUE_OK || !raw)
        fail("The address has no port");
    return raw;
}

// The host's addresses for libcurl, looked up here so that the lookup counts
// against the request's connect limit and the download's deadline, and stops
// when the download is no longer wanted. Null for a numeric host. Lookups
// are kept for the rest of the chain.
HeaderList lookUpTarget(const Target &target, const std::string &port, Clock::time_point connectDeadline,
                        Exchange &ex, std::map<std::string, std::string> &known)
{
    if (isNumericHost(target.host))
        return nullptr;
    const std::string key = target.host + ':' + port;
    auto entry = known.find(key);
    if (entry == known.end()) {
        const Clock::time_point deadline = std::min(connectDeadline, ex.deadline);
        LookupOutcome found = lookUpHost(target.host, deadline, [&ex] { return ex.stillWanted(); });
        switch (found.kind) {
        case LookupOutcome::Kind::Found:
            break;
        case LookupOutcome::Kind::Failed:
            fail(found.problem);
        case LookupOutcome::Kind::Stopped:
            fail(cancelled);
        case LookupOutcome::Kind::OutOfTime:
            if (deadline == ex.deadline)
                fail(outOfTime);
            fail("The name " + target.host + " was not resolved within the time a connection may take");
        }
        entry = known.emplace(key, detail::resolveEntry(target.host, port, found.addresses)).first;
    }
    HeaderList list;
    appendHeader(list, entry->second);
    return list;
}

} // namespace

void DownloadHTTP(const std::string &address, DownloadDestination &out, int port, DownloadProgress *progress)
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
    const MultiHandle multi(curl_multi_init());
    if (!multi)
        fail("Cannot start the HTTP client");

    char errorText[CURL_ERROR_SIZE] = {};
    Exchange ex;
    ex.out = &out;
    ex.stallLimit = std::chrono::milliseconds(settings.stallTimeoutMs);
    ex.deadline = Clock::now() + std::chrono::milliseconds(settings.totalTimeoutMs);
    ex.maxFileBytes = settings.maxFileBytes;
    ex.sockets = &sockets;
    ex.progress = progress;

    CookieJar cookies;
    std::map<std::string, std::string> lookedUp; // host:port -> libcurl's resolve entry
    for (int request = 1;; ++request) {
        const Target target = describe(url.get());
        const HeaderList headers =
            requestHeaders(target, cookies.headerFor(target.host, target.path, target.scheme == "https"));

        ex.head = {};
        ex.problem.clear();
        ex.stallArmed = false;
        ex.lastReceived = 0;
        ex.discardUntil.reset();
        ex.announced = -1;
        errorText[0] = '\0';

        const Clock::time_point requestStart = Clock::now();
        const HeaderList resolved =
            lookUpTarget(target, portOf(url.get()), requestStart + std::chrono::milliseconds(settings.connectTimeoutMs),
                         ex, lookedUp);
        // The lookup took its share of the connect limit.
        const auto looking = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requestStart);
        const long connectLeft = std::max(1L, settings.connectTimeoutMs - static_cast<long>(looking.count()));

        const EasyHandle easy = requestHandle(share.get(), ex, errorText, settings, connectLeft, target, headers.get(),
                                              resolved.get());
        const CURLcode rc = perform(multi.get(), easy.get(), ex);
        if (ex.callbackError)
            std::rethrow_exception(ex.callbackError);
        if (ex.stopped)
            fail(cancelled);
        for (const auto &[value, version2] : ex.head.setCookies)
            cookies.store(value, version2, target.host, target.path);

        const auto failure = [&]() {
            if (!ex.problem.empty())
                return ex.problem;
            return std::string(errorText[0] ? errorText : curl_easy_strerror(rc));
        };

        switch (ex.head.outcome) {
        case Outcome::Pending:
            fail(failure());
        case Outcome::Failure:
            fail("The server answered with the status " + std::to_string(ex.head.status));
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
            ex.written = 0;
            if (Clock::now() > ex.deadline)
                fail(outOfTime);
            if (request == maxRequests)
                return;
            url = resolveRedirect(url.get(), ex.head.location);
            break;
        }
    }
}

} // namespace rates