#pragma once

#include <cstddef>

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

} // namespace rates
