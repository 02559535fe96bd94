// The rates download as a library of its own; see httploader.h for why.
#include "rates/http/httpmodule.h"

#include "rates/http/download.h"
#include "rates/http/http.h"
#include "rates/http/namelookup.h"

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The download starts libcurl once per load of this library; ending it when
// the library is unloaded lets the unload give back what libcurl set up.
// libcurl counts starts and ends, and an end without a start does nothing.
// On Windows the program asks for the end before the unload instead
// (quorvel_http_release).
#ifndef _WIN32
struct CurlGlobalEnd {
    CurlGlobalEnd() = default;
    CurlGlobalEnd(const CurlGlobalEnd &) = delete;
    CurlGlobalEnd &operator=(const CurlGlobalEnd &) = delete;
    ~CurlGlobalEnd() { curl_global_cleanup(); }
};
const CurlGlobalEnd curlGlobalEnd;
#endif

// The program's sink as the download's destination: a failure the program
// reports through a callback becomes an exception again on this side.
class SinkDestination final : public rates::DownloadDestination
{
public:
    explicit SinkDestination(const quorvel_http_sink &sink)
        : m_sink(sink)
    {
        if (!sink.write || !sink.rewind || !sink.cut)
            throw std::runtime_error("The HTTP module was given an incomplete destination");
    }

    void write(const char *data, std::size_t size) override
    {
        check(m_sink.write(m_sink.context, data, size, m_error, sizeof m_error));
    }
    void rewind() override { check(m_sink.rewind(m_sink.context, m_error, sizeof m_error)); }
    void cutHere() override { check(m_sink.cut(m_sink.context, m_error, sizeof m_error)); }

private:
    void check(int rc)
    {
        if (rc != 0)
            throw std::runtime_error(m_error[0] != '\0' ? m_error : "The destination failed");
        m_error[0] = '\0';
    }

    const quorvel_http_sink &m_sink;
    char m_error[1024] = {};
};

// The program's watcher behind the download's progress.
class CallbackProgress final : public rates::DownloadProgress
{
public:
    explicit CallbackProgress(const quorvel_http_progress &progress)
        : m_progress(progress)
    {
    }

    bool carryOn(std::uint64_t received, std::int64_t total) noexcept override
    {
        return m_progress.report(m_progress.context, received, total) == 0;
    }

private:
    const quorvel_http_progress &m_progress;
};

} // namespace

int quorvel_http_download(const char *address, int port, const quorvel_http_sink *sink,
                          const quorvel_http_progress *progress, char *error, std::size_t errorSize) noexcept
{
    return rates::detail::catchAtBoundary(error, errorSize, [&] {
        if (address == nullptr || sink == nullptr)
            throw std::runtime_error("The HTTP module was called without an address or a destination");
#ifdef _WIN32
        // Paired here, so that a download after quorvel_http_release (the
        // module kept loaded by someone else) finds libcurl started again.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("Cannot start the HTTP client");
        struct CurlEnd {
            ~CurlEnd() { curl_global_cleanup(); }
        } const curlEnd;
#endif
        SinkDestination out(*sink);
        std::optional<CallbackProgress> watched;
        if (progress != nullptr && progress->report != nullptr)
            watched.emplace(*progress);
        rates::DownloadHTTP(address, out, port, watched ? &*watched : nullptr);
    });
}

void quorvel_http_release(void) noexcept
{
#ifdef _WIN32
    if (!rates::detail::anyLookupLeftBehind())
        curl_global_cleanup();
#endif
}
