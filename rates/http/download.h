#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rates {

class DownloadDestination;
class DownloadProgress;

// Time-outs and trust, changed by tests only.
struct DownloadSettings {
    long connectTimeoutMs = 30000; // TCP connect and TLS handshake
    long stallTimeoutMs = 60000;   // no byte for this long abandons the transfer
    long totalTimeoutMs = 120000;  // the whole download, redirects included
    // The daily file is under 2 KB; a body that would make the file larger
    // than this is no rates file.
    std::uint64_t maxFileBytes = 16ull * 1024 * 1024;
    // The system's trust store as a folder of certificates named by the
    // hash of their subjects, read a certificate at a time as a chain needs
    // it: the folder libcurl was built to look in (/etc/ssl/certs on Debian).
    // Empty or no folder: the system's bundle file instead.
    std::string systemCaFolder;
    // A PEM file trusted on top of the system's store. Empty: the system's
    // store alone. The build-time setting QUORVEL_EXTRA_CA_FILE, empty as
    // shipped.
    std::string extraCaFile;
};
DownloadSettings &downloadSettings();

// Replaces space, #, %, *, +, <, > and every byte >= 128 by %XX.
std::string encodeAddress(std::string_view address);

// The next address of a redirect chain: location (absolute, relative or
// "//host/..." form) resolved against the current address, as the next request
// would use it. Throws std::runtime_error when location is empty, names a
// scheme other than http or https, cannot be read, or leads to no host; the
// result is always an http or https address.
std::string resolveRedirectAddress(const std::string &current, const std::string &location);

// One GET of address (redirects followed by hand, at most 15 requests) with the
// final body streamed into out. port is used when a plain-HTTP address names
// none; https without a port goes to 443.
// https, first or after a redirect, is verified against the system's CA
// store. progress, when given, hears how far the body has come and can stop
// the download. Host names are looked up within the connect limit and the
// deadline, and a lookup still running is detached when the download stops.
// Throws std::runtime_error on any failure, a failure of out included, its
// text saying why; the caller shows "Not possible to download" and writes
// the why to standard error.
void DownloadHTTP(const std::string &address, DownloadDestination &out, int port,
                  DownloadProgress *progress = nullptr);

} // namespace rates
