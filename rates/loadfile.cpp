#include "rates/loadfile.h"

#include "rates/ratesfile.h"
#include "rates/uniquefd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace rates {

std::string joinLinesCrLf(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);

    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        out.append(text.substr(lineStart, i - lineStart));
        out += "\r\n";
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < text.size()) {
        out.append(text.substr(lineStart));
        out += "\r\n";
    }
    return out;
}

std::string LoadFile(const std::string &path)
{
    static constexpr char openTemplate[] = "Impossible d'ouvrir le fichier \"%s\". %s";
    const auto fail = [&path](int err) { return std::runtime_error(fileErrorMessage(openTemplate, path, err)); };

    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw fail(errno);
    // Readers share the file; a download writing it holds it exclusively.
    if (const int err = lockWithin(fd.get(), LOCK_SH); err != 0)
        throw fail(err);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw fail(errno);
    if (S_ISDIR(st.st_mode))
        throw fail(EISDIR);

    std::string bytes;
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size())
            bytes.resize(bytes.size() + 4096);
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
