// The rates download as a library of its own; see httploader.h for why.
#include "rates/download.h"
#include "rates/httploader.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>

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

void copyText(const char *text, char *error, std::size_t errorSize) noexcept
{
    if (errorSize == 0)
        return;
    const std::size_t n = std::min(std::strlen(text), errorSize - 1);
    std::memcpy(error, text, n);
    error[n] = '\0';
}

} // namespace

int quorvel_http_download(const char *address, rates::OutputFile *out, int port, char *error,
                          std::size_t errorSize) noexcept
{
    // Exceptions end here: only a code and a text cross to the loader.
    try {
        rates::DownloadHTTP(address, *out, port);
        return 0;
    } catch (const std::exception &e) {
        copyText(e.what(), error, errorSize);
    } catch (...) {
        copyText("Download failed", error, errorSize);
    }
    return 1;
}
