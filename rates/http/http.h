#pragma once

#include <cstddef>
#include <cstdint>

namespace rates {

// Where a plain-HTTP address that names no port is fetched from.
inline constexpr int httpPort = 80;

// Where a download puts the final response's body: the rates file in the
// program, anything a test likes elsewhere. Every operation throws
// std::runtime_error when it fails.
class DownloadDestination
{
public:
    virtual ~DownloadDestination() = default;

    virtual void write(const char *data, std::size_t size) = 0;
    // Back to length zero at its start: a redirect's follow-up starts afresh.
    virtual void rewind() = 0;
    // Truncates to the end of the last byte written.
    virtual void cutHere() = 0;

protected:
    DownloadDestination() = default;
    DownloadDestination(const DownloadDestination &) = default;
    DownloadDestination &operator=(const DownloadDestination &) = default;
};

// What a download tells about itself while it runs, and how it is told to
// stop. Called on the download's thread about every tenth of a second from
// the start to the end, the name lookup included, and as bytes arrive.
class DownloadProgress
{
public:
    virtual ~DownloadProgress() = default;

    // received: bytes of the final response's body so far; total: the length
    // its head announced, -1 while none is known. false abandons the
    // download, which then fails.
    virtual bool carryOn(std::uint64_t received, std::int64_t total) noexcept = 0;

protected:
    DownloadProgress() = default;
    DownloadProgress(const DownloadProgress &) = default;
    DownloadProgress &operator=(const DownloadProgress &) = default;
};

} // namespace rates
