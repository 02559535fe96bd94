#pragma once

// What the pieces of the download share: owners for libcurl's handles and
// the text helpers that header lines and addresses need. Not for use outside
// the download.

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rates::detail {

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
struct MultiDeleter {
    void operator()(CURLM *m) const noexcept { curl_multi_cleanup(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlFree>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

[[noreturn]] inline void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

// ASCII only: header names and schemes are, and a locale must not change them.
inline std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

inline std::string_view trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace rates::detail
