#include "rates/loadfile.h"

#include "rates/ratesfile.h"
#include "base/uniquefd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace rates {

std::string LoadFile(const std::string &path)
{
    static constexpr char openTemplate[] = "Impossible d'ouvrir le fichier \"%s\". %s";
    const auto fail = [&path](int err) { return std::runtime_error(fileErrorMessage(openTemplate, path, err)); };
    const auto notRegular = [&](const struct stat &st) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        if (S_ISLNK(st.st_mode))
            return fail(ELOOP);
        return std::runtime_error(fileErrorMessage(openTemplate, path, std::string("Not a regular file")));
    };

    // Looked at before it is opened: opening a pipe or a device can wait or
    // do things of its own, and neither is ever a rates file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw fail(errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st);
    // Something swapped in meanwhile is not followed, not waited on, and
    // caught by the second look.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (!fd)
        throw fail(errno);
    if (::fstat(fd.get(), &st) != 0)
        throw fail(errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st);
    // The program's own downloads never write this file in place, so a lock
    // is someone else's: said at once rather than waited for.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        throw fail(errno);
    if (static_cast<std::uint64_t>(st.st_size) > maxRatesFileBytes)
        throw fail(EFBIG);

    // One byte past the bound shows a file that grew meanwhile.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxRatesFileBytes)
                throw fail(EFBIG);
            bytes.resize(std::min<std::size_t>(bytes.size() + 4096, maxRatesFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return joinLinesCrLf(bytes);
}

} // namespace rates
