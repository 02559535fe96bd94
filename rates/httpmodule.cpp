// The rates download as a library of its own; see httploader.h for why.
#include "rates/httpmodule.h"

#include "rates/download.h"
#include "rates/http.h"

#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace {

// The download starts libcurl once per load of this library; ending it when
// the library is unloaded lets the unload give back what libcurl set up.
// libcurl counts starts and ends, and an end without a start does nothing.
struct CurlGlobalEnd {
    CurlGlobalEnd() = default;
    CurlGlobalEnd(const CurlGlobalEnd &) = delete;
    CurlGlobalEnd &operator=(const CurlGlobalEnd &) = delete;
    ~CurlGlobalEnd() { curl_global_cleanup(); }
};
const CurlGlobalEnd curlGlobalEnd;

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

} // namespace

int quorvel_http_download(const char *address, int port, const quorvel_http_sink *sink, char *error,
                          std::size_t errorSize) noexcept
{
    return rates::detail::catchAtBoundary(error, errorSize, [&] {
        if (address == nullptr || sink == nullptr)
            throw std::runtime_error("The HTTP module was called without an address or a destination");
        SinkDestination out(*sink);
        rates::DownloadHTTP(address, out, port);
    });
}
