#pragma once

/* The HTTP module's one entry point, in plain C: only C types cross between
   the program and the module, so neither needs the other's C++ code, and no
   exception crosses either way. Every function that can fail returns 0 on
   success, or non-zero with the reason in error, cut to fit errorSize and
   NUL-terminated. */

#include <stddef.h>

#ifdef _WIN32
#define QUORVEL_HTTP_EXPORT __declspec(dllexport)
#else
#define QUORVEL_HTTP_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QUORVEL_HTTP_NOEXCEPT noexcept
extern "C" {
#else
#define QUORVEL_HTTP_NOEXCEPT
#endif

/* Where the module puts the final response's body. The module calls these on
   the thread it was called on, and never after quorvel_http_download has
   returned. */
struct quorvel_http_sink {
    void *context;
    int (*write)(void *context, const char *data, size_t size, char *error, size_t errorSize) QUORVEL_HTTP_NOEXCEPT;
    /* Back to length zero at its start. */
    int (*rewind)(void *context, char *error, size_t errorSize) QUORVEL_HTTP_NOEXCEPT;
    /* Truncate to the end of the last byte written. */
    int (*cut)(void *context, char *error, size_t errorSize) QUORVEL_HTTP_NOEXCEPT;
};

/* Who watches the download: told how far it has come, about every tenth of a
   second and as bytes arrive, on the thread the module was called on.
   received counts the final response's body, total is its announced length
   or -1 while unknown. A non-zero return stops the download, which fails. */
struct quorvel_http_progress {
    void *context;
    int (*report)(void *context, unsigned long long received, long long total) QUORVEL_HTTP_NOEXCEPT;
};

/* One GET of address into sink (port used when the address names none);
   progress may be null. */
QUORVEL_HTTP_EXPORT int quorvel_http_download(const char *address, int port,
                                               const struct quorvel_http_sink *sink,
                                               const struct quorvel_http_progress *progress, char *error,
                                               size_t errorSize) QUORVEL_HTTP_NOEXCEPT;

/* Gives back what the downloads set up (Winsock, the TLS provider), before
   the module is unloaded: on Windows that must not wait for the unload
   itself, under the system's loader lock. Does nothing while a name lookup
   left behind still runs in the module, which then stays loaded. */
QUORVEL_HTTP_EXPORT void quorvel_http_release(void) QUORVEL_HTTP_NOEXCEPT;

#ifdef __cplusplus
}

#include <algorithm>
#include <cstring>
#include <exception>

namespace rates::detail {

// Runs work, turning whatever it throws into the boundary's failure: a
// non-zero code with the text in error.
template<typename Work>
int catchAtBoundary(char *error, std::size_t errorSize, Work &&work) noexcept
{
    const auto copy = [&](const char *text) {
        if (errorSize == 0)
            return;
        const std::size_t n = std::min(std::strlen(text), errorSize - 1);
        std::memcpy(error, text, n);
        error[n] = '\0';
    };
    try {
        work();
        return 0;
    } catch (const std::exception &e) {
        copy(e.what());
    } catch (...) {
        copy("Unknown failure");
    }
    return 1;
}

} // namespace rates::detail
#endif
